#pragma once
// A guest machine for interpreter tests: test RAM, a context in its reset
// state, and a return address that ends a run when an RTS reaches it.

#include <initializer_list>
#include <stdexcept>
#include <string>

#include "devinterp/devinterp.h"
#include "sh4/ctx.h"
#include "tests/support/test_memory.h"

namespace orvik::test {

struct Guest {
    static constexpr u32 kBase = 0x8C010000;    // where programs are loaded
    static constexpr u32 kReturn = 0x8C00FFF0;  // stop address and initial PR
    static constexpr u32 kStack = 0x8CFF0000;

    explicit Guest(bool fast = true) : mem(fast) {
        ctx.sr = 0x700000F0;
        ctx.deadline = sh4::kNever;
        ctx.r[15] = kStack;
        ctx.pr = kReturn;
        ctx.pc = kBase;
    }

    // Writes instruction words from the address on.
    void load(std::initializer_list<u16> words, u32 at = kBase) {
        for (u16 w : words) {
            mem.poke16(at, w);
            at += 2;
        }
    }

    int run(const devinterp::Options& options = {}, u32 stop = kReturn) {
        return devinterp::run(ctx, mem, stop, options, &stats);
    }

    // The message of the runtime error that run throws, or "" if none.
    std::string run_error(const devinterp::Options& options = {}) {
        try {
            run(options);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }

    TestMemory mem;
    sh4::Ctx ctx{};
    devinterp::Stats stats;
};

}  // namespace orvik::test
