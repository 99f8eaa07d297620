// Frame clear, flip and present: the screen image handed to the platform's
// presenter, paced by the vertical blank, and the front screen's timer.
#include "media/graphics/present.hpp"

#include <cstring>

#include "media/core/internal.hpp"
#include "media/core/window_services.hpp"
#include "media/graphics/batch.hpp"
#include "media/pixels/convert.hpp"
#include "media/graphics/device_3d.hpp"
#include "media/graphics/draw.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/graph_files.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/screen_log.hpp"
#include "media/graphics/settings.hpp"
#include "media/graphics/soft_draw.hpp"
#include "media/graphics/startup.hpp"
#include "media/graphics/render_state_cache.hpp"
#include "media/graphics/restore.hpp"
#include "media/graphics/screen_mode.hpp"
#include "media/softrender/memimg.hpp"
#include "platform/platform.hpp"

using media::gfx::graphics;

namespace {

namespace dev = platform::device;

bool on_device()
{
    return graphics.d3d_in_use != 0 && graphics.device != 0;
}

// Where the back screen's pixels are: the sub back buffer once it exists.
dev::resource screen_surface()
{
    return graphics.sub_back_buffer != dev::resource::none ? graphics.sub_back_buffer : graphics.back_buffer;
}

// The layered flip on the device: the scene ended, the back screen (the sub
// back buffer once it exists) copied into a system-memory surface of its
// format (a render target cannot be locked), that copy locked, converted and
// handed over, then released.
int flip_layered_device()
{
    if (!on_device() || graphics.back_buffer == dev::resource::none)
        return -1;
    const PIXFMT* format = GetD3DFormatImageFormat(graphics.back_buffer_format);
    if (format == nullptr)
        return -1;
    FlushVertexBatch();
    EndD3DScene();
    if (GetFlipWaitsForVBlank() != 0 && media::core::window_state.in_paint == 0)
        WaitFlipTiming();
    const int width = media::gfx::screen_mode.width, height = media::gfx::screen_mode.height;
    dev::resource copy = dev::resource::none;
    if (dev::create_offscreen_plain_surface(width, height, static_cast<dev::format>(graphics.back_buffer_format),
                                            dev::pool_system_memory, copy) < 0)
        return -1;
    int result = -1;
    dev::locked_rect locked;
    if (dev::get_render_target_data(screen_surface(), copy) == 0 &&
        dev::lock_surface(copy, nullptr, dev::lock_readonly, locked) == 0) {
        IMGBUF image{};
        image.format = *format;
        image.width = width;
        image.height = height;
        image.pitch = locked.pitch;
        image.pixels = locked.bits;
        media::gfx::screen_lock.locked = 1;
        result = PresentLayeredWindow(&image, nullptr, 0) < 0 ? -1 : 0;
        media::gfx::screen_lock.locked = 0;
        dev::unlock_surface(copy);
    }
    dev::release(copy);
    return result;
}


// The clear on the device: the surface filled with the background,
// the depth surface cleared over the whole target.
int clear_on_device()
{
    FlushVertexBatch();
    EndD3DScene();
    const int* bg = graphics.background;
    const std::uint32_t colour = static_cast<std::uint32_t>(bg[0] & 0xFF) << 16 |
                                 static_cast<std::uint32_t>(bg[1] & 0xFF) << 8 |
                                 static_cast<std::uint32_t>(bg[2] & 0xFF);
    // a target graph's first texture surface, else the screen's
    const GRAPHREC* target = GetGraphRecord(media::gfx::draw_state.target);
    const TEXTILE* tile =
        target != nullptr && target->body != nullptr && target->body->uses_textures != 0 && target->draw.count > 0
            ? target->draw.tiles[0].tile
            : nullptr;
    dev::color_fill(tile != nullptr && tile->surface != dev::resource::none ? tile->surface : screen_surface(), nullptr,
                    colour);
    if (graphics.depth_surface == dev::resource::none)
        return 0;
    const media::gfx::DRAWSTATE& ds = media::gfx::draw_state;
    SetDeviceViewportRect(0, 0, ds.target_width, ds.target_height);
    dev::clear(0, nullptr, dev::clear_zbuffer, 0, 1.0f, 0);
    if (ds.area_empty == 0)
        SetDeviceViewportRect(ds.area.left, ds.area.top, ds.area.right, ds.area.bottom);
    return 0;
}

bool full_screen()
{
    return media::core::window_state.settings.window_mode == 0;
}

// The showing of the picture on either renderer: the screen saved into a
// temporary graph, the picture drawn over it, flipped, the screen drawn back.
int show_picture(int picture, int width, int height)
{
    const int saved = MakeGraphOfSize(width, height);
    if (saved < 0)
        return -1;
    int result = -1;
    if (CopyScreenRectToGraph(0, 0, width, height, saved) >= 0) {
        const GRAPHREC* record = GetGraphRecord(picture);
        if (record->width == width && record->height == height)
            DrawGraphAt(0, 0, picture, 0);
        else
            DrawGraphStretched(0, 0, width, height, picture, 0);
        FlipKeepingBackBuffer();
        DrawGraphAt(0, 0, saved, 0);
        result = 0;
    }
    DeleteGraphHandle(saved);
    return result;
}

}  // namespace

