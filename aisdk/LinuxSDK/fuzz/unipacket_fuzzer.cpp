// Arbitrary bytes as a cloud answer: decode the packet, then every attribute
// as each answer record the facade reads, then the card items and slot
// values inside a decoded dialogue answer, as the SDK core does.
#include "UniPacket.h"
#include "records/DialogueAnswer.h"
#include "records/ServiceRecords.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace {

// Derives from UniPacket to reach its two attribute maps. A name held in both maps is listed
// twice.
struct Packet : dax::UniPacket {
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto &kv : _new_data)
            out.push_back(kv.first);
        for (const auto &kv : _data)
            out.push_back(kv.first);
        return out;
    }
};

using In = qif::BexInputStream<qif::BufferReader>;

// Reads one blob as a T and then prints it, so the display code runs on decoded values too. Only
// BexException is swallowed here; anything else reaches the try around cardsAndSlots.
template <typename T> void fieldsOf(const std::vector<char> &blob)
{
    In is;
    is.setBuffer(blob);
    T t;
    try {
        t.readFrom(is);
        (void)qif::bexDisplaySimple(t);
    } catch (const qif::BexException &) {
    }
}

void cardsAndSlots(const SmartService::AIResponseV2 &rsp)
{
    const SmartService::CommonRspData &cards = rsp.stReturnData.stCommonRspData;
    for (const auto &blob : cards.vCardItems) {
        // One eDataType picks the record for the whole card list: with 12 each blob is read as
        // ComplexCommCardItem, with 11 each as ImageTextCommCardItem.
        if (cards.eDataType == 12 || cards.eDataType == 13)
            fieldsOf<SmartService::ComplexCommCardItem>(blob);
        else
            fieldsOf<SmartService::ImageTextCommCardItem>(blob);
    }
    for (const auto &slot : rsp.stSemanticRsp.stSemantic.slots) {
        for (const auto &blob : slot.values) {
            // The decoded slot_struct is arbitrary, so default takes negative and large numbers as
            // well as 4.
            switch (slot.slot_struct) {
            case 0:
                fieldsOf<SmartAssistant::SlotDatetime>(blob);
                break;
            case 1:
                fieldsOf<SmartAssistant::SlotEntity>(blob);
                break;
            case 2:
                fieldsOf<SmartAssistant::SlotLocation>(blob);
                break;
            case 3:
                fieldsOf<SmartAssistant::SlotNumber>(blob);
                break;
            default:
                fieldsOf<SmartAssistant::SlotUnit>(blob);
                break;
            }
        }
    }
}

// Starts from a fresh T on each call, so no field is left over from an earlier read. A type
// mismatch is the usual case and must not stop the loop.
template <typename T> void attribute(Packet &p, const std::string &name)
{
    T t;
    try {
        p.get(name, t);
        (void)qif::bexDisplaySimple(t);
    } catch (const std::exception &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Packet p;
    try {
        p.decode(reinterpret_cast<const char *>(data), size);
    } catch (const std::exception &) {
        return 0;
    }
    // names() returns a copy, so the gets below cannot disturb the iteration. Each name gets 12
    // reads, one int, one dialogue answer and ten attribute calls, so 3 names give 36.
    for (const std::string &name : p.names()) {
        int ret = 0;
        try {
            p.get(name, ret);
        } catch (const std::exception &) {
        }
        try {
            SmartService::AIResponseV2 rsp;
            p.get(name, rsp);
            cardsAndSlots(rsp);
        } catch (const std::exception &) {
        }
        attribute<SmartService::AITTSResponse>(p, name);
        attribute<SmartService::AIVoiceResponse>(p, name);
        attribute<SmartService::ResourceResponse>(p, name);
        attribute<SmartService::ReportResponse>(p, name);
        attribute<SmartService::ReportEndStateResponse>(p, name);
        attribute<SmartService::GetTokenResp>(p, name);
        attribute<SmartService::TokenVerifyResponse>(p, name);
        attribute<SmartService::JQRefreshResponse>(p, name);
        attribute<dunvale::PickGuidResp>(p, name);
        attribute<dunvale::ReportExceptionResp>(p, name);
    }
    // a decoded packet encodes again
    if (!p.servantName.empty() && !p.funcName.empty()) {
        // Runs outside any try, so an exception from encode ends the fuzz run as a finding. The
        // encoded bytes are not compared with the input.
        std::string wire;
        p.encode(wire);
    }
    return 0;
}
