// Drawing operations and the draw target: one entry sequence for every
// graph, box and line operation, then the software renderer's adapters.
#include "media/graphics/draw.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

#include "media/core/internal.hpp"
#include "media/core/number.hpp"
#include "media/core/pump.hpp"
#include "media/core/window_messages.hpp"
#include "media/graphics/batch.hpp"
#include "media/graphics/device_draw.hpp"
#include "media/graphics/draw_prepare.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/graph_batch.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/mask.hpp"
#include "media/graphics/present.hpp"
#include "media/graphics/settings.hpp"
#include "media/graphics/soft_draw.hpp"
#include "media/graphics/startup.hpp"
#include "media/graphics/render_state_cache.hpp"
#include "media/graphics/screen_mode.hpp"
#include "media/softrender/line.hpp"
#include "media/sound/movie.hpp"

using media::gfx::draw_state;

namespace {

// The inactive wait of the pump (which returns at once inside a repaint);
// nothing to wait for before the window exists.
void wait_while_inactive()
{
    if (media::core::window_state.started != 0)
        WaitWhileInactive();
}

// Whether draws land anywhere: the device, or the software renderer's
// target image. Without either (the device could not be made again after
// its loss) every draw returns at once.
bool has_draw_target()
{
    return media::gfx::graphics.d3d_in_use != 0 || IsMemImgValid(draw_state.target_image) != 0;
}

// A texture body whose tiles all hold their textures; one left without (its
// re-creation failed) draws nothing.
bool has_pixels(const GRAPHTEX& body)
{
    if (body.uses_textures == 0)
        return true;
    for (int i = 0; i < body.tile_count; ++i)
        if (body.tiles[i].texture == platform::device::resource::none)
            return false;
    return true;
}

// What the entry sequence decided: draw, or return result at once.
struct entry {
    bool draw;
    int result;
    GRAPHREC* graph;
};

// The entry sequence of the graph, box and line operations: the drawing lock
// or an empty area give 0; a bad graph, or a blend graph that does not cover
// it, -1; then the inactive wait and the movie's current frame. graph -1:
// an operation without a graph.
entry enter(int graph, bool with_graph)
{
    // The lock, the empty area and the missing target are checked before the graph is looked up,
    // so even a bad graph handle gives 0 while drawing is locked.
    if (draw_state.locked != 0 || draw_state.area_empty != 0 || !has_draw_target())
        return {false, 0, nullptr};
    GRAPHREC* record = nullptr;
    if (with_graph) {
        record = GetGraphRecord(graph);
        if (record == nullptr || record->body == nullptr)
            return {false, -1, nullptr};
        // Only consulted while a blend graph is set; a non-zero answer from CheckBlendGraphCovers
        // refuses the draw with -1.
        if (draw_state.blend_graph != -1 && CheckBlendGraphCovers(record) != 0)
            return {false, -1, nullptr};
        // A valid graph whose textures are missing gives 0, not -1: the handle is fine, only its
        // pixels are absent.
        if (!has_pixels(*record->body))
            return {false, 0, nullptr};
    }
    // The wait and the movie frame update come after every check, so a refused draw never waits or
    // updates a movie.
    wait_while_inactive();
    if (record != nullptr && record->movie != -1)
        UpdateMovieFrame(record->movie, 0);
    return {true, 0, record};
}

// The draw between the mask's begin and end (both nothing while the mask is off).
template <class Draw>
int masked(const RECT& rect, Draw&& draw)
{
    // The mask flag is read once, so the begin and end calls stay paired even if the draw changes
    // mask_state.
    const bool mask = media::gfx::mask_state.active != 0;
    if (mask)
        BeginMaskedDraw(&rect);
    const int result = draw();
    if (mask)
        EndMaskedDraw(&rect);
    return result;
}

bool on_device()
{
    return media::gfx::graphics.d3d_in_use != 0;
}

// A device draw, inside the invert passes when mode 3 has no reverse subtraction.
template <class Draw>
int device_draw(const RECT& rect, Draw&& draw)
{
    // Checked on each draw because the blend mode can change between calls; both passes take the
    // same rect, so the area inverted before is inverted again after.
    if (!media::gfx::needs_inverted_subtract())
        return draw();
    BeginInvertedSubtract(rect);
    const int result = draw();
    EndInvertedSubtract(rect);
    return result;
}

RECT ordered(int x1, int y1, int x2, int y2)
{
    // Puts the smaller coordinate first on each axis: (10, 20, 2, 5) gives {2, 5, 10, 20}.
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// A graph whose body is device textures: the device draws it.
bool textured(const GRAPHREC* graph)
{
    // Dereferences body without a check; callers pass only records whose body was already found
    // non-null.
    return graph->body->uses_textures != 0;
}

}  // namespace

namespace media::gfx {

// Moves both ends by half the thickness along the normal (dy, -dx), giving start+n, end+n,
// start-n, end-n. For example, (0,0)-(10,0) with thickness 4 has length 10, scale 0.2 and n = (0,
// -2), so the corners are (0,-2), (10,-2), (0,2), (10,2).
bool thick_line_corners(int x1, int y1, int x2, int y2, int thickness, std::int32_t out[8])
{
    const float dx = static_cast<float>(x2) - static_cast<float>(x1);
    const float dy = static_cast<float>(y2) - static_cast<float>(y1);
    const float length = std::sqrt(dx * dx + dy * dy);
    // Equal ends give a length of 0 and false, with out left unwritten.
    if (!(length > 0.0f))
        return false;
    const float scale = static_cast<float>(thickness) * 0.5f / length;
    const float nx = dy * scale, ny = -dx * scale;
    const float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);
    const float fx2 = static_cast<float>(x2), fy2 = static_cast<float>(y2);
    const float c[8] = {fx1 + nx, fy1 + ny, fx2 + nx, fy2 + ny, fx1 - nx, fy1 - ny, fx2 - nx, fy2 - ny};
    for (int i = 0; i < 8; ++i)
        out[i] = FloatToInt(c[i]);
    return true;
}

}  // namespace media::gfx