int UseSubBackBuffer()
{
    if (!on_device())
        return -1;
    if (graphics.sub_back_buffer != dev::resource::none)
        return 0;
    FlushVertexBatch();
    EndD3DScene();
    if (CreateSubBackBuffer() < 0)
        return -1;
    dev::stretch_rect(graphics.back_buffer, nullptr, graphics.sub_back_buffer, nullptr, dev::filter_none);
    media::gfx::state_cache.force = 1;
    SetDeviceRenderTarget(graphics.sub_back_buffer);
    media::gfx::state_cache.force = 0;
    return 0;
}

int FlipKeepingBackBuffer()
{
    if (full_screen() && on_device())
        UseSubBackBuffer();
    return FlipDrawScreen();
}

int ClearDrawTarget()
{
    if (graphics.d3d_in_use != 0)
        return on_device() ? clear_on_device() : 0;
    // the target graph's image when the target is a live graph, else the screen
    GRAPHREC* target = GetGraphRecord(media::gfx::draw_state.target);
    MEMIMG* image = target != nullptr ? &target->image : &graphics.screen_image;
    if (IsMemImgValid(image)) {
        const int* bg = graphics.background;
        FillMemImgRect(image, nullptr,
                       PackColor(GetMemImgPixelFormat(image->base->format_index, 0, 0), bg[0], bg[1], bg[2], 255));
    }
    return 0;
}

void WaitFlipTiming()
{
    if (graphics.min_flip_interval != 0 &&
        static_cast<std::uint32_t>(GetTickMillis()) - graphics.last_flip_time < graphics.min_flip_interval) {
        while (static_cast<std::uint32_t>(GetTickMillis()) - graphics.last_flip_time < graphics.min_flip_interval)
            platform::sleep(1);
        platform::wait_vblank_begin();
    } else {
        platform::sleep(0);
        if (!platform::in_vblank())
            platform::wait_vblank_begin();
    }
    graphics.last_flip_time = static_cast<std::uint32_t>(GetTickMillis());
}

