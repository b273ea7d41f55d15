// Tagged binary codec: the encoder and decoder of every cloud record.
//
// A field is a head (tag in the high nibble, wire type in the low one; tags
// from 15 up take a second byte) followed by the payload of its type.
// Integers are big-endian and take the shortest form that holds them.
#ifndef QIF_BEX_STREAM_H
#define QIF_BEX_STREAM_H

#include "util/BexException.h"
#include "util/BufferReader.h"
#include "util/BufferWriter.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qif {

// Base of every record type: writeTo, readFrom, display, displaySimple.
class BexStructBase {};

// Selects the record overloads of write and read through enable_if. T must be a complete type
// where this is evaluated, because std::is_base_of has to see its bases.
template <typename T> struct BexIsRecord : std::is_base_of<BexStructBase, T> {
};

// These values are the wire format, so changing a number breaks data already encoded. Each must
// fit in four bits, since peekHead takes the type with a 0x0F mask. 14 and 15 are unassigned, and
// skipField throws on them.
enum BexHeadType : uint8_t {
    BEX_INT8 = 0,
    BEX_INT16 = 1,
    BEX_INT32 = 2,
    BEX_INT64 = 3,
    BEX_FLOAT = 4,
    BEX_DOUBLE = 5,
    BEX_STRING1 = 6,
    BEX_STRING4 = 7,
    BEX_MAP = 8,
    BEX_LIST = 9,
    BEX_STRUCT_BEGIN = 10,
    BEX_STRUCT_END = 11,
    BEX_ZERO_TAG = 12,
    BEX_SIMPLE_LIST = 13,
};

// 100 MiB. The string writer refuses anything longer, and the string reader checks a BEX_STRING4
// length against it before touching the target.
constexpr uint32_t BEX_MAX_STRING_LENGTH = 104857600;
// Skipping nests (struct in list in map ...); the cap keeps hostile input
// from exhausting the stack.
constexpr int BEX_MAX_SKIP_DEPTH = 100;

