/*
 * Runs one online recognition session at a time between the host's audio, a recognition thread and
 * the cloud service. Host calls change m_streamState under m_sessionMutex, prepare requests and
 * events there, then release the lock before they send, raise or wait for the thread.
 * inputVoiceData gathers audio into packets; callbacks on the thread run the local detector and
 * the encoder and upload each packet. Work that spans an unlocked stretch remembers m_generation
 * and gives up if a new session has replaced its own. init() must come before start(), and start()
 * before audio, stop() or cancel() is accepted.
 */
#include "voice/voice_online_manager.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "interface/aisdk_common_api.h"
#include "report/error_report_manager.h"
#include "util/LogUtil.h"
#include "util/ku_common.h"
#include "utils/aisdk_util.h"
#include "utils/config_helper.h"
#include "voice/online/voice_manager.h"
#include "voice/voice_online_replies.h"
#include "voice/voice_settings.h"

#ifdef AISDK_TEST_HOOKS
#include "utils/test_hook.h"
#endif

namespace AISDK {

namespace {

const int kNotInitialised = 2;
const int kNotStarted = 6000;
const int kVoiceCreateFailed = 6001;
const int kThreadFailed = 3;
const int kEncodeFailed = 3;
const int kSendFailed = 5;
const int kFrontEndFailed = 3;
const char *const kSpeexFormat = "4";

int decimal(const std::string &value)
{
    // atoi also gives 0 for text that is no number. For the two timeouts 0 means off, as
    // canReleaseLocked and canSilTimeoutLocked read it.
    return value.empty() ? 0 : atoi(value.c_str());
}

int64_t wallMs()
{
    return static_cast<int64_t>(qif::KU_Common::now2ms());
}

void report(const std::string &name, int level, int code, const std::string &message)
{
    ErrorReportManager::getInstance()->reportError("voice", name, level, code, message);
}

std::string plainEvent(int end)
{
    return BaseAIManager::buildJsonResponse(0, 0, "", end, "");
}

std::string frontEndText(const char *func, int64_t handle, int ret)
{
    return std::string("so func: ") + func + ", handle: " + std::to_string(handle) +
           ", ret: " + std::to_string(ret);
}

// The process-wide manager while it lives, for the exit stop.
std::atomic<VoiceOnlineManager *> g_instance{nullptr};

bool speexUpload()
{
    return ConfigHelper::getInstance()->value(AISDK_CONFIG_AUDIO_FORMAT) == kSpeexFormat;
}

#ifdef AISDK_TEST_HOOKS
AISDK::TestHook<const std::string &> s_requestRecordedHook;
#endif

} // namespace

bool VoiceOnlineManager::DumpFile::append(const std::string &path, const std::string &bytes)
{
    // True only for the call that opened the file; appendInternalDumpLocked uses this to write its
    // map file once. A failed open leaves _file empty, so the next packet tries again. "wb+"
    // truncates a file that already has this name.
    bool opened = false;
    if (!_file) {
        _file.reset(fopen(path.c_str(), "wb+"));
        if (!_file) {
            return false;
        }
        opened = true;
    }
    fwrite(bytes.data(), 1, bytes.size(), _file.get());
    fflush(_file.get());
    return opened;
}

void VoiceOnlineManager::DumpFile::close()
{
    _file.reset();
}

VoiceOnlineManager *VoiceOnlineManager::getInstance()
{
    static VoiceOnlineManager manager;
    return &manager;
}

void VoiceOnlineManager::shutdownInstance()
{
    // Goes through g_instance because getInstance() would build a manager just to stop it. The
    // object itself stays; only its thread ends.
    if (VoiceOnlineManager *manager = g_instance.load()) {
        manager->m_recoThread->exit();
        manager->m_recoThread->joinStarted();
    }
}

VoiceOnlineManager::VoiceOnlineManager()
    : m_name("[VoiceOnlineManager]"), m_voiceOnlineHandle(0), m_threadStarted(false),
      m_audioPacketSize(3200), m_vadSilenceTime(500), m_bVolumeReport(false), m_bSaveSpeech(false),
      m_bLocalVadEnd(false), m_generation(0), m_streamState(STREAM_STATE_IDLE), m_onlineTimeout(0),
      m_silenceTimeout(0), m_releaseRefMs(0), m_silenceRefMs(0), m_startMs(0), m_handStopMs(0),
      m_bFullMode(false), m_bSpeechStarted(false), m_bTextSeen(false), m_bSpeechEnded(false),
      m_packetCount(0), m_sentBytes(0), m_ttsChunkIndex(0)
{
    // The thread object exists from here, but runs only after init() launches it. The second
    // argument is the token under which the wake-up input is owned; inputVoiceData must pass the
    // same pointer.
    m_recoThread.reset(new OnlineRecognizeThread(this, static_cast<void *>(this)));
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        resetSessionLocked();
    }
    g_instance = this;
}

VoiceOnlineManager::~VoiceOnlineManager()
{
    g_instance = nullptr;
    // The thread calls back into this object until it has ended.
    m_recoThread.reset();
}

