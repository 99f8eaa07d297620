// Triangle fill: which pixels a triangle covers (pictures drawn with an
// adding mode, so a pixel drawn twice shows as 2), clipping, far and
// refused triangles, texel addressing at the source's edges, the arithmetic
// of every family against the independent model, and every loop against
// the generic path.
#include "media/softrender/triangle.hpp"

#include "draw_fixture.hpp"
#include "reference_blend.hpp"
#include "reference_solid.hpp"

#include <string>

namespace {

using namespace softrender_test;

// The fixture adds nothing to Draw. Each test below reaches the drawing state, the blend settings,
// the weight table and the paint target only through Draw's state(), blend(), weight_table() and
// paint().
class Triangle : public Draw {};

// Solid fill of one triangle into dst with no blend image. The null source picks the solid path,
// the flag is 0 and colour is the fill; the coverage test passes 1, so each draw adds 1 under the
// adding mode.
void solid(image& dst, const MEMIMG_VERTEX (&t)[3], std::uint32_t colour)
{
    DrawMemImgTriangle(paint(&dst), nullptr, t, 0, colour);
}

// Each pixel's count of draws (the low byte after adding 1 per draw), rows
// separated by '|'; '.' for none.
std::string picture(const image& img)
{
    std::string out;
    for (int y = 0; y < img.m.height; ++y) {
        // The separator comes before every row but the first, so a 6 x 5 image gives five groups
        // of six characters joined by four '|'.
        if (y > 0) out += '|';
        for (int x = 0; x < img.m.width; ++x) {
            // Only the low byte is read, so under the adding mode with colour 1 it holds the
            // number of draws. A pixel drawn twice reads 2 and prints '2'; the expected pictures
            // never count above 2.
            const std::uint32_t v = img.get(x, y) & 0xFF;
            out += v == 0 ? '.' : static_cast<char>('0' + v);
        }
    }
    return out;
}

TEST_F(Triangle, CoverageFollowsThePixelRules)
{
    // Each row names a case, lists one or more triangles drawn in turn into the same image, and
    // gives the picture expected from all of them together.
    struct row {
        const char* name;
        std::vector<std::array<std::int32_t, 6>> triangles;  // x, y of three corners
        const char* want;                                    // 6 x 5 pixels
    };
    // In the first row the triangle (0, 0), (4, 0), (0, 4) fills rows 0 to 3 but not row 4. Row y
    // runs from column 0 to column 4 - y inclusive, giving 5, 4, 3 and 2 pixels, so the right end
    // column is drawn although it lies on the edge.
    const row rows[] = {
        {"top row drawn, bottom row not, both end columns", {{0, 0, 4, 0, 0, 4}}, "11111.|1111..|111...|11....|......"},
        {"pointed top is one pixel", {{2, 0, 0, 4, 4, 4}}, "..1...|..11..|.111..|.1111.|......"},
        {"middle corner on the right", {{0, 0, 4, 2, 0, 4}}, "1.....|111...|11111.|111...|......"},
        {"corner order does not matter", {{0, 4, 0, 0, 4, 2}}, "1.....|111...|11111.|111...|......"},
        // the top corner's row -1 truncates to 0, so the left side's change
        // of piece restarts at a row already drawn
        {"row of the middle corner twice under a top above row 0",
         {{2, -2, 0, 1, 6, 3}},
         ".111..|12222.|...111|......|......"},
        {"three corners on one row", {{0, 2, 3, 2, 5, 2}}, "......|......|......|......|......"},
        {"three corners on one line", {{0, 0, 2, 2, 4, 4}}, "......|......|......|......|......"},
        {"two corners the same", {{1, 1, 1, 1, 4, 3}}, "......|......|......|......|......"},
        // a horizontal shared edge belongs to the lower triangle only
        {"triangles sharing a row", {{2, 0, 0, 2, 4, 2}, {0, 2, 4, 2, 2, 4}}, "..1...|.111..|11111.|.111..|......"},
        // both end columns of every row are drawn, so the diagonal of a
        // quadrangle is drawn by both of its triangles
        {"quadrangle's diagonal", {{0, 0, 4, 0, 0, 4}, {4, 0, 0, 4, 4, 4}}, "11112.|11121.|11211.|12111.|......"},
        {"corner at x = -1 has column 0", {{-1, 0, 3, 0, -1, 4}}, "1111..|111...|11....|1.....|......"},
    };
    // Mode 2 at 255 adds the source to the destination (see the add rows of LiteralPixels), so
    // with colour 1 a pixel's low byte counts how often it was drawn.
    blend(2, 255);
    for (const row& r : rows) {
        // Each row gets a new 32-bit image, so the triangles of one row never see the draws of
        // another. The '.' of the expected pictures takes its pixels to start at 0.
        image dst(6, 5, 1);
        for (const auto& c : r.triangles) {
            // The four values are x, y, u and v. A solid fill does not read u and v, so they are
            // left at 0.
            const MEMIMG_VERTEX t[3] = {{c[0], c[1], 0, 0}, {c[2], c[3], 0, 0}, {c[4], c[5], 0, 0}};
            solid(dst, t, 1);
        }
        EXPECT_EQ(picture(dst), r.want) << r.name;
    }
}

TEST_F(Triangle, FarCornersKeepTheirEdges)
{
    struct row {
        const char* name;
        MEMIMG_VERTEX t[3];
        const char* want;  // 6 x 5 pixels
    };
    // The rows show that a corner at 2^29 refuses the whole triangle, while corners 100000 outside
    // the image are drawn with exact edges. In the second row the top lies at row -3, so the right
    // edge at row y is at 5000 - 1000 (y + 3): 2000 at row 0, 1000 at row 1, and 0 at row 2, where
    // only column 0 is drawn.
    const row rows[] = {
        // 10000 pixels across: an edge slope of 1000 pixels a row, beyond 14.18
        {"wide thin triangle",
         {{-5000, 0, 0, 0}, {5000, 0, 0, 0}, {-5000, 10, 0, 0}},
         "111111|111111|111111|111111|111111"},
        // the top row -4 truncates to -3
        {"wide thin triangle, later rows",
         {{-5000, -4, 0, 0}, {5000, -4, 0, 0}, {-5000, 6, 0, 0}},
         "111111|111111|1.....|......|......"},
        {"corners far outside on every side",
         {{-100000, -100000, 0, 0}, {100000, -100000, 0, 0}, {-100000, 300000, 0, 0}},
         "111111|111111|111111|111111|111111"},
        {"beyond the image",
         {{100, 100, 0, 0}, {200, 100, 0, 0}, {100, 200, 0, 0}},
         "......|......|......|......|......"},
        {"left of the image", {{-100, 0, 0, 0}, {-10, 0, 0, 0}, {-100, 5, 0, 0}}, "......|......|......|......|......"},
        {"corner beyond 2^29 is refused",
         {{0, 0, 0, 0}, {1 << 29, 0, 0, 0}, {0, 4, 0, 0}},
         "......|......|......|......|......"},
        {"extreme corners are refused",
         {{INT32_MIN, INT32_MIN, 0, 0}, {INT32_MAX, 0, 0, 0}, {0, INT32_MAX, 0, 0}},
         "......|......|......|......|......"},
    };
    // This uses the same adding mode and colour 1 as the coverage test, so '1' marks a pixel drawn
    // once.
    blend(2, 255);
    for (const row& r : rows) {
        image dst(6, 5, 1);
        // This is a solid fill of colour 1 with flag 0. A refused or wholly outside triangle must
        // leave the new image at 0 everywhere.
        DrawMemImgTriangle(paint(&dst), nullptr, r.t, 0, 1);
        EXPECT_EQ(picture(dst), r.want) << r.name;
    }
}

// Random triangles, solid and textured, through a draw area inside the image
// give the unclipped picture inside the area and leave the rest alone.
TEST_F(Triangle, ClippingKeepsThePictureInsideTheArea)
{
    // A fixed seed makes each failing trial repeatable by the format and trial number it prints.
    std::mt19937 random(9101);
    // Format 0 is the 16-bit family and format 1 the 32-bit one, as in the families table below.
    for (int format : {0, 1}) {
        image src(7, 5, format);
        src.fill_random(random);
        for (int trial = 0; trial < 300; ++trial) {
            MEMIMG_VERTEX t[3];
            // x from -10 to 29 and y from -8 to 21 put corners on every side of the 20 x 14 image.
            // u from -2 to 8 and v from -2 to 6 reach past the 7 x 5 source on every side.
            for (auto& v : t)
                v = {static_cast<std::int32_t>(random() % 40) - 10, static_cast<std::int32_t>(random() % 30) - 8,
                     static_cast<std::int32_t>(random() % 11) - 2, static_cast<std::int32_t>(random() % 9) - 2};
            // Even trials are textured and odd ones solid, so each format sees 150 of each.
            const bool textured = trial % 2 == 0;
            // whole and clipped start with the same random pixels, so any difference afterwards
            // comes from the draws alone.
            image whole(20, 14, format), clipped(20, 14, format);
            whole.fill_random(random);
            clipped.restore(whole.snapshot());
            const auto before = whole.snapshot();
            // The area is far larger than the image, so the first draw is bounded only by the
            // image itself and gives the unclipped picture.
            state().area = {0, 0, 640, 480};
            DrawMemImgTriangle(paint(&whole), textured ? &src : nullptr, t, 0, 0x1234567);
            // left runs from 3 to 6 and top from 2 to 5, with right 11 and bottom 9. The area
            // therefore always lies inside the image and is never empty; right and bottom are
            // exclusive, as the inside test below reads them.
            const RECT area{3 + static_cast<int>(random() % 4), 2 + static_cast<int>(random() % 4), 11, 9};
            state().area = area;
            DrawMemImgTriangle(paint(&clipped), textured ? &src : nullptr, t, 0, 0x1234567);
            // old rebuilds the pixels from before either draw, which is what every pixel outside
            // the area must still hold after the clipped draw.
            image old(20, 14, format);
            old.restore(before);
            for (int y = 0; y < 14; ++y)
                for (int x = 0; x < 20; ++x) {
                    const bool inside = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
                    // ASSERT ends the test at the first wrong pixel, rather than reporting up to
                    // 280 failures of one trial.
                    ASSERT_EQ(clipped.get(x, y), inside ? whole.get(x, y) : old.get(x, y))
                        << "format " << format << " trial " << trial << " at " << x << "," << y;
                }
        }
    }
}

// Corners and texel positions from all of int (boundary values among them),
// solid and textured: inside a draw area within the image the picture is
// the unclipped one, outside it nothing changes, and no arithmetic
// overflows (the sanitizers see it).
TEST_F(Triangle, CornersFromTheWholeRangeStayInsideTheArea)
{
    std::mt19937 random(9104);
    // 2^29 is where FarCornersKeepTheirEdges refuses a corner. edges holds the values at it and
    // one inside it on each side, together with the extremes of int and 0.
    constexpr std::int32_t limit = 1 << 29;
    const std::int32_t edges[] = {limit - 1, -(limit - 1), limit, -limit, INT32_MAX, -INT32_MAX, INT32_MIN, 0};
    // a corner's x, y, u, v near the image, then one to three of the twelve
    // values replaced: by boundary values, anywhere in int, or anywhere accepted
    const auto far_value = [&](unsigned kind) -> std::int32_t {
        // Kind 0 picks one of the eight boundary values, and kind 1 any 32-bit output of the
        // generator taken as an int32.
        if (kind == 0) return edges[random() % (sizeof edges / sizeof *edges)];
        if (kind == 1) return static_cast<std::int32_t>(random());
        // Kind 2 stays within reach: the remainder runs from 0 to 2^30 - 2, and subtracting 2^29 -
        // 1 maps it onto -(2^29 - 1) to 2^29 - 1.
        return static_cast<std::int32_t>(random() % (2u * limit - 1)) - (limit - 1);
    };
    // drawn counts the trials whose unclipped draw changed the image at all.
    int drawn = 0;
    for (int format : {0, 1}) {
        image src(7, 5, format);
        src.fill_random(random);
        for (int trial = 0; trial < 2000; ++trial) {
            MEMIMG_VERTEX t[3];
            for (auto& v : t)
                v = {static_cast<std::int32_t>(random() % 40) - 10, static_cast<std::int32_t>(random() % 30) - 8,
                     static_cast<std::int32_t>(random() % 11) - 2, static_cast<std::int32_t>(random() % 9) - 2};
            // trial / 2 keeps each kind for one textured and one solid trial. Trials 0 and 1 take
            // kind 0, 2 and 3 kind 1, 4 and 5 kind 2, and then the cycle repeats.
            const unsigned kind = static_cast<unsigned>(trial / 2) % 3;
            // There are one to three replacements, each at a random corner and field. The same
            // field may be replaced twice, and a triangle may mix far and near corners.
            for (int k = 1 + static_cast<int>(random() % 3); k > 0; --k) {
                MEMIMG_VERTEX& v = t[random() % 3];
                // The four fields are held by address, so one random index picks which of x, y, u
                // and v is replaced.
                std::int32_t* fields[4] = {&v.x, &v.y, &v.u, &v.v};
                *fields[random() % 4] = far_value(kind);
            }
            const bool textured = trial % 2 == 0;
            image whole(20, 14, format), clipped(20, 14, format);
            whole.fill_random(random);
            const auto before = whole.snapshot();
            clipped.restore(before);
            state().area = {0, 0, 640, 480};
            DrawMemImgTriangle(paint(&whole), textured ? &src : nullptr, t, 0, 0x1234567);
            const RECT area{3 + static_cast<int>(random() % 4), 2 + static_cast<int>(random() % 4), 11, 9};
            state().area = area;
            DrawMemImgTriangle(paint(&clipped), textured ? &src : nullptr, t, 0, 0x1234567);
            // A changed snapshot shows the unclipped draw reached the image; refused or wholly
            // outside triangles leave it equal.
            drawn += whole.snapshot() != before ? 1 : 0;
            image old(20, 14, format);
            old.restore(before);
            for (int y = 0; y < 14; ++y)
                for (int x = 0; x < 20; ++x) {
                    const bool inside = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
                    ASSERT_EQ(clipped.get(x, y), inside ? whole.get(x, y) : old.get(x, y))
                        << "format " << format << " trial " << trial << " at " << x << "," << y;
                }
        }
    }
    EXPECT_GT(drawn, 100);  // the far triangles that are accepted do reach the image
}

TEST_F(Triangle, RefusedCallsLeaveTheDestination)
{
    std::mt19937 random(12);
    // Each row describes a call that must change nothing. It gives the destination's format,
    // palette and alpha, the source's format and palette, the blend mode and parameter, and the
    // blend image's side.
    struct row {
        const char* name;
        int dst_format, dst_paletted, dst_alpha;
        int src_format, src_paletted;  // src_format -1: solid
        int mode, p;
        int blend_size;  // 0: no blend image
        MEMIMG_VERTEX t[3];
    };
    // A plain triangle over the top-left 6 x 6 of the destination, with texels inside the 4 x 4
    // source. Its corners are never the cause of a refusal; only a row's other values are.
    const MEMIMG_VERTEX ok[3] = {{0, 0, 0, 0}, {6, 0, 4, 0}, {0, 6, 0, 4}};
    // Builds a row with the ok corners, so each row below differs only in its formats, mode,
    // parameter and blend size.
    auto r_of = [&](const char* name, int df, int dp, int da, int sf, int sp, int mode, int p, int bs) {
        row r{name, df, dp, da, sf, sp, mode, p, bs, {ok[0], ok[1], ok[2]}};
        return r;
    };
    // Format 2 is the one-channel format also used for blend images. The rows cover mismatched or
    // unsupported formats, a blend image smaller than the source, modes 5, 9 and 12, and modes 1
    // to 3 at parameter 0, in paletted and solid variants.
    const row rows[] = {
        r_of("formats differ", 1, 0, 0, 0, 0, 0, 255, 0),
        r_of("paletted destination", 1, 1, 0, 1, 0, 0, 255, 0),
        r_of("alpha destination", 1, 0, 1, 1, 0, 0, 255, 0),
        r_of("alpha destination, solid", 1, 0, 1, -1, 0, 0, 255, 0),
        r_of("one-channel destination, solid", 2, 0, 0, -1, 0, 0, 255, 0),
        r_of("one-channel images", 2, 0, 0, 2, 0, 0, 255, 0),
        r_of("blend image smaller than the source", 1, 0, 0, 1, 0, 0, 255, 3),
        r_of("mode 5", 1, 0, 0, 1, 0, 5, 255, 0),
        r_of("mode 9", 0, 0, 0, -1, 0, 9, 255, 0),
        r_of("mode 12", 1, 0, 0, 1, 1, 12, 255, 0),
        r_of("mode 12, solid", 0, 0, 0, -1, 0, 12, 255, 0),
        r_of("mode 1 at 0", 1, 0, 0, 1, 0, 1, 0, 0),
        r_of("mode 2 at 0, solid", 0, 0, 0, -1, 0, 2, 0, 0),
        r_of("mode 3 at 0, paletted", 1, 0, 0, 1, 1, 3, 0, 0),
        r_of("mode 3 at 0, 16-bit paletted", 0, 0, 0, 0, 1, 3, 0, 0),
    };
    for (const row& r : rows) {
        // The destination is filled with random pixels, so any write made by a refused call would
        // show in the snapshot.
        image dst(8, 8, r.dst_format, r.dst_paletted, r.dst_alpha);
        dst.fill_random(random);
        // A solid row still builds a 32-bit source, which the call never receives.
        const int sf = r.src_format < 0 ? 1 : r.src_format;
        image src(4, 4, sf, r.src_paletted);
        src.fill_random(random);
        // A blend image is built for every row, 1 x 1 when the row has none, but is passed only
        // when blend_size is above 0. A size of 3 is smaller than the 4 x 4 source.
        image blend_img(r.blend_size > 0 ? r.blend_size : 1, r.blend_size > 0 ? r.blend_size : 1, 2);
        blend(r.mode, r.p);
        const auto before = dst.snapshot();
        // Both flag values are tried, so the refusal must hold with and without the transparency
        // flag.
        for (int flag : {0, 1})
            DrawMemImgTriangle(paint(&dst, r.blend_size > 0 ? &blend_img : nullptr), r.src_format < 0 ? nullptr : &src,
                               r.t, flag, 0xFFFFFFFF);
        EXPECT_EQ(dst.snapshot(), before) << r.name;
    }
    // Three calls each lack one piece: no destination, no corners, and a zeroed source describing
    // no image. Each must return with nothing drawn.
    image dst(8, 8, 1), src(4, 4, 1);
    blend(0, 255);
    DrawMemImgTriangle(paint(nullptr), &src, ok, 0, 0);
    DrawMemImgTriangle(paint(&dst), &src, nullptr, 0, 0);
    MEMIMG invalid{};
    DrawMemImgTriangle(paint(&dst), &invalid, ok, 0, 0);
    // The new 8 x 8 32-bit image is 256 bytes of 0, four per pixel, and must still be so after the
    // three calls.
    EXPECT_EQ(dst.snapshot(), std::vector<unsigned char>(8 * 8 * 4, 0));
    // a source of another format than the destination, a solid fill ignores
    // the flag and the blend image
    image small_blend(1, 1, 2);
    // Blend mode 0 at 255 from above makes the solid fill a copy. Pixel (0, 0) takes exactly
    // 0x00ABCDEF, with flag 1 and the 1 x 1 blend image having no effect.
    DrawMemImgTriangle(paint(&dst, &small_blend), nullptr, ok, 1, 0x00ABCDEF);
    EXPECT_EQ(dst.get(0, 0), 0x00ABCDEFu);
}

// Each drawn pixel's texel, the source pixels numbered x + 16 y + 1.
std::string texels(const image& img)
{
    std::string out;
    for (int y = 0; y < img.m.height; ++y) {
        if (y > 0) out += '|';
        for (int x = 0; x < img.m.width; ++x) {
            const std::uint32_t v = img.get(x, y);
            // Pixel values are x + 16 y + 1, so v - 1 gives back x + 16 y. For texel (2, 1), v =
            // 19, (v - 1) % 16 = 2 and (v - 1) / 16 = 1, shown as " 21". 0 marks an undrawn pixel,
            // since every texel is at least 1.
            out += v == 0 ? std::string(" ..") : " " + std::to_string((v - 1) % 16) + std::to_string((v - 1) / 16);
        }
    }
    return out;
}

TEST_F(Triangle, TexelsComeFromTheAffineMapping)
{
    // An 8 x 8 32-bit source whose pixel (x, y) holds x + 16 y + 1, the numbering that texels()
    // undoes.
    image src(8, 8, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) src.set(x, y, static_cast<std::uint32_t>(x + 16 * y + 1));
    struct row {
        const char* name;
        std::vector<MEMIMG_VERTEX> corners;  // one or two triangles
        const char* want;                    // 5 x 4 pixels, "xy" of each texel
    };
    const row rows[] = {
        // u and v steps of 1.0, anchored at the first corner; u = 8 at column
        // 8 would be outside
        {"identity",
         {{0, 0, 0, 0}, {8, 0, 8, 0}, {0, 8, 0, 8}},
         " 00 10 20 30 40| 01 11 21 31 41| 02 12 22 32 42| 03 13 23 33 43"},
        // the graph's quadrangle: the texels at u = w and v = h are outside
        {"quadrangle of a 3 x 2 picture",
         {{0, 0, 0, 0}, {3, 0, 3, 0}, {0, 2, 0, 2}, {3, 0, 3, 0}, {0, 2, 0, 2}, {3, 2, 3, 2}},
         " 00 10 20 .. ..| 01 11 21 .. ..| .. .. .. .. ..| .. .. .. .. .."},
        {"mirrored",
         {{0, 0, 4, 0}, {4, 0, 0, 0}, {0, 4, 4, 4}},
         " 40 30 20 10 00| 41 31 21 11 ..| 42 32 22 .. ..| 43 33 .. .. .."},
        // texel positions below 0 are outside: no wrapping
        {"shifted left",
         {{0, 0, -2, 0}, {8, 0, 6, 0}, {0, 8, -2, 8}},
         " .. .. 00 10 20| .. .. 01 11 21| .. .. 02 12 22| .. .. 03 13 23"},
        {"twice the size",
         {{0, 0, 0, 0}, {8, 0, 4, 0}, {0, 8, 0, 4}},
         " 00 00 10 10 20| 00 00 10 10 20| 01 01 11 11 21| 01 01 11 11 21"},
        {"past the source",
         {{0, 0, 7, 0}, {8, 0, 15, 0}, {0, 8, 7, 8}},
         " 70 .. .. .. ..| 71 .. .. .. ..| 72 .. .. .. ..| 73 .. .. .. .."},
    };
    // In 'twice the size' u runs from 0 to 4 over 8 columns, a step of 0.5: columns 0 and 1 read u
    // = 0, columns 2 and 3 read u = 1, and column 4 reads u = 2. In 'past the source' u = 7 + x,
    // so only column 0 stays below 8. In 'mirrored' u = 4 - x.
    for (const row& r : rows) {
        image dst(5, 4, 1);
        // the quadrangle's picture is a 3 x 2 view of the source
        MEMIMG view{};
        // The view covers columns 0 to 2 and rows 0 to 1 of src, so its texels keep their numbers.
        // A texel at u = 3 or v = 2 lies outside the view, though inside src.
        MakeSubMemImg(&view, &src.m, 0, 0, 3, 2);
        // Only the quadrangle row has six corners; the other rows read src itself.
        MEMIMG* from = r.corners.size() == 6 ? &view : &src.m;
        // Each group of three corners is one triangle, passed as a pointer to its first corner.
        for (std::size_t i = 0; i + 3 <= r.corners.size(); i += 3)
            DrawMemImgTriangle(paint(&dst), from, &r.corners[i], 0, 0);
        // The view is made once per row and released after that row's draws.
        ReleaseMemImg(&view);
        EXPECT_EQ(texels(dst), r.want) << r.name;
    }
    // a span that starts left of the draw area takes the texel of its first
    // drawn column
    image dst(5, 4, 1);
    // Columns 2 to 4 and rows 1 to 3 are drawn. With the identity mapping pixel (x, y) shows texel
    // xy, so row 1 shows 21 first, not the 01 at column 0 where its span begins.
    state().area = {2, 1, 5, 4};
    const MEMIMG_VERTEX t[3] = {{0, 0, 0, 0}, {8, 0, 8, 0}, {0, 8, 0, 8}};
    DrawMemImgTriangle(paint(&dst), &src, t, 0, 0);
    EXPECT_EQ(texels(dst), " .. .. .. .. ..| .. .. 21 31 41| .. .. 22 32 42| .. .. 23 33 43");
}

// The triangle's rule for one pixel by the independent model: the blit's
// general arithmetic, with the alpha applied in mode 0 without modifiers and
// alpha-0 texels drawn by the modes that do not skip them.
bool model(blend_case c, std::uint32_t* out)
{
    // Draw bright is on when any of its three channels is below 255; 0xFFFFFF means off.
    const bool bright_on = (c.bright & 0xFFFFFF) != 0xFFFFFF;
    // Mode 1 at 255 is handled as mode 0, which the literal rows and PalettedSources also rely on.
    const int mode = c.mode == 1 && c.p == 255 ? 0 : c.mode;
    // Both switches are cleared for every case, whatever the caller set, so reference_blend takes
    // the general arithmetic.
    c.plain = false;
    c.mmx = false;
    // Only mode 0 over an alpha source, with no blend image, no draw bright and no flag, takes the
    // direct alpha blend below. Every other case goes to reference_blend.
    if (mode == 0 && c.alpha && !c.blend_image && !bright_on && !c.transparency) {
        // Channel shifts are 0, 8 and 16 for 32-bit pixels, 8 bits each. For 16-bit pixels they
        // are 0, 5 and 11, with widths 5, 6 and 5.
        const int s32[3] = {0, 8, 16}, s16[3] = {0, 5, 11}, w16[3] = {5, 6, 5};
        // A 32-bit result keeps the destination's byte 3; a 16-bit one has nothing above bit 15.
        std::uint32_t r = c.bits == 32 ? c.d & 0xFF000000u : 0;
        for (int i = 0; i < 3; ++i) {
            const int sh = c.bits == 32 ? s32[i] : s16[i], top = c.bits == 32 ? 255 : (1 << w16[i]) - 1;
            const int s = static_cast<int>(c.s >> sh) & top, d = static_cast<int>(c.d >> sh) & top;
            // Each channel becomes d + (s - d) a / 256, rounded down. C++ division truncates
            // toward 0, so 1 is taken off when the remainder is negative: with s - d = -1 and a =
            // 128, -128 / 256 is 0 with remainder -128, giving d - 1. With s = 255, d = 0 and a =
            // 128 the result is 127, 0x7F.
            const int v = d + (s - d) * c.a / 256 - ((s - d) * c.a % 256 < 0 ? 1 : 0);
            r |= static_cast<std::uint32_t>(v) << sh;
        }
        *out = r;
        return true;
    }
    // With the flag on and an alpha-0 texel, modes 4 and 11, and mode 10 at 32 bits, still draw.
    // Here transparency is cleared so reference_blend draws the texel; in the other modes the flag
    // stays and the texel is skipped.
    if (c.alpha && c.transparency && c.a == 0 && (mode == 4 || mode == 11 || (mode == 10 && c.bits == 32)))
        c.transparency = false;
    // The result tells the caller whether the pixel is written; false leaves the destination's old
    // value.
    return reference_blend(c, out);
}

// One source family: format 1 for 32-bit or 0 for 16-bit pixels, and whether the source is
// paletted or carries an alpha byte. The table holds each format plain, with alpha, and paletted.
struct family {
    const char* name;
    int format, paletted, alpha;
};
const family families[] = {
    {"32-bit", 1, 0, 0}, {"32-bit alpha", 1, 0, 1}, {"32-bit paletted", 1, 1, 0},
    {"16-bit", 0, 0, 0}, {"16-bit alpha", 0, 0, 1}, {"16-bit paletted", 0, 1, 0},
};

// Every family, mode and modifier over random pixels: each covered pixel
// against the model, and the specialised loops against the generic path.
TEST_F(Triangle, EveryFamilyMatchesTheModelAndTheGenericPath)
{
    std::mt19937 random(9103);
    // Fills the fixture's weight table, which the check below indexes by the blend image's byte to
    // get a pixel's weight.
    BuildBlendImageWeightTable(weight_table(), 40, 180);
    // Identity mapping over the 8 x 8 source: pixel (x, y) reads texel (x, y). Row y covers
    // columns 0 to 8 - y, so the covered pixels are those with x + y at most 8.
    const MEMIMG_VERTEX t[3] = {{0, 0, 0, 0}, {8, 0, 8, 0}, {0, 8, 0, 8}};
    for (const family& f : families)
        for (int mode : {0, 1, 2, 3, 4, 10, 11})
            for (int axes = 0; axes < 8; ++axes)
                for (int trial = 0; trial < 3; ++trial) {
                    // The three low bits of axes switch the blend image, the draw bright and the
                    // transparency flag, so the eight values try each combination.
                    const bool with_blend = (axes & 1) != 0, bright_on = (axes & 2) != 0, flag = (axes & 4) != 0;
                    // The first trial takes an edge value of p; the other two take any byte.
                    const int special[] = {255, 128, 1, 254};
                    int p = trial == 0 ? special[random() % 4] : static_cast<int>(random() % 256);
                    // Modes 1 to 3 at 0 are refused calls (see RefusedCallsLeaveTheDestination),
                    // so 0 becomes 1 there.
                    if (mode >= 1 && mode <= 3 && p == 0) p = 1;
                    const std::uint32_t bright = bright_on ? static_cast<std::uint32_t>(random()) & 0xFFFFFF : 0xFFFFFF;
                    const int bits = f.format == 1 ? 32 : 16;
                    // bl is a one-channel blend image of the source's size. dst has the source's
                    // format but is never paletted and has no alpha.
                    image src(8, 8, f.format, f.paletted, f.alpha), bl(8, 8, 2), dst(8, 8, f.format);
                    src.fill_random(random);
                    bl.fill_random(random);
                    dst.fill_random(random);
                    // the transparent colour is one of the texels; alpha 0 and 255 are common
                    const std::uint32_t key =
                        f.paletted ? *src.at(3, 2) : src.get(3, 2) & (bits == 32 || f.alpha ? 0xFFFFFFFF : 0xFFFF);
                    // The key is one of the texels: the palette index at (3, 2), or that pixel's
                    // value cut to 16 bits for plain 16-bit sources. A 16-bit alpha pixel keeps
                    // its alpha in bits 16 to 23, so its key keeps those bits too.
                    src.m.base->transparent = key;
                    // Where (x + y) % 3 is 0 the alpha becomes 0, and where it is 1 it becomes
                    // 255; every third diagonal keeps its random alpha. The alpha is byte 3 of a
                    // 32-bit pixel and byte 2 of a 16-bit one.
                    if (f.alpha)
                        for (int y = 0; y < 8; ++y)
                            for (int x = 0; x < 8; ++x)
                                if ((x + y) % 3 != 2) src.at(x, y)[bits == 32 ? 3 : 2] = (x + y) % 3 == 0 ? 0 : 255;
                    // A second pixel carries the key index, so a paletted source has at least two
                    // texels that the flag skips.
                    if (f.paletted) *src.at(5, 1) = static_cast<unsigned char>(key);
                    state().blend_mode = mode;
                    state().blend_param = p;
                    state().draw_bright = bright;
                    // before and old hold the pixels from before the draw. Each pixel's expected
                    // value starts from old and is replaced only by the model.
                    const auto before = dst.snapshot();
                    image old(8, 8, f.format);
                    old.restore(before);
                    DrawMemImgTriangle(paint(&dst, with_blend ? &bl : nullptr), &src, t, flag, 0);
                    const std::string what = std::string(f.name) + " mode " + std::to_string(mode) + " p " +
                                             std::to_string(p) + " axes " + std::to_string(axes);
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x) {
                            // An uncovered or skipped pixel keeps its old value.
                            std::uint32_t want = old.get(x, y);
                            if (x + y <= 8) {
                                blend_case c{};
                                c.mode = mode;
                                c.bits = bits;
                                c.blend_image = with_blend;
                                c.alpha = f.alpha != 0;
                                c.transparency = flag;
                                c.p = p;
                                c.bright = bright;
                                c.transparent = key;
                                // Under the identity mapping the blend image shares the source's
                                // coordinates, so the pixel's weight comes from the blend byte at
                                // (x, y).
                                c.w = weight_table()[*bl.at(x, y)];
                                c.d = want;
                                // A paletted texel is expanded through its palette entry of bits /
                                // 8 bytes. The key is compared with the index, not the colour, so
                                // transparency is resolved here: mode -1 marks the pixel as
                                // skipped before the model is asked.
                                if (f.paletted) {
                                    const unsigned index = *src.at(x, y);
                                    const auto* palette = static_cast<const unsigned char*>(src.m.base->palette);
                                    std::memcpy(&c.s, palette + index * (bits / 8), static_cast<std::size_t>(bits / 8));
                                    if (bits == 16) c.s &= 0xFFFF;
                                    c.transparency = false;
                                    if (flag && index == key) c.mode = -1;  // skipped
                                } else {
                                    c.s = src.get(x, y);
                                    // The alpha comes from its own byte, and a 16-bit colour is
                                    // cut to its 16 bits so the alpha is not read as colour.
                                    if (f.alpha) {
                                        c.a = src.at(x, y)[bits == 32 ? 3 : 2];
                                        if (bits == 16) c.s &= 0xFFFF;
                                    }
                                }
                                std::uint32_t got;
                                // A negative mode skips the model and keeps the old pixel.
                                if (c.mode >= 0 && model(c, &got)) want = got;
                            }
                            ASSERT_EQ(dst.get(x, y), want) << what << " at " << x << "," << y;
                        }
                    // the generic path, byte for byte
                    const auto drawn = dst.snapshot();
                    dst.restore(before);
                    media::soft::force_generic_loops(1);
                    DrawMemImgTriangle(paint(&dst, with_blend ? &bl : nullptr), &src, t, flag, 0);
                    // The generic loops are switched off again before the assert, so a failure
                    // does not leave them forced on.
                    media::soft::force_generic_loops(0);
                    ASSERT_EQ(dst.snapshot(), drawn) << what << " (generic path)";
                }
}

