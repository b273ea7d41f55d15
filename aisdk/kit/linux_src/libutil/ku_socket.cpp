/*
 * Wraps one socket descriptor, turning system call failures into exceptions in the setup calls and
 * into plain return codes in the data calls. A descriptor enters through createSocket, init or
 * accept, and leaves through close, which the destructor runs when the object owns it. Connecting
 * by host name goes through resolve, which uses the process-wide resolver if one is set, then
 * tries the addresses in order until one connects or is in progress. The socket type and domain
 * are fixed at creation, and the address helpers assert that the domain matches. Options, binding
 * and blocking mode act on the current descriptor, so they are lost when createSocket replaces it.
 */
#include "util/ku_socket.h"

#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "util/LogUtil.h"
#include "util/ku_common.h"

namespace qif {

namespace {

std::mutex g_resolver_lock;
// While this is empty, resolve falls back to system_resolve and parseAddr falls back to
// gethostbyname_r.
KU_Socket::Resolver g_resolver; // guarded by g_resolver_lock

// Returns 0 or a getaddrinfo error code, which is meant for gai_strerror and is not an errno
// value. Results are appended to out without clearing it first. AF_UNSPEC admits both IPv4 and
// IPv6, while SOCK_STREAM keeps the same address from being listed once per socket type.
int system_resolve(const std::string &host, uint16_t port, std::vector<KU_ResolvedAddr> &out)
{
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = 0;
    struct addrinfo *res = nullptr;
    int rc = getaddrinfo(host.c_str(), KU_Common::tostr(static_cast<unsigned int>(port)).c_str(),
                         &hints, &res);
    if (rc != 0) {
        return rc;
    }
    for (struct addrinfo *p = res; p != nullptr; p = p->ai_next) {
        KU_ResolvedAddr a;
        std::memset(&a, 0, sizeof a);
        a.family = p->ai_family;
        a.socktype = p->ai_socktype;
        a.len = p->ai_addrlen;
        // The address is copied because freeaddrinfo below releases the whole list. The size is
        // capped so that an oversized ai_addrlen cannot write past a.addr.
        std::memcpy(&a.addr, p->ai_addr, std::min<size_t>(p->ai_addrlen, sizeof a.addr));
        out.push_back(a);
    }
    freeaddrinfo(res);
    return 0;
}

} // namespace

// The object starts as owner of nothing: with _sock at -1, close does nothing, so destroying an
// unused socket is harmless.
KU_Socket::KU_Socket() : _sock(-1), _bOwner(true), _iDomain(AF_INET), _bBind(false)
{
    std::memset(&_bindAddr, 0, sizeof _bindAddr);
}

KU_Socket::~KU_Socket()
{
    if (_bOwner) {
        close();
    }
}

// The old descriptor is closed only if this object owned it, so ownership must be tested before
// _bOwner is overwritten. With bOwner false the destructor leaves fd open, and the caller has to
// close it.
void KU_Socket::init(int fd, bool bOwner, int iDomain)
{
    if (_bOwner) {
        close();
    }
    _sock = fd;
    _bOwner = bOwner;
    _iDomain = iDomain;
}

// Any descriptor held before is closed first, so one object can be reused for several attempts.
// SOCK_CLOEXEC keeps the descriptor from leaking into programs started with exec. On failure _sock
// is left at -1 and the exception carries errno.
void KU_Socket::createSocket(int iSocketType, int iDomain)
{
    assert(iSocketType == SOCK_STREAM || iSocketType == SOCK_DGRAM);
    close();
    _iDomain = iDomain;
    _sock = socket(iDomain, iSocketType | SOCK_CLOEXEC, 0);
    if (_sock < 0) {
        _sock = -1;
        throw KU_Socket_Exception("[KU_Socket::createSocket] create socket error!", errno);
    }
}

void KU_Socket::close()
{
    if (_sock != -1) {
        ::close(_sock);
        // Resetting to -1 makes a second close a no-op. Without it, a later call could close an
        // unrelated descriptor that the kernel had given the same number.
        _sock = -1;
    }
}

int KU_Socket::connect(const struct sockaddr *addr, socklen_t len)
{
    return ::connect(_sock, addr, len);
}

// The length passed on is that of sockaddr_in, so addr must point to an IPv4 address.
int KU_Socket::connectNoThrow(const struct sockaddr *addr)
{
    assert(_iDomain == AF_INET);
    return connect(addr, sizeof(struct sockaddr_in));
}

int KU_Socket::connectNoThrow(const std::string &sPathName)
{
    assert(_iDomain == AF_LOCAL);
    struct sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_LOCAL;
    // Copying one byte less than the array, after the memset, guarantees a terminating zero. On
    // Linux sun_path has 108 bytes, so at most 107 characters of the path are used.
    std::strncpy(addr.sun_path, sPathName.c_str(), sizeof(addr.sun_path) - 1);
    return connect(reinterpret_cast<struct sockaddr *>(&addr), sizeof addr);
}

// Tries each resolved address on a fresh non-blocking socket. Lookup and connect failures return
// -1 with errno set, but an empty address or a failure while preparing a socket throws. For
// example, if the first address gives ECONNREFUSED and the second EINPROGRESS, the first socket is
// closed and the call returns -1 with errno EINPROGRESS and the second socket open. If every
// address fails, no socket stays open and errno is that of the last attempt.
int KU_Socket::connectNoThrow(const std::string &sServerAddr, uint16_t port)
{
    if (sServerAddr.empty()) {
        throw KU_Socket_Exception("[KU_Socket::connect] server address is empty error!");
    }
    std::vector<KU_ResolvedAddr> addrs;
    int rc = resolve(sServerAddr, port, addrs);
    if (rc != 0) {
        QIF_LOG_DEBUG << "getaddrinfo error: " << gai_strerror(rc) << std::endl;
        // The lookup reports its failure through rc, so errno may hold an old value. Setting it
        // here keeps a caller from reading a leftover EINPROGRESS as a pending connection.
        errno = EHOSTUNREACH;
        return -1;
    }
    if (addrs.empty()) {
        QIF_LOG_ERROR << "getaddrinfo res==null " << std::endl;
        errno = EHOSTUNREACH;
        return -1;
    }
    int ret = -1;
    int err = 0;
    for (const KU_ResolvedAddr &a : addrs) {
        createSocket(a.socktype, a.family);
        // Non-blocking mode has to be set before connect, otherwise an unreachable address would
        // hold the caller until the kernel gives up.
        setblock(false);
        setNoCloseWait();
        // Binding before connect fixes the local address. It is repeated for each attempt because
        // every attempt has a new descriptor.
        if (_bBind) {
            bind(reinterpret_cast<const struct sockaddr *>(&_bindAddr), sizeof _bindAddr);
        }
        QIF_LOG_DEBUG << "connect: " << a.family << " " << a.socktype << std::endl;
        ret = ::connect(_sock, reinterpret_cast<const struct sockaddr *>(&a.addr), a.len);
        // Saved at once, since getsockname, the logging and close may all change errno before the
        // result is judged.
        err = ret < 0 ? errno : 0;
        if (a.family == AF_INET) {
            struct sockaddr_in local;
            socklen_t len = sizeof local;
            std::memset(&local, 0, sizeof local);
            getsockname(_sock, reinterpret_cast<struct sockaddr *>(&local), &len);
            char ip[INET_ADDRSTRLEN] = {0};
            inet_ntop(AF_INET, &local.sin_addr, ip, sizeof ip);
            QIF_LOG_DEBUG << "connect finished. local ip:" << ip
                          << " port:" << ntohs(local.sin_port) << " fd:" << _sock << " ret " << ret
                          << " errno " << err << std::endl;
        }
        // Judge errno only when connect failed: a stale EINPROGRESS must
        // not turn an immediate failure into "in progress".
        if (ret >= 0 || err == EINPROGRESS) {
            break;
        }
        // The next address may belong to another family, so the failed socket is dropped and not
        // reused.
        close();
    }
    errno = err; // for the caller's EINPROGRESS test
    return ret;
}

void KU_Socket::connect(const std::string &sPathName)
{
    if (connectNoThrow(sPathName) < 0) {
        throw KU_SocketConnect_Exception("[KU_Socket::connect] connect error", errno);
    }
}

void KU_Socket::connect(const std::string &sServerAddr, uint16_t port)
{
    if (connectNoThrow(sServerAddr, port) < 0) {
        throw KU_SocketConnect_Exception("[KU_Socket::connect] connect error", errno);
    }
}

// SO_REUSEADDR must be set before the bind to have an effect: it lets a restarted server take a
// port whose old connections are still in TIME_WAIT. Its result is ignored, so only a failing bind
// throws.
void KU_Socket::bind(const struct sockaddr *pstBindAddr, socklen_t iAddrLen)
{
    int reuse = 1;
    setSockOpt(SO_REUSEADDR, &reuse, sizeof reuse, SOL_SOCKET);
    if (::bind(_sock, pstBindAddr, iAddrLen) < 0) {
        throw KU_Socket_Exception("[KU_Socket::bind] bind error", errno);
    }
}

void KU_Socket::bind(const std::string &sServerAddr, int port)
{
    assert(_iDomain == AF_INET);
    struct sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (sServerAddr.empty()) {
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
    } else {
        parseAddr(sServerAddr, addr.sin_addr);
    }
    // The inner error is rethrown with the address and port in its text, and the original errno is
    // kept as the code.
    try {
        bind(reinterpret_cast<struct sockaddr *>(&addr), sizeof addr);
    } catch (const KU_Socket_Exception &e) {
        throw KU_Socket_Exception("[KU_Socket::bind] bind '" + sServerAddr + ":" +
                                      KU_Common::tostr(port) + "' error",
                                  e.getErrCode());
    }
}

void KU_Socket::bind(const std::string &sPathName)
{
    assert(_iDomain == AF_LOCAL);
    // A socket file left by an earlier run would make bind fail with EADDRINUSE. The result is
    // ignored because a missing file is the normal case.
    unlink(sPathName.c_str());
    struct sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_LOCAL;
    std::strncpy(addr.sun_path, sPathName.c_str(), sizeof(addr.sun_path) - 1);
    try {
        bind(reinterpret_cast<struct sockaddr *>(&addr), sizeof addr);
    } catch (const KU_Socket_Exception &e) {
        throw KU_Socket_Exception("[KU_Socket::bind] bind '" + sPathName + "' error",
                                  e.getErrCode());
    }
}

void KU_Socket::listen(int connBackLog)
{
    if (::listen(_sock, connBackLog) < 0) {
        throw KU_Socket_Exception("[KU_Socket::listen] listen error", errno);
    }
}

// tcSock must be empty, otherwise its old descriptor would be overwritten without being closed.
// Calls interrupted by a signal are repeated; any other failure returns -1 with errno set and
// leaves tcSock at -1. The domain is copied so that the domain asserts in tcSock's address methods
// hold.
int KU_Socket::accept(KU_Socket &tcSock, struct sockaddr *pstSockAddr, socklen_t &iSockLen)
{
    assert(tcSock._sock == -1);
    int fd;
    while ((fd = ::accept(_sock, pstSockAddr, &iSockLen)) < 0 && errno == EINTR) {
    }
    tcSock._sock = fd;
    tcSock._iDomain = _iDomain;
    return fd;
}

int KU_Socket::recv(void *pvBuf, size_t iLen, int iFlag)
{
    return static_cast<int>(::recv(_sock, pvBuf, iLen, iFlag));
}

// May send fewer bytes than iLen, so the caller has to continue with the rest. MSG_NOSIGNAL turns
// a write to a closed connection into -1 with EPIPE, where SIGPIPE would by default end the
// process.
int KU_Socket::send(const void *pvBuf, size_t iLen, int iFlag)
{
    return static_cast<int>(::send(_sock, pvBuf, iLen, iFlag | MSG_NOSIGNAL));
}

int KU_Socket::recvfrom(void *pvBuf, size_t iLen, struct sockaddr *pstFromAddr, socklen_t &iFromLen,
                        int iFlags)
{
    return static_cast<int>(::recvfrom(_sock, pvBuf, iLen, iFlags, pstFromAddr, &iFromLen));
}

int KU_Socket::sendto(const void *pvBuf, size_t iLen, struct sockaddr *pstToAddr, socklen_t iToLen,
                      int iFlags)
{
    return static_cast<int>(::sendto(_sock, pvBuf, iLen, iFlags | MSG_NOSIGNAL, pstToAddr, iToLen));
}

// For IPv4 sockets only. The sender's address and port are written only when n is at least 0,
// which includes an empty datagram; on an error they keep their old values.
int KU_Socket::recvfrom(void *pvBuf, size_t iLen, std::string &sFromAddr, uint16_t &iFromPort,
                        int iFlags)
{
    struct sockaddr_in from;
    socklen_t len = sizeof from;
    std::memset(&from, 0, sizeof from);
    int n = recvfrom(pvBuf, iLen, reinterpret_cast<struct sockaddr *>(&from), len, iFlags);
    if (n >= 0) {
        char ip[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
        sFromAddr = ip;
        iFromPort = ntohs(from.sin_port);
    }
    return n;
}

int KU_Socket::sendto(const void *pvBuf, size_t iLen, const std::string &sToAddr, uint16_t iToPort,
                      int iFlags)
{
    struct sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(iToPort);
    // An empty address means 255.255.255.255. The kernel refuses that with EACCES unless
    // SO_BROADCAST was set on the socket beforehand.
    if (sToAddr.empty()) {
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    } else {
        parseAddr(sToAddr, to.sin_addr);
    }
    return sendto(pvBuf, iLen, reinterpret_cast<struct sockaddr *>(&to), sizeof to, iFlags);
}

void KU_Socket::shutdown(int iHow)
{
    if (::shutdown(_sock, iHow) < 0) {
        throw KU_Socket_Exception("[KU_Socket::shutdown] shutdown error", errno);
    }
}

void KU_Socket::getPeerName(struct sockaddr *pstPeerAddr, socklen_t &iPeerLen)
{
    if (getpeername(_sock, pstPeerAddr, &iPeerLen) < 0) {
        throw KU_Socket_Exception("[KU_Socket::getPeerName] getpeername error", errno);
    }
}

void KU_Socket::getSockName(struct sockaddr *pstSockAddr, socklen_t &iSockLen)
{
    if (getsockname(_sock, pstSockAddr, &iSockLen) < 0) {
        throw KU_Socket_Exception("[KU_Socket::getSockName] getsockname error", errno);
    }
}

namespace {
void inet_parts(const struct sockaddr_in &a, std::string &ip, uint16_t &port)
{
    char buf[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
    ip = buf;
    port = ntohs(a.sin_port);
}
} // namespace

void KU_Socket::getPeerName(std::string &sPeerAddress, uint16_t &iPeerPort)
{
    assert(_iDomain == AF_INET);
    struct sockaddr_in a;
    socklen_t len = sizeof a;
    getPeerName(reinterpret_cast<struct sockaddr *>(&a), len);
    inet_parts(a, sPeerAddress, iPeerPort);
}

void KU_Socket::getSockName(std::string &sSockAddress, uint16_t &iSockPort)
{
    assert(_iDomain == AF_INET);
    struct sockaddr_in a;
    socklen_t len = sizeof a;
    getSockName(reinterpret_cast<struct sockaddr *>(&a), len);
    inet_parts(a, sSockAddress, iSockPort);
}

void KU_Socket::getPeerName(std::string &sPathName)
{
    assert(_iDomain == AF_LOCAL);
    struct sockaddr_un a;
    socklen_t len = sizeof a;
    // An unnamed peer yields only the family and no path bytes, so the zeroed buffer makes
    // sPathName come out empty.
    std::memset(&a, 0, sizeof a);
    getPeerName(reinterpret_cast<struct sockaddr *>(&a), len);
    sPathName = a.sun_path;
}

void KU_Socket::getSockName(std::string &sPathName)
{
    assert(_iDomain == AF_LOCAL);
    struct sockaddr_un a;
    socklen_t len = sizeof a;
    std::memset(&a, 0, sizeof a);
    getSockName(reinterpret_cast<struct sockaddr *>(&a), len);
    sPathName = a.sun_path;
}

// Returns the raw setsockopt result with errno intact; the helpers set_linger and set_int turn -1
// into an exception.
int KU_Socket::setSockOpt(int opt, const void *pvOptVal, socklen_t optLen, int level)
{
    return setsockopt(_sock, level, opt, pvOptVal, optLen);
}

int KU_Socket::getSockOpt(int opt, void *pvOptVal, socklen_t &optLen, int level)
{
    return getsockopt(_sock, level, opt, pvOptVal, &optLen);
}

namespace {
// Decides what close does with unsent data. With on=1 and seconds=0 a TCP close drops it and
// resets the connection; with on=1 and seconds=5 close may wait up to five seconds for delivery;
// with on=0 close returns at once and the kernel goes on sending in the background.
void set_linger(KU_Socket &s, int on, int seconds, const char *what)
{
    struct linger l;
    l.l_onoff = on;
    l.l_linger = seconds;
    if (s.setSockOpt(SO_LINGER, &l, sizeof l, SOL_SOCKET) == -1) {
        throw KU_Socket_Exception(what, errno);
    }
}
void set_int(KU_Socket &s, int level, int opt, int value, const char *what)
{
    if (s.setSockOpt(opt, &value, sizeof value, level) == -1) {
        throw KU_Socket_Exception(what, errno);
    }
}
int get_int(KU_Socket &s, int opt, const char *what)
{
    int value = 0;
    socklen_t len = sizeof value;
    if (s.getSockOpt(opt, &value, len, SOL_SOCKET) == -1 || len != sizeof value) {
        throw KU_Socket_Exception(what, errno);
    }
    return value;
}
} // namespace

// An aborting close also skips TIME_WAIT, so data that must reach the peer has to be delivered
// before close is called.
void KU_Socket::setNoCloseWait()
{
    set_linger(*this, 1, 0, "[KU_Socket::setNoCloseWait] error");
}

void KU_Socket::setCloseWait(int delay)
{
    set_linger(*this, 1, delay, "[KU_Socket::setCloseWait] error");
}

void KU_Socket::setCloseWaitDefault()
{
    set_linger(*this, 0, 0, "[KU_Socket::setCloseWaitDefault] error");
}

void KU_Socket::setTcpNoDelay()
{
    set_int(*this, IPPROTO_TCP, TCP_NODELAY, 1, "[KU_Socket::setTcpNoDelay] error");
}

void KU_Socket::setKeepAlive()
{
    set_int(*this, SOL_SOCKET, SO_KEEPALIVE, 1, "[KU_Socket::setKeepAlive] error");
}

// Linux doubles the requested size for its own bookkeeping and caps it at a system limit. After
// setting 65536, getSendBufferSize will therefore typically report 131072.
void KU_Socket::setSendBufferSize(int sz)
{
    set_int(*this, SOL_SOCKET, SO_SNDBUF, sz, "[KU_Socket::setSendBufferSize] error");
}

int KU_Socket::getSendBufferSize()
{
    return get_int(*this, SO_SNDBUF, "[KU_Socket::getSendBufferSize] error");
}

void KU_Socket::setRecvBufferSize(int sz)
{
    set_int(*this, SOL_SOCKET, SO_RCVBUF, sz, "[KU_Socket::setRecvBufferSize] error");
}

int KU_Socket::getRecvBufferSize()
{
    return get_int(*this, SO_RCVBUF, "[KU_Socket::getRecvBufferSize] error");
}

void KU_Socket::setblock(bool bBlock)
{
    assert(_sock != -1);
    setblock(_sock, bBlock);
}

// Reads the current flags first and changes only O_NONBLOCK, so the other status flags survive. On
// x86 Linux, flags of 2 (O_RDWR) become 2050 when blocking is turned off, and 2 again when it is
// turned on.
void KU_Socket::setblock(int fd, bool bBlock)
{
    int val = fcntl(fd, F_GETFL, 0);
    if (val == -1) {
        throw KU_Socket_Exception("[KU_Socket::setblock] fcntl [F_GETFL] error", errno);
    }
    val = bBlock ? (val & ~O_NONBLOCK) : (val | O_NONBLOCK);
    if (fcntl(fd, F_SETFL, val) == -1) {
        throw KU_Socket_Exception("[KU_Socket::setblock] fcntl [F_SETFL] error", errno);
    }
}

// Copies as many bytes as _bindAddr holds, so addr must point to at least that much. The address
// takes effect at the next connectNoThrow by host and port; a socket that is already open is not
// touched.
void KU_Socket::setBindAddress(const struct sockaddr *addr)
{
    std::memcpy(&_bindAddr, addr, sizeof _bindAddr);
    _bBind = true;
}

// On success the caller owns both ends. If setting the mode of either end fails, both are closed
// before the exception goes on, so nothing leaks.
void KU_Socket::createPipe(int fds[2], bool bBlock)
{
    if (::pipe(fds) != 0) {
        throw KU_Socket_Exception("[KU_Socket::createPipe] error", errno);
    }
    try {
        setblock(fds[0], bBlock);
        setblock(fds[1], bBlock);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
}

// Dotted IPv4 text is converted directly, without any lookup. For other text inet_pton returns 0
// and the name goes to the installed resolver, or to gethostbyname_r if there is none. Failure
// throws, so a normal return means stAddr was filled.
void KU_Socket::parseAddr(const std::string &sAddr, struct in_addr &stAddr)
{
    int rc = inet_pton(AF_INET, sAddr.c_str(), &stAddr);
    if (rc < 0) {
        throw KU_Socket_Exception("[KU_Socket::parseAddr] inet_pton error", errno);
    }
    if (rc > 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(g_resolver_lock);
        if (g_resolver) {
            std::vector<KU_ResolvedAddr> addrs;
            int err = g_resolver(sAddr, 0, addrs);
            // Takes the first IPv4 entry and skips others, since in_addr cannot hold an IPv6
            // address. An error code or a list without IPv4 ends in the exception below, with no
            // fallback to the system lookup.
            for (const KU_ResolvedAddr &a : addrs) {
                if (err == 0 && a.family == AF_INET) {
                    stAddr = reinterpret_cast<const struct sockaddr_in *>(&a.addr)->sin_addr;
                    return;
                }
            }
            throw KU_Socket_Exception(
                std::string("[KU_Socket::parseAddr] gethostbyname_r error! :") +
                hstrerror(HOST_NOT_FOUND));
        }
    }
    struct hostent he;
    struct hostent *result = nullptr;
    char buf[2048];
    int herr = 0;
    gethostbyname_r(sAddr.c_str(), &he, buf, sizeof buf, &result, &herr);
    if (result == nullptr || result->h_addr_list == nullptr || result->h_addr_list[0] == nullptr) {
        throw KU_Socket_Exception(std::string("[KU_Socket::parseAddr] gethostbyname_r error! :") +
                                  hstrerror(herr));
    }
    std::memcpy(&stAddr, result->h_addr_list[0], sizeof stAddr);
}

// Lists the IPv4 addresses of the configured interfaces. The temporary socket serves only as a
// handle for the ioctl and is closed on return or throw.
std::vector<std::string> KU_Socket::getLocalHosts()
{
    std::vector<std::string> hosts;
    KU_Socket s;
    s.createSocket(SOCK_STREAM, AF_INET);
    int len = 320;
    int last = -1;
    std::vector<char> buf;
    struct ifconf ifc;
    // SIOCGIFCONF cuts the list to the buffer without reporting an error, so the buffer grows by
    // 320 bytes until two calls return the same length. With three 40-byte entries the first call
    // returns 120, the second, with 640 bytes, returns 120 again, and the loop ends.
    for (;;) {
        buf.assign(static_cast<size_t>(len), 0);
        ifc.ifc_len = len;
        ifc.ifc_buf = buf.data();
        if (ioctl(s.getfd(), SIOCGIFCONF, &ifc) < 0) {
            throw KU_Socket_Exception("[KU_Socket::getLocalHosts] ioctl error", errno);
        }
        if (ifc.ifc_len == last) {
            break;
        }
        last = ifc.ifc_len;
        len += 320;
    }
    for (int at = 0; at + static_cast<int>(sizeof(struct ifreq)) <= ifc.ifc_len;
         at += static_cast<int>(sizeof(struct ifreq))) {
        struct ifreq *ifr = reinterpret_cast<struct ifreq *>(buf.data() + at);
        if (ifr->ifr_addr.sa_family != AF_INET) {
            continue;
        }
        struct sockaddr_in *a = reinterpret_cast<struct sockaddr_in *>(&ifr->ifr_addr);
        if (a->sin_addr.s_addr == 0) {
            continue;
        }
        char ip[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &a->sin_addr, ip, sizeof ip);
        hosts.push_back(ip);
    }
    return hosts;
}

// Replaces the resolver for the whole process. Passing an empty one restores the system lookup.
void KU_Socket::setResolver(Resolver resolver)
{
    std::lock_guard<std::mutex> guard(g_resolver_lock);
    g_resolver = std::move(resolver);
}

int KU_Socket::resolve(const std::string &host, uint16_t port, std::vector<KU_ResolvedAddr> &out)
{
    // The resolver is copied under the lock and called outside it, so a slow lookup does not hold
    // up setResolver or other lookups made through here.
    Resolver r;
    {
        std::lock_guard<std::mutex> guard(g_resolver_lock);
        r = g_resolver;
    }
    return r ? r(host, port, out) : system_resolve(host, port, out);
}

} // namespace qif
