/*
 * Connects the replay checker to a run: option values and pointers into the System go into the
 * checker, ReplayInstall registers it through set_replay, and the counters it gathered are printed
 * at the end. configure_replay has to come before ReplayInstall, whose opening message reads
 * wanted_functions and self_check. An empty wanted_functions list is announced as every function.
 */
#include "driver/replay_check.h"

#include <memory>

#include "driver/options.h"
#include "system/system.h"

namespace orvik::driver {

using ull = unsigned long long;

std::vector<u32> parse_address_list(std::string_view text) {
    const std::vector<u64> numbers = parse_number_list(text);
    // The braces pick the iterator-pair constructor, because the iterators do not convert to u32;
    // each u64 keeps its low 32 bits.
    return {numbers.begin(), numbers.end()};
}

void configure_replay(devinterp::Replay& checker, const Options& options, System& system) {
    checker.wanted_functions = parse_address_list(options.replay_only);
    checker.self_check = options.replay_self_check ? 1 : 0;
    checker.verbose = 1;
    checker.ctx = &system.ctx;
    checker.memory = &system.memory;
    checker.interrupt_counter = &system.interrupts;
    // Both lambdas hold this one object, so it lives as long as either callback does, well after
    // this function returns. A later save overwrites the earlier one: saves do not nest.
    auto kept = std::make_shared<System::Bookkeeping>();
    checker.save_machine = [&system, kept] { *kept = system.bookkeeping(); };
    checker.restore_machine = [&system, kept] { system.restore(*kept); };
}

ReplayInstall::ReplayInstall(devinterp::Replay& checker, std::FILE* out) : checker_(&checker) {
    devinterp::set_replay(&checker);
    std::fprintf(out, "replay: comparing %s against %s\n",
                 checker.wanted_functions.empty() ? "every function" : "the named functions",
                 checker.self_check != 0 ? "the translated code again (self-check)" : "the interpreter");
}

void ReplayInstall::remove() {
    // Clears the registration only while it is still this checker's, so one installed later stays.
    // With checker_ null, the destructor does nothing after an explicit remove().
    if (checker_ != nullptr && devinterp::replay() == checker_) devinterp::set_replay(nullptr);
    checker_ = nullptr;
}

void print_replay_summary(const devinterp::Replay& c, std::FILE* out) {
    std::fprintf(out,
                 "replay: %llu calls compared, %llu skipped (device writes %llu, interrupts %llu, non-local returns "
                 "%llu, too long %llu), %zu disagreements\n",
                 static_cast<ull>(c.compared), static_cast<ull>(c.skipped()), static_cast<ull>(c.skipped_device),
                 static_cast<ull>(c.skipped_interrupt), static_cast<ull>(c.skipped_nonlocal),
                 static_cast<ull>(c.skipped_too_long), c.disagreements.size());
    std::fprintf(out, "replay: %llu calls entered in a floating-point mode the emitter did not compile for, in %zu functions\n",
                 static_cast<ull>(c.wrong_mode_calls), c.wrong_mode_functions.size());
    for (const u32 f : c.wrong_mode_functions) std::fprintf(out, "  fn_%08x\n", f);
    for (const devinterp::Replay::Disagreement& d : c.disagreements) {
        std::fprintf(out, "  fn_%08x: %s\n", d.function, d.text.c_str());
    }
}

}  // namespace orvik::driver
