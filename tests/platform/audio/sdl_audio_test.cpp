// The sdl backend's audio under SDL's dummy and disk drivers (never a sound
// card), and its timed threads.
#include "audio_fixture.hpp"
#include "platform/thread/event.hpp"
#include "support/temp_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

using namespace audio_test;

// Each test selects the sdl backend. Teardown closes any open device and returns to headless for
// the other tests.
class SdlAudio : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(platform::select_backend("sdl"), 0); }
    void TearDown() override
    {
        pa::close_device();
        ASSERT_EQ(platform::select_backend("headless"), 0);
    }
    // Polls until the condition holds or 10 s have passed (SDL's audio
    // thread runs in real time).
    template <typename F>
    static bool within_deadline(F condition)
    {
        // Polls every real millisecond; false means the condition never held within 10 s.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

TEST_F(SdlAudio, DummyDriverOpensListsAndCloses)
{
    // SDL reads the driver variable when the device is opened, so it is set first.
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "dummy", 1), 0);
    ASSERT_EQ(pa::open_device(), 0) << platform::error();
    // A second open is refused while the device is open.
    EXPECT_EQ(pa::open_device(), -1);
    std::vector<platform::audio_output> outputs;
    ASSERT_EQ(pa::devices(outputs), 0) << platform::error();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].module, L"dummy");
    EXPECT_FALSE(outputs[0].description.empty());
    EXPECT_EQ(pa::close_device(), 0);
    EXPECT_FALSE(pa::device_is_open());
    // and again, after the close
    ASSERT_EQ(pa::open_device(), 0) << platform::error();
    EXPECT_EQ(pa::close_device(), 0);
}

// SDL's ALSA driver where ALSA knows no default output (a configuration of
// the test's own, so no sound card is reached): the open fails and the
// library writes nothing on standard error.
TEST_F(SdlAudio, AMissingAlsaDeviceFailsWithoutWritingOnStandardError)
{
    support::temp_folder folder;
    const std::string config = folder.at("asound.conf");
    // The configuration defines only a null pcm named other, so ALSA has no default output.
    std::ofstream(config) << "pcm.other { type null }\n";
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    // The previous driver is kept, or "dummy" when none was set, so later tests run with it.
    const std::string was = driver != nullptr ? driver : "dummy";
    ASSERT_EQ(setenv("ALSA_CONFIG_PATH", config.c_str(), 1), 0);
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "alsa", 1), 0);
    const std::string said = folder.at("stderr.txt");
    // Earlier buffered output is flushed before descriptor 2 is moved. The dup keeps the real
    // standard error to restore afterwards.
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    // Both the open and the listing run while descriptor 2 points at the file.
    const int opened = pa::open_device();
    std::vector<platform::audio_output> outputs;
    pa::devices(outputs);
    // A second flush makes anything buffered during the calls land in the file before the swap
    // back.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    unsetenv("ALSA_CONFIG_PATH");
    setenv("SDL_AUDIODRIVER", was.c_str(), 1);
    // Checked only after standard error is restored, so a failure message reaches the real one.
    EXPECT_EQ(opened, -1);
    std::ifstream in(said);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "");
}

TEST_F(SdlAudio, DiskDriverFileHoldsTheMixedSamples)
{
    support::temp_folder folder;
    const std::string file = folder.at("out.raw");
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "disk", 1), 0);
    // The disk driver writes the device's output to this file.
    ASSERT_EQ(setenv("SDL_DISKAUDIOFILE", file.c_str(), 1), 0);
    ASSERT_EQ(pa::open_device(), 0) << platform::error();

    // a ramp, 0.1 s: left (k + 1) x 7, right its negative
    constexpr int frames = 4410;
    std::vector<int> ramp;
    for (int k = 0; k < frames; ++k) {
        // (k + 1) × 7 is never 0 and at most 30870, so leading zeros in the file can only be
        // silence before the ramp.
        ramp.push_back((k + 1) * 7);
        ramp.push_back(-(k + 1) * 7);
    }
    auto b = buffer_of(pa::make_pcm_format(2, 44100, 16), s16(ramp));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->play(false), 0);
    // The one-shot ramp has been fully mixed once it stops playing.
    ASSERT_TRUE(within_deadline([&] { return !playing(*b); }));
    ASSERT_EQ(pa::close_device(), 0);  // the driver has written and closed the file

    std::ifstream in(file, std::ios::binary);
    std::vector<float> samples;
    float f;
    while (in.read(reinterpret_cast<char*>(&f), sizeof f)) samples.push_back(f);
    // Leading zeros are skipped to find the ramp's first sample. It must sit at an even index, so
    // left and right stay in place.
    std::size_t first = 0;
    while (first < samples.size() && samples[first] == 0.0f) ++first;
    ASSERT_GE(samples.size(), first + ramp.size());
    EXPECT_EQ(first % 2, 0u);
    // The file holds native floats, and each sample must equal its 16-bit value / 32768 exactly.
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ASSERT_EQ(samples[first + i], static_cast<float>(ramp[i]) / 32768) << "sample " << i;
    for (std::size_t i = first + ramp.size(); i < samples.size(); ++i) ASSERT_EQ(samples[i], 0.0f);
}

