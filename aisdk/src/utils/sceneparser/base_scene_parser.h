// The scene parser: one version-2 cloud answer to the scene JSON text the
// host receives with every semantic answer. Slot values and card items travel
// as codec bytes inside the answer and are decoded here.
#ifndef AISDK_UTILS_SCENEPARSER_BASE_SCENE_PARSER_H
#define AISDK_UTILS_SCENEPARSER_BASE_SCENE_PARSER_H

#include <json/json.h>

#include <string>
#include <vector>

#include "records/DialogueAnswer.h"
#include "records/SemanticRecords.h"

// Key names of the scene JSON.
class ResponseKey {
  public:
    // The texts are defined in base_scene_parser.cpp and are what appears in the JSON, so changing
    // one changes what the host must look up. A text need not match its constant's name:
    // RESPONSE_DATA_TATAL_DATA is "dataTotal".
    static const std::string RESPONSE_RC;
    // Holds the request id the caller passed in, not a value from the answer.
    static const std::string RESPONSE_UUID;
    static const std::string RESPONSE_SESSION;
    static const std::string RESPONSE_TEMPLATE;
    static const std::string RESPONSE_CONTENT_TYPE;
    static const std::string RESPONSE_ERROR;
    static const std::string RESPONSE_TEXT;
    static const std::string RESPONSE_SERVICE;
    static const std::string RESPONSE_QUERY;
    static const std::string RESPONSE_BLOCAL_RESULT;
    static const std::string RESPONSE_OPERATION;
    static const std::string RESPONSE_SEMANTIC;
    static const std::string RESPONSE_SEMANTIC_JSON;
    static const std::string RESPONSE_DATA;
    static const std::string RESPONSE_ANSWER;
    static const std::string RESPONSE_NOSCREEN_ANSWER;
    static const std::string RESPONSE_TIPS;
    static const std::string RESPONSE_CODE_ERROR;
    static const std::string RESPONSE_MESSAGE_ERROR;
    static const std::string RESPONSE_SLOTS_SEMANTIC;
    static const std::string RESPONSE_TITLE_SEMANTIC_DATA;
    static const std::string RESPONSE_HEADER_SEMANTIC_DATA;
    static const std::string RESPONSE_HEADER_TTS_DATA;
    static const std::string RESPONSE_DATA_TATAL_DATA;
    static const std::string RESPONSE_RESULT_DATA;
    // Part of the interface, written by no converter.
    static const std::string RESPONSE_SBINFO;
    static const std::string RESPONSE_SYSINFO;
    static const std::string RESPONSE_HISTORY;
    static const std::string RESPONSE_RESULT;
    static const std::string RESPONSE_SERVICE_TYPE;
    static const std::string RESPONSE_JSON_SEMANTIC;
    static const std::string RESPONSE_WEB_PAGE;
    static const std::string RESPONSE_MORE_RESULTS;
    static const std::string RESPONSE_MAIN_INVI;
    static const std::string RESPONSE_SERVICE_VERSION;
    static const std::string RESPONSE_TIME_HISTORY;
    static const std::string RESPONSE_CONFIDENCE;
    // Used at two levels: inside semantic it holds return text 1, and parseResult also writes it
    // at the top level from its own argument.
    static const std::string RESPONSE_PROMPT_SEMANTIC;
    static const std::string RESPONSE_PROMPT_DIALOG_SEMANTIC;
    // Holds return text 2, the text that noscreen_answer prefers too.
    static const std::string RESPONSE_AUDIOLD_SEMANTIC;
    static const std::string RESPONSE_SLOTS_XML_SEMANTIC;
    static const std::string RESPONSE_URL_HTML5;
    static const std::string RESPONSE_IMG_URL_ANSWER;
    static const std::string RESPONSE_IMG_DESC_ANSWER;
    static const std::string RESPONSE_URL_DESC_ANSWER;
    static const std::string RESPONSE_TOPIC_ANSWER;
    static const std::string RESPONSE_ISUSEREDIT_ANSWER;
    static const std::string RESPONSE_Q_GLOBAL_ID_ANSWER;
    static const std::string RESPONSE_ANSWER_TYPE_ANSWER;
    static const std::string RESPONSE_REC_SERVICE_ANSWER;
    static const std::string RESPONSE_REC_RULE;
};

// Scene names and error texts, part of the interface; no converter uses them.
class ResponseCode {
  public:
    static const std::string SCENE_SCREEN_CONTROL;
    static const std::string SCENE_POWER_CONTROL;
    static const std::string SCENE_NAVIGATION;
    static const std::string SCENE_HTWHYS;
    static const std::string SCENE_ANCIENT_POEM;
    static const std::string RESPONSE_NULL_DATA_ERROR;
    static const std::string RESPONSE_MATCH_SERVICE_ERROR;
    static const std::string RESPONSE_MATCH_ACTION_ERROR;
};

