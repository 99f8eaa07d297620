// Texture-cached fonts on the device road: the cache geometry, the cache
// graph and the base image, the glyph writes of every font type read back
// from the base image and the cache texture, glyphs drawn horizontally,
// vertically and scaled on the reference device, mode 3's invert passes, a
// lost cache graph, the failures, and the installed font in a whole frame.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device_fixture.hpp"
#include "media/core/internal.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/font.hpp"
#include "media/graphics/formats.hpp"
#include "media/graphics/glyph.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/present.hpp"
#include "media/graphics/settings.hpp"
#include "media/graphics/string_draw.hpp"
#include "platform/font/font.hpp"

namespace {

namespace dev = platform::device;
namespace hl = platform::headless;
using media::gfx::draw_state;
using media::gfx::graphics;
using platform::font::fake_glyph;

// Single-byte characters 10 wide, double-byte ones 20, height 20, ascent 16.
platform::font::fake_settings fake_setup(int double_advance = 20)
{
    platform::font::fake_settings s;
    s.height = 20;
    s.ascent = 16;
    s.single_advance = 10;
    s.double_advance = double_advance;
    return s;
}

class TextureFonts : public graphics_test::device_fixture {
public:
    TextureFonts() { mode_ = hl::device_mode::reference; }

protected:
    static constexpr int W = 800, H = 600;

    void SetUp() override
    {
        device_fixture::SetUp();
        // the graph draws ask for the running layer
        media::core::window_state.started = 1;
        platform::font::install_fake(fake_setup());
        graph_count_ = live_graphs();
    }
    void TearDown() override
    {
        media::gfx::delete_all_fonts();
        platform::font::remove_fake();
        media::core::window_state.started = 0;
        device_fixture::TearDown();
    }

    static int live_graphs()
    {
        int n = 0;
        for (int slot = 0; slot < media::gfx::graphs.high_water(); ++slot)
            n += media::gfx::graphs.handle_at(slot) != -1 ? 1 : 0;
        return n;
    }

    static void set_glyphs(const std::vector<std::pair<wchar_t, fake_glyph>>& glyphs, int double_advance = 20)
    {
        platform::font::fake_settings s = fake_setup(double_advance);
        s.glyphs = glyphs;
        platform::font::install_fake(s);
    }

    static int make(int type, int edge = -1) { return CreateFontToHandle(nullptr, -1, -1, type, -1, edge, 0); }

    // The base image's pixel at (x, y).
    static std::uint32_t base(const FONTREC* f, int x, int y)
    {
        const IMGBUF& b = f->base_image;
        return media::pix::load_pixel(
            static_cast<const unsigned char*>(b.pixels) + static_cast<long>(y) * b.pitch + x * b.format.pixel_bytes,
            b.format.pixel_bytes);
    }

    // The texels of the graph's first texture, as the device format holds
    // them (2 or 4 bytes), rows of the texture's width.
    static std::vector<std::uint32_t> texels(int graph, int& pitch)
    {
        const GRAPHREC* r = GetGraphRecord(graph);
        const TEXTILE& t = r->body->tiles[0];
        const int bytes = graphics.formats.slot[r->body->format_slot] == dev::A8R8G8B8 ? 4 : 2;
        pitch = t.texture_width;
        std::vector<std::uint32_t> out(static_cast<std::size_t>(t.texture_width) * t.texture_height);
        dev::locked_rect lr;
        if (dev::lock_texture(t.texture, 0, nullptr, dev::lock_readonly, lr) != 0) return {};
        for (int y = 0; y < t.texture_height; ++y)
            for (int x = 0; x < t.texture_width; ++x)
                out[static_cast<std::size_t>(y) * pitch + x] = media::pix::load_pixel(
                    static_cast<const unsigned char*>(lr.bits) + static_cast<long>(y) * lr.pitch + x * bytes, bytes);
        dev::unlock_texture(t.texture, 0);
        return out;
    }

    // The back buffer (0xRRGGBB) after the pending vertices are drawn.
    static std::vector<std::uint32_t> screen()
    {
        FlushVertexBatch();
        std::vector<std::uint32_t> out(static_cast<std::size_t>(W) * H, 0xDEADBEEF);
        dev::locked_rect lr;
        if (dev::lock_surface(graphics.back_buffer, nullptr, dev::lock_readonly, lr) != 0) return out;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                std::uint32_t v;
                std::memcpy(&v, static_cast<const unsigned char*>(lr.bits) + static_cast<long>(y) * lr.pitch + x * 4,
                            4);
                out[static_cast<std::size_t>(y) * W + x] = v & 0xFFFFFF;
            }
        dev::unlock_surface(graphics.back_buffer);
        return out;
    }
    static std::uint32_t at(const std::vector<std::uint32_t>& s, int x, int y)
    {
        return s[static_cast<std::size_t>(y) * W + x];
    }
    // Pixels that are not the background, as (x, y, colour).
    struct lit_pixel {
        int x, y;
        std::uint32_t rgb;
        bool operator==(const lit_pixel& o) const { return x == o.x && y == o.y && rgb == o.rgb; }
    };
    static std::vector<lit_pixel> lit(const std::vector<std::uint32_t>& s, std::uint32_t background = 0)
    {
        std::vector<lit_pixel> out;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (at(s, x, y) != background) out.push_back({x, y, at(s, x, y)});
        return out;
    }
    static std::string describe(const std::vector<lit_pixel>& v)
    {
        std::string out;
        for (const lit_pixel& p : v)
            out += std::to_string(p.x) + "," + std::to_string(p.y) + ":" + std::to_string(p.rgb >> 16 & 0xFF) + " ";
        return out;
    }

