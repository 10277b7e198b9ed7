#pragma once
// The game window. One class with two halves: the window half (SDL window,
// Vulkan surface, swapchain with its render pass and depth buffer, per-frame
// command buffers and synchronisation, presenting, fullscreen, read-back) and
// the input half (event queue and pump, gamepads, bindings, pad state,
// rumble, the capture of one input for rebinding).
//
// Threads: create and destroy run on the main thread, before a guest thread
// starts and after it has been joined. Frames are begun, ended and read back
// on the guest thread. While `threaded` is set the main thread only pumps
// events and carries out the fullscreen changes the guest thread asks for;
// SDL wants window changes made on the thread that made the window.

#include <SDL.h>
#include <vulkan/vulkan.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/types.h"
#include "render/bindings.h"
#include "render/vk/buffers.h"
#include "render/vk/context.h"
#include "render/vk/dxgi.h"

namespace orvik::render::vk {

// Frames recorded ahead of the GPU; each has its own command buffer, fence
// and acquisition semaphore.
inline constexpr u32 kFramesInFlight = 2;

// The window's sixteen fixed interface controls: keys, and for some of them a
// button of any gamepad. The bindings file does not change them.
enum class Control : int {
    up = 0,
    down = 1,
    left = 2,
    right = 3,
    z = 4,
    x = 5,
    a = 6,
    s = 7,
    enter = 8,
    q = 9,
    w = 10,
    f12 = 11,
    f11 = 12,
    f10 = 13,
    f1 = 14,
    escape = 15,
};
inline constexpr size_t kControls = 16;

// Host pad ports: gamepad i drives port i, the keyboard joins port 0.
inline constexpr u32 kPadPorts = 4;

// A binding as a poll tests it: kind 0 none, 1 key, 2 gamepad button, 3
// gamepad axis; id the SDL scancode, button or axis; direction +1 or -1.
struct ResolvedBinding {
    int kind = 0;
    int id = 0;
    int direction = 1;
};

// A gamepad axis reading (-32768..32767) bound with a direction, through the
// dead zone (a fraction of the travel, 0 to 0.9): 0 at rest and inside the
// zone, rising to 1 at full deflection on the bound side.
f32 axis_amount(int reading, int direction, f32 deadzone);

// A trigger under the ramp: while the digital input holds it the ramp rises
// by dt / 0.15 s up to 1, and drops to 0 the moment it is released; the
// value is the larger of the ramp and the analog pull.
f32 ramp_trigger(bool digital, f32 analog, f32& ramp, f32 dt);

class Window {
public:
    // SDL events handed from the main thread's pump to the guest thread's
    // poll; shared by pointer between the window and its users.
    struct EventQueue {
        std::mutex mutex;
        std::vector<SDL_Event> events;
    };

    // Input half: offered every event but quit and close first (true:
    // consumed); the run driver sets it. The pointer is an SDL_Event.
    std::function<bool(const void* sdl_event)> event_hook;
    f32 rumble_scale = 1.0f;  // scales every rumble; 0 to 1

