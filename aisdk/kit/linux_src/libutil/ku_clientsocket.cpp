/*
 * Parses textual endpoint descriptions and provides blocking TCP and UDP clients that connect on
 * first use. Each client call starts with checkSocket, which opens and connects the socket if none
 * is valid, so init only records the target. A port of 0 means the address is a local socket path.
 * The TCP client closes its socket on a failed or timed-out exchange, and the next call then
 * starts on a fresh connection; the UDP client keeps its socket after such failures. Results are
 * KU_CLIENT_ codes, and the combined send-and-receive methods return the send's code without
 * reading if it failed.
 */
#include "util/ku_clientsocket.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "util/ku_common.h"

namespace qif {

// ---- endpoint ----

namespace {

// Succeeds only if the number uses up the text: "80" reaches the end and passes, while "80x" stops
// at the x and "" reads nothing, so both fail. A number too large for an integer T also fails.
template <typename T> bool read_whole(const std::string &text, T &value)
{
    std::istringstream in(text);
    in >> value;
    return !in.fail() && in.eof();
}

} // namespace

KU_Endpoint::KU_Endpoint()
    : _host("0.0.0.0"), _port(0), _timeout(3000), _istcp(1), _grid(0), _qos(0), _flag(0),
      _weight(-1), _weighttype(0), _limit(-1), _max(0), _rate(-1)
{
}

KU_Endpoint::KU_Endpoint(const std::string &desc) : KU_Endpoint()
{
    parse(desc);
}

// Reads "tcp" or "udp" followed by options of one letter, each with an optional value. Host, port
// and timeout keep their current values unless the text names them; the fields reset below do not.
// Errors throw, and fields changed up to that point stay changed.
void KU_Endpoint::parse(const std::string &desc)
{
    _grid = 0;
    _qos = 0;
    _flag = 0;
    _weight = -1;
    _weighttype = 0;
    _limit = -1;
    _max = 0;
    _rate = -1;

    std::vector<std::string> tokens = KU_Common::sepstr(desc, " \t\n\r", false);
    if (tokens.empty()) {
        throw KU_EndpointParse_Exception("KU_Endpoint::parse error : " + desc);
    }
    if (tokens[0] == "tcp") {
        _istcp = 1;
    } else if (tokens[0] == "udp") {
        _istcp = 0;
    } else {
        throw KU_EndpointParse_Exception("KU_Endpoint::parse tcp or udp error : " + desc);
    }
    size_t i = 1;
    while (i < tokens.size()) {
        const std::string &opt = tokens[i];
        // An option is exactly a dash and one letter, so a stray second value, as in "-h a b",
        // ends up here and throws.
        if (opt.size() != 2 || opt[0] != '-') {
            throw KU_EndpointParse_Exception("KU_Endpoint::parse error : " + desc);
        }
        std::string arg;
        ++i;
        // A token starting with a dash counts as the next option, never as a value. For "tcp -h
        // box -p 8080", i goes from 1 to 3 with arg "box", then to 5 with arg "8080". In "-h -p
        // 8080" the host value stays empty and the -h case throws.
        if (i < tokens.size() && tokens[i][0] != '-') {
            arg = tokens[i];
            ++i;
        }
        // Throws, so the cases below need no exit of their own after calling it.
        auto fail = [&](char c) {
            throw KU_EndpointParse_Exception(std::string("KU_Endpoint::parse -") + c +
                                             " error : " + desc);
        };
        switch (opt[1]) {
        case 'h':
            if (arg.empty()) {
                fail('h');
            }
            _host = arg;
            break;
        case 'p': {
            // Read into a local first, so a malformed or out-of-range port leaves _port as it was.
            int port = 0;
            if (!read_whole(arg, port) || port < 0 || port > 65535) {
                fail('p');
            }
            _port = port;
            break;
        }
        case 't':
            if (!read_whole(arg, _timeout)) {
                fail('t');
            }
            break;
        case 'g':
            if (!read_whole(arg, _grid)) {
                fail('g');
            }
            break;
        case 'q':
            if (!read_whole(arg, _qos)) {
                fail('q');
            }
            break;
        case 'f':
            if (!read_whole(arg, _flag)) {
                fail('f');
            }
            break;
        case 'w':
            if (!read_whole(arg, _weight)) {
                fail('w');
            }
            break;
        case 'v':
            if (!read_whole(arg, _weighttype)) {
                fail('v');
            }
            break;
        case 'r':
            if (!read_whole(arg, _rate)) {
                fail('r');
            }
            break;
        case 'l':
            if (!read_whole(arg, _limit)) {
                fail('l');
            }
            break;
        case 'm':
            if (!read_whole(arg, _max)) {
                fail('m');
            }
            break;
        // Unknown letters are skipped together with their value, which was already consumed above.
        default:
            break;
        }
    }
    // With a weight type set, a missing weight becomes 100 and a larger one is cut to 100: "-v 1
    // -w 250" gives 100. With type 0 the weight stays as given, so "-w 250" alone keeps 250.
    if (_weighttype != 0) {
        if (_weight == -1) {
            _weight = 100;
        }
        if (_weight > 100) {
            _weight = 100;
        }
    }
    if (_host.empty()) {
        throw KU_EndpointParse_Exception("KU_Endpoint::parse error : host must not be empty: " +
                                         desc);
    }
}

// ---- clients ----

KU_ClientSocket::KU_ClientSocket() : _port(0), _timeout(3000) {}

KU_ClientSocket::~KU_ClientSocket() {}

// Closing the old socket makes the next call's checkSocket connect to the new target; no
// connection is made here, so a bad address shows up only then.
void KU_ClientSocket::init(const std::string &sIp, int iPort, int iTimeout)
{
    _socket.close();
    _ip = sIp;
    _port = iPort;
    _timeout = iTimeout;
}

// Returns at once if a socket is already open, without testing whether the peer is still there; a
// dead connection shows up in the following send or receive. Otherwise it connects in non-blocking
// mode so that _timeout can bound the wait, and each failure path leaves the socket closed for the
// next attempt.
int KU_TCPClient::checkSocket()
{
    if (_socket.isValid()) {
        return KU_CLIENT_OK;
    }
    try {
        _socket.createSocket(SOCK_STREAM, _port ? AF_INET : AF_LOCAL);
        _socket.setblock(false);
        int rc;
        int err;
        try {
            if (_port) {
                rc = _socket.connectNoThrow(_ip, static_cast<uint16_t>(_port));
            } else {
                rc = _socket.connectNoThrow(_ip);
            }
            // Copied at once, since later calls may overwrite errno.
            err = errno;
        } catch (const KU_SocketConnect_Exception &e) {
            // A connect still in progress is not a failure, even when reported by exception; it
            // joins the path of a -1 result and waits below.
            if (e.getErrCode() != EINPROGRESS) {
                _socket.close();
                return KU_CLIENT_CONNECT_FAIL;
            }
            rc = -1;
            err = EINPROGRESS;
        }
        if (rc < 0 && err != EINPROGRESS) {
            _socket.close();
            return KU_CLIENT_CONNECT_FAIL;
        }
        if (rc < 0 || !_socket.isValid()) {
            if (!_socket.isValid()) {
                return KU_CLIENT_CONNECT_FAIL;
            }
            KU_Epoller ep(false);
            ep.create(1);
            // A pending connect reports its end, good or bad, by making the socket writable.
            ep.add(_socket.getfd(), 0, EPOLLOUT);
            int n = ep.wait(_timeout);
            if (n < 0) {
                _socket.close();
                return KU_CLIENT_SELECT_FAIL;
            }
            if (n == 0) {
                _socket.close();
                return KU_CLIENT_TIMEOUT;
            }
            int soerr = 0;
            socklen_t len = sizeof soerr;
            // Being writable does not tell success from failure; the pending socket error does,
            // and 0 means connected.
            _socket.getSockOpt(SO_ERROR, &soerr, len, SOL_SOCKET);
            if (soerr != 0) {
                // Writable with an error: the connect was refused.
                _socket.close();
                return KU_CLIENT_CONNECT_FAIL;
            }
        }
        // Back to blocking mode for the transfers; receives get their time limit from waitReadable
        // instead.
        _socket.setblock(true);
    } catch (const KU_Socket_Exception &) {
        _socket.close();
        return KU_CLIENT_SOCKET_FAIL;
    }
    return KU_CLIENT_OK;
}

// Sends the whole buffer or fails. After a failure part of it may already have reached the peer,
// so the connection is dropped rather than reused in the middle of a message.
int KU_TCPClient::send(const char *sSendBuffer, size_t iSendLen)
{
    int rc = checkSocket();
    if (rc != KU_CLIENT_OK) {
        return rc;
    }
    size_t sent = 0;
    while (sent < iSendLen) {
        // One call may take only part of the data: of 10 bytes, if 6 are accepted, the next round
        // offers the 4 that start at offset 6.
        int n = _socket.send(sSendBuffer + sent, iSendLen - sent);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            _socket.close();
            return KU_CLIENT_SEND_FAIL;
        }
        sent += static_cast<size_t>(n);
    }
    return KU_CLIENT_OK;
}

