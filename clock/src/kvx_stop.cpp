/*
 * Keeps a stop flag and a pipe byte in step under one mutex: the flag ends wait_ms through the
 * condition variable, the byte wakes a thread polling fd(). The byte stays until reset() drains
 * it.
 */
#include "kvx_stop.h"

#include <fcntl.h>
#include <unistd.h>

#include "kvx_time.h"

namespace kvx {

StopToken::StopToken()
{
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        pipe_[0] = pipe_[1] = -1;
}

StopToken::~StopToken()
{
    for (int fd : pipe_)
        if (fd >= 0)
            ::close(fd);
}

void StopToken::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
    char drain[16];
    // The pipe is non-blocking, so the drain ends when it is empty.
    while (pipe_[0] >= 0 && ::read(pipe_[0], drain, sizeof drain) > 0) {
    }
}

void StopToken::request()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        if (pipe_[1] >= 0)
            (void)!::write(pipe_[1], "x", 1);
    }
    cv_.notify_all();
}

bool StopToken::stopped()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
}

bool StopToken::wait_ms(int64_t ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (stop_)
        return false;
    return !kvx::wait_for(cv_, lock, ms, [this] { return stop_; });
}

} // namespace kvx
