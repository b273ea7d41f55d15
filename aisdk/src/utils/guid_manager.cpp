/*
 * Loads the device's GUID from a file, requests one from the cloud when only the default is known,
 * and saves what arrives. ConfigHelper::init calls loadGuidFromPath, then init, then
 * reqGUIDIfNeeded. The reply comes through GuidCallback: a good GUID is set and written to disk,
 * while a failure starts a delayed task that asks again. Separate mutexes guard the texts, the
 * retry task with its delay, and the storing of a GUID.
 */
#include "utils/guid_manager.h"

#include <pthread.h>

#include <vector>

#include "report/error_report_manager.h"
#include "util/LogUtil.h"
#include "util/ku_common.h"
#include "util/ku_file.h"
#include "util/ku_storage.h"

namespace {

const int kFirstRetryDelayMs = 10000;
// Repeated failures wait 10, 20, 40 and so on up to 2560 seconds, then 5120, and 3600 from then
// on.
const int kLongestRetryDelayMs = 3600000;
const size_t kLongestGuid = 64;

std::vector<std::string> splitPaths(const std::string &pathList)
{
    return qif::KU_Common::sepstr(pathList, "|", false);
}

} // namespace

const std::string GuidManager::DEFAULT_GUID = "00000000000000000000000000000000";
// Read and changed with m_taskMutex held.
int GuidManager::s_retryDelayMs = kFirstRetryDelayMs;

GuidManager *GuidManager::getInstance()
{
    // Never destroyed: replies and the retry task may run while the process exits.
    static GuidManager *manager = new GuidManager();
    return manager;
}

GuidManager::GuidManager() {}

GuidManager::~GuidManager()
{
    shutdown();
}

void GuidManager::shutdown()
{
    std::lock_guard<std::mutex> guard(m_taskMutex);
    dropRetryTaskLocked();
}

// Accepts 1 to 64 printable ASCII characters without spaces, so a file ending in a line break is
// refused. Bytes above 127 fail either way: they are negative where char is signed and above '~'
// where it is not.
bool GuidManager::isAcceptableGuid(const std::string &guid)
{
    if (guid.empty() || guid.size() > kLongestGuid) {
        return false;
    }
    for (char c : guid) {
        if (c <= ' ' || c > '~') {
            return false;
        }
    }
    return true;
}

void GuidManager::init(const std::string &package)
{
    std::lock_guard<std::mutex> guard(m_textMutex);
    m_package = package;
}

// Tries the paths in order and takes the first acceptable GUID. When none is found the default
// comes back, which makes reqGUIDIfNeeded send a request.
std::string GuidManager::loadGuidFromPath(const std::string &pathList)
{
    {
        std::lock_guard<std::mutex> guard(m_textMutex);
        m_filePath = pathList;
    }
    for (const std::string &path : splitPaths(pathList)) {
        const std::string guid = qif::KU_File::load2str(path);
        if (guid.empty()) {
            continue;
        }
        if (!isAcceptableGuid(guid)) {
            QIF_LOG_ERROR << "loadGuidFromPath ignores a malformed guid in " << path << std::endl;
            continue;
        }
        QIF_LOG_DEBUG << "loadGuidFromPath load local guid: " << guid << std::endl;
        return guid;
    }
    return DEFAULT_GUID;
}

std::string GuidManager::getCurrentGUID()
{
    return AILCSDK::getGUID();
}

bool GuidManager::isGUIDValid()
{
    return AILCSDK::getGUID() != DEFAULT_GUID;
}

void GuidManager::setCurrentGUID(std::string guid)
{
    // A reply thread and a host thread may set GUIDs at once: the one left
    // current is the one the file holds.
    std::lock_guard<std::mutex> store(m_storeMutex);
    AILCSDK::setGUID(guid);
    std::string pathList;
    {
        std::lock_guard<std::mutex> guard(m_textMutex);
        pathList = m_filePath;
    }
    for (const std::string &path : splitPaths(pathList)) {
        const std::string dir = qif::KU_File::extractFilePath(path);
        QIF_LOG_DEBUG << "setCurrentGUID ,Filepath=" << dir << std::endl;
        // Only the first path whose directory exists or can be made is written.
        if (qif::KU_File::makeDirRecursive(dir, 0755)) {
            // Replaced whole: a reader or a power cut never sees half a GUID.
            if (!qif::KU_Storage::writeFileAtomically(path, guid, 0644)) {
                QIF_LOG_ERROR << "setCurrentGUID could not write " << path << std::endl;
            }
            return;
        }
    }
}

// The default also replaces the GUID in the file, so a restart does not bring the old one back.
void GuidManager::clearCurrentGUID()
{
    setCurrentGUID(DEFAULT_GUID);
}

