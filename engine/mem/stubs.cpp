#include "mem/stubs.h"

namespace orvik::mem {

u32 RegisterFile::read(u32 addr, u32) {
    const u32 i = (addr - base) >> 2;  // an address below base wraps far outside
    return i < words.size() ? words[i] : 0;
}

void RegisterFile::write(u32 addr, u32 value, u32 size) {
    const u32 i = (addr - base) >> 2;
    if (i >= words.size()) return;
    if (size != 1 && size != 2) {
        words[i] = value;
        return;
    }
    const u32 shift = (addr & 3) * 8;
    const u32 lane = (size == 1 ? 0xFFu : 0xFFFFu) << shift;  // a halfword at lane 3 keeps its low byte only
    words[i] = (words[i] & ~lane) | ((value << shift) & lane);
}

}  // namespace orvik::mem
