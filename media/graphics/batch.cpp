// The vertex batch of the device road: the appending rule, the flush that
// draws what is pending in one call, and the scene around the draws.
#include "media/graphics/batch.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "media/core/math.hpp"
#include "media/core/window_services.hpp"
#include "media/graphics/draw_prepare.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/render_state_cache.hpp"

using media::gfx::batch;
using media::gfx::graphics;

namespace {

namespace dev = platform::device;

constexpr std::uint32_t kind_fvf[media::gfx::batch_kinds] = {
    dev::fvf_xyzrhw | dev::fvf_diffuse,
    dev::fvf_xyzrhw | dev::fvf_diffuse | dev::fvf_tex1,
    dev::fvf_xyzrhw | dev::fvf_diffuse | dev::fvf_specular | dev::fvf_tex2,
    dev::fvf_xyz | dev::fvf_diffuse | dev::fvf_tex1,
};

// The flush's pending 3D triangles, drawn with the world
// transform at identity (their vertices are in world space already).
void draw_triangles3d()
{
    const int n = batch.triangles3d;
    batch.triangles3d = 0;
    batch.triangles3d_at = 0;
    if (n < 3)
        return;
    SetDeviceFVF(kind_fvf[3]);
    MATRIX44 identity;
    BuildIdentityMatrix(&identity);
    SetDeviceWorldMatrix(identity);
    dev::draw_primitive_up(dev::triangle_list, n / 3, batch.kind3, media::gfx::batch_stride[3]);
    SetDeviceWorldMatrix(media::gfx::draw_state.world);
}

// The flush's pending 2D vertices of the current kind.
void draw_pending()
{
    const int n = batch.count;
    batch.count = 0;
    batch.write_at = 0;
    const int primitives = media::gfx::primitive_count(batch.type, n);
    if (primitives <= 0)
        return;
    SetDeviceFVF(kind_fvf[batch.kind]);
    dev::draw_primitive_up(static_cast<dev::primitive>(batch.type), primitives, media::gfx::batch_buffer(batch.kind),
                           media::gfx::batch_stride[batch.kind]);
}

// Whether the pending vertices are drawn at all: not while a quit is
// pending, nor when the blend set-up forbids it. Opens the scene.
bool may_draw()
{
    if (IsQuitRequested() != 0)
        return false;
    BeginD3DScene();
    return media::gfx::pending_blend.draw_nothing == 0;
}

}  // namespace

namespace media::gfx {

unsigned char* batch_buffer(int kind)
{
    switch (kind) {
    case 0: return batch.kind0;
    case 1: return batch.kind1;
    case 2: return batch.kind2;
    default: return batch.kind3;
    }
}

int primitive_count(int type, int n)
{
    switch (type) {
    case dev::point_list: return n;
    case dev::line_list: return n / 2;
    case dev::line_strip: return n - 1;
    case dev::triangle_list: return n / 3;
    case dev::triangle_strip:
    case dev::triangle_fan: return n - 2;
    default: return 0;
    }
}

void prepare_batch_buffers()
{
    const float z_rhw[2] = {0.0f, 1.0f};
    for (int kind = 0; kind < 3; ++kind) {
        unsigned char* p = batch_buffer(kind);
        for (int i = 0; i < batch_capacity[kind]; ++i, p += batch_stride[kind]) {
            std::memcpy(p + 8, z_rhw, sizeof z_rhw);
            if (kind == 2) {
                const std::uint32_t white = 0xFFFFFFFFu;
                std::memcpy(p + 20, &white, 4);
            }
        }
    }
}

unsigned char* batch_append(int type, int count)
{
    if (graphics.device == 0 || count < 1 || count > batch_capacity[batch.kind])
        return nullptr;
    if (batch.triangles3d > 0) {
        if (may_draw())
            draw_triangles3d();
        batch.triangles3d = batch.triangles3d_at = 0;
    }
    const int capacity = batch_capacity[batch.kind];
    // a line fits up to the last slot; a quad leaves one free, as it always has
    const bool room = count <= 2 ? batch.count + count <= capacity : batch.count + count < capacity;
    if (batch.count > 0 && (batch.type != type || !room)) {
        if (may_draw())
            draw_pending();
        batch.count = batch.write_at = 0;
    }
    batch.type = type;
    unsigned char* at = batch_buffer(batch.kind) + batch.write_at;
    batch.count += count;
    batch.write_at += count * batch_stride[batch.kind];
    return at;
}

unsigned char* batch_append_triangles3d(int count)
{
    if (graphics.device == 0 || count < 1 || count > batch_capacity[3])
        return nullptr;
    if (batch.triangles3d + count > batch_capacity[3]) {
        if (may_draw())
            draw_triangles3d();
        batch.triangles3d = batch.triangles3d_at = 0;
    }
    unsigned char* at = batch.kind3 + batch.triangles3d_at;
    batch.triangles3d += count;
    batch.triangles3d_at += count * batch_stride[3];
    return at;
}

}  // namespace media::gfx

