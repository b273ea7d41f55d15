// One field table per record: BEX_RECORD derives the record's members with
// their defaults, writeTo, readFrom, resetDefautlt, display, displaySimple and
// a field visitor from a single list of
//     F(tag, type, name, flags, default)
// so the directions can never disagree on a tag or a type.
//
// Types containing a comma (maps) need an alias first.
#ifndef QIF_BEX_RECORD_H
#define QIF_BEX_RECORD_H

#include "util/BexDisplayer.h"
#include "util/BexStream.h"

#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

namespace qif {

// Field flags.
enum : unsigned {
    BEX_OPT = 0,
    BEX_REQ = 1,    // reading throws when the field is absent
    BEX_SECRET = 2, // shown blank by display and displaySimple
};

// A reader resets these kinds of fields to their defaults before reading;
// nested records, lists, maps and bytes are replaced only when present.
template <typename T>
struct BexResetOnRead : std::integral_constant<bool, std::is_arithmetic<T>::value ||
                                                         std::is_same<T, std::string>::value> {
};

// The one-line form of a record, as written into log lines.
template <typename T> std::string bexDisplaySimple(const T &t)
{
    std::ostringstream os;
    t.displaySimple(os, 0);
    return os.str();
}

} // namespace qif

#define BEX_F_DECLARE(tag, type, name, flags, def) type name = def;
#define BEX_F_COUNT(tag, type, name, flags, def) +1
#define BEX_F_RESET(tag, type, name, flags, def)                                                   \
    if (::qif::BexResetOnRead<type>::value)                                                        \
        name = def;
#define BEX_F_RESET_ALL(tag, type, name, flags, def) name = def;
#define BEX_F_WRITE(tag, type, name, flags, def) _os.write(name, tag);
#define BEX_F_READ(tag, type, name, flags, def)                                                    \
    _is.read(name, tag, ((flags) & ::qif::BEX_REQ) != 0);
#define BEX_F_DISPLAY(tag, type, name, flags, def)                                                 \
    if ((flags) & ::qif::BEX_SECRET)                                                               \
        _d.displayBlank<type>(#name);                                                              \
    else                                                                                           \
        _d.display(name, #name);
#define BEX_F_DSIMPLE(tag, type, name, flags, def)                                                 \
    ++_i;                                                                                          \
    if ((flags) & ::qif::BEX_SECRET)                                                               \
        _d.displaySimpleBlank<type>(_i < kFieldCount);                                             \
    else                                                                                           \
        _d.displaySimple(name, _i < kFieldCount);
#define BEX_F_VISIT(tag, type, name, flags, def) _v(tag, #name, name, static_cast<unsigned>(flags));

// Records whose readers reset only scalars and strings before reading.
#define BEX_RECORD(NS, NAME, FIELDS) BEX_RECORD_WITH_RESET(NS, NAME, FIELDS, BEX_F_RESET)
// Records whose readers reset every field, containers and records included.
#define BEX_RECORD_RESET_ALL(NS, NAME, FIELDS)                                                     \
    BEX_RECORD_WITH_RESET(NS, NAME, FIELDS, BEX_F_RESET_ALL)

#define BEX_RECORD_WITH_RESET(NS, NAME, FIELDS, RESET)                                             \
    struct NAME : public ::qif::BexStructBase {                                                    \
        FIELDS(BEX_F_DECLARE)                                                                      \
        static constexpr int kFieldCount = 0 FIELDS(BEX_F_COUNT);                                  \
        static std::string className() { return #NS "." #NAME; }                                   \
        void resetDefautlt() { FIELDS(RESET) }                                                     \
        void writeTo(::qif::BexOutputStream<::qif::BufferWriter> &_os) const                       \
        {                                                                                          \
            FIELDS(BEX_F_WRITE)                                                                    \
        }                                                                                          \
        void readFrom(::qif::BexInputStream<::qif::BufferReader> &_is)                             \
        {                                                                                          \
            resetDefautlt();                                                                       \
            FIELDS(BEX_F_READ)                                                                     \
        }                                                                                          \
        void display(std::ostream &_out, int _level) const                                         \
        {                                                                                          \
            ::qif::BexDisplayer _d(_out, _level);                                                  \
            FIELDS(BEX_F_DISPLAY)                                                                  \
        }                                                                                          \
        void displaySimple(std::ostream &_out, int _level) const                                   \
        {                                                                                          \
            ::qif::BexDisplayer _d(_out, _level);                                                  \
            int _i = 0;                                                                            \
            FIELDS(BEX_F_DSIMPLE)                                                                  \
        }                                                                                          \
        template <typename V> void bexVisit(V &_v) { FIELDS(BEX_F_VISIT) }                         \
        template <typename V> void bexVisit(V &_v) const { FIELDS(BEX_F_VISIT) }                   \
    };

#endif
