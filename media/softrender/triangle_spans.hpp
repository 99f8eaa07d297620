// The triangle fill's span loops: the values fixed once per call, one
// template per family (solid, textured) over its compile-time axes, and the
// tables of their instantiations. Included by the triangle_spans_*.cpp files,
// one per family, and by triangle.cpp for the records.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "media/softrender/loops.hpp"
#include "media/softrender/solid.hpp"
#include "media/softrender/texel_rows.hpp"
#include "media/softrender/vector_rows.hpp"

namespace media::soft {

// What every span of one triangle call reads; fixed before the first row.
struct triangle_job {
    const unsigned char* src;  // the source view's first pixel (textured)
    long src_pitch;
    std::uint32_t u_limit, v_limit;  // the source's width and height in 14.18, the texel test's bounds
    const unsigned char* blend;      // the blend image's first byte, or null
    long blend_pitch;
    const unsigned char* palette;  // a paletted source's entries
    const std::uint8_t* weights;   // the paint record's blend-image weights
    std::uint32_t u_step, v_step;  // 14.18 texel steps per column (wrapping)
    bool unit_steps;               // u_step one texel, v_step none: texels in straight runs
    bool separate;                 // the source and blend image share no byte with the destination
    const vector_rows* rows;       // the vector rows in use
    blend_setup setup;             // textured spans
    solid_setup solid;             // solid spans: the prepared colour
    box_loop box;                  // solid spans: the box fill's loop
    int bits;                      // the destination's pixel size
};

// Draws count pixels from out rightward; u and v are the texel position of
// the first pixel in 14.18 (textured spans).
using triangle_span = void (*)(const triangle_job&, unsigned char* out, int count, std::uint32_t u, std::uint32_t v);

// A solid span is a box of one row, drawn by the box fill's loop of the mode
// (job.box) with its vector rows.
void solid_box_span(const triangle_job& job, unsigned char* out, int count, std::uint32_t, std::uint32_t);
// A mode 0 solid span, through stores of whole vectors (16 or 32 bytes;
// the AVX2 one only where the processor has it).
void solid_fill_span_sse2(const triangle_job& job, unsigned char* out, int count, std::uint32_t, std::uint32_t);
void solid_fill_span_avx2(const triangle_job& job, unsigned char* out, int count, std::uint32_t, std::uint32_t);
// A mode 2 span of 32-bit pixels: the box fill's vector row from the first
// 32-byte boundary on.
void solid_add_span32(const triangle_job& job, unsigned char* out, int count, std::uint32_t, std::uint32_t);

// One texel through the rule into out; px is the texel, weight_at its blend
// image byte (read only with a blend image).
template <int Mode, int Bits, int Kind, bool BlendImage, bool Bright, bool Trans>
inline void texel_to_pixel(const blend_setup& setup, const unsigned char* palette, const std::uint8_t* weights,
                           const unsigned char* px, const unsigned char* weight_at, unsigned char* out)
{
    // paletted sources compare the index, so the rule never sees the flag
    constexpr bool rule_trans = Kind == kind_paletted ? false : Trans;
    if constexpr (Kind == kind_paletted && Trans) {
        if (*px == setup.transparent) return;
    }
    int a = 255;
    const std::uint32_t s = fetch<Bits, Kind>(px, palette, a);
    int weight = 0;
    if constexpr (BlendImage) weight = weights[*weight_at];
    std::uint32_t d = load_dst<Bits>(out);
    if (triangle_rule<Mode, Bits, BlendImage, Kind == kind_alpha, Bright, rule_trans>(setup, s, a, weight, d))
        store_dst<Bits>(out, d);
}

// ---- 32-bit texels through vector rows ----

// The vector row through which a 32-bit loop draws a run of pixels at a
// time (the texels gathered first, or read in
// place along a unit-step span); none: pixel by pixel. Each row gives the
// loop's rule exactly:
// - keyed: mode 0 of direct texels with the flag, which compares whole words;
// - mix: mode 1 (p 1..254) of direct texels, the flag comparing whole words;
//   below, direct texels include palette entries without the flag;
// - alpha_keyed: mode 0 of alpha texels with the flag: alpha 0 skipped, 255
//   stores the word, others mix by the alpha;
// - by_alpha: modes 0 and 1 of alpha texels without blend image or flag:
//   each pixel mixes by its alpha (times p in mode 1);
// - by_weight: modes 0 and 1 of direct texels with a blend image, without
//   flag: each pixel mixes by its blend weight (times p in mode 1), the
//   factors gathered with the texels;
// - packed: the packed add and subtract of modes 2 and 3;
// - bright: mode 0 of direct texels with draw bright.
enum class texel_row { none, keyed, mix, alpha_keyed, by_alpha, by_weight, packed, bright };

template <int Mode, int Bits, int Kind, bool BlendImage, bool Bright, bool Trans>
constexpr texel_row texel_row_of()
{
    // a palette entry follows the rule of a direct texel, but its flag
    // compares the index, which the rows do not see
    constexpr bool direct = Kind == kind_direct || (Kind == kind_paletted && !Trans);
    if constexpr (Bits != 32)
        return texel_row::none;
    else if constexpr (Mode == 0 && Kind == kind_direct && !BlendImage && !Bright && Trans)
        return texel_row::keyed;
    else if constexpr (Mode == 1 && direct && !BlendImage && !Bright)
        return texel_row::mix;
    else if constexpr (Mode == 0 && Kind == kind_alpha && !BlendImage && !Bright && Trans)
        return texel_row::alpha_keyed;
    else if constexpr ((Mode == 0 || Mode == 1) && Kind == kind_alpha && !BlendImage && !Bright && !Trans)
        return texel_row::by_alpha;
    else if constexpr ((Mode == 0 || Mode == 1) && direct && BlendImage && !Bright && !Trans)
        return texel_row::by_weight;
    else if constexpr ((Mode == 2 || Mode == 3) && direct && !BlendImage && !Bright && !Trans)
        return texel_row::packed;
    else if constexpr (Mode == 0 && direct && !BlendImage && Bright && !Trans)
        return texel_row::bright;
    else
        return texel_row::none;
}

// Draws width pixels from the texels at in (4 bytes each); factors are the
// by_weight row's.
template <texel_row Row, int Mode, bool Trans>
inline void draw_texel_row(const triangle_job& job, unsigned char* out, const unsigned char* in,
                           const std::uint16_t* factors, int width)
{
    if constexpr (Row == texel_row::keyed)
        keyed_copy32(out, in, width, job.setup.transparent);
    else if constexpr (Row == texel_row::mix)
        job.rows->mix32(out, in, width, job.setup.param, Trans, job.setup.transparent);
    else if constexpr (Row == texel_row::alpha_keyed)
        job.rows->alpha32(out, in, width);
    else if constexpr (Row == texel_row::by_alpha)
        mix_by_alpha32(out, in, width, Mode == 0 ? 256 : job.setup.param);
    else if constexpr (Row == texel_row::by_weight)
        mix_by_factors32(out, in, factors, width);
    else if constexpr (Row == texel_row::packed && Mode == 2)
        add_scaled32(out, in, width, job.setup.param);
    else if constexpr (Row == texel_row::packed)
        subtract_scaled32(out, in, width, job.setup.param);
    else
        brightened32(out, in, width, job.setup.bright);
}

// A span's texels (a paletted source's entries) gathered 64 at a time,
// with the by_weight row's factors, and drawn through the row. The pixels
// whose texels lie outside the source are left unchanged: those at either
// end are cut off first; when the texel positions of the two new ends,
// taken exactly (without the 32-bit wrap), both lie inside, so do all
// between, and no pixel is tested; otherwise each is, and each texel
// outside ends a run of the row.
template <int Mode, int Kind, bool BlendImage, bool Bright, bool Trans>
void gathered_span(const triangle_job& job, unsigned char* out, int count, std::uint32_t u, std::uint32_t v)
{
    constexpr texel_row row = texel_row_of<Mode, 32, Kind, BlendImage, Bright, Trans>();
    constexpr bool with_factors = row == texel_row::by_weight;
    constexpr int chunk = 64;
    alignas(16) unsigned char texels[4 * chunk];
    alignas(16) std::uint16_t factors[with_factors ? chunk : 1];
    const unsigned char* const src = job.src;
    const long src_pitch = job.src_pitch;
    const std::uint32_t u_limit = job.u_limit, v_limit = job.v_limit, u_step = job.u_step, v_step = job.v_step;
    const unsigned char* const blend = job.blend;
    const long blend_pitch = job.blend_pitch;
    const std::uint8_t* const weights = job.weights;
    const unsigned char* const palette = job.palette;
    const auto p = static_cast<std::uint32_t>(job.setup.param);
    const auto inside = [&](std::uint32_t uu, std::uint32_t vv) { return uu < u_limit && vv < v_limit; };
    for (; count > 0 && !inside(u, v); --count, out += 4, u += u_step, v += v_step) {
    }
    while (count > 0 && !inside(u + static_cast<std::uint32_t>(count - 1) * u_step,
                                v + static_cast<std::uint32_t>(count - 1) * v_step))
        --count;
    if (count == 0) return;
    const auto exact_end = [&](std::uint32_t start, std::uint32_t step) {
        return static_cast<std::int64_t>(start) +
               static_cast<std::int64_t>(static_cast<std::int32_t>(step)) * (count - 1);
    };
    const std::int64_t u_end = exact_end(u, u_step), v_end = exact_end(v, v_step);
    const bool all_inside = u_end >= 0 && u_end < u_limit && v_end >= 0 && v_end < v_limit;
    const auto gather = [&](int i, std::uint32_t uu, std::uint32_t vv) {
        const std::uint32_t column = uu >> 18, line = vv >> 18;
        if constexpr (Kind == kind_paletted)
            store32(texels + 4 * i, load32(palette + 4 * src[static_cast<long>(line) * src_pitch + column]));
        else
            store32(texels + 4 * i, load32(src + static_cast<long>(line) * src_pitch + static_cast<long>(column) * 4));
        if constexpr (with_factors) {
            const std::uint32_t w = weights[blend[static_cast<long>(line) * blend_pitch + column]];
            factors[i] = static_cast<std::uint16_t>(Mode == 0 ? w << 8 : w * p);
        }
    };
    while (count > 0) {
        const int n = std::min(count, chunk);
        if (all_inside) {
            for (int i = 0; i < n; ++i, u += u_step, v += v_step) gather(i, u, v);
            draw_texel_row<row, Mode, Trans>(job, out, texels, factors, n);
        } else {
            int start = 0;
            for (int i = 0; i < n; ++i, u += u_step, v += v_step) {
                if (!inside(u, v)) {
                    if (i > start)
                        draw_texel_row<row, Mode, Trans>(job, out + 4 * start, texels + 4 * start, factors + start,
                                                         i - start);
                    start = i + 1;
                    continue;
                }
                gather(i, u, v);
            }
            if (n > start)
                draw_texel_row<row, Mode, Trans>(job, out + 4 * start, texels + 4 * start, factors + start, n - start);
        }
        out += 4 * n;
        count -= n;
    }
}

// A span of unit steps: v stays, u grows by one texel a pixel, so the texels
// inside the source lie in straight runs whose ends are found once a run
// rather than tested a pixel. With a source apart from the destination, the
// plain copy of a direct source is a memcpy and a loop with a vector row
// of direct texels draws each run through it in place; otherwise pixel by
// pixel, each texel read after the pixels before it were written.
template <int Mode, int Bits, int Kind, bool BlendImage, bool Bright, bool Trans>
void textured_unit_span(const triangle_job& job, unsigned char* out, int count, std::uint32_t u, std::uint32_t v)
{
    constexpr int sb = source_bytes(Bits, Kind), db = Bits / 8;
    constexpr std::uint64_t unit = std::uint64_t{1} << 18, wrap = std::uint64_t{1} << 32;
    constexpr texel_row row_kind = texel_row_of<Mode, Bits, Kind, BlendImage, Bright, Trans>();
    constexpr bool copy = Mode == 0 && Kind == kind_direct && !BlendImage && !Bright && !Trans;
    if (v >= job.v_limit) return;
    const std::uint32_t row = v >> 18;
    const unsigned char* const texels = job.src + static_cast<long>(row) * job.src_pitch;
    const unsigned char* const weight_row = BlendImage ? job.blend + static_cast<long>(row) * job.blend_pitch : nullptr;
    const blend_setup setup = job.setup;
    const bool separate = job.separate;
    while (count > 0) {
        if (u >= job.u_limit) {
            // outside until u wraps round to the source's first column
            const std::uint64_t skip = (wrap - u + unit - 1) >> 18;
            if (skip >= static_cast<std::uint64_t>(count)) return;
            count -= static_cast<int>(skip);
            out += static_cast<long>(skip) * db;
            u += static_cast<std::uint32_t>(skip << 18);
            continue;
        }
        const std::uint64_t inside = (std::uint64_t{job.u_limit} - u + unit - 1) >> 18;
        const int run = static_cast<int>(std::min<std::uint64_t>(inside, static_cast<std::uint64_t>(count)));
        const std::uint32_t column = u >> 18;
        const unsigned char* px = texels + static_cast<long>(column) * sb;
        bool drawn = false;
        if constexpr (copy) {
            if (separate) {
                std::memcpy(out, px, static_cast<std::size_t>(run) * db);
                drawn = true;
            }
        } else if constexpr (row_kind != texel_row::none && row_kind != texel_row::by_weight && Kind != kind_paletted) {
            if (separate) {
                draw_texel_row<row_kind, Mode, Trans>(job, out, px, nullptr, run);
                drawn = true;
            }
        }
        if (!drawn) {
            const unsigned char* weight_at = BlendImage ? weight_row + column : nullptr;
            unsigned char* o = out;
            for (int i = 0; i < run; ++i, px += sb, o += db) {
                texel_to_pixel<Mode, Bits, Kind, BlendImage, Bright, Trans>(setup, job.palette, job.weights, px,
                                                                            weight_at, o);
                if constexpr (BlendImage) ++weight_at;
            }
        }
        count -= run;
        out += static_cast<long>(run) * db;
        u += static_cast<std::uint32_t>(static_cast<std::uint64_t>(run) << 18);
    }
}

// A texel outside the source (u or v, unsigned, at or past its bound) leaves
// its pixel unchanged; there is no wrapping and no clamping.
template <int Mode, int Bits, int Kind, bool BlendImage, bool Bright, bool Trans>
void textured_span(const triangle_job& job, unsigned char* out, int count, std::uint32_t u, std::uint32_t v)
{
    constexpr texel_row row_kind = texel_row_of<Mode, Bits, Kind, BlendImage, Bright, Trans>();
    if constexpr (row_kind != texel_row::none) {
        if (job.separate && !(job.unit_steps && row_kind != texel_row::by_weight && Kind != kind_paletted)) {
            gathered_span<Mode, Kind, BlendImage, Bright, Trans>(job, out, count, u, v);
            return;
        }
    }
    if (job.unit_steps) {
        textured_unit_span<Mode, Bits, Kind, BlendImage, Bright, Trans>(job, out, count, u, v);
        return;
    }
    constexpr int sb = source_bytes(Bits, Kind), db = Bits / 8;
    // local copies, which the byte-pointer stores cannot touch
    const blend_setup setup = job.setup;
    const unsigned char* const src = job.src;
    const long src_pitch = job.src_pitch;
    const std::uint32_t u_limit = job.u_limit, v_limit = job.v_limit, u_step = job.u_step, v_step = job.v_step;
    const unsigned char* const blend = job.blend;
    const long blend_pitch = job.blend_pitch;
    const unsigned char* const palette = job.palette;
    const std::uint8_t* const weights = job.weights;
    for (; count > 0; --count, out += db, u += u_step, v += v_step) {
        if (u >= u_limit || v >= v_limit) continue;
        const std::uint32_t column = u >> 18, row = v >> 18;
        const unsigned char* px = src + static_cast<long>(row) * src_pitch + static_cast<long>(column) * sb;
        const unsigned char* weight_at = BlendImage ? blend + static_cast<long>(row) * blend_pitch + column : nullptr;
        texel_to_pixel<Mode, Bits, Kind, BlendImage, Bright, Trans>(setup, palette, weights, px, weight_at, out);
    }
}

// The textured loops of one pixel size and the source kinds Kinds, indexed
// by blit_key::index(); null for the kinds another family holds.
template <int Bits, int... Kinds>
struct textured_table {
    template <std::size_t I>
    static constexpr triangle_span entry()
    {
        constexpr bool trans = (I & 1) != 0, bright = (I & 2) != 0, blend = (I & 4) != 0;
        constexpr int slot = static_cast<int>(I / 8 % 7), kind = static_cast<int>(I / 56);
        if constexpr (((kind == Kinds) || ...))
            return &textured_span<table_modes[slot], Bits, kind, blend, bright, trans>;
        else
            return nullptr;
    }
    template <std::size_t... I>
    static constexpr std::array<triangle_span, blit_keys> make(std::index_sequence<I...>)
    {
        return {entry<I>()...};
    }
};

// The textured loops of each family, by key as above.
triangle_span find_textured_span_32(int index);  // direct and alpha 32-bit sources
triangle_span find_textured_span_16(int index);  // direct and alpha 16-bit sources
triangle_span find_paletted_span(int bits, int index);
// Every pixel through the rules' run-time choosers (the generic path).
void generic_solid_span(const triangle_job& job, int mode, int bits, unsigned char* out, int count);
void generic_textured_span(const triangle_job& job, const blit_key& key, unsigned char* out, int count, std::uint32_t u,
                           std::uint32_t v);

}  // namespace media::soft
