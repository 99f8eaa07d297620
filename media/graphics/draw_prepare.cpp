// Per-draw state preparation: the device states a draw needs from the
// drawing state and the thing drawn, and the texture-stage set-up, read from
// the stage table below.
#include "media/graphics/draw_prepare.hpp"

#include <algorithm>
#include <cstring>

#include "media/graphics/batch.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/settings.hpp"
#include "media/graphics/shader.hpp"
#include "media/graphics/render_state_cache.hpp"

using media::gfx::batch;
using media::gfx::draw_state;
using media::gfx::graphics;
using media::gfx::pending_blend;
using media::gfx::state_cache;
using media::gfx::PENDINGBLEND;
using media::gfx::STAGEBLOCK;
using media::gfx::STAGECACHE;
using media::gfx::STAGESETUP;
using media::gfx::USERSTAGEBLOCK;

namespace {

namespace dev = platform::device;

// Shorthands of the stage table: ops, arguments, -1 for "left alone".
constexpr std::int16_t N = -1;
// Operation shorthands for the stage table; each is an int16 so the table stays constexpr and fits
// STAGESETUP's fields.
constexpr std::int16_t SEL1 = dev::op_selectarg1, SEL2 = dev::op_selectarg2, MOD = dev::op_modulate, ADD = dev::op_add,
                       BCA = dev::op_blendcurrentalpha, BDA = dev::op_blenddiffusealpha, DIS = dev::op_disable;
// Argument shorthands; NT and ND add the complement modifier to the texture and diffuse arguments,
// so the colour read is one minus the value.
constexpr std::int16_t TX = dev::ta_texture, DF = dev::ta_diffuse, CU = dev::ta_current, TF = dev::ta_tfactor,
                       SP = dev::ta_specular, NT = dev::ta_texture | dev::ta_complement,
                       ND = dev::ta_diffuse | dev::ta_complement;

// One stage, written colour first as one reads it: COLOROP(arg1, arg2), ALPHAOP(arg1, arg2).
constexpr STAGESETUP R(std::int32_t texcoord, std::int16_t colour_op, std::int16_t colour1, std::int16_t colour2,
                       std::int16_t alpha_op, std::int16_t alpha1, std::int16_t alpha2)
{
    // The braced order follows STAGESETUP's member order (texcoord, alpha arguments and op, colour
    // arguments and op, then two zeroed trailing fields), so R only reorders its parameters into
    // it.
    return STAGESETUP{texcoord, alpha1, alpha2, alpha_op, colour1, colour2, colour_op, {0, 0}};
}
// The stage that ends every set-up.
constexpr STAGESETUP OFF = R(-1, DIS, N, N, DIS, N, N);

// Converts the light state's material, four RGBA float colours plus the specular power, into the
// device's material value.
dev::material device_material(const media::gfx::MATERIAL& m)
{
    // Copies the four floats in their stored order, element 0 to 3, into one device colour.
    const auto colour = [](const float(&c)[4]) { return dev::colour_value{c[0], c[1], c[2], c[3]}; };
    // The device material takes diffuse, ambient, specular, emissive and then power, in that
    // order.
    return {colour(m.diffuse), colour(m.ambient), colour(m.specular), colour(m.emissive), m.power};
}

// Block 3 x s + d. d: 0 no alpha, 1 alpha blending from the texture, 2 alpha
// test. s: J + 2I + 8 x variant without a blend graph (I: the diffuse colour
// modulates, J: the blend mode's stages), 4 + 2I + J with one, whose stage 0
// reads the blend texture and the graph comes on stage 1 (or 2).
const STAGEBLOCK stage_table[60] = {
    {1, {R(0, SEL1, TX, N, SEL2, N, DF), OFF}},                                  // 0: s 0, d 0
    {1, {R(0, SEL1, TX, N, SEL1, TX, N), OFF}},                                  // 1: s 0, d 1
    {1, {R(0, SEL1, TX, N, SEL1, TX, N), OFF}},                                  // 2: s 0, d 2
    {1, {R(0, SEL1, TX, N, SEL2, N, DF), OFF}},                                  // 3: s 1, d 0
    {1, {R(0, SEL1, TX, N, MOD, TX, DF), OFF}},                                  // 4: s 1, d 1
    {1, {R(0, SEL1, TX, N, MOD, TX, DF), OFF}},                                  // 5: s 1, d 2
    {1, {R(0, MOD, TX, DF, SEL2, N, DF), OFF}},                                  // 6: s 2, d 0
    {1, {R(0, MOD, TX, DF, SEL1, TX, N), OFF}},                                  // 7: s 2, d 1
    {1, {R(0, MOD, TX, DF, SEL1, TX, N), OFF}},                                  // 8: s 2, d 2
    {1, {R(0, MOD, TX, DF, SEL2, N, DF), OFF}},                                  // 9: s 3, d 0
    {1, {R(0, MOD, TX, DF, MOD, TX, DF), OFF}},                                  // 10: s 3, d 1
    {1, {R(0, MOD, TX, DF, MOD, TX, DF), OFF}},                                  // 11: s 3, d 2
    {2, {R(0, SEL2, N, DF, ADD, TX, TF), R(1, SEL1, TX, N, MOD, CU, DF), OFF}},  // 12: s 4, d 0
    {3,
     {R(0, SEL2, N, DF, ADD, TX, TF), R(1, SEL1, CU, N, MOD, SP, CU), R(1, SEL1, TX, N, MOD, TX, CU),
      OFF}},                                                                     // 13: s 4, d 1
    {2, {R(0, SEL2, N, DF, ADD, TX, TF), R(1, SEL1, TX, N, MOD, TX, CU), OFF}},  // 14: s 4, d 2
    {2, {R(0, SEL2, N, DF, ADD, TX, TF), R(1, SEL1, TX, N, MOD, CU, DF), OFF}},  // 15: s 5, d 0
    {4,
     {R(0, SEL2, N, DF, ADD, TX, TF), R(1, SEL1, CU, N, MOD, SP, CU), R(1, SEL1, TX, N, MOD, TX, CU),
      R(0, SEL1, CU, N, MOD, DF, CU), OFF}},  // 16: s 5, d 1
    {3,
     {R(0, SEL2, N, DF, ADD, TX, TF), R(1, SEL1, TX, N, MOD, TX, CU), R(0, SEL1, CU, N, MOD, DF, CU),
      OFF}},                                                                     // 17: s 5, d 2
    {2, {R(0, SEL2, N, DF, ADD, TX, TF), R(1, MOD, TX, DF, MOD, CU, DF), OFF}},  // 18: s 6, d 0
    {3,
     {R(0, SEL2, N, DF, ADD, TX, TF), R(1, SEL1, CU, N, MOD, SP, CU), R(1, MOD, TX, DF, MOD, TX, CU),
      OFF}},                                                                     // 19: s 6, d 1
    {2, {R(0, SEL2, N, DF, ADD, TX, TF), R(1, MOD, TX, DF, MOD, TX, CU), OFF}},  // 20: s 6, d 2
    {2, {R(0, SEL2, N, DF, ADD, TX, TF), R(1, MOD, TX, DF, MOD, CU, DF), OFF}},  // 21: s 7, d 0
    {4,
     {R(0, SEL2, N, DF, ADD, TX, TF), R(1, SEL1, CU, N, MOD, SP, CU), R(1, MOD, TX, DF, MOD, TX, CU),
      R(0, SEL1, CU, N, MOD, DF, CU), OFF}},  // 22: s 7, d 1
    {3,
     {R(0, SEL2, N, DF, ADD, TX, TF), R(1, MOD, TX, DF, MOD, TX, CU), R(0, SEL1, CU, N, MOD, DF, CU),
      OFF}},                                                                     // 23: s 7, d 2
    {2, {R(0, SEL1, TX, N, SEL2, N, DF), R(1, BCA, CU, TF, SEL1, CU, N), OFF}},  // 24: s 8, d 0
    {2, {R(0, SEL1, TX, N, SEL1, TX, N), R(1, BCA, CU, TF, SEL1, CU, N), OFF}},  // 25: s 8, d 1
    {2, {R(0, SEL1, TX, N, SEL1, TX, N), R(1, BCA, CU, TF, SEL1, CU, N), OFF}},  // 26: s 8, d 2
    {2, {R(0, SEL1, TX, N, SEL2, N, DF), R(1, BCA, CU, TF, SEL1, CU, N), OFF}},  // 27: s 9, d 0
    {2, {R(0, SEL1, TX, N, MOD, TX, DF), R(1, BCA, CU, TF, SEL1, CU, N), OFF}},  // 28: s 9, d 1
    {2, {R(0, SEL1, TX, N, MOD, TX, DF), R(1, BCA, CU, TF, SEL1, CU, N), OFF}},  // 29: s 9, d 2
    {2, {R(0, MOD, TX, DF, SEL2, N, DF), R(1, BCA, CU, TF, SEL1, CU, N), OFF}},  // 30: s 10, d 0
    {2, {R(0, MOD, TX, DF, SEL1, TX, N), R(1, BCA, CU, TF, SEL1, CU, N), OFF}},  // 31: s 10, d 1
    {2, {R(0, MOD, TX, DF, SEL1, TX, N), R(1, BCA, CU, TF, SEL1, CU, N), OFF}},  // 32: s 10, d 2
    {2, {R(0, MOD, TX, DF, SEL2, N, DF), R(1, BCA, CU, TF, SEL1, CU, N), OFF}},  // 33: s 11, d 0
    {2, {R(0, MOD, TX, DF, MOD, TX, DF), R(1, BCA, CU, TF, SEL1, CU, N), OFF}},  // 34: s 11, d 1
    {2, {R(0, MOD, TX, DF, MOD, TX, DF), R(1, BCA, CU, TF, SEL1, CU, N), OFF}},  // 35: s 11, d 2
    {0, {}},                                                                     // 36: s 12, unused
    {0, {}},                                                                     // 37: s 12, unused
    {0, {}},                                                                     // 38: s 12, unused
    {0, {}},                                                                     // 39: s 13, unused
    {0, {}},                                                                     // 40: s 13, unused
    {0, {}},                                                                     // 41: s 13, unused
    {0, {}},                                                                     // 42: s 14, unused
    {0, {}},                                                                     // 43: s 14, unused
    {0, {}},                                                                     // 44: s 14, unused
    {0, {}},                                                                     // 45: s 15, unused
    {0, {}},                                                                     // 46: s 15, unused
    {0, {}},                                                                     // 47: s 15, unused
    {1, {R(0, SEL1, NT, N, SEL2, N, DF), OFF}},                                  // 48: s 16, d 0
    {1, {R(0, SEL1, NT, N, SEL1, TX, N), OFF}},                                  // 49: s 16, d 1
    {1, {R(0, SEL1, NT, N, SEL1, TX, N), OFF}},                                  // 50: s 16, d 2
    {1, {R(0, SEL1, NT, N, SEL2, N, DF), OFF}},                                  // 51: s 17, d 0
    {1, {R(0, SEL1, NT, N, MOD, TX, DF), OFF}},                                  // 52: s 17, d 1
    {1, {R(0, SEL1, NT, N, MOD, TX, DF), OFF}},                                  // 53: s 17, d 2
    {1, {R(0, MOD, NT, DF, SEL2, N, DF), OFF}},                                  // 54: s 18, d 0
    {1, {R(0, MOD, NT, DF, SEL1, TX, N), OFF}},                                  // 55: s 18, d 1
    {1, {R(0, MOD, NT, DF, SEL1, TX, N), OFF}},                                  // 56: s 18, d 2
    {1, {R(0, MOD, NT, DF, SEL2, N, DF), OFF}},                                  // 57: s 19, d 0
    {1, {R(0, MOD, NT, DF, MOD, TX, DF), OFF}},                                  // 58: s 19, d 1
    {1, {R(0, MOD, NT, DF, MOD, TX, DF), OFF}},                                  // 59: s 19, d 2
};

// The untextured stage per variant, and blend mode 3's without texture.
const STAGESETUP untextured[3] = {
    R(0, SEL2, N, DF, SEL2, N, DF),
    R(0, BDA, DF, TF, SEL2, N, DF),
    R(0, SEL1, ND, N, SEL2, N, DF),
};
// Blend mode 3 on an untextured draw gets this one stage instead of untextured[variant]; colour
// and alpha both come from the diffuse colour.
const STAGEBLOCK subtract_untextured = {1, {R(0, SEL1, DF, N, SEL2, N, DF), OFF}};

}  // namespace

