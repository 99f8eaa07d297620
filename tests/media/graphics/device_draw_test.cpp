// Boxes, lines and caller vertices on the device road: the batching on the
// recording device's transcript, the pixels on the reference device, the
// invert passes of blend mode 3 both ways.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "device_fixture.hpp"
#include "media/graphics/draw_prepare.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/present.hpp"
#include "media/graphics/settings.hpp"
#include "media/system/startup.hpp"

namespace {

using graphics_test::device_fixture;
namespace dev = platform::device;
namespace hl = platform::headless;

// One recorded vertex: four floats and a packed 32-bit colour, 20 bytes in all, which matches the
// stride of 20 that ends the batched draw lines below.
struct vertex0 {
    float x, y, z, rhw;
    std::uint32_t colour;
};

// Reads a recorded draw's vertex bytes back as vertex0 records. Integer division drops any tail
// shorter than one record, and memcpy copies the bytes without relying on their alignment.
std::vector<vertex0> kind0(const hl::device_call& call)
{
    // For example, 240 recorded bytes give 12 records.
    std::vector<vertex0> out(call.vertices.size() / sizeof(vertex0));
    std::memcpy(out.data(), call.vertices.data(), out.size() * sizeof(vertex0));
    return out;
}

// The transcript entry of the first draw, or null.
const hl::device_call* first_draw()
{
    // rfind with position 0 matches only at the start, so this is a prefix test on each transcript
    // line.
    for (const hl::device_call& c : hl::device_transcript())
        if (c.call.rfind("DrawPrimitiveUP", 0) == 0) return &c;
    return nullptr;
}

// Keeps the fixture's default device mode, so these tests check the transcript rather than pixels.
class DeviceBoxes : public device_fixture {};

class DevicePixels : public device_fixture {
public:
    // Set in the constructor so the reference mode is already in place when the fixture's SetUp
    // runs.
    DevicePixels() { mode_ = hl::device_mode::reference; }

protected:
    // The pixels of the rectangle that hold the colour.
    static std::vector<std::pair<int, int>> lit(std::uint32_t rgb, int x1, int y1, int x2, int y2)
    {
        // Pending vertices have to be flushed before reading the back buffer, or queued boxes
        // would be missing from the pixels. The scan goes row by row, which is the same order
        // rect_pixels uses, so the two vectors can be compared with ==.
        FlushVertexBatch();
        std::vector<std::pair<int, int>> out;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                if (back_pixel(x, y) == rgb) out.emplace_back(x, y);
        return out;
    }
    // Half-open rectangle [x1,x2) x [y1,y2). With border_only, only its first and last rows and
    // columns are kept. For example, (10,10,20,15,true) gives rows 10 and 14 in full and columns
    // 10 and 19 between them.
    static std::vector<std::pair<int, int>> rect_pixels(int x1, int y1, int x2, int y2, bool border_only = false)
    {
        std::vector<std::pair<int, int>> out;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                if (!border_only || x == x1 || x == x2 - 1 || y == y1 || y == y2 - 1) out.emplace_back(x, y);
        return out;
    }
};

TEST_F(DeviceBoxes, BoxesAndLinesBatch)
{
    const std::uint32_t red = PackScreenColor(255, 0, 0);
    // Two boxes are only queued here, so nothing reaches the device until the flush.
    ASSERT_EQ(DrawFilledBox(10, 10, 20, 20, red), 0);
    // The corners are given reversed. They come out normalised to 25..30, as v[6] (top-left x) and
    // v[9] (bottom-right y) show.
    ASSERT_EQ(DrawFilledBox(30, 30, 25, 25, red), 0);
    EXPECT_EQ(find(calls(), "DrawPrimitiveUP"), -1);
    ASSERT_EQ(FlushVertexBatch(), 0);
    const hl::device_call* draw = first_draw();
    ASSERT_NE(draw, nullptr);
    // Two boxes of two triangles each give a primitive count of 4, and 20 is the byte size of
    // vertex0.
    EXPECT_EQ(draw->call, "DrawPrimitiveUP 4 4 20");
    const std::vector<vertex0> v = kind0(*draw);
    // Twelve vertices: six per box.
    ASSERT_EQ(v.size(), 12u);
    // integer corners, z the draw depth, triangles (tl, tr, bl) and (br, bl, tr)
    const float want[6][2] = {{10, 10}, {20, 10}, {10, 20}, {20, 20}, {10, 20}, {20, 10}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].x, want[i][0]) << i;
        EXPECT_EQ(v[i].y, want[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].z, 0.2f);
        EXPECT_EQ(v[i].rhw, 1.0f);
        // Opaque alpha 0xFF above the packed red.
        EXPECT_EQ(v[i].colour, 0xFFFF0000u);
    }
    EXPECT_EQ(v[6].x, 25.0f);
    EXPECT_EQ(v[9].y, 30.0f);

    // a line after a box draws the box first
    take();
    // The line cannot join the box's triangles, so queuing it sends the box's two triangles at
    // once.
    ASSERT_EQ(DrawFilledBox(0, 0, 5, 5, red), 0);
    ASSERT_EQ(DrawLineSegment(0, 0, 10, 7, red, 1), 0);
    EXPECT_EQ(take(), std::vector<std::string>{"DrawPrimitiveUP 4 2 20"});
    FlushVertexBatch();
    // The transcript was emptied by the take() just above, so the first draw found now is the
    // line.
    const hl::device_call* line = first_draw();
    ASSERT_NE(line, nullptr);
    // One primitive from two vertices.
    EXPECT_EQ(line->call, "DrawPrimitiveUP 2 1 20");
    const std::vector<vertex0> lv = kind0(*line);
    ASSERT_EQ(lv.size(), 2u);
    EXPECT_EQ(lv[1].x, 10.0f);  // a slanted line as given
    EXPECT_EQ(lv[1].y, 7.0f);

    // axis-aligned lines end 0.1 short; thickness 0 is a thin line too
    take();
    // Both thin lines share one batch and one draw, giving four vertices. The horizontal one ends
    // at 19.9 instead of 20, and the vertical one running from 30 to 20 ends at 20.1, each 0.1
    // short of its end point toward its start.
    ASSERT_EQ(DrawLineSegment(10, 5, 20, 5, red, 0), 0);
    ASSERT_EQ(DrawLineSegment(7, 30, 7, 20, red, 1), 0);
    FlushVertexBatch();
    const std::vector<vertex0> two = kind0(*first_draw());
    ASSERT_EQ(two.size(), 4u);
    EXPECT_FLOAT_EQ(two[1].x, 19.9f);
    EXPECT_EQ(two[1].y, 5.0f);
    EXPECT_FLOAT_EQ(two[3].y, 20.1f);

    // room: 3219 pending are drawn before a box, 3218 take it
    take();
    // A box adds six vertices. 3219 + 6 = 3225 does not fit, so the 3219 pending vertices go out
    // first as 3219 / 3 = 1073 triangles.
    pend(dev::triangle_list, 3219);
    ASSERT_EQ(DrawFilledBox(0, 0, 1, 1, red), 0);
    EXPECT_EQ(take(), std::vector<std::string>{"DrawPrimitiveUP 4 1073 20"});
    FlushVertexBatch();
    take();
    // 3218 + 6 = 3224 fits, so nothing is sent and the batch holds 3224.
    pend(dev::triangle_list, 3218);
    ASSERT_EQ(DrawFilledBox(0, 0, 1, 1, red), 0);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(media::gfx::batch.count, 3224);
    // an outline at 3210 pending no longer runs past the buffer: it flushes first
    FlushVertexBatch();
    // An outline is four boxes, 24 vertices. 3210 + 24 does not fit, so 3210 / 3 = 1070 triangles
    // are sent, and the batch is left holding only the outline's 24.
    pend(dev::triangle_list, 3210);
    take();
    ASSERT_EQ(DrawOutlineBox(0, 0, 10, 10, red), 0);
    EXPECT_EQ(take(), std::vector<std::string>{"DrawPrimitiveUP 4 1070 20"});
    EXPECT_EQ(media::gfx::batch.count, 24);
}

