// Graphs drawn on the device road: the vertex rows on the transcript
// (unscaled, clipped, stretched, mirrored, quadrangles, the grid, the blend
// graph, caller vertices), the pixels on the reference device, the invert
// passes, graphs as render targets, and a whole frame.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "device_fixture.hpp"
#include "image_files.hpp"
#include "library_files.hpp"
#include "media/graphics/draw_prepare.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/graph_batch.hpp"
#include "media/graphics/graph_files.hpp"
#include "media/pixels/pixfmt.hpp"
#include "media/graphics/present.hpp"
#include "media/graphics/settings.hpp"

namespace {

namespace dev = platform::device;
namespace hl = platform::headless;
using media::gfx::batch;
using media::gfx::draw_state;
using media::gfx::graphics;

struct vertex1 {
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
};
struct vertex2 {
    float x, y, z, rhw;
    std::uint32_t colour, specular;
    float bu, bv, u, v;
};
static_assert(sizeof(vertex1) == 28 && sizeof(vertex2) == 40, "the kinds' strides");

template <class V>
std::vector<V> vertices_of(const hl::device_call& call)
{
    std::vector<V> out(call.vertices.size() / sizeof(V));
    std::memcpy(out.data(), call.vertices.data(), out.size() * sizeof(V));
    return out;
}

// Colours that are never the transparent black.
std::uint32_t noise(int x, int y)
{
    return ((static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u) & 0xFFFFFF) | 1;
}

// The texel a pixel centre px takes from a graph of size n stretched from a
// to b (point sampling): floor((px - a + 0.5) / (b - a) x n).
int sampled(int px, int a, int b, int n) { return static_cast<int>(std::floor((px - a + 0.5) / (b - a) * n)); }

class GraphDraw : public graphics_test::device_fixture {
public:
    GraphDraw() { mode_ = hl::device_mode::reference; }

protected:
    static constexpr int W = 800, H = 600;

    // DrawGraphAt asks for the running layer; this fixture starts graphics alone
    void SetUp() override
    {
        device_fixture::SetUp();
        media::core::window_state.started = 1;
    }
    void TearDown() override
    {
        media::core::window_state.started = 0;
        media::gfx::settings = kept_;
        device_fixture::TearDown();
    }

    // A graph of the image whose pixel (x, y) is colour(x, y), with the alpha
    // image's red as alpha when alpha is given.
    static int graph(int width, int height, const std::function<std::uint32_t(int, int)>& colour,
                     const std::function<std::uint32_t(int, int)>& alpha = {})
    {
        IMGBUF img = image(width, height, colour);
        IMGBUF a{};
        if (alpha) a = image(width, height, [&](int x, int y) { return alpha(x, y) << 16; });
        const int g = MakeGraphFromImage(&img, alpha ? &a : nullptr, 0, 0, 0);
        ReleaseImageBuffer(&img);
        if (alpha) ReleaseImageBuffer(&a);
        return g;
    }
    static IMGBUF image(int width, int height, const std::function<std::uint32_t(int, int)>& colour)
    {
        IMGBUF out{};
        EXPECT_EQ(CreateXRGB8ImageBuffer(width, height, &out), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint32_t c = colour(x, y);
                std::memcpy(static_cast<unsigned char*>(out.pixels) + static_cast<long>(y) * out.pitch + x * 4, &c, 4);
            }
        return out;
    }

    // The whole surface (0xRRGGBB per pixel, rows of its width) after the
    // pending vertices are drawn.
    static std::vector<std::uint32_t> pixels(dev::resource surface, int width, int height)
    {
        FlushVertexBatch();
        std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * height, 0xDEADBEEF);
        dev::locked_rect lr;
        if (dev::lock_surface(surface, nullptr, dev::lock_readonly, lr) != 0) return out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint32_t v;
                std::memcpy(&v, static_cast<const unsigned char*>(lr.bits) + static_cast<long>(y) * lr.pitch + x * 4,
                            4);
                out[static_cast<std::size_t>(y) * width + x] = v & 0xFFFFFF;
            }
        dev::unlock_surface(surface);
        return out;
    }
    static std::vector<std::uint32_t> screen() { return pixels(graphics.back_buffer, W, H); }

    // The first texture's texels (0xAARRGGBB), rows of the graph's width.
    static std::vector<std::uint32_t> texels(int g)
    {
        const GRAPHREC* r = GetGraphRecord(g);
        const TEXTILE& t = *r->draw.tiles[0].tile;
        std::vector<std::uint32_t> out(static_cast<std::size_t>(r->width) * r->height);
        dev::locked_rect lr;
        if (dev::lock_texture(t.texture, 0, nullptr, dev::lock_readonly, lr) != 0) return out;
        for (int y = 0; y < r->height; ++y)
            std::memcpy(&out[static_cast<std::size_t>(y) * r->width],
                        static_cast<const unsigned char*>(lr.bits) + static_cast<long>(y) * lr.pitch,
                        static_cast<std::size_t>(r->width) * 4);
        dev::unlock_texture(t.texture, 0);
        return out;
    }

    // The transcript's draws since the last clear.
    static std::vector<const hl::device_call*> draws(const std::string& prefix = "DrawPrimitiveUP")
    {
        FlushVertexBatch();
        std::vector<const hl::device_call*> out;
        for (const hl::device_call& c : hl::device_transcript())
            if (c.call.rfind(prefix, 0) == 0) out.push_back(&c);
        return out;
    }

    // Pixels of want that differ from got, the first few reported.
    static int compare(const std::vector<std::uint32_t>& got, const std::vector<std::uint32_t>& want, int width)
    {
        int wrong = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            if (got[i] != want[i] && ++wrong <= 5)
                ADD_FAILURE() << "(" << i % width << ", " << i / width << "): " << std::hex << got[i] << " want "
                              << want[i];
        return wrong;
    }

    media::gfx::GFXSETTINGS kept_ = media::gfx::settings;
};

