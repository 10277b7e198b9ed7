/*
 * Draws a frame in software with doubles, and compares the result with pixels read from elsewhere.
 * render() first gathers what must be known for the whole frame, then draws list 0, list 4, the
 * modifier volumes and last the depth-sorted list 2. The steps share the colour, depth and stencil
 * arrays: draw_polygon leaves bit 7 in the stencil for modifier_volumes, which uses bits 0 and 1
 * as its own scratch. Both mark a pixel in uncertain where rounding could change the outcome, and
 * compare() skips those pixels. Only the constructor clears the arrays, so a second render() on
 * the same object draws over the first.
 */
#include "tests/render/reference_raster.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace orvik::render::test {

namespace {

constexpr u32 kPcwOffset = 1u << 2;
constexpr u32 kPcwTexture = 1u << 3;
constexpr u32 kPcwShadow = 1u << 7;
// Two depths closer than this count as a tie, whose compare may go either way in lower precision;
// the pixel is then marked uncertain.
constexpr double kDepthTie = 3e-6;

// Channels run from 0 to 1, but a colour can exceed 1 between the offset add and the clamp in
// draw_polygon.
struct Colour {
    double r = 0, g = 0, b = 0, a = 0;
};

// Vertex colours hold red in bits 16 to 23: 0xFF800000 gives r = 128 / 255, b = 0, a = 1. The same
// word through from_rgba would give that value to blue.
Colour from_argb(u32 c) {
    return {((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, (c >> 24) / 255.0};
}

// Red is in the lowest byte here, the layout of the colour array, the texels and the fog colours.
Colour from_rgba(u32 c) {
    return {(c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0, (c >> 24) / 255.0};
}

// Rounds half up after the clamp: 0.5 becomes 127.5 + 0.5 = 128. A byte read by from_rgba and
// written back by to_rgba keeps its value.
u8 unorm(double v) { return static_cast<u8>(std::floor(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5)); }

u32 to_rgba(const Colour& c) {
    return u32{unorm(c.r)} | u32{unorm(c.g)} << 8 | u32{unorm(c.b)} << 16 | u32{unorm(c.a)} << 24;
}

// Alpha is mixed along with the colour and t is not clamped, so callers that must keep alpha
// restore it, and the fog code clamps its factor first.
Colour mix(const Colour& a, const Colour& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// A larger z is nearer and gives a larger depth: z = 0 gives 0, z = 1 gives log2(100001) / 34,
// about 0.489. The lower bound keeps the logarithm's argument above zero for negative z; the
// negative result is then clamped to 0 by the callers.
double depth_value(double z) { return std::log2(1.0 + std::max(100000.0 * z, -0.999999)) / 34.0; }

// The fragment stands on the left, and since larger depths are nearer, 4 and 6 are the compares
// that let nearer fragments through.
bool compare_op(u32 op, double fragment, double stored) {
    switch (op & 7) {
    case 0: return false;
    case 1: return fragment < stored;
    case 2: return fragment == stored;
    case 3: return fragment <= stored;
    case 4: return fragment > stored;
    case 5: return fragment != stored;
    case 6: return fragment >= stored;
    default: return true;
    }
}

// Stencil operations and compares, Vulkan's meaning.
enum class Op { Keep, Zero, Replace, Invert };
u8 stencil_op(Op op, u8 s, u8 ref, u8 write_mask) {
    u8 v = s;
    switch (op) {
    case Op::Keep: return s;
    case Op::Zero: v = 0; break;
    case Op::Replace: v = ref; break;
    case Op::Invert: v = static_cast<u8>(~s); break;
    }
    // Bits outside write_mask survive every operation: inverting 0x80 with mask 0x02 gives 0x82,
    // so the shadow bit is not disturbed.
    return static_cast<u8>((s & ~write_mask) | (v & write_mask));
}

// Texel indexes can be negative, as the left neighbour in a linear filter is at u = 0. C++ gives a
// negative remainder for those, hence the added period: with size 8, index -1 becomes 7 when
// repeating.
u32 wrap(s64 i, u32 size, int mode) {
    const s64 n = size;
    switch (mode) {
    case 0: return static_cast<u32>(((i % n) + n) % n);  // repeat
    case 1: {                                            // mirrored repeat
        // The period is twice the size, with the second half read backwards: for size 8, index 8
        // gives 7 and index -1 gives t = 15, which maps to 0.
        s64 t = ((i % (2 * n)) + 2 * n) % (2 * n);
        return static_cast<u32>(t >= n ? 2 * n - 1 - t : t);
    }
    default: return static_cast<u32>(std::clamp<s64>(i, 0, n - 1));
    }
}

// The wrap fields take the mode numbers of wrap(): 0 repeats, 1 mirrors and 2, the default, clamps
// to the edge.
struct Sampler {
    bool linear = false;
    bool mip_linear = false;
    int wrap_u = 2;
    int wrap_v = 2;
    double bias = 0.0;
};

// Each level halves the size but never goes below one texel, so an 8 by 2 texture is 2 by 1 at
// level 2. The level must exist in t.levels; sample() limits it before calling.
Colour fetch(const RefTexture& t, u32 level, s64 x, s64 y, const Sampler& s) {
    const u32 w = std::max(t.width >> level, 1u);
    const u32 h = std::max(t.height >> level, 1u);
    return from_rgba(t.levels[level][wrap(y, h, s.wrap_v) * w + wrap(x, w, s.wrap_u)]);
}

Colour filter(const RefTexture& t, u32 level, double u, double v, const Sampler& s) {
    const double w = std::max(t.width >> level, 1u);
    const double h = std::max(t.height >> level, 1u);
    if (!s.linear) return fetch(t, level, static_cast<s64>(std::floor(u * w)), static_cast<s64>(std::floor(v * h)), s);
    // Texel centres lie at half positions. With 8 texels, u = 0.25 gives x = 1.5, an even mix of
    // texels 1 and 2.
    const double x = u * w - 0.5;
    const double y = v * h - 0.5;
    const s64 x0 = static_cast<s64>(std::floor(x));
    const s64 y0 = static_cast<s64>(std::floor(y));
    const double a = x - std::floor(x);
    const double b = y - std::floor(y);
    const Colour top = mix(fetch(t, level, x0, y0, s), fetch(t, level, x0 + 1, y0, s), a);
    const Colour bottom = mix(fetch(t, level, x0, y0 + 1, s), fetch(t, level, x0 + 1, y0 + 1, s), a);
    return mix(top, bottom, b);
}

// lod: log2 of the texels per pixel at level 0.
Colour sample(const RefTexture& t, double u, double v, double lod, const Sampler& s) {
    // The clamp also turns the minus infinity of log2(0), from a texture coordinate that does not
    // change across the pixel, into level 0, and keeps an infinite lod finite before the integer
    // casts.
    const double lambda = std::clamp(lod + s.bias, 0.0, 1000.0);
    // The texture must hold at least one level, or this subtraction wraps.
    const u32 last = static_cast<u32>(t.levels.size()) - 1;
    if (lambda <= 0.0 || last == 0) return filter(t, 0, u, v, s);
    if (!s.mip_linear) {
        // Rounds to the nearest level with a tie going to the finer one: 1.5 gives ceil(2.0) - 1 =
        // 1, while 1.6 gives ceil(2.1) - 1 = 2.
        const u32 d = static_cast<u32>(std::min<double>(std::ceil(lambda + 0.5) - 1.0, last));
        return filter(t, d, u, v, s);
    }
    const u32 d0 = static_cast<u32>(std::min<double>(std::floor(lambda), last));
    // Past the smallest level d0 and d1 are the same, so the mix returns that level unchanged
    // whatever the fraction.
    const u32 d1 = std::min(d0 + 1, last);
    return mix(filter(t, d0, u, v, s), filter(t, d1, u, v, s), lambda - std::floor(lambda));
}

// Indexes 2 and 3 name the other colour: the destination when used as the source factor, the
// source when used as the destination factor. The remaining ones mean the same on both sides;
// source 4 with destination 5 is ordinary alpha blending.
double blend_factor(u32 index, bool source, bool alpha_channel, const Colour& src, const Colour& dst, int channel) {
    auto ch = [&](const Colour& c) {
        if (alpha_channel) return c.a;
        return channel == 0 ? c.r : channel == 1 ? c.g : c.b;
    };
    switch (index & 7) {
    case 0: return 0.0;
    case 1: return 1.0;
    case 2: return source ? ch(dst) : ch(src);
    case 3: return 1.0 - (source ? ch(dst) : ch(src));
    case 4: return src.a;
    case 5: return 1.0 - src.a;
    case 6: return dst.a;
    default: return 1.0 - dst.a;
    }
}

// Vulkan's orientation: a > 0 is counter-clockwise, a front face here.
double orientation(const double (&x)[3], const double (&y)[3]) {
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        sum += x[i] * y[j] - x[j] * y[i];
    }
    // The sum is twice the signed area. For (0,0), (1,0), (0,1) it is 1 and the result -0.5, which
    // is clockwise on a target whose y points down.
    return -0.5 * sum;
}

// The edge function of p against the edge a -> b, scaled to a distance.
double edge(double ax, double ay, double bx, double by, double px, double py) {
    // The value is the distance times the edge's length; mark_edges divides by the length, and the
    // barycentric weights divide by area2 instead. For the edge (0,0) to (4,0) and the point (1,2)
    // it is 8, a distance of 2.
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

}  // namespace

// Starts as opaque black at depth 0, the farthest value depth_value yields after clamping, with no
// shadow bits and no uncertain pixels.
Reference::Reference(u32 w, u32 h)
    : width(w),
      height(h),
      colour(static_cast<size_t>(w) * h, 0xFF000000u),
      depth(static_cast<size_t>(w) * h, 0.0),
      stencil(static_cast<size_t>(w) * h, 0),
      uncertain(static_cast<size_t>(w) * h, 0) {}

// Marks pixels whose centre is so close to an edge that coverage may differ between rasterizers.
// It looks at geometry alone, so pixels that a clip or depth test later rejects are marked too.
void Reference::mark_edges(const double (&px)[3], const double (&py)[3]) {
    const double area2 = edge(px[0], py[0], px[1], py[1], px[2], py[2]);
    // Makes the distance positive inside the triangle for either winding.
    const double sign = area2 >= 0 ? 1.0 : -1.0;
    // The box is one pixel wider than the triangle on each side, since a centre just outside can
    // still be within the band.
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({px[0], px[1], px[2]}))) - 1);
    const int x1 =
        std::min(static_cast<int>(width) - 1, static_cast<int>(std::ceil(std::max({px[0], px[1], px[2]}))) + 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({py[0], py[1], py[2]}))) - 1);
    const int y1 =
        std::min(static_cast<int>(height) - 1, static_cast<int>(std::ceil(std::max({py[0], py[1], py[2]}))) + 1);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double cx = x + 0.5;
            const double cy = y + 0.5;
            bool near_edge = false;
            bool near_triangle = true;
            for (int i = 0; i < 3; ++i) {
                const int j = (i + 1) % 3;
                const double len = std::hypot(px[j] - px[i], py[j] - py[i]);
                // Two equal vertices give an edge without a direction, and dividing by its length
                // would give no usable distance.
                if (len == 0) continue;
                const double d = sign * edge(px[i], py[i], px[j], py[j], cx, cy) / len;
                // An edge function describes an endless line. Requiring the centre to be no
                // farther than the band outside all the edges stops pixels far along that line
                // from being marked.
                if (d < -kEdgeBand) near_triangle = false;
                if (std::abs(d) < kEdgeBand) near_edge = true;
            }
            if (near_edge && near_triangle) uncertain[static_cast<size_t>(y) * width + x] = 1;
        }
    }
}