// A picture drawn at its own size reads each row's texels as one run: the
// run's ends, where the texels leave the source on either side or below,
// match the generic path's per-pixel tests.
TEST_F(Triangle, UnitStepRunsEndAtTheSourceEdges)
{
    std::mt19937 random(4711);
    // u from -3 to 11 and v from 2 to 11 over an 8 x 8 source; the second
    // triangle starts far left, where u wraps round before reaching it
    const MEMIMG_VERTEX shifted[3] = {{0, 0, -3, 2}, {14, 0, 11, 2}, {0, 9, -3, 11}};
    // In shifted, u and v both step by 1 a pixel: u = x - 3 and v = y + 2. Columns 0 to 2 lie left
    // of the source, columns from 11 right of it, and from row 6 v is 8 or more, below it.
    // far_left also steps by 1 (16 units over 16 columns) from u = -16390.
    const MEMIMG_VERTEX far_left[3] = {{0, 0, -16390, 0}, {16, 0, -16374, 0}, {0, 8, -16390, 8}};
    for (const family& f : families)
        for (int mode : {0, 1, 2})
            for (int flag = 0; flag < 2; ++flag)
                for (const MEMIMG_VERTEX* t : {shifted, far_left}) {
                    const int bits = f.format == 1 ? 32 : 16;
                    // The 16 x 12 destination holds both triangles whole.
                    image src(8, 8, f.format, f.paletted, f.alpha), dst(16, 12, f.format);
                    src.fill_random(random);
                    dst.fill_random(random);
                    src.m.base->transparent =
                        f.paletted ? *src.at(3, 2) : src.get(3, 2) & (bits == 32 || f.alpha ? 0xFFFFFFFF : 0xFFFF);
                    state().blend_mode = mode;
                    // A parameter of 200 keeps mode 1 a blend rather than the copy it becomes at
                    // 255.
                    state().blend_param = 200;
                    const auto before = dst.snapshot();
                    DrawMemImgTriangle(paint(&dst), &src, t, flag, 0);
                    const auto drawn = dst.snapshot();
                    dst.restore(before);
                    media::soft::force_generic_loops(1);
                    DrawMemImgTriangle(paint(&dst), &src, t, flag, 0);
                    media::soft::force_generic_loops(0);
                    ASSERT_EQ(dst.snapshot(), drawn)
                        << f.name << " mode " << mode << " flag " << flag << (t == shifted ? " shifted" : " far left");
                    // Each case must draw something, far_left included, so the comparison never
                    // passes on two empty draws.
                    ASSERT_NE(drawn, before) << f.name << " mode " << mode;
                }
}

