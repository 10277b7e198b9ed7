// The translated-function registry: lookup with and without code words, the
// lookup cache, forced interpretation and the containing-function search.

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "sh4/abi_bare.h"
#include "tests/support/test_memory.h"

namespace orvik::sh4 {
namespace {

// Entry functions that only identify themselves.
int g_called = 0;
template <int N>
void tagged(Ctx&, Memory&) {
    g_called = N;
}
template <int N>
void tagged_resume(Ctx&, Memory&, u32) {
    g_called = N;
}

// Identifies an entry pointer by calling it.
int which(EntryFn fn) {
    if (fn == nullptr) return 0;
    g_called = -1;
    Ctx ctx{};
    test::TestMemory scratch(false);
    fn(ctx, scratch);
    return g_called;
}

constexpr u16 kCode[] = {0x4410, 0x000b};

class RegistryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static const FunctionEntry rows[] = {
            {0x0C300000, tagged<1>, nullptr, 0, 0, nullptr},
            // Registered before its code-word sibling: the sort puts the
            // code-word row first all the same.
            {0x8C300010, tagged<3>, nullptr, 0, 0, nullptr},
            {0x0C300010, tagged<2>, kCode, 2, 0, nullptr},
            {0x0C300020, tagged<4>, kCode, 2, 0, nullptr},
            // Equal rows keep registration order.
            {0x0C300030, tagged<5>, nullptr, 0, 0, nullptr},
            {0x0C300030, tagged<6>, nullptr, 0, 0, nullptr},
        };
        register_functions(rows, std::size(rows));
    }
    void TearDown() override {
        set_interpret_range(0, 0);
        set_interpret_functions({});
    }
    test::TestMemory memory;
    void put_code(u32 addr) {
        memory.poke16(addr, kCode[0]);
        memory.poke16(addr + 2, kCode[1]);
    }
};

TEST_F(RegistryTest, LookupByStartAndCodeWords) {
    put_code(0x0C300010);
    struct Case {
        u32 address;
        bool with_memory;
        bool code_present;
        int expected;
    };
    const Case cases[] = {
        {0x0C300000, true, false, 1},   // plain row
        {0x8C300000, false, false, 1},  // mirror, null memory
        {0xAC300000, true, false, 1},
        {0x0C300002, true, false, 0},   // not a start
        {0x0C300010, true, true, 2},    // code matches: the code-word row
        {0x0C300010, true, false, 3},   // code differs: the row without
        {0x0C300010, false, true, 3},   // null memory skips code-word rows
        {0x0C300020, false, true, 0},   // only a code-word row, null memory
        {0x0C300020, true, false, 0},   // only a code-word row, no match
        {0x0C300020, true, true, 4},
        {0x0C300030, true, false, 5},   // first registered of equal rows
    };
    for (const Case& c : cases) {
        const u32 a = c.address & 0xFFFFFF;
        if (c.code_present) put_code(c.address);
        else memory.poke32(a, 0);
        EXPECT_EQ(which(find_function(c.address, c.with_memory ? &memory : nullptr)), c.expected)
            << std::hex << c.address << " memory " << c.with_memory << " code " << c.code_present;
    }
}

// A start that has code-word rows is never cached: a code image that changes
// to match must be found on the next lookup.
TEST_F(RegistryTest, StartWithCodeWordsIsNeverCached) {
    memory.poke32(0x0C300010, 0);
    EXPECT_EQ(which(find_function(0x0C300010, &memory)), 3);
    EXPECT_EQ(which(find_function(0x0C300010, nullptr)), 3);
    put_code(0x0C300010);
    EXPECT_EQ(which(find_function(0x0C300010, &memory)), 2);
    memory.poke32(0x0C300010, 0);
    EXPECT_EQ(which(find_function(0x0C300010, &memory)), 3);
}

TEST_F(RegistryTest, ForcedRangeAndList) {
    EXPECT_EQ(which(find_function(0x0C300000, &memory)), 1);  // now cached
    set_interpret_range(0x8C300000, 0x8C300004);
    EXPECT_EQ(find_function(0x0C300000, &memory), nullptr);  // the cache was cleared
    set_interpret_range(0x0C300000, 0x0C300000);             // empty
    EXPECT_EQ(which(find_function(0x0C300000, &memory)), 1);

    // A long range and a short one starting inside it: only the pair with the
    // greatest start not above the address is tested.
    set_interpret_functions({{0x0C300000, 0x0C300040}, {0x0C300008, 0x0C30000C}, {0x0C300050, 0x0C300050}});
    struct Case {
        u32 address;
        bool forced;
    };
    const Case cases[] = {
        {0x0C300000, true}, {0x0C300004, true},  {0x0C300008, true}, {0x0C30000A, true},
        {0x0C300010, false}, {0x0C300030, false}, {0x0C300040, false}, {0x0C300050, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_forced(c.address), c.forced) << std::hex << c.address;
    EXPECT_EQ(find_function(0x0C300000, &memory), nullptr);
    put_code(0x0C300010);
    EXPECT_EQ(which(find_function(0x0C300010, &memory)), 2);
    // Pairs are masked; an empty or reversed pair is dropped.
    set_interpret_functions({{0x8C300030, 0x8C300034}, {0x0C300000, 0x0C2FFFFF}});
    EXPECT_TRUE(is_forced(0x0C300030));
    EXPECT_FALSE(is_forced(0x0C300000));
}

TEST(Containing, ScanIsBoundedTo1024Rows) {
    static std::vector<FunctionEntry> rows;
    // One long function, then 1023 short ones after it: its start is the
    // 1024th row back from the nearest, so it is still found; one more row
    // and it is out of reach.
    rows.push_back({0x0C400000, tagged<1>, nullptr, 0, 0x0C500000, tagged_resume<1>});
    for (u32 i = 1; i <= 1023; ++i) rows.push_back({0x0C400000 + 4 * i, tagged<2>, nullptr, 0, 0x0C400002 + 4 * i, nullptr});
    register_functions(rows.data(), rows.size());
    test::TestMemory memory;
    const FunctionEntry* found = find_containing(0x0C410000, &memory);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->start, 0x0C400000u);
    // Inside a short function the short one wins.
    EXPECT_EQ(find_containing(0x8C400004, &memory)->start, 0x0C400004u);
    // Extent is half-open.
    EXPECT_EQ(find_containing(0x0C500000, &memory), nullptr);

    static const FunctionEntry one_more = {0x0C400000 + 4 * 1024, tagged<2>, nullptr, 0, 0x0C400002 + 4 * 1024, nullptr};
    register_functions(&one_more, 1);
    EXPECT_EQ(find_containing(0x0C410000, &memory), nullptr);
}

