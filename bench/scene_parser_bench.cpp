// Scene parsing of a large answer: 200 slots of every value kind (two values
// each) and 50 image-text cards, in answers per second.
#include <benchmark/benchmark.h>

#include "records/DialogueAnswer.h"
#include "util/BexStream.h"
#include "util/LogUtil.h"
#include "util/ku_logger.h"
#include "utils/sceneparser/base_scene_parser.h"

namespace {

// Serialises one record into the byte form in which both the slot values and the card items of the
// answer are stored.
template <typename T> std::vector<char> blob(const T &record)
{
    return qif::bexSerialize2(record);
}

// Builds one serialised slot value whose record type follows from kind. Kinds 0 to 3 have their
// own case, and 4, like any other number, gives a unit. The bytes come back as a plain vector, so
// the caller has to record the kind beside them, as largeAnswer does in slot_struct.
std::vector<char> valueOfKind(int kind, int i)
{
    const std::string text = "value-" + std::to_string(i);
    switch (kind) {
    case 0: {
        SmartAssistant::SlotDatetime v;
        v.original_text = text;
        // The remainder keeps the hour within 0 to 23: i = 23 gives 23, and i = 24 starts again at
        // 0.
        v.datetime.hour = i % 24;
        return blob(v);
    }
    case 1: {
        SmartAssistant::SlotEntity v;
        v.text = text;
        v.original_text = text;
        return blob(v);
    }
    case 2: {
        SmartAssistant::SlotLocation v;
        v.city = text;
        v.latitude = 52.5f;
        return blob(v);
    }
    case 3: {
        SmartAssistant::SlotNumber v;
        v.original_text = text;
        v.integer = std::to_string(i);
        return blob(v);
    }
    default: {
        SmartAssistant::SlotUnit v;
        v.original_text = text;
        v.unit = "km";
        return blob(v);
    }
    }
}

SmartService::AIResponseV2 largeAnswer()
{
    SmartService::AIResponseV2 rsp;
    SmartAssistant::Semantic &main = rsp.stSemanticRsp.stSemantic;
    main.query = "a large answer";
    main.domain = "bench";
    main.intent = "parse";
    for (int i = 0; i < 200; ++i) {
        SmartAssistant::SemanticSlot slot;
        slot.name = "slot-" + std::to_string(i);
        slot.type = "sys.bench";
        // Must be the same number as the kind passed to valueOfKind on the next line, because it
        // labels those bytes. Slot 7, for example, gets 7 % 5 = 2, with two locations whose cities
        // are value-7 and value-8.
        slot.slot_struct = i % 5;
        slot.values = {valueOfKind(i % 5, i), valueOfKind(i % 5, i + 1)};
        main.slots.push_back(slot);
    }
    SmartService::CommonRspData &card = rsp.stReturnData.stCommonRspData;
    card.eDataType = 9;
    for (int i = 0; i < 50; ++i) {
        SmartService::ImageTextCommCardItem item;
        item.strDestURL = "http://example.invalid/" + std::to_string(i);
        item.stImageInfo.strImageUrl = item.strDestURL + ".png";
        item.vecContentItems = {{{0, "4.5"}, {100, "title"}, {101, "subtitle"}}};
        card.vCardItems.push_back(blob(item));
    }
    rsp.stReturnData.mReturnTexts = {{0, "answer"}, {1, "tips"}, {3, "speak"}};
    rsp.stSemanticRsp.sText2 = "{\"a\":1}";
    return rsp;
}

void BM_SceneParseLargeAnswer(benchmark::State &state)
{
    // Set before the timed loop, so that messages below error level add no cost to the parsing
    // being measured.
    LogUtil::setLogLevel(qif::KU_LOG_ERROR);
    // Built once outside the loop: serialising the slots and cards is not part of the measured
    // time, and each pass parses the same answer.
    const SmartService::AIResponseV2 rsp = largeAnswer();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string scene = AISDK::SceneAdapter::getInstance()->adapter(rsp, "1", 1, 0, 0);
        bytes = scene.size();
        benchmark::DoNotOptimize(scene);
    }
    // One item is one whole answer, so the reported item rate is answers per second.
    state.SetItemsProcessed(state.iterations());
    state.counters["scene_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SceneParseLargeAnswer)->Unit(benchmark::kMillisecond);

} // namespace