#ifdef AISDK_TEST_HOOKS
void VoiceOnlineManager::setRequestRecordedHookForTests(
    std::function<void(const std::string &reqId)> hook)
{
    s_requestRecordedHook.set(std::move(hook));
}
#endif

int VoiceOnlineManager::init()
{
    if (m_voiceOnlineHandle.load() != 0 && m_threadStarted.load()) {
        return 0;
    }
    // Each step is skipped once done, so a failed init() can be repeated: if the launch throws,
    // the handle stays and the next call goes straight to the launch.
    if (m_voiceOnlineHandle.load() == 0) {
        const std::string ration = ConfigHelper::getInstance()->value(AISDK_CONFIG_VAD_RATION);
        // Must precede Voice_create(), which copies the value into the new manager; a later change
        // would not reach this handle.
        Set_vad_ration(ration.empty() ? 1.1f : static_cast<float>(atof(ration.c_str())));
        const int64_t handle = Voice_create();
        if (handle == 0) {
            QIF_LOG_ERROR << m_name << " Voice_create failed!" << std::endl;
            return kVoiceCreateFailed;
        }
        m_voiceOnlineHandle = handle;
    }
    try {
        m_recoThread->launch();
        m_threadStarted = true;
    } catch (const qif::KU_ThreadThreadControl_Exception &e) {
        QIF_LOG_ERROR << m_name << " init - KU_ThreadThreadControl_Exception :" << e.getErrCode()
                      << ", " << e.what() << std::endl;
        return kThreadFailed;
    }
    m_bVolumeReport =
        ConfigHelper::getInstance()->value(AISDK_CONFIG_VOLUME_REPORT) == std::string("1");
    if (WakeupRecognizeThread *wakeup = WakeupManager::getInstance()->getWakeupThread()) {
        wakeup->registerWakupRecoCallback(this);
    }
    return 0;
}

int VoiceOnlineManager::checkValid(const std::string &name)
{
    if (m_voiceOnlineHandle.load() != 0) {
        return 0;
    }
    const std::string message = " Manager is not initialized!";
    QIF_LOG_ERROR << m_name << message << std::endl;
    report(name, 1, kNotInitialised, message);
    return kNotInitialised;
}

void VoiceOnlineManager::resetSessionLocked()
{
    // Named explicitly: this class's own clear() takes m_sessionMutex, which the caller already
    // holds, and ends by calling this method.
    BaseAIManager::clear();
    {
        // m_monitor is taken inside m_sessionMutex, here and in prepareRequestLocked; taking them
        // the other way round could deadlock.
        std::lock_guard<std::mutex> guard(m_monitor);
        m_ReqIds.clear();
        m_statTimeMap.clear();
    }
    // This retires the old session. A thread callback that copied generation 7 and then blocked in
    // a send finds 8 afterwards and leaves the new session's state, counters and timers untouched.
    ++m_generation;
    m_startMs = 0;
    m_releaseRefMs = 0;
    m_silenceRefMs = 0;
    m_handStopMs = 0;
    m_strFinalResult.clear();
    m_sessionId.clear();
    m_recoResult.clear();
    m_strStreamAudioCache.clear();
    m_strAnswerText.clear();
    m_streamState = STREAM_STATE_IDLE;
    m_packetCount = 0;
    m_sentBytes = 0;
    m_ttsChunkIndex = 0;
    m_bSpeechStarted = false;
    m_bTextSeen = false;
    m_bSpeechEnded = false;
    closeDumpFilesLocked();
}

void VoiceOnlineManager::closeDumpFilesLocked()
{
    // Whatever key 6007 says now: it may have been switched off mid-session.
    m_sendAudio.close();
    m_originAudio.close();
    m_internalAudio.close();
}

void VoiceOnlineManager::appendInternalDumpLocked(const std::string &audio)
{
    // The map file ties the dump prefix to the cloud's session id. It is written only on the
    // packet that opens the dump, and only if the id is known by then.
    if (!m_internalAudio.append(m_audioFilePrefix + "_internal.pcm", audio) ||
        m_sessionId.empty()) {
        return;
    }
    std::unique_ptr<FILE, int (*)(FILE *)> map(
        fopen((m_audioFilePrefix + "_map.txt").c_str(), "w+"), fclose);
    if (map) {
        fprintf(map.get(), "audioFilePrefix:%s, sessionId:%s\n", m_audioFilePrefix.c_str(),
                m_sessionId.c_str());
    }
}

bool VoiceOnlineManager::canReleaseLocked(int64_t now) const
{
    // Needs m_bTextSeen as well as a positive timeout, and the comparison below is strict: with a
    // timeout of 5000 and a reference of 10000, 15000 does not release but 15001 does.
    if (m_onlineTimeout <= 0 || !m_bTextSeen) {
        return false;
    }
    return now - m_releaseRefMs > m_onlineTimeout;
}

bool VoiceOnlineManager::canSilTimeoutLocked(int64_t now) const
{
    if (m_silenceTimeout <= 0) {
        return false;
    }
    return now - m_silenceRefMs > m_silenceTimeout;
}