namespace media::gfx {

// Columns are destination factor, source factor, variant, blend op; -1 factors are left as the
// device has them, because send_render skips negative values. The variant picks the untextured
// stage and the 8 x variant part of a stage_table index. decide_setup reads rows 0 to 12 only.
const BLENDMODEROW blend_mode_rows[13] = {
    {-1, -1, 0, dev::blendop_add},                                       // 0 no blending
    {dev::blend_invsrcalpha, dev::blend_srcalpha, 0, dev::blendop_add},  // 1 alpha
    {dev::blend_one, dev::blend_srcalpha, 0, dev::blendop_add},          // 2 additive
    {dev::blend_zero, dev::blend_invdestcolor, 0, dev::blendop_add},     // 3 subtractive
    {dev::blend_srccolor, dev::blend_zero, 0, dev::blendop_add},         // 4 multiply
    {dev::blend_one, dev::blend_srcalpha, 0, dev::blendop_add},          // 5 as 2
    {-1, -1, 0, dev::blendop_add},                                       // 6 no blending
    {-1, -1, 0, dev::blendop_add},                                       // 7 factors left as they were
    {dev::blend_one, dev::blend_zero, 0, dev::blendop_add},              // 8 destination kept
    {dev::blend_zero, dev::blend_invdestcolor, 0, dev::blendop_add},     // 9 inverse
    {dev::blend_invsrcalpha, dev::blend_srcalpha, 2, dev::blendop_add},  // 10 alpha, variant 2
    {dev::blend_srccolor, dev::blend_zero, 1, dev::blendop_add},         // 11 multiply, variant 1
    {dev::blend_one, dev::blend_srcalpha, 0, dev::blendop_revsubtract},  // 12
};

// Any index outside 0..59 gets entry 36, an unused block with count 0. Valid indices stay below
// 60: the largest, variant 2 with I 1, J 1 and d 2, is 3 x 19 + 2 = 59.
const STAGEBLOCK& stage_block(int index)
{
    return stage_table[index < 0 || index >= 60 ? 36 : index];
}

// Setting both flags makes the next ApplyTextureBlendState do a full set-up instead of the
// texture-only path, even when called with force 0.
void mark_texture_blend_dirty()
{
    pending_blend.state_dirty = 1;
    pending_blend.texture_dirty = 1;
}

}  // namespace media::gfx

