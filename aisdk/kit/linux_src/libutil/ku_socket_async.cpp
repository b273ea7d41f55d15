/*
 * Runs one client connection asynchronously: an event loop on _tpool watches the sockets and hands
 * receiving to _rpool and sending to _npool. A request is queued with an id, then _wakeSocket is
 * re-armed so that the loop sees a writable event and schedules doRequest. Received bytes collect
 * in _recvBuffer, where the protocol functor cuts out frames for the callback. _connLock guards
 * the sockets and _sendLock the send queue; where both are needed, _connLock is taken first. After
 * start, terminate ends the loop before the worker pools.
 */
#include "util/ku_socket_async.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "util/ku_time_provider.h"

namespace qif {

namespace {

const char kUnknown[] = "unknown error.";

// Folds a send or recv result into four cases: a positive byte count, 0 (for recv, the peer has
// closed), -1 for try again later, and -2 for a real error. It must run right after the call,
// while errno still belongs to it.
int map_io(int n)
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

typedef KU_LockT<KU_ThreadRecMutex> ConnLock;

} // namespace

KU_SocketAsync::KU_SocketAsync(const RequestCallbackPtr &callbackPtr)
    : _callbackPtr(callbackPtr), _epoller(true), _terminate(false), _terminated(false),
      _data(new KU_TimeoutQueue<RequestCallbackPtr>(5000, 100)), _lastScan(0)
{
    std::cout << "KU_SocketAsync::KU_SocketAsync 0 ..." << std::endl;
    _threadname = "KU_SocketAsync";
    std::memset(&_addr, 0, sizeof _addr);
    _epoller.create(1024);
    std::cout << "KU_SocketAsync::KU_SocketAsync 1 ..." << std::endl;
}

KU_SocketAsync::~KU_SocketAsync()
{
    terminate();
}

// Until a functor is set, doReceive leaves incoming bytes in _recvBuffer and delivers no response.
void KU_SocketAsync::setProtocol(const protocol_functor &pf)
{
    _pf = pf;
}

void KU_SocketAsync::start()
{
    _npool.init(1);
    _npool.start();
    _rpool.init(1);
    _rpool.start();
    _tpool.init(1);
    _tpool.start();
    typedef KU_Functor<void, KU_TL<>> RunFunctor;
    _tpool.exec(KU_FunctorWrapper<RunFunctor>(RunFunctor(this, &KU_SocketAsync::run)));
}

bool KU_SocketAsync::isConnected() const
{
    ConnLock guard(_connLock);
    return _socket.isValid();
}

// Returns 0 both for a finished connection and for one still in progress, so 0 does not yet mean
// the peer has answered. With bClear, unsent requests and half-received data of the previous
// connection are dropped; otherwise they carry over to the new one.
int KU_SocketAsync::doConnect(const std::string &sHost, uint16_t iPort, bool bClear)
{
    ConnLock guard(_connLock);
    try {
        _wakeSocket.createSocket(SOCK_STREAM, AF_INET);
        _socket.createSocket(SOCK_STREAM, AF_INET);
        _socket.setblock(false);
        _socket.setNoCloseWait();
        int rc = _socket.connectNoThrow(sHost, iPort);
        if (rc < 0 && errno != EINPROGRESS) {
            _socket.close();
            return rc;
        }
        // Registration has to follow connectNoThrow, because that call creates a new descriptor
        // for each address it tries.
        _epoller.add(_socket.getfd(), 0, EPOLLIN | EPOLLOUT);
        _epoller.add(_wakeSocket.getfd(), 0, EPOLLIN);
        if (bClear) {
            {
                std::lock_guard<std::mutex> lock(_sendLock);
                _sendQueue.clear();
            }
            _recvBuffer.clear();
        }
        return 0;
    } catch (const std::exception &) {
        _socket.close();
        return -1;
    }
}

// Only queues the request; the bytes are sent later by doRequest. The send lock is released before
// _connLock is taken, since doRequest nests the two in the opposite order and holding both here
// could deadlock.
int KU_SocketAsync::doAsyncRequest(const std::string &sBuffer)
{
    uint32_t id = _data->nextId();
    {
        std::lock_guard<std::mutex> lock(_sendLock);
        _sendQueue.push_back(SendEntry{sBuffer, id});
    }
    _data->push(_callbackPtr, id);
    ConnLock guard(_connLock);
    if (_wakeSocket.isValid()) {
        // A never-connected socket reports writable at once when re-armed.
        _epoller.mod(_wakeSocket.getfd(), 0, EPOLLOUT);
    }
    return 0;
}

// The notification wakes waitForAllDone, so it can recheck the size of _data without sitting out
// its timed wait.
void KU_SocketAsync::removeId(uint32_t id)
{
    _data->erase(id);
    Lock guard(*this);
    notifyAll();
}

// Sends from the front of the queue until it is empty or the socket accepts no more. If 4 of 10
// bytes are accepted, the other 6 stay at the front and go out on the next pass. The id leaves
// _data once the last byte is handed to the kernel, not when a response arrives. _connLock is held
// throughout and taken again inside doException and doClose, so it must stay recursive.
void KU_SocketAsync::doRequest()
{
    ConnLock guard(_connLock);
    while (_socket.isValid()) {
        std::string bytes;
        uint32_t id = 0;
        {
            std::lock_guard<std::mutex> lock(_sendLock);
            if (_sendQueue.empty()) {
                return;
            }
            bytes = _sendQueue.front().bytes;
            id = _sendQueue.front().id;
            if (bytes.empty()) {
                // Nothing to write; the entries after it still go out.
                _sendQueue.pop_front();
            }
        }
        if (bytes.empty()) {
            removeId(id);
            continue;
        }
        int n = map_io(_socket.send(bytes.data(), bytes.size()));
        if (n > 0) {
            bool done = false;
            {
                std::lock_guard<std::mutex> lock(_sendLock);
                // doConnect with clear may have emptied the queue meanwhile.
                if (!_sendQueue.empty() && _sendQueue.front().id == id) {
                    _sendQueue.front().bytes.erase(0, static_cast<size_t>(n));
                    if (_sendQueue.front().bytes.empty()) {
                        _sendQueue.pop_front();
                        done = true;
                    }
                }
            }
            if (done) {
                removeId(id);
            }
            continue;
        }
        if (n == -2) {
            doException(errno);
        }
        return;
    }
}

// The error text has to be fetched before doClose, while the descriptor still exists. SO_ERROR is
// preferred because it holds the result of an asynchronous connect, with callErrno as the
// fallback. The callback sees onClose first and onException second.
void KU_SocketAsync::doException(int callErrno)
{
    std::string text = kUnknown;
    bool wasOpen = false;
    {
        ConnLock guard(_connLock);
        if (_socket.isValid()) {
            int err = 0;
            socklen_t len = sizeof err;
            _socket.getSockOpt(SO_ERROR, &err, len, SOL_SOCKET);
            text = std::strerror(err != 0 ? err : callErrno);
            wasOpen = true;
        }
    }
    if (wasOpen) {
        doClose();
    }
    try {
        if (_callbackPtr) {
            _callbackPtr->onException(text);
        }
    } catch (...) {
    }
}

// The callback runs while the descriptor is still open. A later call finds the socket invalid and
// returns, so onClose is not repeated for the same connection.
void KU_SocketAsync::doClose()
{
    ConnLock guard(_connLock);
    if (!_socket.isValid()) {
        return;
    }
    std::cout << "VIvoz testConn KU_SocketAsync::doClose _fd=" << _socket.getfd() << std::endl;
    try {
        if (_callbackPtr) {
            _callbackPtr->onClose();
        }
    } catch (...) {
    }
    _socket.close();
}

void KU_SocketAsync::doReceive()
{
    int last;
    {
        ConnLock guard(_connLock);
        if (!_socket.isValid()) {
            return;
        }
        char buf[8192];
        // Reads until the socket would block, is closed or fails; last keeps the reason for the
        // steps below.
        for (;;) {
            last = map_io(_socket.recv(buf, sizeof buf));
            if (last <= 0) {
                break;
            }
            _recvBuffer.append(buf, static_cast<size_t>(last));
        }
    }
    if (last == -2) {
        doException(errno);
        return;
    }
    try {
        // One read may bring several frames or only part of one, so the functor is called until it
        // reports no complete frame; the rest waits for more data. This happens after _connLock is
        // released, so a slow onResponse does not block senders.
        while (!_recvBuffer.empty()) {
            std::string frame;
            if (!_pf || !_pf(_recvBuffer, frame)) {
                break;
            }
            std::cout << "VIvoz recvData0 ret ok ###########" << std::endl;
            if (_callbackPtr) {
                _callbackPtr->onResponse(false, frame);
            }
        }
        // The peer's close is handled only after the frames already buffered have been delivered.
        if (last == 0) {
            doClose();
        }
    } catch (const std::exception &e) {
        doClose();
        try {
            _callbackPtr->onException(e.what());
        } catch (...) {
        }
    } catch (...) {
        doClose();
        try {
            _callbackPtr->onException(kUnknown);
        } catch (...) {
        }
    }
}

void KU_SocketAsync::expire(RequestCallbackPtr &cb)
{
    cb->onTimeout();
}

void KU_SocketAsync::run()
{
    typedef KU_Functor<void, KU_TL<>> JobFunctor;
    KU_TimeoutQueue<RequestCallbackPtr>::func_type onExpire(&KU_SocketAsync::expire);
    while (!_terminate) {
        try {
            uint64_t now = KU_TimeProvider::getMonotonicMs();
            // Scans for expired requests on the first pass and then at most about twice a second.
            // After a scan at 1000 ms, the next one runs at 1501 ms or later.
            if (_lastScan == 0 || now > _lastScan + 500) {
                _lastScan = now;
                _data->timeout(onExpire);
            }
            int n = _epoller.wait(100);
            for (int i = 0; i < n && !_terminate; ++i) {
                uint32_t events = _epoller.get(i).events;
                if (events & EPOLLIN) {
                    _rpool.exec(KU_FunctorWrapper<JobFunctor>(
                        JobFunctor(this, &KU_SocketAsync::doReceive)));
                } else if (events & EPOLLOUT) {
                    _npool.exec(KU_FunctorWrapper<JobFunctor>(
                        JobFunctor(this, &KU_SocketAsync::doRequest)));
                }
            }
        } catch (const std::exception &e) {
            std::cerr << "[KU_SocketAsync::run] error:" << e.what() << std::endl;
        }
    }
}

// Waits until no request is left in _data or the time is up, then terminates in both cases, so the
// object cannot be used for further requests.
void KU_SocketAsync::waitForAllDone(int millsecond)
{
    time_t start = time(nullptr);
    for (;;) {
        if (_data->size() == 0) {
            break;
        }
        {
            Lock guard(*this);
            timedWait(100);
        }
        if (time(nullptr) - start >= millsecond / 1000) {
            break;
        }
    }
    terminate();
}

// The exchange lets only the first call do the work, so the destructor may follow an explicit
// call. The loop's pool is stopped first because run feeds the other two; stopping them earlier
// would let it queue jobs into stopped pools.
void KU_SocketAsync::terminate()
{
    if (_terminated.exchange(true)) {
        return;
    }
    _terminate = true;
    _tpool.stop();
    _tpool.waitForAllDone(-1);
    _npool.stop();
    _npool.waitForAllDone(-1);
    _rpool.stop();
    _rpool.waitForAllDone(-1);
}

} // namespace qif
