// Triangle set-up and coverage.
//
// Vertices are snapped to a grid of 1/256 pixel, as GPUs snap them, and
// coverage is decided with integers on that grid: a pixel centre lying
// exactly on an edge (which a fine grid makes common) is then decided the
// same way for both triangles that share the edge, which float arithmetic
// cannot promise. The rule is the half-open one of scanline filling, the
// top-left rule: a row's sample line y + 0.5 meets an edge when it lies in
// [upper end, lower end) of the edge, and the pixels covered are those whose
// centre x + 0.5 lies in [leftmost crossing, rightmost crossing).
//
// For each edge the first column at or right of its crossing,
// ceil((crossing - 128) / 256) in grid units, is stepped from row to row
// exactly (a quotient and a remainder, as in line drawing), so no division
// is made per row.

#include <algorithm>
#include <cmath>
#include <limits>

#include "port/frontend/soft_kernels.h"
#include "port/frontend/soft_renderer.h"

namespace brisandle::frontend {

namespace {

using i64 = long long;
using i128 = __int128;

constexpr i64 kGrid = 256;     // grid points per pixel
constexpr i64 kHalf = 128;     // a pixel centre, in grid units past its corner

// Division rounding down; m > 0.
inline i128 floor_div(i128 n, i128 m) {
    i128 q = n / m;
    if (n % m < 0) --q;
    return q;
}

inline i64 ceil_div(i64 n, i64 m) {
    i64 q = n / m;
    if (n % m > 0) ++q;
    return q;
}

// One edge, oriented downwards, stepped row by row over the rows whose
// sample line it meets.
struct Edge {
    i64 first_row = 0;  // rows first_row .. end_row (exclusive)
    i64 end_row = 0;
    i64 column = 0;     // floor of (crossing - 128) / 256 ...
    i64 rest = 0;       // ... and the remainder of that division, 0 <= rest < divisor
    i64 divisor = 0;    // 256 * dy
    i64 step_column = 0;
    i64 step_rest = 0;

    // The first column whose centre is at or right of the crossing.
    i64 ceil_column() const { return column + (rest != 0); }

    void step() {
        column += step_column;
        rest += step_rest;
        if (rest >= divisor) {
            rest -= divisor;
            ++column;
        }
    }
};

// Sets up the edge from (ax, ay) to (bx, by) for rows lo .. hi; false when
// it meets none of them (horizontal edges never count).
bool setup_edge(i64 ax, i64 ay, i64 bx, i64 by, i64 lo, i64 hi, Edge& e) {
    if (ay == by) return false;
    if (ay > by) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    // Rows whose centre 256 y + 128 lies in [ay, by).
    e.first_row = std::max(ceil_div(ay - kHalf, kGrid), lo);
    e.end_row = std::min(ceil_div(by - kHalf, kGrid), hi);
    if (e.first_row >= e.end_row) return false;
    const i64 dx = bx - ax;
    const i64 dy = by - ay;
    e.divisor = kGrid * dy;
    // (crossing - 128) / 256 = ((ax - 128) dy + (yc - ay) dx) / (256 dy)
    const i128 yc = static_cast<i128>(e.first_row) * kGrid + kHalf;
    const i128 num = static_cast<i128>(ax - kHalf) * dy + (yc - ay) * dx;
    const i128 q = floor_div(num, e.divisor);
    e.column = static_cast<i64>(q);
    e.rest = static_cast<i64>(num - q * e.divisor);
    const i128 step = static_cast<i128>(kGrid) * dx;
    const i128 sq = floor_div(step, e.divisor);
    e.step_column = static_cast<i64>(sq);
    e.step_rest = static_cast<i64>(step - sq * e.divisor);
    return true;
}

inline i64 snap(float v) { return std::llrint(static_cast<double>(v) * kGrid); }

inline float unsnap(i64 v) { return static_cast<float>(static_cast<double>(v) / kGrid); }

bool same_colour(const Rml::ColourbPremultiplied& a, const Rml::ColourbPremultiplied& b) { return a == b; }

u32 pack(const Rml::ColourbPremultiplied& c) {
    return u32(c.red) | (u32(c.green) << 8) | (u32(c.blue) << 16) | (u32(c.alpha) << 24);
}

}  // namespace

void SoftRenderer::triangle(const Rml::Vertex& a, const Rml::Vertex& b, const Rml::Vertex& c,
                            Rml::Vector2f translation, const Texture* texture) {
    if (pixels.empty()) return;
    const float fx[3] = {a.position.x + translation.x, b.position.x + translation.x, c.position.x + translation.x};
    const float fy[3] = {a.position.y + translation.y, b.position.y + translation.y, c.position.y + translation.y};
    for (int i = 0; i < 3; ++i) {
        // Also false for NaN.
        if (!(std::fabs(fx[i]) <= kMaxCoordinate && std::fabs(fy[i]) <= kMaxCoordinate)) return;
    }
    const i64 x[3] = {snap(fx[0]), snap(fx[1]), snap(fx[2])};
    const i64 y[3] = {snap(fy[0]), snap(fy[1]), snap(fy[2])};

    // Twice the signed area, in grid units squared; either winding draws.
    const i128 d = static_cast<i128>(x[1] - x[0]) * (y[2] - y[0]) - static_cast<i128>(x[2] - x[0]) * (y[1] - y[0]);
    if (d == 0) return;

    const bool flat = !texture && same_colour(a.colour, b.colour) && same_colour(a.colour, c.colour);
    const u32 flat_colour = pack(a.colour);
    if (flat && flat_colour == 0) return;

    // The drawable area: the buffer, narrowed to the scissor.
    i64 left = 0, top = 0, right = width, bottom = height;
    if (scissor_enabled) {
        left = std::max<i64>(left, scissor.Left());
        top = std::max<i64>(top, scissor.Top());
        right = std::min<i64>(right, scissor.Right());
        bottom = std::min<i64>(bottom, scissor.Bottom());
    }
    if (left >= right || top >= bottom) return;

    Edge edges[3];
    int count = 0;
    i64 first_row = bottom, end_row = top;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        if (setup_edge(x[i], y[i], x[j], y[j], top, bottom, edges[count])) {
            first_row = std::min(first_row, edges[count].first_row);
            end_row = std::max(end_row, edges[count].end_row);
            ++count;
        }
    }
    if (count < 2) return;

