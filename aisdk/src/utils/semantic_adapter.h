// The host's own semantic frame (a JSON text) to the request record the cloud
// takes, with each slot value encoded as codec bytes.
#ifndef AISDK_UTILS_SEMANTIC_ADAPTER_H
#define AISDK_UTILS_SEMANTIC_ADAPTER_H

#include <json/json.h>

#include <string>
#include <vector>

#include "records/SemanticRecords.h"

class SemanticAdapter {
  public:
    static SemanticAdapter *getInstance();
    // 0 when the frame was filled; -1 when the text is no JSON object or lacks
    // a text "query", "service" or "operation" (the frame is then unchanged).
    int adapter(const std::string &json, SmartAssistant::Semantic &semantic);
};

// True when value is an object holding key with a non-null value.
bool jsonHas(const Json::Value &value, const std::string &key);
// Appends the well-formed slots; a slot or value of the wrong kind is skipped.
void adaptSlots(const Json::Value &slots, std::vector<SmartAssistant::SemanticSlot> &out);
void adaptSlotDatetime(const Json::Value &value, SmartAssistant::SlotDatetime &record);
void adaptIntervalDatetime(const Json::Value &value, SmartAssistant::IntervalDatetime &record);
void adaptDataTime(Json::Value &value, SmartAssistant::Datetime &record);

#endif