// Six kind-1 vertices per draw tile, at x - 0.5 + the tile's corner, the
// draw depth, the batch colour and the tile's texture coordinates; a new
// texture draws what is pending first.
TEST_F(GraphDraw, UnscaledGraphsAreTwoTrianglesPerDrawTile)
{
    const int small = graph(64, 64, noise);
    const int big = graph(800, 600, noise);
    ASSERT_GE(small, 0);
    ASSERT_GE(big, 0);
    take();
    ASSERT_EQ(DrawGraphAt(10, 20, small, 0), 0);
    auto d = draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0]->call, "DrawPrimitiveUP 4 2 28");
    const std::vector<vertex1> v = vertices_of<vertex1>(*d[0]);
    ASSERT_EQ(v.size(), 6u);
    const float want[6][4] = {{9.5f, 19.5f, 0, 0},  {73.5f, 19.5f, 1, 0}, {9.5f, 83.5f, 0, 1},
                              {73.5f, 83.5f, 1, 1}, {9.5f, 83.5f, 0, 1},  {73.5f, 19.5f, 1, 0}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i].x, want[i][0]);
        EXPECT_EQ(v[i].y, want[i][1]);
        EXPECT_EQ(v[i].u, want[i][2]);
        EXPECT_EQ(v[i].v, want[i][3]);
        EXPECT_EQ(v[i].z, draw_state.draw_depth);
        EXPECT_EQ(v[i].rhw, 1.0f);
        EXPECT_EQ(v[i].colour, batch.diffuse);
    }

    take();
    ASSERT_EQ(DrawGraphAt(0, 0, big, 0), 0);
    const GRAPHREC* r = GetGraphRecord(big);
    ASSERT_EQ(r->draw.count, 3);
    d = draws();
    ASSERT_EQ(d.size(), 3u);
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        const DRAWTILE& tile = r->draw.tiles[t];
        const std::vector<vertex1> tv = vertices_of<vertex1>(*d[t]);
        ASSERT_EQ(tv.size(), 6u);
        EXPECT_EQ(tv[0].x, tile.corners[0][0] - 0.5f);
        EXPECT_EQ(tv[0].y, tile.corners[0][1] - 0.5f);
        EXPECT_EQ(tv[3].x, tile.corners[3][0] - 0.5f);
        EXPECT_EQ(tv[3].u, tile.corners[3][2]);
        EXPECT_EQ(tv[3].v, tile.corners[3][3]);
    }
    // a texture set between the tiles' draws
    const std::vector<std::string> lines = calls();
    EXPECT_EQ(count_prefix(lines, "SetTexture 0"), 3);
}

TEST_F(GraphDraw, UnscaledGraphsReproduceTheirPixels)
{
    const int small = graph(64, 64, noise);
    const int big = graph(800, 600, [](int x, int y) { return noise(y, x); });
    fill_back(0x123456);
    ASSERT_EQ(DrawGraphAt(10, 20, small, 0), 0);
    std::vector<std::uint32_t> want(static_cast<std::size_t>(W) * H, 0x123456);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) want[static_cast<std::size_t>(y + 20) * W + x + 10] = noise(x, y);
    EXPECT_EQ(compare(screen(), want, W), 0);

    ASSERT_EQ(DrawGraphAt(0, 0, big, 0), 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) want[static_cast<std::size_t>(y) * W + x] = noise(y, x);
    EXPECT_EQ(compare(screen(), want, W), 0);
}

// Corners outside the draw area move to its edge with their texture
// coordinates cut in proportion; a graph wholly outside sends nothing.
TEST_F(GraphDraw, GraphsAreClippedToTheDrawArea)
{
    const int g = graph(64, 64, noise);
    take();
    ASSERT_EQ(DrawGraphAt(-32, 10, g, 0), 0);
    auto d = draws();
    ASSERT_EQ(d.size(), 1u);
    const std::vector<vertex1> v = vertices_of<vertex1>(*d[0]);
    EXPECT_EQ(v[0].x, 0.0f);
    EXPECT_FLOAT_EQ(v[0].u, 32.5f / 64);
    EXPECT_EQ(v[1].x, 31.5f);
    EXPECT_EQ(v[1].u, 1.0f);

    struct row {
        int area[4];
        int x, y;
    };
    const row rows[] = {
        {{0, 0, W, H}, -32, 10},        {{0, 0, W, H}, 780, 590},         {{0, 0, W, H}, -20, -30},
        {{100, 100, 200, 160}, 80, 90}, {{100, 100, 200, 160}, 150, 130},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " in " << r.area[0] << "," << r.area[1]);
        SetDrawClipArea(0, 0, W, H);
        fill_back(0x445566);
        ASSERT_EQ(SetDrawClipArea(r.area[0], r.area[1], r.area[2], r.area[3]), 0);
        ASSERT_EQ(DrawGraphAt(r.x, r.y, g, 0), 0);
        const std::vector<std::uint32_t> got = screen();
        std::vector<std::uint32_t> want(got.size(), 0x445566);
        for (int y = std::max(r.y, r.area[1]); y < std::min(r.y + 64, r.area[3]); ++y)
            for (int x = std::max(r.x, r.area[0]); x < std::min(r.x + 64, r.area[2]); ++x)
                want[static_cast<std::size_t>(y) * W + x] = noise(x - r.x, y - r.y);
        EXPECT_EQ(compare(got, want, W), 0);
    }
    SetDrawClipArea(0, 0, W, H);

    take();
    const int outside[4][2] = {{800, 0}, {-64, 0}, {0, 600}, {0, -64}};
    for (const auto& at : outside) EXPECT_EQ(DrawGraphAt(at[0], at[1], g, 0), 0);
    EXPECT_TRUE(draws().empty());
}

