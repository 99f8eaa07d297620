// Full screen on the headless backend: the full-screen start-up and its
// window, the sizes that start windowed, the live switch both ways, the
// bounded wait for the display's change, deactivation and activation, the
// window services in full screen, the end, and the sdl backend's flags under
// SDL's dummy driver.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../core/log_folder.hpp"
#include "media/core/input.hpp"
#include "media/core/internal.hpp"
#include "media/pixels/internal.hpp"
#include "media/graphics/draw.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/font.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/present.hpp"
#include "media/graphics/screen_mode.hpp"
#include "media/graphics/settings.hpp"
#include "media/graphics/startup.hpp"
#include "media/softrender/internal.hpp"
#include "media/softrender/memimg.hpp"
#include "media/system/startup.hpp"
#include "media/system/window.hpp"
#include "platform/sdl/test_hooks.hpp"

namespace {

using media::core::window_state;
using media::gfx::graphics;
namespace hl = platform::headless;

// Every test starts with softrender state reset, a display that lists four modes, and running
// while inactive on.
class FullScreen : public media_test::headless_media {
protected:
    void SetUp() override
    {
        headless_media::SetUp();
        media::soft::reset_state();
        // These are the only modes the headless display accepts. Sizes outside the list take the
        // "display lacks it" paths tested below, for example 1280 x 1024.
        hl::set_display_modes({{1024, 768, 32, 60}, {800, 600, 32, 60}, {640, 480, 32, 60}, {640, 480, 16, 60}});
        // the pump would hold an inactive window until it is active again
        SetRunWhenInactive(1);
    }
    void TearDown() override
    {
        // The layer is ended before the state reset, so even a test stopped by a failed ASSERT
        // leaves nothing running for the next one.
        EndMediaLayer();
        media::soft::reset_state();
        headless_media::TearDown();
    }

    // The layer started in the mode given, everything it queued pumped.
    void start(int width, int height, bool full_screen)
    {
        // The screen mode and the window flag (0 is full screen, 1 windowed) must be set before
        // InitMediaLayer, which starts up in whatever they hold.
        ASSERT_EQ(SetScreenMode(width, height, 32, 60), 0);
        ChangeWindowMode(full_screen ? 0 : 1);
        // Start-up runs with a clock step of 1, and the step goes back to 0 afterwards so later
        // clock readings in a test are under the test's control.
        hl::set_clock_step(1);
        ASSERT_EQ(InitMediaLayer(), 0);
        hl::set_clock_step(0);
        // Start-up queues events such as the display's change notice. They are pumped here so the
        // window state checked afterwards already reflects them.
        settle();
    }

    // Whether the texts appear in the log from `from` on, in this order.
    ::testing::AssertionResult logged_in_order(const std::vector<std::string>& texts, std::size_t from = 0) const
    {
        // Each text is searched only after the end of the previous match. Order therefore matters,
        // and a text listed twice needs two occurrences in the log.
        const std::string log = read();
        std::size_t at = from;
        for (const std::string& t : texts) {
            const std::size_t found = log.find(t, at);
            // The failure message carries the log from `from` on, so the lines actually written
            // can be compared with those expected.
            if (found == std::string::npos)
                return ::testing::AssertionFailure() << "not logged after " << at << ": " << t << "\n"
                                                     << log.substr(from);
            at = found + t.size();
        }
        return ::testing::AssertionSuccess();
    }

    // Builds an event with only its kind set, which is enough for focus, restore and maximise
    // notices.
    static void push_window_event(platform::event_kind kind)
    {
        platform::os_event e;
        e.kind = kind;
        hl::push_event(e);
    }

    // Reads the last presented frame at row y times pitch plus x times 4 bytes. memcpy avoids any
    // alignment demand, and the mask drops the top byte so only colour is compared, for example
    // green as 0x00FF00.
    static std::uint32_t frame_pixel(int x, int y)
    {
        const hl::presented_frame& f = hl::frame();
        std::uint32_t v = 0;
        std::memcpy(&v, f.pixels.data() + static_cast<std::size_t>(y) * f.pitch + static_cast<std::size_t>(x) * 4, 4);
        return v & 0xFFFFFF;
    }

