// The render-state cache on the recording device's transcript: the setter
// family (sent once, after the pending vertices), the device's defaults at
// start-up, the sending again of every state, and the drawing state's
// setters on the device.
#include <cmath>
#include <cstring>
#include <functional>

#include "device_fixture.hpp"
#include "fixture.hpp"
#include "media/graphics/draw_prepare.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/settings.hpp"
#include "media/graphics/render_state_cache.hpp"

namespace {

using graphics_test::device_fixture;
namespace dev = platform::device;
namespace hl = platform::headless;
using media::gfx::state_cache;

// Tests here use the device fixture's recording device, and take() is used to drain the calls
// recorded so far. The usual pattern is to call take() once to clear the transcript, make the call
// under test, then take() again so the expectation sees only what that call sent.
class StateCache : public device_fixture {};

// Entry [r][c] is base + 4r + c, so each row counts on from the last. With base 1.0, m[0][0] is 1
// and m[3][3] is 16. Different bases give matrices that differ from each other and from identity.
MATRIX44 numbered_matrix(float base)
{
    MATRIX44 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = base + static_cast<float>(r * 4 + c);
    return m;
}

// Prints a value the way the expected transcript lines write it: upper-case hex with a 0x prefix
// and no padding. So 1 becomes 0x1, and 0xFF102030 keeps all eight digits.
std::string hex(std::uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// Float states appear in the transcript as their bit pattern, so the expected text is the float's
// four bytes read as an unsigned integer. memcpy reads them without breaking aliasing rules.
std::string float_hex(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return hex(u);
}

TEST_F(StateCache, ListedCases)
{
    // Z enable 1 twice: one call
    EXPECT_EQ(SetDeviceZEnable(1), 0);
    // The second call finds 1 already held by the cache, so only the first call produces a line.
    EXPECT_EQ(SetDeviceZEnable(1), 0);
    EXPECT_EQ(take(), std::vector<std::string>{"SetRenderState 7 0x1"});

    // cull 2 CW, 1 CCW, anything else NONE
    const std::pair<int, std::uint32_t> culls[] = {
        {2, dev::cull_cw}, {1, dev::cull_ccw}, {7, dev::cull_none}, {2, dev::cull_cw}, {0, dev::cull_none}};
    // The mapped values run cw, ccw, none, cw, none, so every step changes the cached value and
    // sends exactly one line. Two inputs in a row that map to the same value would send nothing.
    for (const auto& c : culls) {
        EXPECT_EQ(SetDeviceCullMode(c.first), 0);
        EXPECT_EQ(take(), std::vector<std::string>{"SetRenderState 22 " + hex(c.second)}) << c.first;
    }

    // a sampler above 7 is refused; -1 covers all eight, 7 down to 0
    EXPECT_EQ(SetDeviceAddressU(dev::address_clamp, 9), -1);
    // A refused sampler records nothing and returns -1 before touching the cache.
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(SetDeviceAddressU(dev::address_wrap, -1), 0);
    std::vector<std::string> want;
    for (int s = 7; s >= 0; --s) want.push_back("SetSamplerState " + std::to_string(s) + " 1 0x1");
    EXPECT_EQ(take(), want);
    // Each sampler now holds wrap, so going back to clamp changes all eight and sends eight lines
    // again, again from 7 down to 0.
    EXPECT_EQ(SetDeviceAddressU(dev::address_clamp, -1), 0);
    want.clear();
    for (int s = 7; s >= 0; --s) want.push_back("SetSamplerState " + std::to_string(s) + " 1 0x3");
    EXPECT_EQ(take(), want);

    // anisotropy below 1 is sent as 1
    EXPECT_EQ(SetDeviceMaxAnisotropy(4), 0);
    // 0 is raised to 1, which differs from the cached 4, so a second line goes out.
    EXPECT_EQ(SetDeviceMaxAnisotropy(0), 0);
    EXPECT_EQ(take(), (std::vector<std::string>{"SetSamplerState 0 10 0x4", "SetSamplerState 0 10 0x1"}));
    // -3 is also raised to 1, which equals the value just cached, so nothing is sent.
    EXPECT_EQ(SetDeviceMaxAnisotropy(-3), 0);
    EXPECT_TRUE(take().empty());

    // the force flag sends an unchanged value again
    state_cache.force = 1;
    EXPECT_EQ(SetDeviceZEnable(1), 0);
    state_cache.force = 0;
    EXPECT_EQ(take(), std::vector<std::string>{"SetRenderState 7 0x1"});
}

// Every setter of the family: a change draws the pending vertices first,
// then sends; the same value again sends and draws nothing.
TEST_F(StateCache, SettersSendOnceAfterThePendingVertices)
{
    // Three distinct non-identity matrices, so the first set of each is a change the cache must
    // send.
    const MATRIX44 view = numbered_matrix(1.0f), projection = numbered_matrix(2.0f), tex = numbered_matrix(3.0f);
    // The light and material have non-zero fields so their first set differs from what the cache
    // holds.
    dev::light light{};
    light.type = 3;
    light.diffuse = {1, 1, 1, 1};
    light.direction[2] = 1.0f;
    dev::material material{};
    material.diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    // name labels the trace and set makes the call. line is the entry the call must send. flushes
    // says whether a change must first draw the pending vertices.
    struct row {
        const char* name;
        std::function<int()> set;
        std::string line;
        bool flushes;
    };
    // Setter arguments are not always sent as given. Cull 1 goes out as 0x3, shade 1 as 0x2, and
    // specular source 1 as 0x2. The fog range row only checks that the line carrying the end value
    // 20 is present. Only the two lighting rows leave the pending batch alone.
    const row rows[] = {
        {"Z enable", [] { return SetDeviceZEnable(1); }, "SetRenderState 7 0x1", true},
        {"Z write", [] { return SetDeviceZWrite(1); }, "SetRenderState 14 0x1", true},
        {"Z function", [] { return SetDeviceZFunc(8); }, "SetRenderState 23 0x8", true},
        {"depth bias", [] { return SetDeviceDepthBias(3); }, "SetRenderState 195 0x3", true},
        {"cull", [] { return SetDeviceCullMode(1); }, "SetRenderState 22 0x3", true},
        {"shade", [] { return SetDeviceShadeMode(1); }, "SetRenderState 9 0x2", true},
        {"specular", [] { return SetDeviceSpecularEnable(1); }, "SetRenderState 29 0x1", true},
        {"diffuse source", [] { return SetDeviceDiffuseSource(1); }, "SetRenderState 145 0x1", true},
        {"specular source", [] { return SetDeviceSpecularSource(1); }, "SetRenderState 146 0x2", true},
        {"fog enable", [] { return SetDeviceFogEnable(1); }, "SetRenderState 28 0x1", true},
        {"fog mode", [] { return SetDeviceFogMode(1); }, "SetRenderState 140 0x1", true},
        {"fog colour", [] { return SetDeviceFogColor(0xFF102030u); }, "SetRenderState 34 0xFF102030", true},
        {"fog range", [] { return SetDeviceFogRange(10.0f, 20.0f); }, "SetRenderState 37 " + float_hex(20.0f), true},
        {"fog density", [] { return SetDeviceFogDensity(0.5f); }, "SetRenderState 38 " + float_hex(0.5f), true},
        {"ambient", [] { return SetDeviceAmbient(0xFF404040u); }, "SetRenderState 139 0xFF404040", true},
        {"filter", [] { return SetDeviceTextureFilter(1); }, "SetSamplerState 0 5 0x2", true},
        {"anisotropy", [] { return SetDeviceMaxAnisotropy(4); }, "SetSamplerState 0 10 0x4", true},
        {"address U", [] { return SetDeviceAddressU(dev::address_wrap, 0); }, "SetSamplerState 0 1 0x1", true},
        {"address V", [] { return SetDeviceAddressV(dev::address_mirror, 5); }, "SetSamplerState 5 2 0x2", true},
        {"texture transform", [&] { return SetDeviceTextureTransform(0, 1, &tex); }, "SetTransform 16", true},
        {"texture coordinates", [] { return ResetTexCoordIndices(); }, "SetTextureStageState 2 11 0x2", true},
        {"viewport", [] { return SetDeviceViewportRect(10, 20, 110, 220); }, "SetViewport 10 20 100 200", true},
        {"scissor",
         [] {
             // The scissor is sent with its corners as given. The viewport row above sends size
             // instead: 110 - 10 and 220 - 20 become 100 and 200.
             return SetDeviceScissor(RECT{1, 2, 3, 4});
         },
         "SetScissorRect (1,2,3,4)", true},
        {"view", [&] { return SetDeviceViewMatrix(view); }, "SetTransform 2", true},
        {"projection", [&] { return SetDeviceProjectionMatrix(projection); }, "SetTransform 3", true},
        {"light", [&] { return SetDeviceLight(1, light); }, "SetLight 1", true},
        {"light enable", [] { return EnableDeviceLight(1, 1); }, "LightEnable 1 1", true},
        {"material", [&] { return SetDeviceMaterial(material); }, "SetMaterial", true},
        {"lighting", [] { return SetDeviceLighting(1); }, "SetRenderState 137 0x1", false},
        {"lighting by the lights", [] { return ApplyLightEnable(0); }, "SetRenderState 137 0x0", false},
    };
    // Each row runs twice. The first run is a change made with one point pending, so a flush can
    // be seen. The second repeats the same value, which must send nothing and leave that point
    // pending.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // One point is queued, then take() drops the lines recorded so far, so first holds only
        // what set() produced.
        pend(dev::point_list, 1);
        take();
        EXPECT_EQ(r.set(), 0);
        const std::vector<std::string> first = take();
        // find matches a line by prefix and gives its index, or -1 when no line starts with the
        // text.
        const int state = find(first, r.line);
        ASSERT_GE(state, 0) << ::testing::PrintToString(first);
        const int draw = find(first, "DrawPrimitiveUP");
        // A flushing change must draw the queued point before sending the new state, so the point
        // is drawn under the state it was queued with. The draw index is therefore lower than the
        // state index, and the batch is empty afterwards.
        if (r.flushes) {
            EXPECT_GE(draw, 0);
            EXPECT_LT(draw, state);
            EXPECT_EQ(media::gfx::batch.count, 0);
        } else {
            EXPECT_EQ(draw, -1);
            EXPECT_EQ(media::gfx::batch.count, 1);
        }
        // The batch is emptied so the repeat starts from exactly one pending point.
        FlushVertexBatch();
        pend(dev::point_list, 1);
        take();
        // The value now equals the cached one, so there is no line and no flush, and the single
        // point stays pending.
        EXPECT_EQ(r.set(), 0);
        EXPECT_TRUE(take().empty());
        EXPECT_EQ(media::gfx::batch.count, 1);
        FlushVertexBatch();
    }

    // the world matrix is not cached and breaks no batch
    pend(dev::point_list, 1);
    take();
    // The world matrix is sent on each call, even when unchanged, and the one pending point stays
    // queued.
    EXPECT_EQ(SetDeviceWorldMatrix(view), 0);
    EXPECT_EQ(SetDeviceWorldMatrix(view), 0);
    EXPECT_EQ(take(), (std::vector<std::string>{"SetTransform 256", "SetTransform 256"}));
    EXPECT_EQ(media::gfx::batch.count, 1);
}

TEST_F(StateCache, FilterModesAndRefusals)
{
    // The table is indexed by mode, then by filter states 5, 6 and 7 in the order they are sent.
    // Mode 0 gives 0x1 0x1 0x0, mode 1 gives 0x2 0x2 0x0, and mode 2 gives 0x2 0x3 0x2.
    const char* want[3][3] = {{"0x1", "0x1", "0x0"}, {"0x2", "0x2", "0x0"}, {"0x2", "0x3", "0x2"}};
    // The three filter states are sent as a set whenever the mode changes. From mode 1 to mode 2,
    // state 5 stays 0x2 yet is still sent.
    for (int mode : {1, 2, 0}) {
        EXPECT_EQ(SetDeviceTextureFilter(mode), 0);
        EXPECT_EQ(take(), (std::vector<std::string>{std::string("SetSamplerState 0 5 ") + want[mode][0],
                                                    std::string("SetSamplerState 0 6 ") + want[mode][1],
                                                    std::string("SetSamplerState 0 7 ") + want[mode][2]}))
            << mode;
    }
    // Only modes 0 to 2 are accepted; 3 and -1 return -1.
    EXPECT_EQ(SetDeviceTextureFilter(3), -1);
    EXPECT_EQ(SetDeviceTextureFilter(-1), -1);
    // hardening: stages outside -1..3 and lights outside 0..255 send nothing
    const MATRIX44 m = numbered_matrix(0.0f);
    EXPECT_EQ(SetDeviceTextureTransform(4, 1, &m), -1);
    EXPECT_EQ(SetDeviceTextureTransform(-2, 0, &m), -1);
    // Asking for a transform with no matrix is refused.
    EXPECT_EQ(SetDeviceTextureTransform(0, 1, nullptr), -1);
    EXPECT_EQ(SetDeviceLight(256, dev::light{}), -1);
    EXPECT_EQ(SetDeviceLight(-1, dev::light{}), -1);
    EXPECT_EQ(EnableDeviceLight(256, 1), -1);
    EXPECT_EQ(EnableDeviceLight(-1, 1), -1);
    // a value no device draws is refused by the device layer: not sent, not cached
    EXPECT_EQ(SetDeviceAddressU(9, 0), -1);
    EXPECT_EQ(SetDeviceCullMode(2), 0);
    EXPECT_EQ(SetDeviceZFunc(8), 0);
    EXPECT_EQ(take(), (std::vector<std::string>{"SetRenderState 22 0x2", "SetRenderState 23 0x8"}));
    // The rejected value never reached the cache, which still holds clamp.
    EXPECT_EQ(state_cache.address_u[0], static_cast<std::int32_t>(dev::address_clamp));
    EXPECT_EQ(SetDeviceAddressU(dev::address_clamp, 0), 0);
    EXPECT_TRUE(take().empty());
    // -1 covers the four stages; a stage without a transform that gets none sends nothing
    EXPECT_EQ(SetDeviceTextureTransform(-1, 1, &m), 0);
    EXPECT_EQ(count_prefix(take(), "SetTransform 1"), 4);
    // Turning stage 2's transform off without a matrix sends only its stage state, with value 0.
    // Repeating the call sends nothing.
    EXPECT_EQ(SetDeviceTextureTransform(2, 0, nullptr), 0);
    EXPECT_EQ(take(), std::vector<std::string>{"SetTextureStageState 2 24 0x0"});
    EXPECT_EQ(SetDeviceTextureTransform(2, 0, nullptr), 0);
    EXPECT_TRUE(take().empty());
}

TEST_F(StateCache, ViewportScissorAndRenderTarget)
{
    // the same rectangle sends nothing; a new one ends the open scene first
    const RECT area = media::gfx::draw_state.area;
    EXPECT_EQ(SetDeviceViewportRect(area.left, area.top, area.right, area.bottom), 0);
    EXPECT_TRUE(take().empty());
    // Opening a scene first shows that a new rectangle ends the scene before it is sent.
    BeginD3DScene();
    take();
    EXPECT_EQ(SetDeviceViewportRect(0, 0, 400, 300), 0);
    EXPECT_EQ(take(), (std::vector<std::string>{"EndScene", "SetViewport 0 0 400 300"}));
    BeginD3DScene();
    take();
    EXPECT_EQ(SetDeviceScissor(RECT{0, 0, 400, 300}), 0);
    EXPECT_EQ(take(), (std::vector<std::string>{"EndScene", "SetScissorRect (0,0,400,300)"}));

    // a refused viewport is logged with the device's code
    hl::fail_device_call(hl::device_op::set_viewport, 1);
    EXPECT_EQ(SetDeviceViewportRect(1, 1, 2, 2), -1);
    EXPECT_NE(read().find("ビューポートのセットに失敗しました ErrorCode ffffffff\r\n"), std::string::npos) << read();
    // The cache still holds the width 400 from the last accepted viewport, so a refused call
    // leaves the cache unchanged.
    EXPECT_EQ(state_cache.viewport.width, 400);

    // a render target brings a viewport of its whole surface
    dev::resource target = dev::resource::none;
    // Creating the target records a line whose text from '#' onwards is how the transcript names
    // this target.
    ASSERT_EQ(dev::create_render_target(64, 32, dev::X8R8G8B8, false, target), 0);
    made_.push_back(target);
    const std::string made = take().back();
    const std::string id = made.substr(made.rfind('#'));
    // Binding a target also sends a viewport covering its whole 64 by 32 surface. Binding the same
    // target again sends neither line.
    EXPECT_EQ(SetDeviceRenderTarget(target), 0);
    EXPECT_EQ(take(), (std::vector<std::string>{"SetRenderTarget " + id, "SetViewport 0 0 64 32"}));
    EXPECT_EQ(SetDeviceRenderTarget(target), 0);
    EXPECT_TRUE(take().empty());
    // Back on the back buffer, its 800 by 600 viewport is the second line, right after the target
    // line.
    EXPECT_EQ(SetDeviceRenderTarget(media::gfx::graphics.back_buffer), 0);
    EXPECT_EQ(find(take(), "SetViewport 0 0 800 600"), 1);
}

TEST_F(StateCache, BuiltInConstantsFollowFogViewMaterialAndLights)
{
    // vs is a reference to the shader state's vertex constants, so later reads see what each
    // setter wrote.
    const float(&vs)[256][4] = media::gfx::shader_state.vs_constants;
    ASSERT_EQ(SetDeviceFogDensity(0.25f), 0);
    ASSERT_EQ(SetDeviceFogRange(100.0f, 300.0f), 0);
    // For the range 100 to 300, the span is 200. The row holds end / span = 1.5, -1 / span, the
    // density, and Euler's number e.
    EXPECT_FLOAT_EQ(vs[10][0], 300.0f / 200.0f);
    EXPECT_FLOAT_EQ(vs[10][1], -1.0f / 200.0f);
    EXPECT_FLOAT_EQ(vs[10][2], 0.25f);
    EXPECT_FLOAT_EQ(vs[10][3], 2.7182817f);

    MATRIX44 view{};
    BuildIdentityMatrix(&view);
    view.m[3][0] = 5.0f;  // a translation by x + 5
    view.m[0][1] = 2.0f;
    ASSERT_EQ(SetDeviceViewMatrix(view), 0);
    // Rows 6 to 9 hold the view matrix transposed: constant [6 + r][c] equals m[c][r].
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(vs[6 + r][c], view.m[c][r]) << r << c;

    dev::material material{};
    material.diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
    material.ambient = {0.1f, 0.2f, 0.3f, 0.4f};
    material.specular = {0.6f, 0.7f, 0.8f, 0.9f};
    // Rows 11 to 13 hold the material's diffuse, ambient and specular colours in that order. Pixel
    // constant 2 repeats the diffuse colour.
    ASSERT_EQ(SetDeviceMaterial(material), 0);
    EXPECT_EQ(vs[11][1], 0.25f);
    EXPECT_EQ(vs[12][2], 0.3f);
    EXPECT_EQ(vs[13][3], 0.9f);
    EXPECT_EQ(media::gfx::shader_state.ps_constants[2][0], 0.5f);

    dev::light light{};
    light.type = 1;
    light.diffuse = {1.0f, 0.5f, 1.0f, 1.0f};
    light.position[0] = 1.0f;
    light.range = 50.0f;
    light.theta = 1.0f;
    light.phi = 2.0f;
    // Row 16 takes the range. Row 17 takes cos(theta / 2) = cos(0.5) and 1 / (cos(theta / 2) -
    // cos(phi / 2)), with phi / 2 = 1.
    ASSERT_EQ(SetDeviceLight(0, light), 0);
    ASSERT_EQ(EnableDeviceLight(0, 1), 0);
    // position in view space with w 1: (1, 0, 0) x view = (1 + 5, 2, 0)
    EXPECT_EQ(vs[14][0], 6.0f);
    EXPECT_EQ(vs[14][1], 2.0f);
    EXPECT_EQ(vs[14][3], 1.0f);
    EXPECT_EQ(vs[16][0], 50.0f);
    EXPECT_FLOAT_EQ(vs[17][2], std::cos(0.5f));
    EXPECT_FLOAT_EQ(vs[17][3], 1.0f / (std::cos(0.5f) - std::cos(1.0f)));
    // the lit colours: light x material
    EXPECT_EQ(vs[18][1], 0.5f * 0.25f);
    // Only light 0 is enabled, so the highest enabled index is 0.
    EXPECT_EQ(state_cache.highest_light, 0);
    // nothing reached the device's constant registers: no shaders run
    EXPECT_EQ(count_prefix(take(), "SetVertexShaderConstant"), 0);
}

TEST_F(StateCache, StartUpSendsTheDefaultsAndLeavesOnePointPending)
{
    // Graphics is shut down and the transcript cleared, so the next start-up's full default
    // sequence is recorded from the beginning. The two settings show per-sampler address overrides
    // reaching those defaults.
    ShutdownGraphics();
    media::gfx::settings.sampler_address[2][0] = dev::address_wrap;
    media::gfx::settings.sampler_address[5][1] = dev::address_mirror;
    hl::clear_device_transcript();
    ASSERT_EQ(StartGraphics(), 0);
    const std::vector<std::string> lines = calls();

    std::vector<std::string> want;
    // For each sampler, address U is sent, then address V. Sampler 2's U is wrap (0x1), sampler
    // 5's V is mirror (0x2), and every other address is clamp (0x3).
    for (int s = 0; s < 8; ++s) {
        want.push_back("SetSamplerState " + std::to_string(s) + " 1 " + (s == 2 ? "0x1" : "0x3"));
        want.push_back("SetSamplerState " + std::to_string(s) + " 2 " + (s == 5 ? "0x2" : "0x3"));
    }
    // The address lines are followed by three filter states per sampler, then anisotropy 1 per
    // sampler, then the render states and the two fog range floats.
    for (int s = 0; s < 8; ++s)
        for (int f : {5, 6, 7})
            want.push_back("SetSamplerState " + std::to_string(s) + " " + std::to_string(f) + " 0x1");
    for (int s = 0; s < 8; ++s) want.push_back("SetSamplerState " + std::to_string(s) + " 10 0x1");
    for (const char* r : {"22 0x1", "137 0x1", "9 0x1", "26 0x0", "29 0x1", "147 0x0", "28 0x0", "140 0x0", "34 0x0"})
        want.push_back(std::string("SetRenderState ") + r);
    want.push_back("SetRenderState 36 " + float_hex(0.0f));
    want.push_back("SetRenderState 37 " + float_hex(1.0f));
    // The defaults begin at sampler 0's address U line and must follow one another with nothing in
    // between.
    const int first = find(lines, "SetSamplerState 0 1 ");
    ASSERT_GE(first, 0);
    ASSERT_LE(first + want.size(), lines.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + first, lines.begin() + first + static_cast<long>(want.size())),
              want);

