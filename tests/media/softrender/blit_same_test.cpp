// The same-size blit: its refusals and named cases as rows, every table loop
// against the generic path on seeded random workloads with guard pixels, and
// the generic path against the independent model.
#include "media/softrender/blit_same.hpp"

#include "blit_reference.hpp"

#include <cstdlib>
#include <functional>
#include <string>

namespace {

using namespace softrender_test;
using media::soft::kind_alpha;
using media::soft::kind_direct;
using media::soft::kind_paletted;

// Adds nothing to Draw; it only groups these tests.
class BlitSame : public Draw {};

constexpr int source_kinds[3][2] = {{1, 0}, {0, 0}, {0, 1}};  // paletted, direct, alpha: {paletted, alpha}

// Each row is a combination the same-size blit refuses: mismatched widths, a paletted or alpha
// destination, formats 2 and 3, modes outside the table, and modes 1 to 3 at parameter 0. With
// both flag values, the destination must keep every byte.
TEST_F(BlitSame, RefusalsLeaveTheDestinationUntouched)
{
    struct row {
        const char* name;
        int dst_format, dst_paletted, dst_alpha, src_format, src_paletted, src_alpha, mode, p;
    };
    const row rows[] = {
        {"16-bit source on 32-bit", 1, 0, 0, 0, 0, 0, 0, 255},
        {"32-bit source on 16-bit", 0, 0, 0, 1, 0, 0, 0, 255},
        {"paletted destination", 1, 1, 0, 1, 0, 0, 0, 255},
        {"alpha destination", 1, 0, 1, 1, 0, 0, 0, 255},
        {"format 2 source", 2, 0, 0, 2, 0, 0, 0, 255},
        {"format 3 source", 3, 0, 0, 3, 0, 0, 0, 255},
        {"mode 5", 1, 0, 0, 1, 0, 0, 5, 128},
        {"mode 6", 0, 0, 0, 0, 0, 0, 6, 128},
        {"mode 7", 1, 0, 0, 1, 1, 0, 7, 128},
        {"mode 8", 1, 0, 0, 1, 0, 1, 8, 128},
        {"mode 9", 1, 0, 0, 1, 0, 0, 9, 128},
        {"mode 12", 1, 0, 0, 1, 0, 0, 12, 128},
        {"mode 200", 0, 0, 0, 0, 0, 1, 200, 128},
        {"mode -1", 1, 0, 0, 1, 0, 0, -1, 128},
        {"mode 1 at 0", 1, 0, 0, 1, 0, 0, 1, 0},
        {"mode 2 at 0", 0, 0, 0, 0, 1, 0, 2, 0},
        {"mode 3 at 0", 1, 0, 0, 1, 0, 1, 3, 0},
    };
    std::mt19937 random(41);
    for (const row& r : rows) {
        image dst(9, 7, r.dst_format, r.dst_paletted, r.dst_alpha),
            src(5, 4, r.src_format, r.src_paletted, r.src_alpha);
        dst.fill_random(random);
        src.fill_random(random);
        blend(r.mode, r.p);
        const auto before = dst.snapshot();
        for (int flag : {0, 1}) BlitMemImg(paint(&dst), &src, 2, 1, flag);
        EXPECT_EQ(dst.snapshot(), before) << r.name;
    }
    // null and unstamped images are refused too
    image dst(4, 4, 1);
    // A zero-initialised image, which the blit treats as unstamped.
    MEMIMG blank{};
    // These three calls carry no expectation: the test passes if they return.
    BlitMemImg(paint(&dst), &blank, 0, 0, 0);
    BlitMemImg(paint(nullptr), &dst, 0, 0, 0);
    BlitMemImg(paint(&blank), &dst, 0, 0, 0);
}

// A 10 × 10 source at (-3, -4) lands only its columns 3 to 9 and rows 4 to 9 on destination
// columns 0 to 6 and rows 0 to 5. Everything at x ≥ 7 or y ≥ 6 must stay unchanged.
TEST_F(BlitSame, ClippedSourceDrawsItsLowerRightPart)
{
    std::mt19937 random(7);
    image dst(16, 12, 1), src(10, 10, 1), weights(10, 10, 2);
    src.fill_random(random);
    weights.fill_random(random);
    dst.fill_random(random);
    BuildBlendImageWeightTable(weight_table(), 100, 200);
    blend(1, 77);
    const auto before = pixels_of(dst);
    BlitMemImg(paint(&dst, &weights), &src, -3, -4, 0);
    std::vector<std::uint32_t> want(before.size());
    model_same({1, 77, 0xFFFFFF, false, false}, dst, src, -3, -4, std::addressof(weights), {0, 0, 640, 480}, false,
               &want);
    // the model reads dst as it is now: rebuild from the snapshot
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const std::uint32_t old = before[static_cast<std::size_t>(y * 16 + x)];
            if (x >= 7 || y >= 6) {
                EXPECT_EQ(dst.get(x, y), old) << x << "," << y;
                continue;
            }
            // Each covered pixel is recomputed from its old value with the source pixel and weight
            // it was drawn from.
            blend_case c{};
            c.mode = 1;
            c.bits = 32;
            c.blend_image = true;
            c.plain = true;
            c.p = 77;
            c.bright = 0xFFFFFF;
            c.s = src.get(x + 3, y + 4);
            c.w = weight_table()[weights.at(x + 3, y + 4)[0]];
            c.d = old;
            std::uint32_t expect = old;
            reference_blend(c, &expect);
            EXPECT_EQ(dst.get(x, y), expect) << x << "," << y;
        }
    const auto after = dst.snapshot();
    // Positions that place the source entirely outside a draw area the size of the destination
    // must change nothing.
    for (auto [x, y] : {std::pair{-10, 0}, {0, -10}, {640, 0}, {0, 480}, {-20000, -20000}}) {
        state().area = {0, 0, 16, 12};
        // 640 and 480 stand for the area's right and bottom edges, so the source starts exactly
        // past them.
        if (x == 640) x = 16;
        if (y == 480) y = 12;
        BlitMemImg(paint(&dst), &src, x, y, 0);
        EXPECT_EQ(dst.snapshot(), after) << x << "," << y;
    }
}

