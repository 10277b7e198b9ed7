// The window's input half on a real SDL under a private X server: gamepads
// are SDL's virtual game controllers (attached, moved, pressed and unplugged
// by the test, their rumble recorded), the keyboard is the X server's, typed
// into with xdotool.

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/vk/window.h"
#include "tests/render/vk_frames.h"
#include "tests/support/gpu_test.h"

namespace orvik::render::vk {
namespace {

namespace gpu = ::orvik::test;
using test::poll_until;

// One of SDL's virtual game controllers: SDL maps its buttons and axes in
// SDL's own order (button 0 "a" ... 14 "dpright"; axes leftx, lefty, rightx,
// righty, lefttrigger, righttrigger).
class VirtualPad {
public:
    explicit VirtualPad(const char* name) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = name;
        desc.userdata = this;
        desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
            static_cast<VirtualPad*>(self)->rumbles.push_back({low, high});
            return 0;
        };
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        id_ = SDL_JoystickGetDeviceInstanceID(index);
        joystick_ = SDL_JoystickOpen(index);
        EXPECT_NE(joystick_, nullptr) << SDL_GetError();
        // A trigger's joystick axis spans both halves; its rest is the bottom.
        trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
        trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
    }
    ~VirtualPad() { unplug(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    void axis(SDL_GameControllerAxis a, int value) {
        SDL_JoystickSetVirtualAxis(joystick_, a, static_cast<Sint16>(value));
    }
    // pull 0..32767 as the game controller reads it.
    void trigger(SDL_GameControllerAxis a, int pull) { axis(a, pull * 2 - 32767); }
    void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0); }

    void unplug() {
        if (joystick_ == nullptr) return;
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
        }
    }

    struct Rumble {
        Uint16 low;
        Uint16 high;
        bool operator==(const Rumble&) const = default;
    };
    std::vector<Rumble> rumbles;

private:
    SDL_JoystickID id_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

// SDL's joystick subsystem for the virtual pads, held by the test itself so
// that pads can exist before the window opens and after it closes.
class RenderVkInput : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER); }

    void open_window(Window& w) { ASSERT_TRUE(w.create("orvik input test", 320, 240, true)) << w.error; }
};

SDL_Event key_event(SDL_Scancode code, SDL_Keycode sym, Uint32 type = SDL_KEYDOWN) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = sym;
    return e;
}

void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

TEST_F(RenderVkInput, GamepadsAreListedInSdlsOrderAndFollowHotPlug) {
    VirtualPad first("Pad One");
    VirtualPad unnamed("");
    Window w;
    open_window(w);
    EXPECT_EQ(w.device_names, (std::vector<std::string>{"KEYBOARD", "Pad One", "GAMEPAD"}));
    EXPECT_EQ(w.gamepads.size(), 2u);
    EXPECT_TRUE(w.poll());

    // A button held across a change reads as newly pressed after it: the
    // ports may now belong to other pads.
    unnamed.button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_TRUE(w.poll());
    EXPECT_TRUE(w.pad_held(1, PadControl::a));
    EXPECT_TRUE(w.poll());
    EXPECT_FALSE(w.pads_pressed[1][pad_index(PadControl::a)]);
    {
        VirtualPad third("Pad Three");
        EXPECT_TRUE(w.poll());
        EXPECT_EQ(w.device_names, (std::vector<std::string>{"KEYBOARD", "Pad One", "GAMEPAD", "Pad Three"}));
        EXPECT_TRUE(w.pads_pressed[1][pad_index(PadControl::a)]);
        EXPECT_TRUE(w.pad_held(1, PadControl::a));
        EXPECT_FALSE(w.pad_held(2, PadControl::a));
    }
    // Unplugged: the list shrinks at the next poll.
    EXPECT_TRUE(w.poll());
    EXPECT_EQ(w.gamepads.size(), 2u);
    first.unplug();
    EXPECT_TRUE(w.poll());
    // The pad that was second now drives port 0.
    EXPECT_EQ(w.device_names, (std::vector<std::string>{"KEYBOARD", "GAMEPAD"}));
    EXPECT_TRUE(w.pad_held(0, PadControl::a));
    EXPECT_FALSE(w.pad_held(1, PadControl::a));

    w.destroy();
    EXPECT_TRUE(w.gamepads.empty());
    EXPECT_TRUE(w.device_names.empty());
}

