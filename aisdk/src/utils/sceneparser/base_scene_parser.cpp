/*
 * Turns one cloud answer into the compact JSON text that goes to the host. SceneAdapter hands the
 * answer to processRcvData, which copies it into a WendralAnalysisRspData, lets parseJsonResponse
 * build the object member by member, then adds the result code and writes the text. Slot values
 * and card items arrive as encoded bytes, and a number beside them, slot_struct or eDataType,
 * selects the record they are decoded as. A part that fails to decode costs its own member or
 * card, not the whole answer. Nothing is kept between two answers.
 */
#include "utils/sceneparser/base_scene_parser.h"

#include <exception>
#include <memory>
#include <utility>

#include "util/BexStream.h"
#include "util/LogUtil.h"
#include "utils/aisdk_util.h"

// These strings are built at run time during start-up, and the order between source files is not
// fixed, so a static initialiser in another file must not read them. Two constants may share one
// text: RESPONSE_RESULT_DATA and RESPONSE_RESULT are both "result".
const std::string ResponseKey::RESPONSE_RC = "rc";
const std::string ResponseKey::RESPONSE_UUID = "uuid";
const std::string ResponseKey::RESPONSE_SESSION = "session";
const std::string ResponseKey::RESPONSE_TEMPLATE = "template";
const std::string ResponseKey::RESPONSE_CONTENT_TYPE = "content_type";
const std::string ResponseKey::RESPONSE_ERROR = "error";
const std::string ResponseKey::RESPONSE_TEXT = "text";
const std::string ResponseKey::RESPONSE_SERVICE = "service";
const std::string ResponseKey::RESPONSE_QUERY = "query";
const std::string ResponseKey::RESPONSE_BLOCAL_RESULT = "blocalresult";
const std::string ResponseKey::RESPONSE_OPERATION = "operation";
const std::string ResponseKey::RESPONSE_SEMANTIC = "semantic";
const std::string ResponseKey::RESPONSE_SEMANTIC_JSON = "semantic_json";
const std::string ResponseKey::RESPONSE_DATA = "data";
const std::string ResponseKey::RESPONSE_ANSWER = "answer";
const std::string ResponseKey::RESPONSE_NOSCREEN_ANSWER = "noscreen_answer";
const std::string ResponseKey::RESPONSE_TIPS = "tips";
const std::string ResponseKey::RESPONSE_CODE_ERROR = "code";
const std::string ResponseKey::RESPONSE_MESSAGE_ERROR = "message";
const std::string ResponseKey::RESPONSE_SLOTS_SEMANTIC = "slots";
const std::string ResponseKey::RESPONSE_TITLE_SEMANTIC_DATA = "title";
const std::string ResponseKey::RESPONSE_HEADER_SEMANTIC_DATA = "header";
const std::string ResponseKey::RESPONSE_HEADER_TTS_DATA = "headerTts";
const std::string ResponseKey::RESPONSE_DATA_TATAL_DATA = "dataTotal";
const std::string ResponseKey::RESPONSE_RESULT_DATA = "result";
const std::string ResponseKey::RESPONSE_SBINFO = "fbinfo";
const std::string ResponseKey::RESPONSE_SYSINFO = "sysinfo";
const std::string ResponseKey::RESPONSE_HISTORY = "history";
const std::string ResponseKey::RESPONSE_RESULT = "result";
const std::string ResponseKey::RESPONSE_SERVICE_TYPE = "serviceType";
const std::string ResponseKey::RESPONSE_JSON_SEMANTIC = "json_semantic";
const std::string ResponseKey::RESPONSE_WEB_PAGE = "webPage";
const std::string ResponseKey::RESPONSE_MORE_RESULTS = "moreResults";
const std::string ResponseKey::RESPONSE_MAIN_INVI = "man_intv";
const std::string ResponseKey::RESPONSE_SERVICE_VERSION = "serviceVersion";
const std::string ResponseKey::RESPONSE_TIME_HISTORY = "time";
const std::string ResponseKey::RESPONSE_CONFIDENCE = "confidence";
const std::string ResponseKey::RESPONSE_PROMPT_SEMANTIC = "prompt";
const std::string ResponseKey::RESPONSE_PROMPT_DIALOG_SEMANTIC = "promptDialog";
const std::string ResponseKey::RESPONSE_AUDIOLD_SEMANTIC = "audioId";
const std::string ResponseKey::RESPONSE_SLOTS_XML_SEMANTIC = "slotsXML";
const std::string ResponseKey::RESPONSE_URL_HTML5 = "url";
const std::string ResponseKey::RESPONSE_IMG_URL_ANSWER = "imgUrl";
const std::string ResponseKey::RESPONSE_IMG_DESC_ANSWER = "imgDesc";
const std::string ResponseKey::RESPONSE_URL_DESC_ANSWER = "urlDesc";
const std::string ResponseKey::RESPONSE_TOPIC_ANSWER = "topic";
const std::string ResponseKey::RESPONSE_ISUSEREDIT_ANSWER = "isuseredit";
const std::string ResponseKey::RESPONSE_Q_GLOBAL_ID_ANSWER = "q_global_id";
const std::string ResponseKey::RESPONSE_ANSWER_TYPE_ANSWER = "answerType";
const std::string ResponseKey::RESPONSE_REC_SERVICE_ANSWER = "recService";
const std::string ResponseKey::RESPONSE_REC_RULE = "recRule";

