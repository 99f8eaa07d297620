// The display made again. On the device road everything the device held is
// released with it and built on the new device: graph textures, the mask
// screen, every cached state, then the graphs' pixels (the restore
// callback), the models and the fonts. A device that cannot be made again
// hands over to the software renderer, which gets the graphs and its screen
// in memory and the same reloads; without even a display the flips and
// activations try again. The software road only opens the display again,
// unless a device can be made now, which takes over as after a loss.
#include "media/graphics/restore.hpp"

#include "media/core/input.hpp"
#include "media/core/internal.hpp"
#include "media/graphics/batch.hpp"
#include "media/graphics/draw.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/font.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/graph_files.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/mask.hpp"
#include "media/graphics/model.hpp"
#include "media/graphics/present.hpp"
#include "media/graphics/screen_mode.hpp"
#include "media/graphics/settings.hpp"
#include "media/graphics/startup.hpp"
#include "media/graphics/render_state_cache.hpp"
#include "media/softrender/memimg.hpp"

using media::gfx::graphics;

namespace {

namespace dev = platform::device;

#if ZENTIL_TEST_HOOKS
void step(const char* name)
{
    media::gfx::restore_state.steps.emplace_back(name);
}
#else
void step(const char*) {}
#endif

// What the batch and the cache knew of the old device: the vertices pending
// for it, its open scene, its stage textures and render target.
void forget_old_device()
{
    media::gfx::VERTEXBATCH& b = media::gfx::batch;
    b.count = b.triangles3d = b.write_at = b.triangles3d_at = 0;
    b.scene_open = 0;
    b.last_format = nullptr;
    b.last_texture = dev::resource::none;
    b.last_flags = 0;
    media::gfx::RENDERSTATECACHE& cache = media::gfx::state_cache;
    for (media::gfx::STAGECACHE& stage : cache.stage)
        stage.texture = dev::resource::none;
    cache.render_target = dev::resource::none;
    media::gfx::pending_blend.texture = media::gfx::pending_blend.blend_texture = dev::resource::none;
    media::gfx::pending_blend.texture_dirty = media::gfx::pending_blend.state_dirty = 1;
}

void store_mode(int width, int height, int bits, int refresh)
{
    media::gfx::SCREENMODE& mode = media::gfx::screen_mode;
    if (width != -1)
        mode.width = width;
    if (height != -1)
        mode.height = height;
    if (bits != -1)
        mode.bits = bits;
    if (refresh != -1)
        mode.refresh = refresh;
    media::core::set_projection_screen_size(mode.width, mode.height);
}

// Everything the graphics held made again on the road the display now
// runs: graphs made for the other road (the device's when the software
// renderer takes over, or graphs made in memory while no screen existed)
// take a body of this one; then the device's textures and states, or the
// software renderer's screen images, the mask screen, and the graphs'
// pixels, models and fonts.
void rebuild(int mode_flag)
{
    const bool device = graphics.d3d_in_use != 0;
    forget_old_device();
    if (device) {
        step("graph textures made");
        RemakeGraphBodiesForRoad();
        ReleaseSoftwareScreenImages();
        RecreateAllGraphTextures();
    } else {
        step("graphs made in memory");
        RemakeGraphBodiesForRoad();
        step("screen images made");
        CreateSoftwareScreenImages();
    }
    step("mask screen restored");
    RestoreMaskScreen();

    // the selection below and the reloads set their own matrices
    const bool after_loss = mode_flag == 0;
    media::gfx::DRAWSTATE& ds = media::gfx::draw_state;
    const MATRIX44 view = ds.view, projection = ds.projection, screen_transform = ds.screen_transform;
    const int projection_kind = media::gfx::settings.projection_kind;
    if (after_loss)
        step("matrices saved");

    step("draw target selected");
    SelectDrawTarget(ds.target);
    if (device) {
        step("states sent again");
        ReapplyAllDeviceStates();
    }
    // a present that fails here again leaves the next activation to restore
    step("cleared and flipped");
    for (int i = 0; i < 2; ++i) {
        ClearDrawTarget();
        FlipDrawScreen();
    }

    if (after_loss) {
        RunGraphicsRestore();
    } else {
        step("graphs reloaded");
        ReloadGraphsFromFiles();
        step("model textures restored");
        RestoreModelTextures();
        step("fonts made again");
        RecreateAllFonts();
    }

    if (device) {
        step("basic states sent again");
        ReapplyBasicDeviceStates();
        step("model device objects rebuilt");
        RebuildAllModelDeviceObjects();
    }
    step("lights to be sent again");
    ResendAllLights();

    if (after_loss) {
        step("matrices set again");
        SetWorldMatrix(&ds.world);
        SetViewMatrix(&view);
        // the projection goes back as a user matrix; the camera keeps its kind,
        // so its next setting builds the projection as before the loss
        SetUserProjectionMatrix(&projection);
        media::gfx::settings.projection_kind = projection_kind;
        SetScreenTransformMatrix(&screen_transform);
    }
}

}  // namespace

namespace media::gfx {

bool device_reset_road()
{
    return restore_state.reset_road;
}

}  // namespace media::gfx

int RecreateGraphicsDevice(int mode_flag, int width, int height, int bits, int refresh)
{
    // after the graphics' end (a focus event pumped by the layer's end finds
    // nothing to restore): opening the display again would leave it open,
    // and change the mode, after everything was given back
    bool& recreating = media::gfx::restore_state.recreating;
    if (graphics.started == 0 || recreating)
        return 0;
    recreating = true;
    const bool in_memory = graphics.d3d_in_use == 0 && IsMemImgValid(&graphics.screen_image) != 0;
    if (graphics.d3d_in_use != 0) {
        step("mask screen released");
        ReleaseMaskScreen();
        step("graph textures released");
        ReleaseAllGraphTextures();
        step("device released");
        ReleaseGraphicsDevice();
    }
    if (mode_flag == 1) {
        step("mode stored");
        store_mode(width, height, bits, refresh);
    } else {
        step("input ended");
        ShutdownDirectInput();
    }
    step("display set up");
    const bool set_up = SetUpDisplayDevice() == 0;
    // the device made again; or the software renderer, as start-up takes it
    // when no device can be made, after the device road or while no screen
    // existed (the software road that ran only opens its display again).
    // Neither: no screen until a flip or an activation tries again.
    if (graphics.d3d_in_use != 0 || (set_up && !in_memory))
        rebuild(mode_flag);
    recreating = false;
    return 0;
}

int IsScreenMissing()
{
    return graphics.started != 0 && graphics.d3d_in_use == 0 && IsMemImgValid(&graphics.screen_image) == 0 ? 1 : 0;
}

int RunGraphicsRestore()
{
    step("restore callback");
    void (*const callback)() = media::gfx::settings.restore_callback;
    (callback != nullptr ? callback : ReloadGraphsFromFiles)();
    step("model textures restored");
    RestoreModelTextures();
    step("fonts made again");
    RecreateAllFonts();
    return 0;
}

#if ZENTIL_TEST_HOOKS
void SetDeviceResetRoadForTest(int on)
{
    media::gfx::restore_state.reset_road = on != 0;
}

const std::vector<std::string>& DeviceRestoreStepsForTest()
{
    return media::gfx::restore_state.steps;
}

void ClearDeviceRestoreStepsForTest()
{
    media::gfx::restore_state.steps.clear();
}
#endif
