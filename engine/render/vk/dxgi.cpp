/*
 * Implements the presenter for platforms without DXGI: create() always returns null with a reason,
 * and the other methods do nothing or report failure, zero or empty.
 */
#include "render/vk/dxgi.h"

namespace orvik::render::vk {

// The unique_ptr member needs a complete Impl in the destructor below.
struct DxgiPresenter::Impl {};

DxgiPresenter::~DxgiPresenter() = default;

std::unique_ptr<DxgiPresenter> DxgiPresenter::create(const Context&, void*, std::string& error) {
    error = "DXGI exists only on Windows";
    return nullptr;
}

bool DxgiPresenter::resize(u32, u32, std::string&) { return false; }
bool DxgiPresenter::present(u32, u32) { return false; }
u32 DxgiPresenter::queue_depth() const { return 0; }
std::string DxgiPresenter::description() const { return {}; }
void DxgiPresenter::release_images() {}

}  // namespace orvik::render::vk