// Stretched, mirrored and flipped graphs: every pixel takes the texel of the
// point-sampling rule; corners outside clip in proportion.
TEST_F(GraphDraw, StretchedGraphsSampleTheNearestTexel)
{
    const int g = graph(48, 32, noise);
    struct row {
        int x1, y1, x2, y2;
    };
    const row rows[] = {
        {10, 10, 106, 74},    // 2 : 1
        {10, 10, 42, 26},     // shrunk 48 -> 32, 32 -> 16
        {10, 10, 90, 74},     // 48 -> 80
        {106, 10, 10, 74},    // mirrored
        {10, 74, 106, 10},    // upside down
        {-40, 580, 56, 644},  // clipped at the left and bottom
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x1 << "," << r.y1 << "," << r.x2 << "," << r.y2);
        fill_back(0x010203);
        ASSERT_EQ(DrawGraphStretched(r.x1, r.y1, r.x2, r.y2, g, 0), 0);
        const std::vector<std::uint32_t> got = screen();
        std::vector<std::uint32_t> want(got.size(), 0x010203);
        for (int y = std::max(0, std::min(r.y1, r.y2)); y < std::min(H, std::max(r.y1, r.y2)); ++y)
            for (int x = std::max(0, std::min(r.x1, r.x2)); x < std::min(W, std::max(r.x1, r.x2)); ++x) {
                // a mirrored axis runs from the right: sample from the far corner
                const int tx = r.x2 > r.x1 ? sampled(x, r.x1, r.x2, 48) : 47 - sampled(x, r.x2, r.x1, 48);
                const int ty = r.y2 > r.y1 ? sampled(y, r.y1, r.y2, 32) : 31 - sampled(y, r.y2, r.y1, 32);
                want[static_cast<std::size_t>(y) * W + x] = noise(tx, ty);
            }
        EXPECT_EQ(compare(got, want, W), 0);
    }

    // the mirror and the float variant are the same draws
    fill_back(0);
    ASSERT_EQ(DrawGraphStretched(58, 20, 10, 52, g, 0), 0);
    const std::vector<std::uint32_t> stretched = screen();
    fill_back(0);
    ASSERT_EQ(DrawGraphMirrored(10, 20, g, 0), 0);
    EXPECT_EQ(compare(screen(), stretched, W), 0);
    fill_back(0);
    ASSERT_EQ(DrawGraphStretchedF(58.0f, 20.0f, 10.0f, 52.0f, g, 0), 0);
    EXPECT_EQ(compare(screen(), stretched, W), 0);

    // no width or height: refused by the batch
    take();
    EXPECT_EQ(DrawGraphStretched(10, 10, 10, 50, g, 0), -1);
    EXPECT_EQ(DrawGraphStretchedF(10.0f, 10.0f, 50.0f, 10.0f, g, 0), -1);
    EXPECT_TRUE(draws().empty());

    // the smoothing flag asks for 0x2 unless the filter is linear
    GRAPHREC* rec = GetGraphRecord(g);
    const double c[4] = {0, 0, 96, 64};
    for (int filter : {0, 1}) {
        SetDrawTextureFilter(filter);
        ASSERT_EQ(BatchGraphStretched(c, rec, 0, 1), 0);
        EXPECT_EQ(batch.last_flags & drawflag_smooth, filter == 1 ? 0 : drawflag_smooth) << filter;
    }
    SetDrawTextureFilter(0);
}

// A colour-keyed graph leaves the target under its transparent texels with
// the flag in modes 0 and 1; an alpha graph blends; the draw bright scales.
TEST_F(GraphDraw, TransparencyAlphaAndDrawBright)
{
    const auto keyed_colour = [](int x, int y) { return (x + y) % 3 == 0 ? 0u : noise(x, y); };
    const int keyed = graph(32, 32, keyed_colour);
    const auto alpha = [](int x, int y) { return static_cast<std::uint32_t>((x * 8 + y) & 0xFF); };
    const int blended = graph(32, 32, noise, alpha);
    ASSERT_GE(keyed, 0);
    ASSERT_GE(blended, 0);
    const std::uint32_t ground = 0x336699;
    const auto channel_mix = [](std::uint32_t s, std::uint32_t d, std::uint32_t a) {
        std::uint32_t out = 0;
        for (int shift : {16, 8, 0})
            out |= ((s >> shift & 0xFF) * a + (d >> shift & 0xFF) * (255 - a) + 127) / 255 << shift;
        return out;
    };
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        SetBlendModeParam(mode, 255);
        fill_back(ground);
        ASSERT_EQ(DrawGraphAt(0, 0, keyed, 1), 0);
        ASSERT_EQ(DrawGraphAt(40, 0, keyed, 0), 0);
        ASSERT_EQ(DrawGraphAt(80, 0, blended, 1), 0);
        const std::vector<std::uint32_t> got = screen();
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const std::uint32_t key = keyed_colour(x, y);
                ASSERT_EQ(got[y * W + x], key == 0 ? ground : key) << x << "," << y;
                ASSERT_EQ(got[y * W + x + 40], key) << x << "," << y;
                ASSERT_EQ(got[y * W + x + 80], channel_mix(noise(x, y), ground, alpha(x, y))) << x << "," << y;
            }
    }
    SetBlendModeParam(0, 255);
    SetDrawBright(128, 128, 128);
    fill_back(0);
    ASSERT_EQ(DrawGraphAt(0, 0, keyed, 0), 0);
    const std::vector<std::uint32_t> got = screen();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const std::uint32_t c = keyed_colour(x, y);
            std::uint32_t half = 0;
            for (int shift : {16, 8, 0}) half |= ((c >> shift & 0xFF) * 128 + 127) / 255 << shift;
            ASSERT_EQ(got[y * W + x], half) << x << "," << y;
        }
    SetDrawBright(255, 255, 255);
}

