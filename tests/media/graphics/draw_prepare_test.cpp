// Per-draw state preparation, the texture-stage set-up and the batch's flush
// on the recording device: the preparation table, the blend-mode rows, the
// stage blocks against a copy written here, the blend-graph arithmetic, the
// caller's stage blocks, the scene and the flush rows.
#include <cstring>
#include <string>
#include <vector>

#include "device_fixture.hpp"
#include "media/graphics/draw_prepare.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/render_state_cache.hpp"

namespace {

using graphics_test::device_fixture;
namespace dev = platform::device;
namespace hl = platform::headless;
using media::gfx::pending_blend;

// Fixture whose helpers read back what the recording device holds after the calls, so the checks
// look at the resulting render and stage state rather than at the call lines; rs takes a render
// state and ts a stage index and stage state from dev::current_state().
class DrawStates : public device_fixture {
protected:
    static std::uint32_t rs(dev::render_state s) { return dev::current_state().render[s]; }
    static std::uint32_t ts(int stage, dev::stage_state s) { return dev::current_state().stage[stage][s]; }
};

// Zero-initialises the GRAPHTEX and fills only the two flags these tests vary, each narrowed to a
// byte; every other format field stays zero.
GRAPHTEX texture_format(int alpha, int transparent)
{
    GRAPHTEX f{};
    f.has_alpha = static_cast<std::uint8_t>(alpha);
    f.transparent_format = static_cast<std::uint8_t>(transparent);
    return f;
}

// ---- the stage table as written out from its description ----

struct op {
    int code, arg1, arg2;  // -1: not changed
};
// One expected stage of a block: the texture-coordinate index, then the colour and the alpha
// operation with their two arguments each.
struct stage {
    int texcoord;
    op colour, alpha;
};

// Short aliases for the stage arguments used in the expected tables; COMP is never used alone but
// ORed onto another argument, as in TEX | COMP.
constexpr int TEX = dev::ta_texture, DIF = dev::ta_diffuse, CUR = dev::ta_current, TFA = dev::ta_tfactor,
              SPE = dev::ta_specular, COMP = dev::ta_complement;
// select1 leaves arg2 at -1 and select2 leaves arg1 at -1, so the table comparison expects the
// block's unused argument to be -1 as well.
op select1(int a) { return {dev::op_selectarg1, a, -1}; }
op select2(int a) { return {dev::op_selectarg2, -1, a}; }
op modulate(int a, int b) { return {dev::op_modulate, a, b}; }

// Block 3 s + d as its description reads.
std::vector<stage> described_block(int s, int d)
{
    // Blocks for s 12 to 15 are expected empty: count 0, and the test then checks no terminating
    // entry.
    if (s >= 12 && s <= 15) return {};
    // s 0 to 3, 8 to 11 and 16 to 19 share a one-stage layout: base folds s to 0..3, I (base 2 or
    // 3) modulates the colour by diffuse, and J (odd base) modulates the alpha too unless d is 0.
    // For example s 19, d 1: base 3, colour is MODULATE of TEX | COMP with DIF, alpha is MODULATE
    // of TEX and DIF.
    if (s < 4 || s >= 8) {
        const int base = s >= 16 ? s - 16 : s >= 8 ? s - 8 : s;
        const bool I = base >= 2, J = base % 2 == 1;
        op colour = I ? modulate(TEX, DIF) : select1(TEX);
        // For s 16 and up only the first colour argument takes the complement; arg2 keeps DIF or
        // -1.
        if (s >= 16) colour.arg1 = TEX | COMP;
        // d 0 always takes the alpha from diffuse alone, whatever J says.
        const op alpha = d == 0 ? select2(DIF) : J ? modulate(TEX, DIF) : select1(TEX);
        std::vector<stage> out{{0, colour, alpha}};
        // s 8 to 11 add a second stage on texcoord 1 that blends the current colour with the
        // texture factor by current alpha and passes the current alpha through.
        if (s >= 8 && s < 12) out.push_back({1, {dev::op_blendcurrentalpha, CUR, TFA}, select1(CUR)});
        return out;
    }
    // s 4 to 7 build a multi-stage chain: stage 0 passes diffuse colour and puts TEX + TFA in
    // alpha, then the graph stage reads texcoord 1. Totals: d 0 gives two stages, d 1 three (four
    // when J), d 2 two (three when J).
    const bool I = (s - 4) >= 2, J = (s - 4) % 2 == 1;
    const op graph = I ? modulate(TEX, DIF) : select1(TEX);
    std::vector<stage> out{{0, select2(DIF), {dev::op_add, TEX, TFA}}};
    if (d == 0) {
        out.push_back({1, graph, modulate(CUR, DIF)});
    } else if (d == 1) {
        out.push_back({1, select1(CUR), modulate(SPE, CUR)});
        out.push_back({1, graph, modulate(TEX, CUR)});
        // The odd s of this range append a closing stage on texcoord 0 that keeps the colour and
        // multiplies the alpha by diffuse.
        if (J) out.push_back({0, select1(CUR), modulate(DIF, CUR)});
    } else {
        out.push_back({1, graph, modulate(TEX, CUR)});
        if (J) out.push_back({0, select1(CUR), modulate(DIF, CUR)});
    }
    return out;
}

// Walks all 60 blocks, index 3 * s + d for s 0..19 and d 0..2 (s 5, d 2 is block 17), and compares
// count, each stage's six fields and texcoord against the description.
TEST(StageTable, EveryBlockMatchesItsDescription)
{
    for (int s = 0; s < 20; ++s)
        for (int d = 0; d < 3; ++d) {
            SCOPED_TRACE("s " + std::to_string(s) + " d " + std::to_string(d));
            const media::gfx::STAGEBLOCK& b = media::gfx::stage_block(3 * s + d);
            const std::vector<stage> want = described_block(s, d);
            // ASSERT here ends the whole test on the first wrong count, since a mismatch would
            // make the per-stage loop read the wrong entries.
            ASSERT_EQ(b.count, static_cast<int>(want.size()));
            for (std::size_t i = 0; i < want.size(); ++i) {
                const media::gfx::STAGESETUP& got = b.stage[i];
                const stage& w = want[i];
                EXPECT_EQ(got.texcoord, w.texcoord) << i;
                EXPECT_EQ((std::vector<int>{got.colour_op, got.colour_arg1, got.colour_arg2}),
                          (std::vector<int>{w.colour.code, w.colour.arg1, w.colour.arg2}))
                    << "colour of stage " << i;
                EXPECT_EQ((std::vector<int>{got.alpha_op, got.alpha_arg1, got.alpha_arg2}),
                          (std::vector<int>{w.alpha.code, w.alpha.arg1, w.alpha.arg2}))
                    << "alpha of stage " << i;
            }
            // A non-empty block must be followed by an entry whose colour and alpha ops are
            // DISABLE; this reads one entry past count, so every block's stage array holds at
            // least count + 1 entries.
            if (!want.empty()) {
                const media::gfx::STAGESETUP& end = b.stage[want.size()];
                EXPECT_EQ(end.colour_op, static_cast<int>(dev::op_disable));
                EXPECT_EQ(end.alpha_op, static_cast<int>(dev::op_disable));
            }
        }
}

// The blend-mode rows: factors, op and blending per mode (-1 leaves the
// device's factor, here the multiply mode's SRCCOLOR / ZERO).
TEST_F(DrawStates, BlendModeRows)
{
    // Expected destination factor, source factor, blend op and blending on or off for one mode.
    struct row {
        int dest, src, op, blend;
    };
    const int KEEP = -1;
    // Rows are indexed by mode 0..12; this table runs with the blend-op capability off, so row 3
    // is ZERO / INVDESTCOLOR with ADD.
    const row rows[13] = {
        {KEEP, KEEP, dev::blendop_add, 0},
        {dev::blend_invsrcalpha, dev::blend_srcalpha, dev::blendop_add, 1},
        {dev::blend_one, dev::blend_srcalpha, dev::blendop_add, 1},
        {dev::blend_zero, dev::blend_invdestcolor, dev::blendop_add, 1},
        {dev::blend_srccolor, dev::blend_zero, dev::blendop_add, 1},
        {dev::blend_one, dev::blend_srcalpha, dev::blendop_add, 1},
        {KEEP, KEEP, dev::blendop_add, 0},
        {KEEP, KEEP, dev::blendop_add, 1},
        {dev::blend_one, dev::blend_zero, dev::blendop_add, 1},
        {dev::blend_zero, dev::blend_invdestcolor, dev::blendop_add, 1},
        {dev::blend_invsrcalpha, dev::blend_srcalpha, dev::blendop_add, 1},
        {dev::blend_srccolor, dev::blend_zero, dev::blendop_add, 1},
        {dev::blend_one, dev::blend_srcalpha, dev::blendop_revsubtract, 1},
    };
    // Capability off first; the later block turns it on to show mode 3 change.
    media::gfx::graphics.blend_op = 0;
    for (int mode = 0; mode < 13; ++mode) {
        SCOPED_TRACE(mode);
        // Each mode is prepared right after mode 4, so a KEEP row proves the mode leaves the
        // factors alone: they still read mode 4's SRCCOLOR destination and ZERO source.
        SetBlendModeParam(4, 255);
        // With no format, no resource and no flags the preparation still applies the pending blend
        // mode's rows.
        PrepareDrawStates(nullptr, dev::resource::none, 0);
        SetBlendModeParam(mode, 255);
        PrepareDrawStates(nullptr, dev::resource::none, 0);
        const row& r = rows[mode];
        EXPECT_EQ(rs(dev::rs_destblend),
                  static_cast<std::uint32_t>(r.dest == KEEP ? static_cast<int>(dev::blend_srccolor) : r.dest));
        EXPECT_EQ(rs(dev::rs_srcblend),
                  static_cast<std::uint32_t>(r.src == KEEP ? static_cast<int>(dev::blend_zero) : r.src));
        EXPECT_EQ(rs(dev::rs_blendop), static_cast<std::uint32_t>(r.op));
        EXPECT_EQ(rs(dev::rs_alphablendenable), static_cast<std::uint32_t>(r.blend));
        // Only modes 10 and 11 carry a non-zero variant, 2 and 1; the preparation table below
        // shows 11 adding a stage-1 blend and 10 complementing the stage-0 argument.
        EXPECT_EQ(media::gfx::blend_mode_rows[mode].variant, mode == 10 ? 2 : mode == 11 ? 1 : 0);
    }
    // with the blend-op capability mode 3 subtracts in reverse
    media::gfx::graphics.blend_op = 1;
    // Mode 0 goes in between so mode 3 is applied as a change from another mode.
    SetBlendModeParam(0, 255);
    PrepareDrawStates(nullptr, dev::resource::none, 0);
    SetBlendModeParam(3, 255);
    PrepareDrawStates(nullptr, dev::resource::none, 0);
    EXPECT_EQ(rs(dev::rs_destblend), static_cast<std::uint32_t>(dev::blend_one));
    EXPECT_EQ(rs(dev::rs_srcblend), static_cast<std::uint32_t>(dev::blend_srcalpha));
    EXPECT_EQ(rs(dev::rs_blendop), static_cast<std::uint32_t>(dev::blendop_revsubtract));
}

TEST_F(DrawStates, PreparationTable)
{
    // One texture shared by every textured row; untextured rows pass dev::resource::none with a
    // null format.
    const dev::resource tex = texture();
    // Inputs first (textured, has_alpha, transparent_format, draw flags, blend mode, packed
    // brightness, filter), then the expected alpha test, blending, stage 0 colour op and
    // arguments, stage 1 colour op and texture factor.
    struct row {
        const char* name;
        int textured, alpha, keyed, flags;
        int mode;
        std::uint32_t bright;
        int filter;
        // expected: alpha test (with ref 16 GREATER when on), blending, stage 0 colour, stage 1 colour op, factor
        int test, blend;
        op colour0;
        int colour1;
        std::int64_t factor;  // -1: not checked
    };
    // Reading the rows: a keyed texture with flag 1 tests alpha in mode 0, blends in mode 1 and
    // does both in mode 8; filter 1 turns the test to blending unless flags are 3; brightness
    // 0x808080 or flag 0x20 makes stage 0 modulate by diffuse; mode 11 adds a stage-1 alpha blend
    // with factor 0xFFFFFFFF.
    const row rows[] = {
        {"keyed, mode 0: alpha test", 1, 0, 1, 1, 0, 0xFFFFFF, 0, 1, 0, select1(TEX), dev::op_disable, -1},
        {"keyed, mode 1: blending", 1, 0, 1, 1, 1, 0xFFFFFF, 0, 0, 1, select1(TEX), dev::op_disable, -1},
        {"keyed, mode 8: still the test", 1, 0, 1, 1, 8, 0xFFFFFF, 0, 1, 1, select1(TEX), dev::op_disable, -1},
        {"keyed without the flag", 1, 0, 1, 0, 0, 0xFFFFFF, 0, 0, 0, select1(TEX), dev::op_disable, -1},
        {"alpha texture, mode 0", 1, 1, 0, 1, 0, 0xFFFFFF, 0, 0, 1, select1(TEX), dev::op_disable, -1},
        {"bright 128", 1, 0, 0, 0, 0, 0x808080, 0, 0, 0, modulate(TEX, DIF), dev::op_disable, -1},
        {"mode 11", 1, 0, 0, 0, 11, 0xFFFFFF, 0, 0, 1, select1(TEX), dev::op_blendcurrentalpha, 0xFFFFFFFF},
        {"mode 10", 1, 0, 0, 0, 10, 0xFFFFFF, 0, 0, 1, select1(TEX | COMP), dev::op_disable, -1},
        {"linear filter turns the test to blending", 1, 0, 1, 1, 0, 0xFFFFFF, 1, 0, 1, select1(TEX), dev::op_disable,
         -1},
        {"smoothing keeps the test", 1, 0, 1, 3, 0, 0xFFFFFF, 1, 1, 0, select1(TEX), dev::op_disable, -1},
        {"diffuse flag", 1, 0, 0, 0x20, 0, 0xFFFFFF, 0, 0, 0, modulate(TEX, DIF), dev::op_disable, -1},
        {"untextured", 0, 0, 0, 0, 0, 0xFFFFFF, 0, 0, 0, select2(DIF), dev::op_disable, -1},
        {"untextured mode 11",
         0,
         0,
         0,
         0,
         11,
         0xFFFFFF,
         0,
         0,
         1,
         {dev::op_blenddiffusealpha, DIF, TFA},
         dev::op_disable,
         0xFFFFFFFF},
        {"untextured mode 10", 0, 0, 0, 0, 10, 0xFFFFFF, 0, 0, 1, select1(DIF | COMP), dev::op_disable, -1},
        {"untextured mode 3", 0, 0, 0, 0, 3, 0xFFFFFF, 0, 0, 1, select1(DIF), dev::op_disable, -1},
    };
    // Rows are not reset between iterations; each sets mode, brightness and filter itself, so the
    // only carried state is what the setters and preparation leave.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        SetBlendModeParam(r.mode, 255);
        SetDrawBrightPacked(r.bright);
        SetDrawTextureFilter(r.filter);
        const GRAPHTEX format = texture_format(r.alpha, r.keyed);
        // A return of 0 is success; textured rows pass the format and texture, the others null and
        // none.
        ASSERT_EQ(PrepareDrawStates(r.textured ? &format : nullptr, r.textured ? tex : dev::resource::none, r.flags),
                  0);
        EXPECT_EQ(rs(dev::rs_alphatestenable), static_cast<std::uint32_t>(r.test));
        // Reference and function are only checked when the test is expected on, since they are
        // left as they were otherwise.
        if (r.test == 1) {
            EXPECT_EQ(rs(dev::rs_alpharef), 16u);
            EXPECT_EQ(rs(dev::rs_alphafunc), static_cast<std::uint32_t>(dev::cmp_greater));
        }
        EXPECT_EQ(rs(dev::rs_alphablendenable), static_cast<std::uint32_t>(r.blend));
        EXPECT_EQ(ts(0, dev::ts_colorop), static_cast<std::uint32_t>(r.colour0.code));
        // An argument of -1 in the expected op is not checked, e.g. select2's first argument.
        if (r.colour0.arg1 >= 0) {
            EXPECT_EQ(ts(0, dev::ts_colorarg1), static_cast<std::uint32_t>(r.colour0.arg1));
        }
        if (r.colour0.arg2 >= 0) {
            EXPECT_EQ(ts(0, dev::ts_colorarg2), static_cast<std::uint32_t>(r.colour0.arg2));
        }
        EXPECT_EQ(ts(1, dev::ts_colorop), static_cast<std::uint32_t>(r.colour1));
        if (r.colour1 == dev::op_blendcurrentalpha) {
            EXPECT_EQ(ts(1, dev::ts_colorarg1), static_cast<std::uint32_t>(CUR));
            EXPECT_EQ(ts(1, dev::ts_colorarg2), static_cast<std::uint32_t>(TFA));
        }
        if (r.factor >= 0) {
            EXPECT_EQ(rs(dev::rs_texturefactor), static_cast<std::uint32_t>(r.factor));
        }
        EXPECT_EQ(dev::current_state().texture[0], r.textured ? tex : dev::resource::none);
        // batch.kind records the texturing of the prepared draw: 1 textured, 0 untextured (and 2
        // with a blend texture, below).
        EXPECT_EQ(media::gfx::batch.kind, r.textured ? 1 : 0);
    }

