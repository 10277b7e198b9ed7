// The controller and the vibration pack, and the device-information block
// that every device answers with.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "host/controls.h"
#include "maple/controller.h"
#include "maple/memory_card.h"
#include "maple/vibration.h"
#include "tests/maple/rig.h"

namespace orvik::maple::test {
namespace {

// Reads four bytes, low byte first: 00 00 00 01 gives 0x01000000. The widening to u32 comes before
// the shift, and at() throws when the payload is too short, which fails the test.
u32 word_at(const Payload& p, size_t offset) {
    u32 v = 0;
    for (size_t i = 0; i < 4; ++i) v |= u32{p.bytes.at(offset + i)} << (8 * i);
    return v;
}
// Low byte first as well: AE 01 gives 0x01AE, which is 430.
u16 half_at(const Payload& p, size_t offset) {
    return static_cast<u16>(p.bytes.at(offset) | p.bytes.at(offset + 1) << 8);
}
// Does no bounds check, so the caller must have made sure that offset + n lies within the payload.
std::string text_at(const Payload& p, size_t offset, size_t n) {
    return std::string(p.bytes.begin() + static_cast<long>(offset), p.bytes.begin() + static_cast<long>(offset + n));
}
// s must not be longer than n, because the unsigned subtraction would wrap to a huge count.
std::string padded(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

TEST(MapleDevices, DeviceInformation) {
    MemoryCard card;
    Controller pad;
    VibrationPack pack;
    struct Case {
        Device* device;
        u32 functions;
        u32 definitions[3];
        std::string name;
        u16 standby, max;
        std::string version;
    };
    // The memory card has three function bits set and so three definition words; the other devices
    // have one bit, and their unused words are zero.
    const Case cases[] = {
        {&pad, 0x01000000, {0xFE060F00, 0, 0}, "Dreamcast Controller", 430, 500,
         "Version 1.010,1998/09/28,315-6211-AB   ,Analog Module : The 4th Edition.5/8  +DF"},
        {&pack, 0x00010000, {0x00000101, 0, 0}, "Puru Puru Pack", 200, 1600,
         "Version 1.000,1998/11/10,315-6211-AH   ,Vibration Motor:1,Fm:4 - 30Hz,Pow:7     "},
        {&card, 0x0E000000, {0x403F7E7E, 0x00100500, 0x00410F00}, "Visual Memory", 124, 130,
         "Version 1.005,1999/04/15,315-6208-03,TARV Visual Memory System BIOS Produced by "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.device->functions(), c.functions);
        for (bool extended : {false, true}) {
            Payload p;
            // Command 1 asks for the plain block and is answered with 5, command 2 for the
            // extended one and is answered with 6.
            const u8 code = c.device->handle(extended ? 2 : 1, nullptr, 0, p);
            EXPECT_EQ(code, extended ? 6 : 5) << c.name;
            // The fields add up to 112: 4 for the functions, 12 for the definitions, 2 single
            // bytes, 30 for the name, 60 for the licence and 2 each for the currents. The extended
            // block adds 80 bytes of version text. This is an ASSERT because text_at below relies
            // on the size.
            ASSERT_EQ(p.bytes.size(), extended ? 192u : 112u) << c.name;
            EXPECT_EQ(word_at(p, 0), c.functions);
            for (size_t i = 0; i < 3; ++i) EXPECT_EQ(word_at(p, 4 + 4 * i), c.definitions[i]) << c.name;
            EXPECT_EQ(p.bytes[16], 0xFF);
            EXPECT_EQ(p.bytes[17], 0);
            EXPECT_EQ(text_at(p, 18, 30), padded(c.name, 30));
            EXPECT_EQ(text_at(p, 48, 60), padded("Produced By or Under License From TARV ENTERPRISES,LTD.", 60));
            EXPECT_EQ(half_at(p, 108), c.standby);
            EXPECT_EQ(half_at(p, 110), c.max);
            if (extended) EXPECT_EQ(text_at(p, 112, 80), c.version);
        }
    }
}

// The second argument is the exact number of bytes added: "abcdef" is cut to four, "xy" gets two
// spaces, and a width of 0 adds nothing.
TEST(MapleDevices, PayloadStrCutsAndPads) {
    Payload p;
    p.str("abcdef", 4);
    p.str("xy", 4);
    p.str("", 0);
    EXPECT_EQ(std::string(p.bytes.begin(), p.bytes.end()), "abcdxy  ");
}

TEST(MapleController, GetConditionThroughTheBus) {
    struct Case {
        ControllerState state;
        u32 words[2];  // the two payload words after the function word
    };
    // A cleared bit is a pressed button, so clearing A turns 0xFFFF into 0xFFFB. With everything
    // cleared, 0xF901 keeps the bits of the buttons this pad does not have. In the last case 0x12
    // and 0x34 land in the top two bytes of the first word, and 0x01 and 0xFE in the low two of
    // the second.
    const Case cases[] = {
        {{}, {0x0000FFFF, 0x80808080}},
        {{0xFFFF & ~kButtonA, 0, 0, 0x80, 0x80, 0x80, 0x80}, {0x0000FFFB, 0x80808080}},
        // The buttons the pad lacks read released even when cleared.
        {{0x0000, 0, 0, 0x80, 0x80, 0x80, 0x80}, {0x0000F901, 0x80808080}},
        {{0xFFFF, 0x12, 0x34, 0x01, 0xFE, 0x80, 0x80}, {0x3412FFFF, 0x8080FE01}},
    };
    for (const Case& c : cases) {
        Rig rig;
        auto pad = std::make_unique<Controller>();
        pad->state = c.state;
        // The bus takes ownership of the pad, so this plain pointer is kept to read the poll count
        // while the rig lives.
        Controller* controller = pad.get();
        rig.bus->attach(0, std::move(pad));
        ListWriter list{*rig.mem};
        list.frame(0, kReplies, kCmdGetCondition, 0x20, {kFnController});
        rig.start();
        rig.run(1000000);
        // The header has the reply code 8 in its low byte, the pad's address 0x20 in the third
        // byte and the number of words that follow, 3, in the top one.
        EXPECT_EQ(rig.r32(kReplies), 0x03200008u);
        EXPECT_EQ(rig.r32(kReplies + 4), kFnController);
        EXPECT_EQ(rig.r32(kReplies + 8), c.words[0]);
        EXPECT_EQ(rig.r32(kReplies + 12), c.words[1]);
        EXPECT_EQ(controller->polls, 1u);
    }
}

TEST(MapleController, OtherCommands) {
    Controller pad;
    struct Case {
        u8 command;
        std::vector<u32> data;
        u8 code;
    };
    // 0xFE answers a known command whose function word is absent or wrong, and 0xFD a command the
    // controller does not take.
    const Case cases[] = {
        {3, {}, 7},
        {4, {}, 7},
        {9, {}, 0xFE},            // no function word
        {9, {0x02000000}, 0xFE},  // not the controller's
        {10, {}, 0xFD},
        {0, {}, 0xFD},
        {0xFF, {}, 0xFD},
    };
    for (const Case& c : cases) {
        Payload p;
        EXPECT_EQ(pad.handle(c.command, c.data.data(), c.data.size(), p), c.code) << int{c.command};
        EXPECT_TRUE(p.bytes.empty());
    }
    // The two refused condition requests do not count as polls.
    EXPECT_EQ(pad.polls, 0u);
}

TEST(MapleController, AxisAndTriggerBytes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Axis {
        float negative, positive;
        u8 byte;
    };
    // Centre is 128, with 128 steps below and 127 above: half negative gives 64, and half positive
    // gives 191 from 191.5. Inputs past full are clamped, equal ones cancel, and a NaN counts as
    // 0. Negative infinity gives 255, so the two sides are subtracted before the clamp.
    for (const Axis& a : {Axis{0, 0, 128}, Axis{1, 0, 0}, Axis{0, 1, 255}, Axis{0, 0.5f, 191}, Axis{0.5f, 0, 64},
                          Axis{3, 0, 0}, Axis{0, 3, 255}, Axis{1, 1, 128}, Axis{nan, 1, 255}, Axis{nan, nan, 128},
                          Axis{-std::numeric_limits<float>::infinity(), 0, 255}}) {
        EXPECT_EQ(axis_byte(a.negative, a.positive), a.byte) << a.negative << " " << a.positive;
    }
    struct Trigger {
        float value;
        u8 byte;
    };
    // Half gives 127.5, which rounds up to 128. Values outside 0 to 1 are clamped, and a NaN reads
    // as released.
    for (const Trigger& t : {Trigger{0, 0}, Trigger{0.5f, 128}, Trigger{1, 255}, Trigger{-1, 0}, Trigger{2, 255},
                             Trigger{nan, 0}}) {
        EXPECT_EQ(trigger_byte(t.value), t.byte) << t.value;
    }
}

// Records the calls in order. The callback holds a pointer to this object, so it must still be in
// place, unmoved, when a callback is called.
struct Rumbles {
    struct Call {
        float strength;
        u32 ms;
    };
    std::vector<Call> calls;
    Rumble callback() {
        return [this](float s, u32 ms) { calls.push_back({s, ms}); };
    }
};

// Packs the fields of a condition word. p and q must stay within 0 to 7, or they would spill into
// the direction flags at bits 11 and 15. For example, condition(3, 1, 10, 2, 1u << 15) is
// 0x020A9300.
u32 condition(u32 p, u32 q, u32 f, u32 i, u32 flags) { return flags | p << 8 | q << 12 | f << 16 | i << 24; }

TEST(MapleVibration, SetConditionGivesStrengthAndDuration) {
    constexpr u32 kContinuous = 1;
    constexpr u32 kRising = 1u << 11;
    constexpr u32 kFalling = 1u << 15;
    struct Case {
        u32 c;
        float strength;
        u32 ms;
    };
    // Strength is p + q over 7, capped at 1: 3 and 1 give 4/7, while 7 and 7 give 1. The first
    // word has 0x0B as its frequency, and 1000 / 11 is cut to 90. With a direction flag, 3 x 2 x
    // 1000 / 10 gives 600 ms, even when the continuous flag is set too. Long results stop at the
    // auto-stop time: 7 x 255 x 1000 / 1 becomes 5000.
    const Case cases[] = {
        {0x0A0B7710, 1.0f, 90},                               // 1000 / 11
        {condition(7, 7, 0, 0, 0), 1.0f, 5000},               // no frequency: the auto-stop time
        {condition(0, 0, 10, 0, 0), 0.0f, 0},                 // no power stops it
        {condition(1, 0, 10, 0, 0), 1.0f / 7, 100},
        {condition(3, 4, 0, 0, 0), 1.0f, 5000},
        {condition(2, 2, 4, 0, kContinuous), 4.0f / 7, 5000},  // continuous, no wave
        {condition(3, 1, 10, 2, kFalling), 4.0f / 7, 600},    // max(p, q) x |g| x 1000 / f
        {condition(3, 1, 10, 2, kRising | kContinuous), 4.0f / 7, 600},
        {condition(2, 1, 200, 255, kFalling | kRising), 3.0f / 7, 2550},  // falling wins
        {condition(7, 0, 1, 255, kRising), 1.0f, 5000},       // longer than the auto-stop time
        {condition(1, 0, 10, 3, 0), 1.0f / 7, 100},           // increment without a direction
    };
    for (const Case& c : cases) {
        Rumbles r;
        VibrationPack pack(r.callback());
        const u32 data[2] = {kFnVibration, c.c};
        Payload p;
        EXPECT_EQ(pack.handle(kCmdSetCondition, data, 2, p), 7);
        // One command makes one call; the ASSERT guards the indexing that follows.
        ASSERT_EQ(r.calls.size(), 1u) << std::hex << c.c;
        EXPECT_FLOAT_EQ(r.calls[0].strength, c.strength) << std::hex << c.c;
        EXPECT_EQ(r.calls[0].ms, c.ms) << std::hex << c.c;
        EXPECT_EQ(pack.condition, c.c);
        // The condition reads back.
        Payload back;
        // The pack answers without a function word, where the controller would refuse with 0xFE.
        EXPECT_EQ(pack.handle(kCmdGetCondition, nullptr, 0, back), 8);
        EXPECT_EQ(word_at(back, 0), kFnVibration);
        EXPECT_EQ(word_at(back, 4), c.c);
    }
}

TEST(MapleVibration, AutoStopSettingThroughTheBus) {
    Rig rig;
    Rumbles r;
    auto pack = std::make_unique<VibrationPack>(r.callback());
    VibrationPack* vib = pack.get();
    rig.bus->attach(0, std::make_unique<Controller>());
    // Expansion slot 1 answers at address 0x02, the address used in the frames below.
    rig.bus->attach_expansion(0, 1, std::move(pack));
    ListWriter list{*rig.mem};
    // Byte 10 of the block write's data is the setting: 19 gives 5,000 ms.
    list.frame(0, kReplies, kCmdBlockWrite, 0x02, {kFnVibration, 0, 0x00030000}, false);
    // Has to follow the block write, because its duration comes from the setting just stored. The
    // replies lie 0x20 bytes apart, and the longest takes 16, so they do not overlap.
    list.frame(0, kReplies + 0x20, kCmdSetCondition, 0x02, {kFnVibration, condition(7, 0, 0, 0, 0)}, false);
    list.frame(0, kReplies + 0x40, kCmdBlockRead, 0x02, {kFnVibration, 0}, true);
    rig.start();
    rig.run(1000000);
    // A setting of n stands for (n + 1) x 250 ms, so 3 gives 1000 and 19 gives 5000.
    EXPECT_EQ(vib->auto_stop_ms, 1000u);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].ms, 1000u);
    // An acknowledgement carries no words, so the top byte is 0, while the block read further down
    // returns 3.
    EXPECT_EQ(rig.r32(kReplies), 0x00020007u);
    EXPECT_EQ(rig.r32(kReplies + 0x40), 0x03020008u);
    EXPECT_EQ(rig.r32(kReplies + 0x44), kFnVibration);
    EXPECT_EQ(rig.r32(kReplies + 0x48), 0u);
    // The upper half is the setting 3 read back, and the lower half is 2.
    EXPECT_EQ(rig.r32(kReplies + 0x4C), 0x00030002u);