VoiceOnlineManager::StreamRequest VoiceOnlineManager::prepareRequestLocked(int queryType,
                                                                           const std::string &audio,
                                                                           int order, int offset,
                                                                           int endType)
{
    StreamRequest r;
    r.due = true;
    const unsigned int id = static_cast<unsigned int>(getSeq());
    r.reqId = std::to_string(id);
    {
        // Recorded before the request leaves, so that the id and its start time are there however
        // fast the reply comes.
        std::lock_guard<std::mutex> guard(m_monitor);
        m_ReqIds.insert(id);
        m_statTimeMap[id] = voiceNowMs();
    }
#ifdef AISDK_TEST_HOOKS
    s_requestRecordedHook(r.reqId);
#endif
    r.queryType = queryType;
    r.sessionId = m_sessionId;
    r.audio = audio;
    r.order = order;
    r.offset = offset;
    r.endType = endType;
    if (m_bSaveSpeech && !audio.empty()) {
        m_sendAudio.append(m_audioFilePrefix + "_send.pcm", audio);
    }
    return r;
}

VoiceOnlineManager::StreamRequest VoiceOnlineManager::prepareInitRequestLocked()
{
    StreamRequest r = prepareRequestLocked(1, "", 0, 0, 0);
    r.fullMode = m_bFullMode;
    // Flag 4 wins over flag 8: flags 12 gives 3, flags 8 gives 1, and neither gives 0.
    r.sessionCode = (m_flags & 4) ? 3 : (m_flags & 8) ? 1 : 0;
    if (r.sessionCode == 3) {
        QIF_LOG_DEBUG << m_name << " clear prev session" << std::endl;
    } else if (r.sessionCode == 1) {
        QIF_LOG_DEBUG << m_name << " exit current session" << std::endl;
    }
    return r;
}

VoiceOnlineManager::StreamRequest VoiceOnlineManager::stopStreamCloudReqLocked(int reason)
{
    // Callers must set idle first: in another state, or without a session id, the result is an
    // empty request that stopStreamCloudReq skips. The reasons passed in are 0 when a timeout
    // still yields a result, 1 for cancel and clear, 3 for a timeout without a result, 4 for a
    // failed send, 5 for a failed detector start and 6 for a wake word.
    if (m_sessionId.empty() || m_streamState != STREAM_STATE_IDLE) {
        return StreamRequest();
    }
    return prepareRequestLocked(3, "", m_packetCount, m_sentBytes, reason);
}

int VoiceOnlineManager::initStreamCloudReq(const StreamRequest &request)
{
    qif::KU_AutoPtr<AILCSDK::AIResponseV2Callback> callback(
        new VessaStreamRecognizeCallbackV2(this));
    return AILCSDK::initStreamAudioV2(request.reqId, 1, request.fullMode, m_vadSilenceTime.load(),
                                      request.sessionCode, callback);
}

int VoiceOnlineManager::sendStreamCloudReq(const StreamRequest &request)
{
    qif::KU_AutoPtr<AILCSDK::AIResponseV2Callback> callback(
        new VessaStreamRecognizeCallbackV2(this));
    return AILCSDK::reqStreamAudioV2(request.reqId, request.queryType, request.audio, request.order,
                                     request.offset, request.sessionId, m_vadSilenceTime.load(), 0,
                                     request.endType, callback);
}

void VoiceOnlineManager::stopStreamCloudReq(const StreamRequest &request)
{
    if (!request.due) {
        return;
    }
    const int n = sendStreamCloudReq(request);
    if (n != 0) {
        const std::string message =
            " send stop recognize request failed! ret: " + std::to_string(n);
        QIF_LOG_ERROR << m_name << message << std::endl;
        report("stopStreamCloudReq", 3, kSendFailed, message);
    }
}

void VoiceOnlineManager::raise(const std::vector<Event> &events, void *userData, int userDataLen)
{
    // Called without m_sessionMutex, so a host that answers an event with start(), stop() or
    // cancel() can take the lock. The user data is a copy made under the lock and belongs to the
    // session that caused the events.
    for (const Event &e : events) {
        onCallback(e.cmd, e.data, userData, userDataLen, e.extra);
    }
}

