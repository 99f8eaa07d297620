// Start-up and end of the media layer: the logged sequence, a second start,
// the 24-bit refusals, the unwinding of a failed start, the fatal exit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log_folder.hpp"
#include "media/core/code_page.hpp"
#include "media/core/cpu.hpp"
#include "media/graphics/present.hpp"
#include "media/graphics/screen_log.hpp"
#include "media/pixels/internal.hpp"
#include "media/sound/internal.hpp"
#include "media/system/startup.hpp"
#include "platform/audio/sound_device.hpp"
#include "platform/sdl/test_hooks.hpp"
#include "platform/system/system_info.hpp"
#include "platform/text/codepage.hpp"
#include "support/log_masks.hpp"

namespace {

using media::core::window_state;
using media_test::headless_media;

// Fixture that starts each test from the headless media state with a virtual clock step of 1, and
// builds the expected system-information block so it can be compared with the log.
class StartUp : public headless_media {
protected:
    void SetUp() override
    {
        headless_media::SetUp();
        // The CPU speed line checked in TheStepsAreLoggedInOrder expects "1.0" GHz under this
        // step; SdlStartAndEnd sets the step back to 0 for the real clock.
        platform::headless::set_clock_step(1);
    }

    // Expected lines carry '#' where the log has figures that differ from machine to machine, so
    // both sides are passed through masked_numbers before they are compared.
    static std::string mask(const std::string& text) { return support::masked_numbers(text); }

