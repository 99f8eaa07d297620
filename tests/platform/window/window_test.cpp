// The window group on both backends: desktop mode, creation, title, place,
// failures, and the clipboard.
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "platform/sdl/test_hooks.hpp"
#include "platform/window/backend_fixture.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

platform::window_spec spec_800x600(const std::wstring& title = L"日本語")
{
    platform::window_spec spec;
    spec.title = title;
    spec.width = 800;
    spec.height = 600;
    return spec;
}

// ---- sdl: these also run under Xvfb with the X11 driver ----

class SdlWindow : public ::testing::Test {
protected:
    void SetUp() override { support::select_window_backend("sdl"); }
    void TearDown() override { platform::destroy_window(); }
};

TEST_F(SdlWindow, DesktopReadsThirtyTwoBitsAtItsSize)
{
    platform::display_mode mode{};
    ASSERT_EQ(platform::desktop_mode(mode), 0) << platform::error();
    if (support::under_x11()) {
        EXPECT_EQ(mode.width, 1280);
        EXPECT_EQ(mode.height, 1024);
    } else {
        EXPECT_EQ(mode.width, 1024);
        EXPECT_EQ(mode.height, 768);
    }
    EXPECT_EQ(mode.bits, 32);
    EXPECT_GE(mode.refresh, 0);
}

TEST_F(SdlWindow, CentredWindowCarriesItsUtf8TitleAndCanBeMadeAgain)
{
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(platform::create_window(spec_800x600()), 0) << platform::error();
        EXPECT_TRUE(platform::has_window());
        std::wstring title;
        ASSERT_EQ(platform::window_title(title), 0);
        EXPECT_EQ(title, L"日本語");
        platform::screen_rect r{};
        ASSERT_EQ(platform::client_rect(r), 0);
        if (support::under_x11()) {
            EXPECT_EQ(r.x, 240);
            EXPECT_EQ(r.y, 212);
        } else {
            EXPECT_EQ(r.x, 112);
            EXPECT_EQ(r.y, 84);
        }
        EXPECT_EQ(r.width, 800);
        EXPECT_EQ(r.height, 600);
        ASSERT_EQ(platform::destroy_window(), 0);
        EXPECT_FALSE(platform::has_window());
    }
}

TEST_F(SdlWindow, ClipboardRoundTripsAndReportsNoneWhenEmpty)
{
    std::wstring text;
    ASSERT_EQ(platform::set_clipboard_text(L""), 0) << platform::error();
    EXPECT_EQ(platform::clipboard_text(text), -1);
    for (const std::wstring sample : {L"タグ", L"é", L"😀 and 한"}) {
        ASSERT_EQ(platform::set_clipboard_text(sample), 0) << platform::error();
        ASSERT_EQ(platform::clipboard_text(text), 0) << platform::error();
        EXPECT_EQ(text, sample);
    }
}

TEST_F(SdlWindow, RetitlesAndRefusesASecondWindow)
{
    ASSERT_EQ(platform::create_window(spec_800x600()), 0) << platform::error();
    EXPECT_EQ(platform::create_window(spec_800x600()), -1);
    EXPECT_EQ(std::string(platform::error()), "a window exists already");
    ASSERT_EQ(platform::set_window_title(L"zentil"), 0);
    std::wstring title;
    ASSERT_EQ(platform::window_title(title), 0);
    EXPECT_EQ(title, L"zentil");
    platform::window_frame frame{};
    EXPECT_EQ(platform::frame_size(frame), 0);
    EXPECT_GE(frame.top, 0);
}

