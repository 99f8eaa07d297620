// The reference device's pixel arithmetic: the blend and alpha-test table,
// the stages and the blend against the test tree's own model on seeded
// random colours, and the narrowing to 16-bit targets.
#include "platform/headless/reference/pixel_model.hpp"
#include "platform/headless/reference/reference_fixture.hpp"

#include <random>

namespace {

using namespace device_test;
namespace pm = pixel_model;

class ReferencePixels : public reference_device {
protected:
    // One pixel at (5, 5) of the target in the colour, over the clear colour.
    void one_pixel(std::uint32_t clear, std::uint32_t colour)
    {
        // The clear colour is the destination the drawn pixel blends over; clearing before every
        // draw also wipes the previous row's pixel, so no row reads another row's output.
        ASSERT_EQ(dev::clear(0, nullptr, dev::clear_target, clear, 1, 0), 0);
        // A box from (5, 5) to (6, 6) covers only the pixel centred at (5, 5), which BlendTable
        // confirms by checking that (6, 5) keeps the clear colour.
        draw(dev::triangle_list, fvf_coloured, box(5, 5, 6, 6, colour));
    }
};

TEST_F(ReferencePixels, BlendTable)
{
    // Zero stands for no blend factor at all: a row whose src_factor is off turns blending off
    // instead of calling blending, and its dst_factor is not used.
    const std::uint32_t off = 0;
    struct row {
        const char* what;
        std::uint32_t src_factor, dst_factor, op;  // src_factor 0: blending off
        std::uint32_t src, dst, expected;
    };
    // Each expected value follows from source, destination and factors with 255 as one. In the
    // grey INVDESTCOLOR row the destination blue 0x40 inverts to 0xBF, and 0xBF times 0x80 over
    // 0xFF is 95.9, so the expected 0x60 shows the product is rounded rather than cut to 0x5F.
    // Every expected alpha is FF, even for a source alpha of 0x10, so only the colour channels
    // carry the arithmetic here.
    const row rows[] = {
        {"alpha 128 over black", dev::blend_srcalpha, dev::blend_invsrcalpha, dev::blendop_add, 0x80C86432u,
         0xFF000000u, 0xFF643219u},
        {"alpha 0 keeps the destination", dev::blend_srcalpha, dev::blend_invsrcalpha, dev::blendop_add, 0x00FFFFFFu,
         0xFF123456u, 0xFF123456u},
        {"white with INVDESTCOLOR and ZERO inverts", dev::blend_invdestcolor, dev::blend_zero, dev::blendop_add,
         0xFFFFFFFFu, 0xFF0AC8FFu, 0xFFF53700u},
        {"grey with INVDESTCOLOR scales the inverse", dev::blend_invdestcolor, dev::blend_zero, dev::blendop_add,
         0xFF808080u, 0xFF00FF40u, 0xFF800060u},
        {"REVSUBTRACT gives dest - src, floored at 0", dev::blend_one, dev::blend_one, dev::blendop_revsubtract,
         0xFF1E3C14u, 0xFF643214u, 0xFF460000u},
        {"REVSUBTRACT by source alpha", dev::blend_srcalpha, dev::blend_one, dev::blendop_revsubtract, 0x80646464u,
         0xFFC8C8C8u, 0xFF969696u},
        {"additive clamps at 255", dev::blend_one, dev::blend_one, dev::blendop_add, 0xFFC80A00u, 0xFF64FF00u,
         0xFFFFFF00u},
        {"additive by source alpha", dev::blend_srcalpha, dev::blend_one, dev::blendop_add, 0x40FF8000u, 0xFF102030u,
         0xFF504030u},
        {"multiply by the source colour", dev::blend_zero, dev::blend_srccolor, dev::blendop_add, 0xFF808080u,
         0xFFC86432u, 0xFF643219u},
        {"destination kept", dev::blend_zero, dev::blend_one, dev::blendop_add, 0xFF808080u, 0xFF123456u, 0xFF123456u},
        {"blending off replaces, alpha bits set", off, off, dev::blendop_add, 0x10ABCDEFu, 0xFF123456u, 0xFFABCDEFu},
    };
    // Render state carries over from row to row, so each row sets blending afresh, either off or
    // with its own factors and operation.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.src_factor == off) {
            ASSERT_EQ(dev::set_render_state(dev::rs_alphablendenable, 0), 0);
        } else {
            blending(r.src_factor, r.dst_factor, r.op);
        }
        // The row's destination is passed as the clear colour and its source as the drawn colour,
        // the reverse of the row's field order.
        one_pixel(r.dst, r.src);
        EXPECT_EQ(back(5, 5), r.expected) << std::hex << back(5, 5);
        // Pixel (6, 5) lies outside the box and must still hold the clear colour, so a draw that
        // spills into its neighbour fails here.
        EXPECT_EQ(back(6, 5), r.dst) << "one pixel only";
    }
}

