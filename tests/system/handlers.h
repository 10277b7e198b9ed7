#pragma once
// Guest programs for the machine-root tests, with translations written by
// hand in the translator's form. The handlers report what they see by
// storing to a probe register, as guest code would report to a device.
//
//   spinner  0c200800  4410  dt r4            task     0c200900  e907  mov #7,r9
//            0c200802  8bfd  bf 0c200800                0c200902  000b  rts
//            0c200804  000b  rts                        0c200904  0009  nop
//            0c200806  0009  nop
//
//   irq      0c200600  d103  mov.l @(0c200610),r1   ! the probe register
//   (VBR     0c200602  2112  mov.l r1,@r1           ! report
//   0c200000 0c200604  d203  mov.l @(0c200614),r2   ! TCR0
//   + 0x600) 0c200606  e020  mov #0x20,r0           ! UNIE, UNF cleared
//            0c200608  2201  mov.w r0,@r2
//            0c20060a  002b  rte
//            0c20060c  0009  nop
//
//   trap     0c200100  d101  mov.l @(0c200108),r1   ! the probe register
//   (+0x100) 0c200102  2112  mov.l r1,@r1
//            0c200104  002b  rte
//            0c200106  0009  nop
//
//   switcher 0c210600  d103  mov.l @(0c210610),r1   ! the probe register
//   (VBR     0c210602  2112  mov.l r1,@r1
//   0c210000 0c210604  d203  mov.l @(0c210614),r2   ! TCR0
//   + 0x600) 0c210606  e000  mov #0,r0              ! timer interrupt off
//            0c210608  2201  mov.w r0,@r2
//            0c21060a  d303  mov.l @(0c210618),r3   ! the new task
//            0c21060c  4346  ldc r3,spc
//            0c21060e  7ff0  add #-16,r15           ! and a new stack
//            0c210610  002b  rte                    (literals moved for the
//            0c210612  0009  nop                     sake of the listing)

#include "base/types.h"

namespace orvik::testsys {

constexpr u32 kProbe = 0x14000000;  // a register of the probe device (area 5)
constexpr u32 kVbr = 0x8C200000;
constexpr u32 kSwitchVbr = 0x8C210000;
constexpr u32 kSpinner = 0x0C200800;
constexpr u32 kTask = 0x0C200900;

}  // namespace orvik::testsys
