// The demo title run translated, with its hand-written tables: the same
// serial output and results as the interpreted run, each entry reaching its
// own stop, rows that match the built image, and each translated routine
// agreeing with the interpreter on the same state, instruction for
// instruction, cycle for cycle.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <stdexcept>

#include "games/demo/gen/demo_gen.h"
#include "tests/demo/console.h"
#include "tests/demo/expected.h"

namespace orvik::test {
namespace {

constexpr u32 kBootReturn = 0xAC00043C;  // the boot ROM's return address, in PR at the entry

std::vector<std::vector<u8>> regions(Console& c, std::span<const ResultRegion> list) {
    std::vector<std::vector<u8>> out;
    for (const ResultRegion& r : list) out.emplace_back(c.ram(r.address), c.ram(r.address) + r.size);
    return out;
}

TEST(DemoTranslated, PrintsAndLeavesWhatTheInterpretedRunDoes) {
    std::string interpreted_text;
    std::vector<std::vector<u8>> interpreted_results;
    {
        Console c;
        c.boot(demo_file("demo.gdi"));
        ASSERT_TRUE(c.until_quiet([&] { c.run_interpreted(); })) << c.serial.text;
        interpreted_text = c.serial.text;
        interpreted_results = regions(c, kResultRegions);
    }
    Console c;
    c.boot(demo_file("demo.gdi"));
    ASSERT_TRUE(c.until_quiet([&] { c.run_translated(); })) << c.serial.text;
    EXPECT_EQ(c.serial.text, expected_serial(c.sys.memory.flash));
    EXPECT_EQ(c.serial.text, interpreted_text);
    const std::vector<std::vector<u8>> results = regions(c, kResultRegions);
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i], interpreted_results[i]) << kResultRegions[i].name;
    }
    EXPECT_EQ(c.sys.memory.faults.total, 0u) << c.sys.memory.faults.format();
    EXPECT_GT(c.sys.task_switches, 1u);

    // Only the C code went to the interpreter: every fixed-address routine,
    // the copied one in low RAM and the frame loop's included, ran translated.
    ASSERT_FALSE(c.sys.untranslated.records().empty());
    for (const mem::FaultRecord& r : c.sys.untranslated.records()) {
        EXPECT_GE(r.addr & sh4::kAddrMask, DEMO_C_START & sh4::kAddrMask) << hex_text(r.addr, 8);
    }
    // The translated interrupt entry called the interpreted vblank handler.
    bool vblank_from_entry = false;
    for (const auto& [target, from] : c.sys.untranslated_log) {
        if (target == demo_elf().symbol("vblank_handler") && from == 0x0c010e16u) vblank_from_entry = true;
    }
    EXPECT_TRUE(vblank_from_entry);
}

TEST(DemoTranslated, EachEntryReachesItsStop) {
    struct Unmapped {
        u32 address;
    };
    struct FirstData {};
    enum class End { Returned, Fault, Unmapped, FirstData };
    const struct {
        const char* name;
        u32 entry;
        End end;
        const char* serial;
    } kCases[] = {
        {"return", DEMO_ENTRY_RETURN, End::Returned, "demo: returning to the boot ROM\n"},
        {"fault", DEMO_ENTRY_FAULT, End::Fault, "demo: reaching a word that is no instruction\n"},
        {"unmapped", DEMO_ENTRY_UNMAPPED, End::Unmapped, "demo: reading an address nothing answers\ndemo: it reads "},
        {"first TA data", DEMO_ENTRY_MAIN, End::FirstData, nullptr},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.name);
        Console c;
        c.boot(demo_file("demo.gdi"), k.entry);
        c.sys.memory.on_unmapped = [](u32 address, u32, bool) { throw Unmapped{address}; };
        c.sys.memory.refresh_fast_path();
        c.core.first_data_hook = [] { throw FirstData{}; };
        End end = End::Returned;
        try {
            c.run_translated(k.entry);
        } catch (const std::runtime_error& e) {
            end = End::Fault;
            EXPECT_STREQ(e.what(), "unimplemented instruction 0xfffd at 0x0c010080");
        } catch (const Unmapped& u) {
            end = End::Unmapped;
            EXPECT_EQ(u.address, 0xB8000000u);
        } catch (const FirstData&) {
            end = End::FirstData;
        }
        EXPECT_EQ(end, k.end);
        if (k.serial != nullptr) {
            EXPECT_EQ(c.serial.text, k.serial);
        } else {
            // Stopped while the display list went out, after the lines before it.
            const std::string want = expected_serial(c.sys.memory.flash);
            EXPECT_EQ(c.serial.text, want.substr(0, want.find("pvr: ")));
        }
        if (k.end == End::Returned) EXPECT_EQ(c.sys.ctx.pr, kBootReturn);
    }
}

