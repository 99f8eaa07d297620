// Graphs on the recording device: the texture slot a body takes, its tiles,
// the creation of its textures and their failures, draw tiles, release and
// re-creation, and images transferred into the textures (read back through
// texture memory), draw-able bodies and DXT data.
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "device_fixture.hpp"
#include "dxt_files.hpp"
#include "image_files.hpp"
#include "library_files.hpp"
#include "media/pixels/convert.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/graph_files.hpp"
#include "media/graphics/loaders/loader.hpp"
#include "media/pixels/pixfmt.hpp"
#include "media/sound/internal.hpp"
#include "media/sound/movie.hpp"
#include "media/sound/theora.hpp"
#include "media/sound/yuv.hpp"
#include "support/theora_writer.hpp"

namespace {

using graphics_test::bmp24;

namespace hl = platform::headless;
namespace dev = platform::device;
using graphics_test::bytes;
using media::gfx::graphics;
using media::gfx::settings;

class TextureGraph : public graphics_test::device_fixture {
protected:
    void TearDown() override
    {
        settings = kept_;
        device_fixture::TearDown();
    }

    // Graphics started again on a screen of the bits, configure run first
    // (device answers are read at the device's creation).
    void restart(int bits, const std::function<void()>& configure = {})
    {
        ShutdownGraphics();
        // a window's screen takes the desktop's depth
        hl::set_adapter_format(bits == 16 ? dev::R5G6B5 : dev::format_unknown);
        if (configure) configure();
        media::gfx::screen_mode = {800, 600, bits, 60};
        ASSERT_EQ(StartGraphics(), 0);
        ASSERT_EQ(graphics.d3d_in_use, 1);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
        FlushVertexBatch();
        hl::clear_device_transcript();
    }

    static int make(int width, int height, int alpha = 0, int mipmaps = -1)
    {
        const int g = AllocGraphHandle();
        return SetUpGraph(g, width, height, alpha, 0, 0, mipmaps) < 0 ? -1 : g;
    }
    static GRAPHTEX& body(int g) { return *GetGraphRecord(g)->body; }
    static const TEXTILE& tile(int g, int i) { return body(g).tiles[i]; }
    static const DRAWTILE* draw_tiles(int g) { return GetGraphRecord(g)->draw.tiles; }
    // The transcript names ("#n") the lines starting with prefix gave what they made, in order.
    static std::vector<std::string> made(const std::vector<std::string>& lines, const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(l.rfind('#')));
        return out;
    }

    // The bytes of a texture level's rectangle, row after row (rows of
    // blocks for DXT: pass the block row's bytes and the block rows).
    static bytes read_level(dev::resource texture, int level, int row_bytes, int rows,
                            const platform::rect* area = nullptr)
    {
        dev::locked_rect lr;
        bytes out;
        if (dev::lock_texture(texture, level, area, dev::lock_readonly, lr) < 0) return out;
        for (int y = 0; y < rows; ++y) {
            const auto* row = static_cast<const unsigned char*>(lr.bits) + static_cast<long>(y) * lr.pitch;
            out.insert(out.end(), row, row + row_bytes);
        }
        dev::unlock_texture(texture, level);
        return out;
    }
    // One texel of level 0 (bytes 2 or 4).
    static std::uint32_t texel(dev::resource texture, int x, int y, int bytes = 4)
    {
        const platform::rect one{x, y, x + 1, y + 1};
        const graphics_test::bytes b = read_level(texture, 0, bytes, 1, &one);
        std::uint32_t v = 0;
        if (b.empty()) return 0xDEADBEEF;
        std::memcpy(&v, b.data(), static_cast<std::size_t>(bytes));
        return v;
    }

    // A 32-bit image without alpha whose pixel (x, y) is colour(x, y).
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
    // Colours that are never the transparent black.
    static std::uint32_t noise(int x, int y)
    {
        return ((static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u) & 0xFFFFFF) | 1;
    }

    // The image's rectangle converted as the transfer converts it into the
    // body's texture format: width x bytes per row, rows one after another.
    static bytes converted(int g, IMGBUF& img, const RECT& r, IMGBUF* alpha = nullptr)
    {
        const GRAPHTEX& b = body(g);
        const PIXFMT* f = GetD3DFormatImageFormat(graphics.formats.slot[b.format_slot]);
        const int w = r.right - r.left, h = r.bottom - r.top, pitch = w * f->pixel_bytes;
        bytes out(static_cast<std::size_t>(pitch) * h);
        ConvertPixelRect(out.data(), pitch, f, img.pixels, img.pitch, &img.format, alpha ? alpha->pixels : nullptr,
                         alpha ? alpha->pitch : 0, alpha ? &alpha->format : nullptr, 0, 0, &r, 0,
                         f->alpha_mask != 0 && alpha == nullptr ? 1 : 0, b.transparent, 0, 0, 0, 0, 0);
        return out;
    }
    // The texture's texels over the tile's used area, rows one after another.
    static bytes texels(int g, int i)
    {
        const TEXTILE& t = tile(g, i);
        const int bpp = GetD3DFormatImageFormat(graphics.formats.slot[body(g).format_slot])->pixel_bytes;
        const platform::rect used{0, 0, t.used_width, t.used_height};
        return read_level(t.texture, 0, t.used_width * bpp, t.used_height, &used);
    }
    // The columns [x0, x0 + w) of rows of a buffer of row_bytes each.
    static bytes columns(const bytes& b, int row_bytes, int x0, int w, int bpp)
    {
        bytes out;
        for (std::size_t at = 0; at < b.size(); at += static_cast<std::size_t>(row_bytes))
            out.insert(out.end(), b.begin() + static_cast<long>(at) + x0 * bpp,
                       b.begin() + static_cast<long>(at) + (x0 + w) * bpp);
        return out;
    }

    bool logged(const std::string& text) const { return read().find(text) != std::string::npos; }