// A 32-bit alpha source of 4 x 2 with run codes; the first row's codes are
// rewritten to say "opaque" for its alpha-100 pixels.
struct run_source {
    image src{4, 2, 1, 0, 1, 0, 1};
    run_source()
    {
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) src.set(x, y, 0x64000000u | (0x102030u * (x + 1)));
        media::soft::build_run_table(src.m.base);
        src.m.base->runs_valid = 1;
        // Kind 1 in the top bits with count 3 + 1 marks the whole first row as one opaque run. The
        // next check confirms the row ends right after it.
        src.m.base->runs[0] = 0x40 | 3;  // four opaque pixels
        EXPECT_EQ(src.m.base->runs[1], 0xC0);
    }
};

TEST_F(BlitSame, RunTablePathOnlyWithFlagValidTableAndNoClipping)
{
    run_source rs;
    image dst(8, 4, 1);
    // Clears the destination, sets the table's validity and the draw area, and blits at (1, 1). It
    // returns destination (1, 1), which is source pixel (0, 0).
    auto draw = [&](int flag, int valid, RECT area) {
        std::memset(dst.at(0, 0), 0, static_cast<std::size_t>(dst.m.base->pitch) * 4);
        rs.src.m.base->runs_valid = valid;
        state().area = area;
        BlitMemImg(paint(&dst), &rs.src, 1, 1, flag);
        return dst.get(1, 1);
    };
    const std::uint32_t s = rs.src.get(0, 0);
    // run path: the opaque code copies the whole pixel, alpha byte included
    EXPECT_EQ(draw(1, 1, {0, 0, 8, 4}), s);
    // plain path: blended by alpha 100 (the fourth byte of the destination stays 0)
    blend_case c{};
    c.bits = 32;
    c.alpha = c.transparency = c.plain = true;
    c.p = 255;
    c.bright = 0xFFFFFF;
    c.s = s;
    c.a = 100;
    std::uint32_t blended = 0;
    reference_blend(c, &blended);
    ASSERT_NE(blended, s);
    // Area right edge 4 cuts the last source column off, so the run path is not taken and the
    // pixel is blended.
    EXPECT_EQ(draw(1, 1, {0, 0, 4, 4}), blended) << "one clipped column";
    // Area top edge 2 cuts source row 0, so destination (1, 1) keeps its cleared value.
    EXPECT_EQ(draw(1, 1, {0, 2, 8, 4}), 0u) << "one clipped row leaves row 0 out";
    EXPECT_EQ(draw(1, 0, {0, 0, 8, 4}), blended) << "table not valid";
    EXPECT_EQ(draw(0, 1, {0, 0, 8, 4}), s) << "no flag: mode 0 copies alpha sources whole";
    blend(1, 200);
    // Mode 1 at 200 through the plain path and through the run path give different pixels.
    EXPECT_NE(draw(0, 1, {0, 0, 8, 4}), draw(1, 1, {0, 0, 8, 4})) << "mode 1: the run path drops the alpha";
}

