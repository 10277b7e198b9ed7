#include <gtest/gtest.h>

#include "tests/demo/console.h"

namespace orvik::test {
namespace {

TEST(DemoTranslated, Explore) {
    Console c;
    c.boot(demo_file("demo.gdi"));
    EXPECT_TRUE(c.until_quiet([&] { c.run_translated(); }));
    std::printf("%s", c.serial.text.c_str());
    std::printf("faults %llu switches %llu interrupts %llu frames %llu untranslated %llu\n", (unsigned long long)c.sys.memory.faults.total,
                (unsigned long long)c.sys.task_switches, (unsigned long long)c.sys.interrupts, (unsigned long long)c.sys.spg.frames,
                (unsigned long long)c.sys.untranslated.total);
    std::printf("%s", c.sys.untranslated.format().c_str());
    for (auto& p : c.sys.untranslated_log) std::printf("  %08x from %08x\n", p.first, p.second);
}

}  // namespace
}  // namespace orvik::test