TEST(DemoTranslated, RowsMatchTheBuiltImage) {
    Console c;
    c.boot(demo_file("demo.gdi"));
    // Start-up finds the entries without a memory; rows with code words only
    // with one whose code matches.
    for (const u32 entry :
         {DEMO_ENTRY_MAIN, DEMO_ENTRY_RETURN, DEMO_ENTRY_UNMAPPED, DEMO_ENTRY_FAULT, DEMO_ENTRY_SCENE}) {
        EXPECT_NE(sh4::find_function(entry, nullptr), nullptr) << hex_text(entry, 8);
    }
    const struct {
        const char* symbol;
        sh4::EntryFn fn;
    } kRows[] = {
        {"fault_here", gen::fn_0c010080}, {"serial_write", gen::fn_0c010100}, {"sq_copy", gen::fn_0c010180},
        {"call_table", gen::fn_0c010200}, {"op_rotl", gen::fn_0c010280},      {"op_mix", gen::fn_0c0102a0},
        {"nl_setjmp", gen::fn_0c010300},  {"nl_longjmp", gen::fn_0c010320},   {"nl_try", gen::fn_0c010340},
        {"nl_descend", gen::fn_0c010380}, {"timer_handler", gen::fn_0c010400}, {"idle", gen::fn_0c010480},
        {"irq_entry", gen::fn_0c010e00},  {"wait_vblank", gen::fn_0c011020},  {"frame_loop", gen::fn_0c011040},
        {"scene_present", gen::fn_0c011100}, {"scene_send", gen::fn_0c011180}, {"scene_render", gen::fn_0c011280},
        {"pad_poll", gen::fn_0c011300}, {"sound_poll", gen::fn_0c011480},
    };
    for (const auto& r : kRows) {
        const u32 address = demo_elf().symbol(r.symbol);
        EXPECT_EQ(sh4::find_function(address, &c.sys.memory), r.fn) << r.symbol;
        EXPECT_EQ(sh4::find_function(address, nullptr), nullptr) << r.symbol;
    }
    // The copied routine's row applies once the routine is there.
    EXPECT_EQ(sh4::find_function(DEMO_RELOC_DEST, &c.sys.memory), nullptr);
    const u32 source = demo_elf().symbol("reloc_start");
    std::memcpy(c.ram(DEMO_RELOC_DEST), c.ram(source), demo_elf().symbol("reloc_end") - source);
    EXPECT_EQ(sh4::find_function(DEMO_RELOC_DEST, &c.sys.memory), gen::fn_0c000800);
    // Another image at the same addresses goes to the interpreter.
    c.ram(demo_elf().symbol("sq_copy"))[0] ^= 1;
    EXPECT_EQ(sh4::find_function(demo_elf().symbol("sq_copy"), &c.sys.memory), nullptr);
}

// ---- each routine against the interpreter ----

constexpr u32 kCallReturn = 0x0C00F000;  // where a probe's call returns to: no code there
constexpr u32 kText = 0x8C300000;
constexpr u32 kData = 0x8C310000;
constexpr u32 kCopy = 0x8C320000;
constexpr u32 kTable = 0x8C330000;
constexpr u32 kStack = 0x8C00F400;

struct Probe {
    const char* name;
    u32 address;      // called there, or an interrupt entered through the vector base when 0
    u32 intevt;       // the interrupt's code
    std::function<void(Console&)> setup;
    std::vector<ResultRegion> compare;
};

struct Outcome {
    sh4::Ctx ctx{};
    std::string serial;
    std::vector<std::vector<u8>> memory;
    bool nonlocal = false;
    u32 nonlocal_pc = 0;
    // The graphics side: the PowerVR registers, the parameter stream and
    // its lists as the tile accelerator took them, the counters, the Holly
    // interrupt status.
    std::vector<u32> pvr_regs;
    std::vector<u32> ta_words;
    std::vector<u32> ta_lists;
    u64 renders = 0;
    u64 swaps = 0;
    u32 istnrm = 0;
    // The Maple side: the registers, the transfers started and the frames
    // walked, the pad's polls and what the vibration pack asked of the host.
    std::vector<u32> maple_regs;
    u64 transfers = 0;
    u64 frames = 0;
    u64 polls = 0;
    std::vector<std::pair<float, u32>> rumbles;
    // The sound side: the command area in sound RAM, and what is pending
    // toward each processor.
    std::vector<u8> sound_commands;
    u32 mcipd = 0;
    u32 scipd = 0;
};