    // The system information as this machine gives it, masked.
    static std::string system_lines()
    {
        // The name starts as L"Linux" with an empty release, and read_system_name may overwrite
        // both; the OS line then shows name and release joined by one space.
        platform::system_name system{L"Linux", L""};
        platform::read_system_name(system);
        std::string name;
        const std::wstring wide = system.name + L" " + system.release;
        platform::text::append_narrow(wide.data(), wide.size(), name);
        // The vendor and brand are read from this machine's CPU, so the expected block follows
        // whatever processor runs the test.
        CPUFEATURES cpu{};
        ReadCpuFeatures(&cpu);
        // std::string(cpu.vendor, 12) takes exactly 12 bytes, so the vendor field needs no
        // terminator.
        std::string lines =
            "#:システムの情報を出力します\r\n"
            "#:\tMediaLayer Ver3.02e\r\n"
            "#:\tＯＳ  " +
            name +
            " ( Build 0  )\r\n"
            "#:\tＣＰＵ動作速度：大体#GHz\r\n"
            "#:\tＭＭＸ命令を使用します\r\n"
            "#:\tＳＳＥ命令が使用可能です\r\n"
            "#:\tＳＳＥ２命令が使用可能です\r\n"
            "#:\tＣＰＵベンダ：" +
            std::string(cpu.vendor, 12) + "\r\n";
        // The CPU name line is expected only when the brand string is not empty.
        if (cpu.brand[0] != '\0')
            lines += "#:\tＣＰＵ名：" + std::string(cpu.brand) + "\r\n";
        return mask(lines);
    }
};

#if defined(__x86_64__)
// Runs only on x86-64, because the expected block names MMX and SSE lines and reads the CPU
// vendor.
TEST_F(StartUp, TheStepsAreLoggedInOrder)
{
    ASSERT_EQ(InitMediaLayer(), 0);
    EXPECT_EQ(window_state.started, 1);
    EXPECT_EQ(window_state.starting, 0);
    const std::string log = masked_log();
    const std::string info = system_lines();
    // The log must begin with exactly the system block, with nothing before it.
    ASSERT_EQ(log.substr(0, info.size()), info) << read();
    std::string rest = log.substr(info.size());
    const std::string com = "#:ＣＯＭの初期化... 成功しました\r\n";
    ASSERT_EQ(rest.substr(0, com.size()), com) << read();
    rest = rest.substr(com.size());
    // Only the memory line is compared: the substring runs to its first CRLF, and the +2 keeps the
    // CRLF itself.
    EXPECT_EQ(rest.substr(0, rest.find("\r\n") + 2), "#:メモリ総量:#MB  空きメモリ領域:#MB \r\n");
    const std::size_t window_line = rest.find("ウインドウスタイルをウインドウモード用に変更します... 完了\r\n");
    EXPECT_NE(window_line, std::string::npos);
    // input starts after the window
    const std::size_t input_line = rest.find("DirectInput関係初期化処理\r\n");
    EXPECT_NE(input_line, std::string::npos) << read();
    EXPECT_GT(input_line, window_line);
    const std::size_t input_done = rest.find("入力関連の初期化をしました\r\n", input_line);
    EXPECT_NE(input_done, std::string::npos) << read();
    // sound starts after input, with its device report, before graphics
    std::vector<platform::audio_output> outputs;
    platform::audio::devices(outputs);
    // The headless platform is expected to list exactly one sound output, and its module and
    // description appear in the report below.
    ASSERT_EQ(outputs.size(), 1u);
    const std::string module = media::core::to_code_page(outputs[0].module);
    // The module name is right-aligned in 15 columns; a 5-byte module gets 10 leading spaces.
    const std::string sound =
        "#:DirectSound の初期化を行います\r\n"
        "#:DirectSound インターフェースの取得を行います....  成功\r\n"
        "#:引き続きインターフェースの初期化処理...  成功\r\n"
        "#:\tDirectSound デバイスを列挙します\r\n"
        "#:\t\tモジュール名:" +
        std::string(15 - module.size(), ' ') + module +
        "  ドライバ記述:" + media::core::to_code_page(outputs[0].description) +
        " \r\n"
        "#:\t最大サンプリングレート:#KHz 最小サンプリングレート:#KHz \r\n"
        "#:\t総サウンドメモリ領域:#KB 空きサウンドメモリ領域:#KB \r\n"
        "#:\t利用可能サンプリング精度\r\n"
        "#:\t プライマリ １６bit = OK  ８bit = OK \r\n"
        "#:\t セカンダリ １６bit = OK  ８bit = OK \r\n"
        "#:\t利用可能チャンネル\r\n"
        "#:\t プライマリ MONO = OK  STEREO = OK \r\n"
        "#:\t セカンダリ MONO = OK  STEREO = OK \r\n"
        "#:DirectSound の初期化は正常に終了しました\r\n";
    const std::size_t sound_line = rest.find(sound);
    EXPECT_NE(sound_line, std::string::npos) << read();
    // The whole sound block must come after input finished initialising.
    EXPECT_GT(sound_line, input_done);
    EXPECT_NE(media::snd::sound_system.device, 0);
    EXPECT_EQ(media::snd::sound_system.thread_running, 1);
    // the time-stamp counter runs at 1 GHz of virtual time
    EXPECT_NE(read().find("ＣＰＵ動作速度：大体1.0"), std::string::npos) << read();
    EXPECT_EQ(IsMmxEnabled(), 1);
    EXPECT_EQ(media::core::platform_info.windows_version, 265);
    EXPECT_EQ(media::core::platform_info.directx_version, 0x70000);
    EXPECT_NE(GetMainWindow(), nullptr);
    EXPECT_EQ(media::core::screen_log.line_height, 16);
    EXPECT_EQ(IsScreenLogShown(), 0);

    // a second start does nothing
    const std::string before = read();
    EXPECT_EQ(InitMediaLayer(), 0);
    EXPECT_EQ(read(), before);
    EXPECT_EQ(EndMediaLayer(), 0);
    // the end shuts the sound system down
    EXPECT_NE(read().find("DirectSound の終了処理は正常に終了しました\r\n"), std::string::npos);
    EXPECT_EQ(media::snd::sound_system.device, 0);
    // After the end the device is cleared and the stream thread's stop word reads 2.
    EXPECT_EQ(media::snd::sound_system.stop_word.load(), 2);
}
#endif

// Ending a layer that never started returns 0 and writes nothing to the log.
TEST_F(StartUp, EndBeforeStartDoesNothing)
{
    const std::string before = read();
    EXPECT_EQ(EndMediaLayer(), 0);
    EXPECT_EQ(read(), before);
}

TEST_F(StartUp, TheEndUndoesTheStartAndReturnsToTheLogFolder)
{
    ASSERT_EQ(InitMediaLayer(), 0);
    // The test moves the current folder away from the log folder, and the end must move it back to
    // dir_.path().
    dir_.folder("elsewhere");
    std::filesystem::current_path(dir_.at("elsewhere"));
    EXPECT_EQ(EndMediaLayer(), 0);
    EXPECT_EQ(window_state.started, 0);
    EXPECT_EQ(GetMainWindow(), nullptr);
    EXPECT_FALSE(platform::headless::window().exists);
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir_.path()));
    const std::string log = read();
    EXPECT_NE(log.find("ＣＯＭを終了... 完了\r\n"), std::string::npos);
    EXPECT_NE(log.find("ウインドウが破棄されようとしています\r\n"), std::string::npos);
    EXPECT_NE(log.find("入力関連の終了処理... 完了\r\n"), std::string::npos);
    // the started layer comes back
    EXPECT_EQ(InitMediaLayer(), 0);
    EXPECT_EQ(EndMediaLayer(), 0);
}