TEST_F(BlitSame, SpecialVariantsOnlyOnThePlainPath)
{
    // mode 1 at 128: the plain loop halves and adds, the run path mixes
    image src(3, 1, 1, 0, 0, 0xFFFFFFFF, 1), dst(3, 1, 1), weights(3, 1, 2);
    for (int x = 0; x < 3; ++x) src.set(x, 0, 0x00010101);
    media::soft::build_run_table(src.m.base);
    src.m.base->runs_valid = 1;
    blend(1, 128);
    dst.set(0, 0, 0xAA010101);
    BlitMemImg(paint(&dst), &src, 0, 0, 1);
    EXPECT_EQ(dst.get(0, 0), 0xAA010101u) << "run path: (1 x 256 + 0) >> 8 per channel, fourth byte kept";
    // With the table invalid, the same flag takes the plain path, whose halving variant gives a
    // different result.
    src.m.base->runs_valid = 0;
    dst.set(0, 0, 0xAA010101);
    BlitMemImg(paint(&dst), &src, 0, 0, 1);
    EXPECT_EQ(dst.get(0, 0), 0u) << "plain path halves: 0 + 0";
    // with a blend image of weight 255 the general rule applies again
    BuildBlendImageWeightTable(weight_table(), 0, 0);
    std::memset(weights.at(0, 0), 255, 3);
    dst.set(0, 0, 0xAA010101);
    BlitMemImg(paint(&dst, &weights), &src, 0, 0, 1);
    EXPECT_EQ(dst.get(0, 0), 0xAA010101u);

    // mode 3 at 255, 32-bit: MMX subtracts every byte, the word rule masks the fourth
    blend(3, 255);
    // Both MMX settings are tried. Each is checked against its own rule: byte-wise subtraction, or
    // the word rule that masks the fourth byte.
    for (int mmx : {1, 0}) {
        media::soft::set_mmx_enabled(mmx);
        src.set(0, 0, 0x90103020);
        dst.set(0, 0, 0x80402010);
        BlitMemImg(paint(&dst), &src, 0, 0, 0);
        EXPECT_EQ(dst.get(0, 0), mmx ? 0x00300000u : media::soft::subtract_word32(0x80402010, 0x90103020, 0xFEFEFF));
    }
}