    // 0x100 leaves the blend and texture states alone
    SetBlendModeParam(0, 255);
    SetDrawBrightPacked(0xFFFFFF);
    const GRAPHTEX plain = texture_format(0, 0);
    // A plain textured draw first binds tex, and take() discards its call lines so the next take()
    // holds only the flagged call.
    PrepareDrawStates(&plain, tex, 0);
    take();
    SetBlendModeParam(1, 128);
    // Null format and no resource with drawflag_keep_blend: no SetTexture and no render state 27
    // line go out, and stage 0 still holds tex.
    PrepareDrawStates(nullptr, dev::resource::none, drawflag_keep_blend);
    const std::vector<std::string> lines = take();
    EXPECT_EQ(count_prefix(lines, "SetTexture"), 0) << ::testing::PrintToString(lines);
    EXPECT_EQ(find(lines, "SetRenderState 27 "), -1);
    EXPECT_EQ(dev::current_state().texture[0], tex);

    // sampler settings for all eight with 0x1000, else CLAMP on the first four
    media::gfx::settings.sampler_address[6][1] = dev::address_wrap;
    // Sampler 1's U is set to MIRROR before each preparation; both with and without the flag it
    // comes out CLAMP.
    SetDeviceAddressU(dev::address_mirror, 1);
    PrepareDrawStates(nullptr, dev::resource::none, drawflag_sampler_settings);
    EXPECT_EQ(dev::current_state().sampler[6][dev::ss_addressv], static_cast<std::uint32_t>(dev::address_wrap));
    EXPECT_EQ(dev::current_state().sampler[1][dev::ss_addressu], static_cast<std::uint32_t>(dev::address_clamp));
    SetDeviceAddressU(dev::address_mirror, 1);
    PrepareDrawStates(nullptr, dev::resource::none, 0);
    EXPECT_EQ(dev::current_state().sampler[1][dev::ss_addressu], static_cast<std::uint32_t>(dev::address_clamp));
    // The last preparation ran with flags 0, which is what batch.last_flags now holds.
    EXPECT_EQ(media::gfx::batch.last_flags, 0);
}