int VoiceOnlineManager::start(void *userData, int userDataLen, int flags)
{
    if (int rc = checkValid("start")) {
        return rc;
    }
    StreamRequest request;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        // A THINKING session no longer takes audio for upload, so a new start may replace it. In
        // the other active states a second start changes nothing and still returns 0.
        if (m_streamState != STREAM_STATE_IDLE && m_streamState != STREAM_STATE_THINKING) {
            QIF_LOG_WARN << m_name << " Online recognize is already started!" << std::endl;
            return 0;
        }
        resetSessionLocked();
        m_startMs = wallMs();
        m_userData = userData;
        m_userDataLen = userDataLen;
        m_flags = flags;
        // With flag 2 the cloud does not detect the end of speech (see setUseCloudVAD below), so
        // both limits come from one separate setting.
        if (flags & 2) {
            m_onlineTimeout = m_silenceTimeout = VoiceSettings::get().noCloudVadTimeoutMs;
        } else {
            m_onlineTimeout =
                decimal(ConfigHelper::getInstance()->value(AISDK_CONFIG_ONLINE_TIMEOUT));
            m_silenceTimeout =
                decimal(ConfigHelper::getInstance()->value(AISDK_CONFIG_SILENCE_TIMEOUT));
        }
        m_bFullMode = (flags & 1) != 0;
        m_releaseRefMs = m_silenceRefMs = voiceNowMs();
        const int64_t now = wallMs();
        // The prefix is the time to the second plus the millisecond clock modulo 10000, unpadded:
        // a clock ending in 12345 adds 2345, one ending in 10042 adds 42. This helps to tell
        // sessions within the same second apart.
        m_audioFilePrefix = ConfigHelper::getInstance()->getConfigDir() + "/" +
                            qif::KU_Common::now2str("%Y%m%d%H%M%S") + std::to_string(now % 10000);
        // Set before the request is sent, so that a reply finds an active session.
        m_streamState = STREAM_STATE_RECOGNIZING;
        generation = m_generation;
        request = prepareInitRequestLocked();
    }
    AILCSDK::setUseCloudVAD((flags & 2) == 0);
    // Raised before the request goes out, so the host hears of the start before any event a reply
    // may cause.
    onCallback(AISDK_CMD_VOICE_STARTED, plainEvent(0), userData, userDataLen);
    const int n = initStreamCloudReq(request);
    if (n != 0) {
        {
            std::lock_guard<std::mutex> guard(m_sessionMutex);
            if (generation == m_generation) {
                m_streamState = STREAM_STATE_IDLE;
            }
        }
        const std::string message =
            " send start recognize request failed! ret: " + std::to_string(n);
        QIF_LOG_ERROR << m_name << message << std::endl;
        onCallback(AISDK_CMD_VOICE_ERROR, buildErrorResponse(kSendFailed, message), userData,
                   userDataLen);
        report("start", 3, kSendFailed, message);
        // A failed send reaches the host as AISDK_CMD_VOICE_ERROR, not as a return code.
        return 0;
    }
    m_recoThread->prepareRecognize();
    return 0;
}

int VoiceOnlineManager::inputVoiceData(char *data, int len)
{
    if (int rc = checkValid("inputVoiceData")) {
        return rc;
    }
    std::string buffer(data, static_cast<size_t>(len));
    std::vector<Event> events;
    StreamRequest end;
    bool timedOut = false;
    void *userData;
    int userDataLen;
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        if (m_streamState == STREAM_STATE_IDLE) {
            QIF_LOG_DEBUG << m_name << " Online recognize is not started!" << std::endl;
            return kNotStarted;
        }
        userData = m_userData;
        userDataLen = m_userDataLen;
        if (m_bSaveSpeech) {
            m_originAudio.append(m_audioFilePrefix + "_origin.pcm", buffer);
        }
        if (canReleaseLocked(voiceNowMs())) {
            timedOut = true;
            // Without a result so far, or in full mode, the session ends as a timeout. Otherwise
            // the text in m_recoResult becomes the final result, with speech end raised first.
            if (m_recoResult.empty() || m_bFullMode) {
                m_streamState = STREAM_STATE_IDLE;
                end = stopStreamCloudReqLocked(3);
                events.push_back({AISDK_CMD_VOICE_TIMEOUT, plainEvent(1), ""});
            } else {
                const std::string debug = buildDebugLog({}, static_cast<int>(wallMs() - m_startMs));
                events.push_back({AISDK_CMD_VOICE_SPEECH_END, plainEvent(0), ""});
                events.push_back(
                    {AISDK_CMD_VOICE_RESULT, buildJsonResponse(0, 0, m_recoResult, 1, debug), ""});
                m_bSpeechEnded = true;
                m_streamState = STREAM_STATE_IDLE;
                end = stopStreamCloudReqLocked(0);
            }
        } else if (m_streamState == STREAM_STATE_RECOGNIZING) {
            // Only while recognizing: audio arriving in STOPPING or THINKING is not uploaded, but
            // still goes on to the wake-up thread and the volume report below.
            m_strStreamAudioCache += buffer;
            // Until the cloud has opened the stream the cache keeps growing;
            // the first packet then carries all of it.
            if (m_recoThread->isRecognizing() &&
                static_cast<int>(m_strStreamAudioCache.size()) >= m_audioPacketSize.load()) {
                // With a packet size of 3200 and chunks of 1280 bytes, the cache reaches 1280,
                // 2560, 3840: the third call queues all 3840 as one packet. inputData copies the
                // string, so it can be cleared.
                m_recoThread->inputData(m_strStreamAudioCache);
                m_strStreamAudioCache.clear();
            }
        }
    }
    if (timedOut) {
        QIF_LOG_INFO << m_name << " online recognize session time out" << std::endl;
        // The lock must be free here. stopRecognize() waits for the thread, whose
        // onStreamRecognizeStopped() takes m_sessionMutex, so holding it would stall both until
        // the wait runs out. Stopping first lets the thread finish its current packet before the
        // end request goes out.
        m_recoThread->stopRecognize();
        stopStreamCloudReq(end);
        raise(events, userData, userDataLen);
        return 0;
    }
    WakeupRecognizeThread *wakeup = WakeupManager::getInstance()->getWakeupThread();
    if (wakeup != nullptr && wakeup->isRecognizing()) {
        wakeup->inputData(static_cast<void *>(this), buffer);
    }
    if (m_bVolumeReport.load()) {
        onCallback(AISDK_CMD_VOICE_VOLUME,
                   buildJsonResponse(0, 0, std::to_string(calculateVolume(data, len)), 0, ""),
                   userData, userDataLen);
    }
    return 0;
}