TEST_F(ReferencePixels, AlphaTestTable)
{
    // Three red texels whose alphas, 0, 16 and 17, sit on and around the reference values below,
    // so GREATER and GREATEREQUAL at 16 differ only in the middle texel.
    const resource t = texture_of(3, 1, dev::A8R8G8B8, {0x00FF0000u, 0x10FF0000u, 0x11FF0000u});
    ASSERT_EQ(dev::set_texture(0, t), 0);
    // Colour and alpha both take the texel alone, so the alpha being tested is the texture's, not
    // the diffuse colour's.
    stage(0, dev::op_selectarg1, dev::ta_texture, dev::ta_diffuse, dev::op_selectarg1, dev::ta_texture,
          dev::ta_diffuse);
    struct row {
        std::uint32_t enabled, func, ref;
        bool kept[3];  // texels of alpha 0, 16, 17
    };
    // At reference 16, GREATER drops alpha 16 and keeps 17 while GREATEREQUAL keeps both; at
    // reference 0 only GREATEREQUAL keeps alpha 0. The last row sets a function and reference that
    // would reject every texel, yet all three survive because the alpha test is disabled.
    const row rows[] = {
        {1, dev::cmp_greater, 16, {false, false, true}}, {1, dev::cmp_greaterequal, 16, {false, true, true}},
        {1, dev::cmp_greater, 0, {false, true, true}},   {1, dev::cmp_greaterequal, 0, {true, true, true}},
        {1, dev::cmp_always, 255, {true, true, true}},   {0, dev::cmp_greater, 255, {true, true, true}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.func << " " << r.ref << " on " << r.enabled);
        // All three states are written on every row because they persist; the disabled row still
        // sets a function and reference, which must not take effect.
        ASSERT_EQ(dev::set_render_state(dev::rs_alphatestenable, r.enabled), 0);
        ASSERT_EQ(dev::set_render_state(dev::rs_alphafunc, r.func), 0);
        ASSERT_EQ(dev::set_render_state(dev::rs_alpharef, r.ref), 0);
        clear_black();
        // The quad spans x from -0.5 to 2.5 on row 0 with u from 0 to 1, so pixel x's centre lands
        // inside texel x, one texel per pixel.
        draw(dev::triangle_list, fvf_textured,
             std::vector<textured>{{-0.5f, -0.5f, 0, 1, 0, 0, 0},
                                   {2.5f, -0.5f, 0, 1, 0, 1, 0},
                                   {-0.5f, 0.5f, 0, 1, 0, 0, 1},
                                   {2.5f, 0.5f, 0, 1, 0, 1, 1},
                                   {-0.5f, 0.5f, 0, 1, 0, 0, 1},
                                   {2.5f, -0.5f, 0, 1, 0, 1, 0}});
        // A kept pixel shows the red texel with alpha FF and a rejected one the black clear
        // colour, so each column expects one of those two values.
        for (int x = 0; x < 3; ++x) EXPECT_EQ(back(x, 0), r.kept[x] ? 0xFFFF0000u : 0xFF000000u) << x;
    }
}