// Long spans of turned and stretched pictures in every family, mode and
// modifier, against the generic path byte for byte: spans whose ends leave
// the source on any side, and steps of just over an eighth of the 32-bit
// range, with which u wraps round into the source every eighth pixel.
TEST_F(Triangle, TurnedSpansMatchTheGenericPath)
{
    std::mt19937 random(9105);
    BuildBlendImageWeightTable(weight_table(), 40, 180);
    int draws = 0, changed = 0;
    // The first two shapes map the 37 x 29 source turned and stretched, with u and v reaching past
    // every side of it. The third keeps v inside the source's rows and makes u grow by 2049 a
    // column (2049 x 40 over 40 columns).
    const MEMIMG_VERTEX shapes[][3] = {
        {{2, 3, -5, -4}, {60, 10, 40, 6}, {9, 45, -2, 33}},
        {{61, 1, 39, 0}, {0, 20, -3, 14}, {40, 47, 20, 31}},
        {{0, 0, 0, 0}, {40, 0, 2049 * 40, 0}, {0, 30, 0, 29}},
    };
    for (const family& f : families)
        for (int mode : {0, 1, 2, 3, 4, 10, 11})
            for (int axes = 0; axes < 8; ++axes)
                for (const auto& t : shapes) {
                    const bool with_blend = (axes & 1) != 0, bright_on = (axes & 2) != 0, flag = (axes & 4) != 0;
                    // Only four values of p are drawn from; 200 keeps mode 1 apart from mode 0.
                    const int special[] = {255, 128, 1, 200};
                    const int p = special[random() % 4];
                    const int bits = f.format == 1 ? 32 : 16;
                    // The 64 x 48 destination holds all three shapes, whose corners reach x 61 and
                    // y 47.
                    image src(37, 29, f.format, f.paletted, f.alpha), bl(37, 29, 2), dst(64, 48, f.format);
                    src.fill_random(random);
                    bl.fill_random(random);
                    dst.fill_random(random);
                    src.m.base->transparent =
                        f.paletted ? *src.at(3, 2) : src.get(3, 2) & (bits == 32 || f.alpha ? 0xFFFFFFFF : 0xFFFF);
                    if (f.alpha)
                        for (int y = 0; y < 29; ++y)
                            for (int x = 0; x < 37; ++x)
                                if ((x + y) % 3 != 2) src.at(x, y)[bits == 32 ? 3 : 2] = (x + y) % 3 == 0 ? 0 : 255;
                    blend(mode, p);
                    state().draw_bright = bright_on ? static_cast<std::uint32_t>(random()) & 0xFFFFFF : 0xFFFFFF;
                    const auto before = dst.snapshot();
                    DrawMemImgTriangle(paint(&dst, with_blend ? &bl : nullptr), &src, t, flag, 0);
                    const auto drawn = dst.snapshot();
                    // changed counts the draws that altered the image. With 6 families, 7 modes, 8
                    // axes values and 3 shapes there are 1008 draws, and more than 907 of them
                    // must change it.
                    changed += drawn != before ? 1 : 0;
                    ++draws;
                    dst.restore(before);
                    media::soft::force_generic_loops(1);
                    DrawMemImgTriangle(paint(&dst, with_blend ? &bl : nullptr), &src, t, flag, 0);
                    media::soft::force_generic_loops(0);
                    // t refers to an element of shapes, so &t - shapes is its index, 0 to 2.
                    ASSERT_EQ(dst.snapshot(), drawn)
                        << f.name << " mode " << mode << " p " << p << " axes " << axes << " shape " << (&t - shapes);
                }
    EXPECT_GT(changed, draws * 9 / 10);
}