int VoiceOnlineManager::stop()
{
    if (int rc = checkValid("stop")) {
        return rc;
    }
    std::vector<Event> events;
    bool getResult = false;
    bool ended = false;
    uint64_t generation;
    void *userData;
    int userDataLen;
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        if (m_streamState == STREAM_STATE_IDLE) {
            QIF_LOG_DEBUG << m_name << " Online recognize is not started!" << std::endl;
            return kNotStarted;
        }
        generation = m_generation;
        userData = m_userData;
        userDataLen = m_userDataLen;
        // m_bSpeechEnded makes speech end a one-time event: if the local detector has already
        // raised it, stop() does not repeat it.
        if (!m_bSpeechEnded) {
            m_bSpeechEnded = true;
            events.push_back({AISDK_CMD_VOICE_SPEECH_END, plainEvent(0), ""});
        }
        // No session id means the cloud has not opened the stream, so there is no answer to ask
        // for: the session closes with an empty final result.
        if (m_sessionId.empty()) {
            m_streamState = STREAM_STATE_IDLE;
            ended = true;
            const std::string debug = buildDebugLog({}, static_cast<int>(wallMs() - m_startMs));
            events.push_back({AISDK_CMD_VOICE_RESULT, buildJsonResponse(0, 0, "", 1, debug), ""});
        } else if (m_streamState == STREAM_STATE_THINKING) {
            QIF_LOG_DEBUG << m_name << "No need to handstop stop, already got reco result."
                          << std::endl;
        } else {
            m_handStopMs = wallMs();
            m_streamState = STREAM_STATE_STOPPING;
            getResult = true;
        }
    }
    if (ended) {
        // Hands the wake-up input back; the thread has not started.
        m_recoThread->stopRecognize();
    }
    // Raised before the exchange below, so the host learns of the end of speech without waiting
    // for the upload of the leftover audio.
    raise(events, userData, userDataLen);
    if (getResult) {
        m_recoThread->stopRecognizeAndGetResult();
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        // Restarts both timeouts after the exchange, so the wait for the answer gets its full
        // time. Skipped if an event handler or another thread has begun a new session.
        if (generation == m_generation) {
            m_releaseRefMs = m_silenceRefMs = voiceNowMs();
        }
    }
    return 0;
}

int VoiceOnlineManager::cancel()
{
    if (int rc = checkValid("cancel")) {
        return rc;
    }
    bool running;
    StreamRequest end;
    void *userData;
    int userDataLen;
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        if (m_streamState == STREAM_STATE_IDLE) {
            QIF_LOG_DEBUG << m_name << " Online recognize is not started!" << std::endl;
            return kNotStarted;
        }
        userData = m_userData;
        userDataLen = m_userDataLen;
        // A full-mode session already waiting for its answer is left running.
        running = m_streamState != STREAM_STATE_THINKING;
        if (running) {
            m_streamState = STREAM_STATE_IDLE;
            end = stopStreamCloudReqLocked(1);
        }
    }
    if (running) {
        m_recoThread->stopRecognize();
        stopStreamCloudReq(end);
    }
    onCallback(AISDK_CMD_VOICE_STOPPED, buildJsonResponse(0, 0, "", 1, ""), userData, userDataLen);
    return 0;
}

void VoiceOnlineManager::clear()
{
    bool running;
    StreamRequest end;
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        running = m_streamState != STREAM_STATE_IDLE;
        if (running) {
            // Unlike cancel(), this also ends a THINKING session, but without an end request for
            // it.
            const bool streaming = m_streamState != STREAM_STATE_THINKING;
            m_streamState = STREAM_STATE_IDLE;
            if (streaming) {
                end = stopStreamCloudReqLocked(1);
            }
        }
    }
    if (running) {
        // The thread must not go on sending for a session that is gone.
        m_recoThread->stopRecognize();
        stopStreamCloudReq(end);
    }
    // Locked a second time, because the thread had to be stopped with the lock free; the idle
    // state set above already turns late packets away in between.
    std::lock_guard<std::mutex> guard(m_sessionMutex);
    resetSessionLocked();
}

