/*
 * Keeps the push connection alive by sending periodic heartbeats to one proxy of a list, over a
 * long connection (LC) or by HTTP posts (SC). startHeartBeat loads the list, selects LC mode and
 * starts or wakes the heartbeat thread, whose run loop then sends one beat per pass and waits on a
 * message queue. A failed beat moves on to the next server, and a full round of failures switches
 * to the other mode. Answers come back through the two observers, which pass the data to
 * parsePushRsp and update the thread's flags and counters. The mode, the server list and the
 * current server are shared between the thread and its callers.
 */
#include "core/HeartBeatManager.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "core/PushConfig.h"
#include "core/PushFrame.h"
#include "core/UserInfo.h"
#include "util/BexStream.h"
#include "util/LogUtil.h"
#include "util/ku_common.h"

namespace push {

const char *const HeartBeatManager::TAG = "[HeartBeatManager]";

namespace {
const char *const kThreadTag = "[HeartBeatThread]";
const char *const kWakeup = "wakeup";
const char *const kConnClosed = "conn_closed";
const int kSCAnswersBeforeLongMode = 10;

// Asked for at each wait rather than kept, unlike the shorter interval, which startHeartBeat
// copies into the thread.
int longIntervalMs()
{
    return PushSettings::get().longIntervalMs;
}

// Advances a counter through [first, last], wrapping, and returns the value
// it had.
int nextInCycle(std::atomic<int> &counter, int first, int last)
{
    int id = counter.load();
    // On failure compare_exchange_weak reloads id, so the successor is worked out again from the
    // fresh value and two callers do not take the same step. With the range 100 to 199, a counter
    // at 199 returns 199 and becomes 100.
    while (!counter.compare_exchange_weak(id, id >= last ? first : id + 1)) {
    }
    return id;
}
} // namespace

// ---- observers ----

void LongConnObserverImpl::onResponse(bool bClose, std::string &frame)
{
    QIF_LOG_DEBUG << HeartBeatManager::TAG << "onResponse() enter bClose: " << bClose
                  << ", result size: " << frame.size() << std::endl;
    _manager->parsePushRsp(frame);
    // Clears the waiting flag; while it stays set, the next beat on this connection counts as
    // failed.
    _manager->mHbThread.onLCResponse();
}

void LongConnObserverImpl::onException(const std::string &text)
{
    QIF_LOG_DEBUG << HeartBeatManager::TAG << "onException() enter ex: " << text << std::endl;
}

void LongConnObserverImpl::onTimeout()
{
    QIF_LOG_DEBUG << HeartBeatManager::TAG << "onTimeout() enter " << std::endl;
}

void LongConnObserverImpl::onClose()
{
    QIF_LOG_DEBUG << HeartBeatManager::TAG << "onClose() enter " << std::endl;
    _manager->mHbThread.onLCClose();
}

void ShortConnObserverImpl::onResponse(bool bClose, std::string body)
{
    QIF_LOG_DEBUG << HeartBeatManager::TAG << "onResponse() enter bClose: " << bClose
                  << ", result size: " << body.size() << std::endl;
    // Every answer counts, also one whose content does not decode.
    struct CountOnExit {
        // The destructor runs when onResponse is left, also by an exception from parsePushRsp, so
        // the answer is counted after its delivery was tried.
        HeartBeatThread &thread;
        ~CountOnExit() { thread.onSCResponse(); }
    } count{_manager->mHbThread};
    _manager->parsePushRsp(body);
}

bool ShortConnObserverImpl::onReceive(std::string body)
{
    QIF_LOG_DEBUG << HeartBeatManager::TAG << "onReceive() enter data size: " << body.size()
                  << std::endl;
    return true;
}

void ShortConnObserverImpl::onException(const std::string &text)
{
    QIF_LOG_DEBUG << HeartBeatManager::TAG << "onException() enter ex: " << text << std::endl;
}

void ShortConnObserverImpl::onTimeout()
{
    QIF_LOG_DEBUG << HeartBeatManager::TAG << "onTimeout() enter " << std::endl;
}

void ShortConnObserverImpl::onClose()
{
    QIF_LOG_DEBUG << HeartBeatManager::TAG << "onClose() enter " << std::endl;
}

// ---- thread ----

HeartBeatThread::HeartBeatThread(HeartBeatManager *manager)
    : _manager(manager), mHbIntervalMs(PushConfig::getInstance()->hbIntervalMs.load())
{
    _threadname = "HeartBeatThread";
}

HeartBeatThread::~HeartBeatThread()
{
    // The thread uses this object's queue and list, so it has to be stopped and joined before the
    // members are destroyed.
    stopThread();
    joinStarted();
}

void HeartBeatThread::setIpList(std::vector<std::string> &list)
{
    std::lock_guard<std::mutex> guard(_listMutex);
    // The caller gets the previous list back in exchange. The index returns to 0 because the old
    // position means nothing in the new list.
    mIpList.swap(list);
    mIpIndex = 0;
}

std::string HeartBeatThread::serverAt(int index, int &count)
{
    std::lock_guard<std::mutex> guard(_listMutex);
    // The entry and the count are taken under one lock, so they belong to the same list. An index
    // outside the list gives an empty string.
    count = static_cast<int>(mIpList.size());
    return index >= 0 && index < count ? mIpList[static_cast<size_t>(index)] : std::string();
}

bool HeartBeatThread::nextServer()
{
    int count = 0;
    serverAt(0, count);
    // Returns true when the round is complete. With three servers, index 0 moves to 1 and gives
    // false, while index 2 wraps to 0 and gives true. A list of one or none gives true each time.
    const int next = mIpIndex + 1;
    if (next >= count) {
        mIpIndex = 0;
        return true;
    }
    mIpIndex = next;
    return false;
}

void HeartBeatThread::wakeup()
{
    mMsgQueue.push_back(kWakeup);
}

void HeartBeatThread::stopThread()
{
    // This flag covers a stop that arrives before run() has begun, since run() sets mIsRunning to
    // true itself. The wakeup comes last so that the woken thread already sees the stop.
    _stopRequested = true;
    mIsRunning = false;
    wakeup();
}

void HeartBeatThread::dropMessages()
{
    mMsgQueue.clear();
}

void HeartBeatThread::waitForMessage(std::string &msg, unsigned long ms)
{
    // Emptied first so that an empty msg afterwards means the wait timed out, not that an earlier
    // message is still there.
    msg.clear();
    if (mMsgQueue.pop_front(msg, ms)) {
        QIF_LOG_DEBUG << kThreadTag << "waitForMessage() received message: " << msg << std::endl;
    }
}

void HeartBeatThread::clear()
{
    // With these flags down, the next LC beat connects anew and opens with a full request instead
    // of the one-byte one.
    mHCIsConnected = false;
    mHasLCResponse = false;
    mWaitingLCResponse = false;
}

void HeartBeatThread::onLCResponse()
{
    mHasLCResponse = true;
    mWaitingLCResponse = false;
}

void HeartBeatThread::onSCResponse()
{
    // With the limit at 10, the eleventh answer is the first to ask for long mode.
    if (++mSCResponseCount > kSCAnswersBeforeLongMode) {
        // Long mode begins at the thread's next step, with the current server.
        _manager->switchHBMODE(HeartBeatManager::HB_MODE_LC);
    }
}

void HeartBeatThread::onLCClose()
{
    // A close of a connection already given up is ignored, because run() calls clear() before it
    // closes. The observer is then not told twice, and no extra message moves the thread to
    // another server.
    if (!mHCIsConnected) {
        return;
    }
    clear();
    mMsgQueue.push_back(kConnClosed);
    IHbDataObserver *observer = _manager->observer();
    if (observer) {
        observer->onHBLongConnUnavailable();
    }
}

void HeartBeatThread::doLCClose()
{
    if (!mHCIsConnected) {
        return;
    }
    // The message also ends the thread's current wait, so it looks at the mode again without
    // sitting out the interval.
    mMsgQueue.push_back(kConnClosed);
    LongConnMgr::getInstance()->DoClose();
}

// Returns 0 when the beat was handed over, and anything else makes run() give up the connection.
// The server argument matters only when a new connection has to be opened.
int HeartBeatThread::doLCHeartBeat(std::string server)
{
    HeartBeatManager *mgr = _manager;
    if (mHCIsConnected) {
        // The previous request is still unanswered after a whole wait, so the connection is
        // treated as dead although no close was reported.
        if (mWaitingLCResponse) {
            QIF_LOG_DEBUG << kThreadTag
                          << "HeartBeatThread::doLCHeartBeat did not get response! Try reconnect. "
                          << std::endl;
            return -1;
        }
        // Set before sending: an answer may arrive on another thread at once, and setting the flag
        // afterwards would wipe out its clearing.
        mWaitingLCResponse = true;
        std::string frame;
        // Once the server has answered on this connection, a one-byte frame is enough; until then
        // the full request is repeated.
        if (mHasLCResponse) {
            mgr->getSmallPushReq(frame);
        } else {
            mgr->getBigPushReq(nullptr, frame, 0, nullptr, nullptr);
        }
        if (frame.empty()) {
            return -1;
        }
        const int ret = LongConnMgr::getInstance()->DoAsyncRequest(frame);
        QIF_LOG_DEBUG << kThreadTag
                      << "HeartBeatThread::doLCHeartBeat 2 DoAsyncRequest ret: " << ret
                      << std::endl;
        return ret;
    }
    QIF_LOG_DEBUG << kThreadTag << "HeartBeatThread::doLCHeartBeat DoConnect host: " << server
                  << std::endl;
    // The entry must have the form host:port. For "proxy:8080" the colon is at 5, so the host is
    // "proxy" and atoi reads 8080 from position 6.
    const size_t colon = server.find(':');
    if (colon == std::string::npos) {
        return -1;
    }
    std::string host = server.substr(0, colon);
    const int port = std::atoi(server.c_str() + colon + 1);
    mHCIsConnected =
        LongConnMgr::getInstance()->DoConnect(
            host, port,
            qif::KU_AutoPtr<qif::KU_SocketAsync::RequestCallback>(mgr->mLCObserver.get())) == 1;
    QIF_LOG_DEBUG << kThreadTag
                  << "HeartBeatThread::doLCHeartBeat DoConnect mHCIsConnected: " << mHCIsConnected
                  << std::endl;
    if (!mHCIsConnected) {
        return -1;
    }
    IHbDataObserver *observer = mgr->observer();
    if (observer) {
        observer->onHBLongConnEstablished();
    }
    mWaitingLCResponse = true;
    int ret = 0;
    std::string frame;
    mgr->getBigPushReq(nullptr, frame, 0, nullptr, nullptr);
    if (!frame.empty()) {
        ret = LongConnMgr::getInstance()->DoAsyncRequest(frame);
        QIF_LOG_DEBUG << kThreadTag
                      << "HeartBeatThread::doLCHeartBeat 1 DoAsyncRequest ret: " << ret
                      << std::endl;
    }
    return ret;
}

int HeartBeatThread::doSCHeartBeat(std::string server)
{
    const std::string url = "http://" + server;
    QIF_LOG_DEBUG << kThreadTag << "HeartBeatThread::doSCHeartBeat url: " << url << std::endl;
    std::string frame;
    _manager->getBigPushReq(nullptr, frame, 0, nullptr, nullptr);
    // getBigPushReq reports failure by leaving its output untouched, so an empty frame here means
    // the request could not be built.
    if (frame.empty()) {
        QIF_LOG_DEBUG << kThreadTag
                      << "HeartBeatThread::doSCHeartBeat getBigPushReq() return null..."
                      << std::endl;
        return -1;
    }
    ShortConnMgr::Headers headers;
    const int ret = ShortConnMgr::getInstance()->DoAsyncPostRequest3(
        url, frame, &_manager->mSCObserver, "", headers);
    QIF_LOG_DEBUG << kThreadTag << "HeartBeatThread::doSCHeartBeat DoAsyncPostRequest ret: " << ret
                  << std::endl;
    return ret;
}

void HeartBeatThread::run()
{
    QIF_LOG_DEBUG << kThreadTag << "HeartBeatThread::run() enter" << std::endl;
    mIsRunning = true;
    // Checked after mIsRunning is set, so no stop is lost: an earlier one is seen here, and a
    // later one sets mIsRunning back to false itself.
    if (_stopRequested) {
        mIsRunning = false;
    }
    std::string msg;
    while (mIsRunning) {
        const int mode = _manager->mode();
        // The index is read once per pass, so the log line and the chosen server agree even if
        // setIpList resets it meanwhile.
        const int index = mIpIndex;
        int count = 0;
        const std::string server = serverAt(index, count);
        // With nothing to do the thread stays alive and parks; startHeartBeat wakes it with a
        // message after setting a new list and mode.
        if (mode == HeartBeatManager::HB_MODE_IDLE || count == 0) {
            waitForMessage(msg, static_cast<unsigned long>(longIntervalMs()));
            continue;
        }
        if (mode == HeartBeatManager::HB_MODE_LC) {
            QIF_LOG_DEBUG << kThreadTag
                          << "HeartBeatThread::run() doLCHeartBeat mIpIndex: " << index
                          << std::endl;
            const bool wasConnected = mHCIsConnected;
            if (doLCHeartBeat(server) == 0) {
                // Recorded only after a successful beat, so doSendMsg2Svr posts to a server that
                // has just taken a request.
                _manager->setCurrentServer(server);
                waitForMessage(msg, static_cast<unsigned long>(
                                        mHasLCResponse ? longIntervalMs() : mHbIntervalMs.load()));
            } else {
                // A close callback may clear mHCIsConnected during the beat, so the state from
                // before it counts too. If neither is set, the connect itself failed and there is
                // nothing to close.
                const bool started = wasConnected || mHCIsConnected;
                clear();
                if (started) {
                    // Given up: the proxy sees the connection go.
                    LongConnMgr::getInstance()->DoClose();
                }
                IHbDataObserver *observer = _manager->observer();
                if (observer) {
                    observer->onHBLongConnUnavailable();
                }
                // With two servers, a failure at index 0 moves to index 1 after the short wait. A
                // failure there wraps to 0, selects SC mode and waits the long interval.
                if (nextServer()) {
                    _manager->switchHBMODE(HeartBeatManager::HB_MODE_SC);
                    waitForMessage(msg, static_cast<unsigned long>(longIntervalMs()));
                } else {
                    waitForMessage(msg, static_cast<unsigned long>(mHbIntervalMs.load()));
                }
            }
            // The connection went away during the wait, so the next server is tried after one more
            // short interval. The wrap result is ignored here: a lost connection alone does not
            // change the mode.
            if (msg == kConnClosed && mIsRunning) {
                nextServer();
                waitForMessage(msg, static_cast<unsigned long>(mHbIntervalMs.load()));
            }
            continue;
        }
        QIF_LOG_DEBUG << kThreadTag << "HeartBeatThread::run() doSCHeartBeat mIpIndex: " << index
                      << std::endl;
        if (doSCHeartBeat(server) == 0) {
            _manager->setCurrentServer(server);
            waitForMessage(msg, static_cast<unsigned long>(mHasLCResponse ? longIntervalMs()
                                                                          : mHbIntervalMs.load()));
        } else if (nextServer()) {
            // Mirrors the LC branch: once every server has failed over HTTP, the long connection
            // gets another turn.
            _manager->switchHBMODE(HeartBeatManager::HB_MODE_LC);
            waitForMessage(msg, static_cast<unsigned long>(longIntervalMs()));
            if (!msg.empty()) {
                QIF_LOG_DEBUG << kThreadTag
                              << "HeartBeatThread::run() HB_MODE_SC received message: " << msg
                              << std::endl;
            }
        } else {
            waitForMessage(msg, static_cast<unsigned long>(mHbIntervalMs.load()));
        }
    }
    QIF_LOG_DEBUG << kThreadTag << "HeartBeatThread::run() exit" << std::endl;
}

// ---- manager ----

HeartBeatManager::HeartBeatManager()
    : mHbThread(this), mSCObserver(this), mLCObserver(new LongConnObserverImpl(this))
{
    // Both transports are used from the heartbeat thread and their callbacks
    // reach this object: built first, they are destroyed after it.
    LongConnMgr::getInstance();
    ShortConnMgr::getInstance();
}

HeartBeatManager::~HeartBeatManager()
{
    // Cleared before shutdown so that parsePushRsp finds no observer for data that arrives while
    // the thread is being joined.
    mHbDataObserver = nullptr;
    // No frame or close may reach the observer after this object is gone.
    shutdown();
}

void HeartBeatManager::shutdown()
{
    // The close comes after the join because a thread still running could open a new connection
    // behind it.
    mHbThread.stopThread();
    mHbThread.joinStarted();
    LongConnMgr::getInstance()->DoClose();
}

HeartBeatManager *HeartBeatManager::getInstance()
{
    static HeartBeatManager instance;
    return &instance;
}

void HeartBeatManager::startHeartBeat()
{
    QIF_LOG_DEBUG << TAG << "startHeartBeat enter" << std::endl;
    // Only an idle manager can be started, so a repeated call changes neither the list nor the
    // connection in use.
    if (mCurHBMode != HB_MODE_IDLE) {
        QIF_LOG_ERROR << TAG << "startHeartBeat mCurHBMode is not IDLE! mCurHBMode: " << mCurHBMode
                      << std::endl;
        return;
    }
    std::vector<std::string> list;
    UserInfo::getInstance()->getIpPortByCurApn(SVR_TYPE_PUSH, PushConfig::getInstance()->netType,
                                               list);
    if (list.empty()) {
        QIF_LOG_ERROR << TAG << "startHeartBeat mCurHBMode ipList size is 0! " << std::endl;
        return;
    }
    // The list and interval are set before the mode, because a thread that is already alive may
    // act on the new mode at once.
    mHbThread.setIpList(list);
    mHbThread.setHbIntervalMs(PushConfig::getInstance()->hbIntervalMs);
    switchHBMODE(HB_MODE_LC);
    if (mHbThread.isAlive()) {
        // Close notices of the connection stopped before are stale now.
        mHbThread.dropMessages();
        // Must follow dropMessages, which would otherwise discard this wakeup and leave the thread
        // parked for up to the long interval.
        mHbThread.wakeup();
    } else {
        mHbThread.start();
    }
}

void HeartBeatManager::switchHBMODE(int mode)
{
    // Stored before the close so that the thread, woken by the close message, already reads the
    // idle mode and does not reconnect.
    mCurHBMode = mode;
    if (mode == HB_MODE_IDLE) {
        mHbThread.doLCClose();
    }
}

std::string HeartBeatManager::currentServer()
{
    // Returns a copy made under the lock, as the heartbeat thread may replace the string at any
    // beat.
    std::lock_guard<std::mutex> guard(_svrMutex);
    return mCurSvr;
}

void HeartBeatManager::setCurrentServer(const std::string &server)
{
    std::lock_guard<std::mutex> guard(_svrMutex);
    mCurSvr = server;
}

int HeartBeatManager::getHBReqId()
{
    // Heartbeats use 0 to 99 and feedback 100 to 199, so the id alone tells the two kinds apart.
    return nextInCycle(mHbReqId, 0, 99);
}

int HeartBeatManager::getFBReqId()
{
    return nextInCycle(mFbReqId, 100, 199);
}

std::string HeartBeatManager::str2hex(const std::string &bytes)
{
    std::string text;
    char digits[8];
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) {
            text += '\n';
        }
        // The cast keeps bytes from 0x80 up from being sign-extended: 0xff prints as "0xff," and
        // not as eight digits. A line break comes before every 16 bytes, the first included, so 17
        // bytes give two lines.
        std::snprintf(digits, sizeof digits, "0x%02x,", static_cast<unsigned char>(bytes[i]));
        text += digits;
    }
    return text;
}

