// The reference device's pieces, each in a file of its own: the rasteriser
// (raster.cpp), the sampler (sampler.cpp), the texture-stage arithmetic
// (stages.cpp), alpha test, blending and the target's pixels (blend.cpp),
// and the draw that joins them (reference.cpp). Written for plainness: one
// rule in one place, per pixel. What does not change within a draw (its
// textures, stage set-up, blend and target format) is looked up once per
// draw, and only the attributes a draw reads are interpolated; the pixels
// are the rules' own.
#pragma once

#include "platform/platform.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform::headless {

struct device_surface;

namespace ref {

// An 8-bit colour in the channel order of pixel_layout: alpha, red, green, blue.
using colour = std::array<std::uint8_t, 4>;
constexpr int alpha = 0;

// ---- rasteriser ----

// What a vertex carries into its pixels: diffuse and specular (alpha, red,
// green, blue as 0 to 255), then the texture-coordinate sets 0 and 1 (u, v).
constexpr int attributes = 12;
constexpr int diffuse_at = 0, specular_at = 4, texcoords_at = 8;

// A vertex in render-target pixels (pixel centres at integers) with its
// attributes multiplied by rhw, which makes them linear on the screen; rhw
// is above 0.
struct vertex {
    double x = 0, y = 0, rhw = 1;
    double q[attributes] = {};
};

// A covered pixel with its attributes divided back by the interpolated rhw
// (perspective-correct; affine when every rhw is equal).
struct fragment {
    int x = 0, y = 0;
    double a[attributes] = {};
};
// Where a primitive's covered pixels go: out(context, fragment) for each.
// needed has bit i set when attribute i is read; the others are left unset.
// A colour attribute (below texcoords_at) that every vertex holds at one
// whole value from 0 to 255 is set to that value once: interpolated, it
// lies far less than half a step from it, so the byte it becomes is the same.
// A triangle none of whose read attributes varies gives its covered pixels
// a row run at a time to span(context, fragment at the run's first pixel,
// count) when span is set.
struct plot {
    std::uint32_t needed = (1u << attributes) - 1;
    void (*out)(void* context, const fragment& f) = nullptr;
    void (*span)(void* context, const fragment& f, int count) = nullptr;
    void* context = nullptr;
};

// The pixels a draw may write, right and bottom exclusive.
struct area {
    int left, top, right, bottom;
};

// Positions snap to 1/256 pixel. A triangle covers a pixel whose centre is
// inside or on a top or left edge; cull takes the CULLMODE values. A line
// covers the pixels whose diamond it leaves (the end pixel not). A point
// covers the pixel whose centre lies in the unit square around it, left and
// top sides included. Vertices past a guard band far outside any target
// (or not finite) are cut away or dropped first, so nothing overflows.
void fill_triangle(const vertex& a, const vertex& b, const vertex& c, std::uint32_t cull, const area& clip,
                   const plot& out);
void draw_line(const vertex& a, const vertex& b, const area& clip, const plot& out);
void draw_point(const vertex& a, const area& clip, const plot& out);

// The convex polygon cut by planes 0 to planes - 1 in turn, as the
// rasteriser cuts to its guard band and the draw to the depth range:
// inside(v, plane) is v's signed distance inside the plane (0 and above
// kept), between(a, b, t) the point t of the way from a to b. The crossing
// of an edge is always taken from its inside end, so two polygons sharing
// an edge cut it alike.
template <typename Vertex, typename Inside, typename Between>
std::vector<Vertex> cut_polygon(std::vector<Vertex> poly, int planes, Inside inside, Between between)
{
    for (int plane = 0; plane < planes && !poly.empty(); ++plane) {
        std::vector<Vertex> out;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const Vertex& p = poly[i];
            const Vertex& n = poly[(i + 1) % poly.size()];
            const double dp = inside(p, plane), dn = inside(n, plane);
            if (dp >= 0) out.push_back(p);
            if ((dp >= 0) != (dn >= 0)) {
                if (dp >= 0)
                    out.push_back(between(p, n, dp / (dp - dn)));
                else
                    out.push_back(between(n, p, dn / (dn - dp)));
            }
        }
        poly = std::move(out);
    }
    return poly;
}

// ---- sampler ----

struct sampler_setup {
    std::uint32_t address_u = device::address_clamp, address_v = device::address_clamp;
    bool linear = false;
};
// A texel of level 0, any colour or block format, widened to 8 bits.
colour texel(const device_surface& s, int x, int y);
// The colour at texture coordinates (u, v): point takes the texel whose
// area holds them, linear mixes the four nearest texel centres with weights
// in 1/256 steps.
colour sample(const device_surface& s, const sampler_setup& how, double u, double v);

// ---- texture stages ----

// What a stage's arguments read.
struct stage_inputs {
    colour diffuse, specular, tfactor, current, texture;
};
// An argument's channel, complemented when the argument asks.
std::uint8_t argument(std::uint32_t arg, int ch, const stage_inputs& in);
// One channel of a stage operation.
std::uint8_t operate(std::uint32_t op, std::uint8_t a1, std::uint8_t a2, std::uint8_t diffuse_alpha,
                     std::uint8_t current_alpha);
// A stage as a draw runs it.
struct stage_plan {
    std::uint32_t colour_op, colour_arg1, colour_arg2, alpha_op, alpha_arg1, alpha_arg2;
    bool reads_texture, reads_specular;  // whether an argument it evaluates reads them
};
// The stages from 0 up to the first whose colour operation is DISABLE; their count.
int plan_stages(const device::device_state& st, stage_plan (&out)[device::stages]);
// The texture factor as a colour.
colour texture_factor(const device::device_state& st);
// The planned stages run on a pixel; textures[s] is stage s's sampled
// texture (read only where the stage reads it).
colour run_stages(const stage_plan* plans, int count, const colour& tfactor, const colour& diffuse,
                  const colour& specular, const colour* textures);

// ---- alpha test, blending, the target's pixels ----

// The alpha test and the blend of a draw, and its target's format.
struct pixel_end {
    bool test = false;
    std::uint32_t test_function = 0, test_reference = 0;
    bool blending = false;
    std::uint32_t source_factor = 0, destination_factor = 0;
    bool reverse_subtract = false;
};
pixel_end plan_pixel_end(const device::device_state& st);
bool alpha_passes(const pixel_end& e, std::uint8_t a);
colour blend(const pixel_end& e, const colour& src, const colour& dst);
// A pixel of a colour format widened to 8 bits (alpha 255 when the format has none).
colour read_pixel(const device_surface& s, int x, int y);
// Kept to the format's widths by their top bits; unused bits set.
void write_pixel(device_surface& s, int x, int y, const colour& c);
// The last blend of a draw's pixels on a target of 8-bit channels: the
// same colour over the same bytes blends to the same bytes.
struct blend_memo {
    bool known = false;
    colour over{};
    std::uint32_t under = 0, result = 0;
};
// The stages' colour at (x, y) of the target: the alpha test, the blend with
// what the target holds, the write.
void finish_pixel(const pixel_end& e, blend_memo& memo, device_surface& target, int x, int y, const colour& c);
// The same for count pixels from (x, y) to the right, all of the colour c.
void finish_span(const pixel_end& e, device_surface& target, int x, int y, int count, const colour& c);

// ---- the draw ----

// The texture a stage names, its level 0, or null for none.
using texture_memory = std::function<const device_surface*(device::resource)>;
// A checked draw under the device state into the render target.
void draw(const device::draw_call& call, const device::device_state& st, device_surface& target,
          const texture_memory& textures);

}  // namespace ref
}  // namespace platform::headless