namespace {

// What decide_setup chose for the device; -1 leaves a state as the device has it.
struct blend_setup {
    // Blend factors and op, -1 until a blend mode row or a blend graph sets them.
    std::int32_t dest = -1, src = -1, op = -1;
    // Blending and alpha test default to 0, which send_render does send, so they are switched off
    // unless decided otherwise; ref and func at -1 are left alone.
    std::int32_t blend = 0, test = 0, ref = -1, func = -1;
    // 64 bits so that -1 can mean "not sent" while any 32-bit ARGB factor, 0xFFFFFFFF included,
    // stays a positive value.
    std::int64_t factor = -1;
    // 0 untextured, 1 one texture, 2 a blend texture with the graph; it becomes batch.kind.
    int kind = 0;
    STAGEBLOCK stages{};
    // Texture per stage; stages past the set-up are sent as none, which unbinds what an earlier
    // draw left there.
    dev::resource textures[8] = {};
};

// The texture factor's alpha and the two alpha ops of a blend graph whose
// range is above 1, from its border parameter; integer arithmetic throughout.
void blend_graph_weights(int border, int range, blend_setup& out)
{
    // Starts from an alpha of 0 with stage 0 adding the factor and stage 1 modulating; the
    // branches below may change all three.
    int alpha = 0;
    std::int16_t op0 = ADD, op1 = MOD;
    // Range up to 64: stage 1 modulates by four and the border is scaled to 0..1280. Border 0
    // gives c 0 and alpha 64; border 255 gives c 1280 and alpha 255 - (326400 - 326400) / 1024 =
    // 255, with stage 0 subtracting.
    if (range <= 64) {
        op1 = dev::op_modulate4x;
        const int c = border * 1280 / 255;
        if (c < 257) {
            alpha = (256 - c) * 64 / 256;
        } else {
            alpha = 255 - (326400 - 255 * c) / 1024;
            op0 = dev::op_subtract;
        }
    } else if (range <= 128) {
        // Range up to 128: doubled modulation and a 0..768 scale, in the same two halves as above.
        op1 = dev::op_modulate2x;
        const int c = border * 768 / 255;
        if (c < 257) {
            alpha = (256 - c) * 128 / 256;
        } else {
            alpha = 255 - (195840 - 255 * c) / 512;
            op0 = dev::op_subtract;
        }
    } else {
        // Wider ranges: h runs from 512 at border 0 down to 0 at border 255. Border 0 gives alpha
        // 256 x 255 / 256 = 255 added; border 128 gives h 255 and alpha 255 - 254 = 1, subtracted.
        const int h = 512 - border * 512 / 255;
        if (h < 256) {
            alpha = 255 - h * 255 / 256;
            op0 = dev::op_subtract;
        } else {
            alpha = (h - 256) * 255 / 256;
        }
    }
    // The alpha goes into the top byte with white colour bytes; for example alpha 64 gives
    // 0x40FFFFFF.
    out.factor = static_cast<std::int64_t>(static_cast<std::uint32_t>(alpha & 0xFF) << 24 | 0xFFFFFFu);
    // Overwrites the alpha ops of stages 0 and 1 of the table block already chosen, so this must
    // run after decide_setup has copied the block into out.stages.
    out.stages.stage[0].alpha_op = op0;
    out.stages.stage[1].alpha_op = op1;
}

// The blend factors, alpha test and stages the pending state asks for.
blend_setup decide_setup()
{
    const PENDINGBLEND& p = pending_blend;
    blend_setup out;
    // A mode outside 0..12 is treated as 0, no blending.
    const int mode = p.blend_mode >= 0 && p.blend_mode <= 12 ? p.blend_mode : 0;
    const media::gfx::BLENDMODEROW& row = media::gfx::blend_mode_rows[mode];
    out.dest = row.dest_blend;
    out.src = row.src_blend;
    out.op = row.blend_op;
    // Only modes 0 and 6 leave blending off; mode 7 blends with the factors the device already
    // has.
    const bool mode_blends = mode != 0 && mode != 6;
    out.blend = mode_blends ? 1 : 0;
    // With graphics.blend_op set, mode 3 uses reverse subtraction: destination x 1 minus source x
    // source alpha.
    if (mode == 3 && graphics.blend_op != 0) {
        out.dest = dev::blend_one;
        out.src = dev::blend_srcalpha;
        out.op = dev::blendop_revsubtract;
    }
    const int variant = row.variant;
    const int I = p.diffuse_modulate != 0 ? 1 : 0, J = p.blend_stages != 0 ? 1 : 0;
    // Cleared here so that every stage not given a texture below is sent as none.
    for (dev::resource& t : out.textures)
        t = dev::resource::none;

    if (p.texture == dev::resource::none) {
        out.kind = 0;
        if (mode == 3) {
            out.stages = subtract_untextured;
        } else {
            out.stages.count = 1;
            out.stages.stage[0] = untextured[variant];
            // The OFF after the single stage is what send_setup sends on stage 1 to end the
            // set-up.
            out.stages.stage[1] = OFF;
        }
        // Variant 1's untextured stage blends the diffuse by its alpha against the texture factor,
        // so the factor is made opaque white.
        if (variant == 1)
            out.factor = 0xFFFFFFFFu;
        return out;
    }

    const bool blend_texture = p.blend_texture != dev::resource::none;
    // Z enabled counts as an alpha use only without a blend texture.
    const bool z_on = state_cache.z_enable == 1 && !blend_texture;
    // d is 1 whenever alpha blending is on; it is 2 for alpha test alone, or Z alone. For example,
    // alpha_blend 0, alpha_test 0 with Z on gives 2.
    const int d = p.alpha_blend == 0 && p.alpha_test == 0 && !z_on ? 0 : p.alpha_blend != 0 ? 1 : 2;
    if (blend_texture) {
        out.kind = 2;
        // For example I 1, J 0 and d 1 gives 3 x (4 + 2) + 1 = 19, the "s 6, d 1" block with three
        // stages.
        out.stages = media::gfx::stage_block(3 * (4 + 2 * I + J) + d);
        // Modes that do not blend still get ordinary alpha factors, since a blend graph with a
        // range above 1 turns blending on below.
        if (!mode_blends) {
            out.dest = dev::blend_invsrcalpha;
            out.src = dev::blend_srcalpha;
        }
        out.textures[0] = p.blend_texture;
        // Blocks with d 1 put the graph on stage 2, others on stage 1; ApplyTextureBlendState's
        // texture-only path picks the same stage and must stay in step with this.
        out.textures[p.alpha_blend != 0 ? 2 : 1] = p.texture;
        // A range of 0 or 1 is a hard threshold: alpha test against the border, no blending, and a
        // factor with alpha 0, so stage 0's ADD leaves the blend texture's alpha unchanged.
        if (p.blend_range <= 1) {
            out.test = 1;
            // Border 0 with d not 0 becomes ref 1, so texels of alpha 0 fail the greater-or-equal
            // test; with d 0, ref 0 passes every texel.
            out.ref = p.blend_border == 0 && d != 0 ? 1 : p.blend_border;
            out.func = dev::cmp_greaterequal;
            out.blend = 0;
            out.factor = 0x00FFFFFF;
        } else {
            out.test = 0;
            out.blend = 1;
            // A wider range blends softly; the factor's alpha and the alpha ops come from the
            // border and range.
            blend_graph_weights(p.blend_border, p.blend_range, out);
        }
        return out;
    }

    out.kind = 1;
    // For example variant 0, I 0, J 1 and d 0 gives 3, the "s 1, d 0" block.
    out.stages = media::gfx::stage_block(3 * (J + 2 * I + 8 * variant) + d);
    out.textures[0] = p.texture;
    // Alpha test keeps texels with alpha above 16; Z alone still tests, dropping only texels of
    // alpha 0.
    if (p.alpha_test != 0) {
        out.test = 1;
        out.ref = 16;
        out.func = dev::cmp_greater;
    } else if (state_cache.z_enable == 1) {
        out.test = 1;
        out.ref = 0;
        out.func = dev::cmp_greater;
    }
    // Alpha blending in a mode without its own factors uses source alpha and its inverse.
    if (p.alpha_blend != 0 && !mode_blends) {
        out.dest = dev::blend_invsrcalpha;
        out.src = dev::blend_srcalpha;
    }
    out.blend = p.alpha_blend != 0 || mode_blends ? 1 : 0;
    // Variant 1 needs an opaque white texture factor here as well, for its table stages that read
    // TF.
    if (variant == 1)
        out.factor = 0xFFFFFFFFu;
    return out;
}

// The texture a caller's stage names: the graph's first texture; none for
// anything else.
dev::resource graph_texture(std::int32_t graph)
{
    // Any missing link yields none: no record, no body, a graph not drawn from textures, or no
    // first draw tile.
    const GRAPHREC* record = GetGraphRecord(graph);
    if (record == nullptr || record->body == nullptr || record->body->uses_textures == 0 || record->draw.count < 1 ||
        record->draw.tiles[0].tile == nullptr)
        return dev::resource::none;
    return record->draw.tiles[0].tile->texture;
}

// Sends one render state through its cache slot. Returns 0 when nothing was sent, and -1 only when
// the device call fails, in which case the slot keeps its old value.
int send_render(std::int32_t& slot, std::int64_t value, dev::render_state s)
{
    // A negative value is sent only on a forced pass, and then only when the slot holds a positive
    // value; a cached 0 is not resent.
    if (value < 0) {
        // left as the device has it; a forced pass sends the cached value
        // again, when one was ever sent
        if (state_cache.force == 0 || slot <= 0)
            return 0;
        value = slot;
    }
    // Without a device nothing is sent; an unchanged value is skipped unless the cache is being
    // forced.
    if (graphics.device == 0 || (state_cache.force == 0 && slot == value))
        return 0;
    // Batched vertices are drawn first, so they keep the state they were queued under.
    FlushVertexBatch();
    if (dev::set_render_state(s, static_cast<std::uint32_t>(value)) < 0)
        return -1;
    slot = static_cast<std::int32_t>(value);
    return 0;
}

// Like send_render, but a negative value is never sent, even when forced.
int send_stage(int stage, dev::stage_state s, std::int32_t& slot, std::int32_t value)
{
    if (value < 0 || (state_cache.force == 0 && slot == value))
        return 0;
    FlushVertexBatch();
    if (dev::set_texture_stage_state(stage, s, static_cast<std::uint32_t>(value)) < 0)
        return -1;
    slot = value;
    return 0;
}

// Binds a texture to a stage through the stage cache; none is bound like any other value.
int send_texture(int stage, dev::resource texture)
{
    STAGECACHE& c = state_cache.stage[stage];
    if (state_cache.force == 0 && c.texture == texture)
        return 0;
    FlushVertexBatch();
    if (dev::set_texture(stage, texture) < 0)
        return -1;
    c.texture = texture;
    return 0;
}

// A negative factor means "left alone" and is skipped.
int send_texture_factor(std::int64_t value)
{
    if (value < 0)
        return 0;
    const auto factor = static_cast<std::uint32_t>(value);
    if (state_cache.force == 0 && state_cache.texture_factor == factor)
        return 0;
    FlushVertexBatch();
    if (dev::set_render_state(dev::rs_texturefactor, factor) < 0)
        return -1;
    state_cache.texture_factor = factor;
    // The ARGB factor is also split into red, green, blue and alpha floats in 0..1; 0x40FFFFFF
    // gives {1, 1, 1, 64 / 255}.
    const float c[4] = {static_cast<float>(factor >> 16 & 0xFF) / 255.0f,
                        static_cast<float>(factor >> 8 & 0xFF) / 255.0f, static_cast<float>(factor & 0xFF) / 255.0f,
                        static_cast<float>(factor >> 24) / 255.0f};
    // Only reached after the device accepted the factor and the cache was updated.
    SetPixelShaderConstants(1, 5, c);
    return 0;
}

// Sends the states, then each stage up to the one that ends the set-up.
int send_setup(const blend_setup& s, int caller_stages)
{
    // Results are ORed, so a single -1 from any send makes the whole result -1 while the remaining
    // states are still sent.
    int result = 0;
    result |= send_render(state_cache.alpha_func, s.func, dev::rs_alphafunc);
    result |= send_render(state_cache.alpha_ref, s.ref, dev::rs_alpharef);
    result |= send_render(state_cache.alpha_test, s.test, dev::rs_alphatestenable);
    result |= send_render(state_cache.alpha_blend, s.blend, dev::rs_alphablendenable);
    result |= send_texture_factor(s.factor);
    result |= send_render(state_cache.src_blend, s.src, dev::rs_srcblend);
    result |= send_render(state_cache.dest_blend, s.dest, dev::rs_destblend);
    result |= send_render(state_cache.blend_op, s.op, dev::rs_blendop);
    // The loop runs through index count, so the OFF stage after the last used one is sent too. For
    // example, count 2 sends stages 0, 1 and the OFF on 2; count 0 sends only stage 0.
    const int last = std::min(s.stages.count, dev::stages - 1);
    for (int i = 0; i <= last; ++i) {
        const STAGESETUP& st = s.stages.stage[i];
        STAGECACHE& c = state_cache.stage[i];
        result |= send_texture(i, s.textures[i]);
        result |= send_stage(i, dev::ts_texcoordindex, c.texcoord, st.texcoord);
        // With caller_stages set, only the texture and texture coordinate index go out; the ops
        // and arguments stay as the caller set them on the device.
        if (caller_stages == 0) {
            result |= send_stage(i, dev::ts_alphaop, c.alpha_op, st.alpha_op);
            result |= send_stage(i, dev::ts_alphaarg1, c.alpha_arg1, st.alpha_arg1);
            result |= send_stage(i, dev::ts_alphaarg2, c.alpha_arg2, st.alpha_arg2);
            result |= send_stage(i, dev::ts_colorop, c.colour_op, st.colour_op);
            result |= send_stage(i, dev::ts_colorarg1, c.colour_arg1, st.colour_arg1);
            result |= send_stage(i, dev::ts_colorarg2, c.colour_arg2, st.colour_arg2);
        }
        // From stage 2 on, a disabled alpha op ends the set-up, so a caller block that disables a
        // middle stage stops the sending there.
        if (i >= 2 && st.alpha_op == DIS)
            break;
    }
    return result;
}

// The filter and anisotropy of every stage in use, sent again.
void send_stage_filters()
{
    // The saved values are read before the cache is cleared, then sent again through the normal
    // setters.
    const int mode = state_cache.filter_mode, anisotropy = state_cache.max_anisotropy;
    // A mode outside 0..2, including the cleared -1, sends nothing.
    if (mode < 0 || mode > 2)
        return;
    state_cache.filter_mode = -1;
    state_cache.max_anisotropy = -1;
    SetDeviceTextureFilter(mode);
    SetDeviceMaxAnisotropy(anisotropy);
}

bool alpha_use_changed(int alpha_blend, int alpha_test)
{
    return pending_blend.alpha_blend != alpha_blend || pending_blend.alpha_test != alpha_test;
}

}  // namespace