// Returns 1 with the event bits, 0 on time-out or -1 on error. The last two close the socket: a
// late reply on the old connection would otherwise be read as the answer to the next request.
int KU_TCPClient::waitReadable(uint32_t &events)
{
    KU_Epoller ep(false);
    ep.create(1);
    ep.add(_socket.getfd(), 0, EPOLLIN);
    int n;
    // An interrupted wait starts again with the full _timeout, so signals can stretch the total.
    while ((n = ep.wait(_timeout)) < 0 && errno == EINTR) {
    }
    if (n < 0) {
        _socket.close();
        return -1;
    }
    if (n == 0) {
        _socket.close();
        return 0;
    }
    events = ep.get(0).events;
    return 1;
}

// Makes a single read. iRecvLen is the buffer's capacity on entry and the bytes received on
// success; on failure it is left alone. Callers needing an exact amount use recvLength.
int KU_TCPClient::recv(char *sRecvBuffer, size_t &iRecvLen)
{
    int rc = checkSocket();
    if (rc != KU_CLIENT_OK) {
        return rc;
    }
    uint32_t events = 0;
    int w = waitReadable(events);
    if (w < 0) {
        return KU_CLIENT_SELECT_FAIL;
    }
    if (w == 0) {
        return KU_CLIENT_TIMEOUT;
    }
    // epoll also reports errors and hang-ups that were not asked for, so an event need not mean
    // there is data.
    if (!(events & EPOLLIN)) {
        _socket.close();
        return KU_CLIENT_SELECT_FAIL;
    }
    int n = _socket.recv(sRecvBuffer, iRecvLen);
    if (n < 0) {
        _socket.close();
        return KU_CLIENT_RECV_FAIL;
    }
    if (n == 0) {
        _socket.close();
        return KU_CLIENT_PEER_CLOSED;
    }
    iRecvLen = static_cast<size_t>(n);
    return KU_CLIENT_OK;
}