// Stages and blending on an A8R8G8B8 target, which keeps the alpha: sixteen
// points a draw, each with its own diffuse, specular and texel.
class ReferenceArithmetic : public ReferencePixels {
protected:
    void SetUp() override
    {
        ReferencePixels::SetUp();
        // A fatal failure in the base set-up ends SetUp here, before any target or texture is made
        // on that device.
        if (HasFatalFailure()) return;
        // Sixteen pixels, one per point drawn by points(), in A8R8G8B8 so the alpha the stages
        // produce is stored and compared too.
        rt_ = target(16, 1, dev::A8R8G8B8);
        ASSERT_EQ(dev::set_render_target(rt_), 0);
        // Both stages get sixteen random texels; textures_ keeps a copy so the model is fed the
        // same texels the device samples.
        for (int s = 0; s < 2; ++s) {
            std::vector<std::uint32_t> texels;
            for (int i = 0; i < 16; ++i) texels.push_back(random());
            textures_[s] = texels;
            ASSERT_EQ(dev::set_texture(s, texture_of(16, 1, dev::A8R8G8B8, texels)), 0);
            // Both stages read texture coordinate set 0, which points() fills, so stage 1 samples
            // its texel i at the same point as stage 0.
            ASSERT_EQ(dev::set_texture_stage_state(s, dev::ts_texcoordindex, 0), 0);
        }
    }
    // Every call advances the one seeded generator, so colours, factors and picks repeat exactly
    // between runs, and the order of calls decides which value goes where.
    std::uint32_t random() { return static_cast<std::uint32_t>(rng_()); }

    // Draws the points (random colours), returns them; the target's pixels follow.
    std::vector<lit> points()
    {
        // Point i sits on pixel (i, 0) with u = (i + 0.5) / 16, the centre of texel i, so pixel i
        // is shaded by texel i of each texture. Each call takes two random numbers a point,
        // diffuse then specular, since a braced list evaluates left to right.
        std::vector<lit> v;
        for (int i = 0; i < 16; ++i)
            v.push_back({static_cast<float>(i), 0, 0, 1, random(), random(), (i + 0.5f) / 16, 0.5f});
        draw(dev::point_list, fvf_lit, v);
        return v;
    }

    // A fixed seed, so a failing comparison comes back with the same values on the next run.
    std::mt19937 rng_{20240611u};
    resource rt_ = resource::none;
    // Copies of the texels bound to stages 0 and 1, index i matching pixel i.
    std::vector<std::uint32_t> textures_[2];
};

// Nine operations: StageOperationsMatchTheModel walks them all, and StagesCascadeThroughCurrent
// picks among them at random.
const std::uint32_t ops[] = {dev::op_selectarg1, dev::op_selectarg2,        dev::op_modulate,
                             dev::op_modulate2x, dev::op_modulate4x,        dev::op_add,
                             dev::op_subtract,   dev::op_blenddiffusealpha, dev::op_blendcurrentalpha};
// Five argument sources; either test may OR the complement flag onto the first argument to cover
// the inverted form as well.
const std::uint32_t args[] = {dev::ta_diffuse, dev::ta_current, dev::ta_texture, dev::ta_tfactor, dev::ta_specular};

TEST_F(ReferenceArithmetic, StageOperationsMatchTheModel)
{
    // Stage 1 is disabled for colour and alpha, so the pixel is stage 0's result alone and the
    // model runs one stage.
    stage(1, dev::op_disable, dev::ta_texture, dev::ta_current, dev::op_disable, dev::ta_texture, dev::ta_current);
    int compared = 0;
    // Every operation meets every ordered pair of arguments, with and without the complement on
    // the first. The alpha operation sits four places further round the list, so selectarg1 for
    // colour goes with modulate4x for alpha, and no alpha operation ever equals its colour one.
    for (std::size_t o = 0; o < std::size(ops); ++o)
        for (std::uint32_t a1 : args)
            for (std::uint32_t a2 : args)
                for (std::uint32_t complement : {0u, static_cast<std::uint32_t>(dev::ta_complement)}) {
                    // colour: the op over (a1 | complement, a2); alpha: another op over (a2, a1 | complement)
                    const pm::stage st{static_cast<int>(ops[o]), static_cast<int>(a1 | complement),
                                       static_cast<int>(a2),     static_cast<int>(ops[(o + 4) % std::size(ops)]),
                                       static_cast<int>(a2),     static_cast<int>(a1 | complement)};
                    SCOPED_TRACE(testing::Message()
                                 << "colour " << st.colour_op << "(" << st.colour1 << ", " << st.colour2 << ") alpha "
                                 << st.alpha_op << "(" << st.alpha1 << ", " << st.alpha2 << ")");
                    stage(0, st.colour_op, st.colour1, st.colour2, st.alpha_op, st.alpha1, st.alpha2);
                    // A fresh random texture factor for each combination, given to the device and
                    // the model alike.
                    const std::uint32_t factor = random();
                    ASSERT_EQ(dev::set_render_state(dev::rs_texturefactor, factor), 0);
                    const std::vector<lit> v = points();
                    const std::vector<std::uint32_t> got = pixels(rt_);
                    for (int i = 0; i < 16; ++i) {
                        // The model gets the point's diffuse and specular and the texture factor;
                        // the two remaining members stay default.
                        pm::sources in{pm::unpack(v[i].diffuse), pm::unpack(v[i].specular), pm::unpack(factor), {}, {}};
                        const pm::argb want = pm::stages<1>({st}, in, {pm::unpack(textures_[0][i])});
                        // ASSERT stops at the first mismatch, so one wrong operation reports one
                        // point rather than thousands.
                        ASSERT_EQ(got[static_cast<std::size_t>(i)], pm::pack(want)) << "point " << i;
                        ++compared;
                    }
                }
    // 9 operations, 5 by 5 argument pairs, 2 complement settings and 16 points make 7200; a
    // smaller count would mean some combination was skipped.
    EXPECT_EQ(compared, 9 * 5 * 5 * 2 * 16);
}