TEST_F(BlitSame, TransparencyRows)
{
    // a 32-bit pixel differing from the transparent colour only in its fourth byte is drawn
    image src(2, 1, 1, 0, 0, 0x00112233), dst(2, 1, 1);
    // Pixel 0 differs from the transparent colour only in its top byte and is drawn. Pixel 1
    // equals it and is skipped, leaving 0.
    src.set(0, 0, 0x01112233);
    src.set(1, 0, 0x00112233);
    BlitMemImg(paint(&dst), &src, 0, 0, 1);
    EXPECT_EQ(dst.get(0, 0), 0x01112233u);
    EXPECT_EQ(dst.get(1, 0), 0u);

    // a 16-bit source's transparent colour above 0xFFFF is compared whole: a
    // pixel holding its low half is drawn, by the generic path and by each
    // mode's loop (rows wide enough for the vector loops), as without the flag
    {
        std::mt19937 random(8);
        image wide(19, 2, 0), out(19, 2, 0);
        wide.fill_random(random);
        // Every third pixel of row 1, columns 0 and 18 included, holds the low half of the
        // transparent value.
        for (int x = 0; x < 19; x += 3) wide.set(x, 1, 0x1234);
        // A value above 0xFFFF can never equal a 16-bit pixel, so the flag must change nothing.
        wide.m.base->transparent = 0x11234;
        for (int mode : {0, 1, 2, 3, 4, 10, 11})
            for (int p : {100, 255})
                for (int generic : {1, 0}) {
                    SCOPED_TRACE("mode " + std::to_string(mode) + " p " + std::to_string(p) + " generic " +
                                 std::to_string(generic));
                    media::soft::force_generic_loops(generic);
                    blend(mode, p);
                    out.fill_random(random);
                    const auto before = out.snapshot();
                    BlitMemImg(paint(&out), &wide, 0, 0, 0);
                    const auto unkeyed = out.snapshot();
                    // The same random destination is drawn once without and once with the flag;
                    // both must give the same bytes.
                    out.restore(before);
                    BlitMemImg(paint(&out), &wide, 0, 0, 1);
                    EXPECT_EQ(out.snapshot(), unkeyed);
                    if (mode == 0) {
                        EXPECT_EQ(out.get(0, 1), 0x1234u);
                        EXPECT_EQ(out.get(18, 1), 0x1234u);
                    }
                }
        // Restores the defaults for the tests that follow.
        media::soft::force_generic_loops(0);
        blend(0, 255);
    }

    // paletted, transparent index 0: skipped with the flag, entry 0 drawn without
    for (int format : {0, 1}) {
        // A paletted source whose transparent index is 0, drawn onto a direct destination of the
        // same width.
        image pal(3, 1, format, 1, 0, 0), out(3, 1, format);
        auto* entries = static_cast<unsigned char*>(pal.m.base->palette);
        for (int i = 0; i < 1024; ++i) entries[i] = static_cast<unsigned char>(i * 7 + 3);
        const unsigned char idx[3] = {0, 5, 0};
        std::memcpy(pal.at(0, 0), idx, 3);
        // Reads palette entry i at the destination's pixel width, the layout source_colour also
        // uses.
        auto entry = [&](int i) {
            std::uint32_t v = 0;
            std::memcpy(&v, entries + i * out.bytes(), static_cast<std::size_t>(out.bytes()));
            return v;
        };
        BlitMemImg(paint(&out), &pal, 0, 0, 1);
        EXPECT_EQ(pixels_of(out), (std::vector<std::uint32_t>{0, entry(5), 0})) << format;
        BlitMemImg(paint(&out), &pal, 0, 0, 0);
        EXPECT_EQ(pixels_of(out), (std::vector<std::uint32_t>{entry(0), entry(5), entry(0)})) << format;
        // an index past the colour count still reads the source's own entry
        pal.m.base->palette_count = 2;
        pal.at(0, 0)[0] = 200;
        BlitMemImg(paint(&out), &pal, 0, 0, 0);
        EXPECT_EQ(out.get(0, 0), entry(200)) << format;
    }
}

TEST_F(BlitSame, ModeZeroCopies)
{
    std::mt19937 random(3);
    // 16-bit rows copied whole, an odd last pixel included
    image src(7, 3, 0), dst(9, 5, 0);
    src.fill_random(random);
    dst.fill_random(random);
    const auto before = pixels_of(dst);
    BlitMemImg(paint(&dst), &src, 1, 1, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) {
            const bool inside = x >= 1 && x < 8 && y >= 1 && y < 4;
            EXPECT_EQ(dst.get(x, y), inside ? src.get(x - 1, y - 1) : before[static_cast<std::size_t>(y * 9 + x)]);
        }
    // alpha sources: without the flag copied whole; with it 0 skipped, 255 copied, others blended
    for (int format : {0, 1}) {
        image a(3, 1, format, 0, 1), d(3, 1, format);
        const std::uint32_t colour = format == 1 ? 0x00C08040 : 0xA5F3;
        for (int x = 0; x < 3; ++x) {
            // Alphas 0, 255 and 128, one per column, cover the skipped, copied and blended cases.
            const int alpha = x == 0 ? 0 : x == 1 ? 255 : 128;
            // In 32 bits the alpha sits in the top byte; in 16 bits it sits above the colour, as
            // source_colour reads it.
            a.set(x, 0, format == 1 ? colour | static_cast<std::uint32_t>(alpha) << 24 : colour | alpha << 16);
        }
        const std::uint32_t old = format == 1 ? 0x11223344 : 0x1234;
        for (int x = 0; x < 3; ++x) d.set(x, 0, old);
        BlitMemImg(paint(&d), &a, 0, 0, 0);
        // Without the flag, a 32-bit pixel is copied with its alpha byte, and a 16-bit pixel
        // yields its colour alone.
        for (int x = 0; x < 3; ++x) EXPECT_EQ(d.get(x, 0), format == 1 ? a.get(x, 0) : colour) << format;
        for (int x = 0; x < 3; ++x) d.set(x, 0, old);
        BlitMemImg(paint(&d), &a, 0, 0, 1);
        EXPECT_EQ(d.get(0, 0), old);
        EXPECT_EQ(d.get(1, 0), format == 1 ? a.get(1, 0) : colour);
        blend_case c{};
        c.bits = format == 1 ? 32 : 16;
        c.alpha = c.transparency = c.plain = true;
        c.p = 255;
        c.bright = 0xFFFFFF;
        c.s = format == 1 ? a.get(2, 0) : colour;
        c.a = 128;
        c.d = old;
        std::uint32_t want = old;
        reference_blend(c, &want);
        EXPECT_EQ(d.get(2, 0), want) << format;
    }
}