    // True only when all four of the headless window's client fields match.
    static bool client_is(int x, int y, int width, int height)
    {
        const platform::screen_rect& c = hl::window().client;
        return c.x == x && c.y == y && c.width == width && c.height == height;
    }
};

TEST_F(FullScreen, StartUpMakesAFramelessTopMostWindowAndChangesTheMode)
{
    start(640, 480, true);
    EXPECT_EQ(IsWindowMode(), 0);
    // The start-up lines must come in this order and end with the 640 x 480 32-bit mode change and
    // its success.
    EXPECT_TRUE(logged_in_order(
        {"フルスクリーンモード用のウインドウを作成します\r\n", "ウインドウの作成に成功しました\r\n",
         "カーソルを不可視にしました\r\n", "ＩＭＥを無効にしました\r\n",
         "画面モードの変更処理を開始します 640 x 480  32 bit \r\n", "\t画面解像度を変更します... 成功しました\r\n"}));
    // Neither windowed-mode line may appear in a full-screen start.
    EXPECT_EQ(read().find("ウインドウスタイルをウインドウモード用"), std::string::npos);
    EXPECT_EQ(read().find("ウインドウモード起動用"), std::string::npos);

    // A full-screen window sits at 0,0 with exactly the mode's size, has no frame, stays on top
    // and hides the cursor.
    const hl::window_record& w = hl::window();
    EXPECT_TRUE(client_is(0, 0, 640, 480));
    EXPECT_FALSE(w.framed);
    EXPECT_TRUE(w.top_most);
    EXPECT_FALSE(w.cursor_shown);
    // raised once by creation, once more by start-up's step for full screen
    EXPECT_EQ(w.raise_count, 2);
    // The recorded request carries the exact mode asked for and the full-screen flag.
    const hl::mode_request& asked = hl::last_mode_request();
    EXPECT_EQ(asked.mode.width, 640);
    EXPECT_EQ(asked.mode.height, 480);
    EXPECT_EQ(asked.mode.bits, 32);
    EXPECT_EQ(asked.mode.refresh, 60);
    EXPECT_TRUE(asked.full_screen);
    EXPECT_TRUE(hl::mode_changed());
    // the display's change reached the procedure: only the flag
    EXPECT_EQ(window_state.display_changed, 1);
    // Handling the display change must not have posted a close.
    EXPECT_EQ(window_state.close_posted, 0);

    // a flip shows the screen one to one
    const RECT corner{639, 479, 640, 480};
    // The whole screen is filled black, then only the bottom-right pixel is painted green.
    FillMemImgRect(&graphics.screen_image, nullptr, PackScreenColor(0, 0, 0));
    FillMemImgRect(&graphics.screen_image, &corner, PackScreenColor(0, 255, 0));
    ASSERT_EQ(FlipDrawScreen(), 0);
    EXPECT_EQ(hl::frame().width, 640);
    EXPECT_EQ(hl::frame().height, 480);
    // Pixel 639,479 is green while its diagonal neighbour stays black, so the frame is neither
    // scaled nor shifted.
    EXPECT_EQ(frame_pixel(639, 479), 0x00FF00u);
    EXPECT_EQ(frame_pixel(638, 478), 0u);
}

// At start-up, a full-screen size the display lacks starts windowed,
// except 320 x 240 with the device renderer chosen (the emulation on 640 x 480).
TEST_F(FullScreen, SizesTheDisplayLacks)
{
    // `want_window_mode` is 1 for a windowed start, and the client size is what the window should
    // end with.
    struct size_case {
        const char* name;
        int width, height;
        bool device_chosen;
        int want_window_mode;
        int want_client_width, want_client_height;
    };
    // 800 x 600 is missing from this test's two-mode list, so it starts windowed. 320 x 240 starts
    // full screen only with the device renderer, shown on a 640 x 480 mode.
    const size_case cases[] = {
        {"800 x 600 unlisted", 800, 600, true, 1, 800, 600},
        {"320 x 240, device chosen", 320, 240, true, 0, 640, 480},
        {"320 x 240, software chosen", 320, 240, false, 1, 320, 240},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case ends the layer, resets every module and the headless platform, and reopens the
        // log. It then sets its own mode list and renderer choice before start, which reads them.
        EndMediaLayer();
        media::core::reset_state();
        media::gfx::reset_state();
        media::pix::reset_state();
        media::soft::reset_state();
        hl::reset();
        OpenLogFile();
        hl::set_display_modes({{1024, 768, 32, 60}, {640, 480, 32, 60}});
        SetRunWhenInactive(1);
        ChooseDeviceRendering(c.device_chosen ? 1 : 0);
        start(c.width, c.height, true);
        EXPECT_EQ(IsWindowMode(), c.want_window_mode);
        // A windowed client is centred on the 1024 x 768 desktop: 800 x 600 lands at (112, 84) and
        // 320 x 240 at (352, 264). A full-screen client sits at 0,0.
        EXPECT_TRUE(client_is(c.want_window_mode != 0 ? (1024 - c.want_client_width) / 2 : 0,
                              c.want_window_mode != 0 ? (768 - c.want_client_height) / 2 : 0, c.want_client_width,
                              c.want_client_height));
        EXPECT_EQ(hl::window().framed, c.want_window_mode != 0);
        const std::string window_line = c.want_window_mode != 0 ? "ウインドウモード起動用のウインドウを作成します\r\n"
                                                                : "フルスクリーンモード用のウインドウを作成します\r\n";
        EXPECT_NE(read().find(window_line), std::string::npos);
        if (c.want_window_mode == 0) {
            // the 320 x 240 picture fills the 640 x 480 display
            EXPECT_EQ(media::gfx::settings.emulate_320x240, 1);
            EXPECT_EQ(hl::last_mode_request().mode.width, 640);
            // The last emulated pixel, 319,239, is painted blue.
            const RECT corner{319, 239, 320, 240};
            FillMemImgRect(&graphics.screen_image, nullptr, PackScreenColor(0, 0, 0));
            FillMemImgRect(&graphics.screen_image, &corner, PackScreenColor(0, 0, 255));
            ASSERT_EQ(FlipDrawScreen(), 0);
            EXPECT_EQ(hl::frame().width, 640);
            // Blue reaches 639,479 and 638,478 but not 637,477, so each emulated pixel fills a 2 x
            // 2 block of the 640 x 480 frame.
            EXPECT_EQ(frame_pixel(639, 479), 0x0000FFu);
            EXPECT_EQ(frame_pixel(638, 478), 0x0000FFu);
            EXPECT_EQ(frame_pixel(637, 477), 0u);
        } else {
            // A windowed start never asks the display for a mode.
            EXPECT_EQ(hl::last_mode_request().count, 0);
        }
    }
}

TEST_F(FullScreen, TheLiveSwitchGoesFullScreenAndBack)
{
    // 800 x 600 is in the fixture's list, so the switch to full screen can set it.
    start(800, 600, false);
    // The font defaults and a graph are made before the switch to see what survives the restart:
    // the graph handle does not, the font size and thickness do.
    SetDefaultFontSize(20);
    SetDefaultFontThickness(9);
    const int graph = MakeGraphOfSize(16, 16);
    ASSERT_NE(graph, -1);
    // The baselines make the counts below relative to whatever start-up already did.
    const int restores = hl::desktop_restores();
    const int requests = hl::last_mode_request().count;
    // The log check starts at the current end, so only lines written by the switch count.
    const std::size_t from = read().size();

    ASSERT_EQ(ChangeWindowMode(0), 0);
    EXPECT_TRUE(logged_in_order(
        {"ChangeWindowMode実行 \r\n", "ウインドウモードフラグが倒されました\r\n",
         "ウインドウスタイルをフルスクリーンモード用に変更します... 完了\r\n", "画面モード変更処理を開始します\r\n",
         "\tDirectDraw オブジェクトの取得を行います", "\t画面モードの変更処理を開始します 800 x 600  32 bit \r\n",
         "画面モード変更処理は正常に終了しました\r\n"},
        from));
    EXPECT_EQ(IsWindowMode(), 0);
    EXPECT_TRUE(client_is(0, 0, 800, 600));
    EXPECT_FALSE(hl::window().framed);
    EXPECT_TRUE(hl::window().top_most);
    EXPECT_FALSE(hl::window().cursor_shown);
    // the restart gave the desktop back, then changed the mode
    EXPECT_EQ(hl::desktop_restores(), restores + 1);
    // Exactly one new mode request, and it asks for the current mode in full screen.
    EXPECT_EQ(hl::last_mode_request().count, requests + 1);
    const hl::mode_request& asked = hl::last_mode_request();
    EXPECT_EQ(asked.mode.width, 800);
    EXPECT_EQ(asked.mode.height, 600);
    EXPECT_EQ(asked.mode.bits, 32);
    EXPECT_EQ(asked.mode.refresh, 60);
    EXPECT_TRUE(asked.full_screen);
    EXPECT_EQ(IsGraphHandleValid(graph), 0);
    int size = 0, thickness = 0;
    ASSERT_EQ(QueryFontHandleInfo(nullptr, &size, &thickness, QueryDefaultFontHandle()), 0);
    EXPECT_EQ(size, 20);
    EXPECT_EQ(thickness, 9);
    EXPECT_EQ(window_state.display_changed, 1);
    // The in-progress flag is cleared again once the switch returns.
    EXPECT_EQ(window_state.mode_change_in_progress, 0);

    const std::size_t back = read().size();
    ASSERT_EQ(ChangeWindowMode(1), 0);
    // The windowed-style line is expected twice: once directly and once tab-indented after the
    // change process begins.
    const std::string style = "ウインドウスタイルをウインドウモード用に変更します... 完了\r\n";
    EXPECT_TRUE(
        logged_in_order({"ウインドウモードフラグが立てられました\r\n", style, "画面モード変更処理を開始します\r\n",
                         "\t" + style, "画面モード変更処理は正常に終了しました\r\n"},
                        back));
    EXPECT_EQ(IsWindowMode(), 1);
    // Back in a window, the client is centred again at ((1024 - 800) / 2, (768 - 600) / 2) = (112,
    // 84), with a frame, not on top, and the cursor shown.
    EXPECT_TRUE(client_is(112, 84, 800, 600));
    EXPECT_TRUE(hl::window().framed);
    EXPECT_FALSE(hl::window().top_most);
    EXPECT_TRUE(hl::window().cursor_shown);
    EXPECT_FALSE(hl::mode_changed());
    // Leaving full screen makes no new mode request; the display simply reports no changed mode.
    EXPECT_EQ(hl::last_mode_request().count, requests + 1);
    EXPECT_EQ(window_state.display_changed, 1);
}

// A display that never tells of its change holds the switch 2000 ms of the
// clock at most.
TEST_F(FullScreen, TheWaitForADisplayThatNeverTellsIsBounded)
{
    start(800, 600, false);
    // With change notices suppressed, `display_changed` is never set, so each switch can end only
    // by its bound.
    hl::suppress_display_changes(true);
    // Both clock steps are tried, so the wait must end by its own reading of the clock, not depend
    // on a step of 1.
    for (const std::uint32_t step : {0u, 1u}) {
        SCOPED_TRACE(step);
        hl::set_clock_step(step);
        const std::uint32_t before = platform::milliseconds();
        // Toggles the mode: windowed to full screen, then back, so the test ends windowed.
        ASSERT_EQ(ChangeWindowMode(IsWindowMode() != 0 ? 0 : 1), 0);
        // The measured wait is between 2000 and 2500 ms of the platform clock.
        const std::uint32_t waited = platform::milliseconds() - before;
        EXPECT_GE(waited, 2000u);
        EXPECT_LE(waited, 2500u);
        EXPECT_EQ(window_state.display_changed, 0);
        EXPECT_EQ(window_state.mode_change_in_progress, 0);
    }
    hl::set_clock_step(0);
    EXPECT_EQ(IsWindowMode(), 1);
}

TEST_F(FullScreen, DeactivationGivesTheDesktopBackAndActivationRestores)
{
    start(640, 480, true);
    const int restores = hl::desktop_restores();
    const int requests = hl::last_mode_request().count;
    // Cleared so that a set flag afterwards can only come from the deactivation's display change.
    window_state.display_changed = 0;

    // Losing focus in full screen restores the desktop once, leaves no changed mode, minimises the
    // window and sets the pause flag.
    push_window_event(platform::event_kind::focus_lost);
    settle();
    EXPECT_EQ(window_state.active, 0);
    EXPECT_EQ(hl::desktop_restores(), restores + 1);
    EXPECT_FALSE(hl::mode_changed());
    EXPECT_TRUE(hl::window().minimised);
    EXPECT_EQ(window_state.deactivation_paused, 1);
    // the display's change that followed only set the flag
    EXPECT_EQ(window_state.display_changed, 1);
    EXPECT_EQ(window_state.close_posted, 0);
    // The window survives deactivation.
    EXPECT_TRUE(platform::has_window());

    // focus while minimised: the graphics stay as they are
    ASSERT_NE(media::core::input_state.started, 0);
    // Focus comes back while minimised: the window is active and unpaused again, no mode is
    // requested, and input stays started.
    push_window_event(platform::event_kind::focus_gained);
    settle();
    EXPECT_EQ(window_state.active, 1);
    EXPECT_EQ(hl::last_mode_request().count, requests);
    EXPECT_EQ(window_state.deactivation_paused, 0);
    EXPECT_NE(media::core::input_state.started, 0);

    // restored, then focused: input ends, the display is set up again
    push_window_event(platform::event_kind::focus_lost);
    push_window_event(platform::event_kind::restored);
    push_window_event(platform::event_kind::focus_gained);
    const std::size_t from = read().size();
    settle();
    EXPECT_EQ(window_state.active, 1);
    EXPECT_FALSE(hl::window().minimised);
    EXPECT_EQ(hl::last_mode_request().count, requests + 1);
    EXPECT_TRUE(hl::mode_changed());
    EXPECT_TRUE(logged_in_order(
        {"DirectDraw オブジェクトの取得を行います....  成功\r\n",
         "画面モードの変更処理を開始します 640 x 480  32 bit \r\n", "\t画面解像度を変更します... 成功しました\r\n"},
        from));
    EXPECT_EQ(media::core::input_state.started, 0);
    EXPECT_EQ(window_state.deactivation_paused, 0);
    EXPECT_TRUE(platform::display_open());
    // the next key read starts input again
    char keys[256];
    // The key table is 256 entries, and reading it restarts input.
    GetKeyStateTable(keys);
    EXPECT_NE(media::core::input_state.started, 0);
}

TEST_F(FullScreen, DeactivationWithoutARestoreCallbackCloses)
{
    start(640, 480, true);
    // With no restore callback, a deactivation in full screen cannot be undone, so it closes the
    // window instead of pausing.
    media::gfx::settings.restore_callback = nullptr;
    // The procedure is called directly, twice, with an inactive activation. The second call must
    // not post another close.
    MainWindowProc(GetMainWindow(), WM_ACTIVATE, 0, 0);
    MainWindowProc(GetMainWindow(), WM_ACTIVATE, 0, 0);
    EXPECT_EQ(window_state.close_posted, 1);
    EXPECT_EQ(window_state.deactivation_paused, 0);
    int closes = 0;
    // Twenty pumps deliver whatever is queued, and exactly one close message is seen among them.
    for (int i = 0; i < 20; ++i) PumpWindowMessages();
    for (const media_test::seen_message& m : media_test::seen_messages()) closes += m.message == WM_CLOSE ? 1 : 0;
    EXPECT_EQ(closes, 1);
    const std::string line = "復元関数が登録されていないため終了します\r\n";
    const std::string log = read();
    const std::size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find(line, first + 1), std::string::npos);  // logged each time, closed once
    // The close that was posted went on to destroy the window.
    EXPECT_EQ(window_state.destroyed, 1);
}