// A lit draw sends the lights and lighting on, then a material the device
// has not had and the diffuse and specular sources from the material's
// vertex-colour settings; an unlit one, or lighting off in the light
// settings, switches lighting off and leaves the material pending.
TEST_F(DrawStates, ALitDrawSendsTheMaterialAndItsColourSources)
{
    // Reference to the shared light state that PrepareDrawStates reads and updates.
    media::gfx::LIGHTSTATE& ls = media::gfx::light_state;
    ASSERT_EQ(ls.material_changed, 1);  // the start's material, never sent
    ASSERT_EQ(PrepareDrawStates(nullptr, dev::resource::none, drawflag_lighting), 0);
    std::vector<std::string> lines = take();
    // find gives the index of the first recorded line starting with the text, or -1, so comparing
    // indices checks the order the calls went out.
    const int light = find(lines, "LightEnable 0 1"), lighting = find(lines, "SetRenderState 137 0x1");
    int material = find(lines, "SetMaterial"), diffuse = find(lines, "SetRenderState 145 0x1"),
        specular = find(lines, "SetRenderState 146 0x2");
    // Only lighting is asserted present; a missing later line gives -1 and fails its EXPECT_LT.
    ASSERT_GE(lighting, 0) << ::testing::PrintToString(lines);
    EXPECT_LT(lighting, light);
    EXPECT_LT(light, material);
    EXPECT_LT(material, diffuse);
    EXPECT_LT(diffuse, specular);
    EXPECT_EQ(ls.material_changed, 0);
    // The values read back are the start's material as the device received it: diffuse red 0.8 and
    // alpha 1, specular green 0.8, no ambient red, power 20.
    const dev::material& sent = dev::current_state().mat;
    EXPECT_FLOAT_EQ(sent.diffuse.r, 0.8f);
    EXPECT_FLOAT_EQ(sent.diffuse.a, 1.0f);
    EXPECT_FLOAT_EQ(sent.specular.g, 0.8f);
    EXPECT_FLOAT_EQ(sent.ambient.r, 0.0f);
    EXPECT_FLOAT_EQ(sent.power, 20.0f);

    // nothing changed: nothing of the material again
    ASSERT_EQ(PrepareDrawStates(nullptr, dev::resource::none, drawflag_lighting), 0);
    lines = take();
    EXPECT_EQ(find(lines, "SetMaterial"), -1);
    EXPECT_EQ(find(lines, "SetRenderState 145 "), -1);
    EXPECT_EQ(find(lines, "SetRenderState 146 "), -1);

    // unlit draws leave a new material pending, lit ones send it with the
    // colours from the material
    ls.material.diffuse[0] = 0.25f;
    ls.material.emissive[2] = 0.5f;
    ls.material_changed = 1;
    ls.vertex_diffuse = ls.vertex_specular = 0;
    // Two unlit cases: no lighting flag with lighting allowed, and the lighting flag with
    // lighting_off set; both leave lighting off and material_changed still 1, with no SetMaterial.
    for (int lighting_off : {0, 1}) {
        ls.lighting_off = lighting_off;
        ASSERT_EQ(PrepareDrawStates(nullptr, dev::resource::none, lighting_off != 0 ? drawflag_lighting : 0), 0);
        lines = take();
        EXPECT_EQ(find(lines, "SetMaterial"), -1) << lighting_off;
        EXPECT_EQ(rs(dev::rs_lighting), 0u) << lighting_off;
        EXPECT_EQ(ls.material_changed, 1) << lighting_off;
    }
    // Restoring lighting_off lets the lit draw send the pending material.
    ls.lighting_off = 0;
    ASSERT_EQ(PrepareDrawStates(nullptr, dev::resource::none, drawflag_lighting), 0);
    lines = take();
    material = find(lines, "SetMaterial");
    diffuse = find(lines, "SetRenderState 145 0x0");
    specular = find(lines, "SetRenderState 146 0x0");
    ASSERT_GE(material, 0) << ::testing::PrintToString(lines);
    EXPECT_LT(material, diffuse);
    EXPECT_LT(diffuse, specular);
    EXPECT_FLOAT_EQ(dev::current_state().mat.diffuse.r, 0.25f);
    EXPECT_FLOAT_EQ(dev::current_state().mat.emissive.b, 0.5f);
    EXPECT_EQ(ls.material_changed, 0);
}