    int graph_count_ = 0;
};

TEST_F(TextureFonts, CacheGeometryOnTheDevice)
{
    const struct {
        int type, edge, double_advance, height, ascent, single;
        int cell_size, width, height_px, per_column, cells;
    } rows[] = {
        {0, -1, 20, 20, 16, 10, 24, 512, 512, 21, 441},
        {2, -1, 198, 20, 16, 10, 200, 1024, 512, 2, 10},  // 4 cells at 512: the width doubles
        {0, -1, 6, 8, 6, 4, 8, 512, 512, 64, 2024},       // 4,096 cut to 2,024
        {1, 2, 20, 20, 16, 10, 32, 512, 512, 16, 256},
        {1, -11, 20, 20, 16, 10, 24, 512, 512, 21, 441},  // an edge below 0 adds nothing
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cell_size);
        platform::font::fake_settings s = fake_setup(row.double_advance);
        s.height = row.height;
        s.ascent = row.ascent;
        s.single_advance = row.single;
        platform::font::install_fake(s);
        const int h = make(row.type, row.edge);
        const FONTREC* f = GetFontRecord(h);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->texture_cache, 1);
        EXPECT_EQ(f->memory_cache, nullptr);
        EXPECT_EQ(f->cell_size, row.cell_size);
        EXPECT_EQ(f->cache_width, row.width);
        EXPECT_EQ(f->cache_height, row.height_px);
        EXPECT_EQ(f->cells_per_column, row.per_column);
        EXPECT_EQ(f->cell_count, row.cells);
        EXPECT_EQ(f->cells[row.cells].slot, -1);
        const bool edge = (f->type & 1) != 0;
        const int graph_width = edge ? 2 * row.width : row.width;
        int gw = 0, gh = 0;
        ASSERT_EQ(QueryGraphSize(f->cache_graph, &gw, &gh), 0);
        EXPECT_EQ(gw, graph_width);
        EXPECT_EQ(gh, row.height_px);
        if (edge) {
            const GRAPHREC* e = GetGraphRecord(f->edge_graph);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->body, GetGraphRecord(f->cache_graph)->body);
            EXPECT_EQ(e->x, row.width);
            EXPECT_EQ(e->width, row.width);
            EXPECT_EQ(e->height, row.height_px);
        } else {
            EXPECT_EQ(f->edge_graph, -1);
        }
        EXPECT_EQ(f->base_image.width, graph_width);
        EXPECT_EQ(f->base_image.height, row.height_px);
        EXPECT_EQ(f->base_image.pitch, 2 * graph_width);
        DeleteFontHandle(h);
        EXPECT_EQ(live_graphs(), graph_count_);
    }
}

TEST_F(TextureFonts, TheCacheGraphAndTheBaseImageAsMade)
{
    SetMadeGraphAlpha(1);
    SetUseTransparentColor(0);
    SetGraphColorDepth(32);
    const int device_choice = IsDeviceRenderingChosen();
    for (const int type : {0, 2}) {
        SCOPED_TRACE(type);
        const int h = make(type);
        const FONTREC* f = GetFontRecord(h);
        ASSERT_NE(f, nullptr);
        const GRAPHREC* g = GetGraphRecord(f->cache_graph);
        ASSERT_NE(g, nullptr);
        const bool aa = type == 2;
        EXPECT_EQ(g->body->has_alpha, aa ? 1 : 0);
        EXPECT_EQ(g->body->transparent_format, aa ? 0 : 1);
        EXPECT_EQ(g->body->depth, 16);
        EXPECT_EQ(g->body->format_slot, aa ? 2 : 4);
        EXPECT_EQ(g->body->drawable, 0);
        EXPECT_EQ(g->lost_flag, &f->cache_graph_lost);
        EXPECT_EQ(f->cache_graph_lost, 0);
        // the three graph settings and the rendering choice are as they were
        EXPECT_EQ(GetMadeGraphAlpha(), 1);
        EXPECT_EQ(GetUseTransparentColor(), 0);
        EXPECT_EQ(GetGraphColorDepth(), 32);
        EXPECT_EQ(IsDeviceRenderingChosen(), device_choice);
        // the base image in the slot's memory format, zeroed
        const PIXFMT* want = GetTextureFormatFor(aa, !aa, 0, 0);
        EXPECT_EQ(std::memcmp(&f->base_image.format, want, sizeof(PIXFMT)), 0);
        EXPECT_EQ(f->base_image.format.alpha_mask, aa ? 0xF000u : 0x8000u);
        const auto* p = static_cast<const unsigned char*>(f->base_image.pixels);
        EXPECT_TRUE(
            std::all_of(p, p + f->base_image.pitch * f->base_image.height, [](unsigned char c) { return c == 0; }));
        // the white fill leaves a texture that is no render target as made: zeroed
        int pitch = 0;
        const std::vector<std::uint32_t> t = texels(f->cache_graph, pitch);
        ASSERT_FALSE(t.empty());
        EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](std::uint32_t v) { return v == 0; }));
        DeleteFontHandle(h);
    }
    SetMadeGraphAlpha(0);
    SetUseTransparentColor(1);
    SetGraphColorDepth(0);
}

