// JPEG and PNG files made with the libraries' own encoders, and the JPEG
// library's own decode, for the loader tests.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "image_files.hpp"

namespace graphics_test {

// Settings read by jpeg_file; the defaults give a 16 by 8, three-component, baseline file with no
// extra segment.
struct jpeg_options {
    int width = 16, height = 8;
    int components = 3;    // 1 grey, 3 RGB, 4 CMYK
    int extra_marker = 0;  // bytes of an APP5 segment written after the header
    bool progressive = false;
};

// Samples: a smooth pattern per component.
inline bytes jpeg_samples(const jpeg_options& o)
{
    // Samples are interleaved the way jpeg_write_scanlines takes them: row by row, pixel by pixel,
    // component by component. Each value is x * 13 + y * 7 + c * 60 cut to a byte, so x 2, y 1,
    // component 1 gives 26 + 7 + 60 = 93.
    bytes s;
    for (int y = 0; y < o.height; ++y)
        for (int x = 0; x < o.width; ++x)
            for (int c = 0; c < o.components; ++c) s.push_back(static_cast<unsigned char>(x * 13 + y * 7 + c * 60));
    return s;
}

// Encodes the sample pattern into an in-memory JPEG at quality 90 and returns its bytes.
inline bytes jpeg_file(const jpeg_options& o)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    // jpeg_mem_dest sets out to a buffer it allocates and size to the length written; both are
    // read only after jpeg_finish_compress.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(o.width);
    info.image_height = static_cast<JDIMENSION>(o.height);
    info.input_components = o.components;
    // The colour space comes from the component count: 1 is grey, 3 is RGB, and any other count is
    // CMYK. It must be set before jpeg_set_defaults, which picks its defaults from it.
    info.in_color_space = o.components == 1 ? JCS_GRAYSCALE : o.components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    // Progression replaces the default scan script, so it has to come after jpeg_set_defaults.
    if (o.progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // libjpeg takes extra markers only between jpeg_start_compress and the first scanline, so the
    // APP5 filler lands right after the header segments.
    if (o.extra_marker > 0) {
        const bytes filler(static_cast<std::size_t>(o.extra_marker), 0x5A);
        jpeg_write_marker(&info, JPEG_APP0 + 5, filler.data(), static_cast<unsigned>(filler.size()));
    }
    bytes samples = jpeg_samples(o);
    // Bytes per sample row. The defaults give 16 * 3 = 48, and next_scanline times this finds each
    // row in samples.
    const int row = o.width * o.components;
    while (info.next_scanline < info.image_height) {
        JSAMPROW at = samples.data() + static_cast<long>(info.next_scanline) * row;
        jpeg_write_scanlines(&info, &at, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The encoded bytes are copied out before the library's buffer is freed.
    bytes file(out, out + size);
    std::free(out);
    return file;
}

// The library's plain decode: components and the rows as it gives them.
inline bytes jpeg_plain_decode(const bytes& file, int* components)
{
    // Decodes with the library's standard error manager, so this is meant only for files that
    // decode without a fatal error.
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    *components = info.output_components;
    // Row size and buffer size come from the decoder's output dimensions, so the whole picture
    // fits in one vector that is filled one scanline at a time.
    const long row = static_cast<long>(info.output_width) * info.output_components;
    bytes pixels(static_cast<std::size_t>(row * info.output_height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW at = pixels.data() + row * info.output_scanline;
        jpeg_read_scanlines(&info, &at, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

// Settings for png_file. rows must hold height rows of equal length, packed at bit_depth as PNG
// stores them.
struct png_options {
    int width = 2, height = 1;
    int color_type = PNG_COLOR_TYPE_RGB;
    int bit_depth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    bytes trns;              // palette alphas
    bool grey_trns = false;  // a tRNS chunk naming grey value 0
    bytes rows;              // packed rows as stored (big-endian samples)
};

// libpng write callback: appends each chunk of output to the bytes vector passed as the io
// pointer.
inline void png_append(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Builds a PNG in memory from png_options. If libpng raises an error, it jumps back to the setjmp
// and the function returns an empty vector.
inline bytes png_file(const png_options& o)
{
    bytes file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &file, png_append, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(o.width), static_cast<png_uint_32>(o.height), o.bit_depth,
                 o.color_type, o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // PLTE and a palette-alpha tRNS are written only when given. The grey tRNS uses a zeroed
    // png_color_16, so it names grey value 0.
    if (!o.palette.empty()) png_set_PLTE(png, info, o.palette.data(), static_cast<int>(o.palette.size()));
    if (!o.trns.empty()) png_set_tRNS(png, info, o.trns.data(), static_cast<int>(o.trns.size()), nullptr);
    png_color_16 grey{};
    if (o.grey_trns) png_set_tRNS(png, info, nullptr, 0, &grey);
    png_write_info(png, info);
    // Row length is the total divided by the height. The indexed fixture's {0, 1} over one row
    // gives 2 bytes.
    const std::size_t row = o.rows.size() / static_cast<std::size_t>(o.height);
    std::vector<png_bytep> rows;
    // png_write_image takes non-const row pointers, so it works on a copy of the stored rows.
    bytes copy = o.rows;
    for (int y = 0; y < o.height; ++y) rows.push_back(copy.data() + row * static_cast<std::size_t>(y));
    // png_write_image runs the interlace passes itself when the header asks for Adam7.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

// One small file of every format the loaders read, as (name, bytes): bitmaps
// of 8 and 24 bits, PNGs of RGB, RGBA and palette, colour and grey JPEGs, a
// TGA, DDS files of ARGB and DXT1, a BGRA file.
struct named_file {
    const char* name;
    bytes file;
};
// Builds each fixture from its spec. Every file here is expected to load through the chain without
// a log line.
inline std::vector<named_file> loader_fixtures()
{
    bmp_spec bmp8;
    // A 3 by 2 8-bit bitmap: each 3-byte row is padded to 4, so data holds 8 bytes.
    bmp8.width = 3, bmp8.height = 2, bmp8.bits = 8, bmp8.colors_used = 3;
    bmp8.palette = {0x000000, 0xFF0000, 0x00FF00};
    bmp8.data = {0, 1, 2, 0, 2, 1, 0, 0};
    png_options rgb;
    // A 2 by 1 RGB PNG: red, then black.
    rgb.rows = {255, 0, 0, 0, 0, 0};
    png_options rgba;
    rgba.color_type = PNG_COLOR_TYPE_RGBA;
    // Four bytes a pixel: half-transparent red, then opaque green.
    rgba.rows = {255, 0, 0, 128, 0, 255, 0, 255};
    png_options indexed;
    indexed.color_type = PNG_COLOR_TYPE_PALETTE;
    indexed.palette = {{10, 20, 30}, {40, 50, 60}};
    // Two 8-bit palette indices, 0 and 1, for the two pixels.
    indexed.rows = {0, 1};
    tga_spec tga;
    tga.width = 2, tga.height = 1;
    tga.data = {0x10, 0x20, 0x30, 0, 0, 0};
    dds_spec argb;
    argb.width = 2, argb.height = 2;
    // 2 by 2 at four bytes a pixel, 16 bytes.
    argb.data = {1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 255, 0, 0, 0, 0};
    dds_spec dxt1;
    // Pixel format flag 4 means the fourcc names the format; the 4 by 4 picture is exactly one
    // 8-byte DXT1 block.
    dxt1.width = 4, dxt1.height = 4, dxt1.pf_flags = 4, dxt1.fourcc = fourcc("DXT1");
    dxt1.data = {0x00, 0xF8, 0x00, 0x00, 0x54, 0x54, 0x54, 0x54};
    jpeg_options grey;
    // A single component makes jpeg_file write a grey JPEG; pic.jpg uses every default.
    grey.components = 1;
    return {
        {"pic8.bmp", bmp_file(bmp8)},
        {"pic24.bmp", bmp24({{0xFF0000, 0x000000, 0x123456}, {0x00FF00, 0x0000FF, 0xFFFFFF}})},
        {"rgb.png", png_file(rgb)},
        {"rgba.png", png_file(rgba)},
        {"indexed.png", png_file(indexed)},
        {"pic.jpg", jpeg_file({})},
        {"grey.jpg", jpeg_file(grey)},
        {"pic.tga", tga_file(tga)},
        {"argb.dds", dds_file(argb)},
        {"dxt1.dds", dds_file(dxt1)},
        {"pic.bgra", bgra_file(0x08080808, 2, 1, {1, 2, 3, 4, 5, 6, 7, 0})},
    };
}

}  // namespace graphics_test
