// The triangle fill's rows of 32-bit texels: four pixels a step in SSE2
// lanes, the last ones by the same arithmetic on single pixels.
#include "media/softrender/texel_rows.hpp"

#include "media/softrender/blend.hpp"
#include "media/softrender/loops.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace media::soft {

namespace {

// v x c / 255 rounded down for v and c up to 255: (v x c + 1) x 257 >> 16
// is exact over that whole square.
constexpr std::uint32_t by_255(std::uint32_t v, std::uint32_t c) { return (v * c + 1) * 257 >> 16; }

// Runs at compile time over all 65536 pairs; the static_assert below stops the build if by_255
// ever differs from the true quotient, which the vector and scalar paths both rely on.
constexpr bool quotients_exact()
{
    for (std::uint32_t v = 0; v < 256; ++v)
        for (std::uint32_t c = 0; c < 256; ++c)
            if (by_255(v, c) != v * c / 255) return false;
    return true;
}
static_assert(quotients_exact(), "the quotient by 255 must be exact");

#if defined(__SSE2__)
inline __m128i load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Eight 16-bit lanes x x c / 255 rounded down, x x c at most 65025.
inline __m128i quotient_255(__m128i x, __m128i c)
{
    // x x c is at most 65025, so the 16-bit low product is exact; adding 1 and taking the high
    // half of the product with 257 is the same (p + 1) x 257 >> 16 as by_255.
    const __m128i product = _mm_mullo_epi16(x, c);
    return _mm_mulhi_epu16(_mm_add_epi16(product, _mm_set1_epi16(1)), _mm_set1_epi16(257));
}

// (d x 65536 + (s - d) x k) >> 16 in eight 16-bit lanes: with s x k and
// d x k split into high and low halves, it is d + high(s k) - high(d k),
// less one where the low half of s k is below that of d k.
inline __m128i mix_lanes(__m128i s, __m128i d, __m128i k)
{
    // SSE2 compares 16-bit lanes only as signed, so flipping the top bit of both low halves makes
    // the compare unsigned. The compare gives -1 where d's low half is above s's, and adding that
    // takes off the borrow.
    const __m128i sign = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i s_high = _mm_mulhi_epu16(s, k), s_low = _mm_mullo_epi16(s, k);
    const __m128i d_high = _mm_mulhi_epu16(d, k), d_low = _mm_mullo_epi16(d, k);
    const __m128i borrow = _mm_cmpgt_epi16(_mm_xor_si128(d_low, sign), _mm_xor_si128(s_low, sign));
    return _mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(d, s_high), d_high), borrow);
}
#endif

// The destination's fourth byte is kept, and only the colour's low three bytes are taken.
inline std::uint32_t keep_fourth(std::uint32_t d, std::uint32_t colour)
{
    return (d & 0xFF000000u) | (colour & 0xFFFFFF);
}

}  // namespace

void mix_by_factors32(unsigned char* out, const unsigned char* in, const std::uint16_t* k, int width)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; x + 4 <= width; x += 4, in += 16, out += 16, k += 4) {
        const __m128i sv = load(in), dv = load(out);
        // each pixel's factor in the four lanes of its bytes
        const __m128i pairs = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(k)),
                                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k)));
        const __m128i lo =
            mix_lanes(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi32(pairs, pairs));
        const __m128i hi =
            mix_lanes(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi32(pairs, pairs));
        // packus turns the sixteen 16-bit results back into bytes, and the top mask then puts each
        // destination pixel's own fourth byte back over the mixed one.
        store(out, _mm_or_si128(_mm_and_si128(top, dv), _mm_andnot_si128(top, _mm_packus_epi16(lo, hi))));
    }
#endif
    // The pixels after the last full group of four (all of them without SSE2, none when width is 0
    // or less) use the same formula. dc x 65536 + (sc - dc) x f is never negative for bytes and f
    // up to 65535, so the shift rounds down as the lanes do.
    for (; x < width; ++x, in += 4, out += 4, ++k) {
        const std::uint32_t s = load32(in), d = load32(out);
        const auto f = static_cast<std::int32_t>(*k);
        std::uint32_t r = 0;
        for (int i = 0; i < 24; i += 8) {
            const auto sc = static_cast<std::int32_t>(s >> i & 0xFF), dc = static_cast<std::int32_t>(d >> i & 0xFF);
            r |= static_cast<std::uint32_t>((dc * 65536 + (sc - dc) * f) >> 16) << i;
        }
        store32(out, keep_fourth(d, r));
    }
}

void mix_by_alpha32(unsigned char* out, const unsigned char* in, int width, int m)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i ms = _mm_set1_epi32(m);
    for (; x + 4 <= width; x += 4, in += 16, out += 16) {
        const __m128i sv = load(in), dv = load(out);
        // a x m in the low half of each pixel's word, then in the four
        // lanes of its bytes
        const __m128i k = _mm_mullo_epi16(_mm_srli_epi32(sv, 24), ms);
        const __m128i k_lo = _mm_unpacklo_epi32(k, k), k_hi = _mm_unpackhi_epi32(k, k);
        const __m128i lo = mix_lanes(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero),
                                     _mm_shufflehi_epi16(_mm_shufflelo_epi16(k_lo, 0), 0));
        const __m128i hi = mix_lanes(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero),
                                     _mm_shufflehi_epi16(_mm_shufflelo_epi16(k_hi, 0), 0));
        store(out, _mm_or_si128(_mm_and_si128(top, dv), _mm_andnot_si128(top, _mm_packus_epi16(lo, hi))));
    }
