// The device road of the box, line and vertex operations: the batch's
// writers behind the common entry sequence, and the invert passes of blend
// mode 3 on a device without reverse subtraction.
#include "media/graphics/device_draw.hpp"

#include <vector>

#include "media/core/math.hpp"
#include "media/graphics/batch.hpp"
#include "media/graphics/draw.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/internal.hpp"

using media::gfx::draw_state;
using media::gfx::graphics;

namespace {

// A device vertex of the caller's kind: x, y, z, rhw, colour, u, v.
struct device_vertex {
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
};
static_assert(sizeof(device_vertex) == 28, "the kind-1 stride");

// The caller's colour under the draw bright and the blend parameter.
std::uint32_t scaled_colour(std::uint32_t c)
{
    const std::uint32_t bright = draw_state.draw_bright & 0xFFFFFF;
    if (bright == 0xFFFFFF && (draw_state.blend_mode == 0 || draw_state.blend_param == 255))
        return c;
    const auto product = [](std::uint32_t v, std::uint32_t by) { return v * by / 255u; };
    const std::uint32_t b = product(c & 0xFF, bright & 0xFF);
    const std::uint32_t g = product(c >> 8 & 0xFF, bright >> 8 & 0xFF);
    const std::uint32_t r = product(c >> 16 & 0xFF, bright >> 16 & 0xFF);
    std::uint32_t a = c >> 24;
    if (draw_state.blend_mode != 0)
        a = product(a, static_cast<std::uint32_t>(draw_state.blend_param));
    return a << 24 | r << 16 | g << 8 | b;
}

// One invert pass: white over the area in mode 3 at 255, then the mode given.
void invert_pass(const RECT& rect, int then_mode)
{
    const std::uint32_t bright = draw_state.draw_bright & 0xFFFFFF;
    const int param = draw_state.blend_param;
    SetDrawBrightPacked(0xFFFFFF);
    if (draw_state.locked == 0)
        SetBlendModeParam(3, 255);
    media::gfx::batch.diffuse = ComputeBatchDiffuse();
    BatchFilledBox(rect, PackScreenColor(255, 255, 255));
    SetDrawBrightPacked(bright);
    SetBlendModeParam(then_mode, param);
}

}  // namespace

namespace media::gfx {

bool needs_inverted_subtract()
{
    return graphics.d3d_in_use != 0 && draw_state.blend_mode == 3 && graphics.blend_op == 0;
}

}  // namespace media::gfx

void BeginInvertedSubtract(const RECT& rect)
{
    invert_pass(rect, 5);
}

void EndInvertedSubtract(const RECT& rect)
{
    invert_pass(rect, 3);
}

int DeviceFillBox(int x1, int y1, int x2, int y2, std::uint32_t colour)
{
    return BatchFilledBox(RECT{x1, y1, x2, y2}, colour);
}

int DeviceDrawOutlineBox(int x1, int y1, int x2, int y2, std::uint32_t colour)
{
    return BatchOutlineBox(RECT{x1, y1, x2, y2}, colour);
}

int DeviceDrawLine(int x1, int y1, int x2, int y2, std::uint32_t colour)
{
    return BatchLine(x1, y1, x2, y2, colour);
}

int DeviceDrawPrimitives(const PRIMVERTEX* vertices, int count, int type, int transparency, int uv_flag,
                         const GRAPHREC* graph)
{
    if (vertices == nullptr || count < 1 || type < 1 || type > 6)
        return -1;
    // the flag maps the caller's 0..1 onto the first draw tile's piece of its texture
    const DRAWTILE* tile =
        graph != nullptr && uv_flag != 0 && graph->draw.count > 0 && graph->draw.tiles[0].tile != nullptr
            ? &graph->draw.tiles[0]
            : nullptr;
    float su = 1, sv = 1, ou = 0, ov = 0;
    if (tile != nullptr) {
        const float tw = static_cast<float>(tile->tile->texture_width),
                    th = static_cast<float>(tile->tile->texture_height);
        su = static_cast<float>(tile->width) / tw;
        sv = static_cast<float>(tile->height) / th;
        ou = static_cast<float>(tile->tile_x) / tw;
        ov = static_cast<float>(tile->tile_y) / th;
    }
    std::vector<device_vertex> out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const PRIMVERTEX& v = vertices[i];
        out[i] = device_vertex{v.x, v.y, 0.0f, 1.0f, scaled_colour(v.colour), v.u * su + ou, v.v * sv + ov};
    }
    return media::gfx::draw_user_vertices(0, graph, out.data(), count, type, transparency, uv_flag, 0, false);
}