int BeginD3DScene()
{
    if (graphics.device == 0 || batch.scene_open != 0)
        return 0;
    dev::begin_scene();
    batch.scene_open = 1;
    batch.last_format = nullptr;
    batch.last_texture = dev::resource::none;
    batch.last_flags = 0;
    return 0;
}

int EndD3DScene()
{
    if (graphics.d3d == 0 || batch.scene_open == 0)
        return 0;
    if (graphics.device != 0)
        dev::end_scene();
    batch.scene_open = 0;
    return 0;
}

int FlushVertexBatch()
{
    if (graphics.device == 0)
        return -1;
    if ((batch.count > 0 || batch.triangles3d > 0) && may_draw()) {
        if (batch.triangles3d > 0)
            draw_triangles3d();
        if (batch.count > 0)
            draw_pending();
    }
    batch.count = batch.triangles3d = 0;
    batch.write_at = batch.triangles3d_at = 0;
    return 0;
}

namespace {

// The box and line colour: the screen value's channels scaled by the batch
// colour's, its alpha.
std::uint32_t batch_colour(std::uint32_t screen)
{
    int r = 0, g = 0, b = 0;
    UnpackScreenColor(screen, &r, &g, &b);
    const std::uint32_t d = batch.diffuse;
    const auto scale = [](std::uint32_t channel, int value) {
        return channel * static_cast<std::uint32_t>(value) / 255u;
    };
    return (d & 0xFF000000u) | scale(d >> 16 & 0xFF, r) << 16 | scale(d >> 8 & 0xFF, g) << 8 | scale(d & 0xFF, b);
}

void put_vertex(unsigned char* at, float x, float y, std::uint32_t colour)
{
    const float xyz[3] = {x, y, media::gfx::draw_state.draw_depth};
    std::memcpy(at, xyz, sizeof xyz);
    std::memcpy(at + 16, &colour, 4);
}

// Two triangles of a rectangle: (top-left, top-right, bottom-left) and
// (bottom-right, bottom-left, top-right).
void put_quad(unsigned char* at, float l, float t, float r, float b, std::uint32_t colour)
{
    const float corners[6][2] = {{l, t}, {r, t}, {l, b}, {r, b}, {l, b}, {r, t}};
    for (int i = 0; i < 6; ++i)
        put_vertex(at + i * media::gfx::batch_stride[0], corners[i][0], corners[i][1], colour);
}

// The box put in order and clipped to the draw area; false when nothing is left.
bool clipped_box(const RECT& box, RECT& out)
{
    out = RECT{std::min(box.left, box.right), std::min(box.top, box.bottom), std::max(box.left, box.right),
               std::max(box.top, box.bottom)};
    ClipRectToRect(&out, &media::gfx::draw_state.area);
    return out.right > out.left && out.bottom > out.top;
}

void prepare_untextured()
{
    PrepareDrawStates(nullptr, dev::resource::none, drawflag_diffuse);
}

}  // namespace

int BatchFilledBox(const RECT& box, std::uint32_t colour)
{
    if (graphics.device == 0)
        return -1;
    RECT r;
    if (!clipped_box(box, r))
        return 0;
    prepare_untextured();
    unsigned char* at = media::gfx::batch_append(dev::triangle_list, 6);
    if (at == nullptr)
        return -1;
    put_quad(at, static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
             static_cast<float>(r.bottom), batch_colour(colour));
    return 0;
}