// Draws one strip; kind is 0 for list 0, 1 for list 4 (alpha tested) and 2 for list 2 (blended).
// The vertices are indexed without a check, so the caller must have tested the range, as render()
// does with in_range.
void Reference::draw_polygon(const Frame& frame, const Polygon& p, int kind, const RefGeometry& g,
                             const RefTextures& textures, const RefSwitches& s, bool repeat, bool table_fog) {
    const bool pt = kind == 1;
    const bool tr = kind == 2;
    // Kind 1, and kind 2 under autosort, ignore the header's compare and use greater-or-equal,
    // which here means nearer or equal.
    const u32 compare = pt || (tr && g.autosort) ? 6 : (p.isp >> 29) & 7;
    // Kind 1 writes depth even if bit 26 is set, and kind 2 never does, so blended strips are not
    // hidden by each other's depth.
    const bool depth_write = pt || (!tr && (p.isp & (1u << 26)) == 0);
    const u32 culling = (p.isp >> 27) & 3;
    const u32 src_factor = (p.tsp >> 29) & 7;
    const u32 dst_factor = (p.tsp >> 26) & 7;
    const bool stencil_write = s.modvol && !tr;
    const u8 shadow_bit = (p.pcw & kPcwShadow) != 0 ? 0x80 : 0;
    const RefTexture* tex = (p.pcw & kPcwTexture) != 0 ? textures(p.tcw, p.tsp, repeat) : nullptr;
    const u32 shading = (p.tsp >> 6) & 3;
    const bool ignore_texture_alpha = (p.tsp & (1u << 19)) != 0;
    // The offset bit counts only together with the texture bit. Both come from the header, so the
    // offset is still added when textures() returned null.
    const bool offset_on = (p.pcw & (kPcwOffset | kPcwTexture)) == (kPcwOffset | kPcwTexture);
    const bool vertex_alpha = (p.tsp & (1u << 20)) != 0;
    // 2 matches none of the fog branches below, so it means no fog. 0 mixes by the interpolated
    // table value, 1 by the offset colour's alpha, and 3 replaces the base colour.
    const u32 fog = s.no_fog ? 2 : (p.tsp >> 22) & 3;
    const bool flat = (p.isp & (1u << 23)) == 0;
    Sampler sampler;
    sampler.linear = ((p.tsp >> 13) & 3) != 0;
    sampler.mip_linear = (p.tsp & (1u << 14)) != 0;
    // Without repeat both axes clamp, whatever the header says. With it, the clamp bit wins over
    // the mirror bit.
    sampler.wrap_u = repeat && (p.tsp & (1u << 16)) == 0 ? ((p.tsp & (1u << 18)) != 0 ? 1 : 0) : 2;
    sampler.wrap_v = repeat && (p.tsp & (1u << 15)) == 0 ? ((p.tsp & (1u << 17)) != 0 ? 1 : 0) : 2;
    static constexpr double kBias[16] = {0, -4.0, -2.0, -1.0};
    // Entries 4 to 15 are not listed and so are zero, which leaves the lod unchanged.
    sampler.bias = kBias[(p.tsp >> 8) & 15];
    const Colour vertex_fog = from_rgba(g.fog.vertex_colour);
    const Colour table_fog_colour = from_rgba(g.fog.table_colour);

    // The tile clip in target pixels.
    const double sx = width / static_cast<double>(g.width);
    const double sy = height / static_cast<double>(g.height);
    int clip_x0 = 0, clip_y0 = 0, clip_x1 = static_cast<int>(width), clip_y1 = static_cast<int>(height);
    bool outside = false;
    int out_x0 = 0, out_y0 = 0, out_x1 = 0, out_y1 = 0;
    // Other clip modes draw on the whole target.
    if (!s.no_tile_clip && (p.clip_mode == 2 || p.clip_mode == 3)) {
        const double left = std::clamp((p.clip.x0 - g.x) * sx, 0.0, static_cast<double>(width));
        const double top = std::clamp((p.clip.y0 - g.y) * sy, 0.0, static_cast<double>(height));
        const double right = std::min((p.clip.x1 - g.x) * sx, static_cast<double>(width));
        const double bottom = std::min((p.clip.y1 - g.y) * sy, static_cast<double>(height));
        const int l = static_cast<int>(left);
        const int t = static_cast<int>(top);
        // Origin and size are truncated separately, which differs from truncating both corners:
        // left 1.6 and right 3.4 give l = 1 and w = 1, so the end is 2 and not 3. A right edge
        // before the left one gives an empty box.
        const int w = static_cast<int>(std::max(0.0, right - left));
        const int h = static_cast<int>(std::max(0.0, bottom - top));
        if (p.clip_mode == 2) {
            // Mode 2 narrows the loop bounds, with the end exclusive. Mode 3 keeps what lies
            // outside the box, which no single rectangle can describe, so it is tested for each
            // pixel.
            clip_x0 = l;
            clip_y0 = t;
            clip_x1 = std::min(l + w, static_cast<int>(width));
            clip_y1 = std::min(t + h, static_cast<int>(height));
        } else {
            outside = true;
            out_x0 = l;
            out_y0 = t;
            out_x1 = l + w;
            out_y1 = t + h;
        }
    }

    // Written as a sum so that counts below 3 draw nothing; count - 2 would wrap in unsigned
    // arithmetic.
    for (u32 t = 0; t + 2 < p.count; ++t) {
        u32 idx[3] = {p.first + t, p.first + t + 1, p.first + t + 2};
        if ((t & 1) != 0) std::swap(idx[0], idx[1]);  // strips keep their winding
        double px[3], py[3], z[3];
        Colour base[3], offset[3];
        double u[3], v[3], fogv[3];
        for (int k = 0; k < 3; ++k) {
            const Vertex& vx = frame.vertices[idx[k]];
            // Guest pixels onto the target as the GPU's transform does it.
            px[k] = (vx.x - g.x) * sx;
            py[k] = (vx.y - g.y) * sy;
            z[k] = vx.z;
            base[k] = from_argb(vx.base);
            offset[k] = from_argb(vx.offset);
            u[k] = vx.u;
            v[k] = vx.v;
            // The table is looked up at the vertices and the result interpolated, not looked up
            // again for each pixel.
            fogv[k] = table_fog ? fog_table_value(g.fog, vx.z) : 0.0;
        }
        // Flat colours come from the triangle's third vertex, which the swap for odd triangles
        // leaves in place.
        const Vertex& last = frame.vertices[p.first + t + 2];
        const Colour flat_base = from_argb(last.base);
        const Colour flat_offset = from_argb(last.offset);
        const double a = orientation(px, py);
        // A triangle without area covers nothing, and area2 is a divisor below.
        if (std::abs(a) < 1e-9) continue;
        if ((culling == 2 && a > 0) || (culling == 3 && a < 0)) continue;
        mark_edges(px, py);
        // Keeps its sign, so the weights are positive inside for either winding and add up to 1.
        const double area2 = edge(px[0], py[0], px[1], py[1], px[2], py[2]);
        const int bx0 = std::max(clip_x0, static_cast<int>(std::floor(std::min({px[0], px[1], px[2]}))));
        const int bx1 = std::min(clip_x1 - 1, static_cast<int>(std::ceil(std::max({px[0], px[1], px[2]}))));
        const int by0 = std::max(clip_y0, static_cast<int>(std::floor(std::min({py[0], py[1], py[2]}))));
        const int by1 = std::min(clip_y1 - 1, static_cast<int>(std::ceil(std::max({py[0], py[1], py[2]}))));
        auto weights = [&](double cx, double cy, double(&b)[3]) {
            b[0] = edge(px[1], py[1], px[2], py[2], cx, cy) / area2;
            b[1] = edge(px[2], py[2], px[0], py[0], cx, cy) / area2;
            b[2] = edge(px[0], py[0], px[1], py[1], cx, cy) / area2;
        };
        // Perspective-correct: each coordinate is weighted by its vertex's z and divided by the
        // interpolated z. Halfway between u = 0 at z = 1 and u = 1 at z = 3 this gives 1.5 / 2 =
        // 0.75. It is also called one pixel to the right and below, where it may extrapolate past
        // the triangle.
        auto uv_at = [&](double cx, double cy, double& ou, double& ov) {
            double b[3];
            weights(cx, cy, b);
            const double zi = b[0] * z[0] + b[1] * z[1] + b[2] * z[2];
            ou = (b[0] * u[0] * z[0] + b[1] * u[1] * z[1] + b[2] * u[2] * z[2]) / zi;
            ov = (b[0] * v[0] * z[0] + b[1] * v[1] * z[1] + b[2] * v[2] * z[2]) / zi;
        };
        for (int y = by0; y <= by1; ++y) {
            for (int x = bx0; x <= bx1; ++x) {
                const double cx = x + 0.5;
                const double cy = y + 0.5;
                double b[3];
                weights(cx, cy, b);
                // A centre exactly on an edge counts as inside for both triangles that share the
                // edge; mark_edges has already flagged such pixels.
                if (b[0] < 0 || b[1] < 0 || b[2] < 0) continue;
                const size_t at = static_cast<size_t>(y) * width + x;
                const double zi = b[0] * z[0] + b[1] * z[1] + b[2] * z[2];
                auto persp = [&](const Colour(&c)[3]) {
                    Colour out;
                    out.r = (b[0] * c[0].r * z[0] + b[1] * c[1].r * z[1] + b[2] * c[2].r * z[2]) / zi;
                    out.g = (b[0] * c[0].g * z[0] + b[1] * c[1].g * z[1] + b[2] * c[2].g * z[2]) / zi;
                    out.b = (b[0] * c[0].b * z[0] + b[1] * c[1].b * z[1] + b[2] * c[2].b * z[2]) / zi;
                    out.a = (b[0] * c[0].a * z[0] + b[1] * c[1].a * z[1] + b[2] * c[2].a * z[2]) / zi;
                    return out;
                };
                Colour bc = flat ? flat_base : persp(base);
                const Colour oc = flat ? flat_offset : persp(offset);
                // Fog is interpolated with the plain weights, without the division by z that the
                // colours get.
                const double fog_value = b[0] * fogv[0] + b[1] * fogv[1] + b[2] * fogv[2];
                if (!vertex_alpha) bc.a = 1.0;
                Colour c =
                    fog == 3 ? Colour{table_fog_colour.r, table_fog_colour.g, table_fog_colour.b, fog_value} : bc;
                if (tex != nullptr) {
                    double tu, tv, ux, vx, uy, vy;
                    uv_at(cx, cy, tu, tv);
                    uv_at(cx + 1, cy, ux, vx);
                    uv_at(cx, cy + 1, uy, vy);
                    // The longer of the two one-pixel steps, in texels of level 0, picks the
                    // level: 2 texels per pixel is a lod of 1.
                    const double rho = std::max(std::hypot((ux - tu) * tex->width, (vx - tv) * tex->height),
                                                std::hypot((uy - tu) * tex->width, (vy - tv) * tex->height));
                    Colour tc = sample(*tex, tu, tv, std::log2(rho), sampler);
                    if (!sampler.linear) {
                        // A texel edge at the pixel centre: either texel.
                        const double fu = tu * tex->width - std::floor(tu * tex->width);
                        const double fv = tv * tex->height - std::floor(tv * tex->height);
                        if (fu < 1e-3 || fu > 1 - 1e-3 || fv < 1e-3 || fv > 1 - 1e-3) uncertain[at] = 1;
                    }
                    if (ignore_texture_alpha) tc.a = 1.0;
                    switch (shading) {
                    case 0: c = tc; break;
                    case 1: c = {tc.r * bc.r, tc.g * bc.g, tc.b * bc.b, tc.a}; break;
                    case 2:
                        // The texture's alpha only decides how much of the texture covers the base
                        // colour; the result keeps the base alpha.
                        c = mix(bc, tc, tc.a);
                        c.a = bc.a;
                        break;
                    default: c = {tc.r * bc.r, tc.g * bc.g, tc.b * bc.b, tc.a * bc.a}; break;
                    }
                }
                if (offset_on) {
                    // The sum may pass 1 and is left so until after fog. Alpha takes no part, as
                    // the offset's alpha is a fog amount.
                    c.r += oc.r;
                    c.g += oc.g;
                    c.b += oc.b;
                }
                if (fog == 0) {
                    const double f = std::clamp(fog_value, 0.0, 1.0);
                    // mix() also moves alpha towards the fog colour's, so the old value is put
                    // back.
                    const double keep_a = c.a;
                    c = mix(c, table_fog_colour, f);
                    c.a = keep_a;
                } else if (fog == 1 && offset_on) {
                    const double keep_a = c.a;
                    c = mix(c, vertex_fog, std::clamp(oc.a, 0.0, 1.0));
                    c.a = keep_a;
                }
                if (pt) {
                    // An alpha within a step of the reference: filtering
                    // in fewer bits than doubles may land on either side.
                    const double scaled = c.a * 255.0;
                    // The test works on whole bytes: a reference of 0.5 becomes 128, so a scaled
                    // alpha of 127.4 is discarded and 127.5 passes. The pixel is marked before the
                    // discard, so it is skipped whichever way the test went.
                    const double reference = std::floor(g.alpha_ref * 255.0 + 0.5);
                    if (std::abs(scaled - (reference - 0.5)) < (tex != nullptr ? 1.0 : 0.01)) uncertain[at] = 1;
                    if (std::floor(scaled + 0.5) < reference) continue;
                    // What passes is written as opaque; the alpha has done its work.
                    c.a = 1.0;
                }
                // Rejected here, before stencil, depth and colour are touched.
                if (outside && x >= out_x0 && x < out_x1 && y >= out_y0 && y < out_y1) continue;
                c = {std::clamp(c.r, 0.0, 1.0), std::clamp(c.g, 0.0, 1.0), std::clamp(c.b, 0.0, 1.0),
                     std::clamp(c.a, 0.0, 1.0)};

                const double d = std::clamp(depth_value(zi), 0.0, 1.0);
                // Compares 0 and 7 do not look at the stored depth, so a tie cannot change them.
                if (compare != 0 && compare != 7 && std::abs(d - depth[at]) < kDepthTie) uncertain[at] = 1;
                if (!compare_op(compare, d, depth[at])) continue;
                // The bit is cleared as well as set, so a nearer polygon without the shadow flag
                // takes the pixel out of reach of the volumes.
                if (stencil_write) stencil[at] = static_cast<u8>((stencil[at] & 0x7F) | shadow_bit);
                if (depth_write) depth[at] = d;
                if (!tr) {
                    colour[at] = to_rgba(c);
                    continue;
                }
                // The destination is read back from 8 bits, so each layer adds its own rounding,
                // as it does on an 8-bit target.
                const Colour dst = from_rgba(colour[at]);
                Colour out;
                double* o[4] = {&out.r, &out.g, &out.b, &out.a};
                const double sc[4] = {c.r, c.g, c.b, c.a};
                const double dc[4] = {dst.r, dst.g, dst.b, dst.a};
                for (int ch = 0; ch < 4; ++ch) {
                    const bool alpha = ch == 3;
                    *o[ch] = sc[ch] * blend_factor(src_factor, true, alpha, c, dst, ch) +
                             dc[ch] * blend_factor(dst_factor, false, alpha, c, dst, ch);
                }
                colour[at] = to_rgba(out);
            }
        }
    }
}

