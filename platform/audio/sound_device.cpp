// The sound device over the backend's output, its caps and buffer making.
#include "platform/audio/sound_device.hpp"

#include "platform/audio/mixer.hpp"
#include "platform/text/codepage.hpp"

#include <atomic>
#include <new>

namespace platform::audio {

namespace {

// Process-wide device state: whether the output is open, the recorded primary format and, in test
// builds, the switch counters and the forced caps.
struct device_state {
    bool open = false;
    pcm_format primary = make_pcm_format(2, 22050, 8);
#if ZENTIL_TEST_HOOKS
    std::atomic<int> failing_buffers{0};
    std::atomic<int> buffers_before_failure{0};  // creations to let through, then one failure
    std::atomic<int> failing_locks{0};
    bool caps_set = false;
    device_caps caps;
#endif
};

// Never destroyed, like the mixer it opens the output on.
device_state& device()
{
    // Allocated on the first call and never deleted, so calls made while statics are being
    // destroyed at exit still find it.
    static device_state* state = new device_state;
    return *state;
}

// Takes one from a test switch's count of failures still to give; false at 0.
[[maybe_unused]] bool take_one(std::atomic<int>& n)
{
    // compare_exchange_weak reloads left when it fails, so the loop retries with the current count
    // and stops once it reaches 0. With a count of 2, the first two calls return true and the rest
    // return false.
    int left = n.load();
    while (left > 0) {
        if (n.compare_exchange_weak(left, left - 1))
            return true;
    }
    return false;
}

// A pending failure from fail_next_buffers is taken first, and a call that takes one does not
// count down the fail_nth_buffer countdown.
bool take_buffer_failure()
{
#if ZENTIL_TEST_HOOKS
    device_state& d = device();
    if (take_one(d.failing_buffers))
        return true;
    // the creation that brings the count from 1 to 0 fails; none after it
    int left = d.buffers_before_failure.load();
    // With a countdown of 3, the calls that see 3 and 2 pass, the one that sees 1 fails, and later
    // ones see 0 and pass.
    while (left > 0) {
        if (d.buffers_before_failure.compare_exchange_weak(left, left - 1))
            return left == 1;
    }
    return false;
#else
    return false;
#endif
}

std::unique_ptr<buffer> refuse(const char* text)
{
    set_error(text);
    return nullptr;
}

}  // namespace

bool take_lock_failure()
{
#if ZENTIL_TEST_HOOKS
    return take_one(device().failing_locks);
#else
    return false;
#endif
}

int open_device()
{
    device_state& d = device();
    if (d.open)
        return set_error("sound device already open");
    audio_device_spec spec;
    spec.rate = device_rate;
    spec.channels = device_channels;
    spec.period = device_period;
    spec.pull = mix;
    if (current_backend().open_audio(spec) != 0)
        return -1;
    // Marked open only after the backend succeeds, so a failed open leaves the device closed and a
    // later open can try again.
    d.open = true;
    return 0;
}

int close_device()
{
    device_state& d = device();
    if (!d.open)
        return 0;
    current_backend().close_audio();
    d.open = false;
    return 0;
}

bool device_is_open()
{
    return device().open;
}

int caps(device_caps& out)
{
    // Reset first, so without forced caps, and in every non-test build, the result is the
    // defaults: all format flags, min_rate to max_rate, and no hardware memory.
    out = device_caps{};
#if ZENTIL_TEST_HOOKS
    if (device().caps_set)
        out = device().caps;
#endif
    return 0;
}

int set_primary_format(const pcm_format& format)
{
    if (check_format(format) != 0)
        return -1;
    device().primary = format;
    return 0;
}

const pcm_format& primary_format()
{
    return device().primary;
}

std::unique_ptr<buffer> create_buffer(const pcm_format& format, std::uint32_t size)
{
    if (check_format(format) != 0)
        return nullptr;
    if (size == 0)
        return refuse("buffer size is 0");
    if (size > max_buffer_bytes)
        return refuse("buffer size above 0x0FFFFFFF bytes");
    // 16-bit stereo has a block_align of 4, so a size of 4410 is refused because it ends 2 bytes
    // into a frame.
    if (size % format.block_align != 0)
        return refuse("buffer size is not whole frames");
    // Consulted only after the arguments pass, so a refused call does not use up a planned
    // failure.
    if (take_buffer_failure())
        return refuse("buffer creation failed (test switch)");
    try {
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(size, 0);
        return std::unique_ptr<buffer>(new buffer(format, size, std::move(bytes)));
    } catch (const std::bad_alloc&) {
        return refuse("out of memory for a buffer");
    }
}

std::unique_ptr<buffer> duplicate(const buffer& source)
{
    if (take_buffer_failure())
        return refuse("buffer duplication failed (test switch)");
    std::shared_ptr<std::vector<std::uint8_t>> bytes;
    {
        // The pointer is copied under the mixer's lock so the copy does not race the mixer's use
        // of the source's voice. The new buffer shares the bytes rather than copying them.
        std::lock_guard<std::mutex> hold(mixer().lock);
        bytes = source.voice_.bytes;
    }
    try {
        return std::unique_ptr<buffer>(new buffer(source.format_, source.size_, std::move(bytes)));
    } catch (const std::bad_alloc&) {
        return refuse("out of memory for a buffer");
    }
}

int devices(std::vector<audio_output>& out)
{
    out.clear();
    std::vector<os_audio_output> given;
    if (current_backend().audio_outputs(given) < 0)
        return -1;
    for (const os_audio_output& o : given)
        out.push_back({text::from_utf8(o.module), text::from_utf8(o.description)});
    return 0;
}

#if ZENTIL_TEST_HOOKS
namespace test {

void fail_next_buffers(int count)
{
    device().failing_buffers = count;
}

void fail_nth_buffer(int n)
{
    device().buffers_before_failure = n;
}

void fail_next_locks(int count)
{
    device().failing_locks = count;
}

void set_caps(std::uint32_t max_rate, bool stereo, bool sixteen_bit)
{
    device_caps c;
    c.max_secondary_rate = max_rate;
    // Starts from the default caps, so the minimum rate and the mono and 8-bit flags keep their
    // default values.
    if (!stereo)
        c.flags &= ~(caps_primary_stereo | caps_secondary_stereo);
    if (!sixteen_bit)
        c.flags &= ~(caps_primary_16bit | caps_secondary_16bit);
    device().caps = c;
    device().caps_set = true;
}

void clear_test_switches()
{
    device_state& d = device();
    d.failing_buffers = 0;
    d.buffers_before_failure = 0;
    d.failing_locks = 0;
    d.caps_set = false;
}

}  // namespace test
#endif

}  // namespace platform::audio
