// The image loaders: the chain, each format's layouts, the alpha companion,
// mirroring, refused and damaged files, and allocation failures.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dxt_files.hpp"
#include "fixture.hpp"
#include "image_files.hpp"
#include "library_files.hpp"
#include "media/core/stream.hpp"
#include "media/graphics/loaders/loader.hpp"
#include "support/beside_program.hpp"
#include "support/temp_folder.hpp"

namespace graphics_test {
namespace {

// Adds nothing to the shared fixture; ImageLoader only groups the loader tests under one name.
class ImageLoader : public fixture {};

// Loads from memory through the whole chain.
int load(const bytes& file, IMGBUF* image, int mirror = 0)
{
    // The 1 after the size selects the memory data as source (the file-path calls below pass 0
    // there), and the next 0 asks for an IMGBUF rather than the bitmap-info outputs.
    return LoadImageBuffer(nullptr, file.data(), static_cast<int>(file.size()), 1, 0, mirror, image, nullptr, nullptr);
}

// Runs one loader alone on a memory stream.
int load_with(IMAGELOADER loader, const bytes& file, IMGBUF* image)
{
    // Wraps the bytes in a memory stream so a single loader can be called with no chain around it.
    // The stream is closed whatever the loader returns.
    IMGSRC src{*GetMemStreamOps(),
               OpenMemStream(const_cast<unsigned char*>(file.data()), static_cast<int>(file.size()))};
    *image = IMGBUF{};
    const int result = loader(&src, image);
    src.ops.close(src.data);
    return result;
}

bytes row(const IMGBUF& image, int y, int count)
{
    // count is in bytes, not pixels; y is located through the image's own pitch, so row padding is
    // skipped.
    const auto* p = static_cast<const unsigned char*>(image.pixels) + static_cast<long>(y) * image.pitch;
    return bytes(p, p + count);
}

bytes repeat(std::initializer_list<unsigned char> pattern, int times)
{
    bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), pattern);
    return out;
}

// A paletted 3 x 2 picture: index = 10 x row + column, top row first.
bmp_spec paletted_bmp(int height_sign)
{
    // A positive height stores rows bottom-up, so the bottom row goes first in the data; a
    // negative height stores them top-down. Each 3-byte row is padded to 4.
    bmp_spec s;
    s.width = 3, s.height = 2 * height_sign, s.bits = 8;
    // Entry i holds red i, green 255 - i and blue i / 2, with 0xAB in the top byte. For i = 200
    // that is red 200, green 55, blue 100, and the loader reports alpha 0, not 0xAB.
    for (std::uint32_t i = 0; i < 256; ++i) s.palette.push_back(0xAB000000u | i << 16 | (255 - i) << 8 | i / 2);
    const bytes top = {0, 1, 2, 0}, bottom = {10, 11, 12, 0};
    s.data = height_sign > 0 ? bottom : top;
    append(s.data, height_sign > 0 ? top : bottom);
    return s;
}

// Counts the rewinds (seeks to offset 0 from the start) of a memory stream.
int rewinds = 0;
// Counts seeks to offset 0 from origin 0, then does the real seek, so the memory stream behaves as
// before.
int counting_seek(void* data, int offset, int origin)
{
    if (offset == 0 && origin == 0) ++rewinds;
    return SeekMemStream(data, offset, origin);
}

TEST_F(ImageLoader, ChainRewindsBeforeEveryLoaderAndRefusesUnknownData)
{
    // Thirty-six bytes with no image signature, enough for every loader to read its header and
    // refuse.
    const bytes junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', ' ', 'a', 't', ' ', 'a', 'l',
                        'l', 0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16};
    IMGSRC src{*GetMemStreamOps(),
               OpenMemStream(const_cast<unsigned char*>(junk.data()), static_cast<int>(junk.size()))};
    src.ops.seek = counting_seek;
    rewinds = 0;
    IMGBUF image;
    // Filling the buffer with 0x5A shows the chain itself clears pixels and width on failure, not
    // just a zeroed input.
    std::memset(&image, 0x5A, sizeof image);
    EXPECT_EQ(RunImageLoaders(&src, &image), -1);
    // Six rewinds, one before each of the six built-in loaders that run_malformed lists below.
    EXPECT_EQ(rewinds, 6);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.width, 0);
    src.ops.close(src.data);
}

TEST_F(ImageLoader, UserLoadersRunFirst)
{
    // One user loader that claims every file. Because it returns 0, no built-in loader runs: width
    // is 77 and pixels stay null.
    media::gfx::loader_state.user_count = 1;
    media::gfx::loader_state.user_loaders[0] = [](IMGSRC*, IMGBUF* image) {
        image->width = 77;
        return 0;
    };
    IMGBUF image{};
    EXPECT_EQ(load(bmp_file(paletted_bmp(1)), &image), 0);
    EXPECT_EQ(image.width, 77);
    EXPECT_EQ(image.pixels, nullptr);
}

TEST_F(ImageLoader, PalettedBitmapsLoadTopDownEitherWayStored)
{
    // Bottom-up (1) and top-down (-1) files must both come out with the top row first.
    for (int sign : {1, -1}) {
        SCOPED_TRACE(sign);
        IMGBUF image{};
        ASSERT_EQ(load(bmp_file(paletted_bmp(sign)), &image), 0);
        EXPECT_EQ(image.width, 3);
        EXPECT_EQ(image.height, 2);
        // Pitch 4: three one-byte pixels rounded up to a multiple of 4.
        EXPECT_EQ(image.pitch, 4);
        EXPECT_EQ(image.format.color_bits, 8);
        EXPECT_TRUE(media::pix::is_paletted(image.format));
        EXPECT_EQ(row(image, 0, 3), (bytes{0, 1, 2}));
        EXPECT_EQ(row(image, 1, 3), (bytes{10, 11, 12}));
        const COLORENTRY& c = image.format.palette[200];
        EXPECT_EQ(c.red, 200);
        EXPECT_EQ(c.green, 55);
        EXPECT_EQ(c.blue, 100);
        EXPECT_EQ(c.alpha, 0);
        ReleaseImageBuffer(&image);
    }
}

