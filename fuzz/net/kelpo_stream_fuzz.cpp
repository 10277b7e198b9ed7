// What a relay sends is outside input: any byte stream, cut into reads of any
// size, must give the same frames as the whole stream parsed at once, each
// frame inside the stream and 1 to 1600 bytes long, and stop at the same bad
// length. The input's first two bytes seed the read sizes; the rest is the
// stream.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/wire.h"

namespace {

using namespace orvik;

struct Frames {
    std::vector<std::vector<u8>> frames;
    bool bad = false;
};

Frames whole(std::span<const u8> stream) {
    Frames out;
    const net::RecordScan scan = net::parse_records(stream, [&](const u8* f, std::size_t n) {
        if (n == 0 || n > net::kMaxFrame || f < stream.data() || f + n > stream.data() + stream.size()) std::abort();
        out.frames.emplace_back(f, f + n);
    });
    out.bad = scan.bad;
    return out;
}

// As the client reads: append each read to a buffer, parse it, drop what was
// consumed.
Frames in_reads(std::span<const u8> stream, u32 seed) {
    Frames out;
    std::vector<u8> buffer;
    std::size_t pos = 0;
    while (pos < stream.size() && !out.bad) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t n = std::min<std::size_t>(1 + (seed >> 16) % 4096, stream.size() - pos);
        buffer.insert(buffer.end(), stream.begin() + std::ptrdiff_t(pos), stream.begin() + std::ptrdiff_t(pos + n));
        pos += n;
        const net::RecordScan scan = net::parse_records(buffer, [&](const u8* f, std::size_t length) {
            out.frames.emplace_back(f, f + length);
        });
        out.bad = scan.bad;
        if (scan.consumed > buffer.size()) std::abort();
        buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(scan.consumed));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const u32 seed = u32(data[0]) | u32(data[1]) << 8;
    const std::span<const u8> stream(data + 2, size - 2);
    const Frames a = whole(stream);
    const Frames b = in_reads(stream, seed);
    if (a.bad != b.bad || a.frames != b.frames) std::abort();
    // What a failed send would count as lost stays within the frames there are.
    if (!a.bad && net::records_from(stream, 0) < a.frames.size()) std::abort();
    return 0;
}