// Rectangles and parallelograms go in as two triangles, other shapes as an
// 8 x 8 grid of joined strips; a many-tile graph places each tile by
// bilinear interpolation of the corners.
TEST_F(GraphDraw, QuadranglesAndTheGrid)
{
    const int g = graph(64, 64, noise);
    take();
    // top-left, top-right, bottom-right, bottom-left
    ASSERT_EQ(DrawGraphOnQuadrangle(10, 10, 74, 10, 74, 74, 10, 74, g, 0), 0);
    ASSERT_EQ(DrawGraphOnQuadrangle(20, 10, 84, 10, 74.5f, 74, 10, 74.5f, g, 0), 0);  // a parallelogram
    auto d = draws();
    ASSERT_EQ(d.size(), 1u);
    std::vector<vertex1> v = vertices_of<vertex1>(*d[0]);
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[6].x, 20.0f);
    EXPECT_EQ(v[9].x, 74.5f);
    EXPECT_EQ(v[9].u, 1.0f);
    EXPECT_TRUE(draws("DrawIndexedPrimitiveUP").empty());

    take();
    ASSERT_EQ(DrawGraphOnQuadrangle(30, 10, 60, 10, 90, 70, 0, 70, g, 0), 0);  // a trapezoid
    d = draws("DrawIndexedPrimitiveUP");
    ASSERT_EQ(d.size(), 1u);
    // 7 strips of 16 indices joined by 2 repeated ones each
    EXPECT_EQ(d[0]->call, "DrawIndexedPrimitiveUP 5 0 64 122 28");
    ASSERT_EQ(d[0]->indices.size(), 124u);
    EXPECT_EQ(d[0]->indices[0], 8);
    EXPECT_EQ(d[0]->indices[1], 0);
    EXPECT_EQ(d[0]->indices[16], d[0]->indices[15]);
    EXPECT_EQ(d[0]->indices[17], 16);
    v = vertices_of<vertex1>(*d[0]);
    ASSERT_EQ(v.size(), 64u);
    EXPECT_EQ(v[0].x, 30.0f);
    EXPECT_EQ(v[7].x, 60.0f);
    EXPECT_EQ(v[63].x, 90.0f);
    EXPECT_EQ(v[56].y, 70.0f);
    EXPECT_FLOAT_EQ(v[9].x, 30.0f + (0 - 30.0f) / 7 + (60.0f + (90.0f - 60.0f) / 7 - 30.0f - (0 - 30.0f) / 7) / 7);
    EXPECT_FLOAT_EQ(v[9].u, 1.0f / 7);
    EXPECT_EQ(v[9].colour, batch.diffuse);

    // a three-tile graph: one grid per tile, each from the corners' interpolation
    const int big = graph(800, 600, noise);
    const GRAPHREC* r = GetGraphRecord(big);
    take();
    ASSERT_EQ(DrawGraphOnQuadrangle(100, 0, 700, 0, 800, 600, 0, 600, big, 0), 0);
    d = draws("DrawIndexedPrimitiveUP");
    ASSERT_EQ(static_cast<int>(d.size()), r->draw.count);
    for (int t = 0; t < r->draw.count; ++t) {
        const DRAWTILE& tile = r->draw.tiles[t];
        const std::vector<vertex1> tv = vertices_of<vertex1>(*d[t]);
        const float s = static_cast<float>(tile.x) / 800, u = static_cast<float>(tile.y) / 600;
        const float top = 100 + 600 * s, bottom = 800 * s;
        EXPECT_NEAR(tv[0].x, top + (bottom - top) * u, 1e-3) << t;
        EXPECT_NEAR(tv[0].y, 600 * u, 1e-3) << t;
    }

    // fewer than two columns or rows
    const vertex1 few[8] = {};
    EXPECT_EQ(DrawIndexedGrid(1, few, 8), -1);
    EXPECT_EQ(DrawIndexedGrid(8, few, 1), -1);
    // a long grid splits into draws of at most 1000 indices, every row pair once
    std::vector<vertex1> many(static_cast<std::size_t>(100) * 30);
    take();
    ASSERT_EQ(DrawIndexedGrid(100, many.data(), 30), 0);
    d = draws("DrawIndexedPrimitiveUP");
    ASSERT_GT(d.size(), 1u);
    std::size_t pairs = 0;
    for (const hl::device_call* c : d) {
        EXPECT_LE(c->indices.size(), 1000u);
        pairs += (c->indices.size() + 2) / 202;
    }
    EXPECT_EQ(pairs, 29u);
}

// A quadrangle on the graph's corners less half a pixel reproduces it.
TEST_F(GraphDraw, QuadranglePixels)
{
    const int g = graph(64, 64, noise);
    fill_back(0);
    ASSERT_EQ(DrawGraphOnQuadrangle(9.5f, 19.5f, 73.5f, 19.5f, 73.5f, 83.5f, 9.5f, 83.5f, g, 0), 0);
    std::vector<std::uint32_t> want(static_cast<std::size_t>(W) * H, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) want[static_cast<std::size_t>(y + 20) * W + x + 10] = noise(x, y);
    EXPECT_EQ(compare(screen(), want, W), 0);
    // a trapezoid: near its corners the texels of the bilinear map (the top
    // edge holds two texels a pixel, the bottom two texels in three pixels)
    fill_back(0);
    ASSERT_EQ(DrawGraphOnQuadrangle(29.5f, 9.5f, 61.5f, 9.5f, 93.5f, 73.5f, -2.5f, 73.5f, g, 0), 0);
    const std::vector<std::uint32_t> got = screen();
    EXPECT_EQ(got[10 * W + 30], noise(1, 0));
    EXPECT_EQ(got[73 * W + 92], noise(63, 63));
    EXPECT_EQ(got[73 * W + 0], noise(1, 63));
    EXPECT_EQ(got[5 * W + 30], 0u);
}

