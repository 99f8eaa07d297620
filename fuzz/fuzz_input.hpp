// What the fuzz targets share: a reader that takes numbers from the front of
// the input (zeros once it is used up), one loader run on a memory stream,
// and Ogg pages given back their checksums.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <ogg/ogg.h>

#include "media/core/stream.hpp"
#include "media/graphics/loaders/loader.hpp"

namespace fuzz {

class input {
public:
    input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint32_t take(int bytes)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i, ++at_)
            if (at_ < size_) v |= static_cast<std::uint32_t>(data_[at_]) << (8 * i);
        return v;
    }
    // A number 0 .. count - 1.
    std::uint32_t pick(std::uint32_t count) { return take(count > 256 ? 2 : 1) % count; }
    const std::uint8_t* rest() const { return data_ + (at_ < size_ ? at_ : size_); }
    std::size_t rest_size() const { return at_ < size_ ? size_ - at_ : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// One loader alone on the bytes; a loaded image is released.
inline void run_loader(IMAGELOADER loader, const std::uint8_t* data, std::size_t size)
{
    if (size > 0x7FFFFFFF) return;
    IMGSRC src{*GetMemStreamOps(), OpenMemStream(const_cast<std::uint8_t*>(data), static_cast<int>(size))};
    if (src.data == nullptr) return;
    IMGBUF image{};
    const int result = loader(&src, &image);
    src.ops.close(src.data);
    if (result == 0) {
        ReleaseImageBuffer(&image);
    } else if (result != -1 || image.pixels != nullptr) {
        std::abort();  // a refusal is -1 with nothing to free
    }
}

// The last count bytes of the input (zeros before its start) as a reader;
// the file a target opens is the input without them, so a sample file read
// as an input reaches its parser unchanged.
inline input tail(const std::uint8_t* data, std::size_t size, std::size_t count)
{
    return size >= count ? input(data + size - count, count) : input(data, size);
}
inline std::size_t body_size(std::size_t size, std::size_t count)
{
    return size >= count ? size - count : 0;
}

// Every whole Ogg page in bytes given the checksum of its bytes as they are,
// so a changed page passes the demuxer's test and reaches the decoder.
// Bytes between pages are skipped to the next capture pattern.
inline void set_ogg_checksums(std::vector<std::uint8_t>& bytes)
{
    std::size_t at = 0;
    const std::size_t n = bytes.size();
    while (at + 27 <= n) {
        if (std::memcmp(&bytes[at], "OggS", 4) != 0) {
            ++at;
            continue;
        }
        const std::size_t segments = bytes[at + 26];
        const std::size_t header = 27 + segments;
        if (at + header > n)
            return;
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i)
            body += bytes[at + 27 + i];
        if (at + header + body > n)
            return;
        ogg_page page;
        page.header = &bytes[at];
        page.header_len = static_cast<long>(header);
        page.body = &bytes[at + header];
        page.body_len = static_cast<long>(body);
        ogg_page_checksum_set(&page);
        at += header + body;
    }
}

}  // namespace fuzz
