/* What the demo's C files share: the types, register access, the routines
 * at fixed addresses (entry.s, calls.s) and the helpers of demo.c, scene.c
 * and pad.c. */
#ifndef ORVIK_GAMES_DEMO_GUEST_DEMO_H
#define ORVIK_GAMES_DEMO_GUEST_DEMO_H

#include "layout.h"

typedef unsigned int u32;
typedef signed int s32;
typedef unsigned short u16;
typedef unsigned char u8;

#define REG32(a) (*(volatile u32*)(a))
#define REG16(a) (*(volatile u16*)(a))
#define REG8(a) (*(volatile u8*)(a))

/* Holly interrupt status bits the demo waits for. */
#define HOLLY_ISTNRM 0xA05F6900u
#define IRQ_RENDER_END 0x00000007u /* ISP, TSP and video: raised together */
#define IRQ_VBLANK_IN 0x00000008u
#define IRQ_OPAQUE_END 0x00000080u
#define IRQ_CH2_END 0x00080000u

/* The fixed-address routines of entry.s. */
void serial_write(const char* text, u32 length);
void sq_copy(u32 dest, const void* src, u32 blocks);
u32 call_table(const u32* functions, u32 count, u32 value);
u32 op_rotl(u32 value, u32 n);
u32 op_mix(u32 value, u32 n);
u32 nl_try(u32 depth);
u32 timer_handler(void);
void idle(void);
void fault_here(void);
void fnv_sum(const u8* data, u32 length, u32* results);
extern const u8 reloc_start[];
extern const u8 reloc_end[];
u32 frame_loop(u32 frames);
void wait_vblank(void);
void scene_present(u32 frame);
void scene_send(u32 frame);
void scene_render(u32 frame);
void pad_poll(u32 frame);
void net_poll(u32 frame);
void sound_poll(u32 frame);
/* calls.s */
void set_sr(u32 value);
void set_vbr(u32 base);
u32 font_call(u32 selector);

/* demo.c */
void say(const char* s);
void say_hex(u32 v, u32 digits);
void say_dec(u32 v);
void fill_words(u32 addr, u32 bytes, u32 value);
u32 fnv(const u8* p, u32 n);
u32 le32(const u8* p);
u32 gd_read(u32 fad, u32 sectors, u32 dest, u32 dma);
int find_file(u32 root_size, const char* name, u32* fad, u32* size);
int wait_holly(u32 bits);

/* scene.c */
int scene_setup(void);
void scene_finish(u32 frames);
void scene_marker(u32 x, u32 y);

/* pad.c */
int pad_setup(void);
void pad_replies(void);
void pad_changed(u32 frame);
void pad_finish(void);

/* net.c */
int net_setup(void);
void net_frame(u32 at, u32 length);
void net_ring_fault(u32 header);
void net_tick(u32 frame);
void net_finish(void);

/* sound.c */
int sound_setup(void);
void sound_report(u32 n);
void sound_tick(u32 frame);
void sound_finish(void);

#endif
