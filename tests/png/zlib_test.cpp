// The zlib stream coder: its checksums and both directions against zlib on
// the same data and streams, the compressor's exact choices where they are
// specified, and every failure text from a stream broken on purpose.

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "render/png/png.h"
#include "tests/png/png_fixture.h"
#include "tests/support/png_images.h"

namespace orvik::render::png {
namespace {

using test::BitWriter;

std::vector<u8> random_bytes(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u8> v(n);
    for (u8& b : v) b = static_cast<u8>(rng());
    return v;
}

// Bytes a compressor has something to find in: words from a small set with
// runs and repeats at every distance up to and past the window.
std::vector<u8> texty(size_t n, u32 seed) {
    static const char* const kWords[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dog ",
                                         "\n", "0123456789", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
    std::mt19937 rng(seed);
    std::vector<u8> v;
    while (v.size() < n) {
        const char* w = kWords[rng() % 11];
        v.insert(v.end(), w, w + std::char_traits<char>::length(w));
    }
    v.resize(n);
    return v;
}

std::vector<u8> image_bytes(const orvik::test::Picture& p) {
    const u8* b = reinterpret_cast<const u8*>(p.pixels.data());
    return std::vector<u8>(b, b + p.pixels.size() * 4);
}

// The inputs both directions are checked on.
std::vector<std::pair<std::string, std::vector<u8>>> corpus() {
    std::vector<std::pair<std::string, std::vector<u8>>> c;
    c.emplace_back("empty", std::vector<u8>{});
    c.emplace_back("one byte", std::vector<u8>{0xA5});
    c.emplace_back("two bytes", std::vector<u8>{1, 2});
    c.emplace_back("300 equal", std::vector<u8>(300, 0x41));
    c.emplace_back("zeros 1M", std::vector<u8>(1 << 20, 0));
    c.emplace_back("random 100K", random_bytes(100000, 1));
    c.emplace_back("text 300K", texty(300000, 2));
    c.emplace_back("plasma", image_bytes(orvik::test::plasma(97, 61)));
    c.emplace_back("gradient", image_bytes(orvik::test::gradient(256, 128)));
    // A block repeated at exactly the window's distance and one byte past
    // it: the compressor may use neither, the decompressor must take any.
    std::vector<u8> window = random_bytes(32768, 3);
    std::vector<u8> again = window;
    again.insert(again.end(), window.begin(), window.end());
    again.push_back(7);
    again.insert(again.end(), window.begin(), window.begin() + 1000);
    c.emplace_back("window edge", again);
    return c;
}

std::vector<u8> zlib_inflate(const std::vector<u8>& z, size_t size_hint) {
    std::vector<u8> out(size_hint + 1);
    uLongf n = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &n, z.data(), static_cast<uLong>(z.size())) != Z_OK) return {0xDE, 0xAD};
    out.resize(n);
    return out;
}

TEST(PngChecksums, MatchZlibOnEveryLengthAndSplit) {
    const std::vector<u8> data = random_bytes(200000, 9);
    // The Adler-32 sums' worst case: all 0xFF over several reduction blocks.
    const std::vector<u8> ones(5552 * 3 + 17, 0xFF);
    for (const size_t n : {0, 1, 3, 7, 8, 15, 16, 17, 31, 32, 33, 255, 5551, 5552, 5553, 11104, 100001, 200000}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(crc32(data.data(), n, 0), ::crc32(0, data.data(), static_cast<uInt>(n)));
        EXPECT_EQ(adler32(data.data(), n, 1), ::adler32(1, data.data(), static_cast<uInt>(n)));
    }
    EXPECT_EQ(adler32(ones.data(), ones.size(), 1), ::adler32(1, ones.data(), static_cast<uInt>(ones.size())));
    // Continued over pieces: the same as over the whole.
    std::mt19937 rng(4);
    for (int k = 0; k < 20; ++k) {
        const size_t cut = rng() % data.size();
        EXPECT_EQ(crc32(data.data() + cut, data.size() - cut, crc32(data.data(), cut, 0)),
                  crc32(data.data(), data.size(), 0));
        EXPECT_EQ(adler32(data.data() + cut, data.size() - cut, adler32(data.data(), cut, 1)),
                  adler32(data.data(), data.size(), 1));
    }
    const char* check = "123456789";  // the published check values
    EXPECT_EQ(crc32(reinterpret_cast<const u8*>(check), 9, 0), 0xCBF43926u);
    EXPECT_EQ(adler32(reinterpret_cast<const u8*>(check), 9, 1), 0x091E01DEu);
}

TEST(PngCompress, ZlibInflatesEveryStreamBackToItsInput) {
    for (const auto& [name, data] : corpus()) {
        SCOPED_TRACE(name);
        const std::vector<u8> z = zlib_compress(data.data(), data.size());
        ASSERT_GE(z.size(), 6u);
        EXPECT_EQ(z[0], 0x78);
        EXPECT_EQ(z[1], 0x01);
        EXPECT_EQ(zlib_inflate(z, data.size()), data);
        std::vector<u8> back;
        std::string error;
        EXPECT_TRUE(zlib_decompress(z.data(), z.size(), back, 0, &error)) << error;
        EXPECT_EQ(back, data);
    }
    // The empty stream: header, the block's ten bits padded to two bytes,
    // Adler-32 1.
    EXPECT_EQ(zlib_compress(nullptr, 0), (std::vector<u8>{0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

// What the fixed-code block of a stream says, symbol by symbol.
struct Symbol {
    u32 length = 0;    // 0: a literal
    u32 value = 0;     // the literal, or the distance
    bool operator==(const Symbol&) const = default;
};

std::vector<Symbol> fixed_symbols(const std::vector<u8>& z) {
    size_t bit = 16;
    const auto take = [&](u32 n) {
        u32 v = 0;
        for (u32 i = 0; i < n; ++i, ++bit) v |= ((z[bit / 8] >> (bit % 8)) & 1u) << i;
        return v;
    };
    const auto code = [&](u32 n) {
        u32 v = 0;
        for (u32 i = 0; i < n; ++i) v = v << 1 | take(1);
        return v;
    };
    static const u32 kBase[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const u32 kDist[] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    std::vector<Symbol> out;
    if (take(3) != 3) return out;  // BFINAL 1, BTYPE 01
    for (;;) {
        u32 c = code(7);
        u32 symbol;
        if (c <= 23) {
            symbol = 256 + c;
        } else {
            c = c << 1 | take(1);
            if (c >= 0x30 && c <= 0xBF) symbol = c - 0x30;
            else if (c >= 0xC0 && c <= 0xC7) symbol = 280 + c - 0xC0;
            else symbol = 144 + ((c << 1 | take(1)) - 0x190);
        }
        if (symbol < 256) {
            out.push_back({0, symbol});
            continue;
        }
        if (symbol == 256) return out;
        const u32 s = symbol - 257;
        const u32 extra = s < 8 || s == 28 ? 0 : (s - 4) / 4;
        const u32 length = kBase[s] + take(extra);
        const u32 d = code(5);
        const u32 dextra = d < 4 ? 0 : (d - 2) / 2;
        out.push_back({length, kDist[d] + take(dextra)});
    }
}

TEST(PngCompress, MatchesAreGreedyLongestAndNearest) {
    // 300 equal bytes: a literal, then 258 and 41 at distance 1.
    const std::vector<u8> run(300, 'x');
    EXPECT_EQ(fixed_symbols(zlib_compress(run.data(), run.size())),
              (std::vector<Symbol>{{0, 'x'}, {258, 1}, {41, 1}}));
    // At the second "abcd" the candidates are "abc" at distance 5 (3
    // bytes) and "abcd" at distance 10 (4 bytes): the longer wins.
    const std::string longer = "abcd1abcX2abcd";
    EXPECT_EQ(fixed_symbols(zlib_compress(reinterpret_cast<const u8*>(longer.data()), longer.size())),
              (std::vector<Symbol>{{0, 'a'}, {0, 'b'}, {0, 'c'}, {0, 'd'}, {0, '1'}, {3, 5}, {0, 'X'}, {0, '2'},
                                   {4, 10}}));
    // At the third "abc" both earlier ones give 3 bytes: the nearer wins.
    const std::string nearer = "abc1abc2abc3";
    EXPECT_EQ(fixed_symbols(zlib_compress(reinterpret_cast<const u8*>(nearer.data()), nearer.size())),
              (std::vector<Symbol>{{0, 'a'}, {0, 'b'}, {0, 'c'}, {0, '1'}, {3, 4}, {0, '2'}, {3, 4}, {0, '3'}}));
    // A repeat just inside the window is found; one at the window's size is
    // not.
    std::vector<u8> far = random_bytes(32767 + 16, 5);
    for (size_t i = 0; i < 16; ++i) far.push_back(far[16 + i]);
    std::vector<Symbol> syms = fixed_symbols(zlib_compress(far.data(), far.size()));
    ASSERT_FALSE(syms.empty());
    EXPECT_EQ(syms.back(), (Symbol{16, 32767}));
    std::vector<u8> beyond = random_bytes(32768 + 16, 5);
    for (size_t i = 0; i < 16; ++i) beyond.push_back(beyond[16 + i]);
    syms = fixed_symbols(zlib_compress(beyond.data(), beyond.size()));
    ASSERT_FALSE(syms.empty());
    EXPECT_EQ(syms.back().length, 0u);
}

// The match finder as plainly as it can be said: 64-bit head and chain
// tables of positions, -1 for none, one chain walked link by link. The
// compressor's tables and walk are built for speed; its choices must be
// these.
std::vector<Symbol> plain_greedy(const std::vector<u8>& d) {
    const auto hash = [&](size_t p) { return ((d[p] | d[p + 1] << 8 | d[p + 2] << 16) * 0x9E3779B1u) >> 17; };
    std::vector<s64> head(32768, -1), chain(32768, -1);
    const auto insert = [&](size_t p) {
        chain[p & 0x7FFF] = head[hash(p)];
        head[hash(p)] = static_cast<s64>(p);
    };
    std::vector<Symbol> out;
    const size_t n = d.size();
    for (size_t i = 0; i < n;) {
        size_t best = 0, best_distance = 0;
        if (n - i >= 3) {
            const size_t limit = std::min<size_t>(258, n - i);
            s64 c = head[hash(i)];
            for (int tries = 0; c >= 0 && tries < 32; ++tries) {
                if (i - static_cast<size_t>(c) >= 32768) break;
                size_t length = 0;
                while (length < limit && d[c + length] == d[i + length]) ++length;
                if (length > best) {
                    best = length;
                    best_distance = i - static_cast<size_t>(c);
                    if (length == limit) break;
                }
                const s64 next = chain[c & 0x7FFF];
                if (next < 0 || next >= c) break;
                c = next;
            }
        }
        if (best >= 3) {
            out.push_back({static_cast<u32>(best), static_cast<u32>(best_distance)});
            for (size_t p = i; p < i + best && n - p >= 3; ++p) insert(p);
            i += best;
        } else {
            out.push_back({0, d[i]});
            if (n - i >= 3) insert(i);
            ++i;
        }
    }
    return out;
}

TEST(PngCompress, ChoosesWhatThePlainGreedySearchChooses) {
    std::vector<std::pair<std::string, std::vector<u8>>> inputs = corpus();
    // The writer's real input: filtered scanlines, whose chains are long.
    for (const auto& p : {orvik::test::plasma(200, 150), orvik::test::gradient(300, 100)}) {
        inputs.emplace_back("scanlines", test::raw_scanlines(encode(p.pixels.data(), p.width, p.height)));
    }
    // Few distinct strings, so that every walk runs its 32 candidates, and
    // period just over the window, so that slots are reused under the walk.
    std::vector<u8> few;
    std::mt19937 rng(7);
    for (size_t i = 0; i < 200000; ++i) few.push_back(static_cast<u8>(rng() % 3));
    inputs.emplace_back("three values", few);
    std::vector<u8> period = random_bytes(32769, 8);
    for (size_t i = 0; i < 70000; ++i) period.push_back(period[i]);
    inputs.emplace_back("period 32769", period);
    for (const auto& [name, data] : inputs) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fixed_symbols(zlib_compress(data.data(), data.size())), plain_greedy(data));
    }
}

// zlib's own streams of every level and strategy, some cut into many
// blocks by flushes: our inflate must give back the input.
TEST(PngDecompress, AgreesWithZlibOnItsStreams) {
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (const auto& [name, data] : corpus()) {
        for (int level = 0; level <= 9; ++level) {
            for (const int strategy : strategies) {
                for (const bool flushes : {false, true}) {
                    SCOPED_TRACE(name + " level " + std::to_string(level) + " strategy " + std::to_string(strategy) +
                                 (flushes ? " flushed" : ""));
                    z_stream s{};
                    ASSERT_EQ(deflateInit2(&s, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
                    std::vector<u8> z(deflateBound(&s, static_cast<uLong>(data.size())) + data.size() / 100 + 1024);
                    s.next_out = z.data();
                    s.avail_out = static_cast<uInt>(z.size());
                    size_t at = 0;
                    const size_t piece = flushes ? 7919 : data.size() + 1;
                    do {
                        const size_t n = std::min(piece, data.size() - at);
                        s.next_in = const_cast<u8*>(data.data()) + at;
                        s.avail_in = static_cast<uInt>(n);
                        at += n;
                        ASSERT_NE(deflate(&s, at == data.size() ? Z_FINISH : Z_FULL_FLUSH), Z_STREAM_ERROR);
                    } while (at < data.size());
                    if (data.empty()) deflate(&s, Z_FINISH);
                    z.resize(s.total_out);
                    deflateEnd(&s);
                    std::vector<u8> back;
                    std::string error;
                    ASSERT_TRUE(zlib_decompress(z.data(), z.size(), back, data.size(), &error)) << error;
                    EXPECT_EQ(back, data);
                }
            }
        }
    }
}

// The output grows with what the stream delivers, not with what the
// caller says it may be: a limit of a gigabyte costs nothing up front.
TEST(PngDecompress, GrowsWithTheDataNotWithTheLimit) {
    const std::vector<u8> data = texty(1000, 6);
    const std::vector<u8> z = test::zlib_of(data);
    std::vector<u8> out;
    std::string error;
    ASSERT_TRUE(zlib_decompress(z.data(), z.size(), out, size_t{1} << 30, &error)) << error;
    EXPECT_EQ(out, data);
    EXPECT_LT(out.capacity(), size_t{1} << 20);
    // A limit is still a limit, even when the Adler-32 would match.
    EXPECT_FALSE(zlib_decompress(z.data(), z.size(), out, data.size() - 1, &error));
    EXPECT_EQ(error, "inflate: more data than the image needs");
    EXPECT_TRUE(zlib_decompress(z.data(), z.size(), out, data.size(), &error)) << error;
}

// A final block that ends on the last bit of the data decodes; one that
// needs a single bit more does not.
TEST(PngDecompress, TruncationIsCountedInBits) {
    // BFINAL + BTYPE (3 bits), six 9-bit literals, end of block (7 bits):
    // 64 bits exactly.
    BitWriter exact;
    exact.bits(1, 1);
    exact.bits(1, 2);
    std::vector<u8> content;
    for (int i = 0; i < 6; ++i) {
        exact.fixed(200 + i);
        content.push_back(static_cast<u8>(200 + i));
    }
    exact.fixed(256);
    ASSERT_EQ(exact.bytes.size(), 8u);
    ASSERT_EQ(exact.used, 0u);
    std::vector<u8> out;
    std::string error;
    std::vector<u8> z = test::zlib_wrap(exact.bytes, content);
    EXPECT_TRUE(zlib_decompress(z.data(), z.size(), out, 0, &error)) << error;
    EXPECT_EQ(out, content);

    // Seven literals: 73 bits, of which the data holds only 72.
    BitWriter over;
    over.bits(1, 1);
    over.bits(1, 2);
    content.clear();
    for (int i = 0; i < 7; ++i) {
        over.fixed(200 + i);
        content.push_back(static_cast<u8>(200 + i));
    }
    over.fixed(256);
    ASSERT_EQ(over.bytes.size(), 10u);
    ASSERT_EQ(over.used, 1u);
    over.bytes.pop_back();
    z = test::zlib_wrap(over.bytes, content);
    EXPECT_FALSE(zlib_decompress(z.data(), z.size(), out, 0, &error));
    EXPECT_EQ(error, "inflate: bad literal/length code or truncated data");
}

struct Broken {
    const char* error;
    std::vector<u8> stream;  // the whole zlib stream
};

// A dynamic block's header: HLIT, HDIST, HCLEN and the code-length code's
// lengths in the standard order.
void dynamic_header(BitWriter& w, u32 hlit, u32 hdist, const std::vector<u32>& cl_lengths) {
    w.bits(1, 1);  // BFINAL
    w.bits(2, 2);  // BTYPE 10
    w.bits(hlit, 5);
    w.bits(hdist, 5);
    w.bits(static_cast<u32>(cl_lengths.size()) - 4, 4);
    for (const u32 l : cl_lengths) w.bits(l, 3);
}

std::vector<Broken> broken_streams() {
    std::vector<Broken> t;
    const auto wrap = [](const BitWriter& w) { return test::zlib_wrap(w.bytes, {}); };
    t.push_back({"zlib: stream too short", {0x78, 0x01, 0x03, 0x00, 0x00}});
    t.push_back({"zlib: bad header", {0x78, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}});  // not a multiple of 31
    t.push_back({"zlib: bad header", {0x88, 0x1F, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}});  // a 64 KiB window
    t.push_back({"zlib: bad header", {0x79, 0x1C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}});  // method 9
    t.push_back({"zlib: preset dictionaries are not supported", {0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00, 0, 0, 0, 1}});
    {
        std::vector<u8> z = test::zlib_of({1, 2, 3});
        z.back() ^= 0x10;
        t.push_back({"zlib: Adler-32 mismatch", z});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(3, 2);
        t.push_back({"inflate: reserved block type", wrap(w)});
    }
    t.push_back({"inflate: stored block length check failed", test::zlib_wrap({0x01, 5, 0, 5, 0, 1, 2, 3, 4, 5}, {})});
    t.push_back({"inflate: truncated stored block", test::zlib_wrap({0x01, 10, 0, 0xF5, 0xFF, 1, 2, 3}, {})});
    {
        BitWriter w;
        dynamic_header(w, 30, 0, {0, 0, 0, 0});
        t.push_back({"inflate: too many codes in a dynamic block", wrap(w)});
        BitWriter d;
        dynamic_header(d, 0, 30, {0, 0, 0, 0});
        t.push_back({"inflate: too many codes in a dynamic block", wrap(d)});
    }
    {
        // Symbols 16, 17, 18 and 0 all one bit long: over-subscribed.
        BitWriter w;
        dynamic_header(w, 0, 0, {1, 1, 1, 1});
        t.push_back({"inflate: bad code-length code", wrap(w)});
    }
    {
        // Only symbol 0 (order position 3) has a code, "0"; a "1" bit
        // reaches nothing.
        BitWriter w;
        dynamic_header(w, 0, 0, {0, 0, 0, 1});
        w.bits(1, 1);
        t.push_back({"inflate: bad code length", wrap(w)});
    }
    // The code-length codes below are canonical: codes go to symbols in
    // order, shortest first. cl[k] is the length of the symbol at position
    // k of the standard order 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12,
    // 3, 13, 2, 14, 1.
    {
        // Symbols 0 ("0") and 16 ("1"); the first length is a repeat.
        BitWriter w;
        dynamic_header(w, 0, 0, {1, 0, 0, 1});
        w.code(1, 1);
        w.bits(0, 2);
        t.push_back({"inflate: repeat with no previous length", wrap(w)});
    }
    {
        // Symbols 0 ("0") and 18 ("1"): 138 zeros, then 138 more run past
        // the 258 lengths of HLIT 0 and HDIST 0.
        BitWriter w;
        dynamic_header(w, 0, 0, {0, 0, 1, 1});
        w.code(1, 1);
        w.bits(127, 7);
        w.code(1, 1);
        w.bits(127, 7);
        t.push_back({"inflate: code lengths overrun", wrap(w)});
    }
    {
        // Symbols 0 ("00"), 1 ("01") and 18 ("10"): literals 0-255 zero,
        // 256 zero, the one distance code 1.
        BitWriter w;
        std::vector<u32> cl(18, 0);
        cl[2] = 2;
        cl[3] = 2;
        cl[17] = 2;
        dynamic_header(w, 0, 0, cl);
        w.code(2, 2);
        w.bits(127, 7);  // 0-137
        w.code(2, 2);
        w.bits(118 - 11, 7);  // 138-255
        w.code(0, 2);         // 256: 0
        w.code(1, 2);         // distance 0: 1
        t.push_back({"inflate: no end-of-block code", wrap(w)});
    }
    {
        // The same symbols; literals 0, 1 and 256 one bit each.
        BitWriter w;
        std::vector<u32> cl(18, 0);
        cl[2] = 2;
        cl[3] = 2;
        cl[17] = 2;
        dynamic_header(w, 0, 0, cl);
        w.code(1, 2);  // 0: 1
        w.code(1, 2);  // 1: 1
        w.code(2, 2);
        w.bits(127, 7);  // 2-139
        w.code(2, 2);
        w.bits(116 - 11, 7);  // 140-255
        w.code(1, 2);         // 256: 1
        w.code(1, 2);         // distance 0: 1
        t.push_back({"inflate: over-subscribed Huffman code", wrap(w)});
    }
    {
        // Symbols 1 ("00"), 2 ("01") and 18 ("10"): literal 0 one bit
        // ("0"), 256 two bits ("10"); "11" reaches nothing.
        BitWriter w;
        std::vector<u32> cl(18, 0);
        cl[2] = 2;
        cl[15] = 2;
        cl[17] = 2;
        dynamic_header(w, 0, 0, cl);
        w.code(0, 2);  // 0: 1
        w.code(2, 2);
        w.bits(127, 7);  // 1-138
        w.code(2, 2);
        w.bits(117 - 11, 7);  // 139-255
        w.code(1, 2);         // 256: 2
        w.code(0, 2);         // distance 0: 1
        w.code(0, 1);         // literal 0
        w.code(3, 2);         // nothing
        t.push_back({"inflate: bad literal/length code or truncated data", wrap(w)});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixed('a');
        w.fixed(286);
        t.push_back({"inflate: invalid length symbol", wrap(w)});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixed('a');
        w.fixed(257);
        w.code(30, 5);
        t.push_back({"inflate: bad distance code", wrap(w)});
    }
    {
        BitWriter w;
        w.bits(1, 1);
        w.bits(1, 2);
        w.fixed('a');
        w.fixed(257);
        w.code(1, 5);  // distance 2, one byte so far
        t.push_back({"inflate: distance reaches before the start of the data", wrap(w)});
    }
    return t;
}

TEST(PngDecompress, EachBrokenStreamGivesItsText) {
    for (const Broken& b : broken_streams()) {
        SCOPED_TRACE(b.error);
        std::vector<u8> out = {9, 9};
        std::string error = "untouched";
        EXPECT_FALSE(zlib_decompress(b.stream.data(), b.stream.size(), out, 0, &error));
        EXPECT_EQ(error, b.error);
        // No error string: the same answer, nothing written anywhere.
        EXPECT_FALSE(zlib_decompress(b.stream.data(), b.stream.size(), out, 0, nullptr));
    }
    // Success leaves the error string alone.
    const std::vector<u8> z = test::zlib_of({1, 2, 3});
    std::vector<u8> out;
    std::string error = "untouched";
    EXPECT_TRUE(zlib_decompress(z.data(), z.size(), out, 3, &error));
    EXPECT_EQ(error, "untouched");
}

}  // namespace
}  // namespace orvik::render::png