TEST_F(ImageLoader, BitmapPaletteFollowsTheHeaderAndItsColourCount)
{
    // a 108-byte header with two colours; the rest of the palette is black
    bmp_spec s;
    // 108 is a longer header, so the palette starts after it. colors_used 2 means only two entries
    // are read, and entry 2 stays zero.
    s.header_size = 108, s.width = 2, s.height = 1, s.bits = 8, s.colors_used = 2;
    s.palette = {0x112233, 0x445566};
    s.data = {1, 0, 0, 0};
    IMGBUF image{};
    ASSERT_EQ(load(bmp_file(s), &image), 0);
    EXPECT_EQ(image.format.palette[1].red, 0x44);
    EXPECT_EQ(image.format.palette[1].blue, 0x66);
    EXPECT_EQ(image.format.palette[0].green, 0x22);
    EXPECT_EQ(image.format.palette[2].red, 0);
    EXPECT_EQ(row(image, 0, 2), (bytes{1, 0}));
    ReleaseImageBuffer(&image);
}

TEST_F(ImageLoader, BitmapDepthsAndTheirLayouts)
{
    struct expect_case {
        const char* name;
        bmp_spec spec;
        int depth, pitch;
        bytes top, bottom;  // the first bytes of the top and bottom rows
    };
    // Builds a bmp_spec from its depth, size, data and optional palette, compression and masks.
    auto spec = [](int bits, std::int32_t w, std::int32_t h, bytes data, std::vector<std::uint32_t> palette = {},
                   std::uint32_t compression = 0, std::vector<std::uint32_t> masks = {}) {
        bmp_spec s;
        s.width = w, s.height = h, s.bits = bits, s.data = data, s.palette = palette, s.compression = compression;
        s.masks = masks;
        return s;
    };
    // The 1-bit palette: index 1 is 0xFF8040, which comes out as the B, G, R bytes 0x40, 0x80,
    // 0xFF.
    const std::vector<std::uint32_t> two = {0x000000, 0xFF8040};
    std::vector<std::uint32_t> sixteen;
    // Entry i is i, so a 4-bit pixel's index survives as its byte value in the 8-bit result.
    for (std::uint32_t i = 0; i < 16; ++i) sixteen.push_back(i);
    const expect_case cases[] = {
        // 24 bits keep the row size (3 x 3 = 9 rounded to 12)
        {"24-bit",
         spec(24, 3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0}),
         24,
         12,
         {11, 12, 13, 14, 15, 16, 17, 18, 19},
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        // 4 bits: a byte a pixel, pitch 5 rounded to 8
        {"4-bit",
         spec(4, 5, -2, {0x12, 0x34, 0x50, 0, 0xAB, 0xCD, 0xE0, 0}, sixteen),
         8,
         8,
         {1, 2, 3, 4, 5},
         {10, 11, 12, 13, 14}},
        // 1 bit through the palette into B, G, R
        {"1-bit",
         spec(1, 3, -2, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}, two),
         24,
         12,
         {0x40, 0x80, 0xFF, 0, 0, 0, 0x40, 0x80, 0xFF},
         {0, 0, 0, 0x40, 0x80, 0xFF, 0, 0, 0}},
        // 16 bits are 5:5:5, widened by v x 255 / 31 rounded: red 31 and green 16 give 255 and 132
        {"16-bit", spec(16, 1, 1, {0x00, 0x7E, 0, 0}), 24, 4, {0, 132, 255}, {0, 132, 255}},
        // 32 bits drop their alpha
        {"32-bit", spec(32, 2, 1, {1, 2, 3, 0xFF, 4, 5, 6, 0x80}), 24, 8, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        // bit fields take the file's masks (5:6:5 here: green 32 of 63 gives 130)
        {"bit fields",
         spec(16, 1, 1, {0x1F, 0x04, 0, 0}, {}, 3, {0xF800, 0x7E0, 0x1F}),
         24,
         4,
         {255, 130, 0},
         {255, 130, 0}},
        // the pixel data ends early: the missing rows are zero
        {"short data", spec(24, 1, 3, {9, 8, 7, 0}), 24, 4, {0, 0, 0}, {9, 8, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IMGBUF image{};
        ASSERT_EQ(load(bmp_file(c.spec), &image), 0);
        EXPECT_EQ(image.format.color_bits, c.depth);
        EXPECT_EQ(image.pitch, c.pitch);
        EXPECT_EQ(row(image, 0, static_cast<int>(c.top.size())), c.top);
        EXPECT_EQ(row(image, image.height - 1, static_cast<int>(c.bottom.size())), c.bottom);
        // Every depth widened to 24 bits reports red in the top byte of the three.
        if (c.depth == 24) {
            EXPECT_EQ(image.format.red_mask, 0xFF0000u);
        }
        ReleaseImageBuffer(&image);
    }
}

// 16-bit channels widen to the nearest of 256 levels: every 5-bit and 6-bit
// value against round(v x 255 / top), then a picture of literal bytes.
TEST_F(ImageLoader, SixteenBitChannelsWidenToTheNearestLevel)
{
    // The reference level is round(v * 255 / top). For v 16 and top 31: 131.6 rounds to 132.
    auto widened = [](unsigned v, unsigned top) { return static_cast<unsigned char>(std::lround(v * 255.0 / top)); };
    // Appends a 16-bit pixel little-endian, as bitmaps store it.
    auto le16 = [](bytes& out, unsigned p) {
        out.push_back(static_cast<unsigned char>(p)), out.push_back(static_cast<unsigned char>(p >> 8));
    };
    struct level_case {
        const char* name;
        std::uint32_t compression;
        std::vector<std::uint32_t> masks;
        unsigned levels;                // pixels, one per level of the widest channel
        unsigned (*pixel)(unsigned v);  // level v in every channel (halved in a 5-bit one beside a 6-bit one)
        unsigned red_top, green_top;
    };
    const level_case cases[] = {
        {"5:5:5", 0, {}, 32, [](unsigned v) { return v << 10 | v << 5 | v; }, 31, 31},
        {"5:6:5 bit fields",
         3,
         {0xF800, 0x7E0, 0x1F},
         64,
         [](unsigned v) { return (v >> 1) << 11 | v << 5 | v >> 1; },
         31,
         63},
    };
    for (const level_case& c : cases) {
        SCOPED_TRACE(c.name);
        bmp_spec s;
        // One row, one pixel per level, so a single load covers every level of the widest channel.
        s.width = static_cast<std::int32_t>(c.levels), s.height = 1, s.bits = 16, s.compression = c.compression;
        s.masks = c.masks;
        for (unsigned v = 0; v < c.levels; ++v) le16(s.data, c.pixel(v));
        IMGBUF image{};
        ASSERT_EQ(load(bmp_file(s), &image), 0);
        const bytes got = row(image, 0, static_cast<int>(3 * c.levels));
        for (unsigned v = 0; v < c.levels; ++v) {
            // In 5:6:5 the red and blue fields hold v >> 1. For v 33, red and blue are level 16 of
            // 31, giving 132, and green is 33 of 63, giving 134.
            const unsigned narrow = c.green_top == c.red_top ? v : v >> 1;
            // Output bytes are B, G, R: byte 3v is blue, 3v + 1 green, 3v + 2 red.
            EXPECT_EQ(got[3 * v + 2], widened(narrow, c.red_top)) << "red level " << narrow;
            EXPECT_EQ(got[3 * v + 1], widened(v, c.green_top)) << "green level " << v;
            EXPECT_EQ(got[3 * v], widened(narrow, c.red_top)) << "blue level " << narrow;
        }
        ReleaseImageBuffer(&image);
    }
    // 5:5:5 pixels (blue, green, red) = (1, 16, 30) and (31, 0, 2), as B, G, R bytes
    bmp_spec picture;
    picture.width = 2, picture.height = 1, picture.bits = 16;
    // Red 30, green 16, blue 1 widen to 247, 132 and 8. The next pixel has red 2 and blue 31,
    // which widen to 16 and 255.
    le16(picture.data, 30 << 10 | 16 << 5 | 1);
    le16(picture.data, 2 << 10 | 31);
    IMGBUF image{};
    ASSERT_EQ(load(bmp_file(picture), &image), 0);
    EXPECT_EQ(row(image, 0, 6), (bytes{8, 132, 247, 255, 0, 16}));
    ReleaseImageBuffer(&image);
}

TEST_F(ImageLoader, RunLengthBitmapsDecodeRunsDeltasAndAbsoluteRuns)
{
    // RLE8, 5 x 3 stored bottom-up: a run and an odd absolute run (padded),
    // end of row, a delta one right and one row on, a run, end of image
    bmp_spec s8;
    // Palette and all-zero entries keep the output 8-bit, so each decoded index can be read as its
    // own byte.
    s8.width = 5, s8.height = 3, s8.bits = 8, s8.compression = 1;
    s8.palette.assign(256, 0);
    // Read bottom-up: run 2 of 0x11; absolute 3 (0xA, 0xB, 0xC) plus a pad byte; end of row; delta
    // right 1 and up 1; one 0x22; end of image. The trailing 5, 0x99 comes after the end and shows
    // in no row.
    s8.data = {2, 0x11, 0, 3, 0xA, 0xB, 0xC, 0, 0, 0, 0, 2, 1, 1, 1, 0x22, 0, 1, 5, 0x99};
    IMGBUF image{};
    ASSERT_EQ(load(bmp_file(s8), &image), 0);
    // Pitch 8: five one-byte pixels rounded up to a multiple of 4.
    EXPECT_EQ(image.pitch, 8);
    EXPECT_EQ(row(image, 0, 5), (bytes{0, 0x22, 0, 0, 0}));
    EXPECT_EQ(row(image, 1, 5), (bytes{0, 0, 0, 0, 0}));
    EXPECT_EQ(row(image, 2, 5), (bytes{0x11, 0x11, 0xA, 0xB, 0xC}));
    ReleaseImageBuffer(&image);

    // RLE4, 7 x 1: a run alternating nibbles, five nibbles absolute (three
    // bytes and a pad byte), end of image
    bmp_spec s4;
    s4.width = 7, s4.height = 1, s4.bits = 4, s4.compression = 2;
    s4.palette.assign(16, 0);
    // Run 2 of 0x12 gives 1, 2. Absolute 5 gives nibbles 3 to 7 from three bytes, padded to an
    // even count. Then end of image.
    s4.data = {2, 0x12, 0, 5, 0x34, 0x56, 0x70, 0, 0, 1};
    ASSERT_EQ(load(bmp_file(s4), &image), 0);
    // 4-bit pixels widen to a byte each, so 7 pixels round up to pitch 8.
    EXPECT_EQ(image.pitch, 8);
    EXPECT_EQ(row(image, 0, 7), (bytes{1, 2, 3, 4, 5, 6, 7}));
    ReleaseImageBuffer(&image);

    // a run past the row's end writes what fits and ends the decoding
    s8.data = {9, 0x33, 2, 0x44};
    ASSERT_EQ(load(bmp_file(s8), &image), 0);
    EXPECT_EQ(row(image, 2, 5), (bytes{0x33, 0x33, 0x33, 0x33, 0x33}));
    EXPECT_EQ(row(image, 1, 5), (bytes{0, 0, 0, 0, 0}));
    ReleaseImageBuffer(&image);
}

TEST_F(ImageLoader, BgraFilesOfBothDepths)
{
    IMGBUF image{};
    // With byte channels the data is copied unchanged. The pitch is 2 pixels of 4 bytes, and alpha
    // sits in the top byte.
    ASSERT_EQ(load(bgra_file(0x08080808, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}), &image), 0);
    EXPECT_EQ(image.pitch, 8);
    EXPECT_EQ(image.format.alpha_mask, 0xFF000000u);
    EXPECT_EQ(row(image, 0, 8), (bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    ReleaseImageBuffer(&image);
    // 16-bit channels keep their high bytes
    ASSERT_EQ(load(bgra_file(0x10101010, 1, 2,
                             {0x01, 0x10, 0x02, 0x20, 0x03, 0x30, 0x04, 0x40, 0xFF, 0x50, 0xFF, 0x60, 0xFF, 0x70, 0xFF,
                              0x80}),
                   &image),
              0);
    // Each channel is two bytes little-endian and only the high byte is kept: 0x01, 0x10 gives
    // 0x10.
    EXPECT_EQ(row(image, 0, 4), (bytes{0x10, 0x20, 0x30, 0x40}));
    EXPECT_EQ(row(image, 1, 4), (bytes{0x50, 0x60, 0x70, 0x80}));
    ReleaseImageBuffer(&image);
}

TEST_F(ImageLoader, TgaTypesDepthsAndOrientations)
{
    struct tga_case {
        const char* name;
        tga_spec spec;
        int depth;
        bytes top, bottom;  // the first bytes of the top and bottom rows
    };
    auto spec = [](int type, int bits, int descriptor, bytes data) {
        tga_spec s;
        // Every case is 2 by 2. Descriptor bit 0x20 puts the origin at the top and 0x10 runs rows
        // right to left; 0x28 also declares 8 alpha bits.
        s.type = type, s.bits = bits, s.descriptor = descriptor, s.width = 2, s.height = 2, s.data = data;
        return s;
    };
    // Colour-mapped, top-down, with a two-entry 24-bit map. The 3-byte id field must be skipped
    // before the map.
    tga_spec mapped = spec(1, 8, 0x20, {0, 1, 1, 0});
    mapped.map_type = 1, mapped.map_first = 0, mapped.map_length = 2, mapped.map_bits = 24;
    mapped.map = {1, 2, 3, 4, 5, 6};
    mapped.id_length = 3;
    tga_spec mapped_rle = mapped;
    mapped_rle.type = 9;
    // The 0x81 repeat packet gives two of index 1; the 0x01 raw packet gives two literal indices.
    mapped_rle.data = {0x81, 1, 0x01, 0, 1};  // two of index 1, then two literal 0 and 1
    // The 0x83 repeat packet gives four pixels of 9, 8, 7, filling all 2 by 2; the footer follows
    // the data.
    tga_spec footed = spec(10, 24, 0x20, {0x83, 9, 8, 7});
    footed.footer = true;
    const tga_case cases[] = {
        {"bottom-up 24",
         spec(2, 24, 0, {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16}),
         24,
         {11, 12, 13, 14, 15, 16},
         {1, 2, 3, 4, 5, 6}},
        {"right to left, top-down",
         spec(2, 24, 0x30, {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16}),
         24,
         {4, 5, 6, 1, 2, 3},
         {14, 15, 16, 11, 12, 13}},
        {"16-bit", spec(2, 16, 0x20, {1, 0x80, 2, 0, 3, 0, 4, 0}), 16, {1, 0x80, 2, 0}, {3, 0, 4, 0}},
        {"32-bit", spec(2, 32, 0x28, repeat({1, 2, 3, 4}, 4)), 32, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"colour-mapped with an id field", mapped, 24, {1, 2, 3, 4, 5, 6}, {4, 5, 6, 1, 2, 3}},
        {"colour-mapped RLE", mapped_rle, 24, {4, 5, 6, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        // a repeat packet of four, the data ending at the footer
        {"RLE with a footer", footed, 24, {9, 8, 7, 9, 8, 7}, {9, 8, 7, 9, 8, 7}},
        // a raw packet and a repeat packet, no footer: the last pixels are kept
        {"RLE without a footer",
         spec(10, 24, 0x20, {0x01, 1, 2, 3, 4, 5, 6, 0x81, 7, 8, 9}),
         24,
         {1, 2, 3, 4, 5, 6},
         {7, 8, 9, 7, 8, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IMGBUF image{};
        ASSERT_EQ(load(tga_file(c.spec), &image), 0);
        EXPECT_EQ(image.format.color_bits, c.depth);
        // Rows are unpadded: two pixels at depth / 8 bytes, so 24 bits gives 6.
        EXPECT_EQ(image.pitch, 2 * c.depth / 8);
        EXPECT_EQ(row(image, 0, static_cast<int>(c.top.size())), c.top);
        EXPECT_EQ(row(image, 1, static_cast<int>(c.bottom.size())), c.bottom);
        if (c.depth == 16) {
            // In 16-bit TGA the top bit of each pixel is reported as unused, not alpha.
            EXPECT_EQ(image.format.unused_mask, 0x8000u);
        }
        if (c.depth == 32) {
            EXPECT_EQ(image.format.alpha_mask, 0xFF000000u);
        }
        ReleaseImageBuffer(&image);
    }
}

TEST_F(ImageLoader, DdsPlainAndCompressedImages)
{
    IMGBUF image{};
    dds_spec argb;
    argb.width = 2, argb.height = 2;
    argb.data = repeat({1, 2, 3, 4}, 4);
    ASSERT_EQ(load(dds_file(argb), &image), 0);
    EXPECT_EQ(image.pitch, 8);
    EXPECT_EQ(image.format.alpha_mask, 0xFF000000u);
    // No mipmap flags, so the count stays 0.
    EXPECT_EQ(image.mipmaps, 0);
    ReleaseImageBuffer(&image);

    // the pitch field when DDSD_PITCH is set
    dds_spec pitched = argb;
    // Pitch 12 for a 2-pixel, 4-byte row leaves 4 spare bytes a row. The data grows to 2 rows of
    // 12 bytes.
    pitched.flags |= 8, pitched.pitch = 12;
    pitched.data = repeat({1, 2, 3, 4}, 6);
    ASSERT_EQ(load(dds_file(pitched), &image), 0);
    EXPECT_EQ(image.pitch, 12);
    ReleaseImageBuffer(&image);

    // X8R8G8B8 (RGB without alpha pixels) is refused
    dds_spec xrgb = argb;
    xrgb.pf_flags = 0x40;
    EXPECT_EQ(load_with(LoadDdsImage, dds_file(xrgb), &image), -1);

    // a Direct3D format code as FourCC: 23 is R5G6B5
    dds_spec coded;
    // Flag 4 with fourcc 23. The two little-endian pixels 0xF800 and 0x001F are pure red and pure
    // blue.
    coded.width = 2, coded.height = 1, coded.pf_flags = 4, coded.fourcc = 23;
    coded.data = {0, 0xF8, 0x1F, 0};
    ASSERT_EQ(load(dds_file(coded), &image), 0);
    EXPECT_EQ(image.format.color_bits, 16);
    EXPECT_EQ(image.format.red_mask, 0xF800u);
    ReleaseImageBuffer(&image);

    // DXT1 to DXT5: kinds 1 to 5; each level's sides counted in blocks
    // rounded up, the mipmaps only with the count flag and both caps
    for (int kind = 1; kind <= 5; ++kind) {
        SCOPED_TRACE(kind);
        // DXT1 stores 8 bytes per 4 by 4 block, the others 16.
        const int block = kind == 1 ? 8 : 16;
        dds_spec dxt;
        dxt.width = 8, dxt.height = 4, dxt.pf_flags = 4;
        const char name[5] = {'D', 'X', 'T', static_cast<char>('0' + kind), 0};
        dxt.fourcc = fourcc(name);
        // Flag 0x20000 carries the mipmap count. The caps hold the texture, mipmap and complex
        // bits. For 8 by 4 the levels are 2, 1, 1 and 1 blocks (8x4, 4x2, 2x1, 1x1), as the data
        // size spells out.
        dxt.flags |= 0x20000, dxt.caps = 0x401008, dxt.mipmaps = 4;
        dxt.data.assign(static_cast<std::size_t>(block) * (2 + 1 + 1 + 1), 0x55);
        ASSERT_EQ(load(dds_file(dxt), &image), 0);
        EXPECT_EQ(image.format.kind, static_cast<std::uint32_t>(kind));
        // Bits per pixel of the compressed form: 8 bytes over 16 pixels is 4, and 16 bytes is 8.
        EXPECT_EQ(image.format.color_bits, kind == 1 ? 4 : 8);
        EXPECT_EQ(image.mipmaps, 4);
        // Compressed data has no row pitch, so it is 0.
        EXPECT_EQ(image.pitch, 0);
        ReleaseImageBuffer(&image);
        // one byte short of the last level
        dxt.data.pop_back();
        EXPECT_EQ(load_with(LoadDdsImage, dds_file(dxt), &image), -1);
        // without the complex cap the count is ignored
        dxt.caps = 0x401000;
        ASSERT_EQ(load(dds_file(dxt), &image), 0);
        EXPECT_EQ(image.mipmaps, 0);
        ReleaseImageBuffer(&image);
    }
}

// DXT pictures whose sides are no multiples of 4, with their mipmaps: the
// loader takes every level's blocks, partial edge blocks included, and each
// level decodes to its picture.
TEST_F(ImageLoader, DxtPicturesOfAnySizeDecodeToTheirPicturesAtEveryLevel)
{
    const struct {
        int width, height;
    } sizes[] = {{6, 8}, {5, 5}, {1, 1}, {13, 7}, {8, 4}, {4, 13}};
    // Each picture gets its own seed, so every run repeats the same block data but no two pictures
    // share it.
    std::uint32_t seed = 1;
    for (const auto& size : sizes)
        for (int kind : {1, 3, 5}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " DXT" +
                         std::to_string(kind));
            const std::vector<dxt_level> chain = dxt_chain(kind, size.width, size.height, seed++);
            bytes file = dxt_dds_file(kind, chain);
            IMGBUF image{};
            ASSERT_EQ(load_with(LoadDdsImage, file, &image), 0);
            EXPECT_EQ(image.width, size.width);
            EXPECT_EQ(image.height, size.height);
            // A single-level chain reports 0 mipmaps, not 1.
            EXPECT_EQ(image.mipmaps, chain.size() > 1 ? static_cast<int>(chain.size()) : 0);
            long long total = 0;
            for (const dxt_level& l : chain) total += static_cast<long long>(l.blocks.size());
            // The loader's block holds exactly the sum of every level's block bytes, nothing more.
            ASSERT_EQ(ManagedBlockSize(image.pixels), total);
            // each level on its own, from where the levels before it end
            std::size_t at = 0;
            for (std::size_t l = 0; l < chain.size(); ++l) {
                SCOPED_TRACE(l);
                const dxt_level& want = chain[l];
                // The level copies the image's format, so it decodes as the same DXT kind; its
                // size and pixels are then replaced by this level's own.
                IMGBUF level = image;
                level.width = want.width, level.height = want.height;
                // A managed copy of just this level's bytes, so decoding and releasing the level
                // leave the image's block to its own release.
                level.pixels = ManagedAlloc(static_cast<int>(want.blocks.size()), "loader_test.cpp", __LINE__);
                std::memcpy(level.pixels, static_cast<const unsigned char*>(image.pixels) + at, want.blocks.size());
                at += want.blocks.size();
                ASSERT_EQ(DecodeDxtImage(&level), 0);
                std::vector<std::uint32_t> got;
                for (int y = 0; y < want.height; ++y)
                    for (int x = 0; x < want.width; ++x) {
                        std::uint32_t v;
                        // Decoded pixels are 4 bytes each at the level's pitch, read in host order
                        // to match the expected ARGB values.
                        std::memcpy(&v, static_cast<const unsigned char*>(level.pixels) + y * level.pitch + x * 4, 4);
                        got.push_back(v);
                    }
                EXPECT_EQ(got, want.argb);
                ReleaseImageBuffer(&level);
            }
            ReleaseImageBuffer(&image);
            // through the chain with mirroring: decoded, then each row reversed
            ASSERT_EQ(load(file, &image, 1), 0);
            // Mirroring through the chain leaves kind 0, meaning decoded.
            ASSERT_EQ(image.format.kind, 0u);
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x) {
                    std::uint32_t v;
                    std::memcpy(&v, static_cast<const unsigned char*>(image.pixels) + y * image.pitch + x * 4, 4);
                    // Mirrored column x holds source column width - 1 - x; for width 6, column 0
                    // holds column 5.
                    ASSERT_EQ(v, chain[0].argb[static_cast<std::size_t>(y * size.width + size.width - 1 - x)])
                        << x << "," << y;
                }
            ReleaseImageBuffer(&image);
            // the whole chain's bytes are needed: one short is refused
            file.pop_back();
            EXPECT_EQ(load_with(LoadDdsImage, file, &image), -1);
        }
}

// Plain pictures of any size with their mipmaps: level 0 at its pitch, each
// level after it max(1, side >> level) on each side with its rows packed
// tight. The loader holds exactly the chain's bytes and each level is its
// picture at the offset where the levels before it end.
TEST_F(ImageLoader, PlainPicturesOfAnySizeLoadEveryLevelWhole)
{
    const struct {
        int bits, width, height;
        std::uint32_t pitch;  // 0: no pitch field
    } rows[] = {{32, 6, 5, 0}, {32, 5, 5, 0}, {32, 1, 1, 0},  {32, 13, 7, 0}, {32, 8, 8, 0}, {32, 6, 5, 28},
                {16, 6, 5, 0}, {16, 5, 5, 0}, {16, 1, 1, 0},  {16, 13, 7, 0}, {16, 8, 4, 0}, {16, 13, 7, 28},
                {24, 6, 5, 0}, {24, 5, 5, 0}, {24, 13, 7, 0}, {24, 4, 16, 0}};
    std::uint32_t seed = 1;
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height) + " " + std::to_string(r.bits) +
                     "-bit pitch " + std::to_string(r.pitch));
        const int pixel_bytes = r.bits / 8;
        const std::vector<plain_level> chain = plain_chain(pixel_bytes, r.width, r.height, seed++);
        // Pitch 28 gives a 6-wide 32-bit row (24 bytes) four spare bytes, and a 13-wide 16-bit row
        // (26 bytes) two.
        bytes file = plain_dds_file(plain_dds_spec(r.bits), chain, r.pitch);
        IMGBUF image{};
        ASSERT_EQ(load_with(LoadDdsImage, file, &image), 0);
        EXPECT_EQ(image.width, r.width);
        EXPECT_EQ(image.height, r.height);
        EXPECT_EQ(image.format.pixel_bytes, pixel_bytes);
        EXPECT_EQ(image.mipmaps, chain.size() > 1 ? static_cast<int>(chain.size()) : 0);
        // With no pitch field, level 0's pitch is its packed row.
        const int pitch = r.pitch != 0 ? static_cast<int>(r.pitch) : r.width * pixel_bytes;
        EXPECT_EQ(image.pitch, pitch);
        // The loader keeps every byte after the 128-byte header (magic plus header).
        ASSERT_EQ(ManagedBlockSize(image.pixels), static_cast<long long>(file.size()) - 128);
        const auto* held = static_cast<const unsigned char*>(image.pixels);
        long long at = 0;
        for (std::size_t l = 0; l < chain.size(); ++l) {
            SCOPED_TRACE(l);
            const plain_level& want = chain[l];
            const int level = static_cast<int>(l);
            // Only level 0 uses the stored pitch; later levels are packed. For 13 by 7 16-bit
            // pitch 28, level 1 is 6 by 3 with pitch 12, which makes 36 bytes.
            const long long level_pitch = PlainLevelPitch(pixel_bytes, r.width, pitch, level);
            ASSERT_EQ(level_pitch, l == 0 ? pitch : want.width * pixel_bytes);
            ASSERT_EQ(PlainLevelBytes(pixel_bytes, r.width, r.height, pitch, level), level_pitch * want.height);
            bytes got;
            // Only width * pixel_bytes of each row is compared, so spare pitch bytes never count.
            for (int y = 0; y < want.height; ++y)
                got.insert(got.end(), held + at + y * level_pitch,
                           held + at + y * level_pitch + static_cast<long long>(want.width) * pixel_bytes);
            EXPECT_EQ(got, want.pixels);
            at += level_pitch * want.height;
        }
        // The levels end exactly at the block's end, with no bytes left over.
        EXPECT_EQ(at, ManagedBlockSize(image.pixels));
        ReleaseImageBuffer(&image);
        // the whole chain's bytes are needed: one short is refused
        file.pop_back();
        EXPECT_EQ(load_with(LoadDdsImage, file, &image), -1);
    }
}

TEST_F(ImageLoader, MirroringReversesRowsAfterDecoding)
{
    IMGBUF image{};
    ASSERT_EQ(load(bmp_file(paletted_bmp(1)), &image, 1), 0);
    // Each stored row is reversed: {0, 1, 2} becomes {2, 1, 0}.
    EXPECT_EQ(row(image, 0, 3), (bytes{2, 1, 0}));
    EXPECT_EQ(row(image, 1, 3), (bytes{12, 11, 10}));
    ReleaseImageBuffer(&image);

    // a DXT1 block with colour 0 red, colour 1 black, the left column index 0
    dds_spec dxt;
    dxt.width = 4, dxt.height = 4, dxt.pf_flags = 4, dxt.fourcc = fourcc("DXT1");
    dxt.data = {0x00, 0xF8, 0x00, 0x00, 0x54, 0x54, 0x54, 0x54};
    ASSERT_EQ(load(dds_file(dxt), &image, 1), 0);
    EXPECT_EQ(image.format.kind, 0u);
    // Decoded to 4 bytes a pixel, so a 4-wide row has pitch 16.
    EXPECT_EQ(image.pitch, 16);
    // After mirroring the index-0 red column is at the right end, bytes 0, 0, 0xFF, 0xFF in B, G,
    // R, A order; the other three pixels are opaque black.
    EXPECT_EQ(row(image, 0, 16), (bytes{0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF}));
    ReleaseImageBuffer(&image);
}

TEST_F(ImageLoader, AlphaNameGoesBeforeTheLastDot)
{
    // "_a" goes before the path's last dot even when that dot is in a folder name, as in
    // dir.v2/pic; with no dot it is appended.
    const std::pair<const char*, const char*> cases[] = {
        {"pic.bmp", "pic_a.bmp"},
        {"dir.v2/pic", "dir_a.v2/pic"},
        {"pic", "pic_a"},
        {"a.b/c.d.tga", "a.b/c.d_a.tga"},
    };
    for (const auto& [path, alpha] : cases) EXPECT_EQ(media::gfx::alpha_file_name(path), alpha);
    // any length
    const std::string longer = std::string(400, 'x') + ".bmp";
    EXPECT_EQ(media::gfx::alpha_file_name(longer.c_str()), std::string(400, 'x') + "_a.bmp");
}

TEST_F(ImageLoader, AlphaCompanionFromFileOrMemory)
{
    support::temp_folder dir;
    const bytes picture = bmp_file(paletted_bmp(1));
    const bytes alpha_picture = bgra_file(0x08080808, 1, 1, {9, 9, 9, 9});
    auto write = [&](const std::string& name, const bytes& b) { dir.file(name, std::string(b.begin(), b.end())); };
    write("pic.bmp", picture);
    write("pic_a.bmp", alpha_picture);
    // The companion of dir.v2/pic lies in the folder dir_a.v2, by the naming rule above.
    write("dir_a.v2/pic", alpha_picture);
    write("dir.v2/pic", picture);
    write("lone.bmp", picture);

    IMGBUF image{}, alpha{};
    for (const char* name : {"pic.bmp", "dir.v2/pic"}) {
        SCOPED_TRACE(name);
        // 0 means both the picture and its companion loaded.
        EXPECT_EQ(LoadImageWithAlphaFile(dir.at(name).c_str(), nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 0), 0);
        EXPECT_EQ(image.width, 3);
        EXPECT_EQ(alpha.width, 1);
        ReleaseImageBuffer(&image);
        ReleaseImageBuffer(&alpha);
    }
    // 1 means the picture loaded with no companion; the picture still has to be released.
    EXPECT_EQ(LoadImageWithAlphaFile(dir.at("lone.bmp").c_str(), nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 0), 1);
    ReleaseImageBuffer(&image);
    // A missing picture gives -1, whatever companion exists.
    EXPECT_EQ(LoadImageWithAlphaFile(dir.at("missing.bmp").c_str(), nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 0),
              -1);

    // alpha mode 1: from memory; null alpha data gives 1
    const int size = static_cast<int>(picture.size()), alpha_size = static_cast<int>(alpha_picture.size());
    // The 1 after each size selects memory for that picture, just as the comment above says of the
    // alpha mode.
    EXPECT_EQ(LoadImageWithAlphaFile(nullptr, picture.data(), size, 1, alpha_picture.data(), alpha_size, 1, &image,
                                     &alpha, 0),
              0);
    EXPECT_EQ(alpha.width, 1);
    ReleaseImageBuffer(&image);
    ReleaseImageBuffer(&alpha);
    EXPECT_EQ(LoadImageWithAlphaFile(nullptr, picture.data(), size, 1, nullptr, 0, 1, &image, &alpha, 0), 1);
    ReleaseImageBuffer(&image);
}

TEST_F(ImageLoader, BitmapInfoModeHandsOutRows)
{
    const bytes picture = bmp_file(paletted_bmp(-1));
    DIBINFO* info = nullptr;
    void* bits = nullptr;
    // Fifth argument 1 asks for a DIBINFO and the row bytes instead of an IMGBUF; the caller frees
    // both.
    ASSERT_EQ(
        LoadImageBuffer(nullptr, picture.data(), static_cast<int>(picture.size()), 1, 1, 0, nullptr, &info, &bits), 0);
    // The header keeps the file's negative height. bits holds the stored rows of 4 bytes each, so
    // byte 4 opens the second stored row.
    EXPECT_EQ(info->header.height, -2);
    EXPECT_EQ(info->header.bit_count, 8);
    EXPECT_EQ(static_cast<unsigned char*>(bits)[4], 10);
    ManagedFree(bits);
    ManagedFree(info);
}

// Valid files of every loader, for the damage and failure sweeps.
std::vector<bytes> sample_files()
{
    // At least one file per loader, plus variants that reach the RLE, bit-field, colour-mapped,
    // mipmap and interlaced paths.
    std::vector<bytes> files = {bmp_file(paletted_bmp(1)), bgra_file(0x10101010, 1, 1, repeat({1, 2}, 4))};
    bmp_spec rle;
    rle.width = 5, rle.height = 3, rle.bits = 8, rle.compression = 1, rle.palette.assign(4, 0x123456),
    rle.colors_used = 4;
    // The RLE data from the decoding test above, without the bytes past end of image.
    rle.data = {2, 0x11, 0, 3, 0xA, 0xB, 0xC, 0, 0, 0, 0, 2, 1, 1, 1, 0x22, 0, 1};
    files.push_back(bmp_file(rle));
    bmp_spec fields;
    fields.width = 2, fields.height = -2, fields.bits = 16, fields.compression = 3, fields.header_size = 108;
    fields.masks = {0xF800, 0x7E0, 0x1F};
    fields.data = repeat({0x12, 0x34}, 4);
    files.push_back(bmp_file(fields));
    tga_spec tga;
    tga.type = 9, tga.bits = 8, tga.map_type = 1, tga.map_length = 2, tga.map_bits = 16, tga.width = 3, tga.height = 2;
    tga.map = {1, 2, 3, 4};
    // 0x82 repeats index 1 three times; the 0x02 raw packet gives 0, 1, 0: six pixels for 3 by 2.
    tga.data = {0x82, 1, 0x02, 0, 1, 0};
    tga.footer = true;
    files.push_back(tga_file(tga));
    dds_spec dds;
    dds.width = 4, dds.height = 4, dds.pf_flags = 4, dds.fourcc = fourcc("DXT5");
    dds.flags |= 0x20000, dds.caps = 0x401008, dds.mipmaps = 3;
    // 4x4, 2x2 and 1x1 levels each take one 16-byte DXT5 block: 48 bytes.
    dds.data.assign(48, 0x5A);
    files.push_back(dds_file(dds));
    jpeg_options jpeg;
    jpeg.width = 9, jpeg.height = 9;
    files.push_back(jpeg_file(jpeg));
    png_options png;
    png.width = 3, png.height = 3, png.color_type = PNG_COLOR_TYPE_PALETTE, png.bit_depth = 4, png.interlaced = true;
    png.palette = {png_color{1, 2, 3}, png_color{4, 5, 6}};
    png.trns = {0x80};
    // At 4 bits, three pixels need 12 bits and so 2 bytes a row; three rows make 6 bytes.
    png.rows = {0x01, 0x00, 0x10, 0x00, 0x11, 0x00};
    files.push_back(png_file(png));
    return files;
}

TEST_F(ImageLoader, CutAndFlippedFilesLoadOrFailCleanly)
{
    // A fixed seed makes the flipped bytes the same on every run.
    std::mt19937 random(1234);
    int index = 0;
    for (const bytes& file : sample_files()) {
        SCOPED_TRACE(index++);
        IMGBUF image{};
        // The whole file must load first, so any failure below comes from the damage.
        ASSERT_EQ(load(file, &image), 0);
        ReleaseImageBuffer(&image);
        // Every prefix from 0 bytes up to one short of the file. Each load must end in 0 or -1
        // with no managed block left.
        for (std::size_t length = 0; length < file.size(); ++length) {
            const bytes cut(file.begin(), file.begin() + static_cast<long>(length));
            const int result = load(cut, &image);
            ASSERT_TRUE(result == 0 || result == -1);
            ReleaseImageBuffer(&image);
            ASSERT_EQ(media::core::alloc_state.count, 0);
        }
        for (int round = 0; round < 400; ++round) {
            bytes damaged = file;
            // One to four flips per round. Each XOR uses 1 to 255, so every flipped byte really
            // changes.
            for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips)
                damaged[random() % damaged.size()] ^= static_cast<unsigned char>(1 + random() % 255);
            const int result = load(damaged, &image);
            ASSERT_TRUE(result == 0 || result == -1);
            ReleaseImageBuffer(&image);
            ASSERT_EQ(media::core::alloc_state.count, 0);
        }
    }
}

TEST_F(ImageLoader, AllocationFailuresLeaveNothingBehind)
{
    for (const bytes& file : sample_files()) {
        // Lets passing heap requests through and fails the next one, raising passing until a load
        // finishes. That way every request the load makes is failed once.
        for (int passing = 0;; ++passing) {
            media::core::fail_heap_requests_after(passing, 1);
            IMGBUF image{};
            // Mirroring is on, so the sweep also covers that step.
            const int result = load(file, &image, 1);
            // The failure counter reaching 0 means the injected failure was used.
            const bool fault_used = media::core::alloc_state.fail_heap_requests == 0;
            media::core::fail_heap_requests_after(0, 0);
            // Success means the load made no more than passing requests, so the fault went unused
            // and the sweep for this file is over.
            if (result == 0) {
                ReleaseImageBuffer(&image);
                EXPECT_FALSE(fault_used);
                break;
            }
            ASSERT_TRUE(fault_used);
            // A refused load must leave no managed block behind.
            ASSERT_EQ(media::core::alloc_state.count, 0) << passing;
        }
    }
}

TEST_F(ImageLoader, FileReadFailuresRefuseTheFile)
{
    support::temp_folder dir;
    const bytes picture = bgra_file(0x08080808, 4, 4, repeat({1, 2, 3, 4}, 16));
    dir.file("pic.bgra", std::string(picture.begin(), picture.end()));
    IMGBUF image{};
    ASSERT_EQ(LoadImageBuffer(dir.at("pic.bgra").c_str(), nullptr, 0, 0, 0, 0, &image, nullptr, nullptr), 0);
    ReleaseImageBuffer(&image);
    // every read in turn fails: the file loads (the read belonged to a loader
    // that refuses it anyway) or is refused; a read that delivers only part
    // is continued
    for (std::int64_t keep : {-1, 10}) {
        int refused = 0;
        for (int nth = 1; nth <= 12; ++nth) {
            platform::fs::fault_nth_read(nth, keep);
            IMGBUF failed{};
            const int result =
                LoadImageBuffer(dir.at("pic.bgra").c_str(), nullptr, 0, 0, 0, 0, &failed, nullptr, nullptr);
            platform::fs::fault_nth_read(0, 0);
            ASSERT_TRUE(result == 0 || result == -1);
            refused += result == -1;
            ReleaseImageBuffer(&failed);
            EXPECT_EQ(media::core::alloc_state.count, 0);
        }
        if (keep < 0) {
            // Failing reads make at least one load refuse the file; partial reads make none refuse
            // it.
            EXPECT_GT(refused, 0);
        } else {
            EXPECT_EQ(refused, 0);
        }
    }
}

// ---- malformed files: one table per reader over the malformed/ folder ----

void run_malformed(const std::string& prefix, IMAGELOADER loader)
{
    const std::filesystem::path folder =
        std::filesystem::path(support::beside_program(GRAPHICS_TEST_DIR)) / "malformed";
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Only files whose names start with the prefix and a dash belong to this reader.
        if (name.rfind(prefix + "-", 0) != 0) continue;
        SCOPED_TRACE(name);
        std::ifstream in(entry.path(), std::ios::binary);
        const bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        IMGBUF image{};
        // The named loader alone must refuse the file and leave pixels null.
        EXPECT_EQ(load_with(loader, file, &image), -1);
        EXPECT_EQ(image.pixels, nullptr);
        // the chain may find another format in the bytes; it must not crash or leak
        if (load(file, &image) == 0) ReleaseImageBuffer(&image);
        EXPECT_EQ(media::core::alloc_state.count, 0);
        ++seen;
    }
    // Guards against an empty or missing set of files passing without testing anything.
    EXPECT_GT(seen, 0) << "no malformed " << prefix << " files";
}

// Each reader is matched with its own malformed files by name prefix.
TEST_F(ImageLoader, MalformedBmp) { run_malformed("bmp", LoadBmpImage); }
TEST_F(ImageLoader, MalformedBgra) { run_malformed("bgra", LoadBgraImage); }
TEST_F(ImageLoader, MalformedTga) { run_malformed("tga", LoadTgaImage); }
TEST_F(ImageLoader, MalformedDds) { run_malformed("dds", LoadDdsImage); }
TEST_F(ImageLoader, MalformedJpeg) { run_malformed("jpeg", LoadJpegImage); }
TEST_F(ImageLoader, MalformedPng) { run_malformed("png", LoadPngImage); }

}  // namespace
}  // namespace graphics_test
