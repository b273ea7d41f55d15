// Tagged binary codec throughput (bytes of encoded record per second) beside
// memcpy of the same bytes and beside protobuf with an equivalent message:
// a record carrying 3,200 bytes of audio, and a record of many small fields.
#include "util/BexRecord.h"

#include "bex_bench.pb.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace benchrec {

// Each record is described once as a field list, from which BEX_RECORD makes the type. The builder
// functions fill one record per shape and copy its values into the protobuf message, so both
// codecs carry the same data. Four templates hold the timed loops, and the BM_ functions only pair
// a template with a record. Setup stays outside the loops, and each loop reports its own format's
// encoded size times the iterations.
#define BENCH_AUDIO(F)                                                                             \
    F(0, std::string, sSessionId, qif::BEX_OPT, "")                                                \
    F(1, int, iOrder, qif::BEX_OPT, 0)                                                             \
    F(2, int, iOffset, qif::BEX_OPT, 0)                                                            \
    F(3, std::vector<char>, vData, qif::BEX_OPT, {})
// The list macro takes another macro, F, and applies it to each field's tag, type, name, option
// and default. A new field therefore needs only a new line in the list, plus its value in the
// record builder and the protobuf copy.
BEX_RECORD(benchrec, AudioPacket, BENCH_AUDIO)

#define BENCH_SMALL(F)                                                                             \
    F(0, int, i0, qif::BEX_OPT, 0)                                                                 \
    F(1, int, i1, qif::BEX_OPT, 0)                                                                 \
    F(2, int, i2, qif::BEX_OPT, 0)                                                                 \
    F(3, int, i3, qif::BEX_OPT, 0)                                                                 \
    F(4, int, i4, qif::BEX_OPT, 0)                                                                 \
    F(5, int, i5, qif::BEX_OPT, 0)                                                                 \
    F(6, long long, l6, qif::BEX_OPT, 0)                                                           \
    F(7, bool, b7, qif::BEX_OPT, false)                                                            \
    F(8, bool, b8, qif::BEX_OPT, false)                                                            \
    F(9, bool, b9, qif::BEX_OPT, false)                                                            \
    F(10, float, f10, qif::BEX_OPT, 0.0f)                                                          \
    F(11, std::string, s11, qif::BEX_OPT, "")                                                      \
    F(12, std::string, s12, qif::BEX_OPT, "")                                                      \
    F(13, std::string, s13, qif::BEX_OPT, "")                                                      \
    F(14, int, i14, qif::BEX_OPT, 0)                                                               \
    F(15, int, i15, qif::BEX_OPT, 0)                                                               \
    F(16, int, i16, qif::BEX_OPT, 0)                                                               \
    F(17, int, i17, qif::BEX_OPT, 0)                                                               \
    F(18, std::string, s18, qif::BEX_OPT, "")                                                      \
    F(19, int, i19, qif::BEX_OPT, 0)
BEX_RECORD(benchrec, SmallFields, BENCH_SMALL)

} // namespace benchrec