void put32(Console& c, u32 address, u32 value) { std::memcpy(c.ram(address), &value, 4); }

// Registers with values of their own, so a mix-up shows.
void scramble(sh4::Ctx& ctx) {
    for (u32 i = 0; i < 16; ++i) ctx.r[i] = 0x1000 * i + 0x77;
    for (u32 i = 0; i < 8; ++i) ctx.bank[i] = 0xB000 + i;
    ctx.r[15] = kStack;
    ctx.macl = 0x11111111;
    ctx.mach = 0x22222222;
    ctx.gbr = 0x8C0D1000;
}

Outcome run_probe(const Probe& p, bool translated) {
    Console c;
    c.boot(demo_file("demo.gdi"));
    sh4::Ctx& ctx = c.sys.ctx;
    scramble(ctx);
    p.setup(c);
    Outcome out;
    try {
        if (p.address != 0) {
            ctx.pr = kCallReturn;
            if (translated) {
                sh4::run_guest(ctx, c.sys.memory, p.address);
            } else {
                ctx.pc = p.address;
                devinterp::Options none;  // nothing native: every instruction interpreted
                EXPECT_EQ(devinterp::run(ctx, c.sys.memory, kCallReturn, none, nullptr), 0);
            }
        } else {
            c.sys.interpret_handlers = translated ? 0 : 1;
            ctx.vbr = DEMO_VBR;
            ctx.pc = 0x8C011500;  // interrupted there
            c.sys.memory.intevt = p.intevt;
            c.sys.enter_exception(ctx, c.sys.memory, 0x600);
        }
    } catch (const sh4::NonLocalReturn& e) {
        out.nonlocal = true;
        out.nonlocal_pc = e.pc;
    }
    out.ctx = ctx;
    out.serial = c.serial.text;
    out.memory = regions(c, p.compare);
    out.pvr_regs.assign(c.core.regs.begin(), c.core.regs.end());
    out.ta_words = c.core.ta.words();
    for (const pvr::Ta::ListCounts& l : c.core.ta.lists) {
        out.ta_lists.insert(out.ta_lists.end(),
                            {l.polygons, l.sprites, l.modifier_volumes, l.vertices, l.params, l.ends});
    }
    out.renders = c.core.renders_started;
    out.swaps = c.core.frame_swaps;
    out.istnrm = c.sys.holly_intc.istnrm;
    out.maple_regs = {c.bus.SB_MDSTAR, c.bus.SB_MDTSEL, c.bus.SB_MDEN, c.bus.SB_MDST, c.bus.SB_MDAPRO};
    out.transfers = c.bus.transfers;
    out.frames = c.bus.frames;
    out.polls = c.pad->polls;
    out.rumbles = c.rumbles;
    out.sound_commands.assign(c.sys.memory.aram + SND_CMD, c.sys.memory.aram + SND_CMD + SND_CMD_BYTES);
    out.mcipd = c.aica.reg16(aica::kMcipd);
    out.scipd = c.aica.reg16(aica::kScipd);
    return out;
}