// The display's loss as Xlib reports it: the poll gives one close (before
// anything still queued) and then nothing, presents succeed and show
// nothing, and the window is let go.
TEST_F(SdlWindow, ALostDisplayGivesOneCloseAndShowsNothingMore)
{
    platform::window_spec spec = spec_800x600();
    spec.shown = false;  // let go, not destroyed, by the test's end
    ASSERT_EQ(platform::create_window(spec), 0) << platform::error();
    support::drain_events();
    std::vector<std::uint32_t> red(800 * 600, 0xFF0000), blue(800 * 600, 0x0000FF);
    platform::pixel_view view;
    view.pixels = red.data();
    view.width = 800;
    view.height = 600;
    view.pitch = 800 * 4;
    view.bits = 32;
    view.red_mask = 0xFF0000;
    view.green_mask = 0x00FF00;
    view.blue_mask = 0x0000FF;
    ASSERT_EQ(platform::open_display(), 0) << platform::error();
    ASSERT_EQ(platform::present(view, {0, 0, 800, 600}, {0, 0, 800, 600}), 0) << platform::error();
    ASSERT_EQ(platform::sdl::test::push_key(4, true), 0);

    platform::sdl::test::lose_display();
    platform::event e;
    ASSERT_EQ(platform::pump_event(e), 1);
    EXPECT_EQ(e.kind, platform::event_kind::close);
    EXPECT_EQ(platform::pump_event(e), 0);
    EXPECT_EQ(platform::pump_event(e), 0);
    view.pixels = blue.data();
    EXPECT_EQ(platform::present(view, {0, 0, 800, 600}, {0, 0, 800, 600}), 0) << platform::error();
    std::vector<std::uint32_t> shown;
    int width = 0, height = 0;
    // what the window shows is still the picture presented before the loss
    if (platform::sdl::test::read_window(shown, width, height) == 0) {
        ASSERT_EQ(shown.size(), 800u * 600u);
        EXPECT_EQ(shown[300 * 800 + 400] & 0xFFFFFF, 0xFF0000u);
    }
    EXPECT_EQ(platform::destroy_window(), 0);
    EXPECT_FALSE(platform::has_window());
    platform::sdl::test::forget_display_loss();
}

// The window killed through the X server (as xkill does): the pump meets
// the loss, gives one close and the process goes on, with nothing more
// asked of the dead connection. Run alone under Xvfb (its own ctest entry):
// SDL's connection stays dead for the rest of the process.
TEST(SdlDisplayLoss, AWindowKilledThroughTheServerGivesOneCloseAndTheProcessGoesOn)
{
    if (!support::under_x11()) GTEST_SKIP() << "needs an X server";
    support::select_window_backend("sdl");
    ASSERT_EQ(platform::create_window(spec_800x600()), 0) << platform::error();
    ASSERT_EQ(platform::open_display(), 0) << platform::error();
    support::drain_events();
    ASSERT_EQ(platform::sdl::test::kill_window_through_server(), 0) << platform::error();
    platform::event e;
    int closes = 0;
    for (int round = 0; round < 500 && closes == 0; ++round) {
        while (platform::pump_event(e) == 1)
            if (e.kind == platform::event_kind::close) ++closes;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(platform::pump_event(e), 0);
    std::vector<std::uint32_t> pixels(800 * 600, 0xFF0000);
    platform::pixel_view view;
    view.pixels = pixels.data();
    view.width = 800;
    view.height = 600;
    view.pitch = 800 * 4;
    view.bits = 32;
    view.red_mask = 0xFF0000;
    view.green_mask = 0x00FF00;
    view.blue_mask = 0x0000FF;
    EXPECT_EQ(platform::present(view, {0, 0, 800, 600}, {0, 0, 800, 600}), 0) << platform::error();
    EXPECT_EQ(platform::destroy_window(), 0);
    EXPECT_FALSE(platform::has_window());
}

// A display no server answers on: the first X display number from 179 up
// whose socket and lock file do not exist.
std::string display_without_server()
{
    for (int n = 179;; ++n) {
        const std::string number = std::to_string(n);
        if (::access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) != 0 &&
            ::access(("/tmp/.X" + number + "-lock").c_str(), F_OK) != 0)
            return ":" + number;
    }
}

// A regular expression matching text literally.
std::string literally(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (std::strchr("\\^$.|?*+()[]{}", c)) out += '\\';
        out += c;
    }
    return out;
}

