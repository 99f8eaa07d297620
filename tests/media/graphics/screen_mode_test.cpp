// Screen-mode changes of a running media layer on the headless backend: the
// refusals, the restart and what it leaves (log, client area, projection
// size, draw target, the default font's size), the fall-backs under a failing display object and the
// process end when nothing starts.
#include <cstring>
#include <string>
#include <vector>

#include "../core/log_folder.hpp"
#include "media/core/internal.hpp"
#include "media/core/math.hpp"
#include "media/graphics/draw.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/font.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/present.hpp"
#include "media/graphics/screen_mode.hpp"
#include "media/graphics/settings.hpp"
#include "media/graphics/startup.hpp"
#include "media/graphics/string_draw.hpp"
#include "media/softrender/internal.hpp"
#include "media/softrender/memimg.hpp"
#include "media/system/startup.hpp"

namespace {

using media::gfx::graphics;

// Fixture for screen-mode changes on the headless backend: SetUp resets the software renderer's
// state and offers three display modes, TearDown ends the media layer and resets that state again,
// and each case starts the layer itself through start().
class ScreenMode : public media_test::headless_media {
protected:
    void SetUp() override
    {
        headless_media::SetUp();
        media::soft::reset_state();
        // Only these three modes are offered; 800 x 600 x 32 at 60 is the mode the cases check
        // right after start(), and 640 x 480 at 16 bits is the one the full-screen last resort
        // lands on.
        platform::headless::set_display_modes({{640, 480, 16, 60}, {640, 480, 32, 60}, {800, 600, 32, 60}});
    }
    void TearDown() override
    {
        EndMediaLayer();
        // Reset after EndMediaLayer, so whatever the end leaves in the software state does not
        // carry into the next test.
        media::soft::reset_state();
        headless_media::TearDown();
    }

    // Starts windowed by default (window_mode 1) or full screen (0), with the headless clock
    // stepping by 1 only around InitMediaLayer, then settles; a failed start returns from this
    // helper after the failure is recorded, and the calling test goes on.
    void start(bool full_screen = false)
    {
        media::core::window_state.settings.window_mode = full_screen ? 0 : 1;
        platform::headless::set_clock_step(1);
        ASSERT_EQ(InitMediaLayer(), 0);
        platform::headless::set_clock_step(0);
        settle();
    }

    // A copy of the stored mode, so each comparison sees its value at the moment of the call.
    static media::gfx::SCREENMODE mode() { return media::gfx::screen_mode; }

    // All four fields must match, refresh included; the last-resort modes carry a refresh of 0 and
    // are compared as such.
    static bool is(const media::gfx::SCREENMODE& m, int width, int height, int bits, int refresh)
    {
        return m.width == width && m.height == height && m.bits == bits && m.refresh == refresh;
    }

    // Reads 4 bytes at y * pitch + x * 4 of the last presented frame and keeps the low 24 bits;
    // for (605, 405) that is 405 * pitch + 2420, so the caller keeps x and y inside the frame.
    static std::uint32_t frame_pixel(int x, int y)
    {
        const platform::headless::presented_frame& f = platform::headless::frame();
        std::uint32_t v = 0;
        std::memcpy(&v, f.pixels.data() + static_cast<std::size_t>(y) * f.pitch + static_cast<std::size_t>(x) * 4, 4);
        return v & 0xFFFFFF;
    }