TEST_F(DeviceBoxes, BoxColoursFollowTheBatchColour)
{
    struct row {
        int mode, param, r, g, b;
        std::uint32_t bright;
        std::uint32_t want;
    };
    const row rows[] = {
        {0, 0, 255, 128, 0, 0xFFFFFF, 0xFFFF8000},
        {1, 128, 255, 128, 0, 0xFFFFFF, 0x80FF8000},
        {1, 128, 200, 100, 50, 0x80FF00, 0x80646400},  // red 128 x 200 / 255 = 100, green 255 x 100 / 255, blue 0
    };
    for (const row& r : rows) {
        // Each row sets its mode and bright before take() clears the transcript, so first_draw
        // sees only this row's box.
        SetBlendModeParam(r.mode, r.param);
        SetDrawBrightPacked(r.bright);
        take();
        ASSERT_EQ(DrawFilledBox(0, 0, 4, 4, PackScreenColor(r.r, r.g, r.b)), 0);
        FlushVertexBatch();
        ASSERT_NE(first_draw(), nullptr);
        EXPECT_EQ(kind0(*first_draw())[0].colour, r.want) << r.mode << " " << r.param;
    }
    // an empty area or the lock draws nothing and gives 0
    SetBlendModeParam(0, 0);
    // A clip area of width zero (x from 5 to 5).
    SetDrawClipArea(5, 5, 5, 50);
    take();
    EXPECT_EQ(DrawFilledBox(0, 0, 40, 40, 0), 0);
    EXPECT_EQ(DrawLineSegment(0, 0, 40, 40, 0, 1), 0);
    FlushVertexBatch();
    EXPECT_EQ(first_draw(), nullptr);
    // Restores the full 800 x 600 area before the lock case.
    SetDrawClipArea(0, 0, 800, 600);
    // While the lock flag is set the outline still returns 0 but queues nothing. The flag is
    // cleared again before the flush.
    media::gfx::draw_state.locked = 1;
    take();
    EXPECT_EQ(DrawOutlineBox(0, 0, 40, 40, 0), 0);
    media::gfx::draw_state.locked = 0;
    FlushVertexBatch();
    EXPECT_EQ(first_draw(), nullptr);
}