void expect_same(const Probe& p, const Outcome& t, const Outcome& i) {
    for (u32 n = 0; n < 16; ++n) EXPECT_EQ(t.ctx.r[n], i.ctx.r[n]) << "r" << n;
    for (u32 n = 0; n < 8; ++n) EXPECT_EQ(t.ctx.bank[n], i.ctx.bank[n]) << "bank r" << n;
    const struct {
        const char* name;
        u32 t, i;
    } kFields[] = {
        {"pr", t.ctx.pr, i.ctx.pr},       {"sr", t.ctx.sr, i.ctx.sr},       {"t", t.ctx.t, i.ctx.t},
        {"ssr", t.ctx.ssr, i.ctx.ssr},    {"spc", t.ctx.spc, i.ctx.spc},    {"gbr", t.ctx.gbr, i.ctx.gbr},
        {"macl", t.ctx.macl, i.ctx.macl}, {"mach", t.ctx.mach, i.ctx.mach}, {"fpscr", t.ctx.fpscr, i.ctx.fpscr},
    };
    for (const auto& f : kFields) EXPECT_EQ(f.t, f.i) << f.name;
    EXPECT_EQ(t.ctx.cycles, i.ctx.cycles) << "cycles";
    if (p.address == 0) EXPECT_EQ(t.ctx.pc, i.ctx.pc) << "pc";
    EXPECT_EQ(t.serial, i.serial);
    EXPECT_EQ(t.nonlocal, i.nonlocal);
    EXPECT_EQ(t.nonlocal_pc, i.nonlocal_pc);
    for (size_t n = 0; n < t.memory.size(); ++n) EXPECT_EQ(t.memory[n], i.memory[n]) << p.compare[n].name;
    EXPECT_EQ(t.pvr_regs, i.pvr_regs) << "PowerVR registers";
    EXPECT_EQ(t.ta_words, i.ta_words) << "parameter stream";
    EXPECT_EQ(t.ta_lists, i.ta_lists) << "lists";
    EXPECT_EQ(t.renders, i.renders) << "renders";
    EXPECT_EQ(t.swaps, i.swaps) << "frame swaps";
    EXPECT_EQ(t.istnrm, i.istnrm) << "ISTNRM";
    EXPECT_EQ(t.maple_regs, i.maple_regs) << "Maple registers";
    EXPECT_EQ(t.transfers, i.transfers) << "Maple transfers";
    EXPECT_EQ(t.frames, i.frames) << "Maple frames";
    EXPECT_EQ(t.polls, i.polls) << "pad polls";
    EXPECT_EQ(t.rumbles, i.rumbles) << "vibration";
    EXPECT_EQ(t.sound_commands, i.sound_commands) << "the sound's command area";
    EXPECT_EQ(t.mcipd, i.mcipd) << "MCIPD";
    EXPECT_EQ(t.scipd, i.scipd) << "SCIPD";
}

// The sound driver's reports in the command area's ring, as the driver
// writes them: codes from first at index from, written counting to, read
// counting from; the chip's interrupt toward the SH-4 pending or not.
void sound_reports(Console& c, u32 from, u32 to, bool pending) {
    const auto put = [&](u32 offset, u32 value) { std::memcpy(c.sys.memory.aram + SND_CMD + offset, &value, 4); };
    for (u32 n = from; n != to; ++n) {
        const u32 at = CMD_REPORTS + (n & (SND_REPORTS - 1)) * REPORT_BYTES;
        put(at + REPORT_CODE, REPORT_TONE + n % (REPORT_DONE - REPORT_TONE));
        put(at + REPORT_TICK, 3 * n);
        put(at + REPORT_A, 100 + n);
        put(at + REPORT_B, n & 0x1F);
    }
    put(CMD_WRITTEN, to);
    put(CMD_READ, from);
    if (pending) c.aica.reg_write(aica::kMcipd, INT_SOFTWARE, 4);
}

// The worker's task block as the demo sets it up, and a task switch asked for.
void ready_worker(Console& c) {
    for (u32 n = 0; n < IRQ_TABLE_WORDS; ++n) put32(c, STATE_IRQ_TABLE + 4 * n, demo_elf().symbol("irq_ignore"));
    put32(c, STATE_IRQ_TABLE + (0x320 - 0x200) / 8, demo_elf().symbol("vblank_handler"));
    put32(c, STATE_IRQ_TABLE + (0x400 - 0x200) / 8, demo_elf().symbol("timer_handler"));
    const u32 w = STATE_TCBS + TCB_BYTES;
    for (u32 n = 0; n < 16; ++n) put32(c, w + 4 * n, 0xD000 + n);
    put32(c, w + TCB_R0 + 4 * 15, WORKER_STACK_TOP);
    put32(c, w + TCB_PR, demo_elf().symbol("worker_exit"));
    put32(c, w + TCB_MACL, 0x33333333);
    put32(c, w + TCB_MACH, 0x44444444);
    put32(c, w + TCB_SPC, demo_elf().symbol("worker_main"));
    put32(c, w + TCB_SSR, 0x40000000);
    put32(c, STATE_SCHED, 1);
    put32(c, STATE_CUR, 0);
    // Interrupted with interrupts on and T set.
    c.sys.ctx.sr = 0x40000000;
    c.sys.ctx.t = 1;
}

// Vertical-blank interrupts on, taken by the demo's handler, as the demo
// has them once its checks have run.
void vblanks_on(Console& c) {
    for (u32 n = 0; n < IRQ_TABLE_WORDS; ++n) put32(c, STATE_IRQ_TABLE + 4 * n, demo_elf().symbol("irq_ignore"));
    put32(c, STATE_IRQ_TABLE + (0x320 - 0x200) / 8, demo_elf().symbol("vblank_handler"));
    put32(c, STATE_VBLANKS, 5);
    c.sys.ctx.vbr = DEMO_VBR;
    c.sys.ctx.sr = 0x40000000;
    c.sys.holly_intc.iml6nrm = 1u << 3;
    c.sys.holly_intc.recompute();
}

