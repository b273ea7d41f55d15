/*
 * Drives the push channel through its states and tunnels requests over the long connection.
 * setState turns state changes into commands that one worker thread takes in order, and callbacks
 * from the configuration and heartbeat side set the next state. A tunnelled request enters the
 * time-out queue before it is sent, and a reply, a time-out, a lost connection or a failed send
 * takes it off again. Received frames pass through readFrame, decryption where the type asks for
 * it, and parsePayload on their way to the observer. init() creates the queue, without which
 * requests are not tracked.
 */
#include "core/PushManager.h"

#include <exception>
#include <vector>

#include "core/ConfigManager.h"
#include "core/HeartBeatManager.h"
#include "core/PushConfig.h"
#include "core/PushFrame.h"
#include "core/RegisterManager.h"
#include "util/BexStream.h"
#include "util/LogUtil.h"
#include "util/ku_tea.h"
#include "util/ku_time_provider.h"

namespace push {

const char *const PushManager::TAG = "[PushManager]";
const char *const PushManager::DAX_ENCRYPT_KEY = "";

namespace {
const char *const kWorkerTag = "[PushWorkingThread]";

template <typename T> void decodeBare(const std::vector<char> &bytes, T &record)
{
    qif::BexInputStream<qif::BufferReader> is;
    is.setBuffer(bytes.data(), bytes.size());
    record.readFrom(is);
}
} // namespace

// ---- worker ----

PushWorkingThread::PushWorkingThread(PushManager *manager) : _manager(manager)
{
    _threadname = "PushWorkingThread";
}

// The stop comes before the join because the worker may be waiting on its queue without a limit.
PushWorkingThread::~PushWorkingThread()
{
    stopThread();
    joinStarted();
}

void PushWorkingThread::sendMsgToWork(int cmd)
{
    mCmdQueue.push_back(cmd);
}

void PushWorkingThread::stopThread()
{
    {
        std::lock_guard<std::mutex> guard(_pauseMutex);
        // Set under the mutex that pause() waits with, so the change cannot slip in between its
        // check and its wait.
        _stopping = true;
    }
    mRunning = false;
    _pauseWake.notify_all();
    // The notification only reaches pause(); a worker blocked on the command queue needs an entry
    // to wake up and see mRunning.
    mCmdQueue.push_back(CMD_WAKEUP);
}

// Returns true when the full time has passed and false as soon as a stop is requested, or at once
// if one already was.
bool PushWorkingThread::pause(int ms)
{
    std::unique_lock<std::mutex> lock(_pauseMutex);
    return !_pauseWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return _stopping; });
}

void PushWorkingThread::handle(int cmd)
{
    switch (cmd) {
    case CMD_GET_CONFIG:
        ConfigManager::getInstance()->startGetConfig();
        break;
    case CMD_START_HEARTBEAT:
        HeartBeatManager::getInstance()->startHeartBeat();
        break;
    case CMD_REGISTER:
        RegisterManager::getInstance()->doRegister();
        break;
    case CMD_UNREGISTER:
        RegisterManager::getInstance()->doUnRegister();
        break;
    case CMD_RETRY_CONFIG:
        // The pause holds up the worker itself, so other commands wait until it ends. The new
        // fetch then goes behind whatever was queued in the meantime, and a stop during the pause
        // queues none.
        if (pause(PushSettings::get().configRetryMs)) {
            sendMsgToWork(CMD_GET_CONFIG);
        }
        break;
    case CMD_WAKEUP:
        break;
    default:
        QIF_LOG_DEBUG << kWorkerTag << "PushWorkingThread::run() UNKNOWN cmd: " << cmd << std::endl;
        break;
    }
}

