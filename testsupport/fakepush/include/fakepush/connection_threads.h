// The accepting side both fake push peers share: a listener on 127.0.0.1,
// a thread that accepts, and one thread per connection running the peer's
// handler, all stopped and joined by the destructor.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "testsupport/tcp_listener.h"

namespace fakepush {

class ConnectionThreads {
  public:
    // How soon the threads notice a stop.
    static const int kPollMs = 50;

    // accepted runs on the accepting thread before serve starts on the
    // connection's own thread; serve owns the descriptor.
    ConnectionThreads(std::function<void(int)> accepted, std::function<void(int)> serve)
        : _accepted(std::move(accepted)), _serve(std::move(serve)),
          _thread(&ConnectionThreads::acceptLoop, this)
    {
    }
    ~ConnectionThreads()
    {
        _stop = true;
        _thread.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> guard(_mutex);
            workers.swap(_workers);
        }
        for (std::thread &t : workers) {
            t.join();
        }
    }
    ConnectionThreads(const ConnectionThreads &) = delete;
    ConnectionThreads &operator=(const ConnectionThreads &) = delete;

    uint16_t port() const { return _listener.port(); }
    bool stopping() const { return _stop; }

  private:
    void acceptLoop()
    {
        while (!_stop) {
            const int fd = _listener.accept(kPollMs);
            if (fd < 0) {
                continue;
            }
            if (_accepted) {
                _accepted(fd);
            }
            std::lock_guard<std::mutex> guard(_mutex);
            _workers.emplace_back(_serve, fd);
        }
    }

    testsupport::TcpListener _listener;
    std::atomic<bool> _stop{false};
    std::function<void(int)> _accepted;
    std::function<void(int)> _serve;
    std::mutex _mutex; // guards _workers
    std::vector<std::thread> _workers;
    std::thread _thread; // last: starts once the rest is built
};

} // namespace fakepush