// The scene's state with its two framebuffers, frame shown and render
// pending as given.
void scene_state(Console& c, u32 front, u32 pending) {
    put32(c, STATE_SCENE + SC_FRONT, front);
    put32(c, STATE_SCENE + SC_PENDING, pending);
    put32(c, STATE_SCENE + SC_SWAPS, 7);
    put32(c, STATE_SCENE + SC_RENDERS, 9);
    put32(c, STATE_SCENE + SC_ENDED, 8);
    put32(c, STATE_SCENE + SC_FB0, FB0_ADDRESS);
    put32(c, STATE_SCENE + SC_FB1, FB1_ADDRESS);
}

void raise_render_end(Console& c) {
    c.sys.holly_intc.raise(holly::Irq::RenderEndVideo);
    c.sys.holly_intc.raise(holly::Irq::RenderEndTsp);
    c.sys.holly_intc.raise(holly::Irq::RenderEndIsp);
}

// A small scene for scene_send: a fixed part with an opaque triangle and
// empty modifier-volume and translucent lists, four steps of a sprite that
// differ in their coordinates, and the end unit.
void small_scene(Console& c) {
    u32 w = kData;
    auto unit = [&](std::initializer_list<u32> words) {
        u32 k = 0;
        for (const u32 v : words) put32(c, w + 4 * k++, v);
        for (; k < 8; ++k) put32(c, w + 4 * k, 0);
        w += 32;
    };
    unit({0x80000002, 0xC0800000, 0x20800000, 0});
    unit({0xE0000000, 0x43A00000, 0x42C80000, 0x3F800000, 0, 0, 0xFFFF0000});
    unit({0xE0000000, 0x44020000, 0x43BE0000, 0x3F800000, 0, 0, 0xFF00FF00});
    unit({0xF0000000, 0x42F00000, 0x43BE0000, 0x3F800000, 0, 0, 0xFF0000FF});
    unit({0});
    unit({0x01000000});  // the end of an empty opaque modifier-volume list
    unit({0x02000000});  // and of an empty translucent list
    put32(c, STATE_SCENE + SC_LIST, kData);
    put32(c, STATE_SCENE + SC_LIST_UNITS, 7);
    w = kCopy;
    for (u32 step = 0; step < 4; ++step) {
        unit({0xA4000009, 0xC2400000, 0x2080205B, 0x00003718, 0xFFFFFFFF});
        unit({0xF0000000, 0x42000000 + step, 0x42000000, 0x40800000, 0x42800000, 0x42000000, 0x40800000, 0x42800000});
        unit({0x42800000, 0x40800000, 0x42000000, 0x42800000, 0, 0, 0x3F800000, 0x3F803F80});
    }
    put32(c, STATE_SCENE + SC_SPRITES, kCopy);
    put32(c, STATE_SCENE + SC_STEPS, 4);
    put32(c, STATE_SCENE + SC_END_UNIT, kTable);
    for (u32 k = 0; k < 8; ++k) put32(c, kTable + 4 * k, 0);
}

// The pad's state as the phase leaves it after some frames: a transfer
// started, the pad seen untouched, the marker at (x, y), the list the
// controller's poll alone, the vibration pack in slot 1; the Maple bus
// enabled. The last transfer's controller reply says buttons (active low)
// and stick, or no controller when buttons is 0.
constexpr u32 kCondition = 0x01002009;  // get condition, to port A's pad, one data word
void pad_state(Console& c, u32 x, u32 y, u32 buttons, u32 stick) {
    const u32 pad = STATE_PAD;
    put32(c, pad + PAD_BUSY, 1);
    put32(c, pad + PAD_NOW, 0xFFFF);
    put32(c, pad + PAD_NOW_STICK, 0x80808080);
    put32(c, pad + PAD_WAS, 0);
    put32(c, pad + PAD_X, x);
    put32(c, pad + PAD_Y, y);
    put32(c, pad + PAD_POLLS, 40);
    put32(c, pad + PAD_CHANGES, 3);
    put32(c, pad + PAD_TAIL, BUF_MAPLE_LIST);
    put32(c, pad + PAD_END, BUF_MAPLE_LIST + 16);
    put32(c, pad + PAD_VIBRATION, 0x02);
    const u32 list[] = {0x80000001, BUF_MAPLE_RECV & 0x1FFFFFFF, kCondition, 0x01000000};
    for (u32 i = 0; i < 4; ++i) put32(c, BUF_MAPLE_LIST + 4 * i, list[i]);
    if (buttons == 0) {
        put32(c, BUF_MAPLE_RECV, 0xFFFFFFFF);
    } else {
        const u32 reply[] = {0x03220008, 0x01000000, buttons, stick};
        for (u32 i = 0; i < 4; ++i) put32(c, BUF_MAPLE_RECV + 4 * i, reply[i]);
    }
    c.bus.write(maple::kMden, 1, 4);
    // The marker's vertices somewhere to be seen.
    put32(c, STATE_SCENE + SC_MARKER, kCopy + 32);
    for (u32 i = 0; i < 40; ++i) put32(c, kCopy + 4 * i, 0xDEAD0000 + i);
}