// White type-0 and type-2 text over black on the reference device, the glyph
// 'A' of 3 x 2 pixels at origin (2, 10): its box starts 2 right of the pen
// and 16 - 10 = 6 below the line's top.
TEST_F(TextureFonts, HorizontalGlyphsLandAtTheirPlace)
{
    set_glyphs({{L'A', fake_glyph{3, 2, 2, 10, {16, 0, 16, 0, 8, 16}}}});
    const std::uint32_t white = PackScreenColor(255, 255, 255);
    for (const int type : {0, 2}) {
        SCOPED_TRACE(type);
        const int h = make(type);
        fill_back(0);
        ASSERT_EQ(DrawStringWithFont(10, 10, "AA", white, h, 0, 0), 0);
        const std::vector<lit_pixel> got = lit(screen());
        // level 8 is alpha 7 of 15 in the 4-bit texture: 7 x 17 = 119 over black
        const std::uint32_t half = type == 2 ? 0x777777 : 0xFFFFFF;
        std::vector<lit_pixel> want;
        for (const int pen : {0, 10}) {
            const int x = 10 + pen + 2, y = 16;
            want.push_back({x, y, 0xFFFFFF});
            want.push_back({x + 2, y, 0xFFFFFF});
            want.push_back({x + 1, y + 1, half});
            want.push_back({x + 2, y + 1, 0xFFFFFF});
        }
        std::sort(want.begin(), want.end(),
                  [](const lit_pixel& a, const lit_pixel& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        EXPECT_EQ(describe(got), describe(want));
        EXPECT_TRUE(got == want);
        DeleteFontHandle(h);
    }
}

TEST_F(TextureFonts, ColoursBrightAndBlendStateAroundTheDraw)
{
    set_glyphs({{L'A', fake_glyph{3, 2, 2, 10, {16, 16, 16, 16, 16, 16}}}});
    const int h = make(0);
    const int blend = MakeGraphOfSize(64, 64);
    ASSERT_GT(blend, 0);
    ASSERT_EQ(SetBlendGraph(blend, 10, 20), 0);
    SetDrawBright(255, 128, 0);
    fill_back(0);
    ASSERT_EQ(DrawStringWithFont(0, 0, "A", PackScreenColor(200, 100, 255), h, 0, 0), 0);
    // the text colour scaled by the draw bright
    EXPECT_EQ(at(screen(), 2, 6), static_cast<std::uint32_t>(200 << 16 | (100 * 128 / 255) << 8 | 0));
    EXPECT_EQ(draw_state.blend_graph, blend);
    EXPECT_EQ(draw_state.blend_border, 10);
    EXPECT_EQ(draw_state.blend_range, 20);
    EXPECT_EQ(draw_state.draw_bright & 0xFFFFFF, 0xFF8000u);
    SetBlendGraph(-1, 0, 0);
    SetDrawBright(255, 255, 255);
    DeleteGraphHandle(blend);
    DeleteFontHandle(h);
}


// The base image after one glyph of each type, and the same pixels on the
// cache texture: 'A' is 3 x 2 at origin (2, 10) in the first cell, whose
// glyph origin is (1, 1); edge types start it at (1 + e, 1 + e).
TEST_F(TextureFonts, GlyphWritesOfEveryTypeReadBackFromTheBaseImage)
{
    set_glyphs({{L'A', fake_glyph{3, 2, 2, 10, {16, 0, 16, 0, 8, 16}}},
                {L'B', fake_glyph{1, 1, 0, 16, {16}}},
                {L'C', fake_glyph{3, 1, 0, 16, {8, 0, 8}}}});
    const auto cell = [](const FONTREC* f, int fx, int fy, int w, int h) {
        std::vector<std::uint32_t> out;
        for (int y = fy; y < fy + h; ++y)
            for (int x = fx; x < fx + w; ++x) out.push_back(base(f, x, y));
        return out;
    };
    using v = std::vector<std::uint32_t>;
    {
        // type 0: set bits opaque white, clear bits transparent white; the rest of the cell 0
        const int h = make(0);
        const FONTREC* f = GetFontRecord(h);
        ASSERT_NE(RenderGlyphsToCache(h, 1, reinterpret_cast<const unsigned char*>("A\0\0")), nullptr);
        EXPECT_EQ(cell(f, 0, 0, 5, 4), (v{0, 0,      0,      0,      0,  //
                                          0, 0xFFFF, 0x7FFF, 0xFFFF, 0,  //
                                          0, 0x7FFF, 0xFFFF, 0xFFFF, 0,  //
                                          0, 0,      0,      0,      0}));
        DeleteFontHandle(h);
    }
    {
        // type 2: level L as (L << 12) - 1 in 4:4:4:4, level 0 transparent white
        const int h = make(2);
        const FONTREC* f = GetFontRecord(h);
        ASSERT_NE(RenderGlyphsToCache(h, 1, reinterpret_cast<const unsigned char*>("A\0\0")), nullptr);
        EXPECT_EQ(cell(f, 1, 1, 4, 3), (v{0xFFFF, 0x0FFF, 0xFFFF, 0,  //
                                          0x0FFF, 0x7FFF, 0xFFFF, 0,  //
                                          0, 0, 0, 0}));
        // the cell square went to the texture as it is
        int pitch = 0;
        const std::vector<std::uint32_t> t = texels(f->cache_graph, pitch);
        for (int y = 0; y < 26; ++y)
            for (int x = 0; x < 26; ++x)
                ASSERT_EQ(t[static_cast<std::size_t>(y) * pitch + x], base(f, x, y)) << x << "," << y;
        DeleteFontHandle(h);
    }
    {
        // type 1: the glyph opaque in the left half, its outline opaque in the right half
        const int h = make(1, 1);
        const FONTREC* f = GetFontRecord(h);
        ASSERT_NE(RenderGlyphsToCache(h, 1, reinterpret_cast<const unsigned char*>("B\0\0")), nullptr);
        const int cw = f->cache_width;
        EXPECT_EQ(cell(f, 1, 1, 3, 3), (v{0, 0, 0, 0, 0xFFFF, 0, 0, 0, 0}));
        EXPECT_EQ(cell(f, cw + 1, 1, 3, 3), (v{0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0}));
        int pitch = 0;
        const std::vector<std::uint32_t> t = texels(f->cache_graph, pitch);
        EXPECT_EQ(t[static_cast<std::size_t>(1) * pitch + cw + 2], 0xFFFFu);
        EXPECT_EQ(t[static_cast<std::size_t>(2) * pitch + 2], 0xFFFFu);
        DeleteFontHandle(h);
    }
    {
        // type 3: level 16 makes its outline 16; 8 over 0 gives 8, 8 over 8 gives 12
        const int h = make(3, 1);
        const FONTREC* f = GetFontRecord(h);
        const int cw = f->cache_width;
        ASSERT_NE(RenderGlyphsToCache(h, 1, reinterpret_cast<const unsigned char*>("B\0\0")), nullptr);
        EXPECT_EQ(cell(f, 1, 1, 3, 3), (v{0x0FFF, 0x0FFF, 0x0FFF, 0x0FFF, 0xFFFF, 0x0FFF, 0x0FFF, 0x0FFF, 0x0FFF}));
        EXPECT_EQ(cell(f, cw + 1, 1, 3, 3),
                  (v{0x0FFF, 0xFFFF, 0x0FFF, 0xFFFF, 0x0FFF, 0xFFFF, 0x0FFF, 0xFFFF, 0x0FFF}));
        ASSERT_NE(RenderGlyphsToCache(h, 1, reinterpret_cast<const unsigned char*>("C\0\0")), nullptr);
        const int y = f->cell_size + 1;  // the second cell lies below the first
        EXPECT_EQ(cell(f, 1, y + 1, 5, 1), (v{0x0FFF, 0x7FFF, 0x0FFF, 0x7FFF, 0x0FFF}));
        EXPECT_EQ(cell(f, cw + 1, y + 1, 5, 1), (v{0x7FFF, 0x0FFF, 0xBFFF, 0x0FFF, 0x7FFF}));
        EXPECT_EQ(cell(f, cw + 1, y, 5, 1), (v{0x0FFF, 0x7FFF, 0x0FFF, 0x7FFF, 0x0FFF}));
        DeleteFontHandle(h);
    }
    for (const int type : {1, 3}) {
        // an edge of 0: the glyph at the glyph origin, no outline; type 3 turns
        // the 1 x 1 rectangle of both halves into pixels
        const int h = make(type, 0);
        const FONTREC* f = GetFontRecord(h);
        const int cw = f->cache_width;
        ASSERT_NE(RenderGlyphsToCache(h, 1, reinterpret_cast<const unsigned char*>("B\0\0")), nullptr);
        EXPECT_EQ(cell(f, 0, 0, 3, 3), (v{0, 0, 0, 0, 0xFFFF, 0, 0, 0, 0})) << type;
        EXPECT_EQ(cell(f, cw, 0, 3, 3), (v{0, 0, 0, 0, type == 1 ? 0u : 0x0FFFu, 0, 0, 0, 0})) << type;
        DeleteFontHandle(h);
    }
}

// Only the glyph's rectangle reaches the texture: the cell square for types
// 0 and 2, the (w + 2e) x (h + 2e) rectangle and its twin for edge types,
// cut to the image in the last column and row.
TEST_F(TextureFonts, TransfersCoverOnlyTheGlyphsRectangle)
{
    set_glyphs({{L'A', fake_glyph{3, 2, 2, 10, {16, 0, 16, 0, 8, 16}}}}, 28);
    const auto locks = [] {
        std::vector<std::string> out;
        for (const std::string& line : hl::device_call_texts())
            if (line.rfind("LockRect", 0) == 0) out.push_back(line.substr(line.find('(')));
        return out;
    };
    using l = std::vector<std::string>;
    const unsigned char* a = reinterpret_cast<const unsigned char*>("A\0\0");
    {
        const int h = make(0);  // cell size 32: 16 columns of 32 fill the 512 exactly
        FONTREC* f = GetFontRecord(h);
        ASSERT_EQ(f->cell_size, 32);
        hl::clear_device_transcript();
        RenderGlyphsToCache(h, 1, a);
        EXPECT_EQ(locks(), (l{"(1,1,33,33) 0x0"}));
        f->next_cell = f->cell_count - 1;  // the last cell: column 15, row 15
        hl::clear_device_transcript();
        RenderGlyphsToCache(h, 1, a);
        EXPECT_EQ(locks(), (l{"(481,481,512,512) 0x0"}));
        DeleteFontHandle(h);
    }
    {
        const int h = make(1, 2);  // the edge of 2: 28 + 2 + 4 raised to 40
        FONTREC* f = GetFontRecord(h);
        ASSERT_EQ(f->cell_size, 40);
        hl::clear_device_transcript();
        RenderGlyphsToCache(h, 1, a);
        // 3 + 4 by 2 + 4 at (1, 1), and at (1 + 512, 1) in the right half
        EXPECT_EQ(locks(), (l{"(1,1,8,7) 0x0", "(513,1,520,7) 0x0"}));
        // the last cell, column 11 and row 11 of 40 each: inside the image
        f->next_cell = f->cell_count - 1;
        hl::clear_device_transcript();
        RenderGlyphsToCache(h, 1, a);
        EXPECT_EQ(locks(), (l{"(441,441,448,447) 0x0", "(953,441,960,447) 0x0"}));
        DeleteFontHandle(h);
    }
}


// An edge font draws the edge colour from the edge graph, then the text
// colour from the cache graph over it.
TEST_F(TextureFonts, EdgeFontsDrawTheOutlineUnderTheText)
{
    set_glyphs({{L'B', fake_glyph{1, 1, 0, 16, {16}}}});
    const int h = make(1, 1);
    fill_back(0);
    hl::clear_device_transcript();
    ASSERT_EQ(DrawStringWithFont(10, 10, "B", PackScreenColor(255, 255, 255), h, PackScreenColor(255, 0, 0), 0), 0);
    const std::vector<lit_pixel> got = lit(screen());
    const std::vector<lit_pixel> want = {
        {11, 10, 0xFF0000}, {10, 11, 0xFF0000}, {11, 11, 0xFFFFFF}, {12, 11, 0xFF0000}, {11, 12, 0xFF0000}};
    EXPECT_EQ(describe(got), describe(want));
    EXPECT_TRUE(got == want);
    DeleteFontHandle(h);
}

// Vertical text: a 2 x 1 glyph at origin (1, 12) (y offset 4, cell height
// 20) drawn at (100, 50) lands turned into the box with right edge 100 +
// 20 - 4 = 116 and top 50 + 0 + 1 = 51: its first pixel at the box's
// top-right, the second below it.
TEST_F(TextureFonts, VerticalGlyphsTurnAQuarterTurnClockwise)
{
    set_glyphs({{L'A', fake_glyph{2, 1, 1, 12, {16, 8}}}});
    const int h = make(2);
    const FONTREC* f = GetFontRecord(h);
    ASSERT_EQ(f->cell_height, 20);
    SetDrawClipArea(0, 0, 800, 600);
    fill_back(0);
    hl::clear_device_transcript();
    ASSERT_EQ(DrawStringWithFont(100, 50, "AA", PackScreenColor(255, 255, 255), h, 0, 1), 0);
    const std::vector<lit_pixel> got = lit(screen());
    // the second glyph 10 further down
    const std::vector<lit_pixel> want = {
        {115, 51, 0xFFFFFF}, {115, 52, 0x777777}, {115, 61, 0xFFFFFF}, {115, 62, 0x777777}};
    EXPECT_EQ(describe(got), describe(want));
    // the draw area: the box widened by a pixel left and right, then the whole screen again
    const std::vector<std::string> lines = hl::device_call_texts();
    EXPECT_TRUE(has(lines, "SetScissorRect (114,51,117,53)"));
    EXPECT_TRUE(has(lines, "SetScissorRect (114,61,117,63)"));
    std::string last;
    for (const std::string& line : lines)
        if (line.rfind("SetScissorRect", 0) == 0) last = line;
    EXPECT_EQ(last, "SetScissorRect (0,0,800,600)");
    RECT area;
    GetDrawClipArea(&area);
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.right, 800);
    EXPECT_EQ(area.bottom, 600);
    // the whole cache graph as a quadrangle: the source's top-left 0.5 up and
    // left of the box's top-right corner, shifted by the cell's origin (1, 1)
    bool corner = false;
    for (const hl::device_call& call : hl::device_transcript()) {
        if (call.call.rfind("DrawPrimitiveUP", 0) != 0 || call.vertices.size() < 28) continue;
        for (std::size_t at = 0; at + 28 <= call.vertices.size(); at += 28) {
            float xy[2];
            std::memcpy(xy, call.vertices.data() + at, sizeof xy);
            corner = corner || (xy[0] == 116.0f + 1 - 0.5f && xy[1] == 51.0f - 1 - 0.5f);
        }
    }
    EXPECT_TRUE(corner);
    DeleteFontHandle(h);
}

// The scaled core: each glyph through DrawRectGraphToRect, a graph derived
// from its rectangle drawn stretched and deleted again. 'A' is 2 x 2 on its
// diagonal at origin (1, 12): at scale 2 its box starts at (100 + 2, 50 + 8).
TEST_F(TextureFonts, ScaledGlyphsShowAsBlocks)
{
    set_glyphs({{L'A', fake_glyph{2, 2, 1, 12, {16, 0, 0, 16}}}});
    const int h = make(0);
    fill_back(0);
    const int graphs = live_graphs();
    ASSERT_EQ(DrawOrMeasureString(1, 100, 50, 1, 2.0, 2.0, "A", PackScreenColor(255, 255, 255), nullptr, nullptr, 1, h,
                                  0, -1, 0, nullptr),
              20);
    EXPECT_EQ(live_graphs(), graphs);
    std::vector<lit_pixel> want;
    for (int y = 58; y < 62; ++y)
        for (int x = 102; x < 106; ++x)
            if ((x < 104) == (y < 60)) want.push_back({x, y, 0xFFFFFF});
    const std::vector<lit_pixel> got = lit(screen());
    EXPECT_EQ(describe(got), describe(want));
    EXPECT_TRUE(got == want);

    // scaled vertical text: the texture filter set for the main glyph comes back
    const int filter = GetDrawTextureFilter();
    ASSERT_EQ(DrawOrMeasureString(1, 100, 200, 1, 2.0, 2.0, "A", PackScreenColor(255, 255, 255), nullptr, nullptr, 1, h,
                                  0, -1, 1, nullptr),
              20);
    EXPECT_EQ(GetDrawTextureFilter(), filter);
    EXPECT_EQ(live_graphs(), graphs);
    DeleteFontHandle(h);
}

TEST_F(TextureFonts, DrawRectGraphToRectStretchesARectangleOfTheGraph)
{
    const int g = MakeGraphOfSize(16, 16);
    ASSERT_GT(g, 0);
    const int graphs = live_graphs();
    hl::clear_device_transcript();
    EXPECT_EQ(DrawRectGraphToRect(10.0f, 20.0f, 18.0f, 24.0f, 4, 4, 4, 2, g, 1), 0);
    EXPECT_EQ(live_graphs(), graphs);
    FlushVertexBatch();
    EXPECT_GE(count_prefix(hl::device_call_texts(), "DrawPrimitiveUP"), 1);
    DeleteGraphHandle(g);
}

// Mode 3 on a device without reverse subtraction: the invert passes around
// the string on (x, y, right of the draw area, y + size + 3); the text is
// subtracted from the screen either way.
TEST_F(TextureFonts, SubtractiveTextWithAndWithoutReverseSubtraction)
{
    set_glyphs({{L'A', fake_glyph{2, 1, 0, 16, {16, 16}}}});
    const int h = make(0);
    const int kept_op = graphics.blend_op;
    for (const int op : {1, 0}) {
        SCOPED_TRACE(op);
        graphics.blend_op = op;
        fill_back(0x808080);
        SetBlendModeParam(3, 255);
        hl::clear_device_transcript();
        ASSERT_EQ(DrawStringWithFont(10, 10, "A", PackScreenColor(0x30, 0x30, 0x30), h, 0, 0), 0);
        const std::vector<std::uint32_t> s = screen();
        SetBlendModeParam(0, 255);
        EXPECT_EQ(at(s, 10, 10), 0x505050u);
        EXPECT_EQ(at(s, 11, 10), 0x505050u);
        EXPECT_EQ(describe(lit(s, 0x808080)), "10,10:80 11,10:80 ");
        // the passes are white boxes over the affected rectangle, which
        // reaches the draw area's right edge and 16 + 3 below y
        int boxes = 0;
        for (const hl::device_call& call : hl::device_transcript()) {
            if (call.call.rfind("DrawPrimitiveUP", 0) != 0) continue;
            float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
            const std::size_t stride = std::stoul(call.call.substr(call.call.rfind(' ') + 1));
            for (std::size_t at = 0; at + 8 <= call.vertices.size(); at += stride) {
                float xy[2];
                std::memcpy(xy, call.vertices.data() + at, sizeof xy);
                for (int i = 0; i < 2; ++i) {
                    lo[i] = std::min(lo[i], xy[i]);
                    hi[i] = std::max(hi[i], xy[i]);
                }
            }
            boxes += hi[0] >= 799.0f ? 1 : 0;
            if (hi[0] >= 799.0f) {
                EXPECT_TRUE(lo[0] == 10.0f && lo[1] == 10.0f && hi[0] == 800.0f && hi[1] == 29.0f)
                    << lo[0] << " " << lo[1] << " " << hi[0] << " " << hi[1];
            }
        }
        EXPECT_EQ(boxes, op == 0 ? 2 : 0);
    }
    graphics.blend_op = kept_op;

    // the front screen with the draw area wholly left of x: nothing at all
    ASSERT_EQ(SelectDrawTarget(-4), 0);
    SetDrawClipArea(0, 0, 100, 100);
    ResetFontCache(h);
    hl::clear_device_transcript();
    EXPECT_EQ(DrawStringWithFont(100, 10, "A", PackScreenColor(255, 255, 255), h, 0, 0), 0);
    EXPECT_EQ(GetFontRecord(h)->index['A'].cached, 0);
    EXPECT_EQ(count_prefix(hl::device_call_texts(), "DrawPrimitiveUP"), 0);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    DeleteFontHandle(h);
}

TEST_F(TextureFonts, ALostCacheGraphIsMadeAgainAndDeletingFreesEverything)
{
    set_glyphs({{L'A', fake_glyph{2, 1, 0, 16, {16, 16}}}});
    const int blocks = media::core::alloc_state.count;
    const int resources = dev::live_resources();
    for (const int type : {0, 3}) {
        SCOPED_TRACE(type);
        const int h = make(type, 1);
        FONTREC* f = GetFontRecord(h);
        ASSERT_EQ(f->texture_cache, 1);
        ASSERT_EQ(DrawStringWithFont(10, 10, "A", PackScreenColor(255, 255, 255), h, 0, 0), 0);
        const int old = f->cache_graph;
        // deleted behind the font's back, as a device loss does
        ASSERT_EQ(DeleteGraphHandle(old), 0);
        EXPECT_EQ(f->cache_graph_lost, 1);
        fill_back(0);
        ASSERT_EQ(DrawStringWithFont(10, 10, "A", PackScreenColor(255, 255, 255), h, 0, 0), 0);
        EXPECT_EQ(f->cache_graph_lost, 0);
        EXPECT_NE(f->cache_graph, old);
        EXPECT_EQ(IsGraphHandleValid(f->cache_graph), 1);
        EXPECT_EQ(at(screen(), 10 + (type & 1), 10 + (type & 1)), 0xFFFFFFu);
        // the old edge graph went with the new pair: one or two graphs
        EXPECT_EQ(live_graphs(), graph_count_ + ((type & 1) != 0 ? 2 : 1));
        ASSERT_EQ(DeleteFontHandle(h), 0);
        EXPECT_EQ(live_graphs(), graph_count_);
        EXPECT_EQ(media::core::alloc_state.count, blocks);
        EXPECT_EQ(dev::live_resources(), resources);
    }
}

TEST_F(TextureFonts, FailuresFallBackOrLeaveNothing)
{
    set_glyphs({{L'A', fake_glyph{2, 1, 0, 16, {16, 16}}}});
    const int texture_font = make(0);
    const int width = MeasureStringWithFont("AAA", -1, texture_font, 0);
    const int blocks = media::core::alloc_state.count;
    const int resources = dev::live_resources();
    const int graphs = live_graphs();

    // the cache graph's texture cannot be made: the font goes on in memory mode
    hl::fail_device_call(hl::device_op::create_texture, 1);
    const int h = make(0);
    ASSERT_GE(h, 0);
    const FONTREC* f = GetFontRecord(h);
    EXPECT_NE(read().find("テクスチャ文字キャッシュの作成に失敗しました\r\n"), std::string::npos);
    EXPECT_EQ(f->texture_cache, 0);
    EXPECT_EQ(f->cache_graph, -1);
    EXPECT_EQ(f->base_image.pixels, nullptr);
    EXPECT_NE(f->memory_cache, nullptr);
    EXPECT_EQ(f->cell_count, 568);
    EXPECT_EQ(live_graphs(), graphs);
    EXPECT_EQ(MeasureStringWithFont("AAA", -1, h, 0), width);
    // on the device road it draws nothing: it has no image to draw into
    fill_back(0);
    hl::clear_device_transcript();
    EXPECT_EQ(DrawStringWithFont(10, 10, "AAA", PackScreenColor(255, 255, 255), h, 0, 0), 0);
    EXPECT_TRUE(lit(screen()).empty());
    DeleteFontHandle(h);
    EXPECT_EQ(media::core::alloc_state.count, blocks);
    EXPECT_EQ(dev::live_resources(), resources);

    // the base image cannot be had: -1 with nothing left. It is the
    // creation's last block, so every request before it passes
    const std::uint16_t serial = media::core::alloc_state.serial;
    DeleteFontHandle(make(0));
    const int requests = static_cast<std::uint16_t>(media::core::alloc_state.serial - serial);
    media::core::fail_heap_requests_after(requests - 1, 1);
    EXPECT_EQ(make(0), -1);
    media::core::fail_heap_requests_after(0, 0);
    EXPECT_NE(read().find("文字キャッシュ基本イメージ用のメモリの確保に失敗しました\r\n"), std::string::npos);
    EXPECT_EQ(media::core::alloc_state.count, blocks);
    EXPECT_EQ(dev::live_resources(), resources);
    EXPECT_EQ(live_graphs(), graphs);
    DeleteFontHandle(texture_font);
}

// Glyphs larger than their cell, in the last cell, write only inside the
// cell and the image; an empty bitmap is kept like a space.
TEST_F(TextureFonts, OversizedGlyphsStayInsideTheirCellAndTheImage)
{
    std::vector<unsigned char> big(60 * 60, 16);
    set_glyphs({{L'W', fake_glyph{60, 60, -5, 30, big}}, {L'\t', fake_glyph{0, 0, 0, 0, {}}}}, 28);
    for (const int type : {0, 2, 1, 3}) {
        SCOPED_TRACE(type);
        const int h = make(type, 1);
        FONTREC* f = GetFontRecord(h);
        const int cs = f->cell_size;
        f->next_cell = f->cell_count - 1;
        const int slot = f->cells[f->next_cell].slot;
        const int x0 = slot / f->cells_per_column * cs + 1, y0 = slot % f->cells_per_column * cs + 1;
        ASSERT_NE(RenderGlyphsToCache(h, 1, reinterpret_cast<const unsigned char*>("W\0\0")), nullptr);
        EXPECT_EQ(CheckManagedAllocs(), 0);
        int outside = 0, inside = 0;
        for (int y = 0; y < f->base_image.height; ++y)
            for (int x = 0; x < f->base_image.width; ++x) {
                const int hx = x % f->cache_width;
                const bool in = hx >= x0 && hx < std::min(x0 + cs, f->cache_width) && y >= y0 &&
                                y < std::min(y0 + cs, f->cache_height);
                (in ? inside : outside) += base(f, x, y) != 0 ? 1 : 0;
            }
        EXPECT_EQ(outside, 0);
        EXPECT_GT(inside, 0);
        // a tab of no pixels: an advance and nothing drawn
        const FONTCELL* tab = RenderGlyphsToCache(h, 1, reinterpret_cast<const unsigned char*>("\t\0\0"));
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->width, 2 * ((f->type & 1) != 0 ? 1 : 0));
        DeleteFontHandle(h);
    }
}

