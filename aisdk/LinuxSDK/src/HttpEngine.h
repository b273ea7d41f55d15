// The HTTP route of every cloud request: gzip the packet, POST it, inflate and
// decode the answer, and resend failed attempts from one retry thread.
#ifndef LINUXSDK_HTTP_ENGINE_H
#define LINUXSDK_HTTP_ENGINE_H

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "DaxCallback.h"
#include "UniPacket.h"
#include "util/ku_http.h"
#include "util/ku_http_async.h"
#include "util/ku_thread.h"
#include "util/ku_thread_pool.h"
#include "util/ku_thread_queue.h"

class IHttpEngineCallback {
  public:
    virtual void onConnectionFailure() = 0;

  protected:
    ~IHttpEngineCallback() {}
};

class HttpEngine;

class VessaHttpAsyncCallBack : public qif::KU_HttpAsync::RequestCallback {
  public:
    VessaHttpAsyncCallBack(qif::KU_AutoPtr<DaxCallback> callback, const std::string &reqId,
                           HttpEngine *engine, qif::KU_AutoPtr<qif::KU_HttpRequest> request);
    ~VessaHttpAsyncCallBack() override;

    void onResponse(bool bClose, qif::KU_HttpResponse &response) override;
    void onException(const std::string &ex) override;
    void onTimeout() override;
    void onClose() override {}
    std::string getRequestId() override { return m_sReqId; }

    // Inflates a gzip or zlib stream onto out; true only when it ended properly.
    // Stops (false, *overLimit set) once out would pass `limit` bytes.
    static bool uncompress(const char *data, unsigned length, std::string &out,
                           size_t limit = static_cast<size_t>(-1), bool *overLimit = nullptr);
    // Fails the request unless it was already answered.
    void notifyException();
    bool isRequestSuccess() const { return _requestSuccess.load(); }
    int getMaxRetryTimes() const { return _maxRetryTimes.load(); }
    int getErrorCode() const { return _errorCode.load(); }
    // True once the outcome went to the result callback.
    bool isDelivered() const { return _delivered.load(); }
    qif::KU_AutoPtr<qif::KU_HttpRequest> getHttpRequestPtr() { return _request; }

  private:
    void reportFailure(int code, const std::string &what);

    qif::KU_AutoPtr<DaxCallback> _callback;
    const std::string m_sReqId;
    const uint32_t _startTime;
    HttpEngine *_engine;
    qif::KU_AutoPtr<qif::KU_HttpRequest> _request;
    // Written on the client's threads, read by the retry thread.
    std::atomic<bool> _isRetry;
    std::atomic<bool> _requestSuccess;
    std::atomic<int> _errorCode;
    std::atomic<int> _maxRetryTimes;
    // One outcome per request: whoever flips this first calls the result callback.
    std::atomic<bool> _delivered;
};

class RetrySendRequestThread : public qif::KU_Thread {
  public:
    explicit RetrySendRequestThread(HttpEngine *engine);
    ~RetrySendRequestThread() override;

    void run() override;
    void addRetryRequest(qif::KU_AutoPtr<VessaHttpAsyncCallBack> callback);
    void addRetryResponse(const std::string &reqId);
    // Makes run() return at its next step; the owner joins afterwards.
    void stop();

  private:
    void failRequest(qif::KU_AutoPtr<VessaHttpAsyncCallBack> &callback);

    std::mutex _currentMutex;
    std::string _currentReqId; // guarded by _currentMutex
    qif::KU_ThreadQueue<qif::KU_AutoPtr<VessaHttpAsyncCallBack>> _retryQueue;
    HttpEngine *_engine;
    qif::KU_ThreadQueue<std::string> _answerQueue;
    std::atomic<bool> _running;
    // Lets stop() cut the pause before a resend short.
    std::mutex _pauseMutex;
    std::condition_variable _pauseWake;
};

class HttpEngine {
  public:
    HttpEngine();
    ~HttpEngine();

    int init();
    // Stops the retry thread, the pool and the client, in that order. From
    // its start no send is accepted and no failure of an outstanding request
    // is delivered: at exit those outcomes are dropped. The destructor
    // calls it; later calls return at once.
    void stop();
    bool isStopping() const { return _stopping.load(); }
    void setReqTimeout(int ms);
    int getReqTimeout() const { return _timeoutMs.load(); }
    void setConnectionCallback(IHttpEngineCallback *callback);

    // 0 queued; 255/254 the packet did not encode; 253 it did not compress;
    // -1 the engine is stopping. The callback is called later only after 0.
    int asyncSendDaxReq(const std::string &url, dax::UniPacket &packet,
                        qif::KU_AutoPtr<DaxCallback> callback, const std::string &reqId);
    void asyncSendDaxReqInner(qif::KU_AutoPtr<qif::KU_HttpRequest> request,
                              qif::KU_AutoPtr<VessaHttpAsyncCallBack> callback);
    void retrySendDaxReq(qif::KU_AutoPtr<VessaHttpAsyncCallBack> callback);
    void onGetRetryRsp(qif::KU_AutoPtr<VessaHttpAsyncCallBack> callback);
    int sendDaxReq(std::string url, dax::UniPacket request, dax::UniPacket &answer);

    // 0 with out holding one gzip member; 1 when the compressor failed.
    static int buildGzipPacket(const char *data, unsigned length, std::string &out);
    // 0 with out holding the encoded packet; 255/254 (std or other exception,
    // its text in error) when it did not encode.
    static int encodeDaxPacket(dax::UniPacket &packet, std::string &out, std::string &error);

    friend void asyncSendDaxReqExe(HttpEngine *engine, qif::KU_AutoPtr<qif::KU_HttpRequest> request,
                                   qif::KU_AutoPtr<VessaHttpAsyncCallBack> callback);

  private:
    qif::KU_AutoPtr<qif::KU_HttpRequest> buildRequest(const std::string &url,
                                                      const std::string &body);

    qif::KU_HttpAsync _client;
    const std::string name;
    qif::KU_ThreadPool _pool;
    std::atomic<IHttpEngineCallback *> _connectionCallback;
    std::mutex _retryMutex;
    std::unique_ptr<RetrySendRequestThread> _retryThread; // guarded by _retryMutex
    // Set once the retry thread was started: it is joined even after it ended.
    std::unique_ptr<qif::KU_ThreadControl> _retryControl; // guarded by _retryMutex
    // Set once, under _retryMutex; read without it by the senders.
    std::atomic<bool> _stopping;
    std::atomic<int> _timeoutMs;
};

void asyncSendDaxReqExe(HttpEngine *engine, qif::KU_AutoPtr<qif::KU_HttpRequest> request,
                        qif::KU_AutoPtr<VessaHttpAsyncCallBack> callback);

#endif