    // the cache's filter mode 3 made the first real filter go out; its Z
    // enable 1 made the 2D depth set's 0 go out
    const std::vector<std::string> after(lines.begin() + first + static_cast<long>(want.size()), lines.end());
    EXPECT_TRUE(has(after, "SetSamplerState 0 7 0x0"));
    EXPECT_TRUE(has(after, "SetRenderState 7 0x0"));
    // the first preparation left one kind-0 point at the origin pending,
    // which the draw target's matrices drew inside the scene
    const int scene = find(after, "BeginScene");
    const int draw = find(after, "DrawPrimitiveUP");
    ASSERT_GE(scene, 0);
    ASSERT_GT(draw, scene);
    EXPECT_EQ(after[draw], "DrawPrimitiveUP 1 1 20");
    // device_transcript is indexed from the start, so the draw's position there is first +
    // want.size() + draw.
    const std::vector<std::uint8_t>& bytes = hl::device_transcript()[first + want.size() + draw].vertices;
    ASSERT_EQ(bytes.size(), 20u);
    float v[4];
    // The first four floats of the 20-byte vertex are the origin with a fourth component of 1.
    std::memcpy(v, bytes.data(), sizeof v);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 0.0f);
    EXPECT_EQ(v[3], 1.0f);
    EXPECT_EQ(after[draw - 1], "SetFVF 0x44");
    const media::gfx::VERTEXBATCH& b = media::gfx::batch;
    // every slot of kinds 0 to 2 has rhw 1; kind 2 the white specular
    std::memcpy(v, b.kind1 + 28 * 2339 + 8, 8);
    EXPECT_EQ(v[1], 1.0f);
    std::uint32_t specular;
    // In kind 2, at 40 bytes a vertex, the four bytes at offset 20 are the white specular colour.
    std::memcpy(&specular, b.kind2 + 40 * 1637 + 20, 4);
    EXPECT_EQ(specular, 0xFFFFFFFFu);
}