int FlipDrawScreen()
{
    const media::core::WINDOW_STATE& ws = media::core::window_state;
    if (ws.started == 0 || ws.quit != 0)
        return -1;
    // no screen since a restore failed: each flip tries the restore again
    if (IsScreenMissing() != 0) {
        RestoreGraphicsDevice();
        if (IsScreenMissing() != 0)
            return -1;
    }
    if (IsScreenLogShown() == 1)
        DrawScreenLog();
    int width = 0, height = 0;
    QueryScreenSize(&width, &height);
    platform::rect source{0, 0, width, height};
    const bool emulation = media::gfx::settings.emulate_320x240 != 0 && width == 640 && height == 480;
    if (emulation)
        source = {0, 0, 320, 240};
    platform::rect destination = source;
    if (emulation) {
        destination = {0, 0, 640, 480};
    } else if (ws.settings.window_mode != 0) {
        double scale_x = 1.0, scale_y = 1.0;
        GetWindowScale(&scale_x, &scale_y);
        // below the tool bar strip, which lies in the client area's top rows
        const int toolbar = GetToolBarHeight();
        destination = {0, toolbar, static_cast<int>(width * scale_x), toolbar + static_cast<int>(height * scale_y)};
    }

    if (media::gfx::layered_window.on != 0) {
        if (graphics.d3d_in_use != 0)
            return flip_layered_device();
        // the back screen's pixels are read where they lie: the software screen
        const MEMIMG& screen = graphics.screen_image;
        if (!IsMemImgValid(&screen))
            return -1;
        if (GetFlipWaitsForVBlank() != 0 && ws.in_paint == 0)
            WaitFlipTiming();
        IMGBUF locked{};
        locked.format = *screen.base->format;
        locked.width = screen.width;
        locked.height = screen.height;
        locked.pitch = screen.base->pitch;
        locked.pixels = screen.pixels;
        media::gfx::screen_lock.locked = 1;
        PresentLayeredWindow(&locked, nullptr, 0);
        media::gfx::screen_lock.locked = 0;
        return 0;
    }

    if (graphics.d3d_in_use != 0) {
        if (!on_device())
            return 0;
        FlushVertexBatch();
        EndD3DScene();
        if (emulation)
            UseSubBackBuffer();
        if (graphics.sub_back_buffer != dev::resource::none) {
            if (emulation) {
                const platform::rect from{0, 0, 320, 240}, to{0, 0, 640, 480};
                if (dev::stretch_rect(graphics.sub_back_buffer, &from, graphics.back_buffer, &to, dev::filter_linear) <
                        0 &&
                    dev::stretch_rect(graphics.sub_back_buffer, &from, graphics.back_buffer, &to, dev::filter_none) < 0)
                    return -1;
            } else if (dev::stretch_rect(graphics.sub_back_buffer, nullptr, graphics.back_buffer, nullptr,
                                         dev::filter_none) < 0) {
                return -1;
            }
        }
        if (graphics.swap_chain == dev::resource::none)
            return 0;
        const bool rectangles = ws.settings.window_mode != 0 && !emulation;
        return dev::present(graphics.swap_chain, rectangles ? &source : nullptr, rectangles ? &destination : nullptr) <
                       0
                   ? -1
                   : 0;
    }

    const MEMIMG& screen = graphics.screen_image;
    if (!IsMemImgValid(&screen))
        return 0;
    // a repaint of the exposed window shows the last frame at once
    if (GetFlipWaitsForVBlank() != 0 && ws.in_paint == 0 && graphics.display_object != 0 && ws.main_window != nullptr)
        WaitFlipTiming();
    // without a window or its display object there is nothing to show on
    if (ws.main_window == nullptr || graphics.display_object == 0)
        return 0;
    const PIXFMT& f = *screen.base->format;
    platform::pixel_view view;
    view.pixels = screen.pixels;
    view.width = screen.width;
    view.height = screen.height;
    view.pitch = screen.base->pitch;
    view.bits = f.color_bits;
    view.red_mask = f.red_mask;
    view.green_mask = f.green_mask;
    view.blue_mask = f.blue_mask;
    platform::present(view, source, destination);
    return 0;
}

int PresentLayeredWindow(const IMGBUF* screen, const IMGBUF* source, int)
{
    const IMGBUF* picture = source != nullptr ? source : screen;
    if (screen == nullptr || picture == nullptr || picture->pixels == nullptr || screen->width <= 0 ||
        screen->height <= 0 || picture->width < screen->width || picture->height < screen->height ||
        (picture->format.color_bits != 16 && picture->format.color_bits != 32))
        return -1;
    const int width = screen->width, height = screen->height;
    media::gfx::LAYEREDWINDOW& layered = media::gfx::layered_window;
    if (layered.width != width || layered.height != height) {
        layered.pixels.assign(static_cast<std::size_t>(width) * height, 0);
        layered.width = width;
        layered.height = height;
    }
    const PIXFMT& f = picture->format;
    const std::uint32_t key = media::gfx::settings.transparent_color & 0xFFFFFF;
    const bool with_alpha = f.color_bits == 32 && f.alpha_width != 0;
    const int bytes = f.pixel_bytes;
    for (int y = 0; y < height; ++y) {
        const auto* row = static_cast<const unsigned char*>(picture->pixels) + static_cast<long>(y) * picture->pitch;
        std::uint32_t* out = layered.pixels.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            std::uint32_t v = 0;
            std::memcpy(&v, row + static_cast<long>(x) * bytes, static_cast<std::size_t>(bytes));
            int r, g, b, a;
            UnpackColor(&f, v, &r, &g, &b, &a);
            const std::uint32_t rgb = static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
                                      static_cast<std::uint32_t>(b);
            if (rgb == key || (with_alpha && a == 0)) {
                out[x] = 0;
            } else if (!with_alpha || a == 255) {
                out[x] = 0xFF000000u | rgb;
            } else {
                // premultiplied: each channel times alpha / 256
                const auto scale = [a](int c) { return static_cast<std::uint32_t>(c * a / 256); };
                out[x] = static_cast<std::uint32_t>(a) << 24 | scale(r) << 16 | scale(g) << 8 | scale(b);
            }
        }
    }
    platform::pixel_view view;
    view.pixels = layered.pixels.data();
    view.width = width;
    view.height = height;
    view.pitch = width * 4;
    view.bits = 32;
    view.red_mask = 0x00FF0000u;
    view.green_mask = 0x0000FF00u;
    view.blue_mask = 0x000000FFu;
    // the window's picture: sdl shows it opaque (its windows have no
    // per-pixel alpha), headless keeps it with its alpha bytes
    const platform::rect whole{0, 0, width, height};
    return platform::present(view, whole, whole);
}

