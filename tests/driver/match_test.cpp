// The image index and the longest-match search against a plain scan of
// every position, on images full of the repetition that makes buckets long.

#include "driver/match.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <span>
#include <vector>

namespace orvik::driver {
namespace {

// Every position step apart whose key bytes equal q's, extended byte by
// byte; the longest, the first on equal lengths.
Match plain_scan(const std::vector<u8>& image, u32 step, u32 key, bool skip_uniform, const u8* q, size_t q_cap) {
    Match best;
    for (size_t j = 0; j + key <= image.size(); j += step) {
        if (skip_uniform) {
            u32 w[4];
            std::memcpy(w, image.data() + j, 16);
            if (w[0] == w[1] && w[1] == w[2] && w[2] == w[3]) continue;
        }
        if (std::memcmp(image.data() + j, q, key) != 0) continue;
        size_t n = 0;
        const size_t cap = std::min(image.size() - j, q_cap);
        while (n < cap && image[j + n] == q[n]) ++n;
        if (n > best.length) best = {j, n};
    }
    return best;
}

// Images made of a few short patterns, repeated and cut at random, with
// zero runs: many positions share a key, and matches run long.
std::vector<u8> repetitive(std::mt19937& rng, size_t size) {
    std::vector<u8> out;
    const std::vector<u8> patterns[] = {{0}, {0xAB, 0xCD}, {1, 2, 3, 4}, {9, 8, 7, 6, 5, 4, 3}};
    while (out.size() < size) {
        const std::vector<u8>& p = patterns[rng() % 4];
        const size_t run = rng() % 200;
        for (size_t i = 0; i < run; ++i) out.push_back(p[i % p.size()]);
        if (rng() % 3 == 0) out.push_back(static_cast<u8>(rng()));
    }
    out.resize(size);
    return out;
}

TEST(MatchSearch, AgreesWithAPlainScanOnRepetitiveImages) {
    std::mt19937 rng(1234);
    struct Kind {
        u32 step, key;
        bool skip_uniform;
    };
    for (const Kind k : {Kind{2, 32, false}, Kind{4, 16, true}}) {
        for (int round = 0; round < 40; ++round) {
            const std::vector<u8> image = repetitive(rng, 2000 + rng() % 3000);
            // RAM: stretches of the image (often in the middle of a
            // repetition), some changed after a while.
            std::vector<std::vector<u8>> queries;
            std::vector<size_t> caps;
            std::vector<const u8*> keys;
            for (int query = 0; query < 30; ++query) {
                std::vector<u8> q(image.begin() + rng() % (image.size() - 600), image.end());
                q.resize(100 + rng() % 500);
                if (rng() % 2 == 0) q[k.key + rng() % (q.size() - k.key)] ^= 0x55;
                caps.push_back(k.key + rng() % (q.size() - k.key + 1));
                queries.push_back(std::move(q));
            }
            for (const std::vector<u8>& q : queries) keys.push_back(q.data());
            ImageIndex index;
            const std::vector<u32> ids = index.build(image, k.step, k.key, k.skip_uniform, keys);
            MatchSearch search;
            for (size_t query = 0; query < queries.size(); ++query) {
                const u8* q = queries[query].data();
                const Match want = plain_scan(image, k.step, k.key, k.skip_uniform, q, caps[query]);
                const Match got = search.longest(image, index, ids[query], q, caps[query]);
                ASSERT_EQ(got.length, want.length) << "round " << round << " query " << query;
                if (want.length != 0) ASSERT_EQ(got.offset, want.offset) << "round " << round << " query " << query;
            }
        }
    }
}

TEST(MatchSearch, LongRunsAreNotComparedOverAndOver) {
    // A zero run of 1 MiB, then other bytes: half a million positions under
    // one key, each matching up to the end of the run and none dismissed by
    // the room left after it. Comparing each afresh would take hours.
    constexpr size_t kRun = 1u << 20;
    std::vector<u8> image(kRun, 0);
    std::mt19937 rng(7);
    image.push_back(1);
    for (size_t i = 0; i < (3u << 20); ++i) image.push_back(static_cast<u8>(rng() | 1));
    const std::vector<u8> q(8u << 20, 0);
    ImageIndex index;
    const u8* key = q.data();
    const std::vector<u32> ids = index.build(image, 2, 32, false, std::span(&key, 1));
    ASSERT_EQ(index.runs(ids[0]).size(), 1u);  // one run of half a million positions
    MatchSearch search;
    const Match m = search.longest(image, index, ids[0], q.data(), q.size());
    EXPECT_EQ(m.offset, 0u);
    EXPECT_EQ(m.length, kRun);
}

TEST(ImageIndex, CollectsThePositionsOfEachKeyAsRuns) {
    // 0x11 fill, then bytes 32.., then the same fill again.
    std::vector<u8> image(96, 0x11);
    for (size_t i = 32; i < 64; ++i) image[i] = static_cast<u8>(i);
    const std::vector<u8> fill(16, 0x11);
    const u8* keys[] = {fill.data(), image.data() + 32, fill.data()};
    ImageIndex index;
    std::vector<u32> ids = index.build(image, 4, 16, false, keys);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], ids[2]);  // equal keys share an id
    const auto& fills = index.runs(ids[0]);
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].first, 0u);
    EXPECT_EQ(fills[0].count, 5u);  // 0, 4, ... 16
    EXPECT_EQ(fills[1].first, 64u);
    EXPECT_EQ(fills[1].count, 5u);  // 64 ... 80
    ASSERT_EQ(index.runs(ids[1]).size(), 1u);
    EXPECT_EQ(index.runs(ids[1])[0].first, 32u);
    // A key that is one word repeated is never collected when asked.
    ids = index.build(image, 4, 16, true, keys);
    EXPECT_TRUE(index.runs(ids[0]).empty());
    EXPECT_EQ(index.runs(ids[1]).size(), 1u);
}

}  // namespace
}  // namespace orvik::driver
