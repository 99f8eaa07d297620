// Pixel formats and image buffers: builders, colour packing, single pixels,
// DXT blocks written by hand, half-scaling and copies.
#include "media/pixels/pixfmt.hpp"

#include "fixture.hpp"

#include <climits>

namespace {

using pixels_test::fixture;
using pixels_test::masks_format;

// Each case here runs between the fixture's resets and ends with its leak check, so every buffer a
// case creates or decodes must be released before the case returns.
class PixelFormat : public fixture {};

TEST_F(PixelFormat, BuildersFillTheTable)
{
    // Each mask gives a width and a shift: 0xF800 is 5 bits at 11, 0x7E0 is 6 bits at 5, 0x1F is 5
    // bits at 0; all 16 bits are used, so nothing is left for the unused mask.
    PIXFMT f = masks_format(16, 0xF800, 0x7E0, 0x1F, 0);
    EXPECT_EQ(f.pixel_bytes, 2);
    EXPECT_EQ((std::vector<int>{f.red_width, f.green_width, f.blue_width, f.alpha_width}),
              (std::vector<int>{5, 6, 5, 0}));
    EXPECT_EQ((std::vector<int>{f.red_shift, f.green_shift, f.blue_shift, f.alpha_shift}),
              (std::vector<int>{11, 5, 0, 0}));
    EXPECT_EQ(f.unused_mask, 0u);

    // With no alpha mask, the 32-bit format's top byte is left over and is recorded as the unused
    // field: mask 0xFF000000, shift 24, width 8.
    f = masks_format(32, 0xFF0000, 0xFF00, 0xFF, 0);
    EXPECT_EQ(f.unused_mask, 0xFF000000u);
    EXPECT_EQ(f.unused_shift, 24);
    EXPECT_EQ(f.unused_width, 8);

    // One row per fixed builder: the depth, bytes per pixel, alpha mask and unused field it must
    // leave. Every builder shares the same 8-bit red, green and blue layout checked below.
    const struct {
        void (*build)(PIXFMT*);
        int depth, bytes;
        std::uint32_t alpha, unused;
        int unused_shift, unused_width;
    } rows[] = {
        {InitPaletteFormat, 8, 1, 0, 0xFF000000, 0, 0}, {InitGrayFormat, 8, 1, 0, 0xFF000000, 0, 0},
        {InitXRGB8Format, 32, 4, 0, 0xFF000000, 24, 8}, {InitARGB8Format, 32, 4, 0xFF000000, 0, 0, 0},
        {InitFullColorFormat, 24, 3, 0, 0, 0, 0},
    };
    for (const auto& row : rows) {
        PIXFMT g{};
        // Kind is set non-zero first so that the check that it ends at 0 proves each builder
        // resets it.
        g.kind = 3;
        row.build(&g);
        EXPECT_EQ(g.color_bits, row.depth);
        EXPECT_EQ(g.pixel_bytes, row.bytes);
        EXPECT_EQ(g.red_mask, 0xFF0000u);
        EXPECT_EQ(g.red_shift, 16);
        EXPECT_EQ(g.green_mask, 0xFF00u);
        EXPECT_EQ(g.blue_width, 8);
        EXPECT_EQ(g.alpha_mask, row.alpha);
        // The alpha shift is only expected to be 24 when the row has an alpha mask; otherwise it
        // stays 0.
        EXPECT_EQ(g.alpha_shift, row.alpha ? 24 : 0);
        EXPECT_EQ(g.unused_mask, row.unused);
        EXPECT_EQ(g.unused_shift, row.unused_shift);
        EXPECT_EQ(g.unused_width, row.unused_width);
        EXPECT_EQ(g.kind, 0u);
    }
    // The gray builder fills a ramp: entry i has red and blue equal to i and alpha 0, shown here
    // for entry 77.
    PIXFMT gray{};
    InitGrayFormat(&gray);
    EXPECT_EQ(gray.palette[77].red, 77);
    EXPECT_EQ(gray.palette[77].blue, 77);
    EXPECT_EQ(gray.palette[77].alpha, 0);

    // the unused mask from the widths; its shift and width stay
    PIXFMT x = masks_format(16, 0x7C00, 0x3E0, 0x1F, 0);
    // A 5-5-5 layout uses 15 bits, so the top bit 0x8000 is reported as unused.
    ASSERT_EQ(x.unused_mask, 0x8000u);
    x.alpha_mask = 0x8000;
    x.alpha_width = 1;
    // Once alpha claims bit 15, no bit is left over, so the mask drops to 0.
    RecomputeUnusedBits(&x);
    EXPECT_EQ(x.unused_mask, 0u);
    EXPECT_EQ(x.unused_shift, 15);
    x.alpha_mask = 0;
    x.alpha_width = 0;
    // Clearing the alpha again hands bit 15 back to the unused mask.
    RecomputeUnusedBits(&x);
    EXPECT_EQ(x.unused_mask, 0x8000u);
}

TEST_F(PixelFormat, PackAndUnpackColors)
{
    const PIXFMT rgb565 = masks_format(16, 0xF800, 0x7E0, 0x1F, 0);
    // White with full alpha fills all 16 bits; the alpha argument has no field to go into.
    EXPECT_EQ(PackColor(&rgb565, 255, 255, 255, 255), 0xFFFFu);
    EXPECT_EQ(PackColor(&rgb565, 255, 0, 0, 0), 0xF800u);
    const PIXFMT xrgb = masks_format(32, 0xFF0000, 0xFF00, 0xFF, 0);
    EXPECT_EQ(PackColor(&xrgb, 1, 2, 3, 4), 0xFF010203u);  // unused bits added, no alpha
    const PIXFMT argb4 = masks_format(16, 0xF00, 0xF0, 0xF, 0xF000);
    // Each 4-bit field here equals the high nibble of its input byte: alpha 0x70 gives 7, red 0xFF
    // gives F, green 0x80 gives 8 and blue 0x10 gives 1, which packs to 0x7F81.
    EXPECT_EQ(PackColor(&argb4, 0xFF, 0x80, 0x10, 0x70), 0x7F81u);
    // 10-bit channels scale v x 1023 / 255
    const PIXFMT a2r10 = masks_format(32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000);
    // Green 128 becomes 128 x 1023 / 255 = 513.5, kept as 513. Red 255 becomes the full 1023, and
    // alpha 255 fills the two-bit field 0xC0000000.
    EXPECT_EQ(PackColor(&a2r10, 255, 128, 0, 255), 0xC0000000u | 1023u << 20 | 513u << 10);

    PIXFMT palette{};
    InitPaletteFormat(&palette);
    // Palette initialisers run blue, green, red, alpha; the pixel test below reads {1, 2, 3, 44}
    // back as r 3, g 2, b 1. So entries 3 and 5 are red 30, green 20, blue 10.
    palette.palette[3] = {10, 20, 30, 0};
    palette.palette[5] = {10, 20, 30, 0};
    palette.palette[9] = {200, 200, 200, 0};
    for (int i = 10; i < 256; ++i) palette.palette[i] = {255, 255, 255, 0};
    // (31, 20, 10) is one step of red away from entries 3 and 5, so the nearest-colour search
    // picks an entry and keeps the lower index on a tie.
    EXPECT_EQ(PackColor(&palette, 31, 20, 10, 0), 3u);  // the first of two equal entries
    // Entry 9 (200, 200, 200) lies closer to (190, 190, 210) than the black entries or the white
    // entries from 10 upward.
    EXPECT_EQ(PackColor(&palette, 190, 190, 210, 0), 9u);
    EXPECT_EQ(PackColor(&palette, 0, 0, 0, 255), 0u);  // entries 0..2 are black, alpha ignored

    int r = -1, g = -1, b = -1, a = -1;
    // The 565 value holds red 31, green 16 and blue 16. Each channel is scaled by v x 255 / max
    // with truncation: 31 gives 255, green gives 64, and blue 16 x 255 / 31 = 131.6 gives 131.
    UnpackColor(&rgb565, 31u << 11 | 16u << 5 | 16u, &r, &g, &b, &a);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 16 * 255 / 63);
    EXPECT_EQ(b, 131);
    EXPECT_EQ(a, 0);
    // Only alpha is asked for; null pointers skip the other channels. The nibble 8 scales to 8 x
    // 255 / 15 = 136.
    UnpackColor(&argb4, 0x8000, nullptr, nullptr, nullptr, &a);
    EXPECT_EQ(a, 136);
    // a zero-width channel reads as 0 (luminance formats)
    const PIXFMT luminance = masks_format(8, 0, 0, 0xFF, 0);
    // The blue field is a full byte, so 0x80 comes back unchanged as 128.
    UnpackColor(&luminance, 0x80, &r, &g, &b, &a);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 128);
}