void VoiceOnlineManager::onConfigChanged(int key, std::string value)
{
    const int number = decimal(value);
    switch (key) {
    case AISDK_CONFIG_ONLINE_TIMEOUT: {
        // The timeouts are session data, so they change under the lock and act on the running
        // session; the next start() sets them anew.
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        m_onlineTimeout = number;
        break;
    }
    case AISDK_CONFIG_VOLUME_REPORT:
        m_bVolumeReport = value == "1";
        break;
    case AISDK_CONFIG_LANGUAGE:
        AILCSDK::setLanguageType(number);
        break;
    case AISDK_CONFIG_SAVE_SPEECH:
        m_bSaveSpeech = value == "1";
        break;
    case AISDK_CONFIG_SILENCE_TIMEOUT: {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        m_silenceTimeout = number;
        break;
    }
    case AISDK_CONFIG_VAD_SILENCE_TIME:
        // Applies to requests sent from now on and to the next Voice_start; a running local
        // detector keeps its old value.
        m_vadSilenceTime = number;
        break;
    case AISDK_CONFIG_LOCAL_VAD_END:
        m_bLocalVadEnd = number == 1;
        break;
    case AISDK_CONFIG_AUDIO_PACKET_SIZE:
        m_audioPacketSize = number;
        break;
    case AISDK_CONFIG_VOICE_ENV:
        AILCSDK::setVoiceModuleEnvType(number);
        break;
    default:
        // 6003 is not read: start flag bit 1 decides the cloud end-of-speech.
        break;
    }
}

int VoiceOnlineManager::voiceInputVoiceData(int64_t handle, const std::string &in, std::string &out)
{
    char *buffer = nullptr;
    int length = 0;
    // The cast only fits the C signature; the front end copies from the data and does not write to
    // it.
    const int r = Voice_charInputVoiceData(handle, const_cast<char *>(in.data()),
                                           static_cast<int>(in.size()), &buffer, &length);
    if (buffer != nullptr) {
        out.assign(buffer, length > 0 ? static_cast<size_t>(length) : 0);
        // delete[] matches the new char[] in VoiceManager::inputVoiceData. The encoder's buffer in
        // voiceEncodeVoiceData goes to free() instead; the two must not be swapped.
        delete[] buffer;
    }
    return r;
}

int VoiceOnlineManager::voiceEncodeVoiceData(int64_t handle, const std::string &in,
                                             std::string &out)
{
    char *buffer = nullptr;
    int length = 0;
    const int r = Voice_encodeVoiceData(handle, const_cast<char *>(in.data()),
                                        static_cast<int>(in.size()), &buffer, &length);
    if (buffer != nullptr) {
        if (length > 0) {
            out.assign(buffer, static_cast<size_t>(length));
        }
        free(buffer);
    }
    return r;
}

int VoiceOnlineManager::onStreamRecognizeStarted()
{
    bool idle;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        idle = m_streamState == STREAM_STATE_IDLE;
        generation = m_generation;
    }
    // On this thread stopRecognize() only queues STOP at the front; it runs after this callback
    // has returned its failure as the reply to START.
    if (idle) {
        // The session ended before its stream opened: no detector for it.
        m_recoThread->stopRecognize();
        return kFrontEndFailed;
    }
    const int64_t handle = m_voiceOnlineHandle.load();
    const int r = Voice_start(handle, m_vadSilenceTime.load());
    const std::string text = frontEndText("Voice_start", handle, r);
    QIF_LOG_DEBUG << m_name << text << std::endl;
    if (r == 0) {
        return 0;
    }
    StreamRequest end;
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        // Voice_start ran without the lock; if a new session has begun, it must not be set idle
        // for the old one's failure.
        if (generation != m_generation) {
            return kFrontEndFailed;
        }
        m_streamState = STREAM_STATE_IDLE;
        end = stopStreamCloudReqLocked(5);
    }
    m_recoThread->stopRecognize();
    stopStreamCloudReq(end);
    report("Voice_start", 3, kFrontEndFailed, text);
    return kFrontEndFailed;
}

int VoiceOnlineManager::onStreamRecognizeStopped()
{
    const int64_t handle = m_voiceOnlineHandle.load();
    // Releases the detector and encoder on the thread that uses them, because VoiceManager has no
    // lock of its own.
    const int r = Voice_cancel(handle);
    if (r != 0) {
        report("Voice_cancel", 3, kFrontEndFailed, frontEndText("Voice_cancel", handle, r));
    }
    std::lock_guard<std::mutex> guard(m_sessionMutex);
    closeDumpFilesLocked();
    return 0;
}

int VoiceOnlineManager::endOnSendFailure(const char *name, const char *prefix, int ret,
                                         uint64_t generation)
{
    StreamRequest end;
    void *userData;
    int userDataLen;
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        // Only the session that failed is ended, and only once: if it is idle or replaced, another
        // path has already dealt with it.
        if (generation != m_generation || m_streamState == STREAM_STATE_IDLE) {
            return ret;
        }
        userData = m_userData;
        userDataLen = m_userDataLen;
        m_streamState = STREAM_STATE_IDLE;
        end = stopStreamCloudReqLocked(4);
    }
    const std::string message = prefix + std::to_string(ret);
    QIF_LOG_ERROR << m_name << message << std::endl;
    m_recoThread->stopRecognize();
    stopStreamCloudReq(end);
    onCallback(AISDK_CMD_VOICE_ERROR, buildErrorResponse(kSendFailed, message), userData,
               userDataLen);
    report(name, 3, kSendFailed, message);
    return ret;
}