// A picture drawn into itself, shifted or turned: each texel is read after
// the pixels drawn before it on its row, as the generic path reads it, so
// the loops that read runs in place or gather them first step aside.
TEST_F(Triangle, APictureDrawnIntoItselfReadsTexelsAfterTheWritesBeforeThem)
{
    std::mt19937 random(9106);
    // shifted maps column x to u = x - 1 on the same row, so each pixel reads the texel one column
    // to its left, a pixel of the same span. A loop that fetched a run of texels before writing
    // would see old pixels where the generic path sees new ones.
    const MEMIMG_VERTEX shifted[3] = {{1, 0, 0, 0}, {33, 0, 32, 0}, {1, 20, 0, 20}};
    // turned reads along slanted lines through the same image, crossing pixels of rows the draw
    // also writes.
    const MEMIMG_VERTEX turned[3] = {{3, 0, 0, 2}, {39, 6, 30, 0}, {0, 23, 4, 22}};
    for (int format : {0, 1})
        for (int mode : {0, 1, 2, 3, 4})
            for (const MEMIMG_VERTEX* t : {shifted, turned}) {
                image im(40, 24, format);
                im.fill_random(random);
                // At 128, mode 1 stays a blend rather than a copy.
                blend(mode, 128);
                const auto before = im.snapshot();
                // The image is both the destination and the source of the draw.
                DrawMemImgTriangle(paint(&im), &im, t, 0, 0);
                const auto drawn = im.snapshot();
                im.restore(before);
                media::soft::force_generic_loops(1);
                DrawMemImgTriangle(paint(&im), &im, t, 0, 0);
                media::soft::force_generic_loops(0);
                ASSERT_EQ(im.snapshot(), drawn)
                    << format << " mode " << mode << (t == shifted ? " shifted" : " turned");
            }
}

