// The sound system's start and shut-down: the logged sequence, the primary
// format, the failures, the stream thread's stop handshake, the fall-back of
// the music engine back end.
#include "sound_fixture.hpp"

#include <mutex>

#include "media/core/alloc.hpp"
#include "media/core/code_page.hpp"

namespace {

using media::snd::sound_system;
using sound_test::sound;

using SoundStart = sound;

// The device report's line for each output the audio layer lists.
std::string device_lines()
{
    // Lists the outputs through the same platform call the start's report uses, so the expected
    // lines follow whatever outputs the headless backend is set to give.
    std::vector<platform::audio_output> outputs;
    platform::audio::devices(outputs);
    std::string lines;
    for (const platform::audio_output& o : outputs) {
        char line[256];
        // Right-aligns the module name in 15 columns and converts both names with to_code_page;
        // snprintf cuts anything past the 256-byte buffer instead of overrunning it.
        std::snprintf(line, sizeof line, "#:\t\tモジュール名:%15s  ドライバ記述:%s \r\n",
                      media::core::to_code_page(o.module).c_str(), media::core::to_code_page(o.description).c_str());
        lines += line;
    }
    return lines;
}

// These are the three lines every successful start logs before its device report. The failed-open
// test expects the same first two lines and a different third.
const std::string start_head =
    "#:DirectSound の初期化を行います\r\n"
    "#:DirectSound インターフェースの取得を行います....  成功\r\n"
    "#:引き続きインターフェースの初期化処理...  成功\r\n";

// Builds the expected device report. The rates argument is the whole rate line, sixteen fills both
// the primary and secondary 16-bit entries, and stereo fills both STEREO entries, so one caps
// setting decides each pair together.
std::string report(const char* rates, const char* sixteen, const char* stereo)
{
    return std::string("#:\tDirectSound デバイスを列挙します\r\n") + device_lines() + "#:\t" + rates +
           " \r\n"
           "#:\t総サウンドメモリ領域:0.00KB 空きサウンドメモリ領域:0.00KB \r\n"
           "#:\t利用可能サンプリング精度\r\n"
           "#:\t プライマリ １６bit = " +
           sixteen +
           "  ８bit = OK \r\n"
           "#:\t セカンダリ １６bit = " +
           sixteen +
           "  ８bit = OK \r\n"
           "#:\t利用可能チャンネル\r\n"
           "#:\t プライマリ MONO = OK  STEREO = " +
           stereo +
           " \r\n"
           "#:\t セカンダリ MONO = OK  STEREO = " +
           stereo + " \r\n";
}

const std::string start_end = "#:DirectSound の初期化は正常に終了しました\r\n";

TEST_F(SoundStart, TheStartLogsItsStepsAndTheDeviceReport)
{
    // restart_log shuts the fixture's running system down and opens a fresh log, so the log holds
    // only this start.
    restart_log();
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(
        stamped_log(),
        start_head + report("最大サンプリングレート:200.00KHz 最小サンプリングレート:0.10KHz", "OK", "OK") + start_end);
    EXPECT_EQ(sound_system.thread_running, 1);
    // 0 here means no stop has been asked for yet. The shut-down tests read 2 once the stream
    // thread has answered.
    EXPECT_EQ(sound_system.stop_word.load(), 0);
    EXPECT_EQ(GetSoundCreateType(), 0);
    EXPECT_EQ(sound_system.ogg_word_size, 2);
    EXPECT_TRUE(platform::headless::audio_open());

    // the silent buffer: 400 bytes of 16-bit stereo at 44100 Hz, looping
    ASSERT_NE(sound_system.silent, nullptr);
    // At 4 bytes per 16-bit stereo frame, 400 bytes is 100 frames.
    EXPECT_EQ(sound_system.silent->size(), 400u);
    EXPECT_EQ(sound_system.silent->format().rate, 44100u);
    EXPECT_EQ(sound_system.silent->format().channels, 2);
    EXPECT_EQ(sound_system.silent->format().bits, 16);
    std::uint32_t status = 0;
    sound_system.silent->status(status);
    EXPECT_EQ(status, platform::audio::status_playing | platform::audio::status_looping);
    // This first take drops whatever was mixed before, so the next take holds only the 20 ms
    // advanced here.
    platform::headless::take_audio();
    platform::headless::advance_clock(20);
    const std::vector<float> out = platform::headless::take_audio();
    // 20 ms at 44100 Hz is 882 frames, two floats each, so 1764 values, and every one is zero.
    EXPECT_EQ(out.size(), 2u * 882);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), static_cast<long>(out.size()));
}