// Collects data until the buffer ends with sSep, which stays in the result. The time limit applies
// to each wait, not to the whole reply, and after a failure the buffer holds what had arrived.
int KU_TCPClient::recvBySep(std::string &sRecvBuffer, const std::string &sSep)
{
    sRecvBuffer.clear();
    int rc = checkSocket();
    if (rc != KU_CLIENT_OK) {
        return rc;
    }
    char buf[8196];
    for (;;) {
        uint32_t events = 0;
        int w = waitReadable(events);
        if (w < 0) {
            return KU_CLIENT_SELECT_FAIL;
        }
        if (w == 0) {
            return KU_CLIENT_TIMEOUT;
        }
        if (!(events & EPOLLIN)) {
            continue;
        }
        int n = _socket.recv(buf, sizeof buf);
        if (n < 0) {
            _socket.close();
            return KU_CLIENT_RECV_FAIL;
        }
        if (n == 0) {
            _socket.close();
            return KU_CLIENT_PEER_CLOSED;
        }
        sRecvBuffer.append(buf, static_cast<size_t>(n));
        // Tests the end of everything collected, so a separator split over two reads is still
        // found. For "OK\r\n" the size is 4 and the comparison starts at 2; the size check keeps
        // that subtraction from wrapping below zero.
        if (sRecvBuffer.size() >= sSep.size() &&
            sRecvBuffer.compare(sRecvBuffer.size() - sSep.size(), sSep.size(), sSep) == 0) {
            return KU_CLIENT_OK;
        }
    }
}

