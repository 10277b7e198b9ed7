// The input half's rules that need no window: key names in SDL3's spelling
// over SDL2's scancodes, the dead zone and the trigger ramp.

#include <SDL.h>
#include <gtest/gtest.h>

#include "render/vk/key_names.h"
#include "render/vk/window.h"

namespace orvik::render::vk {
namespace {

TEST(RenderVkKeyNames, BelowTheMediaKeysTheNamesAreSdl2sOwn) {
    // SDL2 numbers and names these scancodes as SDL3 does, the unnamed ones
    // included; the table must agree with the SDL this build runs on.
    for (int code = 0; code < 258; ++code) {
        EXPECT_EQ(key_name(code), SDL_GetScancodeName(static_cast<SDL_Scancode>(code))) << code;
    }
}

TEST(RenderVkKeyNames, MediaKeysAreWrittenAsSdl3AndReadInEitherSpelling) {
    struct Case {
        int sdl2;
        const char* sdl2_name;
        const char* sdl3_name;  // "" when SDL3 has no such key
    };
    const Case cases[] = {
        {SDL_SCANCODE_AUDIONEXT, "AudioNext", "MediaTrackNext"},
        {SDL_SCANCODE_AUDIOPREV, "AudioPrev", "MediaTrackPrevious"},
        {SDL_SCANCODE_AUDIOSTOP, "AudioStop", "MediaStop"},
        {SDL_SCANCODE_AUDIOPLAY, "AudioPlay", "MediaPlay"},
        {SDL_SCANCODE_AUDIOMUTE, "AudioMute", ""},
        {SDL_SCANCODE_MEDIASELECT, "MediaSelect", "MediaSelect"},
        {SDL_SCANCODE_CALCULATOR, "Calculator", ""},
        {SDL_SCANCODE_AC_SEARCH, "AC Search", "AC Search"},
        {SDL_SCANCODE_AC_BOOKMARKS, "AC Bookmarks", "AC Bookmarks"},
        {SDL_SCANCODE_BRIGHTNESSUP, "BrightnessUp", ""},
        {SDL_SCANCODE_EJECT, "Eject", "Eject"},
        {SDL_SCANCODE_SLEEP, "Sleep", "Sleep"},
        {SDL_SCANCODE_APP2, "App2", ""},
        {SDL_SCANCODE_AUDIOREWIND, "AudioRewind", "MediaRewind"},
        {SDL_SCANCODE_AUDIOFASTFORWARD, "AudioFastForward", "MediaFastForward"},
    };
    for (const Case& c : cases) {
        ASSERT_STREQ(SDL_GetScancodeName(static_cast<SDL_Scancode>(c.sdl2)), c.sdl2_name);
        EXPECT_EQ(key_name(c.sdl2), c.sdl3_name) << c.sdl2_name;
        EXPECT_EQ(key_from_name(c.sdl2_name), c.sdl2) << c.sdl2_name;
        if (c.sdl3_name[0] != '\0') EXPECT_EQ(key_from_name(c.sdl3_name), c.sdl2) << c.sdl3_name;
    }
    EXPECT_EQ(key_name(287), "");  // past SDL2's last key
    EXPECT_EQ(key_name(-1), "");
    EXPECT_EQ(key_name(100000), "");
}

TEST(RenderVkKeyNames, ReadingIgnoresCaseAndLeavesNoErrorForUnknownNames) {
    struct Case {
        const char* name;
        int code;
    };
    const Case cases[] = {
        {"Return", SDL_SCANCODE_RETURN},    // the first of SDL's two "Return"s
        {"return", SDL_SCANCODE_RETURN},
        {"mediatracknext", SDL_SCANCODE_AUDIONEXT},
        {"Keypad +/-", SDL_SCANCODE_KP_PLUSMINUS},
        {"\\", SDL_SCANCODE_BACKSLASH},
        {"'", SDL_SCANCODE_APOSTROPHE},
        {"Left Ctrl", SDL_SCANCODE_LCTRL},
        {"Call", 0},       // only SDL3 has it
        {"SoftLeft", 0},
        {"No Such Key", 0},
        {"", 0},
        {"Retur", 0},
        {"Returnn", 0},
    };
    for (const Case& c : cases) {
        SDL_ClearError();
        EXPECT_EQ(key_from_name(c.name), c.code) << c.name;
        EXPECT_STREQ(SDL_GetError(), "") << c.name;
    }
    // Every name written reads back as a key of the same name.
    for (int code = 0; code < 300; ++code) {
        const std::string name = key_name(code);
        if (!name.empty()) EXPECT_EQ(key_name(key_from_name(name)), name) << code;
    }
}

TEST(RenderVkPadRules, TheDeadZoneScalesTheRestOfTheTravel) {
    struct Case {
        int reading;
        int direction;
        f32 deadzone;
        f32 expected;
    };
    const Case cases[] = {
        {16384, 1, 0.2f, 0.37502f},  {6000, 1, 0.2f, 0.0f},    {32767, 1, 0.2f, 1.0f},
        {-32768, 1, 0.2f, 0.0f},     {-32768, -1, 0.2f, 1.0f}, {16384, -1, 0.2f, 0.0f},
        {-16384, -1, 0.2f, 0.37502f}, {6553, 1, 0.2f, 0.0f},    {16384, 1, 0.0f, 0.50002f},
        {1, 1, 0.0f, 1.0f / 32767.0f}, {0, 1, 0.0f, 0.0f},      {29490, 1, 0.9f, 0.0f},
        {32767, 1, 0.9f, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(axis_amount(c.reading, c.direction, c.deadzone), c.expected, 1e-5)
            << c.reading << " dir " << c.direction << " zone " << c.deadzone;
    }
}

TEST(RenderVkPadRules, TheTriggerRampRisesWhileHeldAndDropsAtRelease) {
    f32 ramp = 0.0f;
    EXPECT_EQ(ramp_trigger(true, 0.0f, ramp, 0.0f), 0.0f);  // the first poll: no time
    f32 v = 0.0f;
    for (int i = 1; i <= 8; ++i) {
        v = ramp_trigger(true, 0.0f, ramp, 1.0f / 60.0f);
        EXPECT_NEAR(v, i / 60.0f / 0.15f, 1e-5) << i;
    }
    v = ramp_trigger(true, 0.0f, ramp, 1.0f / 60.0f);
    EXPECT_NEAR(v, 1.0f, 1e-5);
    EXPECT_EQ(ramp_trigger(true, 0.0f, ramp, 1.0f / 60.0f), 1.0f);
    EXPECT_EQ(ramp_trigger(false, 0.25f, ramp, 1.0f / 60.0f), 0.25f);
    EXPECT_EQ(ramp, 0.0f);
    EXPECT_EQ(ramp_trigger(true, 0.5f, ramp, 0.03f), 0.5f);  // the larger of the two
    EXPECT_NEAR(ramp, 0.2f, 1e-6);
    EXPECT_EQ(ramp_trigger(true, 0.0f, ramp, 0.25f), 1.0f);
}

}  // namespace
}  // namespace orvik::render::vk
