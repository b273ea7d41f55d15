// A streaming voice request carrying 3,200 audio bytes, wrapped in its packet:
// encode (record, attribute, header, frame) and decode (frame, header,
// attribute, record), in packets per second.
#include "UniPacket.h"
#include "records/DialogueRequest.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The identifiers have fixed lengths and contents, so each run encodes the same packet and results
// can be compared between runs.
SmartService::AIRequestV2 voiceRequest()
{
    SmartService::AIRequestV2 r;
    r.stUserInfo.stDeviceBaseInfo.sGuid = std::string(32, '7');
    r.stUserInfo.stDeviceBaseInfo.sAppKey = std::string(32, 'k');
    r.stUserInfo.stDeviceBaseInfo.sAccessToken = std::string(32, 't');
    r.stUserInfo.sXua = "QV=3&PL=LINUX&PR=CLOCK&VE=00.80&VN=1&PP=com.example.clock&DE=SPEAKER";
    r.stInputContent.sSessionId = "5f0c1a2b-9d8e-4f11-a3c2-7be0d4e5f6a7";
    r.stInputContent.iQueryType = 2;
    r.stInputContent.iOrder = 42;
    r.stInputContent.iOffset = 134400;
    SmartService::AISDKContent audio;
    audio.iType = 3;
    // The audio payload is a constant pattern of 3,200 bytes and makes up most of the packet.
    audio.vData.assign(3200, 0x55);
    r.stInputContent.vContents.push_back(audio);
    r.iParaType = 1;
    return r;
}

// Starts from a new packet on each call, so the encode benchmark also pays for constructing it and
// for storing the record. The name given to put is the key under which the decode benchmark asks
// for the record again.
std::string encodePacket(const SmartService::AIRequestV2 &r)
{
    dax::UniPacket p;
    p.setVersion(3);
    p.setServantName("WendralAIProxy");
    p.setFuncName("getAnswerV2");
    p.put("req", r);
    std::string wire;
    p.encode(wire);
    return wire;
}

void BM_VoicePacket_Encode(benchmark::State &state)
{
    // The request is built once, outside the timing; only wrapping it is measured.
    SmartService::AIRequestV2 r = voiceRequest();
    size_t size = 0;
    for (auto _ : state) {
        std::string wire = encodePacket(r);
        size = wire.size();
        benchmark::DoNotOptimize(wire.data());
    }
    state.SetItemsProcessed(state.iterations());
    // Counts the finished packet, with its header and text fields, and not just the audio in it.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_VoicePacket_Decode(benchmark::State &state)
{
    std::string wire = encodePacket(voiceRequest());
    for (auto _ : state) {
        // Packet and record are both new on each pass, so nothing decoded earlier is reused.
        dax::UniPacket p;
        p.decode(wire.data(), wire.size());
        SmartService::AIRequestV2 r;
        // The key has to equal the one used in encodePacket.
        p.get("req", r);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}

} // namespace

BENCHMARK(BM_VoicePacket_Encode);
BENCHMARK(BM_VoicePacket_Decode);