    // Counts non-overlapping occurrences in the whole log, each search resuming past the previous
    // match; the cases compare two counts, so lines from earlier starts in the same log cancel
    // out.
    std::size_t count_in_log(const std::string& text) const
    {
        const std::string log = read();
        std::size_t n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
        return n;
    }
};

TEST_F(ScreenMode, BeforeStartUpTheValuesAreOnlyStored)
{
    // The request count before the call: an unchanged count afterwards shows that storing the mode
    // sent nothing to the display.
    const int requests = platform::headless::last_mode_request().count;
    EXPECT_EQ(SetScreenMode(1024, 768, 24, 75), 0);
    EXPECT_TRUE(is(mode(), 1024, 768, 24, 75));
    EXPECT_EQ(platform::headless::last_mode_request().count, requests);
    EXPECT_FALSE(platform::display_open());
    // nothing the layer draws has 24-bit pixels
    EXPECT_EQ(InitMediaLayer(), -1);
    // Matched with its CRLF ending, so only the whole log line counts.
    EXPECT_NE(read().find("２４ビットカラーモードには対応していません\r\n"), std::string::npos);
    EXPECT_EQ(media::core::window_state.started, 0);
}

TEST_F(ScreenMode, RefusedRequestsAndTheCurrentModeRestartNothing)
{
    start();
    const MEMIMG before = graphics.screen_image;
    struct refused_case {
        int width, height, bits, refresh, result;
    };
    // Zero width or height and 24 or negative bits are refused with -1; the current mode, and -1
    // for width, height and refresh, give 0; in no case does the mode or the screen image change.
    const refused_case cases[] = {
        {800, 600, 24, 60, -1}, {0, 600, 32, 60, -1},  {800, 0, 32, 60, -1},
        {800, 600, -1, 60, -1}, {800, 600, 32, 60, 0}, {-1, -1, 32, -1, 0},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " x " + std::to_string(c.bits));
        EXPECT_EQ(SetScreenMode(c.width, c.height, c.bits, c.refresh), c.result);
        EXPECT_TRUE(is(mode(), 800, 600, 32, 60));
        // the same screen image: graphics were not restarted
        EXPECT_EQ(graphics.screen_image.pixels, before.pixels);
        EXPECT_EQ(graphics.screen_image.base, before.base);
    }
    // No case got as far as writing the opening line of a mode change.
    EXPECT_EQ(read().find("画面モード変更処理を開始します"), std::string::npos);
}

TEST_F(ScreenMode, AChangeRestartsGraphicsAndLeavesTheNewScreen)
{
    start();
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    // A narrow clip area, so the whole-screen area checked after the change shows that the restart
    // reset it.
    SetDrawClipArea(10, 10, 20, 20);
    // The log's length before the change: only what the change writes is searched below.
    const std::size_t from = read().size();
    watch();
    ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);

    const std::string log = read().substr(from);
    // The opening line, the display-object line written one tab deeper inside it, and the closing
    // line must appear in that order.
    const std::size_t begin = log.find("画面モード変更処理を開始します\r\n");
    const std::size_t inner = log.find("\tDirectDraw オブジェクトの取得を行います");
    const std::size_t end = log.find("画面モード変更処理は正常に終了しました\r\n");
    ASSERT_NE(begin, std::string::npos) << log;
    ASSERT_NE(inner, std::string::npos) << log;
    ASSERT_NE(end, std::string::npos) << log;
    EXPECT_LT(begin, inner);
    EXPECT_LT(inner, end);
    // the closing line is back at the outer indent
    EXPECT_NE(log[end - 1], '\t') << log;

    EXPECT_TRUE(is(mode(), 640, 480, 32, 60));
    EXPECT_EQ(graphics.started, 1);
    EXPECT_EQ(graphics.screen_image.width, 640);
    EXPECT_EQ(graphics.screen_image.height, 480);
    platform::screen_rect client{};
    ASSERT_EQ(platform::client_rect(client), 0);
    EXPECT_EQ(client.width, 640);
    EXPECT_EQ(client.height, 480);
    EXPECT_EQ(media::core::projection_screen_size().width, 640);
    EXPECT_EQ(media::core::projection_screen_size().height, 480);
    // the target selected again on the new screen, its area the whole of it
    EXPECT_EQ(GetDrawTargetHandle(), -2);
    // The target image is the new screen image itself, not the one from before the restart.
    EXPECT_EQ(media::gfx::draw_state.target_image, &graphics.screen_image);
    RECT area{};
    GetDrawClipArea(&area);
    EXPECT_EQ(area.right, 640);
    EXPECT_EQ(area.bottom, 480);
    // the messages the restyled window posted were pumped
    bool cursor_set = false;
    // WM_SETCURSOR among the seen messages shows the window's messages were processed during the
    // change.
    for (const media_test::seen_message& m : media_test::seen_messages())
        cursor_set = cursor_set || m.message == WM_SETCURSOR;
    EXPECT_TRUE(cursor_set);

    // The flip presents a frame of the new 640 x 480 size.
    ASSERT_EQ(FlipDrawScreen(), 0);
    EXPECT_EQ(platform::headless::frame().width, 640);
    EXPECT_EQ(platform::headless::frame().height, 480);
}

