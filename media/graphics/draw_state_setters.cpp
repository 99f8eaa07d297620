// The drawing state's setters: blend mode and parameter, draw bright, blend
// graph, draw area, filter, matrices and fog; the screen colour packing.
#include "media/graphics/draw_state_setters.hpp"

#include <algorithm>

#include "media/core/internal.hpp"
#include "media/core/pump.hpp"
#include "media/graphics/batch.hpp"
#include "media/graphics/draw_prepare.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/settings.hpp"
#include "media/graphics/startup.hpp"
#include "media/graphics/render_state_cache.hpp"
#include "media/graphics/screen_mode.hpp"
#include "media/softrender/blend.hpp"
#include "media/softrender/memimg.hpp"

using media::gfx::draw_state;
using media::gfx::graphics;

namespace {

// Brings a channel or parameter into 0..255: -5 gives 0 and 300 gives 255.
int clamp_byte(int v)
{
    return std::clamp(v, 0, 255);
}

// The inactive wait of the pump; nothing to wait for before the layer runs.
void wait_while_inactive()
{
    if (media::core::window_state.started != 0)
        WaitWhileInactive();
}

bool on_device()
{
    return graphics.d3d_in_use != 0;
}

// The descriptor of the screen format: the device's R5G6B5 or X8R8G8B8, or
// the software renderer's image format.
const PIXFMT& screen_format()
{
    // Entry 0 of either source is the 16-bit layout and entry 1 the 32-bit one; the depth is
    // queried on every call, but the device descriptors are built only once.
    const bool bits16 = QueryColorBitDepth() == 16;
    if (on_device()) {
        // Built once, at the first call made on the device: the masks give red, green and blue
        // widths of 5, 6, 5 for 16 bits and 8, 8, 8 for 32 bits.
        static const PIXFMT device_formats[2] = {[] {
                                                     PIXFMT f{};
                                                     InitFormatFromMasks(&f, 16, 0xF800, 0x07E0, 0x001F, 0);
                                                     return f;
                                                 }(),
                                                 [] {
                                                     PIXFMT f{};
                                                     InitFormatFromMasks(&f, 32, 0xFF0000, 0xFF00, 0xFF, 0);
                                                     return f;
                                                 }()};
        return device_formats[bits16 ? 0 : 1];
    }
    return *GetMemImgPixelFormat(bits16 ? 0 : 1, 0, 0);
}

// The device's projection: projection x screen transform x the inverse of
// the draw area's viewport matrix.
void send_device_projection()
{
    MATRIX44 a, b;
    // The product is taken in this order and always from the three stored matrices, so changing
    // any one of them means calling this again.
    MultiplyMatrix(&a, &draw_state.projection, &draw_state.screen_transform);
    MultiplyMatrix(&b, &a, &draw_state.viewport_inverse);
    SetDeviceProjectionMatrix(b);
    // Records that the device now holds the current combined projection.
    draw_state.projection_sent = 1;
}

// A matrix setter's common part: the pending vertices are drawn with the old
// matrix, then the matrix is stored and the combined ones recomputed.
void store_matrix(MATRIX44& field, const MATRIX44& m)
{
    if (on_device())
        FlushVertexBatch();
    field = m;
    // combined_valid is cleared before the recompute, so the combined matrices count as stale
    // until UpdateCombinedMatrices has run on the new value.
    media::gfx::settings.combined_valid = 0;
    UpdateCombinedMatrices();
}

std::uint32_t pack_channel(int value, int width, int shift)
{
    // Keeps the top width bits of the 8-bit value and moves them into place: 200 with width 5 and
    // shift 11 gives 25 << 11 = 0xC800.
    return (static_cast<std::uint32_t>(value & 0xFF) >> (8 - width)) << shift;
}

int unpack_channel(std::uint32_t value, std::uint32_t mask, int width, int shift)
{
    // A channel of width 0 is absent from the format; returning 0 here also avoids dividing by (1
    // << 0) - 1 = 0.
    if (width == 0)
        return 0;
    // Scales the field back to 0..255: 0xC800 with mask 0xF800 and shift 11 gives 25, and 25 * 255
    // / 31 = 205. A packed 200 therefore comes back as 205.
    return static_cast<int>(((value & mask) >> shift) * 255 / ((1u << width) - 1));
}

}  // namespace

