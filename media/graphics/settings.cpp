// Graphics settings and their start values, the lights, the camera's
// projection and the display-mode list.
#include "media/graphics/settings.hpp"

#include <cmath>
#include <cstring>
#include <vector>

#include "media/core/alloc.hpp"
#include "media/core/log.hpp"
#include "media/graphics/draw.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/render_state_cache.hpp"
#include "platform/platform.hpp"

using media::gfx::draw_state;
using media::gfx::light_state;
using media::gfx::settings;

int SetGraphColorDepth(int depth)
{
    settings.graph_color_depth = depth;
    return 0;
}
int GetGraphColorDepth()
{
    return settings.graph_color_depth;
}
int SetGraphDrawable(int flag)
{
    settings.graph_drawable = flag;
    return 0;
}
int GetGraphDrawable()
{
    return settings.graph_drawable;
}
int SetUseTransparentColor(int flag)
{
    settings.use_transparent_color = flag;
    return 0;
}
int GetUseTransparentColor()
{
    return settings.use_transparent_color;
}
int GetMovieGraphSetting()
{
    return settings.movie_graph;
}
int SetMadeGraphAlpha(int flag)
{
    settings.made_graph_alpha = flag;
    return 0;
}
int GetMadeGraphAlpha()
{
    return settings.made_graph_alpha;
}
int SetGraphTexturesUnmanaged(int flag)
{
    settings.textures_unmanaged = flag;
    return 0;
}
int GetGraphTexturesUnmanaged()
{
    return settings.textures_unmanaged;
}
// Stored inverted: flag 0 sets flip_no_wait to 1, and any nonzero flag sets it to 0. So a flag of
// 5 reads back from GetFlipWaitsForVBlank as 1.
int SetFlipWaitsForVBlank(int flag)
{
    settings.flip_no_wait = flag == 0 ? 1 : 0;
    return 0;
}
int GetFlipWaitsForVBlank()
{
    return settings.flip_no_wait == 0 ? 1 : 0;
}
// Only the flag is stored. ChangeScreenMode sets it again from the mode it is asked for.
int SetEmulate320x240(int flag)
{
    settings.emulate_320x240 = flag;
    return 0;
}
int GetDrawTargetHandle()
{
    return draw_state.target;
}
int GetDrawTextureFilter()
{
    return draw_state.texture_filter;
}

int GetDrawClipArea(RECT* rect)
{
    if (rect != nullptr)
        *rect = draw_state.area;
    return 0;
}

int ResetDrawStateDefaults()
{
    // what survives the reset
    const std::int32_t flip_no_wait = settings.flip_no_wait;
    const std::int32_t emulate = settings.emulate_320x240;
    void (*const restore)() = settings.restore_callback;
    MEMIMG* const target_image = draw_state.target_image;
    // Everything else returns to the structs' defaults before the values below are set. The
    // setters called further down therefore start from a reset state.
    settings = media::gfx::GFXSETTINGS{};
    draw_state = media::gfx::DRAWSTATE{};
    settings.flip_no_wait = flip_no_wait;
    settings.emulate_320x240 = emulate;
    settings.restore_callback = restore;
    draw_state.target_image = target_image;
    draw_state.blend_graph = -1;
    // every sampler address left unset (0) clamps (3)
    for (auto& sampler : settings.sampler_address)
        for (std::int32_t& mode : sampler)
            if (mode == 0)
                mode = 3;
    // depth, transparency, filtering and blending
    draw_state.draw_depth = 0.2f;
    settings.depth2d = {0, 0, 4, 0};
    settings.depth3d = {0, 0, 4, 0};
    light_state.list_changed = 1;
    settings.use_transparent_color = 1;
    draw_state.texture_filter = 0;
    draw_state.max_anisotropy = 1;
    draw_state.blend_mode = 0;
    // full brightness, and a white fog over 0 to 1500
    SetDrawBright(255, 255, 255);
    SetFogMode(3);
    SetFogColor(255, 255, 255);
    SetFogRange(0.0f, 1500.0f);
    // new graphs at the screen's colour depth, the mask switched on but none
    // made, and the front screen as the draw target
    settings.graph_color_depth = 0;
    media::gfx::mask_state.requested_on = 1;
    media::gfx::mask_state.active = 0;
    draw_state.target = -2;
    SelectDrawTarget(-4);
    // The default light points along (1, -1, 1), which AddDirectionalLight scales to length 1
    // (about 0.577 each). DeleteAllLights spares this handle.
    light_state.default_light = AddDirectionalLight(1.0f, -1.0f, 1.0f);
    draw_state.locked = 0;
    // the camera: a perspective of 60 degrees from 10 to 10000
    settings.camera_near = 10.0f;
    settings.camera_far = 10000.0f;
    settings.projection_kind = 0;
    settings.aspect_factor = 1.0f;
    settings.field_of_view = 1.0471976f;
    settings.ortho_size = 1.0f;
    BuildIdentityMatrix(&settings.projection);
    light_state.material_changed = 1;
    light_state.material = {{0.8f, 0.8f, 0.8f, 1.0f}, {0, 0, 0, 0}, {0.8f, 0.8f, 0.8f, 0.0f}, {0, 0, 0, 0}, 20.0f};
    // the vertices' colours, as a new device takes them
    light_state.vertex_diffuse = light_state.vertex_specular = 1;
    return 0;
}

