// The constant blend tables, the weight table's builder and the run-time choice of a per-pixel rule.
#include "media/softrender/blend.hpp"

#include "media/softrender/loops.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace media::soft {
namespace {

// Builds all three tables at compile time. The difference table is indexed by the weight row and
// the signed difference shifted by 255, so row 128 with difference -10 holds -1280/255 = -5. The
// product table scales v by c/255. The interpolation table weights a by level/63 and b by the
// rest: level 63 gives a, level 0 gives b.
constexpr MEMIMG_BLENDTABLES make_blend_tables()
{
    MEMIMG_BLENDTABLES t{};
    for (int i = 0; i < 256; ++i)
        for (int d = -255; d <= 255; ++d) t.difference[i][d + 255] = d * i / 255;  // truncates toward zero
    for (int c = 0; c < 256; ++c)
        for (int v = 0; v < 256; ++v) t.product[c][v] = v * c / 255;
    for (int level = 0; level < 64; ++level)
        for (int a = 0; a < 64; ++a)
            for (int b = 0; b < 64; ++b)
                t.interpolate[level][a][b] = static_cast<std::uint8_t>((a * level + b * (63 - level)) / 63);
    return t;
}

}  // namespace

constexpr MEMIMG_BLENDTABLES blend_tables = make_blend_tables();

}  // namespace media::soft

int BuildMemImgBlendTables() { return 0; }

// The range must be at least 0, since range + 1 is a divisor. With range 255, q is 256 and p1 is
// twice the border, so each entry is v + 256 - 2 x border, clamped to 0..255. With border 128 that
// is weights[v] = v.
void BuildBlendImageWeightTable(std::uint8_t* weights, int border, int range)
{
    const int r1 = range + 1;
    const int q = 65536 / r1;
    const int p1 = border * (q + 256) / 256;
    const int base = 256 - p1;
    for (int v = 0; v < 256; ++v) weights[v] = static_cast<std::uint8_t>(std::clamp(v * 256 / r1 + base, 0, 255));
}

namespace media::soft {

namespace {

using rule = bool (*)(const blend_setup&, std::uint32_t, int, int, std::uint32_t*);

// Takes the destination by pointer, so every instantiation fits the one rule pointer type stored
// in the tables below.
template <int Mode, int Bits, bool BlendImage, bool Alpha, bool Bright, bool Trans, bool Plain>
bool call(const blend_setup& c, std::uint32_t s, int a, int w, std::uint32_t* d)
{
    return blend_rule<Mode, Bits, BlendImage, Alpha, Bright, Trans, Plain>(c, s, a, w, *d);
}

// The 32 combinations of the axes for one mode and size, by bits: blend
// image 1, alpha 2, bright 4, transparency 8, plain 16.
template <int Mode, int Bits, std::size_t... I>
constexpr std::array<rule, 32> axes(std::index_sequence<I...>)
{
    return {&call<Mode, Bits, (I & 1) != 0, (I & 2) != 0, (I & 4) != 0, (I & 8) != 0, (I & 16) != 0>...};
}

template <int Mode>
constexpr std::array<std::array<rule, 32>, 2> sizes()
{
    return {axes<Mode, 16>(std::make_index_sequence<32>{}), axes<Mode, 32>(std::make_index_sequence<32>{})};
}

// These are the only modes with rules. blend_pixel returns false for any other mode and writes
// nothing.
constexpr int modes[] = {0, 1, 2, 3, 4, 10, 11};
constexpr std::array<std::array<std::array<rule, 32>, 2>, 7> rules = {sizes<0>(), sizes<1>(),  sizes<2>(), sizes<3>(),
                                                                      sizes<4>(), sizes<10>(), sizes<11>()};

}  // namespace

blend_setup make_blend_setup(const MEMIMG_PAINT& paint, std::uint32_t transparent)
{
    // The MMX choice is read again on every call of this function.
    return {paint.blend_param, paint.draw_bright, transparent, mmx_enabled() != 0, &blend_tables};
}

const std::uint8_t* blend_weights(const MEMIMG_PAINT& paint)
{
    // A static array, so the returned pointer stays valid after the call.
    static constexpr std::uint8_t none[256] = {};
    return paint.blend_weights != nullptr ? paint.blend_weights : none;
}

bool blend_pixel(const blend_setup& setup, int mode, int bits, bool blend_image, bool alpha, bool transparency,
                 bool plain, std::uint32_t s, int a, int w, std::uint32_t* d)
{
    const auto* at = std::find(std::begin(modes), std::end(modes), mode);
    if (at == std::end(modes) || (bits != 16 && bits != 32)) return false;
    // A word whose low 24 bits are all 0xFF counts as draw bright off.
    const bool bright = (setup.bright & 0xFFFFFF) != 0xFFFFFF;
    const int index =
        (blend_image ? 1 : 0) | (alpha ? 2 : 0) | (bright ? 4 : 0) | (transparency ? 8 : 0) | (plain ? 16 : 0);
    // For example, mode 10 with 32-bit pixels, alpha and transparency gives rules[5][1][10].
    return rules[at - std::begin(modes)][bits == 32 ? 1 : 0][index](setup, s, a, w, d);
}

bool triangle_pixel(const blend_setup& setup, int mode, int bits, bool blend_image, bool alpha, bool transparency,
                    std::uint32_t s, int a, int w, std::uint32_t* d)
{
    const bool bright = (setup.bright & 0xFFFFFF) != 0xFFFFFF;
    // This comes first, so a mode-1 call at full strength can still reach the mode-0 alpha case
    // just below.
    if (mode == 1 && setup.param == 255) mode = 0;
    if (mode == 0 && alpha && !blend_image && !bright && !transparency) {
        // the alpha applies: the scaled blit's rule for this case
        return scaled_pixel(setup, 0, bits, false, true, false, s, a, w, d);
    }
    // An alpha-0 texel in these modes is drawn rather than skipped. Texels with any other alpha
    // keep the flag.
    if (alpha && transparency && a == 0 && (mode == 4 || mode == 11 || (mode == 10 && bits == 32)))
        transparency = false;  // drawn with its alpha as a factor
    return blend_pixel(setup, mode, bits, blend_image, alpha, transparency, false, s, a, w, d);
}

}  // namespace media::soft
