// A host extension for the windowed run's tests. With --pad-probe it plugs
// SDL virtual game controllers into the running program on a fixed
// schedule of guest frames (a gamepad is plugged, then two more; the first
// holds A, which starts the demo title's vibration pack, and pushes its
// stick right; the third is unplugged, then all), printing each step and
// every rumble request that reaches a pad as "pad-probe: ...". The
// gamepads live in this process, so only an extension can make them.

#include <SDL.h>
#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/extension.h"
#include "system/system.h"

namespace orvik::testdriver {
namespace {

class VirtualPad {
public:
    bool plug(const char* name) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = name;
        desc.userdata = this;
        desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
            std::printf("pad-probe: rumble %u %u on %s\n", low, high, static_cast<VirtualPad*>(self)->name_.c_str());
            std::fflush(stdout);
            return 0;
        };
        name_ = name;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0) return false;
        id_ = SDL_JoystickGetDeviceInstanceID(index);
        joystick_ = SDL_JoystickOpen(index);
        if (joystick_ == nullptr) return false;
        // A trigger's joystick axis spans both halves; its rest is the bottom.
        SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        return true;
    }
    void button(SDL_GameControllerButton b, bool down) {
        if (joystick_ != nullptr) SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
    }
    void axis(SDL_GameControllerAxis a, int value) {
        if (joystick_ != nullptr) SDL_JoystickSetVirtualAxis(joystick_, a, static_cast<Sint16>(value));
    }
    void unplug() {
        if (joystick_ == nullptr) return;
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
        }
    }

private:
    std::string name_;
    SDL_JoystickID id_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

// Guest frames of the schedule.
constexpr u64 kPlugFirst = 40;
constexpr u64 kPlugMore = 50;
constexpr u64 kPress = 60;
constexpr u64 kRelease = 80;
constexpr u64 kUnplugThird = 90;
constexpr u64 kUnplugAll = 100;

class PadProbe : public host::Extension {
public:
    const char* name() const override { return "pad-probe"; }

    s32 parse_arg(s32 index, s32, const char* const* argv) override {
        if (std::strcmp(argv[index], "--pad-probe") != 0) return 0;
        on_ = true;
        return 1;
    }

    void on_vblank(System& system) override {
        if (!on_) return;
        const u64 frame = system.spg.frames;
        if (frame == kPlugFirst) {
            say(frame, pads_[0].plug("Probe Pad One") ? "plugged Probe Pad One" : SDL_GetError());
        } else if (frame == kPlugMore) {
            const bool two = pads_[1].plug("Probe Pad Two");
            const bool three = pads_[2].plug("");
            say(frame, two && three ? "plugged Probe Pad Two and an unnamed pad" : SDL_GetError());
        } else if (frame == kPress) {
            pads_[0].button(SDL_CONTROLLER_BUTTON_A, true);
            pads_[0].axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
            say(frame, "A held, stick right");
        } else if (frame == kRelease) {
            pads_[0].button(SDL_CONTROLLER_BUTTON_A, false);
            pads_[0].axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
            say(frame, "released");
        } else if (frame == kUnplugThird) {
            pads_[2].unplug();
            say(frame, "unplugged the unnamed pad");
        } else if (frame == kUnplugAll) {
            for (VirtualPad& p : pads_) p.unplug();
            say(frame, "unplugged all");
        }
    }

    void on_stop(System&, const char*) override {
        for (VirtualPad& p : pads_) p.unplug();
    }

private:
    static void say(u64 frame, const char* what) {
        std::printf("pad-probe: frame %llu: %s\n", static_cast<unsigned long long>(frame), what);
        std::fflush(stdout);
    }

    bool on_ = false;
    std::array<VirtualPad, 3> pads_;
};

PadProbe probe;
host::Register registration(probe);

// For the sanitizer build's leak check at exit, as the GPU test harness
// does in its own process: the libraries the Vulkan loader opens and closes
// with each instance stay loaded, so that a leak inside them still names
// its module and the suppressions can match it.
[[maybe_unused]] const bool g_kept_loaded = [] {
    for (const char* lib : {"/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so", "libVkLayer_khronos_validation.so",
                            "libVkLayer_MESA_device_select.so"}) {
        dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    }
    return true;
}();

}  // namespace
}  // namespace orvik::testdriver

// Read by the sanitizer runtime only.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_options() {
    return "suppressions=" ORVIK_TEST_SUPPORT_DIR "/lsan_gpu.supp:print_suppressions=0";
}