int VoiceOnlineManager::onSendStreamAudioData(std::string &audio)
{
    uint64_t generation;
    bool feed;
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        if (m_streamState == STREAM_STATE_IDLE) {
            QIF_LOG_DEBUG << "onSendStreamAudioData is not recognizing, return..." << std::endl;
            return -1;
        }
        if (m_bSaveSpeech && !audio.empty()) {
            appendInternalDumpLocked(audio);
        }
        generation = m_generation;
        // The detector is fed until speech starts, and afterwards only with local end detection
        // on. When it is skipped r stays -1, which triggers neither event below.
        feed = m_bLocalVadEnd.load() || !m_bSpeechStarted;
    }
    const int64_t handle = m_voiceOnlineHandle.load();
    int r = -1;
    if (feed) {
        std::string unused;
        r = voiceInputVoiceData(handle, audio, unused);
    }
    std::vector<Event> events;
    bool getResult = false;
    void *userData;
    int userDataLen;
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        if (generation != m_generation) {
            return -1;
        }
        userData = m_userData;
        userDataLen = m_userDataLen;
        // -1 means still waiting, so the first 0 or 1 marks the start of speech. Both timeouts now
        // count from this moment instead of from start().
        if (!m_bSpeechStarted && r >= 0) {
            m_releaseRefMs = m_silenceRefMs = voiceNowMs();
            m_bSpeechStarted = true;
            events.push_back({AISDK_CMD_VOICE_SPEECH_START, plainEvent(0), ""});
        }
        // The host may have called stop() meanwhile; the state and m_bSpeechEnded then keep the
        // end from being raised and requested twice.
        if (m_bLocalVadEnd.load() && !m_bSpeechEnded && r == 1 &&
            m_streamState == STREAM_STATE_RECOGNIZING) {
            m_bSpeechEnded = true;
            events.push_back({AISDK_CMD_VOICE_SPEECH_END, plainEvent(0), ""});
            m_streamState = STREAM_STATE_STOPPING;
            getResult = true;
        }
    }
    raise(events, userData, userDataLen);
    if (getResult) {
        // From this thread: queued ahead of the audio, handled after this packet.
        m_recoThread->stopRecognizeAndGetResult();
    }
    std::string payload;
    // Audio is uploaded whatever the detector said, including packets from before speech. STOPPING
    // still lets this packet through sendAudioPacket, which refuses only an idle or replaced
    // session.
    if (speexUpload()) {
        const int n = voiceEncodeVoiceData(handle, audio, payload);
        if (n != 0) {
            const std::string message = " encode audio data failed! ret: " + std::to_string(n);
            QIF_LOG_ERROR << m_name << message << std::endl;
            report("onSendStreamAudioData", 3, kEncodeFailed, message);
            // Costs only this packet: the session goes on and the counters do not move.
            return n;
        }
    } else {
        payload = audio;
    }
    int ret = 0;
    if (!sendAudioPacket(payload, generation, ret)) {
        return -1;
    }
    if (ret != 0) {
        return endOnSendFailure("onSendStreamAudioData", " send audio data failed! ret: ", ret,
                                generation);
    }
    return 0;
}

// Returns false if the session is gone and nothing was sent; otherwise true, with the result of
// the send in ret. Callers must check both.
bool VoiceOnlineManager::sendAudioPacket(const std::string &payload, uint64_t generation, int &ret)
{
    StreamRequest request;
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        if (generation != m_generation || m_streamState == STREAM_STATE_IDLE) {
            return false;
        }
        request = prepareRequestLocked(2, payload, m_packetCount, m_sentBytes, 0);
    }
    ret = sendStreamCloudReq(request);
    if (ret != 0) {
        return true;
    }
    std::lock_guard<std::mutex> guard(m_sessionMutex);
    if (generation == m_generation) {
        // Advanced only after a successful send, and in uploaded bytes, so in encoded size for
        // Speex. Payloads of 640 and 700 bytes go out as order 0, offset 0 and order 1, offset
        // 640; the next gets order 2, offset 1340.
        ++m_packetCount;
        m_sentBytes += static_cast<int>(payload.size());
    }
    return true;
}