    void write(const std::string& name, const bytes& data) const
    {
        std::ofstream out(dir_.at(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }

    // An 8 x 8 DXT5 DDS file of four levels (four, one, one and one
    // blocks), each byte its own index.
    static bytes dxt5_file()
    {
        graphics_test::dds_spec s;
        s.width = 8, s.height = 8, s.mipmaps = 4;
        s.flags |= 0x20000;
        s.caps |= 0x400008;
        s.pf_flags = 4;
        s.fourcc = graphics_test::fourcc("DXT5");
        for (int i = 0; i < 112; ++i) s.data.push_back(static_cast<unsigned char>(i * 7 + 3));
        return graphics_test::dds_file(s);
    }
    static void offer_dxt()
    {
        for (dev::format f : {dev::DXT1, dev::DXT2, dev::DXT3, dev::DXT4, dev::DXT5})
            hl::set_device_format_support(f, 0, true);
    }

    media::gfx::GFXSETTINGS kept_ = settings;
};

// The slot follows the image's needs and the settings; the depth is 32 with
// alpha, else the screen's; the texture is made in the slot's format and pool.
TEST_F(TextureGraph, SlotsFollowAlphaTransparencyBlendAndDrawableSettings)
{
    struct row {
        const char* name;
        int bits, alpha, transparent, blend, drawable, drawable_alpha;
        int slot, depth, body_alpha, transparent_format;
        const char* texture;  // the CreateTexture line's arguments
    };
    const row rows[] = {
        {"transparent colour, 32-bit screen", 32, 0, 1, 0, 0, 0, 5, 32, 0, 1, "64 64 1 0x0 21 1"},
        {"no transparent colour", 32, 0, 0, 0, 0, 0, 1, 32, 0, 0, "64 64 1 0x0 22 1"},
        {"alpha", 32, 1, 1, 0, 0, 0, 3, 32, 1, 0, "64 64 1 0x0 21 1"},
        // the blend image's alpha comes after the image's own alpha cleared the transparent format
        {"blend image", 32, 0, 1, 1, 0, 0, 3, 32, 1, 1, "64 64 1 0x0 21 1"},
        {"draw-able", 32, 0, 1, 0, 1, 0, 12, 32, 0, 0, "64 64 1 0x1 22 0"},
        {"draw-able with alpha", 32, 0, 1, 0, 1, 1, 13, 32, 1, 0, "64 64 1 0x1 21 0"},
        {"transparent colour, 16-bit screen", 16, 0, 1, 0, 0, 0, 4, 16, 0, 1, "64 64 1 0x0 25 1"},
        {"no transparent colour, 16-bit screen", 16, 0, 0, 0, 0, 0, 0, 16, 0, 0, "64 64 1 0x0 23 1"},
        {"alpha, 16-bit screen", 16, 1, 1, 0, 0, 0, 3, 32, 1, 0, "64 64 1 0x0 21 1"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (media::gfx::screen_mode.bits != r.bits) restart(r.bits);
        settings.use_transparent_color = r.transparent;
        settings.graph_blend_image = r.blend;
        settings.graph_drawable = r.drawable;
        settings.drawable_graph_alpha = r.drawable_alpha;
        hl::clear_device_transcript();
        const int g = make(64, 64, r.alpha);
        settings = kept_;
        ASSERT_GE(g, 0);
        const GRAPHTEX& b = body(g);
        EXPECT_EQ(b.uses_textures, 1);
        EXPECT_EQ(b.format_slot, r.slot);
        EXPECT_EQ(b.depth, r.depth);
        EXPECT_EQ(b.has_alpha, r.body_alpha);
        EXPECT_EQ(b.drawable, r.drawable);
        EXPECT_EQ(b.transparent_format, r.transparent_format);
        EXPECT_EQ(b.tile_count, 1);
        const std::vector<std::string> lines = calls();
        EXPECT_EQ(count_prefix(lines, "CreateTexture " + std::string(r.texture) + " #"), 1);
        // a draw-able texture is filled black, a managed one zeroed through a lock
        EXPECT_EQ(count_prefix(lines, "ColorFill"), r.drawable);
        EXPECT_EQ(count_prefix(lines, "LockRect"), 1 - r.drawable);
        DeleteGraphHandle(g);
    }
}

// Tiles run row by row at the sums of the pieces before them, their used
// sizes cut at the image; draw-able and blend bodies take one texture; a
// square-only device cuts a tile into squares appended at the end.
TEST_F(TextureGraph, TilesCoverTheImageInPowerOfTwoTextures)
{
    struct expected_tile {
        int x, y, texture_width, texture_height, used_width, used_height;
    };
    struct row {
        const char* name;
        int width, height, drawable, blend;
        bool square_only;
        std::vector<expected_tile> tiles;
    };
    const row rows[] = {
        {"800 x 600",
         800,
         600,
         0,
         0,
         false,
         {{0, 0, 512, 1024, 512, 600}, {512, 0, 256, 1024, 256, 600}, {768, 0, 32, 1024, 32, 600}}},
        {"draw-able", 800, 600, 1, 0, false, {{0, 0, 1024, 1024, 800, 600}}},
        {"blend image", 800, 600, 0, 1, false, {{0, 0, 1024, 1024, 800, 600}}},
        {"small", 5, 300, 0, 0, false, {{0, 0, 8, 512, 5, 300}}},
        {"a column of five",
         40,
         1700,
         0,
         0,
         false,
         {{0, 0, 64, 1024, 40, 1024},
          {0, 1024, 64, 512, 40, 512},
          {0, 1536, 64, 128, 40, 128},
          {0, 1664, 64, 32, 40, 32},
          {0, 1696, 64, 8, 40, 4}}},
        {"square-only",
         512,
         100,
         0,
         0,
         true,
         {{0, 0, 128, 128, 128, 100},
          {128, 0, 128, 128, 128, 100},
          {256, 0, 128, 128, 128, 100},
          {384, 0, 128, 128, 128, 100}}},
        {"square-only, squares past the image left out",
         300,
         100,
         0,
         0,
         true,
         {{0, 0, 128, 128, 128, 100}, {128, 0, 128, 128, 128, 100}, {256, 0, 128, 128, 44, 100}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (graphics.caps.square_only != r.square_only)
            restart(32, [&] {
                dev::caps c;
                c.max_texture_width = c.max_texture_height = 2048;
                c.blend_op = true;
                c.square_only = r.square_only;
                hl::set_device_caps(c);
            });
        settings.graph_drawable = r.drawable;
        settings.graph_blend_image = r.blend;
        hl::clear_device_transcript();
        const int g = make(r.width, r.height);
        settings = kept_;
        ASSERT_GE(g, 0);
        ASSERT_EQ(body(g).tile_count, static_cast<int>(r.tiles.size()));
        for (std::size_t i = 0; i < r.tiles.size(); ++i) {
            SCOPED_TRACE(i);
            const TEXTILE& t = tile(g, static_cast<int>(i));
            const expected_tile& e = r.tiles[i];
            EXPECT_EQ(t.x, e.x);
            EXPECT_EQ(t.y, e.y);
            EXPECT_EQ(t.texture_width, e.texture_width);
            EXPECT_EQ(t.texture_height, e.texture_height);
            EXPECT_EQ(t.used_width, e.used_width);
            EXPECT_EQ(t.used_height, e.used_height);
            ASSERT_NE(t.texture, dev::resource::none);
            const dev::resource_desc* d = dev::describe(t.texture);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->width, e.texture_width);
            EXPECT_EQ(d->height, e.texture_height);
        }
        EXPECT_EQ(count_prefix(calls(), "CreateTexture"), static_cast<int>(r.tiles.size()));
        DeleteGraphHandle(g);
    }
}

// Each failure of the textures' creation logs its line, deletes the graph
// and gives back every block and every device resource.
TEST_F(TextureGraph, FailedTextureCreationDeletesTheGraphAndKeepsNothing)
{
    struct row {
        const char* name;
        int width, height;
        std::function<void()> fault;
        const char* message;
    };
    const row rows[] = {
        {"slot without a format", 800, 600, [] { graphics.formats.slot[5] = 0; },
         "指定のフォーマットで作成できるテクスチャフォーマットがありませんでした"},
        {"second texture refused", 800, 600, [] { hl::fail_device_call(hl::device_op::create_texture, 2); },
         "テクスチャの作成に失敗しました"},
        {"second level surface refused", 800, 600, [] { hl::fail_device_call(hl::device_op::get_surface_level, 2); },
         "テクスチャのサーフェスアドレスの取得に失敗しました"},
        // a size that covers no texel: its texture is made, then no draw tile overlaps it
        {"no width", 0, 10, [] {}, "テクスチャ描画情報の作成に失敗しました"},
        {"negative height", 10, -300, [] {}, "テクスチャ描画情報の作成に失敗しました"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::int32_t kept_slot = graphics.formats.slot[5];
        const int resources = dev::live_resources();
        const int blocks = media::core::alloc_state.count;
        const std::size_t before = read().size();
        r.fault();
        const int g = AllocGraphHandle();
        EXPECT_EQ(SetUpGraph(g, r.width, r.height, 0, 0, 0, -1), -1);
        graphics.formats.slot[5] = kept_slot;
        EXPECT_EQ(IsGraphHandleValid(g), 0);
        EXPECT_NE(read().find(r.message, before), std::string::npos);
        EXPECT_EQ(dev::live_resources(), resources);
        EXPECT_EQ(media::core::alloc_state.count, blocks);
    }
}

// New textures hold nothing from before: managed levels are zeroed to the
// end of their pitch, the rows halving; draw-able ones are filled with 0.
TEST_F(TextureGraph, NewTexturesAreEmpty)
{
    const int g = make(16, 16, 0, 3);
    ASSERT_GE(g, 0);
    const dev::resource t = tile(g, 0).texture;
    ASSERT_EQ(dev::level_count(t), 3);
    for (int level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        dev::locked_rect lr;
        ASSERT_EQ(dev::lock_texture(t, level, nullptr, dev::lock_readonly, lr), 0);
        const int rows = 16 >> level;
        const auto* p = static_cast<const unsigned char*>(lr.bits);
        EXPECT_EQ(std::count(p, p + static_cast<long>(lr.pitch) * rows, 0), static_cast<long>(lr.pitch) * rows);
        dev::unlock_texture(t, level);
    }
    settings.graph_drawable = 1;
    hl::clear_device_transcript();
    const int d = make(40, 30);
    ASSERT_GE(d, 0);
    const std::vector<std::string> lines = calls();
    ASSERT_EQ(made(lines, "GetSurfaceLevel").size(), 1u);
    EXPECT_TRUE(has(lines, "ColorFill " + made(lines, "GetSurfaceLevel")[0] + " (0,0,64,32) 0x0"))
        << ::testing::PrintToString(lines);
}

// Draw tiles: one per tile the graph's rectangle overlaps, with its place in
// the graph and the tile, texture coordinates and the diagonal's corner flags.
TEST_F(TextureGraph, DrawTilesFollowTheGraphsRectangleOverTheTiles)
{
    const int small = make(64, 16);
    const int wide = make(800, 600);
    const int long_row = make(1700, 8);
    ASSERT_GE(small, 0);
    ASSERT_GE(wide, 0);
    ASSERT_GE(long_row, 0);
    struct expected_draw_tile {
        int x, y, tile_x, tile_y, width, height, tile;
    };
    struct row {
        const char* name;
        int source, x, y, width, height;
        std::vector<expected_draw_tile> tiles;
    };
    const row rows[] = {
        {"inside one tile", small, 30, 0, 50, 10, {{0, 0, 30, 0, 34, 10, 0}}},
        {"across two tile borders",
         wide,
         500,
         10,
         300,
         20,
         {{0, 0, 500, 10, 12, 20, 0}, {12, 0, 0, 10, 256, 20, 1}, {268, 0, 0, 10, 32, 20, 2}}},
        {"the whole of five tiles",
         long_row,
         0,
         0,
         1700,
         8,
         {{0, 0, 0, 0, 1024, 8, 0},
          {1024, 0, 0, 0, 512, 8, 1},
          {1536, 0, 0, 0, 128, 8, 2},
          {1664, 0, 0, 0, 32, 8, 3},
          {1696, 0, 0, 0, 4, 8, 4}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const int g = DeriveGraph(r.x, r.y, r.width, r.height, r.source);
        ASSERT_GE(g, 0);
        const GRAPHREC& rec = *GetGraphRecord(g);
        ASSERT_EQ(rec.draw.count, static_cast<int>(r.tiles.size()));
        for (std::size_t i = 0; i < r.tiles.size(); ++i) {
            SCOPED_TRACE(i);
            const DRAWTILE& d = draw_tiles(g)[i];
            const expected_draw_tile& e = r.tiles[i];
            EXPECT_EQ(d.x, e.x);
            EXPECT_EQ(d.y, e.y);
            EXPECT_EQ(d.tile_x, e.tile_x);
            EXPECT_EQ(d.tile_y, e.tile_y);
            EXPECT_EQ(d.width, e.width);
            EXPECT_EQ(d.height, e.height);
            EXPECT_EQ(d.tile, &body(r.source).tiles[e.tile]);
        }
        DeleteGraphHandle(g);
    }
    // the literal row: u from 30 / 64 to 1, v from 0 to 10 / 16, the corner
    // below the diagonal flagged 0
    const int g = DeriveGraph(30, 0, 50, 10, small);
    const DRAWTILE& d = draw_tiles(g)[0];
    const float want[4][4] = {
        {0, 0, 30.0f / 64, 0}, {34, 0, 1, 0}, {0, 10, 30.0f / 64, 10.0f / 16}, {34, 10, 1, 10.0f / 16}};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(d.corners[c][k], want[c][k]) << c << " " << k;
    EXPECT_EQ(std::vector<int>(d.corner_flags, d.corner_flags + 4), (std::vector<int>{1, 1, 1, 0}));

    // a rectangle overlapping no tile makes no graph
    const int blocks = media::core::alloc_state.count;
    EXPECT_EQ(DeriveGraph(0, 0, 0, 10, small), -1);
    EXPECT_TRUE(logged("テクスチャ描画情報の作成に失敗しました"));
    EXPECT_EQ(media::core::alloc_state.count, blocks);

    // a derived graph keeps the body's textures after its source goes; the
    // last deletion releases them
    const int resources = dev::live_resources();
    const int derived = DeriveGraph(0, 0, 100, 100, wide);
    DeleteGraphHandle(wide);
    EXPECT_EQ(dev::live_resources(), resources);
    EXPECT_EQ(IsGraphHandleValid(derived), 1);
    DeleteGraphHandle(derived);
    EXPECT_EQ(dev::live_resources(), resources - 6);
}

// Around a device re-creation every body gets new, empty textures (a shared
// body once); handles and draw tiles stay as they were.
TEST_F(TextureGraph, ReleasedTexturesComeBackNewAndEmpty)
{
    // the default font's cache graph holds textures of its own: not counted here
    media::gfx::delete_all_fonts();
    const int resources = dev::live_resources();
    const int wide = make(800, 600);
    const int small = make(64, 64);
    const int derived = DeriveGraph(500, 10, 300, 20, wide);
    ASSERT_GE(derived, 0);
    IMGBUF img = image(64, 64, noise);
    const RECT whole{0, 0, 64, 64};
    ASSERT_EQ(TransferImageToGraphRect(small, &whole, 0, 0, &img, nullptr, 0, 1, 0), 0);
    auto draw_bytes = [&](int g) {
        const GRAPHREC& r = *GetGraphRecord(g);
        const auto* p = reinterpret_cast<const unsigned char*>(r.draw.tiles);
        return bytes(p, p + sizeof(DRAWTILE) * static_cast<std::size_t>(r.draw.count));
    };
    const bytes before[3] = {draw_bytes(wide), draw_bytes(small), draw_bytes(derived)};
    const dev::resource old = tile(small, 0).texture;

    EXPECT_EQ(ReleaseAllGraphTextures(), 0);
    EXPECT_EQ(dev::live_resources(), resources);
    for (int g : {wide, small})
        for (int i = 0; i < body(g).tile_count; ++i) {
            EXPECT_EQ(tile(g, i).texture, dev::resource::none);
            EXPECT_EQ(tile(g, i).surface, dev::resource::none);
        }
    hl::clear_device_transcript();
    EXPECT_EQ(RecreateAllGraphTextures(), 0);
    EXPECT_EQ(count_prefix(calls(), "CreateTexture"), 4);
    EXPECT_EQ(dev::live_resources(), resources + 8);
    EXPECT_NE(tile(small, 0).texture, old);
    EXPECT_EQ(texel(tile(small, 0).texture, 5, 7), 0u);
    EXPECT_EQ(draw_bytes(wide), before[0]);
    EXPECT_EQ(draw_bytes(small), before[1]);
    EXPECT_EQ(draw_bytes(derived), before[2]);
    for (int g : {wide, small, derived}) EXPECT_EQ(IsGraphHandleValid(g), 1);
    ReleaseImageBuffer(&img);
}

// Pixels into textures: the transparent colour (black) becomes alpha 0
// where the texture has alpha, every other pixel opaque.
TEST_F(TextureGraph, TransferredImagesTurnTheTransparentColourIntoAlpha)
{
    const std::uint32_t colours[4] = {0x000000, 0x102030, 0xFFFFFF, 0x000001};
    IMGBUF img = image(4, 1, [&](int x, int) { return colours[x]; });
    const int g = MakeGraphFromImage(&img, nullptr, 0, 0, 0);
    ASSERT_GE(g, 0);
    ASSERT_EQ(graphics.formats.slot[body(g).format_slot], dev::A8R8G8B8);
    const std::uint32_t want32[4] = {0x00000000, 0xFF102030, 0xFFFFFFFF, 0xFF000001};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(texel(tile(g, 0).texture, x, 0), want32[x]) << x;

    // the 16-bit screen's alpha-test slot: one alpha bit
    restart(16);
    const int h = MakeGraphFromImage(&img, nullptr, 0, 0, 0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(body(h).format_slot, 4);
    ASSERT_EQ(graphics.formats.slot[4], dev::A1R5G5B5);
    const bytes reference = converted(h, img, RECT{0, 0, 4, 1});
    for (int x = 0; x < 4; ++x) {
        const std::uint32_t v = texel(tile(h, 0).texture, x, 0, 2);
        EXPECT_EQ(v >> 15, x == 0 ? 0u : 1u) << x;
        EXPECT_EQ(v, static_cast<std::uint32_t>(reference[2 * x] | reference[2 * x + 1] << 8)) << x;
    }
    EXPECT_EQ(texel(tile(h, 0).texture, 2, 0, 2), 0xFFFFu);
    ReleaseImageBuffer(&img);
}

TEST_F(TextureGraph, AnAlphaCompanionGivesTheAlphaFromItsRed)
{
    write("pic.bmp", bmp24({{0x102030, 0x405060, 0x000000}}));
    write("pic_a.bmp", bmp24({{0x800000, 0xFF0000, 0x20FFFF}}));
    const int g = LoadGraphFile("pic.bmp", 0);
    ASSERT_GE(g, 0);
    EXPECT_EQ(body(g).format_slot, 3);
    const dev::resource t = tile(g, 0).texture;
    EXPECT_EQ(texel(t, 0, 0), 0x80102030u);
    EXPECT_EQ(texel(t, 1, 0), 0xFF405060u);
    EXPECT_EQ(texel(t, 2, 0), 0x20000000u);
}

// A graph over three tiles gets three pieces, each converted apart; an
// empty source gives 0 and a source past the image -1, neither writing; a
// failed lock gives -1 after the pieces before it.
TEST_F(TextureGraph, TransfersGoPieceByPieceIntoTheTilesTheyCover)
{
    IMGBUF img = image(800, 4, noise);
    hl::clear_device_transcript();
    const int g = MakeGraphFromImage(&img, nullptr, 0, 0, 0);
    ASSERT_GE(g, 0);
    ASSERT_EQ(body(g).tile_count, 3);
    // three zeroing locks at creation, three pieces
    const std::vector<std::string> lines = calls();
    EXPECT_EQ(count_prefix(lines, "LockRect"), 6);
    const std::vector<std::string> textures = made(lines, "CreateTexture");
    ASSERT_EQ(textures.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(has(lines, "LockRect " + textures[static_cast<std::size_t>(i)] + " 0 (0,0," +
                                   std::to_string(tile(g, i).used_width) + ",4) 0x0"))
            << i;
    const bytes whole = converted(g, img, RECT{0, 0, 800, 4});
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(texels(g, i), columns(whole, 800 * 4, tile(g, i).x, tile(g, i).used_width, 4));
    }

    // a piece at a place of the graph: only the rectangle changes
    IMGBUF other = image(800, 4, [](int, int) { return 0x123456u; });
    const RECT part{0, 1, 30, 3};
    ASSERT_EQ(TransferImageToGraphRect(g, &part, 500, 1, &other, nullptr, 0, 1, 0), 0);
    EXPECT_EQ(texel(tile(g, 0).texture, 499, 1), 0xFF000000u | noise(499, 1));
    EXPECT_EQ(texel(tile(g, 0).texture, 511, 2), 0xFF123456u);
    EXPECT_EQ(texel(tile(g, 1).texture, 17, 1), 0xFF123456u);
    EXPECT_EQ(texel(tile(g, 1).texture, 18, 1), 0xFF000000u | noise(530, 1));
    EXPECT_EQ(texel(tile(g, 1).texture, 17, 3), 0xFF000000u | noise(529, 3));

    hl::clear_device_transcript();
    const RECT empty{5, 0, 5, 4};
    EXPECT_EQ(TransferImageToGraphRect(g, &empty, 0, 0, &other, nullptr, 0, 1, 0), 0);
    const RECT past{790, 0, 801, 4};
    EXPECT_EQ(TransferImageToGraphRect(g, &past, 0, 0, &other, nullptr, 0, 1, 0), -1);
    const RECT above{0, -1, 10, 2};
    EXPECT_EQ(TransferImageToGraphRect(g, &above, 0, 0, &other, nullptr, 0, 1, 0), -1);
    EXPECT_EQ(count_prefix(calls(), "LockRect"), 0);

    hl::fail_device_call(hl::device_op::lock_rect, 2);
    EXPECT_EQ(TransferImageToGraph(nullptr, &other, nullptr, 0, 0, g, 0), -1);
    EXPECT_TRUE(logged("テクスチャのロックに失敗しました"));
    EXPECT_EQ(texel(tile(g, 0).texture, 3, 3), 0xFF123456u);
    EXPECT_EQ(texel(tile(g, 1).texture, 100, 0), 0xFF000000u | noise(612, 0));
    EXPECT_EQ(texel(tile(g, 2).texture, 3, 0), 0xFF000000u | noise(771, 0));
    ReleaseImageBuffer(&img);
    ReleaseImageBuffer(&other);
}

// A draw-able body: one staging surface locked with DISCARD and filled from
// the source rectangle's origin, one update per piece, then released.
TEST_F(TextureGraph, DrawableBodiesReceivePixelsThroughAStagingSurface)
{
    settings.graph_drawable = 1;
    const int g = MakeGraphOfSize(40, 30);
    settings = kept_;
    ASSERT_GE(g, 0);
    ASSERT_EQ(made(calls(), "GetSurfaceLevel").size(), 1u);
    const std::string surface = made(calls(), "GetSurfaceLevel")[0];
    IMGBUF img = image(40, 30, noise);
    const int resources = dev::live_resources();
    hl::clear_device_transcript();
    const RECT part{3, 2, 23, 12};
    ASSERT_EQ(TransferImageToGraphRect(g, &part, 5, 4, &img, nullptr, 0, 1, 0), 0);
    std::vector<std::string> lines = calls();
    const int first = find(lines, "CreateOffscreenPlainSurface");
    ASSERT_GE(first, 0);
    lines.erase(lines.begin(), lines.begin() + first);
    ASSERT_EQ(lines.size(), 5u);
    const std::string staging = lines[0].substr(lines[0].rfind('#'));
    EXPECT_EQ(lines[0], "CreateOffscreenPlainSurface 20 10 22 2 " + staging);
    EXPECT_EQ(lines[1], "LockRect " + staging + " 0 (0,0,20,10) 0x2000");
    EXPECT_EQ(lines[2], "UnlockRect " + staging + " 0");
    EXPECT_EQ(lines[3], "UpdateSurface " + staging + " (0,0,20,10) " + surface + " 5 4");
    EXPECT_EQ(lines[4], "Release " + staging);
    EXPECT_EQ(dev::live_resources(), resources);

    // the render target read back: the source rectangle at (5, 4), black around it
    dev::resource copy = dev::resource::none;
    ASSERT_EQ(dev::create_offscreen_plain_surface(64, 32, dev::X8R8G8B8, dev::pool_system_memory, copy), 0);
    ASSERT_EQ(dev::get_render_target_data(tile(g, 0).surface, copy), 0);
    dev::locked_rect lr;
    ASSERT_EQ(dev::lock_surface(copy, nullptr, dev::lock_readonly, lr), 0);
    auto at = [&](int x, int y) {
        std::uint32_t v;
        std::memcpy(&v, static_cast<const unsigned char*>(lr.bits) + static_cast<long>(y) * lr.pitch + x * 4, 4);
        return v & 0xFFFFFF;
    };
    for (const auto& p : std::vector<std::pair<int, int>>{{0, 0}, {19, 9}, {7, 3}})
        EXPECT_EQ(at(5 + p.first, 4 + p.second), noise(3 + p.first, 2 + p.second)) << p.first << " " << p.second;
    EXPECT_EQ(at(4, 4), 0u);
    EXPECT_EQ(at(25, 14), 0u);
    dev::unlock_surface(copy);
    dev::release(copy);

    struct row {
        const char* name;
        hl::device_op op;
        const char* message;
    };
    const row rows[] = {
        {"staging surface refused", hl::device_op::create_offscreen_plain_surface,
         "画像転送用のシステムメモリテクスチャの作成に失敗しました"},
        {"update refused", hl::device_op::update_surface, "描画可能テクスチャへの画像の転送に失敗しました"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::size_t before = read().size();
        hl::fail_device_call(r.op, 1);
        EXPECT_EQ(TransferImageToGraphRect(g, &part, 0, 0, &img, nullptr, 0, 1, 0), -1);
        EXPECT_NE(read().find(r.message, before), std::string::npos);
        EXPECT_EQ(dev::live_resources(), resources);
    }
    ReleaseImageBuffer(&img);
}

// With DXT offered a DXT5 DDS is copied block for block into every level,
// row by row past the device's padded pitch; plain pixels are refused by a
// DXT texture, which stays zeroed; a failed level lock keeps the levels before.
TEST_F(TextureGraph, DxtDataGoesIntoDxtTexturesAsItIs)
{
    restart(32, offer_dxt);
    write("pic.dds", dxt5_file());
    const bytes file = dxt5_file();
    const bytes data(file.end() - 112, file.end());
    const int g = LoadGraphFile("pic.dds", 0);
    ASSERT_GE(g, 0);
    ASSERT_EQ(body(g).format_slot, 10);
    const dev::resource t = tile(g, 0).texture;
    ASSERT_EQ(dev::level_count(t), 4);
    EXPECT_EQ(read_level(t, 0, 32, 2), bytes(data.begin(), data.begin() + 64));
    for (int level = 1; level < 4; ++level)
        EXPECT_EQ(read_level(t, level, 16, 1), bytes(data.begin() + 48 + 16 * level, data.begin() + 64 + 16 * level))
            << level;

    // a plain image into a DXT texture: refused, the call gives 0, the texture keeps its zeros
    IMGBUF dxt{};
    ASSERT_EQ(LoadImageBuffer("pic.dds", nullptr, 0, 0, 0, 0, &dxt, nullptr, nullptr), 0);
    const int empty = MakeGraphForImage(&dxt, nullptr);
    ASSERT_GE(empty, 0);
    IMGBUF plain = image(8, 8, noise);
    EXPECT_EQ(TransferImageToGraph(nullptr, &plain, nullptr, 0, 0, empty, 0), 0);
    EXPECT_TRUE(logged("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません"));
    EXPECT_EQ(read_level(tile(empty, 0).texture, 0, 32, 2), bytes(64, 0));

    // a lock failing at level 1: level 0 written, -1
    hl::fail_device_call(hl::device_op::lock_rect, 2);
    EXPECT_EQ(TransferImageToGraph(nullptr, &dxt, nullptr, 0, 0, empty, 0), -1);
    EXPECT_TRUE(logged("ミップマップテクスチャのロックに失敗しました"));
    EXPECT_EQ(read_level(tile(empty, 0).texture, 0, 32, 2), bytes(data.begin(), data.begin() + 64));
    EXPECT_EQ(read_level(tile(empty, 0).texture, 1, 16, 1), bytes(16, 0));

    // an image claiming more levels than its block holds: -1, nothing read or written
    IMGBUF short_chain = dxt;
    short_chain.pixels = ManagedAlloc(64, "texture_graph_test.cpp", __LINE__);
    std::memcpy(short_chain.pixels, data.data(), 64);
    const int lying = MakeGraphForImage(&short_chain, nullptr);
    ASSERT_GE(lying, 0);
    hl::clear_device_transcript();
    EXPECT_EQ(TransferImageToGraph(nullptr, &short_chain, nullptr, 0, 0, lying, 0), -1);
    EXPECT_EQ(count_prefix(calls(), "LockRect"), 0);
    ReleaseImageBuffer(&short_chain);
    ReleaseImageBuffer(&dxt);
    ReleaseImageBuffer(&plain);
}

// Without DXT the same file is decoded and converted into the stand-in
// format; the texture's further levels are made from the decoded level.
TEST_F(TextureGraph, DxtDataWithoutDxtTexturesIsDecoded)
{
    write("pic.dds", dxt5_file());
    const int g = LoadGraphFile("pic.dds", 0);
    ASSERT_GE(g, 0);
    ASSERT_EQ(graphics.formats.slot[10], dev::A8R8G8B8);
    const dev::resource t = tile(g, 0).texture;
    ASSERT_EQ(dev::level_count(t), 4);
    IMGBUF decoded{};
    ASSERT_EQ(LoadImageBuffer("pic.dds", nullptr, 0, 0, 0, 0, &decoded, nullptr, nullptr), 0);
    ASSERT_EQ(DecodeDxtImage(&decoded), 0);
    RecomputeUnusedBits(&decoded.format);
    const bytes level0 = read_level(t, 0, 32, 8);
    EXPECT_EQ(level0, converted(g, decoded, RECT{0, 0, 8, 8}));
    // each level the half of the one before
    bytes previous = level0;
    for (int level = 1; level < 4; ++level) {
        SCOPED_TRACE(level);
        const int side = 8 >> level;
        bytes half(static_cast<std::size_t>(side) * side * 4);
        ASSERT_EQ(HalfScaleImage(GetD3DFormatImageFormat(dev::A8R8G8B8), half.data(), side * 4, previous.data(),
                                 side * 8, 0, 0, 0, 0, side * 2, side * 2),
                  0);
        const bytes got = read_level(t, level, side * 4, side);
        EXPECT_EQ(got, half);
        previous = got;
    }
    ReleaseImageBuffer(&decoded);
}

// DXT pictures whose sides are no multiples of 4, with their mipmaps, in
// textures padded to powers of two: with DXT offered their blocks fill each
// level's top-left blocks as they are; without, the texture holds the
// decoded picture.
TEST_F(TextureGraph, DxtPicturesOfAnySizeBecomeTheirTextures)
{
    const struct {
        int width, height;
    } sizes[] = {{6, 8}, {5, 5}, {1, 1}, {13, 7}};
    for (const bool offered : {false, true}) {
        if (offered) restart(32, offer_dxt);
        std::uint32_t seed = 7;
        for (const auto& size : sizes)
            for (int kind : {1, 3, 5}) {
                SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " DXT" +
                             std::to_string(kind) + (offered ? " offered" : " decoded"));
                const std::vector<graphics_test::dxt_level> chain =
                    graphics_test::dxt_chain(kind, size.width, size.height, seed++);
                write("pic.dds", graphics_test::dxt_dds_file(kind, chain));
                const std::size_t log_before = read().size();
                const int g = LoadGraphFile("pic.dds", 0);
                ASSERT_GE(g, 0);
                EXPECT_EQ(read().size(), log_before) << read().substr(log_before);
                ASSERT_EQ(body(g).tile_count, 1);
                const dev::resource t = tile(g, 0).texture;
                if (offered) {
                    ASSERT_EQ(graphics.formats.slot[body(g).format_slot], graphics.formats.slot[5 + kind]);
                    ASSERT_EQ(dev::level_count(t), static_cast<int>(chain.size()));
                    const int block = kind == 1 ? 8 : 16;
                    for (std::size_t l = 0; l < chain.size(); ++l) {
                        SCOPED_TRACE(l);
                        const int columns = (chain[l].width + 3) / 4, rows = (chain[l].height + 3) / 4;
                        EXPECT_EQ(read_level(t, static_cast<int>(l), columns * block, rows), chain[l].blocks);
                    }
                } else {
                    IMGBUF picture{};
                    ASSERT_EQ(CreateARGB8ImageBuffer(size.width, size.height, &picture), 0);
                    for (int y = 0; y < size.height; ++y)
                        std::memcpy(static_cast<unsigned char*>(picture.pixels) + static_cast<long>(y) * picture.pitch,
                                    chain[0].argb.data() + static_cast<std::size_t>(y) * size.width,
                                    static_cast<std::size_t>(size.width) * 4);
                    EXPECT_EQ(texels(g, 0), converted(g, picture, RECT{0, 0, size.width, size.height}));
                    ReleaseImageBuffer(&picture);
                }
                DeleteGraphHandle(g);
            }
    }
}

// An image's own levels go into the texture's level by level and row by row
// with both pitches, converted between their formats.
TEST_F(TextureGraph, AnImagesOwnLevelsAreConvertedLevelByLevel)
{
    graphics_test::dds_spec s;
    s.width = 8, s.height = 8, s.mipmaps = 4;
    s.flags |= 0x20000;
    s.caps |= 0x400008;
    s.bit_count = 16;
    s.masks[0] = 0xF800, s.masks[1] = 0x07E0, s.masks[2] = 0x001F, s.masks[3] = 0;
    const int level_bytes[4] = {128, 32, 8, 2};
    for (int i = 0; i < 170; ++i) s.data.push_back(static_cast<unsigned char>(i * 13 + 5));
    write("levels.dds", graphics_test::dds_file(s));
    const int g = LoadGraphFile("levels.dds", 0);
    ASSERT_GE(g, 0);
    ASSERT_EQ(graphics.formats.slot[body(g).format_slot], dev::A8R8G8B8);
    const dev::resource t = tile(g, 0).texture;
    ASSERT_EQ(dev::level_count(t), 4);
    PIXFMT rgb565{};
    InitFormatFromMasks(&rgb565, 16, 0xF800, 0x07E0, 0x001F, 0);
    const PIXFMT* argb = GetD3DFormatImageFormat(dev::A8R8G8B8);
    std::size_t at = 0;
    for (int level = 0; level < 4; ++level) {
        SCOPED_TRACE(level);
        const int side = 8 >> level;
        bytes want(static_cast<std::size_t>(side) * side * 4);
        const RECT whole{0, 0, side, side};
        ASSERT_EQ(ConvertPixelRect(want.data(), side * 4, argb, s.data.data() + at, 16 >> level, &rgb565, nullptr, 0,
                                   nullptr, 0, 0, &whole, 0, 1, 0, 0, 0, 0, 0, 0),
                  0);
        EXPECT_EQ(read_level(t, level, side * 4, side), want);
        at += static_cast<std::size_t>(level_bytes[level]);
    }
}

// Plain pictures of any size with their mipmaps, in textures padded to
// powers of two: each texture level holds its level's picture, converted
// into the texture's format.
TEST_F(TextureGraph, PlainPicturesOfAnySizeBecomeTheirTexturesAtEveryLevel)
{
    const struct {
        int bits, width, height;
    } sizes[] = {{32, 6, 5}, {32, 5, 5},  {32, 1, 1}, {32, 13, 7}, {32, 8, 8},
                 {16, 6, 5}, {16, 13, 7}, {24, 5, 5}, {24, 13, 7}};
    std::uint32_t seed = 3;
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " " + std::to_string(size.bits) +
                     "-bit");
        const int pixel_bytes = size.bits / 8;
        const graphics_test::dds_spec spec = graphics_test::plain_dds_spec(size.bits);
        const std::vector<graphics_test::plain_level> chain =
            graphics_test::plain_chain(pixel_bytes, size.width, size.height, seed++);
        write("plain.dds", graphics_test::plain_dds_file(spec, chain));
        const std::size_t log_before = read().size();
        const int g = LoadGraphFile("plain.dds", 0);
        ASSERT_GE(g, 0);
        EXPECT_EQ(read().size(), log_before) << read().substr(log_before);
        ASSERT_EQ(body(g).tile_count, 1);
        const dev::resource t = tile(g, 0).texture;
        ASSERT_EQ(dev::level_count(t), static_cast<int>(chain.size()));
        PIXFMT format{};
        InitFormatFromMasks(&format, size.bits, spec.masks[0], spec.masks[1], spec.masks[2], spec.masks[3]);
        const int texel_bytes = GetD3DFormatImageFormat(graphics.formats.slot[body(g).format_slot])->pixel_bytes;
        for (std::size_t l = 0; l < chain.size(); ++l) {
            SCOPED_TRACE(l);
            const graphics_test::plain_level& level = chain[l];
            bytes pixels = level.pixels;
            IMGBUF picture{};
            picture.format = format;
            picture.width = level.width, picture.height = level.height;
            picture.pitch = level.width * pixel_bytes;
            picture.pixels = pixels.data();
            const platform::rect area{0, 0, level.width, level.height};
            EXPECT_EQ(read_level(t, static_cast<int>(l), level.width * texel_bytes, level.height, &area),
                      converted(g, picture, RECT{0, 0, level.width, level.height}));
        }
        DeleteGraphHandle(g);
    }
}

// Levels made here from one image level are written at the piece's
// rectangle scaled to each level, rounded outward, each the half of the one
// before.
TEST_F(TextureGraph, LevelsMadeFromOneLevelLockThePieceScaledOutward)
{
    const int g = make(16, 16, 0, 3);
    ASSERT_GE(g, 0);
    IMGBUF img = image(16, 16, noise);
    const dev::resource t = tile(g, 0).texture;
    hl::clear_device_transcript();
    const RECT part{0, 0, 6, 6};
    ASSERT_EQ(TransferImageToGraphRect(g, &part, 3, 3, &img, nullptr, 0, 1, 0), 0);
    std::vector<std::string> locks;
    for (const std::string& c : calls())
        if (c.rfind("LockRect ", 0) == 0) locks.push_back(c);
    ASSERT_FALSE(locks.empty());
    const std::string texture = locks[0].substr(9, locks[0].find(' ', 9) - 9);
    EXPECT_EQ(locks, (std::vector<std::string>{"LockRect " + texture + " 0 (3,3,9,9) 0x0",
                                               "LockRect " + texture + " 1 (1,1,5,5) 0x0",
                                               "LockRect " + texture + " 2 (0,0,3,3) 0x0"}));
    // level 1's first texel: the average of the piece's top-left two by two
    const bytes level0 = read_level(t, 0, 64, 16);
    bytes half(4);
    ASSERT_EQ(
        HalfScaleImage(GetD3DFormatImageFormat(dev::A8R8G8B8), half.data(), 4, level0.data(), 64, 0, 0, 3, 3, 2, 2), 0);
    const platform::rect one{1, 1, 2, 2};
    EXPECT_EQ(read_level(t, 1, 4, 1, &one), half);
    ReleaseImageBuffer(&img);
}

// Every loader's fixture on the device road: the textures hold the image's
// pixels converted into the texture format.
TEST_F(TextureGraph, EveryLoaderFixtureBecomesTexturesOfItsConvertedPixels)
{
    for (const graphics_test::named_file& row : graphics_test::loader_fixtures()) {
        SCOPED_TRACE(row.name);
        write(row.name, row.file);
        const int g = LoadGraphFile(row.name, 0);
        ASSERT_GE(g, 0);
        IMGBUF loaded{};
        ASSERT_EQ(LoadImageBuffer(row.name, nullptr, 0, 0, 0, 0, &loaded, nullptr, nullptr), 0);
        ASSERT_EQ(DecodeDxtImage(&loaded), 0);
        RecomputeUnusedBits(&loaded.format);
        ASSERT_EQ(body(g).tile_count, 1);
        EXPECT_EQ(texels(g, 0), converted(g, loaded, RECT{0, 0, loaded.width, loaded.height}));
        ReleaseImageBuffer(&loaded);
        DeleteGraphHandle(g);
    }
    // literal texels: the 24-bit bitmap with its black transparent
    const int g = LoadGraphFile("pic24.bmp", 0);
    EXPECT_EQ(texel(tile(g, 0).texture, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(texel(tile(g, 0).texture, 1, 0), 0x00000000u);
    EXPECT_EQ(texel(tile(g, 0).texture, 2, 1), 0xFFFFFFFFu);
}

}  // namespace

namespace {

// A movie's graph on the device (a draw-able body): its frames go into its
// render target as they come, without the transparent colour's conversion.
TEST_F(TextureGraph, AMovieGraphTakesEachNewFrameIntoItsTextures)
{
    BuildYuvToRgbTables();  // the sound start builds them; graphics alone here
    std::ofstream("m.ogv", std::ios::binary) << support::write_theora_movie();
    const int graph = LoadGraphFile("m.ogv", 0);
    ASSERT_NE(graph, -1);
    GRAPHREC* record = GetGraphRecord(graph);
    ASSERT_EQ(record->body->uses_textures, 1);
    MOVIEDATA* m = GetMovieData(record->movie);
    ASSERT_NE(m, nullptr);
    // texels of the render target whose colour is not the frame's
    const auto mismatches = [&] {
        dev::resource copy = dev::resource::none;
        if (dev::create_offscreen_plain_surface(64, 64, dev::X8R8G8B8, dev::pool_system_memory, copy) != 0) return -1;
        dev::locked_rect lr;
        int wrong = -1;
        if (dev::get_render_target_data(tile(graph, 0).surface, copy) == 0 &&
            dev::lock_surface(copy, nullptr, dev::lock_readonly, lr) == 0) {
            const IMGBUF* frame = m->current_image;
            wrong = 0;
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) {
                    std::uint32_t want = 0, got = 0;
                    std::memcpy(
                        &want,
                        static_cast<const std::uint8_t*>(frame->pixels) + static_cast<long>(y) * frame->pitch + x * 4,
                        4);
                    std::memcpy(&got,
                                static_cast<const std::uint8_t*>(lr.bits) + static_cast<long>(y) * lr.pitch + x * 4, 4);
                    wrong += (got & 0xFFFFFFu) != (want & 0xFFFFFFu);
                }
            dev::unlock_surface(copy);
        }
        dev::release(copy);
        return wrong;
    };
    // frame 0 at the first update, though the open converted it already
    UpdateMovieFrame(record->movie, 0);
    EXPECT_EQ(mismatches(), 0);
    const std::uint32_t first = static_cast<const std::uint32_t*>(m->current_image->pixels)[20 * 64 + 20];

    // resumed, frame 6 at 750 ms
    const std::uint32_t t0 = platform::milliseconds();
    m->wanted = 1;
    ResumeDeactivatedMovies();
    hl::set_clock(t0 + 750);
    UpdateMovieFrame(record->movie, 0);
    EXPECT_EQ(GetTheoraCurrentFrame(m->decoder), 6);
    EXPECT_NE(static_cast<const std::uint32_t*>(m->current_image->pixels)[20 * 64 + 20], first);
    EXPECT_EQ(mismatches(), 0);
    DeleteGraphHandle(graph);
}

}  // namespace
