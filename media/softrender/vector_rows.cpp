// The SSE2 row loops and the choice of the table in use.
#include "media/softrender/vector_rows.hpp"

#include <cstring>

#include "media/softrender/internal.hpp"
#include "media/softrender/loops.hpp"
#include "platform/system/environment.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace media::soft {

// Stores colour into width 32-bit pixels from out with unaligned stores, so out needs no
// alignment: sixteen pixels a step, then four, then one at a time; a width of zero or less stores
// nothing.
void fill32_sse2(unsigned char* out, int width, std::uint32_t colour)
{
    int x = 0;
#if defined(__SSE2__)
    // sixty-four bytes a step
    const __m128i c = _mm_set1_epi32(static_cast<int>(colour));
    for (; x + 16 <= width; x += 16, out += 64) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), c);
    }
    for (; x + 4 <= width; x += 4, out += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(out), c);
#endif
    for (; x < width; ++x, out += 4) store32(out, colour);
}

// Adds addend to each of width 32-bit pixels in place by add_word32's rule: four pixels a step in
// the vector lanes, then the last zero to three through add_word32 itself.
void add32_sse2(unsigned char* out, int width, std::uint32_t addend)
{
    int x = 0;
#if defined(__SSE2__)
    // add_word32 as one saturating byte add: with the addend's bit 0 of bytes
    // 1 and 2 taken out (q), byte k of d plus q saturates exactly when the
    // word sum carries out of it; that carry sets bit 0 of byte k + 1 (read
    // from the word sum), as do the addend's own bits 0; byte 3 of d drops out
    const __m128i q = _mm_set1_epi32(static_cast<int>(addend & 0xFEFEFFu));
    // bits0 puts back the bits taken out of q. Bit 0 of bytes 1 and 2 is cleared in both operands
    // of the word add, and byte 3 is zero in both. So bit 0 of bytes 1 to 3 of the word sum is
    // exactly the carry from the byte below.
    const __m128i bits0 = _mm_set1_epi32(static_cast<int>(addend & 0x10100u));
    const __m128i low = _mm_set1_epi32(0xFFFFFF), halves = _mm_set1_epi32(0xFEFEFF);
    const __m128i carries = _mm_set1_epi32(0x1010100);
    for (; x + 4 <= width; x += 4, out += 16) {
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
        const __m128i sum = _mm_adds_epu8(_mm_and_si128(dv, low), q);
        // Example: d byte 0 = 0xF0 and addend byte 0 = 0x20. The saturating sum's byte 0 becomes
        // 0xFF, and the word sum 0x110 sets bit 8, which the carries mask keeps as bit 0 of byte
        // 1.
        const __m128i word = _mm_add_epi32(_mm_and_si128(dv, halves), q);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_or_si128(_mm_or_si128(sum, _mm_and_si128(word, carries)), bits0));
    }
#endif
    for (; x < width; ++x, out += 4) store32(out, add_word32(load32(out), addend));
}

#if defined(__SSE2__)
namespace {

// Four pixels: each 16-bit lane (d x (256 - w) + s x w) >> 8 with the weight
// w of a colour byte a (256 at alpha 255) and of the fourth byte 0 (256 at
// alpha 255); so alpha 0 keeps the destination and 255 puts the source.
inline __m128i alpha_mix4(__m128i sv, __m128i dv)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_srli_epi32(sv, 24);
    // opaque is all ones (-1) in pixels of alpha 255. Subtracting it turns 255 into the weight 256
    // and leaves other alphas as they are. Anding it with 256 << 16 gives the fourth byte weight
    // 256 only in opaque pixels.
    const __m128i opaque = _mm_cmpeq_epi32(a, _mm_set1_epi32(255));
    // per pixel: the colour weight in its low 16 bits, the fourth byte's above
    const __m128i w32 = _mm_or_si128(_mm_sub_epi32(a, opaque), _mm_and_si128(opaque, _mm_set1_epi32(256 << 16)));
    // Unpacking w32 with itself and taking words 0, 0, 0, 1 of each half spreads a pixel's weights
    // over its four unpacked byte lanes: the colour weight in three lanes, the fourth byte's
    // weight in the last.
    const __m128i w_lo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_unpacklo_epi32(w32, w32), _MM_SHUFFLE(1, 0, 0, 0)),
                                             _MM_SHUFFLE(1, 0, 0, 0));
    const __m128i w_hi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_unpackhi_epi32(w32, w32), _MM_SHUFFLE(1, 0, 0, 0)),
                                             _MM_SHUFFLE(1, 0, 0, 0));
    const __m128i w256 = _mm_set1_epi16(256);
    // No lane overflows: at most 255 x (256 - w) + 255 x w = 65280, which fits the unsigned lane
    // the logical shift reads, and each shifted lane is at most 255, so the pack never clips.
    const __m128i lo =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), _mm_sub_epi16(w256, w_lo)),
                                     _mm_mullo_epi16(_mm_unpacklo_epi8(sv, zero), w_lo)),
                       8);
    const __m128i hi =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), _mm_sub_epi16(w256, w_hi)),
                                     _mm_mullo_epi16(_mm_unpackhi_epi8(sv, zero), w_hi)),
                       8);
    return _mm_packus_epi16(lo, hi);
}

}  // namespace
#endif