TEST_F(DeviceBoxes, CallerVerticesAreDrawnAtOnce)
{
    // Each input holds two positions, two more floats and a colour. The output below moves the two
    // extra floats to the end of a 28-byte vertex and supplies its own z and rhw.
    const PRIMVERTEX in[3] = {{1, 2, 0.25f, 0.5f, 0x80402010u}, {3, 4, 0, 0, 0xFFFFFFFFu}, {5, 6, 1, 1, 0x00000000u}};
    struct row {
        int mode, param;
        std::uint32_t bright;
        std::uint32_t want0, want1;
    };
    // Worked example for the third row: alpha 0x80 x 128 / 255 = 16384 / 255 = 64, which is 0x40.
    // Alpha 0xFF x 128 / 255 = 128, which is 0x80.
    const row rows[] = {
        {0, 0, 0xFFFFFF, 0x80402010u, 0xFFFFFFFFu},    // copied
        {1, 255, 0xFFFFFF, 0x80402010u, 0xFFFFFFFFu},  // parameter 255: copied
        {1, 128, 0xFFFFFF, 0x40402010u, 0x80FFFFFFu},  // alpha x 128 / 255
        {0, 0, 0x808080, 0x80201008u, 0xFF808080u},    // channels x 128 / 255, alpha kept
    };
    for (const row& r : rows) {
        SetBlendModeParam(r.mode, r.param);
        SetDrawBrightPacked(r.bright);
        // A pending point is queued so the test can see it sent before the caller's triangle.
        pend(dev::point_list, 1);
        take();
        // Arguments are the vertices, count 3, type 4. The later refusals show this order: count
        // second, type third.
        ASSERT_EQ(DrawPrimitiveVertices(in, 3, 4, -5, 0, 0), 0);
        const std::vector<std::string> lines = calls();
        // the pending point first, then the caller's triangle, not batched
        const int pending = find(lines, "DrawPrimitiveUP 1 1 20");
        // One triangle from three vertices at a 28-byte stride.
        const int mine = find(lines, "DrawPrimitiveUP 4 1 28");
        ASSERT_GE(pending, 0);
        ASSERT_GT(mine, pending);
        // Sending the pending point emptied the batch, and the caller's vertices never entered it.
        EXPECT_EQ(media::gfx::batch.count, 0);
        const std::vector<std::uint8_t>& bytes = hl::device_transcript()[mine].vertices;
        ASSERT_EQ(bytes.size(), 3u * 28u);
        float f[7];
        std::memcpy(f, bytes.data(), 28);
        EXPECT_EQ(f[0], 1.0f);
        EXPECT_EQ(f[1], 2.0f);
        // z and rhw are always 0 and 1 here, whatever the caller passed.
        EXPECT_EQ(f[2], 0.0f);
        EXPECT_EQ(f[3], 1.0f);
        EXPECT_EQ(f[5], 0.25f);
        EXPECT_EQ(f[6], 0.5f);
        std::uint32_t c0, c1;
        // The colour sits after the four floats, at byte 16. The second vertex starts 28 bytes
        // later.
        std::memcpy(&c0, bytes.data() + 16, 4);
        std::memcpy(&c1, bytes.data() + 28 + 16, 4);
        EXPECT_EQ(c0, r.want0) << r.mode << " " << r.param;
        EXPECT_EQ(c1, r.want1) << r.mode << " " << r.param;
    }
    // refused: no vertices, a count below 1, a type outside 1 to 6
    take();
    EXPECT_EQ(DrawPrimitiveVertices(in, 0, 4, -5, 0, 0), -1);
    EXPECT_EQ(DrawPrimitiveVertices(in, 3, 7, -5, 0, 0), -1);
    EXPECT_EQ(DrawPrimitiveVertices(in, 3, 0, -5, 0, 0), -1);
    EXPECT_EQ(DrawPrimitiveVertices(nullptr, 3, 4, -5, 0, 0), -1);
    EXPECT_EQ(find(take(), "DrawPrimitiveUP"), -1);

    // a thick line is a strip of four from the line's corners
    SetBlendModeParam(0, 0);
    SetDrawBrightPacked(0xFFFFFF);
    // A thickness of 3 is drawn at once, without a flush, as one strip of two triangles from four
    // 28-byte vertices.
    ASSERT_EQ(DrawLineSegment(10, 10, 30, 10, PackScreenColor(0, 255, 0), 3), 0);
    const int strip = find(calls(), "DrawPrimitiveUP 5 2 28");
    ASSERT_GE(strip, 0);
    float f[7];
    // The fourth vertex lies at (30, 11.5): the line's y of 10 plus half the thickness, 1.5. The
    // end is not shortened the way thin lines are.
    std::memcpy(f, hl::device_transcript()[strip].vertices.data() + 3 * 28, 28);
    EXPECT_EQ(f[0], 30.0f);
    EXPECT_EQ(f[1], 11.5f);
    take();
    // A zero-length thick line sends nothing but still returns 0.
    EXPECT_EQ(DrawLineSegment(10, 10, 10, 10, 0, 3), 0);
    EXPECT_EQ(find(take(), "DrawPrimitiveUP"), -1);
}

