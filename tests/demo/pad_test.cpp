// The demo's pad phase on a console, translated, the pad on port A set at
// every vertical blank as the run driver's input sets it: what each change
// prints, where the d-pad and the stick put the marker in the display list,
// what button A asks of the vibration pack, and how X and Y keep a counter
// on the memory card, as the card's image shows it; and the pad, the pack or
// the card missing, the card's block taken by another file, a card that
// cannot save.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/demo/console.h"
#include "tests/demo/expected.h"
#include "tests/gdrom/disc_fixture.h"

namespace orvik::test {
namespace {

// The pad held in one state over a span of vertical blanks (counted as the
// run driver counts them for --press).
struct Hold {
    u64 from = 0;
    u64 frames = 0;
    maple::ControllerState state;
};

maple::ControllerState buttons(u16 held) {
    maple::ControllerState s;
    s.buttons = static_cast<u16>(~held);
    return s;
}

maple::ControllerState stick(u8 x, u8 y, u8 lt = 0, u8 rt = 0) {
    maple::ControllerState s;
    s.x = x;
    s.y = y;
    s.lt = lt;
    s.rt = rt;
    return s;
}

// The first vertical blank a script uses: well inside the frame loop.
constexpr u64 kFirst = 20;

class PadRun {
public:
    Console c;
    std::vector<Hold> script;
    u64 vblanks = 60;
    std::function<void(u64)> also;  // at each vertical blank, after the script