// The working copy of one answer.
class WendralAnalysisRspData {
  public:
    // Must run before the object goes to a converter, since it fills all the members. The int is
    // not used.
    void parse(int, const SmartService::AIResponseV2 &rsp);

    // Return texts 0 to 4 by their key; empty when the key is absent.
    std::string returnText[5];
    // The main semantic's query, written to the JSON as both query and text.
    std::string query;
    // Also contained in response; parse keeps the two equal, and the card converters read this
    // copy.
    SmartService::CommonRspData commonData;
    // A full copy, so the object does not depend on the caller's answer staying alive.
    SmartService::AIResponseV2 response;
};

// Static converters without shared state. Called directly, they let decode errors through; only
// parseJsonResponse guards its steps and parseCommonCardDataList its items.
class BaseAiSceneParser {
  public:
    static const std::string TAG;

    // With errorFlag 0 the full answer is written, otherwise just a result code and an error
    // object. The text in out is replaced, not extended, and costMs is not used.
    static void processRcvData(const SmartService::AIResponseV2 &rsp, const std::string &reqId,
                               int errorFlag, int costMs, std::string &out);

    static Json::Value parseJsonResponse(const std::string &reqId,
                                         const WendralAnalysisRspData &data);
    // Adds to json without clearing it, so members that are already there and not named here
    // survive. An empty service or operation is replaced by the main semantic's domain or intent.
    static void parseBaseJson(const std::string &reqId, const WendralAnalysisRspData &data,
                              const std::string &service, const std::string &operation,
                              Json::Value &json);
    static Json::Value parseTemplate(const WendralAnalysisRspData &data);
    // Null when no slot yields a value, even if there are prompt texts.
    static Json::Value parseSemantic(const WendralAnalysisRspData &data);
    static Json::Value parseSemanticSlots(const SmartAssistant::Semantic &semantic);
    static Json::Value parseCandidateSemantic(const WendralAnalysisRspData &data);
    // Null when the record has no card items, whatever else it holds.
    static Json::Value parseCommonCardDataList(const SmartService::CommonRspData &card);
    static Json::Value parseStructData(const WendralAnalysisRspData &data);
    static Json::Value parseSlotPrompt(const SmartAssistant::SemanticPrompt &prompt);

    // Decodes every value of a slot of the given kind; false when the kind
    // differs or there is no value. A decode error throws.
    template <typename T>
    static bool parseSlot(const SmartAssistant::SemanticSlot &slot, int kind,
                          std::vector<T> &values);

    // parseSlotDatetime, parseSlotNumber, parseSlotUnit and parseSlotLocation are passed on by
    // address, and their parameter type decides which record a slot's bytes are decoded as.
    // Changing such a signature therefore changes the decoding.
    static Json::Value parseSlotDatetime(const SmartAssistant::SlotDatetime &value);
    static Json::Value parseDataTime(const SmartAssistant::Datetime &value);
    static Json::Value parseIntervalDatetime(const SmartAssistant::IntervalDatetime &value);
    static Json::Value parseRepeatDateTime(const SmartAssistant::RepeatDateTime &value);
    static Json::Value parseSlotNumber(const SmartAssistant::SlotNumber &value);
    static Json::Value parseSlotUnit(const SmartAssistant::SlotUnit &value);
    static Json::Value parseSlotLocation(const SmartAssistant::SlotLocation &value);
    static Json::Value parseImageInfo(const SmartService::ImageInfo &value);

    // Converters the answer road does not use.
    static void parseTextResult(const std::string &reqId, const WendralAnalysisRspData &data,
                                const std::string &service, const std::string &operation,
                                Json::Value &json);
    // Same members as parseTextResult, plus the semantic and a prompt chosen by the caller.
    static void parseResult(const std::string &reqId, const WendralAnalysisRspData &data,
                            const std::string &service, const std::string &operation,
                            const std::string &prompt, Json::Value &json);
    // Writes data from the first card when the type is 9 or 10 and returns true; otherwise returns
    // false and leaves json alone. Any data member already there is replaced.
    static bool parseCommonCardData(Json::Value &json, const WendralAnalysisRspData &data);
    // An empty input gives an empty array, so the caller can take its size as the total.
    static Json::Value
    parseImageTextCommCardItems(const std::vector<SmartService::IntStringMap> &items);
    // The result has the same eight members for each item, with empty strings for absent keys, so
    // a reader need not test for them.
    static Json::Value parseImageTextCommCardItem(const SmartService::IntStringMap &item);
};

namespace AISDK {

// Entry point for callers that want the finished text. It has no data members, so calls share
// nothing through it.
class SceneAdapter {
  public:
    // The same object at each call; it is not to be deleted.
    static SceneAdapter *getInstance();
    // The scene JSON of one answer; the first int and costMs are not used.
    std::string adapter(const SmartService::AIResponseV2 &rsp, const std::string &reqId, int,
                        int errorFlag, int costMs);
};

} // namespace AISDK

#endif
