/*
 * Walks length-prefixed bytes: records_from counts what an interrupted send lost, and pick_relay
 * reduces a directory reply to one dotted address. Both loops keep pos within the span, so the
 * unsigned size minus pos cannot wrap. Nothing is kept between calls.
 */
#include "net/wire.h"

#include <cstdio>

namespace orvik::net {

std::size_t records_from(std::span<const u8> stream, std::size_t from) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (stream.size() - pos >= 2) {
        const std::size_t length = std::size_t(stream[pos]) | std::size_t(stream[pos + 1]) << 8;
        const std::size_t end = pos + 2 + length;
        // A record cut partway counts as lost too: with record ends at 6 and 14, a from of 5 gives
        // 2 and a from of 6 gives 1.
        if (end > from) ++count;
        if (end >= stream.size()) break;
        pos = end;
    }
    return count;
}

bool usable_relay_address(u32 address) {
    if ((address >> 24) == 0) return false;            // 0.0.0.0/8
    if ((address >> 28) == 0xE) return false;          // 224.0.0.0/4
    if (address == 0xFFFFFFFF) return false;           // 255.255.255.255
    return true;
}

std::string ipv4_text(u32 address) {
    // Fifteen characters at most, plus the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

std::optional<std::string> pick_relay(std::span<const u8> reply) {
    if (reply.size() < 9) return std::nullopt;
    const u32 magic = u32(reply[0]) | u32(reply[1]) << 8 | u32(reply[2]) << 16 | u32(reply[3]) << 24;
    if (magic != kMagic || reply[4] != kDirectoryType) return std::nullopt;
    std::size_t pos = 5;
    while (reply.size() - pos >= 5) {
        const std::size_t name_length = reply[pos + 4];
        // Compared with what is left after the fixed part: a 13-byte reply just fits one entry
        // with a 3-byte name.
        if (reply.size() - pos - 5 < name_length) break;
        // The address travels in network order.
        const u32 address = u32(reply[pos]) << 24 | u32(reply[pos + 1]) << 16 |
                            u32(reply[pos + 2]) << 8 | u32(reply[pos + 3]);
        if (usable_relay_address(address)) return ipv4_text(address);
        pos += 5 + name_length;
    }
    return std::nullopt;
}

}  // namespace orvik::net