TEST_F(FullScreen, ScaleCursorAndMoveIgnoreTheWindowedSettings)
{
    // The window scale is set to 2 before start, yet full screen reports 1 for both factors and
    // keeps the client at the mode's size.
    window_state.settings.scale_x = 2;
    window_state.settings.scale_y = 2;
    start(640, 480, true);
    double x = 0, y = 0;
    EXPECT_EQ(GetWindowScale(&x, &y), 1);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
    EXPECT_TRUE(client_is(0, 0, 640, 480));

    // Cursor positions pass through unscaled: 301,201 in is 301,201 out.
    push(event(platform::event_kind::mouse_move, 301, 201));
    settle();
    int cx = 0, cy = 0;
    ASSERT_EQ(GetCursorClientPos(&cx, &cy), 0);
    EXPECT_EQ(cx, 301);
    EXPECT_EQ(cy, 201);

    // A moved event must leave all four client-rect values as they were.
    const std::vector<int> before(window_state.client_rect, window_state.client_rect + 4);
    push(event(platform::event_kind::moved, 40, 50));
    settle();
    EXPECT_EQ(std::vector<int>(window_state.client_rect, window_state.client_rect + 4), before);
}

TEST_F(FullScreen, TheEndLeavesFullScreenAndDestroysTheWindow)
{
    start(640, 480, true);
    const int restores = hl::desktop_restores();
    ASSERT_EQ(EndMediaLayer(), 0);
    // Ending restores the desktop at least once more, closes the display and destroys the window.
    EXPECT_GE(hl::desktop_restores(), restores + 1);
    EXPECT_FALSE(hl::mode_changed());
    EXPECT_FALSE(hl::window().exists);
    EXPECT_FALSE(platform::display_open());
}

