// The mask screen on the software road and on the reference device, reached
// through the mask-bits seam: its making, the switch of the draw target,
// boxes drawn through a checkerboard mask (and reversed), the copy into the
// work copy before each draw, empty and bad rectangles, the release and
// re-making around a device loss, the counts after the graphics' end, and
// the fatal exits.
#include <cstring>
#include <string>
#include <vector>

#include "device_fixture.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/settings.hpp"
#include "media/graphics/mask.hpp"
#include "media/graphics/render_state_cache.hpp"
#include "platform/headless/headless.hpp"

namespace {

namespace dev = platform::device;
namespace hl = platform::headless;
using media::gfx::draw_state;
using media::gfx::graphics;
using media::gfx::mask_state;

constexpr std::uint32_t blue = 0x0000FF, red = 0xFF0000, green = 0x00FF00;

// The checkerboard of 4 x 4 cells: 0 in the cell at the origin, else a
// value that is not 0.
int checker(int x, int y) { return (x / 4 + y / 4) % 2 != 0 ? 0x80 : 0; }

// Graphics started on one road (software, or the reference device), the
// back screen selected; the end stops graphics and checks that every block
// and device resource came back.
class Mask : public graphics_test::device_start_fixture, public ::testing::WithParamInterface<bool> {
protected:
    // mode_ is set before device_start_fixture::SetUp runs: true gives the reference device, false
    // switches the device off for the software road.
    void SetUp() override
    {
        mode_ = GetParam() ? hl::device_mode::reference : hl::device_mode::off;
        device_start_fixture::SetUp();
        ASSERT_EQ(StartGraphics(), 0);
        // d3d_in_use has to match the parameter, 1 on the device road and 0 on the software road,
        // or every later branch on device() would take the wrong road.
        ASSERT_EQ(graphics.d3d_in_use, device() ? 1 : 0);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
        // Pending vertices are flushed before the transcript is cleared, so that vertices batched
        // during start-up never show up in the transcripts the tests search with find().
        if (device()) FlushVertexBatch();
        hl::clear_device_transcript();
    }

    // GetParam is static in WithParamInterface, so the static helpers and the capture-free lambdas
    // below can ask which road is running.
    static bool device() { return GetParam(); }

    // The mask screen made and switched on, the checkerboard in its bits.
    static void mask_on(int reverse = 0)
    {
        // wanted has to be set before making and enabling. EnablingSwitchesDrawingToTheWorkCopy
        // shows that SetMaskEnabled(1) without it records the request but leaves active at 0.
        mask_state.wanted = 1;
        mask_state.reverse = reverse;
        // The seam can only write the checkerboard after MakeMaskScreen has given out the bits,
        // which start zeroed, so these two calls cannot swap places.
        ASSERT_EQ(MakeMaskScreen(1), 0);
        ASSERT_EQ(media::gfx::set_test_mask_bits(checker), 0);
        ASSERT_EQ(SetMaskEnabled(1), 0);
        // An ASSERT in a void helper returns only from the helper. The failure is still recorded,
        // and the calling test goes on.
        ASSERT_EQ(mask_state.active, 1);
    }

