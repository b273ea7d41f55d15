// Dialogue answers: the version-2 answer, the speech-synthesis answer and the
// older voice answer, with their parts and the card items carried as blobs.
#ifndef LINUXSDK_RECORDS_DIALOGUE_ANSWER_H
#define LINUXSDK_RECORDS_DIALOGUE_ANSWER_H

#include "records/SemanticRecords.h"

#include <map>
#include <string>
#include <vector>

namespace SmartService {

// Key of the answer texts: 0 answer, 1 tips, 2 answer without a screen,
// 3 text to speak, 4 a further text.
using AIServerReturnType = int;

using IntStringMap = std::map<int, std::string>;

// Models what comes back from a dialogue, from small parts up to three top-level answers.
// AIResponseV2 nests its results: a status, the recognised speech with its session id, the cards
// and texts to present, the semantics, the audio and the timings. AITTSResponse and
// AIVoiceResponse keep most of their values flat, but share CostTimeInfo with the nested form, and
// AIVoiceResponse also shares RecoTextInfo and this status record. Parts are declared before the
// records that hold them. Cards pass through as byte blobs and need a second decoding step into
// one of the card item records.
#define FIELDS_SS_ERRCODESTATUS(F)                                                                 \
    F(0, int, iRet, qif::BEX_OPT, 0)                                                               \
    F(1, int, iModuleId, qif::BEX_OPT, 0)                                                          \
    F(2, std::string, strMsg, qif::BEX_OPT, "")
// This status sits at tag 0 of AIResponseV2 and at tag 18 of AIVoiceResponse, while AITTSResponse
// has its own iRet and sMessage at tags 1 and 2. Code that handles all three answers has to read
// the result code from three different places. The default iRet is 0, so a status that was never
// filled in looks the same as one that was set to 0. AIResponseV2 also has an iStatus at tag 5,
// and another inside stTTSRsp; both are separate from iRet and must not be read in its place.
BEX_RECORD(SmartService, ErrCodeStatus, FIELDS_SS_ERRCODESTATUS)

#define FIELDS_SS_RECOTEXTINFO(F)                                                                  \
    F(0, std::string, sText, qif::BEX_OPT, "")                                                     \
    F(1, double, dValue1, qif::BEX_OPT, 0.0)                                                       \
    F(2, double, dValue2, qif::BEX_OPT, 0.0)
BEX_RECORD(SmartService, RecoTextInfo, FIELDS_SS_RECOTEXTINFO)

#define FIELDS_SS_AIASRRESPONSE(F)                                                                 \
    F(0, std::vector<std::string>, vecResult, qif::BEX_OPT, {})                                    \
    F(1, int, iValue1, qif::BEX_OPT, 0)                                                            \
    F(2, bool, bFinalResult, qif::BEX_OPT, true)                                                   \
    F(3, double, dValue3, qif::BEX_OPT, 0.0)                                                       \
    F(4, double, dValue4, qif::BEX_OPT, 0.0)                                                       \
    F(5, std::vector<RecoTextInfo>, vRecoTexts, qif::BEX_OPT, {})                                  \
    F(6, std::string, sText6, qif::BEX_OPT, "")                                                    \
    F(7, double, dValue7, qif::BEX_OPT, 0.0)
BEX_RECORD(SmartService, AIASRResponse, FIELDS_SS_AIASRRESPONSE)

#define FIELDS_SS_AIPARSECONTENT(F)                                                                \
    F(0, std::string, strSessionId, qif::BEX_OPT, "")                                              \
    F(1, AIASRResponse, stAsrRsp, qif::BEX_OPT, {})
BEX_RECORD(SmartService, AIParseContent, FIELDS_SS_AIPARSECONTENT)

#define FIELDS_SS_AIRESPONSEDATAITEM(F)                                                            \
    F(0, int, iDataType, qif::BEX_REQ, 0)                                                          \
    F(1, std::string, sText1, qif::BEX_OPT, "")                                                    \
    F(2, std::string, sText2, qif::BEX_OPT, "")                                                    \
    F(3, std::string, sText3, qif::BEX_OPT, "")                                                    \
    F(4, std::string, sText4, qif::BEX_OPT, "")                                                    \
    F(5, std::string, sText5, qif::BEX_OPT, "")                                                    \
    F(6, std::string, sText6, qif::BEX_OPT, "")                                                    \
    F(7, std::string, sText7, qif::BEX_OPT, "")                                                    \
    F(8, std::string, sText8, qif::BEX_OPT, "")                                                    \
    F(9, std::string, sText9, qif::BEX_OPT, "")
BEX_RECORD(SmartService, AIResponseDataItem, FIELDS_SS_AIRESPONSEDATAITEM)

#define FIELDS_SS_CARDELEMENT(F)                                                                   \
    F(0, std::string, strValue, qif::BEX_OPT, "")                                                  \
    F(1, int, iInfoLevel, qif::BEX_OPT, 0)
BEX_RECORD(SmartService, CardElement, FIELDS_SS_CARDELEMENT)

using IntCardElementMap = std::map<int, CardElement>;

// The map type needs the alias IntCardElementMap because the preprocessor does not treat angle
// brackets as grouping. Written out in a row, std::map<int, CardElement> would split at its comma
// and give F six arguments instead of five. The nested vector at tag 1 has no comma and can stand
// as it is. Each inner vector<char> is one encoded card, so three cards make an outer size of 3,
// whatever their byte lengths. The tag 0 row is marked BEX_REQ, unlike the other three, though it
// still states a default of 0.
#define FIELDS_SS_COMMONRSPDATA(F)                                                                 \
    F(0, int, eDataType, qif::BEX_REQ, 0)                                                          \
    F(1, std::vector<std::vector<char>>, vCardItems, qif::BEX_OPT, {})                             \
    F(2, std::string, strAllUrl, qif::BEX_OPT, "")                                                 \
    F(3, IntCardElementMap, mapDataSource, qif::BEX_OPT, {})
// The card records can come later because vCardItems holds bytes and names no card type. For the
// same reason, the compiler cannot check that a blob is decoded as the right one. The two card
// types differ inside: ImageTextCommCardItem maps an int to a plain string, ComplexCommCardItem
// maps it to a CardElement with a text and a level. AIServerReturnData does need this record
// complete, and puts mReturnTexts beside it. That map holds at most one text per key, so look up
// key 3 with find, since operator[] would insert an empty text when it is absent.
BEX_RECORD(SmartService, CommonRspData, FIELDS_SS_COMMONRSPDATA)

#define FIELDS_SS_AISERVERRETURNDATA(F)                                                            \
    F(0, CommonRspData, stCommonRspData, qif::BEX_OPT, {})                                         \
    F(1, std::vector<AIResponseDataItem>, vDataItems, qif::BEX_OPT, {})                            \
    F(2, IntStringMap, mReturnTexts, qif::BEX_OPT, {})                                             \
    F(3, int, iTTSWordType, qif::BEX_OPT, 0)
BEX_RECORD(SmartService, AIServerReturnData, FIELDS_SS_AISERVERRETURNDATA)

#define FIELDS_SS_IMAGEINFO(F)                                                                     \
    F(0, std::string, strImageUrl, qif::BEX_OPT, "")                                               \
    F(1, int, nHight, qif::BEX_OPT, 0)                                                             \
    F(2, int, nWidth, qif::BEX_OPT, 0)                                                             \
    F(3, int, nRadius, qif::BEX_OPT, 0)                                                            \
    F(4, bool, bCorner, qif::BEX_OPT, true)
BEX_RECORD(SmartService, ImageInfo, FIELDS_SS_IMAGEINFO)

// Card items: decoded from the blobs of CommonRspData, fields only.
#define FIELDS_SS_IMAGETEXTCOMMCARDITEM(F)                                                         \
    F(0, std::string, strDestURL, qif::BEX_OPT, "")                                                \
    F(1, ImageInfo, stImageInfo, qif::BEX_OPT, {})                                                 \
    F(2, std::vector<IntStringMap>, vecContentItems, qif::BEX_OPT, {})
BEX_RECORD(SmartService, ImageTextCommCardItem, FIELDS_SS_IMAGETEXTCOMMCARDITEM)

#define FIELDS_SS_COMPLEXCOMMCARDITEM(F)                                                           \
    F(0, std::string, strDestURL, qif::BEX_OPT, "")                                                \
    F(1, std::vector<IntCardElementMap>, vecContentItems, qif::BEX_OPT, {})                        \
    F(2, std::string, strOptionValue, qif::BEX_OPT, "")
BEX_RECORD(SmartService, ComplexCommCardItem, FIELDS_SS_COMPLEXCOMMCARDITEM)

#define FIELDS_SS_AISEMANTICRESPONSEV2(F)                                                          \
    F(0, SmartAssistant::Semantic, stSemantic, qif::BEX_REQ, {})                                   \
    F(1, std::vector<SmartAssistant::Semantic>, vCandidates, qif::BEX_OPT, {})                     \
    F(2, std::string, sText2, qif::BEX_OPT, "")
BEX_RECORD(SmartService, AISemanticResponseV2, FIELDS_SS_AISEMANTICRESPONSEV2)

#define FIELDS_SS_AITTSRESPONSEV2(F)                                                               \
    F(0, std::vector<char>, vTTSData, qif::BEX_OPT, {})                                            \
    F(1, int, iStatus, qif::BEX_OPT, 0)                                                            \
    F(2, int, iValue2, qif::BEX_OPT, 0)                                                            \
    F(3, int, iValue3, qif::BEX_OPT, 0)
BEX_RECORD(SmartService, AITTSResponseV2, FIELDS_SS_AITTSRESPONSEV2)

#define FIELDS_SS_COSTTIMEINFO(F)                                                                  \
    F(0, int, eCostType, qif::BEX_OPT, 0)                                                          \
    F(1, std::string, strCostName, qif::BEX_OPT, "")                                               \
    F(2, long long, lValue2, qif::BEX_OPT, 0)                                                      \
    F(3, long long, lValue3, qif::BEX_OPT, 0)                                                      \
    F(4, int, iCost, qif::BEX_OPT, 0)                                                              \
    F(5, int, iStatus, qif::BEX_OPT, 0)
BEX_RECORD(SmartService, CostTimeInfo, FIELDS_SS_COSTTIMEINFO)

#define FIELDS_SS_AIRESPONSEV2(F)                                                                  \
    F(0, ErrCodeStatus, stStatus, qif::BEX_OPT, {})                                                \
    F(1, AIParseContent, stParseContent, qif::BEX_OPT, {})                                         \
    F(2, AIServerReturnData, stReturnData, qif::BEX_OPT, {})                                       \
    F(3, AISemanticResponseV2, stSemanticRsp, qif::BEX_OPT, {})                                    \
    F(4, AITTSResponseV2, stTTSRsp, qif::BEX_OPT, {})                                              \
    F(5, int, iStatus, qif::BEX_OPT, 0)                                                            \
    F(6, std::vector<CostTimeInfo>, vCostTime, qif::BEX_OPT, {})                                   \
    F(7, int, iValue7, qif::BEX_OPT, 0)
BEX_RECORD(SmartService, AIResponseV2, FIELDS_SS_AIRESPONSEV2)

#define FIELDS_SS_AITTSRESPONSE(F)                                                                 \
    F(0, std::vector<char>, vTTSData, qif::BEX_REQ, {})                                            \
    F(1, int, iRet, qif::BEX_OPT, 0)                                                               \
    F(2, std::string, sMessage, qif::BEX_OPT, "")                                                  \
    F(3, int, iEngineType, qif::BEX_OPT, 0)                                                        \
    F(4, std::string, strSessionId, qif::BEX_OPT, "")                                              \
    F(5, std::vector<CostTimeInfo>, vCostTime, qif::BEX_OPT, {})                                   \
    F(6, int, iValue6, qif::BEX_OPT, 0)                                                            \
    F(7, int, iValue7, qif::BEX_OPT, 0)                                                            \
    F(8, int, iValue8, qif::BEX_OPT, 0)                                                            \
    F(9, int, iValue9, qif::BEX_OPT, 0)                                                            \
    F(10, int, iValue10, qif::BEX_OPT, 0)
BEX_RECORD(SmartService, AITTSResponse, FIELDS_SS_AITTSRESPONSE)

#define FIELDS_SS_AIVOICERESPONSE(F)                                                               \
    F(0, std::vector<std::string>, vecResult, qif::BEX_REQ, {})                                    \
    F(1, std::string, strSessionId, qif::BEX_OPT, "")                                              \
    F(2, int, iValue2, qif::BEX_OPT, 0)                                                            \
    F(3, bool, bFinalResult, qif::BEX_OPT, true)                                                   \
    F(4, double, dValue4, qif::BEX_OPT, 0.0)                                                       \
    F(5, double, dValue5, qif::BEX_OPT, 0.0)                                                       \
    F(6, std::string, sText6, qif::BEX_OPT, "")                                                    \
    F(7, std::string, sText7, qif::BEX_OPT, "")                                                    \
    F(8, std::vector<CostTimeInfo>, vCostTime, qif::BEX_OPT, {})                                   \
    F(9, int, iValue9, qif::BEX_OPT, 1)                                                            \
    F(10, std::vector<char>, vData, qif::BEX_OPT, {})                                              \
    F(11, double, dValue11, qif::BEX_OPT, 0.0)                                                     \
    F(12, double, dValue12, qif::BEX_OPT, 0.0)                                                     \
    F(13, double, dValue13, qif::BEX_OPT, 0.0)                                                     \
    F(14, std::string, sText14, qif::BEX_OPT, "")                                                  \
    F(15, std::string, sText15, qif::BEX_OPT, "")                                                  \
    F(16, std::vector<RecoTextInfo>, vRecoTexts, qif::BEX_OPT, {})                                 \
    F(17, std::string, sText17, qif::BEX_OPT, "")                                                  \
    F(18, ErrCodeStatus, stStatus, qif::BEX_OPT, {})
BEX_RECORD(SmartService, AIVoiceResponse, FIELDS_SS_AIVOICERESPONSE)

} // namespace SmartService

#endif