// A focus event pumped while the layer ends finds the graphics gone: the
// restore changes nothing (no display opened again, no mode change).
TEST_F(FullScreen, RestoreAfterTheGraphicsEndChangesNothing)
{
    start(640, 480, true);
    // With the graphics already shut down, the restore returns 0 but makes no request, opens no
    // display and leaves input as it was.
    ShutdownGraphics();
    const int requests = hl::last_mode_request().count;
    const int input = media::core::input_state.started;
    EXPECT_EQ(RestoreGraphicsDevice(), 0);
    EXPECT_EQ(hl::last_mode_request().count, requests);
    EXPECT_FALSE(platform::display_open());
    EXPECT_FALSE(hl::mode_changed());
    EXPECT_EQ(media::core::input_state.started, input);
}

// A mode the display lacks fails as a refused change does and falls back
// to the old mode; depths other than 16 and 32 are refused before the display.
TEST_F(FullScreen, ModesTheDisplayCannotTake)
{
    start(640, 480, true);
    const int requests = hl::last_mode_request().count;
    // 1280 x 1024 is not listed, so the change fails with -1, logs the failure, keeps 640 x 480,
    // and asks again for the old 640-wide mode.
    EXPECT_EQ(SetScreenMode(1280, 1024, 32, 60), -1);
    EXPECT_EQ(media::gfx::screen_mode.width, 640);
    EXPECT_EQ(media::gfx::screen_mode.height, 480);
    EXPECT_NE(read().find("画面モードの変更に失敗しました\r\n"), std::string::npos);
    EXPECT_TRUE(hl::mode_changed());
    EXPECT_EQ(hl::last_mode_request().mode.width, 640);
    EXPECT_GT(hl::last_mode_request().count, requests);

    // A 24-bit depth is refused by the device set-up. The depth is set back to 32 afterwards.
    media::gfx::screen_mode.bits = 24;
    EXPECT_EQ(SetUpDisplayDevice(), -1);
    media::gfx::screen_mode.bits = 32;
}

