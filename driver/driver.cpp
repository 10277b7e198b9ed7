// The run driver's main: from the parsed options to the first guest
// instruction (the title configuration, the boot image and its check, the
// console built and mapped in a fixed order, the run driver's hooks and
// timed events), the headless run, and the end-of-run output in its fixed
// order. Every object of the console is a local here, destroyed in reverse
// order of construction whichever way main returns.

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aica/aica.h"
#include "aica/rtc.h"
#include "audio/sink.h"
#include "base/file_read.h"
#include "driver/guest_thread.h"
#include "driver/interrupt.h"
#include "driver/live.h"
#include "driver/main.h"
#include "driver/options.h"
#include "driver/outputs.h"
#include "driver/pacing.h"
#include "driver/replay_check.h"
#include "driver/report.h"
#include "driver/run.h"
#include "driver/serial.h"
#include "fenv/fenv.h"
#include "gdrom/disc.h"
#include "gdrom/iso9660.h"
#include "gdrom/mod_disc.h"
#include "hle/bios.h"
#include "holly/g2dma.h"
#include "holly/sysblock.h"
#include "host/controls.h"
#include "host/extension.h"
#include "host/sha1.h"
#include "hw/bba.h"
#include "maple/bus.h"
#include "maple/controller.h"
#include "maple/memory_card.h"
#include "maple/vibration.h"
#include "mem/map.h"
#include "mem/stubs.h"
#include "pvr/core.h"
#include "render/bindings.h"
#include "render/texture_replacer.h"
#include "sh4/dmac.h"
#include "system/system.h"
#include "translator/config.h"