TEST_F(DevicePixels, CoverageOfBoxesAndLines)
{
    const std::uint32_t white = PackScreenColor(255, 255, 255);
    fill_back(0);
    ASSERT_EQ(DrawOutlineBox(10, 10, 20, 15, white), 0);
    // The outline lights only the border of the half-open rectangle, so column 20 and row 15 stay
    // dark.
    EXPECT_EQ(lit(0xFFFFFF, 0, 0, 40, 30), rect_pixels(10, 10, 20, 15, true));

    fill_back(0);
    // Fill flag 1 gives the solid rectangle. Flag 0 with corners reversed gives the same border as
    // the outline.
    ASSERT_EQ(DrawRectangle(10, 10, 20, 15, white, 1), 0);
    EXPECT_EQ(lit(0xFFFFFF, 0, 0, 40, 30), rect_pixels(10, 10, 20, 15));
    fill_back(0);
    ASSERT_EQ(DrawRectangle(20, 15, 10, 10, white, 0), 0);
    EXPECT_EQ(lit(0xFFFFFF, 0, 0, 40, 30), rect_pixels(10, 10, 20, 15, true));

    fill_back(0);
    // The 0.1-short end stops the line at column 19, so pixel (20,5) stays dark.
    ASSERT_EQ(DrawLineSegment(10, 5, 20, 5, white, 1), 0);
    EXPECT_EQ(lit(0xFFFFFF, 0, 0, 40, 30), rect_pixels(10, 5, 20, 6));

    fill_back(0);
    // Thickness 3 around y = 10 lights rows 9 to 11, over columns 10 to 29.
    ASSERT_EQ(DrawLineSegment(10, 10, 30, 10, white, 3), 0);
    EXPECT_EQ(lit(0xFFFFFF, 0, 0, 40, 30), rect_pixels(10, 9, 30, 12));

    // corners far outside touch only the draw area
    fill_back(0);
    // From here, every draw must stay within columns 5 to 14 and rows 5 to 11.
    ASSERT_EQ(SetDrawClipArea(5, 5, 15, 12), 0);
    // Even with corners at the integer limits, the lit pixels must equal the clip rectangle
    // exactly.
    ASSERT_EQ(DrawFilledBox(INT_MIN + 1, INT_MIN + 1, INT_MAX, INT_MAX, white), 0);
    ASSERT_EQ(DrawOutlineBox(-INT_MAX, -INT_MAX, INT_MAX, INT_MAX, white), 0);
    EXPECT_EQ(lit(0xFFFFFF, 0, 0, 40, 30), rect_pixels(5, 5, 15, 12));
    fill_back(0);
    ASSERT_EQ(DrawLineSegment(-INT_MAX, 8, INT_MAX, 8, white, 1), 0);
    ASSERT_EQ(DrawLineSegment(9, INT_MIN + 1, 9, INT_MAX, white, 1), 0);
    ASSERT_EQ(DrawLineSegment(-INT_MAX, -INT_MAX, INT_MAX, INT_MAX, white, 3), 0);
    // For the lines, the only check is that no lit pixel falls outside the clip area.
    for (const auto& p : lit(0xFFFFFF, 0, 0, 40, 30))
        EXPECT_TRUE(p.first >= 5 && p.first < 15 && p.second >= 5 && p.second < 12) << p.first << "," << p.second;
    // The horizontal line at y = 8 does reach the area, so its pixel (10,8) is lit.
    EXPECT_EQ(back_pixel(10, 8), 0xFFFFFFu);
}

TEST_F(DevicePixels, SubtractiveModeWithAndWithoutTheCapability)
{
    const std::uint32_t grey = PackScreenColor(100, 100, 100);
    for (int capability : {0, 1}) {
        SCOPED_TRACE(capability);
        // a device keeps its capability; here it changes, so the set-up is sent again
        media::gfx::graphics.blend_op = capability;
        media::gfx::mark_texture_blend_dirty();
        SetBlendModeParam(0, 0);
        // A white back buffer, so the subtraction result is easy to see.
        fill_back(0xFFFFFF);
        ASSERT_EQ(SetBlendModeParam(3, 255), 0);
        take();
        ASSERT_EQ(DrawFilledBox(10, 10, 20, 20, grey), 0);
        FlushVertexBatch();
        // 255 - 100 = 155, which is 0x9B in each channel. Both paths must give this same pixel,
        // and pixels outside the box must stay white.
        EXPECT_EQ(back_pixel(15, 15), 0x9B9B9Bu);
        EXPECT_EQ(back_pixel(25, 15), 0xFFFFFFu);
        // the passes restore the mode, parameter and draw bright
        EXPECT_EQ(media::gfx::draw_state.blend_mode, 3);
        EXPECT_EQ(media::gfx::draw_state.blend_param, 255);
        EXPECT_EQ(media::gfx::draw_state.draw_bright & 0xFFFFFF, 0xFFFFFFu);
        // without the capability: three boxes (white, the draw, white)
        EXPECT_EQ(count_prefix(take(), "DrawPrimitiveUP"), capability != 0 ? 1 : 3);
        SetBlendModeParam(0, 0);
        fill_back(0);
        SetBlendModeParam(3, 255);
        ASSERT_EQ(DrawFilledBox(10, 10, 20, 20, grey), 0);
        // Drawn on black, the box leaves the pixel at 0 on both paths.
        EXPECT_EQ(back_pixel(15, 15), 0u);
    }
}

}  // namespace