void PushWorkingThread::run()
{
    QIF_LOG_DEBUG << kWorkerTag << "PushWorkingThread::run() enter" << std::endl;
    {
        std::lock_guard<std::mutex> guard(_pauseMutex);
        // A stop requested before the thread got here is kept: setting true without the check
        // would overwrite it, and the loop would run on.
        mRunning = !_stopping;
    }
    int waitTime = -1;
    uint64_t lastScan = 0;
    while (mRunning) {
        int cmd = -1;
        const bool taken =
            mCmdQueue.pop_front(cmd, waitTime < 0 ? qif::KU_ThreadQueue<int>::kWaitForever
                                                  : static_cast<size_t>(waitTime));
        // Checked again after the wait, so commands still queued at a stop are not handled.
        if (!mRunning) {
            break;
        }
        // Worked out anew on each pass: the next wait is limited while requests are pending and
        // unlimited once the queue is empty.
        waitTime = _manager->nextWaitTime();
        const uint64_t now = qif::KU_TimeProvider::getMonotonicMs();
        // Keeps a burst of commands from scanning on every pass. With the default gap of 500 ms,
        // after a scan at 10000 a wake-up at 10400 skips the scan and one at 10501 runs it.
        if (waitTime > 0 &&
            now - lastScan > static_cast<uint64_t>(PushSettings::get().minScanGapMs)) {
            QIF_LOG_DEBUG << kWorkerTag
                          << "PushWorkingThread::run() checkLCResponse waitTime: " << waitTime
                          << std::endl;
            _manager->checkLCResponse();
            lastScan = now;
        }
        // False when the wait ran out, in which case the pass served only the scan.
        if (taken) {
            if (cmd != CMD_GET_CONFIG && cmd != CMD_WAKEUP) {
                QIF_LOG_DEBUG << kWorkerTag << "PushWorkingThread::run() handle cmd: " << cmd
                              << std::endl;
            }
            handle(cmd);
        }
    }
    QIF_LOG_DEBUG << kWorkerTag << "PushWorkingThread::run() exit" << std::endl;
}

// ---- manager ----

PushManager::PushManager() : mWorkThread(this)
{
    // The worker drives these: built first, they are destroyed after it.
    ConfigManager::getInstance();
    RegisterManager::getInstance();
    HeartBeatManager::getInstance();
}

PushManager::~PushManager()
{
    // The worker may be scanning the request queue: it ends before the
    // queue goes.
    mWorkThread.stopThread();
    mWorkThread.joinStarted();
    ConfigManager::getInstance()->init(nullptr);
    // The heartbeat manager outlives this object and would otherwise keep a pointer to it.
    HeartBeatManager::getInstance()->setHbDataObserver(nullptr);
}

void PushManager::shutdown()
{
    QIF_LOG_DEBUG << TAG << "shutdown() enter" << std::endl;
    // The worker starts heartbeats and requests: it goes first.
    mWorkThread.stopThread();
    mWorkThread.joinStarted();
    // The heartbeat can post over HTTP, so its thread ends before the short connections are shut
    // down.
    HeartBeatManager::getInstance()->shutdown();
    ShortConnMgr::getInstance()->shutdown();
}

PushManager *PushManager::getInstance()
{
    static PushManager instance;
    return &instance;
}

void PushManager::init()
{
    ConfigManager::getInstance()->init(this);
    HeartBeatManager::getInstance()->setHbDataObserver(this);
    {
        std::lock_guard<std::mutex> guard(_queueMutex);
        // The time-out is handed over here, so a value set through setReqTimeout later applies
        // from the next init(). The mutex keeps requestQueue() from copying the pointer while it
        // is replaced.
        mRequestQueue = new qif::KU_TimeoutQueue<RequestObserverPtr>(
            PushConfig::getInstance()->reqTimeoutMs.load());
    }
    // A repeated init() keeps the running worker.
    if (!mWorkThread.isAlive()) {
        mWorkThread.start();
    }
}

void PushManager::setObserver(PushDataObserver *observer)
{
    mObserver = observer;
}

bool PushManager::isLongConnAvailable()
{
    return mLongConnAvailable;
}

void PushManager::setReqTimeout(int ms)
{
    PushConfig::getInstance()->reqTimeoutMs = ms;
}