// The projection kind is kept. Under a user matrix (kind 2) the new near and far planes do not
// change what is sent until the field of view is set again.
int SetCameraNearFar(float z_near, float z_far)
{
    settings.camera_near = z_near;
    settings.camera_far = z_far;
    return RefreshProjectionMatrix();
}

// Setting the field of view always switches back to the perspective projection, even after a user
// matrix.
int SetCameraFieldOfView(float radians)
{
    settings.field_of_view = radians;
    settings.projection_kind = 0;
    return RefreshProjectionMatrix();
}

// A null matrix returns -1 and leaves the projection as it was. Kind 2 stops
// RefreshProjectionMatrix from rebuilding the stored matrix.
int SetUserProjectionMatrix(const MATRIX44* matrix)
{
    if (matrix == nullptr)
        return -1;
    settings.projection = *matrix;
    settings.projection_kind = 2;
    return RefreshProjectionMatrix();
}

int RefreshProjectionMatrix()
{
    if (settings.projection_kind != 2) {
        // The aspect is height over width times aspect_factor. A 640 x 480 target with factor 1
        // gives 0.75. A target of width 0 uses the factor alone.
        const float aspect = draw_state.target_width != 0
                                 ? static_cast<float>(draw_state.target_height) /
                                       static_cast<float>(draw_state.target_width) * settings.aspect_factor
                                 : settings.aspect_factor;
        MATRIX44 built;
        int result = -1;
        if (settings.projection_kind == 0)
            result = BuildPerspectiveMatrix(&built, settings.field_of_view, settings.camera_near, settings.camera_far,
                                            aspect);
        else if (settings.projection_kind == 1)
            result = BuildOrthoMatrix(&built, settings.ortho_size, settings.camera_near, settings.camera_far, aspect);
        // When the build fails, or the kind is neither 0 nor 1, the previous projection is kept
        // and sent again.
        if (result == 0)
            settings.projection = built;
    }
    return SetProjectionMatrix(&settings.projection);
}