// A device whose 16-bit alpha slot holds A8R8G8B8: the base image keeps
// 4:4:4:4 and the transfer widens its alpha, 15 to 255.
TEST_F(TextureFonts, AWiderAlphaSlotTakesTheBaseImageWidened)
{
    ShutdownGraphics();
    hl::set_device_format_support(dev::A4R4G4B4, 0, false);
    ASSERT_EQ(StartGraphics(), 0);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    ASSERT_EQ(graphics.formats.slot[2], dev::A8R8G8B8);
    set_glyphs({{L'A', fake_glyph{3, 2, 2, 10, {16, 0, 16, 0, 8, 16}}}});
    const int h = make(2);
    const FONTREC* f = GetFontRecord(h);
    ASSERT_EQ(f->texture_cache, 1);
    EXPECT_EQ(f->base_image.format.alpha_mask, 0xF000u);
    EXPECT_EQ(f->base_image.pitch, 2 * 512);
    ASSERT_NE(RenderGlyphsToCache(h, 1, reinterpret_cast<const unsigned char*>("A\0\0")), nullptr);
    int pitch = 0;
    const std::vector<std::uint32_t> t = texels(f->cache_graph, pitch);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[static_cast<std::size_t>(1) * pitch + 1], 0xFFFFFFFFu);
    EXPECT_EQ(t[static_cast<std::size_t>(2) * pitch + 2], 0x77FFFFFFu);
    EXPECT_EQ(t[static_cast<std::size_t>(1) * pitch + 2] >> 24, 0u);
    fill_back(0);
    ASSERT_EQ(DrawStringWithFont(10, 10, "A", PackScreenColor(255, 255, 255), h, 0, 0), 0);
    const std::vector<std::uint32_t> s = screen();
    EXPECT_EQ(at(s, 12, 16), 0xFFFFFFu);
    EXPECT_EQ(at(s, 13, 17), 0x777777u);
    DeleteFontHandle(h);
    hl::set_device_format_support(dev::A4R4G4B4, 0, true);
}