TEST_F(RenderVkInput, AxesPassTheDeadZoneByTheirBoundDirection) {
    VirtualPad pad("Pad");
    Window w;
    open_window(w);
    ASSERT_EQ(w.bindings.deadzone, 20);
    struct Case {
        int reading;
        f32 right;  // leftx bound +1
        f32 left;   // leftx bound -1
    };
    const Case cases[] = {
        {16384, 0.37502f, 0.0f}, {6000, 0.0f, 0.0f}, {32767, 1.0f, 0.0f}, {-32768, 0.0f, 1.0f},
        {-16384, 0.0f, 0.37502f}, {0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        pad.axis(SDL_CONTROLLER_AXIS_LEFTX, c.reading);
        EXPECT_TRUE(w.poll());
        EXPECT_NEAR(w.pad_value(0, PadControl::stick_right), c.right, 1e-4) << c.reading;
        EXPECT_NEAR(w.pad_value(0, PadControl::stick_left), c.left, 1e-4) << c.reading;
        EXPECT_EQ(w.pad_held(0, PadControl::stick_right), c.right > 0.0f) << c.reading;
    }

    // Ports beyond the pads, beyond 3, and every port while blocked.
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    EXPECT_TRUE(w.poll());
    EXPECT_EQ(w.pad_value(1, PadControl::stick_right), 0.0f);
    EXPECT_EQ(w.pad_value(4, PadControl::stick_right), 0.0f);
    EXPECT_FALSE(w.pad_held(4, PadControl::stick_right));
    w.pads_blocked = true;
    EXPECT_FALSE(w.pad_held(0, PadControl::stick_right));
    EXPECT_EQ(w.pad_value(0, PadControl::stick_right), 0.0f);
    w.pads_blocked = false;
    EXPECT_EQ(w.pad_value(0, PadControl::stick_right), 1.0f);

    // Rebound with other names and a dead zone of 50.
    Bindings b = Bindings::defaults();
    b.deadzone = 50;
    b.gamepad.primary[pad_index(PadControl::stick_right)] = {Binding::Kind::axis, "rightx", 1};
    b.gamepad.primary[pad_index(PadControl::a)] = {Binding::Kind::button, "no-such-button", 1};
    SDL_ClearError();
    w.set_bindings(b);
    EXPECT_STREQ(SDL_GetError(), "");
    EXPECT_EQ(w.resolved[2][pad_index(PadControl::a)].kind, 0);
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, 24575);  // r = 0.75
    EXPECT_TRUE(w.poll());
    EXPECT_NEAR(w.pad_value(0, PadControl::stick_right), 0.5f, 1e-4);
}

TEST_F(RenderVkInput, TriggersRampByThePollClockAndTakeTheLargerPull) {
    VirtualPad pad("Pad");
    Window w;
    open_window(w);
    Bindings b = Bindings::defaults();
    b.gamepad.secondary[pad_index(PadControl::ltrigger)] = {Binding::Kind::button, "leftshoulder", 1};
    w.set_bindings(b);
    const u64 ms = 1000000;

    pad.button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    w.last_poll_ns = 0;  // the window's first poll: no time has passed
    EXPECT_TRUE(w.poll());
    EXPECT_EQ(w.pad_value(0, PadControl::ltrigger), 0.0f);
    w.last_poll_ns = Window::now_ns() - 50 * ms;
    EXPECT_TRUE(w.poll());
    const f32 third = w.pad_value(0, PadControl::ltrigger);
    EXPECT_GE(third, 1.0f / 3.0f - 1e-3f);
    EXPECT_LT(third, 0.45f);
    // A poll long after the last counts as 0.25 s: more than the ramp.
    w.last_poll_ns = Window::now_ns() - 1000 * ms;
    EXPECT_TRUE(w.poll());
    EXPECT_EQ(w.pad_value(0, PadControl::ltrigger), 1.0f);

    // Released: down at once to the analog pull, here half travel.
    pad.trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 16384);
    pad.button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false);
    EXPECT_TRUE(w.poll());
    EXPECT_NEAR(w.pad_value(0, PadControl::ltrigger), 0.375f, 1e-3);
    // Held again: the larger of ramp and pull.
    pad.button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    w.last_poll_ns = Window::now_ns() - 30 * ms;
    EXPECT_TRUE(w.poll());
    EXPECT_NEAR(w.pad_value(0, PadControl::ltrigger), 0.375f, 1e-3);

    // Without the ramp a held button is full pull at once.
    b.trigger_ramp = false;
    w.set_bindings(b);
    pad.trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
    w.last_poll_ns = 0;
    EXPECT_TRUE(w.poll());
    EXPECT_EQ(w.pad_value(0, PadControl::ltrigger), 1.0f);
    EXPECT_EQ(w.pads_ramp[0][pad_index(PadControl::ltrigger)], 0.0f);
}

