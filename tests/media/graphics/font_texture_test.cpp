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
#include "media/graphics/drawstate.hpp"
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

    static int make(int type, int edge = -1)
    {
        return CreateFontToHandle(nullptr, -1, -1, type, -1, edge, 0);
    }

    // The base image's pixel at (x, y).
    static std::uint32_t base(const FONTREC* f, int x, int y)
    {
        const IMGBUF& b = f->base_image;
        return media::gfx::load_pixel(static_cast<const unsigned char*>(b.pixels) + static_cast<long>(y) * b.pitch +
                                          x * b.format.pixel_bytes,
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
        if (dev::lock_texture(t.texture, 0, nullptr, dev::lock_readonly, lr) != 0)
            return {};
        for (int y = 0; y < t.texture_height; ++y)
            for (int x = 0; x < t.texture_width; ++x)
                out[static_cast<std::size_t>(y) * pitch + x] = media::gfx::load_pixel(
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
        if (dev::lock_surface(graphics.back_buffer, nullptr, dev::lock_readonly, lr) != 0)
            return out;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                std::uint32_t v;
                std::memcpy(&v, static_cast<const unsigned char*>(lr.bits) + static_cast<long>(y) * lr.pitch + x * 4, 4);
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
                if (at(s, x, y) != background)
                    out.push_back({x, y, at(s, x, y)});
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
        EXPECT_TRUE(std::all_of(p, p + f->base_image.pitch * f->base_image.height, [](unsigned char c) { return c == 0; }));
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
        std::sort(want.begin(), want.end(), [](const lit_pixel& a, const lit_pixel& b) {
            return a.y != b.y ? a.y < b.y : a.x < b.x;
        });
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
                if (at(before, px, py) == at(after, px, py))
                    continue;
                ++changed;
                outside += px < 10 || px >= 10 + width || py < y || py >= y + f->cell_height;
                brightest = std::max<int>(brightest, at(after, px, py) >> 16 & 0xFF);
            }
        EXPECT_GT(changed, 40);
        EXPECT_EQ(outside, 0);
    }
    // the texture path's full alpha: 4-bit 15 reaches 255
    EXPECT_EQ(brightest, 255);
    ASSERT_EQ(FlipDrawScreen(), 0);
    if (const char* to = std::getenv("ZENTIL_FRAME_PNG"))
        hl::dump_frame_png(std::wstring(to, to + std::strlen(to)));
}

}  // namespace