    SDL_Window* sdl_window = nullptr;
    Context ctx;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;  // none while the window has no area
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent2D extent{0, 0};
    // One entry per swapchain image.
    std::vector<VkImage> images;
    std::vector<VkImageView> views;
    std::vector<VkFramebuffer> framebuffers;
    // Colour cleared and kept, depth cleared; the presenters are made
    // against it.
    VkRenderPass render_pass = VK_NULL_HANDLE;
    AttachmentImage depth;
    VkFormat depth_format = VK_FORMAT_UNDEFINED;
    VkCommandPool command_pool = VK_NULL_HANDLE;
    std::vector<VkCommandBuffer> command_buffers;  // one per frame slot
    std::vector<VkFence> fences;                   // one per frame slot, created signalled
    std::vector<VkSemaphore> image_ready;          // one per frame slot
    // Signalled by a frame's submission, waited for by its present; indexed
    // by swapchain image, one per image: a semaphore is free again only once
    // its image has been acquired again.
    std::vector<VkSemaphore> render_done;
    u32 frame_slot = 0;
    u32 last_image = 0;  // the swapchain image presented last
    // Cleared by a quit or window-close request, and by Escape while
    // escape_quits is set; only ever goes from true to false.
    bool open = true;
    // Set by the run driver while the guest runs on its own thread and the
    // main thread pumps events; written only while no guest thread runs.
    bool threaded = false;
    std::shared_ptr<EventQueue> events;
    bool fullscreen = false;
    std::string error;  // the last failure of create, the swapchain or a frame
    u32 present_mode = 0;    // 0 vsync, 1 mailbox, 2 immediate; set before create
    u32 requested_path = 0;  // 0 default, 1 Vulkan, 2 DXGI; only Vulkan exists here
    std::unique_ptr<DxgiPresenter> dxgi;  // never set here

    // Input half.
    // The window's own bindings; create sets the defaults. resolved holds
    // them as polls test them: keyboard primary, keyboard secondary, gamepad
    // primary, gamepad secondary.
    Bindings bindings;
    std::array<std::array<ResolvedBinding, kPadControls>, 4> resolved{};
    // Interface controls at the last poll, and those that went down in it.
    std::array<u8, kControls> ui_held{};
    std::array<u8, kControls> ui_pressed{};
    // Per port and pad control, dead zone and ramp applied.
    std::array<std::array<u8, kPadControls>, kPadPorts> pads_held{};
    std::array<std::array<u8, kPadControls>, kPadPorts> pads_pressed{};
    std::array<std::array<f32, kPadControls>, kPadPorts> pads_value{};
    std::array<std::array<f32, kPadControls>, kPadPorts> pads_ramp{};
    u64 last_poll_ns = 0;  // now_ns() at the previous poll; 0 before the first
    // Open gamepads in SDL's order; index = port.
    std::vector<SDL_GameController*> gamepads;
    // "KEYBOARD", then one name per open gamepad ("GAMEPAD" when SDL has none).
    std::vector<std::string> device_names;
    bool capturing = false;
    bool captured = false;
    bool capture_cancelled = false;
    Binding captured_binding;
    // Escape closes the window. The run driver clears it while its controls
    // screen is open.
    bool escape_quits = true;
    // A gamepad's back button counts as F1. The run driver clears it when an
    // extension has an overlay (F1 then belongs to the overlay).
    bool pad_f1 = true;
    // While set (an overlay is open) every port reads released and 0.
    bool pads_blocked = false;

    Window() = default;
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the window (size in screen units) with its Vulkan device and
    // swapchain; validation asks for the validation layer. False leaves the
    // reason in error; destroy releases what was made.
    bool create(const char* title, int width, int height, bool validation);
    bool create_swapchain();
    bool create_vulkan_swapchain(u32& image_count);
    bool create_targets(u32 image_count);
    void destroy_swapchain();
    bool recreate_swapchain();
    VkPresentModeKHR choose_present_mode() const;

    // On true the caller records into command_buffer (beginning render_pass
    // on framebuffers[image_index] itself) and must call end_frame. False
    // (no swapchain, out of date, failed acquire) begins nothing: the caller
    // rebuilds the swapchain and presents nothing this time.
    bool begin_frame(u32& image_index, VkCommandBuffer& command_buffer);
    // Submits and presents; false when presenting did not return plain
    // success, and the caller rebuilds the swapchain.
    bool end_frame(u32 image_index);

    // Makes the next end_frame copy its image into host memory before
    // presenting it: an image handed to the presentation engine may not be
    // read until it is acquired again, so a screenshot must be asked for
    // before its frame is recorded.
    void request_read_pixels();
    // The last presented image as RGB bytes, top row first, when its frame
    // was asked for with request_read_pixels; waits for that frame.
    bool read_pixels(std::vector<u8>& rgb, u32& width, u32& height);