// The recorder is a function-local static, so it lives across tests; the test using it clears it
// first.
std::vector<void*>& mode_change_calls()
{
    static std::vector<void*> calls;
    return calls;
}

// Records each data pointer the after-change callback is given.
void after_mode_change(void* data) { mode_change_calls().push_back(data); }

// A maximise request goes full screen on the window's next pump, then the
// callback hears of it; another thread's pump leaves the request.
TEST_F(FullScreen, AMaximiseRequestSwitchesOnTheNextPumpOfTheWindowsThread)
{
    start(800, 600, false);
    mode_change_calls().clear();
    int argument = 0;
    window_state.settings.mode_change_allowed = 1;
    window_state.settings.after_mode_change_callback = after_mode_change;
    window_state.settings.after_mode_change_data = &argument;
    const int requests = hl::last_mode_request().count;

    // The first pump on this thread only sets the request; the switch is not made yet.
    push_window_event(platform::event_kind::maximised);
    PumpWindowMessages();
    EXPECT_EQ(window_state.mode_change_requested, 1);
    EXPECT_EQ(IsWindowMode(), 1);
    // A pump on another thread must leave the request pending and must not call the callback.
    std::thread other([] { PumpWindowMessages(); });
    other.join();
    EXPECT_EQ(window_state.mode_change_requested, 1);
    EXPECT_TRUE(mode_change_calls().empty());

    // The next pump on the window's thread makes the switch, clears the request, and calls the
    // callback once with `&argument`.
    PumpWindowMessages();
    EXPECT_EQ(window_state.mode_change_requested, 0);
    EXPECT_EQ(IsWindowMode(), 0);
    EXPECT_TRUE(hl::mode_changed());
    EXPECT_EQ(hl::last_mode_request().count, requests + 1);
    EXPECT_TRUE(hl::last_mode_request().full_screen);
    EXPECT_EQ(mode_change_calls(), std::vector<void*>{&argument});

    // without the callback the switch back still happens
    window_state.settings.after_mode_change_callback = nullptr;
    // The request is set by hand with no callback: the pump still switches back to windowed, and
    // the recorder stays at one call.
    window_state.mode_change_requested = 1;
    PumpWindowMessages();
    EXPECT_EQ(IsWindowMode(), 1);
    EXPECT_EQ(mode_change_calls().size(), 1u);
    settle();

    // without the option the window is fitted instead
    window_state.settings.mode_change_allowed = 0;
    // With mode changes not allowed, a maximise sets no request and the window stays centred at
    // 112,84.
    push_window_event(platform::event_kind::maximised);
    settle();
    EXPECT_EQ(window_state.mode_change_requested, 0);
    EXPECT_EQ(IsWindowMode(), 1);
    EXPECT_TRUE(client_is(112, 84, 800, 600));
}

