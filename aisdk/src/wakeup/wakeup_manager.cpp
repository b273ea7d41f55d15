/*
 * Puts the wake-word engine behind one process-wide manager. init() checks the model folder, loads
 * the library, creates the handle and launches the wake-up thread; start() stores the host's user
 * data and asks that thread to listen, and audio is copied into its queue. The thread's notices
 * come back through the callback methods and leave through raise(). Until init() has stored a
 * handle, start(), inputVoiceData() and cancel() only return 2. One mutex serialises init, the
 * other guards the user data.
 */
#include "wakeup/wakeup_manager.h"

#include <sys/stat.h>

#include "report/error_report_manager.h"
#include "util/LogUtil.h"
#include "util/ku_file.h"
#include "utils/aisdk_util.h"
#include "wakeup/embed_voice.h"

namespace AISDK {

namespace {

// Values returned to the host. Some share a number with the events below but not its meaning: a
// returned 7001 says listening was not started, while event 7001 carries a recognised word.
const int kBadArgument = 9;
const int kRefused = 3;
const int kNotInitialised = 2;
const int kPathOrEngineError = 7002;
const int kLibraryMissing = 7003;
const int kNotStarted = 7001;

const int CMD_WAKEUP_STARTED = 7000;
const int CMD_WAKEUP_RECOGNIZED = 7001;
const int CMD_WAKEUP_ERROR = 7002;
const int CMD_WAKEUP_STOPPED = 7003;
const int kEngineErrorCode = 7000;

// The process-wide manager while it lives, for the exit stop.
std::atomic<WakeupManager *> g_instance{nullptr};

void report(int level, int code, const std::string &message)
{
    QIF_LOG_ERROR << message << std::endl;
    ErrorReportManager::getInstance()->reportError("wakeup", "init", level, code, message);
}

} // namespace

WakeupManager *WakeupManager::getInstance()
{
    static WakeupManager manager;
    return &manager;
}

void WakeupManager::shutdownInstance()
{
    if (WakeupManager *manager = g_instance.load()) {
        manager->shutdown();
    }
}

WakeupManager::WakeupManager() : m_name("[WakeupManager]"), m_thread(new WakeupRecognizeThread)
{
    clear();
    g_instance = this;
}

WakeupManager::~WakeupManager()
{
    // Unpublished first, so a shutdownInstance() that follows finds null. The thread is joined
    // before it is released, because it calls back into this object.
    g_instance = nullptr;
    shutdown();
    m_thread.reset();
}

void WakeupManager::shutdown()
{
    m_thread->exit();
    m_thread->joinStarted();
}

void WakeupManager::clear()
{
    std::lock_guard<std::mutex> guard(_contextMutex);
    BaseAIManager::clear();
}

void WakeupManager::onConfigChanged(int, std::string) {}

bool WakeupManager::initialised()
{
    return m_voiceOfflineHandle != 0 && Embed_isLibraryLoaded();
}

int WakeupManager::init(const char *modelDir)
{
    std::lock_guard<std::mutex> guard(_initMutex);
    // A repeated init answers 0 without looking at modelDir; the first handle stays in use.
    if (m_voiceOfflineHandle != 0) {
        return 0;
    }
    QIF_LOG_INFO << "WakeupManager " << __func__ << " enter" << std::endl;
    if (modelDir == nullptr) {
        report(1, kBadArgument, "model path is NULL");
        return kBadArgument;
    }
    if (!qif::KU_File::isFileExist(modelDir, S_IFDIR)) {
        report(1, kBadArgument, std::string("model path error") + modelDir);
        return kPathOrEngineError;
    }
    if (!Embed_loadLibrary()) {
        report(3, kRefused, "load wakeup library failed!");
        return kLibraryMissing;
    }
    const long long handle = Embed_create(modelDir);
    if (handle == 0) {
        report(3, kRefused, "create so handle error");
        return kPathOrEngineError;
    }
    m_voiceOfflineHandle = handle;
    // Handle, callback and error handler are all in place before launch(), since the new thread
    // reads them without a lock of its own.
    m_thread->init(handle, this);
    m_thread->setWakeupModuleCallback(this);
    m_thread->setEngineErrorHandler([this] { onEngineInputError(); });
    try {
        m_thread->launch();
    } catch (const qif::KU_ThreadThreadControl_Exception &e) {
        QIF_LOG_ERROR << "init - KU_ThreadThreadControl_Exception :" << e.getErrCode() << " "
                      << e.what() << std::endl;
        return kRefused;
    }
    QIF_LOG_INFO << "m_voiceOfflineHandle: " << handle << std::endl;
    return 0;
}

int WakeupManager::start(void *userData, int userDataLen, int flags)
{
    QIF_LOG_INFO << "start" << std::endl;
    if (!initialised()) {
        QIF_LOG_WARN << "Manager is not initialized!" << std::endl;
        return kNotInitialised;
    }
    {
        // Stored before the thread is asked to start, so the started event already carries this
        // call's user data.
        std::lock_guard<std::mutex> guard(_contextMutex);
        // The base's clear() is called directly: this class's own takes _contextMutex, which is
        // already held here and is not recursive.
        BaseAIManager::clear();
        m_userData = userData;
        m_userDataLen = userDataLen;
        m_flags = flags;
        m_seq = getSeq();
    }
    // Drops another source's claim on the audio input. The manager needs no claim, being the owner
    // passed to init().
    m_thread->releaseInputControl();
    return m_thread->startRecognize();
}

int WakeupManager::inputVoiceData(char *data, int len)
{
    if (!initialised()) {
        QIF_LOG_WARN << "Manager is not initialized!" << std::endl;
        return kNotInitialised;
    }
    if (!m_thread->isRecognizing()) {
        QIF_LOG_WARN << "Wakeup recognize is not started!" << std::endl;
        return kNotStarted;
    }
    // Copies exactly len bytes, zero bytes included, so the host may reuse its buffer after the
    // return.
    std::string pcm(data, len);
    return m_thread->inputData(this, pcm);
}

int WakeupManager::cancel()
{
    QIF_LOG_INFO << "cancel" << std::endl;
    if (!initialised()) {
        return kNotInitialised;
    }
    if (!m_thread->isRecognizing()) {
        QIF_LOG_WARN << "Wakeup recognize is not started!" << std::endl;
        return kNotStarted;
    }
    return m_thread->stopRecognize();
}

WakeupRecognizeThread *WakeupManager::getWakeupThread()
{
    return m_thread.get();
}

// Copies the user data under the lock and calls out after releasing it, so a start() made from
// inside the callback does not block on _contextMutex.
void WakeupManager::raise(int cmd, const std::string &data)
{
    void *userData;
    int userDataLen;
    {
        std::lock_guard<std::mutex> guard(_contextMutex);
        userData = m_userData;
        userDataLen = m_userDataLen;
    }
    onCallback(cmd, data, userData, userDataLen);
}

void WakeupManager::onWakeupRecognizeStarted()
{
    raise(CMD_WAKEUP_STARTED, buildJsonResponse(0, 0, "", 0, ""));
}

void WakeupManager::onWakeupRecognizeStopped()
{
    raise(CMD_WAKEUP_STOPPED, buildJsonResponse(0, 0, "", 1, ""));
}

void WakeupManager::onWakeupRecognized(std::string &word, int wakeupTimeMs)
{
    raise(CMD_WAKEUP_RECOGNIZED, buildJsonResponse(0, 0, word, wakeupTimeMs, 1, ""));
}

void WakeupManager::onEngineInputError()
{
    raise(CMD_WAKEUP_ERROR, buildErrorResponse(kEngineErrorCode, "embed InputVoiceData error"));
}

} // namespace AISDK
