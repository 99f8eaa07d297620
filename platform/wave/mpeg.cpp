// The libmpg123 feed-mode decoder behind mpeg_decoder, and the scan of a
// whole stream in memory behind mpeg_frames, checked against the info frame
// the decoder trusts.
#include "platform/wave/mpeg.hpp"

#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/system/error.hpp"

namespace platform::wave {

namespace {

mpg123_handle* as_handle(void* h)
{
    return static_cast<mpg123_handle*>(h);
}

// A handle set to decode as every decoder here does (quiet, gapless); null
// (error set) when libmpg123 cannot make one.
mpg123_handle* new_handle()
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int error = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &error);
    if (h == nullptr) {
        set_error("libmpg123 cannot make a decoder");
        return nullptr;
    }
    if (mpg123_param(h, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0) != MPG123_OK) {
        mpg123_delete(h);
        set_error("libmpg123 refuses gapless decoding");
        return nullptr;
    }
    return h;
}

// The bytes a scan reads, through libmpg123's reader callbacks.
struct memory_reader {
    const unsigned char* data;
    std::size_t size;
    std::size_t at;
};

ssize_t read_memory(void* handle, void* out, std::size_t count)
{
    auto* m = static_cast<memory_reader*>(handle);
    const std::size_t n = std::min(count, m->size - m->at);
    if (n > 0)
        std::memcpy(out, m->data + m->at, n);
    m->at += n;
    return static_cast<ssize_t>(n);
}

off_t seek_memory(void* handle, off_t offset, int whence)
{
    auto* m = static_cast<memory_reader*>(handle);
    const off_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<off_t>(m->at)
                                            : static_cast<off_t>(m->size);
    if (offset > static_cast<off_t>(m->size) - base || offset < -base)
        return -1;
    m->at = static_cast<std::size_t>(base + offset);
    return static_cast<off_t>(m->at);
}

// The frame count the info frame (a Xing or Info header in the first
// frame's body, after the side information) gives, or -1 when the first
// frame holds none or no count.
long info_frame_count(const unsigned char* data, std::size_t size)
{
    if (size < 4 || data[0] != 0xFF || (data[1] & 0xE0) != 0xE0 || ((data[1] >> 1) & 3) != 1)
        return -1;
    const bool mpeg1 = ((data[1] >> 3) & 3) == 3;
    const bool mono = (data[3] >> 6) == 3;
    const std::size_t side = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const std::size_t at = 4 + ((data[1] & 1) == 0 ? 2 : 0) + side;
    if (size < at + 12 || (std::memcmp(data + at, "Xing", 4) != 0 && std::memcmp(data + at, "Info", 4) != 0))
        return -1;
    const auto be32 = [&](std::size_t i) {
        return static_cast<long>((static_cast<std::uint32_t>(data[i]) << 24) | (data[i + 1] << 16) |
                                 (data[i + 2] << 8) | data[i + 3]);
    };
    return (data[at + 7] & 1) != 0 ? be32(at + 8) : -1;
}

// The sample frames a feed-mode decoder at rate Hz and channels gives for
// the whole stream: what plays, counted by decoding it.
long decoded_frames(const unsigned char* data, std::size_t size, long rate, int channels)
{
    const std::unique_ptr<mpeg_decoder> d = mpeg_decoder::open(rate, channels);
    if (!d)
        return -1;
    constexpr std::size_t step = 65536;
    std::vector<unsigned char> out(step);
    long bytes = 0;
    const auto drain = [&] {
        for (long n; (n = d->read(out.data(), out.size())) > 0;)
            bytes += n;
    };
    for (std::size_t at = 0; at < size; at += step) {
        if (!d->feed(data + at, std::min(step, size - at)))
            return -1;
        drain();
    }
    d->end_of_data();
    drain();
    return bytes / (2 * channels);
}

}  // namespace