// The video start as the environment sets it: a display that cannot be
// opened is named and fails the start, never SDL's fall-back to a driver
// that shows nothing, unless a test asks for such a driver by name. Each
// row runs in a fresh process (SDL's video is started once per process).
TEST(SdlVideoStart, ADisplayThatCannotBeOpenedIsNamedUnlessADriverIsAsked)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dead = display_without_server();
    struct row {
        const char* x;        // DISPLAY; null: unset
        const char* wayland;  // WAYLAND_DISPLAY
        const char* driver;   // SDL_VIDEODRIVER
        std::string said;     // the result and the error's text, or its start
    };
    const std::string wayland = "wayland-" + dead.substr(1);
    const row rows[] = {
        {dead.c_str(), nullptr, nullptr, "-1 the display \"" + dead + "\" (DISPLAY) cannot be opened\n"},
        {nullptr, wayland.c_str(), nullptr, "-1 the display \"" + wayland + "\" (WAYLAND_DISPLAY) cannot be opened\n"},
        {dead.c_str(), wayland.c_str(), nullptr,
         "-1 neither the display \"" + dead + "\" (DISPLAY) nor \"" + wayland + "\" (WAYLAND_DISPLAY) can be opened\n"},
        {nullptr, nullptr, nullptr, "-1 no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
        // asked for by name: x11 fails with SDL's reason, the others start
        {dead.c_str(), nullptr, "x11", "-1 the display \"" + dead + "\" (DISPLAY) cannot be opened: "},
        {dead.c_str(), nullptr, "offscreen", "0 "},
        {nullptr, nullptr, "dummy", "0 "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.said);
        const auto start = [&r] {
            const std::pair<const char*, const char*> variables[] = {
                {"DISPLAY", r.x}, {"WAYLAND_DISPLAY", r.wayland}, {"SDL_VIDEODRIVER", r.driver}};
            for (const auto& v : variables) v.second ? ::setenv(v.first, v.second, 1) : ::unsetenv(v.first);
            // a folder that holds no Wayland socket
            ::setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
            platform::select_backend("sdl");
            const int result = platform::video_start();
            std::fprintf(stderr, "said: %d %s\n", result, platform::error());
            std::fflush(stderr);
            ::_exit(0);  // SDL left as it is: no leak check of its libraries
        };
        EXPECT_EXIT(start(), testing::ExitedWithCode(0), "said: " + literally(r.said));
    }
}

// ---- headless ----

// A frameless top-most window at (0, 0) goes into exclusive full screen at
// the desktop's (listed) mode and back; its size requests meanwhile are kept
// for the return. The dummy driver keeps the style flags of creation: its
// windows have no frame to change.
TEST_F(SdlWindow, FullScreenWindowAndModeChange)
{
    platform::display_mode desktop{};
    ASSERT_EQ(platform::desktop_mode(desktop), 0);
    platform::window_spec spec = spec_800x600();
    spec.full_screen = true;
    ASSERT_EQ(platform::create_window(spec), 0) << platform::error();
    platform::sdl::test::window_flags flags = platform::sdl::test::read_window_flags();
    EXPECT_TRUE(flags.borderless);
    EXPECT_TRUE(flags.top_most);
    EXPECT_FALSE(flags.full_screen);

    auto display_change = [](platform::event& e) {
        for (int i = 0; i < 50; ++i)
            if (platform::pump_event(e) == 1 && e.kind == platform::event_kind::display_changed) return true;
        return false;
    };
    platform::event e;
    EXPECT_EQ(platform::change_mode({desktop.width + 16, desktop.height, 32, 0}, true), -1);
    EXPECT_FALSE(platform::sdl::test::read_window_flags().full_screen);
    ASSERT_EQ(platform::change_mode({desktop.width, desktop.height, 32, 0}, true), 0) << platform::error();
    EXPECT_TRUE(platform::sdl::test::read_window_flags().full_screen);
    ASSERT_TRUE(display_change(e));
    EXPECT_EQ(e.x, desktop.width);
    EXPECT_EQ(e.bits, 32);
    ASSERT_EQ(platform::set_client_rect({10, 20, 640, 480}), 0);
    ASSERT_EQ(platform::restore_desktop_mode(), 0);
    EXPECT_FALSE(platform::sdl::test::read_window_flags().full_screen);
    ASSERT_TRUE(display_change(e));
    platform::screen_rect r{};
    ASSERT_EQ(platform::client_rect(r), 0);
    EXPECT_EQ(r.width, 640);
    EXPECT_EQ(r.height, 480);
    // nothing held: nothing to give back, nothing told
    ASSERT_EQ(platform::restore_desktop_mode(), 0);
    EXPECT_FALSE(display_change(e));

    ASSERT_EQ(platform::set_window_style(true, false), 0);
    flags = platform::sdl::test::read_window_flags();
    EXPECT_EQ(flags.borderless, !support::under_x11());
    EXPECT_EQ(flags.top_most, !support::under_x11());
    EXPECT_EQ(platform::minimise_window(), 0);
}