int ApplyTextureBlendState(int force, const USERSTAGEBLOCK* block, int caller_stages)
{
    // Without a device nothing is prepared and the result is -1.
    if (graphics.device == 0)
        return -1;
    PENDINGBLEND& p = pending_blend;
    // With no block given, an installed user block and its caller_stages flag take over.
    if (block == nullptr && p.user_installed != 0) {
        block = &p.user;
        caller_stages = p.user_caller_stages;
    }
    // only the texture changed: it alone is sent
    if (force == 0 && p.state_dirty == 0) {
        // Nothing pending returns -1, even though nothing failed.
        if (p.texture_dirty == 0)
            return -1;
        // The graph's stage follows decide_setup: 0 without a blend texture, 2 with alpha
        // blending, else 1.
        const int stage = p.blend_texture == dev::resource::none ? 0 : p.alpha_blend != 0 ? 2 : 1;
        p.texture_dirty = 0;
        return send_texture(stage, p.texture);
    }
    // Both flags are cleared before sending, so a failed send is not retried until something marks
    // them again.
    p.state_dirty = p.texture_dirty = 0;
    blend_setup s = decide_setup();
    // Both textures with border 255 sets draw_nothing for the callers; the states are still sent.
    p.draw_nothing =
        p.texture != dev::resource::none && p.blend_texture != dev::resource::none && p.blend_border == 255 ? 1 : 0;
    // A caller block replaces only the stages and their textures; the factors, alpha test and
    // texture factor decided above stay.
    if (block != nullptr) {
        // Counts are clamped to 0..dev::stages, and every entry from count up to dev::stages is
        // OFF, so send_setup's last stage is always an OFF.
        const int count = std::clamp(block->count, 0, dev::stages);
        s.stages.count = count;
        for (int i = 0; i <= dev::stages; ++i)
            s.stages.stage[i] = i < count ? block->stage[i].setup : OFF;
        // A stage whose graph has no usable texture gets none.
        for (int i = 0; i < dev::stages; ++i)
            s.textures[i] = i < count ? graph_texture(block->stage[i].graph) : dev::resource::none;
    }
    // a new kind of vertex starts at the beginning of its buffer
    if (batch.count > 0 && batch.kind != s.kind)
        FlushVertexBatch();
    batch.kind = s.kind;
    if (batch.count == 0)
        batch.write_at = 0;
    // A change in the number of stages sends the filters again through send_stage_filters.
    if (s.stages.count != state_cache.stages_in_use) {
        state_cache.stages_in_use = s.stages.count;
        send_stage_filters();
    }
    return send_setup(s, caller_stages) < 0 ? -1 : 0;
}