TEST(Containing, RowsWithoutExtentAreSkipped) {
    static const FunctionEntry rows[] = {
        {0x0C600000, tagged<1>, nullptr, 0, 0x0C600100, nullptr},
        {0x0C600010, tagged<2>, nullptr, 0, 0, nullptr},
        {0x0C600020, tagged<3>, kCode, 2, 0x0C600040, nullptr},
    };
    register_functions(rows, std::size(rows));
    test::TestMemory memory;
    EXPECT_EQ(find_containing(0x0C600014, &memory)->start, 0x0C600000u);
    // A code-word row contains only when its code matches.
    EXPECT_EQ(find_containing(0x0C600024, &memory)->start, 0x0C600000u);
    memory.poke16(0x0C600020, kCode[0]);
    memory.poke16(0x0C600022, kCode[1]);
    EXPECT_EQ(find_containing(0x0C600024, &memory)->start, 0x0C600020u);
    EXPECT_EQ(find_containing(0x0C600024, nullptr)->start, 0x0C600000u);
}

// Computed calls into the middle of a function (jump-table targets) reach
// the containing function's resume entry; a repeated target is answered
// without a search, until anything that could change the answer.
TEST(MiddleTargets, CachedUntilTheRegistryOrTheForcedRangesChange) {
    static const FunctionEntry rows[] = {
        {0x0C700000, tagged<1>, nullptr, 0, 0x0C700100, tagged_resume<11>},
        {0x0C700180, tagged<3>, nullptr, 0, 0x0C700400, tagged_resume<13>},
        {0x0C700200, tagged<2>, kCode, 2, 0x0C700300, tagged_resume<12>},
    };
    register_functions(rows, std::size(rows));
    test::TestMemory memory;
    Ctx ctx{};
    const auto call = [&](u32 target) {
        g_called = -1;
        ctx.pc = 0;
        call_indirect(ctx, memory, target);
        return g_called;
    };

    EXPECT_EQ(call(0x8C700040), 11);
    EXPECT_EQ(ctx.pc, 0x8C700040u);  // the resume entry sees the target as called
    u64 searches = containing_searches();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(call(0x8C700040), 11);
        EXPECT_EQ(ctx.pc, 0x8C700040u);
    }
    EXPECT_EQ(call(0xAC700040), 11);  // another mirror of the same address
    EXPECT_EQ(containing_searches(), searches);

    // A function registered at the target itself takes over.
    static const FunctionEntry at_target = {0x0C700040, tagged<4>, nullptr, 0, 0x0C700080, tagged_resume<14>};
    register_functions(&at_target, 1);
    EXPECT_EQ(call(0x8C700040), 4);
    EXPECT_EQ(call(0x8C700044), 14);
    // Forced interpretation drops it too: with no hooks the call is refused.
    set_interpret_range(0x0C700044, 0x0C700048);
    EXPECT_THROW(call(0x8C700044), std::runtime_error);
    set_interpret_range(0, 0);
    EXPECT_EQ(call(0x8C700044), 14);
    set_interpret_functions({{0x0C700040, 0x0C700080}});
    EXPECT_THROW(call(0x8C700044), std::runtime_error);
    set_interpret_functions({});
    EXPECT_EQ(call(0x8C700044), 14);

    // A row with code words is rechecked on every call: the answer follows
    // guest memory, at the cost of a search each time.
    memory.poke16(0x0C700200, kCode[0]);
    memory.poke16(0x0C700202, kCode[1]);
    EXPECT_EQ(call(0x8C700210), 12);
    searches = containing_searches();
    EXPECT_EQ(call(0x8C700210), 12);
    memory.poke32(0x0C700200, 0);
    EXPECT_EQ(call(0x8C700210), 13);
    EXPECT_EQ(containing_searches(), searches + 2);
}

}  // namespace
}  // namespace orvik::sh4