    // The screen's pixel as 0xRRGGBB.
    static std::uint32_t pixel(int x, int y)
    {
        // On the software road, row y starts y * pitch bytes into the screen image and each pixel
        // takes 4 bytes. The top byte is masked off so that only 0xRRGGBB is compared.
        if (!device()) {
            const MEMIMG& s = graphics.screen_image;
            std::uint32_t v = 0;
            // The cast to long keeps y * pitch out of int arithmetic.
            std::memcpy(&v, static_cast<const unsigned char*>(s.pixels) + static_cast<long>(y) * s.base->pitch + x * 4,
                        4);
            return v & 0xFFFFFF;
        }
        // Batched draws have to reach the back buffer before it is locked, or the read would miss
        // them.
        FlushVertexBatch();
        dev::locked_rect lr;
        const platform::rect one{x, y, x + 1, y + 1};
        // A failed lock returns 0xDEADBEEF. Its top byte is not 0, so it can never equal a masked
        // 0xRRGGBB colour, and the pixel counts as wrong.
        if (dev::lock_surface(graphics.back_buffer, &one, dev::lock_readonly, lr) != 0) return 0xDEADBEEF;
        std::uint32_t v;
        // Only the single pixel is locked, so lr.bits already points at (x, y).
        std::memcpy(&v, lr.bits, 4);
        dev::unlock_surface(graphics.back_buffer);
        return v & 0xFFFFFF;
    }
    static void fill_screen(std::uint32_t rgb)
    {
        if (!device()) {
            // The fill colour gets an opaque alpha byte on top of the 0xRRGGBB value.
            FillMemImgRect(&graphics.screen_image, nullptr, 0xFF000000u | rgb);
            return;
        }
        // The flush keeps earlier batched draws from landing after the fill and painting over it.
        FlushVertexBatch();
        dev::color_fill(graphics.back_buffer, nullptr, 0xFF000000u | rgb);
    }
    // The work copy filled with the colour.
    static void fill_work(std::uint32_t rgb)
    {
        if (!device()) {
            // On the software road the work copy is mask_state.image. On the device road it is
            // mask_state.work_surface.
            FillMemImgRect(&mask_state.image, nullptr, 0xFF000000u | rgb);
            return;
        }
        FlushVertexBatch();
        dev::color_fill(mask_state.work_surface, nullptr, 0xFF000000u | rgb);
    }
    // The pixels of the rectangle (0, 0, 64, 48) that differ from want(x, y).
    template <class F>
    static int wrong(F want)
    {
        // Compares all 64 x 48 = 3072 pixels, so 0 means the whole area matches. On the device
        // road every pixel locks the back buffer separately.
        int n = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) n += pixel(x, y) != want(x, y) ? 1 : 0;
        return n;
    }
    // Position of the first transcript line starting with prefix; -1 when none.
    static int find(const std::vector<std::string>& lines, const std::string& prefix)
    {
        // rfind with position 0 can only match at the start, so this is a starts-with test.
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
        return -1;
    }
    static dev::resource real_target()
    {
        // While a sub back buffer exists, drawing returns to it. Otherwise drawing returns to the
        // back buffer.
        return graphics.sub_back_buffer != dev::resource::none ? graphics.sub_back_buffer : graphics.back_buffer;
    }
};

