// Random instruction words through the interpreter: the first bytes give the
// register context, the rest is guest code in main RAM. Under ASan and UBSan
// nothing may crash or touch host memory outside the guest's buffers; guest
// faults (refused words, illegal slots, SLEEP with nothing armed) end a run
// as the runtime error they are.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "devinterp/devinterp.h"
#include "fenv/fenv.h"
#include "sh4/abi_bare.h"
#include "sh4/ctx.h"
#include "tests/support/test_memory.h"

namespace {

using namespace orvik;

// Hooks that keep a run going: polls re-arm, TRAPA returns, RTE restores.
class FuzzHooks : public sh4::Hooks {
public:
    bool nested = false;
    void on_poll(sh4::Ctx& ctx, Memory&) override { ctx.deadline = ctx.cycles + 64; }
    void on_trapa(sh4::Ctx&, Memory&, u32) override {}
    bool on_rte(sh4::Ctx& ctx, Memory&) override {
        sh4::write_sr(ctx, ctx.ssr);
        ctx.pc = ctx.spc;
        return false;
    }
    void on_untranslated(sh4::Ctx&, Memory&, u32) override {}
    void on_resume(sh4::Ctx&, Memory&, u32) override {}
    bool in_exception_frame() const override { return nested; }
};

struct Reader {
    const uint8_t* p;
    size_t left;
    u32 word() {
        u32 v = 0;
        const size_t n = left < 4 ? left : 4;
        std::memcpy(&v, p, n);
        p += n;
        left -= n;
        return v;
    }
};

// Input: r0-r15, the other bank, FR0-FR15, GBR, VBR, SSR, SPC, PR, MACH,
// MACL, FPUL, SR, FPSCR, run flags (51 words), then the code.
constexpr u32 kCode = 0x8C010000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static test::TestMemory* memory = new test::TestMemory();
    static FuzzHooks hooks;
    std::memset(memory->bytes(), 0, test::TestMemory::kSize);
    memory->slow.clear();
    memory->flushes.clear();

    Reader in{data, size};
    sh4::Ctx ctx{};
    for (u32& r : ctx.r) r = in.word();
    for (u32& b : ctx.bank) b = in.word();
    for (u32 i = 0; i < 16; ++i) sh4::set_fr_bits(ctx, i, in.word());
    ctx.gbr = in.word();
    ctx.vbr = in.word();
    ctx.ssr = in.word();
    ctx.spc = in.word();
    ctx.pr = in.word();
    ctx.mach = in.word();
    ctx.macl = in.word();
    ctx.fpul = in.word();
    const u32 sr = in.word();
    const u32 fpscr = in.word();
    const u32 flags = in.word();
    ctx.sr = sr & sh4::kSrMask;
    ctx.t = sr & 1;
    sh4::write_fpscr(ctx, fpscr);
    ctx.deadline = (flags & 1) != 0 ? sh4::kNever : 16;
    ctx.pc = kCode;

    // The rest is code; a few pointer registers aim into it and into RAM so
    // that loads, stores and jumps often stay where something is.
    for (size_t off = 0; in.left >= 2 && off < 8192; off += 2) {
        u16 w;
        std::memcpy(&w, in.p, 2);
        in.p += 2;
        in.left -= 2;
        memory->poke16(kCode + static_cast<u32>(off), w);
    }
    if ((flags & 2) != 0) ctx.r[1] = kCode + (ctx.r[1] & 0x1FFC);
    if ((flags & 4) != 0) ctx.r[15] = 0x8C800000 - (ctx.r[15] & 0xFFC);

    devinterp::Options options;
    options.native_everywhere = (flags >> 3) & 1;
    options.catch_nonlocal = (flags >> 4) & 1;
    options.instruction_budget = 4000;
    hooks.nested = ((flags >> 5) & 1) != 0;
    const bool with_hooks = ((flags >> 6) & 1) != 0;
    sh4::Hooks* saved = sh4::hooks();
    sh4::set_hooks(with_hooks ? &hooks : nullptr);
    devinterp::Stats stats;
    try {
        devinterp::run(ctx, *memory, kCode + ((flags >> 8) & 0xFFE), options, &stats);
    } catch (const std::runtime_error&) {
        // a refused instruction, or TRAPA in the bare runtime
    } catch (const sh4::NonLocalReturn&) {
    }
    sh4::set_hooks(saved);
    fenv::reset_host();
    return 0;
}
