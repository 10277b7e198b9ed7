#pragma once
// A console for running the demo title as the run driver does: System, BIOS
// with the disc, the PowerVR core, the DMA controller and the system block
// with its channel-2 DMA, a serial capture, the Maple bus with a controller
// and a vibration pack on port A (a memory card when a test puts one in),
// the sound chip with its ARM7 and the G2 DMA that loads its memory,
// boot set-up and the boot file read off the disc and loaded at its address. It runs the title
// interpreted throughout (the driver's --interpret) or translated from its
// entry (run_guest), and stops at a vertical blank once the title has
// reached its quiet end, or after a frame budget.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "aica/aica.h"
#include "devinterp/devinterp.h"
#include "games/demo/guest/layout.h"
#include "gdrom/disc.h"
#include "gdrom/iso9660.h"
#include "hle/bios.h"
#include "hle/flash.h"
#include "holly/g2dma.h"
#include "holly/sysblock.h"
#include "maple/bus.h"
#include "maple/controller.h"
#include "maple/memory_card.h"
#include "maple/vibration.h"
#include "pvr/core.h"
#include "sh4/abi_bare.h"
#include "sh4/dmac.h"
#include "system/system.h"
#include "tests/support/fnv1a.h"

namespace orvik::test {

// The built title's files.
inline std::string demo_file(const std::string& name) { return std::string(ORVIK_DEMO_DIR) + "/" + name; }

inline std::vector<u8> read_whole(const std::string& path) {
    std::vector<u8> out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        u8 buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

// The serial port as the run driver maps it: the transmit register collects
// text, the status register reads "transmit end, FIFO empty".
class Serial : public mem::MmioHandler {
public:
    static constexpr u32 kBase = 0xFFE80000;
    static constexpr u32 kEnd = 0xFFE80028;
    std::string text;
    u32 read(u32 addr, u32) override { return (addr & 0xFF) == 0x10 ? 0x60 : 0; }
    void write(u32 addr, u32 value, u32) override {
        if ((addr & 0xFF) == 0x0C) text += static_cast<char>(value & 0xFF);
    }
};

// Thrown from the vertical-blank hook to end a run, as the run driver's stop
// reasons are.
struct Stopped {
    bool quiet;  // the title had reached its end
};

struct Console {
    System sys;
    hle::Bios bios{sys};
    pvr::Core core{sys.scheduler, sys.holly_intc, sys.spg, sys.memory};
    sh4::Dmac dmac{sys.memory};
    holly::SysBlock sysblock{dmac, sys.holly_intc, sys.memory, core};
    Serial serial;
    maple::Bus bus{sys.scheduler, sys.holly_intc, sys.memory};
    // The sound chip, whose ARM7 runs the demo's sound driver, and the G2
    // DMA that copies the driver and its samples into sound RAM.
    holly::G2Dma g2dma{sys.scheduler, sys.holly_intc, sys.memory};
    aica::Aica aica{sys.scheduler, sys.holly_intc, sys.memory};
    maple::Controller* pad = nullptr;        // on port A, owned by the bus
    maple::VibrationPack* vibration = nullptr;  // in its slot 1
    std::vector<std::pair<float, u32>> rumbles;  // what the pack asked of the host
    std::unique_ptr<gdrom::Disc> disc;
    std::vector<u8> boot_file;
    u64 first_data_calls = 0;  // the first-data hook, as --stop-on-ta installs it
    u64 frame_budget = 400;
    u64 frames_after_done = 2;
    // At every vertical blank's hook, before the stop tests and before the
    // Maple bus's own vertical blank (where the driver's button script acts).
    std::function<void()> each_vblank;

    Console() {
        sys.memory.map_mmio(0x005F8000, 0x005FA000, &core);
        sys.memory.map_mmio(0x10000000, 0x12000000, &core);
        sys.memory.map_p4(sh4::Dmac::kBase, sh4::Dmac::kEnd, &dmac);
        sys.memory.map_mmio(holly::SysBlock::kBase, holly::SysBlock::kEnd, &sysblock);
        sys.memory.map_p4(Serial::kBase, Serial::kEnd, &serial);
        auto controller = std::make_unique<maple::Controller>();
        pad = controller.get();
        bus.attach(0, std::move(controller));
        auto pack = std::make_unique<maple::VibrationPack>([this](float strength, u32 ms) {
            rumbles.emplace_back(strength, ms);
        });
        vibration = pack.get();
        bus.attach_expansion(0, 1, std::move(pack));
        sys.memory.map_mmio(maple::kRegBase, maple::kRegEnd, &bus);
        sys.memory.map_mmio(holly::G2Dma::kBase, holly::G2Dma::kEnd, &g2dma);
        sys.memory.map_mmio(0x00700000, 0x00708000, &aica);
        core.first_data_hook = [this] { first_data_calls += 1; };
        sys.spg.vblank_hook = [this] { on_vblank(); };
    }

    // A memory card in slot 0 of port A, as --vmu puts one there; the
    // console owns it.
    maple::MemoryCard* insert_card(std::unique_ptr<maple::MemoryCard> card) {
        maple::MemoryCard* c = card.get();
        bus.attach_expansion(0, 0, std::move(card));
        return c;
    }

    // Opens the image, boots as the run driver does and loads the disc's boot
    // file at the load address.
    void boot(const std::string& image, u32 entry = DEMO_ENTRY_MAIN) {
        std::string error;
        disc = gdrom::open_disc(image, error);
        ASSERT_NE(disc, nullptr) << error;
        std::string name;
        ASSERT_TRUE(gdrom::read_root_file(*disc, "", boot_file, &name, &error)) << error;
        ASSERT_EQ(name, "1ST_READ.BIN");
        bios.disc = disc.get();
        bios.language = hle::Language{1};
        bios.region = hle::region_from_name("USA");
        bios.broadcast = hle::Broadcast{0};
        sys.install();
        bios.setup_boot(entry);
        std::memcpy(sys.memory.ram_buf + (DEMO_LOAD & 0xFFFFFF), boot_file.data(), boot_file.size());
    }

    // The driver's --interpret: every instruction interpreted, handlers too,
    // only the BIOS's host routines entered natively; a return from the
    // entry, to where boot set-up left PR, ends the run.
    void run_interpreted() {
        sys.interpret_handlers = 1;
        const u32 entry_return = sys.ctx.pr;
        devinterp::Options options;
        options.native_lo = System::kBiosHooksLo;
        options.native_hi = System::kBiosHooksHi;
        for (;;) {
            try {
                devinterp::run(sys.ctx, sys.memory, entry_return, options, nullptr);
                return;
            } catch (const sh4::NonLocalReturn& e) {
                if (e.pc == 0) return;
                sys.ctx.pc = e.pc;
            }
        }
    }

    // The translated run: the entry's translated function through run_guest.
    void run_translated(u32 entry = DEMO_ENTRY_MAIN) { sh4::run_guest(sys.ctx, sys.memory, entry); }

    // Runs until a stop; true when the title reached its quiet end.
    template <typename Run>
    bool until_quiet(Run run) {
        try {
            run();
        } catch (const Stopped& s) {
            return s.quiet;
        }
        ADD_FAILURE() << "the run ended without a stop";
        return false;
    }

    u8* ram(u32 address) { return sys.memory.ram_buf + (address & 0xFFFFFF); }
    u32 word(u32 address) {
        u32 v;
        std::memcpy(&v, ram(address), 4);
        return v;
    }

private:
    u64 frames_ = 0;
    u64 done_frame_ = 0;
    bool done_ = false;

    void on_vblank() {
        frames_ += 1;
        if (each_vblank) each_vblank();
        if (!done_ && serial.text.find("demo: done\n") != std::string::npos) {
            done_ = true;
            done_frame_ = frames_;
        }
        if (done_ && frames_ >= done_frame_ + frames_after_done) throw Stopped{true};
        if (frames_ >= frame_budget) throw Stopped{false};
        bus.vblank();
    }
};

}  // namespace orvik::test