int PaintInactiveWindowPicture()
{
    media::gfx::GRAPHICSSTATE& g = graphics;
    if (g.inactive_picture == nullptr || g.started == 0)
        return -1;
    if (g.d3d_in_use != 0 && g.device == 0)
        return -1;  // no device to show it on
    if (IsGraphHandleValid(g.inactive_picture_graph) == 0) {
        g.inactive_picture_graph = MakeGraphFromImage(g.inactive_picture, nullptr, 0, 0, 0);
        if (g.inactive_picture_graph < 0) {
            g.inactive_picture_graph = 0;
            return -1;
        }
    }
    media::gfx::DRAWSTATE& ds = media::gfx::draw_state;
    media::core::WINDOW_STATE& ws = media::core::window_state;
    // put back afterwards: beside the target, filter and vertical-blank
    // setting, the draw area, blend and brightness, which would otherwise mix
    // the picture and the saved screen with the frame's own settings
    const int kept_target = ds.target;
    const int kept_filter = ds.texture_filter;
    const int kept_vblank = GetFlipWaitsForVBlank();
    const int kept_mode = ds.blend_mode, kept_param = ds.blend_param;
    const std::uint32_t kept_bright = ds.draw_bright;
    const int kept_in_paint = ws.in_paint;
    // the draws must not wait for the window to come back: it is inactive
    ws.in_paint = 1;

    const int kept_area[4] = {ds.requested_area[0], ds.requested_area[1], ds.requested_area[2], ds.requested_area[3]};
    SelectDrawTarget(-2);
    int width = 0, height = 0;
    QueryScreenSize(&width, &height);
    SetDrawClipArea(0, 0, width, height);
    SetBlendModeParam(0, 255);
    SetDrawBrightPacked(0xFFFFFF);

    // the device samples the picture's texture by nearest texel: a linear
    // filter would mix the texture's unused padding into the picture's right
    // and bottom edges when it is stretched
    SetDrawTextureFilter(on_device() ? 0 : 1);
    SetFlipWaitsForVBlank(0);
    const int result = show_picture(g.inactive_picture_graph, width, height);

    SetDrawBrightPacked(kept_bright);
    SetBlendModeParam(kept_mode, kept_param);
    SelectDrawTarget(kept_target);
    SetDrawClipArea(kept_area[0], kept_area[1], kept_area[2], kept_area[3]);
    SetDrawTextureFilter(kept_filter);
    SetFlipWaitsForVBlank(kept_vblank);
    ws.in_paint = kept_in_paint;
    return result;
}

#if ZENTIL_TEST_HOOKS
void SetLayeredWindowForTest(int flag)
{
    media::gfx::layered_window.on = flag != 0 ? 1 : 0;
}

void SetInactiveWindowPictureForTest(IMGBUF* picture)
{
    if (IsGraphHandleValid(graphics.inactive_picture_graph) != 0)
        DeleteGraphHandle(graphics.inactive_picture_graph);
    graphics.inactive_picture_graph = 0;
    graphics.inactive_picture = picture;
}
#endif

void FrontScreenTimerProc(HWINDOW, std::uint32_t, WPARAM, std::uint32_t)
{
    HWINDOW window = media::core::window_state.main_window;
    KillTimer(window, FRONT_SCREEN_TIMER);
    if (media::gfx::draw_state.target != -4)
        return;  // the timer stays off
    if (full_screen() && on_device())
        UseSubBackBuffer();
    FlipDrawScreen();
    SetTimer(window, FRONT_SCREEN_TIMER, 32, FrontScreenTimerProc);
}