TEST_F(DrawStates, SetUpSendsOnlyWhatChanged)
{
    const dev::resource a = texture(), b = texture();
    const GRAPHTEX plain = texture_format(0, 0);
    // a is bound on stage 0 first so the switch to b is the only difference.
    PrepareDrawStates(&plain, a, 0);
    // only the texture dirty: one SetTexture
    ASSERT_EQ(SetPendingTexture(b), 0);
    take();
    // With only the texture dirty the apply returns 0 and sends exactly one SetTexture line for
    // stage 0 with b's name.
    EXPECT_EQ(ApplyTextureBlendState(0, nullptr, 0), 0);
    EXPECT_EQ(take(), std::vector<std::string>{"SetTexture 0 " + name(b)});
    // nothing pending
    EXPECT_EQ(ApplyTextureBlendState(0, nullptr, 0), -1);
    EXPECT_TRUE(take().empty());

    // a change of the stage count sends filter and anisotropy to every stage
    ASSERT_EQ(media::gfx::state_cache.stages_in_use, 1);
    // Arguments are range, blend texture and border, as in the blend-graph rows; the preparation
    // then puts the blend texture a on stage 0 and the drawn texture b on stage 1.
    SetPendingBlendTexture(100, a, 10);
    PrepareDrawStates(&plain, b, 0);
    const std::vector<std::string> lines = take();
    EXPECT_EQ(media::gfx::state_cache.stages_in_use, 2);
    // filter 0: POINT, POINT, NONE; anisotropy 1
    for (int s = 0; s < 2; ++s)
        for (const char* state : {" 5 0x1", " 6 0x1", " 7 0x0", " 10 0x1"})
            EXPECT_TRUE(has(lines, "SetSamplerState " + std::to_string(s) + state)) << s << state;
    EXPECT_EQ(media::gfx::batch.kind, 2);
    EXPECT_EQ(dev::current_state().texture[0], a);
    EXPECT_EQ(dev::current_state().texture[1], b);
}