namespace {

class DevicePresent : public graphics_test::device_fixture {
public:
    // Reference mode, so presented frames and back-buffer pixels can be read.
    DevicePresent() { mode_ = platform::headless::device_mode::reference; }

protected:
    // The flip as the running layer does it (this fixture starts graphics alone).
    static int flip()
    {
        // Restored to 0 after the call, so the flag is set only while FlipDrawScreen runs.
        media::core::window_state.started = 1;
        const int result = FlipDrawScreen();
        media::core::window_state.started = 0;
        return result;
    }
};

TEST_F(DevicePresent, ClearFillsTheScreenSurfaceAndTheDepth)
{
    // Byte 0 ends up as the high byte of the pixel, so the fill colour reads back as 0x123456.
    media::gfx::graphics.background[0] = 0x12;
    media::gfx::graphics.background[1] = 0x34;
    media::gfx::graphics.background[2] = 0x56;
    // The blend mode and the clip are set before the clear. The clear ignores both: it fills the
    // whole 800 x 600 surface with the exact background.
    SetBlendModeParam(1, 100);
    SetDrawClipArea(10, 20, 110, 220);
    BeginD3DScene();
    take();
    ASSERT_EQ(ClearDrawTarget(), 0);
    // After clearing the depth at full size, the viewport goes back to the clip area: x 10, y 20,
    // width 110 - 10 = 100, height 220 - 20 = 200.
    const std::vector<std::string> want = {"EndScene", "ColorFill #2 (0,0,800,600) 0x563412", "SetViewport 0 0 800 600",
                                           "Clear 0 0x2 0x0 1 0", "SetViewport 10 20 100 200"};
    std::vector<std::string> lines = take();
    ASSERT_EQ(lines.size(), want.size()) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], want[0]);
    EXPECT_EQ(lines[1].substr(0, 9), "ColorFill");
    EXPECT_NE(lines[1].find("0x123456"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], want[2]);
    EXPECT_EQ(lines[3].substr(0, 6), "Clear ");
    EXPECT_EQ(lines[4], want[4]);
    EXPECT_EQ(back_pixel(0, 0), 0x123456u);
    EXPECT_EQ(back_pixel(799, 599), 0x123456u);
}

TEST_F(DevicePresent, FlipPresentsTheBackBuffer)
{
    fill_back(0);
    // Left queued on purpose: the flip itself must send it inside its own BeginScene/EndScene
    // pair.
    ASSERT_EQ(DrawFilledBox(10, 10, 20, 20, PackScreenColor(255, 0, 0)), 0);
    take();
    ASSERT_EQ(flip(), 0);
    std::vector<std::string> lines = take();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "BeginScene");
    EXPECT_EQ(lines[1], "DrawPrimitiveUP 4 2 20");
    EXPECT_EQ(lines[2], "EndScene");
    EXPECT_EQ(lines.back(), "Present (0,0,800,600) (0,0,800,600)");
    const platform::headless::presented_frame& f = platform::headless::frame();
    ASSERT_EQ(f.width, 800);
    // Two points inside the box and two outside it. The presented frame must match the back buffer
    // at each. Pitch is in bytes, and each pixel takes 4 bytes, with alpha masked off.
    for (const auto& p : {std::pair<int, int>{15, 15}, {5, 5}, {19, 19}, {20, 20}}) {
        std::uint32_t v;
        std::memcpy(&v, f.pixels.data() + p.second * f.pitch + p.first * 4, 4);
        EXPECT_EQ(v & 0xFFFFFF, back_pixel(p.first, p.second)) << p.first << "," << p.second;
    }

    // window scale 2
    media::core::window_state.settings.scale_x = media::core::window_state.settings.scale_y = 2.0;
    ASSERT_EQ(flip(), 0);
    // The source stays at 800 x 600, and the destination doubles to 1600 x 1200.
    EXPECT_EQ(take().back(), "Present (0,0,800,600) (0,0,1600,1200)");
    media::core::window_state.settings.scale_x = media::core::window_state.settings.scale_y = 1.0;

    // a failed present, a pending quit
    platform::headless::fail_device_call(platform::headless::device_op::present, 1);
    EXPECT_EQ(flip(), -1);
    media::core::window_state.quit = 1;
    take();
    // With a quit pending, the flip returns -1 and makes no device call at all.
    EXPECT_EQ(flip(), -1);
    EXPECT_TRUE(take().empty());
    media::core::window_state.quit = 0;
}