TEST_F(GraphDraw, BlendGraphOnTheDevice)
{
    const int g = graph(64, 64, noise);
    const int blend = graph(100, 70, [](int x, int) { return static_cast<std::uint32_t>(x) * 0x020202u | 1; });
    const int small_blend = graph(32, 64, noise);
    const int empty = AllocGraphHandle();
    EXPECT_EQ(SetBlendGraph(empty, 128, 64), -1);
    const auto kept_device = graphics.device;
    graphics.device = 0;
    EXPECT_EQ(SetBlendGraph(blend, 128, 64), -1);
    graphics.device = kept_device;
    EXPECT_EQ(draw_state.blend_graph, -1);
    DeleteGraphHandle(empty);

    ASSERT_EQ(SetBlendGraph(blend, 100, 64), 0);
    const TEXTILE& bt = *GetGraphRecord(blend)->draw.tiles[0].tile;
    EXPECT_EQ(media::gfx::pending_blend.blend_texture, bt.texture);
    EXPECT_EQ(media::gfx::pending_blend.blend_border, 100);
    EXPECT_EQ(media::gfx::pending_blend.blend_range, 64);
    EXPECT_EQ(batch.blend_width, 128.0f);
    EXPECT_EQ(batch.blend_height, 128.0f);
    EXPECT_EQ(batch.blend_inv_width, 1.0f / 128);
    take();
    ASSERT_EQ(DrawGraphAt(10, 20, g, 0), 0);
    auto d = draws();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0]->call, "DrawPrimitiveUP 4 2 40");
    std::vector<vertex2> v = vertices_of<vertex2>(*d[0]);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].x, 9.5f);
    EXPECT_EQ(v[3].bu, 64.0f / 128);
    EXPECT_EQ(v[3].bv, 64.0f / 128);
    EXPECT_EQ(v[3].u, 1.0f);
    EXPECT_EQ(v[0].specular, 0xFFFFFFFFu);

    // clipped: the blend coordinate moves with the corner
    take();
    ASSERT_EQ(DrawGraphAt(-32, 20, g, 0), 0);
    v = vertices_of<vertex2>(*draws()[0]);
    EXPECT_FLOAT_EQ(v[0].bu, 32.5f / 128);
    EXPECT_FLOAT_EQ(v[0].u, 32.5f / 64);

    // a rectangle goes to the stretched batch; another shape maps the tile
    // corners through the affine maps
    take();
    ASSERT_EQ(DrawGraphOnQuadrangle(10, 10, 74, 10, 74, 74, 10, 74, g, 0), 0);
    v = vertices_of<vertex2>(*draws()[0]);
    EXPECT_EQ(v[0].x, 9.5f);
    take();
    ASSERT_EQ(DrawGraphOnQuadrangle(20, 10, 84, 10, 70, 74, 10, 80, g, 0), 0);
    d = draws();
    ASSERT_EQ(d.size(), 1u);
    v = vertices_of<vertex2>(*d[0]);
    const float want[4][2] = {{20, 10}, {84, 10}, {10, 80}, {70, 74}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].x, want[i][0]) << i;
        EXPECT_EQ(v[i].y, want[i][1]) << i;
    }
    EXPECT_TRUE(draws("DrawIndexedPrimitiveUP").empty());

    // border 255 draws nothing; a blend graph smaller than the graph refuses it
    ASSERT_EQ(SetBlendGraph(blend, 255, 64), 0);
    fill_back(0x202020);
    take();
    ASSERT_EQ(DrawGraphAt(10, 20, g, 0), 0);
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(back_pixel(20, 30), 0x202020u);
    ASSERT_EQ(SetBlendGraph(small_blend, 100, 64), 0);
    EXPECT_EQ(DrawGraphAt(10, 20, g, 0), -1);
    // deleting the blend graph takes its texture out of the set-up
    DeleteGraphHandle(small_blend);
    EXPECT_EQ(draw_state.blend_graph, -1);
    EXPECT_EQ(media::gfx::pending_blend.blend_texture, dev::resource::none);
    take();
    ASSERT_EQ(DrawGraphAt(10, 20, g, 0), 0);
    EXPECT_EQ(draws()[0]->call, "DrawPrimitiveUP 4 2 28");
}

// The part's rectangle only, the narrowed area never sent, the area kept.
TEST_F(GraphDraw, GraphPartDrawsInsideItsRectangle)
{
    const int g = graph(64, 64, noise);
    for (int mirror : {0, 1}) {
        SCOPED_TRACE(mirror);
        fill_back(0x0A0B0C);
        take();
        ASSERT_EQ(DrawGraphPart(100, 50, 8, 16, 20, 10, g, 0, mirror), 0);
        const std::vector<std::uint32_t> got = screen();
        EXPECT_EQ(find(calls(), "SetViewport"), -1);
        EXPECT_EQ(find(calls(), "SetScissorRect"), -1);
        std::vector<std::uint32_t> want(got.size(), 0x0A0B0C);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x)
                want[static_cast<std::size_t>(50 + y) * W + 100 + x] =
                    mirror == 0 ? noise(8 + x, 16 + y) : noise(8 + 20 - 1 - x, 16 + y);
        EXPECT_EQ(compare(got, want, W), 0);
        EXPECT_EQ(draw_state.area.left, 0);
        EXPECT_EQ(draw_state.area.right, W);
        EXPECT_EQ(draw_state.area_f[3], static_cast<float>(H));
    }
}

