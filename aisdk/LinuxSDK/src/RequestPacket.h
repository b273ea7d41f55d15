// Header of every cloud packet: servant, function and the encoded attribute
// map. Written at the top level of a packet, without struct heads.
#ifndef LINUXSDK_REQUEST_PACKET_H
#define LINUXSDK_REQUEST_PACKET_H

#include "util/BexRecord.h"

#include <map>
#include <string>
#include <vector>

namespace qif {

using RequestPacketContext = std::map<std::string, std::string>;

// The first column is the field's tag on the wire, so renumbering or retyping an entry breaks
// exchange with peers that use the old layout. version starts at 2, which matches the default in
// UniAttribute, and UniPacket::setVersion changes both. buffer is overwritten by doEncode with the
// encoded attribute map, so bytes placed there by hand do not survive encoding.
#define QIF_REQUESTPACKET(F)                                                                       \
    F(1, short, version, ::qif::BEX_REQ, 2)                                                        \
    F(2, char, packetType, ::qif::BEX_REQ, 0)                                                      \
    F(3, int, messageType, ::qif::BEX_REQ, 0)                                                      \
    F(4, int, requestId, ::qif::BEX_REQ, 0)                                                        \
    F(5, std::string, servantName, ::qif::BEX_REQ, "")                                             \
    F(6, std::string, funcName, ::qif::BEX_REQ, "")                                                \
    F(7, std::vector<char>, buffer, ::qif::BEX_REQ, {})                                            \
    F(8, int, timeout, ::qif::BEX_REQ, 0)                                                          \
    F(9, RequestPacketContext, context, ::qif::BEX_REQ, {})                                        \
    F(10, RequestPacketContext, status, ::qif::BEX_REQ, {})
// UniPacket inherits this record and uses its writeTo and readFrom for the header.
BEX_RECORD(qif, RequestPacket, QIF_REQUESTPACKET)

} // namespace qif

#endif
