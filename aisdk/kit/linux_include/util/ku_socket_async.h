// Asynchronous TCP client for one long-lived connection: queued requests are
// written by a send worker, incoming bytes are cut into frames by the
// caller's splitter on a receive worker, and each frame reaches the callback.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "util/ku_epoller.h"
#include "util/ku_functor.h"
#include "util/ku_handle.h"
#include "util/ku_monitor.h"
#include "util/ku_socket.h"
#include "util/ku_thread.h"
#include "util/ku_thread_pool.h"
#include "util/ku_timeout_queue.h"

namespace qif {

class KU_SocketAsync : public KU_Thread, public KU_Monitor<KU_ThreadMutex, KU_ThreadCond> {
  public:
    class RequestCallback : public KU_HandleBaseT<KU_Atomic> {
      public:
        ~RequestCallback() override {}
        virtual void onResponse(bool bClose, std::string &sFrame) = 0;
        virtual bool onReceive(std::string &) { return true; }
        virtual void onException(const std::string &ex) = 0;
        virtual void onTimeout() = 0;
        virtual void onClose() = 0;
    };
    typedef KU_AutoPtr<RequestCallback> RequestCallbackPtr;
    // Cuts one whole frame off the front of the buffer; false while incomplete.
    typedef KU_Functor<bool, KU_TL<std::string &, std::string &>> protocol_functor;

    explicit KU_SocketAsync(const RequestCallbackPtr &callbackPtr);
    ~KU_SocketAsync() override;

    void setTimeout(int millsecond) { _data->setTimeout(millsecond); }
    void setProtocol(const protocol_functor &pf);
    void start();
    int doConnect(const std::string &sHost, uint16_t iPort, bool bClear = true);
    int doAsyncRequest(const std::string &sBuffer);
    void doClose();
    void waitForAllDone(int millsecond = -1);
    void terminate();
    bool isConnected() const;

    void run() override;

  private:
    struct SendEntry {
        std::string bytes;
        uint32_t id;
    };

    void doReceive();
    void doRequest();
    void doException(int callErrno);
    void removeId(uint32_t id);
    static void expire(RequestCallbackPtr &cb);

    std::deque<SendEntry> _sendQueue; // guarded by _sendLock
    std::mutex _sendLock;
    std::string _recvBuffer; // the receive worker's; doConnect clears it
    RequestCallbackPtr _callbackPtr;
    struct sockaddr_in _addr;
    KU_ThreadPool _tpool;
    KU_Epoller _epoller;
    std::atomic<bool> _terminate;
    std::atomic<bool> _terminated;
    // Use, close and replacement of the two sockets happen under _connLock;
    // recursive so a callback may reconnect from inside onClose.
    KU_ThreadRecMutex _connLock;
    KU_Socket _socket;
    protocol_functor _pf; // set before start
    KU_Socket _wakeSocket;
    KU_AutoPtr<KU_TimeoutQueue<RequestCallbackPtr>> _data;
    uint64_t _lastScan;
    KU_ThreadPool _npool; // sending
    KU_ThreadPool _rpool; // receiving
};

} // namespace qif