// Alt+Enter, as pushed keys, goes full screen and back with the option.
TEST_F(FullScreen, AltEnterSwitchesBothWays)
{
    start(800, 600, false);
    // Pushes Alt down, Enter down, Enter up, Alt up, in that order.
    const auto alt_enter = [] {
        platform::os_event key;
        key.kind = platform::event_kind::key_down;
        key.key_position = 0xE2;  // left Alt
        hl::push_event(key);
        key.key_position = 0x28;  // Enter
        hl::push_event(key);
        key.kind = platform::event_kind::key_up;
        hl::push_event(key);
        key.key_position = 0xE2;
        hl::push_event(key);
    };
    alt_enter();
    settle();
    // Without the option the keys request nothing.
    EXPECT_EQ(window_state.mode_change_requested, 0);
    EXPECT_EQ(IsWindowMode(), 1);

    window_state.settings.mode_change_allowed = 1;
    // The procedure is called directly with Enter (13) as a system character, and returns 0.
    EXPECT_EQ(MainWindowProc(GetMainWindow(), WM_SYSCHAR, 13, 0), 0);
    // Cleared after the direct call, so the loop's first check sees only the request made by the
    // pushed keys.
    window_state.mode_change_requested = 0;
    for (const int expected_mode : {0, 1}) {
        alt_enter();
        // For each turn, the first pump raises the request and the second makes the switch: first
        // to full screen with no frame, then back.
        PumpWindowMessages();
        EXPECT_EQ(window_state.mode_change_requested, 1);
        PumpWindowMessages();
        EXPECT_EQ(IsWindowMode(), expected_mode);
        EXPECT_EQ(hl::window().framed, expected_mode == 1);
        settle();
    }
}