#endif
    for (; x < width; ++x, in += 4, out += 4) {
        // The cast to 16 bits matches the vector product. Example: alpha 128 with m 256 gives k =
        // 32768, so each channel lands halfway between d and s.
        const std::uint16_t k = static_cast<std::uint16_t>((load32(in) >> 24) * static_cast<std::uint32_t>(m));
        mix_by_factors32(out, in, &k, 1);
    }
}

namespace {

template <bool Add>
void packed_rows(unsigned char* out, const unsigned char* in, int width, int p)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), colours = _mm_set1_epi32(0xFFFFFF);
    const __m128i ps = _mm_set1_epi16(static_cast<short>(p));
    const __m128i halves = _mm_set1_epi32(0xFEFEFF), carries = _mm_set1_epi32(0x1010100);
    const __m128i bits0 = _mm_set1_epi32(0x10100), drop = _mm_set1_epi32(static_cast<int>(0xFEFEFEFFu));
    for (; x + 4 <= width; x += 4, in += 16, out += 16) {
        const __m128i sv = load(in), dv = load(out);
        __m128i q = sv;
        // At p = 255, by_255 gives s itself, so the vector path uses the texels as they are. The
        // scalar tail still divides, with the same result.
        if (p != 255)
            q = _mm_packus_epi16(quotient_255(_mm_unpacklo_epi8(sv, zero), ps),
                                 quotient_255(_mm_unpackhi_epi8(sv, zero), ps));
        // Clearing the fourth byte of the amounts leaves only the three colour bytes to add or
        // subtract.
        q = _mm_and_si128(q, colours);
        __m128i r;
        if constexpr (Add) {
            // add_word32
            const __m128i sum = _mm_add_epi32(_mm_and_si128(dv, halves), _mm_and_si128(q, halves));
            const __m128i c = _mm_and_si128(sum, carries);
            r = _mm_or_si128(
                _mm_or_si128(_mm_sub_epi32(c, _mm_srli_epi32(c, 8)), _mm_and_si128(_mm_or_si128(dv, q), bits0)), sum);
        } else {
            // subtract_word32
            const __m128i difference = _mm_sub_epi32(_mm_or_si128(dv, carries), _mm_and_si128(q, drop));
            const __m128i c = _mm_and_si128(difference, carries);
            r = _mm_and_si128(difference, _mm_sub_epi32(c, _mm_srli_epi32(c, 8)));
        }
        store(out, r);
    }
#endif
    // The tail scales each colour byte with the same exact quotient as the vector path and leaves
    // the combining to add_word32 or subtract_word32.
    const auto up = static_cast<std::uint32_t>(p);
    for (; x < width; ++x, in += 4, out += 4) {
        const std::uint32_t s = load32(in);
        std::uint32_t q = 0;
        for (int i = 0; i < 24; i += 8) q |= by_255(s >> i & 0xFF, up) << i;
        store32(out, Add ? add_word32(load32(out), q) : subtract_word32(load32(out), q));
    }
}

}  // namespace

void add_scaled32(unsigned char* out, const unsigned char* in, int width, int p)
{
    packed_rows<true>(out, in, width, p);
}
void subtract_scaled32(unsigned char* out, const unsigned char* in, int width, int p)
{
    packed_rows<false>(out, in, width, p);
}

void brightened32(unsigned char* out, const unsigned char* in, int width, std::uint32_t bright)
{
    const std::uint32_t b = bright & 0xFF, g = bright >> 8 & 0xFF, r = bright >> 16 & 0xFF;
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    // Each pixel's four lanes get blue, green, red and 0; the zero fourth lane does not matter,
    // because the destination's fourth byte replaces it.
    const __m128i factors = _mm_set_epi16(0, static_cast<short>(r), static_cast<short>(g), static_cast<short>(b), 0,
                                          static_cast<short>(r), static_cast<short>(g), static_cast<short>(b));
    for (; x + 4 <= width; x += 4, in += 16, out += 16) {
        const __m128i sv = load(in), dv = load(out);
        const __m128i scaled = _mm_packus_epi16(quotient_255(_mm_unpacklo_epi8(sv, zero), factors),
                                                quotient_255(_mm_unpackhi_epi8(sv, zero), factors));
        store(out, _mm_or_si128(_mm_and_si128(top, dv), _mm_andnot_si128(top, scaled)));
    }
#endif
    for (; x < width; ++x, in += 4, out += 4) {
        const std::uint32_t s = load32(in);
        // Example: a blue byte of 200 at bright byte 128 gives 200 x 128 / 255 = 100 (rounded down
        // from 100.39).
        const std::uint32_t scaled =
            by_255(s & 0xFF, b) | by_255(s >> 8 & 0xFF, g) << 8 | by_255(s >> 16 & 0xFF, r) << 16;
        store32(out, keep_fourth(load32(out), scaled));
    }
}

void keyed_copy32(unsigned char* out, const unsigned char* in, int width, std::uint32_t key)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i k = _mm_set1_epi32(static_cast<int>(key));
    for (; x + 4 <= width; x += 4, in += 16, out += 16) {
        // The compare covers the whole 32-bit word, fourth byte included. Lanes equal to the key
        // are stored back with the destination's own value, so all sixteen bytes are written but
        // keyed pixels keep their value.
        const __m128i sv = load(in), keyed = _mm_cmpeq_epi32(sv, k);
        store(out, _mm_or_si128(_mm_and_si128(keyed, load(out)), _mm_andnot_si128(keyed, sv)));
    }
#endif
    for (; x < width; ++x, in += 4, out += 4) {
        const std::uint32_t s = load32(in);
        // In the tail a keyed texel is skipped without a store.
        if (s != key) store32(out, s);
    }
}

}  // namespace media::soft
