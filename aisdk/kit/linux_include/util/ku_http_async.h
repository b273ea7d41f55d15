// Asynchronous HTTP client: one connection per request, an epoll loop that
// dispatches to send and receive pools, and a time-out queue. Every outcome
// reaches the request's callback; nothing is thrown to the caller.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "util/ku_epoller.h"
#include "util/ku_handle.h"
#include "util/ku_http.h"
#include "util/ku_monitor.h"
#include "util/ku_socket.h"
#include "util/ku_thread.h"
#include "util/ku_thread_pool.h"
#include "util/ku_timeout_queue.h"

namespace qif {

class KU_HttpAsync : public KU_Thread, public KU_Monitor<KU_ThreadMutex, KU_ThreadCond> {
  public:
    class RequestCallback : public KU_HandleBaseT<KU_Atomic> {
      public:
        ~RequestCallback() override {}
        virtual void onResponse(bool bClose, KU_HttpResponse &stHttpResponse) = 0;
        virtual bool onReceive(KU_HttpResponse &) { return true; }
        virtual void onException(const std::string &ex) = 0;
        virtual void onTimeout() = 0;
        virtual void onClose() = 0;
        virtual std::string getRequestId() { return std::string(); }
    };
    typedef KU_AutoPtr<RequestCallback> RequestCallbackPtr;

    class AsyncRequest : public KU_HandleBaseT<KU_Atomic> {
      public:
        AsyncRequest(KU_HttpRequest &stHttpRequest, const RequestCallbackPtr &callbackPtr);
        ~AsyncRequest() override;

        uint32_t getId() const { return _iUniqId; }
        void setId(uint32_t id) { _iUniqId = id; }
        void setHttpAsync(KU_HttpAsync *pHttpAsync) { _pHttpAsync = pHttpAsync; }
        // Whether the loop watches the socket for writable events; a
        // request written at once is watched for the answer only, until
        // its socket fills.
        void setWatchWritable(bool watched) { _writeWatched = watched; }
        void setBindAddr(const struct sockaddr *addr);
        int getfd() const { return _fd.getfd(); }

        // -1 when the connection could not be started.
        int doConnect();
        int doConnect(const struct sockaddr *proxyAddr);

        // Event handlers; each takes the request's lock.
        void doEvent(uint32_t events);
        void timeout();

        // Whether an event with these bits leaves the handlers anything to
        // do. Read without the lock: the state only moves forward, so a
        // stale answer at worst queues a job that finds nothing to do.
        bool hasWork(uint32_t events) const;

      private:
        void doReceiveLocked();
        void doRequestLocked();
        void doExceptionLocked(int callErrno = 0);
        // Marks the request finished and closes it once: onClose, leave the
        // time-out queue, close the socket. False when it was already finished.
        bool finishLocked();
        void reportException(const std::string &text);
        int sendBytes(const void *buf, size_t len);
        void prepareSocket();

        KU_HttpAsync *_pHttpAsync;
        KU_HttpResponse _stHttpResp;
        KU_Socket _fd;
        std::string _sHost;
        uint16_t _iPort;
        uint32_t _iUniqId;
        std::string _sReq;
        std::string _sRsp;
        RequestCallbackPtr _callbackPtr;
        bool _bindAddrSet;
        struct sockaddr_in _bindAddr;
        // Serialises the handlers of one request (send, receive, time-out
        // and error may run on different threads); guards everything above
        // that changes after the start. The two flags below are written
        // under it and read by the loop without it (hasWork).
        KU_ThreadMutex _lock;
        std::atomic<bool> _finished;
        std::atomic<bool> _unsent; // bytes of the request still to send
        bool _writeWatched;        // set before the request is queued, then under _lock
    };
    typedef KU_AutoPtr<AsyncRequest> AsyncRequestPtr;

    KU_HttpAsync();
    ~KU_HttpAsync() override;

    void start(int iThreadNum = 1);
    void setTimeout(int millsecond) { _data->setTimeout(millsecond); }
    int setProxyAddr(const char *sProxyAddr);
    int setProxyAddr(const std::string &sProxyHost, uint16_t iProxyPort);
    void setProxyAddr(const struct sockaddr *addr);
    int setBindAddr(const char *sBindAddr);

    int doAsyncRequest(KU_HttpRequest &stHttpRequest, const RequestCallbackPtr &callbackPtr,
                       bool bUseProxy = false, struct sockaddr *addr = nullptr);
    int doAsyncRequest(const KU_AutoPtr<KU_HttpRequest> &stHttpRequest,
                       const RequestCallbackPtr &callbackPtr, bool bUseProxy = false,
                       struct sockaddr *addr = nullptr);

    void waitForAllDone(int millsecond = -1);
    void terminate();
    size_t pending() const { return _data->size(); }

    void run() override;

  private:
    friend class AsyncRequest;
    void erase(uint32_t uniqId);
    void watchWritable(int fd, uint32_t uniqId);
    void dispatch(const AsyncRequestPtr &req, uint32_t events);
    static void handleEvent(AsyncRequestPtr req, uint32_t events);
    static void expire(AsyncRequestPtr &req);

    KU_ThreadPool _tpool;
    KU_Epoller _epoller;
    std::atomic<bool> _terminate;
    std::atomic<bool> _terminated;
    KU_ThreadPool _npool; // sending
    KU_ThreadPool _rpool; // receiving
    struct sockaddr_in _proxyAddr;
    struct sockaddr_in _bindAddr;
    bool _bindAddrSet;
    KU_AutoPtr<KU_TimeoutQueue<AsyncRequestPtr>> _data;
};

} // namespace qif
