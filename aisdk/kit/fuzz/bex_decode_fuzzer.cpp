// Feeds arbitrary bytes to the codec's decoder: every wire type as a field of
// a record, as a struct and through the skipper. Whatever decodes must encode
// to bytes that decode to the same bytes again.
#include "util/BexRecord.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace fuzz {

using StrMap = std::map<std::string, std::string>;
using IntMap = std::map<int, int>;
using BytesMap = std::map<std::string, std::vector<char>>;
using NestedMap = std::map<std::string, BytesMap>;

// Each row gives tag, type, name, required or optional, and default. The record mixes a required
// field with optional ones and is used in Outer both alone and inside a vector.
#define INNER_FIELDS(F)                                                                            \
    F(0, std::string, name, qif::BEX_REQ, "")                                                      \
    F(1, int, value, qif::BEX_OPT, -1)                                                             \
    F(2, std::vector<char>, data, qif::BEX_OPT, {})
BEX_RECORD(fuzz, Inner, INNER_FIELDS)

#define OUTER_FIELDS(F)                                                                            \
    F(0, char, c, qif::BEX_OPT, 0)                                                                 \
    F(1, bool, b, qif::BEX_OPT, true)                                                              \
    F(2, short, s, qif::BEX_OPT, 0)                                                                \
    F(3, int, i, qif::BEX_OPT, 0)                                                                  \
    F(4, long long, l, qif::BEX_OPT, 0)                                                            \
    F(5, float, f, qif::BEX_OPT, 0.0f)                                                             \
    F(6, double, d, qif::BEX_OPT, 0.0)                                                             \
    F(7, std::string, str, qif::BEX_OPT, "")                                                       \
    F(8, std::vector<char>, bytes, qif::BEX_OPT, {})                                               \
    F(9, std::vector<std::string>, strs, qif::BEX_OPT, {})                                         \
    F(10, StrMap, smap, qif::BEX_OPT, {})                                                          \
    F(11, IntMap, imap, qif::BEX_OPT, {})                                                          \
    F(12, std::vector<Inner>, inners, qif::BEX_OPT, {})                                            \
    F(13, Inner, inner, qif::BEX_OPT, {})                                                          \
    F(14, std::vector<long long>, longs, qif::BEX_OPT, {})                                         \
    F(15, NestedMap, nested, qif::BEX_OPT, {})                                                     \
    F(16, unsigned int, u, qif::BEX_OPT, 0u)                                                       \
    F(200, std::vector<std::vector<char>>, blobs, qif::BEX_OPT, {})
BEX_RECORD(fuzz, Outer, OUTER_FIELDS)

} // namespace fuzz

using In = qif::BexInputStream<qif::BufferReader>;
using Out = qif::BexOutputStream<qif::BufferWriter>;

// Both sides of the round-trip comparison go through this one call, so they can differ only
// through the record's content.
static std::vector<char> encodeFields(const fuzz::Outer &o)
{
    return qif::bexSerialize2(o);
}

// Runs three separate passes over the same input. Each calls setBuffer again, because the pass
// before may have stopped anywhere, even halfway through a field. A BexException on raw input is a
// normal outcome; an abort or an escaping exception is a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *p = reinterpret_cast<const char *>(data);
    In is;

    // the record's fields at the top level, then the rest up to a struct end
    is.setBuffer(p, size);
    fuzz::Outer o;
    bool decoded = false;
    try {
        o.readFrom(is);
        // Set before the skip, so a record that was read whole is still round-tripped when the
        // bytes after it make skipToStructEnd throw.
        decoded = true;
        is.skipToStructEnd();
    } catch (const qif::BexException &) {
    }
    if (decoded) {
        // The input itself is not compared, as it may carry bytes beyond the record's fields.
        // Comparing encodings instead of fields also copes with a NaN, which is unequal to itself.
        std::vector<char> once = encodeFields(o);
        In again;
        again.setBuffer(once);
        fuzz::Outer o2;
        o2.readFrom(again); // must not throw: it is the encoder's own output
        if (encodeFields(o2) != once)
            abort();
        (void)qif::bexDisplaySimple(o2);
    }

    // the same bytes as a struct at tag 0
    is.setBuffer(p, size);
    // Uses a fresh record, so nothing decoded in the first pass carries over. This pass only
    // decodes; its result is not encoded again.
    try {
        fuzz::Outer s;
        is.read(s, 0, true);
    } catch (const qif::BexException &) {
    }

    // the skipper alone
    is.setBuffer(p, size);
    // The loop ends only if each skipField call consumes bytes or throws. A call that did neither
    // would hang here and show up as a timeout.
    try {
        while (is.remaining())
            is.skipField();
    } catch (const qif::BexException &) {
    }
    return 0;
}