// A layered window on the device: the flip reads the back screen back from
// the device (no present of the swap chain), converts it and hands it over,
// leaving no surface behind.
TEST_F(DevicePresent, TheFlipShowsTheBackScreenAsALayeredWindow)
{
    // White is the transparent colour, so the white background becomes fully transparent below.
    media::gfx::settings.transparent_color = 0xFFFFFF;
    fill_back(0xFFFFFF);
    ASSERT_EQ(DrawFilledBox(0, 0, 1, 1, PackScreenColor(255, 0, 0)), 0);
    ASSERT_EQ(DrawFilledBox(799, 599, 800, 600, PackScreenColor(0, 0, 255)), 0);
    SetLayeredWindowForTest(1);
    const int presents = platform::headless::frame().count;
    // Taken before the flip, so the flip can be checked to release every temporary surface it
    // makes.
    const int resources = platform::device::live_resources();
    take();
    ASSERT_EQ(flip(), 0);
    const std::vector<std::string> lines = take();
    for (const std::string& l : lines) EXPECT_EQ(l.rfind("Present", 0), std::string::npos) << l;
    EXPECT_EQ(platform::device::live_resources(), resources);
    const platform::headless::presented_frame& f = platform::headless::frame();
    // The frame count still goes up by one, although no Present line appears.
    EXPECT_EQ(f.count, presents + 1);
    ASSERT_EQ(f.width, 800);
    const auto raw = [&f](int x, int y) {
        std::uint32_t v = 0;
        std::memcpy(&v, f.pixels.data() + static_cast<std::size_t>(y) * f.pitch + static_cast<std::size_t>(x) * 4, 4);
        return v;
    };
    // Converted pixels carry alpha 0xFF, except where the pixel equals the transparent colour,
    // which becomes 0.
    EXPECT_EQ(raw(0, 0), 0xFFFF0000u);  // opaque
    EXPECT_EQ(raw(1, 0), 0u);           // the transparent colour
    EXPECT_EQ(raw(799, 599), 0xFF0000FFu);
    EXPECT_EQ(media::gfx::screen_lock.locked, 0);

    // no surface to read the back screen into, or no lock of it: the flip
    // fails, nothing left behind
    for (const auto op :
         {platform::headless::device_op::create_offscreen_plain_surface, platform::headless::device_op::lock_rect}) {
        // Each failure is injected once. The flip still has to release what it made and leave the
        // screen unlocked.
        platform::headless::fail_device_call(op, 1);
        EXPECT_EQ(flip(), -1);
        EXPECT_EQ(platform::device::live_resources(), resources);
        EXPECT_EQ(media::gfx::screen_lock.locked, 0);
    }
    SetLayeredWindowForTest(0);
}

TEST_F(DevicePresent, SubBackBufferTakesTheDrawingOnce)
{
    fill_back(0x0000FF);
    take();
    // When creating the render target fails, the call returns -1. The retry on the next line
    // succeeds.
    platform::headless::fail_device_call(platform::headless::device_op::create_render_target, 1);
    EXPECT_EQ(UseSubBackBuffer(), -1);
    ASSERT_EQ(UseSubBackBuffer(), 0);
    std::vector<std::string> lines = take();
    // The new target is made first, then the current back buffer is copied into it, and only then
    // is it made the render target.
    const int made = find(lines, "CreateRenderTarget 800 600");
    const int copy = find(lines, "StretchRect");
    const int target = find(lines, "SetRenderTarget");
    ASSERT_GE(made, 0);
    EXPECT_GT(copy, made);
    EXPECT_GT(target, copy);
    // Once the sub back buffer is in use, a further call returns 0 and makes no device call.
    ASSERT_EQ(UseSubBackBuffer(), 0);
    EXPECT_TRUE(take().empty());

    // drawing lands in the sub back buffer; the flip copies it first
    ASSERT_EQ(DrawFilledBox(0, 0, 10, 10, PackScreenColor(0, 255, 0)), 0);
    FlushVertexBatch();
    // The box went into the sub back buffer, so the real back buffer still shows the blue fill.
    EXPECT_EQ(back_pixel(5, 5), 0x0000FFu);
    ASSERT_EQ(flip(), 0);
    lines = take();
    // The flip copies the sub back buffer into the back buffer before presenting, and the box then
    // shows there.
    EXPECT_LT(find(lines, "StretchRect"), find(lines, "Present"));
    EXPECT_EQ(back_pixel(5, 5), 0x00FF00u);

    // the clear fills the sub back buffer now; the screen targets select it
    take();
    // Both screen handles, -4 and -2, leave the sub back buffer as the render target.
    ASSERT_EQ(SelectDrawTarget(-4), 0);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    EXPECT_EQ(dev::current_state().render_target, media::gfx::graphics.sub_back_buffer);
}

TEST_F(DevicePresent, SelectingTheScreenSetsTheRenderTargetAndMatrices)
{
    BeginD3DScene();
    pend(dev::point_list, 1);
    take();
    // Sets the state cache's force flag to 0 before the selection.
    media::gfx::state_cache.force = 0;
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    const std::vector<std::string> lines = take();
    // The pending point is drawn before the scene ends, so nothing queued for the old target is
    // lost.
    EXPECT_EQ(find(lines, "DrawPrimitiveUP"), 0);
    EXPECT_EQ(find(lines, "EndScene"), 1);
    EXPECT_GE(find(lines, "SetTransform 256"), 0);
    EXPECT_GE(find(lines, "SetTransform 2"), 0);
    // Selecting a target marks both blend set-ups as dirty, so the next draw sends them again.
    EXPECT_EQ(media::gfx::pending_blend.state_dirty, 1);
    EXPECT_EQ(media::gfx::pending_blend.texture_dirty, 1);
    EXPECT_EQ(dev::current_state().render_target, dev::resource::none);  // the back buffer
}

}  // namespace

