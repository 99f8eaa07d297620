// The libmpg123 feed-mode decoder behind mpeg_decoder, and the scan of a
// whole stream in memory behind mpeg_frames.
#include "platform/wave/mpeg.hpp"

#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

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

}  // namespace

long mpeg_frames(const void* data, std::size_t size)
{
    if (data == nullptr && size > 0)
        return set_error("no MPEG data");
    mpg123_handle* h = new_handle();
    if (h == nullptr)
        return -1;
    memory_reader reader{static_cast<const unsigned char*>(data), size, 0};
    off_t length = -1;
    if (mpg123_replace_reader_handle(h, read_memory, seek_memory, nullptr) == MPG123_OK &&
        mpg123_open_handle(h, &reader) == MPG123_OK && mpg123_scan(h) == MPG123_OK)
        length = mpg123_length(h);
    mpg123_delete(h);
    if (length < 0)
        return set_error("libmpg123 finds no MPEG audio frame");
    return static_cast<long>(length);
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
    const bool ok =
        mpg123_format_none(h) == MPG123_OK &&
        mpg123_format(h, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK &&
        mpg123_open_feed(h) == MPG123_OK;
    if (!ok) {
        mpg123_delete(h);
        set_error("libmpg123 refuses the output format");
        return nullptr;
    }
    std::unique_ptr<mpeg_decoder> d(new (std::nothrow) mpeg_decoder(h));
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
    if (size == 0)
        return true;
    if (mpg123_feed(as_handle(handle_), static_cast<const unsigned char*>(data), size) != MPG123_OK)
        return set_error("libmpg123 refuses the bytes fed") == 0;
    return true;
}

long mpeg_decoder::read(void* out, std::size_t size)
{
    auto* p = static_cast<unsigned char*>(out);
    std::size_t given = 0;
    while (given < size) {
        std::size_t n = 0;
        const int r = mpg123_read(as_handle(handle_), p + given, size - given, &n);
        given += n;
        if (r == MPG123_NEW_FORMAT || (r == MPG123_OK && n > 0))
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