int BatchOutlineBox(const RECT& box, std::uint32_t colour)
{
    if (graphics.device == 0)
        return -1;
    RECT r;
    if (!clipped_box(box, r))
        return 0;
    prepare_untextured();
    // room for all 24 vertices, so the four strips never run past the buffer
    unsigned char* at = media::gfx::batch_append(dev::triangle_list, 24);
    if (at == nullptr)
        return -1;
    const std::uint32_t c = batch_colour(colour);
    const float l = static_cast<float>(r.left), t = static_cast<float>(r.top), rr = static_cast<float>(r.right),
                b = static_cast<float>(r.bottom);
    // top and bottom rows whole; the side columns between them (empty for boxes of one or two rows)
    const float inner_t = std::min(t + 1.0f, b), inner_b = std::max(b - 1.0f, inner_t);
    const int stride6 = 6 * media::gfx::batch_stride[0];
    put_quad(at, l, t, rr, t + 1.0f, c);
    put_quad(at + stride6, l, std::max(b - 1.0f, t + 1.0f), rr, b, c);
    put_quad(at + 2 * stride6, l, inner_t, std::min(l + 1.0f, rr), inner_b, c);
    put_quad(at + 3 * stride6, std::max(rr - 1.0f, l + 1.0f), inner_t, rr, inner_b, c);
    return 0;
}

int BatchLine(int x1, int y1, int x2, int y2, std::uint32_t colour)
{
    if (graphics.device == 0)
        return -1;
    if (x1 == x2 && y1 == y2)
        return 0;
    prepare_untextured();
    unsigned char* at = media::gfx::batch_append(dev::line_list, 2);
    if (at == nullptr)
        return -1;
    float ex = static_cast<float>(x2), ey = static_cast<float>(y2);
    // the end pixel of an axis-aligned line is left out
    if (x1 == x2)
        ey += y2 > y1 ? -0.1f : 0.1f;
    else if (y1 == y2)
        ex += x2 > x1 ? -0.1f : 0.1f;
    const std::uint32_t c = batch_colour(colour);
    put_vertex(at, static_cast<float>(x1), static_cast<float>(y1), c);
    put_vertex(at + media::gfx::batch_stride[0], ex, ey, c);
    return 0;
}

namespace media::gfx {

int draw_user_vertices(int depth_and_fog, const GRAPHREC* graph, const void* vertices, int count, int type, int flags,
                       int uv_flag, int swap, bool tile_coordinates)
{
    if (graphics.device == 0)
        return -1;
    const int primitives = media::gfx::primitive_count(type, count);
    if (vertices == nullptr || count < 1 || type < 1 || type > 6 || primitives < 1)
        return -1;
    const DRAWTILE* tile = graph != nullptr && graph->body != nullptr && graph->body->uses_textures != 0 &&
                                   graph->draw.count > 0 && graph->draw.tiles[0].tile != nullptr
                               ? &graph->draw.tiles[0]
                               : nullptr;
    FlushVertexBatch();
    BeginD3DScene();
    SetPendingBlendTexture(-1, dev::resource::none, -1);
    const dev::resource texture = tile != nullptr ? tile->tile->texture : dev::resource::none;
    SetPendingTexture(texture);
    int prepared = flags | drawflag_sampler_settings;
    if (depth_and_fog != 0)
        prepared |= drawflag_depth3d | drawflag_fog;
    if (uv_flag != 1)
        prepared |= 0x78;
    PrepareDrawStates(tile != nullptr ? graph->body : nullptr, texture, prepared);
    const void* drawn = vertices;
    std::vector<unsigned char> copy;
    if (uv_flag == 1 && tile_coordinates && tile != nullptr) {
        // whole groups of six take the tile's corners in the order of its two
        // triangles; the caller's array stays as it was
        copy.assign(static_cast<const unsigned char*>(vertices),
                    static_cast<const unsigned char*>(vertices) + static_cast<std::size_t>(count) * batch_stride[1]);
        static constexpr int order[6] = {0, 1, 2, 3, 2, 1};
        for (int group = 0; group + 6 <= count; group += 6)
            for (int i = 0; i < 6; ++i) {
                const float* c = tile->corners[order[i]];
                // the swap exchanges the left and right u
                const float u = swap != 0 ? tile->corners[order[i] ^ 1][2] : c[2];
                const float uv[2] = {u, c[3]};
                std::memcpy(copy.data() + static_cast<std::size_t>(group + i) * batch_stride[1] + 20, uv, sizeof uv);
            }
        drawn = copy.data();
    }
    SetDeviceFVF(kind_fvf[1]);
    dev::draw_primitive_up(static_cast<dev::primitive>(type), primitives, drawn, batch_stride[1]);
    return 0;
}

}  // namespace media::gfx

int DrawUserPrimitives(int depth_and_fog, const GRAPHREC* graph, const void* vertices, int count, int type, int flags,
                       int uv_flag, int swap)
{
    return media::gfx::draw_user_vertices(depth_and_fog, graph, vertices, count, type, flags, uv_flag, swap, true);
}
