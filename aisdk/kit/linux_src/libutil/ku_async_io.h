// What the two asynchronous clients share about non-blocking socket results.
#ifndef KU_ASYNC_IO_H
#define KU_ASYNC_IO_H

#include <cerrno>
#include <cstring>
#include <string>

#include "util/ku_socket.h"

namespace qif {
namespace async_io {

const char kUnknown[] = "unknown error.";

// Read and send results: bytes, 0 orderly close, -1 would block, -2 error.
inline int map_io(int n)
{
    if (n > 0) {
        return n;
    }
    if (n == 0) {
        return 0;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return -1;
    }
    return -2;
}

// Reads until the socket would block, closes or fails, appending every
// byte; the last result as map_io gives it (0, -1 or -2).
inline int recv_available(KU_Socket &socket, std::string &into)
{
    char buf[8192];
    for (;;) {
        int last = map_io(socket.recv(buf, sizeof buf));
        if (last <= 0) {
            return last;
        }
        into.append(buf, static_cast<size_t>(last));
    }
}

// Stops each pool and waits for its threads, in the order given.
template <typename... Pools> void stop_pools(Pools &...pools)
{
    ((pools.stop(), pools.waitForAllDone(-1)), ...);
}

// The socket's pending error as text; a failed read or write may already
// have taken it, so the failed call's errno stands in.
inline std::string pending_error(KU_Socket &socket, int callErrno)
{
    int err = 0;
    socklen_t len = sizeof err;
    socket.getSockOpt(SO_ERROR, &err, len, SOL_SOCKET);
    return std::strerror(err != 0 ? err : callErrno);
}

} // namespace async_io
} // namespace qif

#endif