const std::string ResponseCode::SCENE_SCREEN_CONTROL = "screen_control";
const std::string ResponseCode::SCENE_POWER_CONTROL = "power_control";
const std::string ResponseCode::SCENE_NAVIGATION = "navigation";
const std::string ResponseCode::SCENE_HTWHYS = "htwhys";
const std::string ResponseCode::SCENE_ANCIENT_POEM = "ancient_poem";
// The three texts say, in this order: the server returned empty data, the text matches no service
// scene, the text matches no service intent.
const std::string ResponseCode::RESPONSE_NULL_DATA_ERROR = "服务器返回数据为空";
const std::string ResponseCode::RESPONSE_MATCH_SERVICE_ERROR = "文本没有匹配的服务场景";
const std::string ResponseCode::RESPONSE_MATCH_ACTION_ERROR = "文本没有匹配的服务意图";

const std::string BaseAiSceneParser::TAG = "BaseAiSceneParser";

namespace {

// Indexed directly by the rc value, so the order is part of the meaning: rc 2 gives
// RC_SERVICE_ERROR. A new code needs its name at the matching position and a wider range check in
// processRcvData.
const char *const kResultCodeNames[] = {"RC_SUCCESS", "RC_INVALID_ERROR", "RC_SERVICE_ERROR",
                                        "RC_CLIENT_ERROR", "RC_NO_MATCH_ERROR"};

// The record of one value blob: its fields alone, no struct head.
template <typename T> void decodeFields(const std::vector<char> &bytes, T &record)
{
    // The bytes carry no type information that is checked here, so the caller must choose T from
    // the number stored beside the blob. Bytes that do not fit the record end in an exception,
    // which the callers have to expect.
    qif::BexInputStream<qif::BufferReader> is;
    is.setBuffer(bytes);
    record.readFrom(is);
}

// A JSON text from outside: null when it does not parse.
Json::Value readJson(const std::string &text)
{
    // The builder's default settings also accept a bare number or string as the root, so a text
    // that parses is not necessarily an object. A caller that needs an object must check for it.
    Json::CharReaderBuilder builder;
    // newCharReader returns an object the caller owns; the unique_ptr frees it on each way out, an
    // exception included.
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    // A failed parse may already have filled part of value, so a new null is returned instead of
    // it. The error text is dropped, and the caller cannot tell a failure from the JSON text null.
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
        return Json::Value();
    }
    return value;
}

// Returns a reference to one of its arguments, not a copy. Do not keep the result when an argument
// is a temporary, because it would dangle after the statement.
const std::string &orFallback(const std::string &text, const std::string &fallback)
{
    return text.empty() ? fallback : text;
}

// Runs one step of the conversion; an exception is logged and the step's
// member stays unset.
template <typename F> void guarded(const char *what, F step)
{
    // Only exceptions derived from std::exception stop here; others pass on to the caller. The
    // text in what is put directly before the exception's message, which is why the callers end it
    // with a space.
    try {
        step();
    } catch (const std::exception &e) {
        QIF_LOG_ERROR << what << e.what() << std::endl;
    }
}

} // namespace

