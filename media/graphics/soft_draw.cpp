// The software renderer's drawing adapters, the draw-screen lock, and the
// copies and fills of graph images.
#include "media/graphics/soft_draw.hpp"

#include <algorithm>

#include "media/core/log.hpp"
#include "media/core/number.hpp"
#include "media/graphics/batch.hpp"
#include "media/pixels/convert.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/formats.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/internal.hpp"
#include "media/pixels/pixfmt.hpp"
#include "media/softrender/blit_same.hpp"
#include "media/softrender/blit_scaled.hpp"
#include "media/softrender/box.hpp"
#include "media/softrender/line.hpp"
#include "media/softrender/memimg.hpp"

using media::gfx::draw_state;
using media::gfx::graphics;
using media::gfx::screen_lock;
namespace dev = platform::device;

namespace {

MEMIMG* target()
{
    return draw_state.target_image;
}

// The draw target under the drawing state's paint state.
MEMIMG_PAINT target_paint()
{
    return media::gfx::soft_paint(target());
}

// The rectangle lies in the draw target: 0 <= left < right <= width, and
// the same for top and bottom.
bool inside_target(const RECT& r)
{
    return r.left >= 0 && r.left < r.right && r.right <= draw_state.target_width && r.top >= 0 && r.top < r.bottom &&
           r.bottom <= draw_state.target_height;
}

// A graph whose body is device textures has no memory image to blit from
// or into: the device draws it.
bool on_textures(const GRAPHREC* graph)
{
    return graph->body != nullptr && graph->body->uses_textures != 0;
}

// The device renderer runs (with or without a device).
bool device_road()
{
    return graphics.d3d_in_use != 0;
}

// The device format of a texture body's slot; 0 for none.
int slot_format(const GRAPHTEX& body)
{
    const int slot = body.format_slot;
    return slot >= 0 && slot < media::gfx::device_format_slots ? graphics.formats.slot[slot] : 0;
}

// A render-target graph's first draw tile with a surface, or null.
const DRAWTILE* target_tile(const GRAPHREC* graph)
{
    if (graph == nullptr || !on_textures(graph) || graph->body->drawable == 0 || graph->draw.count < 1)
        return nullptr;
    const DRAWTILE& d = graph->draw.tiles[0];
    return d.tile != nullptr && d.tile->surface != dev::resource::none ? &d : nullptr;
}

// Where the draw target's pixels are on the device: the surface, its format
// code, and the rectangle r of the target as a rectangle of that surface.
// false when the target has no surface holding r.
bool target_surface(const RECT& r, dev::resource& surface, int& format, platform::rect& area)
{
    area = {r.left, r.top, r.right, r.bottom};
    GRAPHREC* graph = GetGraphRecord(draw_state.target);
    if (graph != nullptr) {
        // drawing into a graph goes to its first tile's surface only
        const DRAWTILE* d = target_tile(graph);
        if (d == nullptr || r.left < d->x || r.top < d->y || r.right > d->x + d->width || r.bottom > d->y + d->height)
            return false;
        surface = d->tile->surface;
        format = slot_format(*graph->body);
        area = {r.left - d->x + d->tile_x, r.top - d->y + d->tile_y, r.right - d->x + d->tile_x,
                r.bottom - d->y + d->tile_y};
        return true;
    }
    surface = graphics.sub_back_buffer != dev::resource::none ? graphics.sub_back_buffer : graphics.back_buffer;
    format = graphics.back_buffer_format;
    return surface != dev::resource::none;
}

// The device's lock: the target surface's rectangle locked read-only where
// the surface allows it, else copied through a render target of the
// rectangle's size into a system-memory surface that is locked and kept.
int lock_on_device(const RECT& r, IMGBUF* description)
{
    // a second lock would lose the first one's surface, which stays locked
    if (graphics.device == 0 || screen_lock.locked != 0)
        return -1;
    dev::resource surface = dev::resource::none;
    int code = 0;
    platform::rect area{};
    if (!target_surface(r, surface, code, area))
        return -1;
    const PIXFMT* layout = GetD3DFormatImageFormat(code);
    if (layout == nullptr)
        return -1;
    const int width = r.right - r.left, height = r.bottom - r.top;
    dev::locked_rect lr;
    int copied = 0;
    if (dev::lock_surface(surface, &area, dev::lock_readonly, lr) < 0) {
        const auto f = static_cast<dev::format>(code);
        dev::resource drawn = dev::resource::none;
        if (dev::create_render_target(width, height, f, false, drawn) < 0)
            return LogWrite("バックバッファロック用描画可能サーフェスの作成に失敗しました\n");
        dev::resource copy = dev::resource::none;
        if (dev::create_offscreen_plain_surface(width, height, f, dev::pool_system_memory, copy) < 0) {
            dev::release(drawn);
            return LogWrite("バックバッファロック用システムメモリサーフェスの作成に失敗しました\n");
        }
        const bool read = dev::stretch_rect(surface, &area, drawn, nullptr, dev::filter_none) == 0 &&
                          dev::get_render_target_data(drawn, copy) == 0 &&
                          dev::lock_surface(copy, nullptr, dev::lock_readonly, lr) == 0;
        dev::release(drawn);
        if (!read) {
            dev::release(copy);
            return -1;
        }
        surface = copy;
        copied = 1;
    }
    *description = IMGBUF{};
    description->format = *layout;
    description->width = width;
    description->height = height;
    description->pitch = lr.pitch;
    description->pixels = lr.bits;
    description->mipmaps = 0;
    screen_lock.surface = surface;
    screen_lock.copied = copied;
    screen_lock.locked = 1;
    return 0;
}

// The rectangle of the draw target into a texture graph of its size: a
// render-target graph by surface copies, another one converted from the
// locked rectangle into each tile's part in the slot's memory format.
int copy_on_device(const RECT& r, GRAPHREC* graph)
{
    if (graphics.device == 0)
        return -1;
    const GRAPHTEX& body = *graph->body;
    if (body.drawable != 0) {
        dev::resource surface = dev::resource::none;
        int code = 0;
        platform::rect area{};
        if (!target_surface(r, surface, code, area))
            return -1;
        for (int i = 0; i < graph->draw.count; ++i) {
            const DRAWTILE& d = graph->draw.tiles[i];
            const platform::rect from{area.left + d.x, area.top + d.y, area.left + d.x + d.width,
                                      area.top + d.y + d.height};
            const platform::rect to{d.tile_x, d.tile_y, d.tile_x + d.width, d.tile_y + d.height};
            if (d.tile == nullptr || dev::stretch_rect(surface, &from, d.tile->surface, &to, dev::filter_none) < 0)
                return -1;
        }
        return 0;
    }
    const PIXFMT* layout = GetTextureImageFormat(body.format_slot);
    if (layout == nullptr)
        return -1;
    IMGBUF screen{};
    if (LockDrawScreen(&r, &screen) < 0)
        return -1;
    int result = 0;
    for (int i = 0; i < graph->draw.count && result == 0; ++i) {
        const DRAWTILE& d = graph->draw.tiles[i];
        const platform::rect into{d.tile_x, d.tile_y, d.tile_x + d.width, d.tile_y + d.height};
        dev::locked_rect lr;
        if (d.tile == nullptr || dev::lock_texture(d.tile->texture, 0, &into, 0, lr) < 0) {
            result = -1;
            break;
        }
        const RECT part{d.x, d.y, d.x + d.width, d.y + d.height};
        if (ConvertPixelRect(lr.bits, lr.pitch, layout, screen.pixels, screen.pitch, &screen.format, nullptr, 0,
                             nullptr, 0, 0, &part, 0, 0, 0, 0, 0, 0, 0, 0) < 0)
            result = -1;
        dev::unlock_texture(d.tile->texture, 0);
    }
    UnlockDrawScreen();
    return result;
}

}  // namespace