int PushManager::setGuid(const std::string &guid)
{
    PushConfig *config = PushConfig::getInstance();
    config->setGuid(guid);
    // Only the idle state starts the configuration fetch, and only with a GUID other than the
    // default and a stored xua. In other states the new value is just stored, without a restart.
    if (mState == PUSH_STATE_IDLE && guid != PushConfig::defaultGuid && !config->xua().empty()) {
        setState(PUSH_STATE_GET_CONFIG);
    }
    return 0;
}

int PushManager::setXua(const std::string &xua)
{
    PushConfig *config = PushConfig::getInstance();
    config->setXua(xua);
    if (mState == PUSH_STATE_IDLE && config->guid() != PushConfig::defaultGuid) {
        setState(PUSH_STATE_GET_CONFIG);
    }
    return 0;
}

void PushManager::setEnvType(int env)
{
    PushConfig *config = PushConfig::getInstance();
    if (env == config->envType) {
        return;
    }
    QIF_LOG_DEBUG << TAG << "setEnvType() set env type to: " << env << std::endl;
    if (env == 0 || env == 1) {
        config->envType = env;
    }
    // Passing through idle queues the unregister ahead of the fetch and takes the heartbeat out of
    // its current mode before the channel is set up again.
    setState(PUSH_STATE_IDLE);
    setState(PUSH_STATE_GET_CONFIG);
}

void PushManager::setNetworkType(int type)
{
    PushConfig *config = PushConfig::getInstance();
    if (type == config->netType) {
        return;
    }
    QIF_LOG_DEBUG << TAG << "setApnType() set network type to: " << type << std::endl;
    config->netType = type;
    // The same restart as for a changed environment; the check above keeps a repeated report of
    // the same network from dropping the connection.
    setState(PUSH_STATE_IDLE);
    setState(PUSH_STATE_GET_CONFIG);
}

// Runs on the caller's thread and leaves the slow work to the worker. In the idle case the
// heartbeat mode therefore changes at once, while the unregister waits its turn in the queue.
// States without a case, such as PUSH_STATE_CONNECTED, are only recorded.
void PushManager::setState(int state)
{
    mState = state;
    QIF_LOG_DEBUG << TAG << "setState() enter state: " << state << std::endl;
    switch (state) {
    case PUSH_STATE_IDLE:
        mWorkThread.sendMsgToWork(PushWorkingThread::CMD_UNREGISTER);
        HeartBeatManager::getInstance()->switchHBMODE(HeartBeatManager::HB_MODE_IDLE);
        break;
    case PUSH_STATE_GET_CONFIG:
        mWorkThread.sendMsgToWork(PushWorkingThread::CMD_GET_CONFIG);
        break;
    case PUSH_STATE_CONFIG_DONE:
        // The nested call stores the new state, so mState ends as PUSH_STATE_CONNECTING and
        // registration and heartbeat are queued in that order.
        setState(PUSH_STATE_CONNECTING);
        break;
    case PUSH_STATE_CONFIG_RETRY:
        mWorkThread.sendMsgToWork(PushWorkingThread::CMD_RETRY_CONFIG);
        break;
    case PUSH_STATE_CONNECTING:
        mWorkThread.sendMsgToWork(PushWorkingThread::CMD_REGISTER);
        mWorkThread.sendMsgToWork(PushWorkingThread::CMD_START_HEARTBEAT);
        break;
    default:
        break;
    }
}

void PushManager::onConfigComplete()
{
    QIF_LOG_DEBUG << TAG << "onConfigComplete() enter" << std::endl;
    setState(PUSH_STATE_CONFIG_DONE);
}

void PushManager::onFindSysNetProblem()
{
    QIF_LOG_DEBUG << TAG << "onFindSysNetProblem() enter" << std::endl;
    setState(PUSH_STATE_CONFIG_RETRY);
}

void PushManager::onCanntConnectAnySvr()
{
    QIF_LOG_DEBUG << TAG << "onCanntConnectAnySvr() enter" << std::endl;
    // Leads to the same delayed fetch as a network problem: the worker pauses for configRetryMs
    // and then asks for the proxy list again.
    setState(PUSH_STATE_CONFIG_RETRY);
}