// The outputs' names, as the OS gives them, reach the report in the code
// page, '?' for what it lacks.
TEST_F(SoundStart, TheReportNamesTheOutputsInTheCodePage)
{
    struct row {
        const char* module;
        const char* description;
        const char* logged;
    };
    const row rows[] = {
        {"alsa", "HDA \xE5\x86\x85\xE8\x94\xB5", "#:\t\tモジュール名:           alsa  ドライバ記述:HDA 内蔵 \r\n"},
        {"\xEF\xBD\x90\xEF\xBD\x95\xEF\xBD\x8C\xEF\xBD\x93\xEF\xBD\x85", "caf\xC3\xA9 \xFF",
         "#:\t\tモジュール名:     ｐｕｌｓｅ  ドライバ記述:caf? ? \r\n"},
    };
    for (const row& r : rows) {
        restart_log();
        // Each row replaces the output list with one output, so the report carries one device
        // line; find checks that line without the rest of the report.
        platform::headless::set_audio_outputs({{r.module, r.description}});
        ASSERT_EQ(StartSoundSystem(), 0);
        EXPECT_NE(stamped_log().find(r.logged), std::string::npos) << r.module << "\n" << read();
    }
}

TEST_F(SoundStart, ASecondStartAndAnEndBeforeAStartAreRefused)
{
    // The fixture has already started the system, so this second start must return -1 and write
    // nothing to the log.
    const std::string before = read();
    EXPECT_EQ(StartSoundSystem(), -1);
    EXPECT_EQ(read(), before);
    EXPECT_EQ(ShutdownSoundSystem(), 0);
    // A second shut-down is refused; the start after it leaves a running system for TearDown.
    EXPECT_EQ(ShutdownSoundSystem(), -1);
    EXPECT_EQ(StartSoundSystem(), 0);
}

TEST_F(SoundStart, ThePrimaryFormatFollowsTheCaps)
{
    struct row {
        std::uint32_t max_rate;
        bool stereo, sixteen;
        std::uint32_t rate;
        int channels, bits;
    };
    // A max rate above 44100 is held to 44100 (48000 gives 44100) and lower rates are taken as
    // given; the stereo flag decides channels and the sixteen flag decides bits.
    const row rows[] = {
        {48000, true, true, 44100, 2, 16},  {44100, true, true, 44100, 2, 16}, {22050, true, true, 22050, 2, 16},
        {44100, false, true, 44100, 1, 16}, {44100, true, false, 44100, 2, 8}, {11025, false, false, 11025, 1, 8},
    };
    for (const row& r : rows) {
        // Each row stops the system so that the caps set next take effect on the following start.
        ASSERT_EQ(ShutdownSoundSystem(), 0);
        platform::audio::test::set_caps(r.max_rate, r.stereo, r.sixteen);
        ASSERT_EQ(StartSoundSystem(), 0);
        const WAVEFORMATEX& f = sound_system.primary_format;
        EXPECT_EQ(f.wFormatTag, 1);
        EXPECT_EQ(f.nSamplesPerSec, r.rate) << r.max_rate;
        EXPECT_EQ(f.nChannels, r.channels) << r.max_rate;
        EXPECT_EQ(f.wBitsPerSample, r.bits) << r.max_rate;
        // For example, 2 channels at 16 bits give a block of 4 bytes and 44100 x 4 = 176400 bytes
        // per second.
        EXPECT_EQ(f.nBlockAlign, r.channels * r.bits / 8) << r.max_rate;
        EXPECT_EQ(f.nAvgBytesPerSec, r.rate * f.nBlockAlign) << r.max_rate;
        EXPECT_EQ(f.cbSize, 0);
        // recorded by the audio layer
        EXPECT_EQ(platform::audio::primary_format().rate, r.rate);
        EXPECT_EQ(platform::audio::primary_format().channels, r.channels);
        EXPECT_EQ(platform::audio::primary_format().bits, r.bits);
    }
}