// Every test runs twice, with names ending in Software or Device.
INSTANTIATE_TEST_SUITE_P(Roads, Mask, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Device" : "Software"; });

TEST_P(Mask, WithoutTheSeamTheMaskStaysInert)
{
    // The mask screen has never been made, so switching the mask on fails with -1 and active stays
    // 0.
    EXPECT_EQ(SetMaskEnabled(1), -1);
    EXPECT_EQ(GetMaskEnabled(), 1);  // as the draw-state reset left it
    EXPECT_EQ(mask_state.active, 0);
    // With the argument 0 and nothing wanted, making and restoring report success but leave the
    // bits null.
    EXPECT_EQ(MakeMaskScreen(0), 0);
    EXPECT_EQ(RestoreMaskScreen(), 0);
    EXPECT_EQ(mask_state.bits, nullptr);
    // Handles of several forms, including values built from 8 << 27, are all refused when no mask
    // handle exists.
    for (int v : {-1, 0, 8 << 27, (8 << 27) | 511, (8 << 27) | 512, (8 << 27) | (5 << 16)})
        EXPECT_EQ(DeleteMaskHandle(v), -1) << v;
    EXPECT_EQ(DeleteAllMaskHandles(), 0);
    fill_screen(blue);
    // With no mask in the way, the whole box comes out red.
    ASSERT_EQ(DrawFilledBox(10, 6, 50, 30, PackScreenColor(255, 0, 0)), 0);
    EXPECT_EQ(wrong([](int x, int y) { return x >= 10 && x < 50 && y >= 6 && y < 30 ? red : blue; }), 0);
}

TEST_P(Mask, MakingGivesZeroedBitsAndAWorkCopyOfTheScreensSize)
{
    // screen_mode is changed for each row and copied back at the end of the test.
    const media::gfx::SCREENMODE kept = media::gfx::screen_mode;
    struct row {
        int width, height, pitch, texture_width, texture_height;
    } rows[] = {{800, 600, 800, 1024, 1024}, {803, 600, 804, 1024, 1024}, {640, 480, 640, 1024, 512}, {1, 1, 4, 1, 1}};
    for (const row& r : rows) {
        media::gfx::screen_mode.width = r.width;
        media::gfx::screen_mode.height = r.height;
        // Resources are counted before making, so the +3 check and the check after
        // TerminateMaskScreen compare against this start value.
        const int resources = dev::live_resources();
        mask_state.wanted = 1;
        ASSERT_EQ(MakeMaskScreen(1), 0);
        ASSERT_NE(mask_state.bits, nullptr);
        EXPECT_EQ(mask_state.pitch, r.pitch);
        // The bits block holds exactly pitch * height bytes, one byte for each pixel.
        EXPECT_EQ(ManagedBlockSize(mask_state.bits), static_cast<long long>(r.pitch) * r.height);
        for (long i = 0; i < static_cast<long>(r.pitch) * r.height; ++i) ASSERT_EQ(mask_state.bits[i], 0) << i;
        if (!device()) {
            ASSERT_EQ(IsMemImgValid(&mask_state.image), 1);
            EXPECT_EQ(mask_state.image.width, r.width);
            EXPECT_EQ(mask_state.image.height, r.height);
            // The work copy takes the screen's pixel format, so copies between the two need no
            // conversion.
            EXPECT_EQ(mask_state.image.base->format_index, graphics.screen_image.base->format_index);
        } else {
            EXPECT_EQ(mask_state.texture_width, r.texture_width);
            EXPECT_EQ(mask_state.texture_height, r.texture_height);
            // The image texture is managed, has one level and no usage flags, and uses format slot
            // 15.
            const dev::resource_desc image = *dev::describe(mask_state.image_texture);
            EXPECT_EQ(image.width, r.texture_width);
            EXPECT_EQ(image.height, r.texture_height);
            EXPECT_EQ(image.fmt, graphics.formats.slot[15]);
            EXPECT_EQ(image.in_pool, dev::pool_managed);
            EXPECT_EQ(image.levels, 1);
            EXPECT_EQ(image.usage, 0u);
            // The screen texture lives in the default pool as a render target with format slot 14.
            // Its level 0 surface is the work surface.
            const dev::resource_desc screen = *dev::describe(mask_state.screen_texture);
            EXPECT_EQ(screen.width, r.texture_width);
            EXPECT_EQ(screen.fmt, graphics.formats.slot[14]);
            EXPECT_EQ(screen.in_pool, dev::pool_default);
            EXPECT_EQ(screen.usage, dev::usage_render_target);
            EXPECT_EQ(screen.levels, 1);
            const dev::resource_desc work = *dev::describe(mask_state.work_surface);
            EXPECT_EQ(work.parent, mask_state.screen_texture);
            EXPECT_EQ(work.level, 0);
            // the screen's part of the mask image is zeroed
            dev::locked_rect lr;
            const platform::rect area{0, 0, r.width, r.height};
            ASSERT_EQ(dev::lock_texture(mask_state.image_texture, 0, &area, dev::lock_readonly, lr), 0);
            int nonzero = 0;
            for (int y = 0; y < r.height; ++y)
                for (int x = 0; x < r.width * 4; ++x)
                    nonzero += static_cast<const unsigned char*>(lr.bits)[static_cast<long>(y) * lr.pitch + x] != 0;
            dev::unlock_texture(mask_state.image_texture, 0);
            EXPECT_EQ(nonzero, 0);
            // Making adds exactly three live device resources: the image texture, the screen
            // texture and the work surface taken from it.
            EXPECT_EQ(dev::live_resources(), resources + 3);
        }
        // made once
        unsigned char* bits = mask_state.bits;
        const int made = dev::live_resources();
        ASSERT_EQ(MakeMaskScreen(1), 0);
        EXPECT_EQ(mask_state.bits, bits);
        EXPECT_EQ(dev::live_resources(), made);
        // TerminateMaskScreen has to bring the count back to the start value before the next row
        // changes the screen size.
        TerminateMaskScreen();
        EXPECT_EQ(dev::live_resources(), resources);
    }
    media::gfx::screen_mode = kept;
}

TEST_P(Mask, EnablingSwitchesDrawingToTheWorkCopy)
{
    // The clip area (10, 20, 300, 200) becomes a viewport of 300 - 10 = 290 by 200 - 20 = 180 at
    // (10, 20).
    ASSERT_EQ(SetDrawClipArea(10, 20, 300, 200), 0);
    mask_state.wanted = 1;
    ASSERT_EQ(MakeMaskScreen(1), 0);
    const auto on_work = [] {
        return device() ? media::gfx::state_cache.render_target == mask_state.work_surface
                        : draw_state.target_image == &mask_state.image;
    };
    const auto on_screen = [] {
        return device() ? media::gfx::state_cache.render_target == graphics.back_buffer
                        : draw_state.target_image == &graphics.screen_image;
    };
    ASSERT_EQ(SetMaskEnabled(1), 0);
    EXPECT_EQ(GetMaskEnabled(), 1);
    EXPECT_TRUE(on_work());
    if (device()) {
        const dev::viewport& v = media::gfx::state_cache.viewport;
        EXPECT_EQ(v.x, 10);
        EXPECT_EQ(v.y, 20);
        EXPECT_EQ(v.width, 290);
        EXPECT_EQ(v.height, 180);
        // The device's own state is checked as well as the state cache, so a cache that has
        // drifted from the device would fail.
        EXPECT_EQ(dev::current_state().render_target, mask_state.work_surface);
    }
    // a new target keeps mask drawing on
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    EXPECT_TRUE(on_work());
    ASSERT_EQ(SetMaskEnabled(0), 0);
    EXPECT_EQ(GetMaskEnabled(), 0);
    EXPECT_TRUE(on_screen());
    // requested without the wanted flag: not active
    mask_state.wanted = 0;
    ASSERT_EQ(SetMaskEnabled(1), 0);
    EXPECT_EQ(mask_state.requested_on, 1);
    EXPECT_EQ(mask_state.active, 0);
    EXPECT_TRUE(on_screen());
    TerminateMaskScreen();
}

TEST_P(Mask, BoxesShowOnlyWhereTheMaskLetsThem)
{
    for (int reverse : {0, 1}) {
        mask_on(reverse);
        fill_screen(blue);
        ASSERT_EQ(DrawFilledBox(10, 6, 50, 30, PackScreenColor(255, 0, 0)), 0);
        EXPECT_EQ(wrong([&](int x, int y) {
                      const bool inside = x >= 10 && x < 50 && y >= 6 && y < 30;
                      // Inside the box, red passes where the checker is 0, or where it is nonzero
                      // when reversed. For example, (10, 8) has cells 2 + 2 = 4, so it is 0 and
                      // red in normal mode. (10, 6) has cells 2 + 1 = 3, so it is 0x80 and blue in
                      // normal mode but red in reverse.
                      return inside && (checker(x, y) == 0) != (reverse != 0) ? red : blue;
                  }),
                  0)
            << "reverse " << reverse;
        // Each round ends the mask screen, so the next mask_on starts from freshly made bits.
        TerminateMaskScreen();
    }
}

TEST_P(Mask, TheTargetIsCopiedIntoTheWorkCopyBeforeTheDraw)
{
    mask_on();
    // every byte lets through
    ASSERT_EQ(media::gfx::set_test_mask_bits([](int, int) { return 0; }), 0);
    fill_screen(blue);
    // Screen blue, work copy green: any pixel that came from the work copy's old content would
    // show green.
    fill_work(green);
    hl::clear_device_transcript();
    // The outline covers x 10 to 39 and y 10 to 29, and only its edges are drawn.
    ASSERT_EQ(DrawOutlineBox(10, 10, 40, 30, PackScreenColor(255, 0, 0)), 0);
    // the inside of the outline keeps the target's colour, not the work copy's
    EXPECT_EQ(pixel(20, 20), blue);
    EXPECT_EQ(pixel(10, 10), red);
    EXPECT_EQ(pixel(39, 29), red);
    // (40, 20) lies one column past the right edge, so it stays blue.
    EXPECT_EQ(pixel(40, 20), blue);
    if (device()) {
        const std::vector<std::string> lines = hl::device_call_texts();
        const int at = find(lines, "StretchRect");
        ASSERT_GE(at, 0);
        // The StretchRect line has to name the draw rectangle (10, 10, 40, 30), and it has to come
        // before the first DrawPrimitiveUP. If no DrawPrimitiveUP were logged, find would give -1
        // and the order check would fail.
        EXPECT_NE(lines[static_cast<std::size_t>(at)].find("(10,10,40,30) "), std::string::npos)
            << lines[static_cast<std::size_t>(at)];
        EXPECT_LT(at, find(lines, "DrawPrimitiveUP"));
        // the way back: a quad at the edges - 0.5, texture coordinates position / texture size,
        // then the work surface is the target again
        const std::vector<hl::device_call>& t = hl::device_transcript();
        int quad = -1;
        // The last DrawPrimitiveUP is kept, because the copy back through the mask comes after the
        // box's own draw.
        for (std::size_t i = 0; i < t.size(); ++i)
            if (t[i].call.rfind("DrawPrimitiveUP", 0) == 0) quad = static_cast<int>(i);
        ASSERT_GE(quad, 0);
        const std::vector<std::uint8_t>& v = t[static_cast<std::size_t>(quad)].vertices;
        // Six vertices of 28 bytes each, read as seven floats: x and y at 0 and 1, texture
        // coordinates at 5 and 6.
        ASSERT_EQ(v.size(), 6u * 28u);
        float first[7];
        std::memcpy(first, v.data(), sizeof first);
        // 10 - 0.5 = 9.5 puts the vertex on the pixel edge. The texture coordinates are 10 / 1024,
        // because the texture is 1024 in both directions here.
        EXPECT_EQ(first[0], 9.5f);
        EXPECT_EQ(first[1], 9.5f);
        EXPECT_EQ(first[5], 10.0f / 1024.0f);
        EXPECT_EQ(first[6], 10.0f / 1024.0f);
        float last[7];
        // Vertex 3 starts at byte 84. It holds 40 - 0.5 = 39.5, 30 - 0.5 = 29.5, and the texture
        // coordinates 40 / 1024 and 30 / 1024.
        std::memcpy(last, v.data() + 3 * 28, sizeof last);  // the bottom-right corner
        EXPECT_EQ(last[0], 39.5f);
        EXPECT_EQ(last[1], 29.5f);
        EXPECT_EQ(last[5], 40.0f / 1024.0f);
        EXPECT_EQ(last[6], 30.0f / 1024.0f);
        EXPECT_EQ(dev::current_state().render_target, mask_state.work_surface);
    }
    TerminateMaskScreen();
}

TEST_P(Mask, EmptyAndBadRectanglesAreCutToTheDrawArea)
{
    mask_on();
    fill_screen(blue);
    fill_work(green);
    hl::clear_device_transcript();
    // empty: nothing copied back
    const RECT empty{10, 10, 10, 30};
    EXPECT_EQ(EndMaskedDraw(&empty), 0);
    // A null rectangle for either end of the masked draw changes nothing on the screen here.
    EXPECT_EQ(EndMaskedDraw(nullptr), 0);
    EXPECT_EQ(BeginMaskedDraw(nullptr), 0);
    EXPECT_EQ(wrong([](int, int) { return blue; }), 0);
    if (device()) {
        // No DrawPrimitiveUP at all means that nothing was drawn back for the empty or null
        // rectangles.
        EXPECT_EQ(find(hl::device_call_texts(), "DrawPrimitiveUP"), -1);
    }

    // inverted: taken in order
    const RECT inverted{40, 30, 10, 10};
    // The corners are swapped, so the call works on (10, 10, 40, 30), and the green work copy
    // shows only where the checker is 0.
    EXPECT_EQ(EndMaskedDraw(&inverted), 0);
    EXPECT_EQ(
        wrong([](int x, int y) { return x >= 10 && x < 40 && y >= 10 && y < 30 && checker(x, y) == 0 ? green : blue; }),
        0);

    // far outside the screen: cut to the draw area
    fill_screen(blue);
    // The draw area becomes (20, 16, 52, 40). It is set after the screen fill and before the work
    // fill.
    ASSERT_EQ(SetDrawClipArea(20, 16, 52, 40), 0);
    fill_work(green);
    const RECT huge{-100000, -100000, 100000, 100000};
    hl::clear_device_transcript();
    // The huge rectangle is cut to the draw area, as the StretchRect line naming (20, 16, 52, 40)
    // shows.
    EXPECT_EQ(BeginMaskedDraw(&huge), 0);
    if (device()) {
        const std::vector<std::string> lines = hl::device_call_texts();
        const int at = find(lines, "StretchRect");
        ASSERT_GE(at, 0);
        EXPECT_NE(lines[static_cast<std::size_t>(at)].find("(20,16,52,40) "), std::string::npos);
    }
    // BeginMaskedDraw has just copied the blue target into the work copy. It is refilled green so
    // that the copy back can be seen.
    fill_work(green);
    EXPECT_EQ(EndMaskedDraw(&huge), 0);
    EXPECT_EQ(
        wrong([](int x, int y) { return x >= 20 && x < 52 && y >= 16 && y < 40 && checker(x, y) == 0 ? green : blue; }),
        0);
    TerminateMaskScreen();
}

// A mirrored graph's rectangle runs right to left: taken in order, its
// pixels come back through the mask instead of being lost in the work copy.
TEST_P(Mask, MirroredGraphsComeBackThroughTheMask)
{
    // graph_drawable is on only while the graph is made, then turned off again so later graphs are
    // not affected.
    media::gfx::settings.graph_drawable = 1;
    const int g = MakeGraphOfSize(16, 8);
    media::gfx::settings.graph_drawable = 0;
    ASSERT_NE(g, -1);
    ASSERT_EQ(SelectDrawTarget(g), 0);
    // The graph's left half is red and its right half green, so mirroring shows up as green on the
    // left.
    ASSERT_EQ(DrawFilledBox(0, 0, 8, 8, PackScreenColor(255, 0, 0)), 0);
    ASSERT_EQ(DrawFilledBox(8, 0, 16, 8, PackScreenColor(0, 255, 0)), 0);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    mask_on();
    fill_screen(blue);
    // At (4, 4) the 16 x 8 graph covers x 4 to 19 and y 4 to 11. Mirrored, x below 12 shows green,
    // and only where the checker is 0.
    ASSERT_EQ(DrawGraphMirrored(4, 4, g, 0), 0);
    EXPECT_EQ(wrong([](int x, int y) {
                  if (x < 4 || x >= 20 || y < 4 || y >= 12 || checker(x, y) != 0) return blue;
                  return x < 12 ? green : red;
              }),
              0);
    TerminateMaskScreen();
    DeleteGraphHandle(g);
}

TEST_P(Mask, ReleasedAndMadeAgainAroundADeviceLoss)
{
    // Resources and blocks are counted before mask_on, so release and terminate can each be
    // checked to give back everything.
    const int resources = dev::live_resources();
    const int blocks = media::core::alloc_state.count;
    mask_on();
    ASSERT_EQ(ReleaseMaskScreen(), 0);
    EXPECT_EQ(mask_state.bits, nullptr);
    EXPECT_EQ(IsMemImgValid(&mask_state.image), 0);
    EXPECT_EQ(mask_state.image_texture, dev::resource::none);
    EXPECT_EQ(mask_state.work_surface, dev::resource::none);
    // Releasing gives back all three device resources and the bits block.
    EXPECT_EQ(dev::live_resources(), resources);
    EXPECT_EQ(media::core::alloc_state.count, blocks);
    // drawing went back to the real target; the flags stay for the restore
    if (device())
        EXPECT_EQ(media::gfx::state_cache.render_target, real_target());
    else
        EXPECT_EQ(draw_state.target_image, &graphics.screen_image);
    // wanted and requested_on survive the release, so RestoreMaskScreen can switch the mask back
    // on by itself.
    EXPECT_EQ(mask_state.wanted, 1);
    EXPECT_EQ(mask_state.requested_on, 1);
    EXPECT_EQ(mask_state.active, 0);
    fill_screen(blue);
    ASSERT_EQ(DrawFilledBox(0, 0, 8, 8, PackScreenColor(255, 0, 0)), 0);
    // (5, 1) lies in a checker cell of 0x80 (1 + 0 = 1). It is red only because the mask is
    // released and drawing is unmasked.
    EXPECT_EQ(pixel(5, 1), red);

    // Restoring makes new zeroed bits, so the checkerboard has to be written again before the
    // masked check.
    ASSERT_EQ(RestoreMaskScreen(), 0);
    ASSERT_NE(mask_state.bits, nullptr);
    EXPECT_EQ(mask_state.active, 1);
    if (device())
        EXPECT_EQ(media::gfx::state_cache.render_target, mask_state.work_surface);
    else
        EXPECT_EQ(draw_state.target_image, &mask_state.image);
    ASSERT_EQ(media::gfx::set_test_mask_bits(checker), 0);
    fill_screen(blue);
    ASSERT_EQ(DrawFilledBox(0, 0, 8, 8, PackScreenColor(255, 0, 0)), 0);
    // (1, 1) is in a 0 cell and passes. (5, 1) is in a 0x80 cell and stays blue.
    EXPECT_EQ(pixel(1, 1), red);
    EXPECT_EQ(pixel(5, 1), blue);

    // not requested: made again, not switched on
    ASSERT_EQ(SetMaskEnabled(0), 0);
    ReleaseMaskScreen();
    ASSERT_EQ(RestoreMaskScreen(), 0);
    EXPECT_NE(mask_state.bits, nullptr);
    EXPECT_EQ(mask_state.active, 0);
    TerminateMaskScreen();
    // TerminateMaskScreen also clears wanted, unlike ReleaseMaskScreen.
    EXPECT_EQ(mask_state.wanted, 0);
    EXPECT_EQ(dev::live_resources(), resources);
    EXPECT_EQ(media::core::alloc_state.count, blocks);
}

TEST_P(Mask, SixteenBitScreens)
{
    // Graphics are stopped and started again on a 16-bit desktop and screen.
    ShutdownGraphics();
    // in window mode the screen follows the desktop's depth
    hl::set_desktop({1024, 768, 16, 60});
    media::gfx::screen_mode = {800, 600, 16, 60};
    ASSERT_EQ(StartGraphics(), 0);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    mask_on();
    if (device()) {
        // On the device road the mask image's format, slot 15, has to be 2 bytes per pixel here.
        EXPECT_EQ(dev::format_bytes(static_cast<dev::format>(graphics.formats.slot[15])), 2);
    }
    // PackScreenColor gives the 16-bit screen values that the raw two-byte reads are compared
    // with.
    const std::uint32_t b = PackScreenColor(0, 0, 255), r = PackScreenColor(255, 0, 0);
    const auto raw = [](int x, int y) {
        std::uint32_t v = 0;
        if (!device()) {
            const MEMIMG& s = graphics.screen_image;
            std::memcpy(&v, static_cast<const unsigned char*>(s.pixels) + static_cast<long>(y) * s.base->pitch + x * 2,
                        2);
            return v;
        }
        FlushVertexBatch();
        dev::locked_rect lr;
        const platform::rect one{x, y, x + 1, y + 1};
        // A failed lock gives a value wider than 16 bits, so it can never match a packed colour.
        if (dev::lock_surface(graphics.back_buffer, &one, dev::lock_readonly, lr) != 0) return 0xDEADBEEFu;
        std::memcpy(&v, lr.bits, 2);
        dev::unlock_surface(graphics.back_buffer);
        return v;
    };
    if (device())
        dev::color_fill(graphics.back_buffer, nullptr, 0xFF0000FFu);
    else
        FillMemImgRect(&graphics.screen_image, nullptr, b);
    // The box covers x 3 to 20 and y 2 to 12, inside the checked 24 x 16 area.
    ASSERT_EQ(DrawFilledBox(3, 2, 21, 13, r), 0);
    int bad = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            const bool inside = x >= 3 && x < 21 && y >= 2 && y < 13;
            bad += raw(x, y) != (inside && checker(x, y) == 0 ? r : b) ? 1 : 0;
        }
    EXPECT_EQ(bad, 0);
    TerminateMaskScreen();
}