// Gathers what the converters read most into plain members and keeps a full copy of the answer for
// the rest.
void WendralAnalysisRspData::parse(int, const SmartService::AIResponseV2 &rsp)
{
    response = rsp;
    query = rsp.stSemanticRsp.stSemantic.query;
    // The bound must match the size of returnText. Looking up with find leaves the answer
    // unchanged, and an absent key stores an empty string, so an object that is parsed again keeps
    // no text from the answer before.
    for (int key = 0; key < 5; ++key) {
        auto it = rsp.stReturnData.mReturnTexts.find(key);
        returnText[key] = it == rsp.stReturnData.mReturnTexts.end() ? "" : it->second;
    }
    commonData = rsp.stReturnData.stCommonRspData;
}

// Builds the complete JSON first and decides about failure afterwards, so even an answer flagged
// as an error goes through the whole conversion.
void BaseAiSceneParser::processRcvData(const SmartService::AIResponseV2 &rsp,
                                       const std::string &reqId, int errorFlag, int,
                                       std::string &out)
{
    WendralAnalysisRspData data;
    data.parse(0, rsp);
    Json::Value json = parseJsonResponse(reqId, data);
    // Any nonzero flag, negative ones too, becomes rc 2. The server's own status does not count
    // here: it is only reported as server_ret, so an answer with a nonzero server_ret and
    // errorFlag 0 still leaves with rc 0.
    if (errorFlag != 0) {
        json[ResponseKey::RESPONSE_RC] = 2;
    }
    // parseJsonResponse writes no rc, so this default applies whenever errorFlag is 0. It must
    // stay after the flag check and before rc is read below.
    if (!json.isMember(ResponseKey::RESPONSE_RC)) {
        json[ResponseKey::RESPONSE_RC] = 0;
    }
    json[ResponseKey::RESPONSE_UUID] = reqId;
    json["end"] = 1;
    json[ResponseKey::RESPONSE_TEXT] = data.query;
    const int rc = json[ResponseKey::RESPONSE_RC].asInt();
    // A failed answer keeps nothing of the converted content, not even uuid, end or text. With
    // errorFlag 7 the result is rc 2 and an error object whose code and message are both
    // "RC_SERVICE_ERROR".
    if (rc != 0) {
        Json::Value failed(Json::objectValue);
        failed[ResponseKey::RESPONSE_RC] = rc;
        // Keeps the index inside the five names. A code outside 1 to 4 would leave the object with
        // rc alone and no error member.
        if (rc > 0 && rc < 5) {
            Json::Value error(Json::objectValue);
            error[ResponseKey::RESPONSE_CODE_ERROR] = kResultCodeNames[rc];
            error[ResponseKey::RESPONSE_MESSAGE_ERROR] = kResultCodeNames[rc];
            failed[ResponseKey::RESPONSE_ERROR] = std::move(error);
        }
        json = std::move(failed);
    }
    // The indented form of a large answer costs more than the conversion.
    if (LogUtil::getAisdkLogger()->logger()->getLogLevel() >= qif::KU_LOG_DEBUG) {
        QIF_LOG_DEBUG << "the result: \n" << json.toStyledString() << std::endl;
    }
    out = AISDK::writeCompactJson(json, true);
}

// Runs the converters one after the other on the same object. Each step after parseBaseJson has
// its own guard, so a corrupt slot loses the semantic member while cards, template and data still
// come through. parseBaseJson itself is not guarded, and its exceptions reach the caller.
Json::Value BaseAiSceneParser::parseJsonResponse(const std::string &reqId,
                                                 const WendralAnalysisRspData &data)
{
    const SmartAssistant::Semantic &main = data.response.stSemanticRsp.stSemantic;
    Json::Value json(Json::objectValue);
    parseBaseJson(reqId, data, main.domain, main.intent, json);
    guarded("exception on templateData ",
            [&] { json[ResponseKey::RESPONSE_TEMPLATE] = parseTemplate(data); });
    guarded("exception on parseSemantic ",
            [&] { json[ResponseKey::RESPONSE_SEMANTIC] = parseSemantic(data); });
    guarded("exception on parseJsonResponse ", [&] {
        const std::string &text = data.response.stSemanticRsp.sText2;
        Json::Value semanticJson;
        // An empty text skips the parser and leaves null, so the member is present in both cases.
        // For example {"a":1} becomes {"a":1,"semantic_logs":null}, while [1,2] or broken text
        // becomes null.
        if (!text.empty()) {
            // The host expects an object or null here.
            semanticJson = readJson(text);
            if (semanticJson.isObject()) {
                semanticJson["semantic_logs"] = Json::Value();
            } else {
                semanticJson = Json::Value();
            }
        }
        json[ResponseKey::RESPONSE_SEMANTIC_JSON] = std::move(semanticJson);
    });
    guarded("exception on parseJsonResponse ", [&] {
        Json::Value candidates = parseCandidateSemantic(data);
        // This member is left out when there are no candidates. The others behave differently:
        // template, semantic and common_card are written as null when they have nothing to show.
        if (!candidates.isNull()) {
            json["candidate_semantic"] = std::move(candidates);
        }
    });
    guarded("exception on common data ",
            [&] { json["common_card"] = parseCommonCardDataList(data.commonData); });
    guarded("exception on parseStructData ",
            [&] { json[ResponseKey::RESPONSE_DATA] = parseStructData(data); });
    return json;
}

