// In place of the title's translated code, which is made outside this
// repository from the title's boot file and its configuration: one row at
// the entry, without code words (start-up looks the entry up without a
// memory), whose body hands the whole run to the interpreter the way a call
// of untranslated code goes there. A player's disc then boots, interpreted,
// instead of stopping with "no translated function at entry".

#include <iterator>
#include <stdexcept>

#include "base/hex.h"
#include "sh4/abi_bare.h"

namespace orvik::gen {

namespace {

// The console's boot address, where the boot file is loaded and entered.
constexpr u32 kEntry = 0x8C010000;

}  // namespace

void fn_0c010000(sh4::Ctx& ctx, Memory& memory) {
    // Interpreted from the address the boot ROM enters, in its own segment,
    // so that what the program computes from its pc is what it would see on
    // the console. The interpreter stops where the entry would return to.
    if (sh4::Hooks* h = sh4::hooks()) return h->on_untranslated(ctx, memory, kEntry);
    throw std::runtime_error("untranslated call target " + hex(kEntry) + " from pc " + hex(ctx.pc));
}

namespace {

const sh4::FunctionEntry kTable[] = {
    {kEntry & sh4::kAddrMask, fn_0c010000, nullptr, 0, 0, nullptr},
};

[[maybe_unused]] const bool kRegistered = (sh4::register_functions(kTable, std::size(kTable)), true);

}  // namespace
}  // namespace orvik::gen
