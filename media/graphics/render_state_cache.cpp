// The render-state cache: each setter compares with the value last sent and
// draws the pending vertices before a real change, then sends and stores;
// the device's defaults at start-up and the sending again of every state.
#include "media/graphics/render_state_cache.hpp"

#include <cmath>
#include <cstring>

#include "media/core/log.hpp"
#include "media/graphics/batch.hpp"
#include "media/graphics/draw_prepare.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/shader.hpp"
#include "media/graphics/startup.hpp"

using media::gfx::graphics;
using media::gfx::state_cache;

namespace {

namespace dev = platform::device;

// Most setters call this first and, when it holds, return 0 without touching the device or the
// cache. The viewport, scissor and render-target setters return -1 instead.
bool no_device()
{
    return graphics.device == 0;
}

// Float render states such as FOGSTART travel as the raw 32-bit pattern of the float, copied
// rather than cast. For example, 1.0f goes out as 0x3F800000.
std::uint32_t float_bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Byte comparison for matrices, lights and materials. A change from 0.0f to -0.0f therefore counts
// as a change, even though the two compare equal as floats.
bool same_bytes(const void* a, const void* b, std::size_t n)
{
    return std::memcmp(a, b, n) == 0;
}

// Whether a value must go out: it differs from the cache, or the force flag is up.
template <class T>
bool changed(const T& cached, const T& value)
{
    // With force up, every value counts as changed. This is how the reapply functions push the
    // whole cache back to the device.
    return state_cache.force != 0 || !(cached == value);
}

// The shape every cached setter shares.
template <class T, class Send>
int cached(T& slot, T value, Send send, bool flush = true)
{
    // The batch is drawn before the send because the pending vertices were built for the old
    // state. The slot is written only after the device accepts the value, so a refused value
    // leaves the old one cached and the next call tries again.
    if (no_device() || !changed(slot, value))
        return 0;
    if (flush)
        FlushVertexBatch();
    if (send() < 0)
        return -1;
    slot = value;
    return 0;
}

// Folds any negative device result into -1 and anything else into 0.
int render(dev::render_state s, std::uint32_t v)
{
    return dev::set_render_state(s, v) < 0 ? -1 : 0;
}

// The slot keeps the caller's value while `sent` is what the device gets. For example, cull mode 2
// is cached as 2 but sent as cull_cw.
int cached_render(std::int32_t& slot, std::int32_t value, dev::render_state s, std::uint32_t sent, bool flush = true)
{
    return cached(
        slot, value, [&] { return render(s, sent); }, flush);
}

// For samplers, the cached value and the sent value are the same number.
int sampler(int index, dev::sampler_state s, std::int32_t& slot, std::int32_t value)
{
    return cached(slot, value, [&] { return dev::set_sampler_state(index, s, static_cast<std::uint32_t>(value)); });
}

// MAGFILTER, MINFILTER and MIPFILTER of a filter mode.
void filter_values(int mode, std::int32_t out[3])
{
    // Traced: mode 0 gives point, point, none; mode 1 gives linear, linear, none; mode 2 gives
    // linear, anisotropic, linear.
    out[0] = mode == 0 ? dev::texfilter_point : dev::texfilter_linear;
    out[1] = mode == 0 ? dev::texfilter_point : mode == 1 ? dev::texfilter_linear : dev::texfilter_anisotropic;
    out[2] = mode == 2 ? dev::texfilter_linear : dev::texfilter_none;
}

// The filter and anisotropy of one stage, sent whatever its cache holds.
int send_stage_filter(int stage, int mode, int anisotropy)
{
    // The caller's force flag is saved and restored, so raising it here does not leak into the
    // caller. A mode outside 0..2 (SetDeviceMaxAnisotropy passes -1) skips the three filters. An
    // anisotropy below 1 (SetDeviceTextureFilter passes 0) skips MAXANISOTROPY.
    const int saved = state_cache.force;
    state_cache.force = 1;
    int result = 0;
    if (mode >= 0 && mode <= 2) {
        std::int32_t v[3];
        filter_values(mode, v);
        result |= sampler(stage, dev::ss_magfilter, state_cache.mag_filter[stage], v[0]);
        result |= sampler(stage, dev::ss_minfilter, state_cache.min_filter[stage], v[1]);
        result |= sampler(stage, dev::ss_mipfilter, state_cache.mip_filter[stage], v[2]);
    }
    if (anisotropy >= 1)
        result |= sampler(stage, dev::ss_maxanisotropy, state_cache.anisotropy[stage], anisotropy);
    state_cache.force = saved;
    return result;
}

int set_address(std::int32_t (&slots)[8], dev::sampler_state s, int mode, int index)
{
    // Results are OR-ed, and each is 0 or -1, so one refused sampler makes the whole call -1 while
    // the rest are still sent.
    if (index < -1 || index > 7)
        return -1;
    if (index >= 0)
        return sampler(index, s, slots[index], mode);
    int result = 0;
    for (int i = 7; i >= 0; --i)
        result |= sampler(i, s, slots[i], mode);
    return result;
}

// The matrix is copied element for element, so MATRIX44 and the device matrix share the same row
// order.
dev::matrix device_matrix(const MATRIX44& m)
{
    dev::matrix out;
    std::memcpy(out.m, m.m, sizeof out.m);
    return out;
}

// Four booleans of the vertex shader: only a device that runs shaders has them.
void shader_booleans(int first, const int* values, int count)
{
    // Without shaders in use, the booleans are dropped. No cache keeps them.
    if (media::gfx::shader_state.in_use != 0)
        dev::set_vertex_shader_constant_b(first, values, count);
}

// Vertex constant 10: what the fog formulas of the shaders read.
void fog_constant()
{
    // c0 + c1·d equals (end − d)/(end − start). With start 10 and end 50, range is 40, c0 is 1.25
    // and c1 is −0.025, so the factor is 1 at distance 10 and 0 at 50. The last component is e,
    // for the exponential formulas.
    const float range = state_cache.fog_end - state_cache.fog_start;
    // equal start and end give no range: the constant stays finite
    const float c[4] = {range != 0.0f ? state_cache.fog_end / range : 0.0f, range != 0.0f ? -1.0f / range : 0.0f,
                        state_cache.fog_density, 2.7182817f};
    SetVertexShaderConstants(1, 10, c);
}

void transposed_constants(int first, const MATRIX44& m)
{
    // Four registers from `first`: the view goes to 6..9 and the projection to 2..5.
    MATRIX44 t;
    TransposeMatrix(&t, &m);
    SetVertexShaderConstants(4, first, &t.m[0][0]);
}

// (v, w) x the cached view matrix.
void view_space(const float v[3], float w, float out[4])
{
    // Row vector times matrix. With w = 1 a position picks up the translation row; with w = 0 a
    // direction does not. The fourth column computed in the loop is then replaced by w.
    const MATRIX44& m = state_cache.view;
    for (int c = 0; c < 4; ++c)
        out[c] = v[0] * m.m[0][c] + v[1] * m.m[1][c] + v[2] * m.m[2][c] + w * m.m[3][c];
    out[3] = w;
}

// The shader constants of lights 0 to 3: position and direction in view
// space, range and attenuation, the spot cone.
void light_constants(int index)
{
    // Light i uses vertex registers 14+7i to 17+7i here, and UpdateLightingConstants fills 18+7i
    // to 20+7i. For example, light 2 takes 28..34. Lights whose data was never set send nothing.
    if (index < 0 || index > 3 || state_cache.light_known[index] == 0)
        return;
    const dev::light& l = state_cache.lights[index];
    float c[4][4];
    view_space(l.position, 1.0f, c[0]);
    view_space(l.direction, 0.0f, c[1]);
    c[2][0] = l.range;
    c[2][1] = l.attenuation0;
    c[2][2] = l.attenuation1;
    c[2][3] = l.attenuation2;
    // The cone is kept as cosines of the half angles. 1/(inner − outer) scales the falloff between
    // them and falls back to 0 when the two angles match.
    const float outer = std::cos(l.phi * 0.5f), inner = std::cos(l.theta * 0.5f);
    c[3][0] = l.falloff;
    c[3][1] = outer;
    c[3][2] = inner;
    c[3][3] = inner != outer ? 1.0f / (inner - outer) : 0.0f;
    SetVertexShaderConstants(4, 14 + 7 * index, &c[0][0]);
    // Light i uses boolean registers 4+3i to 6+3i. EnableDeviceLight writes the first; these two
    // flags from the light's type fill the next two.
    const int kinds[2] = {l.type == 1 || l.type == 2 ? 1 : 0, l.type == 2 ? 1 : 0};
    shader_booleans(5 + 3 * index, kinds, 2);
}

void colour_product(const dev::colour_value& a, const dev::colour_value& b, float out[4])
{
    out[0] = a.r * b.r;
    out[1] = a.g * b.g;
    out[2] = a.b * b.b;
    out[3] = a.a * b.a;
}

}  // namespace

