// Request builders: turn one cloud operation's arguments and the cloud
// manager's state into a request record, and wrap a record into the packet
// addressed to its servant and function.
#ifndef LINUXSDK_VESSA_FACTORY_H
#define LINUXSDK_VESSA_FACTORY_H

#include <cstdint>
#include <string>
#include <vector>

#include "UniPacket.h"
#include "records/DialogueRequest.h"
#include "records/SemanticRecords.h"
#include "records/ServiceRecords.h"

namespace AILCSDK {
// An earlier recognition candidate handed in with a text request.
struct VoiceASRResult {
    // Copied with value into the semantic's recognition results, in the order of the list.
    std::string text;
    // Passed on unchanged, with no range check. It has no initialiser, so the caller must set it.
    float value;
};
} // namespace AILCSDK

// One overload for each request record. Each returns a packet with version, servant, function and
// encoded record in place, ready for VessaCloudMgr::send. A new record type needs its own overload
// here.
dax::UniPacket createUniPacket(SmartService::AIRequestV2 req);
dax::UniPacket createUniPacket(SmartService::AIRequest req);
dax::UniPacket createUniPacket(SmartService::AIVoiceRequest req);
dax::UniPacket createUniPacket(SmartService::AITTSRequest req);
dax::UniPacket createUniPacket(SmartService::ResourceRequest req);
dax::UniPacket createUniPacket(SmartService::ReportRequest req);
dax::UniPacket createUniPacket(SmartService::ReportEndStateRequest req);
dax::UniPacket createUniPacket(SmartService::ReportRelationReq req);
dax::UniPacket createUniPacket(SmartService::GetTokenReq req);
dax::UniPacket createUniPacket(SmartService::TokenVerifyRequest req);
dax::UniPacket createUniPacket(SmartService::JQRefreshRequest req);
// Needs a named record, as reqAIGuid has, because the parameter is a non-const reference.
dax::UniPacket createUniPacket(dunvale::PickGuidReq &req);
dax::UniPacket createUniPacket(dunvale::ReportExceptionReq req);

// Pass the app id first and then the refresh token.
SmartService::JQRefreshRequest createJQRefreshRequest(const std::string &first,
                                                      const std::string &second);
SmartService::ResourceRequest createResouceRequest(const std::vector<std::string> &ids);
// Needs the manager's key, token and account to be set beforehand, since it copies whatever they
// hold, even empty strings.
SmartService::ReportEndStateRequest createReportEndStateReq(const std::string &text);
// The caller supplies the identity, in the order GUID, key, token.
SmartService::ReportEndStateRequest
createUploadSemanticGrammar(const std::string &guid, const std::string &appKey,
                            const std::string &accessToken, const std::string &grammar,
                            const SmartService::AIAccountBaseInfo &accountBaseInfo);
// The caller passes the stored type and engine as they are; the function itself maps them to the
// values sent.
SmartService::AITTSRequest createAITTSReq(const std::string &text, const std::string &xua,
                                          const std::string &guid, const std::string &appKey,
                                          const std::string &accessToken, int ttsType,
                                          int ttsEngine, const std::string &sessionId, int index,
                                          int language);
// Returns a request without items; the two media reports below start from it and add one.
SmartService::ReportRequest createReportRequest(const std::string &xua, const std::string &guid);
// After xua and GUID come the source, the text for detail 3 and the item id.
SmartService::ReportRequest createMediaStartReportRequest(const std::string &xua,
                                                          const std::string &guid,
                                                          const std::string &first,
                                                          const std::string &second,
                                                          const std::string &third);
// After xua and GUID come the source, two detail texts, the item id and the number. With four
// neighbouring strings, the compiler cannot catch a wrong order.
SmartService::ReportRequest
createMediaStopReportRequest(const std::string &xua, const std::string &guid,
                             const std::string &first, const std::string &second,
                             const std::string &third, const std::string &fourth, int64_t number);

// The audio is copied, so the buffer is needed only during the call. reqAudio passes its
// clearPrevSession as last.
SmartService::AIRequest createAIRequest(const char *audio, size_t length, const std::string &xua,
                                        const std::string &guid, const std::string &appKey,
                                        const std::string &accessToken, int voiceEngine,
                                        int audioFormat, int last);
// Call it once for each piece of audio, with the same session id for pieces that belong together.
// An empty piece is allowed and goes out without audio data.
SmartService::AIVoiceRequest createAIVoiceRequest(const char *audio, size_t length,
                                                  const std::string &xua, const std::string &guid,
                                                  const std::string &appKey,
                                                  const std::string &accessToken, int voiceEngine,
                                                  int audioFormat, int queryType, int order,
                                                  int offset, const std::string &sessionId,
                                                  int vadThreshold, int iSessionEndType);
// To send plain text, pass a semantic whose domain or intent is empty. contents is copied here and
// left untouched, while VessaCloudMgr::reqText empties the list it is given.
SmartService::AIRequest
createAITextRequest(const std::string &text, const std::vector<AILCSDK::VoiceASRResult> &results,
                    const std::string &xua, const std::string &guid, const std::string &appKey,
                    const std::string &accessToken, int last, int querySourceType,
                    const std::vector<SmartService::AISDKContent> &contents,
                    const SmartAssistant::Semantic &semantic);
// first is the app key and second the access token; the last argument has no effect.
SmartService::AIRequest createAITextRequestWithSemantic(const SmartAssistant::Semantic &semantic,
                                                        const std::string &xua,
                                                        const std::string &guid,
                                                        const std::string &first,
                                                        const std::string &second, int unused);
// query is used as the intent, not as text to be understood.
SmartService::AIRequest createMusicRequest(const std::string &songId, const std::string &query,
                                           const std::string &xua, const std::string &guid,
                                           const std::string &appKey,
                                           const std::string &accessToken);
// showType is an int that goes out as decimal text and is not checked against a list of known
// types.
SmartService::AIRequest createFMRequest(const std::string &showId, const std::string &query,
                                        int showType, const std::string &xua,
                                        const std::string &guid, const std::string &appKey,
                                        const std::string &accessToken);
// Reads the chat app id from CloudSettings and the clock on each call, so two calls with the same
// voice id normally differ.
std::string createUniqueCmd(const std::string &voiceId);

// A slot holding one entity value whose two strings are both `value`.
SmartAssistant::SemanticSlot createEntitySlot(const std::string &name, const std::string &value);

#endif
