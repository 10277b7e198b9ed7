/*
 * Follows the parameter stream one unit at a time, tracking which list is open and what kind of
 * unit comes next. The inline feed handles the common vertices and sends the rest here: keep_slow
 * when the buffer has no room, step when a unit needs a full decode. Both list and state carry
 * over, so units must be fed in arrival order.
 */
#include "pvr/ta.h"

#include <algorithm>
#include <cstring>

#include "pvr/ta_param.h"

namespace orvik::pvr {

bool Ta::header_is_64(u32 pcw) { return pvr::header_is_64(pcw); }
bool Ta::vertex_is_64(u32 pcw) { return pvr::vertex_is_64(pcw); }

void Ta::reset() {
    state = 0;
    list = kNoList;
    lists.fill(ListCounts{});
    fill_ = 0;
}

// After words() has trimmed the buffer, the next unit comes here even when the stream is far below
// the cap.
void Ta::keep_slow(const u32* unit) {
    if (fill_ + kUnitWords > kStreamCapWords) {
        dropped += 1;
        return;
    }
    // Grows by doubling from 256 KiB, up to the cap.
    const size_t grown = std::max<size_t>(std::max<size_t>(2 * stream_.size(), 1u << 16), fill_ + kUnitWords);
    stream_.resize(std::min(grown, kStreamCapWords));
    room_ = stream_.size();
    std::memcpy(stream_.data() + fill_, unit, kUnitBytes);
    fill_ += kUnitWords;
}

void Ta::step(const u32* unit) {
    // Tested first because a second half is data, and its first word must not be decoded as a
    // parameter type.
    if (state >= 4) {
        // The second half of a 64-byte parameter.
        static constexpr u32 kAfterHalf[8] = {0, 0, 0, 0, 1, 2, 2, 3};
        state = kAfterHalf[state];
        return;
    }

    const u32 pcw = unit[0];
    ListCounts* open = list < 5 ? &lists[list] : nullptr;
    switch (param_type(pcw)) {
    case ParamType::EndOfList: {
        // With no list open the word itself names the list, so an empty list still counts an end
        // and calls the hook.
        const u32 ended = list != kNoList ? list : list_field(pcw);
        if (ended < 5) {
            lists[ended].ends += 1;
            if (list_end_hook) list_end_hook(ended);
        }
        list = kNoList;
        state = 0;
        return;
    }
    case ParamType::UserTileClip:
    case ParamType::ObjectListSet:
        if (open != nullptr) open->params += 1;
        return;
    case ParamType::PolygonOrModifier:
    case ParamType::Sprite: {
        // The first header fixes the list; the list field of later headers is ignored until the
        // list ends.
        if (list == kNoList) {
            list = list_field(pcw);
            open = list < 5 ? &lists[list] : nullptr;
        }
        if (open != nullptr) open->params += 1;
        if (param_type(pcw) == ParamType::Sprite) {
            if (open != nullptr) open->sprites += 1;
            state = 2;
            return;
        }
        if ((list & 1) != 0) {
            // The modifier-volume lists, and the reserved 5 and 7.
            if (open != nullptr) open->modifier_volumes += 1;
            state = 3;
            return;
        }
        if (open != nullptr) open->polygons += 1;
        const bool v64 = vertex_is_64(pcw);
        // A 64-byte header before 32-byte vertices gives 4, which becomes 1 after its second half.
        state = header_is_64(pcw) ? (v64 ? 5 : 4) : (v64 ? 2 : 1);
        return;
    }
    case ParamType::Vertex:
        if (state == 0) {
            stray += 1;
            return;
        }
        if (open != nullptr) {
            open->vertices += 1;
            open->params += 1;
        }
        if (state == 2) state = 6;
        else if (state == 3) state = 7;
        return;
    case ParamType::Reserved3:
    case ParamType::Reserved6: stray += 1; return;
    }
}

}  // namespace orvik::pvr
