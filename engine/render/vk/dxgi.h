#pragma once
// Presentation through a DXGI flip-model swap chain exists only on Windows.
// Elsewhere this is the interface without an implementation: nothing can be
// created, and every window operation takes the Vulkan swapchain path.

#include <memory>
#include <string>
#include <vector>

#include "base/types.h"
#include "render/vk/context.h"

namespace orvik::render::vk {

class DxgiPresenter {
public:
    struct Impl;

    ~DxgiPresenter();

    // No presenter here; error says why.
    static std::unique_ptr<DxgiPresenter> create(const Context& ctx, void* native_window, std::string& error);

    bool resize(u32 width, u32 height, std::string& error);
    bool present(u32 image_index, u32 mode);
    u32 queue_depth() const;
    std::string description() const;
    void release_images();

private:
    DxgiPresenter() = default;
    std::vector<void*> images_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvik::render::vk
