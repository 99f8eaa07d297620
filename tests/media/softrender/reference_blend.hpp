// An independent model of the per-pixel blend arithmetic, written from the
// rules with plain divisions instead of the library's tables; it shares no
// code with the library.
#pragma once

#include <cstdint>

namespace softrender_test {

// Holds one pixel's inputs: the mode and its parameter p, a depth of 16 or 32 bits, and which
// factors apply (blend image weight w, source alpha a). It also says whether transparency skipping
// is on and carries the plain and mmx flags, which pick the packed shortcuts; d is the destination
// pixel.
struct blend_case {
    int mode, bits;
    bool blend_image, alpha, transparency, plain, mmx;
    int p;
    std::uint32_t bright;       // 0xRRGGBB in bits 0-23 (blue low)
    std::uint32_t transparent;  // the source's transparent colour
    std::uint32_t s;            // 32-bit pixel, or the 5:6:5 word
    int a, w;                   // source alpha, blend weight
    std::uint32_t d;
};

namespace refb {

// Shifts right and rounds toward negative infinity without shifting a negative number: -257 by 8
// gives -((257 + 255) >> 8) = -2, the floor of -1.004.
inline long long floor_shift(long long v, int bits) { return v >= 0 ? v >> bits : -((-v + (1LL << bits) - 1) >> bits); }

// Channel i counts from the low end, with 0 as blue and 2 as red. At 32 bits each channel is 8
// bits wide; at 16 bits they are 5, 6 and 5 bits at shifts 0, 5 and 11. The width comes back
// through width, so 0xF800 gives red (0xF800 >> 11) & 31 = 31.
inline int chan(std::uint32_t px, int bits, int i, int* width)
{
    static const int s32[3] = {0, 8, 16}, w32[3] = {8, 8, 8}, s16[3] = {0, 5, 11}, w16[3] = {5, 6, 5};
    const int sh = bits == 32 ? s32[i] : s16[i];
    *width = bits == 32 ? w32[i] : w16[i];
    return static_cast<int>((px >> sh) & ((1u << *width) - 1));
}

// v is masked to the channel's width before the shift, so a value too large for the channel wraps
// inside it instead of spilling into its neighbour.
inline std::uint32_t place(int v, int bits, int i)
{
    static const int s32[3] = {0, 8, 16}, w32[3] = {8, 8, 8}, s16[3] = {0, 5, 11}, w16[3] = {5, 6, 5};
    const int width = bits == 32 ? w32[i] : w16[i];
    return (static_cast<std::uint32_t>(v) & ((1u << width) - 1)) << (bits == 32 ? s32[i] : s16[i]);
}

}  // namespace refb

// The destination after the rule; false when nothing is written.
inline bool reference_blend(const blend_case& c, std::uint32_t* out)
{
    using namespace refb;
    // Brightness applies unless all three of its bytes are 0xFF.
    const bool bright_on = (c.bright & 0xFFFFFF) != 0xFFFFFF;
    // With transparency on, an alpha source is skipped at alpha 0, and any other source is skipped
    // at its transparent colour.
    if (c.transparency && (c.alpha ? c.a == 0 : c.s == c.transparent)) return false;
    // Under transparency, alpha 255 is dropped as a factor, so fully opaque pixels take the path
    // without alpha.
    const bool with_a = c.alpha && !(c.transparency && c.a == 255);
    // f is the product of the active factors and n counts them, each one costing an 8-bit shift
    // later; with both weight and alpha, f = w * a and results shift by 16.
    long long factors[2];
    int n = 0;
    if (c.blend_image) factors[n++] = c.w;
    if (with_a) factors[n++] = c.a;
    long long f = 1;
    for (int k = 0; k < n; ++k) f *= factors[k];
    const int p = c.p;
    const std::uint32_t S = c.bits == 32 ? c.s : (c.s & 0xFFFF);
    const std::uint32_t D = c.d;
    auto k_of = [&](int i) { return static_cast<int>(c.bright >> (8 * i) & 255); };
    // P scales by k / 255 and truncates, so P(128, 255) = 128.
    auto P = [](int k, int v) { return v * k / 255; };
    auto bright_of = [&](int i, int v) { return bright_on ? P(k_of(i), v) : v; };
    // Moves d toward t by prod / 2^(8m) and floors the result. With d 0, t 255, prod 128 and m 1
    // it gives 255 * 128 >> 8 = 127. With d 255 and t 0 it gives 32640 / 256 = 127.5, which floors
    // to 127.
    auto mixf = [](long long d, long long t, long long prod, int m) {
        return floor_shift(d * (1LL << (8 * m)) + (t - d) * prod, 8 * m);
    };
    auto per_channel = [&](auto rule) {
        // A 32-bit result keeps the destination's top byte, and a 16-bit result has a zero upper
        // half. Each of the three channels is then rebuilt by the rule.
        std::uint32_t r = c.bits == 32 ? (D & 0xFF000000u) : 0;
        for (int i = 0; i < 3; ++i) {
            int width;
            const int s = chan(S, c.bits, i, &width);
            const int d = chan(D, c.bits, i, &width);
            r |= place(static_cast<int>(rule(i, s, d, width)), c.bits, i);
        }
        return r;
    };

    int mode = c.mode;
    // Mode 1 at full strength is handled as mode 0.
    if (mode == 1 && p == 255) mode = 0;
    switch (mode) {
    case 0:
        // In mode 0, an alpha source with no other effect is copied unchanged.
        if (c.alpha && !c.blend_image && !bright_on && !c.transparency) {
            *out = S;
            return true;
        }
        if (n == 0 && !bright_on) {
            *out = S;
            return true;
        }
        if (n == 0) {
            *out = per_channel([&](int i, int s, int, int) { return bright_of(i, s); });
            return true;
        }
        *out = per_channel([&](int i, int s, int d, int) { return mixf(d, bright_of(i, s), f, n); });
        return true;
    case 1:
        // p 0 writes nothing.
        if (p == 0) return false;
        if (c.bits == 32) {
            // The 32-bit half-strength shortcut halves both pixels in each channel and adds them.
            // This loses each channel's low bit and clears byte 3, so 0x01 and 0x01 give 0.
            if (c.plain && !c.blend_image && !c.alpha && !bright_on && p == 128) {
                *out = ((S >> 1) & 0x7F7F7F) + ((D >> 1) & 0x7F7F7F);
                return true;
            }
            *out = per_channel([&](int i, int s, int d, int) { return mixf(d, bright_of(i, s), f * p, n + 1); });
            return true;
        }
        // With factors, 16-bit pixels use the same floored mix as 32-bit ones, with p as one more
        // 8-bit factor.
        if (n > 0) {
            *out = per_channel([&](int i, int s, int d, int) { return mixf(d, bright_of(i, s), f * p, n + 1); });
            return true;
        }
        if (c.plain && !bright_on && !c.alpha) {
            if (p == 128) {
                *out = ((S >> 1) & 0x7BEF) + ((D >> 1) & 0x7BEF);
                return true;
            }
            // The plain 16-bit path uses a level of p / 4 out of 63 and a weighted average divided
            // by 63; p 100 gives level 25.
            const int level = p / 4;
            *out = per_channel([&](int, int s, int d, int) { return (s * level + d * (63 - level)) / 63; });
            return true;
        }
        *out = per_channel([&](int i, int s, int d, int) { return d + (bright_of(i, s) - d) * p / 255; });
        return true;
    case 2:
    case 3: {
        if (p == 0) return false;
        const bool add = mode == 2;
        // At full strength with no other effect, modes 2 and 3 take packed shortcuts. With mmx
        // each of the four bytes saturates on its own, byte 3 included.
        if (p == 255 && c.plain && !c.blend_image && !c.alpha && !bright_on) {
            if (c.bits == 32 && c.mmx) {
                std::uint32_t r = 0;
                for (int b = 0; b < 4; ++b) {
                    const int x = static_cast<int>(D >> (8 * b) & 255), y = static_cast<int>(S >> (8 * b) & 255);
                    const int v = add ? (x + y > 255 ? 255 : x + y) : (x > y ? x - y : 0);
                    r |= static_cast<std::uint32_t>(v) << (8 * b);
                }
                *out = r;
            } else if (c.bits == 32) {
                if (add) {
                    // The mask 0xFEFEFF clears the low bits of green and red, leaving room for
                    // blue's and green's carries at bits 8 and 16; red's carry lands at bit 24. cc
                    // - (cc >> 8) turns each carry into 0xFF across its channel. For example, blue
                    // 0xF0 + 0x20 = 0x110 sets bit 8, and blue ends as 0xFF.
                    const std::uint32_t x = (D & 0xFEFEFF) + (S & 0xFEFEFF), cc = x & 0x1010100;
                    *out = (cc - (cc >> 8)) | x;
                } else {
                    // Subtraction first sets a guard bit above each channel of D, and a channel
                    // that borrows clears its guard. The mask cc - (cc >> 8) then keeps only
                    // channels whose guard survived, so a channel that went below zero becomes 0.
                    const std::uint32_t x = (D | 0x1010100) - (S & 0xFEFEFF), cc = x & 0x1010100;
                    *out = x & (cc - (cc >> 8));
                }
            } else {
                if (add) {
                    // The 16-bit forms put guard bits at 5, 11 and 16, above blue, green and red,
                    // and clear bits 5 and 11 in the operands.
                    const std::uint32_t x = (S & 0xF7DF) + (D & 0xF7DF), cc = x & 0x10820;
                    *out = ((cc - (cc >> 5)) | x) & 0xFFFF;
                } else {
                    const std::uint32_t x = (D | 0x10820) - (S & 0xF7DF), cc = x & 0x10820;
                    *out = x & (cc - (cc >> 5)) & 0xFFFF;
                }
            }
            return true;
        }
        // Outside the shortcuts, the source is first scaled channel by channel into Q. Without
        // factors it is scaled by P(p, ...); at 32 bits it takes the product and one extra 8-bit
        // shift. At 16 bits, the factors come before brightness when there is no blend image and
        // after it when there is one.
        std::uint32_t Q = 0;
        for (int i = 0; i < 3; ++i) {
            int width;
            const int s = chan(S, c.bits, i, &width);
            const int s1 = bright_of(i, s);
            long long q;
            if (n == 0) {
                q = P(p, s1);
            } else if (c.bits == 32) {
                q = ((static_cast<std::uint64_t>(s1) * f * p) >> (8 * (n + 1))) & 255;
            } else {
                long long x;
                if (c.blend_image) {
                    x = (s1 * f) >> (8 * n);
                } else {
                    x = (s * f) >> (8 * n);
                    if (bright_on) x = P(k_of(i), static_cast<int>(x));
                }
                q = P(p, static_cast<int>(x));
            }
            Q |= place(static_cast<int>(q), c.bits, i);
        }
        std::uint32_t x, cc;
        // The general add ORs bits 8 and 16 of D and Q back in, the bits that the 0xFEFEFF mask
        // dropped; the 16-bit add does the same with bits 5 and 11.
        if (c.bits == 32 && add) {
            x = (D & 0xFEFEFF) + (Q & 0xFEFEFF);
            cc = x & 0x1010100;
            *out = (cc - (cc >> 8)) | ((D | Q) & 0x10100) | x;
        } else if (c.bits == 32) {
            x = (D | 0x1010100) - (Q & 0xFEFEFEFF);
            cc = x & 0x1010100;
            *out = x & (cc - (cc >> 8));
        } else if (add) {
            x = (D & 0xF7DF) + (Q & 0xF7DF);
            cc = x & 0x10820;
            *out = ((cc - (cc >> 5)) | ((D | Q) & 0x820) | x) & 0xFFFF;
        } else {
            x = (D | 0x10820) - (Q & 0xF7DF);
            cc = x & 0x10820;
            *out = x & (cc - (cc >> 5)) & 0xFFFF;
        }
        return true;
    }
    case 4:
        *out = per_channel([&](int i, int s, int d, int width) {
            const long long x = static_cast<long long>(d) * bright_of(i, s) * f;
            return c.bits == 32 ? x >> (8 * (n + 1)) : x >> (width + 8 * n);
        });
        return true;
    case 10:
        *out = per_channel([&](int i, int s, int d, int width) -> long long {
            // Mode 10 uses the inverted source, the channel's maximum minus s, and applies
            // brightness after the inversion.
            const int u = bright_of(i, (1 << width) - 1 - s);
            if (c.bits == 16 && n == 0) return d + (u - d) * p / 255;
            return mixf(d, u, f * p, n + 1);
        });
        return true;
    case 11:
        *out = per_channel([&](int i, int s, int d, int width) -> long long {
            const int s1 = bright_of(i, s);
            // m is the multiplied value, d * s' shifted right by the channel's width.
            const int m = (d * s1) >> width;
            if (c.bits == 16 && n == 0) return d + (m - d) * p / 255;
            // The 16-bit green case rewrites (m - d) * a * p / 2^16, with m = d * s / 64, as (d *
            // s / 2 - 32 * d) * a * p / 2^21. This keeps a half step that the shift by 6 in m
            // would lose.
            if (c.bits == 16 && i == 1 && with_a && !c.blend_image && !bright_on) {
                const long long t = ((d * s) >> 1) - 32LL * d;
                return floor_shift((static_cast<long long>(d) << 21) + t * c.a * p, 21);
            }
            return mixf(d, m, f * p, n + 1);
        });
        return true;
    // Any other mode writes nothing.
    default: return false;
    }
}

// Two 16-bit pixels at full strength in one word, left in the low half.
inline std::uint32_t reference_pair(bool add, std::uint32_t d, std::uint32_t s)
{
    // The mask 0xF7DEF7DF clears guard bits 5, 11, 16, 21 and 27 in both operands. The carry out
    // of the top red channel leaves the 32-bit word, so it is taken from bit 32 of the 64-bit sum
    // and fed in at bit 27, which saturates that channel like the others.
    if (add) {
        const unsigned long long sum = static_cast<unsigned long long>(s & 0xF7DEF7DF) + (d & 0xF7DEF7DF);
        const std::uint32_t x = static_cast<std::uint32_t>(sum), carry = static_cast<std::uint32_t>(sum >> 32);
        const std::uint32_t cc = x & 0x08210820;
        return (cc - ((cc >> 5) | (carry << 27))) | x;
    }
    // Subtraction sets the five guard bits in d. A borrow out of the top channel makes the 64-bit
    // difference negative, and then the top five bits are cleared instead of kept.
    const long long diff = static_cast<long long>(d | 0x08210820) - static_cast<long long>(s & 0xF7DEF7DF);
    const std::uint32_t x = static_cast<std::uint32_t>(diff);
    const std::uint32_t cc = x & 0x08210820;
    return x & ((cc - (cc >> 5)) | (diff < 0 ? 0u : 0xF8000000u));
}

}  // namespace softrender_test
