#pragma once
// Frames of the demo's network exchange, built and read here from the rules
// of the protocols (Ethernet II, ARP for IPv4 over Ethernet, IPv4 and UDP
// with their ones' complement checksums) and of the exchange's payload: a
// kind (1 a datagram, 2 an acknowledgement), the sender's station, a number
// (big-endian) and, in a datagram, its text. Not from the demo's code.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/types.h"
#include "games/demo/guest/layout.h"

namespace orvik::test::net {

using Bytes = std::vector<u8>;
using Mac = std::array<u8, 6>;
using Ip = std::array<u8, 4>;

// Every adapter's station address.
inline constexpr Mac kMac = {0x0C, 0x0A, 0x0F, 0x0E, 0x00, 0x00};
inline constexpr Mac kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr Mac kNobody = {0, 0, 0, 0, 0, 0};
inline constexpr u8 kData = 1;
inline constexpr u8 kAck = 2;
// Where the IPv4 header, the UDP header and the payload begin in a frame
// whose IPv4 header has no options.
inline constexpr std::size_t kIp = 14;
inline constexpr std::size_t kUdp = kIp + 20;
inline constexpr std::size_t kPayload = kUdp + 8;

inline Ip station_ip(u32 station) { return {192, 168, 7, static_cast<u8>(station)}; }

inline std::string ip_text(const Ip& ip) {
    return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
           std::to_string(ip[3]);
}

// The text of datagram n from a station.
inline std::string datagram_text(u32 n, u32 station) {
    return "datagram " + std::to_string(n) + " of " + std::to_string(NET_DATAGRAMS) + " from station " +
           std::to_string(station);
}

inline u32 be16(const Bytes& b, std::size_t at) { return u32{b[at]} << 8 | b[at + 1]; }
inline void put_be16(Bytes& b, std::size_t at, u32 v) {
    b[at] = static_cast<u8>(v >> 8);
    b[at + 1] = static_cast<u8>(v);
}

// The 16-bit ones' complement sum of bytes [at, at + n), added to sum and folded.
inline u32 ones_sum(const Bytes& b, std::size_t at, std::size_t n, u32 sum = 0) {
    for (std::size_t i = 0; i < n; i += 2) sum += u32{b[at + i]} << 8 | (i + 1 < n ? b[at + i + 1] : 0u);
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum;
}

// The sum over the UDP pseudo-header (addresses, protocol, UDP length) and
// the UDP header and data of the datagram at `udp` in the frame.
inline u32 udp_sum(const Bytes& f, std::size_t ip, std::size_t udp) {
    const u32 length = be16(f, udp + 4);
    return ones_sum(f, udp, length, ones_sum(f, ip + 12, 8) + 17 + length);
}

inline Bytes ethernet(const Mac& dst, u32 type) {
    Bytes f(dst.begin(), dst.end());
    f.insert(f.end(), kMac.begin(), kMac.end());
    f.resize(14);
    put_be16(f, 12, type);
    return f;
}

inline Bytes arp_frame(const Mac& dst, u32 op, const Mac& sha, const Ip& spa, const Mac& tha, const Ip& tpa) {
    Bytes f = ethernet(dst, 0x0806);
    f.insert(f.end(), {0x00, 0x01, 0x08, 0x00, 6, 4, 0, static_cast<u8>(op)});
    f.insert(f.end(), sha.begin(), sha.end());
    f.insert(f.end(), spa.begin(), spa.end());
    f.insert(f.end(), tha.begin(), tha.end());
    f.insert(f.end(), tpa.begin(), tpa.end());
    return f;
}

inline Bytes payload(u8 kind, u8 station, u32 number, const std::string& text = "") {
    Bytes p = {kind, station, static_cast<u8>(number >> 8), static_cast<u8>(number)};
    p.insert(p.end(), text.begin(), text.end());
    return p;
}

// Recomputes the IPv4 header checksum and the UDP checksum of a frame
// whose IPv4 header has no options.
inline void fix_checksums(Bytes& f) {
    put_be16(f, kIp + 10, 0);
    put_be16(f, kIp + 10, ~ones_sum(f, kIp, 20) & 0xFFFF);
    put_be16(f, kUdp + 6, 0);
    const u32 sum = ~udp_sum(f, kIp, kUdp) & 0xFFFF;
    put_be16(f, kUdp + 6, sum == 0 ? 0xFFFF : sum);
}

// A UDP datagram from port 7000 to port 7000, its checksums filled in.
inline Bytes udp_frame(const Ip& src, const Ip& dst, const Bytes& data, u32 id = 0x1234) {
    Bytes f = ethernet(kMac, 0x0800);
    const u32 udp_length = 8 + static_cast<u32>(data.size());
    f.insert(f.end(), {0x45, 0, 0, 0, 0, 0, 0x40, 0, 64, 17, 0, 0});
    put_be16(f, kIp + 2, 20 + udp_length);
    put_be16(f, kIp + 4, id);
    f.insert(f.end(), src.begin(), src.end());
    f.insert(f.end(), dst.begin(), dst.end());
    f.insert(f.end(), {0, 0, 0, 0, 0, 0, 0, 0});
    put_be16(f, kUdp, NET_PORT);
    put_be16(f, kUdp + 2, NET_PORT);
    put_be16(f, kUdp + 4, udp_length);
    f.insert(f.end(), data.begin(), data.end());
    fix_checksums(f);
    return f;
}

struct Arp {
    u32 op = 0;
    Mac dst{};  // the Ethernet destination
    Mac sha{};
    Ip spa{};
    Mac tha{};
    Ip tpa{};
};

inline std::optional<Arp> parse_arp(const Bytes& f) {
    if (f.size() < 42 || be16(f, 12) != 0x0806 || be16(f, 14) != 1 || be16(f, 16) != 0x0800 || f[18] != 6 ||
        f[19] != 4)
        return std::nullopt;
    Arp a;
    a.op = be16(f, 20);
    std::copy(f.begin(), f.begin() + 6, a.dst.begin());
    std::copy(f.begin() + 22, f.begin() + 28, a.sha.begin());
    std::copy(f.begin() + 28, f.begin() + 32, a.spa.begin());
    std::copy(f.begin() + 32, f.begin() + 38, a.tha.begin());
    std::copy(f.begin() + 38, f.begin() + 42, a.tpa.begin());
    return a;
}

// A frame of the exchange as it went on the wire.
struct Datagram {
    Ip src{};
    Ip dst{};
    u32 id = 0;  // the IPv4 identification
    u8 kind = 0;
    u8 station = 0;
    u32 number = 0;
    std::string text;
    bool checksums_ok = false;  // both, the UDP one present
};

inline std::optional<Datagram> parse_datagram(const Bytes& f) {
    if (f.size() < kPayload + 4 || be16(f, 12) != 0x0800 || f[kIp] != 0x45 || f[kIp + 9] != 17) return std::nullopt;
    const u32 total = be16(f, kIp + 2);
    const u32 udp_length = be16(f, kUdp + 4);
    if (kIp + total > f.size() || udp_length + 20 != total || udp_length < 12) return std::nullopt;
    Datagram d;
    std::copy(f.begin() + kIp + 12, f.begin() + kIp + 16, d.src.begin());
    std::copy(f.begin() + kIp + 16, f.begin() + kIp + 20, d.dst.begin());
    d.id = be16(f, kIp + 4);
    d.kind = f[kPayload];
    d.station = f[kPayload + 1];
    d.number = be16(f, kPayload + 2);
    d.text.assign(f.begin() + kPayload + 4, f.begin() + kUdp + udp_length);
    d.checksums_ok = ones_sum(f, kIp, 20) == 0xFFFF && be16(f, kUdp + 6) != 0 && udp_sum(f, kIp, kUdp) == 0xFFFF &&
                     be16(f, kUdp) == NET_PORT && be16(f, kUdp + 2) == NET_PORT;
    return d;
}

}  // namespace orvik::test::net