// The integer overloads form a chain: each tests whether the value fits the next narrower type and
// passes it down, so the declared C++ type does not decide the wire type. An int 5 ends up as
// BEX_INT8 and an int 0 as BEX_ZERO_TAG. Bytes go out through writeBuf of the Writer base.
template <typename Writer> class BexOutputStream : public Writer {
  public:
    void writeHead(uint8_t type, uint8_t tag)
    {
        // Tag 15 itself needs the long form, because a high nibble of 15 marks that a tag byte
        // follows. Tag 3 with type 6 gives the byte 36; tag 20 with type 6 gives F6 14.
        if (tag < 15) {
            uint8_t b = static_cast<uint8_t>((tag << 4) | type);
            this->writeBuf(&b, 1);
        } else {
            uint8_t b[2] = {static_cast<uint8_t>(0xF0 | type), tag};
            this->writeBuf(b, 2);
        }
    }

    // Without the cast to char the call would choose among the integer overloads by promotion.
    // False becomes a bare head, true a BEX_INT8 with payload 1.
    void write(bool b, uint8_t tag) { write(static_cast<char>(b ? 1 : 0), tag); }

    void write(char c, uint8_t tag)
    {
        // Zero is carried by the head alone, so it costs one byte for tags below 15. It is still a
        // present field: a required zero satisfies the reader.
        if (c == 0)
            writeHead(BEX_ZERO_TAG, tag);
        else
            putField(BEX_INT8, tag, static_cast<uint8_t>(c), 1);
    }

    void write(short n, uint8_t tag)
    {
        // Going through int8_t keeps the low byte the same whether char is signed or unsigned on
        // the platform. 100 fits and takes one payload byte; 300 does not and is stored as 01 2C.
        if (n >= -128 && n <= 127)
            write(static_cast<char>(static_cast<int8_t>(n)), tag);
        else
            putField(BEX_INT16, tag, static_cast<uint16_t>(n), 2);
    }

    void write(int n, uint8_t tag)
    {
        if (n >= -32768 && n <= 32767)
            write(static_cast<short>(n), tag);
        else
            putField(BEX_INT32, tag, static_cast<uint32_t>(n), 4);
    }

    void write(long long n, uint8_t tag)
    {
        if (n >= -2147483647LL - 1 && n <= 2147483647LL)
            write(static_cast<int>(n), tag);
        else
            putField(BEX_INT64, tag, static_cast<uint64_t>(n), 8);
    }

    // Widening to long long keeps large values positive. 3000000000 exceeds the int range and is
    // sent as BEX_INT64, which read(long long) and read(unsigned int) accept but read(int)
    // rejects.
    void write(unsigned int n, uint8_t tag) { write(static_cast<long long>(n), tag); }

    void write(float f, uint8_t tag)
    {
        // memcpy takes the bit pattern without breaking aliasing rules; putField then fixes the
        // byte order. Unlike integers, a zero float is not shortened here and keeps its four
        // payload bytes.
        uint32_t bits;
        memcpy(&bits, &f, 4);
        putField(BEX_FLOAT, tag, bits, 4);
    }

    void write(double d, uint8_t tag)
    {
        uint64_t bits;
        memcpy(&bits, &d, 8);
        putField(BEX_DOUBLE, tag, bits, 8);
    }

    void write(const std::string &s, uint8_t tag)
    {
        // 255 is the largest length that fits the single length byte of BEX_STRING1; from 256 on
        // the length takes four bytes.
        if (s.size() < 256) {
            putField(BEX_STRING1, tag, s.size(), 1);
        } else if (s.size() <= BEX_MAX_STRING_LENGTH) {
            putField(BEX_STRING4, tag, s.size(), 4);
        } else {
            // Thrown before the head of this field is written, though fields written earlier stay
            // in the buffer.
            throw BexDecodeInvalidValue(bexFormat("invalid string size, tag: %d, size: %u", tag,
                                                  static_cast<unsigned>(s.size())));
        }
        // putField has written only the head and the length, so the characters must follow
        // directly. An empty string under tag 1 is just 16 00.
        this->writeBuf(s.data(), s.size());
    }

    // A literal would otherwise pick the bool overload.
    void write(const char *s, uint8_t tag) { write(std::string(s), tag); }

    // Bytes skip the per-element heads of a normal list: a head, an inner head naming the element
    // type, the count as an integer field with tag 0, then the raw data. Three bytes under tag 2
    // start with 2D 00 00 03. As a non-template, this overload wins over the vector template
    // below.
    void write(const std::vector<char> &v, uint8_t tag)
    {
        writeHead(BEX_SIMPLE_LIST, tag);
        writeHead(BEX_INT8, 0);
        write(static_cast<int>(v.size()), 0);
        this->writeBuf(v.data(), v.size());
    }

    // Each element is a complete field with its own head and tag 0, so elements may differ in wire
    // type. The ints {1, 0} under tag 1 become 19 00 02 00 01 0C: head, count 2, a BEX_INT8 and a
    // BEX_ZERO_TAG.
    template <typename T> void write(const std::vector<T> &v, uint8_t tag)
    {
        writeHead(BEX_LIST, tag);
        write(static_cast<int>(v.size()), 0);
        for (const T &e : v)
            write(e, 0);
    }

    template <typename K, typename V, typename C, typename A>
    void write(const std::map<K, V, C, A> &m, uint8_t tag)
    {
        writeHead(BEX_MAP, tag);
        write(static_cast<int>(m.size()), 0);
        for (const auto &kv : m) {
            // Within a pair the key has tag 0 and the value tag 1; the map reader asks for exactly
            // these tags.
            write(kv.first, 0);
            write(kv.second, 1);
        }
    }

    // The enable_if keeps this template from taking types that are not records, such as long, for
    // which it would be an exact match.
    template <typename T, typename std::enable_if<BexIsRecord<T>::value, int>::type = 0>
    void write(const T &t, uint8_t tag)
    {
        writeHead(BEX_STRUCT_BEGIN, tag);
        t.writeTo(*this);
        // Readers recognise the end by its type, not its tag. It is what stops a scan inside this
        // record from running on into the enclosing one.
        writeHead(BEX_STRUCT_END, 0);
    }

  private:
    // Head and n big-endian payload bytes in one store.
    void putField(uint8_t type, uint8_t tag, uint64_t v, int n)
    {
        // Ten bytes hold the largest case: a two-byte head and eight payload bytes.
        uint8_t b[10];
        size_t len = 0;
        if (tag < 15) {
            b[len++] = static_cast<uint8_t>((tag << 4) | type);
        } else {
            b[len++] = static_cast<uint8_t>(0xF0 | type);
            b[len++] = tag;
        }
        // Takes the highest byte first: for v = 012C and n = 2 the shifts are 8 and 0, giving 01
        // and then 2C. Only the low n bytes are used.
        for (int i = 0; i < n; ++i)
            b[len++] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
        this->writeBuf(b, len);
    }
};