class HeadlessWindow : public ::testing::Test {
protected:
    void SetUp() override { support::select_window_backend("headless"); }
};

TEST_F(HeadlessWindow, VirtualDesktopCentresTheWindowAndKeepsItsRecord)
{
    platform::display_mode mode{};
    ASSERT_EQ(platform::desktop_mode(mode), 0);
    EXPECT_EQ(mode.width, 1024);
    EXPECT_EQ(mode.height, 768);
    EXPECT_EQ(mode.bits, 32);

    ASSERT_EQ(platform::create_window(spec_800x600()), 0);
    const platform::headless::window_record& w = platform::headless::window();
    EXPECT_EQ(w.title, u8"日本語");
    EXPECT_EQ(w.client.x, 112);
    EXPECT_EQ(w.client.y, 84);
    EXPECT_TRUE(w.shown);
    EXPECT_TRUE(platform::headless::text_input_on());
    EXPECT_FALSE(platform::headless::drops_switched_on());

    ASSERT_EQ(platform::raise_window(), 0);
    ASSERT_EQ(platform::show_window(false), 0);
    ASSERT_EQ(platform::show_cursor(false), 0);
    ASSERT_EQ(platform::set_client_rect({10, 20, 640, 480}), 0);
    EXPECT_EQ(w.raise_count, 1);
    EXPECT_FALSE(w.shown);
    EXPECT_FALSE(w.cursor_shown);
    platform::screen_rect r{};
    ASSERT_EQ(platform::client_rect(r), 0);
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.width, 640);
    ASSERT_EQ(platform::inhibit_screen_saver(true), 0);
    ASSERT_EQ(platform::set_composition_rect({4, 5, 6, 7}), 0);
    ASSERT_EQ(platform::text_input(false), 0);
    EXPECT_TRUE(platform::headless::screen_saver_inhibited());
    EXPECT_EQ(platform::headless::composition_rect().width, 6);
    EXPECT_FALSE(platform::headless::text_input_on());

    ASSERT_EQ(platform::destroy_window(), 0);
    EXPECT_FALSE(platform::headless::window().exists);
    EXPECT_EQ(platform::raise_window(), -1);
    EXPECT_EQ(std::string(platform::error()), "no window");
}

TEST_F(HeadlessWindow, FullScreenStyleAndMinimisedState)
{
    platform::window_spec spec = spec_800x600();
    spec.full_screen = true;
    spec.x = spec.y = 50;
    ASSERT_EQ(platform::create_window(spec), 0);
    const platform::headless::window_record& w = platform::headless::window();
    EXPECT_EQ(w.client.x, 0);
    EXPECT_EQ(w.client.y, 0);
    EXPECT_EQ(w.client.width, 800);
    EXPECT_FALSE(w.framed);
    EXPECT_TRUE(w.top_most);
    ASSERT_EQ(platform::set_window_style(true, false), 0);
    EXPECT_TRUE(w.framed);
    EXPECT_FALSE(w.top_most);

    EXPECT_FALSE(platform::window_minimised());
    ASSERT_EQ(platform::minimise_window(), 0);
    EXPECT_TRUE(platform::window_minimised());
    // the window manager's records move the state too
    platform::os_event restored;
    restored.kind = platform::event_kind::restored;
    platform::headless::push_event(restored);
    platform::event e;
    ASSERT_EQ(platform::pump_event(e), 1);
    EXPECT_FALSE(platform::window_minimised());
    platform::os_event minimised;
    minimised.kind = platform::event_kind::minimised;
    platform::headless::push_event(minimised);
    ASSERT_EQ(platform::pump_event(e), 1);
    EXPECT_TRUE(platform::window_minimised());
    platform::destroy_window();
    EXPECT_FALSE(platform::window_minimised());
}