// Works out which pixels lie inside the volumes, then darkens those with bit 7 set. Bit 1 collects
// the volume being drawn and bit 0 the area kept so far. It reads the depth left by lists 0 and 4
// and never changes it.
void Reference::modifier_volumes(const Frame& frame, const RefGeometry& g) {
    std::vector<const ModifierTriangle*> kept;
    for (const ModifierTriangle& m : frame.modifiers) {
        if (m.translucent == 0) kept.push_back(&m);
    }
    if (kept.empty()) return;
    const double sx = width / static_cast<double>(g.width);
    const double sy = height / static_cast<double>(g.height);

    // One pass of the stencil rule over a triangle: the depth test (passes
    // 0 and 1 only, nearer than the scene), then the stencil compare and
    // its operations.
    auto pass_triangle = [&](const ModifierTriangle& m, int pass, u32 culling) {
        double px[3], py[3];
        for (int k = 0; k < 3; ++k) {
            px[k] = (m.x[k] - g.x) * sx;
            py[k] = (m.y[k] - g.y) * sy;
        }
        const double a = orientation(px, py);
        if (std::abs(a) < 1e-9) return;
        if ((culling == 2 && a > 0) || (culling == 3 && a < 0)) return;
        mark_edges(px, py);
        const double area2 = edge(px[0], py[0], px[1], py[1], px[2], py[2]);
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({px[0], px[1], px[2]}))));
        const int x1 =
            std::min(static_cast<int>(width) - 1, static_cast<int>(std::ceil(std::max({px[0], px[1], px[2]}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({py[0], py[1], py[2]}))));
        const int y1 =
            std::min(static_cast<int>(height) - 1, static_cast<int>(std::ceil(std::max({py[0], py[1], py[2]}))));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const double cx = x + 0.5;
                const double cy = y + 0.5;
                const double b0 = edge(px[1], py[1], px[2], py[2], cx, cy) / area2;
                const double b1 = edge(px[2], py[2], px[0], py[0], cx, cy) / area2;
                const double b2 = edge(px[0], py[0], px[1], py[1], cx, cy) / area2;
                if (b0 < 0 || b1 < 0 || b2 < 0) continue;
                const size_t at = static_cast<size_t>(y) * width + x;
                u8& st = stencil[at];
                if (pass <= 1) {
                    const double d = std::clamp(depth_value(b0 * m.z[0] + b1 * m.z[1] + b2 * m.z[2]), 0.0, 1.0);
                    if (std::abs(d - depth[at]) < kDepthTie) uncertain[at] = 1;
                    // Only triangles strictly nearer than the scene touch the stencil.
                    if (!(d > depth[at])) continue;  // depth fail: keep
                    // Pass 0 flips bit 1. A surface behind both the front and the back of a volume
                    // is flipped twice and ends at 0; one inside has only the front before it and
                    // keeps the bit. Pass 1 just sets it, however many triangles cover the pixel.
                    st = pass == 0 ? stencil_op(Op::Invert, st, 0x02, 0x02) : stencil_op(Op::Replace, st, 0x02, 0x02);
                } else if (pass == 2) {
                    // less-or-equal, reference 1, mask 3: passes where bit 0 or 1 is set.
                    st = (0x01 <= (st & 0x03)) ? stencil_op(Op::Replace, st, 0x01, 0x03)
                                               : stencil_op(Op::Zero, st, 0, 0x03);
                } else {
                    // Only a value of exactly 1, kept earlier and not covered by the current
                    // volume, survives. Pass 2 instead turns 1, 2 and 3 into 1, a union. Both
                    // leave their own results unchanged, so overlapping triangles of a group do no
                    // harm.
                    st = (st & 0x03) == 0x01 ? st : stencil_op(Op::Zero, st, 0, 0x03);
                }
            }
        }
    };

    // Runs drawn since the stencil was last resolved, as index ranges into kept.
    std::vector<std::pair<size_t, size_t>> group;  // [begin, end) of each run
    for (size_t i = 0; i < kept.size();) {
        size_t j = i + 1;
        while (j < kept.size() && kept[j]->volume == kept[i]->volume) ++j;
        // The first triangle of a run speaks for all of it, for the instruction, the culling and
        // the pass.
        const u32 instruction = (kept[i]->isp >> 29) & 7;
        const u32 culling = (kept[i]->isp >> 27) & 3;
        const int pass = instruction != 0 && kept[i]->volume_bit == 0 ? 1 : 0;
        for (size_t k = i; k < j; ++k) pass_triangle(*kept[k], pass, culling);
        group.emplace_back(i, j);
        // Instruction 1 resolves with pass 2 and instruction 2 with pass 3. Any other leaves the
        // run waiting, so a volume may be built from several runs.
        if (instruction == 1 || instruction == 2) {
            // Every waiting run is drawn again, because some pixels may be covered only by an
            // earlier one. Each keeps its own culling, so that it covers the same pixels as
            // before.
            for (const auto& [b, e] : group) {
                const u32 run_culling = (kept[b]->isp >> 27) & 3;
                for (size_t k = b; k < e; ++k) pass_triangle(*kept[k], instruction == 1 ? 2 : 3, run_culling);
            }
            group.clear();
        }
        i = j;
    }
    // The final pass over the whole target: shade where bits 7 and 0 are
    // set, then clear bits 0 and 1 everywhere.
    const double keep = g.shadow;
    // The colour is what blending black with alpha a gives. With a shadow of 0.25, a is 0.75, a
    // channel of 200 falls to 50, and an alpha of 1 becomes 0.5625 + 0.25 = 0.8125.
    const double a = 1.0 - g.shadow;
    for (size_t at = 0; at < colour.size(); ++at) {
        if ((stencil[at] & 0x81) == 0x81) {
            const Colour d = from_rgba(colour[at]);
            colour[at] = to_rgba({d.r * keep, d.g * keep, d.b * keep, a * a + d.a * (1.0 - a)});
        }
        stencil[at] &= static_cast<u8>(~0x03);
    }
}

