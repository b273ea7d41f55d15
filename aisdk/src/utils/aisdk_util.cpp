/*
 * Small helpers for request ids, compact JSON, audio headers and the last recognition result. Two
 * things are shared between threads: the atomic id counter and the kept result, which
 * setLastAsrResult replaces and getLastAsrResult hands out while it is recent and its text
 * matches.
 */
#include "utils/aisdk_util.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <sstream>

#include "util/LogUtil.h"
#include "util/ku_common.h"
#include "utils/core_settings.h"

namespace AISDK {

namespace {

std::atomic<int> s_seq(1);

// The kept recognition result: written on the voice threads, read on the
// host's.
struct LastAsr {
    std::mutex mutex; // guards both members
    std::vector<AILCSDK::VoiceASRResult> results;
    int64_t keptAtMs = 0;
};

LastAsr &lastAsr()
{
    static LastAsr kept;
    return kept;
}

} // namespace

int64_t nowMs()
{
    CoreSettings s = CoreSettings::get();
    return s.nowMs ? s.nowMs() : static_cast<int64_t>(qif::KU_Common::now2ms());
}

bool fitsDeviceInfoFile(const std::string &text)
{
    // The explicit length 5 keeps the NUL in the set; without it the string would end before the
    // NUL.
    return text.find_first_of(std::string("\r\n<>\0", 5)) == std::string::npos;
}

int getSeq()
{
    // Returns the value before the increment, so the first id is 1.
    return s_seq.fetch_add(1);
}

void buildDebugLogJson(const std::vector<SmartService::CostTimeInfo> &costs, int clientCost,
                       Json::Value &out)
{
    // Typed as an array so that no costs give [] and not null.
    Json::Value server(Json::arrayValue);
    for (const SmartService::CostTimeInfo &cost : costs) {
        Json::Value item(Json::objectValue);
        item["iCost"] = cost.iCost;
        item["strCostName"] = cost.strCostName;
        item["iStatus"] = cost.iStatus;
        item["eCostType"] = cost.eCostType;
        server.append(item);
    }
    out["server"] = server;
    out["client"] = clientCost;
}

std::string buildDebugLog(const std::vector<SmartService::CostTimeInfo> &costs, int clientCost)
{
    Json::Value doc(Json::objectValue);
    buildDebugLogJson(costs, clientCost, doc);
    return writeCompactJson(doc, false);
}

std::string writeCompactJson(const Json::Value &value, bool finalNewline)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    // Comments a value carries from an outside text never reach the host.
    builder["commentStyle"] = "None";
    builder["emitUTF8"] = true;
    std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    std::ostringstream os;
    writer->write(value, &os);
    if (finalNewline) {
        os << '\n';
    }
    return os.str();
}

std::string quoteJsonString(const std::string &text)
{
    // The writer adds the outer quotes and escapes inner ones.
    return writeCompactJson(Json::Value(text), false);
}

void removeHeader(const std::string &audio, std::string &out)
{
    static const size_t kWavHeaderBytes = 44;
    // The size test comes first and is strict: 45 bytes leave 1, while 44 stay unchanged.
    if (audio.size() > kWavHeaderBytes && audio.compare(0, 4, "RIFF") == 0) {
        out = audio.substr(kWavHeaderBytes);
        QIF_LOG_DEBUG << "removeHeader->remove header success" << std::endl;
    } else {
        out = audio;
    }
}

void setLastAsrResult(const std::vector<AILCSDK::VoiceASRResult> &results)
{
    // Read before locking, since nowMs may call a clock function from the settings.
    const int64_t now = nowMs();
    LastAsr &kept = lastAsr();
    std::lock_guard<std::mutex> guard(kept.mutex);
    kept.results = results;
    kept.keptAtMs = now;
}

// A miss leaves out untouched and forgets the kept result, so a later call with the right text
// finds nothing. A hit keeps it for further reads.
void getLastAsrResult(const std::string &text, std::vector<AILCSDK::VoiceASRResult> &out)
{
    const int64_t now = nowMs();
    const int64_t keepMs = CoreSettings::get().lastAsrKeepMs;
    LastAsr &kept = lastAsr();
    std::lock_guard<std::mutex> guard(kept.mutex);
    // The limit is inclusive: with lastAsrKeepMs at 5000, a result kept at 1000 still matches at
    // 6000 but not at 6001. The empty test must precede results[0].
    if (now - kept.keptAtMs <= keepMs && !kept.results.empty() && kept.results[0].text == text) {
        out = kept.results;
    } else {
        kept.results.clear();
    }
}

} // namespace AISDK