    // Runs the scene entry for its vblanks, the script setting the pad.
    void run() {
        c.frame_budget = vblanks;
        c.each_vblank = [this] {
            const u64 v = c.sys.spg.frames;
            if (c.pad != nullptr) {
                c.pad->state = maple::ControllerState{};
                for (const Hold& h : script) {
                    if (v >= h.from && v - h.from < h.frames) c.pad->state = h.state;
                }
            }
            if (also) also(v);
        };
        c.boot(demo_file("demo.gdi"), DEMO_ENTRY_SCENE);
        EXPECT_FALSE(c.until_quiet([&] { c.run_translated(DEMO_ENTRY_SCENE); }));
        EXPECT_EQ(c.sys.memory.faults.total, 0u) << c.sys.memory.faults.format();
    }
    std::string lines() const { return pad_lines(c.serial.text); }
};

// The marker's corners in the display list the tile accelerator took last,
// as (x, y) of its top left vertex.
std::pair<f32, f32> marker_in_list(Console& c) {
    const std::vector<u32> words = c.core.ta.words();
    const size_t v = size_t{kMarkerVertexUnit} * 8;
    if (words.size() < v + 8) return {-1, -1};
    return {std::bit_cast<f32>(words[v + 1]), std::bit_cast<f32>(words[v + 2])};
}

std::string fcoord(f32 v) { return std::to_string(static_cast<int>(v)); }

TEST(DemoPad, TheDpadAndTheStickMoveTheMarker) {
    PadRun r;
    // Right for 8 frames, then down and left together for 3; the stick
    // full right for 5 with the left trigger half in; the stick full up
    // for 3 with the right trigger in.
    r.script = {{kFirst, 8, buttons(maple::kButtonRight)},
                {kFirst + 8, 3, buttons(maple::kButtonDown | maple::kButtonLeft)},
                {kFirst + 11, 5, stick(255, 128, 128, 0)},
                {kFirst + 16, 3, stick(128, 0, 0, 255)}};
    r.run();
    EXPECT_EQ(r.lines(), "pad: F+0: right, triggers 0 0, stick 128 128, marker at 320 240\n"
                         "pad: F+8: down left, triggers 0 0, stick 128 128, marker at 352 240\n"
                         "pad: F+11: no buttons, triggers 128 0, stick 255 128, marker at 340 252\n"
                         "pad: F+16: no buttons, triggers 0 255, stick 128 0, marker at 375 252\n"
                         "pad: F+19: no buttons, triggers 0 0, stick 128 128, marker at 375 228\n");
    // The scene draws it there: in the marker's state and in the last list.
    EXPECT_EQ(r.c.word(STATE_PAD + PAD_X), 375u);
    EXPECT_EQ(r.c.word(STATE_PAD + PAD_Y), 228u);
    const std::pair<f32, f32> corner = marker_in_list(r.c);
    EXPECT_EQ(corner.first, 375.0f - MARKER_HALF) << fcoord(corner.first);
    EXPECT_EQ(corner.second, 228.0f - MARKER_HALF) << fcoord(corner.second);
    // A poll a frame, each the bus answered.
    EXPECT_EQ(r.c.pad->polls, r.c.word(STATE_PAD + PAD_POLLS));
    EXPECT_GT(r.c.pad->polls, 40u);
    EXPECT_EQ(r.c.word(STATE_PAD + PAD_LATE), 0u);
    EXPECT_EQ(r.c.bus.empty_port_frames, 1u) << "slot 0, empty, asked once";
}

TEST(DemoPad, TheMarkerStaysOnTheScreen) {
    PadRun r;
    // The stick to the top left corner for long enough to leave the screen,
    // then the d-pad to the bottom right.
    r.vblanks = 270;
    r.script = {{kFirst, 60, stick(0, 0)}, {kFirst + 60, 170, buttons(maple::kButtonDown | maple::kButtonRight)}};
    r.run();
    EXPECT_EQ(r.lines(), "pad: F+0: no buttons, triggers 0 0, stick 0 0, marker at 320 240\n"
                         "pad: F+60: down right, triggers 0 0, stick 128 128, marker at " +
                             dec_text(MARKER_HALF) + " " + dec_text(MARKER_HALF) +
                             "\n"
                             "pad: F+230: no buttons, triggers 0 0, stick 128 128, marker at " +
                             dec_text(640 - MARKER_HALF) + " " + dec_text(480 - MARKER_HALF) + "\n");
}

TEST(DemoPad, ButtonARunsTheVibrationPackWhileItIsHeld) {
    PadRun r;
    r.script = {{kFirst, 4, buttons(maple::kButtonA)}};
    r.run();
    EXPECT_EQ(r.lines(), "pad: F+0: a, triggers 0 0, stick 128 128, marker at 320 240\n"
                         "vibration: on\n"
                         "pad: F+4: no buttons, triggers 0 0, stick 128 128, marker at 320 240\n"
                         "vibration: off\n");
    // Full power until the pack's own limit, then nothing.
    const std::vector<std::pair<float, u32>> want = {{1.0f, 5000u}, {0.0f, 0u}};
    EXPECT_EQ(r.c.rumbles, want);
    EXPECT_EQ(r.c.bus.frames_by_command[maple::kCmdSetCondition], 2u);
}

TEST(DemoPad, WhatIsMissingIsSaid) {
    // No vibration pack, no card: A and X and Y say so.
    PadRun r;
    r.c.bus.attach_expansion(0, 1, nullptr);
    r.c.vibration = nullptr;
    r.script = {{kFirst, 2, buttons(maple::kButtonA | maple::kButtonX | maple::kButtonY)}};
    r.run();
    EXPECT_NE(r.c.serial.text.find("\nmaple: port A: Dreamcast Controller; its slot 0: nothing; its slot 1: nothing\n"),
              std::string::npos)
        << r.c.serial.text;
    EXPECT_EQ(r.lines(), "pad: F+0: a x y, triggers 0 0, stick 128 128, marker at 320 240\n"
                         "vibration: no vibration pack on port A\n"
                         "card: no memory card on port A\n"
                         "card: no memory card on port A\n"
                         "pad: F+2: no buttons, triggers 0 0, stick 128 128, marker at 320 240\n");
    EXPECT_EQ(r.c.bus.frames_by_command[maple::kCmdSetCondition], 0u);
}

TEST(DemoPad, AControllerThatGoesAndComesBack) {
    // The pad taken out at one vertical blank, and one with B held put in
    // three later.
    PadRun r;
    r.script = {{kFirst + 3, 10, buttons(maple::kButtonB)}};
    r.also = [&r](u64 v) {
        if (v == kFirst) {
            r.c.bus.attach(0, nullptr);
            r.c.pad = nullptr;
        }
        if (v == kFirst + 3) {
            auto pad = std::make_unique<maple::Controller>();
            pad->state = buttons(maple::kButtonB);
            r.c.pad = pad.get();
            r.c.bus.attach(0, std::move(pad));
        }
    };
    r.run();
    EXPECT_EQ(r.lines(), "pad: F+0: no controller on port A\n"
                         "pad: F+3: b, triggers 0 0, stick 128 128, marker at 320 240\n"
                         "pad: F+13: no buttons, triggers 0 0, stick 128 128, marker at 320 240\n");
}

// ---- the memory card ----

constexpr u32 kSaveBlock = 199;
constexpr u32 kFatBlock = 254;

u16 fat_entry(const maple::MemoryCard& card, u32 block) {
    const u8* p = card.image.data() + kFatBlock * maple::MemoryCard::kBlockSize + 2 * block;
    return static_cast<u16>(p[0] | p[1] << 8);
}

// The counter a card image holds in the demo's block: the mark, the value
// and its complement; -1 for none.
long long counter_in(const std::vector<u8>& image) {
    if (image.size() != maple::MemoryCard::kImageSize) return -1;
    const u8* p = image.data() + kSaveBlock * maple::MemoryCard::kBlockSize;
    if (std::memcmp(p, "ORVIK DEMO COUNT", 16) != 0) return -1;
    u32 value;
    u32 check;
    std::memcpy(&value, p + 16, 4);
    std::memcpy(&check, p + 20, 4);
    return check == ~value ? value : -1;
}

std::vector<u8> image_of(const maple::MemoryCard& card) { return {card.image.begin(), card.image.end()}; }

class DemoCard : public ::testing::Test {
protected:
    TempDir dir_{::testing::UnitTest::GetInstance()->current_test_info()->name()};