TEST_F(ReferenceArithmetic, StagesCascadeThroughCurrent)
{
    // Stage 2 is disabled so exactly stages 0 and 1 take part, matching stages<2> in the model.
    stage(2, dev::op_disable, dev::ta_texture, dev::ta_current, dev::op_disable, dev::ta_texture, dev::ta_current);
    // Chooses an element by random() modulo the list's size, one random number per pick.
    auto pick = [&](const auto& list) { return list[random() % std::size(list)]; };
    for (int round = 0; round < 200; ++round) {
        std::array<pm::stage, 2> st{};
        for (int s = 0; s < 2; ++s) {
            // Whether a stage's first argument is complemented rests on one random bit, so about
            // half the rounds cover each form.
            const std::uint32_t c = random() % 2 ? static_cast<std::uint32_t>(dev::ta_complement) : 0u;
            // the second stage reads CURRENT in one argument
            const std::uint32_t first = s == 1 ? dev::ta_current | c : pick(args) | c;
            st[s] = pm::stage{static_cast<int>(pick(ops)), static_cast<int>(first),      static_cast<int>(pick(args)),
                              static_cast<int>(pick(ops)), static_cast<int>(pick(args)), static_cast<int>(first)};
        }
        if (round % 10 == 0) st[1].alpha_op = dev::op_disable;   // the alpha carries on
        // Rounds 0, 50, 100 and 150 meet both conditions, so a disabled colour stage ahead of a
        // disabled alpha stage is covered too.
        if (round % 25 == 0) st[0].colour_op = dev::op_disable;  // the diffuse colour comes through
        SCOPED_TRACE(round);
        for (int s = 0; s < 2; ++s)
            stage(s, st[s].colour_op, st[s].colour1, st[s].colour2, st[s].alpha_op, st[s].alpha1, st[s].alpha2);
        const std::uint32_t factor = random();
        ASSERT_EQ(dev::set_render_state(dev::rs_texturefactor, factor), 0);
        const std::vector<lit> v = points();
        const std::vector<std::uint32_t> got = pixels(rt_);
        for (int i = 0; i < 16; ++i) {
            pm::sources in{pm::unpack(v[i].diffuse), pm::unpack(v[i].specular), pm::unpack(factor), {}, {}};
            // The model gets both texels of pixel i, in stage order, and the same sources the
            // device saw.
            const pm::argb want = pm::stages<2>(st, in, {pm::unpack(textures_[0][i]), pm::unpack(textures_[1][i])});
            ASSERT_EQ(got[static_cast<std::size_t>(i)], pm::pack(want)) << "point " << i;
        }
    }
}