// Rows wide enough for the loops that take several pixels at a time, with
// tails of every length: each mode and flag without modifiers, the loop
// against the generic path (alpha sources with runs of alpha 0 and 255
// between random alphas, sources that hold their transparent colour).
TEST_F(BlitSame, WideRowsMatchTheGenericPath)
{
    std::mt19937 random(5301);
    for (int bits : {16, 32})
        for (int kind = 0; kind < 3; ++kind)
            for (int mode : {0, 1, 2, 3, 4, 10, 11})
                for (int width = 33; width <= 40; ++width)
                    for (int flag : {0, 1}) {
                        const int format = bits == 32 ? 1 : 0;
                        image src(width, 3, format, source_kinds[kind][0], source_kinds[kind][1]);
                        image dst(width + 2, 5, format);
                        src.fill_random(random);
                        if (kind == kind_alpha)
                            for (int y = 0; y < 3; ++y)
                                for (int x = 0; x < width; ++x)
                                    if (random() % 3 != 0) src.at(x, y)[bits == 32 ? 3 : 2] = (x / 5) % 2 ? 0 : 255;
                        int a;
                        bool keyed;
                        // The key is taken from pixel (0, 0), or its index for paletted sources,
                        // so the transparent value occurs.
                        std::uint32_t key = source_colour(src, 0, 0, &a, &keyed);
                        if (kind == kind_paletted) key = src.at(0, 0)[0];
                        src.m.base->transparent = key;
                        if (kind != kind_paletted)
                            for (int x = 0; x < width; x += 3) std::memcpy(src.at(x, 1), &key, bits / 8);
                        for (int p : {1, 64, 128, 191, 254, 255}) {
                            if (mode >= 1 && mode <= 3 && p == 0) continue;
                            for (int mmx : {0, 1}) {
                                dst.fill_random(random);
                                const auto before = dst.snapshot();
                                blend(mode, p);
                                media::soft::set_mmx_enabled(mmx);
                                // The generic result is taken first. The destination is restored,
                                // and the table's loop must reproduce it byte for byte.
                                media::soft::force_generic_loops(1);
                                BlitMemImg(paint(&dst), &src, 1, 1, flag);
                                const auto generic = dst.snapshot();
                                dst.restore(before);
                                media::soft::force_generic_loops(0);
                                BlitMemImg(paint(&dst), &src, 1, 1, flag);
                                ASSERT_EQ(dst.snapshot(), generic)
                                    << "bits " << bits << " kind " << kind << " mode " << mode << " width " << width
                                    << " flag " << flag << " p " << p << " mmx " << mmx;
                            }
                        }
                    }
    media::soft::force_generic_loops(0);
}

