// The constant-colour setup and the run-time choice of a constant-colour rule.
#include "media/softrender/solid.hpp"


namespace media::soft {

// Each of the three colour channels is cut out by its layout's shift and width, scaled by its
// bright byte (through the products table with by_table, else v x bright >> 8 when bright is on)
// and packed back into prepared. Then it goes through the parameter's product row into addend.
// Example, a 32-bit channel of 200 at bright byte 128 without the table: 200 x 128 >> 8 = 100. In
// 32 bits the colour's fourth byte passes into prepared unscaled; in 16 bits prepared starts at 0.
solid_setup make_solid_setup(const MEMIMG_PAINT& paint, int bits, std::uint32_t colour, bool by_table)
{
    const int p = paint.blend_param;
    const std::uint32_t bright = paint.draw_bright;
    const bool bright_on = (bright & 0xFFFFFF) != 0xFFFFFF;
    if (bits == 16) colour &= 0xFFFF;  // a 5:6:5 value; upper bits would spill into a paired pixel
    const int* shift = bits == 32 ? channels<32>::shift : channels<16>::shift;
    const int* width = bits == 32 ? channels<32>::width : channels<16>::width;
    std::uint32_t prepared = bits == 32 ? colour & 0xFF000000u : 0, addend = 0;
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t top = (1u << width[i]) - 1;
        std::uint32_t v = colour >> shift[i] & top;
        if (by_table)
            v = static_cast<std::uint32_t>(blend_tables.product[bright >> (8 * i) & 0xFF][v]);
        else if (bright_on)
            v = v * (bright >> (8 * i) & 0xFF) >> 8;
        prepared |= v << shift[i];
        // addend holds the already brightened channel through the product row of param's low byte,
        // so modes 2 and 3 only add or subtract it per pixel.
        addend |= static_cast<std::uint32_t>(blend_tables.product[p & 0xFF][v]) << shift[i];
    }
    return {prepared, addend, p & 0xFF, &blend_tables};
}

namespace {

template <int Bits>
std::uint32_t solid_any(const solid_setup& c, int mode, std::uint32_t d)
{
    // Modes 5 to 9 and 12, and any other value, have no constant-colour arithmetic here and return
    // d as it came.
    switch (mode) {
    case 0: return solid_rule<0, Bits>(c, d);
    case 1: return solid_rule<1, Bits>(c, d);
    case 2: return solid_rule<2, Bits>(c, d);
    case 3: return solid_rule<3, Bits>(c, d);
    case 4: return solid_rule<4, Bits>(c, d);
    case 10: return solid_rule<10, Bits>(c, d);
    case 11: return solid_rule<11, Bits>(c, d);
    default: return d;
    }
}

}  // namespace

std::uint32_t solid_pixel(const solid_setup& setup, int mode, int bits, std::uint32_t d)
{
    // Only the low 16 bits of d reach the 16-bit rules, so bits above the 5:6:5 word never enter
    // the channel arithmetic.
    return bits == 32 ? solid_any<32>(setup, mode, d) : solid_any<16>(setup, mode, d & 0xFFFF);
}

}  // namespace media::soft
