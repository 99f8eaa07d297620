// Lines: visited pixels as lists, the five clipping steps, far-out ends
// against guard pixels, outlines under blending, destinations, and every loop
// against the generic path.
#include "media/softrender/line.hpp"

#include "draw_fixture.hpp"
#include "reference_solid.hpp"

#include <climits>
#include <utility>

namespace {

using namespace softrender_test;
using cells = std::vector<std::pair<int, int>>;

class Line : public Draw {};

// The pixels a line visits, as (x, y) sorted by row then column, found by
// adding 1 under mode 2 so that a pixel visited twice would show 2.
cells visited(int x1, int y1, int x2, int y2, RECT area, int w = 16, int h = 16, std::vector<int>* counts = nullptr)
{
    image img(w, h, 1);
    paint_state().area = area;
    // Mode 2 at parameter 255 adds the colour to the destination, and only the low byte is read
    // back below, so each write of colour 1 raises a pixel by one and a pixel written twice reads
    // 2.
    paint_state().blend_mode = 2;
    paint_state().blend_param = 255;
    DrawMemImgLine(paint(&img), x1, y1, x2, y2, 1);
    cells out;
    // The scan runs row by row, which gives the sorted order the expected lists use, and it keeps
    // counts in step with the cells.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (const std::uint32_t v = img.get(x, y) & 0xFF) {
                out.emplace_back(x, y);
                if (counts) counts->push_back(static_cast<int>(v));
            }
    return out;
}

