// Extensions registered by static initialisers of several translation units:
// this file is linked into two programs with the modules in opposite orders,
// and the list must hold every extension in the order the initialisers ran.

#include "tests/host/registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/extension.h"

namespace orvik::host::test {

const char* g_noted[kMaxNoted];
int g_noted_count;

int note_registered(const char* name) {
    if (g_noted_count < kMaxNoted) g_noted[g_noted_count++] = name;
    return g_noted_count;
}

namespace {

TEST(Registration, ORVIK_LINK_ORDER) {
    std::vector<std::string> listed;
    for (Extension* e : extensions()) listed.emplace_back(e->name());
    std::vector<std::string> noted(g_noted, g_noted + g_noted_count);
    ASSERT_EQ(noted.size(), 2u);
    EXPECT_EQ(listed, noted);
    EXPECT_NE(noted[0], noted[1]);
    // The modules' link order decides which initialiser runs first.
    EXPECT_EQ(noted[0], ORVIK_FIRST_MODULE);
    // The same list, not a copy, on every call.
    EXPECT_EQ(&extensions(), &extensions());
}

}  // namespace
}  // namespace orvik::host::test
