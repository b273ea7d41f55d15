/*
 * Builds the records that the cloud manager sends and packs them for their receiver. A builder
 * copies its arguments into a request, adds settings read from the VessaCloudMgr singleton where
 * it needs them, and returns the request by value; the createUniPacket overload for that record
 * type then encodes it under a servant, a function and an attribute name. Nothing is sent from
 * here. The manager's getters lock its mutex, so a builder that reads them must not be called by
 * code already holding that mutex.
 */
#include "VESSAFactory.h"

#include <sys/time.h>

#include "CloudSettings.h"
#include "VessaCloudMgr.h"
#include "util/LogUtil.h"
#include "util/ku_time_provider.h"

namespace {

// Shared body of the createUniPacket overloads. The packet holds an encoded copy of req, so the
// record may go away once this returns.
template <typename R>
dax::UniPacket wrap(const R &req, const char *servant, const char *function, const char *attr)
{
    dax::UniPacket packet;
    // The version has to be set before put, because put picks the attribute map by version. With
    // version 3, a value put earlier would sit in the version 2 map and encode would write the
    // other, empty one.
    packet.setVersion(VessaConst::kPacketVersion);
    packet.setServantName(servant);
    packet.setFuncName(function);
    packet.put(attr, req);
    return packet;
}

// Copies exactly size() characters, without a terminating NUL; an empty string gives an empty
// vector.
std::vector<char> bytesOf(const std::string &s)
{
    return std::vector<char>(s.begin(), s.end());
}

// Current time in milliseconds as decimal text, because the report details it goes into are
// strings.
std::string nowMsText()
{
    return std::to_string(qif::KU_TimeProvider::getInstance()->getNowMs());
}

// User base with the manager's chat bot and, when known, its location data.
SmartAssistant::UserBase userBaseWithLbs(VessaCloudMgr *mgr)
{
    SmartAssistant::UserBase base;
    base.stChatBot = mgr->getChatBot();
    // Read once into a local copy, so the emptiness test and the conversion see the same value
    // even if another thread calls setLBS in between.
    const std::string lbs = mgr->getLBS();
    if (!lbs.empty()) {
        base.vLbs = bytesOf(lbs);
    }
    return base;
}

// Common part of the music and FM requests: a text-type request whose meaning is given by domain
// and intent instead of by a sentence. The query argument becomes the intent, and sText is left
// unset. The callers add their slots to the returned request.
SmartService::AIRequest mediaRequest(const std::string &domain, const std::string &query,
                                     const std::string &xua, const std::string &guid,
                                     const std::string &appKey, const std::string &accessToken)
{
    SmartService::AIRequest req;
    req.sGuid = guid;
    req.sXua = xua;
    req.iInputType = 1;
    req.iValue7 = 1;
    // A reference, so the three assignments below land in the request itself.
    SmartAssistant::Semantic &sem = req.sSemanticMeta.sSemantic;
    sem.domain = domain;
    sem.intent = query;
    sem.session_complete = true;
    req.sSemanticMeta.sAppKey = appKey;
    req.sSemanticMeta.sAccessToken = accessToken;
    req.stAccountInfo = VessaCloudMgr::instance()->getAccountInfo();
    return req;
}

} // namespace

// Both media request styles use this, the builders below and the manager's reqMusicSong and reqFM.
// For example, the name "show_type" with the value "3" gives one slot with one encoded entity
// whose text and original text are both "3".
SmartAssistant::SemanticSlot createEntitySlot(const std::string &name, const std::string &value)
{
    SmartAssistant::SemanticSlot slot;
    slot.name = name;
    slot.slot_struct = 1;
    SmartAssistant::SlotEntity entity;
    entity.text = value;
    entity.original_text = value;
    // The slot keeps its values in encoded form, so the entity must be complete before it is
    // serialised; later changes to it would not reach the slot.
    slot.values.push_back(qif::bexSerialize2(entity));
    return slot;
}