namespace orvik::driver {
namespace {

using ull = unsigned long long;

constexpr u32 kFlashBytes = mem::kFlashSize;  // 131072
constexpr u32 kSampleRate = SoundTap::kRate;
constexpr u64 kRtcPeriod = kCyclesPerSecond;

[[gnu::format(printf, 1, 2)]] void error(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
}

struct CloseFile {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// Closes the file and says whether everything written reached it.
bool finish(File& file) {
    std::FILE* f = file.release();
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}

bool write_text(const std::string& path, const std::string& text) {
    return write_bytes(path.c_str(), text.data(), text.size());
}

// Step 5: the boot image, from the extracted boot file or off the disc.
// Returns the exit status when start-up must end.
std::optional<int> read_boot_image(const translator::GameConfig& config, gdrom::Disc* disc,
                                   std::vector<u8>& boot) {
    const u32 load_offset = config.load_address & Memory::kRamMask;
    const u64 room = mem::kRamSize - load_offset;
    const std::string path = config.binary_path.string();
    FileRead file = read_file_capped(path, room);
    switch (file.result) {
        case FileRead::Result::Ok: boot = std::move(file.bytes); return std::nullopt;
        case FileRead::Result::NotRegular: error("cannot read %s: not a regular file\n", path.c_str()); return 2;
        case FileRead::Result::Failed: error("cannot read %s: %s\n", path.c_str(), file.error.c_str()); return 2;
        case FileRead::Result::TooBig:
            error("%s: %llu bytes do not fit in main RAM from 0x%08x (%llu bytes to its end)\n", path.c_str(),
                  static_cast<ull>(file.size), config.load_address, static_cast<ull>(room));
            return 2;
        case FileRead::Result::Unopened: break;
    }
    if (disc == nullptr) {
        error("cannot read %s\n", path.c_str());
        return 2;
    }
    std::vector<u8> data;
    std::string name;
    std::string why;
    if (!gdrom::read_root_file(*disc, "", data, &name, &why)) {
        // What went wrong: a damaged file system, a boot file over the limit,
        // a sector that cannot be read.
        error("disc: no boot file in the image's filesystem: %s\n", why.c_str());
        return 2;
    }
    if (!config.sha1_1st_read.empty()) {
        const std::string hash = sha1_hex(data);
        if (hash != config.sha1_1st_read) {
            error("disc: %s has SHA-1 %s, but this build was made from %s.\n"
                  "This is a different release or revision of the game; it cannot run here.\n",
                  name.c_str(), hash.c_str(), config.sha1_1st_read.c_str());
            return 3;
        }
    }
    if (data.size() > room) {
        error("disc: %s: %zu bytes do not fit in main RAM from 0x%08x (%llu bytes to its end)\n", name.c_str(),
              data.size(), config.load_address, static_cast<ull>(room));
        return 2;
    }
    boot = std::move(data);
    return std::nullopt;
}

// Step 8: --flash, exactly 131072 bytes over the memory map's flash buffer.
bool load_flash(const std::string& path, u8* flash) {
    const FileRead file = read_file_capped(path, kFlashBytes);
    if (file.result == FileRead::Result::NotRegular) {
        error("--flash %s: not a regular file\n", path.c_str());
        return false;
    }
    const size_t got = file.result == FileRead::Result::Ok || file.result == FileRead::Result::TooBig
                           ? static_cast<size_t>(file.size)
                           : 0;
    if (file.result != FileRead::Result::Ok || file.bytes.size() != kFlashBytes) {
        error("--flash %s: expected %u bytes, got %zu\n", path.c_str(), kFlashBytes, got);
        return false;
    }
    std::memcpy(flash, file.bytes.data(), kFlashBytes);
    std::printf("flash: loaded %s\n", path.c_str());
    return true;
}

// The card's reason for a failure, without the path it starts with when the
// message names the path already.
std::string card_reason(const maple::MemoryCard& card, const std::string& path) {
    const std::string prefix = path + ": ";
    if (card.error.compare(0, prefix.size(), prefix) == 0) return card.error.substr(prefix.size());
    return card.error;
}

// Step 14: the memory card of --vmu, loaded or made.
std::unique_ptr<maple::MemoryCard> open_card(const Options& options) {
    auto card = std::make_unique<maple::MemoryCard>();
    const char* path = options.vmu.c_str();
    switch (card->load(options.vmu)) {
        case maple::MemoryCard::kLoaded:
            std::printf("memory card %s: %s\n", path, card->formatted() ? "formatted" : "present but not formatted");
            return card;
        case maple::MemoryCard::kNoFile:
            if (options.no_create_vmu) {
                error("no memory card at %s (drop --no-create-vmu to make one)\n", path);
                return nullptr;
            }
            card->format();
            // Never over a file that appeared meanwhile.
            if (!card->create_as(options.vmu)) {
                error("cannot create a memory card at %s: %s\n", path, card_reason(*card, options.vmu).c_str());
                return nullptr;
            }
            std::printf("memory card %s: created, formatted and empty\n", path);
            return card;
        case maple::MemoryCard::kWrongSize:
            error("%s is not a memory card image: a card is exactly %zu bytes.\nRefusing to touch it. Point --vmu at a "
                  "card, or at a path that does not exist yet and one will be made.\n",
                  path, maple::MemoryCard::kImageSize);
            return nullptr;
        default:
            error("cannot read the memory card image %s: %s\n", path, card_reason(*card, options.vmu).c_str());
            return nullptr;
    }
}

// Step 17: the windowed run object configured from the options, started,
// and given its texture pack, dump folder and bindings. False (after the
// message) ends start-up with status 2.
bool start_live(Live& live, const Options& options, const EnvOptions& env, const std::string& title,
                const std::vector<host::Extension*>& extensions, s32& volume_percent, bool& soft_clip) {
    live.writeback = options.framebuffer_writeback;
    live.interpolate = options.interpolate || options.interpolate_auto;
    live.auto_interpolate = options.interpolate_auto && !options.interpolate;
    live.throttle = !options.unthrottled;
    live.display_sync.enabled = options.sync_display;
    read_margin_ms(std::getenv("ORVIK_SYNC_MARGIN_MS"), live.display_sync.margin);
    read_margin_ms(std::getenv("ORVIK_SYNC_PAD_MS"), live.display_sync.pad);
    live.target.readback = options.framebuffer_writeback || env.no_direct_present;
    live.show_counter = options.fps;
    live.screenshot_presented = options.screenshot_presented;
    live.window.present_mode = static_cast<u32>(options.present_mode);
    live.window.requested_path = static_cast<u32>(options.present_path);
    live.screenshot_at = options.screenshot_at;
    live.capture_at = options.capture_at;
    if (!live.start(options.scale, options.validation, window_title(title), options.render_aspect,
                    options.fullscreen)) {
        error("window: %s\n", live.error.c_str());
        return false;
    }
    render::TextureReplacer& replacer = live.renderer.textures().replacer;
    if (!options.texture_pack.empty()) {
        std::string why;
        const auto t0 = std::chrono::steady_clock::now();
        if (replacer.open_pack(options.texture_pack, why)) {
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            std::printf("texture pack: %s, %zu textures (indexed in %.1f ms)\n", options.texture_pack.c_str(),
                        replacer.pack.size(), ms);
        } else {
            error("texture pack: %s\n", why.c_str());
        }
    }
    if (!options.dump_textures.empty()) {
        std::string why;
        if (replacer.set_dump_dir(options.dump_textures, why)) {
            std::printf("texture dump: writing new textures to %s\n", options.dump_textures.c_str());
        } else {
            error("texture dump: %s\n", why.c_str());
        }
    }
    live.bindings_path = !options.bindings.empty() ? options.bindings : render::vk::default_bindings_path();
    live.load_bindings();
    live.window.rumble_scale = static_cast<f32>(options.rumble) / 100.0f;
    // The overlays and the host controls (slots 5 and 6 on these two).
    live.controls_bound = host::attach_overlays(extensions, live.overlays, live.side, host::host_controls(),
                                                volume_percent, soft_clip);
    if (options.rumble != 100) std::printf("rumble: %d%%\n", options.rumble);
    std::puts(!live.overlays.empty()
                  ? "Escape or a pad's select button opens the menu (an overlay may take F1: brisandle's HUD editor)"
                  : "F1 (or a pad's select button) opens the controller bindings");
    return true;
}

}  // namespace

int run_main(int argc, char** argv) {
    // 1. Progress and reports are read as they come.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::vector<host::Extension*>& extensions = host::extensions();
    const ArgVector args = adjust_args(argc, argv, extensions);
    const EnvOptions env = read_env();
    Options options;
    options.present_path = env.present_path;
    if (const std::optional<int> status = parse_options(args.argc, args.argv, options, extensions)) return *status;
    const char* program = args.argv[0] != nullptr ? args.argv[0] : "";

    // 2. The title configuration.
    translator::GameConfig config;
    std::string config_error;
    if (!translator::load_game_config(options.config, config, config_error)) {
        error("%s\n", config_error.c_str());
        return 2;
    }

    // 3, 4. The disc image.
    std::string disc_path = config.disc_image ? config.disc_image->string() : std::string();
    if (!options.disc.empty()) disc_path = options.disc;
    std::unique_ptr<gdrom::Disc> disc;
    if (!disc_path.empty()) {
        std::string disc_error;
        disc = gdrom::open_disc(disc_path, disc_error);
        if (!disc) {
            error("disc: %s\n", disc_error.c_str());
            return 2;
        }
    }

    // 5. The boot image. It is read before the mods are laid over the disc,
    // so a mod never changes the boot file that was checked and loaded.
    std::vector<u8> boot;
    if (const std::optional<int> status = read_boot_image(config, disc.get(), boot)) return *status;

    // 6. Mods.
    if (!options.mods.empty()) {
        if (!disc) {
            error("--mod needs a disc image (--disc or [disc] image)\n");
            return 2;
        }
        std::string summary;
        const std::vector<std::filesystem::path> folders(options.mods.begin(), options.mods.end());
        disc = gdrom::ModDisc::wrap(std::move(disc), folders, summary);
        if (!summary.empty()) {
            std::fputs(summary.c_str(), stdout);
            if (summary.back() != '\n') std::fputc('\n', stdout);
        }
    }

    // 7. The machine root and the BIOS.
    System system;
    hle::Bios bios(system);
    bios.disc = disc.get();
    mem::DcMemory& memory = system.memory;
    sched::Scheduler& scheduler = system.scheduler;

    // 8. Flash.
    if (!options.flash.empty() && !load_flash(options.flash, memory.flash)) return 2;

    // 9, 10, 11, 12. Boot state, the boot area snapshot and the boot image in RAM.
    bios.language = hle::Language{1};
    bios.region = hle::region_from_name(config.region);
    bios.broadcast = hle::Broadcast{static_cast<u8>(bios.region == hle::Region{2} ? 1 : 0)};
    system.install();
    bios.setup_boot(config.entry);
    const std::vector<u8> snapshot(memory.ram_buf + kSnapshotStart, memory.ram_buf + kSnapshotEnd);
    std::memcpy(memory.ram_buf + (config.load_address & Memory::kRamMask), boot.data(), boot.size());

    RunState state;

    // 13. Devices, in this order; the System's own ranges, mapped first, win
    // where ranges overlap.
    pvr::Core core(scheduler, system.holly_intc, system.spg, memory);
    memory.map_mmio(0x005F8000, 0x005FA000, &core);
    memory.map_mmio(0x10000000, 0x12000000, &core);
    if (options.stop_on_ta) {
        state.ta_data = false;
        core.first_data_hook = [&state] { first_data_hook(state); };
    }
    std::optional<DisplayListCapture> capture;
    if (DisplayListCapture::wanted(options)) {
        capture.emplace(DisplayListCapture::settings_of(options), system.spg.frames, memory.vram, core.regs.data());
        core.display_list_hook = [&capture](const std::vector<u32>& words) { (*capture)(words); };
    }
    sh4::Dmac dmac(memory);
    memory.map_p4(sh4::Dmac::kBase, sh4::Dmac::kEnd, &dmac);
    holly::SysBlock sysblock(dmac, system.holly_intc, memory, core);
    memory.map_mmio(holly::SysBlock::kBase, holly::SysBlock::kEnd, &sysblock);
    mem::RegisterFile stub_5f6940(0x005F6940, 8);
    memory.map_mmio(0x005F6940, 0x005F6960, &stub_5f6940);
    mem::RegisterFile g1_stub(0x005F7400, 64);
    if (!env.no_g1_stub) memory.map_mmio(0x005F7400, 0x005F7500, &g1_stub);
    holly::G2Dma g2dma(scheduler, system.holly_intc, memory);
    memory.map_mmio(holly::G2Dma::kBase, holly::G2Dma::kEnd, &g2dma);
    mem::RegisterFile stub_5f7c00(0x005F7C00, 64);
    memory.map_mmio(0x005F7C00, 0x005F7D00, &stub_5f7c00);
    mem::NullRegion cache_arrays;  // the SH-4 cache and TLB arrays
    memory.map_p4(0xF0000000, 0xF8000000, &cache_arrays);
    mem::RegisterFile bus_state(0xFF800000, 20);  // SH-4 bus state controller
    memory.map_p4(0xFF800000, 0xFF800050, &bus_state);
    mem::RegisterFile user_break(0xFF200000, 9);
    memory.map_p4(0xFF200000, 0xFF200024, &user_break);
    mem::RegisterFile clock_watchdog(0xFFC00000, 4);
    memory.map_p4(0xFFC00000, 0xFFC00010, &clock_watchdog);
    mem::RegisterFile sh4_rtc(0xFFC80000, 16);
    memory.map_p4(0xFFC80000, 0xFFC80040, &sh4_rtc);
    SerialCapture serial;
    memory.map_p4(SerialCapture::kBase, SerialCapture::kEnd, &serial);

    // 14. The Maple bus with its devices on port A. The rumble output is
    // empty headless: the vibration pack's requests are dropped.
    host::RumbleOutput rumble_output;
    maple::Bus bus(scheduler, system.holly_intc, memory);
    maple::MemoryCard* card = nullptr;
    if (!options.vmu.empty()) {
        std::unique_ptr<maple::MemoryCard> opened = open_card(options);
        if (!opened) return 2;
        card = opened.get();
        bus.attach_expansion(0, 0, std::move(opened));
    }
    auto pad_owner = std::make_unique<maple::Controller>();
    maple::Controller& pad = *pad_owner;
    bus.attach(0, std::move(pad_owner));
    bus.attach_expansion(0, 1, std::make_unique<maple::VibrationPack>(host::forward_rumble(0, rumble_output)));
    memory.map_mmio(maple::kRegBase, maple::kRegEnd, &bus);

    // 15. Online play: the broadband adapter. It is mapped before anything an
    // extension maps from on_start, the title's absent-device stub among
    // them: the two share addresses, and the range registered first answers.
    std::unique_ptr<hw::Bba> bba;
    if (env.online) {
        hw::Bba::Config online;
        if (!env.server.empty()) online.host = env.server;
        if (env.bad_server_port) {
            error("bba: QVN_SERVER_PORT=%s is not a port number from 1 to 65535; using %u\n",
                  env.bad_server_port->c_str(), static_cast<unsigned>(env.server_port));
        }
        online.port = env.server_port;
        online.discovery = env.discovery;
        if (env.conn) std::printf("bba: %s is not implemented yet, using the broadband adapter\n", env.conn->c_str());
        online.debug = env.debug;
        bba = std::make_unique<hw::Bba>(scheduler, system.holly_intc, online);
        memory.map_mmio(hw::kBbaBase, hw::kBbaEnd, bba.get());
        bba->start();
        std::printf("bba: enabled, Kelpo %s:%u%s\n", online.host.c_str(), static_cast<unsigned>(online.port),
                    online.discovery ? " (discovery on)" : "");
    }

    // 16. The button script and the per-vblank hook.
    const std::vector<Press> script = parse_press(options.press);
    system.spg.vblank_hook = [&] { vblank_hook(system, extensions, script, pad, bus); };

    // What host controls 5 and 6 change while a windowed run lives, and the
    // sound path reads.
    s32 volume_percent = options.volume;
    bool soft_clip = options.soft_clip;

    // 17. The windowed run.
    std::unique_ptr<Live> live;
    if (options.window) {
        live = std::make_unique<Live>(memory, core);
        if (!start_live(*live, options, env, config.title, extensions, volume_percent, soft_clip)) return 2;
        LiveVblankHook hook;
        hook.previous = std::move(system.spg.vblank_hook);
        hook.live = &live;
        hook.system = &system;
        hook.script = &script;
        hook.pad = &pad;
        hook.bus = &bus;
        hook.rumble = &rumble_output;
        hook.unthrottled = &options.unthrottled;
        hook.pacer = std::make_shared<Pacer>(live->pacing, live->display_sync);
        hook.pacer->vblank_grid = [&window = live->window](PaceTime& vblank, PaceClock::duration& period) {
            return window.vblank_grid(vblank, period);
        };
        core.display_list_hook = make_render_hook(*live, std::move(core.display_list_hook));
        system.spg.vblank_hook = std::move(hook);
        // The vibration packs' requests reach the window's gamepads; the
        // windowed run object empties this again when it goes.
        rumble_output = [&window = live->window](u32 port, float strength, u32 milliseconds) {
            window.rumble(port, strength, milliseconds);
        };
        live->rumble_output = &rumble_output;
    }

    // 18. Sound. Headless runs have sound off unless --audio asks for it.
    aica::Aica aica(scheduler, system.holly_intc, memory);
    memory.map_mmio(0x00700000, 0x00708000, &aica);
    aica.mixer.soft_clip = &soft_clip;
    audio::Sink sink;
    SoundTap tap(sink, volume_percent, !options.wav.empty());
    if (options.sound_on()) {
        if (sink.open(kSampleRate)) {
            std::printf("audio: playing through the default device\n");
        } else {
            error("audio: %s\n", sink.error.c_str());
        }
    }
    aica.sample_out = [&tap, &aica](s16 left, s16 right) { tap.on_sample(left, right, aica.arm.pc); };

    // 19. The console clock counts guest seconds.
    aica::Rtc rtc;
    rtc.seconds = aica::Rtc::start_seconds(options.rtc_seed, static_cast<u64>(std::time(nullptr)));
    rtc.write_enable = 0;
    memory.map_mmio(aica::Rtc::kBase, aica::Rtc::kEnd, &rtc);
    int rtc_event = -1;
    rtc_event = scheduler.add("rtc", [&](u64, u64) {
        rtc.tick();
        scheduler.request(rtc_event, kRtcPeriod);
    });
    scheduler.request(rtc_event, kRtcPeriod);

    // 20. Watchdog and write traces.
    state.watchdog_period = system.spg.line_period != 0 ? system.spg.line_period : 1;
    state.stop_on_unmapped = env.stop_on_unmapped;
    state.max_frames = options.max_frames;
    state.max_seconds = options.max_seconds;
    if (env.stop_on_unmapped) {
        memory.on_unmapped = [&](u32 address, u32 size, bool write) {
            unmapped_hook(state, system, address, size, write);
        };
    }
    File hash_file;
    if (!options.write_hash.empty()) {
        hash_file.reset(std::fopen(options.write_hash.c_str(), "w"));
        if (!hash_file) {
            error("cannot write %s\n", options.write_hash.c_str());
            return 2;
        }
        memory.write_hash_on = true;
        memory.mask_segment = options.mask_segment;
        std::fputs("# frame cycles hash writes\n", hash_file.get());
        state.write_hash = hash_file.get();
    }
    File log_file;
    if (!options.write_log.empty()) {
        log_file.reset(std::fopen(options.write_log.c_str(), "w"));
        if (!log_file) {
            error("cannot write %s\n", options.write_log.c_str());
            return 2;
        }
        memory.write_hash_on = true;
        memory.mask_segment = options.mask_segment;
        memory.trace_from = options.write_log_first;
        memory.trace_to = options.write_log_first + options.write_log_count;
        memory.on_traced_write = [&system, f = log_file.get()](u64 n, u32 address, u64 value, u32 size) {
            std::fprintf(f, "%llu %08x %u %016llx pc %08x pr %08x\n", static_cast<ull>(n), address, size,
                         static_cast<ull>(value), system.ctx.pc, system.ctx.pr);
        };
    }
    state.watchdog_event = scheduler.add("watchdog", [&](u64 now, u64) { watchdog_tick(state, system, now); });
    scheduler.request(state.watchdog_event, state.watchdog_period);
    CpuSampler sampler(system, options.sample);
    if (!options.sample_file.empty()) sampler.log.stream_to(options.sample_file);
    sampler.arm();

    // 21. Interpretation switches and the watched range.
    if (env.interp_range) sh4::set_interpret_range(env.interp_range->first, env.interp_range->second);
    if (env.interp_funcs) {
        sh4::set_interpret_functions(*env.interp_funcs);
        std::printf("interpreting %zu named functions\n", env.interp_funcs->size());
    }
    if (env.watch_write) {
        memory.watch_lo = env.watch_write->first & mem::kPhysMask;
        memory.watch_hi = memory.watch_lo + env.watch_write->second;
        memory.on_watched_write = [&](u32 address, u32 value, u32 size) { watch_hook(system, address, value, size); };
    }

    // 22. The replay checker, installed for the run.
    std::optional<devinterp::Replay> replay;
    std::optional<ReplayInstall> replay_install;
    if (options.replay_on()) {
        replay.emplace();
        configure_replay(*replay, options, system);
        replay_install.emplace(*replay);
    }

    // 23. The entry, and the run.
    const sh4::EntryFn entry = sh4::find_function(config.entry, nullptr);
    if (entry == nullptr) {
        error("no translated function at entry 0x%08x\n", config.entry);
        return 2;
    }
    state.reason = kReasonReturned;
    state.status = 0;
    memory.refresh_fast_path();
    scheduler.profile = env.profile ? 1 : 0;
    for (host::Extension* e : extensions) e->on_start(system);
    fenv::reset_host();
    // Installed until main returns: a signal during the reports waits for
    // them, a second one does not.
    const InterruptHandlers interrupts;
    const auto start = std::chrono::steady_clock::now();
    const auto body = [&] { run_body(state, options, system, config.entry, entry); };
    if (live && !env.single_thread) {
        // The window takes its events from the queue the main thread fills
        // and hands fullscreen changes over; all Vulkan work stays on the
        // guest thread.
        live->window.threaded = true;
        std::string why;
        if (!run_on_guest_thread(body, [&window = live->window] { window.pump_events(5); }, why)) {
            error("%s; the guest ran on the main thread\n", why.c_str());
        }
        live->window.threaded = false;
    } else {
        body();
    }

    // Nothing may act on its own any more: the report reads device registers
    // through the memory map, and a catch-up there would fire due events (the
    // watchdog could throw a stop reason that nothing catches), a per-vblank
    // hook would reach the extensions after their on_stop, and the write log
    // must not be written once it is closed.
    system.spg.vblank_hook = nullptr;
    core.first_data_hook = nullptr;
    core.display_list_hook = nullptr;
    memory.on_unmapped = nullptr;
    memory.on_watched_write = nullptr;
    memory.on_traced_write = nullptr;
    memory.pre_device_access = nullptr;
    // The replay check's journal, should the run have stopped inside a
    // recorded call.
    memory.journal_on = false;
    memory.journal.clear();
    memory.refresh_fast_path();
    scheduler.request(state.watchdog_event, sched::kDisarmed);
    scheduler.request(rtc_event, sched::kDisarmed);
    if (bba) scheduler.request(bba->rx_event(), sched::kDisarmed);
    sampler.disarm();
    aica.sample_out = nullptr;

    // The guest's last saves reach the card's file before anything reports.
    if (card != nullptr) card->flush();

    // After the run, in this order.
    for (host::Extension* e : extensions) e->on_stop(system, state.reason);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (env.profile && elapsed > 0) {
        const RenderTotals& rendered = render_totals();
        print_host_profile(system, elapsed, static_cast<double>(rendered.ns) / 1e9, rendered.renders);
    }
    if (replay_install) {
        replay_install->remove();
        print_replay_summary(*replay);
    }
    if (sink.is_open()) {
        sink.flush();
        std::printf("audio: %llu samples played in %llu blocks, %llu dropped, %llu underruns, %u still queued, playback "
                    "ratio %.4f\n",
                    static_cast<ull>(sink.frames_pushed), static_cast<ull>(sink.blocks),
                    static_cast<ull>(sink.dropped), static_cast<ull>(sink.underruns), sink.queued_samples(),
                    static_cast<double>(sink.ratio));
    }
    if (hash_file) {
        state.write_hash = nullptr;
        std::fprintf(hash_file.get(), "%llu %llu %016llx %llu\n", static_cast<ull>(system.spg.frames),
                     static_cast<ull>(system.ctx.cycles), static_cast<ull>(memory.write_hash),
                     static_cast<ull>(memory.write_count));
        if (finish(hash_file)) {
            std::printf("wrote %s: %llu writes hashed\n", options.write_hash.c_str(),
                        static_cast<ull>(memory.write_count));
        } else {
            error("cannot write %s\n", options.write_hash.c_str());
        }
    }
    if (log_file) {
        if (finish(log_file)) {
            std::printf("wrote %s\n", options.write_log.c_str());
        } else {
            error("cannot write %s\n", options.write_log.c_str());
        }
    }
    if (live) {
        std::fputs(live->report().c_str(), stdout);
        // The renderer saves the pipeline cache, then the window closes.
        live.reset();
    }
    if (!options.dump_vram.empty()) write_video_memory(options.dump_vram, memory.vram, core.regs.data());
    if (!options.dump_aram.empty()) write_quietly(options.dump_aram, memory.aram, mem::kAramSize);
    std::fputs(arm_histogram_line(tap.histogram).c_str(), stdout);
    if (!options.wav.empty()) write_wav(options.wav, tap.wav);

    const std::string report = report_text(system, bios, core, state.reason, elapsed, boot, config.link_address, bus,
                                           &pad, card, aica, g2dma, sysblock, dmac, bba.get());
    std::fwrite(report.data(), 1, report.size(), stdout);
    const std::string relocations = suggest_relocations(system, boot, config.link_address, config.load_address,
                                                        snapshot, config.relocations);
    const std::string entries = suggest_entries(system, config.link_address, boot.size(), config.extra);
    if (!relocations.empty()) {
        std::printf("run-time copies of image code below the load address (candidate relocations):\n%s",
                    relocations.c_str());
    }
    if (!options.suggest_config.empty()) {
        const std::string fragment = suggestion_fragment(program, state.reason, entries, relocations);
        if (write_text(options.suggest_config, fragment)) {
            std::printf("wrote %s: %s\n", options.suggest_config.c_str(),
                        entries.empty() && relocations.empty() ? "nothing to add"
                                                               : "config to paste into the game's TOML, then rebuild");
        } else {
            error("cannot write %s\n", options.suggest_config.c_str());
        }
    } else if (!entries.empty()) {
        std::printf("call targets discovery never reached (--suggest-config FILE writes this as TOML):\n%s",
                    entries.c_str());
    }
    if (!options.dump_flash.empty()) write_quietly(options.dump_flash, memory.flash, mem::kFlashSize);
    if (!options.dump.empty()) print_memory_dump(options.dump, memory);
    if (!serial.output.empty()) {
        std::printf("serial output (%zu bytes):\n", serial.output.size());
        std::fwrite(serial.output.data(), 1, serial.output.size(), stdout);
        std::fputc('\n', stdout);
    }
    sampler.log.finish();
    if (!options.report.empty() && !write_text(options.report, report)) {
        error("cannot write %s\n", options.report.c_str());
    }

    int status = state.status;
    if (state.signal != 0) status = 128 + state.signal;  // the run was stopped by it
    if (options.stop_on_ta && !state.ta_data && status == 0) status = 1;
    std::fflush(stdout);
    return status;
}

}  // namespace orvik::driver
