/*
 * Turns the state a run leaves behind into text: a report of counters and registers, and TOML
 * suggestions for call targets and copied regions the configuration does not cover yet. Pieces are
 * formatted by put and appended to one string that the caller gets back; print_guest_backtrace
 * writes straight to stderr instead. RAM is compared with the image either at matching offsets or
 * through an ImageIndex, built once with all its lookup keys and then queried by MatchSearch. The
 * results of suggest_entries and suggest_relocations fit the last two parameters of
 * suggestion_fragment, and either may be empty.
 */
#include "driver/report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "aica/aica.h"
#include "driver/match.h"
#include "hle/bios.h"
#include "holly/g2dma.h"
#include "holly/sysblock.h"
#include "hw/bba.h"
#include "maple/bus.h"
#include "maple/controller.h"
#include "maple/memory_card.h"
#include "mem/map.h"
#include "pvr/core.h"
#include "sh4/dmac.h"
#include "system/system.h"

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define ORVIK_HAVE_BACKTRACE 1
#endif

namespace orvik::driver {
namespace {

using ull = unsigned long long;

constexpr size_t kLineBytes = 512;
// Limits the ranges listed, not those counted: with 30 ranges the heading says 30 and 24 lines
// follow.
constexpr size_t kMaxChangedRanges = 24;
constexpr u32 kRamSearchBytes = 32;   // the RAM bytes of an untranslated target looked up in the image
constexpr u32 kRelocKeyBytes = 16;
// A match shorter than this is not suggested as a relocation, although 16 equal bytes are enough
// to look one up.
constexpr size_t kMinRelocation = 48;
constexpr u32 kRamBase = 0x8C000000;

// One formatted piece of the report; longer pieces are cut at 511 characters.
[[gnu::format(printf, 2, 3)]] void put(std::string& out, const char* fmt, ...) {
    char buf[kLineBytes];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, so a 600-byte result must be
    // clamped to the 511 bytes that are really in buf. A negative result means a formatting error
    // and appends nothing.
    if (n > 0) out.append(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

bool in_main_ram(u32 addr) { return mem::area_of(addr) == 3; }

// Indexed like core.ta.lists, so the order must follow the list numbers 0 to 4.
constexpr const char* kListNames[5] = {"opaque", "opaque-mod", "translucent", "translucent-mod", "punch-through"};

// Walks the image and its place in RAM side by side, jumping over equal stretches and collecting
// differing bytes into ranges. It shows the net difference at the end of the run: a byte that was
// changed and later put back does not appear.
void changed_ranges(std::string& out, const std::vector<u8>& image, u32 link, const u8* ram) {
    struct Range {
        size_t start, end;  // end inclusive
    };
    std::vector<Range> ranges;
    // Only the part of the image that lies inside RAM from its offset.
    const size_t base = link & Memory::kRamMask;
    const size_t n = std::min(image.size(), mem::kRamSize - base);
    const u8* live = ram + base;
    size_t i = 0;
    while (i < n) {
        // Skip equal stretches quickly; an image is mostly unchanged.
        i += common_prefix(image.data() + i, live + i, n - i);
        // Reaching n here means the rest is equal, and reading live[i] as a difference would be
        // wrong.
        if (i >= n) break;
        // Joins differences that lie close together, so a patched table does not become dozens of
        // lines. After a change at offset 100, one at 108 extends the range to 100..108, while one
        // at 109 starts a new range.
        if (!ranges.empty() && i - ranges.back().end <= 8) {
            ranges.back().end = i;
        } else {
            ranges.push_back({i, i});
        }
        // Steps over the differing byte. Without it common_prefix would return 0 at the same place
        // for ever.
        ++i;
    }
    put(out, "image bytes changed in RAM: %zu range(s)\n", ranges.size());
    for (size_t k = 0; k < ranges.size() && k < kMaxChangedRanges; ++k) {
        const Range& r = ranges[k];
        // The inclusive end becomes an exclusive one for printing: offsets 100..108 are shown as
        // link+100..link+109, 9 bytes.
        put(out, "  0x%08x..0x%08x (%u bytes)\n", static_cast<u32>(link + r.start), static_cast<u32>(link + r.end + 1),
            static_cast<u32>(r.end - r.start + 1));
    }
}

// Says for each untranslated call target in RAM whether its bytes also occur in the image. Found
// at their own address, they are code that discovery missed; found elsewhere, they were probably
// copied, and the source and destination of a relocation are printed. Targets without a match of
// at least 32 bytes get no line.
void untranslated_sources(std::string& out, const System& system, const std::vector<u8>& image, u32 link) {
    // An image shorter than one key cannot hold a match.
    if (image.size() < kRamSearchBytes) return;
    const u8* ram = system.memory.ram_buf;
    std::vector<mem::FaultRecord> records;
    // Filled in step with records, so keys[i], and later ids[i], belong to records[i]. Skipping an
    // entry in one of them alone would pair targets with the wrong bytes.
    std::vector<const u8*> keys;
    for (const mem::FaultRecord& r : system.untranslated.records()) {
        if (!in_main_ram(r.addr)) continue;
        // The 32 bytes looked up must lie inside RAM.
        if ((r.addr & Memory::kRamMask) + kRamSearchBytes > mem::kRamSize) continue;
        records.push_back(r);
        keys.push_back(ram + (r.addr & Memory::kRamMask));
    }
    if (records.empty()) return;
    ImageIndex index;
    const std::vector<u32> ids = index.build(image, 2, kRamSearchBytes, false, keys);
    MatchSearch search;
    for (size_t i = 0; i < records.size(); ++i) {
        const mem::FaultRecord& r = records[i];
        const size_t a = r.addr & Memory::kRamMask;
        // The length limit stops the comparison at the end of RAM when the target lies close to
        // it.
        const Match m = search.longest(image, index, ids[i], ram + a, mem::kRamSize - a);
        if (m.length < kRamSearchBytes) continue;
        // With link 0x8C010000 and offset 0x200 the source is 0x8C010200. A call to 0xAC010200 or
        // 0x0C010200 then counts as the same place, and one to 0x8C004000 as a copy.
        const u32 source = static_cast<u32>(link + m.offset);
        // The same RAM whatever the address space the call went through.
        if ((source & mem::kPhysMask) == (r.addr & mem::kPhysMask)) {
            put(out, "  0x%08x: in the image, %zu bytes of it, but discovery never reached it (add to [functions] extra)\n",
                r.addr, m.length);
        } else {
            put(out,
                "  0x%08x: bytes match the image at 0x%08x for %zu bytes (relocation source = 0x%08x, dest = 0x%08x)\n",
                r.addr, source, m.length, source, r.addr);
        }
    }
}

}  // namespace

// Appends the sections in a fixed order, one subsystem after another. The pointers pad, card and
// bba may be null: without a card or an adapter their lines are left out, and without a pad the
// poll count is 0. The System is not const because the Holly registers are fetched with
// memory.read32.
std::string report_text(System& system, hle::Bios& bios, const pvr::Core& core, const char* reason,
                        double host_seconds, const std::vector<u8>& image, u32 link_address,
                        const maple::Bus& bus, const maple::Controller* pad, const maple::MemoryCard* card,
                        const aica::Aica& aica, const holly::G2Dma& g2, const holly::SysBlock& sysblock,
                        const sh4::Dmac& dmac, const hw::Bba* bba) {
    std::string out;
    const sh4::Ctx& ctx = system.ctx;
    // The guest clock is 200 MHz, so 400000000 cycles are 2.000 s.
    const double guest_seconds = static_cast<double>(ctx.cycles) / 200000000.0;
    // The speed is guest time over host time: 2 s of guest time in 0.5 s gives 4.0x. A host time
    // of zero prints 0.0x instead of dividing by it.
    put(out, "stop: %s\nguest: %.3f s (%llu cycles), %llu frames, pc 0x%08x\nhost: %.2f s (%.1fx real time)\n", reason,
        guest_seconds, static_cast<ull>(ctx.cycles), static_cast<ull>(system.spg.frames), ctx.pc, host_seconds,
        host_seconds > 0 ? guest_seconds / host_seconds : 0.0);

    put(out, "interrupts delivered: %llu (max nesting %u), traps: %llu\n", static_cast<ull>(system.interrupts),
        system.max_nesting, static_cast<ull>(system.traps));
    put(out, "task-switching RTEs: %llu\n", static_cast<ull>(system.task_switches));
    for (const TaskSwitch& t : system.rte_log) {
        put(out, "  rte from pc 0x%08x sp 0x%08x -> pc 0x%08x sp 0x%08x\n", t.from_pc, t.from_sp, t.to_pc, t.to_sp);
    }

    out += "syscalls:";
    for (const auto& [name, count] : bios.counters) put(out, " %s=%llu", name.c_str(), static_cast<ull>(count));
    put(out, "\nGD-ROM sectors read: %llu\n", static_cast<ull>(bios.gd_sectors));

    if (bba != nullptr) {
        put(out, "BBA: %llu frames in, %llu frames out, %llu RX dropped, %llu TX dropped, %s\n",
            static_cast<ull>(bba->frames_in), static_cast<ull>(bba->frames_out), static_cast<ull>(bba->rx_dropped()),
            static_cast<ull>(bba->tx_dropped()), bba->state_text());
    }

    // Left without a newline so that the dropped count can join the same line. The ch2 DMA and G2
    // DMA lines below are built the same way.
    put(out, "PVR: %llu TA chunks, %llu list inits, %llu renders (%llu done), %llu frame swaps, %llu texture words, %llu yuv words",
        static_cast<ull>(core.ta.chunks), static_cast<ull>(core.list_inits), static_cast<ull>(core.renders_started),
        static_cast<ull>(core.renders_done), static_cast<ull>(core.frame_swaps), static_cast<ull>(core.texture_words),
        static_cast<ull>(core.yuv_words));
    // What the bounded transfers left out, said only when something was.
    if (core.ta.dropped != 0) put(out, ", %llu TA units dropped (the stream was full)", static_cast<ull>(core.ta.dropped));
    out += '\n';
    for (u32 t = 0; t < 5; ++t) {
        const pvr::Ta::ListCounts& l = core.ta.lists[t];
        // A list that got neither parameters nor an end marker is left out; one that was ended
        // while empty still shows.
        if (l.params == 0 && l.ends == 0) continue;
        put(out, "  %s: %u polygons, %u sprites, %u modvols, %u vertices, %u ends\n", kListNames[t], l.polygons,
            l.sprites, l.modifier_volumes, l.vertices, l.ends);
    }

    if (card != nullptr) {
        put(out, "memory card: %llu block reads, %llu block writes, %llu media-info reads, %llu screen writes\n",
            static_cast<ull>(card->block_reads), static_cast<ull>(card->block_writes),
            static_cast<ull>(card->media_info_reads), static_cast<ull>(card->screen_writes));
        // Fetched once, so the counts, the failing flag and the error text come from the same
        // call.
        const maple::CardWriter::Status saves = card->save_status();
        if (saves.failures != 0) {
            put(out, "memory card: %llu of %llu saves failed, %s: %s\n", static_cast<ull>(saves.failures),
                static_cast<ull>(saves.saves),
                saves.failing ? "the file lacks the latest writes" : "the last one went through", saves.error.c_str());
        }
    }

    out += "maple frames by recipient:";
    // Recipient and command are one byte each, so 256 counters cover every value; those at zero
    // are not printed.
    for (u32 i = 0; i < 256; ++i) {
        if (bus.frames_by_recipient[i] != 0) put(out, " %02x:%llu", i, static_cast<ull>(bus.frames_by_recipient[i]));
    }
    out += "\nmaple frames by command:";
    for (u32 i = 0; i < 256; ++i) {
        if (bus.frames_by_command[i] != 0) put(out, " %02x:%llu", i, static_cast<ull>(bus.frames_by_command[i]));
    }
    out += "\n";
    put(out, "maple: %llu transfers, %llu frames, %llu to empty ports, %llu pad polls\n", static_cast<ull>(bus.transfers),
        static_cast<ull>(bus.frames), static_cast<ull>(bus.empty_port_frames),
        static_cast<ull>(pad != nullptr ? pad->polls : 0));

    put(out, "ch2 DMA: %llu transfers (%llu TA bytes, %llu texture bytes, %llu refused), %llu sort-DMA starts, %llu manual DMAC transfers",
        static_cast<ull>(sysblock.transfers), static_cast<ull>(sysblock.ta_bytes),
        static_cast<ull>(sysblock.texture_bytes), static_cast<ull>(sysblock.refused),
        static_cast<ull>(sysblock.sort_starts), static_cast<ull>(dmac.transfers));
    if (sysblock.clipped_bytes != 0) put(out, ", %llu bytes clipped (past the end of an area)", static_cast<ull>(sysblock.clipped_bytes));
    out += '\n';
    if (sysblock.refused != 0) {
        // Two records are kept, so refusals between the first and the last appear only in the
        // count above.
        for (const auto& [which, r] : {std::pair{"first", sysblock.first_refused}, std::pair{"last", sysblock.last_refused}}) {
            put(out, "  %s refused: DMAOR 0x%08x SAR2 0x%08x C2DSTAT 0x%08x C2DLEN 0x%x\n", which, r.dmaor, r.sar2,
                r.c2dstat, r.c2dlen);
        }
    }

    changed_ranges(out, image, link_address, system.memory.ram_buf);

    put(out, "G2 DMA: %llu transfers (%llu bytes, %llu to sound RAM), %llu refused", static_cast<ull>(g2.transfers),
        static_cast<ull>(g2.bytes), static_cast<ull>(g2.sound_bytes), static_cast<ull>(g2.refused));
    if (g2.clipped_bytes != 0) put(out, ", %llu bytes clipped (past the end of an area)", static_cast<ull>(g2.clipped_bytes));
    out += '\n';

    put(out,
        "AICA: arm7 %s at pc 0x%08x, %llu samples, %llu ARM instructions, %llu FIQs, %llu SWIs, %llu undefined, "
        "%llu timer irqs, %llu SH-4 irq raises, %llu channel writes, %llu dsp writes (%llu to its work registers); "
        "mixer: %llu key-ons, %u channels active, %llu of %llu samples non-zero, dsp %s; SCPU sh4->arm %llu, "
        "arm->sh4 %llu; reg writes sh4 %llu arm %llu\n",
        aica.arm.enabled != 0 ? "running" : "held", aica.arm.pc, static_cast<ull>(aica.sample_ticks),
        static_cast<ull>(aica.arm.instructions), static_cast<ull>(aica.arm.fiqs), static_cast<ull>(aica.arm.swis),
        static_cast<ull>(aica.arm.undefineds), static_cast<ull>(aica.timer_overflows),
        static_cast<ull>(aica.sh4_irq_raises), static_cast<ull>(aica.channel_writes),
        static_cast<ull>(aica.dsp_writes), static_cast<ull>(aica.mixer.dsp_state_writes),
        static_cast<ull>(aica.mixer.key_ons), aica.mixer.active_channels(),
        static_cast<ull>(aica.mixer.nonzero_samples), static_cast<ull>(aica.mixer.samples),
        aica.mixer.dsp_idle != 0 ? "stopped" : "running", static_cast<ull>(aica.scpu_sh4_to_arm),
        static_cast<ull>(aica.scpu_arm_to_sh4), static_cast<ull>(aica.sh4_reg_writes),
        static_cast<ull>(aica.arm_reg_writes));

    Memory& memory = system.memory;
    put(out,
        "holly: ISTNRM %08x ISTEXT %08x IML2NRM %08x IML4NRM %08x IML6NRM %08x IML2EXT %08x IML4EXT %08x IML6EXT %08x; "
        "GD-ROM DMA irq %s\n",
        memory.read32(0xA05F6900), memory.read32(0xA05F6904), memory.read32(0xA05F6910), memory.read32(0xA05F6920),
        memory.read32(0xA05F6930), memory.read32(0xA05F6914), memory.read32(0xA05F6924), memory.read32(0xA05F6934),
        system.holly_intc.raised(holly::Irq::GdRom) ? "raised" : "clear");

    put(out, "untranslated call targets: %llu\n", static_cast<ull>(system.untranslated.total));
    out += system.untranslated.format();
    for (const auto& [target, from] : system.untranslated_log) put(out, "  0x%08x called from 0x%08x\n", target, from);
    // Adds detail to the targets just listed, so its indented lines have to follow them directly.
    untranslated_sources(out, system, image, link_address);

    put(out, "unmapped memory accesses: %llu\n", static_cast<ull>(system.memory.faults.total));
    out += system.memory.faults.format();
    return out;
}

// Scans RAM below the load address, four bytes at a time, for stretches that also occur in the
// image. A stretch counts if it has at least 48 bytes, is not unchanged since the boot snapshot
// and does not start inside a configured relocation. Each hit becomes one TOML block, and the scan
// goes on behind it.
std::string suggest_relocations(const System& system, const std::vector<u8>& image, u32 link_address,
                                u32 load_address, const std::vector<u8>& snapshot,
                                const std::vector<translator::Relocation>& relocations) {
    std::string out;
    const u32 load_offset = load_address & Memory::kRamMask;
    // Both sides must have room for one 16-byte key. This also keeps the scan bounds below from
    // being empty.
    if (load_offset < kRelocKeyBytes || image.size() < kRelocKeyBytes) return out;
    // The scan must end before the loaded image, which would otherwise match itself. A load offset
    // of 0x10000 or more gives the limit 0x10000; an offset of 0x9000 gives 0x9000.
    const size_t limit = std::min<u32>(load_offset, kSnapshotEnd);
    const u8* ram = system.memory.ram_buf;

    // Every RAM position the scan may look up, as a key.
    std::vector<const u8*> keys;
    // One key for each multiple of 4, so the key for position p has index p / 4. The loop
    // condition has to agree with the scan below, or ids[p / 4] would run past the end.
    for (size_t p = 0; p + kRelocKeyBytes <= limit; p += 4) keys.push_back(ram + p);
    ImageIndex index;
    const std::vector<u32> ids = index.build(image, 4, kRelocKeyBytes, true, keys);
    MatchSearch search;
    // Tests whether an address lies in dest up to, but not including, dest + size of a configured
    // relocation. Address spaces are masked off on both sides, and the sum is formed in 64 bits so
    // that it cannot wrap.
    auto configured = [&](u32 ram_address) {
        const u32 a = ram_address & mem::kPhysMask;
        for (const translator::Relocation& r : relocations) {
            const u64 lo = r.dest & mem::kPhysMask;
            if (a >= lo && a < lo + r.size) return true;
        }
        return false;
    };
    size_t p = 0;
    while (p + kRelocKeyBytes <= limit) {
        // The match may run on past the key but stops at limit, so it never reaches into the
        // loaded image.
        const Match m = search.longest(image, index, ids[p / 4], ram + p, limit - p);
        const size_t n = m.length;
        bool skip = n < kMinRelocation;
        // The boot set-up put these bytes there; the title did not copy them.
        if (!skip && p >= kSnapshotStart && p + n <= kSnapshotEnd && snapshot.size() >= p + n - kSnapshotStart &&
            std::memcmp(snapshot.data() + (p - kSnapshotStart), ram + p, n) == 0) {
            // Only a match that lies wholly inside the snapshot and still equals it is dropped. If
            // the title has since changed even one of its bytes, the region stays a candidate.
            skip = true;
        }
        // Only the start of the match is tested, not its whole length.
        if (!skip && configured(kRamBase + static_cast<u32>(p))) skip = true;
        if (skip) {
            // Moves on by one key and not by the match length, because a longer or not yet
            // configured region may begin inside the stretch just rejected.
            p += 4;
            continue;
        }
        const u32 at = kRamBase + static_cast<u32>(p);
        const u32 source = static_cast<u32>(link_address + m.offset);
        put(out,
            "  [[relocations]]  # RAM 0x%08x reproduces image 0x%08x for %zu bytes\n  source = 0x%08X\n  size = 0x%zX\n"
            "  dest = 0x%08X\n",
            at, source, n, source, (n + 3) & ~size_t{3}, at);
        // The size printed is rounded up and the step is rounded down. A 50-byte match gives size
        // 0x34 (52) and moves p by 48, which keeps p a multiple of 4 for ids[p / 4]. As n is at
        // least 48 here, the scan always advances.
        p += n & ~size_t{3};
    }
    return out;
}

// Picks the untranslated call targets that lie inside the linked image and are not in extra yet,
// and writes them as one TOML array sorted by address, with call counts as comments.
std::string suggest_entries(const System& system, u32 link_address, size_t image_size,
                            const std::vector<u32>& extra) {
    // Compared in physical space, as the image search compares: a call that
    // went through 0xAC... or 0x0C... reaches the same RAM as the link
    // address 0x8C... does. Each target is then given in the link address's
    // own address space, which is what [functions] extra is read in.
    const u32 link_phys = link_address & mem::kPhysMask;
    // The bits above the physical address. For link 0x8C010000, a target called as 0xAC012340 is
    // masked to 0x0C012340 and listed as 0x8C012340.
    const u32 link_segment = link_address & ~mem::kPhysMask;
    std::vector<std::pair<u32, u64>> kept;
    for (const mem::FaultRecord& r : system.untranslated.records()) {
        const u32 phys = r.addr & mem::kPhysMask;
        // The image covers link_phys up to, but not including, link_phys + image_size; the 64-bit
        // sum cannot wrap.
        if (phys < link_phys || u64{phys} >= u64{link_phys} + image_size) continue;
        const bool listed =
            std::any_of(extra.begin(), extra.end(), [&](u32 e) { return (e & mem::kPhysMask) == phys; });
        if (!listed) kept.emplace_back(link_segment | phys, r.count);
    }
    std::string out;
    // Returning before the header is written is what lets suggestion_fragment test for an empty
    // string.
    if (kept.empty()) return out;
    std::sort(kept.begin(), kept.end());
    out +=
        "# Call targets this run reached that the translator had not found. Paste into the game's\n"
        "# TOML, rebuild, and run again: each one seeds discovery, which usually finds more than\n"
        "# the one function. Addresses are in link space, which is what [functions] expects.\n"
        "[functions]\n";
    for (size_t i = 0; i < kept.size(); ++i) {
        // The first entry opens the array and the last closes it. A single entry does both: extra
        // = [0x8C012340].
        const bool last = i + 1 == kept.size();
        put(out, "%s0x%08X%s  # called %llu time%s\n", i == 0 ? "extra = [" : "         ", kept[i].first,
            last ? "]" : ",", static_cast<ull>(kept[i].second), kept[i].second == 1 ? "" : "s");
    }
    return out;
}

// Joins the parts into one TOML text. Everything added here is a comment line, so the result still
// parses when there is nothing to suggest.
std::string suggestion_fragment(const char* program, const char* reason, const std::string& entries,
                                const std::string& relocations) {
    std::string out;
    put(out, "# Suggested by %s from a run that stopped: %s.\n", program, reason);
    if (entries.empty() && relocations.empty()) {
        out += "# Nothing to add: every call target this run reached was already translated.\n";
    }
    out += entries;
    if (!relocations.empty()) {
        out += "\n# Regions the program copied out of the image and ran from somewhere else.\n";
        out += relocations;
    }
    return out;
}

// Finds guest functions by the names of the host symbols, since translated functions are called
// fn_ plus their address in eight hex digits. Where execinfo.h does not exist the body is empty
// and nothing is printed.
void print_guest_backtrace() {
#ifdef ORVIK_HAVE_BACKTRACE
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    // backtrace_symbols returns a single malloc'd block that holds the strings too, so one free at
    // the end releases everything.
    char** symbols = n > 0 ? ::backtrace_symbols(frames, n) : nullptr;
    if (symbols == nullptr) return;
    std::fprintf(stderr, "  guest call chain (innermost first):\n");
    int printed = 0;
    for (int i = 0; i < n && printed < 12; ++i) {
        // Looks for addresses beginning with 0c or 8c, the two spellings of main RAM. Host frames
        // contain neither and are passed over.
        const char* at = std::strstr(symbols[i], "fn_0c");
        if (at == nullptr) at = std::strstr(symbols[i], "fn_8c");
        if (at == nullptr) continue;
        // Eleven characters are fn_ and eight digits, which cuts off the offset and address that
        // follow the name in the symbol text.
        std::fprintf(stderr, "    %.11s\n", at);
        ++printed;
    }
    if (printed == 0) {
        std::fprintf(stderr, "    (no emitted frames on the stack; the fault is in the runtime or in interpreted code)\n");
    }
    std::free(symbols);
#endif
}

}  // namespace orvik::driver