void UpdateCombinedMatrices()
{
    // Does nothing while combined_valid is set. This function never clears that flag, so a change
    // to a matrix has to clear it before the products are built again.
    if (settings.combined_valid != 0)
        return;
    MATRIX44 view_projection;
    MultiplyMatrix(&view_projection, &draw_state.view, &draw_state.projection);
    // The products are view × projection × screen_transform, then world × that result.
    MultiplyMatrix(&settings.view_projection, &view_projection, &draw_state.screen_transform);
    MultiplyMatrix(&settings.world_view_projection, &draw_state.world, &settings.view_projection);
    // view_rotation is the transpose of the view's upper-left 3 x 3. Every other entry stays 0,
    // including m[3][3].
    MATRIX44 rotation{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rotation.m[r][c] = draw_state.view.m[c][r];
    settings.view_rotation = rotation;
    settings.combined_valid = 1;
}

int AddLightHandle()
{
    auto* light = static_cast<media::gfx::LIGHTREC*>(ManagedCalloc(sizeof(media::gfx::LIGHTREC), __FILE__, __LINE__));
    // When memory runs out the process ends; the -1 below only covers a full handle table.
    if (light == nullptr)
        ExitWithLogMessage("ライト用のメモリの確保に失敗しました");
    const int handle = light_state.lights.create(light);
    if (handle < 0) {
        // every slot is taken
        ManagedFree(light);
        return -1;
    }
    // check keeps the handle's bits above handle_check_shift, masked by handle_check_mask.
    light->check = handle >> media::core::handle_check_shift & media::core::handle_check_mask;
    light->handle = handle;
    media::gfx::LIGHTPARAMS& p = light->light;
    p.type = 0;
    for (int i = 0; i < 4; ++i) {
        p.diffuse[i] = 1.0f;
        p.specular[i] = 1.0f;
        p.ambient[i] = 0.33f;
    }
    p.range = 2000.0f;
    p.falloff = 1.0f;
    p.attenuation0 = 0.1f;
    p.theta = 2.0f;
    p.phi = 2.0f;
    light->device_index = -1;
    light->enabled = 1;
    // changed and list_changed make the next ApplyLightsToDevice give this light a device index
    // and send it.
    light->changed = 1;
    light_state.list_changed = 1;
    return handle;
}

int AddDirectionalLight(float x, float y, float z)
{
    const int handle = AddLightHandle();
    if (handle < 0)
        return -1;
    media::gfx::LIGHTREC* light = light_state.lights.find(handle);
    light->light.type = 3;
    const VECTOR3F v{x, y, z};
    const float length = std::sqrt(DotVector(&v, &v));
    // A zero vector leaves the direction as it was, zero from the cleared allocation.
    if (length > 0.0f)
        light->light.direction = {x / length, y / length, z / length};
    return handle;
}

int DeleteLightHandle(int handle)
{
    // An unknown or deleted handle returns -1 and leaves the list flags untouched.
    media::gfx::LIGHTREC* light = light_state.lights.remove(handle);
    if (light == nullptr)
        return -1;
    ManagedFree(light);
    light_state.list_changed = 1;
    return 0;
}

int DeleteAllLights()
{
    // Walks every slot up to the high-water mark. The default light is skipped, so it survives.
    const int top = light_state.lights.high_water();
    for (int slot = 0; slot < top; ++slot) {
        const int handle = light_state.lights.handle_at(slot);
        if (handle >= 0 && handle != light_state.default_light)
            DeleteLightHandle(handle);
    }
    return 0;
}

namespace {

platform::device::light device_light(const media::gfx::LIGHTPARAMS& p)
{
    platform::device::light l{};
    l.type = p.type;
    l.diffuse = {p.diffuse[0], p.diffuse[1], p.diffuse[2], p.diffuse[3]};
    l.specular = {p.specular[0], p.specular[1], p.specular[2], p.specular[3]};
    l.ambient = {p.ambient[0], p.ambient[1], p.ambient[2], p.ambient[3]};
    l.position[0] = p.position.x;
    l.position[1] = p.position.y;
    l.position[2] = p.position.z;
    l.direction[0] = p.direction.x;
    l.direction[1] = p.direction.y;
    l.direction[2] = p.direction.z;
    l.range = p.range;
    l.falloff = p.falloff;
    l.attenuation0 = p.attenuation0;
    l.attenuation1 = p.attenuation1;
    l.attenuation2 = p.attenuation2;
    l.theta = p.theta;
    l.phi = p.phi;
    return l;
}

}  // namespace

int ApplyLightToDevice(int index, int enabled, const media::gfx::LIGHTPARAMS* light)
{
    // Without a device nothing is sent. Disabling an index needs no light parameters.
    if (media::gfx::graphics.device == 0)
        return 0;
    if (enabled == 1 && light != nullptr)
        SetDeviceLight(index, device_light(*light));
    EnableDeviceLight(index, enabled);
    return 0;
}

int ApplyLightsToDevice()
{
    // Lighting on or off is applied on every call. The lights themselves are sent only when the
    // list changed or ResendAllLights asked for it.
    ApplyLightEnable(light_state.lighting_off == 0 ? 1 : 0);
    if (light_state.list_changed == 0 && light_state.resend_all == 0)
        return 0;
    // the enabled lights take the device indices in slot order. A resend
    // follows the device's re-creation, whose lights the cache cannot vouch
    // for: it sends whatever the cache holds.
    const int highest = light_state.highest_device_light;
    const int saved_force = media::gfx::state_cache.force;
    if (light_state.resend_all != 0)
        media::gfx::state_cache.force = 1;
    int next = 0;
    for (int slot = 0; slot < light_state.lights.high_water(); ++slot) {
        media::gfx::LIGHTREC* light = light_state.lights.at(slot);
        if (light == nullptr)
            continue;
        if (light->enabled == 0) {
            light->device_index = -1;
            continue;
        }
        // Each enabled light takes the next index. With lights A (on), B (off) and C (on), A gets
        // 0 and C gets 1, and B gets -1. A light is sent only when its index moved, it changed, or
        // a resend runs.
        const int index = next++;
        if (index != light->device_index || light->changed != 0 || light_state.resend_all != 0) {
            light->device_index = index;
            light->changed = 0;
            ApplyLightToDevice(index, 1, &light->light);
        }
    }
    // the indices no light holds any more are switched off
    for (int index = next; index <= highest; ++index)
        ApplyLightToDevice(index, 0, nullptr);
    media::gfx::state_cache.force = saved_force;
    light_state.device_lights = next;
    // With no enabled light this stores -1, so the next call's switch-off loop starts empty.
    light_state.highest_device_light = next - 1;
    light_state.list_changed = 0;
    light_state.resend_all = 0;
    return 0;
}

int ResendAllLights()
{
    light_state.resend_all = 1;
    return 0;
}

// The old list is freed first. Only modes of 16 bits or more are kept, as four int32 values each:
// width, height, bits and refresh. That is 16 bytes per entry.
int EnumerateDisplayModes(int* count, std::int32_t** modes)
{
    media::gfx::GRAPHICSSTATE& g = media::gfx::graphics;
    if (g.modes != nullptr) {
        ManagedFree(g.modes);
        g.modes = nullptr;
    }
    g.mode_count = 0;
    std::vector<platform::display_mode> listed;
    if (platform::display_modes(listed) == 0) {
        int n = 0;
        for (const platform::display_mode& m : listed)
            n += m.bits >= 16 ? 1 : 0;
        // When the platform query fails, lists no such mode, or the allocation fails, the count
        // stays 0 and the list null. ensure_display_modes then enumerates again on each query.
        if (n > 0)
            g.modes = static_cast<std::int32_t*>(ManagedAlloc(n * 16, __FILE__, __LINE__));
        if (g.modes != nullptr) {
            for (const platform::display_mode& m : listed) {
                if (m.bits < 16)
                    continue;
                std::int32_t* e = g.modes + g.mode_count * 4;
                e[0] = m.width;
                e[1] = m.height;
                e[2] = m.bits;
                e[3] = m.refresh;
                ++g.mode_count;
            }
        }
    }
    if (count != nullptr)
        *count = g.mode_count;
    if (modes != nullptr)
        *modes = g.modes;
    return 0;
}