// Draws width 32-bit texels from in onto out with their fourth byte as alpha. Alpha 0 leaves the
// pixel, 255 stores the texel whole, and any other alpha mixes the three colour bytes and keeps
// the destination's fourth byte.
void alpha32_sse2(unsigned char* out, const unsigned char* in, int width)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi32(-1);
    // eight pixels a step: all alpha 0 skipped, all 255 copied, others mixed
    for (; x + 8 <= width; x += 8, in += 32, out += 32) {
        const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        // the sign bits of the alpha bytes' tests
        const int none = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(s0, s1), zero)) & 0x8888;
        // Or-ing makes an alpha byte zero only when both pixels sharing that lane have alpha 0.
        // And-ing makes it 0xFF only when both are 255. So the four sign bits in 0x8888 decide for
        // all eight pixels at once.
        const int full = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(s0, s1), ones)) & 0x8888;
        if (none == 0x8888) continue;
        if (full == 0x8888) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), s0);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), s1);
            continue;
        }
        const __m128i d0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
        const __m128i d1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), alpha_mix4(s0, d0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), alpha_mix4(s1, d1));
    }
    // When four to seven pixels remain, one four-pixel step mixes them without the skip and copy
    // tests, because alpha_mix4 already keeps alpha 0 pixels and stores alpha 255 ones.
    if (x + 4 <= width) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), alpha_mix4(sv, dv));
        x += 4, in += 16, out += 16;
    }
#endif
    for (; x < width; ++x, in += 4, out += 4) {
        const std::uint32_t sp = load32(in);
        const std::uint32_t a = sp >> 24;
        if (a == 0) continue;
        if (a == 255) {
            store32(out, sp);
            continue;
        }
        const std::uint32_t dp = load32(out);
        std::uint32_t r = dp & 0xFF000000u;
        // Example: a destination byte of 40, a texel byte of 200 and alpha 128 give (40 x 128 +
        // 200 x 128) >> 8 = 120.
        for (int i = 0; i < 24; i += 8) r |= (((dp >> i & 0xFF) * (256 - a) + (sp >> i & 0xFF) * a) >> 8) << i;
        store32(out, r);
    }
}

namespace {

// Mixes width 32-bit texels into out as (d x (256 - p) + s x p) >> 8 per colour byte, keeping the
// destination's fourth byte. With Keyed, a texel equal to key as a whole word leaves its pixel
// unchanged.
template <bool Keyed>
void mix32_rows(unsigned char* out, const unsigned char* in, int width, int p, std::uint32_t key)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // For p from 0 to 256, each lane's sum is at most 255 x 256 = 65280, which fits the unsigned
    // 16-bit lane read by the logical shift.
    const __m128i ps = _mm_set1_epi16(static_cast<short>(p)), qs = _mm_set1_epi16(static_cast<short>(256 - p));
    const __m128i top = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i k = _mm_set1_epi32(static_cast<int>(key));
    for (; x + 4 <= width; x += 4, in += 16, out += 16) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
        // the destination bytes kept: its fourth byte, and whole keyed pixels
        __m128i kept = top;
        if constexpr (Keyed) {
            const __m128i keyed = _mm_cmpeq_epi32(sv, k);
            // When all four texels match the key, nothing is stored and out stays untouched.
            if (_mm_movemask_epi8(keyed) == 0xFFFF) continue;
            kept = _mm_or_si128(kept, keyed);
        }
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), qs),
                                                        _mm_mullo_epi16(_mm_unpacklo_epi8(sv, zero), ps)),
                                          8);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), qs),
                                                        _mm_mullo_epi16(_mm_unpackhi_epi8(sv, zero), ps)),
                                          8);
        const __m128i mixed = _mm_packus_epi16(lo, hi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_or_si128(_mm_and_si128(kept, dv), _mm_andnot_si128(kept, mixed)));
    }
#endif
    for (; x < width; ++x, in += 4, out += 4) {
        const std::uint32_t sp = load32(in), dp = load32(out);
        if (Keyed && sp == key) continue;
        std::uint32_t r = dp & 0xFF000000u;
        for (int i = 0; i < 24; i += 8) {
            const std::uint32_t sv = sp >> i & 0xFF, dv = dp >> i & 0xFF;
            r |= ((dv * static_cast<std::uint32_t>(256 - p) + sv * static_cast<std::uint32_t>(p)) >> 8) << i;
        }
        store32(out, r);
    }
}

}  // namespace

// The flag is tested once a call, so the plain mix's loop is compiled without the key test.
void mix32_sse2(unsigned char* out, const unsigned char* in, int width, int p, bool keyed, std::uint32_t key)
{
    if (keyed)
        mix32_rows<true>(out, in, width, p, key);
    else
        mix32_rows<false>(out, in, width, p, key);
}