// The blend graph: texture factor and alpha ops from the border parameter C
// and the range, integer division throughout.
TEST_F(DrawStates, BlendGraphArithmetic)
{
    // graph is the texture passed to PrepareDrawStates, blend the one set through
    // SetPendingBlendTexture.
    const dev::resource graph = texture(), blend = texture();
    const GRAPHTEX plain = texture_format(0, 0);
    // Border and range in, expected texture factor and the alpha ops of stages 0 and 1 out.
    struct row {
        int border, range;
        std::uint32_t factor;
        int op0, op1;
    };
    const int ADD = dev::op_add, SUB = dev::op_subtract;
    // Ranges up to 64 pick MODULATE4X, 65 to 128 MODULATE2X, above that MODULATE; the result goes
    // in the factor's alpha byte with RGB 0xFFFFFF. Worked: 119085 / 512 is 232 by integer
    // division, 255 - 232 = 23 = 0x17; 128 x 255 / 256 is 127 = 0x7F.
    const row rows[] = {
        {0, 64, 0x40FFFFFF, ADD, dev::op_modulate4x},     // c 0: (256 - 0) x 64 / 256
        {51, 64, 0x00FFFFFF, ADD, dev::op_modulate4x},    // c 256
        {52, 64, 0x02FFFFFF, SUB, dev::op_modulate4x},    // c 261: 255 - 259845 / 1024
        {255, 2, 0xFFFFFFFF, SUB, dev::op_modulate4x},    // c 1280
        {0, 65, 0x80FFFFFF, ADD, dev::op_modulate2x},     // c 0: 256 x 128 / 256
        {85, 128, 0x00FFFFFF, ADD, dev::op_modulate2x},   // c 256
        {100, 128, 0x17FFFFFF, SUB, dev::op_modulate2x},  // c 301: 255 - 119085 / 512
        {0, 129, 0xFFFFFFFF, ADD, dev::op_modulate},      // h 512: 256 x 255 / 256
        {64, 255, 0x7FFFFFFF, ADD, dev::op_modulate},     // h 384: 128 x 255 / 256
        {128, 255, 0x01FFFFFF, SUB, dev::op_modulate},    // h 255: 255 - 65025 / 256
        {255, 200, 0xFFFFFFFF, SUB, dev::op_modulate},    // h 0
    };
    // Each row sets the blend texture again before preparing, so no row depends on the previous
    // one's pending state.
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.border) + ", " + std::to_string(r.range));
        ASSERT_EQ(SetPendingBlendTexture(r.range, blend, r.border), 0);
        PrepareDrawStates(&plain, graph, 0);
        EXPECT_EQ(rs(dev::rs_texturefactor), r.factor);
        EXPECT_EQ(ts(0, dev::ts_alphaop), static_cast<std::uint32_t>(r.op0));
        EXPECT_EQ(ts(1, dev::ts_alphaop), static_cast<std::uint32_t>(r.op1));
        // The graph path never alpha-tests and always blends.
        EXPECT_EQ(rs(dev::rs_alphatestenable), 0u);
        EXPECT_EQ(rs(dev::rs_alphablendenable), 1u);
        // mode 0 does not blend: the factors become the alpha blend's
        EXPECT_EQ(rs(dev::rs_srcblend), static_cast<std::uint32_t>(dev::blend_srcalpha));
        EXPECT_EQ(rs(dev::rs_destblend), static_cast<std::uint32_t>(dev::blend_invsrcalpha));
    }

    // a range up to 1 tests the blend texture's alpha against the border
    const GRAPHTEX keyed = texture_format(0, 1);
    struct test_row {
        int border, range, flags;
        const GRAPHTEX* format;
        std::uint32_t ref;
    };
    // Range 1 uses the border as the reference (100); range 0 with border 0 gives 0, but with a
    // keyed format and flag 1 the reference becomes 1. All use GREATEREQUAL, no blending and
    // factor alpha 0.
    const test_row tests[] = {{100, 1, 0, &plain, 100}, {0, 0, 0, &plain, 0}, {0, 0, 1, &keyed, 1}};
    for (const test_row& t : tests) {
        SCOPED_TRACE(t.ref);
        ASSERT_EQ(SetPendingBlendTexture(t.range, blend, t.border), 0);
        PrepareDrawStates(t.format, graph, t.flags);
        EXPECT_EQ(rs(dev::rs_alphatestenable), 1u);
        EXPECT_EQ(rs(dev::rs_alpharef), t.ref);
        EXPECT_EQ(rs(dev::rs_alphafunc), static_cast<std::uint32_t>(dev::cmp_greaterequal));
        EXPECT_EQ(rs(dev::rs_alphablendenable), 0u);
        EXPECT_EQ(rs(dev::rs_texturefactor), 0x00FFFFFFu);
    }
    // with alpha blending the graph moves to stage 2 and stage 1 is empty
    const GRAPHTEX alpha = texture_format(1, 0);
    // An alpha format with flag 1 moves the drawn texture to stage 2 and leaves stage 1 unbound.
    ASSERT_EQ(SetPendingBlendTexture(100, blend, 10), 0);
    PrepareDrawStates(&alpha, graph, 1);
    EXPECT_EQ(dev::current_state().texture[0], blend);
    EXPECT_EQ(dev::current_state().texture[1], dev::resource::none);
    EXPECT_EQ(dev::current_state().texture[2], graph);

    // border 255 draws nothing at all
    ASSERT_EQ(SetPendingBlendTexture(100, blend, 255), 0);
    PrepareDrawStates(&plain, graph, 0);
    EXPECT_EQ(pending_blend.draw_nothing, 1);
    pend(dev::triangle_list, 6);
    take();
    EXPECT_EQ(FlushVertexBatch(), 0);
    EXPECT_EQ(find(take(), "DrawPrimitiveUP"), -1);
    EXPECT_EQ(media::gfx::batch.count, 0);
    // without the blend graph drawing comes back
    ASSERT_EQ(SetPendingBlendTexture(-1, dev::resource::none, -1), 0);
    PrepareDrawStates(&plain, graph, 0);
    EXPECT_EQ(pending_blend.draw_nothing, 0);
}

