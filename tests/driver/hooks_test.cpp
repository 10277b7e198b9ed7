// The run driver's small pieces: the button script, the watchdog's limits
// and the serial port capture.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/interrupt.h"
#include "driver/run.h"
#include "driver/serial.h"
#include "system/system.h"

namespace orvik::driver {
namespace {

TEST(PressScript, ParsesNamesAndFrames) {
    struct Case {
        const char* text;
        std::vector<std::pair<u64, u16>> want;
    };
    // Each pair is a frame and the button's bit, in the order of the text and not sorted by frame.
    // Frame numbers take their base from the prefix: 0x10 is frame 16 and 010 is frame 8.
    const Case cases[] = {
        {"a@10,start@100", {{10, 0x0004}, {100, 0x0008}}},
        {"c@1,b@2,x@0x10,y@010,z@3,up@4,down@5,left@6,right@7", {{1, 0x0001}, {2, 0x0002}, {16, 0x0400}, {8, 0x0200},
                                                                 {3, 0x0100}, {4, 0x0010}, {5, 0x0020}, {6, 0x0040},
                                                                 {7, 0x0080}}},
        {"A@10,Start@3,a10,@4,select@2", {}},  // names are exact; a piece needs "@"
        {"a@", {{0, 0x0004}}},                 // no digits: frame 0
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<Press> got = parse_press(c.text);
        // The loop below indexes c.want by the length of got, so a different length has to end the
        // test here.
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].frame, c.want[i].first);
            EXPECT_EQ(got[i].bits, c.want[i].second);
        }
    }
}

TEST(PressScript, HoldsEachButtonForEightFrames) {
    const std::vector<Press> script = parse_press("a@10,start@14");
    // A held button is a cleared bit, and 0xFFFF means none held. "a" clears 0x0004 in frames 10
    // to 17 and start clears 0x0008 in frames 14 to 21, so frame 14 gives 0xFFF3 and frame 18 only
    // 0xFFF7.
    EXPECT_EQ(press_buttons(script, 9), 0xFFFF);
    EXPECT_EQ(press_buttons(script, 10), 0xFFFB);
    EXPECT_EQ(press_buttons(script, 14), 0xFFF3);  // both held
    EXPECT_EQ(press_buttons(script, 17), 0xFFF3);
    EXPECT_EQ(press_buttons(script, 18), 0xFFF7);
    EXPECT_EQ(press_buttons(script, 22), 0xFFFF);
    // A frame near the largest number does not wrap into holding early.
    const std::vector<Press> late = {{~u64{0} - 2, 0x0004}};
    // The press starts at 2^64 - 3. Frame 0 minus that wraps to 3, which a bare test for a
    // distance below 8 would take as held. The start plus 8 wraps to 5, which must not end the
    // press before the largest frame.
    EXPECT_EQ(press_buttons(late, 0), 0xFFFF);
    EXPECT_EQ(press_buttons(late, ~u64{0}), 0xFFFB);
}

// Runs one watchdog tick at the given frame count and guest time, and turns a StopRun into its
// reason; null means the run goes on. The pointer is used after the exception is gone, so the
// reason must be text that stays, such as a literal.
const char* tick(System& system, RunState& state, u64 frames, u64 now) {
    system.spg.frames = frames;
    try {
        watchdog_tick(state, system, now);
    } catch (const StopRun& stop) {
        return stop.reason;
    }
    return nullptr;
}

TEST(Watchdog, LimitsAndTheirOrder) {
    System system;
    RunState state;
    // The watchdog arms this event again on each tick that goes on, so it must be registered
    // first. Its callback is empty because the tests call watchdog_tick themselves.
    state.watchdog_event = system.scheduler.add("watchdog", [](u64, u64) {});
    state.watchdog_period = 12711;
    state.max_frames = 5;
    state.max_seconds = 2;
    // Two seconds are 400000000 units of guest time; one unit less still runs on, and reaching the
    // limit exactly stops the run.
    EXPECT_EQ(tick(system, state, 4, 399999999), nullptr);
    // The deadline is one bare period; the 399999999 passed as now does not enter into it.
    EXPECT_EQ(system.scheduler.deadlines[state.watchdog_event], 12711u);  // re-armed
    EXPECT_STREQ(tick(system, state, 4, 400000000), "time limit");
    EXPECT_STREQ(tick(system, state, 5, 0), "frame limit");
    EXPECT_STREQ(tick(system, state, 5, 400000000), "frame limit");  // both met: the frame limit
    // Zero switches a limit off, so even the largest time does not stop the run.
    state.max_frames = 0;
    state.max_seconds = 0;
    EXPECT_EQ(tick(system, state, 1000, ~u64{0}), nullptr);  // no limits
}