TEST_F(SoundStart, TheReportShowsWhatTheCapsLack)
{
    restart_log();
    // A 22050 max shows as 22.05KHz, and the missing stereo and 16-bit caps both show NO.
    platform::audio::test::set_caps(22050, false, false);
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(
        stamped_log(),
        start_head + report("最大サンプリングレート:22.05KHz 最小サンプリングレート:0.10KHz", "NO", "NO") + start_end);
}

TEST_F(SoundStart, ADeviceThatCannotOpenFailsTheStartAndLeavesNothing)
{
    restart_log();
    // alloc_state.count is the number of live managed blocks; the same count after the failure
    // shows the start released everything it had allocated.
    const int blocks = media::core::alloc_state.count;
    platform::headless::fail_next_audio_open();
    EXPECT_EQ(StartSoundSystem(), -1);
    EXPECT_EQ(stamped_log(),
              "#:DirectSound の初期化を行います\r\n"
              "#:DirectSound インターフェースの取得を行います....  成功\r\n"
              "#:引き続きインターフェースの初期化処理...  初期化に失敗しました\r\n");
    EXPECT_EQ(sound_system.device, 0);
    EXPECT_EQ(sound_system.thread_running, 0);
    EXPECT_EQ(sound_system.silent, nullptr);
    EXPECT_FALSE(platform::headless::audio_open());
    EXPECT_EQ(media::core::alloc_state.count, blocks);
    // With no device, making a record is refused as well, and so is a shut-down.
    EXPECT_EQ(AddSoundData(-1), -1);
    EXPECT_EQ(ShutdownSoundSystem(), -1);
    // A failed start does not stop a later start from succeeding.
    EXPECT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(sound_system.thread_running, 1);
}

TEST_F(SoundStart, SilentBufferAndReportFailuresLetTheStartGoOn)
{
    // Each row gives a failure to arrange, a log fragment to find, and whether the silent buffer
    // should exist afterwards.
    struct row {
        const char* name;
        void (*fail)();
        const char* logged;
        bool silent;
    };
    const row rows[] = {
        {"silent buffer not made", [] { platform::audio::test::fail_next_buffers(1); },
         "#:無音バッファの作成に失敗しました\r\n", false},
        {"silent buffer not locked", [] { platform::audio::test::fail_next_locks(1); },
         "#:無音バッファのロックに失敗しました\r\n", false},
        {"device list fails", [] { platform::headless::fail_audio_listing(true); },
         "#:\tDirectSound デバイスを列挙します\r\n#:\t\tDSOUND.DLL のロードに失敗しました\r\n"
         "#:DirectSound の初期化は正常に終了しました\r\n",
         true},
    };
    for (const row& r : rows) {
        restart_log();
        // The failure is arranged before the start, so it hits this start's silent buffer or
        // device listing.
        r.fail();
        EXPECT_EQ(StartSoundSystem(), 0) << r.name;
        EXPECT_NE(stamped_log().find(r.logged), std::string::npos) << r.name << "\n" << read();
        // Every row still ends with the success line, because none of these failures stops the
        // start.
        EXPECT_NE(read().find("DirectSound の初期化は正常に終了しました\r\n"), std::string::npos) << r.name;
        EXPECT_EQ(sound_system.silent != nullptr, r.silent) << r.name;
        EXPECT_EQ(sound_system.thread_running, 1) << r.name;
        // The listing failure is a flag rather than a count, so it is cleared after each row so
        // that later rows and tests can list outputs again.
        platform::headless::fail_audio_listing(false);
    }
}

TEST_F(SoundStart, TheShutDownStopsTheThreadDeletesEverySoundAndLogs)
{
    const int blocks = media::core::alloc_state.count;
    // Sound a loops on one of its 3 buffers while b sits idle; the shut-down must delete both and
    // free every block they took.
    const int a = make_sound(sound_test::ramp(100), 3);
    const int b = make_sound(sound_test::ramp(100), 1);
    ASSERT_NE(a, -1);
    ASSERT_NE(b, -1);
    PlaySoundHandle(a, SOUNDPLAY_LOOP, 1);
    // A fresh log just before the shut-down, so the log holds only the shut-down's line.
    OpenLogFile();
    EXPECT_EQ(ShutdownSoundSystem(), 0);
    // 2 shows that the stream thread answered the stop rather than being abandoned.
    EXPECT_EQ(sound_system.stop_word.load(), 2);
    EXPECT_EQ(sound_system.thread_running, 0);
    EXPECT_EQ(media::snd::sounds.count(), 0);
    EXPECT_EQ(media::core::alloc_state.count, blocks);
    EXPECT_EQ(sound_system.device, 0);
    EXPECT_EQ(sound_system.silent, nullptr);
    EXPECT_FALSE(platform::headless::audio_open());
    EXPECT_EQ(stamped_log(), "#:DirectSound の終了処理は正常に終了しました\r\n");
}