    // The window's size in pixels; 0 and 0 without a window.
    void pixel_size(int& width, int& height) const;
    void set_fullscreen(bool on);
    // Of the current display mode of the window's display; 0 when unknown.
    f32 refresh_rate() const;
    std::string present_path() const;
    // There is no display vblank grid on this platform: false, nothing set.
    bool vblank_grid(std::chrono::steady_clock::time_point& vblank,
                     std::chrono::steady_clock::duration& period) const;
    // Safe to call twice; the destructor calls it.
    void destroy();

    // Input half.
    // Main thread: waits up to the time for an SDL event and moves it, with
    // every further pending one, into the event queue; carries out the
    // fullscreen changes asked for from other threads.
    void pump_events(int milliseconds);
    // Drains the pending events (from the queue while threaded, else from
    // SDL), offering each but quit and close to the event hook first; a quit
    // or close request clears open, as does Escape while escape_quits is
    // set; Alt+Return toggles fullscreen; a gamepad added or removed
    // refreshes the device list; at most one input is captured. Then
    // recomputes the interface controls and the pad state. Returns open.
    bool poll();
    // Closes every open gamepad, then opens each that SDL lists as a game
    // controller; the device names follow.
    void refresh_devices();
    // Copies the bindings and resolves their names to the inputs polls test;
    // a name SDL does not know leaves its binding unresolved.
    void set_bindings(const Bindings& b);

    // Capture of one physical input for rebinding: begin waits for the next
    // key, gamepad button or axis pushed past 20000; take hands it out once
    // (cancelled when it was Escape or an unnamed key). While waiting, the
    // pads read released.
    void begin_capture();
    void cancel_capture();
    bool take_capture(Binding& out, bool& cancelled);

    bool held(Control c) const { return ui_held[static_cast<size_t>(c)] != 0; }
    bool pressed(Control c) const { return ui_pressed[static_cast<size_t>(c)] != 0; }
    // False and 0 for a port above 3 and while pads_blocked is set.
    bool pad_held(u32 port, PadControl c) const;
    f32 pad_value(u32 port, PadControl c) const;
    bool pad_held(PadControl c) const { return pad_held(0, c); }
    bool pad_pressed(PadControl c) const;
    f32 pad_value(PadControl c) const { return pad_value(0, c); }

    // Rumbles the port's gamepad on both motors at strength x rumble_scale
    // (clamped to 0..1) for the time; 0 stops it. Nothing without a gamepad.
    void rumble(u32 port, f32 strength, u32 milliseconds);

    // SDL's high-resolution clock in nanoseconds, as polls read it.
    static u64 now_ns();

private:
    // The SDL event type that wakes the main thread's pump for a request.
    static u32 wake_event_type();
    bool is_wake_event(const SDL_Event& event) const;
    void carry_out_requests();
    void record_read_back(VkCommandBuffer cb, u32 image);
    void replace_slot_sync(u32 slot);
    void close_gamepads();
    // Steps 3 to 5 of a poll: interface controls, time step, pad state.
    void update_controls();

    std::thread::id main_thread_;
    // The window's size in pixels when the swapchain was last made.
    int built_width_ = 0;
    int built_height_ = 0;
    bool video_init_ = false;
    bool gamepad_init_ = false;
    // Fullscreen changes asked for off the main thread, carried out there in
    // order; what is left when the window goes is dropped with it.
    std::mutex requests_mutex_;
    std::vector<bool> fullscreen_requests_;

    bool read_requested_ = false;
    int read_slot_ = -1;  // the slot whose read-back holds the last presented image
    VkFormat read_format_ = VK_FORMAT_UNDEFINED;
    VkExtent2D read_extent_{0, 0};
    std::array<HostBuffer, kFramesInFlight> readback_;
};

}  // namespace orvik::render::vk
