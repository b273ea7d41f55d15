// Debug printer of codec records: a named multi-line form (display) and the
// one-line form used in log lines (displaySimple).
#ifndef QIF_BEX_DISPLAYER_H
#define QIF_BEX_DISPLAYER_H

#include "util/BexStream.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace qif {

// Prints values to a stream it borrows, at a fixed nesting depth. Overloads are picked by the
// value's type: containers call back into them for their elements, and a record is handed the
// stream and a deeper level to print its own fields. The multi-line form starts each line through
// ps and ends it with a newline, while the one-line form finishes through end, which adds '|' on
// request. Deeper levels are new objects, so a displayer's own level never changes.
class BexDisplayer {
  public:
    BexDisplayer(std::ostream &os, int level) : _os(os), _level(level) {}

    // Indentation, then "name: " when a name is given.
    BexDisplayer &ps(const char *name)
    {
        for (int i = 0; i < _level; ++i)
            _os << '\t';
        // Elements and closing brackets pass null and get the indentation alone.
        if (name)
            _os << name << ": ";
        return *this;
    }

    // --- named multi-line form ---
    BexDisplayer &display(char c, const char *name)
    {
        ps(name);
        _os << c << '\n';
        return *this;
    }
    BexDisplayer &display(bool b, const char *name)
    {
        ps(name);
        // The parentheses are needed, since << binds more tightly than the conditional operator.
        _os << (b ? 'T' : 'F') << '\n';
        return *this;
    }
    BexDisplayer &display(const std::string &s, const char *name)
    {
        ps(name);
        _os << s << '\n';
        return *this;
    }
    // This non-template overload wins over the vector template for char elements, so bytes stay on
    // one line as hex and are not listed one by one.
    BexDisplayer &display(const std::vector<char> &v, const char *name)
    {
        ps(name);
        putBytes(v);
        _os << '\n';
        return *this;
    }
    // char and bool are arithmetic too, but their exact non-template overloads are preferred to
    // this one.
    template <typename T, typename std::enable_if<std::is_arithmetic<T>::value, int>::type = 0>
    BexDisplayer &display(T n, const char *name)
    {
        ps(name);
        _os << n << '\n';
        return *this;
    }
    template <typename T> BexDisplayer &display(const std::vector<T> &v, const char *name)
    {
        ps(name);
        _os << v.size() << ", [" << '\n';
        // Elements go one level deeper through a second displayer on the same stream, so the
        // closing bracket lines up with the opening line.
        BexDisplayer inner(_os, _level + 1);
        for (const T &e : v)
            inner.display(e, nullptr);
        ps(nullptr);
        _os << ']' << '\n';
        return *this;
    }
    template <typename K, typename V, typename C, typename A>
    BexDisplayer &display(const std::map<K, V, C, A> &m, const char *name)
    {
        ps(name);
        _os << m.size() << ", {" << '\n';
        BexDisplayer inner(_os, _level + 1);
        // Each entry is a pair of parenthesis lines one level in, with key and value on lines of
        // their own two levels in. Entries come in the map's key order.
        for (const auto &kv : m) {
            inner.display('(', nullptr);
            BexDisplayer entry(_os, _level + 2);
            entry.display(kv.first, nullptr);
            entry.display(kv.second, nullptr);
            inner.display(')', nullptr);
        }
        ps(nullptr);
        _os << '}' << '\n';
        return *this;
    }
    template <typename T, typename std::enable_if<BexIsRecord<T>::value, int>::type = 0>
    BexDisplayer &display(const T &t, const char *name)
    {
        // The char overload prints both braces: the opening one carries the field name, the
        // closing one only the indentation.
        display('{', name);
        t.display(_os, _level + 1);
        display('}', nullptr);
        return *this;
    }
    // A field whose value must not reach a log (keys, tokens, accounts).
    template <typename T> BexDisplayer &displayBlank(const char *name)
    {
        // The value is not even a parameter, so it cannot be printed; the caller has to name T
        // explicitly. The field name still shows, followed by {} for a record and nothing for
        // other types.
        ps(name);
        _os << (BexIsRecord<T>::value ? "{}" : "") << '\n';
        return *this;
    }

