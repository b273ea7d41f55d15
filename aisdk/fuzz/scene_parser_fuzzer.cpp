// Arbitrary bytes as the fields of a version-2 answer: whatever decodes goes
// through the scene parser, whose slot values, card items and JSON texts come
// from the same bytes.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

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
    // A scene text is always produced, whatever the answer holds.
    const std::string scene = AISDK::SceneAdapter::getInstance()->adapter(rsp, "1", 1, 0, 0);
    if (scene.empty() || scene.back() != '\n') {
        __builtin_trap();
    }
    return 0;
}