// The rows fix the pixel rule: the first end point is drawn and the last is not. A horizontal line
// therefore covers 2 to 6 forwards but 3 to 7 backwards, a one-pixel line draws only its start,
// and equal points draw nothing.
TEST_F(Line, VisitedPixels)
{
    struct row {
        const char* name;
        int x1, y1, x2, y2;
        cells want;
    };
    const RECT all{0, 0, 16, 16};
    // In the shallow case 0,0 to 4,2 the row steps down at x 2, halfway along, not at x 1; the
    // steep case mirrors this, with the column stepping at y 2.
    const row rows[] = {
        {"shallow, minor axis late", 0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {"horizontal", 2, 5, 7, 5, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}}},
        {"horizontal reversed", 7, 5, 2, 5, {{3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}}},
        {"one pixel", 0, 0, 1, 0, {{0, 0}}},
        {"equal points", 4, 4, 4, 4, {}},
        {"diagonal", 1, 1, 5, 5, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {"diagonal up-left", 5, 5, 1, 1, {{2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        {"steep", 0, 0, 2, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
    };
    for (const row& r : rows) {
        std::vector<int> counts;
        EXPECT_EQ(visited(r.x1, r.y1, r.x2, r.y2, all, 16, 16, &counts), r.want) << r.name;
        // Every count must be 1, which shows that no pixel was visited twice.
        for (int c : counts) EXPECT_EQ(c, 1) << r.name;
    }
}

// A clipped line keeps the pixels the whole line would have visited. From -4,1 to 8,7 it is on row
// 3 for x 0 and 1 and on row 6 for x 6 and 7, just as if it were drawn from x -4, and its end 8,7
// is left out as usual.
TEST_F(Line, ClippingInFiveSteps)
{
    EXPECT_EQ(visited(-4, 1, 8, 7, {0, 0, 16, 16}),
              (cells{{0, 3}, {1, 3}, {2, 4}, {3, 4}, {4, 5}, {5, 5}, {6, 6}, {7, 6}}));
    // The area's right and bottom edges are exclusive, so only rows 2 to 9 remain of a steep line
    // that crosses it from top to bottom.
    EXPECT_EQ(visited(3, -5, 9, 20, {2, 2, 12, 10}),
              (cells{{4, 2}, {4, 3}, {4, 4}, {4, 5}, {5, 6}, {5, 7}, {5, 8}, {5, 9}}));
    // Both ends lie beyond the left and top edges, and the line is expected to leave only pixel
    // 0,0.
    EXPECT_EQ(visited(-10, 5, 5, -10, {0, 0, 16, 16}), (cells{{0, 0}}));
    EXPECT_TRUE(visited(20, 0, 30, 10, {0, 0, 16, 16}).empty()) << "box right of the area";
    EXPECT_TRUE(visited(0, -9, 10, -1, {0, 0, 16, 16}).empty()) << "box above the area";
    // With left and right both 3 the area is empty.
    EXPECT_TRUE(visited(0, 0, 5, 5, {3, 3, 3, 9}).empty()) << "an empty draw area";
}

// Each of the 1296 combinations of the six coordinates, including values near both ends of int and
// a million outside, must leave the border around the area {2, 2, 10, 8} at zero. The plain fill
// in mode 0 with colour 0xFFFF would show any stray write.
TEST_F(Line, FarEndsTouchOnlyTheDrawArea)
{
    const int far[] = {INT_MIN + 1, INT_MAX, -1000000, 1000000, 4, -3};
    image img(12, 10, 0);
    state().area = {2, 2, 10, 8};
    blend(0, 255);
    for (int x1 : far)
        for (int y1 : far)
            for (int x2 : far)
                for (int y2 : far) {
                    // All ten rows are cleared at the base pitch before each line, so a write from
                    // one line cannot be blamed on the next.
                    std::memset(img.at(0, 0), 0, static_cast<std::size_t>(img.m.base->pitch) * 10);
                    DrawMemImgLine(paint(&img), x1, y1, x2, y2, 0xFFFF);
                    for (int y = 0; y < 10; ++y)
                        for (int x = 0; x < 12; ++x)
                            if (x < 2 || x >= 10 || y < 2 || y >= 8) {
                                // ASSERT stops the test at the first stray pixel instead of
                                // reporting every pixel of every failing line.
                                ASSERT_EQ(img.get(x, y), 0u) << x1 << "," << y1 << " to " << x2 << "," << y2;
                            }
                }
}

// The four lines run around the inclusive box 1,1 to 4,3, and each one ends where the next starts.
// Because end points are excluded, every corner is drawn exactly once; the additive mode would
// show 2 on a corner drawn twice.
TEST_F(Line, OutlineRecordsDrawEachBorderPixelOnce)
{
    const std::int32_t x1 = 1, y1 = 1, x2 = 5, y2 = 4;
    // The sixth field of each record is tried at 0 and at 17, and it must not change the outline.
    for (std::int32_t sixth : {0, 17}) {
        const MEMIMG_LINE lines[4] = {{x1, y1, x2 - 1, y1, 1, sixth},
                                      {x2 - 1, y1, x2 - 1, y2 - 1, 1, sixth},
                                      {x2 - 1, y2 - 1, x1, y2 - 1, 1, sixth},
                                      {x1, y2 - 1, x1, y1, 1, sixth}};
        image img(8, 8, 1);
        blend(2, 255);
        DrawMemImgLines(paint(&img), lines, 4);
        int border = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool on = x >= 1 && x <= 4 && y >= 1 && y <= 3 && (x == 1 || x == 4 || y == 1 || y == 3);
                border += on;
                EXPECT_EQ(img.get(x, y), on ? 1u : 0u) << x << "," << y << " sixth " << sixth;
            }
        // The perimeter of a 4 by 3 box is 2 * 4 + 2 * 3 - 4 = 10 pixels.
        EXPECT_EQ(border, 10);
        const auto before = img.snapshot();
        // A count of zero, a negative count or a null list must draw nothing.
        DrawMemImgLines(paint(&img), lines, 0);
        DrawMemImgLines(paint(&img), lines, -1);
        DrawMemImgLines(paint(&img), nullptr, 4);
        EXPECT_EQ(img.snapshot(), before);
    }
}

TEST_F(Line, Destinations)
{
    std::mt19937 random(8202);
    // paletted and one-channel destinations are left unchanged
    for (auto [format, paletted] : {std::pair{1, 1}, {0, 1}, {2, 0}, {3, 0}}) {
        image img(6, 6, format, paletted);
        img.fill_random(random);
        const auto before = img.snapshot();
        // The random fill means any write would show, so the check needs no knowledge of the
        // colour.
        DrawMemImgLine(paint(&img), 0, 0, 5, 3, 0x1234);
        EXPECT_EQ(img.snapshot(), before) << format << " " << paletted;
    }
    // 16-bit alpha: the 5:6:5 word in the low 16 bits, bytes 2 and 3 kept
    image a16(4, 1, 0, 0, 1);
    // Format 0 with alpha stores 32 bits per pixel. The 0xCDAB in the upper half must survive a
    // mode 1 blend at 100, while the low word must equal reference_solid's result for red 25,
    // green 5 and blue 31.
    a16.set(0, 0, 0xCDAB1234);
    blend(1, 100);
    DrawMemImgLine(paint(&a16), 0, 0, 1, 0, 25 << 11 | 5 << 5 | 31);
    const std::uint32_t want16 = reference_solid({1, 16, 100, 0xFFFFFF, 0x1234, 25 << 11 | 5 << 5 | 31});
    EXPECT_EQ(a16.get(0, 0), 0xCDAB0000u | want16);
    // 32-bit alpha: byte 3 overwritten by the plain fill and modes 2 and 3, kept by the others
    struct row {
        int mode;
        std::uint32_t want_fourth;
    };
    // Mode 0 writes the colour's top byte 0x12 into byte 3, modes 2 and 3 leave 0 there, and modes
    // 1 and 4 keep the destination's 0x9A. The whole pixel is also checked against
    // reference_solid.
    for (row r : {row{0, 0x12}, row{2, 0x00}, row{3, 0x00}, row{1, 0x9A}, row{4, 0x9A}}) {
        image a32(2, 1, 1, 0, 1);
        a32.set(0, 0, 0x9A405060);
        blend(r.mode, 200);
        DrawMemImgLine(paint(&a32), 0, 0, 1, 0, 0x12102030);
        EXPECT_EQ(a32.get(0, 0) >> 24, r.want_fourth) << "mode " << r.mode;
        EXPECT_EQ(a32.get(0, 0), reference_solid({r.mode, 32, 200, 0xFFFFFF, 0x9A405060, 0x12102030})) << r.mode;
    }
    // modes without arithmetic and the zero-parameter shortcuts draw nothing
    for (auto [mode, p] : {std::pair{5, 100}, {9, 100}, {12, 100}, {1, 0}, {2, 0}, {3, 0}}) {
        image img(6, 6, 1);
        blend(mode, p);
        DrawMemImgLine(paint(&img), 0, 0, 5, 5, 0xFFFFFF);
        EXPECT_EQ(img.snapshot(), std::vector<unsigned char>(6 * 6 * 4, 0)) << mode << " " << p;
    }
}

// For each depth and mode, 60 random lines are each drawn twice from the same starting pixels,
// once with generic loops forced and once without. The two results must match byte for byte.
TEST_F(Line, LoopsMatchTheGenericPath)
{
    std::mt19937 random(3202);
    for (int bits : {16, 32})
        for (int mode : {0, 1, 2, 3, 4, 10, 11})
            for (int trial = 0; trial < 60; ++trial) {
                // Every fourth trial gives the image an alpha flag.
                image img(21, 13, bits == 32 ? 1 : 0, 0, trial % 4 == 0);
                img.fill_random(random);
                const auto before = img.snapshot();
                // The ends range over x -5 to 25 and y -4 to 16, so many lines start or end
                // outside the 21 by 13 image and the area {1, 2, 20, 11}.
                const int x1 = static_cast<int>(random() % 31) - 5, y1 = static_cast<int>(random() % 21) - 4;
                const int x2 = static_cast<int>(random() % 31) - 5, y2 = static_cast<int>(random() % 21) - 4;
                // The parameter stays in 1 to 255, which avoids the zero-parameter case that draws
                // nothing.
                blend(mode, 1 + static_cast<int>(random() % 255));
                state().area = {1, 2, 20, 11};
                // Odd trials leave brightness at white, which turns it off; even trials use a
                // random brightness.
                state().draw_bright = trial % 2 ? 0xFFFFFF : static_cast<std::uint32_t>(random()) & 0xFFFFFF;
                const std::uint32_t colour = static_cast<std::uint32_t>(random());
                media::soft::force_generic_loops(1);
                DrawMemImgLine(paint(&img), x1, y1, x2, y2, colour);
                const auto generic = img.snapshot();
                // Restoring the snapshot gives the second draw the same starting pixels as the
                // first.
                img.restore(before);
                // Forcing is switched off before the second draw, so the compared pass runs
                // without the generic loops.
                media::soft::force_generic_loops(0);
                DrawMemImgLine(paint(&img), x1, y1, x2, y2, colour);
                ASSERT_EQ(img.snapshot(), generic)
                    << "bits " << bits << " mode " << mode << " " << x1 << "," << y1 << " to " << x2 << "," << y2;
            }
}

}  // namespace
