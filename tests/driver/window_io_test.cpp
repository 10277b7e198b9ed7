// The windowed run's pads and files without a window: the pad state of a
// window (filled in by hand, as a poll would) into console pads, ports B to
// D following the gamepads, PPM screenshots, capture files, the frame
// counter and what closing the controls screen says.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/captures.h"
#include "driver/pad_ports.h"
#include "maple/bus.h"
#include "maple/controller.h"
#include "maple/vibration.h"
#include "render/text.h"
#include "render/vk/window.h"
#include "system/system.h"

namespace orvik::driver {
namespace {

using render::pad_index;
using render::PadControl;

// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// comparison, not as an exception.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scratch folder removed with everything in it.
class Scratch {
public:
    Scratch() {
        char name[] = "/tmp/orvik-window-io-XXXXXX";
        // mkdtemp writes the chosen name over the six X's, so name has to be a writable array and
        // not a pointer to a literal.
        path = mkdtemp(name);
    }
    ~Scratch() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

// Reads the whole stream from its start and leaves it at the end, so later prints append. The loop
// has to reach end of file: C lets output follow input without a seek only then.
std::string read_stream(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF) s.push_back(static_cast<char>(c));
    return s;
}

// Sets both halves of a control's state together, as held flag and value belong to each other. A
// value of 0 releases the control; 0.5 counts as held.
void hold(render::vk::Window& w, u32 port, PadControl c, f32 value = 1.0f) {
    w.pads_held[port][pad_index(c)] = value > 0.0f ? 1 : 0;
    w.pads_value[port][pad_index(c)] = value;
}

TEST(WindowPads, ReadControlsFillsButtonsSticksAndTriggersOfItsPort) {
    render::vk::Window w;
    struct Case {
        PadControl control;
        u16 bit;
    };
    // Buttons are active low: a held one clears its bit in 0xFFFF. With only a held, 0xFFFF
    // without 0x0004 is 0xFFFB.
    const Case buttons[] = {
        {PadControl::a, 0x0004},         {PadControl::b, 0x0002},         {PadControl::x, 0x0400},
        {PadControl::y, 0x0200},         {PadControl::start, 0x0008},     {PadControl::dpad_up, 0x0010},
        {PadControl::dpad_down, 0x0020}, {PadControl::dpad_left, 0x0040}, {PadControl::dpad_right, 0x0080},
    };
    for (const Case& c : buttons) {
        // A fresh window for each control, so that no button from an earlier pass is still held.
        render::vk::Window one;
        hold(one, 2, c.control);
        maple::ControllerState s;
        read_controls(one, s, 2);
        // The ~ works on an int, so the cast is needed to cut 0xFFFFFFFB back to 0xFFFB before
        // comparing.
        EXPECT_EQ(s.buttons, static_cast<u16>(~c.bit)) << pad_control_key(c.control);
        maple::ControllerState other;
        read_controls(one, other, 1);
        EXPECT_EQ(other.buttons, 0xFFFF);
    }

    hold(w, 0, PadControl::stick_right, 1.0f);
    hold(w, 0, PadControl::stick_up, 0.5f);
    hold(w, 0, PadControl::ltrigger, 0.5f);
    hold(w, 0, PadControl::rtrigger, 1.0f);
    maple::ControllerState s;
    // Values other than the centre, so that a write to the second stick would be noticed.
    s.x2 = 0x11;
    s.y2 = 0x22;
    read_controls(w, s, 0);
    EXPECT_EQ(s.buttons, 0xFFFF);  // sticks and triggers are no buttons
    EXPECT_EQ(s.x, 255);
    EXPECT_EQ(s.y, maple::axis_byte(0.5f, 0.0f));
    // Half of 255 is 127.5; a result cut down to 127 would fail here.
    EXPECT_EQ(s.lt, 128);
    EXPECT_EQ(s.rt, 255);
    EXPECT_EQ(s.x2, 0x11);  // the second stick is left alone
    EXPECT_EQ(s.y2, 0x22);

    // While an overlay blocks the pads: all released, centred.
    hold(w, 0, PadControl::a);
    // The same s still holds the deflected stick and pulled triggers, so read_controls has to
    // write the neutral values; returning early would leave the old ones.
    w.pads_blocked = true;
    read_controls(w, s, 0);
    EXPECT_EQ(s.buttons, 0xFFFF);
    EXPECT_EQ(s.x, 0x80);
    EXPECT_EQ(s.y, 0x80);
    EXPECT_EQ(s.lt, 0);
    EXPECT_EQ(s.rt, 0);
}

TEST(WindowPads, PortsBToDFollowTheConnectedGamepads) {
    System system;
    maple::Bus bus{system.scheduler, system.holly_intc, system.memory};
    std::vector<std::string> rumbles;
    host::RumbleOutput output;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // The output is still empty here and gets its function further down; the ports have to see
    // that later assignment.
    PadPorts ports(bus, output, out);

    struct Step {
        size_t gamepads;
        const char* printed;
        bool b, c, d;
    };
    // The count includes the gamepad of port A, so 3 gamepads fill B and C, and 6 fill no more
    // than B to D. Each step starts from the state the one before it left: the second 3 prints
    // nothing, and going to 2 removes only C.
    const Step steps[] = {
        {1, "", false, false, false},
        {3, "maple: controller connected on port B\nmaple: controller connected on port C\n", true, true, false},
        {3, "", true, true, false},
        {2, "maple: controller removed on port C\n", true, false, false},
        {6, "maple: controller connected on port C\nmaple: controller connected on port D\n", true, true, true},
        {0,
         "maple: controller removed on port B\nmaple: controller removed on port C\nmaple: controller removed on "
         "port D\n",
         false, false, false},
    };
    // How much of the stream earlier steps have accounted for. The file is never emptied, so each
    // step compares only what lies past this offset.
    size_t printed = 0;
    for (const Step& step : steps) {
        ports.follow(step.gamepads);
        const std::string all = read_stream(out);
        EXPECT_EQ(all.substr(printed), step.printed) << step.gamepads;
        printed = all.size();
        const bool want[4] = {false, step.b, step.c, step.d};
        for (u32 port = 1; port < 4; ++port) {
            EXPECT_EQ(ports.controller(port) != nullptr, want[port]) << step.gamepads << " port " << port;
            // The bus and the ports must name the same object; on an empty port both sides are
            // null.
            EXPECT_EQ(bus.main_devices[port].get(), static_cast<maple::Device*>(ports.controller(port)));
            EXPECT_EQ(bus.expansion[port][1] != nullptr, want[port]);
        }
    }
    EXPECT_EQ(bus.main_devices[0], nullptr);  // port A is not this object's

    // A new controller is released and centred; its pack rumbles its port,
    // through the output as it is at the time of the request.
    ports.follow(4);
    // Refers into the controller itself, so it is good only while port D stays connected.
    const maple::ControllerState& state = ports.controller(3)->state;
    EXPECT_EQ(state.buttons, 0xFFFF);
    EXPECT_EQ(state.x, 0x80);
    EXPECT_EQ(state.lt, 0);
    auto* pack = dynamic_cast<maple::VibrationPack*>(bus.expansion[3][1].get());
    ASSERT_NE(pack, nullptr);
    pack->rumble(0.5f, 100);  // no output yet: dropped
    output = [&](u32 port, float strength, u32 ms) {
        rumbles.push_back(std::to_string(port) + " " + std::to_string(strength) + " " + std::to_string(ms));
    };
    pack->rumble(0.5f, 100);
    dynamic_cast<maple::VibrationPack*>(bus.expansion[1][1].get())->rumble(1.0f, 20);
    // The request made before the output was set is missing from the list, neither queued nor
    // replayed. std::to_string prints six decimals, hence 0.500000.
    EXPECT_EQ(rumbles, (std::vector<std::string>{"3 0.500000 100", "1 1.000000 20"}));
    std::fclose(out);
}

TEST(WindowFiles, PpmNeedsAWholePicture) {
    // Red is the low byte: 0xFF332211 becomes 11 22 33. The top bytes differ from pixel to pixel
    // because alpha must not affect the result.
    const std::vector<u32> pixels = {0xFF332211, 0x00665544, 0xFFCCBBAA, 0x12000000};
    std::vector<u8> ppm;
    ASSERT_TRUE(ppm_of_rgba(pixels.data(), pixels.size(), 2, 2, ppm));
    // The three zero bytes of the last pixel are added by count, since a string built from a
    // literal ends at its first zero.
    const std::string want =
        std::string("P6\n2 2\n255\n") + "\x11\x22\x33\x44\x55\x66\xAA\xBB\xCC" + std::string(3, '\0');
    EXPECT_EQ(std::string(ppm.begin(), ppm.end()), want);
    // The source may be larger (a target's readback), never shorter.
    ASSERT_TRUE(ppm_of_rgba(pixels.data(), pixels.size(), 3, 1, ppm));
    // The header "P6\n3 1\n255\n" is 11 bytes, and three pixels of three bytes make 9.
    EXPECT_EQ(ppm.size(), 11u + 9u);
    // Four pixels are asked for and three given. The failure must also clear ppm, which still
    // holds the picture before.
    EXPECT_FALSE(ppm_of_rgba(pixels.data(), 3, 2, 2, ppm));
    EXPECT_TRUE(ppm.empty());
    EXPECT_FALSE(ppm_of_rgba(nullptr, 0, 640, 480, ppm));
    // 0x10000 times 0x10000 is 2^32, which wraps to 0 in 32 bits; a size check done in that width
    // would let it pass.
    EXPECT_FALSE(ppm_of_rgba(pixels.data(), pixels.size(), 0x10000, 0x10000, ppm));

    const std::vector<u8> rgb = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(ppm_of_rgb(rgb, 2, 1, ppm));
    EXPECT_EQ(std::string(ppm.begin(), ppm.end()), std::string("P6\n2 1\n255\n\x01\x02\x03\x04\x05\x06"));
    // 1 by 3 needs 9 bytes and rgb has 6.
    EXPECT_FALSE(ppm_of_rgb(rgb, 1, 3, ppm));
}

TEST(WindowFiles, ACaptureWritesFourFilesAndSixLines) {
    CaptureFacts f;
    f.guest_frame = 123;
    f.presents = 120;
    f.renders = 118;
    f.backgrounds = 118;
    f.written_back = 0;
    f.textures_decoded = 5;
    f.textures_failed = 1;
    f.textures_overwritten = 2;
    f.display = "640x480 RGB565 at 0x200000, stride +0";
    f.from_target = true;
    f.words = 4;
    const std::string text = capture_text(f);
    EXPECT_EQ(text,
              "guest frame 123, presented frame 120\n"
              "renders 118, backgrounds 118, written back 0\n"
              "textures: 5 decoded, 1 failed, 2 overwritten\n"
              "display: 640x480 RGB565 at 0x200000, stride +0\n"
              "source: the renderer\n"
              "parameter words: 4\n");
    f.from_target = false;
    EXPECT_NE(capture_text(f).find("\nsource: video memory\n"), std::string::npos);

    Scratch dir;
    const std::string base = dir.path + "/capture-000";
    std::vector<u8> vram(8u << 20);
    // As 7 is odd, 256 bytes in a row all differ, so data shifted by less than 256 bytes would not
    // match.
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<u8>(i * 7);
    std::vector<u32> regs(2048);
    for (u32 i = 0; i < regs.size(); ++i) regs[i] = 0x01020304u * i;
    write_capture_files(base, {0x11223344, 0xAABBCCDD}, vram.data(), regs.data(), text);
    EXPECT_EQ(slurp(base + ".ta"), std::string("\x44\x33\x22\x11\xDD\xCC\xBB\xAA"));
    EXPECT_EQ(slurp(base + ".vram"), std::string(vram.begin(), vram.end()));
    const std::string r = slurp(base + ".vram.regs");
    ASSERT_EQ(r.size(), 8192u);
    EXPECT_EQ(static_cast<u8>(r[4 * 3]), 0x0C);  // 0x0306090C, low byte first
    EXPECT_EQ(static_cast<u8>(r[4 * 3 + 3]), 0x03);
    EXPECT_EQ(slurp(base + ".txt"), text);

    // Without a display list there is no .ta; a folder that is not there
    // costs nothing but the files.
    const std::string second = dir.path + "/capture-001";
    write_capture_files(second, {}, vram.data(), regs.data(), text);
    EXPECT_NE(access((second + ".ta").c_str(), F_OK), 0);
    EXPECT_EQ(access((second + ".txt").c_str(), F_OK), 0);
    // Nothing is checked afterwards: the call only has to return.
    write_capture_files(dir.path + "/missing/capture-002", {1}, vram.data(), regs.data(), text);
}

TEST(WindowFiles, TheCounterGrowsWithTheWidthInSteps) {
    struct Case {
        u32 width;
        s32 scale;
    };
    // The widths sit on both sides of each step. The results fit twice the whole number of 640s in
    // the width, but at least 2: 1919 holds two and gives 4, 1920 holds three and gives 6.
    const Case cases[] = {{0, 2}, {320, 2}, {640, 2}, {1279, 2}, {1280, 4}, {1919, 4}, {1920, 6}, {2560, 8}};
    for (const Case& c : cases) EXPECT_EQ(counter_scale(c.width), c.scale) << c.width;
    EXPECT_EQ(counter_text(59.94, 1.0), "59.9 FPS  1.00X");
    EXPECT_EQ(counter_text(0.0, 0.0), "0.0 FPS  0.00X");

    // Drawn at 8, 8 at scale 2 on its dark box.
    std::vector<u32> px(640 * 480, 0xFF00FF00);
    draw_counter(px.data(), 640, 480, 60.0, 1.0);
    EXPECT_EQ(px[0], 0xFF00FF00u);
    EXPECT_NE(px[6 * 640 + 6], 0xFF00FF00u);  // the box starts a scale before the text
    const u32 width = render::text_width(counter_text(60.0, 1.0), 2);
    // Row 20 is level with the text, so this pixel shows that the box ends within four pixels of
    // the text's right edge.
    EXPECT_EQ(px[20 * 640 + 8 + width + 4], 0xFF00FF00u);
    // One white pixel anywhere in the text's area is enough, which keeps the test independent of
    // the glyph shapes.
    bool white = false;
    for (u32 y = 8; y < 24; ++y) {
        for (u32 x = 8; x < 8 + width; ++x) white = white || px[y * 640 + x] == 0xFFFFFFFFu;
    }
    EXPECT_TRUE(white);
    // A tiny picture is safe.
    std::vector<u32> tiny(4 * 4);
    // Text at 8, 8 and its box from 6, 6 both start outside 4 by 4, so drawing has to be clipped
    // to the picture.
    draw_counter(tiny.data(), 4, 4, 60.0, 1.0);
}

TEST(WindowFiles, ClosingTheControlsScreenSaysWhatBecameOfTheFile) {
    struct Case {
        render::BindingsSave result;
        const char* out;
        const char* err;
    };
    // A failure goes to err with the reason on a line of its own; the other messages go to out,
    // and an unchanged file prints nothing.
    const Case cases[] = {
        {render::BindingsSave::unchanged, "", ""},
        {render::BindingsSave::no_file, "bindings changed for this run only: no file to save them in\n", ""},
        {render::BindingsSave::saved, "bindings saved to /p/bindings.txt\n", ""},
        {render::BindingsSave::failed, "", "cannot write the bindings to /p/bindings.txt\n/p: no space\n"},
    };
    for (const Case& c : cases) {
        // Both streams are compared in each case, so a message sent to the wrong one fails twice.
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        say_bindings_save(c.result, "/p/bindings.txt", c.result == render::BindingsSave::failed ? "/p: no space" : "",
                          out, err);
        EXPECT_EQ(read_stream(out), c.out);
        EXPECT_EQ(read_stream(err), c.err);
        std::fclose(out);
        std::fclose(err);
    }
}

}  // namespace
}  // namespace orvik::driver
