// The headless sound device opened on the mixer with capture on, and
// helpers that fill buffers and read the mixed frames.
#pragma once

#include "platform/audio/sound_device.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace audio_test {

namespace pa = platform::audio;

// Fixture for the headless tests. Each test starts on the headless backend with its state reset,
// the device open and output captured. Each test ends with the device closed and the state reset
// again.
class HeadlessAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The backend is selected before reset and open so that both act on the headless backend.
        // A failed ASSERT in SetUp stops it, and the test body is then skipped.
        ASSERT_EQ(platform::select_backend("headless"), 0);
        platform::headless::reset();
        ASSERT_EQ(pa::open_device(), 0) << platform::error();
        // With capture on, advance_clock keeps the mixed stereo floats for take_audio; with it
        // off, take_audio returns nothing.
        platform::headless::capture_audio(true);
    }
    void TearDown() override
    {
        pa::close_device();
        platform::headless::reset();
    }
};

// Packs each sample as 16-bit little-endian two's complement, low byte first. For example, -16384
// (0xC000) gives 0x00 then 0xC0. Only the low 16 bits of each int are kept.
inline std::vector<std::uint8_t> s16(const std::vector<int>& samples)
{
    std::vector<std::uint8_t> out;
    for (int s : samples) {
        out.push_back(static_cast<std::uint8_t>(s & 0xFF));
        out.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    return out;
}

// Same packing in three bytes, low first. For example, -0x800000 gives 0x00, 0x00, 0x80.
inline std::vector<std::uint8_t> s24(const std::vector<int>& samples)
{
    std::vector<std::uint8_t> out;
    for (int s : samples) {
        for (int b = 0; b < 3; ++b) out.push_back(static_cast<std::uint8_t>((s >> (8 * b)) & 0xFF));
    }
    return out;
}

// Takes 64-bit values so that both 0x7FFFFFFF and -0x80000000 can be written as literals; only the
// low four bytes of each are kept.
inline std::vector<std::uint8_t> s32(const std::vector<std::int64_t>& samples)
{
    std::vector<std::uint8_t> out;
    for (std::int64_t s : samples) {
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>((s >> (8 * b)) & 0xFF));
    }
    return out;
}

// Writes bytes at offset through lock and unlock.
inline void write_bytes(pa::buffer& b, std::uint32_t offset, const std::vector<std::uint8_t>& bytes)
{
    // Lock may split the range into two regions when it runs past the end. The first n1 bytes of
    // the input go to p1 and the remaining n2 go to p2, from offset 0.
    void *p1 = nullptr, *p2 = nullptr;
    std::uint32_t n1 = 0, n2 = 0;
    // A failed ASSERT returns from this void helper at once, so no copy or unlock follows a failed
    // lock.
    ASSERT_EQ(b.lock(offset, static_cast<std::uint32_t>(bytes.size()), p1, n1, p2, n2), 0) << platform::error();
    std::memcpy(p1, bytes.data(), n1);
    if (n2) std::memcpy(p2, bytes.data() + n1, n2);
    ASSERT_EQ(b.unlock(p1, n1, p2, n2), 0) << platform::error();
}

// A buffer holding exactly bytes.
inline std::unique_ptr<pa::buffer> buffer_of(const pa::pcm_format& format, const std::vector<std::uint8_t>& bytes)
{
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // A null buffer is handed back for the caller to check.
    auto b = pa::create_buffer(format, static_cast<std::uint32_t>(bytes.size()));
    EXPECT_NE(b, nullptr) << platform::error();
    if (b) write_bytes(*b, 0, bytes);
    return b;
}

// Position fills both cursors; only the play cursor, in bytes, is returned.
inline std::uint32_t play_cursor(const pa::buffer& b)
{
    std::uint32_t play = 0, write = 0;
    EXPECT_EQ(b.position(play, write), 0);
    return play;
}

// True when the playing bit is set. A one-shot buffer that has reached its end reads false.
inline bool playing(const pa::buffer& b)
{
    std::uint32_t status = 0;
    EXPECT_EQ(b.status(status), 0);
    return (status & pa::status_playing) != 0;
}

}  // namespace audio_test
