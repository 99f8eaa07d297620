// The device objects: the device object, the device and what it is made
// with (back buffer, swap chain, depth surface, sub back buffer), its
// capabilities, and the device's buffers and dialog-box mode.
#include "media/graphics/device_3d.hpp"

#include <algorithm>
#include <string>

#include "media/core/code_page.hpp"
#include "media/core/internal.hpp"
#include "media/core/log.hpp"
#include "media/graphics/batch.hpp"
#include "media/graphics/formats.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/settings.hpp"
#include "media/graphics/soft_draw.hpp"
#include "media/graphics/render_state_cache.hpp"
#include "platform/platform.hpp"

using media::gfx::graphics;
using media::gfx::screen_mode;

namespace {

namespace dev = platform::device;

bool window_mode()
{
    return media::core::window_state.settings.window_mode != 0;
}

// Releases a held resource and always leaves the slot at none, so a second call or an empty slot
// does nothing more.
void release_held(dev::resource& r)
{
    if (r != dev::resource::none)
        dev::release(r);
    r = dev::resource::none;
}

// What the device holds, released before the device itself so that none of
// it outlives its device.
void release_device_resources()
{
    release_held(graphics.depth_surface);
    release_held(graphics.sub_back_buffer);
    release_held(graphics.back_buffer);
    release_held(graphics.swap_chain);
}

// Clears graphics.device even when no device was held; the device object (graphics.d3d) stays.
void release_device()
{
    release_device_resources();
    if (graphics.device != 0)
        dev::release_device();
    graphics.device = 0;
}

// The smallest power of two not below n (1 for n below 1).
int power_of_two_above(int n)
{
    // The 1 << 30 cap keeps the shift from overflowing int, so any n above 2^30 gets 2^30. For
    // example, 600 goes 1, 2, …, 512, 1024 and gives 1024.
    int p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

// The screen's colour bits follow the desktop's format in window mode.
int bits_of(dev::format f)
{
    // Any format other than X8R8G8B8 counts as 16 bits.
    return f == dev::X8R8G8B8 ? 32 : 16;
}

const char* screen_format_name(int f)
{
    switch (f) {
    case dev::X8R8G8B8: return "D3DFMT_X8R8G8B8";
    case dev::R5G6B5: return "D3DFMT_R5G6B5";
    case dev::X1R5G5B5: return "D3DFMT_X1R5G5B5";
    // Null for any other format; CreateD3DDevice then logs the format by its number.
    default: return nullptr;
    }
}

// The new device made ready: Z on, and the screen cleared to the
// background colour through both buffers of the swap chain and more.
void prime_device()
{
    ResetDeviceShaderCache();
    dev::set_render_state(dev::rs_zenable, 1);
    // Background channels 0, 1 and 2 go to the red, green and blue bytes with alpha 0; for example
    // {255, 128, 0} gives 0x00FF8000.
    const std::uint32_t colour = static_cast<std::uint32_t>(graphics.background[0] & 0xFF) << 16 |
                                 static_cast<std::uint32_t>(graphics.background[1] & 0xFF) << 8 |
                                 static_cast<std::uint32_t>(graphics.background[2] & 0xFF);
    // Four clears with a present after each of the first three, so the buffers shown are all in
    // the colour and the fourth clear leaves the back buffer in it for the first frame.
    for (int i = 0; i < 4; ++i) {
        dev::clear(0, nullptr, dev::clear_target, colour, 1.0f, 0);
        if (i < 3)
            dev::present(dev::resource::none, nullptr, nullptr);
    }
}

// The device's capabilities and the values taken from them.
void read_caps()
{
    dev::get_caps(graphics.caps);
    const dev::caps& c = graphics.caps;
    // Each shader flag needs both the shader2 settled at creation and a version of at least 0x200
    // in the created device's caps.
    graphics.vertex_shader2 = graphics.shader2 != 0 && c.vertex_shader_version >= 0x200 ? 1 : 0;
    graphics.pixel_shader2 = graphics.shader2 != 0 && c.pixel_shader_version >= 0x200 ? 1 : 0;
    graphics.blend_op = c.blend_op ? 1 : 0;
    // A reported maximum of 0 or less counts as 256, and the smaller side is kept; for example
    // 4096 by 2048 gives 2048.
    const int width = c.max_texture_width > 0 ? c.max_texture_width : 256;
    const int height = c.max_texture_height > 0 ? c.max_texture_height : 256;
    graphics.max_texture_size = std::min(width, height);
    ResetDeviceMaterialSources();
}

// The first depth format that goes with the back buffer.
int choose_depth_format()
{
    struct depth {
        dev::format fmt;
        const char* name;
    };
    static const depth depths[] = {{dev::D16, "D3DFMT_D16"}, {dev::D24X8, "D3DFMT_D24X8"}, {dev::D32, "D3DFMT_D32"}};
    const auto back = static_cast<dev::format>(graphics.back_buffer_format);
    // Slot 16 holds the depth format and is zeroed first, so a failed search leaves 0 there, which
    // CreateZBuffer would then use.
    graphics.formats.slot[16] = 0;
    // Tried in the order D16, D24X8, D32, with the back-buffer format passed as both of the first
    // two arguments; the first for which check_depth_match returns 0 wins.
    for (const depth& d : depths)
        if (dev::check_depth_match(back, back, d.fmt) == 0) {
            graphics.formats.slot[16] = d.fmt;
            LogPrintf("Ｚバッファのフォーマットは %s です", d.name);
            return 0;
        }
    return LogWrite("使用できる Zバッファフォーマットが見つかりませんでした\n");
}

}  // namespace

namespace media::gfx {

// Releases any held draw-screen lock first, then the device's resources and the device, then the
// object, leaving graphics.device and graphics.d3d at 0.
void release_device_objects()
{
    // a draw-screen lock held now goes with its surface
    if (screen_lock.surface != dev::resource::none)
        UnlockDrawScreen();
    release_device();
    if (graphics.d3d != 0)
        dev::release_object();
    graphics.d3d = 0;
}

}  // namespace media::gfx

int CreateDirect3DObject()
{
    // Everything is released first, so a second call starts over; graphics.d3d becomes 1 only when
    // create_object returns 0 or more.
    media::gfx::release_device_objects();
    LogWrite("IDirect3D9 オブジェクトを取得します.... ");
    if (dev::create_object() < 0)
        return LogWrite("IDirect3D9 オブジェクトの取得に失敗しました\n");
    graphics.d3d = 1;
    LogWrite("成功\n");
    return 0;
}

int CreateD3DDevice()
{
    // Needs the object from CreateDirect3DObject; an existing device and what it holds are
    // released before a new one is made.
    if (graphics.d3d == 0)
        return -1;
    release_device();
    LogWrite("IDirect3DDevice9 オブジェクトを取得します.... ");
    dev::present_params params;
    params.width = screen_mode.width;
    params.height = screen_mode.height;
    params.lockable_back_buffer = true;
    params.interval =
        media::gfx::settings.flip_no_wait != 0 ? dev::present_interval_immediate : dev::present_interval_one;
    if (window_mode()) {
        // the back buffer takes the desktop's format, and the screen its depth
        dev::adapter_mode adapter;
        dev::get_adapter_mode(adapter);
        params.back_buffer_format = adapter.fmt;
        screen_mode.bits = bits_of(adapter.fmt);
    } else {
        params.windowed = false;
        params.refresh = screen_mode.refresh;
        // In full screen, 16 bits takes R5G6B5 when the adapter lists modes of it and X1R5G5B5
        // otherwise. Any bit depth other than 16 or 32 fails before a device is made.
        if (screen_mode.bits == 16)
            params.back_buffer_format = dev::mode_count(dev::R5G6B5) > 0 ? dev::R5G6B5 : dev::X1R5G5B5;
        else if (screen_mode.bits == 32)
            params.back_buffer_format = dev::X8R8G8B8;
        else
            return LogWrite("非対応のバックバッファービット深度が指定されました\n");
    }
    // This is only provisional: it is replaced by the real back buffer's format once the device
    // exists, if describe returns one.
    graphics.back_buffer_format = params.back_buffer_format;
    const std::uint32_t fpu = media::core::window_state.settings.fpu_preserve != 0 ? dev::create_fpu_preserve : 0u;
    dev::caps caps;
    dev::get_caps(caps);
    // shader2 is judged from caps read before creation: both versions at 0x200 or above try mixed
    // vertex processing, otherwise software. If that first attempt fails, it is retried with
    // software and shader2 is cleared.
    graphics.shader2 = caps.vertex_shader_version >= 0x200 && caps.pixel_shader_version >= 0x200 ? 1 : 0;
    if (dev::create_device(params, (graphics.shader2 != 0 ? dev::create_mixed_vertex_processing
                                                          : dev::create_software_vertex_processing) |
                                       fpu) == 0) {
        LogWrite("ハードウエア頂点演算を使用します\n");
    } else {
        graphics.shader2 = 0;
        if (dev::create_device(params, dev::create_software_vertex_processing | fpu) < 0)
            return LogWrite("Direct3DDevice9 の作成に失敗しました\n");
        LogWrite("ソフトウエア頂点演算を使用します\n");
    }
    // The device is marked only after creation succeeds. The back buffer and swap chain are
    // fetched after prime_device has cleared and presented.
    graphics.device = 1;
    prime_device();
    dev::get_back_buffer(graphics.back_buffer);
    dev::get_swap_chain(graphics.swap_chain);
    LogWrite("成功\n");
    read_caps();

    dev::identifier id;
    dev::get_identifier(id);
    LogPrintf("Driver:%s  Description:%s", media::core::to_code_page(id.driver).c_str(),
              media::core::to_code_page(id.description).c_str());

    // When describe returns null, the format set from params stays.
    const dev::resource_desc* back = dev::describe(graphics.back_buffer);
    if (back != nullptr)
        graphics.back_buffer_format = back->fmt;
    if (const char* name = screen_format_name(graphics.back_buffer_format))
        LogPrintf("画面のフォーマットは %s です", name);
    else
        LogPrintf("バックバッファが対応していないフォーマット %d です", static_cast<int>(graphics.back_buffer_format));

    // A failing depth search returns -1 with the device still made, and fill_device_formats is not
    // reached.
    if (choose_depth_format() < 0)
        return -1;
    return media::gfx::fill_device_formats();
}

int CreateZBuffer()
{
    if (graphics.device == 0)
        return -1;
    release_held(graphics.depth_surface);
    LogWrite("Ｚバッファを作成します.... ");
    // Each side rounds up to a power of two; for example 800 by 600 gives 1024 by 1024.
    graphics.depth_width = power_of_two_above(screen_mode.width);
    graphics.depth_height = power_of_two_above(screen_mode.height);
    // If either the creation or the set fails, the surface is released, so depth_surface is none
    // afterwards.
    if (dev::create_depth_stencil_surface(graphics.depth_width, graphics.depth_height,
                                          static_cast<dev::format>(graphics.formats.slot[16]),
                                          graphics.depth_surface) < 0 ||
        dev::set_depth_stencil_surface(graphics.depth_surface) < 0) {
        release_held(graphics.depth_surface);
        return LogWrite("Ｚバッファの作成に失敗しました\n");
    }
    // The new depth surface starts at depth 1.0 everywhere.
    dev::clear(0, nullptr, dev::clear_zbuffer, 0, 1.0f, 0);
    LogWrite("成功\n");
    return 0;
}

int CreateSubBackBuffer()
{
    if (graphics.device == 0)
        return -1;
    // Any earlier sub back buffer is released first; the new one has the screen's size and the
    // back buffer's format.
    release_held(graphics.sub_back_buffer);
    if (dev::create_render_target(screen_mode.width, screen_mode.height,
                                  static_cast<dev::format>(graphics.back_buffer_format), false,
                                  graphics.sub_back_buffer) < 0)
        return LogWrite("サブバックバッファの作成に失敗しました\n");
    return 0;
}

dev::resource CreateDeviceVertexBuffer(int length, std::uint32_t usage, std::uint32_t fvf, int pool)
{
    // Stays none without a device; otherwise out holds whatever create_vertex_buffer leaves in it.
    dev::resource out = dev::resource::none;
    if (graphics.device != 0)
        dev::create_vertex_buffer(length, usage, fvf, static_cast<dev::pool>(pool), out);
    return out;
}

dev::resource CreateDeviceIndexBuffer(int length, std::uint32_t usage, int format, int pool)
{
    dev::resource out = dev::resource::none;
    if (graphics.device != 0)
        dev::create_index_buffer(length, usage, static_cast<dev::format>(format), static_cast<dev::pool>(pool), out);
    return out;
}

int SetDeviceDialogBoxMode(int mode)
{
    if (graphics.device == 0)
        return -1;
    // Ends any open scene first, so the next BeginD3DScene opens a new one after the switch.
    EndD3DScene();
    return dev::set_dialog_box_mode(mode != 0);
}

// Always turns the mode off, then back on for a nonzero flag. Without a device it returns 0,
// whereas SetDeviceDialogBoxMode returns -1.
int ResetDialogBoxMode(int flag)
{
    if (graphics.device == 0)
        return 0;
    dev::set_dialog_box_mode(false);
    if (flag != 0)
        dev::set_dialog_box_mode(true);
    return 0;
}
