/*
 * Runs the guest and decides when it stops. run_body starts the translated or interpreted code;
 * the hooks and the watchdog act during the run and end it by throwing StopRun, which run_body
 * catches to store the reason in RunState. The flag unmapped_reported is shared by unmapped_hook
 * and watchdog_tick, so whichever sees a bad access first reports it and the other stays quiet.
 * Guest code has its own floating-point mode, and run_body puts the host's back before it returns.
 */
#include "driver/run.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "devinterp/devinterp.h"
#include "driver/interrupt.h"
#include "driver/options.h"
#include "driver/report.h"
#include "fenv/fenv.h"
#include "host/extension.h"
#include "maple/bus.h"
#include "maple/controller.h"
#include "system/system.h"

namespace orvik::driver {
namespace {

using ull = unsigned long long;

void print_registers(const sh4::Ctx& c) {
    for (u32 i = 0; i < 16; i += 4) {
        std::fprintf(stderr, "  r%-2u %08x  r%-2u %08x  r%-2u %08x  r%-2u %08x\n", i, c.r[i], i + 1, c.r[i + 1], i + 2,
                     c.r[i + 2], i + 3, c.r[i + 3]);
    }
}

}  // namespace

// Splits the text at commas and reads each piece as NAME@FRAME. A piece without an @ or with a
// name not in kNames is skipped without a message, and empty text gives an empty script.
std::vector<Press> parse_press(std::string_view text) {
    std::vector<Press> out;
    while (true) {
        const size_t comma = text.find(',');
        const std::string_view piece = text.substr(0, comma);
        const size_t at = piece.find('@');
        if (at != std::string_view::npos) {
            const std::string_view name = piece.substr(0, at);
            for (const ButtonName& b : kNames) {
                if (name == b.name) {
                    out.push_back({parse_number(piece.substr(at + 1)), b.bit});
                    break;
                }
            }
        }
        // Without a comma, substr has already taken the whole rest as the last piece.
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

// Merges all presses active in this frame, so overlapping ones are held together. The result is
// inverted because a pressed button is a 0 bit on the controller: no press gives 0xFFFF.
u16 press_buttons(const std::vector<Press>& script, u64 frame) {
    u16 held = 0;
    for (const Press& p : script) {
        // The first test must stay in front: for a press at frame 100, frame 99 would make the
        // unsigned subtraction wrap. The button is held from frame 100 for kPressFrames frames.
        if (frame >= p.frame && frame - p.frame < kPressFrames) held |= p.bits;
    }
    return static_cast<u16>(~held);
}

void vblank_hook(System& system, const std::vector<host::Extension*>& extensions,
                 const std::vector<Press>& script, maple::Controller& pad, maple::Bus& bus) {
    for (host::Extension* e : extensions) e->on_vblank(system);
    // Set before bus.vblank(), so that anything it does with the pad meets this frame's buttons.
    // With no script the pad state is left as it is.
    if (!script.empty()) pad.state.buttons = press_buttons(script, system.spg.frames);
    bus.vblank();
}

void first_data_hook(RunState& state) {
    // Has to be set before the throw, which leaves the function.
    state.ta_data = true;
    throw StopRun(kReasonFirstTa);
}

void unmapped_hook(RunState& state, const System& system, u32 address, u32 size, bool write) {
    // Later accesses return at once, and the guest carries on if the first report came from the
    // watchdog.
    if (state.unmapped_reported) return;
    state.unmapped_reported = true;
    {
        // Called from inside a guest access, in the guest's floating-point mode.
        fenv::HostScope host;
        const sh4::Ctx& c = system.ctx;
        std::fprintf(stderr, "unmapped %s%u of 0x%08x at frame %llu: pc 0x%08x pr 0x%08x r15 0x%08x\n",
                     write ? "write" : "read", size * 8, address, static_cast<ull>(system.spg.frames), c.pc, c.pr,
                     c.r[15]);
        print_registers(c);
        print_guest_backtrace();
    }
    // Thrown once the host scope has closed; run_body resets the floating-point mode after
    // catching it.
    throw StopRun(kReasonUnmapped);
}

// Prints the write and returns, so unlike the two hooks above it does not end the run.
void watch_hook(const System& system, u32 address, u32 value, u32 size) {
    fenv::HostScope host;
    const sh4::Ctx& c = system.ctx;
    std::fprintf(stderr, "watch: write%u 0x%08x = 0x%08x at pc 0x%08x pr 0x%08x r15 0x%08x frame %llu\n", size * 8,
                 address, value, c.pc, c.pr, c.r[15], static_cast<ull>(system.spg.frames));
}

// Runs as a scheduler event: logs the write hash, reports the first unmapped access, then checks
// for a signal, the frame limit and the time limit. The order decides the reason when several
// apply at once, so a signal wins over a limit.
void watchdog_tick(RunState& state, System& system, u64 now) {
    const u64 frame = system.spg.frames;
    // At most one line per frame, however many ticks fall into it. Frames that pass between two
    // ticks get no line.
    if (state.write_hash != nullptr && frame != state.last_hash_frame) {
        state.last_hash_frame = frame;
        std::fprintf(state.write_hash, "%llu %llu %016llx %llu\n", static_cast<ull>(frame), static_cast<ull>(now),
                     static_cast<ull>(system.memory.write_hash), static_cast<ull>(system.memory.write_count));
    }
    const mem::FaultLog& faults = system.memory.faults;
    if (!state.unmapped_reported && faults.total > 0) {
        state.unmapped_reported = true;
        // These are the registers at this tick, not at the access, which may lie up to a period
        // back; hence the wording "by frame".
        const sh4::Ctx& c = system.ctx;
        std::fprintf(stderr, "first unmapped access by frame %llu (%.3f guest s): pc 0x%08x pr 0x%08x r15 0x%08x\n",
                     static_cast<ull>(frame), static_cast<double>(now) / kCyclesPerSecond, c.pc, c.pr, c.r[15]);
        print_registers(c);
        const std::vector<mem::FaultRecord> records = faults.records();
        for (size_t i = 0; i < records.size() && i < 8; ++i) {
            const mem::FaultRecord& r = records[i];
            std::fprintf(stderr, "  %s%u 0x%08x x%llu\n", r.write ? "write" : "read", r.size, r.addr,
                         static_cast<ull>(r.count));
        }
        if (state.stop_on_unmapped) throw StopRun(kReasonUnmapped);
    }
    if (const int sig = interrupt_signal(); sig != 0) {
        state.signal = sig;
        throw StopRun(kReasonInterrupted);
    }
    // Zero means no limit, here and for the seconds.
    if (state.max_frames != 0 && frame >= state.max_frames) throw StopRun(kReasonFrameLimit);
    if (state.max_seconds != 0 && now / kCyclesPerSecond >= state.max_seconds) throw StopRun(kReasonTimeLimit);
    // Asks for the next tick. The throws above skip this, so a stopped run leaves no new request.
    system.scheduler.request(state.watchdog_event, state.watchdog_period);
}

// Runs the guest to its end and turns each way of ending into state. A plain return from the entry
// leaves reason as the caller set it, StopRun replaces the reason but not the status, and other
// standard exceptions also set status to 1.
void run_body(RunState& state, const Options& options, System& system, u32 entry_address, sh4::EntryFn entry) {
    if (!options.profile.empty()) std::printf("profile: --profile is only implemented on Windows so far\n");
    try {
        system.apply_guest_fp_mode();
        if (options.interpret) {
            system.interpret_handlers = 1;
            system.ctx.pc = entry_address;
            // The entry's return address, where the boot set-up left PR: a
            // return from the entry ends the run there, as it does when the
            // translated entry function returns, instead of running on into
            // the boot ROM's code.
            const u32 entry_return = system.ctx.pr;
            devinterp::Options o;
            o.native_everywhere = 0;
            o.native_lo = System::kBiosHooksLo;
            o.native_hi = System::kBiosHooksHi;
            o.catch_nonlocal = 0;
            o.instruction_budget = 0;
            // A non-local return leaves the interpreter as an exception carrying the address to go
            // on from, so the interpreter is entered again there. Address 0 ends the run, as does
            // a normal return.
            for (;;) {
                try {
                    devinterp::run(system.ctx, system.memory, entry_return, o, nullptr);
                    break;
                } catch (const sh4::NonLocalReturn& e) {
                    if (e.pc == 0) break;
                    system.ctx.pc = e.pc;
                }
            }
        } else {
            sh4::run_guest(system.ctx, system.memory, entry);
        }
    } catch (const StopRun& stop) {
        state.reason = stop.reason;
    } catch (const std::exception& e) {
        // Done before the message is printed, since the exception may have come out of guest code
        // with the guest's mode still set.
        fenv::reset_host();
        state.reason = kReasonFault;
        std::fprintf(stderr, "fault: %s (hooks at fault: %p, system: %p)\n", e.what(),
                     static_cast<void*>(sh4::hooks()), static_cast<void*>(&system));
        state.status = 1;
    }
    fenv::reset_host();
}

// Lists host time per scheduler event and for rendering, longest first, and gives what is left of
// elapsed to the guest code. An event that took 0.5 s of a 2 s run shows as 25.0%.
void print_host_profile(const System& system, double elapsed, double render_seconds, u64 render_calls) {
    struct Row {
        std::string name;
        double seconds;
        u64 calls;
    };
    std::vector<Row> rows;
    for (const sched::Scheduler::Event& e : system.scheduler.events) {
        // Events that never ran are left out; host_ns is in nanoseconds.
        if (e.calls > 0) rows.push_back({e.name, static_cast<double>(e.host_ns) / 1e9, e.calls});
    }
    if (render_calls > 0) rows.push_back({"pvr render (TA list -> GPU)", render_seconds, render_calls});
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.seconds > b.seconds; });
    std::printf("host profile (%.2f s):\n", elapsed);
    double sum = 0;
    for (const Row& r : rows) {
        std::printf("  %6.1f%%  %8.3f s  %10llu calls  %s\n", 100.0 * r.seconds / elapsed, r.seconds,
                    static_cast<ull>(r.calls), r.name.c_str());
        sum += r.seconds;
    }
    // The remainder is calculated, not measured, so time that no row accounts for ends up here.
    const double rest = elapsed - sum;
    std::printf("  %6.1f%%  %8.3f s  %10s        guest code, interrupts, HLE (the rest)\n", 100.0 * rest / elapsed, rest,
                "");
}

}  // namespace orvik::driver