// The restart deletes every font; the default font's size and thickness
// come back with it, start-up's as well as the ones set later.
TEST_F(ScreenMode, TheDefaultFontKeepsItsSizeAndThicknessAcrossAChange)
{
    start();
    int size = 0, thickness = 0;
    ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
    // After a first change the start-up defaults, size 16 and thickness 6, are still in place.
    EXPECT_EQ(media::gfx::font_manager.default_size, 16);
    EXPECT_EQ(media::gfx::font_manager.default_thickness, 6);

    SetDefaultFontType(2);
    SetDefaultFontSize(20);
    SetDefaultFontThickness(9);
    SetDefaultFontFace("meiryo", 1);
    // The default handle before the second change; it must be invalid afterwards, while a new
    // handle carries size 20 and thickness 9.
    const int before = QueryDefaultFontHandle();
    ASSERT_EQ(IsFontHandleValid(before), 1);
    ASSERT_EQ(SetScreenMode(800, 600, 32, 60), 0);
    const int after = QueryDefaultFontHandle();
    ASSERT_EQ(IsFontHandleValid(after), 1);
    EXPECT_EQ(IsFontHandleValid(before), 0);  // the old one went with the restart
    ASSERT_EQ(QueryFontHandleInfo(nullptr, &size, &thickness, after), 0);
    EXPECT_EQ(size, 20);
    EXPECT_EQ(thickness, 9);
    // A positive width shows the re-made default font can measure text.
    EXPECT_GT(MeasureStringDefaultFont("zentil", -1, 0), 0);
}

TEST_F(ScreenMode, FallBacksUnderAFailingDisplayObject)
{
    struct fall_back_case {
        const char* name;
        bool full_screen;
        int width, height, bits;
        int failures;
        int result;
        media::gfx::SCREENMODE want;
        int want_emulation;
        // Lines of the display-object opening the change wrote: one for the new mode, plus one for
        // each fall-back tried.
        std::size_t starts;  // display objects asked for by the change
    };
    // Traced: full screen with one failure tries the new mode, then the old one, returning -1 in
    // 800 x 600; with two it falls to 640 x 480 x 16 at refresh 0 and returns -2; windowed 320 x
    // 240 with one failure lands on 640 x 480 with the emulation flag set and returns 0.
    const fall_back_case cases[] = {
        {"full screen, new mode", true, 640, 480, 32, 0, 0, {640, 480, 32, 60}, 0, 1},
        {"full screen, old mode", true, 640, 480, 32, 1, -1, {800, 600, 32, 60}, 0, 2},
        {"full screen, last resort", true, 640, 480, 32, 2, -2, {640, 480, 16, 0}, 0, 3},
        {"full screen 320 x 240 emulated", true, 320, 240, 32, 0, 0, {640, 480, 32, 60}, 1, 1},
        {"windowed 320 x 240, then 640 x 480 emulated", false, 320, 240, 32, 1, 0, {640, 480, 32, 60}, 1, 2},
        {"windowed 320 x 240, old mode", false, 320, 240, 32, 2, -1, {800, 600, 32, 60}, 0, 3},
        // a window takes the desktop's depth, so the last resort is 32-bit here
        {"windowed, last resort", false, 640, 480, 16, 2, -1, {640, 480, 32, 0}, 0, 3},
    };
    for (const fall_back_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called before start(), so the mode is only stored; each case thus starts from 800 x 600
        // x 32, with the emulation flag cleared because a previous case may have left it at 1.
        ASSERT_EQ(SetScreenMode(800, 600, 32, 60), 0);
        media::gfx::settings.emulate_320x240 = 0;
        start(c.full_screen);
        ASSERT_TRUE(is(mode(), 800, 600, 32, 60));
        const std::string opening = "DirectDraw オブジェクトの取得を行います";
        const std::size_t opened = count_in_log(opening);
        platform::headless::fail_next_display_opens(c.failures);
        EXPECT_EQ(SetScreenMode(c.width, c.height, c.bits, 60), c.result);
        EXPECT_TRUE(is(mode(), c.want.width, c.want.height, c.want.bits, c.want.refresh))
            << mode().width << " x " << mode().height << " x " << mode().bits << " @ " << mode().refresh;
        EXPECT_EQ(media::gfx::settings.emulate_320x240, c.want_emulation);
        EXPECT_EQ(count_in_log(opening) - opened, c.starts);
        EXPECT_EQ(graphics.started, 1);
        EXPECT_EQ(graphics.screen_image.width, c.want.width);
        EXPECT_NE(read().find("画面モード変更処理は正常に終了しました\r\n"), std::string::npos);
        // Each case ends the layer before the next one starts it again.
        EndMediaLayer();
    }
}