TEST_F(HeadlessWindow, DesktopDepthsAreReportedAsSet)
{
    for (int bits : {16, 24, 32}) {
        platform::headless::set_desktop({1280, 1024, bits, 0});
        platform::display_mode mode{};
        ASSERT_EQ(platform::desktop_mode(mode), 0);
        EXPECT_EQ(mode.bits, bits);
        EXPECT_EQ(mode.width, 1280);
    }
}

TEST_F(HeadlessWindow, FailuresLeaveNoWindowAndSayWhy)
{
    struct row {
        const char* what;
        void (*arm)();
        const char* error;
    };
    const row rows[] = {
        {"video start", platform::headless::fail_next_video_start, "video start failed"},
        {"window creation", platform::headless::fail_next_window_creation, "window creation failed"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        r.arm();
        EXPECT_EQ(platform::create_window(spec_800x600()), -1);
        EXPECT_EQ(std::string(platform::error()), r.error);
        EXPECT_FALSE(platform::has_window());
        EXPECT_FALSE(platform::headless::window().exists);
        // the switch holds for one attempt only
        ASSERT_EQ(platform::create_window(spec_800x600()), 0) << platform::error();
        ASSERT_EQ(platform::destroy_window(), 0);
    }
}

TEST_F(HeadlessWindow, RefusesBadSizesZeroCharactersAndOtherThreads)
{
    EXPECT_EQ(platform::create_window(spec_800x600(std::wstring(L"a\0b", 3))), -1);
    EXPECT_EQ(std::string(platform::error()), "text holds a zero character");
    platform::window_spec empty = spec_800x600();
    empty.width = 0;
    EXPECT_EQ(platform::create_window(empty), -1);
    EXPECT_FALSE(platform::has_window());

    // a lone surrogate only an OS name can carry is no title: U+FFFD
    ASSERT_EQ(platform::create_window(spec_800x600(L"a\xDCE9")), 0);
    EXPECT_EQ(platform::headless::window().title, u8"a\uFFFD");
    EXPECT_EQ(platform::set_client_rect({0, 0, -5, 10}), -1);
    int result = 0;
    std::thread other([&] { result = platform::raise_window(); });
    other.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(platform::headless::window().raise_count, 0);
}

// The program is ending: a close signal not yet pumped answers the question
// No and leaves the message unshown, and it still closes the window.
TEST_F(HeadlessWindow, APendingCloseSignalAnswersNoAndStillCloses)
{
    ASSERT_EQ(platform::create_window(spec_800x600()), 0);
    support::drain_events();
    platform::headless::queue_answer(1);
    std::raise(SIGTERM);
    EXPECT_EQ(platform::ask_yes_no(L"Delete", L"Permanently delete this file?"), 0);
    EXPECT_EQ(platform::show_message(L"Delete", L"The delete failed."), 0);
    EXPECT_TRUE(platform::headless::questions().empty());
    EXPECT_TRUE(platform::headless::messages().empty());
    platform::event e;
    ASSERT_EQ(platform::pump_event(e), 1);
    EXPECT_EQ(e.kind, platform::event_kind::close);
    // once the close is taken the queued Yes answers
    EXPECT_EQ(platform::ask_yes_no(L"Delete", L"Permanently delete this file?"), 1);
}

TEST_F(HeadlessWindow, ClipboardKeepsUtf8AndReportsNoneWhenEmpty)
{
    std::wstring text;
    EXPECT_EQ(platform::clipboard_text(text), -1);
    EXPECT_EQ(std::string(platform::error()), "the clipboard holds no text");
    ASSERT_EQ(platform::set_clipboard_text(L"タグ"), 0);
    EXPECT_EQ(platform::headless::clipboard(), u8"タグ");
    ASSERT_EQ(platform::clipboard_text(text), 0);
    EXPECT_EQ(text, L"タグ");
    const std::wstring accented = L"é";  // outside CP932
    ASSERT_EQ(platform::set_clipboard_text(accented), 0);
    ASSERT_EQ(platform::clipboard_text(text), 0);
    EXPECT_EQ(text, accented);
    EXPECT_EQ(platform::set_clipboard_text(std::wstring(L"a\0b", 3)), -1);
    ASSERT_EQ(platform::clipboard_text(text), 0);
    EXPECT_EQ(text, accented);  // the refused text changed nothing
}

}  // namespace