// The overloads are chosen by record type alone, so the type decides where a request goes. The
// last argument of wrap is the key under which the receiver looks up the record; it is "req",
// "request" or "stReq" depending on the servant and must not be unified.
dax::UniPacket createUniPacket(SmartService::AIRequestV2 req)
{
    return wrap(req, "WendralAIProxy", "getAnswerV2", "req");
}
// The older request form goes to the same servant as AIRequestV2 but to a different function, so
// the two records are not interchangeable.
dax::UniPacket createUniPacket(SmartService::AIRequest req)
{
    return wrap(req, "WendralAIProxy", "getAnswer", "req");
}
dax::UniPacket createUniPacket(SmartService::AIVoiceRequest req)
{
    return wrap(req, "WendralAIProxy", "convertVoice2Text", "req");
}
dax::UniPacket createUniPacket(SmartService::AITTSRequest req)
{
    return wrap(req, "WendralAIProxy", "convertText2Speech", "req");
}
dax::UniPacket createUniPacket(SmartService::ResourceRequest req)
{
    return wrap(req, "ResourceManager", "getResourceURL", "req");
}
dax::UniPacket createUniPacket(SmartService::ReportRequest req)
{
    return wrap(req, "ReportServer", "setReportInfo", "req");
}
// Used for both end state reports and semantic grammar uploads, since both builders return this
// record type. The attribute is filed as "request" here, not "req".
dax::UniPacket createUniPacket(SmartService::ReportEndStateRequest req)
{
    return wrap(req, "AppLogicServer", "reportEndState", "request");
}
dax::UniPacket createUniPacket(SmartService::ReportRelationReq req)
{
    return wrap(req, "AppLogicServer", "reportRelation", "request");
}
// The three token operations share this servant and file their record as "stReq".
dax::UniPacket createUniPacket(SmartService::GetTokenReq req)
{
    return wrap(req, "WendralIDCenter", "getToken", "stReq");
}
dax::UniPacket createUniPacket(SmartService::TokenVerifyRequest req)
{
    return wrap(req, "WendralIDCenter", "tokenVerify", "stReq");
}
dax::UniPacket createUniPacket(SmartService::JQRefreshRequest req)
{
    return wrap(req, "WendralIDCenter", "jqRefresh", "stReq");
}
// Takes a non-const reference, so a temporary cannot be passed; the record is only read.
dax::UniPacket createUniPacket(dunvale::PickGuidReq &req)
{
    return wrap(req, "DunvaleBusinessServer", "pickGuid", "req");
}
dax::UniPacket createUniPacket(dunvale::ReportExceptionReq req)
{
    return wrap(req, "dunvaleSmartwareObj", "reportException", "req");
}

// The first argument is the app id and the second the refresh token. Both are plain strings, so
// swapping them still compiles.
SmartService::JQRefreshRequest createJQRefreshRequest(const std::string &first,
                                                      const std::string &second)
{
    SmartService::JQRefreshRequest req;
    req.sRefreshToken = second;
    req.sAppId = first;
    return req;
}

// Copies the ids in the order given, duplicates included. An empty list is accepted and gives a
// request without ids.
SmartService::ResourceRequest createResouceRequest(const std::vector<std::string> &ids)
{
    SmartService::ResourceRequest req;
    req.vResourceIds = ids;
    return req;
}

// Takes account, GUID, key and token from the manager, so only the payload comes from the caller.
SmartService::ReportEndStateRequest createReportEndStateReq(const std::string &text)
{
    VessaCloudMgr *mgr = VessaCloudMgr::instance();
    SmartService::ReportEndStateRequest req;
    req.stAccountBaseInfo = mgr->getAIAccountBaseInfo();
    req.stDeviceBaseInfo.sGuid = mgr->getGUID();
    req.stDeviceBaseInfo.sAppKey = mgr->getAppKey();
    req.stDeviceBaseInfo.sAccessToken = mgr->getAccessToken();
    req.sPayload = text;
    QIF_LOG_DEBUG << "createReportEndStateReq :" << qif::bexDisplaySimple(req) << std::endl;
    return req;
}

// Fills the same record as createReportEndStateReq, but with identity and account passed in, and
// so reads nothing from the manager. The grammar travels in the payload field.
SmartService::ReportEndStateRequest
createUploadSemanticGrammar(const std::string &guid, const std::string &appKey,
                            const std::string &accessToken, const std::string &grammar,
                            const SmartService::AIAccountBaseInfo &accountBaseInfo)
{
    SmartService::ReportEndStateRequest req;
    req.stAccountBaseInfo = accountBaseInfo;
    req.stDeviceBaseInfo.sGuid = guid;
    req.stDeviceBaseInfo.sAppKey = appKey;
    req.stDeviceBaseInfo.sAccessToken = accessToken;
    req.sPayload = grammar;
    return req;
}

