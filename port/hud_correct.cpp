// HUD correction: the title's 2D overlay, drawn for a 640-wide screen, is
// found among the frame's primitives, grouped into elements, and each
// element squeezed back to its 4:3 proportions around the edge or the
// centre it belongs to.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <unordered_map>

#include "port/hud.h"
#include "render/frame.h"

namespace brisandle::hud {

namespace {

using orvik::render::Frame;
using orvik::render::Polygon;
using orvik::s32;

constexpr f32 kScreenWidth = 640;
constexpr f32 kScreenHeight = 480;
constexpr f32 kCentre = 320;
constexpr f32 kLeftThird = 213.33333f;
constexpr f32 kRightThird = 426.66666f;
constexpr u32 kTypeShift = 29;
constexpr u32 kTypePolygon = 4;
constexpr u32 kTypeSprite = 5;
constexpr u32 kTexturedBit = 1u << 3;

// Two pieces this close side by side, overlapping vertically, are one element.
constexpr f32 kTouchGap = 3;
// Pieces of one row (text): tops and bottoms this close, gaps up to this
// many of their heights.
constexpr f32 kRowSlack = 4;
constexpr f32 kRowGapHeights = 1.5f;

struct Bounds {
    f32 min_x, max_x, min_y, max_y;
    f32 width() const { return max_x - min_x; }
    f32 height() const { return max_y - min_y; }
    f32 centre_x() const { return (min_x + max_x) * 0.5f; }
    f32 centre_y() const { return (min_y + max_y) * 0.5f; }
    void add(const Bounds& b) {
        min_x = std::min(min_x, b.min_x);
        max_x = std::max(max_x, b.max_x);
        min_y = std::min(min_y, b.min_y);
        max_y = std::max(max_y, b.max_y);
    }
};

// A primitive's box and depth when it is flat (at least one vertex, every
// vertex at exactly the same depth) with finite coordinates inside the
// vertex list. Guest data: the vertex range is checked in a form that cannot
// wrap, and a non-finite depth is no depth.
bool flat_box(const Frame& frame, const Polygon& p, Bounds& box, f32& depth) {
    const size_t size = frame.vertices.size();
    if (p.count == 0 || p.count > size || p.first > size - p.count) return false;
    const auto* v = frame.vertices.data() + p.first;
    depth = v[0].z;
    if (!std::isfinite(depth)) return false;
    box = {v[0].x, v[0].x, v[0].y, v[0].y};
    for (u32 i = 0; i < p.count; ++i) {
        if (v[i].z != depth || !std::isfinite(v[i].x) || !std::isfinite(v[i].y)) return false;
        box.min_x = std::min(box.min_x, v[i].x);
        box.max_x = std::max(box.max_x, v[i].x);
        box.min_y = std::min(box.min_y, v[i].y);
        box.max_y = std::max(box.max_y, v[i].y);
    }
    // Finite corners can still be a whole float range apart.
    return std::isfinite(box.width()) && std::isfinite(box.height());
}

u32 type_of(const Polygon& p) { return p.pcw >> kTypeShift; }
u32 word_of(const Polygon& p) { return (p.pcw & kTexturedBit) != 0 ? p.tcw : 0; }

void add_word(std::vector<u32>& words, u32 word) {
    if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
}

struct DepthStat {
    u32 count = 0;
    f32 area = 0;
};

// Depths compared exactly, 0 and -0 as one (as == has them).
struct DepthHash {
    size_t operator()(f32 z) const {
        if (z == 0) z = 0;
        u32 bits;
        std::memcpy(&bits, &z, sizeof bits);
        return static_cast<size_t>(bits) * 0x9E3779B97F4A7C15ull >> 16;
    }
};

// The statistics of each depth; neighbouring primitives mostly share theirs.
class Depths {
public:
    DepthStat& operator[](f32 z) {
        if (last_ == nullptr || !(z == last_z_)) {
            last_ = &map_[z];  // nodes stay where they are as the map grows
            last_z_ = z;
        }
        return *last_;
    }

private:
    std::unordered_map<f32, DepthStat, DepthHash> map_;
    DepthStat* last_ = nullptr;
    f32 last_z_ = 0;
};

struct Candidate {
    Polygon* polygon;
    Bounds box;
    Anchor anchor;
    int rule;
    u32 tcw;
};

// Union-find over the candidates.
struct Groups {
    std::vector<u32> parent;
    explicit Groups(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
    u32 find(u32 i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    }
    void join(u32 a, u32 b) {
        a = find(a);
        b = find(b);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
};

f32 gap_of(const Bounds& a, const Bounds& b) {
    return std::max(a.min_x, b.min_x) - std::min(a.max_x, b.max_x);
}

bool joins(const Bounds& a, const Bounds& b) {
    const f32 gap = gap_of(a, b);
    if (gap <= kTouchGap && a.min_y <= b.max_y && b.min_y <= a.max_y) return true;
    return gap <= kRowGapHeights * std::max(a.height(), b.height()) && std::fabs(a.min_y - b.min_y) <= kRowSlack &&
           std::fabs(a.max_y - b.max_y) <= kRowSlack;
}

// Pieces that join overlap vertically, or have tops and bottoms within the
// row slack of each other: either way their rows, widened by half the slack
// (and a margin for rounding), overlap. The screen is cut into bands of
// rows; two pieces are tried only when they share a band. Rows beyond the
// screen's neighbourhood are clamped into its first and last band, which
// keeps every joining pair sharing one.
constexpr f32 kBandHeight = 32;
constexpr f32 kBandMargin = kRowSlack / 2 + 1;
constexpr s32 kFirstBand = -32;  // from y = -1024
constexpr s32 kLastBand = 64;    // to y = 2048
constexpr u32 kBands = kLastBand - kFirstBand + 1;

u32 band_of(f32 y) {
    const f32 b = std::floor(std::clamp(y / kBandHeight, static_cast<f32>(kFirstBand), static_cast<f32>(kLastBand)));
    return static_cast<u32>(static_cast<s32>(b) - kFirstBand);
}

struct Slot {
    f32 min_x;
    u32 index;
};

// Every pair of candidates with the same rule that joins() is merged: within
// each band, the pairs are met in a sweep by left edge, and once a piece's
// right edge lies further left of the sweep than any pair of the band may be
// apart, no later piece can join it. So each piece is tried only against
// the pieces near it, and the groups are those of trying every pair.
void group(const std::vector<Candidate>& candidates, Groups& groups) {
    std::map<int, std::vector<u32>> by_rule;
    for (u32 i = 0; i < candidates.size(); ++i) by_rule[candidates[i].rule].push_back(i);
    std::vector<u32> start(kBands + 1);
    std::vector<u32> fill(kBands);
    std::vector<Slot> slots;
    std::vector<u32> active;
    for (auto& [rule, members] : by_rule) {
        // Counted into their bands, in two passes.
        std::fill(start.begin(), start.end(), 0u);
        for (u32 i : members) {
            const Bounds& b = candidates[i].box;
            for (u32 band = band_of(b.min_y - kBandMargin), last = band_of(b.max_y + kBandMargin); band <= last;
                 ++band) {
                start[band + 1] += 1;
            }
        }
        std::partial_sum(start.begin(), start.end(), start.begin());
        slots.resize(start[kBands]);
        std::copy(start.begin(), start.end() - 1, fill.begin());
        for (u32 i : members) {
            const Bounds& b = candidates[i].box;
            for (u32 band = band_of(b.min_y - kBandMargin), last = band_of(b.max_y + kBandMargin); band <= last;
                 ++band) {
                slots[fill[band]++] = {b.min_x, i};
            }
        }
        for (u32 band = 0; band < kBands; ++band) {
            const auto first = slots.begin() + start[band];
            const auto end = slots.begin() + start[band + 1];
            if (end - first < 2) continue;
            std::sort(first, end, [](const Slot& a, const Slot& b) {
                return a.min_x < b.min_x || (a.min_x == b.min_x && a.index < b.index);
            });
            f32 tallest = 0;
            for (auto at = first; at != end; ++at) tallest = std::max(tallest, candidates[at->index].box.height());
            const f32 reach = std::max(kTouchGap, kRowGapHeights * tallest);
            active.clear();
            for (auto at = first; at != end; ++at) {
                const u32 k = at->index;
                const Bounds& bk = candidates[k].box;
                size_t kept = 0;
                for (u32 j : active) {
                    const Bounds& bj = candidates[j].box;
                    // The gap to this and every later piece is at least this.
                    if (bk.min_x - bj.max_x > reach) continue;
                    active[kept++] = j;
                    if (joins(bj, bk)) groups.join(j, k);
                }
                active.resize(kept);
                active.push_back(k);
            }
        }
    }
}

f32 pivot_of(bool edges, Anchor anchor, const Bounds& bounds) {
    if (!edges) return kCentre;
    switch (anchor) {
        case Anchor::left: return 0;
        case Anchor::center: return kCentre;
        case Anchor::right: return kScreenWidth;
        default: break;
    }
    const f32 c = bounds.centre_x();
    if (c < kLeftThird) return 0;
    if (c > kRightThird) return kScreenWidth;
    return kCentre;
}

Anchor anchor_of_pivot(f32 pivot) {
    if (pivot == 0) return Anchor::left;
    if (pivot == kScreenWidth) return Anchor::right;
    return Anchor::center;
}

Box outline(const Bounds& b, f32 pivot, f32 scale, Anchor anchor, int rule, u64 generation) {
    Box box;
    box.x0 = pivot + (b.min_x - pivot) * scale;
    box.x1 = pivot + (b.max_x - pivot) * scale;
    box.y0 = b.min_y;
    box.y1 = b.max_y;
    box.src_x0 = b.min_x;
    box.src_x1 = b.max_x;
    box.src_y0 = b.min_y;
    box.src_y1 = b.max_y;
    box.anchor = anchor;
    box.in_hud = true;
    box.override_index = rule;
    box.generation = generation;
    return box;
}

Box as_drawn(const Bounds& b, Anchor anchor, bool in_hud, int rule, u64 generation) {
    Box box = outline(b, 0, 1, anchor, rule, generation);
    box.in_hud = in_hud;
    return box;
}

}  // namespace

void correct(Frame& frame, const PortInfo::HudRule& rule, f32 aspect, bool edges, bool widescreen,
             const Overrides& overrides, Snapshot* snapshot, Stats& stats) {
    const f32 area_limit = rule.max_area * kScreenWidth * kScreenHeight;
    const f32 t = aspect > 0 && std::isfinite(aspect) ? (4.0f / 3.0f) / aspect : 1.0f;
    const f32 u = widescreen ? t : 1.0f;
    const bool polygons_too = (rule.flags & PortInfo::kPolygonsAsSprites) != 0;
    const u64 generation = overrides.generation;
    const auto sprite_like = [&](u32 type) { return type == kTypeSprite || (type == kTypePolygon && polygons_too); };

    // 1. How many flat sprite-like primitives share each depth, and how much
    // of the screen they cover.
    Depths depths;
    for (auto& list : frame.lists) {
        for (const Polygon& p : list) {
            if (!sprite_like(type_of(p))) continue;
            Bounds b;
            f32 z;
            if (!flat_box(frame, p, b, z)) continue;
            DepthStat& s = depths[z];
            s.count += 1;
            s.area += b.width() * b.height();
        }
    }

    // 2. Candidates, claimed by a rule or recognised by their depth.
    std::vector<Candidate> candidates;
    std::map<int, Box> stretched;
    for (auto& list : frame.lists) {
        for (Polygon& p : list) {
            const u32 type = type_of(p);
            if (type != kTypePolygon && type != kTypeSprite) continue;
            Bounds b;
            f32 z;
            if (!flat_box(frame, p, b, z)) continue;
            const u32 tcw = word_of(p);
            const f32 width = b.width();
            int matched = -1;
            if (!overrides.items.empty()) {
                matched = overrides.match(b.centre_x(), b.centre_y(), tcw, width > rule.max_width);
            }
            if (matched >= 0) {
                const Anchor anchor = overrides.items[static_cast<size_t>(matched)].anchor;
                if (anchor == Anchor::stretch) {
                    if (snapshot != nullptr) {
                        auto [at, fresh] = stretched.try_emplace(matched);
                        Box& box = at->second;
                        if (fresh) {
                            box = as_drawn(b, Anchor::stretch, true, matched, generation);
                        } else {
                            box.x0 = box.src_x0 = std::min(box.src_x0, b.min_x);
                            box.x1 = box.src_x1 = std::max(box.src_x1, b.max_x);
                            box.y0 = box.src_y0 = std::min(box.src_y0, b.min_y);
                            box.y1 = box.src_y1 = std::max(box.src_y1, b.max_y);
                        }
                        add_word(box.tcws, tcw);
                    }
                    continue;
                }
                candidates.push_back({&p, b, anchor, matched, tcw});
                continue;
            }
            const bool like = sprite_like(type);
            const DepthStat* depth = nullptr;
            if (like) depth = &depths[z];
            if (like && (z >= rule.depth_limit || depth->count >= rule.min_count) && depth->area <= area_limit &&
                width <= rule.max_width) {
                candidates.push_back({&p, b, Anchor::auto_, -1, tcw});
                continue;
            }
            if (snapshot != nullptr && width >= 2 && b.height() >= 2 && width <= rule.max_width &&
                width * b.height() < area_limit && (!like || depth->area <= area_limit)) {
                Box box = as_drawn(b, Anchor::stretch, false, -1, generation);
                box.tcws.push_back(tcw);
                snapshot->pieces.push_back(std::move(box));
            }
        }
    }

    // 3. Neighbouring pieces of one rule (or of none) form elements.
    Groups groups(candidates.size());
    if (edges) group(candidates, groups);

    // 4. Each element's bounds; its anchor and rule from its first member
    // with a rule.
    const size_t n = candidates.size();
    std::vector<Bounds> bounds(n);
    std::vector<Anchor> anchors(n, Anchor::auto_);
    std::vector<int> rules(n, -1);
    std::vector<char> seen(n, 0);
    for (u32 i = 0; i < n; ++i) {
        const u32 g = groups.find(i);
        const Candidate& c = candidates[i];
        if (!seen[g]) {
            seen[g] = 1;
            bounds[g] = c.box;
        } else {
            bounds[g].add(c.box);
        }
        if (rules[g] < 0 && c.rule >= 0) {
            rules[g] = c.rule;
            anchors[g] = c.anchor;
        }
    }

    // 5. Squeezed around their pivots.
    std::vector<int> group_outline(snapshot != nullptr ? n : 0, -1);
    for (u32 i = 0; i < n; ++i) {
        const u32 g = groups.find(i);
        const Candidate& c = candidates[i];
        const f32 pivot = pivot_of(edges, anchors[g], bounds[g]);
        if (widescreen) {
            orvik::render::Vertex* v = frame.vertices.data() + c.polygon->first;
            for (u32 k = 0; k < c.polygon->count; ++k) v[k].x = pivot + (v[k].x - pivot) * t;
            stats.count += 1;
        }
        if (snapshot == nullptr) continue;
        const Anchor applied = anchor_of_pivot(pivot);
        if (group_outline[g] < 0) {
            group_outline[g] = static_cast<int>(snapshot->pieces.size());
            snapshot->pieces.push_back(outline(bounds[g], pivot, u, applied, rules[g], generation));
        }
        add_word(snapshot->pieces[static_cast<size_t>(group_outline[g])].tcws, c.tcw);
        Box own = outline(c.box, pivot, u, applied, c.rule, generation);
        own.tcws.push_back(c.tcw);
        snapshot->hud.push_back(std::move(own));
    }

    // 6. The stretch groups, and what the picture is.
    if (snapshot != nullptr) {
        for (auto& [index, box] : stretched) snapshot->pieces.push_back(std::move(box));
        snapshot->aspect = aspect;
        snapshot->edges = edges;
        snapshot->generation = generation;
    }
}

}  // namespace brisandle::hud
