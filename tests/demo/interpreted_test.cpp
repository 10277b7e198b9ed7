#include <gtest/gtest.h>

#include "tests/demo/console.h"

namespace orvik::test {
namespace {

TEST(DemoInterpreted, Explore) {
    Console c;
    c.boot(demo_file("demo.gdi"));
    EXPECT_TRUE(c.until_quiet([&] { c.run_interpreted(); }));
    std::printf("%s", c.serial.text.c_str());
    std::printf("faults %llu switches %llu interrupts %llu frames %llu\n", (unsigned long long)c.sys.memory.faults.total,
                (unsigned long long)c.sys.task_switches, (unsigned long long)c.sys.interrupts, (unsigned long long)c.sys.spg.frames);
}

}  // namespace
}  // namespace orvik::test