// A buffer owning a managed block of pitch x height bytes, zeroed.
IMGBUF make_buffer(const PIXFMT& format, int width, int height)
{
    // EXPECT rather than ASSERT: this helper returns a value, and a fatal assertion needs a void
    // function.
    IMGBUF b{};
    EXPECT_EQ(CreateImageBuffer(width, height, &format, &b), 0);
    // The whole pitch x height block is zeroed, row padding included, so reads start from zero and
    // guard bytes written later are the only non-zero neighbours.
    std::memset(b.pixels, 0, static_cast<std::size_t>(b.pitch) * height);
    return b;
}

unsigned char* at(const IMGBUF& b, int x, int y)
{
    // No bounds check: the caller keeps x and y inside the buffer, or inside the pitch for padding
    // bytes.
    return static_cast<unsigned char*>(b.pixels) + y * b.pitch + x * b.format.pixel_bytes;
}

std::uint32_t get_argb(const IMGBUF& b, int x, int y)
{
    const unsigned char* p = at(b, x, y);
    // Reads four little-endian bytes whatever the pixel size, so it is only meant for 32-bit
    // buffers. The top byte is widened before the shift by 24 so it does not land in a signed
    // int's sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

TEST_F(PixelFormat, SinglePixelsReadAndWriteInsideTheImageOnly)
{
    PIXFMT palette{};
    InitPaletteFormat(&palette);
    palette.palette[7] = {1, 2, 3, 44};
    IMGBUF p = make_buffer(palette, 3, 2);
    *at(p, 2, 1) = 7;
    int r, g, b, a;
    ASSERT_EQ(GetImagePixel(&p, 2, 1, &r, &g, &b, &a), 0);
    EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{3, 2, 1, 44}));
    // The points lie just outside each edge (x = width 3, y = height 2, -1 on both axes) plus an
    // extreme negative x. The getter and the setter must both refuse every one with -1.
    for (auto xy : {std::pair{-1, 0}, std::pair{3, 0}, std::pair{0, 2}, std::pair{0, -1}, std::pair{INT_MIN, 0}}) {
        EXPECT_EQ(GetImagePixel(&p, xy.first, xy.second, &r, &g, &b, &a), -1);
        EXPECT_EQ(SetImagePixel(&p, xy.first, xy.second, 1, 2, 3, 4), -1);
    }
    ReleaseImageBuffer(&p);
    // Releasing clears the pointer and the size, so a released buffer reads as empty.
    EXPECT_EQ(p.pixels, nullptr);
    EXPECT_EQ(p.width, 0);

    // SetImagePixel stores exactly the pixel's bytes: the guard bytes beside it stay
    const struct {
        PIXFMT format;
        std::vector<unsigned char> bytes;
    } rows[] = {
        {palette, {0x07}},
        {masks_format(16, 0xF800, 0x7E0, 0x1F, 0), {0x1F, 0x84}},  // (128, 128, 255): 0x841F
        {masks_format(24, 0xFF0000, 0xFF00, 0xFF, 0), {0xFF, 0x80, 0x80}},
        {masks_format(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), {0xFF, 0x80, 0x80, 0x40}},
    };
    for (const auto& row : rows) {
        IMGBUF buffer = make_buffer(row.format, 3, 1);
        // Only the first row is filled with 0xAA, since the buffer is one row high; pixels 0 and 2
        // must keep it after the write to pixel 1.
        std::memset(buffer.pixels, 0xAA, buffer.pitch);
        ASSERT_EQ(SetImagePixel(&buffer, 1, 0, 128, 128, 255, 0x40), 0);
        // The row's byte string is compared over exactly pixel_bytes bytes, so a write that spills
        // into the next pixel is caught by the guard checks below instead.
        const int n = row.format.pixel_bytes;
        const std::vector<unsigned char> written(at(buffer, 1, 0), at(buffer, 1, 0) + n);
        if (n == 1) {
            // nearest entry 7 of the palette above is (3, 2, 1); everything else is black
            EXPECT_EQ(written, std::vector<unsigned char>{7});
        } else {
            EXPECT_EQ(written, row.bytes) << n << " bytes";
        }
        EXPECT_EQ(*at(buffer, 0, 0), 0xAA);
        EXPECT_EQ(at(buffer, 2, 0)[0], 0xAA);
        ReleaseImageBuffer(&buffer);
    }
}