TEST_F(Triangle, SolidFillsMatchTheModelAndTheGenericPath)
{
    std::mt19937 random(9102);
    // Over the 9 x 9 image, row y covers columns 0 to 8 - y for y up to 7. Row 8 is the bottom row
    // and is not drawn, so (0, 8) keeps its old value although x + y is 8.
    const MEMIMG_VERTEX t[3] = {{0, 0, 0, 0}, {8, 0, 0, 0}, {0, 8, 0, 0}};
    for (int bits : {16, 32})
        for (int mode : {0, 1, 2, 3, 4, 10, 11})
            for (int trial = 0; trial < 20; ++trial) {
                int p = static_cast<int>(random() % 256);
                if (mode >= 1 && mode <= 3 && p == 0) p = 1;
                // Even trials take a random draw bright; odd ones take 0xFFFFFF, which is off.
                const std::uint32_t bright = trial % 2 ? 0xFFFFFF : static_cast<std::uint32_t>(random()) & 0xFFFFFF;
                const std::uint32_t mask = bits == 32 ? 0xFFFFFFFF : 0xFFFF;
                // The colour is cut to the destination's width, so a 16-bit colour has nothing
                // above bit 15.
                const std::uint32_t colour = static_cast<std::uint32_t>(random()) & mask;
                image dst(9, 9, bits == 32 ? 1 : 0);
                dst.fill_random(random);
                const auto before = dst.snapshot();
                image old(9, 9, bits == 32 ? 1 : 0);
                old.restore(before);
                blend(mode, p);
                state().draw_bright = bright;
                DrawMemImgTriangle(paint(&dst), nullptr, t, 0, colour);
                // draw bright through the products table: / 255 rounded down
                std::uint32_t prepared = bits == 32 ? colour & 0xFF000000u : 0;
                const int sh[3] = {0, bits == 32 ? 8 : 5, bits == 32 ? 16 : 11};
                const int top[3] = {bits == 32 ? 255 : 31, bits == 32 ? 255 : 63, bits == 32 ? 255 : 31};
                // Bright byte i scales the channel at sh[i]. For a 16-bit white under bright
                // 0x808080, red is 31 x 128 / 255 = 15, green 63 x 128 / 255 = 31 and blue 15,
                // which is 0x7BEF as in the literal rows.
                for (int i = 0; i < 3; ++i) {
                    const std::uint32_t v =
                        (colour >> sh[i] & static_cast<std::uint32_t>(top[i])) * (bright >> (8 * i) & 0xFF) / 255;
                    prepared |= v << sh[i];
                }
                // Mode 1 at 255 is mode 0, the same rule as in model().
                const int m = mode == 1 && p == 255 ? 0 : mode;
                for (int y = 0; y < 9; ++y)
                    for (int x = 0; x < 9; ++x) {
                        const std::uint32_t d = old.get(x, y);
                        // prepared already carries the draw bright, so reference_solid is given
                        // 0xFFFFFF in that place, the value meaning off.
                        const std::uint32_t want =
                            x + y <= 8 && y < 8 ? reference_solid({m, bits, p, 0xFFFFFF, d, prepared}) : d;
                        ASSERT_EQ(dst.get(x, y), want)
                            << bits << " mode " << mode << " p " << p << " at " << x << "," << y;
                    }
                const auto drawn = dst.snapshot();
                dst.restore(before);
                media::soft::force_generic_loops(1);
                DrawMemImgTriangle(paint(&dst), nullptr, t, 0, colour);
                media::soft::force_generic_loops(0);
                ASSERT_EQ(dst.snapshot(), drawn) << bits << " mode " << mode << " (generic path)";
            }
}

