// The reference device's texture stages: arguments, the 8-bit arithmetic of
// each operation, and the cascade from stage 0 to the first disabled one.
#include "platform/headless/reference/reference.hpp"

#include <algorithm>

namespace platform::headless::ref {

// Evaluates the fixed-function texture stages one 8-bit channel at a time. plan_stages copies each
// stage's operations and arguments from the device state, stopping at the first stage whose colour
// operation is disabled, and notes whether any argument the stage evaluates reads the texture or
// the specular colour, so a draw can skip what no stage reads. run_stages feeds every planned
// stage the same diffuse, specular and factor inputs, with CURRENT starting as diffuse and then
// becoming each stage's output. argument picks one channel and may complement it; operate combines
// two such channels; texture_factor unpacks the packed factor.
std::uint8_t argument(std::uint32_t arg, int ch, const stage_inputs& in)
{
    const colour* from;
    switch (arg & ~device::ta_complement) {
    case device::ta_diffuse: from = &in.diffuse; break;
    case device::ta_current: from = &in.current; break;
    case device::ta_texture: from = &in.texture; break;
    case device::ta_tfactor: from = &in.tfactor; break;
    default: from = &in.specular; break;
    }
    const std::uint8_t v = (*from)[static_cast<std::size_t>(ch)];
    return (arg & device::ta_complement) ? static_cast<std::uint8_t>(255 - v) : v;
}

// Products round to nearest by adding 127 before dividing by 255, so 200 x 128 gives (25600 + 127)
// / 255 = 100. The 2x and 4x forms and add clamp at 255 and subtract clamps at 0, so every result
// fits a byte.
std::uint8_t operate(std::uint32_t op, std::uint8_t a1, std::uint8_t a2, std::uint8_t diffuse_alpha,
                     std::uint8_t current_alpha)
{
    const int a = a1, b = a2;
    // a blend weighs a1 by the alpha and a2 by its complement, in 255ths
    auto weigh = [&](int w) { return static_cast<std::uint8_t>((a * w + b * (255 - w) + 127) / 255); };
    switch (op) {
    case device::op_selectarg1: return a1;
    case device::op_selectarg2: return a2;
    case device::op_modulate: return static_cast<std::uint8_t>((a * b + 127) / 255);
    case device::op_modulate2x: return static_cast<std::uint8_t>(std::min(255, (2 * a * b + 127) / 255));
    case device::op_modulate4x: return static_cast<std::uint8_t>(std::min(255, (4 * a * b + 127) / 255));
    case device::op_add: return static_cast<std::uint8_t>(std::min(255, a + b));
    case device::op_subtract: return static_cast<std::uint8_t>(std::max(0, a - b));
    // An alpha of 255 yields a1 exactly and 0 yields a2; at 128 with a1 200 and a2 0 the result is
    // (25600 + 0 + 127) / 255 = 100.
    case device::op_blenddiffusealpha: return weigh(diffuse_alpha);
    case device::op_blendcurrentalpha: return weigh(current_alpha);
    default: return a1;  // DISABLE never reaches here: the cascade stops or keeps the channel
    }
}

namespace {

// The complement flag is masked off, so a complemented texture argument still counts as reading
// the texture.
bool reads(std::uint32_t arg, std::uint32_t what)
{
    return (arg & ~device::ta_complement) == what;
}

// argument() reads the specular colour for every value it does not name
bool reads_specular(std::uint32_t arg)
{
    const std::uint32_t a = arg & ~device::ta_complement;
    return a != device::ta_diffuse && a != device::ta_current && a != device::ta_texture && a != device::ta_tfactor;
}

}  // namespace

int plan_stages(const device::device_state& st, stage_plan (&out)[device::stages])
{
    int count = 0;
    for (int s = 0; s < device::stages; ++s) {
        const std::uint32_t* state = st.stage[s];
        // Stages after the first disabled colour operation are never planned, even when enabled,
        // so count is also the index of that stage.
        if (state[device::ts_colorop] == device::op_disable) break;
        stage_plan& p = out[count++];
        p.colour_op = state[device::ts_colorop];
        p.colour_arg1 = state[device::ts_colorarg1];
        p.colour_arg2 = state[device::ts_colorarg2];
        p.alpha_op = state[device::ts_alphaop];
        p.alpha_arg1 = state[device::ts_alphaarg1];
        p.alpha_arg2 = state[device::ts_alphaarg2];
        // Alpha arguments count only when the alpha operation runs, as in run_stages, which skips
        // a disabled one.
        const bool alpha = p.alpha_op != device::op_disable;
        p.reads_texture =
            reads(p.colour_arg1, device::ta_texture) || reads(p.colour_arg2, device::ta_texture) ||
            (alpha && (reads(p.alpha_arg1, device::ta_texture) || reads(p.alpha_arg2, device::ta_texture)));
        p.reads_specular = reads_specular(p.colour_arg1) || reads_specular(p.colour_arg2) ||
                           (alpha && (reads_specular(p.alpha_arg1) || reads_specular(p.alpha_arg2)));
    }
    return count;
}

colour texture_factor(const device::device_state& st)
{
    // Alpha is the top byte, then red, green, blue: 0x80FF0000 becomes {128, 255, 0, 0}.
    const std::uint32_t f = st.render[device::rs_texturefactor];
    return colour{static_cast<std::uint8_t>(f >> 24), static_cast<std::uint8_t>(f >> 16),
                  static_cast<std::uint8_t>(f >> 8), static_cast<std::uint8_t>(f)};
}

colour run_stages(const stage_plan* plans, int count, const colour& tfactor, const colour& diffuse,
                  const colour& specular, const colour* textures)
{
    stage_inputs in;
    in.diffuse = diffuse;
    in.specular = specular;
    in.tfactor = tfactor;
    in.current = diffuse;  // what CURRENT reads at stage 0
    for (int s = 0; s < count; ++s) {
        const stage_plan& p = plans[s];
        // textures needs a valid entry only for stages whose plan reads the texture.
        if (p.reads_texture) in.texture = textures[s];
        // Starting from CURRENT lets a channel left uncomputed, the alpha under a disabled alpha
        // operation, carry over.
        colour out = in.current;
        // Colour operations fill channels 1 to 3 only, since channel 0 is alpha.
        for (int ch = 1; ch < 4; ++ch)
            out[ch] = operate(p.colour_op, argument(p.colour_arg1, ch, in), argument(p.colour_arg2, ch, in),
                              in.diffuse[alpha], in.current[alpha]);
        // a disabled alpha operation under an enabled colour one keeps the alpha
        if (p.alpha_op != device::op_disable)
            out[alpha] = operate(p.alpha_op, argument(p.alpha_arg1, alpha, in), argument(p.alpha_arg2, alpha, in),
                                 in.diffuse[alpha], in.current[alpha]);
        // CURRENT is replaced only after both operations, so the alpha operation and
        // BLENDCURRENTALPHA read this stage's input, never its partial output.
        in.current = out;
    }
    return in.current;
}

}  // namespace platform::headless::ref