// Unlike the other graph draws, this returns -1 until the window is started. The mask and invert
// area is the graph's own size placed at x, y.
int DrawGraphAt(int x, int y, int graph, int transparency)
{
    if (media::core::window_state.started == 0)
        return -1;
    const entry e = enter(graph, true);
    if (!e.draw)
        return e.result;
    const RECT r{x, y, x + e.graph->width, y + e.graph->height};
    // Textured graphs go to the batch inside the mask and, when needed, the invert passes. Others
    // go to the software renderer, whose arguments come in its own order: transparency, y, x,
    // graph.
    if (textured(e.graph))
        return masked(r,
                      [&] { return device_draw(r, [&] { return BatchGraphQuads(e.graph, x, y, transparency, 0); }); });
    return masked(r, [&] { return SoftDrawGraph(transparency, y, x, e.graph); });
}

int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparency)
{
    const entry e = enter(graph, true);
    if (!e.draw)
        return e.result;
    const RECT r{x1, y1, x2, y2};
    if (textured(e.graph)) {
        // The device gets the corners as given, so x2 < x1 reverses the image; only the mask and
        // invert area is ordered into a proper rectangle.
        const double c[4] = {static_cast<double>(x1), static_cast<double>(y1), static_cast<double>(x2),
                             static_cast<double>(y2)};
        const RECT o = ordered(x1, y1, x2, y2);
        return masked(o,
                      [&] { return device_draw(o, [&] { return BatchGraphStretched(c, e.graph, transparency, 0); }); });
    }
    return masked(r, [&] { return SoftDrawGraphStretched(x1, y1, x2, y2, e.graph, transparency); });
}