// Long solid spans starting at every alignment, in every mode, against the
// generic path byte for byte.
TEST_F(Triangle, LongSolidSpansMatchTheGenericPath)
{
    std::mt19937 random(9107);
    // The corners (0, 0), (75, 9) and (3, 58) give slanted left and right edges, so from row to
    // row the spans start and end at changing columns of the 80 x 60 image.
    const MEMIMG_VERTEX t[3] = {{0, 0, 0, 0}, {75, 9, 0, 0}, {3, 58, 0, 0}};
    for (int bits : {16, 32})
        for (int mode : {0, 1, 2, 3, 4, 10, 11})
            for (int trial = 0; trial < 2; ++trial) {
                image dst(80, 60, bits == 32 ? 1 : 0);
                dst.fill_random(random);
                // Trial 0 draws at 255 with draw bright off, and trial 1 at a random 1 to 254 with
                // a random draw bright, so modes 1 to 3 never meet the refused 0.
                blend(mode, trial == 0 ? 255 : 1 + static_cast<int>(random() % 254));
                state().draw_bright = trial == 0 ? 0xFFFFFF : static_cast<std::uint32_t>(random()) & 0xFFFFFF;
                // The whole 32-bit colour is used even for 16 bits, so whatever the solid path
                // does with bits above 15 must agree between the two paths.
                const std::uint32_t colour = static_cast<std::uint32_t>(random());
                const auto before = dst.snapshot();
                DrawMemImgTriangle(paint(&dst), nullptr, t, 0, colour);
                const auto drawn = dst.snapshot();
                // Every mode must change some pixel, so the comparison is never between two empty
                // draws.
                ASSERT_NE(drawn, before);
                dst.restore(before);
                media::soft::force_generic_loops(1);
                DrawMemImgTriangle(paint(&dst), nullptr, t, 0, colour);
                media::soft::force_generic_loops(0);
                ASSERT_EQ(dst.snapshot(), drawn) << bits << " mode " << mode << " trial " << trial;
            }
}