namespace {

using FrameTest = DevicePresent;

// The reference device's blend of one channel: (s x fs + d x fd + 127) / 255.
std::uint32_t blend_channel(std::uint32_t s, std::uint32_t fs, std::uint32_t d, std::uint32_t fd)
{
    // Adding 127 rounds to the nearest value, and min caps the result at 255. Worked examples from
    // the frame test below: green over the 0x40 background gives (255 x 128 + 0 + 127) / 255 =
    // 128. The background blue gives (64 x 127 + 127) / 255 = 32. The red box under it gives (255
    // x 127 + 127) / 255 = 127.
    return std::min<std::uint32_t>(255, (s * fs + d * fd + 127) / 255);
}

TEST_F(FrameTest, FrameOfBoxesAndLinesMatchesTheRules)
{
    constexpr int W = 800, H = 600;
    // Background [2] = 0x40 lands in the low byte, so every model pixel starts at 0x000040.
    std::vector<std::uint32_t> want(static_cast<std::size_t>(W) * H, 0x000040u);
    // Overwrites a half-open rectangle of the model, for opaque draws.
    auto fill = [&](int x1, int y1, int x2, int y2, std::uint32_t rgb) {
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) want[static_cast<std::size_t>(y) * W + x] = rgb;
    };
    // Blends each channel of the model with the source at alpha and the destination at 255 -
    // alpha, the way the reference device does.
    auto over = [&](int x1, int y1, int x2, int y2, std::uint32_t rgb, std::uint32_t alpha) {
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) {
                std::uint32_t& d = want[static_cast<std::size_t>(y) * W + x];
                std::uint32_t out = 0;
                for (int shift : {16, 8, 0})
                    out |= blend_channel(rgb >> shift & 0xFF, alpha, d >> shift & 0xFF, 255 - alpha) << shift;
                d = out;
            }
    };

    media::gfx::graphics.background[2] = 0x40;
    ASSERT_EQ(ClearDrawTarget(), 0);
    SetBlendModeParam(0, 0);
    // Each device draw is followed by the matching model update in the same order. That way
    // overlaps, like the green box partly over the red one, blend with what was drawn before.
    ASSERT_EQ(DrawFilledBox(4, 4, 20, 16, PackScreenColor(255, 0, 0)), 0);
    fill(4, 4, 20, 16, 0xFF0000);
    SetBlendModeParam(1, 128);
    ASSERT_EQ(DrawFilledBox(12, 8, 30, 24, PackScreenColor(0, 255, 0)), 0);
    over(12, 8, 30, 24, 0x00FF00, 128);
    SetBlendModeParam(0, 0);
    ASSERT_EQ(DrawOutlineBox(34, 4, 50, 14, PackScreenColor(255, 255, 255)), 0);
    // The outline is modelled as four one-pixel strips along the edges of the half-open box.
    fill(34, 4, 50, 5, 0xFFFFFF);
    fill(34, 13, 50, 14, 0xFFFFFF);
    fill(34, 4, 35, 14, 0xFFFFFF);
    fill(49, 4, 50, 14, 0xFFFFFF);
    ASSERT_EQ(DrawLineSegment(2, 30, 40, 30, PackScreenColor(255, 255, 0), 1), 0);
    // The thin line ends 0.1 short, covering columns 2 to 39 on row 30.
    fill(2, 30, 40, 31, 0xFFFF00);
    ASSERT_EQ(DrawLineSegment(44, 20, 60, 20, PackScreenColor(0, 0, 255), 3), 0);
    // Thickness 3 around y = 20 covers rows 19 to 21.
    fill(44, 19, 60, 22, 0x0000FF);
    ASSERT_EQ(flip(), 0);

    const platform::headless::presented_frame& f = platform::headless::frame();
    ASSERT_EQ(f.width, W);
    ASSERT_EQ(f.height, H);
    int wrong = 0;
    // Stops after ten wrong pixels so a broken frame gives a short failure list.
    for (int y = 0; y < H && wrong < 10; ++y)
        for (int x = 0; x < W && wrong < 10; ++x) {
            std::uint32_t v;
            std::memcpy(&v, f.pixels.data() + static_cast<std::size_t>(y) * f.pitch + x * 4, 4);
            if ((v & 0xFFFFFF) != want[static_cast<std::size_t>(y) * W + x]) {
                ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << (v & 0xFFFFFF) << " want "
                              << want[static_cast<std::size_t>(y) * W + x];
                ++wrong;
            }
        }
}

}  // namespace

