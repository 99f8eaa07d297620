// What the fuzz targets share: a reader that takes numbers from the front of
// the input (zeros once it is used up), one loader run on a memory stream,
// a file with control bytes after it, Ogg pages given back their checksums,
// and the set-up of the sound targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <ogg/ogg.h>

#include "media/core/log.hpp"
#include "media/core/stream.hpp"
#include "media/graphics/loaders/loader.hpp"
#include "platform/platform.hpp"

namespace fuzz {

class input {
public:
    input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint32_t take(int bytes)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i, ++at_)
            if (at_ < size_)
                v |= static_cast<std::uint32_t>(data_[at_]) << (8 * i);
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
    if (size > 0x7FFFFFFF)
        return;
    IMGSRC src{*GetMemStreamOps(), OpenMemStream(const_cast<std::uint8_t*>(data), static_cast<int>(size))};
    if (src.data == nullptr)
        return;
    IMGBUF image{};
    const int result = loader(&src, &image);
    src.ops.close(src.data);
    if (result == 0) {
        ReleaseImageBuffer(&image);
    } else if (result != -1 || image.pixels != nullptr) {
        std::abort();  // a refusal is -1 with nothing to free
    }
}

// A file and the control bytes after it: the last count bytes of the input
// are read as numbers, the rest is copied to a block of exactly its size (a
// read past it is caught), so a sample file used as an input reaches its
// parser unchanged. False for an input too large for the 32-bit streams.
struct file_and_controls {
    file_and_controls(const std::uint8_t* data, std::size_t size, std::size_t count)
        : file(data, data + (size >= count ? size - count : 0)),
          controls(size >= count ? data + size - count : data, size >= count ? count : size)
    {
    }
    bool fits() const { return file.size() <= 0x7FFFFFF; }
    std::vector<std::uint8_t> file;
    input controls;
};

// The sound and movie targets' set-up: nothing logged, and the headless
// backend, so no sound card or window is reached.
inline void quiet_headless()
{
    SetLogOutputEnabled(0);
    platform::select_backend("headless");
}

// The bytes as the whole content of the file at path; false when it cannot
// be written.
inline bool write_file(const char* path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return false;
    const bool written = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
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