// Fog and tiling are gathered over all the lists before anything is drawn, because a later polygon
// can change both for an earlier one.
void Reference::render(const Frame& frame, const RefGeometry& g, const RefTextures& textures, const RefSwitches& s) {
    bool table_fog = false;
    std::map<u64, bool> tiles;
    for (const std::vector<Polygon>& list : frame.lists) {
        for (const Polygon& p : list) {
            const u32 fog = (p.tsp >> 22) & 3;
            table_fog = table_fog || fog == 0 || fog == 3;
            if ((p.pcw & kPcwTexture) != 0) {
                // The key is the texture word plus bits 0 to 5 and 8 to 18 of the TSP word; the
                // shading bits 6 and 7 are left out. One tiling polygon turns repeat on for all
                // that share the key. repeat_of builds the same key, so the two must change
                // together.
                const u64 key = u64{p.tcw} << 32 | ((p.tsp >> 1) & 0x3FF80) | (p.tsp & 0x3F);
                tiles[key] = tiles[key] || polygon_tiles(frame, p);
            }
        }
    }
    // Added in 64 bits, so a huge first index cannot wrap round and pass.
    auto in_range = [&](const Polygon& p) { return u64{p.first} + p.count <= frame.vertices.size(); };
    auto repeat_of = [&](const Polygon& p) {
        if ((p.pcw & kPcwTexture) == 0) return false;
        return tiles[u64{p.tcw} << 32 | ((p.tsp >> 1) & 0x3FF80) | (p.tsp & 0x3F)];
    };
    for (const Polygon& p : frame.lists[0]) {
        if (in_range(p)) draw_polygon(frame, p, 0, g, textures, s, repeat_of(p), table_fog);
    }
    for (const Polygon& p : frame.lists[4]) {
        if (in_range(p)) draw_polygon(frame, p, 1, g, textures, s, repeat_of(p), table_fog);
    }
    // Must follow lists 0 and 4, whose depth and shadow bits it needs, and come before list 2,
    // whose colours the volumes must not darken.
    if (s.modvol && !s.no_modvol) modifier_volumes(frame, g);
    std::vector<std::pair<double, const Polygon*>> sorted;
    for (const Polygon& p : frame.lists[2]) {
        if (!in_range(p)) continue;
        double min_z = 1e30;
        // A strip is placed by its farthest vertex, the one with the smallest z.
        for (u32 i = 0; i < p.count; ++i) min_z = std::min<double>(min_z, frame.vertices[p.first + i].z);
        sorted.emplace_back(min_z, &p);
    }
    // Smallest z first draws from back to front, as blending needs. The stable sort keeps list
    // order between equal depths. It applies with or without autosort, which only changes the
    // depth compare.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [z, p] : sorted) draw_polygon(frame, *p, 2, g, textures, s, repeat_of(*p), table_fog);
}

