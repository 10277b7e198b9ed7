#pragma once
// A Maple bus in a real memory map, and a builder for the descriptor lists the
// guest lays out in main RAM.

#include <memory>
#include <vector>

#include "holly/intc.h"
#include "maple/bus.h"
#include "maple/device.h"
#include "mem/dc_memory.h"
#include "sched/scheduler.h"
#include "sh4/intc.h"

namespace orvik::maple::test {

inline constexpr u32 kList = 0x0C001000;  // main RAM, where the lists go
inline constexpr u32 kReplies = 0x0C002000;

inline constexpr u32 bswap(u32 v) {
    return (v >> 24) | ((v >> 8) & 0x0000FF00) | ((v << 8) & 0x00FF0000) | (v << 24);
}

inline u32 frame_header(u8 command, u8 recipient, u8 sender, u8 words) {
    return u32{command} | u32{recipient} << 8 | u32{sender} << 16 | u32{words} << 24;
}

struct Rig {
    sched::Scheduler sched;
    sh4::Intc sh4;
    holly::Intc intc{sh4};
    std::unique_ptr<mem::DcMemory> mem = std::make_unique<mem::DcMemory>();
    std::unique_ptr<Bus> bus = std::make_unique<Bus>(sched, intc, *mem);

    Rig() { mem->map_mmio(kRegBase, kRegEnd, bus.get()); }

    u32 r32(u32 addr) { return mem->read32(addr); }
    void w32(u32 addr, u32 value) { mem->write32(addr, value); }

    // The guest's way to start a list: address, enable, start.
    void start(u32 list = kList) {
        w32(kMdstar, list);
        w32(kMden, 1);
        w32(kMdst, 1);
    }
    // Runs time forward by cycles.
    void run(u64 cycles) { sched.advance_to(sched.now + cycles); }
    bool irq() const { return intc.raised(holly::Irq::MapleDmaEnd); }
};

// Writes descriptors one after another, the way the guest builds a list.
struct ListWriter {
    mem::DcMemory& mem;
    u32 at = kList;
    bool swap = false;  // frames in the other byte order, for SB_MMSEL 0

    // An ordinary command frame; returns its address.
    u32 frame(u32 port, u32 reply, u8 command, u8 recipient, std::vector<u32> data, bool last = true,
              u8 sender = 0x00) {
        const u32 here = at;
        const u32 insn = static_cast<u32>(data.size()) | port << kInsnPortShift | (last ? kInsnLast : 0);
        put(insn);
        put(reply);
        put(order(frame_header(command, recipient, sender, static_cast<u8>(data.size()))));
        for (u32 w : data) put(order(w));
        return here;
    }
    // A one-word descriptor of a pattern other than 0.
    void pattern(u32 pattern, bool last = false) { put(pattern << kInsnPatternShift | (last ? kInsnLast : 0)); }

    u32 order(u32 v) const { return swap ? bswap(v) : v; }
    void put(u32 v) {
        mem.write32(at, v);
        at += 4;
    }
};

// A device that records what reached it and answers with a fixed reply.
struct Scripted : Device {
    struct Call {
        u8 command = 0;
        std::vector<u32> data;
    };
    u32 fn = 0x01000000;
    u8 code = kReplyData;
    std::vector<u32> reply;  // payload words
    std::vector<Call> calls;
    bool* destroyed = nullptr;

    Scripted() = default;
    explicit Scripted(std::vector<u32> words) : reply(std::move(words)) {}
    ~Scripted() override {
        if (destroyed != nullptr) *destroyed = true;
    }
    u32 functions() const override { return fn; }
    u8 handle(u8 command, const u32* data, std::size_t words, Payload& out) override {
        calls.push_back({command, std::vector<u32>(data, data + words)});
        for (u32 w : reply) out.u32(w);
        return code;
    }
};

}  // namespace orvik::maple::test