// SDL's thread mixes both voices while one thread locks and writes the source and this thread
// changes the copy's gains and rate.
TEST_F(SdlAudio, WriterLocksWhileTheDeviceMixes)
{
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "dummy", 1), 0);
    ASSERT_EQ(pa::open_device(), 0) << platform::error();
    auto b = pa::create_buffer(pa::make_pcm_format(2, 44100, 16), 44100);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->play(true), 0);
    auto copy = pa::duplicate(*b);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->play(true), 0);

    std::atomic<int> failures{0};
    std::thread writer([&] {
        for (int i = 0; i < 400; ++i) {
            void *p1 = nullptr, *p2 = nullptr;
            std::uint32_t n1 = 0, n2 = 0;
            std::uint32_t play = 0, write = 0;
            // 8192 bytes from the write cursor may run past the 44100-byte end, giving two
            // regions.
            if (b->position(play, write) != 0 || b->lock(write, 8192, p1, n1, p2, n2) != 0) {
                ++failures;
                continue;
            }
            std::memset(p1, i & 0x7F, n1);
            if (p2) std::memset(p2, i & 0x7F, n2);
            if (b->unlock(p1, n1, p2, n2) != 0) ++failures;
        }
    });
    for (int i = 0; i < 400; ++i) {
        // Volumes go from 0 to −4900, pans from −10000 to 10000 and rates from 22050 to 26040, all
        // within range. Any failure counted comes from the calls themselves.
        if (copy->set_volume(-(i % 50) * 100) != 0 || copy->set_pan((i % 21 - 10) * 1000) != 0 ||
            copy->set_frequency(22050 + i * 10) != 0)
            ++failures;
    }
    writer.join();
    EXPECT_EQ(failures.load(), 0);
    // the device pulls on its own thread: the cursor moves
    const std::uint32_t start = play_cursor(*b);
    EXPECT_TRUE(within_deadline([&] { return play_cursor(*b) != start; }));
    // The buffer loops, so its cursor stays below its 44100-byte size.
    EXPECT_LT(play_cursor(*b), 44100u);
    copy.reset();  // destroyed while the device mixes
    EXPECT_EQ(b->stop(), 0);
    EXPECT_EQ(pa::close_device(), 0);
}

// Linux keeps the first 15 bytes of a thread name, so the 21-byte name is cut to 15. The shared
// events live as long as the thread's copy of the pointer.
TEST_F(SdlAudio, TimedThreadCarriesItsName)
{
    // the thread is never joined: it holds the events as long as it runs
    struct events {
        platform::manual_reset_event release, done;
    };
    const auto e = std::make_shared<events>();
    ASSERT_EQ(platform::start_timed_thread(
                  [e] {
                      e->release.wait();
                      e->done.set();
                  },
                  "zentil-timed-name-cut", platform::thread_priority::highest),
              0);
    bool found = false;
    // Each of the process's threads is checked through its comm entry, since the test knows no
    // handle for the new thread.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        found = found || name == "zentil-timed-na";  // 15 bytes kept
    }
    EXPECT_TRUE(found);
    // Release lets the thread finish. Waiting for done keeps the test from ending while the thread
    // is still in the lambda.
    e->release.set();
    e->done.wait();
}

}  // namespace