// The gpu array must hold width times height words, row by row, with red in the lowest byte. The
// compared count tells the caller how many pixels were left to judge after the uncertain ones.
Comparison compare(const Reference& ref, const u32* gpu, u32 tolerance) {
    Comparison c;
    for (u32 y = 0; y < ref.height; ++y) {
        for (u32 x = 0; x < ref.width; ++x) {
            const size_t at = static_cast<size_t>(y) * ref.width + x;
            if (ref.uncertain[at] != 0) continue;
            ++c.compared;
            u32 worst = 0;
            // Stops before bit 24, so alpha is not compared.
            for (int shift = 0; shift < 24; shift += 8) {
                const int a = static_cast<int>((gpu[at] >> shift) & 0xFF);
                const int b = static_cast<int>((ref.colour[at] >> shift) & 0xFF);
                worst = std::max<u32>(worst, static_cast<u32>(std::abs(a - b)));
            }
            c.worst = std::max(c.worst, worst);
            // A difference equal to the tolerance passes: with 2, a channel off by 3 counts and
            // one off by 2 does not.
            if (worst > tolerance) {
                // Tested before the count goes up, so the details kept are those of the first
                // failing pixel in row order.
                if (c.differing == 0) {
                    c.first_x = x;
                    c.first_y = y;
                    c.gpu = gpu[at];
                    c.expected = ref.colour[at];
                }
                ++c.differing;
            }
        }
    }
    return c;
}

}  // namespace orvik::render::test