TEST_F(RenderVkInput, ACaptureTakesTheFirstQualifyingInputOfAPoll) {
    VirtualPad pad("Pad");
    Window w;
    open_window(w);
    Binding got;
    bool cancelled = true;

    // A stick nudged to 15000 is no choice; while waiting, pads read released.
    w.begin_capture();
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 15000);
    EXPECT_TRUE(w.poll());
    EXPECT_FALSE(w.take_capture(got, cancelled));
    EXPECT_FALSE(w.pad_held(0, PadControl::stick_right));
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 20001);
    EXPECT_TRUE(w.poll());
    ASSERT_TRUE(w.take_capture(got, cancelled));
    EXPECT_EQ(got, (Binding{Binding::Kind::axis, "leftx", 1}));
    EXPECT_FALSE(cancelled);
    EXPECT_FALSE(w.take_capture(got, cancelled));  // once
    EXPECT_FALSE(w.capturing);
    EXPECT_TRUE(w.pad_held(0, PadControl::stick_right));
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    EXPECT_TRUE(w.poll());

    struct Case {
        std::function<void()> act;
        Binding expected;
        bool cancelled;
    };
    const Case cases[] = {
        {[&] { pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -20001); }, {Binding::Kind::axis, "lefty", -1}, false},
        {[&] { pad.button(SDL_CONTROLLER_BUTTON_START, true); }, {Binding::Kind::button, "start", 1}, false},
        {[&] { push(key_event(SDL_SCANCODE_Z, SDLK_z)); }, {Binding::Kind::key, "Z", 1}, false},
        // SDL3's spelling of SDL2's AudioNext.
        {[&] { push(key_event(SDL_SCANCODE_AUDIONEXT, SDLK_AUDIONEXT)); },
         {Binding::Kind::key, "MediaTrackNext", 1},
         false},
        // Keys no file could name, and Escape, cancel.
        {[&] { push(key_event(SDL_SCANCODE_AUDIOMUTE, SDLK_AUDIOMUTE)); }, {}, true},
        {[&] { push(key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)); }, {}, true},
    };
    for (const Case& c : cases) {
        w.begin_capture();
        c.act();
        EXPECT_TRUE(w.poll());  // Escape while capturing does not close
        ASSERT_TRUE(w.take_capture(got, cancelled)) << c.expected.text();
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(cancelled, c.cancelled) << c.expected.text();
        pad.axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
        pad.button(SDL_CONTROLLER_BUTTON_START, false);
        EXPECT_TRUE(w.poll());
    }

    // Cancelled from outside: nothing is handed out.
    w.begin_capture();
    w.cancel_capture();
    pad.button(SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_TRUE(w.poll());
    EXPECT_FALSE(w.take_capture(got, cancelled));

    // Two keys in one poll: the first is captured, the second is an
    // ordinary key, and Escape then closes the window.
    w.begin_capture();
    push(key_event(SDL_SCANCODE_X, SDLK_x));
    push(key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_FALSE(w.poll());
    ASSERT_TRUE(w.take_capture(got, cancelled));
    EXPECT_EQ(got, (Binding{Binding::Kind::key, "X", 1}));
    EXPECT_FALSE(w.open);
}

TEST_F(RenderVkInput, EscapeClosesOnlyWhileItsFlagIsSet) {
    Window w;
    open_window(w);
    w.escape_quits = false;
    push(key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_TRUE(w.poll());
    w.escape_quits = true;
    push(key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, SDL_KEYUP));
    EXPECT_TRUE(w.poll());
    push(key_event(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    EXPECT_FALSE(w.poll());
    // Closed stays closed.
    w.escape_quits = false;
    EXPECT_FALSE(w.poll());
}

TEST_F(RenderVkInput, PadButtonsDriveTheInterfaceControls) {
    VirtualPad pad("Pad");
    VirtualPad second("Second");
    Window w;
    open_window(w);
    EXPECT_TRUE(w.poll());

    // Any pad counts, once a press.
    second.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    EXPECT_TRUE(w.poll());
    EXPECT_TRUE(w.held(Control::up));
    EXPECT_TRUE(w.pressed(Control::up));
    EXPECT_TRUE(w.poll());
    EXPECT_TRUE(w.held(Control::up));
    EXPECT_FALSE(w.pressed(Control::up));
    second.button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);

    // East is both x and escape; south is z; start is enter.
    pad.button(SDL_CONTROLLER_BUTTON_B, true);
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    pad.button(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_TRUE(w.poll());
    EXPECT_FALSE(w.held(Control::up));
    EXPECT_TRUE(w.pressed(Control::x));
    EXPECT_TRUE(w.pressed(Control::escape));
    EXPECT_TRUE(w.pressed(Control::z));
    EXPECT_TRUE(w.pressed(Control::enter));
    EXPECT_FALSE(w.held(Control::a));  // no pad button of its own
    pad.button(SDL_CONTROLLER_BUTTON_B, false);
    pad.button(SDL_CONTROLLER_BUTTON_A, false);
    pad.button(SDL_CONTROLLER_BUTTON_START, false);

    // Back counts as F1 only while the window lets it.
    pad.button(SDL_CONTROLLER_BUTTON_BACK, true);
    EXPECT_TRUE(w.poll());
    EXPECT_TRUE(w.pressed(Control::f1));
    w.pad_f1 = false;
    EXPECT_TRUE(w.poll());
    EXPECT_FALSE(w.held(Control::f1));
    // The interface controls work while a capture waits.
    w.pad_f1 = true;
    w.begin_capture();
    EXPECT_TRUE(w.poll());
    EXPECT_TRUE(w.pressed(Control::f1));
}

TEST_F(RenderVkInput, RumbleReachesThePadOfItsPortScaled) {
    VirtualPad pad("Pad");
    VirtualPad second("Second");
    Window w;
    open_window(w);
    using R = VirtualPad::Rumble;
    struct Case {
        f32 scale;
        f32 strength;
        Uint16 amplitude;
    };
    const Case cases[] = {
        {1.0f, 0.5f, 32767}, {0.5f, 0.5f, 16383}, {1.0f, 2.0f, 65535}, {1.0f, 0.0f, 0},
        {2.0f, 0.75f, 65535}, {1.0f, 0.25f, 16383}, {1.0f, -1.0f, 0},
    };
    std::vector<R> expected;
    for (const Case& c : cases) {
        w.rumble_scale = c.scale;
        w.rumble(1, c.strength, 100);
        // SDL passes on only changes.
        if (expected.empty() ? c.amplitude != 0 : expected.back().low != c.amplitude) {
            expected.push_back({c.amplitude, c.amplitude});
        }
    }
    EXPECT_EQ(second.rumbles, expected);
    EXPECT_TRUE(pad.rumbles.empty());
    // Ports without a pad: nothing, and nothing breaks.
    w.rumble(2, 1.0f, 100);
    w.rumble(0xFFFFFFFFu, 1.0f, 100);
    EXPECT_TRUE(pad.rumbles.empty());
}

// X's keyboard: typed with xdotool into the window under the pointer (with
// no window manager, X gives the keyboard to the window the pointer is in).
class RenderVkKeyboard : public RenderVkInput {
protected:
    bool xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return gpu::run_program(args) == 0;
    }
    bool point_at(const Window& w) {
        return xdotool({"mousemove", "--window", std::to_string(gpu::x11_window(w.sdl_window)), "20", "20"});
    }
};

TEST_F(RenderVkKeyboard, KeysDrivePortZeroTheControlsAndTheWindow) {
    VirtualPad pad("Pad");
    Window w;
    open_window(w);
    ASSERT_TRUE(point_at(w));
    EXPECT_TRUE(poll_until(w, [&] { return SDL_GetKeyboardFocus() == w.sdl_window; }));

    ASSERT_TRUE(xdotool({"keydown", "z"}));
    EXPECT_TRUE(poll_until(w, [&] { return w.pad_held(0, PadControl::a); }));
    EXPECT_TRUE(w.held(Control::z));
    EXPECT_FALSE(w.pad_held(1, PadControl::a));
    ASSERT_TRUE(xdotool({"keyup", "z"}));
    EXPECT_TRUE(poll_until(w, [&] { return !w.pad_held(0, PadControl::a); }));

    // The arrow keys drive the d-pad and the stick.
    ASSERT_TRUE(xdotool({"keydown", "Left"}));
    EXPECT_TRUE(poll_until(w, [&] { return w.pad_held(0, PadControl::dpad_left); }));
    EXPECT_EQ(w.pad_value(0, PadControl::stick_left), 1.0f);
    EXPECT_TRUE(w.held(Control::left));
    ASSERT_TRUE(xdotool({"keyup", "Left"}));

    // A key captured from the keyboard itself.
    EXPECT_TRUE(poll_until(w, [&] { return !w.held(Control::left); }));
    w.begin_capture();
    ASSERT_TRUE(xdotool({"key", "Return"}));
    Binding got;
    bool cancelled = true;
    EXPECT_TRUE(poll_until(w, [&] { return w.take_capture(got, cancelled); }));
    EXPECT_EQ(got, (Binding{Binding::Kind::key, "Return", 1}));
    EXPECT_FALSE(cancelled);

    // Alt+Return, then Escape.
    ASSERT_TRUE(xdotool({"key", "alt+Return"}));
    EXPECT_TRUE(poll_until(w, [&] { return w.fullscreen; }));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_TRUE(poll_until(w, [&] { return !w.open; }));
}

}  // namespace
}  // namespace orvik::render::vk
