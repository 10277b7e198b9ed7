// The GD-ROM system call: a command engine that takes one command at a time
// and carries it out when the guest runs the call's main loop, with sector
// reads moved into guest memory from a scheduler event.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "base/env.h"
#include "gdrom/disc.h"
#include "hle/bios.h"
#include "holly/intc.h"
#include "sched/scheduler.h"
#include "system/system.h"

namespace orvik::hle {
namespace {

constexpr u32 kMinusOne = 0xFFFFFFFF;

// Functions (R7).
enum Function : u32 {
    kSend = 0,
    kCheck = 1,
    kMainLoop = 2,
    kInit = 3,
    kDriveStatus = 4,
    kDmaEnd = 5,
    kStreamStart = 6,
    kStreamEnd = 7,
    kAbort = 8,
    kReset = 9,
    kSectorMode = 10,
    kDmaCallback = 11,
    kStreamInfo = 12,
    kStreamTransfer = 13,
};
// R6 of the miscellaneous sub-call.
constexpr u32 kMiscSelector = kMinusOne;

// Command codes.
enum Command : u32 {
    kPioRead = 16,
    kDmaRead = 17,
    kToc = 19,
    kPlay = 20,
    kPlaySector = 21,
    kPause = 22,
    kRelease = 23,
    kInitDrive = 24,
    kSeek = 27,
    kRequestMode = 30,
    kSetMode = 31,
    kScan = 32,
    kStop = 33,
    kSubcode = 34,
    kSession = 35,
    kVersion = 40,
};

constexpr u32 kModeBytes = 10;
constexpr u32 kSubcodeMax = 100;
constexpr u32 kSessionBytes = 6;
constexpr u32 kVersionBytes = 16;
// The drive's version text; the boot ROM hands back its first 15
// characters followed by the byte 2.
constexpr char kVersionText[] = "GDC Version 1.10 1999-03-31 ";
// Drive status words of function 4.
constexpr u32 kDriveReady = 1;
constexpr u32 kDriveNoDisc = 7;

bool trace_on() {
    static const bool on = env_switch("ORVIK_TRACE_GDROM", EnvReading::Set);
    return on;
}

}  // namespace

// Both sub-calls are charged the same cycles, but the miscellaneous one never reaches the command
// engine.
void Bios::sys_gdrom(sh4::Ctx& ctx, Memory& memory) {
    ctx.cycles += kGdCallCycles;
    if (ctx.r[6] == kMiscSelector) {
        count("misc");
        ctx.r[0] = ctx.r[7] <= 1 ? 0 : kMinusOne;
        return;
    }
    count("gdrom");
    const u32 fn = ctx.r[7];
    const u32 r4 = ctx.r[4];
    const u32 r5 = ctx.r[5];
    gd_dispatch(ctx, memory);
    if (trace_on()) trace_gd(memory, fn, r4, r5, ctx.r[0]);
}

// A request moves through status: kSend makes it busy, kMainLoop executes it, kCheck reports it
// and retires it to idle. Each branch leaves its answer in R0.
void Bios::gd_dispatch(sh4::Ctx& ctx, Memory& memory) {
    const u32 r4 = ctx.r[4];
    const u32 r5 = ctx.r[5];
    switch (ctx.r[7]) {
    case kSend: gd_request(ctx, memory); break;
    case kCheck:
        catch_up(ctx);
        // An id other than the current one gets 0, and neither the results nor the status is
        // touched, so polling an old request cannot retire a newer one.
        if (static_cast<s32>(r4) != request_id) {
            ctx.r[0] = 0;
            break;
        }
        if (r5 != 0) {
            for (u32 i = 0; i < 4; ++i) memory.write32(r5 + 4 * i, results[i]);
        }
        // The end of a request is reported once: R0 gets kDone or kFailed, then the status drops
        // to idle, which lets gd_request accept the next command. A busy status is left alone.
        ctx.r[0] = static_cast<u32>(status);
        if (status == kDone || status == kFailed) status = kIdle;
        break;
    case kMainLoop:
        // The status is tested again after catch_up, so a read that ended in the meantime is not
        // executed a second time.
        if (status == kBusy) catch_up(ctx);
        if (status == kBusy) gd_exec(memory);
        ctx.r[0] = 0;
        break;
    case kInit:
        reset_gd();
        ctx.r[0] = 0;
        break;
    case kDriveStatus:
        catch_up(ctx);
        memory.write32(r4, disc != nullptr ? kDriveReady : kDriveNoDisc);
        memory.write32(r4 + 4, disc != nullptr ? disc->disc_type : 0);
        ctx.r[0] = 0;
        break;
    case kDmaEnd:
        dma_callback = {r4, r5};
        system.holly_intc.clear(holly::Irq::GdRom);
        ctx.r[0] = 0;
        break;
    case kAbort:
        if (static_cast<s32>(r4) != request_id) {
            ctx.r[0] = kMinusOne;
            break;
        }
        // Both the count and the event are dropped so that no further sectors reach guest memory.
        // request_id stays, so a later kCheck with it reads the idle status.
        remaining = 0;
        system.scheduler.request(gd_event, sched::kDisarmed);
        status = kIdle;
        ctx.r[0] = 0;
        break;
    case kReset:
        // The read event is not disarmed here. If it still fires, gd_tick sees a status other than
        // busy, or the zero count of a newly sent request, and returns.
        status = kIdle;
        request_id = -1;
        ctx.r[0] = 0;
        break;
    case kSectorMode:
        for (u32 i = 0; i < 4; ++i) sector_mode[i] = memory.read32(r4 + 4 * i);
        ctx.r[0] = 0;
        break;
    case kDmaCallback:
        dma_callback = {r4, r5};
        ctx.r[0] = 0;
        break;
    case kStreamStart:
    case kStreamEnd:
    case kStreamInfo:
    case kStreamTransfer:
        count("gdrom.streaming_unsupported");
        ctx.r[0] = kMinusOne;
        break;
    default:
        count("gdrom.unknown_fn");
        ctx.r[0] = kMinusOne;
        break;
    }
}

// Until kCheck has retired the last request, or an abort or reset dropped it, the answer is 0 and
// no state changes. The four parameter words are copied now, so the guest may reuse its block
// before kMainLoop runs the command; a null block gives four zeros.
void Bios::gd_request(sh4::Ctx& ctx, Memory& memory) {
    if (status != kIdle) {
        ctx.r[0] = 0;
        return;
    }
    command = ctx.r[4];
    const u32 block = ctx.r[5];
    for (u32 i = 0; i < 4; ++i) params[i] = block != 0 ? memory.read32(block + 4 * i) : 0;
    remaining = 0;
    total = 0;
    results = {};
    status = kBusy;
    request_id = next_id;
    next_id += 1;
    ctx.r[0] = static_cast<u32>(request_id);
}

// Called on kMainLoop while the request is busy. Reads are only started here and, unless empty,
// stay busy until gd_tick has moved the last sector; the other commands end within this one call.
void Bios::gd_exec(Memory& memory) {
    auto done = [this] { status = kDone; };
    const u32 p0 = params[0];
    const u32 p1 = params[1];
    const u32 p2 = params[2];
    switch (command) {
    // gd_request zeroes both counters and gd_start_read sets them to the sector count, so two
    // zeros mean the read has not begun; without the test every main-loop call would restart it.
    case kPioRead:
    case kDmaRead:
        // A read already under way goes on.
        if (remaining == 0 && total == 0) gd_start_read();
        break;
    case kToc: {
        std::array<u32, gdrom::kTocWords> toc;
        if (disc != nullptr) {
            disc->toc(p0, toc);
        } else {
            toc.fill(0xFFFFFFFF);
        }
        for (u32 i = 0; i < gdrom::kTocWords; ++i) memory.write32(p1 + 4 * i, toc[i]);
        results[2] = gdrom::kTocWords * 4;
        done();
        break;
    }
    case kInitDrive:
        dma_callback[0] = 0;
        remaining = 0;
        done();
        break;
    case kRequestMode:
        for (u32 i = 0; i < 4; ++i) memory.write32(p0 + 4 * i, mode[i]);
        results[2] = kModeBytes;
        done();
        break;
    case kSetMode:
        mode = params;
        results[2] = kModeBytes;
        done();
        break;
    case kSubcode: {
        // For p1 of 200, 100 bytes are written and 100 is reported. The second byte becomes 1 only
        // if the guest asked for at least two, so a shorter buffer is not overrun.
        const u32 n = std::min(p1, kSubcodeMax);
        for (u32 i = 0; i < n; ++i) memory.write8(p2 + i, 0);
        if (p1 >= 2) memory.write8(p2 + 1, 1);
        results[2] = n;
        done();
        break;
    }
    // Selector 0 reports the track count and the lead-out, selector 2 the third track's start if
    // there is one; anything else, or no disc, gives 1 and the bare offset. The address goes out
    // as 24 bits, high byte first: 0xB05E becomes 00 B0 5E.
    case kSession: {
        u32 count_of = 1;
        u32 address = gdrom::kFadOffset;
        if (disc != nullptr && p0 == 0) {
            count_of = static_cast<u32>(disc->tracks.size());
            address = disc->leadout_lba() + gdrom::kFadOffset;
        } else if (disc != nullptr && p0 == 2 && disc->tracks.size() >= 3) {
            count_of = 3;
            address = disc->tracks[2].start + gdrom::kFadOffset;
        }
        const u8 bytes[kSessionBytes] = {1,
                                         0,
                                         static_cast<u8>(count_of),
                                         static_cast<u8>(address >> 16),
                                         static_cast<u8>(address >> 8),
                                         static_cast<u8>(address)};
        for (u32 i = 0; i < kSessionBytes; ++i) memory.write8(p1 + i, bytes[i]);
        results[2] = kSessionBytes;
        done();
        break;
    }
    case kVersion:
        for (u32 i = 0; i < kVersionBytes; ++i) memory.write8(p0 + i, static_cast<u8>(kVersionText[i]));
        memory.write8(p0 + kVersionBytes - 1, 2);
        done();
        break;
    case kPlay:
    case kPlaySector:
    case kPause:
    case kRelease:
    case kSeek:
    case kScan:
    case kStop:
        count("gdrom.cdda");
        done();
        break;
    default:
        count("gdrom.unknown_cmd");
        results[0] = kSenseIllegalRequest;
        status = kFailed;
        break;
    }
}

// Parameter 0 is a disc address of 24 bits, parameter 1 the number of sectors, parameter 2 the
// guest destination. Subtracting kFadOffset gives the address read_user takes; kSession adds the
// same offset in the other direction.
void Bios::gd_start_read() {
    read_lba = (params[0] & 0xFFFFFF) - gdrom::kFadOffset;
    remaining = params[1];
    total = params[1];
    dest = params[2];
    results[2] = 0;
    results[3] = 0;
    if (total == 0) {
        // Nothing to transfer would leave the command busy for ever: it
        // fails at once, as an illegal request.
        results[0] = kSenseIllegalRequest;
        status = kFailed;
        return;
    }
    system.scheduler.request(gd_event, gd_ticks());
}

u64 Bios::gd_ticks() const {
    const u32 sectors = params[1];
    if (sectors > kSectorsPerTick) return kLongTick;
    if (sectors == 0) return kEmptyTick;
    return sectors * kSectorTick;
}

// Scheduler event that moves one batch of at most kSectorsPerTick sectors, then either arms itself
// for the rest or ends the request and raises the interrupt.
void Bios::gd_tick() {
    if (status != kBusy || remaining == 0) return;
    const u32 n = std::min(remaining, kSectorsPerTick);
    u8 sector[kSectorBytes];
    for (u32 i = 0; i < n; ++i) {
        // A sector that cannot be read leaves its stretch of guest memory as it was. The position
        // and destination still advance, so later sectors land in their places and the read ends
        // as kDone.
        if (disc != nullptr && disc->read_user(read_lba, sector)) {
            write_sector(system.memory, dest, sector);
        } else {
            count("gdrom.read_miss");
        }
        read_lba += 1;
        dest += kSectorBytes;
        gd_sectors += 1;
    }
    remaining -= n;
    // Updated per batch, so kCheck on a busy read reports the bytes covered so far.
    results[2] = (total - remaining) * kSectorBytes;
    if (remaining != 0) {
        system.scheduler.request(gd_event, remaining > kSectorsPerTick ? kLongTick : remaining * kSectorTick);
        return;
    }
    status = kDone;
    system.holly_intc.raise(holly::Irq::GdRom);
}

void Bios::trace_gd(Memory& memory, u32 fn, u32 r4, u32 r5, u32 r0) const {
    std::fprintf(stderr, "gdrom fn %2u r4 %08x r5 %08x -> r0 %08x  [status %d cmd %u remaining %u total %u req %u]", fn,
                 r4, r5, r0, status, command, remaining, total, static_cast<u32>(request_id));
    if (fn == kDriveStatus && r4 != 0) {
        std::fprintf(stderr, " drv %u type %u", memory.read32(r4), memory.read32(r4 + 4));
    } else if (fn == kCheck && r5 != 0) {
        std::fprintf(stderr, " res %u %u %u %u", memory.read32(r5), memory.read32(r5 + 4), memory.read32(r5 + 8),
                     memory.read32(r5 + 12));
    } else if (fn == kSend && r5 != 0) {
        std::fprintf(stderr, " params %08x %08x %08x %08x", memory.read32(r5), memory.read32(r5 + 4),
                     memory.read32(r5 + 8), memory.read32(r5 + 12));
    }
    std::fputc('\n', stderr);
}

}  // namespace orvik::hle