namespace media::gfx {

void quad_triangles(const std::int32_t corners[8], int width, int height, MEMIMG_VERTEX out[2][3])
{
    const MEMIMG_VERTEX p[4] = {{corners[0], corners[1], 0, 0},
                                {corners[2], corners[3], width, 0},
                                {corners[4], corners[5], 0, height},
                                {corners[6], corners[7], width, height}};
    out[0][0] = p[0];
    out[0][1] = p[1];
    out[0][2] = p[2];
    out[1][0] = p[1];
    out[1][1] = p[2];
    out[1][2] = p[3];
}

}  // namespace media::gfx

int SoftDrawGraph(int transparency, int y, int x, GRAPHREC* graph)
{
    if (on_textures(graph))
        return 0;
    BlitMemImg(target_paint(), &graph->image, x, y, transparency);
    return 0;
}

int SoftDrawGraphStretched(int x1, int y1, int x2, int y2, GRAPHREC* graph, int transparency)
{
    if (on_textures(graph))
        return 0;
    const RECT r{x1, y1, x2, y2};
    BlitMemImgScaled(target_paint(), &graph->image, &r, transparency);
    return 0;
}

int SoftDrawGraphQuad(GRAPHREC* graph, const std::int32_t corners[8], int transparency)
{
    if (on_textures(graph))
        return 0;
    MEMIMG_VERTEX t[2][3];
    media::gfx::quad_triangles(corners, graph->width, graph->height, t);
    const MEMIMG_PAINT paint = target_paint();
    DrawMemImgTriangle(paint, &graph->image, t[0], transparency, 0);
    DrawMemImgTriangle(paint, &graph->image, t[1], transparency, 0);
    return 0;
}