// Known results of single pixels: the triangle (0, 0), (2, 0), (0, 2) of a
// 1 x 1 source covers pixel (0, 0) with its texel.
TEST_F(Triangle, LiteralPixels)
{
    // The fields are, in order: the format and alpha, the mode and parameter, the draw bright, the
    // flag, the source's transparent key, the texel, the destination's old pixel and the expected
    // result. Rows that omit the weight draw without a blend image.
    struct row {
        const char* name;
        int format, alpha, mode, p;
        std::uint32_t bright;
        int flag;
        std::uint32_t transparent, s, d, want;
        int weight = -1;  // the blend image's weight at the texel; -1: no blend image
    };
    // Red 5, green 9 and blue 7 in the 5-6-5 layout, red in the top bits.
    const std::uint32_t rgb16_5_9_7 = 5u << 11 | 9u << 5 | 7u;
    // Worked example, 'draw bright blue 128': bright byte 0 is 0x80, so texel blue 200 becomes 200
    // x 128 / 255 = 100, while green 100 and red 50 stay. Adding 100 in each channel gives blue
    // 200, green 200 and red 150, which is 0x0096C8C8. In '16-bit mode 1 at 255, weight 128', (31
    // x 128) >> 8 = 15 and (63 x 128) >> 8 = 31 give 0x7BEF.
    const row rows[] = {
        {"32-bit mode 10 at 255 is no exact inverse", 1, 0, 10, 255, 0xFFFFFF, 0, 0, 0, 0, 0x00FEFEFE},
        // alpha 255, blend weight 255: the weight of 255 is no exact 1
        {"32-bit alpha mode 10, weight 255, black over black", 1, 1, 10, 255, 0xFFFFFF, 0, 0, 0xFF000000, 0, 0x00FCFCFC,
         255},
        {"32-bit alpha mode 10, weight 255, white over white", 1, 1, 10, 255, 0xFFFFFF, 0, 0, 0xFFFFFFFF, 0x00FFFFFF,
         0x00020202, 255},
        {"32-bit mode 2, draw bright blue 128", 1, 0, 2, 255, 0xFFFF80, 0, 0, 0x003264C8, 0x00646464, 0x0096C8C8},
        // the packed add and subtract, channels (blue, green, red) from byte 0
        {"32-bit add: blue saturates, green takes the carry", 1, 0, 2, 255, 0xFFFFFF, 0, 0, 0x0000000A, 0x000A0AFA,
         0x000A0BFF},
        {"32-bit add: green and red add on their upper bits", 1, 0, 2, 255, 0xFFFFFF, 0, 0, 0x00010101, 0x00010101,
         0x00010102},
        {"32-bit subtract: blue saturates at 0", 1, 0, 3, 255, 0xFFFFFF, 0, 0, 0x0000000A, 0x000A0A05, 0x000B0A00},
        {"32-bit subtract of nothing", 1, 0, 3, 255, 0xFFFFFF, 0, 0, 0, 0x000A0A05, 0x000B0B05},
        {"32-bit subtract of itself", 1, 0, 3, 255, 0xFFFFFF, 0, 0, 0x00030303, 0x00030303, 0x00010100},
        // blend weight 0 in each mode
        {"32-bit weight 0, mode 0", 1, 0, 0, 255, 0xFFFFFF, 0, 0, 0x00ABCDEF, 0x11785634, 0x11785634, 0},
        {"32-bit weight 0, mode 1", 1, 0, 1, 128, 0xFFFFFF, 0, 0, 0x00ABCDEF, 0x11785634, 0x11785634, 0},
        {"32-bit weight 0, mode 10", 1, 0, 10, 255, 0xFFFFFF, 0, 0, 0x00ABCDEF, 0x11785634, 0x11785634, 0},
        {"32-bit weight 0, mode 11", 1, 0, 11, 255, 0xFFFFFF, 0, 0, 0x00ABCDEF, 0x11785634, 0x11785634, 0},
        {"32-bit weight 0, mode 2 clears byte 3", 1, 0, 2, 255, 0xFFFFFF, 0, 0, 0x00ABCDEF, 0x11785634, 0x00785634, 0},
        {"32-bit weight 0, mode 3", 1, 0, 3, 255, 0xFFFFFF, 0, 0, 0x00ABCDEF, 0x11785634, 0x00795734, 0},
        {"32-bit weight 0, mode 4 blackens", 1, 0, 4, 255, 0xFFFFFF, 0, 0, 0x00ABCDEF, 0x11785634, 0x11000000, 0},
        {"16-bit weight 0, mode 0", 0, 0, 0, 255, 0xFFFFFF, 0, 0, 0xFFFF, rgb16_5_9_7, rgb16_5_9_7, 0},
        {"16-bit weight 0, mode 1", 0, 0, 1, 128, 0xFFFFFF, 0, 0, 0xFFFF, rgb16_5_9_7, rgb16_5_9_7, 0},
        {"16-bit weight 0, mode 10", 0, 0, 10, 255, 0xFFFFFF, 0, 0, 0xFFFF, rgb16_5_9_7, rgb16_5_9_7, 0},
        {"16-bit weight 0, mode 11", 0, 0, 11, 255, 0xFFFFFF, 0, 0, 0xFFFF, rgb16_5_9_7, rgb16_5_9_7, 0},
        {"16-bit weight 0, mode 2", 0, 0, 2, 255, 0xFFFFFF, 0, 0, 0xFFFF, rgb16_5_9_7, rgb16_5_9_7, 0},
        {"16-bit weight 0, mode 3", 0, 0, 3, 255, 0xFFFFFF, 0, 0, 0xFFFF, rgb16_5_9_7, 5u << 11 | 8u << 5 | 7u, 0},
        {"16-bit weight 0, mode 4", 0, 0, 4, 255, 0xFFFFFF, 0, 0, 0xFFFF, rgb16_5_9_7, 0, 0},
        {"16-bit mode 1 at 255, weight 128, white over black", 0, 0, 1, 255, 0xFFFFFF, 0, 0, 0xFFFF, 0, 0x7BEF, 128},
        {"16-bit mode 10, weight 255", 0, 0, 10, 255, 0xFFFFFF, 0, 0, 2 << 11 | 17 << 5 | 20, 21 << 11 | 30 << 5 | 13,
         28u << 11 | 45u << 5 | 11u, 255},
        {"16-bit mode 2, weight 200, bright green 100: the bright first", 0, 0, 2, 255, 0xFF64FF, 0, 0, 63u << 5, 0,
         18u << 5, 200},
        {"16-bit add saturates red and blue", 0, 0, 2, 255, 0xFFFFFF, 0, 0, 4 << 11 | 1 << 5 | 1,
         30 << 11 | 10 << 5 | 31, 31u << 11 | 11u << 5 | 31u},
        {"16-bit add of ones", 0, 0, 2, 255, 0xFFFFFF, 0, 0, 1 << 11 | 1 << 5 | 1, 1 << 11 | 1 << 5 | 1,
         1u << 11 | 1u << 5 | 2u},
        {"16-bit subtract saturates blue", 0, 0, 3, 255, 0xFFFFFF, 0, 0, 4 << 11 | 8 << 5 | 9, 10 << 11 | 20 << 5 | 5,
         7u << 11 | 12u << 5 | 0u},
        {"16-bit subtract of itself", 0, 0, 3, 255, 0xFFFFFF, 0, 0, 3 << 11 | 3 << 5 | 3, 3 << 11 | 3 << 5 | 3,
         1u << 11 | 0u << 5 | 0u},
        {"32-bit copy stores byte 3", 1, 0, 0, 255, 0xFFFFFF, 0, 0, 0xAB123456, 0, 0xAB123456},
        {"32-bit copy with draw bright keeps byte 3", 1, 0, 0, 255, 0xFEFFFF, 0, 0, 0xAB123456, 0x77000000, 0x77113456},
        {"32-bit key compares byte 3", 1, 0, 0, 255, 0xFFFFFF, 1, 0x00123456, 0x01123456, 0, 0x01123456},
        {"32-bit key", 1, 0, 0, 255, 0xFFFFFF, 1, 0x00123456, 0x00123456, 0x42, 0x42},
        {"32-bit alpha, flag, a = 255 stores the word", 1, 1, 0, 255, 0xFFFFFF, 1, 0, 0xFF102030, 0, 0xFF102030},
        {"32-bit alpha, no flag: the alpha applies", 1, 1, 0, 255, 0xFFFFFF, 0, 0, 0x80FFFFFF, 0, 0x007F7F7F},
        {"32-bit alpha mode 4, flag, a = 0 darkens", 1, 1, 4, 255, 0xFFFFFF, 1, 0, 0x00FFFFFF, 0x11FFFFFF, 0x11000000},
        {"32-bit alpha mode 11, flag, a = 0 is drawn", 1, 1, 11, 255, 0xFFFFFF, 1, 0, 0x00FFFFFF, 0x11FFFFFF,
         0x11FFFFFF},
        {"32-bit alpha mode 1, flag, a = 0 skipped", 1, 1, 1, 128, 0xFFFFFF, 1, 0, 0x00FFFFFF, 0x11000000, 0x11000000},
        {"32-bit add saturates red into byte 3", 1, 0, 2, 255, 0xFFFFFF, 0, 0, 0x000A0000, 0x00FA0000, 0x01FF0000},
        {"16-bit alpha, no flag, a = 255 is still a blend", 0, 1, 0, 255, 0xFFFFFF, 0, 0, 0x00FFFFFF, 0, 0xF7DE},
        {"16-bit alpha, flag, a = 255 copies", 0, 1, 0, 255, 0xFFFFFF, 1, 0, 0x00FFFFFF, 0, 0xFFFF},
        {"16-bit alpha, flag, a = 0 skipped", 0, 1, 0, 255, 0xFFFFFF, 1, 0, 0x0000FFFF, 0x1234, 0x1234},
        {"16-bit alpha mode 10, flag, a = 0 skipped", 0, 1, 10, 255, 0xFFFFFF, 1, 0, 0x0000FFFF, 0x1234, 0x1234},
        {"16-bit alpha mode 4, a = 0 blackens", 0, 1, 4, 255, 0xFFFFFF, 1, 0, 0x0000FFFF, 0xFFFF, 0},
        {"16-bit key of more than 16 bits matches nothing", 0, 0, 0, 255, 0xFFFFFF, 1, 0x10000 | 0x1234, 0x1234, 0,
         0x1234},
        {"16-bit key", 0, 0, 0, 255, 0xFFFFFF, 1, 0x1234, 0x1234, 0x4321, 0x4321},
        {"16-bit draw bright 128 on white", 0, 0, 0, 255, 0x808080, 0, 0, 0xFFFF, 0, 0x7BEF},
        {"16-bit mode 10 at 255 writes the inverse", 0, 0, 10, 255, 0xFFFFFF, 0, 0, 2 << 11 | 17 << 5 | 20, 0x1234,
         29u << 11 | 46u << 5 | 11u},
        {"16-bit mode 11 at 255 writes the product", 0, 0, 11, 255, 0xFFFFFF, 0, 0, 0xFFFF, 21 << 11 | 30 << 5 | 13,
         20u << 11 | 29u << 5 | 12u},
        {"16-bit alpha mode 2, bright green 100: the alpha first", 0, 1, 2, 255, 0xFF64FF, 0, 0, 200u << 16 | 63u << 5,
         0, 19u << 5},
        {"16-bit alpha mode 11, green with five more bits", 0, 1, 11, 255, 0xFFFFFF, 0, 0, 255u << 16 | 3u << 5,
         63u << 5, 3u << 5},
        {"16-bit alpha mode 11, same with draw bright", 0, 1, 11, 255, 0xFFFFFE, 0, 0, 255u << 16 | 3u << 5, 63u << 5,
         2u << 5},
        {"16-bit subtract of nothing", 0, 0, 3, 255, 0xFFFFFF, 0, 0, 0, 5 << 11 | 9 << 5 | 7, 5u << 11 | 8u << 5 | 7u},
        // green keeps five more fraction bits only without draw bright
        {"16-bit alpha mode 11 at 150, alpha 200", 0, 1, 11, 150, 0xFFFFFF, 0, 0, 200u << 16 | 15u << 5, 45u << 5,
         29u << 5},
        {"16-bit alpha mode 11 at 150, alpha 200, draw bright", 0, 1, 11, 150, 0xFFFFFE, 0, 0, 200u << 16 | 15u << 5,
         45u << 5, 28u << 5},
        {"16-bit alpha mode 2 at 128, weight 100, alpha 200", 0, 1, 2, 128, 0xFFFFFF, 0, 0, 200u << 16 | 0xFFFF,
         1 << 11 | 2 << 5 | 3, 5u << 11 | 11u << 5 | 7u, 100},
        {"16-bit mode 10 at 128", 0, 0, 10, 128, 0xFFFFFF, 0, 0, 2 << 11 | 17 << 5 | 20, 21 << 11 | 30 << 5 | 13,
         25u << 11 | 38u << 5 | 12u},
    };
    // Pixel (0, 0), the only pixel of the 1 x 1 destination, reads texel (0, 0) at a step of 1.
    const MEMIMG_VERTEX t[3] = {{0, 0, 0, 0}, {2, 0, 2, 0}, {0, 2, 0, 2}};
    // This is the blend image's single byte; rows that give a weight write it into this entry of
    // the weight table.
    constexpr unsigned char weight_byte = 0x40;
    for (const row& r : rows) {
        // The source's sixth argument is its transparent key, which the flag rows compare with.
        image src(1, 1, r.format, 0, r.alpha, r.transparent), dst(1, 1, r.format), bl(1, 1, 2);
        src.set(0, 0, r.s);
        dst.set(0, 0, r.d);
        *bl.at(0, 0) = weight_byte;
        // The entry stays for later rows, which either pass no blend image or set the entry again.
        if (r.weight >= 0) weight_table()[weight_byte] = static_cast<std::uint8_t>(r.weight);
        blend(r.mode, r.p);
        state().draw_bright = r.bright;
        DrawMemImgTriangle(paint(&dst, r.weight >= 0 ? &bl : nullptr), &src, t, r.flag, 0);
        EXPECT_EQ(dst.get(0, 0), r.want) << r.name;
    }
}