// Writes the members that need no decoding. parseJsonResponse calls it with the main domain and
// intent, so the fallback matters only for parseTextResult and parseResult, whose callers may pass
// other names or empty ones.
void BaseAiSceneParser::parseBaseJson(const std::string &reqId, const WendralAnalysisRspData &data,
                                      const std::string &service, const std::string &operation,
                                      Json::Value &json)
{
    const SmartAssistant::Semantic &main = data.response.stSemanticRsp.stSemantic;
    json[ResponseKey::RESPONSE_SERVICE] = orFallback(service, main.domain);
    json[ResponseKey::RESPONSE_OPERATION] = orFallback(operation, main.intent);
    json[ResponseKey::RESPONSE_QUERY] = data.query;
    json[ResponseKey::RESPONSE_TEXT] = data.query;
    // Return text 3 stands in for both answers. With text 0 empty, text 2 "Hi" and text 3 "Done",
    // answer is "Done", noscreen_answer is "Hi" and speak_tips is "Done". If text 3 is empty as
    // well, the member is an empty string.
    json[ResponseKey::RESPONSE_ANSWER] = orFallback(data.returnText[0], data.returnText[3]);
    json[ResponseKey::RESPONSE_NOSCREEN_ANSWER] =
        orFallback(data.returnText[2], data.returnText[3]);
    json["speak_tips"] = data.returnText[3];
    json[ResponseKey::RESPONSE_TIPS] = data.returnText[1];
    json["server_ret"] = data.response.stStatus.iRet;
    json[ResponseKey::RESPONSE_CONTENT_TYPE] = data.response.iValue7;
    json[ResponseKey::RESPONSE_SESSION] = main.session_complete;
    json[ResponseKey::RESPONSE_BLOCAL_RESULT] = false;
    json[ResponseKey::RESPONSE_UUID] = reqId;
}

Json::Value BaseAiSceneParser::parseTemplate(const WendralAnalysisRspData &data)
{
    // Starts as null and turns into an array at the first append, so an answer without data items
    // gives null and not an empty array.
    Json::Value list;
    for (const SmartService::AIResponseDataItem &item : data.response.stReturnData.vDataItems) {
        Json::Value one(Json::objectValue);
        one["eDataType"] = item.iDataType;
        one["strTitle"] = item.sText1;
        one["strDescription"] = item.sText2;
        one["strContentURL"] = item.sText3;
        one["strDestURL"] = item.sText4;
        one["strDownloadURL"] = item.sText5;
        one["strContentData"] = item.sText6;
        one["strContentID"] = item.sText7;
        one["strShareURL"] = item.sText8;
        one["strData"] = item.sText9;
        list.append(std::move(one));
    }
    return list;
}

Json::Value BaseAiSceneParser::parseSemantic(const WendralAnalysisRspData &data)
{
    Json::Value slots = parseSemanticSlots(data.response.stSemanticRsp.stSemantic);
    // Without a usable slot the whole member is null, and the prompt and audioId texts are not
    // written either. The same texts are still found at the top level as tips and, when text 2 is
    // not empty, as noscreen_answer.
    if (slots.isNull()) {
        return Json::Value();
    }
    Json::Value semantic(Json::objectValue);
    semantic[ResponseKey::RESPONSE_SLOTS_SEMANTIC] = std::move(slots);
    semantic[ResponseKey::RESPONSE_PROMPT_SEMANTIC] = data.returnText[1];
    semantic[ResponseKey::RESPONSE_AUDIOLD_SEMANTIC] = data.returnText[2];
    return semantic;
}

