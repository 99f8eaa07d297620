// The libmpg123 feed-mode decoder behind mpeg_decoder.
#include "platform/wave/mpeg.hpp"

#include <mpg123.h>

#include <mutex>
#include <new>

#include "platform/platform.hpp"

namespace platform::wave {

namespace {

mpg123_handle* as_handle(void* h)
{
    return static_cast<mpg123_handle*>(h);
}

}  // namespace

std::unique_ptr<mpeg_decoder> mpeg_decoder::open(long rate, int channels)
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    if (channels != 1 && channels != 2) {
        set_error("MPEG output must be mono or stereo");
        return nullptr;
    }
    int error = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &error);
    if (h == nullptr) {
        set_error("libmpg123 cannot make a decoder");
        return nullptr;
    }
    const bool ok =
        mpg123_param(h, MPG123_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0) == MPG123_OK &&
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
