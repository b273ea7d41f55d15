/*
 * Turns one host text into a run of audio packets. reqTTS enters a context into m_requests under a
 * new id and sends the first text; answers come back through the callback class, and onCloudRsp
 * raises the packet and sends the next request under the same id until the run ends. The table
 * decides whether a run is alive: cancelling only removes the entry, and a late answer that finds
 * none is dropped. m_mutex guards the table and the context fields and is not recursive, so the
 * send and raise helpers, which lock it themselves, must be called without it.
 */
#include "tts/tts_online_manager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "interface/aisdk_common_api.h"
#include "report/error_report_manager.h"
#include "util/LogUtil.h"
#include "util/ku_common.h"
#include "util/ku_time_provider.h"
#include "utils/StringUtil.h"
#include "utils/aisdk_util.h"
#include "utils/config_helper.h"

namespace {

typedef std::lock_guard<std::mutex> Guard;

const int kEmptyText = 9;
const int kNoMemory = 3;
const int kSendFailed = 5;
const int kNetworkError = 6;
const int kTimeout = 7;
// Also passed by the callback to onCloudRspError as its code, so the comparison there depends on
// this value.
const int kServerError = 10;
const int kStreamedEngine = 5;

// atoi gives 0 for text that does not start with a number, so such a setting acts like "0".
int decimal(const std::string &value)
{
    return atoi(value.c_str());
}

int64_t exchangeNowMs()
{
    return qif::KU_TimeProvider::getInstance()->getNowMs();
}

} // namespace

// The result receiver of one cloud request of a run.
class VessaTTSCloudCallback : public AILCSDK::AITTSCallback {
  public:
    VessaTTSCloudCallback(AISDK::TTSOnlineManager *manager,
                          qif::KU_AutoPtr<AISDK::TTSRequestContext> context)
        : _manager(manager), _context(context)
    {
    }
    ~VessaTTSCloudCallback() override {}

    void onTTSSuccess(int ret, SmartService::AITTSResponse &rsp, const std::string &reqId) override
    {
        // An early way out for cancelled runs. The handlers look the id up again under the lock,
        // because a cancel can still come in between.
        if (!_manager->findRequest(reqId)) {
            QIF_LOG_DEBUG << "onTTSSuccess request gone, reqId: " << reqId << std::endl;
            return;
        }
        const std::string detail =
            " rsp.iRet: " + std::to_string(rsp.iRet) + ", message: " + rsp.sMessage;
        // Whatever the nonzero ret is, the host sees kServerError; the answer's own iRet and
        // message go only into the log and the error report.
        if (ret != 0) {
            _manager->onCloudRspError(kServerError, reqId, _context, detail);
            return;
        }
        _manager->onCloudRsp(rsp, reqId, _context);
    }

    void onTTSFail(int code, const std::string &reqId) override
    {
        if (!_manager->findRequest(reqId)) {
            QIF_LOG_DEBUG << "onTTSFail request gone, reqId: " << reqId << std::endl;
            return;
        }
        _manager->onCloudRspError(code, reqId, _context, " rsp.iRet: " + std::to_string(code));
    }

  private:
    AISDK::TTSOnlineManager *const _manager;
    qif::KU_AutoPtr<AISDK::TTSRequestContext> _context;
};