TEST_F(PixelFormat, PixelCodePutsEachChannelAtTheTopOfItsByte)
{
    IMGBUF b = make_buffer(masks_format(16, 0xF00, 0xF0, 0xF, 0xF000), 2, 1);
    // The buffer is little-endian, so byte 0 holds green (high nibble) and blue (low nibble), and
    // byte 1 holds alpha and red.
    at(b, 1, 0)[0] = 0x5A;  // green 5, blue 10
    at(b, 1, 0)[1] = 0xC3;  // alpha 12, red 3
    // Each 4-bit field is moved to the top of its byte, not scaled: alpha C becomes 0xC0, red 3
    // becomes 0x30, green 5 becomes 0x50 and blue A becomes 0xA0, in A-R-G-B order.
    EXPECT_EQ(GetImagePixelCode(&b, 1, 0), 0xC03050A0u);
    // x = 2 equals the width, so the code for an outside point is 0.
    EXPECT_EQ(GetImagePixelCode(&b, 2, 0), 0u);
    ReleaseImageBuffer(&b);

    b = make_buffer(masks_format(16, 0xF800, 0x7E0, 0x1F, 0), 1, 1);
    at(b, 0, 0)[0] = 0xFF;
    at(b, 0, 0)[1] = 0xFF;
    // All-ones 565 gives red 31 << 3 = 0xF8, green 63 << 2 = 0xFC and blue 0xF8.
    EXPECT_EQ(GetImagePixelCode(&b, 0, 0), 0x00F8FCF8u);  // no alpha channel: 0 in the top byte
    ReleaseImageBuffer(&b);
    EXPECT_EQ(GetImagePixelCode(&b, 0, 0), 0u);  // no pixels
}

// ---- DXT ----

void color_block(unsigned char* out, unsigned c0, unsigned c1, std::uint32_t indices)
{
    // The two 16-bit end colours are stored low byte first, then the 32-bit index word with two
    // bits per texel, texel 0 in the lowest bits.
    out[0] = c0 & 0xFF;
    out[1] = c0 >> 8;
    out[2] = c1 & 0xFF;
    out[3] = c1 >> 8;
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<unsigned char>(indices >> (8 * i));
}