void HeartBeatManager::getSmallPushReq(std::string &out)
{
    // The whole frame is this single type byte, with no length or body after it.
    out.assign(1, static_cast<char>(kFrameTypeRequest));
    QIF_LOG_DEBUG << TAG << "HeartBeatManager::getSmallPushReq reqPacket: " << str2hex(out)
                  << std::endl;
}

// The feedback argument selects the kind of request: null gives a heartbeat, a filled list gives
// feedback, and an empty list gives the heartbeat fields with a feedback id. Exceptions end here
// in a log line and out keeps its old content, so callers pass an empty string and test it
// afterwards.
void HeartBeatManager::getBigPushReq(std::vector<Vexo::FeedBackInfo> *feedback, std::string &out,
                                     unsigned int reqId,
                                     std::map<std::string, std::string> *headers, std::string *body)
{
    try {
        PushConfig *config = PushConfig::getInstance();
        const std::string guid = config->guid();
        Vexo::PushReq req;
        const std::string guidBin = qif::KU_Common::str2bin(guid, "");
        req.vGuid.assign(guidBin.begin(), guidBin.end());
        const bool isFb = feedback && !feedback->empty();
        QIF_LOG_DEBUG << TAG << "HeartBeatManager::getBigPushReq 1 guid: " << guid
                      << " sGuidBin size: " << guidBin.size() << "isFb: " << isFb
                      << ", tFeedBackInfoList: " << (feedback ? feedback->size() : 0) << std::endl;
        if (isFb) {
            // Swapped rather than copied, so the caller's list is empty afterwards.
            req.vFeedBackInfo.swap(*feedback);
            req.cId = static_cast<char>(getFBReqId());
        } else {
            req.sXua = config->xua();
            req.reserved3 = 1;
            req.reserved4 = 1;
            req.reserved5 = 0;
            req.reserved6.clear();
            req.cId = static_cast<char>(feedback ? getFBReqId() : getHBReqId());
        }
        // Ids above 127 turn negative where char is signed; going through unsigned char logs 199
        // as 199.
        QIF_LOG_DEBUG << TAG << "HeartBeatManager::getBigPushReq 2 cId: "
                      << static_cast<int>(static_cast<unsigned char>(req.cId)) << std::endl;
        // Both are needed for a request with a payload; one alone is ignored. The headers are
        // moved out of the caller's map, while the body is copied.
        if (headers && body) {
            req.uReqId = reqId;
            req.mHeaders.swap(*headers);
            req.sBody = *body;
        }
        const std::vector<char> bytes = qif::bexSerialize2(req);
        std::string frame;
        if (!frameRequest(std::string(bytes.begin(), bytes.end()), frame)) {
            // Thrown only to reach the handler below, so an oversized request ends like any other
            // failure.
            throw std::length_error("request too large for a frame: " +
                                    std::to_string(bytes.size()));
        }
        QIF_LOG_DEBUG << TAG << "sendData length=" << frame.size() << std::endl;
        out.swap(frame);
        QIF_LOG_DEBUG << TAG << "HeartBeatManager::getBigPushReq 3 reqPacket size: " << out.size()
                      << std::endl;
    } catch (const std::exception &e) {
        QIF_LOG_ERROR << TAG << "getBigPushReq exception: " << e.what() << std::endl;
    }
}