// Caller vertices with a graph: the flag maps 0..1 onto the first draw
// tile, unless one tile's texture is the graph's size; DrawUserPrimitives
// copies the tile's coordinates into whole groups of six.
TEST_F(GraphDraw, CallerVerticesWithAGraph)
{
    const int fitting = graph(64, 64, noise);
    const int wider = graph(100, 40, noise);
    const PRIMVERTEX quad[4] = {
        {0, 0, 0, 0, 0xFFFFFFFF}, {100, 0, 1, 0, 0xFFFFFFFF}, {0, 40, 0, 1, 0xFFFFFFFF}, {100, 40, 1, 1, 0xFFFFFFFF}};
    struct row {
        int graph;
        int uv_flag;
        float u, v;  // of the last vertex
    };
    const row rows[] = {{wider, 1, 100.0f / 128, 40.0f / 64}, {wider, 0, 1, 1}, {fitting, 1, 1, 1}};
    for (const row& r : rows) {
        take();
        ASSERT_EQ(DrawPrimitiveVertices(quad, 4, 5, r.graph, 0, r.uv_flag), 0);
        const auto d = draws();
        ASSERT_EQ(d.size(), 1u);
        const std::vector<vertex1> v = vertices_of<vertex1>(*d[0]);
        EXPECT_FLOAT_EQ(v[3].u, r.u);
        EXPECT_FLOAT_EQ(v[3].v, r.v);
        EXPECT_EQ(find(calls(), "SetTexture 0 -"), -1);
    }
    // pixels: the wider graph on its own rectangle
    fill_back(0);
    const PRIMVERTEX placed[4] = {{-0.5f, -0.5f, 0, 0, 0xFFFFFFFF},
                                  {99.5f, -0.5f, 1, 0, 0xFFFFFFFF},
                                  {-0.5f, 39.5f, 0, 1, 0xFFFFFFFF},
                                  {99.5f, 39.5f, 1, 1, 0xFFFFFFFF}};
    ASSERT_EQ(DrawPrimitiveVertices(placed, 4, 5, wider, 0, 1), 0);
    const std::vector<std::uint32_t> got = screen();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(got[y * W + x], noise(x, y)) << x << "," << y;

    // whole groups of six take the tile's coordinates; the rest and the
    // caller's array stay
    std::vector<vertex1> mine(15, vertex1{0, 0, 0, 1, 0xFFFFFFFF, 7, 7});
    const std::vector<vertex1> before = mine;
    const GRAPHREC* r = GetGraphRecord(wider);
    for (int swap : {0, 1}) {
        take();
        ASSERT_EQ(DrawUserPrimitives(0, r, mine.data(), 15, 4, 0, 1, swap), 0);
        const auto d = draws();
        ASSERT_EQ(d.size(), 1u);
        const std::vector<vertex1> v = vertices_of<vertex1>(*d[0]);
        const float right = 100.0f / 128;
        EXPECT_EQ(v[0].u, swap ? right : 0.0f);
        EXPECT_EQ(v[1].u, swap ? 0.0f : right);
        EXPECT_EQ(v[9].v, 40.0f / 64);
        EXPECT_EQ(v[11].u, swap ? 0.0f : right);
        EXPECT_EQ(v[12].u, 7.0f);
        EXPECT_EQ(v[14].u, 7.0f);
        EXPECT_EQ(std::memcmp(mine.data(), before.data(), mine.size() * sizeof(vertex1)), 0);
    }
}

// Mode 3 without reverse subtraction: the invert passes give what the
// capability gives in one pass.
TEST_F(GraphDraw, SubtractiveGraphsWithAndWithoutTheCapability)
{
    const int g = graph(32, 32, noise);
    std::vector<std::uint32_t> results[2][2];
    for (int capability : {1, 0})
        for (std::uint32_t ground : {0xFFFFFFu, 0u}) {
            SCOPED_TRACE(testing::Message() << capability << " " << ground);
            graphics.blend_op = capability;
            media::gfx::mark_texture_blend_dirty();
            SetBlendModeParam(0, 255);
            fill_back(ground);
            ASSERT_EQ(SetBlendModeParam(3, 255), 0);
            take();
            ASSERT_EQ(DrawGraphAt(4, 4, g, 0), 0);
            results[capability][ground != 0] = screen();
            EXPECT_EQ(count_prefix(calls(), "DrawPrimitiveUP"), capability != 0 ? 1 : 3);
            const std::vector<std::uint32_t>& got = results[capability][ground != 0];
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    ASSERT_EQ(got[(y + 4) * W + x + 4], ground == 0 ? 0u : 0xFFFFFFu - noise(x, y)) << x << "," << y;
            EXPECT_EQ(got[40 * W + 40], ground);
        }
    EXPECT_EQ(results[0][0], results[1][0]);
    EXPECT_EQ(results[0][1], results[1][1]);
    SetBlendModeParam(0, 255);
}