// Every family, mode and flag on seeded random workloads: the table's loop
// and the generic path give the same bytes, nothing outside the clipped
// rectangle changes, and the generic path matches the model.
TEST_F(BlitSame, LoopsMatchTheGenericPathAndTheModel)
{
    std::mt19937 random(4103);
    const int widths[] = {1, 2, 3, 5, 7, 8, 13};
    long cases = 0;
    for (int bits : {16, 32})
        for (int kind = 0; kind < 3; ++kind)
            for (bool runs : {false, true})
                for (int mode : {0, 1, 2, 3, 4, 10, 11})
                    for (int axes = 0; axes < 16; ++axes) {
                        // The four axes bits select the blend image, bright, the flag and MMX.
                        // Run-coded sources always take the flag.
                        const bool with_blend = axes & 1, bright = axes & 2, flag = (axes & 4) || runs, mmx = axes & 8;
                        const int format = bits == 32 ? 1 : 0;
                        const int sw = widths[random() % 7], sh = 1 + static_cast<int>(random() % 6);
                        image src(sw, sh, format, source_kinds[kind][0], source_kinds[kind][1], 0, runs ? 1 : 0);
                        image dst(24, 14, format), weights(sw, sh, 2);
                        src.fill_random(random);
                        weights.fill_random(random);
                        if (kind == kind_alpha)
                            for (int y = 0; y < sh; ++y)
                                for (int x = 0; x < sw; ++x)
                                    if (random() % 2) src.at(x, y)[bits == 32 ? 3 : 2] = random() % 2 ? 0 : 255;
                        // a transparent colour that occurs
                        int a;
                        bool keyed;
                        // The key comes from a random column of row 0. In one case of three, every
                        // other pixel of the last row is set to it.
                        std::uint32_t key = source_colour(src, static_cast<int>(random() % sw), 0, &a, &keyed);
                        if (kind == kind_paletted) key = src.at(0, 0)[0];
                        src.m.base->transparent = key;
                        if (kind != kind_paletted && random() % 3 == 0)
                            for (int x = 0; x < sw; x += 2) std::memcpy(src.at(x, sh - 1), &key, bits / 8);
                        if (runs) {
                            media::soft::build_run_table(src.m.base);
                            src.m.base->runs_valid = 1;
                        }
                        const RECT area{2, 3, 21, 11};
                        // With runs, x ranges over 2 to 21 − sw and y over 3 to 11 − sh, so the
                        // source stays inside area {2, 3, 21, 11} and the run path is not
                        // cancelled by clipping. Without runs, positions from (-8, -6) reach
                        // partial and full clipping.
                        const int x =
                            runs ? 2 + static_cast<int>(random() % (20 - sw)) : -8 + static_cast<int>(random() % 30);
                        const int y = runs ? 3 + static_cast<int>(random() % 9) % std::max(1, 9 - sh)
                                           : -6 + static_cast<int>(random() % 18);
                        // The edge strengths around 128 and 255, plus one random value.
                        const int ps[] = {1, 127, 128, 129, 254, 255, static_cast<int>(random() % 256)};
                        for (int p : ps) {
                            if (mode >= 1 && mode <= 3 && p == 0) continue;
                            // A fresh random weight table for each strength.
                            BuildBlendImageWeightTable(weight_table(), static_cast<int>(random() % 256),
                                                       static_cast<int>(random() % 256));
                            dst.fill_random(random);
                            const auto before = dst.snapshot();
                            const auto before_pixels = pixels_of(dst);
                            blend(mode, p);
                            state().area = area;
                            std::uint32_t bright_word =
                                bright ? static_cast<std::uint32_t>(random()) & 0xFFFFFF : 0xFFFFFF;
                            if (bright && bright_word == 0xFFFFFF) bright_word = 0x7F80FF;
                            state().draw_bright = bright_word;
                            media::soft::set_mmx_enabled(mmx);
                            media::soft::force_generic_loops(1);
                            BlitMemImg(paint(&dst, with_blend ? &weights : nullptr), &src, x, y, flag);
                            const auto generic = pixels_of(dst);
                            dst.restore(before);
                            media::soft::force_generic_loops(0);
                            BlitMemImg(paint(&dst, with_blend ? &weights : nullptr), &src, x, y, flag);
                            const auto loop = pixels_of(dst);
                            const std::string what = "bits " + std::to_string(bits) + " kind " + std::to_string(kind) +
                                                     " runs " + std::to_string(runs) + " mode " + std::to_string(mode) +
                                                     " axes " + std::to_string(axes) + " p " + std::to_string(p) +
                                                     " at " + std::to_string(x) + "," + std::to_string(y) + " size " +
                                                     std::to_string(sw) + "x" + std::to_string(sh);
                            ASSERT_EQ(loop, generic) << what;
                            dst.restore(before);
                            std::vector<std::uint32_t> want(before_pixels.size());
                            // Equal to runs, since runs forces the flag on.
                            const bool run_path = runs && flag;
                            // The model starts from the restored destination, so the comparison
                            // sees the same starting pixels.
                            model_same({mode, p, bright_word, mmx, flag}, dst, src, x, y,
                                       with_blend ? std::addressof(weights) : nullptr, area, run_path, &want);
                            ASSERT_EQ(generic, want) << what;
                            ++cases;
                        }
                    }
    EXPECT_GT(cases, 0);
}