// Converts the alternative readings with the same slot code as the main one. A decode error in any
// candidate leaves this function, so the guard in parseJsonResponse then drops the complete list
// and not just that candidate.
Json::Value BaseAiSceneParser::parseCandidateSemantic(const WendralAnalysisRspData &data)
{
    Json::Value list;
    for (const SmartAssistant::Semantic &candidate : data.response.stSemanticRsp.vCandidates) {
        Json::Value one(Json::objectValue);
        one["domain"] = candidate.domain;
        one["intent"] = candidate.intent;
        one["session_complete"] = candidate.session_complete;
        one["bubble_transform_query"] = candidate.text5;
        one["query"] = candidate.query;
        // Null when the candidate has no usable slot; the candidate itself is still listed.
        one["slots"] = parseSemanticSlots(candidate);
        list.append(std::move(one));
    }
    return list;
}

// The body is in this file and not in the header, so only code in this file can instantiate it for
// a new type.
template <typename T>
bool BaseAiSceneParser::parseSlot(const SmartAssistant::SemanticSlot &slot, int kind,
                                  std::vector<T> &values)
{
    // The kind check protects the decoding, since bytes of one record type must not be read as
    // another. On false, values is left as it was.
    if (slot.slot_struct != kind || slot.values.empty()) {
        return false;
    }
    for (const std::vector<char> &bytes : slot.values) {
        // A new record for each blob, so nothing decoded from one value carries over into the
        // next.
        T value;
        decodeFields(bytes, value);
        values.push_back(value);
    }
    return true;
}

namespace {

Json::Value entityValue(const SmartAssistant::SlotEntity &value)
{
    Json::Value json(Json::objectValue);
    json["text"] = value.text;
    json["original_text"] = value.original_text;
    return json;
}

// Decodes the slot's values as T and appends each one's value object.
template <typename T>
void appendValues(const SmartAssistant::SemanticSlot &slot, Json::Value (*convert)(const T &),
                  Json::Value &values)
{
    std::vector<T> decoded;
    // The slot's own kind is passed, so the kind check inside holds and false can only mean that
    // there are no values. All blobs are decoded before the first one is converted, so a bad blob
    // throws while values is still untouched.
    if (BaseAiSceneParser::parseSlot(slot, slot.slot_struct, decoded)) {
        for (const T &one : decoded) {
            values.append(convert(one));
        }
    }
}

// The value objects of one slot, by its kind; empty for other kinds.
Json::Value slotValues(const SmartAssistant::SemanticSlot &slot)
{
    Json::Value values;
    // Pairs each kind with its converter, and the converter's parameter type fixes the record to
    // decode. A converter placed under the wrong number would still compile but would read the
    // bytes as the wrong record. Kind 1, for example, decodes SlotEntity records and gives objects
    // with text and original_text.
    switch (slot.slot_struct) {
    case 0:
        appendValues(slot, &BaseAiSceneParser::parseSlotDatetime, values);
        break;
    case 1:
        appendValues(slot, &entityValue, values);
        break;
    case 2:
        appendValues(slot, &BaseAiSceneParser::parseSlotLocation, values);
        break;
    case 3:
        appendValues(slot, &BaseAiSceneParser::parseSlotNumber, values);
        break;
    case 4:
        appendValues(slot, &BaseAiSceneParser::parseSlotUnit, values);
        break;
    default:
        break;
    }
    return values;
}

} // namespace

// Keeps the order of the slots but not their positions. Three slots of kinds 1, 7 and 3, each with
// one value, give an array of two, because kind 7 has no converter. When no slot remains, the
// result is null, which parseSemantic tests for.
Json::Value BaseAiSceneParser::parseSemanticSlots(const SmartAssistant::Semantic &semantic)
{
    QIF_LOG_DEBUG << "parseSemanticSlots size=" << semantic.slots.size() << std::endl;
    Json::Value slots;
    for (const SmartAssistant::SemanticSlot &slot : semantic.slots) {
        Json::Value values = slotValues(slot);
        // True for null as well as for an empty array, so this one test covers unknown kinds and
        // slots without values.
        if (values.empty()) {
            continue;
        }
        Json::Value one(Json::objectValue);
        one["values"] = std::move(values);
        one["slot_struct"] = slot.slot_struct;
        one["type"] = slot.type;
        one["prompt"] = parseSlotPrompt(slot.prompt);
        one["name"] = slot.name;
        slots.append(std::move(one));
    }
    return slots;
}