void PushManager::onHBLongConnEstablished()
{
    // From here on asyncSendDaxReq accepts requests; onHBLongConnUnavailable closes that gate
    // again.
    mLongConnAvailable = true;
    setState(PUSH_STATE_CONNECTED);
}

// Hands out a copy of the pointer, so callers use the queue without holding _queueMutex. It is
// null until init() has run, which callers must check.
qif::KU_AutoPtr<qif::KU_TimeoutQueue<PushManager::RequestObserverPtr>> PushManager::requestQueue()
{
    std::lock_guard<std::mutex> guard(_queueMutex);
    return mRequestQueue;
}

// The result is the worker's wait in milliseconds, where -1 means no limit.
int PushManager::nextWaitTime()
{
    auto queue = requestQueue();
    return queue && queue->size() > 0 ? PushSettings::get().scanIntervalMs : -1;
}

// ---- tunnel ----

void PushManager::onHBLongConnUnavailable()
{
    mLongConnAvailable = false;
    auto queue = requestQueue();
    if (!queue) {
        return;
    }
    RequestObserverPtr request;
    while (queue->pop(request)) {
        // Removing the entry claims its outcome: a reply, a time-out or its
        // own failed send may have taken it meanwhile.
        if (!queue->erase(request->reqId)) {
            continue;
        }
        // Read once, so the test and the call use the same pointer even if setObserver changes it
        // in between.
        PushDataObserver *observer = mObserver;
        if (observer) {
            QIF_LOG_DEBUG << TAG << "onHBLongConnUnavailable() notify lc dax error reqId: "
                          << request->reqId << std::endl;
            // The code -1 stands for a lost connection, while notifyPushRspError reports a
            // time-out as -3.
            observer->onReceiveDaxError(request->reqId, -1);
        }
    }
}

// A result of 0 leaves the outcome to the observer. With -1 the result itself is the failure, and
// the observer is not told about this request.
int PushManager::asyncSendDaxReq(unsigned int reqId, std::map<std::string, std::string> &headers,
                                 std::string &body)
{
    QIF_LOG_DEBUG << TAG << "PushManager::asyncSendDaxReq() httpHeaders.size() " << headers.size()
                  << std::endl;
    if (!mLongConnAvailable) {
        return -1;
    }
    std::string frame;
    HeartBeatManager::getInstance()->getBigPushReq(nullptr, frame, reqId, &headers, &body);
    // The builder leaves the frame untouched when it fails, so an empty one means there is nothing
    // to send.
    if (frame.empty()) {
        // Nothing was sent: the caller must hear it, or the request would
        // never complete.
        return -1;
    }
    // Pending before it is sent, so a fast reply finds (and removes) it.
    auto queue = requestQueue();
    // False when there is no queue or it refused the entry; the request is still sent, but no
    // time-out or loss report will cover it.
    const bool tracked =
        queue && queue->push(RequestObserverPtr(new RequestObserver(this, reqId)), reqId);
    if (!HeartBeatManager::getInstance()->doSendMsg2Svr(frame)) {
        // Its one outcome is the result: off the list before the others
        // fail. When a loss report took the entry first, that report was
        // its outcome.
        const bool reported = tracked && !queue->erase(reqId);
        // A failed send counts as a lost connection: new requests are refused, and each one still
        // pending is reported with -1.
        onHBLongConnUnavailable();
        return reported ? 0 : -1;
    }
    // The worker may be in an unlimited wait if the queue was empty before this request. The
    // wake-up makes it call nextWaitTime() again and change to the timed wait, by default 1000 ms.
    // With more entries pending it is already on that wait.
    if (tracked && queue->size() <= 1) {
        mWorkThread.sendMsgToWork(PushWorkingThread::CMD_WAKEUP);
    }
    return 0;
}

void PushManager::onTimeout(RequestObserverPtr &request)
{
    // The queue passes only the expired entry, so each entry carries the manager it belongs to.
    request->manager->notifyPushRspError(request->reqId);
}