long mpeg_frames(const void* data, std::size_t size, long rate, int channels)
{
    if (data == nullptr && size > 0)
        return set_error("no MPEG data");
    mpg123_handle* h = new_handle();
    if (h == nullptr)
        return -1;
    const auto* bytes = static_cast<const unsigned char*>(data);
    memory_reader reader{bytes, size, 0};
    off_t length = -1;
    off_t frames = -1;
    long delay = -1;
    double unused = 0;
    if (mpg123_replace_reader_handle(h, read_memory, seek_memory, nullptr) == MPG123_OK &&
        mpg123_open_handle(h, &reader) == MPG123_OK && mpg123_scan(h) == MPG123_OK) {
        length = mpg123_length(h);
        frames = mpg123_framelength(h);
        mpg123_getstate(h, MPG123_ENC_DELAY, &delay, &unused);
    }
    mpg123_delete(h);
    if (frames < 0)
        return set_error("libmpg123 finds no MPEG audio frame");
    // The feed-mode decoder never scans: it cuts by the info frame's count,
    // which a joined or cut stream contradicts, and the scan's length can
    // then be shorter or longer than what plays. Such a stream, or one whose
    // length comes out negative, is counted by decoding it.
    const long count = info_frame_count(bytes, size);
    const bool trusted = length >= 0 && (count < 0 ? delay < 0 : count == frames);
    if (trusted)
        return static_cast<long>(length);
    return decoded_frames(bytes, size, rate, channels);
}

std::unique_ptr<mpeg_decoder> mpeg_decoder::open(long rate, int channels)
{
    if (channels != 1 && channels != 2) {
        set_error("MPEG output must be mono or stereo");
        return nullptr;
    }
    mpg123_handle* h = new_handle();
    if (h == nullptr)
        return nullptr;
    // Frames of twice or four times the rate are decoded down to it; every
    // other rate MPEG audio has is an output format too, so that a frame of
    // another rate (a joined file) is not a format libmpg123 fails to set up,
    // which it reports on standard error despite the quiet flag: read ends
    // the decoding at such a frame instead.
    const int layout = channels == 1 ? MPG123_MONO : MPG123_STEREO;
    const long* rates = nullptr;
    std::size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    bool ok = mpg123_format_none(h) == MPG123_OK && mpg123_format(h, rate, layout, MPG123_ENC_SIGNED_16) == MPG123_OK;
    for (std::size_t i = 0; ok && i < rate_count; ++i)
        if (rates[i] != 2 * rate && rates[i] != 4 * rate)
            ok = mpg123_format(h, rates[i], layout, MPG123_ENC_SIGNED_16) == MPG123_OK;
    ok = ok && mpg123_open_feed(h) == MPG123_OK;
    if (!ok) {
        mpg123_delete(h);
        set_error("libmpg123 refuses the output format");
        return nullptr;
    }
    std::unique_ptr<mpeg_decoder> d(new (std::nothrow) mpeg_decoder(h, rate));
    if (!d) {
        mpg123_delete(h);
        set_error("out of memory");
    }
    return d;
}

mpeg_decoder::~mpeg_decoder()
{
    mpg123_delete(as_handle(handle_));
}

bool mpeg_decoder::feed(const void* data, std::size_t size)
{
    // bytes after the decoding ended would only be held
    if (size == 0 || ended_)
        return true;
    if (mpg123_feed(as_handle(handle_), static_cast<const unsigned char*>(data), size) != MPG123_OK)
        return set_error("libmpg123 refuses the bytes fed") == 0;
    return true;
}

long mpeg_decoder::read(void* out, std::size_t size)
{
    auto* p = static_cast<unsigned char*>(out);
    std::size_t given = 0;
    while (given < size && !ended_) {
        std::size_t n = 0;
        const int r = mpg123_read(as_handle(handle_), p + given, size - given, &n);
        given += n;
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            if (mpg123_getformat(as_handle(handle_), &rate, nullptr, nullptr) != MPG123_OK || rate != rate_)
                ended_ = true;
            continue;
        }
        if (r == MPG123_OK && n > 0)
            continue;
        if (r == MPG123_NEED_MORE || r == MPG123_DONE || r == MPG123_OK)
            break;
        if (given == 0) {
            set_error("libmpg123 fails to decode");
            return -1;
        }
        break;
    }
    return static_cast<long>(given);
}

void mpeg_decoder::end_of_data()
{
    // the look-ahead at the next header only confirms a frame's sync; the
    // frame before the end has no next header to confirm it
    mpg123_param(as_handle(handle_), MPG123_ADD_FLAGS, MPG123_NO_READAHEAD, 0);
}

}  // namespace platform::wave