int SetBlendModeParam(int mode, int param)
{
    // While the drawing state is locked, every setter in this group returns 0 and changes nothing.
    if (draw_state.locked != 0)
        return 0;
    // the mode indexes the blend tables: one outside them is refused
    if (mode < 0 || mode > 12)
        return -1;
    // The raw param is compared here, so a repeated out-of-range param such as 300 passes this
    // check and stores 255 again.
    if (mode == draw_state.blend_mode && param == draw_state.blend_param)
        return 0;
    wait_while_inactive();
    draw_state.blend_mode = mode;
    draw_state.blend_param = clamp_byte(param);
    // the next draw's preparation flushes when the device state really changes
    if (on_device())
        media::gfx::batch.diffuse = ComputeBatchDiffuse();
    return 0;
}

int SetDrawBright(int red, int green, int blue)
{
    if (draw_state.locked != 0)
        return 0;
    // The clamped channels are packed as 0xRRGGBB: (300, 128, -1) gives 0xFF8000.
    const std::uint32_t bright = static_cast<std::uint32_t>(clamp_byte(red)) << 16 |
                                 static_cast<std::uint32_t>(clamp_byte(green)) << 8 |
                                 static_cast<std::uint32_t>(clamp_byte(blue));
    // Only the low 24 bits are compared, so whatever the upper byte of draw_bright holds does not
    // count as a change.
    if (bright == (draw_state.draw_bright & 0xFFFFFF))
        return 0;
    draw_state.draw_bright = bright;
    if (on_device())
        media::gfx::batch.diffuse = ComputeBatchDiffuse();
    return 0;
}

