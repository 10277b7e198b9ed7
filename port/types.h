#pragma once
// The engine's fixed-width names, for the port framework's own namespace.

#include "base/types.h"

namespace brisandle {

using orvik::f32;
using orvik::s32;
using orvik::u32;
using orvik::u64;
using orvik::u8;

}  // namespace brisandle