TEST_F(Triangle, PalettedSources)
{
    // At a unit step, pixel x of the 2 x 1 destination reads index x.
    const MEMIMG_VERTEX t[3] = {{0, 0, 0, 0}, {4, 0, 4, 0}, {0, 4, 0, 4}};
    for (int format : {0, 1}) {
        const int bytes = format == 1 ? 4 : 2;
        // The key is 7. Pixel 0 holds index 7 and pixel 1 index 9, and both palette entries are
        // the same white.
        image src(2, 1, format, 1, 0, 7), dst(2, 1, format);
        *src.at(0, 0) = 7;
        *src.at(1, 0) = 9;
        auto* palette = static_cast<unsigned char*>(src.m.base->palette);
        // The 32-bit white carries 0xAA in byte 3, so the copy of the whole entry can be seen.
        const std::uint32_t white = format == 1 ? 0xAAFFFFFF : 0xFFFF;
        std::memcpy(palette + 7 * bytes, &white, static_cast<std::size_t>(bytes));
        std::memcpy(palette + 9 * bytes, &white, static_cast<std::size_t>(bytes));
        // the index is compared, not the colour
        DrawMemImgTriangle(paint(&dst), &src, t, 1, 0);
        // With the flag, index 7 matches the key and pixel 0 stays 0, while index 9, of the same
        // colour, is drawn.
        EXPECT_EQ(dst.get(0, 0), 0u) << format;
        EXPECT_EQ(dst.get(1, 0), white) << format << ": the copy stores the whole entry";
        DrawMemImgTriangle(paint(&dst), &src, t, 0, 0);
        EXPECT_EQ(dst.get(0, 0), white) << format;
        // a key above 255 matches no index
        src.m.base->transparent = 0x107;
        // The low byte of 0x107 is 7, yet pixel 0, cleared first so the draw shows, is drawn.
        dst.set(0, 0, 0);
        DrawMemImgTriangle(paint(&dst), &src, t, 1, 0);
        EXPECT_EQ(dst.get(0, 0), white) << format;
        // mode 4: white still darkens the 16-bit pixel
        dst.set(0, 0, format == 1 ? 0x00FFFFFF : 0xFFFF);
        // Mode 4 at 17 takes one off each channel of this white: 0x00FEFEFE at 32 bits, and 0xF7DE
        // at 16 bits, which is 30, 62 and 30 in 5-6-5.
        blend(4, 17);
        DrawMemImgTriangle(paint(&dst), &src, t, 0, 0);
        EXPECT_EQ(dst.get(0, 0), format == 1 ? 0x00FEFEFEu : 0xF7DEu) << format;
        // Copying is restored for the next format, since the blend settings carry over within the
        // test.
        blend(0, 255);
    }
    // 32-bit, with a blend image of weight 128: mode 2 at 200 adds (e x w x
    // p) >> 16 a channel, red saturating into byte 3; mode 1 at 255 is mode
    // 0, (d x 256 + (e - d) x w) >> 8, byte 3 kept
    {
        // The entry is written at the start of the palette, the entry this source's single texel
        // reads.
        image src(1, 1, 1, 1), dst(1, 1, 1), bl(1, 1, 2);
        const std::uint32_t entry = 0x773264C8;  // blue 200, green 100, red 50
        std::memcpy(src.m.base->palette, &entry, 4);
        *bl.at(0, 0) = 0x40;
        weight_table()[0x40] = 128;
        const struct {
            int mode, p;
            std::uint32_t want;
        } rows[] = {{2, 200, 0x01FF3B58}, {1, 255, 0x11963C69}};
        // Worked values for blue: mode 2 at 200 adds (200 x 128 x 200) >> 16 = 78 to 10, giving 88
        // (0x58). Mode 1 at 255 gives (10 x 256 + 190 x 128) >> 8 = 105 (0x69).
        for (const auto& r : rows) {
            dst.set(0, 0, 0x11FA140A);  // blue 10, green 20, red 250
            blend(r.mode, r.p);
            DrawMemImgTriangle(paint(&dst, &bl), &src, t, 0, 0);
            EXPECT_EQ(dst.get(0, 0), r.want) << "mode " << r.mode;
        }
    }
    // 16-bit mode 1 at 128 through the differences table
    image src(1, 1, 0, 1), dst(1, 1, 0);
    const std::uint32_t green = 63 << 5;
    std::memcpy(src.m.base->palette, &green, 2);
    dst.set(0, 0, 31u << 11);
    blend(1, 128);
    // Red goes from 31 to 16 and green from 0 to 31 of 63, about halfway at 128.
    DrawMemImgTriangle(paint(&dst), &src, t, 0, 0);
    EXPECT_EQ(dst.get(0, 0), 16u << 11 | 31u << 5);
}

TEST_F(Triangle, SolidDrawBrightGoesThroughTheProductsTable)
{
    const MEMIMG_VERTEX t[3] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}};
    struct row {
        const char* name;
        int format;
        std::uint32_t bright, colour, want;
    };
    // 255 x 128 / 255 = 128, with byte 3 0xEE kept. A bright of 0xFF0000 keeps only byte 2's
    // channel, which is red at bits 16 to 23 in 32 bits and bits 11 to 15 in 16 bits.
    const row rows[] = {
        {"bright 128 on 255 gives 128", 1, 0x808080, 0xEEFFFFFF, 0xEE808080},
        {"only red kept", 1, 0xFF0000, 0x00123456, 0x00120000},
        {"16-bit only red kept", 0, 0xFF0000, 0xFFFF, 0xF800},
        {"16-bit bright 128", 0, 0x808080, 0xFFFF, 0x7BEF},
    };
    for (const row& r : rows) {
        image dst(1, 1, r.format);
        // Only the draw bright is set here; the blend settings are whatever the fixture starts
        // with.
        state().draw_bright = r.bright;
        DrawMemImgTriangle(paint(&dst), nullptr, t, 0, r.colour);
        EXPECT_EQ(dst.get(0, 0), r.want) << r.name;
    }
}

}  // namespace