// Cases a bug or a fuzzer found: {what, source format, kind, mode, p, flag, x, y}.
TEST_F(BlitSame, Regressions)
{
    struct row {
        const char* what;
        int format, kind, mode, p, flag, x, y;
    };
    // The first position plus the source width of 60 exceeds the int range. The second puts the
    // source far outside the destination. In both cases the destination must stay unchanged.
    const row rows[] = {
        {"a position near the 32-bit limit", 1, kind_direct, 0, 255, 0, 2147483600, 5},
        {"a position near the negative limit", 0, kind_direct, 2, 255, 1, -2147483647, -2147483647},
    };
    std::mt19937 random(9);
    for (const row& r : rows) {
        image src(60, 4, r.format, source_kinds[r.kind][0], source_kinds[r.kind][1]), dst(8, 8, r.format);
        src.fill_random(random);
        dst.fill_random(random);
        blend(r.mode, r.p);
        const auto before = dst.snapshot();
        BlitMemImg(paint(&dst), &src, r.x, r.y, r.flag);
        EXPECT_EQ(dst.snapshot(), before) << r.what;
    }
}

}  // namespace

namespace {

TEST_F(BlitSame, ModeOneAtFullParameterIsModeZeroInEveryFamily)
{
    std::mt19937 random(255);
    for (int format : {0, 1})
        for (int kind = 0; kind < 3; ++kind)
            for (int axes = 0; axes < 8; ++axes) {
                const bool runs = axes & 1, with_blend = axes & 2, bright = axes & 4;
                image src(5, 3, format, source_kinds[kind][0], source_kinds[kind][1], 0, 1), dst(9, 6, format),
                    weights(5, 3, 2);
                src.fill_random(random);
                weights.fill_random(random);
                dst.fill_random(random);
                // The transparent value is taken from pixel (1, 1), so keying removes at least
                // that pixel.
                src.m.base->transparent = kind == kind_paletted ? src.at(1, 1)[0] : src.get(1, 1);
                media::soft::build_run_table(src.m.base);
                src.m.base->runs_valid = runs;
                // 0x80FF40 is a bright word other than 0xFFFFFF, which means bright is off.
                state().draw_bright = bright ? 0x80FF40 : 0xFFFFFF;
                const auto before = dst.snapshot();
                // Each flag compares mode 0 with mode 1 at 255 from the same starting destination.
                for (int flag : {0, 1}) {
                    dst.restore(before);
                    blend(0, 17);
                    BlitMemImg(paint(&dst, with_blend ? &weights : nullptr), &src, 2, 1, flag);
                    const auto zero = dst.snapshot();
                    dst.restore(before);
                    blend(1, 255);
                    BlitMemImg(paint(&dst, with_blend ? &weights : nullptr), &src, 2, 1, flag);
                    EXPECT_EQ(dst.snapshot(), zero) << format << " " << kind << " " << axes << " " << flag;
                }
            }
}

}  // namespace