void PushManager::notifyPushRspError(unsigned int reqId)
{
    PushDataObserver *observer = mObserver;
    if (observer) {
        QIF_LOG_DEBUG << TAG << "PushManager::notifyPushRspError() reqId: " << reqId << std::endl;
        observer->onReceiveDaxError(reqId, -3);
    }
}

void PushManager::checkLCResponse()
{
    auto queue = requestQueue();
    if (!queue || queue->size() == 0) {
        return;
    }
    QIF_LOG_DEBUG << TAG << "PushManager::checkLCResponse() mRequestQueue size: " << queue->size()
                  << std::endl;
    // Calls onTimeout for the expired requests, which reaches the observer through
    // notifyPushRspError. The worker calls this scan, so those reports arrive on its thread.
    queue->timeout(qif::KU_TimeoutQueue<RequestObserverPtr>::func_type(&PushManager::onTimeout));
}

// ---- frames ----

void PushManager::notifyPushResponse(char *data, int size)
{
    QIF_LOG_DEBUG << TAG << "notifyPushResponse() enter sBuffer size: " << size << std::endl;
    if (!data || size <= 0) {
        return;
    }
    // A copy of the bytes, so the parsing below does not depend on the caller's buffer.
    const std::string frame(data, static_cast<size_t>(size));
    FrameView view = readFrame(frame);
    switch (view.kind) {
    case FrameView::LENGTH_MISMATCH:
        QIF_LOG_ERROR << TAG << "notifyPushResponse() " << static_cast<int>(view.header.form)
                      << " pack len and response size is not MATCH! packLen: " << view.header.length
                      << std::endl;
        return;
    case FrameView::HEARTBEAT:
        QIF_LOG_DEBUG << TAG << "notifyPushResponse() special heartbeat. " << std::endl;
        return;
    case FrameView::TOO_SHORT:
        return;
    case FrameView::PAYLOAD:
        break;
    }
    QIF_LOG_DEBUG << TAG << "notifyPushResponse() " << static_cast<int>(view.header.form)
                  << " payload type: " << static_cast<int>(view.type)
                  << ", packLen: " << view.header.length << std::endl;
    if (view.type == kFrameTypeEncrypted) {
        // Read for each frame, so a key set while the channel is running applies to the next one.
        const std::string key = PushSettings::get().daxEncryptKey;
        if (key.empty()) {
            QIF_LOG_ERROR << TAG << "notifyPushResponse() no payload key: encrypted frame dropped"
                          << std::endl;
            return;
        }
        std::string plain;
        if (!ZQTeaHelper::TeaDecrypt(key, view.payload.data(),
                                     static_cast<int>(view.payload.size()), plain)) {
            // Never parsed as plain text: the connection treats it as a bad frame.
            throw qif::BexDecodeException("push payload did not decrypt");
        }
        // From here a decrypted payload takes the same path as one that arrived plain.
        view.payload.swap(plain);
    }
    parsePayload(view.payload);
}