TEST_F(DrawStates, CallerStageBlocksAndForcedSetUp)
{
    // Four caller stages; the setup lambda fills op and first argument for colour and alpha and
    // leaves both second arguments at -1.
    media::gfx::USERSTAGEBLOCK block{};
    block.count = 4;
    auto setup = [](int tc, int cop, int c1, int aop, int a1) {
        media::gfx::STAGESETUP s{};
        s.texcoord = tc;
        s.colour_op = static_cast<std::int16_t>(cop);
        s.colour_arg1 = static_cast<std::int16_t>(c1);
        s.colour_arg2 = -1;
        s.alpha_op = static_cast<std::int16_t>(aop);
        s.alpha_arg1 = static_cast<std::int16_t>(a1);
        s.alpha_arg2 = -1;
        return s;
    };
    block.stage[0] = {setup(0, dev::op_selectarg1, DIF, dev::op_selectarg1, DIF), -1};
    block.stage[1] = {setup(1, dev::op_selectarg1, CUR, dev::op_selectarg1, CUR), -1};
    block.stage[2] = {setup(1, dev::op_selectarg1, CUR, dev::op_disable, -1), -1};
    block.stage[3] = {setup(0, dev::op_selectarg1, TFA, dev::op_selectarg1, TFA), -1};

    // A pending point makes SetUserBlendStages draw it before any of the block's stage states go
    // out.
    pend(dev::point_list, 1);
    take();
    ASSERT_EQ(SetUserBlendStages(&block, 0), 0) << platform::error();
    std::vector<std::string> lines = take();
    const int drawn = find(lines, "DrawPrimitiveUP");
    EXPECT_GE(drawn, 0);
    EXPECT_LT(drawn, find(lines, "SetTextureStageState 0 1 0x2"));
    EXPECT_TRUE(has(lines, "SetTextureStageState 0 2 0x0"));
    EXPECT_TRUE(has(lines, "SetTextureStageState 2 1 0x2"));
    // stage 2's DISABLE alpha op ends the set-up
    EXPECT_EQ(find(lines, "SetTextureStageState 3 "), -1);
    EXPECT_EQ(find(lines, "SetTexture 3 "), -1);

    // later set-ups take the block instead of the table
    SetBlendModeParam(1, 255);
    PrepareDrawStates(nullptr, dev::resource::none, 0);
    EXPECT_EQ(ts(0, dev::ts_colorarg1), static_cast<std::uint32_t>(DIF));
    EXPECT_EQ(ts(0, dev::ts_colorop), static_cast<std::uint32_t>(dev::op_selectarg1));
    EXPECT_EQ(ts(1, dev::ts_colorop), static_cast<std::uint32_t>(dev::op_selectarg1));

    // with the caller-stage flag no op or argument is sent
    block.stage[0].setup.colour_arg1 = TFA;
    ASSERT_EQ(SetUserBlendStages(&block, 1), 0);
    lines = take();
    EXPECT_EQ(find(lines, "SetTextureStageState 0 2 "), -1);
    EXPECT_EQ(ts(0, dev::ts_colorarg1), static_cast<std::uint32_t>(DIF));

    // null removes the block: the table's untextured stage is back
    ASSERT_EQ(SetUserBlendStages(nullptr, 0), 0);
    PrepareDrawStates(nullptr, dev::resource::none, 0);
    EXPECT_EQ(ts(0, dev::ts_colorop), static_cast<std::uint32_t>(dev::op_selectarg2));
    EXPECT_EQ(ts(1, dev::ts_colorop), static_cast<std::uint32_t>(dev::op_disable));

    // the forced set-up draws what is pending first and marks both states
    pend(dev::point_list, 1);
    take();
    EXPECT_EQ(ForceTextureBlendState(1, nullptr, 0), 0);
    EXPECT_GE(find(take(), "DrawPrimitiveUP"), 0);
    EXPECT_EQ(media::gfx::batch.count, 0);
    EXPECT_EQ(pending_blend.state_dirty, 1);
    EXPECT_EQ(pending_blend.texture_dirty, 1);
}