// Only records the mode and alpha use; nothing reaches the device until ApplyTextureBlendState.
int SetPendingBlendState(int mode, int alpha_blend, int alpha_test)
{
    if (graphics.device == 0)
        return -1;
    PENDINGBLEND& p = pending_blend;
    if (p.blend_mode == mode && !alpha_use_changed(alpha_blend, alpha_test))
        return 0;
    // Queued vertices are drawn under the old state before it changes.
    FlushVertexBatch();
    p.blend_mode = mode;
    p.alpha_blend = alpha_blend;
    p.alpha_test = alpha_test;
    p.state_dirty = 1;
    return 0;
}

int SetPendingTexture(dev::resource texture)
{
    if (graphics.device == 0)
        return -1;
    if (pending_blend.texture == texture)
        return 0;
    FlushVertexBatch();
    // a texture after none (or none after one) changes the vertex kind and stages
    if ((pending_blend.texture == dev::resource::none) != (texture == dev::resource::none))
        pending_blend.state_dirty = 1;
    pending_blend.texture = texture;
    // A texture change alone only sets texture_dirty, which lets ApplyTextureBlendState rebind
    // just that texture.
    pending_blend.texture_dirty = 1;
    return 0;
}

int SetPendingBlendTexture(int range, dev::resource texture, int border)
{
    if (graphics.device == 0)
        return -1;
    PENDINGBLEND& p = pending_blend;
    // -1 keeps the current range or border; for example range -1 with border 128 changes only the
    // border.
    const int new_range = range == -1 ? p.blend_range : range;
    const int new_border = border == -1 ? p.blend_border : border;
    if (p.blend_texture == texture && p.blend_range == new_range && p.blend_border == new_border)
        return 0;
    FlushVertexBatch();
    p.blend_texture = texture;
    p.blend_range = new_range;
    p.blend_border = new_border;
    p.state_dirty = 1;
    return 0;
}

