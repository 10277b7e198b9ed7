#pragma once
// Hooks for runtime tests: records what reached each slot.

#include <vector>

#include "sh4/abi_bare.h"

namespace orvik::test {

class RecordingHooks : public sh4::Hooks {
public:
    std::vector<u32> polls;         // Ctx.pc at each poll
    std::vector<u32> trapas;        // immediates
    std::vector<u32> untranslated;  // targets
    std::vector<u32> resumes;       // pcs
    int rtes = 0;
    bool nested = false;
    u64 poll_step = sh4::kNever;  // the deadline a poll re-arms: cycles + step

    void on_poll(sh4::Ctx& ctx, Memory&) override {
        polls.push_back(ctx.pc);
        ctx.deadline = poll_step == sh4::kNever ? sh4::kNever : ctx.cycles + poll_step;
    }
    void on_trapa(sh4::Ctx&, Memory&, u32 imm) override { trapas.push_back(imm); }
    bool switch_on_rte = false;  // what on_rte reports
    bool on_rte(sh4::Ctx& ctx, Memory&) override {
        ++rtes;
        ctx.pc = ctx.spc;
        return switch_on_rte;
    }
    void on_untranslated(sh4::Ctx&, Memory&, u32 target) override { untranslated.push_back(target); }
    void on_resume(sh4::Ctx&, Memory&, u32 pc) override { resumes.push_back(pc); }
    bool in_exception_frame() const override { return nested; }
};

// Installs hooks for the scope of a test.
class HooksScope {
public:
    explicit HooksScope(sh4::Hooks* h) : saved_(sh4::hooks()) { sh4::set_hooks(h); }
    ~HooksScope() { sh4::set_hooks(saved_); }
    HooksScope(const HooksScope&) = delete;
    HooksScope& operator=(const HooksScope&) = delete;

private:
    sh4::Hooks* saved_;
};

}  // namespace orvik::test
