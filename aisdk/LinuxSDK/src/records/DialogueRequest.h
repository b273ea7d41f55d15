// Dialogue requests: the version-2 answer request and the older request
// forms, with their parts.
#ifndef LINUXSDK_RECORDS_DIALOGUE_REQUEST_H
#define LINUXSDK_RECORDS_DIALOGUE_REQUEST_H

#include "records/AccountRecords.h"
#include "records/SemanticRecords.h"

#include <map>
#include <string>
#include <vector>

namespace SmartService {

using IntIntMap = std::map<int, int>;
using StringStringMap = std::map<std::string, std::string>;

// Models what is sent to start or continue a dialogue. AIRequestV2 splits a request into who is
// asking (AIRequestUserInfo), what was said or sent (AIInputContent) and how to handle it
// (AIRequestParam, with voice, semantic and speech settings). The older AIRequest, AIVoiceRequest
// and AITTSRequest put many of those values at their top level and reuse parts such as
// AIVoiceMeta, WakeupParam and AIAccountInfo. Parts come before their holders, which is why the
// SmartAssistant namespace is opened in the middle. Map types go through aliases, since a comma
// inside a type would break a field row.
#define FIELDS_SS_AIUSERACCOUNT(F) F(0, std::string, sAccountId, qif::BEX_OPT, "")
// A record with one field still gets its own type, because AIRequestUserInfo embeds it as a nested
// record at tag 5; replacing it there with a bare string would change the type stored under that
// tag. It is not interchangeable with AIAccountInfo, which also has sAccountId at tag 0 but adds
// ids, a token and two texts, and which the older requests carry. In AIRequestUserInfo the open id
// and access token are in stAccountBaseInfo at tag 1, so filling this record alone leaves them at
// their defaults.
BEX_RECORD(SmartService, AIUserAccount, FIELDS_SS_AIUSERACCOUNT)

#define FIELDS_SS_AIREQUESTUSERINFO(F)                                                             \
    F(0, AIDeviceBaseInfo, stDeviceBaseInfo, qif::BEX_OPT, {})                                     \
    F(1, AIAccountBaseInfo, stAccountBaseInfo, qif::BEX_OPT, {})                                   \
    F(2, std::string, sXua, qif::BEX_OPT, "")                                                      \
    F(3, std::vector<char>, vLbs, qif::BEX_OPT, {})                                                \
    F(4, SmartAssistant::ChatBot, stChatBot, qif::BEX_OPT, {})                                     \
    F(5, AIUserAccount, stUserAccount, qif::BEX_OPT, {})
BEX_RECORD(SmartService, AIRequestUserInfo, FIELDS_SS_AIREQUESTUSERINFO)

#define FIELDS_SS_AISDKCONTENT(F)                                                                  \
    F(0, int, iType, qif::BEX_OPT, 0)                                                              \
    F(1, std::string, sText, qif::BEX_OPT, "")                                                     \
    F(2, std::vector<char>, vData, qif::BEX_OPT, {})
BEX_RECORD(SmartService, AISDKContent, FIELDS_SS_AISDKCONTENT)

#define FIELDS_SS_WAKEUPPARAM(F)                                                                   \
    F(0, int, iValue0, qif::BEX_OPT, 0)                                                            \
    F(1, int, iValue1, qif::BEX_OPT, 0)                                                            \
    F(2, std::string, sText2, qif::BEX_OPT, "")
BEX_RECORD(SmartService, WakeupParam, FIELDS_SS_WAKEUPPARAM)

#define FIELDS_SS_AIINPUTCONTENT(F)                                                                \
    F(0, std::vector<AISDKContent>, vContents, qif::BEX_OPT, {})                                   \
    F(1, std::string, sSessionId, qif::BEX_OPT, "")                                                \
    F(2, int, iQueryType, qif::BEX_OPT, 0)                                                         \
    F(3, int, iOffset, qif::BEX_OPT, 0)                                                            \
    F(4, int, iOrder, qif::BEX_OPT, 0)                                                             \
    F(5, int, iSessionEndType, qif::BEX_OPT, 0)                                                    \
    F(6, WakeupParam, stWakeParam, qif::BEX_OPT, {})                                               \
    F(7, IntIntMap, mIntParams, qif::BEX_OPT, {})
BEX_RECORD(SmartService, AIInputContent, FIELDS_SS_AIINPUTCONTENT)

#define FIELDS_SS_AIVOICEMETAV2(F)                                                                 \
    F(0, int, iAudioFormat, qif::BEX_OPT, 0)                                                       \
    F(1, int, iSampleRate, qif::BEX_OPT, 0)                                                        \
    F(2, int, iVoiceEngine, qif::BEX_OPT, 0)                                                       \
    F(3, int, iLanguageType, qif::BEX_OPT, 0)                                                      \
    F(4, bool, bFlag4, qif::BEX_OPT, true)                                                         \
    F(5, bool, bFlag5, qif::BEX_OPT, true)                                                         \
    F(6, bool, bFlag6, qif::BEX_OPT, false)                                                        \
    F(7, bool, bFlag7, qif::BEX_OPT, true)                                                         \
    F(8, int, iAsrDomain, qif::BEX_OPT, 10)                                                        \
    F(9, bool, bFlag9, qif::BEX_OPT, false)                                                        \
    F(10, int, iValue10, qif::BEX_OPT, 0)                                                          \
    F(11, bool, bFlag11, qif::BEX_OPT, false)                                                      \
    F(12, bool, bUseCloudVad, qif::BEX_OPT, false)                                                 \
    F(13, int, iValue13, qif::BEX_OPT, 1)                                                          \
    F(14, bool, bFlag14, qif::BEX_OPT, false)                                                      \
    F(15, bool, bFlag15, qif::BEX_OPT, false)                                                      \
    F(16, int, iValue16, qif::BEX_OPT, 20)                                                         \
    F(17, float, fValue17, qif::BEX_OPT, 220.0f)                                                   \
    F(18, int, iValue18, qif::BEX_OPT, 0)                                                          \
    F(19, float, fValue19, qif::BEX_OPT, 0.09f)                                                    \
    F(20, int, iVadThreshold, qif::BEX_OPT, 500)
BEX_RECORD(SmartService, AIVoiceMetaV2, FIELDS_SS_AIVOICEMETAV2)

#define FIELDS_SS_AISEMANTICMETAV2(F)                                                              \
    F(0, SmartAssistant::Semantic, sSemantic, qif::BEX_OPT, {})                                    \
    F(1, int, iSessionCmd, qif::BEX_OPT, 0)
BEX_RECORD(SmartService, AISemanticMetaV2, FIELDS_SS_AISEMANTICMETAV2)

// Tags 0, 5 and 9 do not exist.
#define FIELDS_SS_AITTSMETA(F)                                                                     \
    F(1, int, iValue1, qif::BEX_OPT, 0)                                                            \
    F(2, int, iValue2, qif::BEX_OPT, 1)                                                            \
    F(3, int, iTTSRole, qif::BEX_OPT, 0)                                                           \
    F(4, std::string, sText4, qif::BEX_OPT, "")                                                    \
    F(6, int, iSpeechVolume, qif::BEX_OPT, 50)                                                     \
    F(7, int, iValue7, qif::BEX_OPT, 50)                                                           \
    F(8, int, iValue8, qif::BEX_OPT, 50)                                                           \
    F(10, int, iValue10, qif::BEX_OPT, 1)                                                          \
    F(11, int, iValue11, qif::BEX_OPT, 0)
BEX_RECORD(SmartService, AITTSMeta, FIELDS_SS_AITTSMETA)

#define FIELDS_SS_AIREQUESTPARAM(F)                                                                \
    F(0, AIVoiceMetaV2, stVoiceMeta, qif::BEX_OPT, {})                                             \
    F(1, AISemanticMetaV2, sSemanticMeta, qif::BEX_OPT, {})                                        \
    F(2, AITTSMeta, stTTSMeta, qif::BEX_OPT, {})                                                   \
    F(3, int, iAnswerMode, qif::BEX_OPT, 0)                                                        \
    F(4, std::vector<AISDKContent>, vContents, qif::BEX_OPT, {})
BEX_RECORD(SmartService, AIRequestParam, FIELDS_SS_AIREQUESTPARAM)

#define FIELDS_SS_AIREQUESTV2(F)                                                                   \
    F(0, AIRequestUserInfo, stUserInfo, qif::BEX_OPT, {})                                          \
    F(1, AIInputContent, stInputContent, qif::BEX_OPT, {})                                         \
    F(2, AIRequestParam, stRequestParam, qif::BEX_OPT, {})                                         \
    F(3, int, iParaType, qif::BEX_OPT, 0)
BEX_RECORD(SmartService, AIRequestV2, FIELDS_SS_AIREQUESTV2)

// Recognition settings of the older requests; the version-2 form drops
// tags 3 to 5 and renumbers the rest.
#define FIELDS_SS_AIVOICEMETA(F)                                                                   \
    F(0, int, iAudioFormat, qif::BEX_OPT, 0)                                                       \
    F(1, int, iSampleRate, qif::BEX_OPT, 0)                                                        \
    F(2, int, iVoiceEngine, qif::BEX_OPT, 0)                                                       \
    F(3, int, iOffset, qif::BEX_OPT, 0)                                                            \
    F(4, int, iQueryType, qif::BEX_OPT, 0)                                                         \
    F(5, std::string, sSessionId, qif::BEX_OPT, "")                                                \
    F(6, int, iLanguageType, qif::BEX_OPT, 0)                                                      \
    F(7, bool, bFlag7, qif::BEX_OPT, true)                                                         \
    F(8, bool, bFlag8, qif::BEX_OPT, true)                                                         \
    F(9, bool, bFlag9, qif::BEX_OPT, false)                                                        \
    F(10, bool, bFlag10, qif::BEX_OPT, true)                                                       \
    F(11, int, iAsrDomain, qif::BEX_OPT, 10)                                                       \
    F(12, bool, bFlag12, qif::BEX_OPT, false)                                                      \
    F(13, int, iValue13, qif::BEX_OPT, 0)                                                          \
    F(14, bool, bFlag14, qif::BEX_OPT, false)                                                      \
    F(15, bool, bUseCloudVad, qif::BEX_OPT, false)                                                 \
    F(16, int, iValue16, qif::BEX_OPT, 1)                                                          \
    F(17, bool, bFlag17, qif::BEX_OPT, false)                                                      \
    F(18, bool, bFlag18, qif::BEX_OPT, false)                                                      \
    F(19, int, iValue19, qif::BEX_OPT, 20)                                                         \
    F(20, float, fValue20, qif::BEX_OPT, 220.0f)                                                   \
    F(21, int, iValue21, qif::BEX_OPT, 0)                                                          \
    F(22, float, fValue22, qif::BEX_OPT, 0.09f)                                                    \
    F(23, int, iVadThreshold, qif::BEX_OPT, 500)
BEX_RECORD(SmartService, AIVoiceMeta, FIELDS_SS_AIVOICEMETA)

#define FIELDS_SS_AISEMANTICMETA(F)                                                                \
    F(0, std::string, sAppKey, qif::BEX_SECRET, "")                                                \
    F(1, std::string, sAccessToken, qif::BEX_SECRET, "")                                           \
    F(2, SmartAssistant::Semantic, sSemantic, qif::BEX_OPT, {})                                    \
    F(3, int, iValue3, qif::BEX_OPT, 0)
BEX_RECORD(SmartService, AISemanticMeta, FIELDS_SS_AISEMANTICMETA)

#define FIELDS_SS_AIVOICEUSERINFO(F)                                                               \
    F(0, long long, lValue0, qif::BEX_OPT, 0)                                                      \
    F(1, int, iValue1, qif::BEX_OPT, 0)                                                            \
    F(2, std::string, sText2, qif::BEX_OPT, "")                                                    \
    F(3, int, iValue3, qif::BEX_OPT, 0)                                                            \
    F(4, std::string, sText4, qif::BEX_OPT, "")                                                    \
    F(5, std::string, sText5, qif::BEX_OPT, "")                                                    \
    F(6, std::string, sText6, qif::BEX_OPT, "")                                                    \
    F(7, std::string, sText7, qif::BEX_OPT, "")                                                    \
    F(8, std::string, sText8, qif::BEX_OPT, "")
BEX_RECORD(SmartService, AIVoiceUserInfo, FIELDS_SS_AIVOICEUSERINFO)

} // namespace SmartService

