/*
 * Sends HTTP requests over non-blocking sockets and reports progress and outcome through
 * callbacks. doAsyncRequest connects, stores the request in a timeout queue under an id and adds
 * the socket to epoll with that id. The loop in run() turns ids back into requests, hands reads
 * and writes to two thread pools and expires old requests itself. Events and time-outs of one
 * request are serialised by its _lock, and whichever sets _finished first decides the outcome.
 * start() supplies the threads; after terminate() the client cannot be started again, because
 * _terminate stays true.
 */
#include "util/ku_http_async.h"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "ku_async_io.h"
#include "util/ku_common.h"
#include "util/ku_time_provider.h"

namespace qif {

using async_io::kUnknown;
using async_io::map_io;

// ---- one request ----

KU_HttpAsync::AsyncRequest::AsyncRequest(KU_HttpRequest &stHttpRequest,
                                         const RequestCallbackPtr &callbackPtr)
    : _pHttpAsync(nullptr), _iPort(0), _iUniqId(0), _callbackPtr(callbackPtr), _bindAddrSet(false),
      _finished(false), _unsent(true), _writeWatched(true)
{
    std::memset(&_bindAddr, 0, sizeof _bindAddr);
    _stHttpResp.reset();
    // Encoding here detaches the request from the caller's object: later writes take their bytes
    // from _sReq, so the KU_HttpRequest may change or go away once the constructor returns.
    _sReq = stHttpRequest.encode();
    uint32_t port = 0;
    stHttpRequest.getHostPort(_sHost, port);
    _iPort = static_cast<uint16_t>(port);
}

KU_HttpAsync::AsyncRequest::~AsyncRequest()
{
    _fd.close();
}

void KU_HttpAsync::AsyncRequest::setBindAddr(const struct sockaddr *addr)
{
    std::memcpy(&_bindAddr, addr, sizeof _bindAddr);
    _bindAddrSet = true;
}

void KU_HttpAsync::AsyncRequest::prepareSocket()
{
    _fd.createSocket(SOCK_STREAM, AF_INET);
    _fd.setblock(false);
    _fd.setNoCloseWait();
    if (_bindAddrSet) {
        _fd.bind(reinterpret_cast<struct sockaddr *>(&_bindAddr), sizeof _bindAddr);
    }
}

namespace {

// Starts a non-blocking connect; only a failure other than "in progress"
// closes the socket.
template <typename Connect> int start_connect(KU_Socket &fd, Connect connect)
{
    try {
        int rc = connect();
        // errno is read straight after connect(), before another call can replace it. A
        // non-blocking connect usually gives -1 with EINPROGRESS, which counts as started; a
        // refusal that comes later arrives as an epoll event.
        if (rc < 0 && errno != EINPROGRESS) {
            fd.close();
            return -1;
        }
        return 0;
    } catch (const std::exception &) {
        fd.close();
        return -1;
    }
}

} // namespace

int KU_HttpAsync::AsyncRequest::doConnect()
{
    return start_connect(_fd, [this] {
        if (_bindAddrSet) {
            _fd.setBindAddress(reinterpret_cast<struct sockaddr *>(&_bindAddr));
        }
        return _fd.connectNoThrow(_sHost, _iPort);
    });
}

// Connects to the given address instead of the request's own host. The socket is prepared inside
// the guarded callable, so a throw from createSocket or bind also ends in a closed socket and -1.
// The length passed is that of sockaddr_in, so the address must be IPv4.
int KU_HttpAsync::AsyncRequest::doConnect(const struct sockaddr *proxyAddr)
{
    return start_connect(_fd, [this, proxyAddr] {
        prepareSocket();
        return _fd.connect(proxyAddr, sizeof(struct sockaddr_in));
    });
}

// A positive result is the number of bytes taken, which may be less than len. doRequestLocked
// treats -2 as a failure described by errno and other non-positive results as a reason to wait for
// room.
int KU_HttpAsync::AsyncRequest::sendBytes(const void *buf, size_t len)
{
    return map_io(_fd.send(buf, len));
}

// Settles the request exactly once: the first caller gets true and owns the final report, later
// callers get false and must stay quiet. That is how a response, an error and a time-out racing
// for the same request yield one outcome. Call it with _lock held; onClose therefore runs under
// that lock.
bool KU_HttpAsync::AsyncRequest::finishLocked()
{
    if (_finished) {
        return false;
    }
    _finished = true;
    if (_fd.isValid()) {
        try {
            if (_callbackPtr) {
                _callbackPtr->onClose();
            }
        } catch (...) {
            // The outcome still follows.
        }
        // The id leaves the queue before the socket is closed. Once the descriptor number can be
        // reused, a late event carrying this id no longer finds a request.
        if (_pHttpAsync) {
            _pHttpAsync->erase(_iUniqId);
        }
        _fd.close();
    }
    return true;
}

void KU_HttpAsync::AsyncRequest::reportException(const std::string &text)
{
    if (!_callbackPtr) {
        return;
    }
    try {
        _callbackPtr->onException(text);
    } catch (...) {
        // An exception from onException itself is dropped.
    }
}

void KU_HttpAsync::AsyncRequest::doExceptionLocked(int callErrno)
{
    std::string text = kUnknown;
    if (_fd.isValid()) {
        // The error must be fetched before finishLocked(), which closes the socket it is read
        // from.
        text = async_io::pending_error(_fd, callErrno);
    }
    if (finishLocked()) {
        reportException(text);
    }
}

// Runs one epoll result under _lock. _finished is tested again here because the request may have
// ended while the job waited in a pool, and once more before writing because the read step may
// have ended it.
void KU_HttpAsync::AsyncRequest::doEvent(uint32_t events)
{
    KU_LockT<KU_ThreadMutex> guard(_lock);
    if (_finished) {
        return;
    }
    if (events & (EPOLLERR | EPOLLHUP)) {
        doExceptionLocked();
        return;
    }
    if (events & EPOLLIN) {
        doReceiveLocked();
    }
    if ((events & EPOLLOUT) && !_finished) {
        doRequestLocked();
    }
}

// A cheap filter for dispatch(), taken without _lock, so its answer is just a hint; doEvent()
// decides again under the lock. Once the whole request is sent, a purely writable event counts as
// no work.
bool KU_HttpAsync::AsyncRequest::hasWork(uint32_t events) const
{
    if (_finished) {
        return false;
    }
    if (events & (EPOLLERR | EPOLLHUP | EPOLLIN)) {
        return true;
    }
    return (events & EPOLLOUT) && _unsent;
}

// Drains the socket into _sRsp and feeds it to the decoder. A result of -1 with an incomplete
// response keeps the request open for the next event. Other results apart from -2 end it even when
// incomplete, and onResponse then gets true as its first argument.
void KU_HttpAsync::AsyncRequest::doReceiveLocked()
{
    if (!_fd.isValid()) {
        return;
    }
    int last = async_io::recv_available(_fd, _sRsp);
    if (last == -2) {
        doExceptionLocked(errno);
        return;
    }
    bool responded = false;
    try {
        bool complete = _stHttpResp.incrementDecode(_sRsp);
        // onReceive is first called once headers are present and may be called again as more data
        // arrives. Returning false abandons the request: it is closed and no onResponse follows.
        if (!_stHttpResp.getHeaders().empty() && _callbackPtr &&
            !_callbackPtr->onReceive(_stHttpResp)) {
            finishLocked();
            return;
        }
        if (last == -1 && !complete) {
            return;
        }
        // Finishing first means the socket is closed and the id is gone when onResponse runs. If
        // that callback throws, finishLocked() returns false below, and responded is what still
        // lets the exception be reported.
        finishLocked();
        responded = true;
        if (_callbackPtr) {
            _callbackPtr->onResponse(!complete, _stHttpResp);
        }
    } catch (const std::exception &e) {
        // Closed before the report, so no time-out can follow it.
        if (finishLocked() || responded) {
            reportException(e.what());
        }
    } catch (...) {
        if (finishLocked() || responded) {
            reportException(kUnknown);
        }
    }
}

// Sends until _sReq is empty or the socket takes no more. With 1000 bytes pending and 600
// accepted, the first 600 are erased and the loop retries with 400; if the next send would wait,
// those 400 stay for the next writable event.
void KU_HttpAsync::AsyncRequest::doRequestLocked()
{
    while (_fd.isValid() && !_sReq.empty()) {
        int n = sendBytes(_sReq.data(), _sReq.size());
        if (n > 0) {
            _sReq.erase(0, static_cast<size_t>(n));
            if (_sReq.empty()) {
                _unsent = false;
            }
            continue;
        }
        if (n == -2) {
            doExceptionLocked(errno);
        } else if (!_writeWatched && _pHttpAsync) {
            // The next writable event resumes; adding the event now reports
            // the socket at once if it has room again already.
            _writeWatched = true;
            _pHttpAsync->watchWritable(_fd.getfd(), _iUniqId);
        }
        return;
    }
}

void KU_HttpAsync::AsyncRequest::timeout()
{
    KU_LockT<KU_ThreadMutex> guard(_lock);
    if (!finishLocked()) {
        return; // the response won the race
    }
    if (!_callbackPtr) {
        return;
    }
    try {
        _callbackPtr->onTimeout();
    } catch (const std::exception &e) {
        reportException(e.what());
    } catch (...) {
        reportException(kUnknown);
    }
}

// ---- client ----

namespace {

// Whether a non-blocking connect has completed without error.
bool connected(int fd)
{
    // A zero time-out makes poll return at once. A failed connect can also be reported as
    // writable, so POLLOUT counts only without POLLERR and POLLHUP.
    struct pollfd p = {fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) == 0 &&
           (p.revents & POLLOUT) != 0;
}

} // namespace

KU_HttpAsync::KU_HttpAsync()
    : _epoller(true), _terminate(false), _terminated(false), _bindAddrSet(false),
      _data(new KU_TimeoutQueue<AsyncRequestPtr>(5000, 100))
{
    _threadname = "KU_HttpAsync";
    std::memset(&_proxyAddr, 0, sizeof _proxyAddr);
    std::memset(&_bindAddr, 0, sizeof _bindAddr);
    _epoller.create(1024);
}

KU_HttpAsync::~KU_HttpAsync()
{
    terminate();
}

// The worker pools start before the loop because run() hands jobs to them. An iThreadNum of 4 asks
// for 4 send threads, 4 receive threads and 1 loop thread.
void KU_HttpAsync::start(int iThreadNum)
{
    _npool.init(static_cast<unsigned int>(iThreadNum));
    _npool.start();
    _rpool.init(static_cast<unsigned int>(iThreadNum));
    _rpool.start();
    _tpool.init(1);
    _tpool.start();
    typedef KU_Functor<void, KU_TL<>> RunFunctor;
    _tpool.exec(KU_FunctorWrapper<RunFunctor>(RunFunctor(this, &KU_HttpAsync::run)));
}

int KU_HttpAsync::setProxyAddr(const char *sProxyAddr)
{
    std::vector<std::string> parts = KU_Common::sepstr(sProxyAddr ? sProxyAddr : "", ":", false);
    if (parts.size() < 2) {
        return -1;
    }
    return setProxyAddr(parts[0],
                        static_cast<uint16_t>(std::strtoul(parts[1].c_str(), nullptr, 10)));
}

int KU_HttpAsync::setProxyAddr(const std::string &sProxyHost, uint16_t iProxyPort)
{
    try {
        struct in_addr addr;
        // Parsing goes into a local, so a host that cannot be parsed leaves the previous proxy
        // address untouched.
        KU_Socket::parseAddr(sProxyHost, addr);
        std::memset(&_proxyAddr, 0, sizeof _proxyAddr);
        _proxyAddr.sin_family = AF_INET;
        _proxyAddr.sin_addr = addr;
        _proxyAddr.sin_port = htons(iProxyPort);
        return 0;
    } catch (const std::exception &) {
        return -1;
    }
}

void KU_HttpAsync::setProxyAddr(const struct sockaddr *addr)
{
    std::memcpy(&_proxyAddr, addr, sizeof _proxyAddr);
}

int KU_HttpAsync::setBindAddr(const char *sBindAddr)
{
    std::memset(&_bindAddr, 0, sizeof _bindAddr);
    try {
        KU_Socket::parseAddr(sBindAddr ? sBindAddr : "", _bindAddr.sin_addr);
    } catch (const std::exception &) {
        return -1;
    }
    _bindAddr.sin_family = AF_INET;
    // Port 0 lets the kernel choose a local port for each connection, so many requests can share
    // this bind address.
    _bindAddr.sin_port = 0;
    _bindAddrSet = true;
    return 0;
}

int KU_HttpAsync::doAsyncRequest(const KU_AutoPtr<KU_HttpRequest> &stHttpRequest,
                                 const RequestCallbackPtr &callbackPtr, bool bUseProxy,
                                 struct sockaddr *addr)
{
    if (!stHttpRequest) {
        return -1;
    }
    return doAsyncRequest(*stHttpRequest, callbackPtr, bUseProxy, addr);
}

int KU_HttpAsync::doAsyncRequest(KU_HttpRequest &stHttpRequest,
                                 const RequestCallbackPtr &callbackPtr, bool bUseProxy,
                                 struct sockaddr *addr)
{
    AsyncRequestPtr req(new AsyncRequest(stHttpRequest, callbackPtr));
    if (_bindAddrSet) {
        req->setBindAddr(reinterpret_cast<struct sockaddr *>(&_bindAddr));
    }
    int rc;
    // The proxy takes precedence: with bUseProxy set, addr is ignored.
    if (bUseProxy) {
        rc = req->doConnect(reinterpret_cast<struct sockaddr *>(&_proxyAddr));
    } else if (addr != nullptr) {
        rc = req->doConnect(addr);
    } else {
        rc = req->doConnect();
    }
    // On this path the request was never queued, so -1 is the caller's sole notice and no callback
    // follows.
    if (rc < 0) {
        return -1;
    }
    // A connection that is up already (a near peer) is written at once on
    // the send pool and watched for the answer only: waiting for the loop
    // to see it writable would put one more thread hand-off before the
    // first byte.
    bool writeNow = connected(req->getfd());
    req->setWatchWritable(!writeNow);
    uint32_t id = _data->nextId();
    req->setId(id);
    req->setHttpAsync(this);
    // Id, owner and watch state are set before this push, since the loop can find or expire the
    // request from here on. The push comes before the epoll add, or an early event would find no
    // request for its id and be skipped.
    _data->push(req, id);
    _epoller.add(req->getfd(), id, writeNow ? EPOLLIN : EPOLLIN | EPOLLOUT);
    // Only after the add: the job may close the socket, and its number
    // could be reused at once.
    if (writeNow) {
        dispatch(req, EPOLLOUT);
    }
    return 0;
}

void KU_HttpAsync::erase(uint32_t uniqId)
{
    _data->erase(uniqId);
    // Wakes waitForAllDone() so that it can look at the queue size again.
    Lock guard(*this);
    notifyAll();
}

void KU_HttpAsync::watchWritable(int fd, uint32_t uniqId)
{
    _epoller.mod(fd, uniqId, EPOLLIN | EPOLLOUT);
}

// The pointer is taken by value, so the request stays alive through doEvent() even after
// finishLocked() has removed it from the queue.
void KU_HttpAsync::handleEvent(AsyncRequestPtr req, uint32_t events)
{
    req->doEvent(events);
}

void KU_HttpAsync::expire(AsyncRequestPtr &req)
{
    req->timeout();
}

// Readable events go to the receive pool and purely writable ones to the send pool. When both are
// set, one receive job reads and then writes. An error without EPOLLIN is handled on the calling
// thread, so its callbacks hold up the loop when run() is the caller.
void KU_HttpAsync::dispatch(const AsyncRequestPtr &req, uint32_t events)
{
    typedef KU_Functor<void, KU_TL<AsyncRequestPtr, uint32_t>> EventFunctor;
    // A job that finds nothing to do costs two context switches: the
    // writable edge of a request already written (see doAsyncRequest), or
    // an edge of a request that a worker is finishing.
    if (!req->hasWork(events)) {
        return;
    }
    if (events & (EPOLLERR | EPOLLHUP)) {
        if (events & EPOLLIN) {
            _rpool.exec(KU_FunctorWrapper<EventFunctor>(EventFunctor(&KU_HttpAsync::handleEvent),
                                                        req, events));
        } else {
            handleEvent(req, events);
        }
    } else if (events & EPOLLIN) {
        _rpool.exec(
            KU_FunctorWrapper<EventFunctor>(EventFunctor(&KU_HttpAsync::handleEvent), req, events));
    } else if (events & EPOLLOUT) {
        _npool.exec(
            KU_FunctorWrapper<EventFunctor>(EventFunctor(&KU_HttpAsync::handleEvent), req, events));
    }
}

void KU_HttpAsync::run()
{
    std::cout << "KU_HttpAsync::run() enter" << std::endl;
    uint64_t lastScan = 0;
    bool scanned = false;
    KU_TimeoutQueue<AsyncRequestPtr>::func_type onExpire(&KU_HttpAsync::expire);
    while (!_terminate) {
        try {
            uint64_t now = KU_TimeProvider::getMonotonicMs();
            // Expiry is checked at most about twice a second; the scanned flag forces the first
            // check whatever the clock reads.
            if (!scanned || now - lastScan > 500) {
                _data->timeout(onExpire);
                lastScan = now;
                scanned = true;
            }
            // The 100 ms limit bounds how long an idle loop takes to notice _terminate or a due
            // expiry scan.
            int n = _epoller.wait(100);
            if (_terminate) {
                std::cout << "KU_HttpAsync::run() _terminate is true break" << std::endl;
                break;
            }
            for (int i = 0; i < n; ++i) {
                const epoll_event &ev = _epoller.get(i);
                AsyncRequestPtr req = _data->find(static_cast<uint32_t>(ev.data.u64));
                if (!req) {
                    continue; // already finished
                }
                dispatch(req, ev.events);
            }
        } catch (const std::exception &e) {
            std::cerr << "[KU_HttpAsync::run] error:" << e.what() << std::endl;
        }
    }
    std::cout << "KU_HttpAsync::run() exit" << std::endl;
}

// Waits for the queue to empty, then shuts the client down even if requests remain. A negative
// limit waits indefinitely. The limit is compared in whole seconds, so 2500 ends the wait once the
// cached clock has advanced by 2.
void KU_HttpAsync::waitForAllDone(int millsecond)
{
    time_t start = KU_TimeProvider::getInstance()->cachedSeconds();
    for (;;) {
        if (_data->size() == 0) {
            break;
        }
        {
            Lock guard(*this);
            timedWait(100);
        }
        if (millsecond >= 0 &&
            KU_TimeProvider::getInstance()->cachedSeconds() - start >= millsecond / 1000) {
            break;
        }
    }
    terminate();
}

void KU_HttpAsync::terminate()
{
    // The exchange lets one caller do the shutdown, so the destructor may follow waitForAllDone()
    // without stopping the pools twice.
    if (_terminated.exchange(true)) {
        return;
    }
    std::cout << "KU_HttpAsync::terminate() enter" << std::endl;
    _terminate = true;
    async_io::stop_pools(_tpool, _npool, _rpool);
    std::cout << "KU_HttpAsync::terminate() exit" << std::endl;
}

} // namespace qif