int ResetDeviceShaderCache()
{
    // Marks no shader, declaration or vertex format as bound. Only the cache changes; the device
    // is not told.
    state_cache.vertex_shader = dev::resource::none;
    state_cache.pixel_shader = dev::resource::none;
    state_cache.declaration = dev::resource::none;
    state_cache.declaration_known = 0;
    state_cache.fvf = 0;
    return 0;
}

int ResetDeviceMaterialSources()
{
    // The source setters cache only 0 or 1, so -1 never matches. ReapplyAllDeviceStates also skips
    // a negative source as never set.
    state_cache.diffuse_source = -1;
    state_cache.specular_source = -1;
    return 0;
}

int SetDeviceLighting(int on)
{
    // The pending vertices are not drawn first. The shader selectors are updated even when the
    // value was unchanged or refused.
    const int result = cached_render(state_cache.lighting, on, dev::rs_lighting, static_cast<std::uint32_t>(on), false);
    UpdateShaderSelectors();
    return result;
}

// Only a second name for SetDeviceLighting.
int ApplyLightEnable(int on)
{
    return SetDeviceLighting(on);
}

int SetDeviceTextureFilter(int mode)
{
    // The mode is checked before the device, so a bad mode gives -1 even with no device. One flush
    // covers every stage. Stages at or beyond stages_in_use get nothing.
    if (mode < 0 || mode > 2)
        return -1;
    if (no_device() || !changed(state_cache.filter_mode, mode))
        return 0;
    FlushVertexBatch();
    int result = 0;
    for (int i = 0; i < state_cache.stages_in_use; ++i)
        result |= send_stage_filter(i, mode, 0);
    state_cache.filter_mode = mode;
    return result;
}