TEST_F(StateCache, ReapplyingSendsWhatTheCacheHolds)
{
    // unchanged states go out again
    EXPECT_EQ(ResetFixedFunctionStages(), 0);
    std::vector<std::string> lines = take();
    for (int s = 0; s < 4; ++s) {
        EXPECT_TRUE(has(lines, "SetSamplerState " + std::to_string(s) + " 1 0x3")) << s;
        EXPECT_TRUE(has(lines, "SetSamplerState " + std::to_string(s) + " 2 0x3")) << s;
    }
    // The four texture-coordinate index lines come in a row: stages 1 and 2 take index 1, while
    // stages 0 and 3 take index 0.
    const int tc = find(lines, "SetTextureStageState 0 11 ");
    ASSERT_GE(tc, 0);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + tc, lines.begin() + tc + 4),
              (std::vector<std::string>{"SetTextureStageState 0 11 0x0", "SetTextureStageState 1 11 0x1",
                                        "SetTextureStageState 2 11 0x1", "SetTextureStageState 3 11 0x0"}));
    EXPECT_TRUE(has(lines, "SetRenderState 22 0x1"));
    EXPECT_TRUE(has(lines, "SetRenderState 26 0x0"));
    EXPECT_TRUE(has(lines, "SetRenderState 9 0x1"));
    EXPECT_TRUE(has(lines, "SetRenderState 137 0x0"));

    EXPECT_EQ(ReapplyBasicDeviceStates(), 0);
    lines = take();
    // The expected Z function line is built from whatever the cache holds, so this check does not
    // depend on its starting value.
    EXPECT_TRUE(has(lines, "SetRenderState 23 " + hex(static_cast<std::uint32_t>(state_cache.z_func))));
    for (const char* l : {"SetViewport 0 0 800 600", "SetScissorRect (0,0,800,600)", "SetRenderState 7 0x0",
                          "SetRenderState 14 0x0", "SetRenderState 195 0x0", "SetSamplerState 0 5 0x1",
                          "SetSamplerState 0 10 0x1", "SetTextureStageState 0 1 0x3"})
        EXPECT_TRUE(has(lines, l)) << l;
    // Reapplying must leave force at 0, or every later setter would resend unchanged values.
    EXPECT_EQ(state_cache.force, 0);

    // everything the device was told, after a re-creation
    dev::light light{};
    light.type = 3;
    light.direction[1] = 1.0f;
    // A light, its enable and a clip area give the full reapply states that differ from start-up.
    ASSERT_EQ(SetDeviceLight(3, light), 0);
    ASSERT_EQ(EnableDeviceLight(3, 1), 0);
    ASSERT_EQ(SetDrawClipArea(10, 20, 110, 220), 0);
    take();
    EXPECT_EQ(ReapplyAllDeviceStates(), 0);
    lines = take();
    for (const char* l :
         {"SetTransform 256", "SetTransform 2", "SetTransform 3", "SetLight 3", "LightEnable 3 1",
          "SetViewport 10 20 100 200", "SetScissorRect (10,20,110,220)", "SetRenderState 140 0x3",
          "SetRenderState 34 0xFFFFFFFF", "SetRenderState 28 0x0", "SetRenderState 139 0x0", "SetRenderState 29 0x0"})
        EXPECT_TRUE(has(lines, l)) << l;
    EXPECT_EQ(state_cache.force, 0);
    // After reapplying, the device holds what the cache holds, so setting the cached Z enable
    // sends nothing.
    EXPECT_EQ(SetDeviceZEnable(state_cache.z_enable), 0);
    EXPECT_TRUE(take().empty());
}