int SoftDrawGraphQuadF(const float corners[8], GRAPHREC* graph, int transparency)
{
    // top-left, top-right, bottom-right, bottom-left into the quad's order
    static constexpr int order[4] = {0, 1, 3, 2};
    std::int32_t c[8];
    for (int i = 0; i < 4; ++i) {
        c[2 * i] = FloatToInt(corners[2 * order[i]]);
        c[2 * i + 1] = FloatToInt(corners[2 * order[i] + 1]);
    }
    return SoftDrawGraphQuad(graph, c, transparency);
}

int SoftFillBox(int x1, int y1, int x2, int y2, std::uint32_t colour)
{
    const RECT r{x1, y1, x2, y2};
    DrawMemImgBox(target_paint(), &r, colour);
    return 0;
}

int SoftDrawOutlineBox(int x1, int y1, int x2, int y2, std::uint32_t colour)
{
    // each line leaves out its end point, so the four cover the border once
    const std::int32_t p = draw_state.blend_param;
    const MEMIMG_LINE lines[4] = {{x1, y1, x2 - 1, y1, colour, p},
                                  {x2 - 1, y1, x2 - 1, y2 - 1, colour, p},
                                  {x2 - 1, y2 - 1, x1, y2 - 1, colour, p},
                                  {x1, y2 - 1, x1, y1, colour, p}};
    DrawMemImgLines(target_paint(), lines, 4);
    return 0;
}

int SoftDrawQuadrangle(const std::int32_t corners[8], std::uint32_t colour, int fill)
{
    if (fill != 0) {
        MEMIMG_VERTEX t[2][3];
        media::gfx::quad_triangles(corners, 0, 0, t);
        const MEMIMG_PAINT paint = target_paint();
        DrawMemImgTriangle(paint, nullptr, t[0], 0, colour);
        DrawMemImgTriangle(paint, nullptr, t[1], 0, colour);
        return 0;
    }
    // around the edges: P0, P1, P3, P2
    const std::int32_t p = draw_state.blend_param;
    const std::int32_t* c = corners;
    const MEMIMG_LINE lines[4] = {{c[0], c[1], c[2], c[3], colour, p},
                                  {c[2], c[3], c[6], c[7], colour, p},
                                  {c[6], c[7], c[4], c[5], colour, p},
                                  {c[4], c[5], c[0], c[1], colour, p}};
    DrawMemImgLines(target_paint(), lines, 4);
    return 0;
}