// Zero or negative counts are raised to 1 before the cache check. The mode of -1 sends only
// MAXANISOTROPY.
int SetDeviceMaxAnisotropy(int n)
{
    if (n < 1)
        n = 1;
    if (no_device() || !changed(state_cache.max_anisotropy, n))
        return 0;
    FlushVertexBatch();
    int result = 0;
    for (int i = 0; i < state_cache.stages_in_use; ++i)
        result |= send_stage_filter(i, -1, n);
    state_cache.max_anisotropy = n;
    return result;
}

int SetDeviceAddressU(int mode, int index)
{
    // U and V share set_address, each with its own array of eight cached modes.
    return set_address(state_cache.address_u, dev::ss_addressu, mode, index);
}

int SetDeviceAddressV(int mode, int index)
{
    return set_address(state_cache.address_v, dev::ss_addressv, mode, index);
}

int SetDeviceZEnable(int v)
{
    // The cache keeps the raw value. A 2 and a 0 are therefore cached differently, though both
    // send FALSE.
    return cached_render(state_cache.z_enable, v, dev::rs_zenable, v == 1 ? 1u : 0u);
}

int SetDeviceZWrite(int v)
{
    return cached_render(state_cache.z_write, v, dev::rs_zwriteenable, static_cast<std::uint32_t>(v));
}

int SetDeviceZFunc(int v)
{
    return cached_render(state_cache.z_func, v, dev::rs_zfunc, static_cast<std::uint32_t>(v));
}

int SetDeviceDepthBias(int v)
{
    return cached_render(state_cache.depth_bias, v, dev::rs_depthbias, static_cast<std::uint32_t>(v));
}

int SetDeviceCullMode(int mode)
{
    // Any mode other than 1 or 2 sends NONE but is cached as given, so 3 followed by 0 sends NONE
    // twice.
    const std::uint32_t sent = mode == 2 ? dev::cull_cw : mode == 1 ? dev::cull_ccw : dev::cull_none;
    return cached_render(state_cache.cull, mode, dev::rs_cullmode, sent);
}

int SetDeviceShadeMode(int gouraud)
{
    // Any non-zero value selects Gouraud, but the raw value is cached.
    return cached_render(state_cache.shade, gouraud, dev::rs_shademode,
                         gouraud != 0 ? dev::shade_gouraud : dev::shade_flat);
}

int SetDeviceSpecularEnable(int on)
{
    // Sent as 0 or 1, cached as given.
    return cached_render(state_cache.specular, on, dev::rs_specularenable, on != 0 ? 1u : 0u);
}

// The cached value is normalised to 0 or 1, so every non-zero argument hits the same cache entry.
int SetDeviceDiffuseSource(int v)
{
    // D3DMCS_COLOR1 or MATERIAL
    return cached_render(state_cache.diffuse_source, v != 0 ? 1 : 0, dev::rs_diffusematerialsource, v != 0 ? 1u : 0u);
}

// Like the diffuse source, except that the non-zero case sends 2.
int SetDeviceSpecularSource(int v)
{
    // D3DMCS_COLOR2 or MATERIAL
    return cached_render(state_cache.specular_source, v != 0 ? 1 : 0, dev::rs_specularmaterialsource, v != 0 ? 2u : 0u);
}

int SetDeviceFogEnable(int on)
{
    // The selectors follow fog the same way they follow lighting.
    const int result = cached_render(state_cache.fog_enable, on, dev::rs_fogenable, static_cast<std::uint32_t>(on));
    UpdateShaderSelectors();
    return result;
}

int SetDeviceFogMode(int mode)
{
    // This pre-check repeats the one inside `cached`, so the shader booleans are sent only when
    // the mode really went out. Traced: mode 3 gives {1,0,0,1}, mode 1 gives {0,1,0,1}, and mode 0
    // gives all zeros.
    if (no_device() || !changed(state_cache.fog_mode, mode))
        return 0;
    if (cached_render(state_cache.fog_mode, mode, dev::rs_fogvertexmode, static_cast<std::uint32_t>(mode)) < 0)
        return -1;
    // D3DFOG_EXP 1, EXP2 2, LINEAR 3
    const int kinds[4] = {mode == 3, mode == 1, mode == 2, mode != 0};
    shader_booleans(0, kinds, 4);
    return 0;
}

