// The libmpg123 feed-mode decoder behind mpeg_decoder, and the scan of a
// whole stream in memory behind mpeg_frames, checked against the info frame
// the decoder trusts; both see an info frame's delay and padding fitted to
// the frames it counts.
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

// The bytes a scan reads, through libmpg123's reader callbacks: the first
// head_size of them from head (the first frame as the decoder sees it).
struct memory_reader {
    const unsigned char* data;
    std::size_t size;
    std::size_t at;
    const unsigned char* head;
    std::size_t head_size;
};

ssize_t read_memory(void* handle, void* out, std::size_t count)
{
    auto* m = static_cast<memory_reader*>(handle);
    const std::size_t n = std::min(count, m->size - m->at);
    const std::size_t from_head = m->at < m->head_size ? std::min(n, m->head_size - m->at) : 0;
    if (from_head > 0)
        std::memcpy(out, m->head + m->at, from_head);
    if (n > from_head)
        std::memcpy(static_cast<unsigned char*>(out) + from_head, m->data + m->at + from_head, n - from_head);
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

// The most bytes a Layer III frame holds (320 kbit/s at 32 kHz, padded).
constexpr std::size_t max_layer3_frame = 1441;

// The bytes of the Layer III frame whose header h holds, or 0 when the
// header gives no length (another layer, free format, a reserved value).
std::size_t layer3_frame_bytes(const unsigned char* h)
{
    static const int kbps[2][16] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
                                    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
    static const long rates[3] = {44100, 48000, 32000};
    const int version = (h[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int rate_index = (h[2] >> 2) & 3;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || ((h[1] >> 1) & 3) != 1 || version == 1 || rate_index == 3)
        return 0;
    const bool mpeg1 = version == 3;
    const long bitrate = kbps[mpeg1 ? 0 : 1][h[2] >> 4];
    const long rate = rates[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    if (bitrate == 0)
        return 0;
    return static_cast<std::size_t>((mpeg1 ? 144000 : 72000) * bitrate / rate + ((h[2] >> 1) & 1));
}

// What the info frame (a Xing or Info header in the first frame's body,
// after the side information) says: the frames it counts (-1 when it gives
// no count), the samples a frame holds, and where the encoder's delay and
// padding stand in its LAME header (0 when it has none).
struct info_frame {
    long frames = -1;
    long frame_samples = 0;
    std::size_t gap_at = 0;
};

// Reads the info frame the bytes open with: 1 when the first frame is one,
// 0 when it is not, -1 when the bytes end before the first frame does.
int read_info_frame(const unsigned char* data, std::size_t size, info_frame* info)
{
    if (size < 4)
        return -1;
    const std::size_t frame = layer3_frame_bytes(data);
    if (frame == 0)
        return 0;
    if (size < frame)
        return -1;
    const bool mpeg1 = ((data[1] >> 3) & 3) == 3;
    const bool mono = (data[3] >> 6) == 3;
    const std::size_t side = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    std::size_t at = 4 + ((data[1] & 1) == 0 ? 2 : 0) + side;
    if (frame < at + 8 || (std::memcmp(data + at, "Xing", 4) != 0 && std::memcmp(data + at, "Info", 4) != 0))
        return 0;
    const auto be32 = [&](std::size_t i) {
        return (static_cast<std::uint32_t>(data[i]) << 24) | (data[i + 1] << 16) | (data[i + 2] << 8) | data[i + 3];
    };
    const std::uint32_t flags = be32(at + 4);
    at += 8;
    *info = info_frame{};
    info->frame_samples = mpeg1 ? 1152 : 576;
    if ((flags & 1) != 0 && frame >= at + 4)
        info->frames = static_cast<long>(be32(at));
    // the frame count, the byte count, the table of contents, the quality
    at += ((flags & 1) != 0 ? 4 : 0) + ((flags & 2) != 0 ? 4 : 0) + ((flags & 4) != 0 ? 100 : 0) +
          ((flags & 8) != 0 ? 4 : 0);
    // the LAME header: the encoder's name (9 bytes, none when it starts with
    // 0) and 12 bytes of settings, then the delay and the padding
    if (frame >= at + 24 && data[at] != 0)
        info->gap_at = at + 21;
    return 1;
}

// The frame count the info frame gives, or -1 when the first frame holds
// none or no count.
long info_frame_count(const unsigned char* data, std::size_t size)
{
    info_frame info;
    return read_info_frame(data, size, &info) == 1 ? info.frames : -1;
}

// Gapless decoding plays the counted frames' samples from the encoder's
// delay (and the decoder's own 529) on, up to its padding before their end.
// An info frame whose delay and padding leave nothing of its frames would
// play nothing: its LAME header in the first frame (whole in the bytes) is
// rewritten to cut what fits, the delay first, and the padding only when
// some samples remain before it.
void fit_encoder_gap(unsigned char* data, std::size_t size)
{
    constexpr long decoder_delay = 529;
    info_frame info;
    if (read_info_frame(data, size, &info) != 1 || info.frames <= 0 || info.gap_at == 0)
        return;
    unsigned char* gap = data + info.gap_at;
    long delay = (gap[0] << 4) | (gap[1] >> 4);
    long padding = ((gap[1] & 0x0F) << 8) | gap[2];
    const std::int64_t samples = std::int64_t{info.frames} * info.frame_samples;
    if (delay + decoder_delay >= samples)
        delay = 0;
    if (delay + padding >= samples)
        padding = 0;
    gap[0] = static_cast<unsigned char>(delay >> 4);
    gap[1] = static_cast<unsigned char>((delay & 0x0F) << 4 | padding >> 8);
    gap[2] = static_cast<unsigned char>(padding & 0xFF);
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
    // the first frame with its info frame's delay and padding fitted, as the
    // decoder reads it
    unsigned char head[max_layer3_frame];
    const std::size_t head_size = std::min(size, size >= 4 ? layer3_frame_bytes(bytes) : 0);
    if (head_size > 0) {
        std::memcpy(head, bytes, head_size);
        fit_encoder_gap(head, head_size);
    }
    memory_reader reader{bytes, size, 0, head, head_size};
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
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (!head_given_) {
        // the first frame is held until it is whole, so that its info
        // frame's delay and padding can be fitted to the frames it counts
        const std::size_t take = std::min(size, head_room - head_size_);
        std::memcpy(head_ + head_size_, bytes, take);
        head_size_ += take;
        bytes += take;
        size -= take;
        info_frame info;
        if (read_info_frame(head_, head_size_, &info) < 0)
            return true;
        if (!give_head())
            return false;
        if (size == 0)
            return true;
    }
    if (mpg123_feed(as_handle(handle_), bytes, size) != MPG123_OK)
        return set_error("libmpg123 refuses the bytes fed") == 0;
    return true;
}

bool mpeg_decoder::give_head()
{
    static_assert(head_room == max_layer3_frame);
    head_given_ = true;
    fit_encoder_gap(head_, head_size_);
    if (head_size_ > 0 && mpg123_feed(as_handle(handle_), head_, head_size_) != MPG123_OK)
        return set_error("libmpg123 refuses the bytes fed") == 0;
    return true;
}

long mpeg_decoder::read(void* out, std::size_t size)
{
    if (head_failed_) {
        set_error("libmpg123 refuses the bytes fed");
        return -1;
    }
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
    // a first frame cut short is all there is
    if (!head_given_ && !ended_)
        head_failed_ = !give_head();
    // the look-ahead at the next header only confirms a frame's sync; the
    // frame before the end has no next header to confirm it
    mpg123_param(as_handle(handle_), MPG123_ADD_FLAGS, MPG123_NO_READAHEAD, 0);
}

}  // namespace platform::wave
