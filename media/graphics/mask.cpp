// The mask screen and mask handles. While mask drawing is active every
// drawing call draws into a work copy of its target, and its rectangle is
// copied back only where the mask bits let it through. Nothing in this
// system asks for a mask screen, so outside the tests the mask stays off.
#include "media/graphics/mask.hpp"

#include <algorithm>
#include <cstring>

#include "media/core/alloc.hpp"
#include "media/core/log.hpp"
#include "media/graphics/batch.hpp"
#include "media/graphics/draw_prepare.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/startup.hpp"
#include "media/graphics/render_state_cache.hpp"
#include "media/softrender/memimg.hpp"

using media::gfx::draw_state;
using media::gfx::graphics;
using media::gfx::mask_state;

namespace {

namespace dev = platform::device;

bool on_device()
{
    return graphics.d3d_in_use != 0;
}

// The side raised to a power of two (1 for a side below 2).
int power_of_two(int side)
{
    int p = 1;
    while (p < side && p < (1 << 30))
        p <<= 1;
    return p;
}

// The draw target's own image (software): the target graph's, else the screen's.
MEMIMG* real_target_image()
{
    GRAPHREC* graph = GetGraphRecord(draw_state.target);
    if (graph != nullptr && graph->body != nullptr && graph->body->uses_textures == 0)
        return &graph->image;
    return &graphics.screen_image;
}

// The draw target's own surface (device): the first texture of the target
// graph, else the sub back buffer, else the back buffer.
dev::resource real_target_surface()
{
    const GRAPHREC* graph = GetGraphRecord(draw_state.target);
    const TEXTILE* tile =
        graph != nullptr && graph->body != nullptr && graph->body->uses_textures != 0 && graph->draw.count > 0
            ? graph->draw.tiles[0].tile
            : nullptr;
    if (tile != nullptr && tile->surface != dev::resource::none)
        return tile->surface;
    return graphics.sub_back_buffer != dev::resource::none ? graphics.sub_back_buffer : graphics.back_buffer;
}

// The device's render target and viewport for the mask's state: the work
// surface while mask drawing is active, else the real target; the viewport
// stays the draw area.
void apply_device_target()
{
    if (graphics.device == 0)
        return;
    FlushVertexBatch();
    const bool work = mask_state.active != 0 && mask_state.work_surface != dev::resource::none;
    SetDeviceRenderTarget(work ? mask_state.work_surface : real_target_surface());
    const RECT& a = draw_state.area;
    SetDeviceViewportRect(a.left, a.top, a.right, a.bottom);
}

// The draw target the mask's state asks for (the work copy while active).
void apply_target()
{
    if (on_device()) {
        apply_device_target();
        return;
    }
    if (graphics.started == 0)
        return;
    draw_state.target_image =
        mask_state.active != 0 && IsMemImgValid(&mask_state.image) != 0 ? &mask_state.image : real_target_image();
}

// The rectangle put in order and cut to the draw area and to the mask's
// screen; false when nothing is left.
bool clip_rect(const RECT* rect, RECT& out)
{
    if (rect == nullptr)
        return false;
    out = RECT{std::min(rect->left, rect->right), std::min(rect->top, rect->bottom), std::max(rect->left, rect->right),
               std::max(rect->top, rect->bottom)};
    ClipRectToRect(&out, &draw_state.area);
    const RECT screen{0, 0, mask_state.width, mask_state.height};
    ClipRectToRect(&out, &screen);
    return out.right > out.left && out.bottom > out.top;
}

// Software: the work copy's pixels of the rectangle into the target where
// the mask lets them through. Images of different pixel sizes are left alone.
void copy_back_soft(const RECT& r)
{
    MEMIMG* target = real_target_image();
    const MEMIMG& work = mask_state.image;
    if (IsMemImgValid(target) == 0 || IsMemImgValid(&work) == 0)
        return;
    const int bytes = work.base->format->pixel_bytes;
    if (target->base->format->pixel_bytes != bytes || (bytes != 2 && bytes != 4))
        return;
    const int right = std::min({static_cast<int>(r.right), target->width, work.width});
    const int bottom = std::min({static_cast<int>(r.bottom), target->height, work.height});
    const bool reverse = mask_state.reverse != 0;
    for (int y = r.top; y < bottom; ++y) {
        const unsigned char* m = mask_state.bits + static_cast<long>(y) * mask_state.pitch;
        const unsigned char* from =
            static_cast<const unsigned char*>(work.pixels) + static_cast<long>(y) * work.base->pitch;
        unsigned char* to = static_cast<unsigned char*>(target->pixels) + static_cast<long>(y) * target->base->pitch;
        for (int x = r.left; x < right; ++x)
            if ((m[x] == 0) != reverse)
                std::memcpy(to + x * bytes, from + x * bytes, static_cast<std::size_t>(bytes));
    }
}

// Device: the work texture's rectangle drawn onto the real target through
// the mask image texture. Stage 0 takes the work texture's colour, stage 1
// the mask's alpha (inverted unless reversed), and the alpha test lets
// through only where that alpha is high: where the mask lets the pixel pass.
void copy_back_device(const RECT& r)
{
    if (graphics.device == 0 || mask_state.screen_texture == dev::resource::none ||
        mask_state.image_texture == dev::resource::none)
        return;
    FlushVertexBatch();
    // the target the begin copied from; the current one for an end without a begin
    const dev::resource target =
        mask_state.draw_target != dev::resource::none ? mask_state.draw_target : real_target_surface();
    mask_state.draw_target = mask_state.draw_work = dev::resource::none;
    SetDeviceRenderTarget(target);
    const RECT& a = draw_state.area;
    SetDeviceViewportRect(a.left, a.top, a.right, a.bottom);
    PrepareDrawStates(nullptr, dev::resource::none, drawflag_keep_blend);

    const media::gfx::PENDINGBLEND kept = media::gfx::pending_blend;
    media::gfx::PENDINGBLEND& p = media::gfx::pending_blend;
    p.blend_mode = 0;
    p.alpha_blend = 0;
    p.alpha_test = 1;
    p.texture = mask_state.screen_texture;
    p.blend_texture = dev::resource::none;
    p.user_installed = 0;
    // one stage: its colour and its alpha each the first argument, on texture coordinates 0
    const auto select = [](std::uint32_t colour, std::uint32_t alpha) {
        media::gfx::STAGESETUP s{};
        s.texcoord = 0;
        s.colour_op = s.alpha_op = static_cast<std::int16_t>(dev::op_selectarg1);
        s.colour_arg1 = static_cast<std::int16_t>(colour);
        s.alpha_arg1 = static_cast<std::int16_t>(alpha);
        s.colour_arg2 = s.alpha_arg2 = -1;
        return s;
    };
    media::gfx::USERSTAGEBLOCK block{};
    block.count = 2;
    block.stage[0].setup = select(dev::ta_texture, dev::ta_texture);
    block.stage[0].graph = -1;
    block.stage[1].setup =
        select(dev::ta_current, mask_state.reverse != 0 ? dev::ta_texture : dev::ta_texture | dev::ta_complement);
    block.stage[1].graph = -1;
    ForceTextureBlendState(1, &block, 0);
    // the two textures are no graphs: bound here, and the cache told
    const dev::resource textures[2] = {mask_state.screen_texture, mask_state.image_texture};
    for (int i = 0; i < 2; ++i)
        if (dev::set_texture(i, textures[i]) == 0)
            media::gfx::state_cache.stage[i].texture = textures[i];

    unsigned char* at = media::gfx::batch_append(dev::triangle_list, 6);
    if (at != nullptr) {
        const float l = static_cast<float>(r.left), t = static_cast<float>(r.top), rr = static_cast<float>(r.right),
                    b = static_cast<float>(r.bottom);
        const float tw = static_cast<float>(mask_state.texture_width),
                    th = static_cast<float>(mask_state.texture_height);
        const float corners[6][2] = {{l, t}, {rr, t}, {l, b}, {rr, b}, {l, b}, {rr, t}};
        const int stride = media::gfx::batch_stride[1];
        for (int i = 0; i < 6; ++i) {
            const float v[4] = {corners[i][0] - 0.5f, corners[i][1] - 0.5f, 0.0f, 1.0f};
            const std::uint32_t white = 0xFFFFFFFFu;
            const float uv[2] = {corners[i][0] / tw, corners[i][1] / th};
            std::memcpy(at + i * stride, v, sizeof v);
            std::memcpy(at + i * stride + 16, &white, 4);
            std::memcpy(at + i * stride + 20, uv, sizeof uv);
        }
        FlushVertexBatch();
    }
    media::gfx::pending_blend = kept;
    media::gfx::mark_texture_blend_dirty();

    SetDeviceRenderTarget(mask_state.work_surface);
    SetDeviceViewportRect(a.left, a.top, a.right, a.bottom);
}

// The device part of MakeMaskScreen; the missing formats and failed
// creations end the process.
void make_device_mask()
{
    const std::int32_t* slot = graphics.formats.slot;
    if (slot[14] == 0)
        ExitWithLogMessage("マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
    if (slot[15] == 0)
        ExitWithLogMessage(
            "マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
    mask_state.texture_width = power_of_two(mask_state.width);
    mask_state.texture_height = power_of_two(mask_state.height);
    const int tw = mask_state.texture_width, th = mask_state.texture_height;
    if (mask_state.image_texture == dev::resource::none) {
        const auto f = static_cast<dev::format>(slot[15]);
        if (dev::create_texture(tw, th, 1, 0, f, dev::pool_managed, mask_state.image_texture) != 0)
            ExitWithLogMessage("マスク用イメージテクスチャの作成に失敗しました");
        dev::locked_rect lr;
        const platform::rect area{0, 0, mask_state.width, mask_state.height};
        if (dev::lock_texture(mask_state.image_texture, 0, &area, 0, lr) == 0) {
            const int row = mask_state.width * dev::format_bytes(f);
            for (int y = 0; y < mask_state.height; ++y)
                std::memset(static_cast<unsigned char*>(lr.bits) + static_cast<long>(y) * lr.pitch, 0,
                            static_cast<std::size_t>(row));
            dev::unlock_texture(mask_state.image_texture, 0);
        }
    }
    if (mask_state.screen_texture == dev::resource::none) {
        const auto f = static_cast<dev::format>(slot[14]);
        if (dev::create_texture(tw, th, 1, dev::usage_render_target, f, dev::pool_default, mask_state.screen_texture) !=
                0 ||
            dev::get_surface_level(mask_state.screen_texture, 0, mask_state.work_surface) != 0)
            ExitWithLogMessage("マスク用スクリーンテクスチャの作成に失敗しました");
    }
}

// Releases a device resource of the mask and forgets it, out of the
// device's state first where the cache holds it.
void release_resource(dev::resource& r)
{
    if (r == dev::resource::none)
        return;
    for (media::gfx::STAGECACHE& s : media::gfx::state_cache.stage)
        if (s.texture == r)
            s.texture = dev::resource::none;
    dev::release(r);
    r = dev::resource::none;
}

}  // namespace

int DeleteMaskHandle(int handle)
{
    media::gfx::MASKREC* record = mask_state.handles.find(handle);
    if (record == nullptr || record->in_use == 0)
        return -1;
    mask_state.handles.remove(handle);
    ManagedFree(record->bits);
    ManagedFree(record);
    return 0;
}

int DeleteAllMaskHandles()
{
    for (int slot = 0; slot < media::gfx::mask_table::slots; ++slot) {
        const int handle = mask_state.handles.handle_at(slot);
        if (handle != -1)
            DeleteMaskHandle(handle);
    }
    return 0;
}

int GetMaskEnabled()
{
    return mask_state.requested_on;
}

int SetMaskEnabled(int flag)
{
    if (mask_state.bits == nullptr)
        return -1;
    mask_state.requested_on = flag;
    mask_state.active = flag != 0 && mask_state.wanted != 0 ? 1 : 0;
    apply_target();
    return 0;
}

int MakeMaskScreen(int flag)
{
    if (flag == 0)
        return 0;
    if (on_device() && graphics.device == 0)
        return -1;
    if (mask_state.bits == nullptr) {
        int width = 0, height = 0;
        QueryScreenSize(&width, &height);
        const int pitch = (width + 3) / 4 * 4;
        const long long bytes = static_cast<long long>(pitch) * height;
        if (bytes <= 0 || bytes > 0x7FFFFFFF)
            return -1;
        mask_state.bits = static_cast<unsigned char*>(ManagedCalloc(static_cast<int>(bytes), "mask.cpp", __LINE__));
        if (mask_state.bits == nullptr)
            return -1;
        mask_state.width = width;
        mask_state.height = height;
        mask_state.pitch = pitch;
    }
    if (!on_device()) {
        if (IsMemImgValid(&mask_state.image) == 0 &&
            CreateScreenMemImg(&mask_state.image, mask_state.width, mask_state.height, -1) < 0)
            ExitWithLogMessage("マスク用 MEMIMG の作成に失敗しました");
        return 0;
    }
    make_device_mask();
    return 0;
}

int ReleaseMaskScreen()
{
    // drawing goes back to the real target before the work copy goes
    if (mask_state.active != 0) {
        mask_state.active = 0;
        apply_target();
    }
    if (graphics.device != 0 && mask_state.work_surface != dev::resource::none &&
        media::gfx::state_cache.render_target == mask_state.work_surface) {
        FlushVertexBatch();
        SetDeviceRenderTarget(real_target_surface());
    }
    ManagedFree(mask_state.bits);
    mask_state.bits = nullptr;
    ReleaseMemImg(&mask_state.image);
    std::memset(&mask_state.image, 0, sizeof mask_state.image);
    release_resource(mask_state.work_surface);
    release_resource(mask_state.screen_texture);
    release_resource(mask_state.image_texture);
    mask_state.draw_target = mask_state.draw_work = dev::resource::none;
    return 0;
}

int RestoreMaskScreen()
{
    MakeMaskScreen(mask_state.wanted);
    if (mask_state.requested_on != 0)
        SetMaskEnabled(1);
    return 0;
}

int TerminateMaskScreen()
{
    if (mask_state.requested_on != 0)
        SetMaskEnabled(0);
    ReleaseMaskScreen();
    mask_state.wanted = 0;
    mask_state.active = 0;
    return 0;
}

int BeginMaskedDraw(const RECT* rect)
{
    RECT r;
    if (!clip_rect(rect, r) || mask_state.active == 0)
        return 0;
    if (!on_device()) {
        if (IsMemImgValid(&mask_state.image) != 0)
            CopyMemImgRect(&mask_state.image, real_target_image(), &r, r.left, r.top);
        return 0;
    }
    if (graphics.device == 0 || mask_state.work_surface == dev::resource::none)
        return 0;
    FlushVertexBatch();
    mask_state.draw_target = real_target_surface();
    mask_state.draw_work = mask_state.work_surface;
    const platform::rect pr{r.left, r.top, r.right, r.bottom};
    dev::stretch_rect(mask_state.draw_target, &pr, mask_state.draw_work, &pr, dev::filter_none);
    return 0;
}

int EndMaskedDraw(const RECT* rect)
{
    RECT r;
    if (!clip_rect(rect, r) || mask_state.active == 0)
        return 0;
    if (!on_device())
        copy_back_soft(r);
    else
        copy_back_device(r);
    return 0;
}

#if ZENTIL_TEST_HOOKS
namespace media::gfx {

int set_test_mask_bits(const std::function<int(int x, int y)>& byte)
{
    if (mask_state.bits == nullptr)
        return -1;
    for (int y = 0; y < mask_state.height; ++y)
        for (int x = 0; x < mask_state.width; ++x)
            mask_state.bits[static_cast<long>(y) * mask_state.pitch + x] = static_cast<unsigned char>(byte(x, y));
    if (mask_state.image_texture == dev::resource::none)
        return 0;
    // the texture's alpha: full where the byte is not 0
    const dev::resource_desc* d = dev::describe(mask_state.image_texture);
    if (d == nullptr)
        return -1;
    std::uint32_t alpha = 0;
    switch (d->fmt) {
    case dev::A8R8G8B8: alpha = 0xFF000000u; break;
    case dev::A1R5G5B5: alpha = 0x8000u; break;
    case dev::A4R4G4B4: alpha = 0xF000u; break;
    default: return -1;
    }
    const int bytes = dev::format_bytes(d->fmt);
    dev::locked_rect lr;
    const platform::rect area{0, 0, mask_state.width, mask_state.height};
    if (dev::lock_texture(mask_state.image_texture, 0, &area, 0, lr) != 0)
        return -1;
    for (int y = 0; y < mask_state.height; ++y) {
        unsigned char* row = static_cast<unsigned char*>(lr.bits) + static_cast<long>(y) * lr.pitch;
        for (int x = 0; x < mask_state.width; ++x)
            media::pix::store_pixel(row + x * bytes, bytes,
                                    mask_state.bits[static_cast<long>(y) * mask_state.pitch + x] != 0 ? alpha : 0);
    }
    dev::unlock_texture(mask_state.image_texture, 0);
    return 0;
}

}  // namespace media::gfx
#endif
