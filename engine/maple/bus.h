#pragma once
// The Maple peripheral bus as the guest sees it: eight registers in the Holly
// register area and a DMA engine that walks the guest's list of command
// frames in main RAM, hands each frame to the device at the addressed port
// and slot, and, once the transfer would have crossed the wire, writes the
// replies back into guest memory and raises the Maple end-of-DMA interrupt.
// Guest thread only.

#include <array>
#include <memory>
#include <vector>

#include "base/types.h"
#include "holly/intc.h"
#include "maple/device.h"
#include "maple/regs.h"
#include "mem/dc_memory.h"
#include "mem/mmio.h"
#include "sched/scheduler.h"

namespace orvik::maple {

class Bus : public mem::MmioHandler {
public:
    // One reply of the DMA in flight.
    struct Pending {
        u32 reply_address = 0;
        std::vector<u32> words;  // in the order they are written
    };

    u32 SB_MDSTAR = 0;
    u32 SB_MDTSEL = 0;
    u32 SB_MDEN = 0;
    u32 SB_MDST = 0;
    u32 SB_MSYS = kMsysReset;
    u32 SB_MSHTCL = 0;
    u32 SB_MDAPRO = kMdaproReset;
    u32 SB_MMSEL = kMmselReset;

    // Read by the end-of-run report.
    u64 transfers = 0;
    u64 frames = 0;
    u64 empty_port_frames = 0;
    std::array<u64, 256> frames_by_recipient{};
    std::array<u64, 256> frames_by_command{};

    sched::Scheduler& sched;
    holly::Intc& intc;
    mem::DcMemory& mem;

    std::array<std::unique_ptr<Device>, kPorts> main_devices;
    std::array<std::array<std::unique_ptr<Device>, kSlots>, kPorts> expansion;

    std::vector<Pending> pending;
    int event = -1;  // "maple-dma"
    bool vblank_latch = false;

    Bus(sched::Scheduler& sched, holly::Intc& intc, mem::DcMemory& mem);
    ~Bus() override;
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // The device replaced, if any, is destroyed; null detaches.
    void attach(u32 port, std::unique_ptr<Device> device);
    // Slots 0-4; for a slot above 4 nothing is attached and the device is destroyed.
    void attach_expansion(u32 port, u32 slot, std::unique_ptr<Device> device);
    // The main device when recipient bit 5 is set, else the slot of the lowest
    // of bits 0-4, else null.
    Device* device_for(u32 port, u8 recipient) const;

    // Once per frame: every device's own vblank, then a DMA waiting for the
    // vertical blank starts here.
    void vblank();
    // Registers to their power-on values, nothing pending, latch clear, event
    // disarmed; devices and counters stay.
    void reset();

    u32 read(u32 addr, u32 size) override;
    void write(u32 addr, u32 value, u32 size) override;

    // The two halves of a transfer: walk the list and queue the replies; then,
    // from the "maple-dma" event, write them and raise the interrupt.
    void start_dma();
    void complete();

private:
    // The words of one frame's data, reused between frames.
    std::array<u32, kInsnLengthMask> data_{};
};

}  // namespace orvik::maple
