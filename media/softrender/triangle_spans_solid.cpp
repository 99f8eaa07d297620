// The triangle fill's solid spans: one-row boxes, and the plain fill with
// whole-vector stores at both ends.
#include "media/softrender/triangle_spans.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZENTIL_AVX2 __attribute__((target("avx2")))
#endif

namespace media::soft {

void solid_box_span(const triangle_job& job, unsigned char* out, int count, std::uint32_t, std::uint32_t)
{
    job.box(box_job{out, 0, count, 1, job.bits, job.solid});
}

namespace {

// The colour in every 32-bit word from any pixel on (16-bit: twice).
std::uint32_t fill_word(const triangle_job& job)
{
    const std::uint32_t c = job.solid.colour;
    return job.bits == 32 ? c : c | c << 16;
}

// A span too short for a vector, or whose pixels are not aligned to their size.
void fill_pixels(const triangle_job& job, unsigned char* out, int count)
{
    const std::uint32_t c = job.solid.colour;
    if (job.bits == 32)
        for (; count > 0; --count, out += 4) store32(out, c);
    else
        for (; count > 0; --count, out += 2) store16(out, c);
}

std::uintptr_t address(const unsigned char* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

// The first and last vector of the span are stored unaligned, overlapping
// the middle, which is stored in aligned vectors; every word holds the same
// pattern, so overlaps write the same bytes again.
void solid_fill_span_sse2(const triangle_job& job, unsigned char* out, int count, std::uint32_t, std::uint32_t)
{
    const int db = job.bits / 8;
    const long bytes = static_cast<long>(count) * db;
#if defined(__SSE2__)
    if (bytes >= 16 && (address(out) & static_cast<std::uintptr_t>(db - 1)) == 0) {
        const __m128i c = _mm_set1_epi32(static_cast<int>(fill_word(job)));
        unsigned char* const end = out + bytes;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(end - 16), c);
        auto* p = reinterpret_cast<__m128i*>((address(out) + 15) & ~std::uintptr_t{15});
        auto* const last = reinterpret_cast<__m128i*>(address(end) & ~std::uintptr_t{15});
        for (; p + 4 <= last; p += 4) {
            _mm_store_si128(p, c);
            _mm_store_si128(p + 1, c);
            _mm_store_si128(p + 2, c);
            _mm_store_si128(p + 3, c);
        }
        for (; p < last; ++p) _mm_store_si128(p, c);
        return;
    }
#endif
    fill_pixels(job, out, count);
}

void solid_add_span32(const triangle_job& job, unsigned char* out, int count, std::uint32_t, std::uint32_t)
{
    // the pixels before the first 32-byte boundary alone, so that the row's
    // loads and stores do not straddle lines
    const std::uint32_t addend = job.solid.addend;
    for (; count > 0 && (address(out) & 31) != 0; --count, out += 4) store32(out, add_word32(load32(out), addend));
    if (count > 0) job.rows->add32(out, count, addend);
}

#if defined(__x86_64__) || defined(__i386__)
ZENTIL_AVX2 void solid_fill_span_avx2(const triangle_job& job, unsigned char* out, int count, std::uint32_t u,
                                      std::uint32_t v)
{
    const int db = job.bits / 8;
    const long bytes = static_cast<long>(count) * db;
    if (bytes < 32 || (address(out) & static_cast<std::uintptr_t>(db - 1)) != 0) {
        solid_fill_span_sse2(job, out, count, u, v);
        return;
    }
    const __m256i c = _mm256_set1_epi32(static_cast<int>(fill_word(job)));
    unsigned char* const end = out + bytes;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), c);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(end - 32), c);
    auto* p = reinterpret_cast<__m256i*>((address(out) + 31) & ~std::uintptr_t{31});
    auto* const last = reinterpret_cast<__m256i*>(address(end) & ~std::uintptr_t{31});
    for (; p + 4 <= last; p += 4) {
        _mm256_store_si256(p, c);
        _mm256_store_si256(p + 1, c);
        _mm256_store_si256(p + 2, c);
        _mm256_store_si256(p + 3, c);
    }
    for (; p < last; ++p) _mm256_store_si256(p, c);
}
#else
void solid_fill_span_avx2(const triangle_job& job, unsigned char* out, int count, std::uint32_t u, std::uint32_t v)
{
    solid_fill_span_sse2(job, out, count, u, v);
}
#endif

}  // namespace media::soft
