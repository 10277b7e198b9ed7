#pragma once
// The tile accelerator's input side: it keeps every 32-byte unit the guest
// sends until the next list init, and reads only as much of each parameter as
// it needs to find parameter boundaries, lists and their ends.

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "base/types.h"
#include "pvr/ta_param.h"

namespace orvik::pvr {

class Ta {
public:
    struct ListCounts {
        u32 polygons = 0;          // polygon headers
        u32 sprites = 0;           // sprite headers
        u32 modifier_volumes = 0;  // modifier-volume headers
        u32 vertices = 0;
        u32 params = 0;  // headers, vertices, user tile clips and object list sets
        u32 ends = 0;    // list ends
    };

    // State: 0 no list, 1 vertices of 32 bytes, 2 vertices of 64 bytes
    // (sprites too), 3 modifier-volume triangles; 4-7 the next unit is the
    // second half of a 64-byte parameter (4 and 5 of a header before 32- and
    // 64-byte vertices, 6 of a vertex, 7 of a modifier-volume triangle).
    static constexpr u32 kNoList = 7;
    // The stream is emptied only by a list init, a soft reset or a list
    // continue. A guest that sends none would grow it without bound, so it
    // keeps at most twice the video memory's worth of parameters (every
    // parameter the hardware accepts ends up in video memory); later units
    // still run through the state machine but are not kept.
    static constexpr size_t kStreamCapWords = 4u << 20;  // 16 MiB

    std::function<void(u32 list)> list_end_hook;
    std::array<ListCounts, 5> lists{};
    u64 chunks = 0;   // units received; never reset
    u64 stray = 0;    // units that were none of the recognised parameters
    u32 list = kNoList;
    u32 state = 0;
    u64 dropped = 0;  // units not kept because the stream was full; never reset

    Ta() { reset(); }

    // Every word received since the last reset, exactly (the buffer is
    // trimmed to them).
    const std::vector<u32>& words() {
        stream_.resize(fill_);
        room_ = fill_;
        return stream_;
    }
    size_t size() const { return fill_; }  // words received since the last reset

    // Inline for the common units (a vertex of an open list, the second half
    // of a 64-byte vertex); step() takes every other.
    void feed(const u32* unit) {
        chunks += 1;
        if (fill_ + kUnitWords <= room_) [[likely]] {
            std::memcpy(stream_.data() + fill_, unit, kUnitBytes);
            fill_ += kUnitWords;
        } else {
            keep_slow(unit);
        }
        if (param_type(unit[0]) == ParamType::Vertex && (state == 1 || state == 2) && list < 5) [[likely]] {
            lists[list].vertices += 1;
            lists[list].params += 1;
            state = state == 2 ? 6 : 1;  // 6: the next unit is the vertex's second half
            return;
        }
        if (state == 6) [[likely]] {
            state = 2;
            return;
        }
        step(unit);
    }
    // Closes the list and empties the stream (keeping its buffer); chunks,
    // stray and dropped stay.
    void reset();
    static bool header_is_64(u32 pcw);
    static bool vertex_is_64(u32 pcw);

private:
    void keep_slow(const u32* unit);
    void step(const u32* unit);

    // The stream: its first fill_ words. Appending to a vector element by
    // element costs more than the whole state machine, so the buffer grows
    // in large steps and a unit is one 32-byte copy.
    std::vector<u32> stream_;
    size_t fill_ = 0;
    size_t room_ = 0;  // stream_.size(), kept apart so the check is one load
};

}  // namespace orvik::pvr