int SetDeviceFogColor(std::uint32_t argb)
{
    // The colour goes out as the 32-bit ARGB value unchanged.
    return cached(state_cache.fog_color, argb, [&] { return render(dev::rs_fogcolor, argb); });
}

int SetDeviceFogRange(float start, float end)
{
    // Start and end are compared and sent separately behind a single flush. Vertex constant 10 is
    // rebuilt afterwards from whatever the cache then holds, even if one send was refused.
    if (no_device())
        return 0;
    const bool start_changed = changed(state_cache.fog_start, start);
    const bool end_changed = changed(state_cache.fog_end, end);
    if (!start_changed && !end_changed)
        return 0;
    FlushVertexBatch();
    int result = 0;
    if (start_changed) {
        if (render(dev::rs_fogstart, float_bits(start)) < 0)
            result = -1;
        else
            state_cache.fog_start = start;
    }
    if (end_changed) {
        if (render(dev::rs_fogend, float_bits(end)) < 0)
            result = -1;
        else
            state_cache.fog_end = end;
    }
    fog_constant();
    return result;
}

int SetDeviceFogDensity(float density)
{
    // A new density also rebuilds vertex constant 10, whose third component it is.
    if (no_device() || !changed(state_cache.fog_density, density))
        return 0;
    if (cached(state_cache.fog_density, density, [&] { return render(dev::rs_fogdensity, float_bits(density)); }) < 0)
        return -1;
    fog_constant();
    return 0;
}

