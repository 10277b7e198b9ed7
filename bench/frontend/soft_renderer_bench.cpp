// The software interface renderer at 1280x720 and 2560x1440, each figure
// beside a reference measured in the same run:
// - the span paths (a translucent flat quad over the whole buffer, and
//   composite of a whole overlay) beside pixman's OVER of the same blends;
// - a launcher-like frame (a few large translucent panels under lines of
//   text-sized textured glyph quads) beside SDL2's software renderer
//   replaying the same triangle list with SDL_RenderGeometry.
// Ours runs with every set of loops this CPU has (argument 2: 0 is the
// portable set, the last the best).

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "port/frontend/soft_kernels.h"
#include "port/frontend/soft_renderer.h"

namespace brisandle::frontend {
namespace {

// Red goes in the low byte and alpha in the top one, so on a little-endian CPU the bytes in memory
// run R, G, B, A. Nothing is masked: a channel above 255 would spill into the next one.
u32 pack(u32 r, u32 g, u32 b, u32 a) { return r | (g << 8) | (b << 16) | (a << 24); }

// The generator is seeded by the caller, so one of our benchmarks and its pixman counterpart start
// from the same pixels when they pass the same seed and size.
std::vector<u32> random_pixels(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u32> px(n);
    for (u32& p : px) {
        const u32 a = rng() % 256;
        // Each colour channel is drawn from 0 to alpha, which keeps the pixel valid premultiplied
        // colour. With alpha 0 the remainders are all taken modulo 1, so the whole pixel is 0.
        p = (a << 24) | ((rng() % (a + 1)) << 16) | ((rng() % (a + 1)) << 8) | (rng() % (a + 1));
    }
    return px;
}

// Puts the set of loops numbered by argument 2 into the renderer and names it in the result's
// label. On false the run is already marked as skipped, and the caller must return without
// entering its timing loop.
bool pick_kernels(benchmark::State& state, SoftRenderer& r) {
    const auto sets = soft::available_kernels();
    // The set numbers are registered without asking the CPU, so one that is out of range here is
    // an expected case, not a failure.
    if (size_t(state.range(2)) >= sets.size()) {
        state.SkipWithError("this CPU does not run that set");
        return false;
    }
    r.set_kernels(*sets[size_t(state.range(2))]);
    state.SetLabel(sets[size_t(state.range(2))]->name);
    return true;
}

Rml::Vertex vertex(float x, float y, Rml::ColourbPremultiplied c, float u = 0, float v = 0) {
    Rml::Vertex out;
    out.position = {x, y};
    out.colour = c;
    out.tex_coord = {u, v};
    return out;
}

// --- Span paths --------------------------------------------------------------

constexpr Rml::ColourbPremultiplied kPanel{20, 30, 60, 160};

// Two triangles sharing the diagonal from corner 0 to corner 2 cover the buffer. The buffer is not
// refilled between iterations, so each one blends over the result of the one before.
void BM_SoftFlatBlend(benchmark::State& state) {
    const u32 w = u32(state.range(0)), h = u32(state.range(1));
    SoftRenderer r;
    if (!pick_kernels(state, r)) return;
    r.begin(w, h);
    // This comes after begin so that the random pixels, not whatever begin leaves, are the first
    // background. Seed 1 is also what BM_PixmanSolidOver uses.
    r.pixels = random_pixels(size_t(w) * h, 1);
    const std::vector<Rml::Vertex> v = {vertex(0, 0, kPanel), vertex(float(w), 0, kPanel),
                                        vertex(float(w), float(h), kPanel), vertex(0, float(h), kPanel)};
    const std::vector<int> idx = {0, 1, 2, 0, 2, 3};
    const Rml::CompiledGeometryHandle g = r.CompileGeometry(v, idx);
    for (auto _ : state) {
        r.RenderGeometry(g, {0, 0}, 0);
        benchmark::DoNotOptimize(r.pixels.data());
    }
    r.ReleaseGeometry(g);
    // Items are pixels, 921,600 per iteration at 1280x720. The iteration count is widened first so
    // that the product is formed in 64 bits.
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

void BM_PixmanSolidOver(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<u32> dst = random_pixels(size_t(w) * h, 1);
    // Multiplying by 257 widens 8 bits to pixman's 16 exactly: 160 becomes 41120 (0xA0A0) and 255
    // becomes 65535. Pixman expects premultiplied colour here, which kPanel already is.
    pixman_color_t c{uint16_t(kPanel.red * 257), uint16_t(kPanel.green * 257), uint16_t(kPanel.blue * 257),
                     uint16_t(kPanel.alpha * 257)};
    pixman_image_t* src = pixman_image_create_solid_fill(&c);
    // Pixman's a8b8g8r8 has alpha in the top byte and red in the lowest, the same layout as pack.
    // The image works directly on dst's memory, so dst must neither be resized nor go away before
    // the unref. The last argument is the row length in bytes.
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8b8g8r8, w, h, dst.data(), w * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, d, 0, 0, 0, 0, 0, 0, w, h);
        benchmark::DoNotOptimize(dst.data());
    }
    pixman_image_unref(src);
    pixman_image_unref(d);
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

// Calls the row loop straight from the kernel table without a SoftRenderer, which is why the range
// check of pick_kernels is repeated here.
void BM_SoftComposite(benchmark::State& state) {
    const u32 w = u32(state.range(0)), h = u32(state.range(1));
    const auto sets = soft::available_kernels();
    if (size_t(state.range(2)) >= sets.size()) {
        state.SkipWithError("this CPU does not run that set");
        return;
    }
    const soft::Kernels& k = *sets[size_t(state.range(2))];
    state.SetLabel(k.name);
    // Seeds 2 and 3 match those in BM_PixmanOver, so both blend the same overlay over the same
    // starting background.
    const std::vector<u32> src = random_pixels(size_t(w) * h, 2);
    std::vector<u32> dst = random_pixels(size_t(w) * h, 3);
    for (auto _ : state) {
        // composite itself, with the loops of the set under test.
        for (u32 y = 0; y < h; ++y) k.composite_row(&dst[size_t(y) * w], &src[size_t(y) * w], w);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

void BM_PixmanOver(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<u32> src = random_pixels(size_t(w) * h, 2);
    std::vector<u32> dst = random_pixels(size_t(w) * h, 3);
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8b8g8r8, w, h, src.data(), w * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8b8g8r8, w, h, dst.data(), w * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, w, h);
        benchmark::DoNotOptimize(dst.data());
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

// --- A launcher-like frame -----------------------------------------------------

// One triangle list, replayed by both renderers: panels first, then lines
// of glyph quads (each line one geometry, as the interface engine compiles
// an element's text), all positions scaled with the resolution.
struct Scene {
    // Indices count from the batch's own first vertex, because each batch is compiled or submitted
    // as a geometry of its own.
    struct Batch {
        std::vector<Rml::Vertex> vertices;
        std::vector<int> indices;
        bool textured = false;
    };
    // Order is drawing order: the translucent panels must come before the text that lies on them.
    std::vector<Batch> batches;
    std::vector<u32> atlas;  // premultiplied
    // 512 / 32 gives 16 cells each way, so 256 glyphs.
    static constexpr int kAtlas = 512;
    static constexpr int kCell = 32;  // atlas cell of one glyph
    size_t glyphs = 0;
};

// The fixed seed makes the scene the same for every benchmark at a given size. Atlas and text draw
// from one generator in turn, so adding or moving a draw changes everything after it.
Scene make_scene(u32 w, u32 h) {
    Scene s;
    const float k = float(h) / 720.0f;  // 1 at 720p, 2 at 1440p
    std::mt19937 rng(46);
    // Glyph shapes: random strokes with soft edges in each cell.
    s.atlas.assign(size_t(Scene::kAtlas) * Scene::kAtlas, 0);
    for (int cy = 0; cy < Scene::kAtlas / Scene::kCell; ++cy) {
        for (int cx = 0; cx < Scene::kAtlas / Scene::kCell; ++cx) {
            // bar runs from 4 to 23 and places both strokes: 19 gives a horizontal one in row 19
            // and a vertical one in column 19 % 16 + 4 = 7.
            const int bar = int(rng() % 20) + 4;
            // Strokes stay in rows 4 to 27 and columns 4 to 19, leaving an empty border that keeps
            // neighbouring cells apart when a glyph is sampled.
            for (int y = 4; y < 28; ++y) {
                for (int x = 4; x < 20; ++x) {
                    const bool on = x == bar % 16 + 4 || y == bar || (x + y) % 9 == 0;
                    // Besides the two straight strokes, every ninth diagonal is solid; the texels
                    // one step past a diagonal get alpha 96 as the soft edge.
                    const u32 a = on ? 255 : (x + y) % 9 == 1 ? 96 : 0;
                    // Equal channels are white premultiplied by its coverage, so the vertex colour
                    // alone decides the text's colour. The SDL benchmark relies on this when it
                    // converts the atlas.
                    s.atlas[size_t(cy * Scene::kCell + y) * Scene::kAtlas + cx * Scene::kCell + x] = pack(a, a, a, a);
                }
            }
        }
    }
    // Corners go round the rectangle from the top left, and the six indices split it along the
    // diagonal from corner 0 to corner 2.
    auto rect = [&](float x0, float y0, float x1, float y1, Rml::ColourbPremultiplied c) {
        Scene::Batch b;
        b.vertices = {vertex(x0, y0, c), vertex(x1, y0, c), vertex(x1, y1, c), vertex(x0, y1, c)};
        b.indices = {0, 1, 2, 0, 2, 3};
        s.batches.push_back(std::move(b));
    };
    const float fw = float(w), fh = float(h);
    // The colours here are premultiplied, so no channel may exceed its alpha.
    rect(0, 0, fw, fh, {0, 0, 0, 150});                                           // dimmed backdrop
    rect(fw * 0.08f, fh * 0.08f, fw * 0.92f, fh * 0.92f, {16, 20, 28, 225});      // main panel
    rect(fw * 0.08f, fh * 0.08f, fw * 0.30f, fh * 0.92f, {30, 36, 50, 180});      // side list
    rect(fw * 0.32f, fh * 0.70f, fw * 0.90f, fh * 0.90f, {40, 50, 70, 140});      // description box
    // Text: 9 x 16 glyph quads (at 720p, twice that at 1440p) on 22-pixel
    // lines.
    const float gw = 9 * k, gh = 16 * k, line_h = 22 * k, advance = 8.5f * k;
    // Fills a box with lines, one batch per line, stopping before a line that would cross the
    // lower edge. At 1280x720 the list box runs from y 72 to 648, which gives 26 lines.
    auto text = [&](float x0, float x1, float y0, float y1, Rml::ColourbPremultiplied c) {
        for (float y = y0; y + gh <= y1; y += line_h) {
            Scene::Batch b;
            b.textured = true;
            // A random length makes the lines ragged. For the list box at 1280x720, 230.4 / 8.5
            // truncates to 27, halved to 13, so len is 13 to 42; the width test in the loop then
            // cuts it at 27 glyphs.
            const int len = int(rng() % 30) + int((x1 - x0) / advance) / 2;
            float x = x0;
            for (int i = 0; i < len && x + gw <= x1; ++i, x += advance) {
                const int g = int(rng() % 256);
                // The glyph number splits into column and row: 35 is column 3, row 2, so u0 is 98
                // / 512 and v0 is 64 / 512. Starting 2 texels in, the 18 x 32 texels sampled at
                // 1440p still fit the 32-texel cell.
                const float u0 = float(g % 16 * Scene::kCell + 2) / Scene::kAtlas;
                const float v0 = float(g / 16 * Scene::kCell) / Scene::kAtlas;
                // Glyphs are rasterised at the size they are drawn: one
                // texel per pixel.
                const float u1 = u0 + gw / Scene::kAtlas, v1 = v0 + gh / Scene::kAtlas;
                // Taken before the four corners are added, so that the indices below point at this
                // quad.
                const int base = int(b.vertices.size());
                // Sub-pixel pen positions, as shaped text has.
                const float px = std::floor(x * 4) / 4;
                b.vertices.push_back(vertex(px, y, c, u0, v0));
                b.vertices.push_back(vertex(px + gw, y, c, u1, v0));
                b.vertices.push_back(vertex(px + gw, y + gh, c, u1, v1));
                b.vertices.push_back(vertex(px, y + gh, c, u0, v1));
                for (int d : {0, 1, 2, 0, 2, 3}) b.indices.push_back(base + d);
                ++s.glyphs;
            }
            s.batches.push_back(std::move(b));
        }
    };
    text(fw * 0.10f, fw * 0.28f, fh * 0.10f, fh * 0.90f, {200, 200, 200, 255});  // list entries
    text(fw * 0.34f, fw * 0.90f, fh * 0.10f, fh * 0.68f, {230, 230, 230, 255});  // settings rows
    text(fw * 0.34f, fw * 0.88f, fh * 0.72f, fh * 0.88f, {150, 150, 150, 200});  // description, translucent
    return s;
}

// Texture and geometry are prepared once, outside the timing; begin is inside it, as the clear is
// in the SDL counterpart.
void BM_SoftLauncherFrame(benchmark::State& state) {
    const u32 w = u32(state.range(0)), h = u32(state.range(1));
    SoftRenderer r;
    if (!pick_kernels(state, r)) return;
    const Scene s = make_scene(w, h);
    std::vector<Rml::byte> bytes(s.atlas.size() * 4);
    std::memcpy(bytes.data(), s.atlas.data(), bytes.size());
    const Rml::TextureHandle atlas = r.GenerateTexture(bytes, {Scene::kAtlas, Scene::kAtlas});
    std::vector<Rml::CompiledGeometryHandle> geometry;
    // Handle i belongs to batch i, which the drawing loop uses to choose the texture. The scene
    // outlives the handles, since RmlUi lets a renderer keep referring to the vertex and index
    // data until release.
    for (const Scene::Batch& b : s.batches) geometry.push_back(r.CompileGeometry(b.vertices, b.indices));
    for (auto _ : state) {
        r.begin(w, h);
        for (size_t i = 0; i < geometry.size(); ++i)
            r.RenderGeometry(geometry[i], {0, 0}, s.batches[i].textured ? atlas : 0);
        benchmark::DoNotOptimize(r.pixels.data());
    }
    for (auto g : geometry) r.ReleaseGeometry(g);
    r.ReleaseTexture(atlas);
    state.counters["glyphs"] = double(s.glyphs);
}

// The frame's glyph quads alone, drawn again and again over one buffer.
void BM_SoftGlyphsOnly(benchmark::State& state) {
    const u32 w = u32(state.range(0)), h = u32(state.range(1));
    SoftRenderer r;
    if (!pick_kernels(state, r)) return;
    const Scene s = make_scene(w, h);
    std::vector<Rml::byte> bytes(s.atlas.size() * 4);
    std::memcpy(bytes.data(), s.atlas.data(), bytes.size());
    const Rml::TextureHandle atlas = r.GenerateTexture(bytes, {Scene::kAtlas, Scene::kAtlas});
    std::vector<Rml::CompiledGeometryHandle> geometry;
    // Panels are left out, so handles no longer line up with batches, and every draw can take the
    // atlas.
    for (const Scene::Batch& b : s.batches)
        if (b.textured) geometry.push_back(r.CompileGeometry(b.vertices, b.indices));
    // Called once, outside the loop, so that its cost stays out of the figure.
    r.begin(w, h);
    for (auto _ : state) {
        for (auto g : geometry) r.RenderGeometry(g, {0, 0}, atlas);
        benchmark::DoNotOptimize(r.pixels.data());
    }
    for (auto g : geometry) r.ReleaseGeometry(g);
    r.ReleaseTexture(atlas);
    state.counters["glyphs"] = double(s.glyphs);
}

void BM_SdlSoftwareLauncherFrame(benchmark::State& state) {
    const u32 w = u32(state.range(0)), h = u32(state.range(1));
    const Scene s = make_scene(w, h);
    // ARGB8888, SDL's own fast path; straight alpha, as SDL blends.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, int(w), int(h), 32, SDL_PIXELFORMAT_ARGB8888);
    // Each step runs only if the one before succeeded, so the single test of atlas below covers
    // all three.
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    SDL_Texture* atlas = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                                      Scene::kAtlas, Scene::kAtlas)
                                  : nullptr;
    if (!atlas) {
        // The message is fetched before the clean-up, whose SDL calls could replace it.
        state.SkipWithError(SDL_GetError());
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
        return;
    }
    std::vector<u32> straight(s.atlas.size());
    // Undoes the premultiplication. The atlas is white times coverage, so any texel with alpha
    // becomes full white with that alpha: 0x60606060 turns into 0x60FFFFFF.
    for (size_t i = 0; i < straight.size(); ++i) {
        const u32 a = s.atlas[i] >> 24;
        straight[i] = a ? (a << 24) | 0x00FFFFFF : 0;
    }
    SDL_UpdateTexture(atlas, nullptr, straight.data(), Scene::kAtlas * 4);
    // Textured geometry takes its blend mode from the texture and untextured geometry from the
    // renderer, so both must be set or either the glyphs or the panels would not blend as
    // intended.
    SDL_SetTextureBlendMode(atlas, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    std::vector<std::vector<SDL_Vertex>> batches;
    for (const Scene::Batch& b : s.batches) {
        std::vector<SDL_Vertex> v;
        for (const Rml::Vertex& x : b.vertices) {
            const u32 a = x.colour.alpha;
            // Divides a channel by alpha with rounding: the side list's red 30 at alpha 180
            // becomes (7650 + 90) / 180 = 43. Alpha 0 gives 0 instead of a division by zero, and
            // the limit of 255 keeps the cast from wrapping.
            auto un = [a](u32 c) { return Uint8(a ? std::min<u32>(255, (c * 255 + a / 2) / a) : 0); };
            v.push_back(SDL_Vertex{{x.position.x, x.position.y},
                                   {un(x.colour.red), un(x.colour.green), un(x.colour.blue), Uint8(a)},
                                   {x.tex_coord.x, x.tex_coord.y}});
        }
        batches.push_back(std::move(v));
    }
    for (auto _ : state) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
        SDL_RenderClear(renderer);
        for (size_t i = 0; i < batches.size(); ++i) {
            SDL_RenderGeometry(renderer, s.batches[i].textured ? atlas : nullptr, batches[i].data(),
                               int(batches[i].size()), s.batches[i].indices.data(), int(s.batches[i].indices.size()));
        }
        // SDL may queue draw commands; flushing makes the drawing happen within the iteration that
        // is timed.
        SDL_RenderFlush(renderer);
        benchmark::DoNotOptimize(surface->pixels);
    }
    // The renderer draws into the surface, so the surface is freed last.
    SDL_DestroyTexture(atlas);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    state.counters["glyphs"] = double(s.glyphs);
}

void sizes_and_sets(benchmark::internal::Benchmark* b) {
    // Both numbers are registered on every machine; where the CPU offers a single set, the runs
    // with 1 report themselves as skipped.
    for (int set : {0, 1}) {
        b->Args({1280, 720, set});
        b->Args({2560, 1440, set});
    }
    b->Unit(benchmark::kMillisecond);
}

// For the reference libraries, which have no sets to choose from: their benchmarks read only width
// and height, and the third argument is unused.
void sizes(benchmark::internal::Benchmark* b) {
    b->Args({1280, 720, 0});
    b->Args({2560, 1440, 0});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SoftFlatBlend)->Apply(sizes_and_sets);
BENCHMARK(BM_PixmanSolidOver)->Apply(sizes);
BENCHMARK(BM_SoftComposite)->Apply(sizes_and_sets);
BENCHMARK(BM_PixmanOver)->Apply(sizes);
BENCHMARK(BM_SoftLauncherFrame)->Apply(sizes_and_sets);
BENCHMARK(BM_SoftGlyphsOnly)->Apply(sizes_and_sets);
BENCHMARK(BM_SdlSoftwareLauncherFrame)->Apply(sizes);

}  // namespace
}  // namespace brisandle::frontend