int VoiceOnlineManager::onGetStreamRecognizeResult()
{
    const std::string leftover = m_recoThread->getAudioBufferData();
    const int64_t handle = m_voiceOnlineHandle.load();
    uint64_t generation;
    void *userData;
    int userDataLen;
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        generation = m_generation;
        userData = m_userData;
        userDataLen = m_userDataLen;
        if (m_streamState == STREAM_STATE_IDLE) {
            // Cancelled meanwhile: its end of audio is already on its way.
            Voice_cancel(handle);
            return 0;
        }
        if (m_bSaveSpeech && !leftover.empty()) {
            appendInternalDumpLocked(leftover);
        }
    }
    if (!leftover.empty()) {
        QIF_LOG_DEBUG << "sendNext after stop, pack all left data, size: " << leftover.size()
                      << std::endl;
        std::string payload;
        bool send = true;
        if (speexUpload()) {
            if (voiceEncodeVoiceData(handle, leftover, payload) != 0) {
                const std::string message =
                    " encode data error audioData.size" + std::to_string(leftover.size());
                QIF_LOG_ERROR << m_name << message << std::endl;
                onCallback(AISDK_CMD_VOICE_ERROR, buildErrorResponse(kEncodeFailed, message),
                           userData, userDataLen);
                report("onGetStreamRecognizeResult", 3, kEncodeFailed, message);
                // The leftover is lost, but the end request below still goes out so that the cloud
                // can finish with what it has.
                send = false;
            }
        } else {
            // PCM upload sends the leftover as it is, like every other packet.
            payload = leftover;
        }
        int ret = 0;
        if (send && !sendAudioPacket(payload, generation, ret)) {
            Voice_cancel(handle);
            return 0;
        }
        if (ret != 0) {
            Voice_cancel(handle);
            return endOnSendFailure("onGetStreamRecognizeResult",
                                    " send audio data failed! ret: ", ret, generation);
        }
    }
    // Comes after the leftover is encoded, because Voice_cancel releases the encoder. The early
    // returns above call it too: after GET_RESULT the thread counts as idle, so a later STOP no
    // longer reaches onStreamRecognizeStopped().
    Voice_cancel(handle);
    StreamRequest end;
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        if (generation != m_generation || m_streamState == STREAM_STATE_IDLE) {
            return 0;
        }
        // Built directly because stopStreamCloudReqLocked works only on an idle session, and this
        // one still awaits its answer. After three packets of 640 bytes it carries order 3, offset
        // 1920.
        end = prepareRequestLocked(3, "", m_packetCount, m_sentBytes, 0);
    }
    const int ret = sendStreamCloudReq(end);
    if (ret != 0) {
        return endOnSendFailure("onGetStreamRecognizeResult",
                                " send stop recognize request failed! ret: ", ret, generation);
    }
    std::lock_guard<std::mutex> guard(m_sessionMutex);
    closeDumpFilesLocked();
    return 0;
}

void VoiceOnlineManager::onWakeupRecognizeStarted() {}

void VoiceOnlineManager::onWakeupRecognizeStopped() {}

void VoiceOnlineManager::onWakeupRecognized(std::string &, int)
{
    StreamRequest end;
    void *userData;
    int userDataLen;
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        // Unlike cancel(), a wake word ends a THINKING session as well.
        if (m_streamState == STREAM_STATE_IDLE) {
            return;
        }
        QIF_LOG_INFO << "Wakeup is recognized, stop online recognize!" << std::endl;
        userData = m_userData;
        userDataLen = m_userDataLen;
        m_streamState = STREAM_STATE_IDLE;
        end = stopStreamCloudReqLocked(6);
    }
    m_recoThread->stopRecognize();
    stopStreamCloudReq(end);
    // Code 1 tells a wake word from the host's cancel.
    onCallback(AISDK_CMD_VOICE_STOPPED, buildJsonResponse(0, 1, "", 1, ""), userData, userDataLen);
}

std::vector<int16_t> VoiceOnlineManager::toPcmData(const char *data, int len)
{
    std::vector<int16_t> samples;
    // The bound leaves out an odd last byte: 5 bytes give 2 samples.
    for (int i = 0; i + 1 < len; i += 2) {
        samples.push_back(getInt16_t(data + i, 2, false));
    }
    return samples;
}

int16_t VoiceOnlineManager::getInt16_t(const char *data, int len, bool bigEndian)
{
    if (len < 2) {
        return 0;
    }
    const uint8_t first = static_cast<uint8_t>(data[0]);
    const uint8_t second = static_cast<uint8_t>(data[1]);
    // Combined unsigned, then reinterpreted: little-endian bytes 34 12 give 0x1234, and FF FF
    // gives -1.
    const uint16_t value = bigEndian ? static_cast<uint16_t>((first << 8) | second)
                                     : static_cast<uint16_t>((second << 8) | first);
    return static_cast<int16_t>(value);
}

int VoiceOnlineManager::calculateVolume(const char *data, int len)
{
    try {
        const std::vector<int16_t> samples = toPcmData(data, len);
        const int count = len / 2;
        int mean = 0;
        // Each term is abs(s) / count, and the sum is cut to an int after every addition: 100
        // samples of 150 add 1.5 each but end at 100, not 150.
        for (int16_t s : samples) {
            // Truncated at every step, as the volume scale was calibrated.
            mean = static_cast<int>(std::abs(static_cast<double>(s)) / count + mean);
        }
        if (mean < 30) {
            return 0;
        }
        if (mean >= 16384) {
            return 32;
        }
        // Linear above the floor of 30: a mean of 8000 gives 7970 / 12737 * 32 = 20.02, returned
        // as 20.
        return static_cast<int>((mean - 30) / 12737.0 * 32);
    } catch (const std::exception &e) {
        QIF_LOG_ERROR << "calculate volume exception: " << e.what() << std::endl;
        return 0;
    }
}

} // namespace AISDK
