// A listening TCP socket on 127.0.0.1 and an ephemeral port, for fake peers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace testsupport {

// Binds to loopback and starts listening in the constructor, so a peer can connect before accept()
// is called and wait in the backlog. The kernel chooses the port, which is read back for port().
// The listening descriptor belongs to this object, while a descriptor returned by accept() is the
// caller's to close.
class TcpListener {
  public:
    explicit TcpListener(int backlog = 16)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a;
        // Zeroing leaves sin_port at 0, which asks the kernel for a free port.
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd_, backlog);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~TcpListener() { close(); }
    TcpListener(const TcpListener &) = delete;
    TcpListener &operator=(const TcpListener &) = delete;

    uint16_t port() const { return port_; }
    int fd() const { return fd_; }
    void close()
    {
        // The -1 mark makes a second close(), or the destructor after an explicit one, do nothing.
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    // The next connection, or -1 when none came within ms.
    int accept(int ms = 20000)
    {
        pollfd p = {fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) {
            return -1;
        }
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

} // namespace testsupport
