// The demo's network program on a console with the broadband adapter,
// against a peer of the test's own that plays the other station from the
// vertical blank's hook. What the guest transmits is taken off its transmit
// descriptors as it goes; what the peer sends is handed to the adapter as
// the relay client's reader hands frames on. All of it happens on the guest
// thread, so a run goes the same way every time, translated or interpreted.
// Then the network phase's translation against the interpreter, routine by
// routine as the other phases are checked.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "games/demo/gen/demo_gen.h"
#include "hw/bba.h"
#include "hw/regs.h"
#include "peers/test_relay.h"
#include "tests/demo/console.h"
#include "tests/demo/expected.h"
#include "tests/demo/net_frames.h"
#include "tests/gdrom/disc_fixture.h"

namespace orvik::test {
namespace {

using net::Bytes;
using net::Datagram;
using net::Ip;

// The adapter's range as the guest reaches it, with every frame the
// adapter takes off a transmit descriptor copied out as it goes, and the
// vertical blank it went out after.
class TxTap : public mem::MmioHandler {
public:
    struct Sent {
        u64 vblank;
        Bytes frame;
    };
    explicit TxTap(hw::Bba& bba) : bba_(bba) {}
    std::vector<Sent> sent;
    u64 vblank = 0;

    u32 read(u32 address, u32 size) override { return bba_.read(address, size); }
    void write(u32 address, u32 value, u32 size) override {
        const u64 before = bba_.frames_out;
        const u32 d = bba_.tx_current;
        bba_.write(address, value, size);
        if (bba_.frames_out == before) return;
        Bytes f(bba_.tx_status[d] & 0x1FFF);
        for (std::size_t i = 0; i < f.size(); ++i) f[i] = bba_.sram[(bba_.tx_addr[d] + i) & 0x7FFF];
        sent.push_back({vblank, std::move(f)});
    }

private:
    hw::Bba& bba_;
};

// A console as the run driver builds it with online play on: the adapter
// mapped after the Maple bus and started, its relay connection to a test
// relay that passes nothing on.
struct NetConsole : Console {
    TestRelay relay;
    hw::Bba bba{sys.scheduler, sys.holly_intc, config(relay)};
    TxTap tap{bba};
    std::function<void(u64)> peer;  // at each vertical blank, with its number from 1

    static hw::Bba::Config config(const TestRelay& relay) {
        hw::Bba::Config c;
        c.host = relay.host();
        c.port = relay.port();
        return c;
    }

    NetConsole() {
        sys.memory.map_mmio(hw::kBbaBase, hw::kBbaEnd, &tap);
        bba.start();
        each_vblank = [this] {
            tap.vblank += 1;
            if (peer) peer(tap.vblank);
        };
    }

    // Boots the scene entry with a console id whose last byte is given
    // (nullopt: the id formatting leaves, all 0xFF).
    void boot_with_id(std::optional<u8> last, u32 entry = DEMO_ENTRY_SCENE) {
        boot(demo_file("demo.gdi"), entry);
        u8* id = sys.memory.flash + hle::Flash::kConsoleId;
        if (last) {
            std::memset(id, 0, hle::Flash::kConsoleIdBytes);
            id[hle::Flash::kConsoleIdBytes - 1] = *last;
        }
    }

    // As the relay client's reader hands a frame to the adapter.
    void send(const Bytes& frame) { bba.client().frame_handler(frame.data(), frame.size()); }