TEST_P(Mask, RenderTargetGraphsAreMaskedToo)
{
    media::core::window_state.started = 1;  // the graph's draw asks for the running layer
    media::gfx::settings.graph_drawable = 1;
    const int g = MakeGraphOfSize(32, 24);
    media::gfx::settings.graph_drawable = 0;
    ASSERT_NE(g, -1);
    mask_on();
    // The mask is switched off right after making, so the graph's blue background is drawn
    // unmasked.
    ASSERT_EQ(SetMaskEnabled(0), 0);
    ASSERT_EQ(SelectDrawTarget(g), 0);
    ASSERT_EQ(DrawFilledBox(0, 0, 32, 24, PackScreenColor(0, 0, 255)), 0);
    // The mask is switched on with the graph as the target, so the masked draw goes through the
    // work copy into the graph.
    ASSERT_EQ(SetMaskEnabled(1), 0);
    ASSERT_EQ(mask_state.active, 1);
    ASSERT_EQ(DrawFilledBox(2, 2, 30, 20, PackScreenColor(255, 0, 0)), 0);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    // The mask is switched off again before the graph is drawn, so the screen shows the graph
    // exactly as it is.
    ASSERT_EQ(SetMaskEnabled(0), 0);
    // the graph drawn onto the screen, unmasked, shows what the mask let into it
    fill_screen(green);
    ASSERT_EQ(DrawGraphAt(0, 0, g, 0), 0);
    EXPECT_EQ(wrong([](int x, int y) {
                  if (x >= 32 || y >= 24) return green;
                  // Inside the graph, red shows only where the checker is 0 within (2, 2, 30, 20).
                  // The rest of the graph is its blue background.
                  return x >= 2 && x < 30 && y >= 2 && y < 20 && checker(x, y) == 0 ? red : blue;
              }),
              0);
    TerminateMaskScreen();
    DeleteGraphHandle(g);
    // started is set back to 0, as it was before the test.
    media::core::window_state.started = 0;
}