    // --- one-line form ---
    BexDisplayer &displaySimple(char c, bool sep)
    {
        _os << c;
        return end(sep);
    }
    BexDisplayer &displaySimple(bool b, bool sep)
    {
        _os << (b ? 'T' : 'F');
        return end(sep);
    }
    BexDisplayer &displaySimple(const std::string &s, bool sep)
    {
        _os << s;
        return end(sep);
    }
    BexDisplayer &displaySimple(const std::vector<char> &v, bool sep)
    {
        // An empty list returns before end, so no separator follows it even when sep is set. The
        // vector and map templates do the same.
        if (v.empty()) {
            _os << "0{}";
            return *this;
        }
        putBytes(v);
        return end(sep);
    }
    template <typename T, typename std::enable_if<std::is_arithmetic<T>::value, int>::type = 0>
    BexDisplayer &displaySimple(T n, bool sep)
    {
        _os << n;
        return end(sep);
    }
    template <typename T> BexDisplayer &displaySimple(const std::vector<T> &v, bool sep)
    {
        if (v.empty()) {
            _os << "0{}";
            return *this;
        }
        _os << v.size() << '{';
        // The separator goes between elements but not after the last: 1, 2, 3 prints as 3{1|2|3}.
        for (size_t i = 0; i < v.size(); ++i)
            displaySimple(v[i], i + 1 < v.size());
        _os << '}';
        return end(sep);
    }
    template <typename K, typename V, typename C, typename A>
    BexDisplayer &displaySimple(const std::map<K, V, C, A> &m, bool sep)
    {
        if (m.empty()) {
            _os << "0{}";
            return *this;
        }
        _os << m.size() << '{';
        bool first = true;
        // '|' parts key from value and ',' parts the entries, so a to 1 and b to 2 prints as
        // 2{a|1,b|2}.
        for (const auto &kv : m) {
            if (!first)
                _os << ',';
            first = false;
            displaySimple(kv.first, true);
            displaySimple(kv.second, false);
        }
        _os << '}';
        return end(sep);
    }
    template <typename T, typename std::enable_if<BexIsRecord<T>::value, int>::type = 0>
    BexDisplayer &displaySimple(const T &t, bool sep)
    {
        _os << '{';
        t.displaySimple(_os, _level + 1);
        _os << '}';
        return end(sep);
    }
    template <typename T> BexDisplayer &displaySimpleBlank(bool sep)
    {
        _os << (BexIsRecord<T>::value ? "{}" : "");
        return end(sep);
    }

  private:
    BexDisplayer &end(bool sep)
    {
        if (sep)
            _os << '|';
        return *this;
    }

    // Byte lists carry audio: the length and the first bytes in hex are
    // enough for a log line.
    void putBytes(const std::vector<char> &v)
    {
        static const char hex[] = "0123456789abcdef";
        // The count is the full size even when the bytes are cut: a list of 40 prints 40{, then 64
        // hex digits for the first 32 bytes, then ...}.
        _os << v.size() << '{';
        size_t n = v.size() < 32 ? v.size() : 32;
        for (size_t i = 0; i < n; ++i) {
            // Where char is signed, a byte above 7F would be negative and its shift would index
            // before the table; as unsigned, AB gives 10 and 11, the digits a and b.
            unsigned char c = static_cast<unsigned char>(v[i]);
            _os << hex[c >> 4] << hex[c & 15];
        }
        if (n < v.size())
            _os << "...";
        _os << '}';
    }

    // Held by reference, so the stream must outlive the displayer and the nested ones made from
    // it.
    std::ostream &_os;
    int _level;
};

} // namespace qif

#endif