namespace {

using Out = qif::BexOutputStream<qif::BufferWriter>;
using In = qif::BexInputStream<qif::BufferReader>;

benchrec::AudioPacket audioRecord()
{
    benchrec::AudioPacket r;
    r.sSessionId = "5f0c1a2b-9d8e-4f11-a3c2-7be0d4e5f6a7";
    r.iOrder = 42;
    // Equals 42 * 3200, the offset of packet 42 when every packet carries 3,200 bytes.
    r.iOffset = 134400;
    r.vData.assign(3200, 0);
    // Keeps the low byte of i * 31: 0, 31, 62 and so on, with i = 9 giving 279 - 256 = 23. As 31
    // is odd, all 256 byte values appear before the pattern repeats.
    for (size_t i = 0; i < r.vData.size(); ++i)
        r.vData[i] = static_cast<char>(i * 31);
    return r;
}

// Starts from audioRecord() rather than from literals of its own, so a change there reaches both
// codecs.
zvbench::AudioPacket audioProto()
{
    benchrec::AudioPacket r = audioRecord();
    zvbench::AudioPacket m;
    m.set_session_id(r.sSessionId);
    m.set_order(r.iOrder);
    m.set_offset(r.iOffset);
    m.set_data(std::string(r.vData.begin(), r.vData.end()));
    return m;
}

// The integers differ in magnitude: 1 fits a byte, 200 exceeds a signed byte, 70000 exceeds 16
// bits, -5 is negative and l6 needs more than 32 bits. Only b8 is left unset and keeps its
// default, false.
benchrec::SmallFields smallRecord()
{
    benchrec::SmallFields r;
    r.i0 = 1;
    r.i1 = 200;
    r.i2 = 70000;
    r.i3 = -5;
    r.i4 = 16000;
    r.i5 = 3;
    r.l6 = 1700000000123LL;
    r.b7 = true;
    r.b9 = true;
    r.f10 = 0.09f;
    r.s11 = "music";
    r.s12 = "play";
    r.s13 = "com.example.client";
    r.i14 = 10;
    r.i15 = 500;
    r.i16 = 20;
    r.i17 = 1;
    r.s18 = "00000000000000000000000000000000";
    r.i19 = 2;
    return r;
}

zvbench::SmallFields smallProto()
{
    benchrec::SmallFields r = smallRecord();
    zvbench::SmallFields m;
    m.set_i0(r.i0);
    m.set_i1(r.i1);
    m.set_i2(r.i2);
    m.set_i3(r.i3);
    m.set_i4(r.i4);
    m.set_i5(r.i5);
    m.set_l6(r.l6);
    m.set_b7(r.b7);
    m.set_b8(r.b8);
    m.set_b9(r.b9);
    m.set_f10(r.f10);
    m.set_s11(r.s11);
    m.set_s12(r.s12);
    m.set_s13(r.s13);
    m.set_i14(r.i14);
    m.set_i15(r.i15);
    m.set_i16(r.i16);
    m.set_i17(r.i17);
    m.set_s18(r.s18);
    m.set_i19(r.i19);
    return m;
}

template <typename R> std::vector<char> encoded(const R &r)
{
    Out os;
    os.write(r, 0);
    // The bytes are copied out because the stream, and its buffer with it, ends with this
    // function.
    return std::vector<char>(os.getBuffer(), os.getBuffer() + os.getLength());
}

// One stream serves all passes, so its construction is not timed.
template <typename R> void bexEncode(benchmark::State &state, const R &r)
{
    Out os;
    for (auto _ : state) {
        // Returns the stream to empty, so each pass writes one record instead of adding to the
        // last one.
        os.reset();
        os.write(r, 0);
        benchmark::DoNotOptimize(os.getBuffer());
    }
    // After the loop the stream holds just the last pass's record, so getLength() is the size of
    // one record.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * os.getLength()));
}

// The bytes are encoded once before timing. The target record is built and destroyed inside the
// loop, so that cost is part of the result, as it is in protoDecode.
template <typename R> void bexDecode(benchmark::State &state, const R &r)
{
    std::vector<char> bytes = encoded(r);
    In is;
    for (auto _ : state) {
        // Reading moves the stream forward, so each pass has to set the buffer again to start from
        // the first byte.
        is.setBuffer(bytes);
        R back;
        // Tag 0 must match the tag that encoded() wrote the record under.
        is.read(back, 0, true);
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

template <typename M> void protoEncode(benchmark::State &state, const M &m)
{
    std::string out;
    for (auto _ : state) {
        // Clearing a string normally keeps its capacity, so later passes can reuse the memory of
        // the first.
        out.clear();
        m.SerializeToString(&out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

template <typename M> void protoDecode(benchmark::State &state, const M &m)
{
    std::string bytes = m.SerializeAsString();
    for (auto _ : state) {
        M back;
        back.ParseFromString(bytes);
        benchmark::DoNotOptimize(back);
    }
    // The size is that of the protobuf encoding, which can differ from the tagged one for the same
    // values. To compare records per second, use the time per iteration rather than the byte rate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_Memcpy_Audio(benchmark::State &state)
{
    // Copies the whole encoded record, field headers included, so the byte count matches that of
    // the tagged codec's audio runs.
    std::vector<char> src = encoded(audioRecord());
    std::vector<char> dst(src.size());
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), src.size());
        // Makes the destination count as used, so the compiler cannot drop the copy.
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

void BM_BexEncode_Audio(benchmark::State &state)
{
    // The temporary record is built once, before the timed loop, and lives until bexEncode
    // returns.
    bexEncode(state, audioRecord());
}
void BM_BexDecode_Audio(benchmark::State &state)
{
    bexDecode(state, audioRecord());
}
void BM_ProtoEncode_Audio(benchmark::State &state)
{
    protoEncode(state, audioProto());
}
void BM_ProtoDecode_Audio(benchmark::State &state)
{
    protoDecode(state, audioProto());
}
void BM_BexEncode_SmallFields(benchmark::State &state)
{
    bexEncode(state, smallRecord());
}
void BM_BexDecode_SmallFields(benchmark::State &state)
{
    bexDecode(state, smallRecord());
}
void BM_ProtoEncode_SmallFields(benchmark::State &state)
{
    protoEncode(state, smallProto());
}
void BM_ProtoDecode_SmallFields(benchmark::State &state)
{
    protoDecode(state, smallProto());
}

} // namespace

// Registration order is the default run order, so each tagged codec result is followed by the
// protobuf result for the same operation and record.
BENCHMARK(BM_Memcpy_Audio);
BENCHMARK(BM_BexEncode_Audio);
BENCHMARK(BM_ProtoEncode_Audio);
BENCHMARK(BM_BexDecode_Audio);
BENCHMARK(BM_ProtoDecode_Audio);
BENCHMARK(BM_BexEncode_SmallFields);
BENCHMARK(BM_ProtoEncode_SmallFields);
BENCHMARK(BM_BexDecode_SmallFields);
BENCHMARK(BM_ProtoDecode_SmallFields);