// A tool bar strip takes the client area's top rows: the window grows by it
// and the picture is shown below it at its own size.
TEST_F(FullScreen, TheToolBarStripKeepsThePictureBelowIt)
{
    start(640, 480, false);
    const int ids[] = {7};
    const int kinds[] = {0};
    ASSERT_EQ(SetToolBarForTest(ids, kinds, 1), 0);
    // The strip height comes from the headless platform. The window's client grows by it and the
    // frame is that much taller.
    const int strip = hl::toolbar_strip_height;
    EXPECT_EQ(hl::window().client.height, 480 + strip);
    const RECT first_row{0, 0, 640, 1};
    FillMemImgRect(&graphics.screen_image, nullptr, PackScreenColor(0, 0, 0));
    // Only the screen's first row is red. With a 20-row strip, for example, frame row 20 is red
    // while rows 19 and 21 are black, so the picture sits right below the strip unscaled.
    FillMemImgRect(&graphics.screen_image, &first_row, PackScreenColor(255, 0, 0));
    ASSERT_EQ(FlipDrawScreen(), 0);
    EXPECT_EQ(hl::frame().height, 480 + strip);
    EXPECT_EQ(frame_pixel(5, strip - 1), 0u);
    EXPECT_EQ(frame_pixel(5, strip), 0xFF0000u);
    EXPECT_EQ(frame_pixel(5, strip + 1), 0u);
}