bool HeartBeatManager::doSendMsg2Svr(std::string &frame)
{
    const std::string server = currentServer();
    // The current server is empty until a first beat has succeeded, so earlier messages are
    // refused. The LC branch needs it set too, although it sends on the open connection.
    if (frame.empty() || server.empty()) {
        return false;
    }
    switch (mCurHBMode.load()) {
    case HB_MODE_LC: {
        const int ret = LongConnMgr::getInstance()->DoAsyncRequest(frame);
        QIF_LOG_DEBUG << kThreadTag << "doSendMsg2Svr LC DoAsyncRequest ret: " << ret << std::endl;
        // True means the transport took the request, not that the server has answered it.
        return ret == 0;
    }
    case HB_MODE_SC: {
        const int ret = ShortConnMgr::getInstance()->DoAsyncPostRequest2("http://" + server, frame,
                                                                         &mSCObserver);
        QIF_LOG_DEBUG << kThreadTag << "doSendMsg2Svr SC DoAsyncPostRequest ret: " << ret
                      << std::endl;
        return ret == 0;
    }
    default:
        return false;
    }
}

void HeartBeatManager::parsePushRsp(std::string &frame)
{
    if (frame.empty()) {
        QIF_LOG_ERROR << TAG << "HeartBeatManager::parsePushRsp resposne size INVALID, size: " << 0
                      << std::endl;
        return;
    }
    QIF_LOG_DEBUG << TAG << "HeartBeatManager::parsePushRsp response size: " << frame.size()
                  << std::endl;
    IHbDataObserver *observer = mHbDataObserver;
    if (observer) {
        // The observer gets a pointer into the caller's buffer, not a copy, so it must copy
        // whatever it keeps. The early return above guarantees at least one byte.
        observer->notifyPushResponse(&frame[0], static_cast<int>(frame.size()));
    }
}

} // namespace push