// Here the peer's close marks the end of the reply and is the only way to succeed. A peer that
// keeps the connection open leads to a time-out, with the bytes so far left in the buffer.
int KU_TCPClient::recvAll(std::string &sRecvBuffer)
{
    sRecvBuffer.clear();
    int rc = checkSocket();
    if (rc != KU_CLIENT_OK) {
        return rc;
    }
    char buf[8196];
    for (;;) {
        uint32_t events = 0;
        int w = waitReadable(events);
        if (w < 0) {
            return KU_CLIENT_SELECT_FAIL;
        }
        if (w == 0) {
            return KU_CLIENT_TIMEOUT;
        }
        if (!(events & EPOLLIN)) {
            _socket.close();
            return KU_CLIENT_SELECT_FAIL;
        }
        int n = _socket.recv(buf, sizeof buf);
        if (n < 0) {
            _socket.close();
            return KU_CLIENT_RECV_FAIL;
        }
        if (n == 0) {
            _socket.close();
            return KU_CLIENT_OK;
        }
        sRecvBuffer.append(buf, static_cast<size_t>(n));
    }
}

int KU_TCPClient::recvLength(char *sRecvBuffer, size_t iRecvLen)
{
    int rc = checkSocket();
    if (rc != KU_CLIENT_OK) {
        return rc;
    }
    size_t got = 0;
    while (got < iRecvLen) {
        // recv takes the space left in len and returns the bytes read in it. For 10 bytes, a first
        // read of 6 leaves len at 4 for the next round. A failure midway returns without telling
        // how many bytes were stored.
        size_t len = iRecvLen - got;
        rc = recv(sRecvBuffer + got, len);
        if (rc != KU_CLIENT_OK) {
            return rc;
        }
        got += len;
    }
    return KU_CLIENT_OK;
}

int KU_TCPClient::sendRecv(const char *sSendBuffer, size_t iSendLen, char *sRecvBuffer,
                           size_t &iRecvLen)
{
    int rc = send(sSendBuffer, iSendLen);
    return rc != KU_CLIENT_OK ? rc : recv(sRecvBuffer, iRecvLen);
}

int KU_TCPClient::sendRecvBySep(const char *sSendBuffer, size_t iSendLen, std::string &sRecvBuffer,
                                const std::string &sSep)
{
    int rc = send(sSendBuffer, iSendLen);
    return rc != KU_CLIENT_OK ? rc : recvBySep(sRecvBuffer, sSep);
}

int KU_TCPClient::sendRecvLine(const char *sSendBuffer, size_t iSendLen, std::string &sRecvBuffer)
{
    return sendRecvBySep(sSendBuffer, iSendLen, sRecvBuffer, "\r\n");
}

int KU_TCPClient::sendRecvAll(const char *sSendBuffer, size_t iSendLen, std::string &sRecvBuffer)
{
    int rc = send(sSendBuffer, iSendLen);
    return rc != KU_CLIENT_OK ? rc : recvAll(sRecvBuffer);
}