// Type, engine and language come from the caller, while role, volume and account information are
// read from the manager at the time of the call.
SmartService::AITTSRequest createAITTSReq(const std::string &text, const std::string &xua,
                                          const std::string &guid, const std::string &appKey,
                                          const std::string &accessToken, int ttsType,
                                          int ttsEngine, const std::string &sessionId, int index,
                                          int language)
{
    VessaCloudMgr *mgr = VessaCloudMgr::instance();
    SmartService::AITTSRequest req;
    req.sText = text;
    req.sXua = xua;
    req.sGuid = guid;
    // Language 2 forces engine 3 whatever the caller chose: engine 0 with language 2 goes out as
    // 3, and with language 1 it stays 0.
    req.iTTSEngine = language == 2 ? 3 : ttsEngine;
    req.iValue4 = 1;
    // The host's TTS type reaches the service: 0 and 1 as given, others 2.
    req.iTTSType = (ttsType == 0 || ttsType == 1) ? ttsType : 2;
    req.iTTSRole = mgr->getTTSRole();
    req.sSessionId = sessionId;
    req.iSpeechVolume = mgr->getSpeechVolume();
    req.iIndex = index;
    req.iValue13 = 0;
    req.iLanguage = language;
    req.sAppKey = appKey;
    req.sAccessToken = accessToken;
    req.stAccountInfo = mgr->getAccountInfo();
    QIF_LOG_DEBUG << "createAITTSReq:" << qif::bexDisplaySimple(req) << std::endl;
    return req;
}

// Base of the two media reports. The GUID is stored twice, as text in the request and as bytes in
// the user base, and the xua is repeated too, so a change to either has to be made in both places.
SmartService::ReportRequest createReportRequest(const std::string &xua, const std::string &guid)
{
    SmartService::ReportRequest req;
    req.sGuid = guid;
    req.sXua = xua;
    req.stUserBase.vGuid = bytesOf(guid);
    req.stUserBase.sXua = xua;
    req.stAccountInfo = VessaCloudMgr::instance()->getAccountInfo();
    return req;
}

// Reports one item of type 2. The first argument is the source, the second goes into detail 3 and
// the third is the item id.
SmartService::ReportRequest createMediaStartReportRequest(const std::string &xua,
                                                          const std::string &guid,
                                                          const std::string &first,
                                                          const std::string &second,
                                                          const std::string &third)
{
    SmartService::ReportRequest req = createReportRequest(xua, guid);
    req.sSource = first;
    SmartService::ReportItem item;
    item.iType = 2;
    item.sItemId = third;
    item.mDetails[3] = second;
    // The time is taken while the request is being built, so any delay before sending is not
    // included.
    item.mDetails[9] = nowMsText();
    req.vItems.push_back(item);
    QIF_LOG_DEBUG << "createMediaStartReportRequest :" << qif::bexDisplaySimple(req) << std::endl;
    return req;
}

// Reports one item of type 3. Here the item id is the fourth argument, not the third as in the
// start report; the second and third go into details 4 and 5. The number is written as decimal
// text, so 1500 becomes "1500" in detail 2.
SmartService::ReportRequest
createMediaStopReportRequest(const std::string &xua, const std::string &guid,
                             const std::string &first, const std::string &second,
                             const std::string &third, const std::string &fourth, int64_t number)
{
    SmartService::ReportRequest req = createReportRequest(xua, guid);
    req.sSource = first;
    SmartService::ReportItem item;
    item.iType = 3;
    item.sItemId = fourth;
    item.mDetails[2] = std::to_string(number);
    item.mDetails[4] = second;
    item.mDetails[5] = third;
    item.mDetails[9] = nowMsText();
    req.vItems.push_back(item);
    QIF_LOG_DEBUG << "createMediaStopReportRequest :" << qif::bexDisplaySimple(req) << std::endl;
    return req;
}