// In full screen the 320 x 240 emulation runs on the 640 x 480 display mode,
// so going into it or out of it changes the flag alone: the graphics
// restart, and the logical screen, the draw area and what the flip shows
// follow. A box at (600, 400) shows outside the emulation; in it the draw
// area ends at 320 x 240, and a box at (300, 200) is stretched over that place.
TEST_F(ScreenMode, TheEmulationComesAndGoesOnTheSameDisplayMode)
{
    struct emulation_case {
        const char* name;
        int from_width, from_height, to_width, to_height;
        int want_emulation, want_width, want_height;
        std::uint32_t want_at_605_405;
    };
    const std::uint32_t red = 0xFF0000, blue = 0x0000FF;
    // Into the emulation the draw area stops at 320 x 240, so the red box at (600, 400) is
    // clipped, and the blue box at (300, 200), doubled to (600, 400)-(620, 420), covers (605,
    // 405); out of it the red box covers that pixel and the blue box stays at (300, 200).
    const emulation_case cases[] = {
        {"into the emulation", 640, 480, 320, 240, 1, 320, 240, blue},
        {"out of the emulation", 320, 240, 640, 480, 0, 640, 480, red},
    };
    const std::string finished = "画面モード変更処理は正常に終了しました";
    for (const emulation_case& c : cases) {
        SCOPED_TRACE(c.name);
        // a listed 320 x 240 lets the start run the emulation itself
        platform::headless::set_display_modes({{320, 240, 32, 60}, {640, 480, 32, 60}});
        ASSERT_EQ(SetScreenMode(c.from_width, c.from_height, 32, 60), 0);
        // Cleared so that the start alone decides the flag from the requested 320 x 240 or 640 x
        // 480.
        media::gfx::settings.emulate_320x240 = 0;
        start(true);
        ASSERT_TRUE(is(mode(), 640, 480, 32, 60));
        // The start leaves the flag opposite to the one the change must reach: 0 before going in,
        // 1 before coming out.
        ASSERT_EQ(media::gfx::settings.emulate_320x240, 1 - c.want_emulation);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
        // Closing lines before the change, so exactly one completed change can be counted after
        // it.
        const std::size_t changes = count_in_log(finished);

        EXPECT_EQ(SetScreenMode(c.to_width, c.to_height, 32, 60), 0);
        // The display mode stays 640 x 480 x 32 at 60 both ways; only the flag and the logical
        // screen move.
        EXPECT_TRUE(is(mode(), 640, 480, 32, 60));
        EXPECT_EQ(media::gfx::settings.emulate_320x240, c.want_emulation);
        EXPECT_EQ(count_in_log(finished), changes + 1);
        int width = 0, height = 0;
        GetLogicalScreenState(&width, &height, nullptr);
        EXPECT_EQ(width, c.want_width);
        EXPECT_EQ(height, c.want_height);
        EXPECT_EQ(GetDrawTargetHandle(), -2);
        RECT area{};
        GetDrawClipArea(&area);
        EXPECT_EQ(area.left, 0);
        EXPECT_EQ(area.top, 0);
        EXPECT_EQ(area.right, c.want_width);
        EXPECT_EQ(area.bottom, c.want_height);

        ASSERT_EQ(ClearDrawTarget(), 0);
        ASSERT_EQ(DrawFilledBox(600, 400, 610, 410, PackScreenColor(255, 0, 0)), 0);
        ASSERT_EQ(DrawFilledBox(300, 200, 310, 210, PackScreenColor(0, 0, 255)), 0);
        ASSERT_EQ(FlipDrawScreen(), 0);
        ASSERT_EQ(platform::headless::frame().width, 640);
        ASSERT_EQ(platform::headless::frame().height, 480);
        EXPECT_EQ(frame_pixel(605, 405), c.want_at_605_405);
        EndMediaLayer();
    }
}

using ScreenModeDeathTest = ScreenMode;

TEST_F(ScreenModeDeathTest, NothingStartingEndsTheProcess)
{
    start();
    // Ten failed opens leave none of the fall-backs able to start, so the change ends the process
    // with code 255.
    platform::headless::fail_next_display_opens(10);
    EXPECT_EXIT(SetScreenMode(640, 480, 32, 60), ::testing::ExitedWithCode(255), "");
    // The log must hold the failure line and no closing line of a completed change.
    const std::string log = read();
    EXPECT_NE(log.find("予期せぬ画面モード変更不能現象が起きました2\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("画面モード変更処理は正常に終了しました"), std::string::npos);
}

}  // namespace