// The sdl backend under SDL's dummy driver: the full-screen flag follows the
// start and the switch; a size the display lacks starts windowed.
TEST_F(FullScreen, SdlFullScreenFlag)
{
    // The SDL backend replaces headless for this test. The last value of 0 to setenv keeps a video
    // driver already set in the environment.
    ASSERT_EQ(platform::select_backend("sdl"), 0);
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    struct sdl_case {
        int width, height;
        bool want_full_screen;
    };
    // 1024 x 768 is expected to start full screen, 800 x 600 windowed.
    for (const sdl_case c : {sdl_case{1024, 768, true}, sdl_case{800, 600, false}}) {
        SCOPED_TRACE(c.width);
        ASSERT_EQ(SetScreenMode(c.width, c.height, 32, 60), 0);
        ChangeWindowMode(0);
        ASSERT_EQ(InitMediaLayer(), 0);
        EXPECT_EQ(IsWindowMode(), c.want_full_screen ? 0 : 1);
        EXPECT_EQ(platform::sdl::test::read_window_flags().full_screen, c.want_full_screen);
        // In a full-screen start, switching out and back clears and then sets SDL's full-screen
        // flag again.
        if (c.want_full_screen) {
            ASSERT_EQ(ChangeWindowMode(1), 0);
            EXPECT_FALSE(platform::sdl::test::read_window_flags().full_screen);
            ASSERT_EQ(ChangeWindowMode(0), 0);
            EXPECT_TRUE(platform::sdl::test::read_window_flags().full_screen);
        }
        EXPECT_EQ(EndMediaLayer(), 0);
    }
    // The headless backend is selected again for the tests that follow.
    ASSERT_EQ(platform::select_backend("headless"), 0);
}

}  // namespace