std::vector<Probe> probes() {
    const u32 sym_rotl = demo_elf().symbol("op_rotl");
    const u32 sym_mix = demo_elf().symbol("op_mix");
    const u32 sym_add = demo_elf().symbol("op_add");
    const std::vector<ResultRegion> scene = {{"scene state", STATE_SCENE, 0x30}, {"stack", kStack - 64, 64}};
    const std::vector<ResultRegion> pad = {{"pad state", STATE_PAD, 0x58},
                                           {"maple list", BUF_MAPLE_LIST, 0x100},
                                           {"marker", kCopy, 160},
                                           {"stack", kStack - 256, 256}};
    const std::vector<ResultRegion> sound = {{"sound state", STATE_SOUND, SOUND_STATE_BYTES},
                                             {"stack", kStack - 256, 256}};
    return {
        {"sound_poll with nothing pending", 0x0c011480, 0,
         [](Console& c) {
             sound_reports(c, 0, 0, false);
             c.sys.ctx.r[4] = 5;
         },
         sound},
        {"sound_poll at the loop's first frame with three reports", 0x0c011480, 0,
         [](Console& c) {
             sound_reports(c, 0, 3, true);
             c.sys.ctx.r[4] = 0;
         },
         sound},
        {"sound_poll with reports around the ring's end", 0x0c011480, 0,
         [](Console& c) {
             sound_reports(c, SND_REPORTS - 2, SND_REPORTS + 2, true);
             c.sys.ctx.r[4] = 9;
         },
         sound},
        {"sound_poll with more reports than a frame takes", 0x0c011480, 0,
         [](Console& c) {
             sound_reports(c, 0, SND_REPORTS + 5, true);
             c.sys.ctx.r[4] = 9;
         },
         sound},
        {"sound_poll with reports but the interrupt not pending", 0x0c011480, 0,
         [](Console& c) {
             sound_reports(c, 4, 6, false);
             c.sys.ctx.r[4] = 9;
         },
         sound},
        {"serial_write", 0x0c010100, 0,
         [](Console& c) {
             std::memcpy(c.ram(kText), "probe: fourteen", 15);
             c.sys.ctx.r[4] = kText;
             c.sys.ctx.r[5] = 15;
         },
         {}},
        {"serial_write of nothing", 0x0c010100, 0, [](Console& c) { c.sys.ctx.r[5] = 0; }, {}},
        {"sq_copy", 0x0c010180, 0,
         [](Console& c) {
             for (u32 i = 0; i < 256; ++i) c.ram(kData)[i] = static_cast<u8>(i * 7 + 3);
             c.sys.ctx.r[4] = kCopy;
             c.sys.ctx.r[5] = kData;
             c.sys.ctx.r[6] = 8;
         },
         {{"copy", kCopy, 256 + 32}}},
        {"call_table", 0x0c010200, 0,
         [=](Console& c) {
             const u32 fns[] = {sym_rotl, sym_mix, sym_add, sym_rotl};
             for (u32 i = 0; i < 4; ++i) put32(c, kTable + 4 * i, fns[i]);
             c.sys.ctx.r[4] = kTable;
             c.sys.ctx.r[5] = 4;
             c.sys.ctx.r[6] = 0xCAFEF00D;
         },
         {{"stack", kStack - 64, 64}}},
        {"call_table of nothing", 0x0c010200, 0, [](Console& c) { c.sys.ctx.r[5] = 0; }, {{"stack", kStack - 64, 64}}},
        {"nl_try", 0x0c010340, 0, [](Console& c) { c.sys.ctx.r[4] = 5; },
         {{"jump buffer", STATE_JB, 36}, {"stack", kStack - 256, 256}}},
        {"timer_handler", 0x0c010400, 0,
         [](Console& c) {
             put32(c, STATE_TICKS, 41);
             put32(c, STATE_SCHED, 0);
             put32(c, STATE_CUR, 1);
         },
         {{"state", STATE, 0x20}}},
        {"fnv_sum, copied", 0x0c000800, 0,
         [](Console& c) {
             const u32 source = demo_elf().symbol("reloc_start");
             std::memcpy(c.ram(DEMO_RELOC_DEST), c.ram(source), demo_elf().symbol("reloc_end") - source);
             for (u32 i = 0; i < 300; ++i) c.ram(kData)[i] = static_cast<u8>(i % 5 == 0 ? 0 : i * 13);
             c.sys.ctx.r[4] = kData;
             c.sys.ctx.r[5] = 300;
             c.sys.ctx.r[6] = kCopy;
         },
         {{"results", kCopy, 12}}},
        {"fnv_sum of nothing, copied", 0x0c000800, 0,
         [](Console& c) {
             const u32 source = demo_elf().symbol("reloc_start");
             std::memcpy(c.ram(DEMO_RELOC_DEST), c.ram(source), demo_elf().symbol("reloc_end") - source);
             c.sys.ctx.r[5] = 0;
             c.sys.ctx.r[6] = kCopy;
         },
         {{"results", kCopy, 12}}},
        {"timer interrupt switching to the worker", 0, 0x400, ready_worker,
         {{"task blocks", STATE_TCBS, 2 * TCB_BYTES}, {"state", STATE, 0x20}, {"stack", kStack - 64, 64}}},
        {"timer interrupt staying", 0, 0x400,
         [](Console& c) {
             ready_worker(c);
             put32(c, STATE_SCHED, 0);
         },
         {{"task blocks", STATE_TCBS, 2 * TCB_BYTES}, {"state", STATE, 0x20}, {"stack", kStack - 64, 64}}},
        {"vblank interrupt", 0, 0x320, ready_worker,
         {{"task blocks", STATE_TCBS, 2 * TCB_BYTES}, {"state", STATE, 0x20}, {"stack", kStack - 64, 64}}},
        {"wait_vblank", 0x0c011020, 0, vblanks_on, {{"state", STATE, 0x20}, {"stack", kStack - 256, 256}}},
        {"frame_loop of two frames, two phases", 0x0c011040, 0,
         [=](Console& c) {
             vblanks_on(c);
             put32(c, STATE_PHASES, 2);
             put32(c, STATE_PHASES + 4, sym_rotl);  // translated
             put32(c, STATE_PHASES + 8, sym_add);   // interpreted C
             c.sys.ctx.r[4] = 2;
         },
         {{"state", STATE, 0x20}, {"phases", STATE_PHASES, 12}, {"stack", kStack - 256, 256}}},
        {"frame_loop of a frame without phases", 0x0c011040, 0,
         [](Console& c) {
             vblanks_on(c);
             put32(c, STATE_PHASES, 0);
             c.sys.ctx.r[4] = 1;
         },
         {{"state", STATE, 0x20}, {"stack", kStack - 256, 256}}},
        {"scene_present with nothing rendered", 0x0c011100, 0, [](Console& c) { scene_state(c, 1, 0); }, scene},
        {"scene_present after a render's end", 0x0c011100, 0,
         [](Console& c) {
             scene_state(c, 0, 1);
             raise_render_end(c);
         },
         scene},
        {"scene_present during a render", 0x0c011100, 0,
         [](Console& c) {
             scene_state(c, 1, 1);
             c.core.start_render();
         },
         scene},
        {"scene_send", 0x0c011180, 0,
         [](Console& c) {
             small_scene(c);
             c.sys.ctx.r[4] = 6;  // the third step
         },
         {{"scene state", STATE_SCENE, 0x30}, {"stack", kStack - 64, 64}}},
        {"scene_render", 0x0c011280, 0, [](Console& c) { scene_state(c, 0, 0); }, scene},
        {"pad_poll on its first frame", 0x0c011300, 0,
         [](Console& c) {
             pad_state(c, 320, 240, 0xFFFF, 0x80808080);
             put32(c, STATE_PAD + PAD_BUSY, 0);
             c.sys.ctx.r[4] = 0;
         },
         pad},
        {"pad_poll with the transfer still going", 0x0c011300, 0,
         [](Console& c) {
             pad_state(c, 320, 240, 0xFFFF, 0x80808080);
             c.bus.write(maple::kMdstar, BUF_MAPLE_LIST, 4);
             c.bus.write(maple::kMdst, 1, 4);
             c.sys.ctx.r[4] = 9;
         },
         pad},
        {"pad_poll with the pad untouched", 0x0c011300, 0,
         [](Console& c) {
             pad_state(c, 320, 240, 0xFFFF, 0x80808080);
             c.sys.ctx.r[4] = 10;
         },
         pad},
        {"pad_poll with right and down held and the stick up and left", 0x0c011300, 0,
         [](Console& c) {
             pad_state(c, 320, 240, 0x4000FF5F, 0x80800000);  // left trigger 0x40
             c.sys.ctx.r[4] = 11;
         },
         pad},
        {"pad_poll with the marker pushed off the screen", 0x0c011300, 0,
         [](Console& c) {
             pad_state(c, 630, 10, 0x00C0FF6F, 0x808000FF);  // right and up, the stick right, right trigger
             c.sys.ctx.r[4] = 12;
         },
         pad},
        {"pad_poll with the marker pushed off the other corner", 0x0c011300, 0,
         [](Console& c) {
             pad_state(c, 10, 470, 0xFFFF9F, 0x80808000 | 0xFF00);  // left and down, the stick left and down
             c.sys.ctx.r[4] = 16;
         },
         pad},
        {"pad_poll with the stick inside its dead zone", 0x0c011300, 0,
         [](Console& c) {
             pad_state(c, 100, 100, 0xFFFF, 0x80808F71);
             c.sys.ctx.r[4] = 13;
         },
         pad},
        {"pad_poll with the controller gone", 0x0c011300, 0,
         [](Console& c) {
             pad_state(c, 320, 240, 0, 0);
             c.sys.ctx.r[4] = 14;
         },
         pad},
        {"pad_poll with A pressed and the vibration pack's last answer", 0x0c011300, 0,
         [](Console& c) {
             pad_state(c, 320, 240, 0xFFFB, 0x80808080);
             // The transfer had a set-condition frame after the poll, acknowledged.
             put32(c, STATE_PAD + PAD_EXTRA, 1);
             put32(c, STATE_PAD + PAD_KINDS, 2);  // the vibration stopped
             put32(c, BUF_MAPLE_RECV + RECV_EXTRA, 0x00020007);
             c.sys.ctx.r[4] = 15;
         },
         pad},
    };
}