// The installed Japanese font in the wrapper's default-font settings, drawn
// into a frame on the reference device.
TEST_F(TextureFonts, TheInstalledFontDrawsInsideItsMeasuredBoxes)
{
    platform::font::remove_fake();
    SetDefaultFontType(2);
    SetDefaultFontSize(20);
    SetDefaultFontThickness(9);
    SetDefaultFontFace("meiryo", 1);
    const int font = QueryDefaultFontHandle();
    const FONTREC* f = GetFontRecord(font);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->texture_cache, 1);
    const std::uint32_t white = PackScreenColor(255, 255, 255);
    const char* texts[] = {"ABC", "\x93\xFA\x96\x7B\x8C\xEA"};  // 日本語
    graphics.background[0] = graphics.background[1] = graphics.background[2] = 0;
    ASSERT_EQ(ClearDrawTarget(), 0);
    int brightest = 0;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const int width = MeasureStringDefaultFont(texts[i], -1, 0);
        EXPECT_GT(width, i == 0 ? 20 : 45);
        const std::vector<std::uint32_t> before = screen();
        const int y = 10 + 40 * i;
        ASSERT_EQ(DrawStringDefaultFont(10, y, texts[i], white, 0), 0);
        const std::vector<std::uint32_t> after = screen();
        int changed = 0, outside = 0;
        for (int py = 0; py < H; ++py)
            for (int px = 0; px < W; ++px) {
                if (at(before, px, py) == at(after, px, py)) continue;
                ++changed;
                outside += px < 10 || px >= 10 + width || py < y || py >= y + f->cell_height;
                brightest = std::max<int>(brightest, at(after, px, py) >> 16 & 0xFF);
            }
        EXPECT_GT(changed, 40);
        EXPECT_EQ(outside, 0);
    }
    // the texture path's full alpha: 4-bit 15 reaches 255
    EXPECT_EQ(brightest, 255);

    // an anti-aliased edge font with a red outline, and the same text vertical
    const int edged = CreateFontToHandle(nullptr, 20, 9, 3, -1, 2, 0);
    const FONTREC* e = GetFontRecord(edged);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->texture_cache, 1);
    const int width = MeasureStringWithFont(texts[1], -1, edged, 0);
    ASSERT_EQ(DrawStringWithFont(10, 100, texts[1], white, edged, PackScreenColor(255, 0, 0), 0), 0);
    ASSERT_EQ(DrawStringWithFont(200, 10, texts[1], white, edged, PackScreenColor(255, 0, 0), 1), 0);
    const std::vector<std::uint32_t> s = screen();
    int red = 0, stray = 0;
    for (int py = 0; py < H; ++py)
        for (int px = 0; px < W; ++px) {
            const std::uint32_t c = at(s, px, py);
            const bool line = px >= 10 && px < 10 + width && py >= 100 && py < 100 + e->cell_height;
            const bool column = px >= 200 && px < 200 + e->cell_height && py >= 10 && py < 10 + width;
            if (py >= 90 || px >= 150) stray += c != 0 && !line && !column ? 1 : 0;
            red += c == 0xFF0000 ? 1 : 0;
        }
    EXPECT_GT(red, 40);
    EXPECT_EQ(stray, 0);
    DeleteFontHandle(edged);
    ASSERT_EQ(FlipDrawScreen(), 0);
    if (const char* to = std::getenv("ZENTIL_FRAME_PNG")) hl::dump_frame_png(std::wstring(to, to + std::strlen(to)));
}

}  // namespace