TEST_F(ReferenceArithmetic, BlendingMatchesTheModel)
{
    untextured();
    // Six factors on each side and two operations give 72 combinations, each drawn over fresh
    // random destinations.
    const std::uint32_t factors[] = {dev::blend_zero,     dev::blend_one,         dev::blend_srccolor,
                                     dev::blend_srcalpha, dev::blend_invsrcalpha, dev::blend_invdestcolor};
    for (std::uint32_t op : {dev::blendop_add, dev::blendop_revsubtract})
        for (std::uint32_t fs : factors)
            for (std::uint32_t fd : factors) {
                SCOPED_TRACE(testing::Message() << "op " << op << " source " << fs << " destination " << fd);
                blending(fs, fd, op);
                std::vector<std::uint32_t> before;
                // Sixteen random destination pixels, alpha included since the target keeps it;
                // paint writes before[x] into column x.
                for (int i = 0; i < 16; ++i) before.push_back(random());
                paint(rt_, [&](int x, int) { return before[static_cast<std::size_t>(x)]; });
                const std::vector<lit> v = points();
                const std::vector<std::uint32_t> got = pixels(rt_);
                for (int i = 0; i < 16; ++i) {
                    // The model blends the point's diffuse colour over the pixel's old value with
                    // the same factors and operation.
                    const pm::argb want =
                        pm::blend(static_cast<int>(fs), static_cast<int>(fd), static_cast<int>(op),
                                  pm::unpack(v[i].diffuse), pm::unpack(before[static_cast<std::size_t>(i)]));
                    ASSERT_EQ(got[static_cast<std::size_t>(i)], pm::pack(want)) << "point " << i;
                }
            }
}

// A triangle of one colour goes out a row run at a time, blended once per
// change of what lies under it: every pixel must still come out as a point
// of that colour over its own destination does, whatever the vertices' rhw.
TEST_F(ReferenceArithmetic, RunsOfOneColourBlendAsSinglePixelsDo)
{
    untextured();
    ASSERT_EQ(dev::set_texture(0, resource::none), 0);  // nothing sampled: the whole run is one colour
    const std::uint32_t factors[] = {dev::blend_zero,     dev::blend_one,         dev::blend_srccolor,
                                     dev::blend_srcalpha, dev::blend_invsrcalpha, dev::blend_invdestcolor};
    // Per-corner rhw: all equal, then uneven, then very uneven with 0.001 beside 40, so any
    // perspective weighting swings hard across the row; with one colour at every corner none of it
    // may change a pixel.
    const float rhws[][4] = {{1, 1, 1, 1}, {0.5f, 2, 1.25f, 3}, {1e-3f, 7, 0.1f, 40}};
    for (const auto& r : rhws)
        for (std::uint32_t op : {dev::blendop_add, dev::blendop_revsubtract})
            for (std::uint32_t fs : factors)
                for (std::uint32_t fd : factors) {
                    SCOPED_TRACE(testing::Message()
                                 << "rhw " << r[1] << " op " << op << " source " << fs << " destination " << fd);
                    blending(fs, fd, op);
                    // runs of equal pixels of several lengths, and changes between neighbours
                    const std::uint32_t under[3] = {random(), random(), random()};
                    // Runs of 3, 2, 1, 4, 1, 1, 2, 1 and 1 pixels, so the destination changes
                    // after runs of one to four and between every pair of the three colours.
                    const int pattern[16] = {0, 0, 0, 1, 1, 0, 2, 2, 2, 2, 1, 0, 1, 1, 2, 0};
                    paint(rt_, [&](int x, int) { return under[pattern[x]]; });
                    const std::uint32_t c = random();
                    // Two triangles, with matching rhw at the shared corners, cover x from -0.5 to
                    // 15.5 on row 0; their shared diagonal crosses the row at x = 7.5, splitting
                    // its pixels between them.
                    draw(dev::triangle_list, fvf_coloured,
                         std::vector<coloured>{{-0.5f, -0.5f, 0, r[0], c},
                                               {15.5f, -0.5f, 0, r[1], c},
                                               {-0.5f, 0.5f, 0, r[2], c},
                                               {15.5f, 0.5f, 0, r[3], c},
                                               {-0.5f, 0.5f, 0, r[2], c},
                                               {15.5f, -0.5f, 0, r[1], c}});
                    const std::vector<std::uint32_t> got = pixels(rt_);
                    for (int i = 0; i < 16; ++i) {
                        // Each pixel's expected value is the single-point blend of c over its own
                        // destination, the same model BlendingMatchesTheModel uses.
                        const pm::argb want =
                            pm::blend(static_cast<int>(fs), static_cast<int>(fd), static_cast<int>(op), pm::unpack(c),
                                      pm::unpack(under[pattern[i]]));
                        ASSERT_EQ(got[static_cast<std::size_t>(i)], pm::pack(want)) << "pixel " << i;
                    }
                }
}