TEST(Watchdog, FirstUnmappedAccessIsReportedOnce) {
    System system;
    RunState state;
    state.watchdog_event = system.scheduler.add("watchdog", [](u64, u64) {});
    system.memory.faults.record(0x14000000, 4, false);
    testing::internal::CaptureStderr();
    EXPECT_EQ(tick(system, state, 0, 100), nullptr);
    EXPECT_EQ(tick(system, state, 1, 200), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 matches only at the start of the text, so nothing may be printed
    // before the report.
    EXPECT_EQ(err.rfind("first unmapped access by frame 0 (0.000 guest s): pc 0x", 0), 0u) << err;
    EXPECT_NE(err.find("\n  read4 0x14000000 x1\n"), std::string::npos) << err;
    // Searching from position 1 skips the report at the start and would find a second one, printed
    // by the second tick.
    EXPECT_EQ(err.find("first unmapped", 1), std::string::npos);
    EXPECT_TRUE(state.unmapped_reported);

    // The fault is still recorded in system.memory, but whether it was reported is kept in
    // RunState, so a new state meets it as the first again.
    RunState stopping;
    stopping.stop_on_unmapped = true;
    stopping.watchdog_event = state.watchdog_event;
    testing::internal::CaptureStderr();
    EXPECT_STREQ(tick(system, stopping, 0, 100), "first unmapped memory access");
    testing::internal::GetCapturedStderr();
}

// A signal is only recorded by its handler; the watchdog's next tick stops
// the run with it, after the tick's write-hash line and before the limits.
TEST(Watchdog, ASignalStopsTheRunAtTheNextTick) {
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        System system;
        RunState state;
        state.watchdog_event = system.scheduler.add("watchdog", [](u64, u64) {});
        state.max_frames = 5;
        const InterruptHandlers handlers;
        // In the second round this also shows that the SIGINT recorded in the first is no longer
        // there.
        EXPECT_EQ(interrupt_signal(), 0);
        EXPECT_EQ(tick(system, state, 0, 100), nullptr);
        ASSERT_EQ(std::raise(sig), 0);  // the process goes on
        EXPECT_EQ(interrupt_signal(), sig);
        // Frame 5 meets max_frames as well, so this reason shows that the signal is looked at
        // before the limits.
        EXPECT_STREQ(tick(system, state, 5, 200), "interrupted");
        EXPECT_EQ(state.signal, sig);
    }
    // Gone with the handlers: the dispositions before them are back.
    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    // With a null new action sigaction only reports the current one.
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(InterruptHandlersDeathTest, ASecondSignalEndsTheProcessAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int sig : {SIGINT, SIGTERM}) {
        // The first raise is only recorded and the second must kill the child by that signal.
        // Reaching _Exit(0) would be a normal exit, which KilledBySignal does not accept.
        EXPECT_EXIT(
            {
                const InterruptHandlers handlers;
                std::raise(sig);
                std::raise(sig);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(sig), "");
    }
}

TEST(SerialCapture, KeepsTransmittedBytes) {
    SerialCapture serial;
    EXPECT_EQ(serial.read(0xFFE80010, 2), 0x60u);  // transmission ended, FIFO empty
    EXPECT_EQ(serial.read(0xFFE8000C, 1), 0u);
    serial.write(0xFFE8000C, 0x141, 1);  // the low 8 bits
    serial.write(0xFFE80010, 0x42, 2);   // not the transmit FIFO
    serial.write(0xFFE8000C, 0, 1);
    // The length is given because a string built from the literal alone would end at the zero
    // byte. 0x141 is stored as 0x41, "A", and the 0x42 sent to the other register must not appear.
    EXPECT_EQ(serial.output, std::string("A\0", 2));
}

}  // namespace
}  // namespace orvik::driver