// A DXT buffer 6 x 5 texels large, stored as 2 x 2 blocks whose right
// column and bottom row are partial: the block repeated copies times in a
// managed block (fewer than 4: the last blocks' bytes are missing).
IMGBUF dxt_buffer(unsigned kind, const std::vector<unsigned char>& block, int copies = 4)
{
    IMGBUF b{};
    // The decoded layout is 32-bit ARGB. Kind marks the data as compressed, and color_bits is set
    // to 4 for kind 1 and 8 for the other kinds.
    InitFormatFromMasks(&b.format, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    b.format.kind = kind;
    b.format.color_bits = kind == 1 ? 4 : 8;
    b.width = 6;
    b.height = 5;
    // A non-zero mipmap count checks that decoding leaves a single level.
    b.mipmaps = 3;
    // A 6 x 5 image needs 2 x 2 blocks of 4 x 4 texels, which is four copies by default. Kind 1
    // blocks are 8 bytes and the others 16, as set by the callers.
    b.pixels = ManagedAlloc(static_cast<int>(block.size()) * copies, "test", 0);
    for (int i = 0; i < copies; ++i)
        std::memcpy(static_cast<unsigned char*>(b.pixels) + block.size() * static_cast<std::size_t>(i), block.data(),
                    block.size());
    return b;
}

std::vector<std::uint32_t> texels(const IMGBUF& b)
{
    std::vector<std::uint32_t> out;
    // The 16 texels of the top-left block in row order: texel t sits at (t % 4, t / 4).
    for (int t = 0; t < 16; ++t) {
        const unsigned char* p = at(b, t % 4, t / 4);
        out.push_back(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    }
    return out;
}

TEST_F(PixelFormat, DxtColorBlocks)
{
    // texel t takes index t & 3
    std::uint32_t indices = 0;
    // Two bits per texel: t & 3 cycles 0, 1, 2, 3 along each block row, so texel t should show
    // colour t & 3.
    for (int t = 0; t < 16; ++t) indices |= static_cast<std::uint32_t>(t & 3) << (2 * t);
    const struct {
        const char* what;
        unsigned kind, c0, c1;
        std::uint32_t colors[4];
    } rows[] = {
        // c0 = c1: colour 2 the mean, colour 3 its red, green and blue with alpha 0
        {"DXT1 c0 = c1", 1, 0xF800, 0xF800, {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0x00FF0000}},
        {"DXT1 c0 < c1", 1, 0x001F, 0xF800, {0xFF0000FF, 0xFFFF0000, 0xFF7F007F, 0x007F007F}},
        {"DXT1 c0 > c1", 1, 0xF800, 0x001F, {0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA}},
        // the other kinds use four opaque colours even when c0 <= c1 (alpha all 15 here)
        {"DXT3 c0 < c1", 3, 0x001F, 0x07E0, {0xFF0000FF, 0xFF00FF00, 0xFF0055AA, 0xFF00AA55}},
    };
    for (const auto& row : rows) {
        // The block starts all 0xFF. For kind 3 that leaves the 8 alpha bytes at nibble 15, which
        // is fully opaque; for kind 1 the colour block overwrites all 8 bytes.
        std::vector<unsigned char> block(row.kind == 1 ? 8 : 16, 0xFF);
        color_block(block.data() + (row.kind == 1 ? 0 : 8), row.c0, row.c1, indices);
        IMGBUF b = dxt_buffer(row.kind, block);
        ASSERT_EQ(DecodeDxtImage(&b), 0) << row.what;
        const std::vector<std::uint32_t> got = texels(b);
        for (int t = 0; t < 16; ++t) EXPECT_EQ(got[t], row.colors[t & 3]) << row.what << " texel " << t;
        EXPECT_EQ(b.format.kind, 0u);
        EXPECT_EQ(b.format.color_bits, 32);
        EXPECT_EQ(b.format.alpha_mask, 0xFF000000u);
        // After decoding, the pitch is 6 texels x 4 bytes = 24, with no padding.
        EXPECT_EQ(b.pitch, 24);
        EXPECT_EQ(b.mipmaps, 0);  // one level now
        // the partial blocks: their texels inside the image, as the block's
        for (int y = 0; y < 5; ++y)
            for (int x = 4; x < 6; ++x)
                EXPECT_EQ(get_argb(b, x, y), row.colors[(y % 4 * 4 + x % 4) & 3]) << row.what << " " << x << "," << y;
        // Row 4 is the first texel row of the bottom blocks, so texel x there uses index x & 3.
        for (int x = 0; x < 4; ++x) EXPECT_EQ(get_argb(b, x, 4), row.colors[x & 3]) << row.what << " " << x;
        EXPECT_EQ(DecodeDxtImage(&b), 0);  // kind 0: nothing to do
        ReleaseImageBuffer(&b);

        // the last block's bytes missing: its texels stay transparent black
        b = dxt_buffer(row.kind, block, 3);
        ASSERT_EQ(DecodeDxtImage(&b), 0) << row.what;
        EXPECT_EQ(get_argb(b, 4, 4) | get_argb(b, 5, 4), 0u) << row.what;
        // (3, 4) is texel (3, 0) of the bottom-left block, which is index 3.
        EXPECT_EQ(get_argb(b, 3, 4), row.colors[3]) << row.what;
        // (5, 3) is texel (1, 3) of the top-right block, which is index (12 + 1) & 3 = 1.
        EXPECT_EQ(get_argb(b, 5, 3), row.colors[1]) << row.what;
        ReleaseImageBuffer(&b);
    }
}

TEST_F(PixelFormat, DxtAlphaBlocks)
{
    std::vector<unsigned char> block(16, 0);
    color_block(block.data() + 8, 0xFFFF, 0xFFFF, 0);  // all white
    const unsigned nibbles[16] = {0, 1, 8, 15, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14};
    // Explicit alpha takes four bits per texel, two texels per byte, with the even texel in the
    // low nibble.
    for (int t = 0; t < 16; ++t) block[t / 2] |= static_cast<unsigned char>(nibbles[t] << (4 * (t & 1)));
    IMGBUF b = dxt_buffer(3, block);
    ASSERT_EQ(DecodeDxtImage(&b), 0);
    std::vector<std::uint32_t> got = texels(b);
    // A nibble n scales to n x 255 / 15 = 17 n over white colour.
    for (int t = 0; t < 16; ++t) EXPECT_EQ(got[t], (nibbles[t] * 255 / 15) << 24 | 0xFFFFFF) << t;
    ReleaseImageBuffer(&b);

    // interpolated alpha: texel t takes index t & 7
    const struct {
        unsigned a0, a1;
        unsigned values[8];
    } rows[] = {
        {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
        {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
        {100, 100, {100, 100, 100, 100, 100, 100, 0, 255}},
    };
    for (const auto& row : rows) {
        std::vector<unsigned char> b5(16, 0);
        b5[0] = static_cast<unsigned char>(row.a0);
        b5[1] = static_cast<unsigned char>(row.a1);
        std::uint64_t bits = 0;
        // Three bits per texel make 48 index bits, stored in bytes 2 to 7 after the two end
        // values.
        for (int t = 0; t < 16; ++t) bits |= static_cast<std::uint64_t>(t & 7) << (3 * t);
        for (int i = 0; i < 6; ++i) b5[2 + i] = static_cast<unsigned char>(bits >> (8 * i));
        // All-zero colour block: every texel is black, so only the alpha byte of each texel
        // varies.
        color_block(b5.data() + 8, 0, 0, 0);
        IMGBUF d = dxt_buffer(5, b5);
        ASSERT_EQ(DecodeDxtImage(&d), 0);
        got = texels(d);
        for (int t = 0; t < 16; ++t)
            EXPECT_EQ(got[t], row.values[t & 7] << 24) << row.a0 << "," << row.a1 << " texel " << t;
        ReleaseImageBuffer(&d);
    }
}

TEST_F(PixelFormat, DxtDecodeFailureLeavesTheBufferAsItWas)
{
    std::vector<unsigned char> block(8, 0);
    IMGBUF b = dxt_buffer(1, block);
    // The whole struct is copied so that a failed decode can be checked byte for byte, pointer and
    // format included.
    const IMGBUF before = b;
    // The next heap request fails, so the decode cannot get its output block.
    media::core::fail_next_heap_requests(1);
    EXPECT_EQ(DecodeDxtImage(&b), -1);
    EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0);
    int r;
    media::core::fail_next_heap_requests(1);
    // GetImagePixel on a compressed buffer decodes first, so the same allocation failure makes it
    // fail too.
    EXPECT_EQ(GetImagePixel(&b, 0, 0, &r, nullptr, nullptr, nullptr), -1);
    b.format.kind = 6;  // no such kind
    EXPECT_EQ(DecodeDxtImage(&b), -1);
    b.format.kind = 1;
    EXPECT_EQ(GetImagePixel(&b, 0, 0, &r, nullptr, nullptr, nullptr), 0);  // decodes first
    EXPECT_EQ(b.format.kind, 0u);
    ReleaseImageBuffer(&b);
}

// ---- half scale, mirror, copies ----

TEST_F(PixelFormat, HalfScaleAveragesPerChannel)
{
    const PIXFMT xrgb = masks_format(32, 0xFF0000, 0xFF00, 0xFF, 0);
    const std::uint32_t src[2][4] = {{0xFF100000, 0x00200000, 0x000000FF, 0x00000001},
                                     {0x00300003, 0x00400004, 0x00000001, 0x00000002}};
    std::uint32_t dst[2][4] = {};
    // The arguments after the pitches are destination x, y, then source x, y, then source width
    // and height. The first output pixel averages the 2 x 2 block: red (0x10 + 0x20 + 0x30 + 0x40)
    // >> 2 = 0x28.
    ASSERT_EQ(HalfScaleImage(&xrgb, dst, 16, src, 16, 0, 0, 0, 0, 4, 2), 0);
    EXPECT_EQ(dst[0][0], 0x00280001u);  // unused bits dropped; 7 >> 2 = 1
    EXPECT_EQ(dst[0][1], 0x00000040u);  // (255 + 1 + 1 + 2) >> 2
    EXPECT_EQ(dst[0][2], 0u);
    std::memset(dst, 0, sizeof dst);
    // With a width of 1, only vertical pairs are averaged: red (0x10 + 0x30) / 2 = 0x20 and blue
    // (0 + 3) / 2 = 1, written at destination x 1.
    ASSERT_EQ(HalfScaleImage(&xrgb, dst, 16, src, 16, 1, 0, 0, 0, 1, 2), 0);  // width 1: vertical pairs
    EXPECT_EQ(dst[0][1], 0x00200001u);
    ASSERT_EQ(HalfScaleImage(&xrgb, dst, 16, src, 16, 0, 0, 1, 1, 1, 1), 0);  // 1 x 1 copies
    EXPECT_EQ(dst[0][0], 0x00400004u);
    // With a height of 1, horizontal pairs are averaged: blue (255 + 1) / 2 = 0x80.
    ASSERT_EQ(HalfScaleImage(&xrgb, dst, 16, src, 16, 0, 0, 2, 0, 2, 1), 0);  // height 1
    EXPECT_EQ(dst[0][0], 0x00000080u);
    // A width or height of 3, or a width of 0, is refused with -1.
    EXPECT_EQ(HalfScaleImage(&xrgb, dst, 16, src, 16, 0, 0, 0, 0, 3, 2), -1);
    EXPECT_EQ(HalfScaleImage(&xrgb, dst, 16, src, 16, 0, 0, 0, 0, 2, 3), -1);
    EXPECT_EQ(HalfScaleImage(&xrgb, dst, 16, src, 16, 0, 0, 0, 0, 0, 2), -1);

    const PIXFMT rgb565 = masks_format(16, 0xF800, 0x7E0, 0x1F, 0);
    const std::uint16_t s16[2][2] = {{0xF800, 0x07E0}, {0x001F, 0xFFFF}};
    std::uint16_t d16 = 0;
    ASSERT_EQ(HalfScaleImage(&rgb565, &d16, 2, s16, 4, 0, 0, 0, 0, 2, 2), 0);
    // Red, green and blue each sum to one full field over the four pixels: red 62 >> 2 = 15, green
    // 126 >> 2 = 31, blue 15.
    EXPECT_EQ(d16, (15u << 11) | (31u << 5) | 15u);
    const PIXFMT rgb24 = masks_format(24, 0xFF0000, 0xFF00, 0xFF, 0);
    // 3-byte pixels are refused with -1.
    EXPECT_EQ(HalfScaleImage(&rgb24, dst, 16, src, 16, 0, 0, 0, 0, 2, 2), -1);
}

TEST_F(PixelFormat, MirrorReversesEveryRow)
{
    for (int bytes : {1, 2, 3, 4}) {
        // A single byte-wide field is enough, because mirroring moves whole pixels whatever their
        // layout.
        PIXFMT f = masks_format(bytes * 8, 0, 0, 0xFF, 0);
        IMGBUF b = make_buffer(f, 3, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                for (int i = 0; i < bytes; ++i) at(b, x, y)[i] = static_cast<unsigned char>(16 * y + 4 * x + i);
        ASSERT_EQ(MirrorImageBuffer(&b), 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                for (int i = 0; i < bytes; ++i) EXPECT_EQ(at(b, x, y)[i], 16 * y + 4 * (2 - x) + i) << bytes;
        ReleaseImageBuffer(&b);
    }
    IMGBUF empty{};
    // A zero-initialised buffer with no pixels is refused with -1.
    EXPECT_EQ(MirrorImageBuffer(&empty), -1);
}

TEST_F(PixelFormat, BlitClipsAgainstBothBuffers)
{
    const PIXFMT xrgb = masks_format(32, 0xFF0000, 0xFF00, 0xFF, 0);
    IMGBUF src = make_buffer(xrgb, 4, 4), dst = make_buffer(xrgb, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) pixels_test::put_raw(at(src, x, y), 4, 0xFF000000u | (y * 16 + x + 1));
    auto dst_at = [&](int x, int y) { return get_argb(dst, x, y) & 0xFF; };
    auto source = [](int x, int y) { return static_cast<std::uint32_t>(y * 16 + x + 1); };
    const struct {
        const char* what;
        int sx, sy, w, h, dx, dy;
        int src_of_dst_x, src_of_dst_y;  // dst (x, y) holds src (x + this, y + this)
        int left, top, right, bottom;    // the written area of dst
    } rows[] = {
        {"inside", 1, 1, 2, 2, 0, 1, 1, 0, 0, 1, 2, 3},
        {"negative source x moves the destination right", -1, 0, 3, 2, 0, 0, -1, 0, 1, 0, 3, 2},
        {"negative source y", 0, -2, 2, 3, 1, 0, -1, -2, 1, 2, 3, 3},
        {"negative destination x moves the source right", 0, 0, 4, 4, -2, -1, 2, 1, 0, 0, 2, 3},
        {"cut to the destination", 0, 0, 4, 4, 3, 2, -3, -2, 3, 2, 4, 4},
        {"cut to the source", 3, 3, 4, 4, 0, 0, 3, 3, 0, 0, 1, 1},
    };
    for (const auto& row : rows) {
        // 64 bytes is the whole destination: 4 rows at a pitch of 16.
        std::memset(dst.pixels, 0, 64);
        ASSERT_EQ(BlitImageBuffer(row.sx, row.sy, row.w, row.h, row.dx, row.dy, &src, &dst), 0) << row.what;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const bool inside = x >= row.left && x < row.right && y >= row.top && y < row.bottom;
                EXPECT_EQ(dst_at(x, y), inside ? source(x + row.src_of_dst_x, y + row.src_of_dst_y) : 0u)
                    << row.what << " at " << x << "," << y;
            }
    }
    std::memset(dst.pixels, 0, 64);
    // Clipping that leaves nothing still returns 0 and writes nothing; the zero check below covers
    // both calls.
    EXPECT_EQ(BlitImageBuffer(4, 0, 2, 2, 0, 0, &src, &dst), 0);  // nothing left
    EXPECT_EQ(BlitImageBuffer(0, 0, 2, 2, -5, 0, &src, &dst), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst_at(x, y), 0u);
    ReleaseImageBuffer(&src);
    ReleaseImageBuffer(&dst);
}

TEST_F(PixelFormat, ScaleBlitNearestAndBilinear)
{
    const PIXFMT xrgb = masks_format(32, 0xFF0000, 0xFF00, 0xFF, 0);
    IMGBUF src = make_buffer(xrgb, 2, 1), dst = make_buffer(xrgb, 4, 2);
    pixels_test::put_raw(at(src, 0, 0), 4, 0xFF000000);
    pixels_test::put_raw(at(src, 1, 0), 4, 0xFFC80000);  // red 200
    // Both rectangles are given as left, top, right, bottom with exclusive ends; mode 0 repeats
    // each source pixel, two columns each.
    ASSERT_EQ(ScaleBlitImageBuffer(0, 0, 2, 1, &src, 0, 0, 4, 2, &dst, 0), 0);
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ((std::vector<std::uint32_t>{get_argb(dst, 0, y), get_argb(dst, 1, y), get_argb(dst, 2, y),
                                              get_argb(dst, 3, y)}),
                  (std::vector<std::uint32_t>{0xFF000000, 0xFF000000, 0xFFC80000, 0xFFC80000}));
    // bilinear: x at 0, 0.5, 1, 1.5; the sample right of the last column is the last column
    ASSERT_EQ(ScaleBlitImageBuffer(0, 0, 2, 1, &src, 0, 0, 4, 1, &dst, 1), 0);
    // Only the red byte is compared.
    EXPECT_EQ((std::vector<std::uint32_t>{get_argb(dst, 0, 0) >> 16 & 0xFF, get_argb(dst, 1, 0) >> 16 & 0xFF,
                                          get_argb(dst, 2, 0) >> 16 & 0xFF, get_argb(dst, 3, 0) >> 16 & 0xFF}),
              (std::vector<std::uint32_t>{0, 99, 199, 199}));

    // Each row is left, top, right, bottom for the source then for the destination, matching the
    // call below.
    const int refused[][8] = {
        {0, 0, 3, 1, 0, 0, 4, 1},  // source past its image
        {0, 0, 2, 1, 0, 0, 5, 1},  // destination past its image
        {1, 0, 1, 1, 0, 0, 4, 1},  // empty source
        {0, 0, 2, 1, 2, 0, 1, 1},  // inverted destination
        {-1, 0, 2, 1, 0, 0, 4, 1},
    };
    for (const auto& r : refused)
        EXPECT_EQ(ScaleBlitImageBuffer(r[0], r[1], r[2], r[3], &src, r[4], r[5], r[6], r[7], &dst, 0), -1);
    ReleaseImageBuffer(&src);
    ReleaseImageBuffer(&dst);
}

TEST_F(PixelFormat, CreateImageBufferRoundsThePitchAndFailsCleanly)
{
    const struct {
        PIXFMT format;
        int width, pitch;
    } rows[] = {
        {masks_format(16, 0xF800, 0x7E0, 0x1F, 0), 3, 8},
        {masks_format(24, 0xFF0000, 0xFF00, 0xFF, 0), 5, 16},
        {masks_format(8, 0, 0, 0xFF, 0), 1, 4},
        {masks_format(32, 0xFF0000, 0xFF00, 0xFF, 0), 3, 12},
    };
    for (const auto& row : rows) {
        IMGBUF b{};
        // The stale mipmap count must come back as 0.
        b.mipmaps = 5;
        ASSERT_EQ(CreateImageBuffer(row.width, 2, &row.format, &b), 0);
        EXPECT_EQ(b.pitch, row.pitch);
        EXPECT_EQ(b.mipmaps, 0);
        EXPECT_EQ(b.width, row.width);
        EXPECT_EQ(b.format.pixel_bytes, row.format.pixel_bytes);
        ReleaseImageBuffer(&b);
    }
    IMGBUF b{};
    b.width = 77;
    const IMGBUF before = b;
    media::core::fail_next_heap_requests(1);
    EXPECT_EQ(CreateARGB8ImageBuffer(4, 4, &b), -1);
    media::core::fail_next_heap_requests(1);
    EXPECT_EQ(CreateXRGB8ImageBuffer(4, 4, &b), -1);
    EXPECT_EQ(CreateXRGB8ImageBuffer(0, 4, &b), -1);
    EXPECT_EQ(CreateXRGB8ImageBuffer(4, -1, &b), -1);
    EXPECT_EQ(CreateXRGB8ImageBuffer(0x10000, 0x10000, &b), -1);  // 16 GiB: refused before any request
    // None of the failed or refused calls may touch the struct, including its width of 77.
    EXPECT_EQ(std::memcmp(&b, &before, sizeof b), 0);

    ASSERT_EQ(CreateARGB8ImageBuffer(2, 2, &b), 0);
    EXPECT_EQ(b.format.alpha_mask, 0xFF000000u);
    ReleaseImageBuffer(&b);
}

TEST_F(PixelFormat, ClearRectZeroesInsideTheBufferOnly)
{
    IMGBUF b = make_buffer(masks_format(16, 0xF800, 0x7E0, 0x1F, 0), 4, 3);
    std::memset(b.pixels, 0xFF, static_cast<std::size_t>(b.pitch) * 3);
    // Arguments are x, y, width, height, and the rectangle is clipped to the buffer.
    EXPECT_EQ(ClearImageBufferRect(&b, 2, 1, 5, 9), 0);    // runs past the right and bottom edges
    // A 4 x 4 rectangle at (-3, -3) reaches only x 0 and y 0 inside the buffer.
    EXPECT_EQ(ClearImageBufferRect(&b, -3, -3, 4, 4), 0);  // the corner pixel (0, 0)
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool cleared = (x >= 2 && y >= 1) || (x == 0 && y == 0);
            EXPECT_EQ(at(b, x, y)[0] | at(b, x, y)[1], cleared ? 0 : 0xFF) << x << "," << y;
        }
    ReleaseImageBuffer(&b);
}

TEST_F(PixelFormat, ImageToDibHandsOutOrConverts)
{
    DIBINFO info;
    void* bits = nullptr;
    IMGBUF rgb = make_buffer(masks_format(24, 0xFF0000, 0xFF00, 0xFF, 0), 4, 2);  // pitch 12, the DIB row
    at(rgb, 3, 1)[2] = 0x77;
    // The pitch equals the DIB row, so the image's own pixels are handed out and 0 is returned.
    // The negative height marks rows stored top-down.
    ASSERT_EQ(ImageToDib(&rgb, &info, &bits, 0, 0), 0);
    EXPECT_EQ(bits, rgb.pixels);
    EXPECT_EQ(info.header.size, 40u);
    EXPECT_EQ(info.header.width, 4);
    EXPECT_EQ(info.header.height, -2);
    EXPECT_EQ(info.header.bit_count, 24);
    EXPECT_EQ(info.header.compression, 0u);
    // With the copy flag set, a new managed block is returned (result 1), which the caller frees
    // with ManagedFree.
    ASSERT_EQ(ImageToDib(&rgb, &info, &bits, 1, 0), 1);  // copy asked for
    EXPECT_NE(bits, rgb.pixels);
    // Row 1 starts at byte 12; pixel 3's third byte sits at 9 + 2 = 11 in that row.
    EXPECT_EQ(static_cast<unsigned char*>(bits)[12 + 11], 0x77);
    ManagedFree(bits);
    ReleaseImageBuffer(&rgb);

    IMGBUF wide = make_buffer(masks_format(16, 0xF800, 0x7E0, 0x1F, 0), 3, 1);
    at(wide, 1, 0)[1] = 0xF8;  // red 31
    // 16-bit pixels are converted to 24-bit, so a copy is always returned here.
    ASSERT_EQ(ImageToDib(&wide, &info, &bits, 0, 0), 1);
    const auto* row = static_cast<unsigned char*>(bits);
    // Pixel 1's bytes run blue, green, red; the all-ones red field becomes 255.
    EXPECT_EQ((std::vector<int>{row[3], row[4], row[5]}), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(info.header.bit_count, 24);
    ManagedFree(bits);
    ReleaseImageBuffer(&wide);

    PIXFMT palette{};
    InitPaletteFormat(&palette);
    palette.palette[2] = {9, 8, 7, 0};
    IMGBUF p = make_buffer(palette, 8, 2);  // pitch 8: the DIB row
    ASSERT_EQ(ImageToDib(&p, &info, &bits, 0, 0), 0);
    EXPECT_EQ(bits, p.pixels);
    EXPECT_EQ(info.header.bit_count, 8);
    // The palette is passed into the colour table; entry 2's red is 7, the third initialiser.
    EXPECT_EQ(info.colors[2].red, 7);
    p.width = 3;  // rows of 4 bytes in the DIB: copied
    at(p, 2, 1)[0] = 2;
    // With a width of 3, a DIB row rounds to 4 bytes but the buffer's pitch stays 8, so the rows
    // are repacked into a copy and pixel (2, 1) sits at byte 4 + 2.
    ASSERT_EQ(ImageToDib(&p, &info, &bits, 0, 0), 1);
    EXPECT_EQ(static_cast<unsigned char*>(bits)[4 + 2], 2);
    ManagedFree(bits);
    p.width = 8;
    media::core::fail_next_heap_requests(1);
    // Even when the rows already match, a requested copy needs a heap block, so the failed request
    // gives -1.
    EXPECT_EQ(ImageToDib(&p, &info, &bits, 1, 0), -1);
    ReleaseImageBuffer(&p);
}

}  // namespace