// Each channel kept by its top bits, unused bits set; blending reads the
// target widened first.
TEST_F(ReferencePixels, SixteenBitTargetsNarrowEachChannel)
{
    // The three drawing kinds come after clear_only and fill_only on purpose: the draw step tests
    // how >= drawn.
    enum fill_kind { clear_only, fill_only, drawn, added, alpha_blended };
    struct row {
        dev::format fmt;
        fill_kind how;
        std::uint32_t first, colour;  // first: the clear (or fill) colour; colour: the one drawn over it
        std::uint32_t expected;
    };
    // Each channel keeps its top bits: 0x808080 into R5G6B5 is 16, 32, 16, or 0x8410, and
    // 0x00070307 into X1R5G5B5 is 0x8000, the top bit set even over a cleared alpha of 0. In the
    // added R5G6B5 row green is 32 of 63; a plain shift would widen it to 128, add 10 and store
    // 138 >> 2 = 34, so the expected 35 needs the widened value to be at least 130.
    const row rows[] = {
        {dev::R5G6B5, clear_only, 0xFF808080u, 0, 0x8410},
        {dev::R5G6B5, fill_only, 0xFF808080u, 0, 0x8410},
        {dev::X1R5G5B5, clear_only, 0x00123456u, 0, 0x88CA},
        {dev::X1R5G5B5, fill_only, 0x00123456u, 0, 0x88CA},
        {dev::A4R4G4B4, clear_only, 0x8F123456u, 0, 0x8135},
        {dev::R5G6B5, drawn, 0xFF000000u, 0xFF804020u, 0x8204},
        {dev::X1R5G5B5, drawn, 0xFF000000u, 0xFF804020u, 0xC104},
        {dev::A4R4G4B4, drawn, 0xFF000000u, 0x80804020u, 0x8842},
        {dev::R5G6B5, drawn, 0xFF000000u, 0xFFFFFFFFu, 0xFFFF},
        {dev::X1R5G5B5, drawn, 0xFF000000u, 0x00070307u, 0x8000},
        {dev::R5G6B5, added, 0xFF808080u, 0xFF0A0A0Au, 0x8C71},
        {dev::X1R5G5B5, added, 0xFF808080u, 0xFF0A0A0Au, 0xC631},
        {dev::A4R4G4B4, alpha_blended, 0xFF00FF00u, 0x80FF0000u, 0xB870},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.fmt << " " << r.how << " " << std::hex << r.colour);
        // A fresh 8 by 8 target of the row's format for each row.
        const resource rt = target(8, 8, r.fmt);
        ASSERT_EQ(dev::set_render_target(rt), 0);
        // The fill_only rows reach the target through color_fill instead of clear and expect the
        // same narrowed value.
        if (r.how == fill_only) {
            ASSERT_EQ(dev::color_fill(rt, nullptr, r.first), 0);
        } else {
            ASSERT_EQ(dev::clear(0, nullptr, dev::clear_target, r.first, 1, 0), 0);
        }
        // Blending persists between rows, so every row sets it: additive, source-alpha over, or
        // off.
        if (r.how == added)
            blending(dev::blend_one, dev::blend_one);
        else if (r.how == alpha_blended)
            blending(dev::blend_srcalpha, dev::blend_invsrcalpha);
        else
            ASSERT_EQ(dev::set_render_state(dev::rs_alphablendenable, 0), 0);
        // Only pixel (2, 2) is drawn, and get reads it back as the stored 16-bit value.
        if (r.how >= drawn) draw(dev::triangle_list, fvf_coloured, box(2, 2, 3, 3, r.colour));
        EXPECT_EQ(get(rt, 2, 2), r.expected) << std::hex << get(rt, 2, 2);
        // The back buffer is bound again, so the test ends with the render target it began with.
        ASSERT_EQ(dev::set_render_target(back_), 0);
    }
}

}  // namespace