// The drawing state's setters take their device branch.
TEST_F(StateCache, DrawingStateSettersReachTheDevice)
{
    // The corners come out of order and off screen. They are ordered and clipped to 800 by 600,
    // giving x 100 to 700 and y 0 to 600, so the viewport is 100 0 600 600.
    ASSERT_EQ(SetDrawClipArea(700, -5, 100, 900), 0);
    std::vector<std::string> lines = take();
    EXPECT_TRUE(has(lines, "SetViewport 100 0 600 600"));
    EXPECT_TRUE(has(lines, "SetScissorRect (100,0,700,600)"));
    ASSERT_TRUE(has(lines, "SetTransform 3"));
    // The expected projection is the draw state's projection times its screen transform times the
    // inverse of a viewport matrix. Its arguments match the clipped area's centre (400, 300) and
    // its 600 by 600 size.
    MATRIX44 viewport, inverse, a, want;
    BuildViewportMatrix(&viewport, 400.0f, 300.0f, 600.0f, 600.0f);
    InvertMatrix(&inverse, &viewport);
    const media::gfx::DRAWSTATE& ds = media::gfx::draw_state;
    MultiplyMatrix(&a, &ds.projection, &ds.screen_transform);
    MultiplyMatrix(&want, &a, &inverse);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(dev::current_state().projection.m[r][c], want.m[r][c]) << r << c;

    // blend mode and draw bright change the batch colour, not the device
    pend(dev::point_list, 1);
    take();
    // Blend parameter 128 becomes the alpha of the batch colour, over white.
    ASSERT_EQ(SetBlendModeParam(1, 128), 0);
    EXPECT_EQ(media::gfx::batch.diffuse, 0x80FFFFFFu);
    // Bright 10, 20, 30 replaces the colour channels with 0x0A, 0x14 and 0x1E and keeps alpha
    // 0x80. Nothing is sent, and the point stays pending.
    ASSERT_EQ(SetDrawBright(10, 20, 30), 0);
    EXPECT_EQ(media::gfx::batch.diffuse, 0x800A141Eu);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(media::gfx::batch.count, 1);

    // matrices draw the pending vertices, then go to the device
    const MATRIX44 m = numbered_matrix(0.5f);
    // Unlike SetDeviceWorldMatrix above, the drawing state's world setter draws the pending point
    // before sending.
    ASSERT_EQ(SetWorldMatrix(&m), 0);
    lines = take();
    EXPECT_LT(find(lines, "DrawPrimitiveUP"), find(lines, "SetTransform 256"));
    EXPECT_EQ(std::memcmp(&dev::current_state().world, &m, sizeof m), 0);
    ASSERT_EQ(SetViewMatrix(&m), 0);
    EXPECT_TRUE(has(take(), "SetTransform 2"));
    ASSERT_EQ(SetScreenTransformMatrix(&m), 0);
    EXPECT_TRUE(has(take(), "SetTransform 3"));

    // fog and filter
    ASSERT_EQ(SetFogColor(1, 2, 3), 0);
    ASSERT_EQ(SetFogMode(1), 0);
    ASSERT_EQ(SetFogRange(5.0f, 6.0f), 0);
    ASSERT_EQ(SetDrawTextureFilter(1), 0);
    lines = take();
    for (const std::string& l : {std::string("SetRenderState 34 0xFF010203"), std::string("SetRenderState 140 0x1"),
                                 "SetRenderState 36 " + float_hex(5.0f), "SetRenderState 37 " + float_hex(6.0f),
                                 std::string("SetSamplerState 0 5 0x2")})
        EXPECT_TRUE(has(lines, l)) << l;
    // Repeating the same fog colour and filter sends nothing.
    ASSERT_EQ(SetFogColor(1, 2, 3), 0);
    ASSERT_EQ(SetDrawTextureFilter(1), 0);
    EXPECT_TRUE(take().empty());

    // the screen format is the device's
    EXPECT_EQ(PackScreenColor(255, 0, 0), 0xFFFF0000u);
    int r = 0, g = 0, b = 0;
    // Unpacking ignores the top byte, and each following byte gives one channel.
    UnpackScreenColor(0x00FF8040u, &r, &g, &b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 128);
    EXPECT_EQ(b, 64);
    // At 16 bits, red fills the top five bits as 0xF800, and white sets all sixteen.
    media::gfx::screen_mode.bits = 16;
    EXPECT_EQ(PackScreenColor(255, 0, 0), 0xF800u);
    EXPECT_EQ(PackScreenColor(255, 255, 255), 0xFFFFu);
    // The bit depth is put back to 32 once the 16-bit checks are done.
    media::gfx::screen_mode.bits = 32;
}