// A draw-able graph as the render target: its first texture surface takes
// the drawing and the clear; the screen's size keeps the draw area.
TEST_F(GraphDraw, GraphsAsRenderTargets)
{
    const int plain = graph(16, 16, noise);
    EXPECT_EQ(SelectDrawTarget(plain), -1);
    media::gfx::settings.graph_drawable = 1;
    const int target = MakeGraphOfSize(64, 32);
    const int screen_sized = MakeGraphOfSize(W, H);
    ASSERT_GE(target, 0);
    ASSERT_GE(screen_sized, 0);
    const TEXTILE& tile = *GetGraphRecord(target)->draw.tiles[0].tile;

    fill_back(0x112233);
    take();
    ASSERT_EQ(SelectDrawTarget(target), 0);
    EXPECT_EQ(dev::current_state().render_target, tile.surface);
    EXPECT_EQ(draw_state.area.right, 64);
    EXPECT_EQ(draw_state.area.bottom, 32);
    graphics.background[0] = 0x80;
    graphics.background[1] = graphics.background[2] = 0;
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(DrawFilledBox(4, 4, 8, 8, PackScreenColor(0, 255, 0)), 0);
    ASSERT_EQ(DrawGraphAt(10, 10, plain, 0), 0);
    FlushVertexBatch();
    // read back through a system-memory surface
    dev::resource copy = dev::resource::none;
    ASSERT_EQ(dev::create_offscreen_plain_surface(
                  tile.texture_width, tile.texture_height,
                  static_cast<dev::format>(graphics.formats.slot[GetGraphRecord(target)->body->format_slot]),
                  dev::pool_system_memory, copy),
              0);
    made_.push_back(copy);
    ASSERT_EQ(dev::get_render_target_data(tile.surface, copy), 0);
    const std::vector<std::uint32_t> got = pixels(copy, tile.texture_width, tile.texture_height);
    const int tw = tile.texture_width;
    EXPECT_EQ(got[0], 0x800000u);
    EXPECT_EQ(got[5 * tw + 5], 0x00FF00u);
    EXPECT_EQ(got[12 * tw + 13], noise(3, 2));
    // the screen was neither cleared nor drawn on
    EXPECT_EQ(back_pixel(5, 5), 0x112233u);

    ASSERT_EQ(SelectDrawTarget(-2), 0);
    EXPECT_EQ(dev::current_state().render_target, dev::resource::none);
    SetDrawClipArea(10, 10, 300, 200);
    ASSERT_EQ(SelectDrawTarget(screen_sized), 0);
    EXPECT_EQ(draw_state.area.right, 300);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    ASSERT_EQ(DrawFilledBox(20, 20, 30, 30, PackScreenColor(255, 0, 0)), 0);
    EXPECT_EQ(back_pixel(25, 25), 0xFF0000u);
    // deleting the target graph hands the drawing back to the screen
    ASSERT_EQ(SelectDrawTarget(target), 0);
    ASSERT_EQ(DrawFilledBox(0, 0, 4, 4, PackScreenColor(255, 255, 255)), 0);
    ASSERT_EQ(DeleteGraphHandle(target), 0);
    EXPECT_EQ(draw_state.target, -2);
    EXPECT_EQ(dev::current_state().render_target, dev::resource::none);
}

// Corners that are not numbers or far outside draw nothing outside the
// draw area; bad handles send nothing.
TEST_F(GraphDraw, BadCornersAndHandles)
{
    const int g = graph(16, 16, noise);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float huge = 3e38f;
    ASSERT_EQ(SetDrawClipArea(100, 100, 200, 200), 0);
    fill_back(0);
    const float bad[][4] = {{nan, 0, 10, 10},           {0, 0, inf, 10},       {-inf, -inf, inf, inf},
                            {-huge, -huge, huge, huge}, {huge, 0, -huge, 300}, {150, 150, huge, huge}};
    for (const auto& c : bad) {
        DrawGraphStretchedF(c[0], c[1], c[2], c[3], g, 0);
        DrawGraphOnQuadrangle(c[0], c[1], c[2], c[1], c[2], c[3], c[0], c[3], g, 0);
        DrawGraphOnQuadrangle(c[0], c[1], c[2], c[1] + 5, c[2] * 0.5f, c[3], c[0], c[3], g, 0);
    }
    const std::vector<std::uint32_t> got = screen();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (x < 100 || x >= 200 || y < 100 || y >= 200) {
                ASSERT_EQ(got[static_cast<std::size_t>(y) * W + x], 0u) << x << "," << y;
            }
    SetDrawClipArea(0, 0, W, H);

    take();
    const int gone = graph(8, 8, noise);
    DeleteGraphHandle(gone);
    take();
    const PRIMVERTEX v[3] = {};
    EXPECT_EQ(DrawGraphAt(0, 0, gone, 0), -1);
    EXPECT_EQ(DrawGraphStretched(0, 0, 10, 10, gone, 0), -1);
    EXPECT_EQ(DrawGraphStretchedF(0, 0, 10, 10, gone, 0), -1);
    EXPECT_EQ(DrawGraphOnQuadrangle(0, 0, 10, 0, 10, 10, 0, 10, gone, 0), -1);
    EXPECT_EQ(DrawGraphMirrored(0, 0, gone, 0), -1);
    EXPECT_EQ(DrawGraphPart(0, 0, 0, 0, 4, 4, gone, 0, 0), -1);
    EXPECT_EQ(DrawPrimitiveVertices(v, 3, 4, gone, 0, 0), -1);
    EXPECT_TRUE(take().empty());
}