namespace SmartAssistant {

using StringStringMap = std::map<std::string, std::string>;

// StringStringMap is declared again above because the alias in SmartService cannot be found by its
// bare name from this namespace. Both aliases name the same std::map type, so a map can be passed
// between the two without conversion. The alias also keeps the comma of the map type out of the
// tag 2 row. The same name in two namespaces becomes ambiguous if one scope pulls in both with
// using directives, so qualify it there.
#define FIELDS_SA_RESPONSEINTENT(F)                                                                \
    F(0, std::string, sText0, qif::BEX_OPT, "")                                                    \
    F(1, std::string, sText1, qif::BEX_OPT, "")                                                    \
    F(2, StringStringMap, mValue2, qif::BEX_OPT, {})
// ResponseIntent comes first because Response keeps a vector of them at tag 4, and an empty vector
// is the default there. Response in turn must be complete before AIRequest, which holds one by
// value at tag 8. Most scalar defaults in this group are 0 or empty, but bFlag2 of Response starts
// as true. A Response that nobody filled in is therefore not all zeros, and clearing it by hand to
// zero would change that flag. Restore the defaults from the field list instead.
BEX_RECORD(SmartAssistant, ResponseIntent, FIELDS_SA_RESPONSEINTENT)

// The two nested parts of Response have no type of their own on the wire.
#define FIELDS_SA_RESPONSEVALUE0(F)                                                                \
    F(0, int, iValue0, qif::BEX_OPT, 0)                                                            \
    F(1, std::string, sText1, qif::BEX_OPT, "")                                                    \
    F(2, std::string, sText2, qif::BEX_OPT, "")
BEX_RECORD(SmartAssistant, ResponseValue0, FIELDS_SA_RESPONSEVALUE0)

#define FIELDS_SA_RESPONSEVALUE3(F)                                                                \
    F(0, std::string, sText0, qif::BEX_OPT, "")                                                    \
    F(1, std::string, sText1, qif::BEX_OPT, "")                                                    \
    F(2, std::vector<std::string>, vTexts, qif::BEX_OPT, {})
BEX_RECORD(SmartAssistant, ResponseValue3, FIELDS_SA_RESPONSEVALUE3)

#define FIELDS_SA_RESPONSE(F)                                                                      \
    F(0, ResponseValue0, stValue0, qif::BEX_OPT, {})                                               \
    F(1, int, iValue1, qif::BEX_OPT, 0)                                                            \
    F(2, bool, bFlag2, qif::BEX_OPT, true)                                                         \
    F(3, ResponseValue3, stValue3, qif::BEX_OPT, {})                                               \
    F(4, std::vector<ResponseIntent>, vIntents, qif::BEX_OPT, {})
BEX_RECORD(SmartAssistant, Response, FIELDS_SA_RESPONSE)

} // namespace SmartAssistant

