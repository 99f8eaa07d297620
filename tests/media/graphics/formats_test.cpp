// The memory-side formats of the texture-format slots and the slot an image
// asks for.
#include <cstdint>
#include <string>

#include "fixture.hpp"
#include "media/graphics/formats.hpp"

namespace {

using TextureFormats = graphics_test::fixture;

// Slots 0 to 13 must each give a record with the expected bits, bytes, masks and kind, any other
// index must give null, and repeated lookups of one slot must return the same pointer.
TEST_F(TextureFormats, EverySlotHasItsMasks)
{
    // One row per slot: `bits` is the colour depth, `bytes` the memory size of one pixel, and
    // `kind` is compared against the record's kind field.
    struct slot_case {
        int slot;
        int bits, bytes;
        std::uint32_t red, green, blue, alpha;
        std::uint32_t kind;
    };
    // Slots 6 to 10 are the only rows with 0 pixel bytes and a non-zero kind (1 to 5). Every other
    // slot has kind 0.
    const slot_case cases[] = {
        {0, 16, 2, 0xF800, 0x07E0, 0x001F, 0, 0},           {1, 32, 4, 0xFF0000, 0xFF00, 0xFF, 0, 0},
        {2, 16, 2, 0x0F00, 0x00F0, 0x000F, 0xF000, 0},      {3, 32, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0},
        {4, 16, 2, 0x7C00, 0x03E0, 0x001F, 0x8000, 0},      {5, 32, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0},
        {6, 4, 0, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 1},  {7, 8, 0, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 2},
        {8, 8, 0, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 3},  {9, 8, 0, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 4},
        {10, 8, 0, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 5}, {11, 16, 2, 0xF800, 0x07E0, 0x001F, 0, 0},
        {12, 32, 4, 0xFF0000, 0xFF00, 0xFF, 0, 0},          {13, 32, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0},
    };
    for (const slot_case& c : cases) {
        SCOPED_TRACE(c.slot);
        const PIXFMT* f = GetTextureImageFormat(c.slot);
        // ASSERT ends the whole test, not just this row, so the dereferences below never touch a
        // null record.
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->color_bits, c.bits);
        EXPECT_EQ(f->pixel_bytes, c.bytes);
        EXPECT_EQ(f->red_mask, c.red);
        EXPECT_EQ(f->green_mask, c.green);
        EXPECT_EQ(f->blue_mask, c.blue);
        EXPECT_EQ(f->alpha_mask, c.alpha);
        EXPECT_EQ(f->kind, c.kind);
    }
    // Only 0 to 13 are valid: the first index past the table, negatives and large values all give
    // null. The streamed index labels the failing value.
    for (const int outside : {14, 15, 16, -1, 1000}) EXPECT_EQ(GetTextureImageFormat(outside), nullptr) << outside;
    // built once: the same record every time
    EXPECT_EQ(GetTextureImageFormat(3), GetTextureImageFormat(3));
}

// ClassifyGraphFormat gives a slot index and ChooseTextureImageFormat the record of that slot, so
// both are checked against the same `want`.
TEST_F(TextureFormats, RequestsClassifyAndChooseTheSameSlot)
{
    struct request_case {
        const char* name;
        GRAPHFORMAT request;  // alpha, draw-able, compressed, transparent, depth
        int want;
    };
    // Traced from the rows: a compressed value of 1, 3 or 5 picks slot 5 plus that value whatever
    // else is set (3 gives 8). Other compressed values (6, 255) fall through to the uncompressed
    // rules. Alpha wins over a transparent colour, depth 24 goes to the 32-bit slot, and draw-able
    // with either alpha or transparency gives 13.
    const request_case cases[] = {
        {"plain 16", {0, 0, 0, 0, 16}, 0},
        {"plain 32", {0, 0, 0, 0, 32}, 1},
        {"plain 24 takes the higher", {0, 0, 0, 0, 24}, 1},
        {"alpha 16", {1, 0, 0, 0, 16}, 2},
        {"alpha 32", {1, 0, 0, 0, 32}, 3},
        {"alpha before transparent colour", {1, 0, 0, 1, 16}, 2},
        {"transparent 16", {0, 0, 0, 1, 16}, 4},
        {"transparent 32", {0, 0, 0, 1, 32}, 5},
        {"draw-able 16", {0, 1, 0, 0, 16}, 11},
        {"draw-able 32", {0, 1, 0, 0, 32}, 12},
        {"draw-able with alpha", {1, 1, 0, 0, 16}, 13},
        {"draw-able with transparent colour", {0, 1, 0, 1, 32}, 13},
        {"DXT1", {0, 0, 1, 0, 32}, 6},
        {"DXT3 whatever else is set", {1, 1, 3, 1, 16}, 8},
        {"DXT5", {0, 1, 5, 0, 16}, 10},
        {"unknown compressed kind is plain", {0, 0, 6, 0, 16}, 0},
        {"unknown compressed kind, draw-able", {0, 1, 255, 0, 32}, 12},
    };
    for (const request_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClassifyGraphFormat(&c.request), c.want);
        EXPECT_EQ(ChooseTextureImageFormat(&c.request), GetTextureImageFormat(c.want));
    }
    // A null request gives -1 from classify and null from choose, matching an out-of-range slot.
    EXPECT_EQ(ClassifyGraphFormat(nullptr), -1);
    EXPECT_EQ(ChooseTextureImageFormat(nullptr), nullptr);
}

// GetTextureFormatFor maps four flags straight to a slot record, following the same alpha-first,
// depth and draw-able choices as a request.
TEST_F(TextureFormats, FlagsPickTheFontCacheFormat)
{
    struct flags_case {
        int alpha, transparent, bits32, drawable;
        int want;
    };
    // As a trace, the last row {7, -1, 2, 0} reads as alpha, transparent and 32-bit; alpha wins,
    // which gives slot 3, the same as {1, 0, 1, 0}.
    const flags_case cases[] = {
        {1, 0, 0, 0, 2},  // an anti-aliased font's cache
        {0, 1, 0, 0, 4},  // the others
        {0, 0, 0, 0, 0}, {0, 0, 1, 0, 1},  {1, 0, 1, 0, 3},
        {0, 1, 1, 0, 5}, {0, 0, 1, 1, 12}, {7, -1, 2, 0, 3},  // any non-zero value is a set flag
    };
    // On failure the four flags are streamed with no separator, for example 1010 for alpha plus
    // 32-bit.
    for (const flags_case& c : cases)
        EXPECT_EQ(GetTextureFormatFor(c.alpha, c.transparent, c.bits32, c.drawable), GetTextureImageFormat(c.want))
            << c.alpha << c.transparent << c.bits32 << c.drawable;
}

}  // namespace
