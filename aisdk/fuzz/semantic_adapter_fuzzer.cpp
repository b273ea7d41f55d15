// Arbitrary text as the host's semantic frame. The adapter answers 0 or -1
// and never throws; a refused text leaves the frame as it was, and a filled
// frame encodes to bytes that decode back to the same frame, each slot value
// as the record of its kind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/SemanticRecords.h"
#include "util/BexRecord.h"
#include "util/BexStream.h"
#include "util/LogUtil.h"
#include "util/ku_logger.h"
#include "utils/semantic_adapter.h"

namespace {

template <typename T> void decodeFields(const std::vector<char> &bytes, T &record)
{
    qif::BexInputStream<qif::BufferReader> is;
    is.setBuffer(bytes);
    record.readFrom(is);
}

// Each value must decode as its kind's record and encode to the same bytes.
template <typename T> bool valueRoundTrips(const std::vector<char> &bytes)
{
    T record;
    decodeFields(bytes, record);
    return qif::bexSerialize2(record) == bytes;
}

bool slotValuesRoundTrip(const SmartAssistant::SemanticSlot &slot)
{
    for (const std::vector<char> &value : slot.values) {
        bool same = false;
        switch (slot.slot_struct) {
        case 0:
            same = valueRoundTrips<SmartAssistant::SlotDatetime>(value);
            break;
        case 1:
            same = valueRoundTrips<SmartAssistant::SlotEntity>(value);
            break;
        case 2:
            same = valueRoundTrips<SmartAssistant::SlotLocation>(value);
            break;
        case 3:
            same = valueRoundTrips<SmartAssistant::SlotNumber>(value);
            break;
        default:
            return false; // other kinds carry no values
        }
        if (!same) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = LogUtil::setLogLevel(qif::KU_LOG_ERROR);
    (void)quiet;
    const std::string json(reinterpret_cast<const char *>(data), size);
    SmartAssistant::Semantic frame;
    frame.query = "before";
    frame.slots.resize(1);
    const std::vector<char> before = qif::bexSerialize2(frame);
    int rc = 0;
    try {
        rc = SemanticAdapter::getInstance()->adapter(json, frame);
    } catch (...) {
        __builtin_trap();
    }
    if (rc == -1) {
        if (qif::bexSerialize2(frame) != before) {
            __builtin_trap();
        }
        return 0;
    }
    if (rc != 0) {
        __builtin_trap();
    }
    // Codec errors are exceptions: any one here is a finding.
    try {
        const std::vector<char> bytes = qif::bexSerialize2(frame);
        SmartAssistant::Semantic back;
        decodeFields(bytes, back);
        if (qif::bexSerialize2(back) != bytes) {
            __builtin_trap();
        }
        // The seeded slot, then the adapted ones.
        for (size_t i = 1; i < back.slots.size(); ++i) {
            if (!slotValuesRoundTrip(back.slots[i])) {
                __builtin_trap();
            }
        }
    } catch (...) {
        __builtin_trap();
    }
    return 0;
}
