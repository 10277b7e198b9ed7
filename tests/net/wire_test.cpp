// What a failed send loses, counted from the stream this side built.

#include <gtest/gtest.h>

#include "net/wire.h"
#include "peers/test_relay.h"

namespace orvik::test {
namespace {

TEST(KelpoWire, RecordsFromCountsEveryRecordNotWhollySent) {
    // Records of 3, 1 and 5 bytes: they end at offsets 5, 8 and 15.
    Bytes stream;
    for (std::size_t n : {3, 1, 5}) {
        const Bytes r = TestRelay::record(TestRelay::frame(n, u32(n)));
        stream.insert(stream.end(), r.begin(), r.end());
    }
    struct Case {
        std::size_t sent;
        std::size_t lost;
    };
    for (const Case& k : {Case{0, 3}, Case{1, 3}, Case{4, 3}, Case{5, 2}, Case{7, 2}, Case{8, 1}, Case{14, 1},
                          Case{15, 0}}) {
        EXPECT_EQ(net::records_from(stream, k.sent), k.lost) << "sent " << k.sent;
    }
    EXPECT_EQ(net::records_from({}, 0), 0u);
}

}  // namespace
}  // namespace orvik::test