// A caller's stage block that names a graph sets that graph's first texture
// on the stage; a bad handle leaves the stage untextured.
TEST_F(GraphDraw, CallerStagesTakeTheirGraphsTextures)
{
    const int g = graph(16, 16, noise);
    media::gfx::USERSTAGEBLOCK block{};
    block.count = 2;
    media::gfx::STAGESETUP s{};
    s.texcoord = 0;
    s.colour_op = static_cast<std::int16_t>(dev::op_selectarg1);
    s.colour_arg1 = static_cast<std::int16_t>(dev::ta_texture);
    s.colour_arg2 = s.alpha_arg2 = -1;
    s.alpha_op = static_cast<std::int16_t>(dev::op_selectarg1);
    s.alpha_arg1 = static_cast<std::int16_t>(dev::ta_texture);
    block.stage[0] = {s, 12345};
    block.stage[1] = {s, g};
    take();
    ASSERT_EQ(SetUserBlendStages(&block, 0), 0);
    EXPECT_EQ(dev::current_state().texture[1], GetGraphRecord(g)->draw.tiles[0].tile->texture);
    EXPECT_EQ(dev::current_state().texture[0], dev::resource::none);
    SetUserBlendStages(nullptr, 0);
}

// A frame as the tool draws it: clear, a picture with an alpha companion
// stretched larger, a picture without alpha shrunk with the flag, a JPEG at
// its size, boxes in modes 0 and 1, flip. Every image pixel is the
// point-sampled texel, blended as the device blends.
TEST_F(GraphDraw, FrameOfPicturesAndBoxes)
{
    const auto write = [&](const std::string& file, const graphics_test::bytes& data) {
        std::ofstream out(dir_.at(file), std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    };
    const auto png_rgb = [](int width, int height, const std::function<std::uint32_t(int, int)>& colour) {
        graphics_test::png_options o;
        o.width = width;
        o.height = height;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int shift : {16, 8, 0}) o.rows.push_back(static_cast<unsigned char>(colour(x, y) >> shift));
        return graphics_test::png_file(o);
    };
    // alpha from the companion's red: a ramp across, with a fully clear column
    write("glass.png", png_rgb(40, 30, noise));
    write("glass_a.png", png_rgb(40, 30, [](int x, int) { return static_cast<std::uint32_t>(x * 6) << 16; }));
    write("keyed.png", png_rgb(96, 48, [](int x, int y) { return (x / 3 + y / 3) % 4 == 0 ? 0u : noise(x, y); }));
    graphics_test::jpeg_options jo;
    write("photo.jpg", graphics_test::jpeg_file(jo));
    const int glass = LoadGraphFile("glass.png", 0);
    const int keyed = LoadGraphFile("keyed.png", 0);
    const int photo = LoadGraphFile("photo.jpg", 0);
    ASSERT_GE(glass, 0);
    ASSERT_GE(keyed, 0);
    ASSERT_GE(photo, 0);
    ASSERT_EQ(GetGraphRecord(glass)->draw.count, 1);
    ASSERT_EQ(GetGraphRecord(keyed)->draw.count, 1);

    std::vector<std::uint32_t> want(static_cast<std::size_t>(W) * H, 0x000040);
    const auto mix = [](std::uint32_t s, std::uint32_t d, std::uint32_t a) {
        std::uint32_t out = 0;
        for (int shift : {16, 8, 0})
            out |= ((s >> shift & 0xFF) * a + (d >> shift & 0xFF) * (255 - a) + 127) / 255 << shift;
        return out;
    };
    // the graph's texels point-sampled over (x1, y1)-(x2, y2); keyed and
    // alpha texels blend over what is there
    const auto place = [&](int g, int x1, int y1, int x2, int y2, bool blend) {
        const std::vector<std::uint32_t> t = texels(g);
        const GRAPHREC* r = GetGraphRecord(g);
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) {
                const std::uint32_t texel = t[static_cast<std::size_t>(sampled(y, y1, y2, r->height)) * r->width +
                                              sampled(x, x1, x2, r->width)];
                std::uint32_t& d = want[static_cast<std::size_t>(y) * W + x];
                d = blend ? mix(texel & 0xFFFFFF, d, texel >> 24) : texel & 0xFFFFFF;
            }
    };
    const auto box = [&](int x1, int y1, int x2, int y2, std::uint32_t rgb, std::uint32_t alpha) {
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) {
                std::uint32_t& d = want[static_cast<std::size_t>(y) * W + x];
                d = mix(rgb, d, alpha);
            }
    };

    graphics.background[0] = graphics.background[1] = 0;
    graphics.background[2] = 0x40;
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(DrawGraphStretched(20, 20, 100, 80, glass, 1), 0);
    place(glass, 20, 20, 100, 80, true);
    ASSERT_EQ(DrawGraphStretched(120, 20, 184, 52, keyed, 1), 0);
    place(keyed, 120, 20, 184, 52, true);
    ASSERT_EQ(DrawGraphAt(200, 20, photo, 0), 0);
    place(photo, 200, 20, 200 + jo.width, 20 + jo.height, false);
    ASSERT_EQ(DrawFilledBox(10, 100, 60, 140, PackScreenColor(255, 128, 0)), 0);
    box(10, 100, 60, 140, 0xFF8000, 255);
    SetBlendModeParam(1, 100);
    ASSERT_EQ(DrawFilledBox(40, 60, 140, 120, PackScreenColor(0, 200, 255)), 0);
    box(40, 60, 140, 120, 0x00C8FF, 100);
    SetBlendModeParam(0, 255);
    ASSERT_EQ(FlipDrawScreen(), 0);

    const hl::presented_frame& f = hl::frame();
    ASSERT_EQ(f.width, W);
    ASSERT_EQ(f.height, H);
    std::vector<std::uint32_t> got(want.size());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            std::uint32_t v;
            std::memcpy(&v, f.pixels.data() + static_cast<std::size_t>(y) * f.pitch + x * 4, 4);
            got[static_cast<std::size_t>(y) * W + x] = v & 0xFFFFFF;
        }
    EXPECT_EQ(compare(got, want, W), 0);
    if (const char* to = std::getenv("ZENTIL_FRAME_PNG")) hl::dump_frame_png(std::wstring(to, to + std::strlen(to)));
}

}  // namespace
