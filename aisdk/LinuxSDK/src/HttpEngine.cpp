/*
 * Encodes and gzips a packet, posts it from a pool thread through the asynchronous client, and
 * turns the client's reports into at most one outcome for the result callback. The first failure
 * of a request hands it to a single retry thread, which resends the same HTTP request and is woken
 * by request id when that attempt reports. Requests, callbacks and the retry thread meet in the
 * engine, whose stop flag makes late work end without a report. A separate blocking call shares
 * the encoding and decoding but uses neither the pool nor the retry thread. init() has to start
 * the pool and the client for the asynchronous route to work.
 */
#include "HttpEngine.h"

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "CloudSettings.h"
#include "VessaCloudMgr.h"
#include "util/LogUtil.h"
#include "util/ku_functor.h"
#include "util/ku_time_provider.h"

namespace {

// Output room per inflate() call. The size limit is checked after each step, so at most this much
// is produced beyond it before inflation stops.
const size_t kInflateStep = 262144;

std::string lower(std::string s)
{
    // Taking unsigned char matters: std::tolower is undefined for negative values, which a plain
    // char above 127 can be.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Cut to 32 bits, so only differences are meaningful. Unsigned subtraction stays right across one
// wrap, which is enough for spans below about 49 days.
uint32_t nowMs32()
{
    return static_cast<uint32_t>(qif::KU_TimeProvider::getInstance()->getNowMs());
}

// Decodes an answer body, inflating it when it is marked as gzip.
void decodeAnswer(qif::KU_HttpResponse &response, dax::UniPacket &packet)
{
    const std::string body = response.getContent();
    // Only this header decides, with its value compared regardless of case; the body itself is not
    // examined for a gzip header.
    if (lower(response.getHeader("ZQ-S-ZIP")) == "gzip") {
        std::string inflated;
        bool overLimit = false;
        const size_t limit = CloudSettings::get().maxInflatedBytes;
        // A failed inflation keeps what was produced; decoding then judges it.
        VessaHttpAsyncCallBack::uncompress(body.data(), static_cast<unsigned>(body.size()),
                                           inflated, limit, &overLimit);
        if (overLimit) {
            throw std::runtime_error("inflated answer larger than " + std::to_string(limit));
        }
        packet.decode(inflated.data(), inflated.size());
    } else {
        packet.decode(body.data(), body.size());
    }
}

} // namespace

// ---------------------------------------------------------------------------

VessaHttpAsyncCallBack::VessaHttpAsyncCallBack(qif::KU_AutoPtr<DaxCallback> callback,
                                               const std::string &reqId, HttpEngine *engine,
                                               qif::KU_AutoPtr<qif::KU_HttpRequest> request)
    : _callback(callback), m_sReqId(reqId), _startTime(nowMs32()), _engine(engine),
      _request(request), _isRetry(false), _requestSuccess(false),
      _errorCode(VessaConst::kFailException), _maxRetryTimes(3), _delivered(false)
{
}

VessaHttpAsyncCallBack::~VessaHttpAsyncCallBack()
{
    // Counted from construction, before the first send is queued, so retries and the pauses
    // between them are included.
    QIF_LOG_DEBUG << " cost time " << (nowMs32() - _startTime) << std::endl;
}

void VessaHttpAsyncCallBack::onResponse(bool, qif::KU_HttpResponse &response)
{
    dax::UniPacket packet;
    // Decoding comes before _delivered is touched: an answer that does not decode throws here and
    // leaves the request open for a retry or a failure.
    decodeAnswer(response, packet);
    QIF_LOG_DEBUG << "dax response packet serverName: " << packet.getServantName() << std::endl;
    // When two attempts are both answered, only the first gets through; the later one is decoded
    // but not handed on.
    if (!_delivered.exchange(true)) {
        try {
            _callback->onDaxSuccess(packet, m_sReqId);
        } catch (...) {
            // Not answered after all: the attempt counts as failed.
            _delivered = false;
            // Rethrowing also skips the block below, so a resend whose handler threw is not
            // recorded as a success.
            throw;
        }
    }
    if (_isRetry) {
        // Set before the wake-up, because the retry thread reads it as soon as it receives the id.
        // For a first attempt nobody is waiting, so nothing is signalled.
        _requestSuccess = true;
        _engine->onGetRetryRsp(this);
    }
}

void VessaHttpAsyncCallBack::onException(const std::string &ex)
{
    reportFailure(VessaConst::kFailException, ex);
}

void VessaHttpAsyncCallBack::onTimeout()
{
    reportFailure(VessaConst::kFailTimeout, "");
}

// Common end of failed attempts. The first failure of a request queues it for the retry thread;
// later ones only wake that thread, which decides whether another try follows. The result callback
// is not told of a failure here while tries remain.
void VessaHttpAsyncCallBack::reportFailure(int code, const std::string &what)
{
    _errorCode = code;
    if (!_isRetry) {
        if (code == VessaConst::kFailTimeout) {
            // A request whose first attempt timed out is resent once, so two sends at most; any
            // other first failure leaves the limit at three, so four sends at most. Time-outs of
            // resends do not change the limit, as _isRetry is set by then.
            _maxRetryTimes = 1;
        }
        // Two reports can both pass the plain test above. The exchange lets one of them queue the
        // retry; the other goes on below as the report of a resend.
        if (!_isRetry.exchange(true)) {
            if (code == VessaConst::kFailTimeout) {
                QIF_LOG_ERROR << " onTimeout retry send req m_sReqId: " << m_sReqId << std::endl;
            } else {
                QIF_LOG_ERROR << " onException retry send req m_sReqId: " << m_sReqId
                              << ", ex: " << what << std::endl;
            }
            // An attempt already answered needs no retry.
            if (!_delivered) {
                _engine->retrySendDaxReq(this);
            }
            return;
        }
    }
    _requestSuccess = false;
    _engine->onGetRetryRsp(this);
}

void VessaHttpAsyncCallBack::notifyException()
{
    if (_delivered.exchange(true)) {
        return;
    }
    // _delivered is already set at this point, so a dropped request stays closed and an answer
    // arriving later is not handed on.
    if (_engine->isStopping()) {
        // The process is exiting: the failure handler would send reports
        // and arm retries through a transport that is going away.
        QIF_LOG_DEBUG << " m_sReqId: " << m_sReqId << " dropped, the engine is stopping"
                      << std::endl;
        return;
    }
    // The code of the latest reported failure. A resend that never reported leaves the code of the
    // attempt before it.
    const int code = _errorCode;
    QIF_LOG_ERROR << " m_sReqId: " << m_sReqId << " exception: " << code << std::endl;
    _callback->onDaxFail(code, m_sReqId);
}

bool VessaHttpAsyncCallBack::uncompress(const char *data, unsigned length, std::string &out,
                                        size_t limit, bool *overLimit)
{
    if (overLimit) {
        *overLimit = false;
    }
    z_stream zs = {};
    // 47 is 15 + 32: the largest window, with zlib telling a gzip header from a zlib one by
    // itself. Raw deflate data without a header is rejected as a data error.
    if (inflateInit2(&zs, 47) != Z_OK) {
        return false;
    }
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    zs.avail_in = length;
    std::vector<char> step(kInflateStep);
    int ret = Z_OK;
    do {
        zs.next_out = reinterpret_cast<Bytef *>(step.data());
        zs.avail_out = static_cast<uInt>(step.size());
        ret = inflate(&zs, Z_NO_FLUSH);
        assert(ret != Z_STREAM_ERROR);
        // Z_BUF_ERROR is left out on purpose of the loop: it means no progress was possible, as
        // with empty or cut-off input. The output step is then not full, the loop ends, and the
        // last line returns false.
        if (ret == Z_MEM_ERROR || ret == Z_DATA_ERROR || ret == Z_NEED_DICT) {
            inflateEnd(&zs);
            return false;
        }
        const size_t produced = step.size() - zs.avail_out;
        // The subtraction gives the room left, held at 0 so it cannot wrap when out already
        // exceeds the limit. With a limit of 1000000 and 786432 bytes in out, 213568 remain: a
        // full step of 262144 is refused and out stays at 786432.
        if (produced > limit - std::min(limit, out.size())) {
            if (overLimit) {
                *overLimit = true;
            }
            inflateEnd(&zs);
            return false;
        }
        // A full step means more output may be pending. 600000 bytes arrive as 262144, 262144 and
        // 75712, and the last, partly filled step ends the loop. When the size is an exact
        // multiple, one more call yields nothing and ends it.
        out.append(step.data(), produced);
    } while (zs.avail_out == 0);
    inflateEnd(&zs);
    // Z_STREAM_END is reached only after the stream's own checksum matched. For cut-off input the
    // result is false, yet out keeps the bytes produced so far.
    return ret == Z_STREAM_END;
}

// ---------------------------------------------------------------------------

RetrySendRequestThread::RetrySendRequestThread(HttpEngine *engine) : _engine(engine), _running(true)
{
    _threadname = "RetrySendRequestThread";
}

RetrySendRequestThread::~RetrySendRequestThread()
{
    _running = false;
}

void RetrySendRequestThread::addRetryRequest(qif::KU_AutoPtr<VessaHttpAsyncCallBack> callback)
{
    _retryQueue.push_back(callback);
}

void RetrySendRequestThread::addRetryResponse(const std::string &reqId)
{
    // The id test and the push are one step under the lock. A late report for a request the retry
    // thread has finished with is dropped here, else it would be taken for the answer to the next
    // one.
    std::lock_guard<std::mutex> guard(_currentMutex);
    if (reqId == _currentReqId) {
        _answerQueue.push_back(reqId);
    }
}

void RetrySendRequestThread::stop()
{
    {
        // Changing the flag under _pauseMutex keeps run() from missing the wake-up between testing
        // the flag and starting to wait.
        std::lock_guard<std::mutex> guard(_pauseMutex);
        _running = false;
    }
    _pauseWake.notify_all();
    // Empty entries wake both queue waits; run() then sees the flag.
    _retryQueue.push_back(qif::KU_AutoPtr<VessaHttpAsyncCallBack>());
    _answerQueue.push_back(std::string());
}

void RetrySendRequestThread::failRequest(qif::KU_AutoPtr<VessaHttpAsyncCallBack> &callback)
{
    // An exception from the result callback must not leave run(): it would end the retry thread
    // with requests still queued.
    try {
        callback->notifyException();
    } catch (const std::exception &e) {
        QIF_LOG_ERROR << "onDaxFail threw: " << e.what() << std::endl;
    } catch (...) {
        QIF_LOG_ERROR << "onDaxFail threw" << std::endl;
    }
}

// Handles one request at a time: take it, make it the current id, then pause, resend and wait for
// its report until it succeeds or its tries are used up. Other failed requests wait in _retryQueue
// meanwhile.
void RetrySendRequestThread::run()
{
    QIF_LOG_DEBUG << "RetrySendRequstThread run " << std::endl;
    for (;;) {
        if (!_running) {
            QIF_LOG_DEBUG << "RetrySendRequstThread exit " << std::endl;
            return;
        }
        qif::KU_AutoPtr<VessaHttpAsyncCallBack> callback;
        if (!_retryQueue.pop_front(callback, decltype(_retryQueue)::kWaitForever) || !callback) {
            continue;
        }
        const std::string reqId = callback->getRequestId();
        {
            // Switching the id and discarding old answers must be one step, so no report of the
            // previous request survives into this one. The empty entry from stop() may be
            // discarded too; that is harmless to the exit, since _running was cleared before it
            // was pushed and is tested again below.
            std::lock_guard<std::mutex> guard(_currentMutex);
            _currentReqId = reqId;
            std::deque<std::string> stale;
            _answerQueue.takeAll(stale);
        }
        const CloudSettings settings = CloudSettings::get();
        // A resent attempt reports within its time-out; wait a little longer
        // so a late report is never taken for the next try's.
        const int waitMs = std::max(settings.retryAnswerWaitMs, _engine->getReqTimeout() + 1000);
        bool succeeded = false;
        for (int i = 1; i <= callback->getMaxRetryTimes() && _running; ++i) {
            if (callback->isDelivered()) {
                succeeded = true; // answered meanwhile; nothing to resend
                break;
            }
            {
                std::unique_lock<std::mutex> lock(_pauseMutex);
                // The pause precedes each resend, the first included. The predicate covers
                // spurious wake-ups and a stop() that came before the wait.
                _pauseWake.wait_for(lock, std::chrono::milliseconds(settings.retryIntervalMs),
                                    [this] { return !_running; });
            }
            if (!_running) {
                break;
            }
            QIF_LOG_DEBUG << "RetrySendRequstThread retry sending reqId: " << reqId << std::endl;
            _engine->asyncSendDaxReqInner(callback->getHttpRequestPtr(), callback);
            bool reported = false;
            // The monotonic clock keeps a change of the system time from stretching or cutting the
            // wait.
            const uint64_t deadline = qif::KU_TimeProvider::getMonotonicMs() + waitMs;
            for (;;) {
                std::string answered;
                const uint64_t now = qif::KU_TimeProvider::getMonotonicMs();
                if (now >= deadline) {
                    break;
                }
                // Waits only for the time left, so a pop that returns early without an entry goes
                // round again without extending the deadline.
                if (_answerQueue.pop_front(answered, static_cast<size_t>(deadline - now))) {
                    reported = true;
                    break;
                }
                if (!_running) {
                    break;
                }
            }
            // Success and failure of a resend push the same id; the flag set beforehand tells them
            // apart. Without a report by the deadline the try counts as failed.
            if (reported && callback->isRequestSuccess()) {
                QIF_LOG_DEBUG << "RetrySendRequstThread get retry rsp for reqId: " << reqId
                              << std::endl;
                succeeded = true;
                break;
            }
            QIF_LOG_DEBUG << "RetrySendRequstThread failed to retry for reqId: " << reqId
                          << std::endl;
        }
        {
            std::lock_guard<std::mutex> guard(_currentMutex);
            // From here on, late reports for this request no longer match and are dropped by
            // addRetryResponse().
            _currentReqId.clear();
        }
        if (!succeeded) {
            failRequest(callback);
            qif::KU_AutoPtr<VessaHttpAsyncCallBack> waiting;
            // Once one request has used up its tries, those queued behind it fail at once without
            // a resend of their own. If A fails all its tries while B and C wait, B and C are
            // failed right after A. During a stop the same loop empties the queue, and
            // notifyException() drops the outcomes.
            while (_retryQueue.pop_front(waiting, 0)) {
                if (waiting) {
                    failRequest(waiting);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------

HttpEngine::HttpEngine()
    : name("HttpEngine"), _connectionCallback(nullptr), _stopping(false),
      _timeoutMs(CloudSettings::get().httpTimeoutMs)
{
    _client.setTimeout(_timeoutMs);
}

HttpEngine::~HttpEngine()
{
    stop();
}

void HttpEngine::stop()
{
    std::unique_ptr<RetrySendRequestThread> retry;
    std::unique_ptr<qif::KU_ThreadControl> control;
    {
        std::lock_guard<std::mutex> guard(_retryMutex);
        // Set under _retryMutex so that retrySendDaxReq() either finishes queuing before the
        // thread is taken away, or sees the flag and starts none.
        if (_stopping.exchange(true)) {
            return;
        }
        // Moved out so that the join happens without _retryMutex, which threads reporting an
        // answer still need. Afterwards onGetRetryRsp() finds no thread and ignores the report.
        retry = std::move(_retryThread);
        control = std::move(_retryControl);
    }
    QIF_LOG_DEBUG << "HttpEngine stop" << std::endl;
    // The retry thread resends through the pool and the client: it goes first.
    if (retry) {
        retry->stop();
        if (control) {
            control->join();
        }
    }
    _pool.stop();
    _client.terminate();
}

int HttpEngine::init()
{
    _pool.init(2);
    _pool.start();
    _client.start(1);
    return 0;
}

void HttpEngine::setReqTimeout(int ms)
{
    _timeoutMs = ms;
    // Both copies are needed: the client gets the time-out itself, while the retry thread reads
    // _timeoutMs to work out how long to wait for a report.
    _client.setTimeout(ms);
}

void HttpEngine::setConnectionCallback(IHttpEngineCallback *callback)
{
    _connectionCallback = callback;
}

qif::KU_AutoPtr<qif::KU_HttpRequest> HttpEngine::buildRequest(const std::string &url,
                                                              const std::string &body)
{
    VessaCloudMgr *mgr = VessaCloudMgr::instance();
    qif::KU_AutoPtr<qif::KU_HttpRequest> request(new qif::KU_HttpRequest());
    request->setHeader("Accept", "*/*");
    request->setHeader("Content-Type", "application/multipart-formdata");
    // Marks the body as gzip, which the callers have already made it; decodeAnswer() looks for the
    // same marker in answers.
    request->setHeader("ZQ-S-ZIP", "gzip");
    request->setHeader("X-UA2", mgr->getXUA());
    request->setHeader("X-GUID", mgr->getGUID());
    request->setHeader("DSN", mgr->getDeviceSerialNumber());
    request->setPostRequest(url, body, false);
    for (const auto &header : request->getHeaders()) {
        QIF_LOG_DEBUG << " key: " << header.first << "  value: " << header.second << std::endl;
    }
    QIF_LOG_DEBUG << " gzip size: " << body.size() << std::endl;
    return request;
}

int HttpEngine::asyncSendDaxReq(const std::string &url, dax::UniPacket &packet,
                                qif::KU_AutoPtr<DaxCallback> callback, const std::string &reqId)
{
    if (_stopping) {
        QIF_LOG_ERROR << "dax request refused, the engine is stopping, reqId: " << reqId
                      << std::endl;
        return VessaConst::kFailException;
    }
    QIF_LOG_DEBUG << "start send dax request to : " << url << std::endl;
    std::string encoded, error;
    if (int rc = encodeDaxPacket(packet, encoded, error)) {
        QIF_LOG_ERROR << " exception: " << error << std::endl;
        return rc;
    }
    QIF_LOG_DEBUG << "dax request packet encode, size: " << encoded.size() << std::endl;
    std::string body;
    if (buildGzipPacket(encoded.data(), static_cast<unsigned>(encoded.size()), body) != 0) {
        // Never post an empty body in place of the request.
        QIF_LOG_ERROR << "gzip dax request failed, reqId: " << reqId << std::endl;
        return VessaConst::kErrCompress;
    }
    qif::KU_AutoPtr<qif::KU_HttpRequest> request = buildRequest(url, body);
    // The callback object keeps the finished request, so a retry posts the same body again without
    // encoding or compressing anew.
    qif::KU_AutoPtr<VessaHttpAsyncCallBack> cb(
        new VessaHttpAsyncCallBack(callback, reqId, this, request));
    // If a stop begins after the check at the top, this call drops the job and 0 is still
    // returned; the result callback then hears nothing.
    asyncSendDaxReqInner(request, cb);
    return 0;
}

void HttpEngine::asyncSendDaxReqInner(qif::KU_AutoPtr<qif::KU_HttpRequest> request,
                                      qif::KU_AutoPtr<VessaHttpAsyncCallBack> callback)
{
    if (_stopping) {
        return; // its outcome is dropped
    }
    typedef qif::KU_Functor<void, qif::KU_TL<HttpEngine *, qif::KU_AutoPtr<qif::KU_HttpRequest>,
                                             qif::KU_AutoPtr<VessaHttpAsyncCallBack>>>
        Job;
    // Sending is left to the pool, so neither the caller nor the retry thread runs the client's
    // send itself.
    _pool.exec(qif::KU_FunctorWrapper<Job>(Job(asyncSendDaxReqExe), this, request, callback));
}

void asyncSendDaxReqExe(HttpEngine *engine, qif::KU_AutoPtr<qif::KU_HttpRequest> request,
                        qif::KU_AutoPtr<VessaHttpAsyncCallBack> callback)
{
    if (!engine || !request) {
        QIF_LOG_ERROR << "request failed paremeter invalid engine=" << engine
                      << ", httpreq=" << (request ? 1 : 0) << std::endl;
        return;
    }
    if (engine->isStopping()) {
        return; // queued before the stop: dropped
    }
    QIF_LOG_DEBUG << "send request begin tid: " << pthread_self() << std::endl;
    const int ret = engine->_client.doAsyncRequest(
        request, qif::KU_AutoPtr<qif::KU_HttpAsync::RequestCallback>(callback.get()));
    if (ret != 0) {
        QIF_LOG_ERROR << "request failed ret=" << ret << std::endl;
        // A refused send is treated like any failed attempt: a first one is queued for a retry, a
        // resend wakes the waiting retry thread.
        callback->onException("send request failed");
        // Read once, so the null test and the call use the same pointer even if the callback is
        // replaced in between.
        IHttpEngineCallback *connection = engine->_connectionCallback;
        if (connection && !engine->isStopping()) {
            connection->onConnectionFailure();
        }
    }
    QIF_LOG_DEBUG << "send request end " << ret << std::endl;
}

void HttpEngine::retrySendDaxReq(qif::KU_AutoPtr<VessaHttpAsyncCallBack> callback)
{
    std::unique_lock<std::mutex> guard(_retryMutex);
    if (_stopping) {
        guard.unlock();
        // With the engine stopping this only closes the request; the failure is dropped, not
        // delivered.
        callback->notifyException();
        return;
    }
    if (!_retryThread) {
        _retryThread.reset(new RetrySendRequestThread(this));
    }
    // Queued before the thread is started, so a new run finds its work at once.
    _retryThread->addRetryRequest(callback);
    // True on first use and after a run has ended; the thread object and its queue are kept and
    // started again.
    if (!_retryThread->isAlive()) {
        if (_retryControl) {
            _retryControl->join(); // a run that ended by an exception
        }
        _retryControl.reset(new qif::KU_ThreadControl(_retryThread->start()));
    }
}

// Called for answered and failed resends alike; the waiting thread reads the result from the
// callback object.
void HttpEngine::onGetRetryRsp(qif::KU_AutoPtr<VessaHttpAsyncCallBack> callback)
{
    std::lock_guard<std::mutex> guard(_retryMutex);
    if (_retryThread) {
        _retryThread->addRetryResponse(callback->getRequestId());
    }
}

// Blocks the calling thread, makes one attempt and returns its result directly. The connection
// callback is not told of a failure here.
int HttpEngine::sendDaxReq(std::string url, dax::UniPacket request, dax::UniPacket &answer)
{
    QIF_LOG_DEBUG << "start send dax request to : " << url << std::endl;
    std::string encoded, error;
    if (int rc = encodeDaxPacket(request, encoded, error)) {
        QIF_LOG_ERROR << " exception: " << error << std::endl;
        return rc;
    }
    QIF_LOG_DEBUG << "dax request packet encode, size: " << encoded.size() << std::endl;
    std::string body;
    if (buildGzipPacket(encoded.data(), static_cast<unsigned>(encoded.size()), body) != 0) {
        return VessaConst::kErrCompress;
    }
    qif::KU_HttpRequest http;
    http.setHeader("Accept", "*/*");
    http.setHeader("Content-Type", "application/multipart-formdata");
    http.setHeader("ZQ-S-ZIP", "gzip");
    http.setPostRequest(url, body, false);
    qif::KU_HttpResponse response;
    // The limit of 5000 is fixed for this route; setReqTimeout() does not affect it.
    const int ret = http.doRequest(response, 5000);
    if (ret != 0) {
        QIF_LOG_ERROR << " iret: " << ret << std::endl;
        return ret;
    }
    // Answers come gzip-compressed like on the asynchronous route; a bad
    // answer is a failed call, not an exception for the caller.
    try {
        decodeAnswer(response, answer);
    } catch (const std::exception &e) {
        QIF_LOG_ERROR << " decode answer failed: " << e.what() << std::endl;
        return VessaConst::kFailException;
    }
    QIF_LOG_DEBUG << "dax response packet serverName: " << answer.getServantName() << std::endl;
    return 0;
}

int HttpEngine::encodeDaxPacket(dax::UniPacket &packet, std::string &out, std::string &error)
{
    try {
        packet.encode(out);
    } catch (const std::exception &e) {
        error = e.what();
        return VessaConst::kErrEncodeStd;
    } catch (...) {
        error = "unkown";
        return VessaConst::kErrEncodeOther;
    }
    return 0;
}

int HttpEngine::buildGzipPacket(const char *data, unsigned length, std::string &out)
{
    z_stream zs = {};
    // Negative window bits give raw deflate data without header or trailer; both are written by
    // hand around it.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        return 1;
    }
    const uLong bound = deflateBound(&zs, length);
    // deflateBound() makes the buffer large enough for one Z_FINISH call; the extra 18 bytes are
    // the 10-byte header and the 8-byte trailer.
    std::vector<unsigned char> buf(bound + 18);
    static const unsigned char head[10] = {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0x02, 0xFF};
    std::copy(head, head + 10, buf.begin());
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    zs.avail_in = length;
    zs.next_out = buf.data() + 10;
    zs.avail_out = static_cast<uInt>(bound);
    const int ret = deflate(&zs, Z_FINISH);
    const size_t n = zs.total_out;
    deflateEnd(&zs);
    // Anything but Z_STREAM_END means the stream is incomplete, so out is left untouched.
    if (ret != Z_STREAM_END) {
        return 1;
    }
    // The checksum is taken over the uncompressed input, as the gzip trailer requires.
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(data), length);
    unsigned char *tail = buf.data() + 10 + n;
    // Checksum and input length are stored lowest byte first, whatever the machine's byte order. A
    // length of 300, or 0x12C, becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i) {
        tail[i] = static_cast<unsigned char>((crc >> (8 * i)) & 0xFF);
        tail[4 + i] = static_cast<unsigned char>((length >> (8 * i)) & 0xFF);
    }
    // Only the used part is copied: 100 compressed bytes give a member of 118.
    out.assign(reinterpret_cast<const char *>(buf.data()), 18 + n);
    return 0;
}