// Written for each listed slot, even when its texts are empty, so a reader of the JSON finds a
// prompt object in each slot.
Json::Value BaseAiSceneParser::parseSlotPrompt(const SmartAssistant::SemanticPrompt &prompt)
{
    Json::Value json(Json::objectValue);
    json["show_text"] = prompt.show_text;
    json["speak_text"] = prompt.speak_text;
    json["prompt_type"] = prompt.prompt_type;
    json["slot_name"] = prompt.slot_name;
    json["slot_type"] = prompt.slot_type;
    return json;
}

// The innermost date object, used for a single time and for both ends of an interval. The original
// wording goes out under the key name, unlike in numbers and units, where it is original_text.
Json::Value BaseAiSceneParser::parseDataTime(const SmartAssistant::Datetime &value)
{
    QIF_LOG_DEBUG << "parseDataTime" << std::endl;
    Json::Value json(Json::objectValue);
    json["name"] = value.original_text;
    json["date"] = value.date;
    json["time"] = value.time;
    json["year"] = value.year;
    json["mon"] = value.mon;
    json["day"] = value.day;
    json["week"] = value.week;
    json["hour"] = value.hour;
    json["min"] = value.min;
    json["sec"] = value.sec;
    json["period_of_day"] = value.period_of_day;
    json["calendar_type_of_text"] = value.calendar_type_of_text;
    return json;
}

Json::Value BaseAiSceneParser::parseIntervalDatetime(const SmartAssistant::IntervalDatetime &value)
{
    QIF_LOG_DEBUG << "parseIntervalDatetime" << std::endl;
    Json::Value json(Json::objectValue);
    json["start"] = parseDataTime(value.start);
    json["end"] = parseDataTime(value.end);
    return json;
}

Json::Value BaseAiSceneParser::parseRepeatDateTime(const SmartAssistant::RepeatDateTime &value)
{
    QIF_LOG_DEBUG << "parseRepeatDateTime" << std::endl;
    Json::Value json(Json::objectValue);
    json["interval"] = parseIntervalDatetime(value.interval);
    json["repeat_datetime_type"] = value.repeat_datetime_type;
    return json;
}

// Writes the single, interval and repeat forms side by side whatever type says; type is passed on
// and selects nothing here. The start year of a repeated time is thus at repeat, interval, start,
// year.
Json::Value BaseAiSceneParser::parseSlotDatetime(const SmartAssistant::SlotDatetime &value)
{
    QIF_LOG_DEBUG << "parseSlotDatetime" << std::endl;
    Json::Value json(Json::objectValue);
    json["name"] = value.original_text;
    json["type"] = value.type;
    json["datetime"] = parseDataTime(value.datetime);
    json["interval"] = parseIntervalDatetime(value.interval);
    json["repeat"] = parseRepeatDateTime(value.repeat);
    return json;
}

Json::Value BaseAiSceneParser::parseSlotNumber(const SmartAssistant::SlotNumber &value)
{
    QIF_LOG_DEBUG << "parseSlotNumber" << std::endl;
    Json::Value json(Json::objectValue);
    json["original_text"] = value.original_text;
    json["number_type"] = value.number_type;
    json["fraction"] = value.fraction;
    json["decimal"] = value.decimal;
    json["integer"] = value.integer;
    json["ordinal"] = value.ordinal;
    return json;
}

// The amount and its lower and upper bounds are complete number objects, written in every case.
// unit_number_type is passed on and does not choose between them.
Json::Value BaseAiSceneParser::parseSlotUnit(const SmartAssistant::SlotUnit &value)
{
    QIF_LOG_DEBUG << "parseSlotUnit" << std::endl;
    Json::Value json(Json::objectValue);
    json["original_text"] = value.original_text;
    json["unit"] = value.unit;
    json["unit_number_type"] = value.unit_number_type;
    json["amount"] = parseSlotNumber(value.amount);
    json["lower_amount"] = parseSlotNumber(value.lower_amount);
    json["upper_amount"] = parseSlotNumber(value.upper_amount);
    return json;
}

Json::Value BaseAiSceneParser::parseSlotLocation(const SmartAssistant::SlotLocation &value)
{
    QIF_LOG_DEBUG << "parseSlotLocation" << std::endl;
    Json::Value json(Json::objectValue);
    json["name"] = value.name;
    json["country"] = value.country;
    json["province"] = value.province;
    json["city"] = value.city;
    json["district"] = value.district;
    json["town"] = value.town;
    json["street"] = value.street;
    json["longitude"] = static_cast<double>(value.longitude);
    json["latitude"] = static_cast<double>(value.latitude);
    return json;
}