TEST_F(SoundStart, TheShutDownWaitsForTheThreadWhenThePumpReportsQuitting)
{
    // The pump reports quitting, yet the shut-down must still wait for the stream thread's answer.
    media::core::window_state.quit = 1;
    const std::uint32_t before = platform::milliseconds();
    EXPECT_EQ(ShutdownSoundSystem(), 0);
    // the thread answered: its pass falls due within 30 ms of virtual time
    EXPECT_EQ(sound_system.stop_word.load(), 2);
    // The bound leaves two milliseconds over the thread's 30 ms pass.
    EXPECT_LE(platform::milliseconds() - before, 32u);
    // Cleared so that TearDown and later tests see no quit.
    media::core::window_state.quit = 0;
}

TEST_F(SoundStart, TheShutDownEndsWhileTheCallerHoldsTheSoundLock)
{
    // sound_lock is recursive, so the shut-down can take it again on this thread. The stream
    // thread cannot take it while this guard is held, yet the shut-down must still return.
    std::lock_guard<std::recursive_mutex> hold(media::snd::sound_lock);
    EXPECT_EQ(ShutdownSoundSystem(), 0);
    EXPECT_EQ(sound_system.stop_word.load(), 2);
}

TEST_F(SoundStart, APassDueWhileTheTestHoldsTheLockWaitsInVirtualTime)
{
    {
        std::lock_guard<std::recursive_mutex> hold(media::snd::sound_lock);
        // The thread's pass comes due while the lock is held; it sleeps in virtual time instead of
        // blocking the clock.
        platform::headless::advance_clock(100);  // the thread tries and sleeps
    }
    platform::headless::advance_clock(100);
    // After the lock is released and another 100 ms pass, no stop has been asked for, so stop_word
    // is still 0.
    EXPECT_EQ(sound_system.stop_word.load(), 0);
    EXPECT_EQ(ShutdownSoundSystem(), 0);
    EXPECT_EQ(sound_system.stop_word.load(), 2);
}

TEST_F(SoundStart, TheMusicEngineBackEndFallsBackToTheDevice)
{
    restart_log();
    // Back end 1 asks for the music engine. Its loader fails on this backend, so the start logs
    // three lines, resets back_end to 0 and runs the ordinary device start.
    sound_system.back_end = 1;
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_EQ(sound_system.back_end, 0);
    EXPECT_EQ(stamped_log(),
              "#:DirectSound8 の初期化を行います\r\n"
              "#:DirectMusicLoader8 オブジェクトの作成に失敗しました\r\n"
              "#:前バージョンでの初期化処理に移ります\r\n" +
                  start_head + report("最大サンプリングレート:200.00KHz 最小サンプリングレート:0.10KHz", "OK", "OK") +
                  start_end);
    EXPECT_EQ(sound_system.thread_running, 1);
}

// The fatal road: a stream ring that cannot be made ends the process while
// the caller holds the sound lock, and the layer's end (with the sound
// system's shut-down) runs on that road; it must end, not hang.
using SoundStartDeathTest = SoundStart;

TEST_F(SoundStartDeathTest, AStreamRingThatCannotBeMadeEndsTheProcessUnderTheLock)
{
    // The threadsafe style re-runs the test binary for the child, so the child has its own fixture
    // and stream thread instead of a forked copy that would lack threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int h = AddSoundData(-1);
    ASSERT_NE(h, -1);
    const WAVEFORMATEX f = sound_test::pcm16(2, 44100);
    // The child holds the lock, makes the next buffer creation fail and asks for a stream ring
    // (the stream argument is 1). It must exit with code 255, whatever it prints.
    EXPECT_EXIT(
        {
            std::lock_guard<std::recursive_mutex> hold(media::snd::sound_lock);
            platform::audio::test::fail_next_buffers(1);
            CreateSoundBuffers(-1, &f, 0, 1, 1, h);
        },
        ::testing::ExitedWithCode(255), "");
}

}  // namespace