    u32 net_word(u32 offset) { return word(BUF_NET + offset); }
};

const Ip kMine = net::station_ip(1);
const Ip kPeer = net::station_ip(2);

// The guest's datagrams (kind 1 or 2) among the frames it sent.
std::vector<Datagram> datagrams_of(const std::vector<TxTap::Sent>& sent, u8 kind) {
    std::vector<Datagram> out;
    for (const TxTap::Sent& s : sent) {
        if (auto d = net::parse_datagram(s.frame); d && d->kind == kind) out.push_back(*d);
    }
    return out;
}

std::vector<std::string> got_lines(const std::string& serial) {
    std::vector<std::string> out;
    for (const std::string& l : lines_of(serial)) {
        if (l.rfind("net: got ", 0) == 0) out.push_back(l);
    }
    return out;
}

std::string got_line(u32 n, u32 station) { return "net: got \"" + net::datagram_text(n, station) + "\""; }

// The peer's answer to the guest's ARP request, and its own request.
Bytes peer_reply() { return net::arp_frame(net::kMac, 2, net::kMac, kPeer, net::kMac, kMine); }
Bytes peer_request(const Ip& for_whom) {
    return net::arp_frame(net::kBroadcast, 1, net::kMac, kPeer, net::kNobody, for_whom);
}

Bytes padded(Bytes f) {
    if (f.size() < 60) f.resize(60, 0);
    return f;
}

// Answers the guest's ARP requests from the first on.
struct Resolver {
    std::size_t seen = 0;
    void operator()(NetConsole& c) {
        for (; seen < c.tap.sent.size(); ++seen) {
            if (auto a = net::parse_arp(c.tap.sent[seen].frame); a && a->op == 1 && a->tpa == kPeer) {
                c.send(peer_reply());
            }
        }
    }
};

TEST(DemoNet, ArpFirstAndTheOtherStationsRequestsAnswered) {
    NetConsole c;
    c.boot_with_id(0x01);
    c.frame_budget = 120;
    std::vector<u64> requests;  // vblanks of the guest's ARP requests
    std::size_t seen = 0;
    bool asked = false;
    bool answered = false;
    u64 replied_at = 0;
    c.peer = [&](u64 v) {
        for (; seen < c.tap.sent.size(); ++seen) {
            const TxTap::Sent& s = c.tap.sent[seen];
            const auto a = net::parse_arp(s.frame);
            if (!a) {
                EXPECT_NE(replied_at, 0u) << "a datagram before the guest knew where to send it";
                continue;
            }
            if (a->op == 1) {
                requests.push_back(s.vblank);
                EXPECT_EQ(s.frame, padded(net::arp_frame(net::kBroadcast, 1, net::kMac, kMine, net::kNobody, kPeer)));
            } else {
                // The answer to our request for its address: to us, from it.
                EXPECT_EQ(s.frame, padded(net::arp_frame(net::kMac, 2, net::kMac, kMine, net::kMac, kPeer)));
                EXPECT_FALSE(answered) << "one request, one answer";
                answered = true;
            }
        }
        if (requests.size() == 2 && !asked) {
            // A request for another station goes unanswered; ours is answered.
            c.send(peer_request(net::station_ip(9)));
            c.send(peer_request(kMine));
            asked = true;
        }
        if (requests.size() == 3 && replied_at == 0) {
            c.send(peer_reply());
            replied_at = v;
        }
        if (replied_at != 0 && v > replied_at + 3) throw Stopped{false};
    };
    EXPECT_FALSE(c.until_quiet([&] { c.run_translated(DEMO_ENTRY_SCENE); }));
    // A request every NET_ARP_RETRY frames until the answer came.
    ASSERT_EQ(requests.size(), 3u) << c.serial.text;
    EXPECT_EQ(requests[1] - requests[0], NET_ARP_RETRY);
    EXPECT_EQ(requests[2] - requests[1], NET_ARP_RETRY);
    EXPECT_TRUE(answered);
    EXPECT_EQ(c.net_word(NET_ARP_ANSWERED), 1u);
    // Datagrams follow the answer, the window's first NET_WINDOW.
    const std::vector<Datagram> sent = datagrams_of(c.tap.sent, net::kData);
    ASSERT_EQ(sent.size(), NET_WINDOW);
    for (u32 i = 0; i < NET_WINDOW; ++i) EXPECT_EQ(sent[i].number, i + 1);
    const std::string serial = c.serial.text;
    const std::string setup =
        "net: broadband adapter, station address 0c:0a:0f:0e:00:00; station 1 at 192.168.7.1, its peer at "
        "192.168.7.2\n";
    EXPECT_NE(serial.find(expected_scene_setup() + setup + expected_sound_setup() + expected_maple_setup()), std::string::npos) << serial;
    const size_t answer = serial.find("\nnet: answered the ARP request of 192.168.7.2\n");
    const size_t known = serial.find("\nnet: 192.168.7.2 is at 0c:0a:0f:0e:00:00\n");
    EXPECT_NE(answer, std::string::npos) << serial;
    EXPECT_NE(known, std::string::npos) << serial;
    EXPECT_LT(answer, known);
}

// Each one a datagram 5 (the next in order, with its right text) that the
// guest must set aside, or a frame that is no datagram of the exchange.
struct Fault {
    const char* name;
    std::function<void(Bytes&)> spoil;  // on a frame with its checksums right
    bool fix = true;                    // recompute the checksums afterwards
};

const Fault kFaults[] = {
    {"a bad UDP checksum", [](Bytes& f) { f[net::kUdp + 6] ^= 0x01; }, false},
    {"a bad IPv4 header checksum", [](Bytes& f) { f[net::kIp + 10] ^= 0x01; }, false},
    {"to another station", [](Bytes& f) { f[net::kIp + 19] = 3; }},
    {"from another station", [](Bytes& f) { f[net::kIp + 15] = 4; }},
    {"to another port", [](Bytes& f) { net::put_be16(f, net::kUdp + 2, NET_PORT + 1); }},
    {"from another port", [](Bytes& f) { net::put_be16(f, net::kUdp, 53); }},
    {"a fragment", [](Bytes& f) { f[net::kIp + 6] = 0x20; }},
    {"not UDP", [](Bytes& f) { f[net::kIp + 9] = 6; }},
    {"not IPv4", [](Bytes& f) { f[net::kIp] = 0x65; }},
    {"an IPv4 length beyond the frame", [](Bytes& f) { net::put_be16(f, net::kIp + 2, f.size()); }},
    {"a UDP length beyond the IPv4 datagram",
     [](Bytes& f) { net::put_be16(f, net::kUdp + 4, net::be16(f, net::kUdp + 4) + 1); }},
    {"a UDP length short of the payload's header", [](Bytes& f) { net::put_be16(f, net::kUdp + 4, 11); }},
    {"the guest's own station as the sender", [](Bytes& f) { f[net::kPayload + 1] = 1; }},
    {"a kind of its own", [](Bytes& f) { f[net::kPayload] = 3; }},
    {"number 0", [](Bytes& f) { net::put_be16(f, net::kPayload + 2, 0); }},
    {"a number beyond the exchange", [](Bytes& f) { net::put_be16(f, net::kPayload + 2, NET_DATAGRAMS + 1); }},
    {"a control character in the text", [](Bytes& f) { f[net::kPayload + 6] = '\n'; }},
    {"another Ethernet type", [](Bytes& f) { net::put_be16(f, 12, 0x86DD); }, false},
    {"cut short after the Ethernet header", [](Bytes& f) { f.resize(20); }, false},
    {"an ARP request of another hardware type", [](Bytes& f) {
         f = net::arp_frame(net::kBroadcast, 1, net::kMac, kPeer, net::kNobody, kMine);
         f[15] = 6;
     }, false},
};

TEST(DemoNet, DatagramsAreTakenInOrderOnlyAndBadFramesSetAside) {
    NetConsole c;
    c.boot_with_id(0x01);
    c.frame_budget = 200;
    Resolver resolver;
    u64 start = 0;
    const auto datagram = [](u32 n) {
        return net::udp_frame(kPeer, kMine, net::payload(net::kData, 2, n, net::datagram_text(n, 2)));
    };
    std::vector<u32> acks_after;  // the last acknowledgement seen at each step
    c.peer = [&](u64 v) {
        resolver(c);
        if (start == 0) {
            if (c.net_word(NET_RESOLVED) != 0) start = v;
            return;
        }
        const std::vector<Datagram> acks = datagrams_of(c.tap.sent, net::kAck);
        acks_after.push_back(acks.empty() ? 0 : acks.back().number);
        switch (v - start) {
        case 1:
            for (u32 n : {1, 2, 2, 4}) c.send(datagram(n));  // the second 2 again, 4 early
            break;
        case 3:
            for (u32 n : {3, 4}) c.send(datagram(n));
            break;
        case 5:
            for (const Fault& f : kFaults) {
                Bytes frame = datagram(5);
                f.spoil(frame);
                if (f.fix) net::fix_checksums(frame);
                c.send(frame);
            }
            break;
        case 7: {
            c.send(datagram(5));
            Bytes unchecked = datagram(6);  // no UDP checksum at all: taken
            net::put_be16(unchecked, net::kUdp + 6, 0);
            c.send(unchecked);
            break;
        }
        case 9: throw Stopped{false};
        default: break;
        }
    };
    EXPECT_FALSE(c.until_quiet([&] { c.run_translated(DEMO_ENTRY_SCENE); }));
    ASSERT_NE(start, 0u) << c.serial.text;
    std::vector<std::string> want;
    for (u32 n = 1; n <= 6; ++n) want.push_back(got_line(n, 2));
    EXPECT_EQ(got_lines(c.serial.text), want) << c.serial.text;
    EXPECT_EQ(c.net_word(NET_DUPLICATES), 1u);
    EXPECT_EQ(c.net_word(NET_EARLY), 1u);
    EXPECT_EQ(c.net_word(NET_REFUSED), std::size(kFaults));
    EXPECT_EQ(c.net_word(NET_EXPECTED), 7u);
    // Each step's acknowledgement, read a frame after the guest sent it:
    // the last in order, again after a duplicate or an early one, none for
    // frames set aside.
    ASSERT_GE(acks_after.size(), 9u);
    EXPECT_EQ(acks_after[2], 2u);
    EXPECT_EQ(acks_after[4], 4u);
    EXPECT_EQ(acks_after[6], 4u);
    EXPECT_EQ(acks_after[8], 6u);
    const std::vector<Datagram> acks = datagrams_of(c.tap.sent, net::kAck);
    EXPECT_EQ(acks.size(), 3u) << "an acknowledgement a frame that took a datagram, one for set-aside frames";
    for (const Datagram& a : acks) {
        EXPECT_TRUE(a.checksums_ok);
        EXPECT_EQ(a.station, 1);
        EXPECT_EQ(a.text, "");
        EXPECT_EQ(a.src, kMine);
        EXPECT_EQ(a.dst, kPeer);
    }
}

TEST(DemoNet, AWindowOfDatagramsSentAgainWithALongerWaitEachTime) {
    NetConsole c;
    c.boot_with_id(0x01);
    c.frame_budget = 600;
    Resolver resolver;
    bool acking = false;
    bool bogus_sent = false;
    u64 all_acked = 0;
    c.peer = [&](u64 v) {
        resolver(c);
        const std::vector<Datagram> sent = datagrams_of(c.tap.sent, net::kData);
        // Rounds of the window: datagram 1 sent again.
        const auto ones = std::count_if(sent.begin(), sent.end(), [](const Datagram& d) { return d.number == 1; });
        if (!acking && ones == 4) {
            acking = true;
            c.send(net::udp_frame(kPeer, kMine, net::payload(net::kAck, 2, 5)));
            return;
        }
        if (!acking) return;
        if (!bogus_sent) {
            // Acknowledges a datagram the guest never sent: refused.
            c.send(net::udp_frame(kPeer, kMine, net::payload(net::kAck, 2, 40)));
            bogus_sent = true;
            return;
        }
        // Then everything seen so far, a frame at a time.
        std::set<u32> numbers;
        for (const Datagram& d : sent) numbers.insert(d.number);
        u32 upto = 0;
        while (numbers.count(upto + 1) != 0) ++upto;
        c.send(net::udp_frame(kPeer, kMine, net::payload(net::kAck, 2, upto)));
        if (upto == NET_DATAGRAMS && all_acked == 0) all_acked = v;
        if (all_acked != 0 && v > all_acked + 3) throw Stopped{false};
    };
    EXPECT_FALSE(c.until_quiet([&] { c.run_translated(DEMO_ENTRY_SCENE); }));
    ASSERT_NE(all_acked, 0u) << c.serial.text;

    // Every datagram well formed, each with its own identification.
    std::vector<u64> vblanks;
    std::vector<Datagram> sent;
    for (const TxTap::Sent& s : c.tap.sent) {
        const auto d = net::parse_datagram(s.frame);
        if (!d) continue;
        EXPECT_TRUE(d->checksums_ok);
        if (!sent.empty()) EXPECT_EQ(d->id, sent.back().id + 1);
        EXPECT_EQ(d->station, 1);
        EXPECT_EQ(d->kind, net::kData) << "the peer sent nothing to acknowledge";
        EXPECT_EQ(d->text, net::datagram_text(d->number, 1));
        sent.push_back(*d);
        vblanks.push_back(s.vblank);
    }
    // Four rounds of datagrams 1 to NET_WINDOW, the waits between them
    // doubling from NET_RTO_FIRST frames.
    ASSERT_GE(sent.size(), 4 * NET_WINDOW + 5);
    u64 last_round = 0;
    for (u32 round = 0; round < 4; ++round) {
        for (u32 i = 0; i < NET_WINDOW; ++i) {
            const std::size_t k = round * NET_WINDOW + i;
            EXPECT_EQ(sent[k].number, i + 1) << "round " << round;
            EXPECT_EQ(vblanks[k], vblanks[round * NET_WINDOW]) << "a round goes out in one frame";
        }
        if (round > 0) EXPECT_EQ(vblanks[round * NET_WINDOW] - last_round, NET_RTO_FIRST << (round - 1));
        last_round = vblanks[round * NET_WINDOW];
    }
    // The acknowledgement of 5 let 17 to 21 out.
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(sent[4 * NET_WINDOW + i].number, 17 + i);
    // With acknowledgements coming, nothing went out a second time.
    EXPECT_EQ(c.net_word(NET_RESENT), 3 * NET_WINDOW);
    EXPECT_EQ(c.net_word(NET_REFUSED), 1u);
    EXPECT_EQ(c.net_word(NET_BASE), NET_DATAGRAMS + 1);
    EXPECT_NE(c.serial.text.find("\nnet: all 1000 datagrams acknowledged\n"), std::string::npos) << c.serial.text;
    EXPECT_EQ(c.serial.text.find("net: the exchange is complete"), std::string::npos) << "nothing was received";
}

// The other station as a well-behaved peer: it answers, acknowledges every
// frame what it took in order, and sends its own datagrams within its
// window as the guest acknowledges them.
struct GoodPeer {
    Resolver resolver;
    u32 taken = 0;   // the guest's datagrams, in order
    u32 acked = 0;   // ours the guest acknowledged
    u32 next = 1;    // ours to send next
    std::size_t seen = 0;
    u64 done = 0;