// The end leaves its quit standing (a loop polling after it stops); a new
// start in the same process clears it, so its frames are shown again.
TEST_F(StartUp, AStartAfterAnEndFlipsAgain)
{
    // Ending leaves a quit request standing, so a flip after the end returns -1; the next start
    // clears the request.
    ASSERT_EQ(InitMediaLayer(), 0);
    EXPECT_EQ(FlipDrawScreen(), 0);
    EXPECT_EQ(EndMediaLayer(), 0);
    EXPECT_NE(IsQuitRequested(), 0);
    EXPECT_EQ(FlipDrawScreen(), -1);
    ASSERT_EQ(InitMediaLayer(), 0);
    EXPECT_EQ(IsQuitRequested(), 0);
    const int shown = platform::headless::frame().count;
    EXPECT_EQ(FlipDrawScreen(), 0);
    // Each successful flip adds exactly one shown frame on the headless platform.
    EXPECT_EQ(platform::headless::frame().count, shown + 1);
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(EndMediaLayer(), 0);
}

TEST_F(StartUp, AnUnreadableCurrentFolderGivesNoLogAndTheEndStaysPut)
{
    const std::string before = read();
    // The folder is entered and then removed, so the current folder can no longer be read; the
    // start still returns 0 but records an empty log folder.
    dir_.folder("gone");
    std::filesystem::current_path(dir_.at("gone"));
    std::filesystem::remove(dir_.at("gone"));
    ASSERT_EQ(InitMediaLayer(), 0);
    EXPECT_EQ(media::core::log_state.folder[0], '\0');
    EXPECT_EQ(EndMediaLayer(), 0);
    // With no folder recorded, restoring the log folder fails with -1.
    EXPECT_EQ(media::core::restore_log_folder(), -1);
    EXPECT_EQ(read(), before);  // nothing reached the old log
}

// One row per case: the desktop depth, whether the window mode is set, the depth asked of
// SetScreenMode and the result InitMediaLayer should return.
struct depth_case {
    const char* name;
    int desktop_bits;
    int window_mode;
    int screen_bits;
    int result;
};

TEST_F(StartUp, TwentyFourBitColourIsRefused)
{
    // 24 bits are refused when asked for directly, or when running windowed on a 24-bit desktop;
    // full screen on a 24-bit desktop is expected to start.
    const depth_case cases[] = {
        {"24-bit desktop, windowed", 24, 1, 32, -1},
        {"24 bits asked", 32, 1, 24, -1},
        {"24-bit desktop, full screen", 24, 0, 32, 0},
        {"32 bits", 32, 1, 32, 0},
    };
    // Every module state and the headless platform are reset on each pass, so one case's start
    // cannot carry into the next.
    for (const depth_case& c : cases) {
        media::snd::reset_state();
        media::core::reset_state();
        media::gfx::reset_state();
        media::pix::reset_state();
        media::sys::reset_state();
        platform::headless::reset();
        platform::headless::set_clock_step(1);
        platform::headless::set_desktop({800, 600, c.desktop_bits, 60});
        // Only an 800x600 32-bit mode is offered, whatever the desktop depth.
        platform::headless::set_display_modes({{800, 600, 32, 60}});
        SetScreenMode(800, 600, c.screen_bits, 60);
        window_state.settings.window_mode = c.window_mode;
        EXPECT_EQ(InitMediaLayer(), c.result) << c.name;
        // A refused start must leave no window behind and clear both the starting and started
        // flags.
        if (c.result == -1) {
            EXPECT_NE(read().find("２４ビットカラーモードには対応していません\r\n"), std::string::npos) << c.name;
            EXPECT_FALSE(platform::headless::window().exists) << c.name;
            EXPECT_EQ(window_state.starting, 0) << c.name;
            EXPECT_EQ(window_state.started, 0) << c.name;
        }
        EndMediaLayer();
    }
}