void GuidManager::reqGUIDIfNeeded()
{
    request(true);
}

void GuidManager::reqGUID()
{
    request(false);
}

void GuidManager::request(bool onlyIfNeeded)
{
    const char *const name = onlyIfNeeded ? "reqGUIDIfNeeded" : "reqGUID";
    std::string package;
    {
        std::lock_guard<std::mutex> guard(m_textMutex);
        package = m_package;
    }
    const std::string xua = AILCSDK::getXua();
    // No retry is planned here; the next request needs a new call.
    if (package.empty() || xua.empty()) {
        QIF_LOG_ERROR << name << " m_package or m_xua is empty return! package: " << package
                      << ", xua: " << xua << std::endl;
        return;
    }
    if (onlyIfNeeded) {
        const std::string guid = AILCSDK::getGUID();
        if (guid != DEFAULT_GUID) {
            QIF_LOG_INFO << "reqGUIDIfNeeded current guid: " << guid << ", no need to request. "
                         << std::endl;
            return;
        }
        QIF_LOG_INFO << "reqGUIDIfNeeded current guid: " << guid << ", request guid. " << std::endl;
    } else {
        QIF_LOG_INFO << "reqGUID force request guid. " << std::endl;
    }
    // The outcome arrives through the callback; the send result is not used.
    AILCSDK::reqAIGuid("requestidforguid", "", package, xua, "", "", "",
                       qif::KU_AutoPtr<AILCSDK::GuidResponseCallback>(new GuidCallback()));
}

// Call with m_taskMutex held. cancel waits for the task's thread to end, except when that thread
// is the caller.
void GuidManager::dropRetryTaskLocked()
{
    if (!m_retryTask) {
        return;
    }
    m_retryTask->cancel();
    // A task cannot delete itself while its own thread still runs it.
    if (pthread_equal(m_retryTask->getThreadControl().id(), pthread_self())) {
        // The object is parked so that it outlives its running callback; onGuidFailure frees it
        // later from another thread.
        m_finishedTask = std::move(m_retryTask);
    } else {
        m_retryTask.reset();
    }
}

void GuidManager::onGuidSuccess(const std::string &guid, int code, const std::string &)
{
    // Handled before the lock is taken, because onGuidFailure locks m_taskMutex itself. A
    // malformed GUID thus leads to a retry like a failed request.
    if (code == 0 && !isAcceptableGuid(guid)) {
        QIF_LOG_ERROR << "req guid refused a malformed guid of " << guid.size() << " bytes"
                      << std::endl;
        onGuidFailure();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_taskMutex);
        dropRetryTaskLocked();
        // A nonzero code leaves the current GUID and the retry delay as they are.
        if (code != 0) {
            return;
        }
        s_retryDelayMs = kFirstRetryDelayMs;
    }
    // Runs after m_taskMutex is released, so the file write does not hold up other replies.
    setCurrentGUID(guid);
}

void GuidManager::onGuidFailure()
{
    std::lock_guard<std::mutex> guard(m_taskMutex);
    // Dropping the earlier task first leaves at most one retry pending, however many failures
    // arrive.
    dropRetryTaskLocked();
    QIF_LOG_DEBUG << "onGuidFailure failed, retry request guid in " << s_retryDelayMs / 1000
                  << " seconds." << std::endl;
    if (m_finishedTask && !pthread_equal(m_finishedTask->getThreadControl().id(), pthread_self())) {
        m_finishedTask.reset();
    }
    m_retryTask.reset(new FutureTask(s_retryDelayMs, this, nullptr));
    m_retryTask->start();
    // The doubling is tested before it is applied, so one step passes the hour.
    s_retryDelayMs =
        s_retryDelayMs >= kLongestRetryDelayMs ? kLongestRetryDelayMs : s_retryDelayMs * 2;
}

// Asks only if still needed: a GUID that was set during the wait makes the retry end without a
// request.
void GuidManager::onTaskCallback(void *)
{
    reqGUIDIfNeeded();
}

void GuidCallback::onResponseSuccess(dunvale::PickGuidResp resp, const std::string &reqId)
{
    QIF_LOG_DEBUG << " req guid success guid=" << resp.sGuid << " reqID=" << reqId << std::endl;
    GuidManager::getInstance()->onGuidSuccess(resp.sGuid, resp.iRetCode, resp.sMessage);
}

void GuidCallback::onResponseFail(int errCode, const std::string &reqId)
{
    const std::string text =
        " req guid failed errCode=" + std::to_string(errCode) + " reqID=" + reqId;
    QIF_LOG_ERROR << text << std::endl;
    AISDK::ErrorReportManager::getInstance()->reportError("common", "reqGuid", 3, 6, text);
    GuidManager::getInstance()->onGuidFailure();
}
