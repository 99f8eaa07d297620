// Sound buffers: cursor, play state, gains and the two-region lock, each
// change made under the mixer's lock.
#include "platform/audio/buffer.hpp"

#include "platform/audio/sound_device.hpp"
#include "platform/system/error.hpp"

#include <atomic>
#include <cstring>
#include <utility>

namespace platform::audio {

namespace {

using guard = std::lock_guard<std::mutex>;

// Never destroyed: buffers may outlive the program's statics.
std::atomic<int>& live_buffers()
{
    // Built on the first call, so the count exists before any buffer's constructor increments it.
    static auto* count = new std::atomic<int>(0);
    return *count;
}

}  // namespace

buffer::buffer(const pcm_format& format, std::uint32_t size, std::shared_ptr<std::vector<std::uint8_t>> bytes)
    : format_(format), size_(size)
{
    voice_.bytes = std::move(bytes);
    voice_.block = format.block_align;
    voice_.frames = size / format.block_align;
    voice_.bits = format.bits;
    voice_.channels = format.channels;
    voice_.rate = format.rate;
    ++live_buffers();
    voice_.frequency = format.rate;
    update_step(voice_);
    update_gains(voice_);
}

buffer::~buffer()
{
    // Leaving the playing list under the lock keeps the mixer from reading voice_ after it is
    // destroyed.
    guard hold(mixer().lock);
    stop_voice(voice_);
    --live_buffers();
}

int buffers_alive()
{
    return live_buffers().load();
}

int buffers_playing()
{
    guard hold(mixer().lock);
    return static_cast<int>(mixer().playing.size());
}

int buffer::play(bool loop)
{
    guard hold(mixer().lock);
    voice_.looping = loop;
    // start_voice adds the voice only once, so replaying a buffer that already plays only changes
    // looping and keeps its cursor.
    start_voice(voice_);
    return 0;
}

int buffer::stop()
{
    guard hold(mixer().lock);
    stop_voice(voice_);
    return 0;
}

int buffer::status(std::uint32_t& out) const
{
    guard hold(mixer().lock);
    out = 0;
    if (voice_.playing)
        out = status_playing | (voice_.looping ? status_looping : 0);
    return 0;
}

int buffer::position(std::uint32_t& play, std::uint32_t& write) const
{
    guard hold(mixer().lock);
    const std::uint32_t frame = static_cast<std::uint32_t>(voice_.position >> 32);
    // the frames the next period reads, rounded up
    const std::uint64_t ahead = (static_cast<std::uint64_t>(device_period) * voice_.step + 0xFFFFFFFFu) >> 32;
    play = frame * voice_.block;
    // ahead is one period in source frames: 1024 at 44100 Hz, 512 at 22050 Hz. The sum wraps by
    // frames, so with 1000 frames and the cursor at 900 the write cursor is frame 924.
    write = static_cast<std::uint32_t>((frame + ahead) % voice_.frames) * voice_.block;
    return 0;
}

int buffer::set_position(std::uint32_t offset)
{
    if (offset >= size_)
        return set_error("position beyond the buffer's end");
    guard hold(mixer().lock);
    // Clearing the fraction too lets a voice at the device's rate take the same-rate loop again.
    voice_.position = static_cast<std::uint64_t>(offset / voice_.block) << 32;
    return 0;
}

int buffer::lock(std::uint32_t offset, std::uint32_t bytes, void*& first, std::uint32_t& first_bytes, void*& second,
                 std::uint32_t& second_bytes)
{
    if (offset >= size_)
        return set_error("lock offset beyond the buffer's end");
    if (bytes > size_)
        return set_error("lock larger than the buffer");
    if (locked_)
        return set_error("buffer already locked");
    if (take_lock_failure())
        return set_error("lock failed (test switch)");
    // Size 1000, offset 900 and bytes 300 give 100 bytes to the end and 200 from 0. Since bytes is
    // at most size, the wrapped region ends at or before offset, so the two never overlap.
    const std::uint32_t to_end = size_ - offset;
    const std::uint32_t one = bytes < to_end ? bytes : to_end;
    const std::uint32_t two = bytes - one;
    // Resized only while no lock is out, so growing cannot move regions a caller still holds.
    if (staging_.size() < bytes)
        staging_.resize(bytes);
    {
        guard hold(mixer().lock);
        const std::uint8_t* data = voice_.bytes->data();
        std::memcpy(staging_.data(), data + offset, one);
        std::memcpy(staging_.data() + one, data, two);
    }
    locked_ = true;
    lock_offset_ = offset;
    lock_first_ = one;
    lock_second_ = two;
    first = staging_.data();
    first_bytes = one;
    second = two ? staging_.data() + one : nullptr;
    second_bytes = two;
    return 0;
}

int buffer::unlock(void* first, std::uint32_t first_bytes, void* second, std::uint32_t second_bytes)
{
    if (!locked_)
        return set_error("buffer not locked");
    // Only the regions lock returned are accepted, and the second is checked only when
    // second_bytes is non-zero. Only the given counts are written back; the rest of the buffer is
    // left unchanged.
    if (first != staging_.data() || first_bytes > lock_first_)
        return set_error("first region is not the locked one");
    if (second_bytes != 0 && (second != staging_.data() + lock_first_ || second_bytes > lock_second_))
        return set_error("second region is not the locked one");
    {
        guard hold(mixer().lock);
        std::uint8_t* data = voice_.bytes->data();
        std::memcpy(data + lock_offset_, staging_.data(), first_bytes);
        std::memcpy(data, staging_.data() + lock_first_, second_bytes);
    }
    locked_ = false;
    return 0;
}

int buffer::set_volume(int volume)
{
    // Checked before taking the lock, so a rejected value changes nothing. -10000 gives a gain of
    // exactly 0, and -600 gives about 0.5.
    if (volume < volume_silent || volume > 0)
        return set_error("volume outside -10000 to 0");
    guard hold(mixer().lock);
    voice_.volume = volume;
    update_gains(voice_);
    return 0;
}

int buffer::set_pan(int pan)
{
    if (pan < pan_left || pan > pan_right)
        return set_error("pan outside -10000 to 10000");
    guard hold(mixer().lock);
    // A positive pan lowers only the left side: 1000 leaves it about 0.32 of the right.
    voice_.pan = pan;
    update_gains(voice_);
    return 0;
}

int buffer::set_frequency(std::uint32_t hz)
{
    if (hz != 0 && (hz < min_rate || hz > max_rate))
        return set_error("frequency outside 100 to 200000 Hz");
    guard hold(mixer().lock);
    // At 22050 Hz the step becomes 0.5, so the mixer interpolates between source frames.
    voice_.frequency = hz == 0 ? voice_.rate : hz;
    update_step(voice_);
    return 0;
}

int buffer::volume() const
{
    guard hold(mixer().lock);
    return voice_.volume;
}

int buffer::pan() const
{
    guard hold(mixer().lock);
    return voice_.pan;
}

std::uint32_t buffer::frequency() const
{
    guard hold(mixer().lock);
    return voice_.frequency;
}

}  // namespace platform::audio