    // A formatted card with its file, in slot 0 of a run's port A.
    maple::MemoryCard* card_for(PadRun& r, const std::string& file = "card.bin") {
        auto card = std::make_unique<maple::MemoryCard>();
        card->format();
        if (!file.empty()) EXPECT_TRUE(card->create_as(dir_ / file)) << card->error;
        return r.c.insert_card(std::move(card));
    }
};

TEST_F(DemoCard, XSavesTheCounterAndYReadsItBack) {
    PadRun r;
    maple::MemoryCard* card = card_for(r);
    // Y on an empty card, X twice (the second while the first is saved: the
    // card is busy), Y again, X again.
    r.vblanks = 90;
    r.script = {{kFirst, 2, buttons(maple::kButtonY)},
                {kFirst + 4, 2, buttons(maple::kButtonX)},
                {kFirst + 10, 1, buttons(maple::kButtonX)},
                {kFirst + 12, 1, buttons(maple::kButtonX)},
                {kFirst + 20, 2, buttons(maple::kButtonY)}};
    r.run();
    EXPECT_NE(r.c.serial.text.find("\nmaple: port A: Dreamcast Controller; its slot 0: Visual Memory; its slot 1: "
                                   "Puru Puru Pack\ncard: 200 user blocks, the FAT in block 254; the counter goes in "
                                   "block 199\n"),
              std::string::npos)
        << r.c.serial.text;
    EXPECT_EQ(r.lines(), "pad: F+0: y, triggers 0 0, stick 128 128, marker at 320 240\n"
                         "card: block 199 holds no counter\n"
                         "pad: F+2: no buttons, triggers 0 0, stick 128 128, marker at 320 240\n"
                         "pad: F+4: x, triggers 0 0, stick 128 128, marker at 320 240\n"
                         // The replies of a frame's transfer come before its change.
                         "card: counter 1 saved in block 199\n"
                         "pad: F+6: no buttons, triggers 0 0, stick 128 128, marker at 320 240\n"
                         // The second save finds the block used and reads it to see whose it is.
                         "pad: F+10: x, triggers 0 0, stick 128 128, marker at 320 240\n"
                         "pad: F+11: no buttons, triggers 0 0, stick 128 128, marker at 320 240\n"
                         "pad: F+12: x, triggers 0 0, stick 128 128, marker at 320 240\n"
                         "card: busy\n"
                         "card: counter 2 saved in block 199\n"
                         "pad: F+13: no buttons, triggers 0 0, stick 128 128, marker at 320 240\n"
                         "pad: F+20: y, triggers 0 0, stick 128 128, marker at 320 240\n"
                         "card: counter 2 read back from block 199\n"
                         "pad: F+22: no buttons, triggers 0 0, stick 128 128, marker at 320 240\n");
    // The block is the counter's in the FAT, a chain of its own; the file
    // holds what the card holds.
    EXPECT_EQ(counter_in(image_of(*card)), 2);
    EXPECT_EQ(fat_entry(*card, kSaveBlock), 0xFFFA);
    EXPECT_EQ(fat_entry(*card, kSaveBlock - 1), 0xFFFC);
    EXPECT_EQ(fat_entry(*card, kSaveBlock + 1), 0xFFFC);
    EXPECT_EQ(fat_entry(*card, 241), 0xFFFA) << "the directory's chain kept";
    EXPECT_TRUE(card->flush()) << card->error;
    EXPECT_EQ(read_file(dir_ / "card.bin"), image_of(*card));
    EXPECT_EQ(card->block_writes, 4u);
    EXPECT_EQ(card->block_reads, 5u) << "two reads of the counter, the FAT twice, the block once";
}

TEST_F(DemoCard, ABlockOfAnotherFileIsNeverWrittenOver) {
    struct Case {
        const char* name;
        u16 entry;  // the block's FAT entry
    };
    for (const Case& k : {Case{"the last block of another file", 0xFFFA}, Case{"inside another file's chain", 198}}) {
        SCOPED_TRACE(k.name);
        PadRun r;
        maple::MemoryCard* card = card_for(r, std::to_string(k.entry) + ".bin");
        u8* fat = card->image.data() + kFatBlock * maple::MemoryCard::kBlockSize + 2 * kSaveBlock;
        fat[0] = static_cast<u8>(k.entry);
        fat[1] = static_cast<u8>(k.entry >> 8);
        constexpr size_t kBytes = maple::MemoryCard::kBlockSize;
        std::memset(card->image.data() + kSaveBlock * kBytes, 0x11, kBytes);
        const std::vector<u8> before = image_of(*card);
        r.script = {{kFirst, 2, buttons(maple::kButtonX)}};
        r.run();
        EXPECT_NE(r.c.serial.text.find("\ncard: block 199 belongs to another file; the counter is not saved\n"),
                  std::string::npos)
            << r.c.serial.text;
        EXPECT_EQ(image_of(*card), before);
        EXPECT_EQ(card->block_writes, 0u);
    }
}

// Media information naming more user blocks than the card has: the card is
// left alone.
TEST_F(DemoCard, ACardWithAnImpossibleLayoutIsNotUsed) {
    PadRun r;
    maple::MemoryCard* card = card_for(r);
    u8* users = card->image.data() + 255 * maple::MemoryCard::kBlockSize + 0x50;
    users[0] = 300 & 0xFF;
    users[1] = 300 >> 8;
    const std::vector<u8> before = image_of(*card);
    r.script = {{kFirst, 2, buttons(maple::kButtonX)}};
    r.run();
    EXPECT_NE(r.c.serial.text.find("\ncard: no media information; the card is not used\n"), std::string::npos)
        << r.c.serial.text;
    EXPECT_NE(r.lines().find("\ncard: no memory card on port A\n"), std::string::npos) << r.lines();
    EXPECT_EQ(image_of(*card), before);
    EXPECT_EQ(card->block_reads + card->block_writes, 0u);
}

TEST_F(DemoCard, ACardThatCannotSaveSaysSo) {
    PadRun r;
    maple::MemoryCard* card = card_for(r, "");  // no image file
    r.script = {{kFirst, 2, buttons(maple::kButtonX)}};
    r.run();
    EXPECT_NE(r.c.serial.text.find("\ncard: the card answered fb to the save\n"), std::string::npos) << r.c.serial.text;
    EXPECT_EQ(r.c.serial.text.find("saved in block"), std::string::npos);
    EXPECT_EQ(r.c.word(STATE_PAD + PAD_COUNTER), 0u);
    // The card's image took the bytes all the same (a card's own way), and
    // the card is free for another try.
    EXPECT_EQ(counter_in(image_of(*card)), 1);
    EXPECT_EQ(r.c.word(STATE_PAD + PAD_CARD_STEP), 0u);
}

}  // namespace
}  // namespace orvik::test