using NoDevice = graphics_test::fixture;

TEST_F(NoDevice, SettersWithoutADevice)
{
    // Without a device, state-only setters still return 0. Calls that need the device return -1,
    // and batch_append returns null.
    EXPECT_EQ(SetDeviceZEnable(1), 0);
    EXPECT_EQ(SetDeviceTextureFilter(1), 0);
    EXPECT_EQ(SetDeviceLighting(1), 0);
    EXPECT_EQ(SetDeviceWorldMatrix(MATRIX44{}), 0);
    EXPECT_EQ(SetDeviceViewportRect(0, 0, 10, 10), -1);
    EXPECT_EQ(SetDeviceScissor(RECT{0, 0, 10, 10}), -1);
    EXPECT_EQ(SetDeviceRenderTarget(dev::resource::none), -1);
    EXPECT_EQ(FlushVertexBatch(), -1);
    EXPECT_EQ(ApplyTextureBlendState(1, nullptr, 0), -1);
    EXPECT_EQ(SetPendingTexture(dev::resource::none), -1);
    EXPECT_EQ(media::gfx::batch_append(dev::point_list, 1), nullptr);
    // the draw area on the device road needs the device
    media::gfx::graphics.d3d_in_use = 1;
    media::gfx::screen_mode = {800, 600, 32, 0};
    media::gfx::draw_state.target = -2;
    EXPECT_EQ(SetDrawClipArea(0, 0, 10, 10), -1);
    // 5 to 5 is zero wide.
    EXPECT_EQ(SetDrawClipArea(5, 5, 5, 10), 0);  // an empty area asks nothing of the device
}

}  // namespace
