// The device road's graph writers: each draw tile of a graph becomes two
// textured triangles in the vertex batch (kind 1, or kind 2 with the blend
// graph's coordinates), clipped corner by corner to the draw area; free
// quadrangles go through a vertex grid unless they are parallelograms.
#include "media/graphics/graph_batch.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "media/core/window_services.hpp"
#include "media/graphics/batch.hpp"
#include "media/graphics/draw_prepare.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/render_state_cache.hpp"

using media::gfx::batch;
using media::gfx::draw_state;
using media::gfx::graphics;
using media::gfx::pending_blend;

namespace {

namespace dev = platform::device;

constexpr std::uint32_t kind1_fvf = dev::fvf_xyzrhw | dev::fvf_diffuse | dev::fvf_tex1;

// A tile corner on its way into the batch: position, the graph's texture
// coordinates and the blend graph's.
struct corner {
    double x, y, u, v, bu, bv;
};

// The graph's first texture, or none for a graph without tiles.
dev::resource first_texture(const GRAPHREC* graph)
{
    return graph->draw.count > 0 && graph->draw.tiles[0].tile != nullptr ? graph->draw.tiles[0].tile->texture
                                                                         : dev::resource::none;
}

// The pending blend texture made the blend graph's again: caller vertices
// take it away, and a deleted blend graph leaves none.
void take_blend_texture()
{
    const GRAPHREC* blend = draw_state.blend_graph != -1 ? GetGraphRecord(draw_state.blend_graph) : nullptr;
    const TEXTILE* tile =
        blend != nullptr && blend->body != nullptr && blend->body->uses_textures != 0 && blend->draw.count > 0
            ? blend->draw.tiles[0].tile
            : nullptr;
    if (tile == nullptr)
        SetPendingBlendTexture(-1, dev::resource::none, -1);
    else
        SetPendingBlendTexture(draw_state.blend_range, tile->texture, draw_state.blend_border);
}

// Opens the scene and prepares the states of a draw of the graph.
void prepare(GRAPHREC* graph, int flags)
{
    BeginD3DScene();
    take_blend_texture();
    PrepareDrawStates(graph->body, first_texture(graph), flags);
}

// The tile's texture made pending, and the set-up run when anything changed.
void take_tile_texture(const DRAWTILE& tile)
{
    const dev::resource t = tile.tile != nullptr ? tile.tile->texture : dev::resource::none;
    if (t != pending_blend.texture)
        SetPendingTexture(t);
    if (pending_blend.state_dirty != 0 || pending_blend.texture_dirty != 0)
        ApplyTextureBlendState(0, nullptr, 0);
}

// The blend graph's coordinates of a point of the graph.
void blend_coordinates(double gx, double gy, corner& c)
{
    c.bu = (draw_state.blend_offset_x + gx) * batch.blend_inv_width;
    c.bv = (draw_state.blend_offset_y + gy) * batch.blend_inv_height;
}

// One vertex of the current kind (1 or 2; z and rhw as the slot holds them
// but z, which takes the draw depth).
void put_vertex(unsigned char* at, const corner& c)
{
    const float xyz[3] = {static_cast<float>(c.x), static_cast<float>(c.y), draw_state.draw_depth};
    std::memcpy(at, xyz, sizeof xyz);
    std::memcpy(at + 16, &batch.diffuse, 4);
    if (batch.kind == 2) {
        const float uv[4] = {static_cast<float>(c.bu), static_cast<float>(c.bv), static_cast<float>(c.u),
                             static_cast<float>(c.v)};
        std::memcpy(at + 24, uv, sizeof uv);
    } else {
        const float uv[2] = {static_cast<float>(c.u), static_cast<float>(c.v)};
        std::memcpy(at + 20, uv, sizeof uv);
    }
}

// Six vertices of top-left, top-right, bottom-left, bottom-right: the
// triangles (TL, TR, BL) and (BR, BL, TR). -1 when the batch cannot take them.
int put_quad(const corner c[4])
{
    if (batch.kind != 1 && batch.kind != 2)
        return 0;  // the set-up found nothing to texture: nothing to write
    unsigned char* at = media::gfx::batch_append(dev::triangle_list, 6);
    if (at == nullptr)
        return -1;
    static constexpr int order[6] = {0, 1, 2, 3, 2, 1};
    const int stride = media::gfx::batch_stride[batch.kind];
    for (int i = 0; i < 6; ++i)
        put_vertex(at + i * stride, c[order[i]]);
    return 0;
}

// Each corner moved into the draw area on its own; its texture and blend
// coordinates move with it by the tile's own rate along that axis.
void clip_corners(corner c[4])
{
    const double left = draw_state.area_f[0], top = draw_state.area_f[1], right = draw_state.area_f[2],
                 bottom = draw_state.area_f[3];
    // rates along the rows (top-left to top-right) and columns (top-left to bottom-left)
    const double dx = c[1].x - c[0].x, dy = c[2].y - c[0].y;
    const double du = dx != 0 ? (c[1].u - c[0].u) / dx : 0, dbu = dx != 0 ? (c[1].bu - c[0].bu) / dx : 0;
    const double dv = dy != 0 ? (c[2].v - c[0].v) / dy : 0, dbv = dy != 0 ? (c[2].bv - c[0].bv) / dy : 0;
    for (int i = 0; i < 4; ++i) {
        const double x = std::clamp(c[i].x, left, right), y = std::clamp(c[i].y, top, bottom);
        c[i].u += (x - c[i].x) * du;
        c[i].bu += (x - c[i].x) * dbu;
        c[i].v += (y - c[i].y) * dv;
        c[i].bv += (y - c[i].y) * dbv;
        c[i].x = x;
        c[i].y = y;
    }
}

// The tiles of an axis-aligned placement: graph point (gx, gy) lands at
// (x0 + gx x sx, y0 + gy x sy). clip: corners are cut to the draw area.
int batch_tiles(GRAPHREC* graph, double x0, double y0, double sx, double sy, bool clip)
{
    const double left = draw_state.area_f[0], top = draw_state.area_f[1], right = draw_state.area_f[2],
                 bottom = draw_state.area_f[3];
    for (int i = 0; i < graph->draw.count; ++i) {
        const DRAWTILE& t = graph->draw.tiles[i];
        corner c[4];
        for (int k = 0; k < 4; ++k) {
            const double gx = t.corners[k][0], gy = t.corners[k][1];
            c[k] = corner{x0 + gx * sx, y0 + gy * sy, t.corners[k][2], t.corners[k][3], 0, 0};
            blend_coordinates(gx, gy, c[k]);
        }
        if (clip) {
            // a tile wholly outside the area adds nothing
            const double lo_x = std::min(c[0].x, c[3].x), hi_x = std::max(c[0].x, c[3].x);
            const double lo_y = std::min(c[0].y, c[3].y), hi_y = std::max(c[0].y, c[3].y);
            if (hi_x <= left || lo_x >= right || hi_y <= top || lo_y >= bottom)
                continue;
            clip_corners(c);
        }
        take_tile_texture(t);
        if (put_quad(c) < 0)
            return -1;
    }
    return 0;
}

// Where the graph's rectangle lies against the draw area.
enum class placement { inside, overlapping, outside };
placement place(double l, double t, double r, double b)
{
    const float* a = draw_state.area_f;
    if (l >= a[0] && t >= a[1] && r <= a[2] && b <= a[3])
        return placement::inside;
    if (l >= a[2] || t >= a[3] || r <= a[0] || b <= a[1])
        return placement::outside;
    return placement::overlapping;
}

bool finite(const double* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// The point at fractions (s, t) of the quadrangle TL, TR, BL, BR.
void bilinear(const float q[8], double s, double t, double& x, double& y)
{
    const double top_x = q[0] + (q[2] - q[0]) * s, top_y = q[1] + (q[3] - q[1]) * s;
    const double bottom_x = q[4] + (q[6] - q[4]) * s, bottom_y = q[5] + (q[7] - q[5]) * s;
    x = top_x + (bottom_x - top_x) * t;
    y = top_y + (bottom_y - top_y) * t;
}

// Whether the pending draws may reach the device now (as the flush decides).
bool may_draw()
{
    if (IsQuitRequested() != 0)
        return false;
    BeginD3DScene();
    return pending_blend.draw_nothing == 0;
}

}  // namespace

int BatchGraphQuads(GRAPHREC* graph, int x, int y, int transparency, int second)
{
    if (graphics.device == 0)
        return -1;
    prepare(graph, transparency | (second != 0 ? drawflag_smooth : 0));
    const double l = x, t = y, r = static_cast<double>(x) + graph->width, b = static_cast<double>(y) + graph->height;
    const placement p = place(l, t, r, b);
    if (p == placement::outside)
        return 0;
    return batch_tiles(graph, l - 0.5, t - 0.5, 1.0, 1.0, p == placement::overlapping);
}

int BatchGraphStretched(const double corners[4], GRAPHREC* graph, int transparency, int smooth)
{
    if (graphics.device == 0)
        return -1;
    if (!finite(corners, 4))
        return 0;
    const double x1 = corners[0], y1 = corners[1], x2 = corners[2], y2 = corners[3];
    if (x1 == x2 || y1 == y2)
        return -1;
    prepare(graph, transparency | (smooth != 0 && draw_state.texture_filter != 1 ? drawflag_smooth : 0));
    const placement p = place(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    if (p == placement::outside)
        return 0;
    return batch_tiles(graph, x1 - 0.5, y1 - 0.5, (x2 - x1) / graph->width, (y2 - y1) / graph->height,
                       p == placement::overlapping);
}

int DrawGraphQuadrangle(int flags, GRAPHREC* graph, const float corners[8])
{
    if (graphics.device == 0)
        return -1;
    double check[8];
    std::copy(corners, corners + 8, check);
    if (!finite(check, 8))
        return 0;
    if (draw_state.blend_graph != -1) {
        int c[8];
        for (int i = 0; i < 8; ++i)
            c[i] = static_cast<int>(std::clamp(check[i], -2147483648.0, 2147483647.0));
        return DrawGraphQuadrangleBlended(c, graph, flags);
    }
    prepare(graph, flags);
    if (graph->draw.count == 1)
        return DrawTileQuadrangle(corners, graph->draw.tiles[0]);
    const double w = graph->width, h = graph->height;
    for (int i = 0; i < graph->draw.count; ++i) {
        const DRAWTILE& t = graph->draw.tiles[i];
        const double s[2] = {t.x / w, (t.x + t.width) / w}, v[2] = {t.y / h, (t.y + t.height) / h};
        float q[8];
        for (int k = 0; k < 4; ++k) {
            double x, y;
            bilinear(corners, s[k & 1], v[k >> 1], x, y);
            q[2 * k] = static_cast<float>(x);
            q[2 * k + 1] = static_cast<float>(y);
        }
        if (DrawTileQuadrangle(q, t) < 0)
            return -1;
    }
    return 0;
}

int DrawTileQuadrangle(const float q[8], const DRAWTILE& tile)
{
    if (graphics.device == 0)
        return -1;
    take_tile_texture(tile);
    // both pairs of opposite edges equal within a pixel: two triangles do
    const auto near = [](double a, double b) { return std::fabs(a - b) <= 1.0; };
    const bool parallelogram = near(q[2] - q[0], q[6] - q[4]) && near(q[3] - q[1], q[7] - q[5]) &&
                               near(q[4] - q[0], q[6] - q[2]) && near(q[5] - q[1], q[7] - q[3]);
    if (parallelogram || batch.kind != 1) {
        corner c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = corner{q[2 * k], q[2 * k + 1], tile.corners[k][2], tile.corners[k][3], 0, 0};
        return put_quad(c);
    }
    constexpr int n = 8;
    struct grid_vertex {
        float x, y, z, rhw;
        std::uint32_t colour;
        float u, v;
    };
    static_assert(sizeof(grid_vertex) == 28, "the kind-1 stride");
    grid_vertex grid[n * n];
    const float uv[8] = {tile.corners[0][2], tile.corners[0][3], tile.corners[1][2], tile.corners[1][3],
                         tile.corners[2][2], tile.corners[2][3], tile.corners[3][2], tile.corners[3][3]};
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col) {
            const double s = static_cast<double>(col) / (n - 1), t = static_cast<double>(row) / (n - 1);
            double x, y, u, v;
            bilinear(q, s, t, x, y);
            bilinear(uv, s, t, u, v);
            grid[row * n + col] = grid_vertex{static_cast<float>(x), static_cast<float>(y), draw_state.draw_depth, 1.0f,
                                              batch.diffuse,         static_cast<float>(u), static_cast<float>(v)};
        }
    return DrawIndexedGrid(n, grid, n);
}

int DrawIndexedGrid(int columns, const void* vertices, int rows)
{
    if (graphics.device == 0)
        return -1;
    if (columns < 2 || rows < 2 || vertices == nullptr || static_cast<long>(columns) * rows > 65536)
        return -1;
    // what is pending goes first, so the grid lands above it
    FlushVertexBatch();
    if (!may_draw())
        return 0;
    SetDeviceFVF(kind1_fvf);
    const int total = columns * rows;
    std::vector<std::uint16_t> indices;
    const auto draw = [&] {
        if (indices.size() >= 3)
            dev::draw_indexed_primitive_up(dev::triangle_strip, 0, total, static_cast<int>(indices.size()) - 2,
                                           indices.data(), dev::INDEX16, vertices, media::gfx::batch_stride[1]);
        indices.clear();
    };
    for (int r = 0; r + 1 < rows; ++r) {
        // one strip a row pair, lower row then upper row; a strip after
        // another repeats the last index and its own first, so the triangles
        // between them have no area
        const std::size_t strip = static_cast<std::size_t>(columns) * 2;
        if (!indices.empty() && indices.size() + 2 + strip > 1000)
            draw();
        const auto lower = static_cast<std::uint16_t>((r + 1) * columns),
                   upper = static_cast<std::uint16_t>(r * columns);
        if (!indices.empty()) {
            indices.push_back(indices.back());
            indices.push_back(lower);
        }
        for (int c = 0; c < columns; ++c) {
            indices.push_back(static_cast<std::uint16_t>(lower + c));
            indices.push_back(static_cast<std::uint16_t>(upper + c));
        }
    }
    draw();
    return 0;
}

int DrawGraphQuadrangleBlended(const int q[8], GRAPHREC* graph, int flags)
{
    if (graphics.device == 0)
        return -1;
    // an axis-aligned rectangle: top-left and bottom-right say it all
    if (q[1] == q[3] && q[5] == q[7] && q[0] == q[4] && q[2] == q[6]) {
        const double c[4] = {static_cast<double>(q[0]), static_cast<double>(q[1]), static_cast<double>(q[6]),
                             static_cast<double>(q[7])};
        return BatchGraphStretched(c, graph, flags & drawflag_transparent, (flags & drawflag_smooth) != 0 ? 1 : 0);
    }
    float f[8];
    for (int i = 0; i < 8; ++i)
        f[i] = static_cast<float>(q[i]);
    if (draw_state.blend_graph == -1)
        return DrawGraphQuadrangle(flags, graph, f);
    prepare(graph, flags);
    const double w = graph->width, h = graph->height;
    for (int i = 0; i < graph->draw.count; ++i) {
        const DRAWTILE& t = graph->draw.tiles[i];
        corner c[4];
        for (int k = 0; k < 4; ++k) {
            const double gx = t.corners[k][0], gy = t.corners[k][1];
            double x, y;
            if (t.corner_flags[k] != 0) {
                // the graph's upper-left triangle: top-left, top-right, bottom-left
                x = q[0] + (q[2] - q[0]) * gx / w + (q[4] - q[0]) * gy / h;
                y = q[1] + (q[3] - q[1]) * gx / w + (q[5] - q[1]) * gy / h;
            } else {
                // the lower-right one: bottom-right, bottom-left, top-right
                x = q[6] + (q[4] - q[6]) * (w - gx) / w + (q[2] - q[6]) * (h - gy) / h;
                y = q[7] + (q[5] - q[7]) * (w - gx) / w + (q[3] - q[7]) * (h - gy) / h;
            }
            c[k] = corner{x, y, t.corners[k][2], t.corners[k][3], 0, 0};
            blend_coordinates(gx, gy, c[k]);
        }
        take_tile_texture(t);
        if (put_quad(c) < 0)
            return -1;
    }
    return 0;
}