    void operator()(NetConsole& c, u64 v) {
        resolver(c);
        if (c.net_word(NET_RESOLVED) == 0) return;
        bool ack = false;
        for (; seen < c.tap.sent.size(); ++seen) {
            const auto d = net::parse_datagram(c.tap.sent[seen].frame);
            if (!d) continue;
            if (d->kind == net::kData) {
                ack = true;
                if (d->number == taken + 1) ++taken;
            } else if (d->number > acked) {
                acked = d->number;
            }
        }
        if (ack) c.send(net::udp_frame(kPeer, kMine, net::payload(net::kAck, 2, taken)));
        for (; next <= NET_DATAGRAMS && next <= acked + NET_WINDOW; ++next) {
            c.send(net::udp_frame(kPeer, kMine, net::payload(net::kData, 2, next, net::datagram_text(next, 2))));
        }
        if (done == 0 && taken == NET_DATAGRAMS && acked == NET_DATAGRAMS) done = v;
        if (done != 0 && v > done + 3) throw Stopped{false};
    }
};

std::string full_exchange(bool interpreted, u64& cycles) {
    NetConsole c;
    c.boot_with_id(0x01);
    c.frame_budget = 400;
    GoodPeer peer;
    c.peer = [&](u64 v) { peer(c, v); };
    EXPECT_FALSE(c.until_quiet([&] {
        if (interpreted) {
            c.run_interpreted();
        } else {
            c.run_translated(DEMO_ENTRY_SCENE);
        }
    }));
    EXPECT_NE(peer.done, 0u) << c.serial.text;
    cycles = c.sys.ctx.cycles;
    return c.serial.text;
}

TEST(DemoNet, AFullExchangeTranslatedAndInterpretedAlike) {
    u64 translated_cycles = 0;
    u64 interpreted_cycles = 0;
    const std::string serial = full_exchange(false, translated_cycles);
    std::vector<std::string> want;
    for (u32 n = 1; n <= NET_DATAGRAMS; ++n) want.push_back(got_line(n, 2));
    EXPECT_EQ(got_lines(serial), want);
    EXPECT_NE(serial.find("\nnet: all 1000 datagrams received\n"), std::string::npos) << serial;
    EXPECT_NE(serial.find("\nnet: all 1000 datagrams acknowledged\n"), std::string::npos) << serial;
    EXPECT_NE(serial.find("\nnet: the exchange is complete: 1000 datagrams each way; 0 sent again, 0 duplicates and "
                          "0 out of order set aside, 0 frames refused\n"),
              std::string::npos)
        << serial;
    EXPECT_EQ(full_exchange(true, interpreted_cycles), serial);
    EXPECT_EQ(interpreted_cycles, translated_cycles);
}

TEST(DemoNet, SetUp) {
    struct Case {
        const char* name;
        std::optional<u8> id;                // the console id's last byte
        std::function<void(hw::Bba&)> spoil;  // the adapter as the case has it
        const char* line;                     // what net_setup prints; "" nothing
    };
    const Case kCases[] = {
        {"no console id", std::nullopt, nullptr, ""},
        {"station 1", 0x03, nullptr,
         "net: broadband adapter, station address 0c:0a:0f:0e:00:00; station 1 at 192.168.7.1, its peer at "
         "192.168.7.2\n"},
        {"station 2", 0x02, nullptr,
         "net: broadband adapter, station address 0c:0a:0f:0e:00:00; station 2 at 192.168.7.2, its peer at "
         "192.168.7.1\n"},
        {"another bridge", 0x01, [](hw::Bba& b) { b.bridge[15] = '3'; },
         "net: no broadband adapter answers; the network is not used\n"},
        {"another controller", 0x01, [](hw::Bba& b) { b.pci[2] = 0x38; },
         "net: the adapter's controller is 813810ec, not an RTL8139; the network is not used\n"},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        NetConsole c;
        c.boot_with_id(k.id);
        if (k.spoil) k.spoil(c.bba);
        c.frame_budget = 12;
        EXPECT_FALSE(c.until_quiet([&] { c.run_translated(DEMO_ENTRY_SCENE); }));
        const std::string want = expected_scene_setup() + k.line + expected_sound_setup() + expected_maple_setup();
        EXPECT_NE(c.serial.text.find(want), std::string::npos) << c.serial.text;
        const bool up = std::string(k.line).rfind("net: broadband adapter", 0) == 0;
        EXPECT_EQ(c.tap.sent.empty(), !up) << "only a set-up network transmits";
        EXPECT_EQ(c.word(STATE_PHASES), up ? 6u : 5u);
        if (up) {
            EXPECT_EQ(c.word(STATE_PHASES + 16), demo_elf().symbol("net_poll"));
            EXPECT_EQ(c.word(STATE_PHASES + 20), demo_elf().symbol("sound_poll"));
            EXPECT_EQ(c.word(STATE_PHASES + 24), demo_elf().symbol("pad_poll"));
        }
        EXPECT_EQ(c.sys.memory.faults.total, 0u) << c.sys.memory.faults.format();
    }
    // Without the adapter the probe reads an address nothing answers.
    Console bare;
    bare.boot(demo_file("demo.gdi"), DEMO_ENTRY_SCENE);
    bare.sys.memory.flash[hle::Flash::kConsoleId + hle::Flash::kConsoleIdBytes - 1] = 0x01;
    bare.frame_budget = 12;
    EXPECT_FALSE(bare.until_quiet([&] { bare.run_translated(DEMO_ENTRY_SCENE); }));
    EXPECT_NE(bare.serial.text.find("\nnet: no broadband adapter answers; the network is not used\n"),
              std::string::npos)
        << bare.serial.text;
}

// ---- net_poll against the interpreter ----

constexpr u32 kCallReturn = 0x0C00F000;  // where the probe's call returns to: no code there
constexpr u32 kStack = 0x8C00F400;

// The network as net_setup leaves it once the peer answered: the adapter's
// receiver and transmitter on, the state for station 1.
void network_up(NetConsole& c) {
    using namespace hw::rtl;
    constexpr u32 kRtl = NET_RTL & 0x1FFFFFFF;
    hw::Bba& b = c.bba;
    b.write(kRtl + kChipCmd, kCmdRxOn | kCmdTxOn, 1);
    b.write(kRtl + kRxBuf, NET_SRAM_BUS + NET_RING, 4);
    b.write(kRtl + kRxConfig, 0x8A, 4);  // this station's frames and broadcasts, the wrap bit
    const auto put = [&](u32 offset, u32 value) { std::memcpy(c.ram(BUF_NET + offset), &value, 4); };
    put(NET_STATION, 1);
    put(NET_MY_IP, 0x0107A8C0);
    put(NET_PEER_IP, 0x0207A8C0);
    put(NET_MAC_LO, 0x0E0F0A0C);
    put(NET_PEER_MAC_LO, 0x0E0F0A0C);
    put(NET_RESOLVED, 1);
    put(NET_BASE, 1);
    put(NET_NEXT, 1);
    put(NET_RTO, NET_RTO_FIRST);
    put(NET_EXPECTED, 1);
    put(NET_TICKS, 100);
}

struct Poll {
    const char* name;
    std::function<void(NetConsole&)> setup;
};

struct PollOutcome {
    sh4::Ctx ctx{};
    std::string serial;
    Bytes state;
    std::array<u8, hw::kSramSize> sram{};
    u32 rx_read = 0;
    u32 rx_write = 0;
    u16 intr_status = 0;
    u64 frames_out = 0;
    std::vector<Bytes> sent;
};

PollOutcome run_poll(const Poll& p, bool translated) {
    NetConsole c;
    c.boot(demo_file("demo.gdi"));
    network_up(c);
    p.setup(c);
    sh4::Ctx& ctx = c.sys.ctx;
    for (u32 i = 0; i < 16; ++i) ctx.r[i] = 0x1000 * i + 0x77;
    ctx.r[4] = 7;  // the frame's number
    ctx.r[15] = kStack;
    ctx.pr = kCallReturn;
    if (translated) {
        sh4::run_guest(ctx, c.sys.memory, demo_elf().symbol("net_poll"));
    } else {
        ctx.pc = demo_elf().symbol("net_poll");
        devinterp::Options none;  // nothing native: every instruction interpreted
        EXPECT_EQ(devinterp::run(ctx, c.sys.memory, kCallReturn, none, nullptr), 0);
    }
    PollOutcome out;
    out.ctx = ctx;
    out.serial = c.serial.text;
    out.state.assign(c.ram(BUF_NET), c.ram(BUF_NET) + NET_STATE_BYTES);
    out.sram = c.bba.sram;
    out.rx_read = c.bba.rx_read;
    out.rx_write = c.bba.rx_write;
    out.intr_status = c.bba.intr_status;
    out.frames_out = c.bba.frames_out;
    for (const TxTap::Sent& s : c.tap.sent) out.sent.push_back(s.frame);
    return out;
}

Bytes in_order(u32 n) {
    return net::udp_frame(kPeer, kMine, net::payload(net::kData, 2, n, net::datagram_text(n, 2)));
}

const Poll kPolls[] = {
    {"an empty ring", [](NetConsole&) {}},
    {"three entries",
     [](NetConsole& c) {
         c.bba.receive(peer_request(kMine).data(), peer_request(kMine).size());
         c.bba.receive(in_order(1).data(), in_order(1).size());
         const Bytes other = net::ethernet(net::kMac, 0x88B5);
         c.bba.receive(other.data(), other.size());
     }},
    {"more entries than a frame takes",
     [](NetConsole& c) {
         for (u32 n = 1; n <= NET_RX_MAX + 8; ++n) c.bba.receive(in_order(n).data(), in_order(n).size());
     }},
    {"an entry around the ring's end",
     [](NetConsole& c) {
         // The ring's offsets as the last of many entries left them.
         c.bba.rx_read = c.bba.rx_write = NET_RING_BYTES - 40;
         std::memcpy(c.ram(BUF_NET + NET_RX_AT), &c.bba.rx_read, 4);
         c.bba.receive(in_order(1).data(), in_order(1).size());
         c.bba.receive(in_order(2).data(), in_order(2).size());
     }},
    {"a header the controller cannot have written",
     [](NetConsole& c) {
         c.bba.receive(in_order(1).data(), in_order(1).size());
         c.bba.sram[NET_RING] = 0;  // no "received OK"
     }},
    {"a length beyond the largest frame",
     [](NetConsole& c) {
         c.bba.receive(in_order(1).data(), in_order(1).size());
         c.bba.sram[NET_RING + 3] = 0x06;  // 1620 bytes
     }},
};

TEST(DemoNet, NetPollAgreesWithTheInterpreter) {
    for (const Poll& p : kPolls) {
        SCOPED_TRACE(p.name);
        const PollOutcome t = run_poll(p, true);
        const PollOutcome i = run_poll(p, false);
        for (u32 n = 0; n < 16; ++n) EXPECT_EQ(t.ctx.r[n], i.ctx.r[n]) << "r" << n;
        EXPECT_EQ(t.ctx.pr, i.ctx.pr);
        EXPECT_EQ(t.ctx.t, i.ctx.t);
        EXPECT_EQ(t.ctx.macl, i.ctx.macl);
        EXPECT_EQ(t.ctx.mach, i.ctx.mach);
        EXPECT_EQ(t.ctx.cycles, i.ctx.cycles) << "cycles";
        EXPECT_EQ(t.serial, i.serial);
        EXPECT_EQ(t.state, i.state) << "the network's state";
        EXPECT_TRUE(t.sram == i.sram) << "packet memory";
        EXPECT_EQ(t.rx_read, i.rx_read);
        EXPECT_EQ(t.rx_write, i.rx_write);
        EXPECT_EQ(t.intr_status, i.intr_status);
        EXPECT_EQ(t.frames_out, i.frames_out);
        EXPECT_EQ(t.sent, i.sent);
        const std::string name = p.name;
        u32 taken;
        std::memcpy(&taken, t.state.data() + NET_RX_TAKEN, 4);
        if (name == "three entries") {
            EXPECT_EQ(taken, 3u);
            EXPECT_EQ(t.rx_read, t.rx_write) << "the ring is empty again";
            EXPECT_EQ(t.serial, "net: answered the ARP request of 192.168.7.2\n" + got_line(1, 2) + "\n");
        } else if (name == "more entries than a frame takes") {
            EXPECT_EQ(taken, NET_RX_MAX);
            EXPECT_NE(t.rx_read, t.rx_write);
        } else if (name == "an entry around the ring's end") {
            EXPECT_EQ(taken, 2u);
            EXPECT_EQ(t.serial, got_line(1, 2) + "\n" + got_line(2, 2) + "\n");
        } else if (name.rfind("a header", 0) == 0 || name.rfind("a length", 0) == 0) {
            EXPECT_EQ(taken, 0u);
            EXPECT_NE(t.serial.find("; the receiver starts again\n"), std::string::npos) << t.serial;
            EXPECT_EQ(t.rx_read, 0u);
            EXPECT_EQ(t.rx_write, 0u);
        }
    }
}

TEST(DemoNet, TheRowMatchesTheBuiltImage) {
    Console c;
    c.boot(demo_file("demo.gdi"));
    const u32 address = demo_elf().symbol("net_poll");
    EXPECT_EQ(address, 0x8C011800u);
    EXPECT_EQ(sh4::find_function(address, &c.sys.memory), gen::fn_0c011800);
    EXPECT_EQ(sh4::find_function(address, nullptr), nullptr);
}

}  // namespace
}  // namespace orvik::test