// Installs a copy of the caller's block and applies it at once with a full set-up; passing null
// uninstalls it, and the default stages return at the next apply.
int SetUserBlendStages(const USERSTAGEBLOCK* block, int caller_stages)
{
    if (graphics.device == 0)
        return -1;
    FlushVertexBatch();
    PENDINGBLEND& p = pending_blend;
    if (block == nullptr) {
        p.user_installed = 0;
        p.state_dirty = 1;
        return 0;
    }
    p.user = *block;
    p.user_installed = 1;
    p.user_caller_stages = caller_stages;
    // Applied with no block, so ApplyTextureBlendState picks up the copy just installed.
    return ApplyTextureBlendState(1, nullptr, 0);
}

// Applies at once, then marks the state dirty, so the next PrepareDrawStates sends its own full
// set-up again; the apply's result is not passed on and the return is 0.
int ForceTextureBlendState(int force, const USERSTAGEBLOCK* block, int caller_stages)
{
    FlushVertexBatch();
    ApplyTextureBlendState(force, block, caller_stages);
    media::gfx::mark_texture_blend_dirty();
    return 0;
}

// Order matters: shaders, lighting, depth and fog first; then the pending texture and blend state,
// which is applied only when dirty; then shading, filter and addressing; and last the batch's
// record of this preparation.
int PrepareDrawStates(const GRAPHTEX* format, dev::resource texture, int flags)
{
    if (graphics.device == 0)
        return -1;
    // 2D drawing runs the fixed-function stages
    if ((flags & drawflag_keep_shaders) == 0) {
        // Each shader cache entry is cleared only when the device accepted the unbinding.
        if (state_cache.vertex_shader != dev::resource::none && dev::set_vertex_shader(dev::resource::none) == 0)
            state_cache.vertex_shader = dev::resource::none;
        if (state_cache.pixel_shader != dev::resource::none && dev::set_pixel_shader(dev::resource::none) == 0)
            state_cache.pixel_shader = dev::resource::none;
    }
    // Cleared so that the vertex declaration is not taken as already set.
    state_cache.declaration_known = 0;
    media::gfx::LIGHTSTATE& lights = media::gfx::light_state;
    // Lighting is used only when the draw asks for it and lighting is not switched off.
    if ((flags & drawflag_lighting) != 0 && lights.lighting_off == 0) {
        ApplyLightsToDevice();
        SetDeviceLighting(1);
        // a material the device has not had yet; the flag stays for a send
        // that failed
        if (lights.material_changed != 0 && SetDeviceMaterial(device_material(lights.material)) == 0)
            lights.material_changed = 0;
        SetDeviceDiffuseSource(lights.vertex_diffuse);
        SetDeviceSpecularSource(lights.vertex_specular);
    } else {
        SetDeviceLighting(0);
    }
    // specular, depth and fog
    SetDeviceSpecularEnable((flags & drawflag_specular) != 0 ? 1 : 0);
    // 3D draws take the depth3d settings, all others depth2d.
    const auto& depth = (flags & drawflag_depth3d) != 0 ? media::gfx::settings.depth3d : media::gfx::settings.depth2d;
    SetDeviceZEnable(depth.z_enable);
    SetDeviceZWrite(depth.z_write);
    SetDeviceZFunc(depth.z_function);
    SetDeviceDepthBias(depth.depth_bias);
    // Fog needs both the draw's flag and a fog mode other than 0.
    SetDeviceFogEnable((flags & drawflag_fog) != 0 && draw_state.fog_mode != 0 ? 1 : 0);
    // the texture and the blend of its colour and alpha, unless the caller
    // keeps its own
    if ((flags & drawflag_keep_blend) == 0) {
        // Without a texture, a format or the transparent flag, neither alpha test nor alpha
        // blending is used.
        int alpha_test = 0, alpha_blend = 0;
        if (texture != dev::resource::none && format != nullptr && (flags & drawflag_transparent) != 0) {
            alpha_test = format->transparent_format != 0 ? 1 : 0;
            alpha_blend = format->has_alpha != 0 ? 1 : 0;
            // a blending mode, or linear filtering not asked to keep the key's
            // hard edge, blends by the texture's alpha instead of testing it
            if ((alpha_test != 0 || alpha_blend != 0) &&
                ((draw_state.blend_mode != 0 && draw_state.blend_mode != 8) ||
                 ((flags & drawflag_smooth) == 0 && draw_state.texture_filter == 1))) {
                alpha_test = 0;
                alpha_blend = 1;
            }
        }
        // The diffuse colour modulates when the flag is set or the draw brightness is not white
        // 0xFFFFFF.
        const int I = (flags & drawflag_diffuse) != 0 || draw_state.draw_bright != 0xFFFFFFu ? 1 : 0;
        const int J = (flags & drawflag_blend_stages) != 0 || draw_state.blend_mode != 0 ? 1 : 0;
        // Queued vertices are drawn before these stage-selecting flags change.
        if (I != pending_blend.diffuse_modulate || J != pending_blend.blend_stages) {
            FlushVertexBatch();
            pending_blend.diffuse_modulate = I;
            pending_blend.blend_stages = J;
            pending_blend.state_dirty = 1;
        }
        if (texture != pending_blend.texture)
            SetPendingTexture(texture);
        if (draw_state.blend_mode != pending_blend.blend_mode || alpha_use_changed(alpha_blend, alpha_test))
            SetPendingBlendState(draw_state.blend_mode, alpha_blend, alpha_test);
        // Force 1 always takes the full set-up; unchanged device states are still skipped by the
        // send helpers' cache checks.
        if (pending_blend.state_dirty != 0 || pending_blend.texture_dirty != 0)
            ApplyTextureBlendState(1, nullptr, 0);
    }
    // shading, filtering and addressing; 2D drawing culls nothing
    SetDeviceShadeMode((flags & drawflag_gouraud) != 0 ? 1 : 0);
    SetDeviceTextureFilter(draw_state.texture_filter);
    SetDeviceMaxAnisotropy(draw_state.max_anisotropy);
    // Culling is always off here.
    SetDeviceCullMode(0);
    // With the sampler-settings flag, all 8 samplers take the configured addressing, where 0 means
    // clamp; without it, only samplers 0 to 3 are set, all to clamp.
    if ((flags & drawflag_sampler_settings) != 0) {
        for (int s = 0; s < 8; ++s) {
            const std::int32_t u = media::gfx::settings.sampler_address[s][0];
            const std::int32_t v = media::gfx::settings.sampler_address[s][1];
            SetDeviceAddressU(u == 0 ? static_cast<std::int32_t>(dev::address_clamp) : u, s);
            SetDeviceAddressV(v == 0 ? static_cast<std::int32_t>(dev::address_clamp) : v, s);
        }
    } else {
        for (int s = 0; s < 4; ++s) {
            SetDeviceAddressU(dev::address_clamp, s);
            SetDeviceAddressV(dev::address_clamp, s);
        }
    }
    // the batch keeps the last draw's preparation
    batch.last_format = format;
    batch.last_texture = texture;
    batch.last_flags = flags;
    return 0;
}