// Puts a whole audio buffer into one request of input type 3, together with the voice settings
// given by the caller. The argument last is stored in the semantic part as iValue3.
SmartService::AIRequest createAIRequest(const char *audio, size_t length, const std::string &xua,
                                        const std::string &guid, const std::string &appKey,
                                        const std::string &accessToken, int voiceEngine,
                                        int audioFormat, int last)
{
    VessaCloudMgr *mgr = VessaCloudMgr::instance();
    SmartService::AIRequest req;
    req.sGuid = guid;
    req.sXua = xua;
    req.iInputType = 3;
    // A null pointer or zero length leaves the audio empty, and the request is still built and
    // returned.
    if (audio && length > 0) {
        req.vAudioData.assign(audio, audio + length);
    }
    req.stUserBase = userBaseWithLbs(mgr);
    req.stVoiceMeta.iAudioFormat = audioFormat;
    // The sample rate is fixed, so audio of another rate would be described wrongly whatever
    // audioFormat says.
    req.stVoiceMeta.iSampleRate = 16000;
    req.stVoiceMeta.iVoiceEngine = voiceEngine;
    req.stVoiceMeta.iAsrDomain = mgr->getAsrDomain();
    req.sSemanticMeta.sAppKey = appKey;
    req.sSemanticMeta.sAccessToken = accessToken;
    req.sSemanticMeta.iValue3 = last;
    req.stAccountInfo = mgr->getAccountInfo();
    QIF_LOG_DEBUG << "createAIRequest:" << qif::bexDisplaySimple(req) << std::endl;
    return req;
}

// Builds one piece of a streamed recording. Order and offset place the piece, and the session id
// ties the pieces together. Query type and session id are written both to the request and to its
// voice part, so the two copies must stay equal.
SmartService::AIVoiceRequest
createAIVoiceRequest(const char *audio, size_t length, const std::string &xua,
                     const std::string &guid, const std::string & /*appKey*/,
                     const std::string & /*accessToken*/, int voiceEngine, int audioFormat,
                     int queryType, int order, int offset, const std::string &sessionId,
                     int vadThreshold, int iSessionEndType)
{
    VessaCloudMgr *mgr = VessaCloudMgr::instance();
    SmartService::AIVoiceRequest req;
    if (audio && length > 0) {
        req.vAudioData.assign(audio, audio + length);
    }
    req.sXua = xua;
    req.sGuid = guid;
    req.iQueryType = queryType;
    req.iOrder = order;
    SmartService::AIVoiceMeta &meta = req.stVoiceMeta;
    meta.iAudioFormat = audioFormat;
    meta.iSampleRate = 16000;
    meta.iVoiceEngine = voiceEngine;
    meta.iOffset = offset;
    meta.iQueryType = queryType;
    meta.sSessionId = sessionId;
    meta.iLanguageType = mgr->getLanguageType();
    meta.iAsrDomain = mgr->getAsrDomain();
    meta.bUseCloudVad = mgr->getUseCloudVAD();
    meta.iVadThreshold = vadThreshold;
    req.sSessionId = sessionId;
    // Key and token come from the manager; the arguments of those names are ignored.
    req.sAppKey = mgr->getAppKey();
    req.sAccessToken = mgr->getAccessToken();
    req.stAccountInfo = mgr->getAccountInfo();
    const std::string lbs = mgr->getLBS();
    if (!lbs.empty()) {
        req.vLbs = bytesOf(lbs);
    }
    req.iSessionEndType = iSessionEndType;
    return req;
}

// Builds a text query with earlier recognition candidates and, if the caller has one, a ready
// semantic. The semantic counts only when both its domain and its intent are set; with a domain
// alone it is dropped and the candidates stay.
SmartService::AIRequest
createAITextRequest(const std::string &text, const std::vector<AILCSDK::VoiceASRResult> &results,
                    const std::string &xua, const std::string &guid, const std::string &appKey,
                    const std::string &accessToken, int last, int querySourceType,
                    const std::vector<SmartService::AISDKContent> &contents,
                    const SmartAssistant::Semantic &semantic)
{
    VessaCloudMgr *mgr = VessaCloudMgr::instance();
    SmartService::AIRequest req;
    req.sGuid = guid;
    req.sXua = xua;
    req.iInputType = 1;
    req.sText = text;
    req.stUserBase = userBaseWithLbs(mgr);
    req.sSemanticMeta.sAppKey = appKey;
    req.sSemanticMeta.sAccessToken = accessToken;
    req.sSemanticMeta.iValue3 = last;
    for (const AILCSDK::VoiceASRResult &r : results) {
        SmartAssistant::SemanticVoiceASRResult candidate;
        candidate.text = r.text;
        candidate.value = r.value;
        req.sSemanticMeta.sSemantic.voice.asr_results.push_back(candidate);
    }
    req.stAccountInfo = mgr->getAccountInfo();
    req.vContents = contents;
    if (!semantic.domain.empty() && !semantic.intent.empty()) {
        req.iValue7 = 1;
        // Replaces the whole semantic, including the candidates added by the loop above, so what
        // remains are the candidates held in the semantic argument.
        req.sSemanticMeta.sSemantic = semantic;
    }
    // Must come after the assignment above, which would overwrite it. Only 2 and 3 pass through: 3
    // stays 3, while 0 or 7 becomes 1.
    req.sSemanticMeta.sSemantic.query_source_type =
        (querySourceType == 2 || querySourceType == 3) ? querySourceType : 1;
    QIF_LOG_DEBUG << "aiRequest.sSemanticMeta.sSemantic.query_source_type"
                  << req.sSemanticMeta.sSemantic.query_source_type << std::endl;
    QIF_LOG_DEBUG << "createAITextRequest:" << qif::bexDisplaySimple(req) << std::endl;
    return req;
}