// Shared by both card converters, which store the result under keys that differ in one letter's
// case: imageinfo in parseCommonCardDataList and imageInfo in parseCommonCardData.
Json::Value BaseAiSceneParser::parseImageInfo(const SmartService::ImageInfo &value)
{
    QIF_LOG_DEBUG << "parseImageInfo" << std::endl;
    Json::Value json(Json::objectValue);
    json["strImageUrl"] = value.strImageUrl;
    json["nHight"] = value.nHight;
    json["nWidth"] = value.nWidth;
    json["nRadius"] = value.nRadius;
    json["bCorner"] = value.bCorner;
    return json;
}

// One eDataType holds for all items of the card record. With eDataType 9 and three blobs, of which
// the second is empty and the third is corrupt, cards holds one entry and the rest of the object
// is still complete.
Json::Value BaseAiSceneParser::parseCommonCardDataList(const SmartService::CommonRspData &card)
{
    if (card.vCardItems.empty()) {
        return Json::Value();
    }
    Json::Value json(Json::objectValue);
    json["eDataType"] = card.eDataType;
    json["strAllUrl"] = card.strAllUrl;
    for (const std::vector<char> &bytes : card.vCardItems) {
        if (bytes.empty()) {
            continue;
        }
        // The try sits inside the loop so that a bad item costs only itself. The item is appended
        // as the last step, so a half-filled object never reaches cards.
        try {
            Json::Value one(Json::objectValue);
            if (card.eDataType == 9 || card.eDataType == 10) {
                SmartService::ImageTextCommCardItem item;
                decodeFields(bytes, item);
                one["strDestURL"] = item.strDestURL;
                one["imageinfo"] = parseImageInfo(item.stImageInfo);
                // Declared as an array from the start, so a card without content items gives an
                // empty array and not null.
                Json::Value contents(Json::arrayValue);
                for (const SmartService::IntStringMap &map : item.vecContentItems) {
                    Json::Value entry(Json::objectValue);
                    for (const auto &kv : map) {
                        // JSON object keys are strings, so the integer key is written as decimal
                        // text: key 100 with value "Tea" becomes "100":"Tea".
                        entry[std::to_string(kv.first)] = kv.second;
                    }
                    contents.append(std::move(entry));
                }
                one["vecContentItems"] = std::move(contents);
            } else if (card.eDataType == 12 || card.eDataType == 13) {
                SmartService::ComplexCommCardItem item;
                decodeFields(bytes, item);
                one["strDestURL"] = item.strDestURL;
                one["strOptionValue"] = item.strOptionValue;
                Json::Value contents(Json::arrayValue);
                for (const SmartService::IntCardElementMap &map : item.vecContentItems) {
                    Json::Value entry(Json::objectValue);
                    for (const auto &kv : map) {
                        Json::Value element(Json::objectValue);
                        element["strValue"] = kv.second.strValue;
                        element["iInfoLevel"] = kv.second.iInfoLevel;
                        entry[std::to_string(kv.first)] = std::move(element);
                    }
                    contents.append(std::move(entry));
                }
                one["vecContentItems"] = std::move(contents);
            } else {
                // Other data types have no item converter. The object then has no cards member but
                // still carries eDataType, strAllUrl and mapDataSource.
                continue;
            }
            // The first append creates the member, so cards is absent, not empty, when no item
            // could be converted.
            json["cards"].append(std::move(one));
        } catch (const std::exception &e) {
            QIF_LOG_ERROR << " exception on decode template" << e.what() << std::endl;
        }
    }
    Json::Value sources;
    // Only the values are listed; the map's keys do not appear in the JSON. Without entries,
    // mapDataSource is null.
    for (const auto &kv : card.mapDataSource) {
        Json::Value element(Json::objectValue);
        element["strValue"] = kv.second.strValue;
        element["iInfoLevel"] = kv.second.iInfoLevel;
        sources.append(std::move(element));
    }
    json["mapDataSource"] = std::move(sources);
    return json;
}

// Passes on whatever return text 4 parses to, so data can also be an array or a plain value. Empty
// and broken text both give null.
Json::Value BaseAiSceneParser::parseStructData(const WendralAnalysisRspData &data)
{
    return data.returnText[4].empty() ? Json::Value() : readJson(data.returnText[4]);
}

