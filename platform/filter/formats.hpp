// Format blocks of audio and video media types, laid out byte for byte as
// they travel in a media type (little-endian, no padding).
#pragma once

#include <cstdint>

#include "platform/wave/format.hpp"

namespace platform::filter {

// Audio: the wave-format record.
using wave::WAVEFORMATEX;
using wave::format_tag_pcm;

#pragma pack(push, 1)

struct RECT {
    std::int32_t left, top, right, bottom;
};

// A picture's layout; a negative height means rows run top-down.
struct BITMAPINFOHEADER {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// Video: source and target rectangles, rates, frame time and the picture.
struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    std::uint32_t dwBitRate;
    std::uint32_t dwBitErrorRate;
    std::int64_t AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);

#pragma pack(pop)

}  // namespace platform::filter