int LockDrawScreen(const RECT* rect, IMGBUF* description)
{
    if (device_road() && graphics.device != 0) {
        FlushVertexBatch();
        EndD3DScene();
    }
    if (rect == nullptr || description == nullptr || !inside_target(*rect))
        return -1;
    if (device_road())
        return lock_on_device(*rect, description);
    MEMIMG* image = target();
    if (!IsMemImgValid(image))
        return -1;
    const MEMIMG_BASE& base = *image->base;
    *description = IMGBUF{};
    description->format = *base.format;
    description->width = rect->right - rect->left;
    description->height = rect->bottom - rect->top;
    description->pitch = base.pitch;
    description->pixels = static_cast<unsigned char*>(image->pixels) + static_cast<long>(rect->top) * base.pitch +
                          static_cast<long>(rect->left) * base.format->pixel_bytes;
    description->mipmaps = 0;
    screen_lock.locked = 1;
    return 0;
}

int UnlockDrawScreen()
{
    if (screen_lock.locked != 0 && screen_lock.surface != dev::resource::none) {
        dev::unlock_surface(screen_lock.surface);
        if (screen_lock.copied != 0)
            dev::release(screen_lock.surface);
    }
    screen_lock = media::gfx::SCREENLOCKSTATE{};
    return 0;
}

int CopyScreenRectToGraph(int x1, int y1, int x2, int y2, int graph)
{
    GRAPHREC* record = GetGraphRecord(graph);
    if (record == nullptr)
        return -1;
    if (device_road() && graphics.device != 0) {
        FlushVertexBatch();
        EndD3DScene();
    }
    const RECT r{x1, y1, x2, y2};
    if (!inside_target(r) || record->width != x2 - x1 || record->height != y2 - y1)
        return -1;
    if (on_textures(record))
        return copy_on_device(r, record);
    if (device_road())
        return -1;
    CopyMemImgRect(&record->image, target(), &r, 0, 0);
    return 0;
}

int FillGraphColor(int graph, int red, int green, int blue, int alpha)
{
    GRAPHREC* record = GetGraphRecord(graph);
    if (record == nullptr)
        return -1;
    red = std::clamp(red, 0, 255);
    green = std::clamp(green, 0, 255);
    blue = std::clamp(blue, 0, 255);
    alpha = std::clamp(alpha, 0, 255);
    if (device_road()) {
        if (graphics.device == 0)
            return -1;
        // only a render target takes a fill; other graphs stay as they are
        if (!on_textures(record) || record->body->drawable == 0)
            return 0;
        FlushVertexBatch();
        const std::uint32_t colour = static_cast<std::uint32_t>(alpha) << 24 | static_cast<std::uint32_t>(red) << 16 |
                                     static_cast<std::uint32_t>(green) << 8 | static_cast<std::uint32_t>(blue);
        int result = 0;
        for (int i = 0; i < record->draw.count; ++i) {
            const DRAWTILE& d = record->draw.tiles[i];
            const platform::rect area{d.tile_x, d.tile_y, d.tile_x + d.width, d.tile_y + d.height};
            if (d.tile == nullptr || dev::color_fill(d.tile->surface, &area, colour) < 0)
                result = -1;
        }
        return result;
    }
    if (on_textures(record))
        return -1;
    // packed for the graph's own depth: a 16-bit graph on a 32-bit screen
    // takes a 16-bit value
    const MEMIMG_BASE* base = record->image.base;
    if (base == nullptr)
        return -1;
    DrawMemImgBox(media::gfx::soft_paint(&record->image), nullptr,
                  PackColor(GetMemImgPixelFormat(base->format_index, 0, 0), red, green, blue, 255));
    return 0;
}
