// Pictures painted from RGB colours into a frame of a planar or semi-planar
// YUV format of 8 to 16 bits a sample, by the BT.601, BT.709 or BT.2020
// formulas in limited or full range: the references a movie's conversion
// back to RGB is held against.
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>

namespace support {

// A matrix's red and blue weights, and the range its levels span.
struct yuv_formula {
    double kr, kb;
    bool full = false;
};
inline constexpr yuv_formula bt601{0.299, 0.114}, bt709{0.2126, 0.0722}, bt2020{0.2627, 0.0593};

inline yuv_formula full_range(yuv_formula f)
{
    f.full = true;
    return f;
}

// The 0xRRGGBB colour's Y, Cb and Cr as 8-bit levels, unrounded.
inline std::array<double, 3> yuv_of(std::uint32_t colour, yuv_formula f)
{
    const double r = (colour >> 16 & 0xFF) / 255.0, g = (colour >> 8 & 0xFF) / 255.0, b = (colour & 0xFF) / 255.0;
    const double y = f.kr * r + (1 - f.kr - f.kb) * g + f.kb * b;
    const double cb = (b - y) / (2 * (1 - f.kb)), cr = (r - y) / (2 * (1 - f.kr));
    if (f.full)
        return {255 * y, std::min(255.0, 128 + 255 * cb), std::min(255.0, 128 + 255 * cr)};
    return {16 + 219 * y, 128 + 224 * cb, 128 + 224 * cr};
}

// Paints the frame (its format, size and buffers set) with the colour of
// each pixel; a colour sample shared by several pixels takes its top-left
// one's.
inline void paint_picture(AVFrame& frame, yuv_formula f, const std::function<std::uint32_t(int x, int y)>& colour_at)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    for (int c = 0; d && c < 3; ++c) {
        const AVComponentDescriptor& comp = d->comp[c];
        const int across = c ? d->log2_chroma_w : 0, down = c ? d->log2_chroma_h : 0;
        for (int y = 0; y < -(-frame.height >> down); ++y)
            for (int x = 0; x < -(-frame.width >> across); ++x) {
                const double level = yuv_of(colour_at(x << across, y << down), f)[std::size_t(c)];
                const long value = std::lround(level * double(1 << (comp.depth - 8)));
                std::uint8_t* at = frame.data[comp.plane] + std::ptrdiff_t(y) * frame.linesize[comp.plane] +
                                   std::ptrdiff_t(x) * comp.step + comp.offset;
                if (comp.depth > 8) {
                    at[0] = std::uint8_t(value);
                    at[1] = std::uint8_t(value >> 8);
                } else {
                    at[0] = std::uint8_t(value);
                }
            }
    }
}

}  // namespace support
