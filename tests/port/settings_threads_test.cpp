// The one settings store shared by the launcher, the overlay thread, the
// guest thread and the title's hooks: sets, reads and saves from several
// threads at once stay whole (run under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "port/settings.h"
#include "tests/gdrom/disc_fixture.h"

namespace brisandle {
namespace {

TEST(SettingsThreads, SetsReadsAndSavesFromSeveralThreads) {
    orvik::test::TempDir dir("SettingsThreads");
    Settings& s = *settings();
    s.load(dir / "settings.ini");
    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&s, t] {
            const std::string key = "key" + std::to_string(t);
            for (int i = 1; i <= kRounds; ++i) EXPECT_TRUE(s.set(key, std::to_string(i)));
        });
    }
    threads.emplace_back([&s] {
        for (int i = 0; i < kRounds; ++i) {
            const int v = s.get_int("key0", 0);
            EXPECT_TRUE(v >= 0 && v <= kRounds) << v;
        }
    });
    threads.emplace_back([&s] {
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(s.save());
    });
    for (std::thread& t : threads) t.join();
    ASSERT_TRUE(s.save());
    Settings back;
    ASSERT_TRUE(back.load(dir / "settings.ini"));
    for (int t = 0; t < 3; ++t) EXPECT_EQ(back.get_int("key" + std::to_string(t), 0), kRounds);
}

}  // namespace
}  // namespace brisandle
