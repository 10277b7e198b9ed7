#include "devinterp/replay.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "base/hex.h"
#include "devinterp/devinterp.h"
#include "fenv/fenv.h"
#include "sh4/abi_bare.h"

namespace orvik::devinterp {
namespace {

using ull = unsigned long long;

// The hooks of the second run: a poll only disarms the deadline again (an
// SR write that changes BL or the mask zeroes it), so no scheduler event
// fires and no interrupt is delivered; everything else goes to the hooks that
// were installed.
class QuietPolls final : public sh4::Hooks {
public:
    explicit QuietPolls(sh4::Hooks& inner) : inner_(inner) {}
    void on_poll(sh4::Ctx& c, Memory&) override { c.deadline = sh4::kNever; }
    void on_trapa(sh4::Ctx& c, Memory& m, u32 imm) override { inner_.on_trapa(c, m, imm); }
    bool on_rte(sh4::Ctx& c, Memory& m) override { return inner_.on_rte(c, m); }
    void on_untranslated(sh4::Ctx& c, Memory& m, u32 target) override { inner_.on_untranslated(c, m, target); }
    void on_resume(sh4::Ctx& c, Memory& m, u32 pc) override { inner_.on_resume(c, m, pc); }
    bool in_exception_frame() const override { return inner_.in_exception_frame(); }

private:
    sh4::Hooks& inner_;
};

// For the length of the second run: polls disarmed, no catch-up of the
// devices before a register access (it would fire due events), the store
// notes (write hash, write log, watched range) and the unmapped-access hook
// (which may stop the run) quiet. All of it is put back at the end, however
// the run ends.
class QuietRun {
public:
    explicit QuietRun(mem::DcMemory& m)
        : m_(m),
          pre_(std::move(m.pre_device_access)),
          unmapped_(std::move(m.on_unmapped)),
          hash_on_(m.write_hash_on),
          watch_lo_(m.watch_lo),
          watch_hi_(m.watch_hi),
          hooks_(sh4::hooks()) {
        m.pre_device_access = nullptr;
        m.on_unmapped = nullptr;
        m.write_hash_on = false;
        m.watch_lo = 1;
        m.watch_hi = 0;
        m.refresh_fast_path();
        if (hooks_ != nullptr) {
            polls_.emplace(*hooks_);
            sh4::set_hooks(&*polls_);
        }
    }
    ~QuietRun() {
        sh4::set_hooks(hooks_);
        m_.pre_device_access = std::move(pre_);
        m_.on_unmapped = std::move(unmapped_);
        m_.write_hash_on = hash_on_;
        m_.watch_lo = watch_lo_;
        m_.watch_hi = watch_hi_;
        m_.refresh_fast_path();
    }
    QuietRun(const QuietRun&) = delete;
    QuietRun& operator=(const QuietRun&) = delete;

private:
    mem::DcMemory& m_;
    std::function<void()> pre_;
    std::function<void(u32, u32, bool)> unmapped_;
    bool hash_on_;
    u32 watch_lo_;
    u32 watch_hi_;
    sh4::Hooks* hooks_;
    std::optional<QuietPolls> polls_;
};

}  // namespace

void set_replay(Replay* checker) { detail::installed_replay = checker; }

void replay_enter(Replay& checker, u32 function, u32 flags) noexcept { checker.enter(function, flags); }
void replay_exit(Replay& checker, u32 function) noexcept { checker.exit(function); }
void replay_unwound(Replay& checker, u32 function) noexcept { checker.unwound(function); }

bool Replay::wanted(u32 function) const {
    return wanted_functions.empty() ||
           std::find(wanted_functions.begin(), wanted_functions.end(), function) != wanted_functions.end();
}

void Replay::enter(u32 function, u32 flags) {
    if (ctx == nullptr || memory == nullptr) return;
    if (flags != 0 && busy == 0) {
        const u32 pr = (ctx->fpscr >> 19) & 1;
        const u32 sz = (ctx->fpscr >> 20) & 1;
        const u32 want_pr = (flags >> 1) & 1;
        const u32 want_sz = (flags >> 3) & 1;
        const bool wrong = ((flags & sh4::ReplayScope::kFixedPr) != 0 && want_pr != pr) ||
                           ((flags & sh4::ReplayScope::kFixedSz) != 0 && want_sz != sz);
        if (wrong) {
            wrong_mode_calls += 1;
            if (std::find(wrong_mode_functions.begin(), wrong_mode_functions.end(), function) ==
                wrong_mode_functions.end()) {
                wrong_mode_functions.push_back(function);
                std::fprintf(stderr, "replay: fn_%08x compiled for pr=%u sz=%u, entered with pr=%u sz=%u\n", function,
                             want_pr, want_sz, pr, sz);
            }
        }
    }
    enter_impl(function);
}

void Replay::stop_journal() {
    memory->journal_on = false;
    memory->refresh_fast_path();
}

void Replay::enter_impl(u32 function) {
    if (ctx == nullptr || memory == nullptr || busy != 0) return;
    if (recording != 0) {
        // Nested calls are part of the outer recording, up to its limit.
        if (memory->journal.size() <= kJournalLimit) return;
        skipped_too_long += 1;
        too_long.insert(recording);
        stop_journal();
        memory->journal.clear();
        recording = 0;
    }
    if (!wanted(function) || too_long.contains(function)) return;
    recording = function;
    snapshot = *ctx;
    interrupts_at_entry = interrupt_counter != nullptr ? *interrupt_counter : 0;
    memory->journal.clear();
    memory->journal_on = true;
    memory->device_touched = false;
    memory->refresh_fast_path();
}

bool Replay::second_run(u32 function) {
    *ctx = snapshot;
    ctx->pc = function;
    ctx->deadline = sh4::kNever;
    fenv::apply(fenv::mode_of(ctx->fpscr));
    busy = 1;
    bool ok = false;
    if (save_machine) save_machine();
    {
        QuietRun quiet(*memory);
        try {
            if (self_check != 0) {
                if (const sh4::EntryFn entry = sh4::find_function(function, memory)) {
                    entry(*ctx, *memory);
                    ok = true;
                }
            } else {
                Options options;
                options.native_everywhere = 1;
                options.catch_nonlocal = 0;
                options.instruction_budget = kBudget;
                ok = run(*ctx, *memory, snapshot.pr, options, nullptr) == 0;
            }
        } catch (const sh4::NonLocalReturn&) {
            // Left by a way the comparison cannot follow.
        } catch (const std::exception& e) {
            // An unimplemented instruction, or a hook's error: this call
            // cannot be compared, and the run it belongs to goes on.
            if (verbose != 0) std::fprintf(stderr, "replay: fn_%08x not compared: %s\n", function, e.what());
        } catch (...) {
            // Whatever a hook throws to stop a run stops only this second
            // run; the translated run it checks is not stopped by it.
        }
    }
    if (restore_machine) restore_machine();
    busy = 0;
    return ok;
}

void Replay::exit(u32 function) {
    if (ctx == nullptr || memory == nullptr || busy != 0 || recording != function) return;
    recording = 0;
    stop_journal();
    if (interrupt_counter != nullptr && *interrupt_counter != interrupts_at_entry) {
        skipped_interrupt += 1;
        memory->journal.clear();
        return;
    }
    if (memory->device_touched) {
        skipped_device += 1;
        memory->journal.clear();
        return;
    }
    if (ctx->pr != snapshot.pr) {
        skipped_nonlocal += 1;
        memory->journal.clear();
        return;
    }

    // The translated outcome, kept; guest memory back in its entry state.
    const sh4::Ctx translated = *ctx;
    std::vector<mem::DcMemory::WriteRecord> translated_stores = memory->journal;
    memory->undo_journal();
    memory->journal.clear();
    memory->journal_on = true;
    memory->device_touched = false;
    memory->refresh_fast_path();

    const bool ran = second_run(function);
    stop_journal();
    if (!ran || memory->device_touched) {
        skipped_nonlocal += 1;
    } else {
        compare(function, translated, translated_stores);
        compared += 1;
    }

    // Back to what the translated code produced: the second run's stores
    // dropped, the translated ones written again, its context and with it
    // its floating-point mode.
    memory->undo_journal();
    memory->journal = std::move(translated_stores);
    memory->redo_journal();
    memory->journal.clear();
    *ctx = translated;
    fenv::apply(fenv::mode_of(ctx->fpscr));
}

void Replay::unwound(u32 function) {
    if (ctx == nullptr || memory == nullptr || busy != 0 || recording != function) return;
    recording = 0;
    stop_journal();
    memory->journal.clear();
    skipped_nonlocal += 1;
}

void Replay::compare(u32 function, const sh4::Ctx& translated,
                     const std::vector<mem::DcMemory::WriteRecord>& translated_stores) {
    const size_t first = disagreements.size();
    const sh4::Ctx& live = *ctx;
    auto reg = [&](const std::string& name, u32 a, u32 b) {
        if (a != b) {
            disagreements.push_back(
                {function, format("%s: translated %016llx, interpreted %016llx", name.c_str(), static_cast<ull>(a),
                                  static_cast<ull>(b))});
        }
    };
    for (u32 i = 0; i < 16; ++i) reg(format("r%u", i), translated.r[i], live.r[i]);
    for (u32 i = 0; i < 16; ++i) {
        reg(format("fr%u", i), std::bit_cast<u32>(translated.fr[i]), std::bit_cast<u32>(live.fr[i]));
    }
    reg("t", translated.t, live.t);
    reg("macl", translated.macl, live.macl);
    reg("mach", translated.mach, live.mach);
    reg("fpul", translated.fpul, live.fpul);
    reg("fpscr", translated.fpscr, live.fpscr);
    reg("gbr", translated.gbr, live.gbr);

    const std::vector<mem::DcMemory::WriteRecord>& stores = memory->journal;
    const size_t common = std::min(translated_stores.size(), stores.size());
    for (size_t j = 0; j < common; ++j) {
        const mem::DcMemory::WriteRecord& a = translated_stores[j];
        const mem::DcMemory::WriteRecord& b = stores[j];
        if (a.addr != b.addr || a.size != b.size || a.value != b.value) {
            disagreements.push_back(
                {function, format("store %zu: translated %u bytes of %016llx to %08x, interpreted %u bytes of %016llx "
                                  "to %08x",
                                  j, a.size, static_cast<ull>(a.value), a.addr, b.size, static_cast<ull>(b.value),
                                  b.addr)});
            break;
        }
    }
    if (translated_stores.size() != stores.size()) {
        disagreements.push_back(
            {function, format("store count: translated %zu, interpreted %zu", translated_stores.size(), stores.size())});
    }

    if (disagreements.size() > first && verbose != 0) {
        const u32 fpscr = snapshot.fpscr;
        std::fprintf(stderr, "replay: fn_%08x disagrees with the interpreter (entry fpscr %08x, pr=%u sz=%u)\n",
                     function, fpscr, (fpscr >> 19) & 1, (fpscr >> 20) & 1);
        for (size_t i = first; i < disagreements.size(); ++i) {
            std::fprintf(stderr, "  %s\n", disagreements[i].text.c_str());
        }
    }
}

}  // namespace orvik::devinterp