TEST_F(StartUp, AFailedWindowUnwindsAndALaterStartSucceeds)
{
    // Only the next window creation fails, so the second start below succeeds.
    platform::headless::fail_next_window_creation();
    testing::internal::CaptureStderr();
    EXPECT_EQ(InitMediaLayer(), -1);
    // the terminal learns why, with the log switched off too
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "the window cannot be created: window creation failed\n");
    EXPECT_EQ(window_state.started, 0);
    EXPECT_EQ(window_state.starting, 0);
    // The unwinding also undoes COM, and the log records the COM end after the failure.
    EXPECT_EQ(window_state.com_initialised, 0);
    const std::string log = read();
    EXPECT_NE(log.find("ウインドウの作成に失敗しました\r\n"), std::string::npos);
    EXPECT_NE(log.find("ＣＯＭを終了... 完了\r\n"), std::string::npos);
    EXPECT_EQ(InitMediaLayer(), 0);
    EXPECT_EQ(window_state.started, 1);
    EXPECT_EQ(EndMediaLayer(), 0);
}

TEST_F(StartUp, SkipOptionsSkipTheirSteps)
{
    // With window, graphics, sound and input all skipped, no window exists and the duplicate-start
    // check is never logged; the screen saver is still held off and released by the end.
    window_state.settings.no_window = 1;
    window_state.settings.no_graphics = 1;
    window_state.settings.no_sound = 1;
    window_state.settings.no_input = 1;
    ASSERT_EQ(InitMediaLayer(), 0);
    EXPECT_FALSE(platform::headless::window().exists);
    EXPECT_EQ(read().find("ソフトの二重起動検査"), std::string::npos);
    EXPECT_TRUE(platform::headless::screen_saver_inhibited());
    EXPECT_EQ(EndMediaLayer(), 0);
    EXPECT_FALSE(platform::headless::screen_saver_inhibited());
}

TEST_F(StartUp, FullScreenAtASizeNoModeHasStartsWindowed)
{
    window_state.settings.window_mode = 0;
    // Neither offered mode matches the screen size asked for, so a full-screen request falls back
    // to window mode and the log shows the window-mode creation line.
    platform::headless::set_display_modes({{1024, 768, 32, 60}, {640, 480, 32, 60}});
    ASSERT_EQ(InitMediaLayer(), 0);
    EXPECT_EQ(IsWindowMode(), 1);
    EXPECT_NE(read().find("ウインドウモード起動用のウインドウを作成します\r\n"), std::string::npos);
    EndMediaLayer();
}

using StartUpDeathTest = StartUp;

TEST_F(StartUpDeathTest, AFatalMessageEndsTheProcessWith255)
{
    ASSERT_EQ(InitMediaLayer(), 0);
    // EXPECT_EXIT runs the call in a child process; the parent then reads the log the child left,
    // which holds the message and the COM shutdown.
    EXPECT_EXIT(ExitWithLogMessage("x"), ::testing::ExitedWithCode(255), "");
    const std::string log = read();
    EXPECT_NE(log.find(":x\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ＣＯＭを終了... 完了\r\n"), std::string::npos);
    EndMediaLayer();
}

TEST_F(StartUpDeathTest, AFormattedFatalMessageIsCutToItsBuffer)
{
    // A 2000-byte argument is cut to 1023 characters before the CRLF, and no run of 1024 'a's
    // reaches the log.
    const std::string text(2000, 'a');
    EXPECT_EXIT(ExitWithLogPrintf("%s", text.c_str()), ::testing::ExitedWithCode(255), "");
    const std::string log = read();
    EXPECT_NE(log.find(std::string(1023, 'a') + "\r\n"), std::string::npos);
    EXPECT_EQ(log.find(std::string(1024, 'a')), std::string::npos);
}

// One start and end on the sdl backend under SDL's dummy driver, on the real clock.
TEST_F(StartUp, SdlStartAndEnd)
{
    // Step 0 switches the test to the real clock, which the SDL stream thread runs on.
    platform::headless::set_clock_step(0);
    // overwrite 0 keeps a video driver already chosen in the environment, while the audio driver
    // is always forced to dummy.
    ASSERT_EQ(platform::select_backend("sdl"), 0);
    ::setenv("SDL_VIDEODRIVER", "dummy", 0);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);  // never the machine's sound card
    EXPECT_EQ(InitMediaLayer(), 0);
    EXPECT_TRUE(platform::has_window());
    // sound runs, its stream thread on real time
    EXPECT_NE(media::snd::sound_system.device, 0);
    EXPECT_EQ(media::snd::sound_system.thread_running, 1);
    EXPECT_EQ(EndMediaLayer(), 0);
    EXPECT_EQ(media::snd::sound_system.stop_word.load(), 2);
    EXPECT_FALSE(platform::has_window());
    // The headless backend is selected again so that later tests do not run on SDL.
    ASSERT_EQ(platform::select_backend("headless"), 0);
}

}  // namespace