// Copies width 32-bit pixels from row in, at the pixel indices listed in columns, into consecutive
// pixels of out. Each index must lie within the row, as nothing here checks it.
void gather32_sse2(unsigned char* out, const unsigned char* in, const int* columns, int width)
{
    int x = 0;
#if defined(__SSE2__)
    // four loads, one store
    for (; x + 4 <= width; x += 4, out += 16) {
        // _mm_set_epi32 takes its lanes highest first, so columns[x] lands in the lowest lane and
        // becomes the first four bytes stored.
        const __m128i v = _mm_set_epi32(
            static_cast<int>(load32(in + 4 * columns[x + 3])), static_cast<int>(load32(in + 4 * columns[x + 2])),
            static_cast<int>(load32(in + 4 * columns[x + 1])), static_cast<int>(load32(in + 4 * columns[x])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    }
#endif
    for (; x < width; ++x, out += 4) store32(out, load32(in + 4 * columns[x]));
}

// The 16-bit form of the gather: columns index 2-byte pixels of in, and eight of them fill one
// 16-byte store.
void gather16_sse2(unsigned char* out, const unsigned char* in, const int* columns, int width)
{
    int x = 0;
#if defined(__SSE2__)
    // eight loads into the lanes of one store
    for (; x + 8 <= width; x += 8, out += 16) {
        __m128i v = _mm_cvtsi32_si128(static_cast<int>(load16(in + 2 * columns[x])));
        v = _mm_insert_epi16(v, static_cast<int>(load16(in + 2 * columns[x + 1])), 1);
        v = _mm_insert_epi16(v, static_cast<int>(load16(in + 2 * columns[x + 2])), 2);
        v = _mm_insert_epi16(v, static_cast<int>(load16(in + 2 * columns[x + 3])), 3);
        v = _mm_insert_epi16(v, static_cast<int>(load16(in + 2 * columns[x + 4])), 4);
        v = _mm_insert_epi16(v, static_cast<int>(load16(in + 2 * columns[x + 5])), 5);
        v = _mm_insert_epi16(v, static_cast<int>(load16(in + 2 * columns[x + 6])), 6);
        v = _mm_insert_epi16(v, static_cast<int>(load16(in + 2 * columns[x + 7])), 7);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    }
#endif
    for (; x < width; ++x, out += 2) store16(out, load16(in + 2 * columns[x]));
}

// As memcpy requires, out and in must not overlap.
void copy_sse2(unsigned char* out, const unsigned char* in, long bytes)
{
    std::memcpy(out, in, static_cast<std::size_t>(bytes));
}

namespace {

// Aggregate initialisation fills vector_rows' fields in declaration order, so these entries must
// follow that struct's order.
constexpr vector_rows sse2_table{&fill32_sse2,   &add32_sse2,    &alpha32_sse2, &mix32_sse2,
                                 &gather32_sse2, &gather16_sse2, &copy_sse2};

const vector_rows* by_processor()
{
    // The static is initialised once, on the first call, and C++ guarantees a single
    // initialisation across threads. The environment variable is therefore read once, and later
    // changes to it have no effect.
    static const vector_rows* const chosen = [] {
        std::wstring value;
        // Only the exact value sse2 forces the SSE2 table; any other value, or none, leaves the
        // choice to the processor.
        if (platform::environment_variable("ZENTIL_SOFTRENDER_VECTORS", value) && value == L"sse2") return &sse2_table;
        return avx2_present() ? &avx2_rows() : &sse2_table;
    }();
    return chosen;
}

}  // namespace

bool avx2_present()
{
#if defined(__x86_64__) || defined(__i386__)
    // Tested once and cached. Processors other than x86 always report false, so the processor's
    // choice there is the SSE2 table.
    static const bool present = __builtin_cpu_supports("avx2") != 0;
    return present;
#else
    return false;
#endif
}

// A set stored through force_vector_set takes precedence over the processor's choice. Because
// force_vector_set refuses AVX2 on a processor without it, avx2_rows() is reached only where AVX2
// is present.
const vector_rows& rows()
{
    const int forced = loop_state.vector_set;
    if (forced == vectors_sse2) return sse2_table;
    if (forced == vectors_avx2) return avx2_rows();
    return *by_processor();
}

// Anything but the SSE2 table is reported as AVX2, including avx2_rows() when the processor's
// choice picked it.
int vector_set_in_use() { return &rows() == &sse2_table ? vectors_sse2 : vectors_avx2; }

// Returns false and keeps the stored set unchanged for AVX2 on a processor without it, or for any
// value other than the three named sets.
bool force_vector_set(int set)
{
    if (set == vectors_avx2 && !avx2_present()) return false;
    if (set != vectors_by_processor && set != vectors_sse2 && set != vectors_avx2) return false;
    loop_state.vector_set = set;
    return true;
}

}  // namespace media::soft
