// The vertex batch of the device road: the appending rule, the flush that
// draws what is pending in one call, and the scene around the draws.
#include "media/graphics/batch.hpp"

#include <cstring>

#include "media/core/window_services.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/state_cache.hpp"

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

// Step 3 of the flush: the pending 3D triangles, drawn with the world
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

// Step 4: the pending 2D vertices of the current kind.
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