    VibrationPack fresh;
    const u32 nineteen[3] = {kFnVibration, 0, 19u << 16};
    Payload p;
    EXPECT_EQ(fresh.handle(kCmdBlockWrite, nineteen, 3, p), 7);
    EXPECT_EQ(fresh.auto_stop_ms, 5000u);
    Payload read;
    EXPECT_EQ(fresh.handle(kCmdBlockRead, nullptr, 0, read), 8);
    EXPECT_EQ(read.bytes.size(), 12u);
    EXPECT_EQ(half_at(read, 8), 2);
    EXPECT_EQ(half_at(read, 10), 19);
}

TEST(MapleVibration, OtherCommandsAndShortFrames) {
    Rumbles r;
    VibrationPack pack(r.callback());
    Payload media;
    EXPECT_EQ(pack.handle(kCmdMediaInfo, nullptr, 0, media), 8);
    EXPECT_EQ(media.bytes.size(), 8u);
    EXPECT_EQ(word_at(media, 0), kFnVibration);
    EXPECT_EQ(word_at(media, 4), 0x3B07E010u);
    // Too short: acknowledged, nothing changes.
    const u32 two[2] = {kFnVibration, 0x00FF0000};
    Payload p;
    EXPECT_EQ(pack.handle(kCmdBlockWrite, two, 2, p), 7);
    EXPECT_EQ(pack.auto_stop_ms, 5000u);
    // The length passed is 1, so the pack must not look at the second word even though it is there
    // in the array.
    EXPECT_EQ(pack.handle(kCmdSetCondition, two, 1, p), 7);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(pack.condition, 0u);
    // Reset and shutdown stop the motor.
    for (u8 command : {kCmdReset, kCmdShutdown}) {
        // Cleared so that each command is seen to make its own single call.
        r.calls.clear();
        EXPECT_EQ(pack.handle(command, nullptr, 0, p), 7);
        ASSERT_EQ(r.calls.size(), 1u);
        EXPECT_EQ(r.calls[0].strength, 0.0f);
        EXPECT_EQ(r.calls[0].ms, 0u);
    }
    for (u8 command : {0, 5, 13, 15, 0xFF}) EXPECT_EQ(pack.handle(command, nullptr, 0, p), 0xFD) << int{command};
    // The same payload went through the acknowledgements and refusals above, so none of them added
    // data.
    EXPECT_TRUE(p.bytes.empty());
    // Without a callback the replies stay the same.
    VibrationPack silent;
    const u32 set[2] = {kFnVibration, 0x0A0B7710};
    EXPECT_EQ(silent.handle(kCmdSetCondition, set, 2, p), 7);
    EXPECT_EQ(silent.handle(kCmdReset, nullptr, 0, p), 7);
    // Reset stops the motor but leaves the stored condition as it was.
    EXPECT_EQ(silent.condition, 0x0A0B7710u);
}

TEST(MapleVibration, FitsTheHostRumbleForwarding) {
    struct Seen {
        u32 port;
        float strength;
        u32 ms;
    };
    std::vector<Seen> seen;
    host::RumbleOutput output;
    // The forwarder is built while output is still empty, and the later assignment takes effect,
    // so it refers to the variable and does not copy its value. That is why output is declared
    // before the pack and has to outlive it.
    VibrationPack pack(host::forward_rumble(2, output));
    const u32 set[2] = {kFnVibration, 0x0A0B7710};
    Payload p;
    pack.handle(kCmdSetCondition, set, 2, p);  // no output yet: dropped
    output = [&seen](u32 port, float s, u32 ms) { seen.push_back({port, s, ms}); };
    pack.handle(kCmdSetCondition, set, 2, p);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].port, 2u);
    EXPECT_EQ(seen[0].strength, 1.0f);
    EXPECT_EQ(seen[0].ms, 90u);
}

}  // namespace
}  // namespace orvik::maple::test
