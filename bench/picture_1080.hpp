// A 1920 x 1080 picture from a fixed seed and its PNG and JPEG encodings,
// shared by the benchmarks that load pictures of that size.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace bench_picture {

constexpr int picture_w = 1920, picture_h = 1080;

// A photograph-like picture in B, G, R rows: smooth gradients and soft
// shapes with a little noise, so that both encoders have work of the usual
// kind (a picture of pure noise would measure the entropy coder alone).
inline std::vector<unsigned char> make_picture() {
  std::mt19937 r(20240611);
  std::uniform_int_distribution<int> noise(-6, 6);
  std::vector<unsigned char> bgr(static_cast<std::size_t>(picture_w) * picture_h * 3);
  for (int y = 0; y < picture_h; ++y) {
    for (int x = 0; x < picture_w; ++x) {
      const int dx = x - 900, dy = y - 500;
      const int ring = ((dx * dx + dy * dy) / 4000) % 64;
      int red = x * 255 / picture_w + ring;
      int green = y * 255 / picture_h;
      int blue = ((x / 120 + y / 90) % 2 != 0 ? 180 : 60) - ring;
      unsigned char* p = &bgr[(static_cast<std::size_t>(y) * picture_w + x) * 3];
      const int v[3] = {blue, green, red};
      for (int c = 0; c < 3; ++c) {
        const int n = v[c] + noise(r);
        p[c] = static_cast<unsigned char>(n < 0 ? 0 : n > 255 ? 255 : n);
      }
    }
  }
  return bgr;
}

inline void write_png_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

inline void flush_nothing(png_structp) {}

inline std::vector<unsigned char> encode_png(const std::vector<unsigned char>& bgr) {
  std::vector<unsigned char> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) std::abort();
  png_set_write_fn(png, &out, write_png_bytes, flush_nothing);
  png_set_IHDR(png, info, picture_w, picture_h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);
  for (int y = 0; y < picture_h; ++y) png_write_row(png, &bgr[static_cast<std::size_t>(y) * picture_w * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

inline std::vector<unsigned char> encode_jpeg(const std::vector<unsigned char>& bgr) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = picture_w;
  info.image_height = picture_h;
  info.input_components = 3;
  info.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<unsigned char*>(&bgr[static_cast<std::size_t>(info.next_scanline) * picture_w * 3]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<unsigned char> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

}  // namespace bench_picture
