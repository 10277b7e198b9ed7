// The Maple bus: registers, the DMA walk over hand-built descriptor lists in
// a real memory map, reply timing, the end-of-DMA interrupt and the vblank
// trigger.

#include <gtest/gtest.h>

#include "maple/controller.h"
#include "mem/stubs.h"
#include "tests/maple/rig.h"

namespace orvik::maple::test {
namespace {

// Wire time of a transfer: commands at 2 Mbit/s, replies at 740 kbit/s, 200 MHz.
u64 wire_cycles(u64 sent_bits, u64 reply_bits) {
    const u64 c = sent_bits * 100 + reply_bits * 200000000 / 740000;
    return c == 0 ? 1 : c;
}
// One frame of n data words, and one reply of w payload words.
u64 frame_bits(u64 n) { return 32 * n + 56; }
u64 reply_bits(u64 w) { return 8 * 4 * (1 + w) + 24; }

TEST(MapleBus, RegistersStartAtTheirValuesAndKeepTheirWriteMasks) {
    Rig rig;
    struct Start {
        u32 addr;
        u32 value;
    };
    for (const Start& s : {Start{kMdstar, 0}, Start{kMdtsel, 0}, Start{kMden, 0}, Start{kMdst, 0},
                           Start{kMsys, 0x3A980000}, Start{kMshtcl, 0}, Start{kMdapro, 0x00007F00},
                           Start{kMmsel, 1}}) {
        EXPECT_EQ(rig.r32(s.addr), s.value) << std::hex << s.addr;
    }
    struct Write {
        u32 addr;
        u32 value;
        u32 reads;
    };
    const Write writes[] = {
        {kMdstar, 0xFFFFFFFF, 0x1FFFFFE0},
        {kMdtsel, 0xFFFFFFFF, 1},
        {kMsys, 0x12345678, 0x12345678},
        {kMshtcl, 0xFFFFFFFF, 0},             // write-only, not stored
        {kMdapro, 0x6155FFFF, 0x7F7F},        // the key unlocks it
        {kMdapro, 0x61540000, 0x7F7F},        // anything else leaves it
        {kMmsel, 0xFFFFFFFE, 0},
        {kMmsel, 3, 1},
        {0x005F6C00, 0xFFFFFFFF, 0},          // not a register
        {0x005F6CFC, 0xFFFFFFFF, 0},
    };
    for (const Write& w : writes) {
        rig.w32(w.addr, w.value);
        EXPECT_EQ(rig.r32(w.addr), w.reads) << std::hex << w.addr << " " << w.value;
    }
    // Start without the enable is ignored; clearing the enable stops the flag.
    rig.w32(kMdst, 1);
    EXPECT_EQ(rig.bus->SB_MDST, 0u);
    EXPECT_EQ(rig.bus->transfers, 0u);
    rig.w32(kMden, 3);
    EXPECT_EQ(rig.r32(kMden), 1u);
}

TEST(MapleBus, GetConditionReplyLandsAfterTheWireTime) {
    Rig rig;
    auto pad = std::make_unique<Controller>();
    Controller* controller = pad.get();
    rig.bus->attach(2, std::move(pad));
    rig.bus->attach_expansion(2, 0, std::make_unique<Scripted>());
    rig.bus->attach_expansion(2, 1, std::make_unique<Scripted>());
    ListWriter list{*rig.mem};
    // Port C's main device; the guest puts its port bits (2 << 6) in the address.
    list.frame(2, kReplies, kCmdGetCondition, 0xA0, {kFnController}, true, 0x80);
    rig.w32(kReplies, 0x5A5A5A5A);
    rig.start();
    EXPECT_EQ(rig.bus->SB_MDST, 1u);
    EXPECT_EQ(controller->polls, 1u);  // the device answers when the DMA starts

    // 88 bits sent, 16 bytes back: 8,800 + 41,081 cycles.
    const u64 cycles = wire_cycles(frame_bits(1), reply_bits(3));
    ASSERT_EQ(cycles, 49881u);
    rig.run(cycles - 1);
    EXPECT_EQ(rig.r32(kReplies), 0x5A5A5A5Au);
    EXPECT_FALSE(rig.irq());
    EXPECT_EQ(rig.bus->SB_MDST, 1u);
    rig.run(1);
    // Reply header: code 8, the sender, 0xA0 with slots 0 and 1, three words.
    EXPECT_EQ(rig.r32(kReplies), 0x03A38008u);
    EXPECT_EQ(rig.r32(kReplies + 4), kFnController);
    EXPECT_EQ(rig.r32(kReplies + 8), 0x0000FFFFu);
    EXPECT_EQ(rig.r32(kReplies + 12), 0x80808080u);
    EXPECT_TRUE(rig.irq());
    EXPECT_EQ(rig.bus->SB_MDST, 0u);
    EXPECT_EQ(rig.bus->transfers, 1u);
    EXPECT_EQ(rig.bus->frames, 1u);
    EXPECT_EQ(rig.bus->frames_by_recipient[0xA0], 1u);
    EXPECT_EQ(rig.bus->frames_by_command[kCmdGetCondition], 1u);
}

TEST(MapleBus, SwappedFramesReachTheDeviceAndReturnSwapped) {
    Rig rig;
    auto device = std::make_unique<Scripted>(std::vector<u32>{0x11223344, 0x55667788});
    Scripted* dev = device.get();
    rig.bus->attach(0, std::move(device));
    rig.w32(kMmsel, 0);
    ListWriter list{*rig.mem};
    list.swap = true;  // the instruction and reply words stay as they are
    list.frame(0, kReplies, 0x21, 0x20, {0xA1B2C3D4, 0x01020304}, true, 0x00);
    rig.start();
    ASSERT_EQ(dev->calls.size(), 1u);
    EXPECT_EQ(dev->calls[0].command, 0x21);
    EXPECT_EQ(dev->calls[0].data, (std::vector<u32>{0xA1B2C3D4, 0x01020304}));
    rig.run(wire_cycles(frame_bits(2), reply_bits(2)));
    EXPECT_EQ(rig.r32(kReplies), bswap(0x02200008u));
    EXPECT_EQ(rig.r32(kReplies + 4), 0x44332211u);
    EXPECT_EQ(rig.r32(kReplies + 8), 0x88776655u);
}

TEST(MapleBus, RecipientBitsPickTheDeviceOrAnswerAbsent) {
    struct Case {
        u8 recipient;
        bool main;      // a main device sits on the port
        u32 slots;      // filled expansion slots, one bit each
        int expect;     // -1 absent, 5 main, else the slot
        u8 reply_addr;  // the device byte of the reply
    };
    const Case cases[] = {
        {0x20, true, 0x00, 5, 0x20},
        {0x20, true, 0x1F, 5, 0x3F},
        {0x60, true, 0x04, 5, 0x64},   // port bits kept, not consulted
        {0x20, false, 0x03, -1, 0},    // empty port
        {0x01, true, 0x01, 0, 0x01},
        {0x06, true, 0x06, 1, 0x06},   // the lowest set bit wins, the address stays
        {0x10, true, 0x10, 4, 0x10},
        {0x48, true, 0x08, 3, 0x48},   // recipient kept as it came
        {0x02, true, 0x01, -1, 0},     // the slot it names is empty
        {0x00, true, 0x1F, -1, 0},     // no address bit at all
        {0xC0, true, 0x1F, -1, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        std::vector<Scripted*> devices(6, nullptr);
        if (c.main) {
            auto d = std::make_unique<Scripted>(std::vector<u32>{5});
            devices[5] = d.get();
            rig.bus->attach(1, std::move(d));
        }
        for (u32 s = 0; s < 5; ++s) {
            if ((c.slots >> s & 1) == 0) continue;
            auto d = std::make_unique<Scripted>(std::vector<u32>{s});
            devices[s] = d.get();
            rig.bus->attach_expansion(1, s, std::move(d));
        }
        ListWriter list{*rig.mem};
        list.frame(1, kReplies, 1, c.recipient, {});
        rig.start();
        rig.run(1000000);
        for (int i = 0; i < 6; ++i) {
            if (devices[static_cast<size_t>(i)] == nullptr) continue;
            EXPECT_EQ(devices[static_cast<size_t>(i)]->calls.size(), i == c.expect ? 1u : 0u)
                << std::hex << int{c.recipient} << " device " << i;
        }
        if (c.expect < 0) {
            EXPECT_EQ(rig.r32(kReplies), 0xFFFFFFFFu) << std::hex << int{c.recipient};
            EXPECT_EQ(rig.bus->empty_port_frames, 1u);
        } else {
            EXPECT_EQ(rig.r32(kReplies), 0x01000008u | u32{c.reply_addr} << 16) << std::hex << int{c.recipient};
            EXPECT_EQ(rig.r32(kReplies + 4), static_cast<u32>(c.expect));
            EXPECT_EQ(rig.bus->empty_port_frames, 0u);
        }
        EXPECT_TRUE(rig.irq());
    }
}

TEST(MapleBus, PatternDescriptorsCostOneWordAndNoReply) {
    Rig rig;
    rig.bus->attach(0, std::make_unique<Scripted>(std::vector<u32>{7}));
    ListWriter list{*rig.mem};
    list.frame(0, kReplies, 1, 0x20, {}, false);
    list.pattern(7);
    list.frame(0, kReplies + 0x20, 1, 0x20, {9}, true);
    rig.start();
    const u64 cycles = wire_cycles(frame_bits(0) + 8 + frame_bits(1), 2 * reply_bits(1));
    rig.run(cycles - 1);
    EXPECT_EQ(rig.r32(kReplies), 0u);
    rig.run(1);
    EXPECT_EQ(rig.r32(kReplies), 0x01200008u);
    EXPECT_EQ(rig.r32(kReplies + 0x20), 0x01200008u);
    EXPECT_EQ(rig.bus->frames, 2u);
    // A pattern descriptor with the end flag ends the list too.
    Rig end;
    ListWriter l2{*end.mem};
    l2.pattern(2, true);
    l2.frame(0, kReplies, 1, 0x20, {});
    end.start();
    EXPECT_EQ(end.bus->frames, 0u);
    end.run(wire_cycles(8, 0));
    EXPECT_TRUE(end.irq());
}

TEST(MapleBus, ReplyAddressesAreMaskedAndZeroIsNotWritten) {
    Rig rig;
    rig.bus->attach(0, std::make_unique<Scripted>(std::vector<u32>{1}));
    ListWriter list{*rig.mem};
    list.frame(0, 0xAC00201F, 1, 0x20, {}, false);  // P2 mirror, low bits set
    list.frame(0, 0x0000001C, 1, 0x20, {}, false);  // masks to 0: dropped
    list.frame(0, 0x0C002040, 1, 0x01, {}, true);   // an empty slot
    rig.start();
    rig.run(1000000);
    EXPECT_EQ(rig.r32(0x0C002000), 0x01200008u);
    EXPECT_EQ(rig.r32(0x0C002004), 1u);
    EXPECT_EQ(rig.r32(0x0C002040), 0xFFFFFFFFu);
    EXPECT_EQ(rig.mem->faults.total, 0u);
}

TEST(MapleBus, AListWithoutAnEndStopsAfter1024Descriptors) {
    Rig rig;
    // Zeroed RAM reads as frames of no data words to nobody, reply address 0.
    rig.start();
    EXPECT_EQ(rig.bus->frames, 1024u);
    EXPECT_EQ(rig.bus->empty_port_frames, 1024u);
    EXPECT_EQ(rig.bus->frames_by_recipient[0], 1024u);
    rig.run(wire_cycles(1024 * frame_bits(0), 0));
    EXPECT_TRUE(rig.irq());
    EXPECT_EQ(rig.bus->SB_MDST, 0u);
}

TEST(MapleBus, LongestFrameCarriesAllItsWords) {
    Rig rig;
    auto device = std::make_unique<Scripted>();
    Scripted* dev = device.get();
    rig.bus->attach(3, std::move(device));
    std::vector<u32> data(255);
    for (u32 i = 0; i < 255; ++i) data[i] = i * 0x01010101u;
    ListWriter list{*rig.mem};
    list.frame(3, kReplies, 0x30, 0x20, data);
    rig.start();
    ASSERT_EQ(dev->calls.size(), 1u);
    EXPECT_EQ(dev->calls[0].data, data);
}

TEST(MapleBus, StartWhileInFlightIsIgnoredButAVblankRestarts) {
    Rig rig;
    rig.bus->attach(0, std::make_unique<Scripted>(std::vector<u32>{1}));
    ListWriter list{*rig.mem};
    list.frame(0, kReplies, 1, 0x20, {});
    rig.start();
    rig.run(10);
    rig.w32(kMdst, 1);
    EXPECT_EQ(rig.bus->transfers, 1u);
    // The vblank start replaces the transfer in flight and its deadline.
    rig.w32(kMdtsel, 1);
    rig.bus->vblank();
    EXPECT_EQ(rig.bus->transfers, 2u);
    EXPECT_EQ(rig.bus->pending.size(), 1u);
    const u64 cycles = wire_cycles(frame_bits(0), reply_bits(1));
    rig.run(cycles - 1);
    EXPECT_FALSE(rig.irq());
    rig.run(1);
    EXPECT_TRUE(rig.irq());
}

// A list the guest keeps behind device registers: every read of it lets the
// scheduler catch up, here past the deadline of the transfer it replaces.
TEST(MapleBus, AReplacedTransferNeverCompletesInsideTheNextWalk) {
    Rig rig;
    constexpr u32 kWindow = 0x005F7000;
    mem::RegisterFile window(kWindow, 16);
    rig.mem->map_mmio(kWindow, kWindow + 64, &window);
    rig.bus->attach(0, std::make_unique<Scripted>(std::vector<u32>{1}));
    ListWriter first{*rig.mem};
    first.frame(0, kReplies, 1, 0x20, {});
    rig.start();
    ListWriter second{*rig.mem, kWindow};
    second.frame(0, kReplies + 0x20, 1, 0x20, {});
    u64 catch_up = 0;
    rig.mem->pre_device_access = [&] {
        if (catch_up != 0) rig.sched.advance_to(catch_up);
    };
    rig.mem->refresh_fast_path();
    rig.w32(kMdstar, kWindow);
    rig.w32(kMdtsel, 1);
    catch_up = rig.sched.now + 1000000;
    rig.bus->vblank();
    catch_up = 0;
    EXPECT_EQ(rig.bus->SB_MDST, 1u);
    EXPECT_FALSE(rig.irq());
    rig.run(wire_cycles(frame_bits(0), reply_bits(1)));
    EXPECT_TRUE(rig.irq());
    EXPECT_EQ(rig.r32(kReplies), 0u);  // replaced: never written
    EXPECT_EQ(rig.r32(kReplies + 0x20), 0x01200008u);
    EXPECT_EQ(rig.bus->SB_MDST, 0u);
}

TEST(MapleBus, VblankTriggerAndLatch) {
    struct Case {
        u32 mden;
        u32 mdtsel;
        u32 msys;
        bool clear_between;   // SB_MSHTCL bit 0 written between the vblanks
        u64 transfers;        // after two vblanks
    };
    const Case cases[] = {
        {1, 1, 1u << 12, false, 1},  // latched: one start until cleared
        {1, 1, 1u << 12, true, 2},
        {1, 1, 0, false, 2},         // no latch: every vblank starts
        {0, 1, 0, false, 0},         // disabled
        {1, 0, 0, false, 0},         // register trigger
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.w32(kMdstar, kList);
        rig.w32(kMsys, c.msys);
        rig.w32(kMdtsel, c.mdtsel);
        rig.w32(kMden, c.mden);
        rig.bus->vblank();
        if (c.clear_between) rig.w32(kMshtcl, 1);
        rig.bus->vblank();
        EXPECT_EQ(rig.bus->transfers, c.transfers) << c.mden << c.mdtsel << c.msys << c.clear_between;
    }
    // A vblank while the register trigger is selected drops the latch; one
    // while the DMA is disabled keeps it.
    Rig rig;
    rig.w32(kMsys, 1u << 12);
    rig.w32(kMdtsel, 1);
    rig.w32(kMden, 1);
    rig.bus->vblank();
    EXPECT_TRUE(rig.bus->vblank_latch);
    rig.w32(kMden, 0);
    rig.bus->vblank();
    EXPECT_TRUE(rig.bus->vblank_latch);
    rig.w32(kMden, 1);
    rig.w32(kMdtsel, 0);
    rig.bus->vblank();
    EXPECT_FALSE(rig.bus->vblank_latch);
}

TEST(MapleBus, DisablingInFlightMakesTheCompletionSilent) {
    Rig rig;
    rig.bus->attach(0, std::make_unique<Scripted>(std::vector<u32>{1}));
    ListWriter list{*rig.mem};
    list.frame(0, kReplies, 1, 0x20, {});
    rig.start();
    rig.w32(kMden, 0);
    EXPECT_EQ(rig.bus->SB_MDST, 0u);
    rig.run(1000000);
    EXPECT_EQ(rig.r32(kReplies), 0u);
    EXPECT_FALSE(rig.irq());
    EXPECT_TRUE(rig.bus->pending.empty());
}

TEST(MapleBus, ResetRestoresRegistersAndDisarmsButKeepsDevicesAndCounters) {
    Rig rig;
    rig.bus->attach(0, std::make_unique<Scripted>(std::vector<u32>{1}));
    ListWriter list{*rig.mem};
    list.frame(0, kReplies, 1, 0x20, {});
    rig.w32(kMsys, 1u << 12);
    rig.w32(kMdtsel, 1);
    rig.w32(kMmsel, 0);
    rig.w32(kMdapro, 0x61550000);
    rig.w32(kMdstar, kList);
    rig.w32(kMden, 1);
    rig.bus->vblank();
    ASSERT_EQ(rig.bus->pending.size(), 1u);
    rig.bus->reset();
    EXPECT_EQ(rig.sched.next_deadline(), sched::kDisarmed);
    EXPECT_TRUE(rig.bus->pending.empty());
    EXPECT_FALSE(rig.bus->vblank_latch);
    for (u32 a : {kMdstar, kMdtsel, kMden, kMdst}) EXPECT_EQ(rig.r32(a), 0u);
    EXPECT_EQ(rig.r32(kMsys), 0x3A980000u);
    EXPECT_EQ(rig.r32(kMdapro), 0x7F00u);
    EXPECT_EQ(rig.r32(kMmsel), 1u);
    EXPECT_NE(rig.bus->device_for(0, 0x20), nullptr);
    EXPECT_EQ(rig.bus->transfers, 1u);
    rig.run(1000000);
    EXPECT_EQ(rig.r32(kReplies), 0u);
}

TEST(MapleBus, AttachReplacesAndDestroysAndIgnoresSlotsAboveFour) {
    Rig rig;
    bool first = false, second = false, beyond = false, slot = false;
    auto a = std::make_unique<Scripted>();
    a->destroyed = &first;
    Device* pa = a.get();
    rig.bus->attach(4, std::move(a));  // port 4 is port 0
    EXPECT_EQ(rig.bus->device_for(0, 0x20), pa);
    auto b = std::make_unique<Scripted>();
    b->destroyed = &second;
    rig.bus->attach(0, std::move(b));
    EXPECT_TRUE(first);
    rig.bus->attach(0, nullptr);
    EXPECT_TRUE(second);
    EXPECT_EQ(rig.bus->device_for(0, 0x20), nullptr);

    auto c = std::make_unique<Scripted>();
    c->destroyed = &beyond;
    rig.bus->attach_expansion(1, 5, std::move(c));
    EXPECT_TRUE(beyond);
    for (u8 r = 0; r < 0x20; ++r) EXPECT_EQ(rig.bus->device_for(1, r), nullptr);
    auto d = std::make_unique<Scripted>();
    d->destroyed = &slot;
    Device* pd = d.get();
    rig.bus->attach_expansion(7, 4, std::move(d));
    EXPECT_EQ(rig.bus->device_for(3, 0x10), pd);
    rig.bus.reset();  // the bus owns its devices
    EXPECT_TRUE(slot);
}

// A reply may land on the bus's own registers. One that clears the enable
// and a later one that sets enable and start begin a new transfer in the
// middle of the completion: the replies still to come must be written, and
// the new transfer must stay in flight.
TEST(MapleBus, ReplyThatStartsANewDmaDuringCompletion) {
    Rig rig;
    constexpr u32 kList2 = 0x0C005000;
    // Reply words 1-6 at 0x005F6C04-0x005F6C18: MDSTAR, -, -, MDTSEL, MDEN, MDST.
    auto stop = std::make_unique<Scripted>(std::vector<u32>{kList, 0, 0, 0, 0, 0});
    auto go = std::make_unique<Scripted>(std::vector<u32>{kList2, 0, 0, 0, 1, 1});
    auto after = std::make_unique<Scripted>(std::vector<u32>{0xC0FFEE});
    rig.bus->attach_expansion(0, 0, std::move(stop));
    rig.bus->attach_expansion(0, 1, std::move(go));
    rig.bus->attach_expansion(0, 2, std::move(after));
    auto pad = std::make_unique<Controller>();
    Controller* controller = pad.get();
    rig.bus->attach(0, std::move(pad));
    ListWriter list{*rig.mem};
    list.frame(0, kRegBase, 1, 0x01, {}, false);
    list.frame(0, kRegBase, 1, 0x02, {}, false);
    list.frame(0, 0x0C003000, 1, 0x04, {}, true);
    ListWriter second{*rig.mem, kList2};
    second.frame(0, 0x0C004000, kCmdGetCondition, 0x20, {kFnController});
    rig.start();
    rig.run(wire_cycles(3 * frame_bits(0), 2 * reply_bits(6) + reply_bits(1)));
    // The first list completed in full, and raised its interrupt.
    EXPECT_EQ(rig.r32(0x0C003000), 0x01040008u);
    EXPECT_EQ(rig.r32(0x0C003004), 0xC0FFEEu);
    EXPECT_TRUE(rig.irq());
    // The second began from the reply and is in flight.
    EXPECT_EQ(rig.bus->transfers, 2u);
    EXPECT_EQ(controller->polls, 1u);
    EXPECT_EQ(rig.bus->SB_MDST, 1u);
    EXPECT_EQ(rig.r32(0x0C004000), 0u);
    rig.intc.clear(holly::Irq::MapleDmaEnd);
    rig.run(wire_cycles(frame_bits(1), reply_bits(3)));
    EXPECT_EQ(rig.r32(0x0C004000), 0x03270008u);  // the pad reports slots 0-2
    EXPECT_TRUE(rig.irq());
    EXPECT_EQ(rig.bus->SB_MDST, 0u);
}

TEST(MapleBus, DestroyingTheBusDisarmsItsEvent) {
    Rig rig;
    rig.bus->attach(0, std::make_unique<Scripted>(std::vector<u32>{1}));
    ListWriter list{*rig.mem};
    list.frame(0, kReplies, 1, 0x20, {});
    rig.start();
    ASSERT_NE(rig.sched.next_deadline(), sched::kDisarmed);
    rig.bus.reset();
    EXPECT_EQ(rig.sched.next_deadline(), sched::kDisarmed);
    rig.sched.advance_to(100000000);  // would call into the freed bus
    EXPECT_EQ(rig.r32(kReplies), 0u);
}

}  // namespace
}  // namespace orvik::maple::test
