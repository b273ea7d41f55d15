// The unified packet of every cloud request and answer: a RequestPacket
// header whose buffer holds named attributes, each one codec field at tag 0.
// On the wire it is preceded by its total length (4 bytes, big-endian,
// counting themselves).
#ifndef LINUXSDK_UNI_PACKET_H
#define LINUXSDK_UNI_PACKET_H

#include "RequestPacket.h"
#include "util/BexStream.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace dax {

// Name under which a version-2 attribute map files a value of type T.
template <typename T, typename Enable = void> struct AttributeTypeName;
template <typename T>
struct AttributeTypeName<T, typename std::enable_if<qif::BexIsRecord<T>::value>::type> {
    static std::string get() { return T::className(); }
};
template <> struct AttributeTypeName<int> {
    static std::string get() { return "int32"; }
};

class UniAttribute {
  public:
    using Bytes = std::vector<char>;
    using TypedValues = std::map<std::string, Bytes>;

    short getAttributeVersion() const { return _iVer; }
    void setAttributeVersion(short v) { _iVer = v; }

    // Stores t encoded at tag 0 under the name (replacing an earlier value;
    // version 2 replaces only the entry of T's type name).
    template <typename T> void put(const std::string &name, const T &t)
    {
        _os.reset();
        _os.write(t, 0);
        Bytes bytes(_os.getBuffer(), _os.getBuffer() + _os.getLength());
        if (_iVer == 3)
            _new_data[name] = std::move(bytes);
        else
            _data[name][AttributeTypeName<T>::get()] = std::move(bytes);
    }

    // Decodes the attribute into t; throws std::runtime_error when it is not
    // there and the codec's exceptions when it does not decode.
    template <typename T> void get(const std::string &name, T &t)
    {
        const Bytes *bytes = nullptr;
        if (_iVer == 3) {
            auto it = _new_data.find(name);
            if (it == _new_data.end())
                throw std::runtime_error("UniAttribute not found key:" + name);
            bytes = &it->second;
        } else {
            const std::string type = AttributeTypeName<T>::get();
            auto it = _data.find(name);
            if (it == _data.end())
                throw std::runtime_error("UniAttribute not found key:" + name + ",type:" + type);
            const TypedValues &values = it->second;
            auto jt = values.find(type);
            if (jt == values.end()) {
                // A peer that does not know the type files it under a name with "?".
                if (!values.empty() && values.begin()->first.find('?') != std::string::npos) {
                    jt = values.begin();
                } else {
                    std::string msg =
                        "UniAttribute type match fail,key:" + name + ",type:" + type + ",";
                    if (!values.empty())
                        msg += "may be:" + values.begin()->first;
                    throw std::runtime_error(msg);
                }
            }
            bytes = &jt->second;
        }
        _is.setBuffer(*bytes);
        _is.read(t, 0, true);
    }

  protected:
    std::map<std::string, TypedValues> _data; // version 2: name -> type name -> bytes
    std::map<std::string, Bytes> _new_data;   // version 3: name -> bytes
    short _iVer = 2;
    qif::BexInputStream<qif::BufferReader> _is;
    qif::BexOutputStream<qif::BufferWriter> _os;
};

class UniPacket : public qif::RequestPacket, public UniAttribute {
  public:
    UniPacket() = default;

    // Header version and attribute version move together.
    void setVersion(short v)
    {
        version = v;
        _iVer = v;
    }
    short getVersion() const { return version; }
    void setServantName(const std::string &s) { servantName = s; }
    const std::string &getServantName() const { return servantName; }
    void setFuncName(const std::string &s) { funcName = s; }
    const std::string &getFuncName() const { return funcName; }

    // Fills buffer with the attribute map, then writes the header fields.
    void doEncode(qif::BexOutputStream<qif::BufferWriter> &os)
    {
        if (servantName.empty())
            throw std::runtime_error("ServantName must not be empty");
        if (funcName.empty())
            throw std::runtime_error("FuncName must not be empty");
        os.reset();
        if (version == 3)
            os.write(_new_data, 0);
        else
            os.write(_data, 0);
        buffer.assign(os.getBuffer(), os.getBuffer() + os.getLength());
        os.reset();
        writeTo(os);
    }

    void encode(std::string &out)
    {
        doEncode(_os);
        uint32_t total = static_cast<uint32_t>(_os.getLength() + 4);
        char head[4] = {static_cast<char>(total >> 24), static_cast<char>(total >> 16),
                        static_cast<char>(total >> 8), static_cast<char>(total)};
        out.assign(head, 4);
        out.append(_os.getBuffer(), _os.getLength());
    }

    // The bytes are only read during the call.
    void decode(const char *data, size_t len)
    {
        if (len < 4)
            throw std::runtime_error("packet length too short");
        // The length prefix is not checked: every read below is bounded by len.
        _is.setBuffer(data + 4, len - 4);
        readFrom(_is);
        _iVer = version;
        _is.setBuffer(buffer);
        if (version == 3) {
            _new_data.clear();
            _is.read(_new_data, 0, true);
        } else {
            _data.clear();
            _is.read(_data, 0, true);
        }
    }
};

} // namespace dax

#endif
