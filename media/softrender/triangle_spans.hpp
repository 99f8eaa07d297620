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

namespace media::soft {

// What every span of one triangle call reads; fixed before the first row.
struct triangle_job {
    const unsigned char* src;       // the source view's first pixel (textured)
    long src_pitch;
    std::uint32_t u_limit, v_limit;  // the source's width and height in 14.18, the texel test's bounds
    const unsigned char* blend;     // the blend image's first byte, or null
    long blend_pitch;
    const unsigned char* palette;   // a paletted source's entries
    const std::uint8_t* weights;    // the blend-image weight table
    std::uint32_t u_step, v_step;   // 14.18 texel steps per column (wrapping)
    bool unit_steps;                // u_step one texel, v_step none: texels in straight runs
    blend_setup setup;              // textured spans
    solid_setup solid;              // solid spans: the prepared colour
    box_loop box;                   // solid spans: the box fill's loop
    int bits;                       // the destination's pixel size
};

// Draws count pixels from out rightward; u and v are the texel position of
// the first pixel in 14.18 (textured spans).
using triangle_span = void (*)(const triangle_job&, unsigned char* out, int count, std::uint32_t u, std::uint32_t v);

// A solid span is a box of one row, drawn by the box fill's loop of the mode
// (job.box) with its vector rows.
void solid_box_span(const triangle_job& job, unsigned char* out, int count, std::uint32_t, std::uint32_t);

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

// A span of unit steps: v stays, u grows by one texel a pixel, so the texels
// inside the source lie in straight runs whose ends are found once a run
// rather than tested a pixel; the plain copy of a direct source is a memcpy.
template <int Mode, int Bits, int Kind, bool BlendImage, bool Bright, bool Trans>
void textured_unit_span(const triangle_job& job, unsigned char* out, int count, std::uint32_t u, std::uint32_t v)
{
    constexpr int sb = source_bytes(Bits, Kind), db = Bits / 8;
    constexpr std::uint64_t unit = std::uint64_t{1} << 18, wrap = std::uint64_t{1} << 32;
    if (v >= job.v_limit) return;
    const std::uint32_t row = v >> 18;
    const unsigned char* const texels = job.src + static_cast<long>(row) * job.src_pitch;
    const unsigned char* const weight_row = BlendImage ? job.blend + static_cast<long>(row) * job.blend_pitch : nullptr;
    const blend_setup setup = job.setup;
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
        if constexpr (Mode == 0 && Kind == kind_direct && !BlendImage && !Bright && !Trans) {
            std::memcpy(out, px, static_cast<std::size_t>(run) * db);
        } else {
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
        const unsigned char* weight_at =
            BlendImage ? blend + static_cast<long>(row) * blend_pitch + column : nullptr;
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
triangle_span find_textured_span_32(int index);   // direct and alpha 32-bit sources
triangle_span find_textured_span_16(int index);   // direct and alpha 16-bit sources
triangle_span find_paletted_span(int bits, int index);
// Every pixel through the rules' run-time choosers (the generic path).
void generic_solid_span(const triangle_job& job, int mode, int bits, unsigned char* out, int count);
void generic_textured_span(const triangle_job& job, const blit_key& key, unsigned char* out, int count,
                           std::uint32_t u, std::uint32_t v);

}  // namespace media::soft