// Connecting a datagram socket only fixes its peer: send then needs no address, and datagrams from
// other senders are not delivered. Success therefore does not show that anyone is listening.
int KU_UDPClient::checkSocket()
{
    if (_socket.isValid()) {
        return KU_CLIENT_OK;
    }
    try {
        _socket.createSocket(SOCK_DGRAM, _port ? AF_INET : AF_LOCAL);
    } catch (const KU_Socket_Exception &) {
        _socket.close();
        return KU_CLIENT_SOCKET_FAIL;
    }
    try {
        if (_port) {
            struct sockaddr_in addr;
            std::memset(&addr, 0, sizeof addr);
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<uint16_t>(_port));
            KU_Socket::parseAddr(_ip, addr.sin_addr);
            if (_socket.connect(reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) < 0) {
                // Caught by the handler below, so a failed connect on this branch closes the
                // socket and gives KU_CLIENT_CONNECT_FAIL.
                throw KU_SocketConnect_Exception("[KU_Socket::connect] connect error", errno);
            }
        } else {
            // A local datagram client needs its own path to hear replies.
            _localPath = _ip + ".client." + KU_Common::tostr(static_cast<int>(getpid()));
            // For the path "/run/a" and process 77 the client's own path is "/run/a.client.77".
            _socket.bind(_localPath);
            _socket.connect(_ip);
        }
    } catch (const KU_SocketConnect_Exception &) {
        _socket.close();
        return KU_CLIENT_CONNECT_FAIL;
    } catch (const KU_Socket_Exception &) {
        _socket.close();
        return KU_CLIENT_SOCKET_FAIL;
    }
    return KU_CLIENT_OK;
}

// A datagram goes out in one call, so there is no loop for partial sends as in the TCP client.
int KU_UDPClient::send(const char *sSendBuffer, size_t iSendLen)
{
    int rc = checkSocket();
    if (rc != KU_CLIENT_OK) {
        return rc;
    }
    return _socket.send(sSendBuffer, iSendLen) < 0 ? KU_CLIENT_SEND_FAIL : KU_CLIENT_OK;
}

// Waits at most one _timeout for one datagram and also reports its sender. iRecvLen goes in as
// capacity and comes back as the datagram's size, changed only on success.
int KU_UDPClient::recv(char *sRecvBuffer, size_t &iRecvLen, std::string &sRemoteIp,
                       uint16_t &iRemotePort)
{
    int rc = checkSocket();
    if (rc != KU_CLIENT_OK) {
        return rc;
    }
    KU_Epoller ep(false);
    ep.create(1);
    ep.add(_socket.getfd(), 0, EPOLLIN);
    int n = ep.wait(_timeout);
    if (n < 0) {
        return KU_CLIENT_SELECT_FAIL;
    }
    if (n == 0) {
        return KU_CLIENT_TIMEOUT;
    }
    if (!(ep.get(0).events & EPOLLIN)) {
        return KU_CLIENT_SELECT_FAIL;
    }
    int got = _socket.recvfrom(sRecvBuffer, iRecvLen, sRemoteIp, iRemotePort);
    if (got < 0) {
        return KU_CLIENT_SEND_FAIL;
    }
    iRecvLen = static_cast<size_t>(got);
    return KU_CLIENT_OK;
}

// For callers that do not need the sender; the address is received and dropped.
int KU_UDPClient::recv(char *sRecvBuffer, size_t &iRecvLen)
{
    std::string ip;
    uint16_t port = 0;
    return recv(sRecvBuffer, iRecvLen, ip, port);
}

int KU_UDPClient::sendRecv(const char *sSendBuffer, size_t iSendLen, char *sRecvBuffer,
                           size_t &iRecvLen)
{
    int rc = send(sSendBuffer, iSendLen);
    return rc != KU_CLIENT_OK ? rc : recv(sRecvBuffer, iRecvLen);
}

int KU_UDPClient::sendRecv(const char *sSendBuffer, size_t iSendLen, char *sRecvBuffer,
                           size_t &iRecvLen, std::string &sRemoteIp, uint16_t &iRemotePort)
{
    int rc = send(sSendBuffer, iSendLen);
    return rc != KU_CLIENT_OK ? rc : recv(sRecvBuffer, iRecvLen, sRemoteIp, iRemotePort);
}

} // namespace qif