TEST(DemoTranslated, EachRoutineAgreesWithTheInterpreter) {
    for (const Probe& p : probes()) {
        SCOPED_TRACE(p.name);
        const Outcome t = run_probe(p, true);
        const Outcome i = run_probe(p, false);
        expect_same(p, t, i);
        const std::string name = p.name;
        if (name.rfind("sound_poll", 0) == 0) {
            // Each report taken is a line; the count read moves past them.
            u32 read;
            u32 sent;
            std::memcpy(&read, t.sound_commands.data() + CMD_READ, 4);
            std::memcpy(&sent, t.sound_commands.data() + CMD_SENT, 4);
            const u32 lines = static_cast<u32>(std::count(t.serial.begin(), t.serial.end(), '\n'));
            const u32 want = name.find("three") != std::string::npos        ? 3
                             : name.find("ring's end") != std::string::npos ? 4
                             : name.find("more reports") != std::string::npos ? SND_REPORTS
                                                                              : 0;
            EXPECT_EQ(lines, want) << t.serial;
            if (name.find("not pending") != std::string::npos) EXPECT_EQ(read, 4u);
            if (name.find("ring's end") != std::string::npos) EXPECT_EQ(read, SND_REPORTS + 2);
            if (name.find("more reports") != std::string::npos) EXPECT_EQ(read, SND_REPORTS);
            // Acknowledged when it was pending, never set otherwise.
            EXPECT_EQ(t.mcipd & INT_SOFTWARE, 0u);
            // The play command at the loop's first frame only.
            const bool first = name.find("first frame") != std::string::npos;
            EXPECT_EQ(sent, first ? 1u : 0u);
            EXPECT_EQ((t.scipd & INT_SOFTWARE) != 0, first);
        }
        if (name == "timer interrupt switching to the worker") {
            // The switch left by a non-local return into the worker.
            EXPECT_TRUE(t.nonlocal);
            EXPECT_EQ(t.nonlocal_pc, demo_elf().symbol("worker_main"));
            EXPECT_EQ(t.ctx.r[15], WORKER_STACK_TOP);
        }
    }
}

}  // namespace
}  // namespace orvik::test
