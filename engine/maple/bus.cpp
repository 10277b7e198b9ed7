// Construction, registers, the DMA walk and its completion.

#include "maple/bus.h"

#include <utility>

namespace orvik::maple {

namespace {

constexpr u32 bswap(u32 v) {
    return (v >> 24) | ((v >> 8) & 0x0000FF00) | ((v << 8) & 0x00FF0000) | (v << 24);
}

}  // namespace

Bus::Bus(sched::Scheduler& sched_, holly::Intc& intc_, mem::DcMemory& mem_)
    : sched(sched_), intc(intc_), mem(mem_) {
    event = sched.add("maple-dma", [this](u64, u64) { complete(); });
    sched.request(event, sched::kDisarmed);
}

Bus::~Bus() {
    // The event's callback holds this bus; it must never fire after it is gone.
    sched.request(event, sched::kDisarmed);
}

void Bus::attach(u32 port, std::unique_ptr<Device> device) { main_devices[port & 3] = std::move(device); }

void Bus::attach_expansion(u32 port, u32 slot, std::unique_ptr<Device> device) {
    if (slot >= kSlots) return;  // device goes out of scope here
    expansion[port & 3][slot] = std::move(device);
}

Device* Bus::device_for(u32 port, u8 recipient) const {
    port &= 3;
    if ((recipient & kMainDevice) != 0) return main_devices[port].get();
    for (u32 slot = 0; slot < kSlots; ++slot) {
        if ((recipient & (1u << slot)) != 0) return expansion[port][slot].get();
    }
    return nullptr;
}

void Bus::reset() {
    SB_MDSTAR = 0;
    SB_MDTSEL = 0;
    SB_MDEN = 0;
    SB_MDST = 0;
    SB_MSYS = kMsysReset;
    SB_MSHTCL = 0;
    SB_MDAPRO = kMdaproReset;
    SB_MMSEL = kMmselReset;
    pending.clear();
    vblank_latch = false;
    sched.request(event, sched::kDisarmed);
}

u32 Bus::read(u32 addr, u32) {
    switch (addr) {
        case kMdstar: return SB_MDSTAR;
        case kMdtsel: return SB_MDTSEL;
        case kMden: return SB_MDEN;
        case kMdst: return SB_MDST;
        case kMsys: return SB_MSYS;
        case kMshtcl: return 0;  // write-only
        case kMdapro: return SB_MDAPRO;
        case kMmsel: return SB_MMSEL;
        default: return 0;
    }
}

void Bus::write(u32 addr, u32 value, u32) {
    switch (addr) {
        case kMdstar: SB_MDSTAR = value & kMdstarMask; break;
        case kMdtsel: SB_MDTSEL = value & 1; break;
        case kMden:
            SB_MDEN = value & 1;
            if ((value & 1) == 0) SB_MDST = 0;
            break;
        case kMdst:
            if ((value & 1) != 0 && (SB_MDEN & 1) != 0 && SB_MDST == 0) {
                SB_MDST = 1;
                start_dma();
            }
            break;
        case kMsys: SB_MSYS = value; break;
        case kMshtcl:
            if ((value & 1) != 0) vblank_latch = false;
            break;
        case kMdapro:
            if ((value >> 16) == kMdaproKey) SB_MDAPRO = value & kMdaproMask;
            break;
        case kMmsel: SB_MMSEL = value & 1; break;
        default: break;
    }
}

void Bus::vblank() {
    for (auto& device : main_devices) {
        if (device) device->vblank();
    }
    for (auto& slots : expansion) {
        for (auto& device : slots) {
            if (device) device->vblank();
        }
    }
    if ((SB_MDEN & 1) == 0) return;
    if (SB_MDTSEL == 1) {
        if (vblank_latch) return;
        // Starts even with a transfer in flight: that one is replaced.
        SB_MDST = 1;
        start_dma();
        if ((SB_MSYS & kMsysVblankOnce) != 0) vblank_latch = true;
    } else {
        vblank_latch = false;
    }
}

void Bus::start_dma() {
    if (SB_MDST == 0 || (SB_MDEN & 1) == 0) return;
    transfers += 1;
    // The transfer in flight, if any, is replaced: its completion must not
    // fire while this walk runs (a list read through device registers lets
    // the scheduler catch up in the middle of it).
    pending.clear();
    sched.request(event, sched::kDisarmed);

    // With SB_MMSEL 0 the frames travel in the other byte order; the
    // instruction and reply-address words never do.
    const bool swap = SB_MMSEL == 0;
    auto order = [swap](u32 v) { return swap ? bswap(v) : v; };

    u32 addr = SB_MDSTAR & kMdstarMask;
    u64 sent_bits = 0;
    u64 reply_bits = 0;
    for (u32 d = 0; d < kMaxDescriptors; ++d) {
        const u32 insn = mem.read32(addr);
        const u32 reply_word = mem.read32(addr + 4);
        if (((insn >> kInsnPatternShift) & kInsnPatternMask) != 0) {
            sent_bits += 8;
            addr += 4;
            if ((insn & kInsnLast) != 0) break;
            continue;
        }

        const u32 n = insn & kInsnLengthMask;
        const u32 header = order(mem.read32(addr + 8));
        for (u32 i = 0; i < n; ++i) data_[i] = order(mem.read32(addr + 12 + 4 * i));
        const u8 command = static_cast<u8>(header);
        const u8 recipient = static_cast<u8>(header >> 8);
        const u8 sender = static_cast<u8>(header >> 16);
        frames += 1;
        frames_by_recipient[recipient] += 1;
        frames_by_command[command] += 1;

        const u32 port = (insn >> kInsnPortShift) & 3;
        Device* device = device_for(port, recipient);
        u8 device_address = recipient;
        if ((recipient & kMainDevice) != 0) {
            // The main device reports which expansion slots are filled.
            for (u32 slot = 0; slot < kSlots; ++slot) {
                if (expansion[port][slot]) device_address |= static_cast<u8>(1u << slot);
            }
        }

        Pending reply;
        reply.reply_address = reply_word & kReplyAddressMask;
        if (device != nullptr) {
            Payload payload;
            const u8 code = device->handle(command, data_.data(), n, payload);
            const size_t words = payload.bytes.size() / 4;
            const u32 reply_header = u32{code} | u32{sender} << 8 | u32{device_address} << 16 |
                                     (static_cast<u32>(words) & 0xFF) << 24;
            reply.words.reserve(1 + words);
            reply.words.push_back(order(reply_header));
            for (size_t i = 0; i < words; ++i) {
                const u8* b = payload.bytes.data() + 4 * i;
                reply.words.push_back(order(u32{b[0]} | u32{b[1]} << 8 | u32{b[2]} << 16 | u32{b[3]} << 24));
            }
            reply_bits += 8 * 4 * (1 + u64{words}) + 24;
        } else {
            empty_port_frames += 1;
            reply.words.push_back(kNoDevice);
        }
        pending.push_back(std::move(reply));

        sent_bits += 32 * u64{n} + 56;
        addr += 12 + 4 * n;
        if ((insn & kInsnLast) != 0) break;
    }

    u64 cycles = sent_bits * kCpuHz / kSendBitsPerSecond + reply_bits * kCpuHz / kReplyBitsPerSecond;
    if (cycles == 0) cycles = 1;
    sched.request(event, cycles);
}

void Bus::complete() {
    // A reply may land on these very registers and start the next transfer,
    // which refills the pending list: write from a list of our own, and leave
    // the in-flight flag of a transfer that began meanwhile alone.
    std::vector<Pending> replies = std::exchange(pending, {});
    const u64 started = transfers;
    if ((SB_MDEN & 1) != 0) {
        for (const Pending& reply : replies) {
            if (reply.reply_address == 0) continue;
            for (size_t i = 0; i < reply.words.size(); ++i) {
                mem.write32(reply.reply_address + 4 * static_cast<u32>(i), reply.words[i]);
            }
        }
        intc.raise(holly::Irq::MapleDmaEnd);
    }
    if (transfers == started) SB_MDST = 0;
}

}  // namespace orvik::maple
