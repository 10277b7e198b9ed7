#pragma once
// What a windowed run writes for the player and for whoever compares frames:
// PPM screenshots, frame captures (the picture, the display list, video
// memory, the PowerVR registers and a short text about the frame), the
// frame counter drawn over the picture, and what closing the controls
// screen says. The windowed run object gathers the values; everything here
// works on what it is given, on the guest thread.

#include <cstdio>
#include <string>
#include <vector>

#include "base/types.h"
#include "render/input_menu.h"

namespace orvik::driver {

// A binary PPM (P6, maxval 255) of RGBA words, red in bits 0-7, green 8-15,
// blue 16-23. False, with out empty, when pixels is null or holds fewer than
// width x height words: a picture shorter than its header would be a broken
// file (a display that could not be decoded leaves nothing of its size).
bool ppm_of_rgba(const u32* pixels, size_t count, u32 width, u32 height, std::vector<u8>& out);
// The same of RGB bytes, top row first (three a pixel).
bool ppm_of_rgb(const std::vector<u8>& rgb, u32 width, u32 height, std::vector<u8>& out);

// What the capture text says about the frame.
struct CaptureFacts {
    u64 guest_frame = 0;
    u64 presents = 0;
    u64 renders = 0;
    u64 backgrounds = 0;
    u64 written_back = 0;
    u32 textures_decoded = 0;
    u32 textures_failed = 0;
    u32 textures_overwritten = 0;
    std::string display;  // FramebufferInfo::describe of the image shown
    bool from_target = false;
    size_t words = 0;  // of the last display list
};

// The six lines of BASE.txt.
std::string capture_text(const CaptureFacts& facts);

// BASE.ta (the display list's words, when there are any), BASE.vram (the 8
// MiB of video memory), BASE.vram.regs (the 2048 PowerVR register words)
// and BASE.txt, each written whole; a file that cannot be written is
// skipped without a word.
void write_capture_files(const std::string& base, const std::vector<u32>& words, const u8* vram, const u32* regs,
                         const std::string& text);

// The frame counter: "%.1f FPS  %.2fX", drawn white on a dark box at 4 x s,
// 4 x s, where s is 2 below 1280 pixels of width and 2 x (width / 640) from
// there on.
std::string counter_text(f64 fps, f64 speed);
s32 counter_scale(u32 width);
void draw_counter(u32* pixels, u32 width, u32 height, f64 fps, f64 speed);

// What closing the controls screen says about the bindings file: nothing
// when nothing changed, else that the change lasts for this run only, that
// the file was saved, or (on err) that it could not be written and why.
void say_bindings_save(render::BindingsSave result, const std::string& path, const std::string& error,
                       std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace orvik::driver
