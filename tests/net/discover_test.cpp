// Directory discovery against the test directory on loopback. The replies'
// 10.0.0.x addresses are only parsed; nothing connects to them.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "net/abort.h"
#include "net/directory.h"
#include "net/kelpo_client.h"
#include "peers/test_relay.h"

namespace orvik::test {
namespace {

using net::KelpoClient;
using Clock = std::chrono::steady_clock;
using Entry = TestDirectory::Entry;

// A request has the same layout as the start of a reply: four magic bytes, then a type byte. The
// hand-written replies below begin with these same five bytes.
const Bytes kRequest = {0x01, 0xC0, 0x15, 0xDC, 0x03};

// The host argument goes in as the directory's address and comes out as the relay's. A reply that
// gives no usable entry is no error: discover still returns true and leaves the directory's own
// address in place.
TEST(KelpoDiscover, EachReplyGivesItsRelayOrTheDirectoryItself) {
    Bytes bad_magic = TestDirectory::reply({{0x0A000001, "a"}});
    bad_magic[0] = 0x02;
    Bytes other_type = TestDirectory::reply({{0x0A000001, "a"}});
    other_type[4] = 2;
    // With its last byte gone, the entry still promises five name bytes but only four are left, so
    // the entry must not count even though its address is complete.
    Bytes cut_entry = TestDirectory::reply({{0x0A000001, "relay"}});
    cut_entry.pop_back();
    // Here the damage is in the second entry. The first is whole and must be used, so a bad tail
    // may not void the reply.
    Bytes second_cut = TestDirectory::reply({{0x0A000003, "x"}, {0x0A000004, "yy"}});
    second_cut.pop_back();
    struct Case {
        const char* what;
        Bytes reply;
        std::string host;
    };
    const std::vector<Case> cases = {
        {"two entries: the first wins", TestDirectory::reply({{0x0A000001, "one"}, {0x0A000002, "two"}}), "10.0.0.1"},
        {"an entry with an empty name", TestDirectory::reply({{0x0A000009, ""}}), "10.0.0.9"},
        {"another magic", bad_magic, "127.0.0.1"},
        {"another type", other_type, "127.0.0.1"},
        {"fewer than 9 bytes", {0x01, 0xC0, 0x15, 0xDC, 0x03, 10, 0, 0}, "127.0.0.1"},
        {"9 bytes: no whole entry", {0x01, 0xC0, 0x15, 0xDC, 0x03, 10, 0, 0, 1}, "127.0.0.1"},
        {"a name running past the end", cut_entry, "127.0.0.1"},
        {"a whole entry before a cut one", second_cut, "10.0.0.3"},
        {"unusable addresses are passed over",
         TestDirectory::reply({{0x00000005, "zero net"}, {0xE0000001, "multicast"}, {0xEFFFFFFF, "multicast"},
                               {0xFFFFFFFF, "broadcast"}, {0x0A000007, "good"}}),
         "10.0.0.7"},
        {"only unusable addresses", TestDirectory::reply({{0x00000000, ""}, {0xFFFFFFFF, ""}}), "127.0.0.1"},
    };
    TestDirectory directory;
    std::size_t asked = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        directory.answer(k.reply);
        // Set anew for each case, because discover overwrites it with the result.
        std::string host = directory.host(), error;
        ASSERT_TRUE(KelpoClient::discover(host, directory.port(), error)) << error;
        EXPECT_EQ(host, k.host);
        // One directory serves all cases, so the count runs on. It must grow by exactly one per
        // call: a rejected reply does not lead to a second request.
        EXPECT_EQ(directory.requests(), ++asked);
        EXPECT_EQ(directory.last_request(), kRequest);
    }
}

TEST(KelpoDiscover, WithoutAReplyTheDirectoryIsTheRelayAfterOneSecond) {
    TestDirectory directory;
    directory.stay_silent();
    // A name, so the answer shows the resolved address rather than the input.
    std::string host = "localhost", error;
    const auto start = Clock::now();
    ASSERT_TRUE(KelpoClient::discover(host, directory.port(), error)) << error;
    const auto took = Clock::now() - start;
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(directory.requests(), 1u);
    // The lower bound sits a little under one second to allow for clock rounding, the upper one
    // well above it for a loaded machine.
    EXPECT_GE(took, 950ms);
    EXPECT_LT(took, 3s);
}

TEST(KelpoDiscover, AReplyFromAnotherPortIsNotTaken) {
    TestDirectory directory;
    // The stranger's reply is well formed and would give 10.9.9.9. The directory's own answer is
    // held back 100 ms, so a client that took the first datagram to arrive would fail here.
    directory.stranger_first(TestDirectory::reply({{0x0A090909, "not the directory"}}));
    directory.answer(TestDirectory::reply({{0x0A000001, "directory"}}), 100ms);
    std::string host = directory.host(), error;
    ASSERT_TRUE(KelpoClient::discover(host, directory.port(), error)) << error;
    EXPECT_EQ(host, "10.0.0.1");
}

TEST(KelpoDiscover, PortZeroAsksTheDefaultPortAndNoHostAsksTheSetting) {
    // This has to come before set_directory_host below, which replaces the value being checked.
    EXPECT_EQ(net::directory_host(), net::kBuiltinDirectoryHost);
    sockaddr_in address{};
    ASSERT_TRUE(net::resolve_directory("127.0.0.1", 0, address));
    // The socket address holds port and address in network byte order, hence ntohs and ntohl
    // before comparing.
    EXPECT_EQ(ntohs(address.sin_port), 7655);
    EXPECT_EQ(ntohl(address.sin_addr.s_addr), 0x7F000001u);
    ASSERT_TRUE(net::resolve_directory("127.0.0.1", 9, address));
    EXPECT_EQ(ntohs(address.sin_port), 9);

    // With the setting pointed at the test directory, an empty host asks it.
    TestDirectory directory("127.0.0.2");
    directory.answer(TestDirectory::reply({{0x0A000005, "r"}}));
    net::set_directory_host(directory.host());
    ASSERT_TRUE(net::resolve_directory("", 0, address));
    EXPECT_EQ(ntohl(address.sin_addr.s_addr), 0x7F000002u);
    std::string host, error;
    ASSERT_TRUE(KelpoClient::discover(host, directory.port(), error)) << error;
    EXPECT_EQ(host, "10.0.0.5");
    EXPECT_EQ(directory.requests(), 1u);
}

TEST(KelpoDiscover, AnUnresolvableDirectoryIsAnError) {
    // Too long a label for a DNS query: fails without asking a server.
    std::string host = std::string(70, 'b') + ".invalid", error;
    // discover writes to host on success, so a copy is kept to show that a failure leaves it
    // alone.
    const std::string before = host;
    EXPECT_FALSE(KelpoClient::discover(host, 7655, error));
    EXPECT_EQ(error, "cannot resolve the Kelpo directory");
    EXPECT_EQ(host, before);
}

TEST(KelpoDiscover, AnAbortCutsTheWaitShort) {
    TestDirectory directory;
    directory.stay_silent();
    net::Abort abort;
    std::thread trigger([&] {
        std::this_thread::sleep_for(100ms);
        abort.fire();
    });
    std::string host = directory.host(), error;
    const auto start = Clock::now();
    EXPECT_FALSE(KelpoClient::discover(host, directory.port(), error, &abort));
    // The abort fires after 100 ms and the normal wait is one second, so returning within 800 ms
    // shows that the abort ended it. Unlike a wait that runs out, an aborted one returns false.
    EXPECT_LT(Clock::now() - start, 800ms);
    // The thread uses abort by reference and must be finished before abort goes out of scope.
    trigger.join();
    EXPECT_EQ(error, "Kelpo discovery was aborted");
    EXPECT_EQ(host, directory.host());
}

}  // namespace
}  // namespace orvik::test
