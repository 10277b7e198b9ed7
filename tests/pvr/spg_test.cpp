// The video timing generator: line pacing in guest cycles, the blank
// interrupts and the per-vblank hook, SPG_STATUS, and period changes.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "holly/intc.h"
#include "pvr/spg.h"
#include "sched/scheduler.h"
#include "sh4/intc.h"

namespace orvik::pvr {
namespace {

constexpr u32 kHblankInt = 0x005F80C8;
constexpr u32 kVblankInt = 0x005F80CC;
constexpr u32 kControl = 0x005F80D0;
constexpr u32 kLoad = 0x005F80D8;
constexpr u32 kVblank = 0x005F80DC;
constexpr u32 kStatus = 0x005F810C;
constexpr u64 kLine = 12711;  // 858 pixels at 13.5 MHz, in 200 MHz cycles
constexpr u32 kLines = 263;

struct Fixture {
    sched::Scheduler s;
    sh4::Intc sh4;
    holly::Intc holly{sh4};
    std::unique_ptr<Spg> spg = std::make_unique<Spg>(s, holly);
    // Times at which each Holly interrupt was first seen raised (cleared
    // after each line, so every raise is recorded).
    std::vector<u64> vin, vout, hblank, hooks;
    Fixture() {
        spg->vblank_hook = [this] { hooks.push_back(s.now); };
    }
    void run_lines(u64 count) {
        for (u64 i = 0; i < count; ++i) {
            s.advance_to(s.next_deadline());
            take(holly::Irq::VblankIn, vin);
            take(holly::Irq::VblankOut, vout);
            take(holly::Irq::Hblank, hblank);
        }
    }
    void take(holly::Irq irq, std::vector<u64>& into) {
        if (!holly.raised(irq)) return;
        into.push_back(s.now);
        holly.clear(irq);
    }
};

TEST(Spg, ResetTimingRaisesTheBlanksOnTheirLines) {
    Fixture f;
    EXPECT_EQ(f.s.next_deadline(), kLine);
    EXPECT_EQ(f.s.events[f.spg->event].name, "spg-line");
    f.run_lines(1);
    EXPECT_EQ(f.spg->line, 1u);
    f.run_lines(3 * kLines - 1);  // three whole frames
    EXPECT_EQ(f.s.now, 3 * kLines * kLine);
    const u64 frame = kLines * kLine;  // 3342993 cycles
    EXPECT_EQ(f.vout, (std::vector<u64>{21 * kLine, frame + 21 * kLine, 2 * frame + 21 * kLine}));
    EXPECT_EQ(f.vin, (std::vector<u64>{260 * kLine, frame + 260 * kLine, 2 * frame + 260 * kLine}));
    EXPECT_EQ(f.hooks, f.vout);       // the hook runs on the vblank-out line, once per frame
    EXPECT_TRUE(f.hblank.empty());    // the reset hblank line 797 is never reached
    EXPECT_EQ(f.spg->frames, 3u);
    EXPECT_EQ(f.spg->line, 0u);
}

TEST(Spg, ProgrammedBlankLines) {
    Fixture f;
    f.spg->write(kVblankInt, (30u << 16) | 10, 4);
    f.run_lines(kLines);
    EXPECT_EQ(f.vin, std::vector<u64>{10 * kLine});
    EXPECT_EQ(f.vout, std::vector<u64>{30 * kLine});
    EXPECT_EQ(f.hooks, f.vout);
}

TEST(Spg, HorizontalBlankModes) {
    struct Case {
        u32 hblank_int;
        size_t raises;  // in one frame
        u32 first_line;
    };
    const Case cases[] = {
        {0x00002000, kLines, 1},    // mode 2: every line
        {0x00640000, 1, 100},       // mode 0: line 100 only
        {0x00641000, 0, 0},         // mode 1: none
        {0x00643000, 0, 0},         // mode 3: none
    };
    for (const Case& c : cases) {
        Fixture f;
        f.spg->write(kHblankInt, c.hblank_int, 4);
        f.run_lines(kLines);
        ASSERT_EQ(f.hblank.size(), c.raises) << std::hex << c.hblank_int;
        if (c.raises != 0) EXPECT_EQ(f.hblank.front(), c.first_line * kLine);
    }
}

TEST(Spg, LinePeriodFromLoadClockAndInterlace) {
    struct Case {
        bool vclk_div;
        u32 load;
        u32 control;
        u64 period;
    };
    const Case cases[] = {
        {false, 0x01060359, 0, 12711},
        {true, 0x01060359, 0, 6355},
        {true, 0x020C035A, 0, 6362},      // 859 pixels at 27 MHz
        {true, 0x020C035A, 0x10, 3181},   // interlaced: half
        {false, 0x000003FF, 0, 15170},    // 1024 pixels: 204.8e9 does not fit 32 bits
        {false, 0x00000000, 0, 14},       // one pixel
    };
    for (const Case& c : cases) {
        Fixture f;
        f.s.advance_to(1000);
        f.spg->set_vclk_div(c.vclk_div);
        f.spg->write(kControl, c.control, 4);
        f.spg->write(kLoad, c.load, 4);
        ASSERT_EQ(f.spg->line_period, c.period) << std::hex << c.load;  // before running lines on it
        // The write restarts the current line.
        EXPECT_EQ(f.s.next_deadline(), 1000 + c.period) << std::hex << c.load;
        f.run_lines(2);
        EXPECT_EQ(f.s.now, 1000 + 2 * c.period);
    }
    // Reset keeps the pixel clock and starts with its reset line.
    Fixture f;
    f.spg->set_vclk_div(true);
    f.s.advance_to(100);
    f.spg->reset();
    EXPECT_EQ(f.s.next_deadline(), 100u + 6355);
}

TEST(Spg, ChangedLinesPerFrameTakeEffectOnTheNextLine) {
    Fixture f;
    f.run_lines(150);
    EXPECT_EQ(f.spg->line, 150u);
    f.spg->write(kLoad, (100u << 16) | 0x359, 4);
    f.run_lines(1);
    EXPECT_EQ(f.spg->line, 50u);  // (150 + 1) mod 101
    // Frames now wrap after 101 lines.
    const u64 frames = f.spg->frames;
    f.run_lines(51);
    EXPECT_EQ(f.spg->line, 0u);
    EXPECT_EQ(f.spg->frames, frames + 1);
}

TEST(Spg, StatusRegister) {
    Fixture f;
    f.run_lines(5);
    f.spg->field = 1;
    EXPECT_EQ(f.spg->read(kStatus, 4), 0x405u);
    f.spg->field = 0;
    f.run_lines(256);
    EXPECT_EQ(f.spg->line, 261u);
    EXPECT_EQ(f.spg->read(kStatus, 4), 0x2905u);  // in the blank from line 260
    f.run_lines(2);
    EXPECT_EQ(f.spg->read(kStatus, 4), 0x2800u);  // line 0, still in vblank until line 21
    f.run_lines(21);
    EXPECT_EQ(f.spg->read(kStatus, 4), 21u);
    // The blank bit also follows the first blank line without the vblank flag.
    f.spg->write(kVblank, 0x00150010, 4);
    EXPECT_EQ(f.spg->read(kStatus, 4), 21u | (1u << 11));
    // Writes to SPG_STATUS are ignored.
    f.spg->write(kStatus, 0xFFFFFFFF, 4);
    EXPECT_EQ(f.spg->line, 21u);
}

TEST(Spg, InterlaceTogglesTheField) {
    Fixture f;
    f.spg->write(kControl, 0x10, 4);
    std::vector<u32> fields;
    for (int frame = 0; frame < 3; ++frame) {
        f.run_lines(kLines);
        fields.push_back(f.spg->field);
    }
    EXPECT_EQ(fields, (std::vector<u32>{1, 0, 1}));
    EXPECT_EQ(f.s.now, 3 * kLines * (kLine >> 1));  // interlaced lines last half as long
    f.spg->write(kControl, 0, 4);
    f.run_lines(kLines);
    EXPECT_EQ(f.spg->field, 0u);
}

TEST(Spg, RegistersAndReset) {
    Fixture f;
    struct Reg {
        u32 addr;
        u32 reset;
    };
    const Reg regs[] = {{0x005F80C8, 0x031D0000}, {0x005F80CC, 0x00150104}, {0x005F80D0, 0},
                        {0x005F80D4, 0x007E0345}, {0x005F80D8, 0x01060359}, {0x005F80DC, 0x00150104},
                        {0x005F80E0, 0x07F1933F}};
    for (const Reg& r : regs) EXPECT_EQ(f.spg->read(r.addr, 4), r.reset) << std::hex << r.addr;
    for (const Reg& r : regs) {
        f.spg->write(r.addr, 0x0ABCDEF0 ^ r.addr, 4);
        EXPECT_EQ(f.spg->read(r.addr, 4), 0x0ABCDEF0 ^ r.addr) << std::hex << r.addr;
    }
    EXPECT_EQ(f.spg->read(0x005F80CA, 4), 0u);  // misaligned
    EXPECT_EQ(f.spg->read(0x005F80E4, 4), 0u);
    f.run_lines(10);
    f.spg->reset();
    for (const Reg& r : regs) EXPECT_EQ(f.spg->read(r.addr, 4), r.reset) << std::hex << r.addr;
    EXPECT_EQ(f.spg->line, 0u);
    EXPECT_EQ(f.spg->frames, 0u);
    EXPECT_EQ(f.s.next_deadline(), f.s.now + kLine);
    // Destroying the generator disarms its event.
    const int id = f.spg->event;
    f.spg.reset();
    EXPECT_EQ(f.s.deadlines[id], sched::kDisarmed);
}

TEST(Spg, HookThatThrowsEndsTheLine) {
    struct Stop {};
    Fixture f;
    f.spg->vblank_hook = [] { throw Stop{}; };
    f.spg->in_vblank = 1;  // line 21 would end the blank after the hook
    EXPECT_THROW(f.s.advance_to(21 * kLine), Stop);
    EXPECT_EQ(f.spg->line, 21u);
    EXPECT_TRUE(f.holly.raised(holly::Irq::VblankOut));
    EXPECT_EQ(f.spg->in_vblank, 1u);  // the line's later steps did not run
    EXPECT_EQ(f.s.deadlines[f.spg->event], sched::kDisarmed);
}

}  // namespace
}  // namespace orvik::pvr
