// Fake peers on 127.0.0.1 with ephemeral ports for the kit's network tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace kit_test {

// A listening socket on 127.0.0.1 and an ephemeral port.
class Listener {
  public:
    // No socket call is checked here, so a failed set-up surfaces later, through port() or the
    // first connection attempt.
    explicit Listener(int backlog = 16)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a;
        // Zeroing leaves sin_port at 0, which asks bind for any free port; getsockname below reads
        // back the one chosen. Tests can thus run side by side without agreeing on port numbers.
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd_, backlog);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() { close(); }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    uint16_t port() const { return port_; }
    int fd() const { return fd_; }
    void close()
    {
        // Setting fd_ to -1 makes a second close harmless: the destructor calls close() too, and
        // the old number may by then belong to another descriptor.
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    // The next connection, or -1 when none came within ms.
    int accept(int ms = 20000)
    {
        pollfd p = {fd_, POLLIN, 0};
        // A timeout and a poll error both end in -1. On success the caller owns the returned
        // descriptor and must close it.
        if (::poll(&p, 1, ms) <= 0) {
            return -1;
        }
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A port nobody listens on (bound, then closed).
inline uint16_t closed_port()
{
    Listener l;
    // The port is read before l is destroyed, and the destructor then closes the socket. Nothing
    // reserves the number afterwards, so use it soon.
    return l.port();
}

inline bool send_all(int fd, const std::string &bytes)
{
    // send may take only part of the data, so sent marks where the next call resumes: if 10 bytes
    // are given and 4 are taken, the next call offers the last 6. Empty input returns true without
    // a call.
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // would end the whole test process.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads until the peer closes or ms pass without data.
inline std::string recv_until_close(int fd, int ms = 20000)
{
    std::string out;
    char buf[65536];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        // The ms limit starts again for each chunk, so a peer that trickles data can keep this
        // running far longer than ms. A timeout returns what has arrived so far, just as a close
        // does.
        if (::poll(&p, 1, ms) <= 0) {
            return out;
        }
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            return out;
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

// Reads until the text holds `marker` (or the peer closes).
inline std::string recv_until(int fd, const std::string &marker, int ms = 20000)
{
    std::string out;
    char buf[4096];
    // The search covers all text so far, so a marker split over two reads is still found. The
    // result may hold bytes past the marker, or lack it after a timeout or close; callers should
    // check.
    while (out.find(marker) == std::string::npos) {
        pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) {
            return out;
        }
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            return out;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

} // namespace kit_test

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kit_test {

// One step of a scripted reply: wait delay_ms after the previous one, send bytes.
struct Step {
    // For the first step the wait counts from the arrival of the request head, since no step
    // precedes it.
    int delay_ms;
    std::string bytes;
};

// What a scripted peer does once a request head ("\r\n\r\n") has arrived.
struct Script {
    std::vector<Step> steps;
    bool close_after = true; // false: stay silent and keep the connection
};

// A single-threaded loopback HTTP peer that answers every connection by the
// script the chooser returns for it (by connection number).
class ScriptServer {
  public:
    explicit ScriptServer(std::function<Script(int)> chooser)
        : chooser_(std::move(chooser)), thread_([this] { loop(); })
    {
    }
    // Every connection gets its own copy of the same script, whatever its number.
    explicit ScriptServer(const Script &script) : ScriptServer([script](int) { return script; }) {}
    ~ScriptServer()
    {
        // The loop thread must be joined before conns_ is touched, because the map has no lock and
        // belongs to that thread until it ends.
        stop_ = true;
        thread_.join();
        for (auto &c : conns_) {
            ::close(c.first);
        }
    }
    uint16_t port() const { return listener_.port(); }
    int accepted() const { return accepted_.load(); }

  private:
    typedef std::chrono::steady_clock Clock;
    struct Conn {
        std::string in;
        bool started = false;
        Script script;
        size_t next = 0;
        Clock::time_point due;
    };

    void loop()
    {
        while (!stop_) {
            // The poll list is rebuilt on each pass: slot 0 is the listener, the connections
            // follow from slot 1. A connection accepted in this pass is first read in the next
            // one. The 5 ms poll limit also bounds how late a due step or a stop request is
            // noticed while idle.
            std::vector<pollfd> fds;
            fds.push_back(pollfd{listenerFd(), POLLIN, 0});
            for (auto &c : conns_) {
                fds.push_back(pollfd{c.first, POLLIN, 0});
            }
            ::poll(fds.data(), fds.size(), 5);
            if (fds[0].revents & POLLIN) {
                int fd = ::accept4(listenerFd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd >= 0) {
                    Conn c;
                    // The chooser runs on the loop thread and sees numbers from 0, so state it
                    // shares with the test needs its own synchronisation.
                    c.script = chooser_(accepted_++);
                    conns_[fd] = c;
                }
            }
            std::vector<int> done;
            for (size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    char buf[4096];
                    ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                    if (n > 0) {
                        conns_[fds[i].fd].in.append(buf, static_cast<size_t>(n));
                    } else if (n == 0) {
                        done.push_back(fds[i].fd);
                    }
                }
            }
            for (int fd : done) {
                ::close(fd);
                conns_.erase(fd);
            }
            // Emptied so that the second sweep below cannot close these descriptors again. Both
            // sweeps run after the loops because erasing inside them would invalidate the map
            // iterator in use.
            done.clear();
            auto now = Clock::now();
            for (auto &entry : conns_) {
                Conn &c = entry.second;
                if (!c.started && c.in.find("\r\n\r\n") != std::string::npos) {
                    c.started = true;
                    c.due = now;
                    if (!c.script.steps.empty()) {
                        c.due += std::chrono::milliseconds(c.script.steps[0].delay_ms);
                    }
                }
                if (!c.started) {
                    continue;
                }
                // Several steps can go out in one pass. With delays 0, 0 and 50, the first two are
                // sent at once and the third becomes due 50 ms after this pass's now.
                while (c.next < c.script.steps.size() && now >= c.due) {
                    send_all_blocking(entry.first, c.script.steps[c.next].bytes);
                    ++c.next;
                    if (c.next < c.script.steps.size()) {
                        c.due = now + std::chrono::milliseconds(c.script.steps[c.next].delay_ms);
                    }
                }
                // A script without steps satisfies this as soon as the head is in, so the
                // connection closes without a reply.
                if (c.next == c.script.steps.size() && c.script.close_after) {
                    done.push_back(entry.first);
                }
            }
            for (int fd : done) {
                ::close(fd);
                conns_.erase(fd);
            }
        }
    }
    static void send_all_blocking(int fd, const std::string &bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                // The descriptor is non-blocking, so a full send buffer is waited out here.
                // Meanwhile the single loop thread serves no other connection.
                pollfd p = {fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
            } else {
                return;
            }
        }
    }
    int listenerFd() { return listenerFd_; }

    Listener listener_;
    // Initialised from listener_, so it must stay declared after it.
    int listenerFd_ = listener_fd(listener_);
    std::function<Script(int)> chooser_;
    std::map<int, Conn> conns_; // the loop thread's
    std::atomic<int> accepted_{0};
    std::atomic<bool> stop_{false};
    // Declared last so that the thread starts only once every member that loop() uses has been
    // initialised.
    std::thread thread_;

    static int listener_fd(Listener &l) { return l.fd(); }
};

} // namespace kit_test