namespace AISDK {

TTSRequestContext::TTSRequestContext(void *userData, int userDataLen)
    : RequestContext(0, userData, userDataLen), m_iIndex(0), m_bIsEnd(false), m_bSplit(false),
      m_iFinishedPieces(0), m_iLanguage(0)
{
}

TTSOnlineManager *TTSOnlineManager::getInstance()
{
    static TTSOnlineManager manager;
    return &manager;
}

TTSOnlineManager::TTSOnlineManager() : m_iSplitLength(100), m_name("[TTSOnlineManager]")
{
    clear();
}

int TTSOnlineManager::init()
{
    return 0;
}

// Read once per run by reqTTS and kept in m_bSplit, so an engine change in mid-run does not alter
// how that run counts its pieces.
bool TTSOnlineManager::needSplitText()
{
    const int engine = decimal(ConfigHelper::getInstance()->value(AISDK_CONFIG_TTS_ENGINE));
    const bool split = engine == 0 || engine == 2;
    QIF_LOG_DEBUG << "needSplitText : " << engine << ", ret : " << split << std::endl;
    return split;
}

// Cuts by characters, not bytes: 250 characters give pieces of 100, 100 and 50, and exactly 200
// give two with no empty third. There is at least one piece, which reqTTS relies on when it reads
// m_pieces[0]; text that is not valid UTF-8 gives a single empty one.
std::vector<std::string> TTSOnlineManager::splitSubText(const std::string &text)
{
    std::vector<std::string> pieces;
    for (unsigned int start = 0;; start += m_iSplitLength) {
        std::string piece;
        const bool last = StringUtil::utf8_substr(text, start, m_iSplitLength, piece);
        QIF_LOG_DEBUG << "splitSubText tempString: " << piece << std::endl;
        pieces.push_back(piece);
        if (last) {
            return pieces;
        }
    }
}

int TTSOnlineManager::reqTTS(const std::string &text, void *userData, int userDataLen, int language)
{
    QIF_LOG_DEBUG << m_name << "reqTTS text length: " << text.size()
                  << ", userDataLen: " << userDataLen << std::endl;
    // Refused before an id is taken or an entry made, so the host gets only the return code and no
    // event.
    if (text.empty()) {
        return kEmptyText;
    }
    const std::string reqId = std::to_string(getSeq());
    qif::KU_AutoPtr<TTSRequestContext> context(new TTSRequestContext(userData, userDataLen));
    context->m_bSplit = needSplitText();
    context->m_iLanguage = language;
    std::string first = text;
    if (context->m_bSplit) {
        context->m_pieces = splitSubText(text);
        first = context->m_pieces[0];
    }
    QIF_LOG_DEBUG << "reqText : " << first << std::endl;
    {
        // The entry must be in the table before the send: an answer may arrive before reqTTS
        // returns, and without an entry it would be dropped.
        Guard guard(m_mutex);
        m_requests[reqId] = context;
    }
    int ret = 0;
    sendOrFail(reqId, first, context, &ret);
    return parseInternalRetValue(ret);
}

int TTSOnlineManager::sendTTSReq(const std::string &reqId, const std::string &text,
                                 qif::KU_AutoPtr<AILCSDK::AITTSCallback> callback,
                                 qif::KU_AutoPtr<TTSRequestContext> context)
{
    std::string sessionId;
    int index;
    int language;
    {
        // The fields are copied under the lock and the lock is released before the call to the
        // cloud layer; a result delivered inside that call would otherwise lock m_mutex a second
        // time.
        Guard guard(m_mutex);
        sessionId = context->m_strSessionId;
        index = context->m_iIndex;
        language = context->m_iLanguage;
    }
    QIF_LOG_DEBUG << "sendTTSReq text length: " << text.size() << ", sessionId: " << sessionId
                  << ", index: " << index << std::endl;
    return AILCSDK::reqTTS(reqId, text, callback, sessionId, index, language);
}

void TTSOnlineManager::sendOrFail(const std::string &reqId, const std::string &text,
                                  qif::KU_AutoPtr<TTSRequestContext> context, int *result)
{
    // Each request gets its own receiver, but all receivers of a run share one context, which
    // carries session, index and piece count from packet to packet.
    qif::KU_AutoPtr<AILCSDK::AITTSCallback> receiver(new VessaTTSCloudCallback(this, context));
    const int ret = sendTTSReq(reqId, text, receiver, context);
    *result = ret;
    if (ret == 0) {
        return;
    }
    const std::string message = "send request failed" + std::to_string(ret);
    // A refused send also ends the run with an error event, besides the code handed back in
    // result. If the run was cancelled meanwhile, neither event nor report goes out.
    if (raiseIfPending(reqId, AISDK_CMD_TTS_ERROR, buildErrorResponse(kSendFailed, message), "",
                       true)) {
        ErrorReportManager::getInstance()->reportError("tts", "reqTTS", 3, kSendFailed, message);
    }
}

bool TTSOnlineManager::raiseIfPending(const std::string &reqId, int cmd, const std::string &data,
                                      const std::string &audio, bool last)
{
    Guard guard(m_mutex);
    auto it = m_requests.find(reqId);
    if (it == m_requests.end()) {
        return false;
    }
    // The user data comes from the table entry, so it must be read before the erase below.
    onCallback(cmd, data, it->second->userData, it->second->userDataLen, audio);
    if (last) {
        m_requests.erase(it);
    }
    return true;
}

qif::KU_AutoPtr<TTSRequestContext> TTSOnlineManager::findRequest(const std::string &reqId)
{
    Guard guard(m_mutex);
    auto it = m_requests.find(reqId);
    return it == m_requests.end() ? qif::KU_AutoPtr<TTSRequestContext>() : it->second;
}

int TTSOnlineManager::onCloudRsp(SmartService::AITTSResponse &rsp, const std::string &reqId,
                                 qif::KU_AutoPtr<TTSRequestContext> context)
{
    const bool stripHeader = ConfigHelper::getInstance()->value(AISDK_CONFIG_TTS_TYPE) == "1";
    const std::string audio(rsp.vTTSData.begin(), rsp.vTTSData.end());
    // Only the streamed engine with iRet 1 has more packets to come for the same piece; any other
    // answer completes its piece.
    const bool pieceEnded = !(rsp.iEngineType == kStreamedEngine && rsp.iRet == 1);
    std::string next;
    std::string packet;
    bool followUp = false;
    {
        Guard guard(m_mutex);
        // Looked up again because a cancel may have come after the callback's check. From here to
        // the end of the block the lock is held, so lookup, state change and event form one step
        // for a cancel.
        auto it = m_requests.find(reqId);
        if (it == m_requests.end()) {
            return 0;
        }
        const int64_t previous = context->createdMs;
        const int64_t now = exchangeNowMs();
        context->createdMs = now;
        const int elapsed = static_cast<int>(now - previous);
        QIF_LOG_DEBUG << STAT_TAG << "tts cost: " << elapsed
                      << ", cost list: " << parseCostTime(rsp.vCostTime) << ", iRet: " << rsp.iRet
                      << std::endl;
        if (pieceEnded && context->m_bSplit) {
            // The count of finished pieces is also the position of the next one. With three
            // pieces, the first end makes it 1 and picks m_pieces[1]; the third makes it 3, equal
            // to the size, and ends the run.
            ++context->m_iFinishedPieces;
            if (context->m_iFinishedPieces == static_cast<int>(context->m_pieces.size())) {
                context->m_bIsEnd = true;
            } else {
                context->m_bIsEnd = false;
                next = context->m_pieces[context->m_iFinishedPieces];
            }
        } else {
            // Reached by unsplit runs and by a piece with packets still to come; next stays empty,
            // which later means "go on with the same piece".
            context->m_bIsEnd = pieceEnded;
        }
        QIF_LOG_DEBUG << "onCloudRsp reqId: " << reqId << ", isEnd: " << context->m_bIsEnd
                      << ", sessionId: " << context->m_strSessionId
                      << ", index: " << context->m_iIndex
                      << ", userDataLen: " << context->userDataLen << std::endl;
        // Index 0 marks the first packet of a piece, the only one whose header is removed. As the
        // index restarts for each piece, every piece of a split text is treated this way.
        if (context->m_iIndex == 0 && stripHeader) {
            removeHeader(audio, packet);
        } else {
            packet = audio;
        }
        const std::string debug = buildDebugLog(rsp.vCostTime, elapsed);
        // Tested before the end flag, so an empty last packet gives an error event instead of a
        // closing data event. The remaining pieces are not requested.
        if (packet.empty()) {
            onCallback(AISDK_CMD_TTS_ERROR,
                       buildErrorResponse(kServerError, "server response error"), context->userData,
                       context->userDataLen, "");
            m_requests.erase(it);
        } else if (context->m_bIsEnd) {
            onCallback(AISDK_CMD_TTS_DATA, buildJsonResponse(0, 1, "", 1, debug), context->userData,
                       context->userDataLen, packet);
            m_requests.erase(it);
        } else {
            // Within a piece the index counts 0, 1, 2 and the follow-up text is empty; a new piece
            // brings its own text and starts at 0 again.
            context->m_iIndex = next.empty() ? context->m_iIndex + 1 : 0;
            context->m_strSessionId = rsp.strSessionId;
            QIF_LOG_DEBUG << "reqText : " << next << std::endl;
            // Queued before the follow-up is sent, so this packet's event precedes that of the
            // next one.
            onCallback(AISDK_CMD_TTS_DATA, buildJsonResponse(0, 0, "", 0, debug), context->userData,
                       context->userDataLen, packet);
            followUp = true;
        }
    }
    // Sent after the block because sendOrFail locks m_mutex itself. A cancel in this gap does not
    // stop the send, but the answer then finds no entry.
    if (followUp) {
        int ret = 0;
        sendOrFail(reqId, next, context, &ret);
    }
    // The context is reached through the parameter, since the table entry may be gone by now. The
    // new stamp becomes the start for the cost of the next answer that comes after it.
    Guard guard(m_mutex);
    const int64_t now = exchangeNowMs();
    QIF_LOG_DEBUG << STAT_TAG << "tts handled in: " << (now - context->createdMs) << std::endl;
    context->createdMs = now;
    return 0;
}

// The context is not used: raiseIfPending takes the user data from the table. Code -3 becomes
// kTimeout, kServerError stays itself, and the rest become kNetworkError.
void TTSOnlineManager::onCloudRspError(int code, const std::string &reqId,
                                       qif::KU_AutoPtr<TTSRequestContext>,
                                       const std::string &detail)
{
    int hostCode = kNetworkError;
    std::string message = "network exception occurred ";
    if (code == -3) {
        hostCode = kTimeout;
        message = "network time out ";
    } else if (code == kServerError) {
        hostCode = kServerError;
        message = "server response error ";
    }
    QIF_LOG_ERROR << "onCloudRspError reqId: " << reqId << ", code: " << code << detail
                  << std::endl;
    if (raiseIfPending(reqId, AISDK_CMD_TTS_ERROR, buildErrorResponse(hostCode, message), "",
                       true)) {
        ErrorReportManager::getInstance()->reportError("tts", "onCloudRspError", 3, hostCode,
                                                       message + detail);
    }
}

void TTSOnlineManager::onRequestFinish(std::string reqId)
{
    Guard guard(m_mutex);
    m_requests.erase(reqId);
}

int TTSOnlineManager::cancel()
{
    clear();
    return 0;
}

// Drops at most one run, the first match in the text order of the ids ("10" before "9"), and
// raises no event. Null matches nothing, so runs started without user data can be dropped only by
// cancel() or clear().
int TTSOnlineManager::cancel(void *userData)
{
    QIF_LOG_DEBUG << "cancel(void*)" << std::endl;
    if (userData == nullptr) {
        return 0;
    }
    Guard guard(m_mutex);
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
        if (it->second->userData == userData) {
            QIF_LOG_DEBUG << "cancel one" << std::endl;
            m_requests.erase(it);
            // Leaving at once is required: erase has made the iterator invalid.
            break;
        }
    }
    return 0;
}