int SetDeviceAmbient(std::uint32_t argb)
{
    // Converted to floats in R, G, B, A order. For example, 0x80FF0000 gives {1, 0, 0, 128/255 ≈
    // 0.502}. The emissive-plus-ambient constant is then rebuilt.
    if (no_device() || !changed(state_cache.ambient, argb))
        return 0;
    if (cached(state_cache.ambient, argb, [&] { return render(dev::rs_ambient, argb); }) < 0)
        return -1;
    state_cache.ambient_f[0] = static_cast<float>(argb >> 16 & 0xFF) / 255.0f;
    state_cache.ambient_f[1] = static_cast<float>(argb >> 8 & 0xFF) / 255.0f;
    state_cache.ambient_f[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    state_cache.ambient_f[3] = static_cast<float>(argb >> 24 & 0xFF) / 255.0f;
    return UpdateLightingConstants();
}

int SetDeviceTextureTransform(int stage, int flag, const MATRIX44* matrix)
{
    // Arguments are checked before the device. A null matrix is an error only with flag 1. Stage
    // -1 recurses over stages 0..3 and ORs their results.
    if (stage < -1 || stage > 3 || (flag == 1 && matrix == nullptr))
        return -1;
    if (no_device())
        return 0;
    if (stage == -1) {
        int result = 0;
        for (int i = 0; i < 4; ++i)
            result |= SetDeviceTextureTransform(i, flag, matrix);
        return result;
    }
    std::int32_t& cached_flag = state_cache.texture_transform_flag[stage];
    MATRIX44& cached_matrix = state_cache.texture_transform[stage];
    if (state_cache.force == 0) {
        // a stage is sent only when it had a transform or gets one
        if (cached_flag != 1 && flag != 1)
            return 0;
        // This line is reached only when both flags are 1, so the matrix is non-null here.
        if (flag == cached_flag && same_bytes(matrix, &cached_matrix, sizeof cached_matrix))
            return 0;
    }
    FlushVertexBatch();
    // Only flag 1 stores the matrix. Disabling keeps the old matrix cached, so it can be compared
    // when the transform returns.
    if (flag == 1) {
        // D3DTTFF_COUNT3
        if (dev::set_texture_stage_state(stage, dev::ts_texturetransformflags, 3) < 0 ||
            dev::set_transform(static_cast<dev::transform>(dev::tf_texture0 + stage), device_matrix(*matrix)) < 0)
            return -1;
        cached_matrix = *matrix;
    } else if (dev::set_texture_stage_state(stage, dev::ts_texturetransformflags, 0) < 0) {
        return -1;
    }
    // Any flag other than 1 is cached as 0.
    cached_flag = flag == 1 ? 1 : 0;
    return 0;
}

// After InitDeviceDrawState every texcoord slot holds -1, so the first call sends every stage.
int ResetTexCoordIndices()
{
    int result = 0;
    for (int i = 0; i < dev::stages; ++i)
        result |= cached(state_cache.stage[i].texcoord, i, [&] {
            return dev::set_texture_stage_state(i, dev::ts_texcoordindex, static_cast<std::uint32_t>(i));
        });
    return result;
}

int SetDeviceViewport(const dev::viewport& v)
{
    // Only x, y, width and height are compared, so a change in the depth range alone is not sent.
    // The scene is ended before the viewport changes.
    if (no_device())
        return -1;
    const dev::viewport& c = state_cache.viewport;
    if (state_cache.force == 0 && c.x == v.x && c.y == v.y && c.width == v.width && c.height == v.height)
        return 0;
    FlushVertexBatch();
    EndD3DScene();
    if (dev::set_viewport(v) < 0)
        return LogPrintf("ビューポートのセットに失敗しました ErrorCode %x", static_cast<unsigned>(-1));
    state_cache.viewport = v;
    return 0;
}

int SetDeviceViewportRect(int x1, int y1, int x2, int y2)
{
    // Corners become origin and size. For example, (10, 20, 110, 70) gives width 100 and height
    // 50, with depth 0..1.
    return SetDeviceViewport(dev::viewport{x1, y1, x2 - x1, y2 - y1, 0.0f, 1.0f});
}

int SetDeviceScissor(const RECT& r)
{
    // Same pattern as the viewport. The rectangle is handed over as platform::rect.
    if (no_device())
        return -1;
    const RECT& c = state_cache.scissor;
    if (state_cache.force == 0 && c.left == r.left && c.top == r.top && c.right == r.right && c.bottom == r.bottom)
        return 0;
    FlushVertexBatch();
    EndD3DScene();
    if (dev::set_scissor_rect(platform::rect{r.left, r.top, r.right, r.bottom}) < 0)
        return -1;
    state_cache.scissor = r;
    return 0;
}

int SetDeviceRenderTarget(dev::resource surface)
{
    // After the switch, the scissor cache is set to the whole surface without a send, and the
    // viewport is sent. A surface the device cannot describe leaves the new target cached but
    // returns -1.
    if (no_device())
        return -1;
    if (!changed(state_cache.render_target, surface))
        return 0;
    FlushVertexBatch();
    if (dev::set_render_target(surface) < 0)
        return -1;
    state_cache.render_target = surface;
    // the device takes the whole surface as viewport and scissor; so does the cache
    const dev::resource_desc* d = dev::describe(surface);
    if (d == nullptr)
        return -1;
    const dev::viewport whole{0, 0, d->width, d->height, 0.0f, 1.0f};
    state_cache.scissor = RECT{0, 0, d->width, d->height};
    if (dev::set_viewport(whole) < 0)
        return LogPrintf("ビューポートのセットに失敗しました ErrorCode %x", static_cast<unsigned>(-1));
    state_cache.viewport = whole;
    return 0;
}

// Sent on every call. The cache is neither read nor written.
int SetDeviceWorldMatrix(const MATRIX44& m)
{
    if (no_device())
        return 0;
    return dev::set_transform(dev::tf_world, device_matrix(m)) < 0 ? -1 : 0;
}

int SetDeviceViewMatrix(const MATRIX44& m)
{
    if (no_device())
        return 0;
    // view_known makes the first call always send. The light constants are rebuilt afterwards
    // because their positions and directions are kept in view space.
    if (state_cache.force == 0 && state_cache.view_known != 0 && same_bytes(&m, &state_cache.view, sizeof m))
        return 0;
    FlushVertexBatch();
    if (dev::set_transform(dev::tf_view, device_matrix(m)) < 0)
        return -1;
    state_cache.view = m;
    state_cache.view_known = 1;
    transposed_constants(6, m);
    for (int i = 0; i < 4; ++i)
        light_constants(i);
    return 0;
}

int SetDeviceProjectionMatrix(const MATRIX44& m)
{
    if (no_device())
        return 0;
    // Same as the view, with the transposed matrix going to vertex registers 2..5.
    if (state_cache.force == 0 && state_cache.projection_known != 0 &&
        same_bytes(&m, &state_cache.projection, sizeof m))
        return 0;
    FlushVertexBatch();
    if (dev::set_transform(dev::tf_projection, device_matrix(m)) < 0)
        return -1;
    state_cache.projection = m;
    state_cache.projection_known = 1;
    transposed_constants(2, m);
    return 0;
}

int SetDeviceLight(int index, const dev::light& light)
{
    // Only lights 0..3 also get shader constants, through light_constants.
    if (index < 0 || index >= dev::max_lights)
        return -1;
    if (no_device())
        return 0;
    if (state_cache.force == 0 && state_cache.light_known[index] != 0 &&
        same_bytes(&light, &state_cache.lights[index], sizeof light))
        return 0;
    FlushVertexBatch();
    if (dev::set_light(index, light) < 0)
        return -1;
    state_cache.lights[index] = light;
    state_cache.light_known[index] = 1;
    light_constants(index);
    return UpdateLightingConstants();
}

int EnableDeviceLight(int index, int on)
{
    // on is normalised to 0 or 1. highest_light rises to a newly enabled index, then walks down
    // past disabled ones. With lights 0 and 3 enabled, disabling 3 steps it through 2 and 1 to 0.
    // Lights 0..3 also set boolean register 4+3i.
    if (index < 0 || index >= dev::max_lights)
        return -1;
    on = on != 0 ? 1 : 0;
    if (no_device() || !changed(state_cache.light_enabled[index], on))
        return 0;
    if (cached(state_cache.light_enabled[index], on, [&] { return dev::light_enable(index, on != 0); }) < 0)
        return -1;
    if (on != 0 && index > state_cache.highest_light)
        state_cache.highest_light = index;
    while (state_cache.highest_light >= 0 && state_cache.light_enabled[state_cache.highest_light] != 1)
        --state_cache.highest_light;
    if (index < 4)
        shader_booleans(4 + 3 * index, &on, 1);
    return UpdateLightingConstants();
}

int SetDeviceMaterial(const dev::material& material)
{
    // After the send, diffuse, ambient and specular go to vertex registers 11..13 and pixel
    // registers 2..4. The lighting constants are then rebuilt.
    if (no_device())
        return 0;
    if (state_cache.force == 0 && state_cache.material_known != 0 &&
        same_bytes(&material, &state_cache.material, sizeof material))
        return 0;
    FlushVertexBatch();
    if (dev::set_material(material) < 0)
        return -1;
    state_cache.material = material;
    state_cache.material_known = 1;
    const dev::colour_value colours[3] = {material.diffuse, material.ambient, material.specular};
    SetVertexShaderConstants(3, 11, &colours[0].r);
    SetPixelShaderConstants(3, 2, &colours[0].r);
    return UpdateLightingConstants();
}

int SetDeviceFVF(std::uint32_t fvf)
{
    // The pending vertices are not drawn first.
    return cached(
        state_cache.fvf, fvf, [&] { return dev::set_fvf(fvf); }, false);
}

int UpdateLightingConstants()
{
    // Only enabled lights 0..3 up to highest_light are written, and disabled ones keep their old
    // registers. The term is emissive plus global ambient times material ambient. For example,
    // emissive 0.1 with ambient 0.5 and material ambient 0.4 gives 0.3.
    const dev::material& mat = state_cache.material;
    for (int i = 0; i <= state_cache.highest_light && i < 4; ++i) {
        if (state_cache.light_enabled[i] != 1)
            continue;
        const dev::light& l = state_cache.lights[i];
        float c[3][4];
        colour_product(l.diffuse, mat.diffuse, c[0]);
        colour_product(l.specular, mat.specular, c[1]);
        colour_product(l.ambient, mat.ambient, c[2]);
        SetVertexShaderConstants(3, 18 + 7 * i, &c[0][0]);
    }
    const float* a = state_cache.ambient_f;
    const float term[4] = {mat.emissive.r + a[0] * mat.ambient.r, mat.emissive.g + a[1] * mat.ambient.g,
                           mat.emissive.b + a[2] * mat.ambient.b, mat.emissive.a + a[3] * mat.ambient.a};
    SetVertexShaderConstants(1, 1, term);
    SetPixelShaderConstants(1, 1, term);
    return 0;
}

int InitDeviceDrawState()
{
    // The order matters. Defaults go straight to the device, then the cache is zeroed and refilled
    // to match them. After that, the basic states are reapplied under force, a scene is opened and
    // a first preparation runs.
    if (no_device())
        return -1;
    using media::gfx::batch;
    using media::gfx::pending_blend;
    // the vertex buffers
    media::gfx::prepare_batch_buffers();
    batch.count = batch.triangles3d = batch.write_at = batch.triangles3d_at = 0;
    batch.kind = 0;
    batch.type = dev::point_list;
    batch.diffuse = 0xFFFFFFFFu;
    batch.scene_open = dev::current_state().in_scene ? 1 : 0;

    // samplers; a setting of 0 is CLAMP
    std::int32_t address[8][2];
    // A setting of 0 means clamp; any other value is sent as it stands.
    for (int s = 0; s < 8; ++s)
        for (int uv = 0; uv < 2; ++uv) {
            const std::int32_t mode = media::gfx::settings.sampler_address[s][uv];
            address[s][uv] = mode == 0 ? static_cast<std::int32_t>(dev::address_clamp) : mode;
        }
    for (int s = 0; s < 8; ++s) {
        dev::set_sampler_state(s, dev::ss_addressu, static_cast<std::uint32_t>(address[s][0]));
        dev::set_sampler_state(s, dev::ss_addressv, static_cast<std::uint32_t>(address[s][1]));
    }
    for (int s = 0; s < 8; ++s)
        for (dev::sampler_state f : {dev::ss_magfilter, dev::ss_minfilter, dev::ss_mipfilter})
            dev::set_sampler_state(s, f, dev::texfilter_point);
    for (int s = 0; s < 8; ++s)
        dev::set_sampler_state(s, dev::ss_maxanisotropy, 1);

    // render states
    render(dev::rs_cullmode, dev::cull_none);
    render(dev::rs_lighting, 1);
    render(dev::rs_shademode, dev::shade_flat);
    render(dev::rs_ditherenable, 0);
    render(dev::rs_specularenable, 1);
    render(dev::rs_ambientmaterialsource, 0);
    render(dev::rs_fogenable, 0);
    render(dev::rs_fogvertexmode, 0);
    render(dev::rs_fogcolor, 0);
    render(dev::rs_fogstart, float_bits(0.0f));
    render(dev::rs_fogend, float_bits(1.0f));

    // the cache holds what was sent and the start values
    std::memset(static_cast<void*>(&state_cache), 0, sizeof state_cache);
    for (int s = 0; s < 8; ++s) {
        state_cache.address_u[s] = address[s][0];
        state_cache.address_v[s] = address[s][1];
        state_cache.mag_filter[s] = state_cache.min_filter[s] = state_cache.mip_filter[s] = dev::texfilter_point;
        state_cache.anisotropy[s] = 1;
        media::gfx::STAGECACHE& st = state_cache.stage[s];
        st.texture = dev::resource::none;
        st.colour_arg1 = st.alpha_arg1 = dev::ta_texture;
        st.colour_arg2 = st.alpha_arg2 = dev::ta_diffuse;
        st.colour_op = st.alpha_op = dev::op_disable;
        st.texcoord = -1;
    }
    state_cache.highest_light = -1;
    int width = 0, height = 0;
    QueryScreenSize(&width, &height);
    state_cache.viewport = dev::viewport{0, 0, width, height, 0.0f, 1.0f};
    state_cache.scissor = RECT{0, 0, width, height};
    state_cache.z_enable = 1;
    state_cache.z_write = 0;
    state_cache.z_func = 4;
    state_cache.depth_bias = 0;
    state_cache.lighting = 1;
    state_cache.cull = 0;
    state_cache.shade = 0;
    state_cache.specular = 1;
    state_cache.fog_enable = 0;
    state_cache.fog_mode = 0;
    state_cache.fog_color = 0;
    state_cache.fog_start = 0.0f;
    state_cache.fog_end = 1.0f;
    state_cache.dither_sent = 1;
    state_cache.filter_mode = 3;  // no caller uses it, so the first real filter is sent
    state_cache.max_anisotropy = 1;
    state_cache.render_target = graphics.back_buffer;
    ResetDeviceShaderCache();
    ResetDeviceMaterialSources();
    std::memset(static_cast<void*>(&pending_blend), 0, sizeof pending_blend);
    pending_blend.texture = pending_blend.blend_texture = dev::resource::none;
    pending_blend.state_dirty = pending_blend.texture_dirty = 1;

    // the basic states again, an open scene and a first preparation
    ReapplyBasicDeviceStates();
    BeginD3DScene();
    PrepareDrawStates(nullptr, dev::resource::none, 0);
    ApplyTextureBlendState(1, nullptr, 0);
    // the first preparation leaves one point at the origin pending
    if (unsigned char* v = media::gfx::batch_append(dev::point_list, 1)) {
        const float origin[3] = {0.0f, 0.0f, 0.0f};
        std::memcpy(v, origin, sizeof origin);
    }
    return 0;
}

// Viewport and scissor are copied out of the cache before their setters overwrite the same slots.
// The force flag ends at 0 whatever it was on entry.
int ReapplyBasicDeviceStates()
{
    if (no_device())
        return -1;
    state_cache.force = 1;
    const dev::viewport viewport = state_cache.viewport;
    const RECT scissor = state_cache.scissor;
    SetDeviceViewport(viewport);
    SetDeviceScissor(scissor);
    ResetFixedFunctionStages();
    SetDeviceTextureFilter(state_cache.filter_mode);
    SetDeviceMaxAnisotropy(state_cache.max_anisotropy);
    media::gfx::mark_texture_blend_dirty();
    ApplyTextureBlendState(1, nullptr, 0);
    SetDeviceZEnable(state_cache.z_enable);
    SetDeviceZWrite(state_cache.z_write);
    SetDeviceZFunc(state_cache.z_func);
    SetDeviceDepthBias(state_cache.depth_bias);
    SetDeviceCullMode(state_cache.cull);
    SetDeviceShadeMode(state_cache.shade);
    state_cache.force = 0;
    return 0;
}

int ResetFixedFunctionStages()
{
    if (no_device())
        return -1;
    // Only samplers 0..3 get their addresses here. The texcoord indices become 0, 1, 1, 0. Cull
    // NONE is sent directly, and the cache follows only when the device accepts it.
    FlushVertexBatch();
    const int saved = state_cache.force;
    state_cache.force = 1;
    for (int s = 0; s < 4; ++s) {
        SetDeviceAddressU(state_cache.address_u[s], s);
        SetDeviceAddressV(state_cache.address_v[s], s);
    }
    static const std::int32_t texcoords[4] = {0, 1, 1, 0};
    for (int s = 0; s < 4; ++s)
        cached(state_cache.stage[s].texcoord, texcoords[s], [&] {
            return dev::set_texture_stage_state(s, dev::ts_texcoordindex, static_cast<std::uint32_t>(texcoords[s]));
        });
    SetDeviceShadeMode(state_cache.shade);
    SetDeviceLighting(state_cache.lighting);
    if (render(dev::rs_cullmode, dev::cull_none) == 0)
        state_cache.cull = 0;
    render(dev::rs_ditherenable, 0);
    float vertex0[4], pixel0[4];
    // Register 0 of both shader kinds is sent again from the values shader_state holds.
    std::memcpy(vertex0, media::gfx::shader_state.vs_constants[0], sizeof vertex0);
    std::memcpy(pixel0, media::gfx::shader_state.ps_constants[0], sizeof pixel0);
    SetVertexShaderConstants(1, 0, vertex0);
    SetPixelShaderConstants(1, 0, pixel0);
    // Shaders are unbound only when the cache says one is bound. The cache is then cleared to
    // match.
    if (state_cache.vertex_shader != dev::resource::none)
        dev::set_vertex_shader(dev::resource::none);
    if (state_cache.pixel_shader != dev::resource::none)
        dev::set_pixel_shader(dev::resource::none);
    ResetDeviceShaderCache();
    state_cache.force = saved;
    return 0;
}

int ReapplyAllDeviceStates()
{
    // Pending vertices are dropped without drawing. Everything is then resent under force: lights
    // and the material only if they were ever set, the matrices from draw_state rather than the
    // cache, and the draw area only when it is not empty. The function ends with the basic states
    // and force down.
    if (no_device())
        return -1;
    using media::gfx::draw_state;
    // what was pending belonged to the old device
    media::gfx::batch.count = media::gfx::batch.triangles3d = 0;
    media::gfx::batch.write_at = media::gfx::batch.triangles3d_at = 0;
    state_cache.force = 1;
    render(dev::rs_ditherenable, 0);
    media::gfx::mark_texture_blend_dirty();
    SetDeviceCullMode(state_cache.cull);
    SetDeviceTextureFilter(state_cache.filter_mode);
    SetDeviceShadeMode(state_cache.shade);
    SetDeviceMaxAnisotropy(state_cache.max_anisotropy);
    for (int s = 0; s < 8; ++s) {
        SetDeviceAddressU(state_cache.address_u[s], s);
        SetDeviceAddressV(state_cache.address_v[s], s);
    }
    for (int s = 0; s < 4; ++s) {
        // Stored values are passed as copies, not as references into the cache slots their setters
        // overwrite.
        const MATRIX44 m = state_cache.texture_transform[s];
        SetDeviceTextureTransform(s, state_cache.texture_transform_flag[s], &m);
    }
    SetDeviceFogEnable(state_cache.fog_enable);
    SetDeviceFogMode(state_cache.fog_mode);
    SetDeviceFogColor(state_cache.fog_color);
    SetDeviceFogRange(state_cache.fog_start, state_cache.fog_end);
    SetDeviceFogDensity(state_cache.fog_density);
    SetDeviceZEnable(state_cache.z_enable);
    SetDeviceZWrite(state_cache.z_write);
    SetDeviceZFunc(state_cache.z_func);
    SetDeviceDepthBias(state_cache.depth_bias);
    SetWorldMatrix(&draw_state.world);
    SetViewMatrix(&draw_state.view);
    SetProjectionMatrix(&draw_state.projection);
    SetScreenTransformMatrix(&draw_state.screen_transform);
    if (state_cache.material_known != 0) {
        const dev::material m = state_cache.material;
        SetDeviceMaterial(m);
    }
    SetDeviceSpecularEnable(state_cache.specular);
    if (state_cache.diffuse_source >= 0)
        SetDeviceDiffuseSource(state_cache.diffuse_source);
    if (state_cache.specular_source >= 0)
        SetDeviceSpecularSource(state_cache.specular_source);
    SetDeviceAmbient(state_cache.ambient);
    SetDeviceLighting(state_cache.lighting);
    for (int i = 0; i < dev::max_lights; ++i) {
        if (state_cache.light_known[i] != 0) {
            const dev::light l = state_cache.lights[i];
            SetDeviceLight(i, l);
        }
        // A light is re-enabled or disabled if it was ever set or is marked enabled. Slots never
        // touched are skipped.
        if (state_cache.light_enabled[i] == 1 || state_cache.light_known[i] != 0)
            EnableDeviceLight(i, state_cache.light_enabled[i]);
    }
    const RECT area = draw_state.area;
    // An empty or inverted area leaves the whole-target viewport in place.
    if (area.right > area.left && area.bottom > area.top) {
        SetDeviceViewportRect(area.left, area.top, area.right, area.bottom);
        SetDeviceScissor(area);
    }
    ResetTexCoordIndices();
    ApplyTextureBlendState(1, nullptr, 0);
    ReapplyBasicDeviceStates();
    state_cache.force = 0;
    return 0;
}
