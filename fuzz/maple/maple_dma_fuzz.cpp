// Descriptor lists come from the guest: any list, in either byte order, to
// any port and slot, with replies aimed anywhere (the bus's own registers
// included), must be walked and answered without touching memory outside the
// map. The input's first byte chooses the byte order and the trigger; the
// rest is the list, laid at the start of a 1 MiB stretch of main RAM that
// is cleared before each run.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "holly/intc.h"
#include "maple/bus.h"
#include "maple/controller.h"
#include "maple/memory_card.h"
#include "maple/vibration.h"
#include "mem/dc_memory.h"
#include "sched/scheduler.h"
#include "sh4/intc.h"

namespace {

using namespace orvik;

constexpr u32 kList = 0x0C100000;
constexpr u32 kStretch = 0x100000;  // 1024 descriptors of 255 words fit

struct Machine {
    sched::Scheduler sched;
    sh4::Intc sh4;
    holly::Intc intc{sh4};
    mem::DcMemory mem;
    maple::Bus bus{sched, intc, mem};
    maple::MemoryCard* card = nullptr;
    Machine() {
        mem.map_mmio(maple::kRegBase, maple::kRegEnd, &bus);
        for (u32 port = 0; port < 2; ++port) {
            bus.attach(port, std::make_unique<maple::Controller>());
            bus.attach_expansion(port, 1, std::make_unique<maple::VibrationPack>([](float, u32) {}));
        }
        auto c = std::make_unique<maple::MemoryCard>();  // no file: saves fail, nothing is written
        card = c.get();
        bus.attach_expansion(0, 0, std::move(c));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Machine m;  // the map's buffers: built once
    if (size < 1) return 0;
    const u8 flags = data[0];
    ++data;
    --size;
    if (size > kStretch) size = kStretch;
    std::memset(m.mem.ram_buf + (kList & 0xFFFFFF), 0, kStretch);
    std::memcpy(m.mem.ram_buf + (kList & 0xFFFFFF), data, size);
    m.bus.reset();
    m.card->format();

    m.bus.write(maple::kMmsel, flags & 1, 4);
    m.bus.write(maple::kMsys, (flags & 4) != 0 ? maple::kMsysVblankOnce : 0, 4);
    m.bus.write(maple::kMdstar, kList, 4);
    m.bus.write(maple::kMden, 1, 4);
    if ((flags & 2) != 0) {
        m.bus.write(maple::kMdtsel, 1, 4);
        m.bus.vblank();
    } else {
        m.bus.write(maple::kMdst, 1, 4);
    }
    // A reply can start the next transfer; follow a few of them.
    for (int i = 0; i < 4 && m.sched.next_deadline() != sched::kDisarmed; ++i) {
        m.sched.advance_to(m.sched.next_deadline());
        if ((flags & 2) != 0) m.bus.vblank();
    }
    return 0;
}
