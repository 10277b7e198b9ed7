#pragma once
// The built-in controls screen of a windowed run: a panel drawn over the
// game picture in which the player picks a device (the keyboard or a
// gamepad), sets the dead zone and the trigger ramp, and rebinds each of the
// fifteen pad controls by pressing the new input.
//
// It edits its own working copy of the bindings and holds no reference to
// the window: the caller feeds it the user-interface controls and the
// captured inputs, copies its changes into the window, and gives it a pixel
// buffer to draw into with the bitmap text routines. Guest thread only,
// between frames.
//
// The caller's frame, while the screen is shown:
//
//     InputMenuStep step = step_input_menu(menu, keys, device_names.size(), capture, cancelled);
//     if (step.changed) { window.set_bindings(menu.working); bindings_changed = true; }
//     if (step.begin_capture) window.begin_capture();
//     if (step.close) { window.cancel_capture(); close_input_menu(menu, bindings_changed, path, error); }
//     menu.draw(pixels, stride, width, height, device_names);

#include <string>
#include <vector>

#include "base/types.h"
#include "render/bindings.h"

namespace orvik::render {

// Rows of the screen, top to bottom.
inline constexpr int kMenuRowDevice = 0;
inline constexpr int kMenuRowDeadzone = 1;
inline constexpr int kMenuRowTriggerRamp = 2;
inline constexpr int kMenuRowFirstControl = 3;  // PadControl 0 to 14 on rows 3 to 17
inline constexpr int kMenuRowReset = 18;
inline constexpr int kMenuRowClose = 19;
inline constexpr int kMenuRows = 20;

struct InputMenu {
    Bindings working;  // default-constructed: every binding none
    bool shown = false;
    bool awaiting_input = false;  // a control row waits for the next physical input
    bool dirty = false;           // working changed since the caller last looked
    int device = 0;               // into the caller's device names; 0 the keyboard, else the gamepad table
    int row = kMenuRowFirstControl;

    // Shows the screen on a copy of the bindings, at the first control row.
    // The device stays as it was.
    void open(const Bindings& bindings);

    // The gamepad table when device is not 0, else the keyboard table.
    const DeviceBindings& editing() const;

    // True, with out the control, for the control rows 3 to 17.
    bool on_binding(int r, PadControl& out) const;

    // Up and Down: the selection moves by delta, wrapping round the twenty
    // rows. Ignored while awaiting input.
    void move(int delta);

    // Left and Right on the selected row: the previous or next of the
    // device_count devices (wrapping; one device when fewer than two), the
    // dead zone by 5 within 0 to 90, or the trigger ramp toggled. Ignored for
    // a delta of 0 and while awaiting input.
    void adjust(int delta, u32 device_count);

    // Return on the selected row: 1 asks to close, 2 reports a change the
    // row made at once; a control row starts awaiting input and returns 0,
    // as does every row while awaiting.
    int activate();

    // Escape: ends the wait for an input, else hides the screen.
    void back();

    // The input the window captured for the waiting row. The edited device
    // loses every other binding (primary or secondary) to the same input, so
    // one input never drives two controls; then the row's primary binding
    // becomes the input. A cancelled capture only ends the wait.
    void apply_capture(const Binding& input, bool cancelled);

    // Draws the screen over a 32-bit buffer with red in bits 0-7, green in
    // 8-15 and blue in 16-23 (the engine's pixel layout), when shown and the
    // buffer is non-empty. Any buffer size is safe: the panel shrinks with a
    // small one and whatever does not fit is clipped. device_names[0] is the
    // keyboard's.
    void draw(u32* pixels, u32 stride, u32 width, u32 height, const std::vector<std::string>& device_names) const;

private:
    DeviceBindings& edited();
};

// The user-interface controls newly pressed in the window's last poll, as the
// screen reads them.
struct InputMenuKeys {
    bool up = false;
    bool down = false;
    bool left = false;
    bool right = false;
    bool activate = false;  // Return or Z
    bool escape = false;
};

// What one frame of the screen asks of the caller.
struct InputMenuStep {
    bool close = false;          // CLOSE was chosen, or Escape hid the screen
    bool begin_capture = false;  // a control row now waits: start the window's capture
    bool changed = false;        // working changed (dirty is cleared): hand it to the window
};

// One frame of a shown screen, in this order of precedence: a captured input
// (capture not null) is applied; else Escape goes back (asking to close when
// that hid the screen); else Up and Down move, Left and Right adjust among
// device_count devices and Return or Z activate, each that is pressed.
// Nothing for a hidden screen.
InputMenuStep step_input_menu(InputMenu& menu, const InputMenuKeys& keys, u32 device_count, const Binding* capture,
                              bool cancelled);

enum class BindingsSave {
    unchanged,  // nothing changed: no file was touched
    no_file,    // changed, but there is no bindings file: the change lasts for this run only
    saved,      // the file now holds the screen's bindings
    failed,     // the file could not be replaced (the old one is kept); see error
};

// Closes the screen. When changed is set it is cleared and the screen's
// bindings replace the bindings file at path (write_bindings_file: the old
// file stays whole on failure); an empty path saves nothing. Without a
// change no file is touched.
BindingsSave close_input_menu(InputMenu& menu, bool& changed, const std::string& path, std::string& error);

}  // namespace orvik::render