void PushManager::parsePayload(std::string &payload)
{
    Vexo::PushRsp rsp;
    {
        qif::BexInputStream<qif::BufferReader> is;
        is.setBuffer(payload.data(), payload.size());
        rsp.readFrom(is);
    }
    QIF_LOG_DEBUG << TAG << "PushManager::parsePayload() interval: " << rsp.iInterval
                  << ", rtnCode: " << static_cast<int>(rsp.cRtnCode) << std::endl;
    // A record with both headers and a body is the reply to a tunnelled request and is finished
    // here, without a look at its push messages. If either is empty, it is handled as a list of
    // messages.
    if (!rsp.mHeaders.empty() && !rsp.sBody.empty()) {
        QIF_LOG_DEBUG << TAG << "PushManager::parsePayload() header size: " << rsp.mHeaders.size()
                      << ", rsp size: " << rsp.sBody.size() << std::endl;
        PushDataObserver *observer = mObserver;
        if (!observer) {
            QIF_LOG_ERROR << TAG << "PushManager::parsePayload() mObserver is NULL! " << std::endl;
            return;
        }
        auto queue = requestQueue();
        if (queue && queue->size() > 0) {
            // Taken off the list before the observer is called, so a later scan does not report a
            // time-out for an answered request.
            queue->erase(rsp.uReqId);
        }
        observer->onReceiveDaxResponse(rsp.uReqId, rsp.mHeaders, rsp.sBody);
        return;
    }
    if (rsp.vPushData.empty()) {
        QIF_LOG_ERROR << TAG << "PushManager::parsePayload() msgData size is INVALID! size: " << 0
                      << std::endl;
        return;
    }
    QIF_LOG_DEBUG << TAG << "PushManager::parsePayload() msgData size: " << rsp.vPushData.size()
                  << std::endl;
    std::vector<Vexo::FeedBackInfo> feedback;
    for (const Vexo::PushData &msg : rsp.vPushData) {
        QIF_LOG_DEBUG << TAG << "PushManager::parsePayload() msg appid: " << msg.sAppId
                      << ", msgid: " << msg.iMsgId << ", reqId: " << static_cast<int>(rsp.cReqId)
                      << ", bNeedFeedBack: " << static_cast<int>(msg.bNeedFeedBack)
                      << ", cMsgType: " << msg.cMsgType
                      << ", cRemindFlag: " << static_cast<int>(msg.cRemindFlag) << std::endl;
        // Only this type is unpacked, in two steps: vMsgData holds a CmdMsg, and its vCmdParam
        // holds the message for the observer. Other types can still ask for feedback below.
        if (msg.cMsgType == 3) {
            Vexo::CmdMsg cmd;
            // An exception from decoding is not caught here: it ends the whole loop, and feedback
            // collected from earlier messages is then not sent.
            decodeBare(msg.vMsgData, cmd);
            QIF_LOG_DEBUG << TAG << "PushManager::parsePayload() CmdMsg ID: " << cmd.iCmdId
                          << ", cmd: " << cmd.sCmd << ", time stamp: " << cmd.uTimeStamp
                          << " cmd param size: " << cmd.vCmdParam.size() << std::endl;
            dunvale::DelayedAIMessage message;
            decodeBare(cmd.vCmdParam, message);
            // The detail may carry account tokens: texts other than the scene and
            // the action are logged by size only.
            QIF_LOG_INFO << TAG << "PushManager::parsePayload() AIMsg scene: " << message.scene
                         << ", action: " << message.action << ", version: " << message.dataVersion
                         << " sum size: " << message.versionSummary.size()
                         << ", json size: " << message.detail.size()
                         << ", data size: " << message.data.size() << std::endl;
            PushDataObserver *observer = mObserver;
            if (observer) {
                observer->onReceivePushData(cmd.sCmd, message);
            }
        }
        // Outside the type check, so the flag counts for messages of every type.
        if (msg.bNeedFeedBack) {
            QIF_LOG_DEBUG << TAG
                          << "PushManager::parsePayload() need feedback msg.bNeedFeedBack = true "
                             "msgId="
                          << msg.iMsgId << " appId=" << msg.sAppId << std::endl;
            Vexo::FeedBackInfo info;
            info.sAppId = msg.sAppId;
            info.iMsgId = msg.iMsgId;
            feedback.push_back(info);
        }
    }
    if (!feedback.empty()) {
        QIF_LOG_INFO << TAG << "PushManager::parsePayload() tFeedBackInfoList.size() > 0 "
                     << "doSendMsg2Svr" << std::endl;
        std::string frame;
        // One frame answers the whole record: of three messages with two asking for feedback, it
        // carries two entries. Null headers and body leave out the tunnel part, so the request id
        // 0 has no use here.
        HeartBeatManager::getInstance()->getBigPushReq(&feedback, frame, 0, nullptr, nullptr);
        if (!frame.empty()) {
            // The result is not used: feedback that cannot be sent is dropped and not kept for
            // another try.
            HeartBeatManager::getInstance()->doSendMsg2Svr(frame);
        }
    }
}

} // namespace push