int SetDrawBrightPacked(std::uint32_t rgb)
{
    return SetDrawBright(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
}

std::uint32_t ComputeBatchDiffuse()
{
    // For example, mode 1 with param 128 and bright 0xFFFFFF gives 0x80FFFFFF, while mode 0 gives
    // 0xFFFFFFFF whatever the parameter is.
    const std::uint32_t alpha = draw_state.blend_mode != 0 ? static_cast<std::uint32_t>(draw_state.blend_param) : 255;
    return alpha << 24 | (draw_state.draw_bright & 0xFFFFFF);
}

int SetBlendGraph(int graph, int border, int range)
{
    if (draw_state.locked != 0)
        return 0;
    // As with the blend mode, border and range are compared before clamping.
    if (graph == draw_state.blend_graph && border == draw_state.blend_border && range == draw_state.blend_range)
        return 0;
    GRAPHREC* record = nullptr;
    // A graph of -1 means no blend graph, and record stays null. Any other handle must name a
    // graph that has a body, or the call fails with nothing changed.
    if (graph != -1) {
        record = GetGraphRecord(graph);
        if (record == nullptr || record->body == nullptr)
            return -1;
    }
    // the device draws a blend graph from its first texture
    const TEXTILE* tile = record != nullptr && record->body->uses_textures != 0 && record->draw.count > 0
                              ? record->draw.tiles[0].tile
                              : nullptr;
    // On the device, a named graph must have a texture tile, and a device must exist. These checks
    // come before any state is stored.
    if (on_device() && (graphics.device == 0 || (record != nullptr && tile == nullptr)))
        return -1;
    wait_while_inactive();
    draw_state.blend_graph = graph;
    draw_state.blend_border = clamp_byte(border);
    draw_state.blend_range = clamp_byte(range);
    if (on_device()) {
        // Here tile can be null only for graph -1; the pending blend texture is cleared, and the
        // -1 arguments leave range and border as they are.
        if (tile == nullptr) {
            SetPendingBlendTexture(-1, platform::device::resource::none, -1);
            return 0;
        }
        SetPendingBlendTexture(draw_state.blend_range, tile->texture, draw_state.blend_border);
        media::gfx::VERTEXBATCH& b = media::gfx::batch;
        // The first tile's texture size is stored together with its reciprocals: a width of 256
        // gives 0.00390625.
        b.blend_width = static_cast<float>(tile->texture_width);
        b.blend_height = static_cast<float>(tile->texture_height);
        b.blend_inv_width = 1.0f / b.blend_width;
        b.blend_inv_height = 1.0f / b.blend_height;
        return 0;
    }
    // the graph's body image: the blits weigh from its top-left pixel
    draw_state.blend_image = record != nullptr ? &record->body->image : nullptr;
    // The software path's weight table is rebuilt from the clamped border and range every time the
    // blend graph is set.
    BuildBlendImageWeightTable(draw_state.blend_weights, draw_state.blend_border, draw_state.blend_range);
    return 0;
}

int CheckBlendGraphCovers(const GRAPHREC* graph)
{
    const GRAPHREC* blend = GetGraphRecord(draw_state.blend_graph);
    // Returns -1 unless both records exist and the blend graph is at least as large in each
    // dimension: a 640x480 blend graph against a 640x481 graph gives -1.
    if (blend == nullptr || graph == nullptr || blend->width < graph->width || blend->height < graph->height)
        return -1;
    return 0;
}

int SetDrawClipArea(int x1, int y1, int x2, int y2)
{
    if (draw_state.locked != 0)
        return 0;
    // The area is kept exactly as requested, before it is ordered or clamped.
    draw_state.requested_area[0] = x1;
    draw_state.requested_area[1] = y1;
    draw_state.requested_area[2] = x2;
    draw_state.requested_area[3] = y2;
    int width = 0, height = 0;
    // Targets -2 to -5 are sized by the screen draw size. Any other value is looked up as a graph,
    // and an unknown handle gives -1 after requested_area has already been stored.
    switch (draw_state.target) {
    case -2:
    case -3:
    case -4:
    case -5: media::gfx::screen_draw_size(&width, &height); break;
    default: {
        const GRAPHREC* record = GetGraphRecord(draw_state.target);
        if (record == nullptr)
            return -1;
        width = record->width;
        height = record->height;
        break;
    }
    }
    // The corners are put in order first and then clamped to the target: (100, 50, 20, 700) on a
    // 640x480 target becomes (20, 50, 100, 480).
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    x1 = std::clamp(x1, 0, width);
    x2 = std::clamp(x2, 0, width);
    y1 = std::clamp(y1, 0, height);
    y2 = std::clamp(y2, 0, height);
    draw_state.area = {x1, y1, x2, y2};
    draw_state.area_f[0] = static_cast<float>(x1);
    draw_state.area_f[1] = static_cast<float>(y1);
    draw_state.area_f[2] = static_cast<float>(x2);
    draw_state.area_f[3] = static_cast<float>(y2);
    // A zero width or zero height marks the area empty, and the device is then left untouched.
    draw_state.area_empty = x1 == x2 || y1 == y2 ? 1 : 0;
    if (draw_state.area_empty != 0 || !on_device())
        return 0;
    // Without a device this returns -1, but the new area is already stored in the drawing state.
    if (graphics.device == 0)
        return -1;
    SetDeviceViewportRect(x1, y1, x2, y2);
    SetDeviceScissor(draw_state.area);
    MATRIX44 viewport;
    // The viewport matrix is centred on the area: (0, 0, 640, 480) gives a centre of (320, 240)
    // and a size of 640x480. Its inverse feeds send_device_projection.
    BuildViewportMatrix(&viewport, (x1 + x2) / 2.0f, (y1 + y2) / 2.0f, static_cast<float>(x2 - x1),
                        static_cast<float>(y2 - y1));
    InvertMatrix(&draw_state.viewport_inverse, &viewport);
    send_device_projection();
    return 0;
}

int SetDrawTextureFilter(int mode)
{
    if (draw_state.locked != 0 || mode == draw_state.texture_filter)
        return 0;
    draw_state.texture_filter = mode;
    if (on_device())
        SetDeviceTextureFilter(mode);
    return 0;
}

int SetWorldMatrix(const MATRIX44* matrix)
{
    if (matrix == nullptr)
        return -1;
    // *matrix is read once into m, so the value stored and the value sent to the device are the
    // same copy.
    const MATRIX44 m = *matrix;
    store_matrix(draw_state.world, m);
    if (on_device()) {
        SetDeviceWorldMatrix(m);
        draw_state.world_sent = 1;
    }
    return 0;
}

int SetViewMatrix(const MATRIX44* matrix)
{
    if (matrix == nullptr)
        return -1;
    const MATRIX44 m = *matrix;
    store_matrix(draw_state.view, m);
    if (on_device()) {
        SetDeviceViewMatrix(m);
        draw_state.view_sent = 1;
    }
    return 0;
}

int SetProjectionMatrix(const MATRIX44* matrix)
{
    if (matrix == nullptr)
        return -1;
    // The projection reaches the device only as part of the combined product, so the screen
    // transform and the viewport inverse are applied again here.
    store_matrix(draw_state.projection, *matrix);
    if (on_device())
        send_device_projection();
    return 0;
}

int SetScreenTransformMatrix(const MATRIX44* matrix)
{
    if (matrix == nullptr)
        return -1;
    store_matrix(draw_state.screen_transform, *matrix);
    if (on_device()) {
        send_device_projection();
        draw_state.screen_transform_sent = 1;
    }
    return 0;
}

int SetFogMode(int mode)
{
    const media::gfx::RENDERSTATECACHE& cache = media::gfx::state_cache;
    // The call is skipped only when the drawing state matches and, on the device, the device's
    // cached fog mode also matches. A cache that has drifted is therefore sent again.
    if (mode == draw_state.fog_mode && (!on_device() || cache.fog_mode == mode))
        return 0;
    if (on_device())
        FlushVertexBatch();
    draw_state.fog_mode = mode;
    if (on_device())
        SetDeviceFogMode(mode);
    return 0;
}

int SetFogColor(int red, int green, int blue)
{
    // Channels are masked, not clamped (256 gives 0 and 300 gives 44), and alpha is always 0xFF.
    const std::uint32_t colour = 0xFF000000u | static_cast<std::uint32_t>(red & 0xFF) << 16 |
                                 static_cast<std::uint32_t>(green & 0xFF) << 8 |
                                 static_cast<std::uint32_t>(blue & 0xFF);
    const media::gfx::RENDERSTATECACHE& cache = media::gfx::state_cache;
    if (colour == draw_state.fog_color && (!on_device() || cache.fog_color == colour))
        return 0;
    if (on_device())
        FlushVertexBatch();
    draw_state.fog_color = colour;
    if (on_device())
        SetDeviceFogColor(colour);
    return 0;
}

int SetFogRange(float start, float end)
{
    const media::gfx::RENDERSTATECACHE& cache = media::gfx::state_cache;
    // The same rule as the fog mode: the pending vertices are drawn before the new range is stored
    // and sent.
    if (start == draw_state.fog_start && end == draw_state.fog_end &&
        (!on_device() || (cache.fog_start == start && cache.fog_end == end)))
        return 0;
    if (on_device())
        FlushVertexBatch();
    draw_state.fog_start = start;
    draw_state.fog_end = end;
    if (on_device())
        SetDeviceFogRange(start, end);
    return 0;
}

std::uint32_t PackScreenColor(int red, int green, int blue)
{
    const PIXFMT& f = screen_format();
    // The channel fields do not overlap, so + acts as |. On the 32-bit device format, (255, 128,
    // 0) gives 0xFF0000 + 0x8000 plus the unused bits.
    return pack_channel(red, f.red_width, f.red_shift) + pack_channel(green, f.green_width, f.green_shift) +
           pack_channel(blue, f.blue_width, f.blue_shift) + f.unused_mask;
}

int UnpackScreenColor(std::uint32_t value, int* red, int* green, int* blue)
{
    const PIXFMT& f = screen_format();
    // Each channel is unpacked only when its pointer is non-null.
    if (red != nullptr)
        *red = unpack_channel(value, f.red_mask, f.red_width, f.red_shift);
    if (green != nullptr)
        *green = unpack_channel(value, f.green_mask, f.green_width, f.green_shift);
    if (blue != nullptr)
        *blue = unpack_channel(value, f.blue_mask, f.blue_width, f.blue_shift);
    return 0;
}

COLOR_F* MakeColorF(COLOR_F* out, float red, float green, float blue, float alpha)
{
    // A null out is returned as null and nothing is written.
    if (out != nullptr)
        *out = {red, green, blue, alpha};
    return out;
}

MEMIMG_PAINT media::gfx::soft_paint(MEMIMG* target)
{
    // The software blits' paint is built from the drawing state as it stands at this call: the
    // draw area, blend mode and parameter, draw bright, blend image and weight table.
    return {target,
            draw_state.area,
            draw_state.blend_mode,
            draw_state.blend_param,
            draw_state.draw_bright,
            draw_state.blend_image,
            draw_state.blend_weights};
}