namespace {

// The switch is off after the reset; the environment variable, read once,
// forces the generic path whatever the switch says.
TEST_F(BlitSame, GenericPathSwitchAndEnvironment)
{
    const char* outside = std::getenv("ZENTIL_GENERIC_SOFTRENDER");
    // The value is copied because setenv and unsetenv may invalidate the pointer getenv returned.
    const std::string saved = outside != nullptr ? outside : "";
    ::unsetenv("ZENTIL_GENERIC_SOFTRENDER");
    media::soft::reset_state();
    EXPECT_FALSE(media::soft::generic_loops_forced());
    media::soft::force_generic_loops(1);
    EXPECT_TRUE(media::soft::generic_loops_forced());
    media::soft::reset_state();
    EXPECT_FALSE(media::soft::generic_loops_forced());

    ::setenv("ZENTIL_GENERIC_SOFTRENDER", "1", 1);
    media::soft::reset_state();
    EXPECT_TRUE(media::soft::generic_loops_forced());
    // Turning the switch off does not override the environment.
    media::soft::force_generic_loops(0);
    EXPECT_TRUE(media::soft::generic_loops_forced());
    ::unsetenv("ZENTIL_GENERIC_SOFTRENDER");
    // Unsetting the variable has no effect until the next reset, which reads it again.
    EXPECT_TRUE(media::soft::generic_loops_forced()) << "read once";
    media::soft::reset_state();
    EXPECT_FALSE(media::soft::generic_loops_forced());
    // Puts back the caller's setting, then resets so later tests see it.
    if (outside != nullptr) ::setenv("ZENTIL_GENERIC_SOFTRENDER", saved.c_str(), 1);
    media::soft::reset_state();
}

}  // namespace

namespace {

// Every key with software arithmetic has its loop (the random workloads
// compare these with the generic path); the run-table path has none without
// the flag.
TEST_F(BlitSame, EveryKeyHasALoop)
{
    using namespace media::soft;
    for (int kind = 0; kind < 3; ++kind)
        for (int mode : table_modes)
            for (int axes = 0; axes < 8; ++axes) {
                // Keys for 32-bit pixels over each kind, each table mode and all eight
                // combinations of three booleans.
                const blit_key key{32, kind, mode, (axes & 1) != 0, (axes & 2) != 0, (axes & 4) != 0, false};
                const int i = key.index();
                EXPECT_NE(find_same_loop_32(i), nullptr) << i;
                EXPECT_NE(find_same_loop_16(i), nullptr) << i;
                // Run loops exist exactly for keys with transparency, matching the run path being
                // taken only with the flag.
                EXPECT_EQ(find_same_run_loop_32(i) != nullptr, key.transparency) << i;
                EXPECT_EQ(find_same_run_loop_16(i) != nullptr, key.transparency) << i;
                EXPECT_NE(find_scaled_loop_32(i), nullptr) << i;
                EXPECT_NE(find_scaled_loop_16(i), nullptr) << i;
                // distinct keys, distinct loops
                if (i > 0) {
                    EXPECT_NE(find_same_loop_32(i), find_same_loop_32(i - 1)) << i;
                }
            }
    // Index blit_keys lies one past the last key; it and -1 must find nothing.
    EXPECT_EQ(find_same_loop_32(blit_keys), nullptr);
    EXPECT_EQ(find_scaled_loop_16(-1), nullptr);
    // Modes 5 and 12, refused in the first test, have no table slot.
    EXPECT_EQ(mode_slot(5), -1);
    EXPECT_EQ(mode_slot(12), -1);
}

}  // namespace

namespace {

// A blend image smaller than the source would be read past its end, and a
// view's rows are not the run table's: both are handled without reading
// outside the images.
TEST_F(BlitSame, BlendImageAndRunTableMustFitTheSource)
{
    // The blend image has two rows against the source's three, so the blit refuses it and the
    // destination keeps every byte.
    image src(4, 3, 1), dst(6, 6, 1), small(4, 2, 2);
    std::memset(src.at(0, 0), 0x40, static_cast<std::size_t>(src.m.base->pitch) * 3);
    const auto before = dst.snapshot();
    BlitMemImg(paint(&dst, &small), &src, 0, 0, 0);
    EXPECT_EQ(dst.snapshot(), before) << "a blend image smaller than the source";

    run_source rs;
    MEMIMG view{};
    // A 4 × 1 view of the run source's first row, drawn with the flag.
    MakeSubMemImg(&view, &rs.src.m, 0, 0, 4, 1);
    ASSERT_EQ(view.valid, MEMIMG_VALID);
    image out(4, 1, 1);
    BlitMemImg(paint(&out), &view, 0, 0, 1);
    // The view is blended at alpha 100, not copied through the opaque run code, and its top byte
    // stays 0.
    EXPECT_NE(out.get(0, 0), rs.src.get(0, 0)) << "a view takes the plain path: alpha 100 is blended";
    EXPECT_EQ(out.get(0, 0) >> 24, 0u);
    ReleaseMemImg(&view);
}

}  // namespace
