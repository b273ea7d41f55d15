// Small shared tools of the SDK core: request numbers, the debug text of cost
// times, the compact JSON form of host texts, WAV header removal and the
// short-term memory of the last recognition result.
#ifndef AISDK_UTILS_AISDK_UTIL_H
#define AISDK_UTILS_AISDK_UTIL_H

#include <json/json.h>

#include <string>
#include <vector>

#include "VESSAFactory.h"
#include "records/DialogueAnswer.h"

namespace AISDK {

// 1, 2, 3 ... for the whole process; safe from any thread.
int getSeq();

// The core's wall clock in ms (CoreSettings::nowMs when a test sets it).
int64_t nowMs();

// Product ids and serial numbers go into device_info.conf as key=value lines
// inside an angle-bracket block, and into a request header.
bool fitsDeviceInfoFile(const std::string &text);

void buildDebugLogJson(const std::vector<SmartService::CostTimeInfo> &costs, int clientCost,
                       Json::Value &out);
// The compact form of buildDebugLogJson, without a final newline.
std::string buildDebugLog(const std::vector<SmartService::CostTimeInfo> &costs, int clientCost);

// Compact JSON as the host receives it: no spaces, no comments, members in
// ascending byte order of their keys, UTF-8 as it is, and a final newline
// when asked for.
std::string writeCompactJson(const Json::Value &value, bool finalNewline);
// A text as a JSON string literal, quotes included.
std::string quoteJsonString(const std::string &text);

// Drops the 44-byte header of a WAV file; other audio is copied unchanged.
void removeHeader(const std::string &audio, std::string &out);

void setLastAsrResult(const std::vector<AILCSDK::VoiceASRResult> &results);
// Copies the kept candidates into out when text repeats their first text in
// time; otherwise forgets them and leaves out unchanged.
void getLastAsrResult(const std::string &text, std::vector<AILCSDK::VoiceASRResult> &out);

} // namespace AISDK

#endif