// Each read overload finds its field with skipToTag, then switches on the wire type found and
// accepts the narrower forms the writer may have chosen. An absent optional field leaves the
// target as it was. The position only moves forward, so the fields of a record must be read in
// ascending tag order.
template <typename Reader> class BexInputStream : public Reader {
  public:
    // Head at the position without consuming it; returns its length.
    size_t peekHead(uint8_t &type, uint8_t &tag) const
    {
        uint8_t b;
        this->peekBuf(&b, 1);
        type = b & 0x0F;
        tag = b >> 4;
        // A nibble of 15 is not a tag but a marker; the real tag is the second byte.
        if (tag == 15) {
            this->peekBuf(&tag, 1, 1);
            return 2;
        }
        return 1;
    }

    void readHead(uint8_t &type, uint8_t &tag) { this->skip(peekHead(type, tag)); }

    // Moves to the field with the tag; false when it is absent. Fields with
    // lower tags are skipped; a higher tag or a struct end stops the scan
    // without consuming it. Faults met while scanning mean "absent".
    bool skipToTag(uint8_t tag, uint8_t &type)
    {
        // A BexDecodeException while skipping ends in a false return, so for a required field the
        // caller reports BexDecodeRequireNotExist instead of the original fault. The position is
        // not put back to where the scan began.
        try {
            while (this->_pos < this->_total) {
                uint8_t t = 0, headTag = 0;
                size_t len = peekHead(t, headTag);
                // The struct end has to be tested by type first: its tag is 0, so by tag alone it
                // would look like a lower field and be skipped. Looking for tag 4 among 1, 2 and 6
                // skips two fields and stops before 6, which a later read can still find.
                if (t == BEX_STRUCT_END || headTag > tag)
                    return false;
                this->skip(len);
                // The first field with the tag wins. A repeat of it is passed over as a lower tag
                // by the next scan for a higher one.
                if (headTag == tag) {
                    type = t;
                    return true;
                }
                skipField(t);
            }
        } catch (const BexDecodeException &) {
        }
        return false;
    }

    // Skips one whole field, head included, whatever its tag; used for list elements and for map
    // keys and values.
    void skipField()
    {
        uint8_t type = 0, tag = 0;
        readHead(type, tag);
        skipField(type);
    }

    // Skips the payload only, so the head must already be consumed. Containers recurse, since
    // their length in bytes is not stored and can be found only by walking their contents.
    void skipField(uint8_t type)
    {
        switch (type) {
        case BEX_INT8:
            this->skip(1);
            break;
        case BEX_INT16:
            this->skip(2);
            break;
        case BEX_INT32:
        case BEX_FLOAT:
            this->skip(4);
            break;
        case BEX_INT64:
        case BEX_DOUBLE:
            this->skip(8);
            break;
        case BEX_STRING1: {
            // The single length byte is unsigned, so n is 0 to 255 and is stepped over before the
            // text itself.
            uint8_t n;
            this->peekBuf(&n, 1);
            this->skip(1);
            this->skip(n);
            break;
        }
        case BEX_STRING4: {
            uint32_t n = static_cast<uint32_t>(getBig(4));
            this->skip(n);
            break;
        }
        case BEX_MAP: {
            // Holds one nesting level until this case is left, by break or by exception.
            DepthGuard guard(*this);
            int n = 0;
            read(n, 0, true);
            // Two fields for each entry, the key and the value.
            for (int i = 0; i < n; ++i) {
                skipField();
                skipField();
            }
            break;
        }
        case BEX_LIST: {
            DepthGuard guard(*this);
            int n = 0;
            read(n, 0, true);
            for (int i = 0; i < n; ++i)
                skipField();
            break;
        }
        case BEX_STRUCT_BEGIN: {
            DepthGuard guard(*this);
            skipToStructEnd();
            break;
        }
        // Neither type has a payload, so the head already consumed was the whole field.
        case BEX_STRUCT_END:
        case BEX_ZERO_TAG:
            break;
        // The elements have no heads of their own, so after the inner head and the count the data
        // is skipped in one move.
        case BEX_SIMPLE_LIST: {
            uint8_t innerType = 0, innerTag = 0;
            readHead(innerType, innerTag);
            if (innerType != BEX_INT8)
                throw BexDecodeMismatch(
                    bexFormat("skipField with invalid type, type value: %d, %d.", BEX_SIMPLE_LIST,
                              innerType));
            int n = 0;
            read(n, 0, true);
            this->skip(static_cast<uint32_t>(n));
            break;
        }
        default:
            throw BexDecodeMismatch(bexFormat("skipField with invalid type, type value:%d.", type));
        }
    }

    // Consumes everything up to and including the end of the current struct. A nested struct is
    // skipped through its own end by skipField, so the first end met in this loop belongs to the
    // current level.
    void skipToStructEnd()
    {
        for (;;) {
            uint8_t type = 0, tag = 0;
            readHead(type, tag);
            if (type == BEX_STRUCT_END)
                break;
            skipField(type);
        }
    }

    void read(char &c, uint8_t tag, bool isRequire) { readChar(c, tag, isRequire); }

    void read(bool &b, uint8_t tag, bool isRequire)
    {
        char c;
        // c is set only when readChar returns true, so it must not be looked at otherwise. Any
        // nonzero byte reads as true.
        if (readChar(c, tag, isRequire))
            b = c != 0;
    }

    // Accepts zero, one-byte and two-byte integers. A BEX_INT32 is a mismatch even if its value
    // would fit in a short.
    void read(short &n, uint8_t tag, bool isRequire)
    {
        uint8_t type = 0;
        if (!skipToTag(tag, type)) {
            if (isRequire)
                throw BexDecodeRequireNotExist(bexFormat("require field not exist, tag: %d", tag));
            return;
        }
        switch (type) {
        case BEX_ZERO_TAG:
            n = 0;
            break;
        case BEX_INT8:
            // The cast to int8_t restores the sign: getBig returns FF as 255, which becomes -1
            // here. The wider cases do the same with their own width.
            n = static_cast<int8_t>(getBig(1));
            break;
        case BEX_INT16:
            n = static_cast<int16_t>(getBig(2));
            break;
        default:
            throw mismatch("Short", tag, type);
        }
    }

    // Also reads the counts in skipField, which are integer fields with tag 0.
    void read(int &n, uint8_t tag, bool isRequire)
    {
        uint8_t type = 0;
        if (!skipToTag(tag, type)) {
            if (isRequire)
                throw BexDecodeRequireNotExist(bexFormat(
                    "require field not exist, tag: %d headType: %d, headTag: %d", tag, 1, 1));
            return;
        }
        switch (type) {
        case BEX_ZERO_TAG:
            n = 0;
            break;
        case BEX_INT8:
            n = static_cast<int8_t>(getBig(1));
            break;
        case BEX_INT16:
            n = static_cast<int16_t>(getBig(2));
            break;
        case BEX_INT32:
            n = static_cast<int32_t>(getBig(4));
            break;
        default:
            throw mismatch("Int32", tag, type);
        }
    }

    void read(long long &n, uint8_t tag, bool isRequire)
    {
        uint8_t type = 0;
        if (!skipToTag(tag, type)) {
            if (isRequire)
                throw BexDecodeRequireNotExist(bexFormat("require field not exist, tag: %d", tag));
            return;
        }
        switch (type) {
        case BEX_ZERO_TAG:
            n = 0;
            break;
        case BEX_INT8:
            n = static_cast<int8_t>(getBig(1));
            break;
        case BEX_INT16:
            n = static_cast<int16_t>(getBig(2));
            break;
        case BEX_INT32:
            n = static_cast<int32_t>(getBig(4));
            break;
        case BEX_INT64:
            n = static_cast<long long>(getBig(8));
            break;
        default:
            throw mismatch("Int64", tag, type);
        }
    }

    void read(unsigned int &n, uint8_t tag, bool isRequire)
    {
        // Seeded with the current value so that an absent optional field writes the same number
        // back.
        long long v = n;
        read(v, tag, isRequire);
        // The conversion wraps modulo 2^32, so -1 on the wire becomes 4294967295. Counts are read
        // through this overload, which turns a negative one into a very large number for the
        // comparison with _total.
        n = static_cast<unsigned int>(v);
    }

    void read(float &f, uint8_t tag, bool isRequire)
    {
        uint8_t type = 0;
        if (!skipToTag(tag, type)) {
            if (isRequire)
                throw BexDecodeRequireNotExist(bexFormat("require field not exist, tag: %d", tag));
            return;
        }
        switch (type) {
        // A bare zero head is accepted as 0 although write(float) does not produce one.
        case BEX_ZERO_TAG:
            f = 0;
            break;
        case BEX_FLOAT: {
            uint32_t bits = static_cast<uint32_t>(getBig(4));
            memcpy(&f, &bits, 4);
            break;
        }
        default:
            throw mismatch("Float", tag, type);
        }
    }

    void read(double &d, uint8_t tag, bool isRequire)
    {
        uint8_t type = 0;
        if (!skipToTag(tag, type)) {
            if (isRequire)
                throw BexDecodeRequireNotExist(bexFormat("require field not exist, tag: %d", tag));
            return;
        }
        switch (type) {
        case BEX_ZERO_TAG:
            d = 0;
            break;
        // A double field also accepts the narrower BEX_FLOAT and widens it. The reverse does not
        // hold: read(float) rejects BEX_DOUBLE.
        case BEX_FLOAT: {
            uint32_t bits = static_cast<uint32_t>(getBig(4));
            float f;
            memcpy(&f, &bits, 4);
            d = f;
            break;
        }
        case BEX_DOUBLE: {
            uint64_t bits = getBig(8);
            memcpy(&d, &bits, 8);
            break;
        }
        default:
            throw mismatch("Double", tag, type);
        }
    }

    void read(std::string &s, uint8_t tag, bool isRequire)
    {
        uint8_t type = 0;
        if (!skipToTag(tag, type)) {
            if (isRequire)
                throw BexDecodeRequireNotExist(bexFormat("require field not exist, tag: %d", tag));
            return;
        }
        size_t n;
        switch (type) {
        case BEX_STRING1:
            n = static_cast<size_t>(getBig(1));
            break;
        case BEX_STRING4: {
            uint32_t len = static_cast<uint32_t>(getBig(4));
            // Only the four-byte form needs this test, as a one-byte length cannot exceed 255.
            if (len > BEX_MAX_STRING_LENGTH)
                throw BexDecodeInvalidValue(bexFormat("invalid string size, tag: %d, size: %d", tag,
                                                      static_cast<int>(len)));
            n = len;
            break;
        }
        default:
            throw mismatch("string", tag, type);
        }
        // Checked before the string is sized, so a lying length costs nothing.
        if (!this->hasBytes(n))
            this->throwPeekOverflow();
        // Copies straight from the reader's buffer and so has to advance _pos itself. The old
        // contents are replaced, and a length of 0 leaves an empty string.
        s.assign(this->_data + this->_pos, n);
        this->_pos += n;
    }

    void read(std::vector<char> &v, uint8_t tag, bool isRequire)
    {
        uint8_t type = 0;
        if (!skipToTag(tag, type)) {
            if (isRequire)
                throw BexDecodeRequireNotExist(bexFormat("require field not exist, tag: %d", tag));
            return;
        }
        // Bytes are accepted in two forms: the compact one made by write(std::vector<char>), and a
        // plain list in which each byte is a field with its own head.
        if (type == BEX_SIMPLE_LIST) {
            uint8_t innerType = 0, innerTag = 0;
            readHead(innerType, innerTag);
            if (innerType != BEX_INT8)
                throw BexDecodeMismatch(bexFormat("type mismatch, tag: %d, type: %d, %d", tag,
                                                  BEX_SIMPLE_LIST, innerType));
            unsigned int n = 0;
            read(n, 0, true);
            // Compares with the whole buffer, not with what is left; the hasBytes test that
            // follows is the tighter one.
            if (n > this->_total)
                throw BexDecodeInvalidValue(
                    bexFormat("invalid size, tag: %d, type: %d, %d, size: %d", tag, BEX_SIMPLE_LIST,
                              0, static_cast<int>(n)));
            // Checked before the vector is sized: never claim more than remains.
            if (!this->hasBytes(n))
                this->throwSkipOverflow();
            v.resize(n);
            this->readBuf(v.data(), n);
        } else if (type == BEX_LIST) {
            unsigned int n = readCount(tag, type);
            v.clear();
            reserveBounded(v, n);
            for (unsigned int i = 0; i < n; ++i) {
                char c = 0;
                // Required, so a missing element throws instead of adding a zero.
                read(c, 0, true);
                v.push_back(c);
            }
        } else {
            throw BexDecodeMismatch(bexFormat("type mismatch, tag: %d, type: %d", tag, type));
        }
    }

    template <typename T> void read(std::vector<T> &v, uint8_t tag, bool isRequire)
    {
        uint8_t type = 0;
        if (!skipToTag(tag, type)) {
            if (isRequire)
                throw BexDecodeRequireNotExist(bexFormat("require field not exist, tag: %d", tag));
            return;
        }
        if (type != BEX_LIST)
            throw mismatch("vector", tag, type);
        unsigned int n = readCount(tag, type);
        // Element by element: a count that lies costs no more memory than the
        // bytes that really follow.
        v.clear();
        reserveBounded(v, n);
        for (unsigned int i = 0; i < n; ++i) {
            // A fresh element on each pass keeps values of the previous one from showing through
            // where optional fields are absent. If an element faults, v holds those read before
            // it.
            T e{};
            read(e, 0, true);
            v.push_back(std::move(e));
        }
    }

    template <typename K, typename V, typename C, typename A>
    void read(std::map<K, V, C, A> &m, uint8_t tag, bool isRequire)
    {
        uint8_t type = 0;
        if (!skipToTag(tag, type)) {
            if (isRequire)
                throw BexDecodeRequireNotExist(bexFormat("require field not exist, tag: %d", tag));
            return;
        }
        if (type != BEX_MAP)
            throw mismatch("map", tag, type);
        unsigned int n = 0;
        read(n, 0, true);
        if (n > this->_total)
            throw BexDecodeInvalidValue(
                bexFormat("invalid map, tag: %d, size: %d", tag, static_cast<int>(n)));
        // Cleared only after the type and count have been accepted; a fault in a later pair leaves
        // the pairs read so far.
        m.clear();
        for (unsigned int i = 0; i < n; ++i) {
            std::pair<K, V> kv{};
            // Key before value, matching tags 0 and 1 of the writer; with both required, half a
            // pair is an error.
            read(kv.first, 0, true);
            read(kv.second, 1, true);
            // A repeated key keeps its first value.
            m.insert(std::move(kv));
        }
    }

    template <typename T, typename std::enable_if<BexIsRecord<T>::value, int>::type = 0>
    void read(T &t, uint8_t tag, bool isRequire)
    {
        uint8_t type = 0;
        if (!skipToTag(tag, type)) {
            if (isRequire)
                throw BexDecodeRequireNotExist(bexFormat("require field not exist, tag: %d", tag));
            return;
        }
        if (type != BEX_STRUCT_BEGIN)
            throw mismatch("struct", tag, type);
        t.readFrom(*this);
        // readFrom stops after the last field it knows, so fields with higher tags and the end
        // head are still unread. Consuming them here lets older readers accept longer records and
        // leaves the position at the next field of the enclosing level.
        skipToStructEnd();
    }

  private:
    // Returns whether the field was found, which lets read(bool) leave its target alone when it
    // was not.
    bool readChar(char &c, uint8_t tag, bool isRequire)
    {
        uint8_t type = 0;
        if (!skipToTag(tag, type)) {
            if (isRequire)
                throw BexDecodeRequireNotExist(bexFormat("require field not exist, tag: %d.", tag));
            return false;
        }
        switch (type) {
        case BEX_ZERO_TAG:
            c = 0;
            break;
        case BEX_INT8:
            c = static_cast<char>(getBig(1));
            break;
        default:
            throw mismatch("Char", tag, type);
        }
        return true;
    }

    // Counts one level of nested skipping for as long as it lives. Copying is deleted because a
    // second destructor would decrement _depth twice.
    struct DepthGuard {
        explicit DepthGuard(BexInputStream &s) : _s(s)
        {
            // Tested before the increment: when a constructor throws, its destructor does not run,
            // so _depth must still be unchanged. 100 open levels are allowed and the 101st is
            // refused.
            if (_s._depth >= BEX_MAX_SKIP_DEPTH)
                throw BexDecodeInvalidValue(
                    bexFormat("invalid nesting, depth over %d.", BEX_MAX_SKIP_DEPTH));
            ++_s._depth;
        }
        ~DepthGuard() { --_s._depth; }
        DepthGuard(const DepthGuard &) = delete;
        DepthGuard &operator=(const DepthGuard &) = delete;
        BexInputStream &_s;
    };

    // Builds the exception and leaves the throw to the caller, which lets the compiler see that
    // the default branch does not continue.
    static BexDecodeMismatch mismatch(const char *kind, uint8_t tag, uint8_t type)
    {
        return BexDecodeMismatch(
            bexFormat("read '%s' type mismatch, tag: %d, get type: %d.", kind, tag, type));
    }

    // n big-endian bytes of payload.
    uint64_t getBig(int n)
    {
        // n must be 1 to 8 to fit the array.
        uint8_t b[8];
        this->peekBuf(b, static_cast<size_t>(n));
        this->_pos += static_cast<size_t>(n);
        uint64_t v = 0;
        // Each step moves the earlier bytes up by eight bits: 01 2C gives 1, then 256 + 44 = 300.
        // The result is not sign-extended; callers cast it to their width.
        for (int i = 0; i < n; ++i)
            v = (v << 8) | b[i];
        return v;
    }

    unsigned int readCount(uint8_t tag, uint8_t type)
    {
        unsigned int n = 0;
        read(n, 0, true);
        // An element takes at least its head byte, so a count above the size of the whole buffer
        // cannot be true. tag and type serve only the message.
        if (n > this->_total)
            throw BexDecodeInvalidValue(bexFormat("invalid size, tag: %d, type: %d, size: %d", tag,
                                                  type, static_cast<int>(n)));
        return n;
    }

    // Every element takes at least one byte, so the bytes left bound the
    // reservation.
    template <typename T> void reserveBounded(std::vector<T> &v, unsigned int n)
    {
        // With 80 bytes left and 8-byte elements at most 10 are reserved, even if n is 1000.
        // Elements can be shorter on the wire than in memory, so more may follow, and push_back
        // then grows the vector.
        size_t cap = this->remaining() / sizeof(T);
        v.reserve(n < cap ? n : cap);
    }

    // Shared by all nested skips on this stream and back at its former value once each guard is
    // gone.
    int _depth = 0;
};

// Suppresses implicit instantiation of the ordinary members, so the program must link one explicit
// instantiation of each class. Member templates for vectors, maps and records are still
// instantiated where they are used.
extern template class BexOutputStream<BufferWriter>;
extern template class BexInputStream<BufferReader>;

// The record's fields alone, without struct head and end.
template <typename T> std::vector<char> bexSerialize2(const T &t)
{
    BexOutputStream<BufferWriter> os;
    t.writeTo(os);
    // Copied out because os ends with this call. With no struct end in the result, it is decoded
    // by calling readFrom directly, where scans stop at the end of the buffer.
    return std::vector<char>(os.getBuffer(), os.getBuffer() + os.getLength());
}

} // namespace qif

#endif
