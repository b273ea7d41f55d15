/*
 * Keeps the client's identity and settings in one singleton and sends its cloud operations. An
 * operation typically checks that key and token are set, copies the state it needs, builds a
 * record, wraps it with createUniPacket and hands it to DaxManager through send, whose result it
 * returns. Settings are guarded by _mutex and the device info file by _deviceInfoMutex; where both
 * are needed, _deviceInfoMutex is taken first. Call init before the operations, since it starts
 * the transport and loads the device info. Some setters also pass their value to the transport or
 * the push channel.
 */
#include "VessaCloudMgr.h"

#include "CloudSettings.h"
#include "DaxManager.h"
#include "core/PushManager.h"
#include "util/KU_Exception.h"
#include "util/LogUtil.h"
#include "util/ku_config.h"
#include "util/ku_storage.h"

namespace {

// The mutex is not recursive: code holding a Guard on _mutex must not call a getter, a setter or
// constructXua, because each of them would lock it again and hang.
typedef std::lock_guard<std::mutex> Guard;

bool hasLineBreakOrNul(const std::string &s)
{
    // The explicit length 3 keeps the NUL in the search set; without it the string would end after
    // the line feed.
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Forms the KU_Config path of one key inside the device info domain: the domain follows a slash,
// and the key stands in angle brackets.
std::string configPath(const char *key)
{
    return std::string("/") + VessaConst::kDeviceInfoDomain + "<" + key + ">";
}

// Display form of a request with the key, every token and the account
// information blank; the records' own display form does that.
template <typename R> std::string display(const R &r)
{
    return qif::bexDisplaySimple(r);
}

} // namespace

// A function-local static, built on the first call and shared by all threads; callers must not
// delete it.
VessaCloudMgr *VessaCloudMgr::instance()
{
    static VessaCloudMgr mgr;
    return &mgr;
}

// Push starts enabled, so setters that forward to the push channel do so until
// setEnablePush(false). The pending flag makes the first init start the transport.
VessaCloudMgr::VessaCloudMgr()
    : name("VessaCloudMgr"), _transportStartPending(true), m_sGuid(VessaConst::kDefaultGuid),
      _languageType(0), _ttsType(1), _ttsEngine(0), _voiceEngine(4), _audioFormat(4),
      _asrDomain(10), _useCloudVad(true), _enablePush(true), _networkType(0),
      _enableLongConn(false), _speechVolume(50), _ttsRole(0)
{
}

// Can be called again with another folder: the path changes and the file is read anew, but the
// transport is started only once. It returns 0 even when the file cannot be parsed, in which case
// the product id and serial number keep their earlier values.
int VessaCloudMgr::init(const std::string &workFolder)
{
    QIF_LOG_INFO << "init() enter workFolder: " << workFolder << std::endl;
    bool startTransport = false;
    {
        Guard guard(_mutex);
        // The flag is read and cleared under one lock, so of two threads calling init together
        // just one starts the transport.
        startTransport = _transportStartPending;
        _transportStartPending = false;
        _deviceInfoPath = workFolder + VessaConst::kDeviceInfoFile;
    }
    if (startTransport) {
        // Called with _mutex free, so transport code may use this manager's getters during its
        // start.
        DaxManager::getInstance()->init();
    }
    // Held from here to the end, so that a setDeviceInfo call cannot rewrite the file between
    // reading it and storing its values.
    Guard deviceInfo(_deviceInfoMutex);
    std::string path;
    {
        Guard guard(_mutex);
        // The path is read again after the wait for the file mutex, since another init may have
        // changed it meanwhile.
        path = _deviceInfoPath;
    }
    try {
        qif::KU_Config config;
        config.parseFile(path);
        // Both values go into locals first and are stored together below, so a reader never sees a
        // new product id with an old serial number because of a failure halfway. A missing key
        // gives an empty string.
        const std::string productId = config.get(configPath(VessaConst::kDeviceInfoProductKey), "");
        const std::string dsn = config.get(configPath(VessaConst::kDeviceInfoDsnKey), "");
        {
            Guard guard(_mutex);
            m_sProductId = productId;
            m_sDeviceSerialNumber = dsn;
        }
        QIF_LOG_INFO << "init() load local device info m_sProductId: " << productId
                     << ", m_sDeviceSerialNumber: " << dsn << std::endl;
    } catch (const qif::KU_Config_Exception &e) {
        QIF_LOG_ERROR << "KU_Config_Exception " << e.what() << "," << e.getErrCode() << std::endl;
    }
    return 0;
}

// Returns false only when a value is refused, and then nothing has changed. True means the values
// are in memory, not that they reached the file.
bool VessaCloudMgr::setDeviceInfo(const std::string &productId, const std::string &serialNumber)
{
    // The file holds one key and value per line, so a line break inside a value would start a new
    // entry when init reads it back.
    if (hasLineBreakOrNul(productId) || hasLineBreakOrNul(serialNumber)) {
        QIF_LOG_ERROR << "setDeviceInfo refused: value holds a line break or NUL" << std::endl;
        return false;
    }
    // Covers both the change in memory and the write, so with two callers the file ends up with
    // the same pair as the fields.
    Guard deviceInfo(_deviceInfoMutex);
    std::string path;
    {
        Guard guard(_mutex);
        m_sProductId = productId;
        m_sDeviceSerialNumber = serialNumber;
        path = _deviceInfoPath;
    }
    const std::string domain = VessaConst::kDeviceInfoDomain;
    const std::string text = "<" + domain + ">\n" + VessaConst::kDeviceInfoProductKey + "=" +
                             productId + "\n" + VessaConst::kDeviceInfoDsnKey + "=" + serialNumber +
                             "\n" + "</" + domain + ">\n";
    QIF_LOG_DEBUG << "save device info file path: " << path << text << std::endl;
    // No path is known before init has run, so the values stay in memory only. A later init that
    // parses its file replaces them with what the file holds.
    if (path.empty()) {
        return true;
    }
    // Replaced whole, so a cut write never leaves a half file behind.
    if (!qif::KU_Storage::writeFileAtomically(path, text, 0644)) {
        // A failed write is logged and not returned to the caller; the new values stay in use
        // until the process ends.
        QIF_LOG_ERROR << "save device info file failed: " << path << std::endl;
    }
    return true;
}

// Joins the stored parts into the xua and passes the result to the push channel when push is on.
// The setters call it after each change, so they may run in any order. For example,
// setRspVersion(3) followed by setCommonXUA("A=1") gives "A=1&SP=3".
void VessaCloudMgr::constructXua()
{
    std::string xua;
    bool push = false;
    {
        Guard guard(_mutex);
        QIF_LOG_DEBUG << "constructXua : " << _commonXua << ", " << _rspVersionPart << ", "
                      << _channelPart << std::endl;
        // Without the common part nothing is built and the push channel is not told. The other
        // parts are already stored and join in once setCommonXUA supplies a value.
        if (_commonXua.empty()) {
            return;
        }
        _xua = _commonXua + _rspVersionPart + _channelPart + _envPart;
        // Result and push flag are copied so that the lock is released before the push channel is
        // called.
        xua = _xua;
        push = _enablePush;
    }
    QIF_LOG_DEBUG << ", xua : " << xua << std::endl;
    if (push) {
        push::PushManager::getInstance()->setXua(xua);
    }
}

void VessaCloudMgr::setCommonXUA(const std::string &common)
{
    {
        // The inner block ends the lock before constructXua takes the same mutex; the setters
        // below need their blocks for the same reason.
        Guard guard(_mutex);
        _commonXua = common;
    }
    constructXua();
}

void VessaCloudMgr::setRspVersion(int version)
{
    {
        Guard guard(_mutex);
        // Stored with its leading separator, so the parts can simply be joined and an unset one
        // adds nothing.
        _rspVersionPart = "&SP=" + std::to_string(version);
    }
    constructXua();
}

void VessaCloudMgr::setChannel(const std::string &channel)
{
    {
        Guard guard(_mutex);
        // Going through c_str() cuts the channel at its first NUL, so trailing NUL bytes from a
        // fixed-size buffer do not get into the xua.
        _channelPart = "&CHID=" + std::string(channel.c_str());
    }
    constructXua();
}

// Environment 2 exists only as a mark in the xua. The transport and the push channel get 0 in its
// place, while other values reach them unchanged and remove the mark. So 2 gives "&env=sandbox"
// and 0, and 1 gives no mark and 1.
void VessaCloudMgr::setEnvType(int env)
{
    {
        Guard guard(_mutex);
        if (env == 2) {
            _envPart = "&env=sandbox";
            env = 0;
        } else {
            _envPart.clear();
        }
    }
    constructXua();
    DaxManager::getInstance()->setEnvType(env);
    if (getEnablePush()) {
        push::PushManager::getInstance()->setEnvType(env);
    }
}

void VessaCloudMgr::setGUID(const std::string &guid)
{
    bool push;
    {
        Guard guard(_mutex);
        m_sGuid = guid;
        // The flag is copied under the same lock as the new GUID, and the push channel is called
        // after the lock is released.
        push = _enablePush;
    }
    QIF_LOG_INFO << "setGUID-> m_sGuid: " << guid << std::endl;
    if (push) {
        push::PushManager::getInstance()->setGuid(guid);
    }
}

// Tests only that both strings are non-empty; a wrong or expired token still passes and has to be
// refused by the service. Both are read under one lock, so the answer belongs to a single moment.
bool VessaCloudMgr::isAppkeyAndTokenValid()
{
    Guard guard(_mutex);
    return !_appKey.empty() && !_accessToken.empty();
}

// Defines a setter that stores its value under the lock and does nothing else. The Getter argument
// is not used in the body, which is why the uses below leave it empty.
#define VESSA_FIELD(Setter, Getter, Type, field)                                                   \
    void VessaCloudMgr::Setter(Type v)                                                             \
    {                                                                                              \
        Guard guard(_mutex);                                                                       \
        field = v;                                                                                 \
    }

// Returns a copy made under the lock, so the caller can keep using it while another thread changes
// the field. Two getter calls in a row may still see different states.
#define VESSA_GETTER(Getter, Type, field)                                                          \
    Type VessaCloudMgr::Getter()                                                                   \
    {                                                                                              \
        Guard guard(_mutex);                                                                       \
        return field;                                                                              \
    }

// These setters only store. Turning push on with setEnablePush does not send a GUID or xua that
// was set while it was off; those setters have to be called again. Fields without a getter, such
// as the TTS type, are read directly under the lock by the operations that need them.
VESSA_FIELD(setLanguageType, , int, _languageType)
VESSA_GETTER(getLanguageType, int, _languageType)
VESSA_FIELD(setTTSType, , int, _ttsType)
VESSA_FIELD(setTTSEngine, , int, _ttsEngine)
VESSA_FIELD(setVoiceEngine, , int, _voiceEngine)
VESSA_FIELD(setAudioFormat, , int, _audioFormat)
VESSA_FIELD(setAppKey, , const std::string &, _appKey)
VESSA_GETTER(getAppKey, std::string, _appKey)
VESSA_FIELD(setAccessToken, , const std::string &, _accessToken)
VESSA_GETTER(getAccessToken, std::string, _accessToken)
VESSA_FIELD(setLBS, , const std::string &, _lbs)
VESSA_GETTER(getLBS, std::string, _lbs)
VESSA_FIELD(setAsrDomain, , int, _asrDomain)
VESSA_GETTER(getAsrDomain, int, _asrDomain)
VESSA_GETTER(getChatBot, SmartAssistant::ChatBot, _chatBot)
VESSA_FIELD(setUseCloudVAD, , bool, _useCloudVad)
VESSA_GETTER(getUseCloudVAD, bool, _useCloudVad)
VESSA_FIELD(setEnablePush, , bool, _enablePush)
VESSA_GETTER(getEnablePush, bool, _enablePush)
VESSA_FIELD(setEnableLongConn, , bool, _enableLongConn)
VESSA_GETTER(getEnableLongConn, bool, _enableLongConn)
VESSA_FIELD(setSpeechVolume, , int, _speechVolume)
VESSA_GETTER(getSpeechVolume, int, _speechVolume)
VESSA_FIELD(setTTSRole, , int, _ttsRole)
VESSA_GETTER(getTTSRole, int, _ttsRole)
VESSA_FIELD(setAccountInfo, , SmartService::AIAccountInfo, _accountInfo)
VESSA_GETTER(getAccountInfo, SmartService::AIAccountInfo, _accountInfo)
VESSA_FIELD(setAIAccountBaseInfo, , SmartService::AIAccountBaseInfo, _accountBaseInfo)
VESSA_GETTER(getAIAccountBaseInfo, SmartService::AIAccountBaseInfo, _accountBaseInfo)
VESSA_GETTER(getGUID, std::string, m_sGuid)
VESSA_GETTER(getXUA, std::string, _xua)
VESSA_GETTER(getProductId, std::string, m_sProductId)
VESSA_GETTER(getDeviceSerialNumber, std::string, m_sDeviceSerialNumber)

#undef VESSA_FIELD
#undef VESSA_GETTER

void VessaCloudMgr::setChatBot(std::string &first, std::string &second)
{
    // Both strings change under one lock, so getChatBot cannot return the type of one bot with the
    // id of another.
    Guard guard(_mutex);
    _chatBot.botType = first;
    _chatBot.botID = second;
}

void VessaCloudMgr::setNetworkType(int type)
{
    {
        Guard guard(_mutex);
        _networkType = type;
    }
    // Forwarded after the lock is released, so a call back into this manager would not hang.
    DaxManager::getInstance()->setNetworkType(type);
}

// Reduces the stored type to a yes or no: 0 gives false, while 1 and 4 both give true. The type
// itself cannot be read back here.
bool VessaCloudMgr::getNetworkType()
{
    Guard guard(_mutex);
    return _networkType != 0;
}

// The timeout is not kept in this class. The push channel gets it only if push is on at the time
// of the call.
void VessaCloudMgr::setReqTimeout(int ms)
{
    DaxManager::getInstance()->setTimeout(ms);
    if (getEnablePush()) {
        push::PushManager::getInstance()->setReqTimeout(ms);
    }
}

// The four module setters pass the environment straight to the transport for one module. They do
// not touch the xua, and 2 is not turned into 0 as it is in setEnvType.
void VessaCloudMgr::setVoiceModuleEnvType(int env)
{
    DaxManager::getInstance()->setModuleEnvType(VessaConst::kModuleVoice, env);
}
void VessaCloudMgr::setSemanticModuleEnvType(int env)
{
    DaxManager::getInstance()->setModuleEnvType(VessaConst::kModuleSemantic, env);
}
void VessaCloudMgr::setCommonModuleEnvType(int env)
{
    DaxManager::getInstance()->setModuleEnvType(VessaConst::kModuleCommon, env);
}
void VessaCloudMgr::setTTSModuleEnvType(int env)
{
    DaxManager::getInstance()->setModuleEnvType(VessaConst::kModuleTTS, env);
}

// Single way out for the operations below. The result is that of the transport's request call; a
// negative or other code is passed to the caller unchanged.
int VessaCloudMgr::send(const std::string &reqId, int module, dax::UniPacket &packet,
                        qif::KU_AutoPtr<DaxCallback> &callback)
{
    return DaxManager::getInstance()->requestDaxToServer(reqId, module, packet, callback);
}

// ---------------------------------------------------------------------------
// Cloud operations

int VessaCloudMgr::reqAIGuid(const std::string &reqId, const std::string &s0, const std::string &s1,
                             const std::string &s2, const std::string &s3, const std::string &s4,
                             const std::string &s5, qif::KU_AutoPtr<DaxCallback> callback)
{
    // This operation has no key and token check, unlike the others, so a GUID can be asked for
    // before either has been set.
    dunvale::PickGuidReq req;
    req.sText0 = s0;
    req.sPackage = s1;
    req.sXua = s2;
    req.sText3 = s3;
    req.sText4 = s4;
    req.sText5 = s5;
    const std::string productId = getProductId();
    const std::string dsn = getDeviceSerialNumber();
    // The device is named by both values or not at all: a product id "P1" with an empty serial
    // number leaves both fields at their defaults.
    if (!productId.empty() && !dsn.empty()) {
        req.sProductId = productId;
        req.sDeviceSerialNumber = dsn;
    }
    dax::UniPacket packet = createUniPacket(req);
    const int ret = send(reqId, VessaConst::kModuleCommon, packet, callback);
    QIF_LOG_INFO << "reqAIGuid " << s1 << " reqId: " << reqId << " ret: " << ret << std::endl;
    return ret;
}

int VessaCloudMgr::reqJqRefreshToken(const std::string &reqId, const std::string &appId,
                                     const std::string &refreshToken,
                                     qif::KU_AutoPtr<DaxCallback> callback)
{
    // The check comes before any work, so on this error nothing is sent and the callback is not
    // handed to the transport. The same holds for the operations below.
    if (!isAppkeyAndTokenValid()) {
        return VessaConst::kErrNoKeyOrToken;
    }
    dax::UniPacket packet = createUniPacket(createJQRefreshRequest(appId, refreshToken));
    const int ret = send(reqId, VessaConst::kModuleCommon, packet, callback);
    // The refresh token is deliberately absent from the log line; keep it so when adding fields.
    QIF_LOG_INFO << "reqId: " << reqId << " appId: " << appId << " ret: " << ret << std::endl;
    return ret;
}

int VessaCloudMgr::reqVerifyToken(const std::string &reqId, const std::string &sId,
                                  const std::string &sToken, int iTokenType,
                                  const std::string &sAppID, qif::KU_AutoPtr<DaxCallback> callback)
{
    if (!isAppkeyAndTokenValid()) {
        return VessaConst::kErrNoKeyOrToken;
    }
    SmartService::TokenVerifyRequest req;
    req.sId = sId;
    req.sToken = sToken;
    // The token type is passed on without a range check.
    req.iTokenType = iTokenType;
    req.sAppID = sAppID;
    dax::UniPacket packet = createUniPacket(req);
    const int ret = send(reqId, VessaConst::kModuleCommon, packet, callback);
    // Logs the ids and the token type but not the token itself.
    QIF_LOG_INFO << "reqId: " << reqId << " sId: " << sId << " iTokenType: " << iTokenType
                 << " sAppID: " << sAppID << " ret: " << ret << std::endl;
    return ret;
}

int VessaCloudMgr::reqGetToken(const std::string &reqId, const std::string &appId,
                               const std::string &openId, int accountType,
                               SmartService::EAIPushIdType idType,
                               qif::KU_AutoPtr<DaxCallback> callback)
{
    if (!isAppkeyAndTokenValid()) {
        return VessaConst::kErrNoKeyOrToken;
    }
    SmartService::GetTokenReq req;
    req.sAppId = appId;
    req.sOpenId = openId;
    req.iAccountType = accountType;
    req.eIdType = idType;
    // The GUID is the manager's current one, so setGUID should have run first; until then the
    // default from the constructor is sent.
    req.sGuid = getGUID();
    // Goes through display so that tokens are blank in the log; writing the fields one by one
    // would lose that.
    QIF_LOG_DEBUG << "reqGetToken reqId: " << reqId << ", req: " << display(req) << std::endl;
    dax::UniPacket packet = createUniPacket(req);
    return send(reqId, VessaConst::kModuleCommon, packet, callback);
}

int VessaCloudMgr::sendExceptionReport(const std::string &reqId, const std::string &sdkName,
                                       const std::string &sdkVersion, const std::string &module,
                                       const std::string &function, dunvale::ExceptionLevel level,
                                       int code, const std::string &message,
                                       const std::string &extra,
                                       qif::KU_AutoPtr<DaxCallback> callback)
{
    if (!isAppkeyAndTokenValid()) {
        return VessaConst::kErrNoKeyOrToken;
    }
    dunvale::ReportExceptionReq req;
    // GUID and xua identify the sender in the report header, whereas the SDK name and version come
    // from the caller.
    req.stHeader.sGuid = getGUID();
    req.stHeader.sSdkName = sdkName;
    req.stHeader.sXua = getXUA();
    req.sSdkVersion = sdkVersion;
    dunvale::ExceptionRecord record;
    record.sModule = module;
    record.sFunction = function;
    record.eLevel = level;
    record.iCode = code;
    record.sMessage = message;
    record.sExtra = extra;
    // The request can carry a list, but each call sends exactly one record, so reports are not
    // collected or merged here.
    req.vRecords.push_back(record);
    dax::UniPacket packet = createUniPacket(req);
    const int ret = send(reqId, VessaConst::kModuleCommon, packet, callback);
    QIF_LOG_DEBUG << "reqId: " << reqId << ", ret : " << ret << std::endl;
    return ret;
}

int VessaCloudMgr::reportMediaStarted(const std::string &reqId, const std::string &s1,
                                      const std::string &s2, const std::string &s3,
                                      qif::KU_AutoPtr<DaxCallback> callback)
{
    if (!isAppkeyAndTokenValid()) {
        return VessaConst::kErrNoKeyOrToken;
    }
    // s1 is the source, s2 goes into detail 3 and s3 is the item id, as
    // createMediaStartReportRequest orders them.
    dax::UniPacket packet =
        createUniPacket(createMediaStartReportRequest(getXUA(), getGUID(), s1, s2, s3));
    const int ret = send(reqId, VessaConst::kModuleCommon, packet, callback);
    QIF_LOG_DEBUG << "reqId: " << reqId << std::endl;
    return ret;
}

int VessaCloudMgr::reportMediaStopped(const std::string &reqId, const std::string &s1,
                                      const std::string &s2, const std::string &s3,
                                      const std::string &s4, int64_t n,
                                      qif::KU_AutoPtr<DaxCallback> callback)
{
    if (!isAppkeyAndTokenValid()) {
        return VessaConst::kErrNoKeyOrToken;
    }
    // Compared with the start report there is one more text, so the item id moves to s4, and n is
    // sent as decimal text.
    dax::UniPacket packet =
        createUniPacket(createMediaStopReportRequest(getXUA(), getGUID(), s1, s2, s3, s4, n));
    const int ret = send(reqId, VessaConst::kModuleCommon, packet, callback);
    QIF_LOG_DEBUG << "reqId: " << reqId << std::endl;
    return ret;
}

int VessaCloudMgr::reportEndState(const std::string &reqId, const std::string &json,
                                  qif::KU_AutoPtr<DaxCallback> callback)
{
    if (!isAppkeyAndTokenValid()) {
        return VessaConst::kErrNoKeyOrToken;
    }
    // The text goes out as the payload without being parsed, so malformed JSON is not noticed
    // here.
    dax::UniPacket packet = createUniPacket(createReportEndStateReq(json));
    const int ret = send(reqId, VessaConst::kModuleCommon, packet, callback);
    QIF_LOG_DEBUG << "reportEndState reqId: " << reqId << ", ret : " << ret << std::endl;
    return ret;
}

int VessaCloudMgr::uploadSemanticGrammar(std::string &reqId, std::string grammar,
                                         qif::KU_AutoPtr<DaxCallback> callback)
{
    if (!isAppkeyAndTokenValid()) {
        return VessaConst::kErrNoKeyOrToken;
    }
    // Uses the same record type, servant and function as reportEndState. What differs is the
    // payload and the module, semantic instead of common, so the request follows that module's
    // environment setting.
    dax::UniPacket packet = createUniPacket(createUploadSemanticGrammar(
        getGUID(), getAppKey(), getAccessToken(), grammar, getAIAccountBaseInfo()));
    const int ret = send(reqId, VessaConst::kModuleSemantic, packet, callback);
    QIF_LOG_DEBUG << "uploadSemanticGammer reqId: " << reqId << ", ret : " << ret << std::endl;
    return ret;
}

int VessaCloudMgr::reqResources(const std::string &reqId, const std::vector<std::string> &ids,
                                qif::KU_AutoPtr<DaxCallback> callback)
{
    if (!isAppkeyAndTokenValid()) {
        return VessaConst::kErrNoKeyOrToken;
    }
    // An empty id list is not refused; the request is sent without ids.
    dax::UniPacket packet = createUniPacket(createResouceRequest(ids));
    const int ret = send(reqId, VessaConst::kModuleSemantic, packet, callback);
    QIF_LOG_DEBUG << "reqResources  size:" << ids.size() << std::endl;
    return ret;
}

int VessaCloudMgr::reqTTS(const std::string &reqId, const std::string &sText,
                          qif::KU_AutoPtr<DaxCallback> callback, std::string &sSessionId,
                          int iIndex, int language)
{
    if (!isAppkeyAndTokenValid()) {
        return VessaConst::kErrNoKeyOrToken;
    }
    int ttsType, ttsEngine;
    {
        // Type and engine are copied as a pair under one lock. The block has to end before the
        // getters below, which lock the same mutex.
        Guard guard(_mutex);
        ttsType = _ttsType;
        ttsEngine = _ttsEngine;
    }
    dax::UniPacket packet =
        createUniPacket(createAITTSReq(sText, getXUA(), getGUID(), getAppKey(), getAccessToken(),
                                       ttsType, ttsEngine, sSessionId, iIndex, language));
    const int ret = send(reqId, VessaConst::kModuleTTS, packet, callback);
    // Shows the stored settings, not the mapped ones. With language 2 and a stored engine of 0,
    // the log says 0 while the request carries engine 3.
    QIF_LOG_DEBUG << " sText: " << sText << " reqId: " << reqId << " tts_engine: " << ttsEngine
                  << " tts_type: " << ttsType << " sSessionId: " << sSessionId
                  << " iIndex: " << iIndex << " language: " << language << " ret: " << ret
                  << std::endl;
    return ret;
}

int VessaCloudMgr::reqStreamAudio(const std::string &reqId, const std::string &sAudioData,
                                  int inQueryType, int inOrder, int inOffset,
                                  const std::string &sSessionId, int iVadThreshold,
                                  int iSessionEndType, qif::KU_AutoPtr<DaxCallback> callback)
{
    if (!isAppkeyAndTokenValid()) {
        return VessaConst::kErrNoKeyOrToken;
    }
    int voiceEngine, audioFormat;
    voiceSettings(voiceEngine, audioFormat);
    // The audio is passed with its explicit size, so zero bytes in the samples do not cut it
    // short. Empty audio still makes a request, which lets a caller send a closing piece without
    // data.
    dax::UniPacket packet = createUniPacket(
        createAIVoiceRequest(sAudioData.data(), sAudioData.size(), getXUA(), getGUID(), getAppKey(),
                             getAccessToken(), voiceEngine, audioFormat, inQueryType, inOrder,
                             inOffset, sSessionId, iVadThreshold, iSessionEndType));
    const int ret = send(reqId, VessaConst::kModuleVoice, packet, callback);
    QIF_LOG_DEBUG << "sAudioData.size(): " << sAudioData.size() << " reqId: " << reqId
                  << ", sSessionId: " << sSessionId << ", inQueryType: " << inQueryType
                  << ", voiceEngine: " << voiceEngine << ", audioFormat: " << audioFormat
                  << ", inOrder: " << inOrder << ", inOffset: " << inOffset
                  << ", iVadThreshold: " << iVadThreshold
                  << ", iSessionEndType: " << iSessionEndType << ", ret: " << ret << std::endl;
    return ret;
}

int VessaCloudMgr::reqAudio(const std::string &reqId, const std::string &sAudioData,
                            qif::KU_AutoPtr<DaxCallback> callback, int clearPrevSession)
{
    if (!isAppkeyAndTokenValid()) {
        return VessaConst::kErrNoKeyOrToken;
    }
    int voiceEngine, audioFormat;
    voiceSettings(voiceEngine, audioFormat);
    // clearPrevSession arrives in the builder as last and ends up in iValue3. The request carries
    // audio but goes through the semantic module, not the voice module as in reqStreamAudio.
    dax::UniPacket packet = createUniPacket(
        createAIRequest(sAudioData.data(), sAudioData.size(), getXUA(), getGUID(), getAppKey(),
                        getAccessToken(), voiceEngine, audioFormat, clearPrevSession));
    const int ret = send(reqId, VessaConst::kModuleSemantic, packet, callback);
    QIF_LOG_DEBUG << "sAudioData.size(): " << sAudioData.size() << " reqId: " << reqId
                  << " ret: " << ret << ", voiceEngine: " << voiceEngine
                  << ", audioFormat: " << audioFormat << ", clearPrevSession: " << clearPrevSession
                  << std::endl;
    return ret;
}

// Reads engine and format under one lock, so a pair never mixes an old value with a new one unless
// the setters themselves are caught between their two calls. Must be called without _mutex held.
void VessaCloudMgr::voiceSettings(int &voiceEngine, int &audioFormat)
{
    Guard guard(_mutex);
    voiceEngine = _voiceEngine;
    audioFormat = _audioFormat;
}

// Starts a V2 request with the part that is the same for the V2 operations: device, account, xua,
// location and chat bot. It reads the fields directly because the lock is already held, and so the
// user part comes from one consistent moment. Only the account id is taken from the account
// information.
SmartService::AIRequestV2 VessaCloudMgr::newRequestV2()
{
    Guard guard(_mutex);
    SmartService::AIRequestV2 req;
    SmartService::AIRequestUserInfo &user = req.stUserInfo;
    user.stDeviceBaseInfo.sGuid = m_sGuid;
    user.stDeviceBaseInfo.sAppKey = _appKey;
    user.stDeviceBaseInfo.sAccessToken = _accessToken;
    user.stAccountBaseInfo = _accountBaseInfo;
    user.sXua = _xua;
    // An unset location leaves vLbs at its default.
    if (!_lbs.empty()) {
        user.vLbs.assign(_lbs.begin(), _lbs.end());
    }
    user.stChatBot = _chatBot;
    user.stUserAccount.sAccountId = _accountInfo.sAccountId;
    return req;
}

int VessaCloudMgr::initStreamAudioV2(const std::string &reqId, int inQueryType, bool streamFlag,
                                     int voiceOption, int semanticParam,
                                     qif::KU_AutoPtr<DaxCallback> callback)
{
    if (!isAppkeyAndTokenValid()) {
        return VessaConst::kErrNoKeyOrToken;
    }
    SmartService::AIRequestV2 req = newRequestV2();
    req.stInputContent.iQueryType = inQueryType;
    // Opening a stream takes query type 1 only, and reqStreamAudioV2 refuses exactly that value,
    // so the two calls cannot be confused. The request built so far is dropped and nothing is
    // sent.
    if (inQueryType != 1) {
        QIF_LOG_ERROR << "initStreamAudioV2 wrong inQueryType: " << inQueryType << std::endl;
        return VessaConst::kErrWrongQueryType;
    }
    // Parameter type 0 goes with a filled stRequestParam. The audio pieces sent later use 1 and
    // leave the parameters out, so voice and TTS settings have to be right in this call.
    req.iParaType = 0;
    SmartService::AIRequestParam &param = req.stRequestParam;
    // A set stream flag gives answer mode 0 and a cleared one gives 2; the text and semantic
    // operations use 1.
    param.iAnswerMode = streamFlag ? 0 : 2;
    {
        // A second, separate lock: newRequestV2 has already released its own. The voice and TTS
        // settings are read together here, and changes made afterwards do not affect this request.
        Guard guard(_mutex);
        param.stVoiceMeta.iAudioFormat = _audioFormat;
        param.stVoiceMeta.iSampleRate = 16000;
        param.stVoiceMeta.iVoiceEngine = _voiceEngine;
        param.stVoiceMeta.iLanguageType = _languageType;
        param.stVoiceMeta.iAsrDomain = _asrDomain;
        param.stVoiceMeta.bUseCloudVad = _useCloudVad;
        param.stTTSMeta.iTTSRole = _ttsRole;
        param.stTTSMeta.iSpeechVolume = _speechVolume;
    }
    // The caller's voiceOption is used as the voice detection threshold, and semanticParam becomes
    // the session command.
    param.stVoiceMeta.iVadThreshold = voiceOption;
    param.sSemanticMeta.iSessionCmd = semanticParam;
    param.stTTSMeta.iValue2 = 1;
    param.stTTSMeta.iValue10 = 0;
    QIF_LOG_DEBUG << "initStreamAudioV2:" << display(req) << std::endl;
    dax::UniPacket packet = createUniPacket(req);
    const int ret = send(reqId, VessaConst::kModuleVoice, packet, callback);
    QIF_LOG_DEBUG << "initStreamAudioV2 reqId: " << reqId << ", inQueryType: " << inQueryType
                  << ", iParaType: " << req.iParaType << ", ret: " << ret << std::endl;
    return ret;
}

int VessaCloudMgr::reqStreamAudioV2(const std::string &reqId, int inQueryType,
                                    const std::string &sAudioData, int inOrder, int inOffset,
                                    const std::string &sSessionId, int iSessionEndType,
                                    qif::KU_AutoPtr<DaxCallback> callback)
{
    if (!isAppkeyAndTokenValid()) {
        return VessaConst::kErrNoKeyOrToken;
    }
    SmartService::AIRequestV2 req = newRequestV2();
    SmartService::AIInputContent &input = req.stInputContent;
    input.iQueryType = inQueryType;
    input.sSessionId = sSessionId;
    input.iOrder = inOrder;
    input.iOffset = inOffset;
    input.iSessionEndType = iSessionEndType;
    SmartService::AISDKContent audio;
    // Content type 3 marks audio bytes in vData, while reqText uses type 1 with sText.
    audio.iType = 3;
    audio.vData.assign(sAudioData.begin(), sAudioData.end());
    input.vContents.push_back(audio);
    // Any type but 1 is accepted here, the reverse of initStreamAudioV2. With type 1 the audio has
    // been copied into the local request, but nothing is sent.
    if (inQueryType == 1) {
        QIF_LOG_ERROR << "reqStreamAudioV2 wrong inQueryType: " << inQueryType << std::endl;
        return VessaConst::kErrWrongQueryType;
    }
    req.iParaType = 1;
    int voiceEngine, audioFormat;
    // Read only for the log line below; the request itself does not carry engine or format.
    voiceSettings(voiceEngine, audioFormat);
    dax::UniPacket packet = createUniPacket(req);
    const int ret = send(reqId, VessaConst::kModuleVoice, packet, callback);
    QIF_LOG_DEBUG << "reqStreamAudioV2 sAudioData.size(): " << sAudioData.size()
                  << " reqId: " << reqId << ", sSessionId: " << sSessionId
                  << ", inQueryType: " << inQueryType << ", voiceEngine: " << voiceEngine
                  << ", audioFormat: " << audioFormat << ", inOrder: " << inOrder
                  << ", inOffset: " << inOffset << ", iParaType: " << req.iParaType
                  << ", iSessionEndType: " << iSessionEndType << ", ret: " << ret << std::endl;
    return ret;
}

int VessaCloudMgr::reqSemantic(const std::string &reqId, const SmartAssistant::Semantic &semantic,
                               int semanticParam, qif::KU_AutoPtr<DaxCallback> callback)
{
    if (!isAppkeyAndTokenValid()) {
        return VessaConst::kErrNoKeyOrToken;
    }
    SmartService::AIRequestV2 req = newRequestV2();
    // Query type 8 marks a request that states its meaning directly and has no text or audio
    // content; reqMusicSong and reqFM use it as well.
    req.stInputContent.iQueryType = 8;
    // Copied without a test, so an empty domain or intent is sent as it is, unlike in reqText.
    req.stRequestParam.sSemanticMeta.sSemantic = semantic;
    req.stRequestParam.sSemanticMeta.iSessionCmd = semanticParam;
    req.stRequestParam.iAnswerMode = 1;
    req.iParaType = 0;
    dax::UniPacket packet = createUniPacket(req);
    const int ret = send(reqId, VessaConst::kModuleSemantic, packet, callback);
    QIF_LOG_DEBUG << "reqSemantic  domain:" << semantic.domain << " intent:" << semantic.intent
                  << " reqId:" << reqId << " ret: " << ret << std::endl;
    return ret;
}

int VessaCloudMgr::reqText(const std::string &reqId, const std::string &text,
                           const std::vector<AILCSDK::VoiceASRResult> &asrResults,
                           qif::KU_AutoPtr<DaxCallback> callback, int semanticParam,
                           int querySourceType, std::vector<SmartService::AISDKContent> &contents,
                           const SmartAssistant::Semantic &semantic)
{
    if (!isAppkeyAndTokenValid()) {
        return VessaConst::kErrNoKeyOrToken;
    }
    SmartService::AIRequestV2 req = newRequestV2();
    // Query type 0 is the text query. The text itself travels as the single entry of the input
    // contents, while the caller's extra contents go into the parameters.
    req.stInputContent.iQueryType = 0;
    SmartService::AISDKContent query;
    query.iType = 1;
    query.sText = text;
    req.stInputContent.vContents.push_back(query);
    req.iParaType = 0;
    SmartService::AIRequestParam &param = req.stRequestParam;
    param.iAnswerMode = 1;
    // Swaps instead of copying, so the caller's list is taken over and gets the new request's own
    // list back. A caller that wants to repeat the request must fill contents again, even if
    // sending failed; only the key and token error leaves it untouched.
    param.vContents.swap(contents);
    param.sSemanticMeta.iSessionCmd = semanticParam;
    // A reference into the request, so the changes below do not need to be copied back.
    SmartAssistant::Semantic &sem = param.sSemanticMeta.sSemantic;
    for (const AILCSDK::VoiceASRResult &r : asrResults) {
        SmartAssistant::SemanticVoiceASRResult candidate;
        candidate.text = r.text;
        candidate.value = r.value;
        sem.voice.asr_results.push_back(candidate);
    }
    // A semantic with both domain and intent replaces everything set in sem so far, including the
    // candidates from the loop. If either is empty, the argument is ignored and the candidates are
    // sent.
    if (!semantic.domain.empty() && !semantic.intent.empty()) {
        sem = semantic;
    }
    // Set last because the assignment above would overwrite it. Values other than 2 and 3 become
    // 1, so 0 and 5 are both sent as 1.
    sem.query_source_type = (querySourceType == 2 || querySourceType == 3) ? querySourceType : 1;
    QIF_LOG_DEBUG << "aiRequest.sSemanticMeta.sSemantic.query_source_type " << sem.query_source_type
                  << std::endl;
    QIF_LOG_DEBUG << "reqText: " << display(req) << std::endl;
    dax::UniPacket packet = createUniPacket(req);
    const int ret = send(reqId, VessaConst::kModuleSemantic, packet, callback);
    QIF_LOG_DEBUG << "reqText: " << text << " reqId: " << reqId << " ret: " << ret << std::endl;
    return ret;
}

int VessaCloudMgr::reqMusicSong(const std::string &reqId, const std::string &mediaId,
                                const std::string &action, qif::KU_AutoPtr<DaxCallback> callback)
{
    if (!isAppkeyAndTokenValid()) {
        return VessaConst::kErrNoKeyOrToken;
    }
    // The semantic is completed before newRequestV2 is called and then copied in, so slots added
    // after the copy would not be sent.
    SmartAssistant::Semantic sem;
    sem.domain = "music";
    sem.intent = action;
    // Without a media id the request has no slot, and the action alone says what is wanted.
    if (!mediaId.empty()) {
        sem.slots.push_back(createEntitySlot("songid", mediaId));
    }
    sem.session_complete = true;
    SmartService::AIRequestV2 req = newRequestV2();
    req.stInputContent.iQueryType = 8;
    req.stRequestParam.sSemanticMeta.sSemantic = sem;
    req.iParaType = 0;
    req.stRequestParam.iAnswerMode = 1;
    QIF_LOG_DEBUG << "reqMusicSong: " << display(req) << std::endl;
    dax::UniPacket packet = createUniPacket(req);
    const int ret = send(reqId, VessaConst::kModuleSemantic, packet, callback);
    QIF_LOG_DEBUG << "reqId: " << reqId << " mediaId: " << mediaId << " action" << action
                  << " ret: " << ret << std::endl;
    return ret;
}

int VessaCloudMgr::reqFM(const std::string &reqId, const std::string &showId,
                         const std::string &action, int showType,
                         qif::KU_AutoPtr<DaxCallback> callback)
{
    if (!isAppkeyAndTokenValid()) {
        return VessaConst::kErrNoKeyOrToken;
    }
    // Same shape as reqMusicSong with the domain "fm" and one slot more.
    SmartAssistant::Semantic sem;
    sem.domain = "fm";
    sem.intent = action;
    if (!showId.empty()) {
        sem.slots.push_back(createEntitySlot("show_id", showId));
    }
    // Added even without a show id: an empty id with type 2 sends just show_type "2", while the id
    // "77" sends show_id first and show_type second.
    sem.slots.push_back(createEntitySlot("show_type", std::to_string(showType)));
    SmartService::AIRequestV2 req = newRequestV2();
    req.stInputContent.iQueryType = 8;
    req.stRequestParam.sSemanticMeta.sSemantic = sem;
    req.iParaType = 0;
    req.stRequestParam.iAnswerMode = 1;
    QIF_LOG_DEBUG << "reqFM: " << display(req) << std::endl;
    // Encoding takes place here, so fields of req changed after this line would not reach the
    // packet.
    dax::UniPacket packet = createUniPacket(req);
    const int ret = send(reqId, VessaConst::kModuleSemantic, packet, callback);
    QIF_LOG_DEBUG << "reqId: " << reqId << " showId: " << showId << " action" << action
                  << " ret: " << ret << std::endl;
    return ret;
}