// Left on: the graphics' end releases it, and the fixture's end checks that
// every block and device resource came back.
TEST_P(Mask, TheGraphicsEndGivesEverythingBack)
{
    mask_on();
    ASSERT_EQ(DrawFilledBox(0, 0, 8, 8, PackScreenColor(255, 0, 0)), 0);
    // The mask is still on when graphics stop. Stopping clears the bits and both flags.
    ShutdownGraphics();
    EXPECT_EQ(mask_state.bits, nullptr);
    EXPECT_EQ(mask_state.wanted, 0);
    EXPECT_EQ(mask_state.active, 0);
}

// ---- fatal exits ----

using MaskDeathTest = Mask;
// googletest runs suites whose names end in DeathTest before the others. This one reuses the Mask
// fixture and its two roads.
INSTANTIATE_TEST_SUITE_P(Roads, MaskDeathTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Device" : "Software"; });

TEST_P(MaskDeathTest, WhatCannotBeMadeEndsTheProcess)
{
    // With the fast style, each statement runs in a forked child. The parent's formats and failure
    // injections therefore never change.
    GTEST_FLAG_SET(death_test_style, "fast");
    mask_state.wanted = 1;
    if (!device()) {
        // the bits come, the image does not
        EXPECT_EXIT((media::core::fail_heap_requests_after(1, 1), MakeMaskScreen(1)), ::testing::ExitedWithCode(255),
                    "");
        EXPECT_NE(read().find("マスク用 MEMIMG の作成に失敗しました"), std::string::npos);
        return;
    }
    // Each cause runs inside the child before the making: slots 14 or 15 zeroed, the first or
    // second texture creation failed, or the surface level failed. Each case has to end the
    // process with its own message.
    struct row {
        const char* message;
        void (*cause)();
    } rows[] = {
        {"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした",
         [] { graphics.formats.slot[14] = 0; }},
        {"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした",
         [] { graphics.formats.slot[15] = 0; }},
        {"マスク用イメージテクスチャの作成に失敗しました",
         [] { hl::fail_device_call(hl::device_op::create_texture, 1); }},
        {"マスク用スクリーンテクスチャの作成に失敗しました",
         [] { hl::fail_device_call(hl::device_op::create_texture, 2); }},
        {"マスク用スクリーンテクスチャの作成に失敗しました",
         [] { hl::fail_device_call(hl::device_op::get_surface_level, 1); }},
    };
    for (const row& r : rows) {
        EXPECT_EXIT((r.cause(), MakeMaskScreen(1)), ::testing::ExitedWithCode(255), "");
        EXPECT_NE(read().find(r.message), std::string::npos) << r.message;
    }
}

}  // namespace
