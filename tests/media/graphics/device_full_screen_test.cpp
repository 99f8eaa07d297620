// Full screen on the device: the device's creation owning the display mode
// at each depth and its failures, the flip without rectangles, the 320 x 240
// emulation, the front-screen timer, activation, the dialog-box switch for
// the menu, mode changes and the window-mode switch.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../core/log_folder.hpp"
#include "device_fixture.hpp"
#include "media/core/internal.hpp"
#include "media/pixels/internal.hpp"
#include "media/core/window_services.hpp"
#include "media/graphics/batch.hpp"
#include "media/graphics/draw.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/font.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/present.hpp"
#include "media/graphics/restore.hpp"
#include "media/graphics/screen_mode.hpp"
#include "media/graphics/settings.hpp"
#include "media/graphics/startup.hpp"
#include "media/softrender/internal.hpp"
#include "media/system/startup.hpp"
#include "media/system/window.hpp"

namespace {

namespace hl = platform::headless;
namespace dev = platform::device;
using media::core::window_state;
using media::gfx::graphics;

// The transcript's lines starting with prefix.
std::vector<std::string> lines_of(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

int position(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
}

// The "CreateDevice" line's size, format, window flag and rate.
std::string creation(const std::vector<std::string>& lines)
{
    const std::vector<std::string> made = lines_of(lines, "CreateDevice ");
    if (made.empty()) return "none";
    // "CreateDevice W H FMT windowed|full RATE ..." cut after the rate
    std::string line = made.front();
    std::size_t at = 0;
    for (int i = 0; i < 6 && at != std::string::npos; ++i) at = line.find(' ', at + 1);
    return line.substr(0, at);
}

std::uint32_t frame_pixel(int x, int y)
{
    const hl::presented_frame& f = hl::frame();
    std::uint32_t v = 0;
    std::memcpy(&v, f.pixels.data() + static_cast<std::size_t>(y) * f.pitch + static_cast<std::size_t>(x) * 4, 4);
    return v & 0xFFFFFF;
}

// ---- the device's creation alone ----

class DeviceFullScreenStart : public graphics_test::device_start_fixture {
protected:
    void SetUp() override
    {
        device_start_fixture::SetUp();
        window_state.settings.window_mode = 0;
    }
};

// Each depth's back buffer and the display mode the device asks for; a mode
// the display lacks fails the device, and the software road follows with
// its own change (which drops the rate) or its refusal.
TEST_F(DeviceFullScreenStart, TheDeviceOwnsTheDisplayModeAtEachDepth)
{
    const std::vector<platform::display_mode> with_16{{800, 600, 32, 60}, {640, 480, 32, 60}, {640, 480, 16, 60}};
    const std::vector<platform::display_mode> only_32{{800, 600, 32, 60}, {640, 480, 32, 60}};
    struct depth_case {
        const char* name;
        std::vector<platform::display_mode> modes;
        int bits, refresh;
        const char* created;  // the creation's line up to the rate
        int result, d3d, requests;
        platform::display_mode shown;  // the last mode asked for
        bool software_log;
    };
    const depth_case cases[] = {
        {"32 bits", with_16, 32, 60, "CreateDevice 640 480 22 full 60", 0, 1, 1, {640, 480, 32, 60}, false},
        {"16 bits, 16-bit modes listed",
         with_16,
         16,
         60,
         "CreateDevice 640 480 23 full 60",
         0,
         1,
         1,
         {640, 480, 16, 60},
         false},
        // X1R5G5B5 has no mode to show it in either: both tries of the
        // device ask for it, then the software road's two 16-bit changes fail
        {"16 bits, no 16-bit mode",
         only_32,
         16,
         60,
         "CreateDevice 640 480 24 full 60",
         -1,
         0,
         4,
         {640, 480, 16, 0},
         true},
        {"24 bits", with_16, 24, 60, "none", -1, 0, 0, {0, 0, 0, 0}, true},
        // the software road's second change drops the rate
        {"a rate the display lacks",
         with_16,
         32,
         75,
         "CreateDevice 640 480 22 full 75",
         0,
         0,
         4,
         {640, 480, 32, 0},
         true},
    };
    for (const depth_case& c : cases) {
        SCOPED_TRACE(c.name);
        hl::set_display_modes(c.modes);
        media::gfx::screen_mode = {640, 480, c.bits, c.refresh};
        hl::clear_device_transcript();
        const int requests = hl::last_mode_request().count;
        const int restores = hl::desktop_restores();
        const std::size_t log_from = read().size();

        EXPECT_EQ(StartGraphics(), c.result);
        const std::vector<std::string> lines = hl::device_call_texts();
        const std::string log = read().substr(log_from);
        EXPECT_EQ(creation(lines), c.created);
        EXPECT_EQ(graphics.d3d_in_use, c.d3d);
        EXPECT_EQ(hl::last_mode_request().count - requests, c.requests);
        if (c.requests > 0) {
            const platform::display_mode& m = hl::last_mode_request().mode;
            EXPECT_EQ(m.width, c.shown.width);
            EXPECT_EQ(m.height, c.shown.height);
            EXPECT_EQ(m.bits, c.shown.bits);
            EXPECT_EQ(m.refresh, c.shown.refresh);
            // the software road's second change is not only for the run
            EXPECT_EQ(hl::last_mode_request().full_screen, c.d3d != 0);
        }
        EXPECT_EQ(log.find("画面モードの変更処理を開始します") != std::string::npos, c.software_log) << log;
        if (c.bits == 24) {
            EXPECT_NE(log.find("非対応のバックバッファービット深度が指定されました\r\n"), std::string::npos) << log;
        }
        if (c.d3d != 0) {
            // the device's display goes back to the desktop's with it
            EXPECT_TRUE(hl::mode_changed());
            EXPECT_EQ(hl::desktop_restores(), restores);
            ShutdownGraphics();
            EXPECT_EQ(hl::desktop_restores(), restores + 1);
            EXPECT_FALSE(hl::mode_changed());
        } else if (c.created != std::string("none")) {
            // the failed device left nothing: made, then released at once
            EXPECT_GT(position(lines, "ReleaseDevice"), position(lines, "CreateDevice"));
            EXPECT_EQ(lines_of(lines, "CreateDepthStencilSurface").size(), 0u);
        }
        ShutdownGraphics();
        EXPECT_EQ(dev::live_resources(), 0);
        EXPECT_FALSE(dev::device_exists());
    }
}

// ---- the whole layer in full screen on the device ----

class DeviceFullScreen : public media_test::headless_media {
protected:
    void SetUp() override
    {
        headless_media::SetUp();
        media::soft::reset_state();
        hl::set_display_modes({{1024, 768, 32, 60}, {800, 600, 32, 60}, {640, 480, 32, 60}, {640, 480, 16, 60}});
        hl::set_device_mode(hl::device_mode::reference);
        SetRunWhenInactive(1);
    }
    void TearDown() override
    {
        EndMediaLayer();
        EXPECT_EQ(dev::live_resources(), 0);
        EXPECT_EQ(hl::device_leaks(), 0);
        EXPECT_FALSE(hl::mode_changed()) << "the display was not given back";
        media::soft::reset_state();
        headless_media::TearDown();
    }

    void start(int width, int height, int bits, bool full_screen = true)
    {
        ASSERT_EQ(SetScreenMode(width, height, bits, 60), 0);
        ChangeWindowMode(full_screen ? 0 : 1);
        hl::set_clock_step(1);
        ASSERT_EQ(InitMediaLayer(), 0);
        hl::set_clock_step(0);
        settle();
        ASSERT_EQ(graphics.d3d_in_use, 1);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
        hl::clear_device_transcript();
    }

    static std::vector<std::string> take()
    {
        std::vector<std::string> out = hl::device_call_texts();
        hl::clear_device_transcript();
        return out;
    }
};

TEST_F(DeviceFullScreen, StartUpChangesTheModeOnceAndFlipsWithoutRectangles)
{
    const int requests = hl::last_mode_request().count;
    start(800, 600, 32);
    EXPECT_EQ(IsWindowMode(), 0);
    EXPECT_EQ(hl::last_mode_request().count - requests, 1);
    EXPECT_EQ(hl::last_mode_request().mode.width, 800);
    EXPECT_FALSE(dev::device_params().windowed);
    EXPECT_EQ(dev::device_params().refresh, 60);
    EXPECT_EQ(read().find("画面モードの変更処理を開始します"), std::string::npos);
    EXPECT_EQ(read().find("画面解像度を変更します"), std::string::npos);

    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(DrawFilledBox(790, 590, 800, 600, PackScreenColor(0, 255, 0)), 0);
    take();
    ASSERT_EQ(FlipDrawScreen(), 0);
    const std::vector<std::string> lines = take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Present (0,0,800,600) (0,0,800,600)");
    EXPECT_EQ(hl::frame().width, 800);
    EXPECT_EQ(hl::frame().height, 600);
    EXPECT_EQ(frame_pixel(799, 599), 0x00FF00u);
    EXPECT_EQ(frame_pixel(789, 589), 0u);
    // the window's scale is a window's: the full screen still shows the whole back buffer
    window_state.settings.scale_x = window_state.settings.scale_y = 2.0;
    ASSERT_EQ(FlipDrawScreen(), 0);
    EXPECT_EQ(take().back(), "Present (0,0,800,600) (0,0,800,600)");
    window_state.settings.scale_x = window_state.settings.scale_y = 1.0;

    // leaving the window keeps the device's mode; coming back restores the
    // device, unless the window comes back minimised. The restore makes the
    // device again without giving graph textures back first: the default
    // font's cache graph goes before it
    media::gfx::delete_all_fonts();
    const int restores = hl::desktop_restores();
    MainWindowProc(window_state.main_window, WM_ACTIVATE, 0, 0);
    EXPECT_EQ(hl::desktop_restores(), restores);
    EXPECT_TRUE(hl::mode_changed());
    EXPECT_FALSE(hl::window().minimised);
    take();
    MainWindowProc(window_state.main_window, WM_ACTIVATE, 1 | (1u << 16), 0);
    EXPECT_EQ(lines_of(take(), "CreateDevice").size(), 0u);
    MainWindowProc(window_state.main_window, WM_ACTIVATE, 1, 0);
    const std::vector<std::string> restored = take();
    EXPECT_EQ(creation(restored), "CreateDevice 800 600 22 full 60");
    EXPECT_LT(position(restored, "ReleaseDevice"), position(restored, "CreateDevice"));
    EXPECT_EQ(graphics.d3d_in_use, 1);
    EXPECT_TRUE(hl::mode_changed());
}

// 320 x 240 runs on a 640 x 480 mode: the flip stretches the sub back
// buffer's top-left quarter over the back buffer, linear, retried once
// without a filter.
TEST_F(DeviceFullScreen, The320x240EmulationStretchesTheSubBackBuffer)
{
    start(320, 240, 32);
    EXPECT_EQ(IsWindowMode(), 0);
    EXPECT_EQ(media::gfx::settings.emulate_320x240, 1);
    int width = 0, height = 0;
    QueryScreenSize(&width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(hl::last_mode_request().mode.width, 640);

    // red on the left half of the logical screen, blue on the right
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(DrawFilledBox(0, 0, 160, 240, PackScreenColor(255, 0, 0)), 0);
    ASSERT_EQ(DrawFilledBox(160, 0, 320, 240, PackScreenColor(0, 0, 255)), 0);
    take();
    ASSERT_EQ(FlipDrawScreen(), 0);
    std::vector<std::string> lines = take();
    const int made = position(lines, "CreateRenderTarget 640 480");
    const int stretch = position(lines, "StretchRect");
    ASSERT_GE(made, 0) << ::testing::PrintToString(lines);
    ASSERT_GT(stretch, made);
    // the first stretch copies the back buffer into the new sub back buffer
    const std::vector<std::string> stretches = lines_of(lines, "StretchRect");
    ASSERT_EQ(stretches.size(), 2u);
    EXPECT_NE(stretches[1].find("(0,0,320,240)"), std::string::npos) << stretches[1];
    EXPECT_NE(stretches[1].find("(0,0,640,480) 2"), std::string::npos) << stretches[1];
    EXPECT_EQ(lines.back(), "Present (0,0,640,480) (0,0,640,480)");

    // the picture fills the frame; the middle columns mix as a linear filter does
    EXPECT_EQ(frame_pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(frame_pixel(318, 240), 0xFF0000u);
    EXPECT_EQ(frame_pixel(321, 240), 0x0000FFu);
    EXPECT_EQ(frame_pixel(639, 479), 0x0000FFu);
    EXPECT_EQ(frame_pixel(319, 240), 0xBF0040u);  // a quarter of the way from red to blue
    EXPECT_EQ(frame_pixel(320, 240), 0x4000BFu);

    // a failed linear stretch is tried once more without a filter
    hl::fail_device_call(hl::device_op::stretch_rect, 1);
    ASSERT_EQ(FlipDrawScreen(), 0);
    lines = lines_of(take(), "StretchRect");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" 2 failed"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].substr(lines[1].size() - 2), " 0") << lines[1];
    EXPECT_EQ(frame_pixel(319, 240), 0xFF0000u);
    EXPECT_EQ(frame_pixel(320, 240), 0x0000FFu);
    // and a second failure fails the flip
    const int shown = hl::frame().count;
    hl::fail_device_call(hl::device_op::stretch_rect, 1, 2);
    EXPECT_EQ(FlipDrawScreen(), -1);
    EXPECT_EQ(lines_of(take(), "Present").size(), 0u);
    EXPECT_EQ(hl::frame().count, shown);
}

// With the front screen as the target in full screen, each 32 ms tick makes
// the sub back buffer first, then flips; a repaint of the full screen shows
// nothing again (only a window's does).
TEST_F(DeviceFullScreen, TheFrontScreenTimerMakesTheSubBackBufferFirst)
{
    start(640, 480, 32);
    ASSERT_EQ(graphics.sub_back_buffer, dev::resource::none);
    const int painted = hl::frame().count;
    push(event(platform::event_kind::exposed));
    settle();
    EXPECT_EQ(hl::frame().count, painted);
    EXPECT_EQ(window_state.painted, 1);
    ASSERT_EQ(SelectDrawTarget(-4), 0);
    take();
    const int before = hl::frame().count;
    hl::advance_clock(32);
    settle();
    const std::vector<std::string> lines = take();
    EXPECT_GE(hl::frame().count, before + 1);
    const int made = position(lines, "CreateRenderTarget 640 480");
    ASSERT_GE(made, 0) << ::testing::PrintToString(lines);
    EXPECT_LT(made, position(lines, "Present"));
    EXPECT_NE(graphics.sub_back_buffer, dev::resource::none);
}

// The flip that keeps the back buffer goes through the sub back buffer too;
// clearing then fills the sub back buffer and leaves the back buffer's frame.
TEST_F(DeviceFullScreen, TheKeptFlipAndTheClearUseTheSubBackBuffer)
{
    start(640, 480, 32);
    ASSERT_EQ(DrawFilledBox(0, 0, 10, 10, PackScreenColor(0, 0, 255)), 0);
    take();
    ASSERT_EQ(FlipKeepingBackBuffer(), 0);
    std::vector<std::string> lines = take();
    const int made = position(lines, "CreateRenderTarget 640 480");
    ASSERT_GE(made, 0) << ::testing::PrintToString(lines);
    EXPECT_LT(made, position(lines, "Present"));
    EXPECT_EQ(frame_pixel(5, 5), 0x0000FFu);

    ASSERT_EQ(ClearDrawTarget(), 0);
    EXPECT_EQ(lines_of(take(), "ColorFill").size(), 1u);
    auto pixel = [](dev::resource surface) {
        dev::locked_rect lr;
        const platform::rect one{5, 5, 6, 6};
        if (dev::lock_surface(surface, &one, dev::lock_readonly, lr) < 0) return 0xDEADBEEFu;
        std::uint32_t v = 0;
        std::memcpy(&v, lr.bits, 4);
        dev::unlock_surface(surface);
        return v & 0xFFFFFF;
    };
    EXPECT_EQ(pixel(graphics.back_buffer), 0x0000FFu);
    // the sub back buffer is not lockable: its pixels reach the frame at the next flip
    ASSERT_EQ(FlipDrawScreen(), 0);
    EXPECT_EQ(frame_pixel(5, 5), 0u);
}

// Over the menu or the caption the device shows dialog boxes, five times
// running at most; elsewhere it leaves the mode and counts again from 0.
TEST_F(DeviceFullScreen, TheCursorOverTheMenuSwitchesTheDialogBoxMode)
{
    start(640, 480, 32);
    const int menu = platform::create_menu();
    const int file = platform::create_menu();
    ASSERT_EQ(platform::append_menu_item(file, 100, L"開く"), 0);
    ASSERT_EQ(platform::append_submenu(menu, file, L"File"), 0);
    SetMenuForTest(menu);
    settle();
    take();
    auto set_cursor = [](int hit_test) {
        MainWindowProc(window_state.main_window, WM_SETCURSOR, 0, MakeLParam(hit_test, 0x200));
    };
    auto switches = [&]() { return lines_of(take(), "SetDialogBoxMode"); };

    struct step {
        int hit_test;
        std::vector<std::string> want;  // the device's dialog-box calls
        int count;                      // the show count after it
        bool on;                        // the device's dialog-box mode after it
    };
    const std::vector<std::string> on{"SetDialogBoxMode 1"}, off{"SetDialogBoxMode 0"}, none{};
    const step steps[] = {
        {5, on, 1, true},   {2, on, 2, true}, {5, on, 3, true},
        {5, on, 4, true},   {5, on, 5, true}, {5, none, 5, true},  // the sixth does not switch
        {0, none, 5, true},                                        // nowhere: nothing changes
        {1, off, 0, false},                                        // the client area leaves it
        {5, on, 1, true},
    };
    int step_number = 0;
    for (const step& s : steps) {
        SCOPED_TRACE(::testing::Message() << "step " << ++step_number << ", hit test " << s.hit_test);
        const int redraws = hl::strips().changes;
        set_cursor(s.hit_test);
        EXPECT_EQ(switches(), s.want);
        EXPECT_EQ(window_state.menu.full_screen_show_count, s.count);
        EXPECT_EQ(dev::current_state().dialog_box_mode, s.on);
        EXPECT_EQ(hl::strips().changes - redraws, s.want == on ? 1 : 0);
    }

    // a move over the top rows goes through the hit test to the same switch
    set_cursor(1);
    take();
    push(event(platform::event_kind::mouse_move, 100, 3));
    settle();
    EXPECT_EQ(switches(), on);
    push(event(platform::event_kind::mouse_move, 100, 300));
    settle();
    EXPECT_EQ(switches(), off);

    // the pump's menu display in full screen without the device: the
    // dialog-box mode follows whether the menu is shown, which the cursor
    // near the top decides (the device still answers here)
    graphics.d3d_in_use = 0;
    window_state.menu.shown_in_full_screen = 0;
    push(event(platform::event_kind::mouse_move, 100, 10));
    settle();
    EXPECT_EQ(switches(), (std::vector<std::string>{"SetDialogBoxMode 0", "SetDialogBoxMode 1"}));
    settle();
    EXPECT_EQ(switches(), none);
    push(event(platform::event_kind::mouse_move, 100, 300));
    settle();
    EXPECT_EQ(switches(), off);
    graphics.d3d_in_use = 1;
}

// Windowed, without the device or without a menu the cursor switches nothing.
TEST_F(DeviceFullScreen, NoSwitchWithoutFullScreenDeviceAndMenu)
{
    struct case_row {
        const char* name;
        bool full_screen, device, menu;
    };
    const case_row rows[] = {
        {"windowed", false, true, true},
        {"software renderer", true, false, true},
        {"no menu", true, true, false},
    };
    for (const case_row& r : rows) {
        SCOPED_TRACE(r.name);
        EndMediaLayer();
        media::core::reset_state();
        media::gfx::reset_state();
        media::pix::reset_state();
        media::soft::reset_state();
        hl::reset();
        OpenLogFile();
        hl::set_display_modes({{1024, 768, 32, 60}, {640, 480, 32, 60}});
        hl::set_device_mode(r.device ? hl::device_mode::recording : hl::device_mode::off);
        SetRunWhenInactive(1);
        ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
        ChangeWindowMode(r.full_screen ? 0 : 1);
        hl::set_clock_step(1);
        ASSERT_EQ(InitMediaLayer(), 0);
        hl::set_clock_step(0);
        if (r.menu) {
            const int menu = platform::create_menu();
            ASSERT_EQ(platform::append_menu_item(menu, 100, L"File"), 0);
            SetMenuForTest(menu);
        }
        settle();
        hl::clear_device_transcript();
        const int clicks = window_state.menu.full_screen_show_count;
        MainWindowProc(window_state.main_window, WM_SETCURSOR, 0, MakeLParam(5, 0x200));
        MainWindowProc(window_state.main_window, WM_SETCURSOR, 0, MakeLParam(1, 0x200));
        EXPECT_EQ(lines_of(hl::device_call_texts(), "SetDialogBoxMode").size(), 0u);
        EXPECT_EQ(window_state.menu.full_screen_show_count, clicks);
    }
}

// From 640 x 480 x 16 to 800 x 600 x 32 the graphics start again on the
// device at the new mode; when neither road takes the new nor the old mode,
// 640 x 480 x 16 at the default rate is the last resort (-2).
TEST_F(DeviceFullScreen, ModeChangesRestartOnTheDevice)
{
    start(640, 480, 16);
    EXPECT_EQ(graphics.back_buffer_format, dev::R5G6B5);
    SetDefaultFontSize(20);
    SetDefaultFontThickness(9);
    const int requests = hl::last_mode_request().count;
    ASSERT_EQ(SetScreenMode(800, 600, 32, 60), 0);
    std::vector<std::string> lines = take();
    EXPECT_EQ(creation(lines), "CreateDevice 800 600 22 full 60");
    EXPECT_GE(position(lines, "CreateDepthStencilSurface 1024 1024"), 0) << ::testing::PrintToString(lines);
    EXPECT_EQ(hl::last_mode_request().count - requests, 1);
    EXPECT_EQ(graphics.d3d_in_use, 1);
    EXPECT_EQ(graphics.back_buffer_format, dev::X8R8G8B8);
    int size = 0, thickness = 0;
    ASSERT_EQ(QueryFontHandleInfo(nullptr, &size, &thickness, QueryDefaultFontHandle()), 0);
    EXPECT_EQ(size, 20);
    EXPECT_EQ(thickness, 9);
    EXPECT_EQ(GetDrawTargetHandle(), -2);
    EXPECT_EQ(dev::current_state().render_target, dev::resource::none);
    EXPECT_EQ(dev::current_state().view_port.width, 800);

    // four changes fail at each of the new and the old mode: the device's
    // two tries and the software road's two
    hl::fail_next_mode_changes(8);
    EXPECT_EQ(SetScreenMode(1024, 768, 32, 60), -2);
    const media::gfx::SCREENMODE& now = media::gfx::screen_mode;
    EXPECT_EQ(now.width, 640);
    EXPECT_EQ(now.height, 480);
    EXPECT_EQ(now.bits, 16);
    EXPECT_EQ(now.refresh, 0);
    EXPECT_EQ(graphics.d3d_in_use, 1);
    EXPECT_EQ(creation(lines_of(take(), "CreateDevice 640")), "CreateDevice 640 480 23 full 0");
}

// The switch to a window and back restarts the graphics on the device each
// time; the window leaves the 320 x 240 emulation for a 320 x 240 window.
TEST_F(DeviceFullScreen, TheWindowModeSwitchStaysOnTheDevice)
{
    start(320, 240, 32);
    ASSERT_EQ(media::gfx::settings.emulate_320x240, 1);
    ASSERT_EQ(ChangeWindowMode(1), 0);
    std::vector<std::string> lines = take();
    EXPECT_EQ(creation(lines), "CreateDevice 320 240 22 windowed 0");
    EXPECT_EQ(graphics.d3d_in_use, 1);
    EXPECT_EQ(media::gfx::settings.emulate_320x240, 0);
    EXPECT_FALSE(hl::mode_changed());
    ASSERT_EQ(DrawFilledBox(0, 0, 320, 240, PackScreenColor(0, 255, 0)), 0);
    ASSERT_EQ(FlipDrawScreen(), 0);
    EXPECT_EQ(hl::frame().width, 320);

    ASSERT_EQ(ChangeWindowMode(0), 0);
    lines = take();
    EXPECT_EQ(creation(lines), "CreateDevice 640 480 22 full 60");
    EXPECT_EQ(graphics.d3d_in_use, 1);
    EXPECT_EQ(media::gfx::settings.emulate_320x240, 1);
    EXPECT_TRUE(hl::mode_changed());
}

// A window-mode switch whose screen-mode change the display refuses (the
// device-reset road's check of a window against a desktop too small) changed
// no display mode, so it does not wait for the display's answer: the clock,
// which each reading moves 1 ms, hardly moves.
TEST_F(DeviceFullScreen, ARefusedSwitchDoesNotWaitForTheDisplay)
{
    start(800, 600, 32);
    SetDeviceResetRoadForTest(1);
    window_state.desktop_width = 640;
    window_state.desktop_height = 480;
    hl::suppress_display_changes(true);
    hl::set_clock_step(1);
    const std::uint32_t before = platform::milliseconds();
    EXPECT_EQ(ChangeWindowMode(1), -1);
    const std::uint32_t waited = platform::milliseconds() - before;
    hl::set_clock_step(0);
    SetDeviceResetRoadForTest(0);
    EXPECT_LT(waited, 100u);
    EXPECT_EQ(window_state.display_changed, 0);
    EXPECT_EQ(window_state.mode_change_in_progress, 0);
    EXPECT_EQ(media::gfx::screen_mode.width, 800);
    EXPECT_EQ(graphics.d3d_in_use, 1);
}

}  // namespace
