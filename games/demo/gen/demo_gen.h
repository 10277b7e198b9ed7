#pragma once
// The demo title's translated functions: the plain entries, by guest address
// (games/demo/guest/entry.s, fixed at its .org addresses), the frame loop and
// its phases among them. The parts hold every second function in address
// order, but for the sound's phase, the last added, in part 1;
// demo_reloc_8c000800 holds the routine the title copies to low RAM. The
// rest of the title, its C code (the scene's set-up, the pad's, the
// network's and the sound's C sides too), has no translation and runs in the
// interpreter. Each plain entry carries the replay scope around its body, so
// that a replay check sees every call (a resumption inside a function is no
// call and reports nothing).

#include "mem/memory.h"
#include "sh4/ctx.h"

namespace orvik::gen {

// demo_part0
void fn_0c010000(sh4::Ctx& ctx, Memory& memory);  // _start: the boot entry
void fn_0c010040(sh4::Ctx& ctx, Memory& memory);  // start_unmapped
void fn_0c010080(sh4::Ctx& ctx, Memory& memory);  // fault_here
void fn_0c010180(sh4::Ctx& ctx, Memory& memory);  // sq_copy
void fn_0c010280(sh4::Ctx& ctx, Memory& memory);  // op_rotl
void fn_0c010300(sh4::Ctx& ctx, Memory& memory);  // nl_setjmp
void fn_0c010340(sh4::Ctx& ctx, Memory& memory);  // nl_try
void fn_0c010400(sh4::Ctx& ctx, Memory& memory);  // timer_handler
void fn_0c010e00(sh4::Ctx& ctx, Memory& memory);  // irq_entry
void fn_0c011020(sh4::Ctx& ctx, Memory& memory);  // wait_vblank
void fn_0c011100(sh4::Ctx& ctx, Memory& memory);  // scene_present
void fn_0c011280(sh4::Ctx& ctx, Memory& memory);  // scene_render
void fn_0c011800(sh4::Ctx& ctx, Memory& memory);  // net_poll
// demo_part1
void fn_0c010020(sh4::Ctx& ctx, Memory& memory);  // start_return
void fn_0c010060(sh4::Ctx& ctx, Memory& memory);  // start_fault
void fn_0c010100(sh4::Ctx& ctx, Memory& memory);  // serial_write
void fn_0c010200(sh4::Ctx& ctx, Memory& memory);  // call_table
void fn_0c0102a0(sh4::Ctx& ctx, Memory& memory);  // op_mix
void fn_0c010320(sh4::Ctx& ctx, Memory& memory);  // nl_longjmp
void fn_0c010380(sh4::Ctx& ctx, Memory& memory);  // nl_descend
void fn_0c010480(sh4::Ctx& ctx, Memory& memory);  // idle
void fn_0c011000(sh4::Ctx& ctx, Memory& memory);  // start_scene: the scene entry
void fn_0c011040(sh4::Ctx& ctx, Memory& memory);  // frame_loop
void fn_0c011180(sh4::Ctx& ctx, Memory& memory);  // scene_send
void fn_0c011300(sh4::Ctx& ctx, Memory& memory);  // pad_poll
void fn_0c011480(sh4::Ctx& ctx, Memory& memory);  // sound_poll
// demo_reloc_8c000800
void fn_0c000800(sh4::Ctx& ctx, Memory& memory);  // fnv_sum, copied from 0x8c010500

}  // namespace orvik::gen
