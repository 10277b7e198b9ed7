/*
 * Builds screenshots, capture files and the counter's text from values the caller passes in,
 * keeping no state between calls. Both PPM builders empty the output, check the size and only then
 * write the header and pixels, so a refused picture leaves no bytes behind. Captures are turned
 * into bytes here and handed to write_bytes one whole file at a time.
 */
#include "driver/captures.h"

#include <cinttypes>

#include "driver/outputs.h"
#include "render/text.h"

namespace orvik::driver {

namespace {

// The capture writer gets video memory as a bare pointer, so a non-null one must cover all 8388608
// bytes.
constexpr size_t kVramBytes = 8u << 20;
constexpr size_t kPvrRegisterWords = 2048;

// Replaces whatever out held, so it must run before any pixel is added. Two ten-digit sizes make a
// header of 29 characters, well inside the buffer.
void append_header(std::vector<u8>& out, u32 width, u32 height) {
    char header[48];
    const int n = std::snprintf(header, sizeof header, "P6\n%u %u\n255\n", width, height);
    out.assign(header, header + n);
}

// Shifting fixes the file's byte order whatever the host's: 0x11223344 becomes 44 33 22 11.
void put_le32(std::vector<u8>& out, u32 v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
}

}  // namespace

bool ppm_of_rgba(const u32* pixels, size_t count, u32 width, u32 height, std::vector<u8>& out) {
    out.clear();
    // Widened before multiplying, so a 64-bit size_t holds the full product instead of one wrapped
    // at 32 bits.
    const size_t n = static_cast<size_t>(width) * height;
    if (pixels == nullptr || count < n) return false;
    append_header(out, width, height);
    out.reserve(out.size() + n * 3);
    for (size_t i = 0; i < n; ++i) {
        const u32 p = pixels[i];
        // The cast keeps the low 8 bits: 0xFF332211 gives 11 22 33, and the top byte is dropped.
        out.push_back(static_cast<u8>(p));
        out.push_back(static_cast<u8>(p >> 8));
        out.push_back(static_cast<u8>(p >> 16));
    }
    return true;
}

bool ppm_of_rgb(const std::vector<u8>& rgb, u32 width, u32 height, std::vector<u8>& out) {
    out.clear();
    // Counted in bytes: 640 x 480 needs 921600. Bytes past that are accepted but not copied.
    const size_t n = static_cast<size_t>(width) * height * 3;
    if (rgb.size() < n) return false;
    append_header(out, width, height);
    out.insert(out.end(), rgb.begin(), rgb.begin() + static_cast<std::ptrdiff_t>(n));
    return true;
}

std::string capture_text(const CaptureFacts& f) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "guest frame %" PRIu64 ", presented frame %" PRIu64 "\n"
                  "renders %" PRIu64 ", backgrounds %" PRIu64 ", written back %" PRIu64 "\n"
                  "textures: %u decoded, %u failed, %u overwritten\n"
                  "display: %s\n"
                  "source: %s\n"
                  "parameter words: %zu\n",
                  f.guest_frame, f.presents, f.renders, f.backgrounds, f.written_back, f.textures_decoded,
                  f.textures_failed, f.textures_overwritten, f.display.c_str(),
                  f.from_target ? "the renderer" : "video memory", f.words);
    return text;
}

void write_capture_files(const std::string& base, const std::vector<u32>& words, const u8* vram, const u32* regs,
                         const std::string& text) {
    std::vector<u8> bytes;
    if (!words.empty()) {
        bytes.reserve(words.size() * 4);
        for (u32 w : words) put_le32(bytes, w);
        write_bytes((base + ".ta").c_str(), bytes.data(), bytes.size());
    }
    if (vram != nullptr) write_bytes((base + ".vram").c_str(), vram, kVramBytes);
    if (regs != nullptr) {
        // The buffer is shared with the display list, whose bytes would otherwise precede the
        // registers.
        bytes.clear();
        bytes.reserve(kPvrRegisterWords * 4);
        for (size_t i = 0; i < kPvrRegisterWords; ++i) put_le32(bytes, regs[i]);
        write_bytes((base + ".vram.regs").c_str(), bytes.data(), bytes.size());
    }
    write_bytes((base + ".txt").c_str(), text.data(), text.size());
}

std::string counter_text(f64 fps, f64 speed) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f FPS  %.2fX", fps, speed);
    return text;
}

s32 counter_scale(u32 width) {
    // The division rounds down, so the scale moves in whole steps: 1279 gives 2, 1280 gives 4, and
    // 1920 to 2559 give 6.
    const u32 steps = width / 640;
    return steps < 2 ? 2 : static_cast<s32>(2 * steps);
}

void draw_counter(u32* pixels, u32 width, u32 height, f64 fps, f64 speed) {
    const s32 s = counter_scale(width);
    render::TextStyle style;
    style.colour = 0xFFFFFFFF;
    style.background = 0xC0000000;
    style.scale = s;
    render::draw_text(pixels, width, width, height, 4 * s, 4 * s, counter_text(fps, speed), style);
}

void say_bindings_save(render::BindingsSave result, const std::string& path, const std::string& error,
                       std::FILE* out, std::FILE* err) {
    switch (result) {
    case render::BindingsSave::unchanged:
        break;
    case render::BindingsSave::no_file:
        std::fprintf(out, "bindings changed for this run only: no file to save them in\n");
        break;
    case render::BindingsSave::saved:
        std::fprintf(out, "bindings saved to %s\n", path.c_str());
        break;
    case render::BindingsSave::failed:
        std::fprintf(err, "cannot write the bindings to %s\n", path.c_str());
        // The reason, which names the file the link led to, if any.
        if (!error.empty()) std::fprintf(err, "%s\n", error.c_str());
        break;
    }
}

}  // namespace orvik::driver
