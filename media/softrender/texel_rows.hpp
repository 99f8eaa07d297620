// Rows of 32-bit texels over 32-bit destination pixels for the triangle
// fill: the texels a span gathered (or a run read in place) go through one
// call, with the per-pixel arithmetic of the triangle's rule done in vector
// lanes. The texels at in and the pixels at out do not overlap.
#pragma once

#include <cstdint>

namespace media::soft {

// Each colour byte (d x 65536 + (s - d) x k) >> 16, rounded down, with the
// pixel's own factor k (0..65535); the destination's fourth byte stays.
void mix_by_factors32(unsigned char* out, const unsigned char* in, const std::uint16_t* k, int width);
// The same with k = a x m, a the texel's fourth byte (its alpha) and m at
// most 256.
void mix_by_alpha32(unsigned char* out, const unsigned char* in, int width, int m);

// The packed saturating add (Add) or subtract of the amounts s x p / 255
// (rounded down; s itself at p = 255) of each colour byte: add_word32 or
// subtract_word32 of the destination and the amounts.
void add_scaled32(unsigned char* out, const unsigned char* in, int width, int p);
void subtract_scaled32(unsigned char* out, const unsigned char* in, int width, int p);

// Each colour byte s x b / 255 (rounded down) with b the draw bright's byte
// of its channel (bright: blue bits 0-7, green 8-15, red 16-23); the
// destination's fourth byte stays.
void brightened32(unsigned char* out, const unsigned char* in, int width, std::uint32_t bright);

// Each texel stored as it is, unless it equals key (the whole word).
void keyed_copy32(unsigned char* out, const unsigned char* in, int width, std::uint32_t key);

}  // namespace media::soft