namespace SmartService {

// AIVoiceMeta, used at tag 9, maps onto AIVoiceMetaV2 by rule: tags 0 to 2 stay, and tags from 6
// up drop by 3. So iLanguageType goes from 6 to 3, iAsrDomain from 11 to 8 and iVadThreshold from
// 23 to 20. The old tags 3 to 5 (offset, query type, session id) appear in AIInputContent at tags
// 3, 2 and 1. Numbered member names follow their own tag, so equal names do not match: the old
// iValue16 defaults to 1 and pairs with iValue13, while the new iValue16 defaults to 20 and pairs
// with iValue19.
#define FIELDS_SS_AIREQUEST(F)                                                                     \
    F(0, std::string, sGuid, qif::BEX_OPT, "")                                                     \
    F(1, std::string, sXua, qif::BEX_OPT, "")                                                      \
    F(2, JQIDVerifty, stIdVerify, qif::BEX_OPT, {})                                                \
    F(3, int, iInputType, qif::BEX_OPT, 0)                                                         \
    F(4, std::string, sText, qif::BEX_OPT, "")                                                     \
    F(5, std::vector<char>, vAudioData, qif::BEX_OPT, {})                                          \
    F(6, SmartAssistant::UserBase, stUserBase, qif::BEX_OPT, {})                                   \
    F(7, int, iValue7, qif::BEX_OPT, 1)                                                            \
    F(8, SmartAssistant::Response, stResponse, qif::BEX_OPT, {})                                   \
    F(9, AIVoiceMeta, stVoiceMeta, qif::BEX_OPT, {})                                               \
    F(10, StringStringMap, mExtra, qif::BEX_OPT, {})                                               \
    F(11, bool, bFlag11, qif::BEX_OPT, false)                                                      \
    F(12, AISemanticMeta, sSemanticMeta, qif::BEX_OPT, {})                                         \
    F(13, AIAccountInfo, stAccountInfo, qif::BEX_SECRET, {})                                       \
    F(14, std::vector<AISDKContent>, vContents, qif::BEX_OPT, {})                                  \
    F(15, int, iValue15, qif::BEX_OPT, 0)                                                          \
    F(16, WakeupParam, stWakeParam, qif::BEX_OPT, {})                                              \
    F(17, IntIntMap, mIntParams, qif::BEX_OPT, {})
// The older requests do not share a layout. sXua has tag 1 in all three, but sGuid is 0 here and 2
// in the voice and speech requests, audio is 5 here and 0 in AIVoiceRequest, and stAccountInfo is
// 13, 10 and 17. AITTSRequest does line up with AITTSMeta at an offset of 3: iTTSRole is 6 against
// 3, and iSpeechVolume is 9 against 6. The tags AITTSMeta skips, 0, 5 and 9, fall on iTTSEngine,
// sSessionId and iIndex. Shared defaults, such as the volume of 50, must be changed in both lists
// to stay equal.
BEX_RECORD(SmartService, AIRequest, FIELDS_SS_AIREQUEST)

#define FIELDS_SS_AIVOICEREQUEST(F)                                                                \
    F(0, std::vector<char>, vAudioData, qif::BEX_OPT, {})                                          \
    F(1, std::string, sXua, qif::BEX_OPT, "")                                                      \
    F(2, std::string, sGuid, qif::BEX_OPT, "")                                                     \
    F(3, int, iQueryType, qif::BEX_OPT, 0)                                                         \
    F(4, int, iOrder, qif::BEX_OPT, 0)                                                             \
    F(5, AIVoiceMeta, stVoiceMeta, qif::BEX_OPT, {})                                               \
    F(6, std::string, sSessionId, qif::BEX_OPT, "")                                                \
    F(7, AIVoiceUserInfo, stVoiceUserInfo, qif::BEX_OPT, {})                                       \
    F(8, std::string, sAppKey, qif::BEX_SECRET, "")                                                \
    F(9, std::string, sAccessToken, qif::BEX_SECRET, "")                                           \
    F(10, AIAccountInfo, stAccountInfo, qif::BEX_SECRET, {})                                       \
    F(11, std::vector<char>, vLbs, qif::BEX_OPT, {})                                               \
    F(12, int, iSessionEndType, qif::BEX_OPT, 0)                                                   \
    F(13, WakeupParam, stWakeParam, qif::BEX_OPT, {})
BEX_RECORD(SmartService, AIVoiceRequest, FIELDS_SS_AIVOICEREQUEST)

#define FIELDS_SS_AITTSREQUEST(F)                                                                  \
    F(0, std::string, sText, qif::BEX_OPT, "")                                                     \
    F(1, std::string, sXua, qif::BEX_OPT, "")                                                      \
    F(2, std::string, sGuid, qif::BEX_OPT, "")                                                     \
    F(3, int, iTTSEngine, qif::BEX_OPT, 0)                                                         \
    F(4, int, iValue4, qif::BEX_OPT, 0)                                                            \
    F(5, int, iTTSType, qif::BEX_OPT, 1)                                                           \
    F(6, int, iTTSRole, qif::BEX_OPT, 0)                                                           \
    F(7, std::string, sText7, qif::BEX_OPT, "")                                                    \
    F(8, std::string, sSessionId, qif::BEX_OPT, "")                                                \
    F(9, int, iSpeechVolume, qif::BEX_OPT, 50)                                                     \
    F(10, int, iValue10, qif::BEX_OPT, 50)                                                         \
    F(11, int, iValue11, qif::BEX_OPT, 50)                                                         \
    F(12, int, iIndex, qif::BEX_OPT, 0)                                                            \
    F(13, int, iValue13, qif::BEX_OPT, 1)                                                          \
    F(14, int, iLanguage, qif::BEX_OPT, 0)                                                         \
    F(15, std::string, sAppKey, qif::BEX_SECRET, "")                                               \
    F(16, std::string, sAccessToken, qif::BEX_SECRET, "")                                          \
    F(17, AIAccountInfo, stAccountInfo, qif::BEX_SECRET, {})                                       \
    F(18, int, iValue18, qif::BEX_OPT, 0)                                                          \
    F(19, int, iValue19, qif::BEX_OPT, 0)                                                          \
    F(20, int, iValue20, qif::BEX_OPT, 0)                                                          \
    F(21, int, iValue21, qif::BEX_OPT, 0)
BEX_RECORD(SmartService, AITTSRequest, FIELDS_SS_AITTSREQUEST)

} // namespace SmartService

#endif
