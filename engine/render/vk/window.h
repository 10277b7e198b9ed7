#pragma once
// The game window. One class with two halves: the window half (SDL window,
// Vulkan surface, swapchain with its render pass and depth buffer, per-frame
// command buffers and synchronisation, presenting, fullscreen, read-back) and
// the input half (event queue, event pump, poll; the rest of host input
// joins it later).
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

class Window {
public:
    // SDL events handed from the main thread's pump to the guest thread's
    // poll; shared by pointer between the window and its users.
    struct EventQueue {
        std::mutex mutex;
        std::vector<SDL_Event> events;
    };

    // Input half: offered every event but quit and close first (true:
    // consumed); the run driver sets it.
    std::function<bool(const void* sdl_event)> event_hook;
    f32 rumble_scale = 1.0f;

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
    bool open = true;    // cleared by a quit or window-close request
    // Set by the run driver while the guest runs on its own thread and the
    // main thread pumps events; written only while no guest thread runs.
    bool threaded = false;
    std::shared_ptr<EventQueue> events;
    bool fullscreen = false;
    std::string error;  // the last failure of create, the swapchain or a frame
    u32 present_mode = 0;    // 0 vsync, 1 mailbox, 2 immediate; set before create
    u32 requested_path = 0;  // 0 default, 1 Vulkan, 2 DXGI; only Vulkan exists here
    std::unique_ptr<DxgiPresenter> dxgi;  // never set here

    // Input half: the window's own bindings; create sets the defaults.
    Bindings bindings;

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
    // SDL), offering each to the event hook first; a quit or close request
    // clears open, Alt+Return toggles fullscreen. Returns open.
    bool poll();
    void set_bindings(const Bindings& b);

private:
    // The SDL event type that wakes the main thread's pump for a request.
    static u32 wake_event_type();
    bool is_wake_event(const SDL_Event& event) const;
    void carry_out_requests();
    void record_read_back(VkCommandBuffer cb, u32 image);
    void replace_slot_sync(u32 slot);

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