// Also run by the constructor, when the mutex and table already exist. Requests under way are not
// stopped; their answers find no entry.
void TTSOnlineManager::clear()
{
    BaseAIManager::clear();
    Guard guard(m_mutex);
    m_requests.clear();
}

void TTSOnlineManager::onConfigChanged(int key, std::string value)
{
    const int number = decimal(value);
    switch (key) {
    case AISDK_CONFIG_SPEECH_VOLUME:
        AILCSDK::setSpeechVolume(number);
        break;
    case AISDK_CONFIG_TTS_ENV:
        AILCSDK::setTTSModuleEnvType(number);
        break;
    case AISDK_CONFIG_TTS_ROLE:
        AILCSDK::setTTSRole(number);
        break;
    default:
        break;
    }
}

// On failure out and outLen stay untouched, so the caller may free the buffer only after a return
// of 0.
int TTSOnlineManager::str2bin(const std::string &hex, char **out, int *outLen)
{
    const std::string bytes = qif::KU_Common::str2bin(hex, "", 0);
    // One byte at least: malloc(0) may give NULL.
    char *buffer = static_cast<char *>(malloc(std::max<size_t>(bytes.size(), 1)));
    if (buffer == nullptr) {
        QIF_LOG_ERROR << hex << " malloc data error" << std::endl;
        return kNoMemory;
    }
    memcpy(buffer, bytes.data(), bytes.size());
    *out = buffer;
    *outLen = static_cast<int>(bytes.size());
    return 0;
}

} // namespace AISDK
