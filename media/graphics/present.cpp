// Frame clear, flip and present: the screen image handed to the platform's
// presenter, paced by the vertical blank, and the front screen's timer.
#include "media/graphics/present.hpp"

#include "media/core/internal.hpp"
#include "media/core/window_services.hpp"
#include "media/graphics/batch.hpp"
#include "media/graphics/device.hpp"
#include "media/graphics/drawstate.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/screen_log.hpp"
#include "media/graphics/settings.hpp"
#include "media/graphics/startup.hpp"
#include "media/graphics/state_cache.hpp"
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

// Step 3 of the clear on the device: the surface filled with the background,
// the depth surface cleared over the whole target.
int clear_on_device()
{
    FlushVertexBatch();
    EndD3DScene();
    const int* bg = graphics.background;
    const std::uint32_t colour = static_cast<std::uint32_t>(bg[0] & 0xFF) << 16 |
                                 static_cast<std::uint32_t>(bg[1] & 0xFF) << 8 | static_cast<std::uint32_t>(bg[2] & 0xFF);
    // graphs hold no device textures yet: every target clears the screen's surface
    dev::color_fill(screen_surface(), nullptr, colour);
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
        return dev::present(graphics.swap_chain, rectangles ? &source : nullptr,
                            rectangles ? &destination : nullptr) < 0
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

int PaintInactiveWindowPicture()
{
    return -1;
}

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