namespace {

// The whole media layer started on the reference device.
class DeviceLayer : public media_test::headless_media {
protected:
    void SetUp() override
    {
        headless_media::SetUp();
        // Clears the software state before the layer starts, so nothing from an earlier test
        // carries over.
        media::soft::reset_state();
        platform::headless::set_device_mode(platform::headless::device_mode::reference);
        // The clock step is 1 only while InitMediaLayer runs, and it is set back to 0 right after.
        platform::headless::set_clock_step(1);
        ASSERT_EQ(InitMediaLayer(), 0);
        platform::headless::set_clock_step(0);
        settle();
        // The layer must have chosen the device path. Otherwise these tests would not exercise it.
        ASSERT_EQ(media::gfx::graphics.d3d_in_use, 1);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
    }
    void TearDown() override
    {
        EndMediaLayer();
        // After EndMediaLayer, no device resource may be alive and none may have leaked.
        EXPECT_EQ(platform::device::live_resources(), 0);
        EXPECT_EQ(platform::headless::device_leaks(), 0);
        media::soft::reset_state();
        headless_media::TearDown();
    }
};

TEST_F(DeviceLayer, ExposedWindowShowsTheLastFrameAgain)
{
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(DrawFilledBox(10, 10, 30, 30, PackScreenColor(255, 0, 255)), 0);
    ASSERT_EQ(FlipDrawScreen(), 0);
    // Copied by value, because frame() is read again after the exposure and the comparison needs
    // the old frame.
    const platform::headless::presented_frame shown = platform::headless::frame();
    push(event(platform::event_kind::exposed));
    settle();
    const platform::headless::presented_frame& again = platform::headless::frame();
    EXPECT_EQ(again.count, shown.count + 1);
    EXPECT_EQ(again.pixels, shown.pixels);
}

// The inactive-window picture on the device: drawn as a graph over the back
// buffer, presented, and the saved frame drawn back, leaving no surface.
TEST_F(DeviceLayer, InactivePictureIsPresentedAndTheBackBufferKept)
{
    SetFlipWaitsForVBlank(0);
    // Pictures of 800 x 600 and 400 x 300. The smaller one must be stretched to the full screen,
    // with its red/blue boundary at column 400.
    for (const int width : {800, 400}) {
        SCOPED_TRACE(width);
        const int height = width * 3 / 4;
        IMGBUF picture{};
        ASSERT_EQ(CreateXRGB8ImageBuffer(width, height, &picture), 0);
        for (int y = 0; y < height; ++y) {
            // The row start is found from the pitch in bytes, then read as 32-bit pixels.
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(picture.pixels) +
                                                         static_cast<long>(y) * picture.pitch);
            for (int x = 0; x < width; ++x) row[x] = x < width / 2 ? 0xFF0000u : 0x0000FFu;
        }
        SetInactiveWindowPictureForTest(&picture);
        ASSERT_EQ(ClearDrawTarget(), 0);
        ASSERT_EQ(DrawFilledBox(10, 10, 30, 30, PackScreenColor(0, 255, 0)), 0);
        FlushVertexBatch();
        SetDrawTextureFilter(0);
        // Taken after the box is flushed, so the count below measures only what the picture leaves
        // behind.
        const int resources = platform::device::live_resources();
        const int presents = platform::headless::frame().count;

        ASSERT_EQ(PaintInactiveWindowPicture(), 0);
        const platform::headless::presented_frame& f = platform::headless::frame();
        EXPECT_EQ(f.count, presents + 1);
        auto shown = [&](int x, int y) {
            std::uint32_t v = 0;
            std::memcpy(&v, f.pixels.data() + static_cast<std::size_t>(y) * f.pitch + static_cast<std::size_t>(x) * 4,
                        4);
            return v & 0xFFFFFF;
        };
        // every pixel, the right column and bottom row too: the stretched
        // picture takes nothing from its texture's padding
        int wrong = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) wrong += shown(x, y) != (x < 400 ? 0xFF0000u : 0x0000FFu) ? 1 : 0;
        EXPECT_EQ(wrong, 0);
        // the frame is back in the back buffer: the next present shows it
        ASSERT_EQ(FlipDrawScreen(), 0);
        // The green box drawn before the picture is shown again, and (410,300) shows the cleared
        // background.
        EXPECT_EQ(shown(20, 20), 0x00FF00u);
        EXPECT_EQ(shown(410, 300), 0x000000u);
        // the picture's graph holds its textures and their surfaces; the
        // temporary surfaces are gone
        const GRAPHREC* kept = GetGraphRecord(media::gfx::graphics.inactive_picture_graph);
        ASSERT_NE(kept, nullptr);
        // Each tile of the kept graph adds two live resources: its texture and its surface.
        EXPECT_EQ(platform::device::live_resources(), resources + 2 * kept->body->tile_count);
        // The draw target, the texture filter and the vertical-blank wait set before painting are
        // all as they were.
        EXPECT_EQ(GetDrawTargetHandle(), -2);
        EXPECT_EQ(GetDrawTextureFilter(), 0);
        EXPECT_EQ(GetFlipWaitsForVBlank(), 0);

        SetInactiveWindowPictureForTest(nullptr);
        ReleaseImageBuffer(&picture);
    }
}

TEST_F(DeviceLayer, FrontScreenIsPresentedEvery32Milliseconds)
{
    // While the front screen (-4) is selected, the layer presents on its own as time passes.
    ASSERT_EQ(SelectDrawTarget(-4), 0);
    const int before = platform::headless::frame().count;
    for (int i = 0; i < 3; ++i) {
        platform::headless::advance_clock(32);
        settle();
    }
    // Three steps of 32 ms give at least three presents.
    EXPECT_GE(platform::headless::frame().count, before + 3);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    const int stopped = platform::headless::frame().count;
    platform::headless::advance_clock(100);
    settle();
    // After going back to -2, 100 ms allows at most one more present.
    EXPECT_LE(platform::headless::frame().count, stopped + 1);
}

}  // namespace
