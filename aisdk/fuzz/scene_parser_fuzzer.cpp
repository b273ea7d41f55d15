// Arbitrary bytes as the fields of a version-2 answer: whatever decodes goes
// through the scene parser, whose slot values, card items and JSON texts come
// from the same bytes. Every scene text must parse with a strict JSON
// reader, as the host's does.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "records/DialogueAnswer.h"
#include "util/BexStream.h"
#include "util/LogUtil.h"
#include "util/ku_logger.h"
#include "utils/sceneparser/base_scene_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = LogUtil::setLogLevel(qif::KU_LOG_ERROR);
    (void)quiet;
    const std::vector<char> bytes(data, data + size);
    SmartService::AIResponseV2 rsp;
    try {
        qif::BexInputStream<qif::BufferReader> is;
        is.setBuffer(bytes);
        rsp.readFrom(is);
    } catch (const std::exception &) {
        return 0;
    }
    // A scene text is always produced, whatever the answer holds: one line
    // of strict JSON (no comments, nothing after the object) and its newline.
    const std::string scene = AISDK::SceneAdapter::getInstance()->adapter(rsp, "1", 1, 0, 0);
    if (scene.empty() || scene.find('\n') != scene.size() - 1) {
        __builtin_trap();
    }
    static const std::unique_ptr<Json::CharReader> strict = [] {
        Json::CharReaderBuilder builder;
        Json::CharReaderBuilder::strictMode(&builder.settings_);
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    Json::Value value;
    std::string errors;
    if (!strict->parse(scene.data(), scene.data() + scene.size(), &value, &errors) ||
        !value.isObject()) {
        __builtin_trap();
    }
    return 0;
}
