// DXT pictures for the tests, encoded here apart from the decoder: each 4 x 4
// block holds two colours and, per kind, alpha values that the format
// stores exactly, so a decode must give the picture back texel for texel.
// Blocks at the right and bottom edges of a side that is no multiple of 4
// are partial: their texels past the side are encoded but no part of the
// picture. A DDS file of such levels, each side max(1, side >> level).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "image_files.hpp"

namespace graphics_test {

// One level: the picture as A8R8G8B8 values row by row, and its blocks.
struct dxt_level {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
    bytes blocks;
};

// A 5-bit or 6-bit channel widened to 8 bits as v x 255 / (2^n - 1), truncated.
inline std::uint32_t widen(std::uint32_t v, std::uint32_t top) { return v * 255 / top; }

inline std::uint32_t colour_565(std::uint32_t c)
{
    return 0xFF000000u | widen(c >> 11 & 31, 31) << 16 | widen(c >> 5 & 63, 63) << 8 | widen(c & 31, 31);
}

// A level of DXT1, DXT3 or DXT5 (kind 1, 3 or 5) of the size whose texels
// are taken from a generator seeded by seed.
inline dxt_level dxt_picture(int kind, int width, int height, std::uint32_t seed)
{
    std::uint32_t state = seed * 2654435761u + 12345u;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    dxt_level out;
    out.width = width, out.height = height;
    out.argb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    for (int by = 0; by < (height + 3) / 4; ++by)
        for (int bx = 0; bx < (width + 3) / 4; ++bx) {
            // two distinct colours, the greater first: four-colour mode for
            // DXT1, which indices 0 and 1 read exactly
            std::uint32_t c0 = next() & 0xFFFF, c1 = next() & 0xFFFF;
            if (c0 == c1) c1 ^= 1;
            if (c0 < c1) std::swap(c0, c1);
            std::uint32_t pick = 0;  // one index bit per texel
            std::uint32_t colour_bits = 0;
            for (int t = 0; t < 16; ++t) {
                const std::uint32_t i = next() & 1;
                pick |= i << t;
                colour_bits |= i << (2 * t);
            }
            const std::uint32_t a0 = next() & 0xFF, a1 = next() & 0xFF;  // DXT5's two ends
            std::uint32_t nibbles[16];                                   // DXT3's explicit alpha
            for (std::uint32_t& n : nibbles) n = next() & 15;
            if (kind == 3) {
                for (int t = 0; t < 16; t += 2)
                    out.blocks.push_back(static_cast<unsigned char>(nibbles[t] | nibbles[t + 1] << 4));
            } else if (kind == 5) {
                out.blocks.push_back(static_cast<unsigned char>(a0));
                out.blocks.push_back(static_cast<unsigned char>(a1));
                std::uint64_t bits = 0;  // 3 bits per texel, index 0 or 1 as the colour's
                for (int t = 0; t < 16; ++t) bits |= static_cast<std::uint64_t>(pick >> t & 1) << (3 * t);
                for (int k = 0; k < 6; ++k) out.blocks.push_back(static_cast<unsigned char>(bits >> (8 * k)));
            }
            put16(out.blocks, c0);
            put16(out.blocks, c1);
            put32(out.blocks, colour_bits);
            for (int t = 0; t < 16; ++t) {
                const int x = bx * 4 + t % 4, y = by * 4 + t / 4;
                if (x >= width || y >= height) continue;
                const std::uint32_t i = pick >> t & 1;
                std::uint32_t alpha = 255;
                if (kind == 3) alpha = nibbles[t] * 17;
                if (kind == 5) alpha = i == 0 ? a0 : a1;
                out.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                    alpha << 24 | (colour_565(i == 0 ? c0 : c1) & 0xFFFFFF);
            }
        }
    return out;
}

// The levels of a full chain down to 1 x 1 from width x height.
inline std::vector<dxt_level> dxt_chain(int kind, int width, int height, std::uint32_t seed)
{
    std::vector<dxt_level> levels;
    for (int l = 0;; ++l) {
        const int w = width >> l > 0 ? width >> l : 1, h = height >> l > 0 ? height >> l : 1;
        levels.push_back(dxt_picture(kind, w, h, seed + static_cast<std::uint32_t>(l)));
        if (w == 1 && h == 1) return levels;
    }
}

// A DDS file of the levels (a mipmap count and both mipmap caps with more
// than one).
inline bytes dxt_dds_file(int kind, const std::vector<dxt_level>& levels)
{
    dds_spec s;
    s.width = static_cast<std::uint32_t>(levels[0].width);
    s.height = static_cast<std::uint32_t>(levels[0].height);
    s.pf_flags = 4;
    const char name[5] = {'D', 'X', 'T', static_cast<char>('0' + kind), 0};
    s.fourcc = fourcc(name);
    if (levels.size() > 1) {
        s.flags |= 0x20000;
        s.caps |= 0x400008;
        s.mipmaps = static_cast<std::uint32_t>(levels.size());
    }
    for (const dxt_level& l : levels) append(s.data, l.blocks);
    return dds_file(s);
}

}  // namespace graphics_test