int DrawGraphStretchedF(float x1, float y1, float x2, float y2, int graph, int transparency)
{
    const entry e = enter(graph, true);
    if (!e.draw)
        return e.result;
    // The rounded corners serve the software renderer and the mask and invert area; the device
    // path below keeps the floats.
    const int ix1 = FloatToInt(x1), iy1 = FloatToInt(y1), ix2 = FloatToInt(x2), iy2 = FloatToInt(y2);
    const RECT r{ix1, iy1, ix2, iy2};
    if (textured(e.graph)) {
        // the device takes the corners as they are, fractions and all
        const double c[4] = {x1, y1, x2, y2};
        const RECT o = ordered(ix1, iy1, ix2, iy2);
        return masked(o,
                      [&] { return device_draw(o, [&] { return BatchGraphStretched(c, e.graph, transparency, 0); }); });
    }
    return masked(r, [&] { return SoftDrawGraphStretched(ix1, iy1, ix2, iy2, e.graph, transparency); });
}

int DrawGraphOnQuadrangle(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                          int transparency)
{
    const entry e = enter(graph, true);
    if (!e.draw)
        return e.result;
    const float c[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
    // the bounding box, clamped to 0..0xFFFFFF
    float lo_x = x1, hi_x = x1, lo_y = y1, hi_y = y1;
    for (int i = 1; i < 4; ++i) {
        lo_x = std::min(lo_x, c[2 * i]);
        hi_x = std::max(hi_x, c[2 * i]);
        lo_y = std::min(lo_y, c[2 * i + 1]);
        hi_y = std::max(hi_y, c[2 * i + 1]);
    }
    // Each bound is clamped to 0..16777215 before conversion, so out-of-range floats never reach
    // FloatToInt; a corner at -50.5 gives 0.
    auto clamp = [](float v) { return FloatToInt(std::min(std::max(v, 0.0f), 16777215.0f)); };
    const RECT r{clamp(lo_x), clamp(lo_y), clamp(hi_x), clamp(hi_y)};
    if (textured(e.graph)) {
        // top-left, top-right, bottom-left, bottom-right
        const float q[8] = {x1, y1, x2, y2, x4, y4, x3, y3};
        // q swaps the caller's third and fourth corners for DrawGraphQuadrangle, while the
        // software path gets them in the caller's order.
        return masked(r, [&] { return device_draw(r, [&] { return DrawGraphQuadrangle(transparency, e.graph, q); }); });
    }
    return masked(r, [&] { return SoftDrawGraphQuadF(c, e.graph, transparency); });
}

int DrawGraphMirrored(int x, int y, int graph, int transparency)
{
    // Draws stretched from x + width back to x, swapping the x corners; an unknown graph gives -1
    // before any entry checks.
    const GRAPHREC* record = GetGraphRecord(graph);
    if (record == nullptr)
        return -1;
    return DrawGraphStretched(x + record->width, y, x, y + record->height, graph, transparency);
}

int DrawGraphPart(int x, int y, int sx, int sy, int width, int height, int graph, int transparency, int mirror)
{
    // Saves both forms of the clip area and narrows it to the part's box within the current area.
    // It then draws the whole graph shifted by -sx, -sy so only the part shows: x 100, sx 32,
    // width 16 clips to 100..116 and draws at 68, putting graph columns 32..48 there.
    const RECT kept = draw_state.area;
    float kept_f[4];
    std::copy(std::begin(draw_state.area_f), std::end(draw_state.area_f), kept_f);
    RECT narrowed{x, y, x + width, y + height};
    ClipRectToRect(&narrowed, &kept);
    draw_state.area = narrowed;
    draw_state.area_f[0] = static_cast<float>(narrowed.left);
    draw_state.area_f[1] = static_cast<float>(narrowed.top);
    draw_state.area_f[2] = static_cast<float>(narrowed.right);
    draw_state.area_f[3] = static_cast<float>(narrowed.bottom);
    int result;
    if (mirror == 0) {
        result = DrawGraphAt(x - sx, y - sy, graph, transparency);
    } else {
        const GRAPHREC* record = GetGraphRecord(graph);
        // The flipped graph starts at x + sx + width - graph width, so source columns sx..sx+width
        // land reversed in x..x+width. For example, graph width 64, sx 8, width 16 and x 100 give
        // a start of 60, with column 8 at 116 and column 24 at 100.
        result =
            record == nullptr ? -1 : DrawGraphMirrored(x + sx + width - record->width, y - sy, graph, transparency);
    }
    // Both forms of the area are put back on every path, including the -1 for an unknown graph.
    draw_state.area = kept;
    std::copy(std::begin(kept_f), std::end(kept_f), draw_state.area_f);
    return result;
}

int DrawRectGraphToRect(float left, float top, float right, float bottom, int sx, int sy, int width, int height,
                        int graph, int transparency)
{
    // Draws through a graph derived from the source rectangle and deleted right after; a derive
    // that gives 0 or below, like the draw's own result, yields 0.
    const int part = DeriveGraph(sx, sy, width, height, graph);
    if (part <= 0)
        return 0;
    DrawGraphStretchedF(left, top, right, bottom, part, transparency);
    DeleteGraphHandle(part);
    return 0;
}

int DrawPrimitiveVertices(const PRIMVERTEX* vertices, int count, int type, int graph, int transparency, int uv_flag)
{
    if (draw_state.locked != 0 || draw_state.area_empty != 0)
        return 0;
    // the device gets count vertices and the type as they are: refuse what it cannot draw
    if (on_device() && (vertices == nullptr || count < 1 || type < 1 || type > 6))
        return -1;
    GRAPHREC* record = nullptr;
    // -5 is the one graph value that skips the lookup, so the vertices go to the device
    // untextured, as from DrawThickLine.
    if (graph != -5) {
        record = GetGraphRecord(graph);
        if (record == nullptr || record->body == nullptr)
            return -1;
    }
    wait_while_inactive();
    if (record != nullptr && record->movie != -1)
        UpdateMovieFrame(record->movie, 0);
    // the software renderer draws no caller-built vertices, nor does a graph
    // left without textures
    if (!on_device() || (record != nullptr && (!textured(record) || !has_pixels(*record->body))))
        return 0;
    // one draw tile on a texture of the graph's own size needs no mapping
    if (record != nullptr && record->draw.count == 1 && record->draw.tiles[0].tile != nullptr &&
        record->draw.tiles[0].tile->texture_width == record->width &&
        record->draw.tiles[0].tile->texture_height == record->height)
        uv_flag = 0;
    // Reached only on the device, where the check above already refused a null array or a count
    // below 1, so vertices[0] exists.
    float lo_x = vertices[0].x, hi_x = lo_x, lo_y = vertices[0].y, hi_y = lo_y;
    for (int i = 1; i < count; ++i) {
        lo_x = std::min(lo_x, vertices[i].x);
        hi_x = std::max(hi_x, vertices[i].x);
        lo_y = std::min(lo_y, vertices[i].y);
        hi_y = std::max(hi_y, vertices[i].y);
    }
    // Clamped to ±16777215, then widened by one pixel on each side so edge pixels fall inside the
    // mask and invert area: converted bounds of 10 and 21 give 9..22.
    auto whole = [](float v) { return FloatToInt(std::min(std::max(v, -16777215.0f), 16777215.0f)); };
    const RECT r{whole(lo_x) - 1, whole(lo_y) - 1, whole(hi_x) + 1, whole(hi_y) + 1};
    return masked(r, [&] {
        return device_draw(r,
                           [&] { return DeviceDrawPrimitives(vertices, count, type, transparency, uv_flag, record); });
    });
}

// The device and software box get the corners as given; only the mask and invert area is ordered.
int DrawFilledBox(int x1, int y1, int x2, int y2, std::uint32_t colour)
{
    const entry e = enter(-1, false);
    if (!e.draw)
        return e.result;
    const RECT r = ordered(x1, y1, x2, y2);
    if (on_device())
        return masked(r, [&] { return device_draw(r, [&] { return DeviceFillBox(x1, y1, x2, y2, colour); }); });
    return masked(r, [&] { return SoftFillBox(x1, y1, x2, y2, colour); });
}

int DrawOutlineBox(int x1, int y1, int x2, int y2, std::uint32_t colour)
{
    const entry e = enter(-1, false);
    if (!e.draw)
        return e.result;
    const RECT r = ordered(x1, y1, x2, y2);
    if (on_device())
        return masked(r, [&] { return device_draw(r, [&] { return DeviceDrawOutlineBox(x1, y1, x2, y2, colour); }); });
    return masked(r, [&] { return SoftDrawOutlineBox(x1, y1, x2, y2, colour); });
}

int DrawRectangle(int x1, int y1, int x2, int y2, std::uint32_t colour, int fill)
{
    return fill != 0 ? DrawFilledBox(x1, y1, x2, y2, colour) : DrawOutlineBox(x1, y1, x2, y2, colour);
}

int DrawLineSegment(int x1, int y1, int x2, int y2, std::uint32_t colour, int thickness)
{
    // A thickness above 1 goes to DrawThickLine, which does its own entry work; 1 or less draws
    // the one-pixel line here.
    if (thickness > 1)
        return DrawThickLine(x1, y1, x2, y2, colour, thickness);
    const entry e = enter(-1, false);
    if (!e.draw)
        return e.result;
    RECT r = ordered(x1, y1, x2, y2);
    // the end pixel's column and row are in; a corner at the largest int stays there
    r.right += r.right < INT_MAX ? 1 : 0;
    r.bottom += r.bottom < INT_MAX ? 1 : 0;
    if (on_device())
        return masked(r, [&] { return device_draw(r, [&] { return DeviceDrawLine(x1, y1, x2, y2, colour); }); });
    return masked(r, [&] {
        // Draws straight into the target image's paint surface and always reports 0.
        DrawMemImgLine(media::gfx::soft_paint(draw_state.target_image), x1, y1, x2, y2, colour);
        return 0;
    });
}

int DrawThickLine(int x1, int y1, int x2, int y2, std::uint32_t colour, int thickness)
{
    std::int32_t corners[8];
    // a point has no direction to widen across: nothing to draw
    if (!media::gfx::thick_line_corners(x1, y1, x2, y2, thickness, corners))
        return 0;
    // The quad is rebuilt from floats rather than the rounded corners and sent as a strip (type 5)
    // with graph -5, so DrawPrimitiveVertices does the lock, mask and invert work. The colour is
    // unpacked and given alpha 255.
    if (on_device()) {
        // the corners as floats, a strip of two triangles in the line's colour
        const float dx = static_cast<float>(x2) - static_cast<float>(x1);
        const float dy = static_cast<float>(y2) - static_cast<float>(y1);
        // The length cannot be 0 here, because thick_line_corners returned true.
        const float scale = static_cast<float>(thickness) * 0.5f / std::sqrt(dx * dx + dy * dy);
        const float nx = dy * scale, ny = -dx * scale;
        int r = 0, g = 0, b = 0;
        UnpackScreenColor(colour, &r, &g, &b);
        const std::uint32_t c = 0xFF000000u | static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
                                static_cast<std::uint32_t>(b);
        const float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);
        const float fx2 = static_cast<float>(x2), fy2 = static_cast<float>(y2);
        const PRIMVERTEX v[4] = {{fx1 + nx, fy1 + ny, 0, 0, c},
                                 {fx2 + nx, fy2 + ny, 0, 0, c},
                                 {fx1 - nx, fy1 - ny, 0, 0, c},
                                 {fx2 - nx, fy2 - ny, 0, 0, c}};
        return DrawPrimitiveVertices(v, 4, 5, -5, 0, 0);
    }
    const entry e = enter(-1, false);
    if (!e.draw)
        return e.result;
    // The box starts at the first corner, and each further corner widens it. Right and bottom take
    // that corner plus one, held at INT_MAX, so the last pixel column and row fall inside.
    RECT r{corners[0], corners[1], corners[0], corners[1]};
    for (int i = 1; i < 4; ++i) {
        r.left = std::min(r.left, corners[2 * i]);
        r.right = std::max(r.right, corners[2 * i] < INT_MAX ? corners[2 * i] + 1 : INT_MAX);
        r.top = std::min(r.top, corners[2 * i + 1]);
        r.bottom = std::max(r.bottom, corners[2 * i + 1] < INT_MAX ? corners[2 * i + 1] + 1 : INT_MAX);
    }
    return masked(r, [&] { return SoftDrawQuadrangle(corners, colour, 1); });
}

