// The log of unmapped accesses: counting, its cap, order and text.

#include <gtest/gtest.h>

#include "mem/fault_log.h"

namespace orvik::mem {
namespace {

TEST(FaultLog, CountsDistinctAccessesAndSortsThem) {
    FaultLog log;
    EXPECT_EQ(log.format(), "");
    log.record(0xA0000010, 4, true);
    log.record(0x00000010, 2, false);
    log.record(0xA0000010, 4, false);
    log.record(0xA0000010, 4, true);
    log.record(0x00000010, 1, false);  // another size is another record
    log.record(0xFFFFFFFC, 8, false);
    EXPECT_EQ(log.total, 6u);
    EXPECT_EQ(log.dropped, 0u);
    const auto recs = log.records();
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_EQ(recs[2].addr, 0xA0000010u);
    EXPECT_FALSE(recs[2].write);  // reads before writes at one address
    EXPECT_TRUE(recs[3].write);
    EXPECT_EQ(recs[3].count, 2u);
    EXPECT_EQ(recs[4].addr, 0xFFFFFFFCu);  // unsigned order
    const std::string text = log.format();
    EXPECT_NE(text.find("0xa0000010 r4 x1\n0xa0000010 w4 x2\n0xfffffffc r8 x1\n"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("0x00000010 ", 0), 0u) << text;
}

TEST(FaultLog, CapCountsWhatItCannotKeep) {
    FaultLog log;
    for (u32 i = 0; i < FaultLog::kMaxRecords; ++i) log.record(i * 4, 4, false);
    EXPECT_EQ(log.dropped, 0u);
    log.record(0x10000000, 4, false);  // a 4097th distinct access
    log.record(0x10000000, 4, false);  // and its repeat: both dropped
    log.record(0, 4, false);           // a kept record still counts
    EXPECT_EQ(log.total, FaultLog::kMaxRecords + 3);
    EXPECT_EQ(log.dropped, 2u);
    const auto recs = log.records();
    ASSERT_EQ(recs.size(), FaultLog::kMaxRecords);
    EXPECT_EQ(recs[0].count, 2u);
    const std::string text = log.format();
    const std::string tail = "(2 more unique faults not recorded)\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    log.clear();
    EXPECT_EQ(log.total, 0u);
    EXPECT_EQ(log.dropped, 0u);
    EXPECT_TRUE(log.records().empty());
    EXPECT_EQ(log.format(), "");
    log.record(0x10000000, 4, false);  // room again after a clear
    EXPECT_EQ(log.records().size(), 1u);
}

}  // namespace
}  // namespace orvik::mem