// Takes the semantic as it is, without testing domain or intent, and sets no text. Unlike
// createAITextRequest it puts only the location into the user base, not the chat bot.
SmartService::AIRequest createAITextRequestWithSemantic(const SmartAssistant::Semantic &semantic,
                                                        const std::string &xua,
                                                        const std::string &guid,
                                                        const std::string &first,
                                                        const std::string &second, int /*unused*/)
{
    VessaCloudMgr *mgr = VessaCloudMgr::instance();
    SmartService::AIRequest req;
    req.sGuid = guid;
    req.sXua = xua;
    req.iInputType = 1;
    const std::string lbs = mgr->getLBS();
    if (!lbs.empty()) {
        req.stUserBase.vLbs = bytesOf(lbs);
    }
    req.iValue7 = 1;
    req.sSemanticMeta.sSemantic = semantic;
    req.sSemanticMeta.sAppKey = first;
    req.sSemanticMeta.sAccessToken = second;
    req.stAccountInfo = mgr->getAccountInfo();
    QIF_LOG_DEBUG << "createAITextRequestWithSemantic:" << qif::bexDisplaySimple(req) << std::endl;
    return req;
}

// An empty song id gives a request with no slots, leaving just the domain "music" and the intent.
SmartService::AIRequest createMusicRequest(const std::string &songId, const std::string &query,
                                           const std::string &xua, const std::string &guid,
                                           const std::string &appKey,
                                           const std::string &accessToken)
{
    SmartService::AIRequest req = mediaRequest("music", query, xua, guid, appKey, accessToken);
    if (!songId.empty()) {
        req.sSemanticMeta.sSemantic.slots.push_back(createEntitySlot("songid", songId));
    }
    return req;
}

// The show type is sent in any case, the show id only when it is set. An empty id with type 3
// gives the single slot show_type "3"; the id "77" puts show_id in front of it.
SmartService::AIRequest createFMRequest(const std::string &showId, const std::string &query,
                                        int showType, const std::string &xua,
                                        const std::string &guid, const std::string &appKey,
                                        const std::string &accessToken)
{
    SmartService::AIRequest req = mediaRequest("fm", query, xua, guid, appKey, accessToken);
    std::vector<SmartAssistant::SemanticSlot> &slots = req.sSemanticMeta.sSemantic.slots;
    if (!showId.empty()) {
        slots.push_back(createEntitySlot("show_id", showId));
    }
    slots.push_back(createEntitySlot("show_type", std::to_string(showType)));
    return req;
}

// Returns a parameter string with the chat app id from the settings. The voice id is followed
// directly by the stamp with no separator, so "a1" with the stamp 42 gives voice_id=a142.
std::string createUniqueCmd(const std::string &voiceId)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // Wraps like the 32-bit product did, without signed overflow.
    const uint32_t stamp =
        static_cast<uint32_t>(tv.tv_sec) * 1000u + static_cast<uint32_t>(tv.tv_usec);
    // The signed conversion can produce a minus sign: a stamp of 3000000000 is written as
    // -1294967296.
    return "version=2.0&cmd=6&appid=" + CloudSettings::get().chatAppId + "&voice_id=" + voiceId +
           std::to_string(static_cast<int32_t>(stamp)) +
           "&os=2&sdk_src=0&osver=22&net=1&sdk_ver=3.0.3";
}