    soft::Shade shade;
    if (!flat) {
        shade.px = unsnap(x[0]);
        shade.py = unsnap(y[0]);
        shade.qx = unsnap(x[1]);
        shade.qy = unsnap(y[1]);
        shade.rx = unsnap(x[2]);
        shade.ry = unsnap(y[2]);
        // The exact area, rounded once: a float product of the corners would
        // lose a sliver's area entirely.
        shade.inv_d = 1.0f / static_cast<float>(static_cast<double>(d) / (kGrid * kGrid));
        const Rml::Vertex* v[3] = {&a, &b, &c};
        for (int i = 0; i < 3; ++i) {
            shade.u[i] = v[i]->tex_coord.x;
            shade.v[i] = v[i]->tex_coord.y;
            shade.channel[0][i] = v[i]->colour.red;
            shade.channel[1][i] = v[i]->colour.green;
            shade.channel[2][i] = v[i]->colour.blue;
            shade.channel[3][i] = v[i]->colour.alpha;
        }
        shade.width = static_cast<int>(width);
        shade.uniform = same_colour(a.colour, b.colour) && same_colour(a.colour, c.colour);
        shade.colour = flat_colour;
        if (texture && texture->width >= 1 && texture->height >= 1 &&
            texture->pixels.size() == static_cast<size_t>(texture->width) * static_cast<size_t>(texture->height)) {
            shade.texels = texture->pixels.data();
            shade.texture_width = texture->width;
            shade.texture_height = texture->height;
        }
    }

    const bool opaque = (flat_colour >> 24) == 255;
    // Shaded spans go to the loops a batch at a time, which then set up the
    // triangle's constants once.
    constexpr int kBatch = 64;
    soft::Span batch[kBatch];
    int batched = 0;
    for (i64 row = first_row; row < end_row; ++row) {
        i64 l = std::numeric_limits<i64>::max();
        i64 r = std::numeric_limits<i64>::min();
        for (int i = 0; i < count; ++i) {
            Edge& e = edges[i];
            if (row < e.first_row || row >= e.end_row) continue;
            const i64 k = e.ceil_column();
            l = std::min(l, k);
            r = std::max(r, k);
            e.step();
        }
        l = std::max(l, left);
        r = std::min(r, right);
        if (l >= r) continue;
        u32* line = pixels.data() + static_cast<size_t>(row) * width;
        // A row of a small triangle is a few pixels of a new cache line, and
        // its work too short to hide the wait for it: ask for it early.
        __builtin_prefetch(line + l, 1);
        __builtin_prefetch(line + r - 1, 1);
        if (!flat) {
            batch[batched++] = {static_cast<int>(row), static_cast<int>(l), static_cast<int>(r)};
            if (batched == kBatch) {
                kernels_->shade_spans(pixels.data(), batch, kBatch, shade);
                batched = 0;
            }
        } else if (opaque) {
            std::fill(line + l, line + r, flat_colour);
        } else {
            kernels_->blend_span(line + l, static_cast<size_t>(r - l), flat_colour);
        }
    }
    if (batched) kernels_->shade_spans(pixels.data(), batch, static_cast<size_t>(batched), shade);
}

}  // namespace brisandle::frontend