void BaseAiSceneParser::parseTextResult(const std::string &reqId,
                                        const WendralAnalysisRspData &data,
                                        const std::string &service, const std::string &operation,
                                        Json::Value &json)
{
    parseBaseJson(reqId, data, service, operation, json);
}

void BaseAiSceneParser::parseResult(const std::string &reqId, const WendralAnalysisRspData &data,
                                    const std::string &service, const std::string &operation,
                                    const std::string &prompt, Json::Value &json)
{
    parseBaseJson(reqId, data, service, operation, json);
    // No guard here: a slot that fails to decode throws to the caller after parseBaseJson has
    // already filled json.
    json[ResponseKey::RESPONSE_SEMANTIC] = parseSemantic(data);
    json[ResponseKey::RESPONSE_PROMPT_SEMANTIC] = prompt;
}

bool BaseAiSceneParser::parseCommonCardData(Json::Value &json, const WendralAnalysisRspData &data)
{
    const SmartService::CommonRspData &card = data.commonData;
    // Returns before anything is written, so json is unchanged on false. The second test also
    // makes reading item 0 below valid.
    if ((card.eDataType != 9 && card.eDataType != 10) || card.vCardItems.empty()) {
        return false;
    }
    SmartService::ImageTextCommCardItem item;
    // Uses the first card only. A decode error throws to the caller, and json is still unchanged
    // then because it is assigned only at the end.
    decodeFields(card.vCardItems[0], item);
    Json::Value result(Json::objectValue);
    result[ResponseKey::RESPONSE_RESULT_DATA] = parseImageTextCommCardItems(item.vecContentItems);
    result["strDestURL"] = item.strDestURL;
    result["imageInfo"] = parseImageInfo(item.stImageInfo);
    // Counts the converted items, so the list must be stored before this line. Each content item
    // gives one list entry, with or without known keys.
    result[ResponseKey::RESPONSE_DATA_TATAL_DATA] =
        result[ResponseKey::RESPONSE_RESULT_DATA].size();
    // Refers to a string inside data, which outlives it. The choice is the same as for
    // noscreen_answer: return text 2, else text 3.
    const std::string &header = orFallback(data.returnText[2], data.returnText[3]);
    result[ResponseKey::RESPONSE_HEADER_SEMANTIC_DATA] = header;
    result[ResponseKey::RESPONSE_HEADER_TTS_DATA] = header;
    result[ResponseKey::RESPONSE_TITLE_SEMANTIC_DATA] = data.query;
    json[ResponseKey::RESPONSE_DATA] = result;
    return true;
}

Json::Value
BaseAiSceneParser::parseImageTextCommCardItems(const std::vector<SmartService::IntStringMap> &items)
{
    Json::Value list(Json::arrayValue);
    for (const SmartService::IntStringMap &item : items) {
        list.append(parseImageTextCommCardItem(item));
    }
    return list;
}

Json::Value BaseAiSceneParser::parseImageTextCommCardItem(const SmartService::IntStringMap &item)
{
    // The keys a content item may carry and the names they get. A key missing from this table is
    // dropped: {100:"Tea", 7:"x"} gives text1_elements "Tea" and the other seven names as empty
    // strings.
    static const std::pair<int, const char *> kKeys[] = {
        {0, "stars_elements"},   {1, "phone_elements"},   {2, "address_elements"},
        {3, "button_elements"},  {100, "text1_elements"}, {101, "text2_elements"},
        {102, "text3_elements"}, {103, "text4_elements"}};
    Json::Value json(Json::objectValue);
    for (const auto &key : kKeys) {
        auto it = item.find(key.first);
        json[key.second] = it == item.end() ? "" : it->second;
    }
    return json;
}

namespace AISDK {

SceneAdapter *SceneAdapter::getInstance()
{
    // Created at the first call, and the language makes that creation thread-safe. The object
    // belongs to this function, so callers must not delete the pointer.
    static SceneAdapter adapter;
    return &adapter;
}

std::string SceneAdapter::adapter(const SmartService::AIResponseV2 &rsp, const std::string &reqId,
                                  int, int errorFlag, int costMs)
{
    std::string out;
    BaseAiSceneParser::processRcvData(rsp, reqId, errorFlag, costMs, out);
    return out;
}

} // namespace AISDK