TEST_F(DrawStates, SceneOpensAndClosesOnce)
{
    // Closing any open scene first and clearing the log makes the two BeginScene calls start from
    // a closed scene.
    EndD3DScene();
    take();
    // A non-zero last_flags shows BeginD3DScene resets it.
    media::gfx::batch.last_flags = 0x1234;
    EXPECT_EQ(BeginD3DScene(), 0);
    EXPECT_EQ(BeginD3DScene(), 0);
    EXPECT_EQ(media::gfx::batch.last_flags, 0);
    EXPECT_EQ(EndD3DScene(), 0);
    EXPECT_EQ(EndD3DScene(), 0);
    // The second Begin and second End send nothing: exactly one BeginScene and one EndScene are
    // recorded.
    EXPECT_EQ(take(), (std::vector<std::string>{"BeginScene", "EndScene"}));
}

TEST_F(DrawStates, FlushRows)
{
    // nothing pending: only the reset, no scene
    EndD3DScene();
    take();
    EXPECT_EQ(FlushVertexBatch(), 0);
    EXPECT_TRUE(take().empty());

    // the scene is opened for the draw
    pend(dev::point_list, 2);
    EXPECT_EQ(FlushVertexBatch(), 0);
    EXPECT_EQ(take(), (std::vector<std::string>{"BeginScene", "DrawPrimitiveUP 1 2 20"}));

    // a pending quit draws nothing
    media::core::window_state.quit = 1;
    pend(dev::point_list, 2);
    EXPECT_EQ(FlushVertexBatch(), 0);
    media::core::window_state.quit = 0;
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(media::gfx::batch.count, 0);

    // primitive counts by type
    struct count_row {
        int type, vertices, primitives;
    };
    // Vertices to primitives per type: type 1 one each, 2 pairs (6 to 3), 3 one less (5 to 4), 4
    // triples (9 to 3), 5 and 6 two less (6 to 4, 7 to 5).
    const count_row counts[] = {{1, 5, 5}, {2, 6, 3}, {3, 5, 4}, {4, 9, 3}, {5, 6, 4}, {6, 7, 5}};
    for (const count_row& c : counts) {
        pend(c.type, c.vertices);
        EXPECT_EQ(FlushVertexBatch(), 0);
        EXPECT_EQ(take(), std::vector<std::string>{"DrawPrimitiveUP " + std::to_string(c.type) + " " +
                                                   std::to_string(c.primitives) + " 20"});
    }

    // 3D triangles: their format, between an identity world and the drawing state's
    const MATRIX44 world = {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 1, 1, 1}}};
    ASSERT_EQ(SetWorldMatrix(&world), 0);
    take();
    ASSERT_NE(media::gfx::batch_append_triangles3d(6), nullptr);
    EXPECT_EQ(FlushVertexBatch(), 0);
    const std::vector<std::string> lines = take();
    // Six 3D vertices are two triangles; the transform is sent before and after the draw, and the
    // world matrix is the caller's again afterwards.
    EXPECT_EQ(lines, (std::vector<std::string>{"SetFVF 0x142", "SetTransform 256", "DrawPrimitiveUP 4 2 24",
                                               "SetTransform 256"}));
    EXPECT_EQ(std::memcmp(&dev::current_state().world, &world, sizeof world), 0);
    // pending 3D triangles go first when a 2D writer appends
    ASSERT_NE(media::gfx::batch_append_triangles3d(3), nullptr);
    pend(dev::point_list, 1);
    EXPECT_EQ(take(), (std::vector<std::string>{"SetTransform 256", "DrawPrimitiveUP 4 1 24", "SetTransform 256"}));
    FlushVertexBatch();
    take();

    // room: a quad needs count + 6 below the capacity, so 3219 pending are drawn first
    pend(dev::triangle_list, 3219);
    take();
    ASSERT_NE(media::gfx::batch_append(dev::triangle_list, 6), nullptr);
    EXPECT_EQ(take(), std::vector<std::string>{"DrawPrimitiveUP 4 1073 20"});
    EXPECT_EQ(media::gfx::batch.count, 6);
    FlushVertexBatch();
    pend(dev::triangle_list, 3218);
    take();
    ASSERT_NE(media::gfx::batch_append(dev::triangle_list, 6), nullptr);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(media::gfx::batch.count, 3224);
    // a line after triangles draws them first
    ASSERT_NE(media::gfx::batch_append(dev::line_list, 2), nullptr);
    EXPECT_EQ(take(), std::vector<std::string>{"DrawPrimitiveUP 4 1074 20"});
    // more than the buffer holds is refused
    EXPECT_EQ(media::gfx::batch_append(dev::triangle_list, 3226), nullptr);
}

}  // namespace