// Points drawing at a graph's image or the screen's, switches the device's render target, resets
// the clip area and rebuilds the 2D matrices and default camera. Gives -1 before graphics start,
// for a graph that is not drawable, and for a handle that names no graph and is not -2 to -5.
int SelectDrawTarget(int target)
{
    if (media::gfx::graphics.started == 0)
        return -1;
    wait_while_inactive();
    // The mask setting is read before the switch and turned off for it; on success it is set back
    // to this value at the end.
    const int mask_wanted = GetMaskEnabled();
    GRAPHREC* graph = GetGraphRecord(target);
    if (graph != nullptr && (graph->body == nullptr || graph->body->drawable == 0))
        return -1;
    SetMaskEnabled(0);
    if (graph == nullptr && target != -2 && target != -3 && target != -4 && target != -5)
        return -1;
    draw_state.target_image = graph != nullptr ? &graph->image : &media::gfx::graphics.screen_image;
    // Pending batched vertices are flushed and the scene ended before the target changes, so they
    // land on the old target; the texture blend is marked for setting again.
    if (on_device() && media::gfx::graphics.device != 0) {
        FlushVertexBatch();
        EndD3DScene();
        media::gfx::mark_texture_blend_dirty();
        // a graph's first texture surface, else the screen's
        const media::gfx::GRAPHICSSTATE& g = media::gfx::graphics;
        const TEXTILE* tile = graph != nullptr && graph->body->uses_textures != 0 && graph->draw.count > 0
                                  ? graph->draw.tiles[0].tile
                                  : nullptr;
        // A graph without a texture surface, and every screen target, falls back to the sub back
        // buffer when one exists, else the back buffer.
        if (tile != nullptr && tile->surface != platform::device::resource::none)
            SetDeviceRenderTarget(tile->surface);
        else
            SetDeviceRenderTarget(g.sub_back_buffer != platform::device::resource::none ? g.sub_back_buffer
                                                                                        : g.back_buffer);
    }
    draw_state.target = target;
    // Only -4 starts FrontScreenTimerProc, on the main window with a 32 ms interval.
    if (target == -4)
        SetTimer(media::core::window_state.main_window, FRONT_SCREEN_TIMER, 32, FrontScreenTimerProc);

    // -3 and -5 take the screen's size, as -2: in the emulation the 320 x 240
    // its flip shows
    int width = 0, height = 0;
    if (graph != nullptr)
        QueryGraphSize(target, &width, &height);
    else
        media::gfx::screen_draw_size(&width, &height);
    // A change of size resets the clip area to the whole target, while the same size puts back
    // requested_area.
    if (width != draw_state.target_width || height != draw_state.target_height) {
        draw_state.target_width = width;
        draw_state.target_height = height;
        SetDrawClipArea(0, 0, width, height);
    } else {
        SetDrawClipArea(draw_state.requested_area[0], draw_state.requested_area[1], draw_state.requested_area[2],
                        draw_state.requested_area[3]);
    }

    MATRIX44 m;
    BuildIdentityMatrix(&m);
    SetWorldMatrix(&m);
    BuildViewportMatrix(&m, width / 2.0f, height / 2.0f, static_cast<float>(width), static_cast<float>(height));
    SetScreenTransformMatrix(&m);
    InvertMatrix(&draw_state.viewport_inverse, &m);
    // the default camera sees the target's pixels at depth 0
    const float d = static_cast<float>(height / 2) / 0.57735026f;
    const VECTOR3F eye{width / 2.0f, height / 2.0f, -d};
    const VECTOR3F at{width / 2.0f, height / 2.0f, -d + 1.0f};
    const VECTOR3F up{0.0f, 1.0f, 0.0f};
    BuildLookAtMatrix(&m, &eye, &at, &up);
    SetViewMatrix(&m);
    SetCameraFieldOfView(1.0471976f);
    // The near plane sits at a tenth of d and the far plane 20000 beyond the depth-0 plane, so d
    // 415.7 gives 41.6 and 20415.7.
    SetCameraNearFar(d * 0.1f, d + 20000.0f);

    SetMaskEnabled(mask_wanted);
    return 0;
}
