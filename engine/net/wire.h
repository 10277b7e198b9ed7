#pragma once
// The relay's two formats, free of sockets so that tests and fuzzers can feed
// them bytes directly.
//
// Relay stream (TCP, both ways): records of a u16 little-endian length, 1 to
// 1600, then that many bytes of one Ethernet frame from the destination
// address on, without its frame check sequence. The client opens with one
// record of its own, "KELPO" and the version byte 1.
//
// Directory (UDP): the request is the magic 0xDC15C001 (little-endian) and the
// type byte 3; the reply repeats them and lists relays, each an IPv4 address
// in network order, a name length n and n name bytes.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "base/types.h"

namespace orvik::net {

// The longest frame a record may carry; 0 is not a frame either.
inline constexpr std::size_t kMaxFrame = 1600;
// TCP port of the relay and UDP port of the directory when none is given.
inline constexpr u16 kDefaultPort = 7655;

// The client's opening record: length 6, "KELPO", protocol version 1.
inline constexpr std::array<u8, 8> kProlog = {0x06, 0x00, 'K', 'E', 'L', 'P', 'O', 0x01};

inline constexpr u32 kMagic = 0xDC15C001;
inline constexpr u8 kDirectoryType = 3;
inline constexpr std::array<u8, 5> kDirectoryRequest = {0x01, 0xC0, 0x15, 0xDC, kDirectoryType};
// A reply is read up to this size; anything beyond is cut off by the receive.
inline constexpr std::size_t kDirectoryReplyMax = 512;

// What parse_records found.
struct RecordScan {
    std::size_t consumed = 0;  // bytes of whole records at the front
    bool bad = false;          // a length of 0 or above kMaxFrame was met
};

// Walks the records at the front of bytes and calls on_frame(pointer, length)
// for each complete one, in order. Stops at a record that is not complete
// yet, or at a bad length (then `bad` is set and `consumed` counts only the
// good records before it).
template <typename OnFrame>
RecordScan parse_records(std::span<const u8> bytes, OnFrame&& on_frame) {
    RecordScan scan;
    std::size_t pos = 0;
    while (bytes.size() - pos >= 2) {
        const std::size_t length = std::size_t(bytes[pos]) | std::size_t(bytes[pos + 1]) << 8;
        if (length == 0 || length > kMaxFrame) {
            scan.bad = true;
            break;
        }
        if (bytes.size() - pos - 2 < length) break;
        on_frame(bytes.data() + pos + 2, length);
        pos += length + 2;
    }
    scan.consumed = pos;
    return scan;
}

// The number of whole or partial records that start at or after `from` in a
// well-formed record stream (one this side built, so every length is good).
// Counts what a send that stopped at `from` has lost.
std::size_t records_from(std::span<const u8> stream, std::size_t from);

// Whether a relay address from a directory reply can be connected to: not in
// 0.0.0.0/8 ("this network"), not multicast (224.0.0.0/4), not the limited
// broadcast address. `address` is in host order.
bool usable_relay_address(u32 address);

// The relay a directory reply names, as dotted-decimal text: the first entry
// that lies wholly within the reply and whose address is usable. None when the
// reply is shorter than 9 bytes, has another magic or type, or names no
// usable relay; reading stops at the first entry that does not fit.
std::optional<std::string> pick_relay(std::span<const u8> reply);

// Dotted-decimal text of an IPv4 address in host order.
std::string ipv4_text(u32 address);

}  // namespace orvik::net
