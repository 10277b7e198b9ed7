// A directory reply is a datagram anyone on the path can forge: any bytes
// must be read without leaving the datagram, and a relay taken from them must
// be a usable IPv4 address in dotted-decimal text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <arpa/inet.h>

#include "net/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvik;
    if (size > net::kDirectoryReplyMax) size = net::kDirectoryReplyMax;
    const auto relay = net::pick_relay(std::span<const u8>(data, size));
    if (!relay) return 0;
    in_addr address{};
    if (::inet_pton(AF_INET, relay->c_str(), &address) != 1) std::abort();
    if (!net::usable_relay_address(ntohl(address.s_addr))) std::abort();
    return 0;
}
