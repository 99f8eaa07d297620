// The image loaders on a 1920 x 1080 picture: LoadImageBuffer of a PNG and a
// JPEG, from memory and from a file, beside the PNG and JPEG libraries called
// directly on the same bytes into a plain buffer (the same B, G, R output,
// the libraries' own memory and stdio sources). The picture comes from a
// fixed seed; the benchmark encodes it once, writes the files into a
// temporary folder and checks once that both roads give the same pixels.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "media/core/internal.hpp"
#include "media/core/log.hpp"
#include "media/core/stream.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/loaders/loader.hpp"
#include "media/pixels/pixfmt.hpp"
#include "bench/picture_1080.hpp"

namespace {

using bench_picture::picture_w;
using bench_picture::picture_h;
using bench_picture::make_picture;
using bench_picture::encode_png;
using bench_picture::encode_jpeg;

// ---- the libraries called directly ----

struct memory_reader {
  // Where the next unread byte sits and how many bytes remain; read_png_memory moves both forward
  // together.
  const unsigned char* at;
  std::size_t left;
};

// libpng's read callback for the memory road. A request longer than what is left (say 120 bytes
// with 100 left) calls png_error, which jumps back to the setjmp in libpng_decode, so that call
// returns false.
void read_png_memory(png_structp png, png_bytep data, png_size_t length) {
  auto* m = static_cast<memory_reader*>(png_get_io_ptr(png));
  if (length > m->left) png_error(png, "short");
  std::memcpy(data, m->at, length);
  m->at += length;
  m->left -= length;
}

// Decodes into out (B, G, R rows); from the bytes, or from the file when
// path is given. The row pointers are made once per call, as a plain program
// would.
bool libpng_decode(const std::vector<unsigned char>& bytes, const char* path, std::vector<unsigned char>& out) {
  std::FILE* file = nullptr;
  if (path != nullptr && (file = std::fopen(path, "rb")) == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  memory_reader reader{bytes.data(), bytes.size()};
  // Every libpng error after this point lands here. The read structs are freed and the file is
  // closed, so the setjmp must come before any call that reads.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (file != nullptr) std::fclose(file);
    return false;
  }
  if (file != nullptr)
    png_init_io(png, file);
  else
    png_set_read_fn(png, &reader, read_png_memory);
  png_read_info(png, info);
  // png_set_bgr has to come before png_read_update_info, so that the row size read next accounts
  // for the transform and the rows come out as B, G, R like the loader's.
  png_set_bgr(png);
  png_read_update_info(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // For the 1920 x 1080 RGB picture this is 5760 bytes, so out holds 5760 x 1080 bytes with no
  // padding between rows.
  const std::size_t row = png_get_rowbytes(png, info);
  out.resize(row * height);
  rows.resize(height);
  // The row pointers aim into out, so png_read_image writes the picture straight into the caller's
  // buffer.
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.data() + row * y;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  if (file != nullptr) std::fclose(file);
  return true;
}

// This has no setjmp: errors go through libjpeg's standard handler, so false comes back only when
// the file cannot be opened.
bool libjpeg_decode(const std::vector<unsigned char>& bytes, const char* path, std::vector<unsigned char>& out) {
  std::FILE* file = nullptr;
  if (path != nullptr && (file = std::fopen(path, "rb")) == nullptr) return false;
  jpeg_decompress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  if (file != nullptr)
    jpeg_stdio_src(&info, file);
  else
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // The output colour space is set after the header and before start_decompress. JCS_EXT_BGR makes
  // output_components 3, so rows match the loader's B, G, R.
  info.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  const std::size_t row = static_cast<std::size_t>(info.output_width) * info.output_components;
  out.resize(row * info.output_height);
  // One scanline per call; output_scanline counts the lines already read, so it gives the offset
  // of the next row in out.
  while (info.output_scanline < info.output_height) {
    JSAMPROW at = out.data() + row * info.output_scanline;
    jpeg_read_scanlines(&info, &at, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  if (file != nullptr) std::fclose(file);
  return true;
}

// ---- the inputs, made once ----

struct inputs {
  std::vector<unsigned char> png, jpeg;
  std::filesystem::path folder;
  std::string png_path, jpeg_path;

  // Logging is turned off, the states are reset and the file access ops are selected before any
  // load. The picture is encoded once, and the folder gets a random suffix so runs running side by
  // side do not share files.
  inputs() {
    SetLogOutputEnabled(0);
    media::core::reset_state();
    media::gfx::reset_state();
    SelectFileAccessOps(nullptr);
    const std::vector<unsigned char> picture = make_picture();
    png = encode_png(picture);
    jpeg = encode_jpeg(picture);
    folder = std::filesystem::temp_directory_path() /
             ("zentil_loader_bench_" + std::to_string(static_cast<unsigned long>(std::random_device{}())));
    std::filesystem::create_directories(folder);
    png_path = (folder / "picture.png").string();
    jpeg_path = (folder / "picture.jpg").string();
    write(png_path, png);
    write(jpeg_path, jpeg);
    check(png, png_path, libpng_decode, "PNG");
    check(jpeg, jpeg_path, libjpeg_decode, "JPEG");
  }
  // Runs when the function-local static in data() is destroyed at program exit, taking both files
  // with it.
  ~inputs() { std::filesystem::remove_all(folder); }

  // Aborts on a failed open, a short write or a failed close, so no benchmark ever reads a partial
  // file.
  static void write(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
      std::abort();
  }

  // Both roads, from memory and from the file, give the same B, G, R rows.
  static void check(const std::vector<unsigned char>& bytes, const std::string& path,
                    bool (*plain)(const std::vector<unsigned char>&, const char*, std::vector<unsigned char>&),
                    const char* name) {
    // Memory first, then the file. The path is still passed to LoadImageBuffer on the memory road.
    for (int from_memory : {1, 0}) {
      std::vector<unsigned char> want;
      IMGBUF image{};
      // If the plain decode fails, LoadImageBuffer is never called and the zeroed image is
      // released anyway. Requiring pitch to equal width x 3 keeps the memcmp over want's size
      // comparing rows with the same layout.
      const bool same = plain(bytes, from_memory != 0 ? nullptr : path.c_str(), want) &&
                        LoadImageBuffer(path.c_str(), bytes.data(), static_cast<int>(bytes.size()), from_memory, 0, 0,
                                        &image, nullptr, nullptr) == 0 &&
                        image.width == picture_w && image.height == picture_h && image.format.pixel_bytes == 3 &&
                        image.pitch == picture_w * 3 && std::memcmp(image.pixels, want.data(), want.size()) == 0;
      ReleaseImageBuffer(&image);
      if (!same) {
        std::fprintf(stderr, "%s: the loader and the library differ (%s)\n", name,
                     from_memory != 0 ? "memory" : "file");
        std::abort();
      }
    }
  }
};

// The inputs are made on the first call, which comes from a benchmark body before its timed loop,
// so encoding, file writing and the check stay out of the timings.
inputs& data() {
  static inputs d;
  return d;
}

// range(0) chooses memory when it is nonzero and the file when it is zero. Bytes processed counts
// decoded output, 1920 x 1080 x 3 = 6,220,800 per iteration, while file_bytes reports the
// compressed size.
void ours(benchmark::State& state, const std::vector<unsigned char>& bytes, const std::string& path) {
  const int from_memory = static_cast<int>(state.range(0));
  for (auto _ : state) {
    IMGBUF image{};
    if (LoadImageBuffer(path.c_str(), bytes.data(), static_cast<int>(bytes.size()), from_memory, 0, 0, &image, nullptr,
                        nullptr) != 0) {
      state.SkipWithError("the loader refused the picture");
      break;
    }
    benchmark::DoNotOptimize(image.pixels);
    ReleaseImageBuffer(&image);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * picture_w * picture_h * 3);
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
  state.SetLabel(from_memory != 0 ? "memory" : "file");
}

// out is a new vector each iteration, so its allocation is timed, just as the loader allocates its
// own buffer.
void plain(benchmark::State& state, const std::vector<unsigned char>& bytes, const std::string& path,
           bool (*decode)(const std::vector<unsigned char>&, const char*, std::vector<unsigned char>&)) {
  const bool from_memory = state.range(0) != 0;
  for (auto _ : state) {
    std::vector<unsigned char> out;
    if (!decode(bytes, from_memory ? nullptr : path.c_str(), out)) {
      state.SkipWithError("the library refused the picture");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * picture_w * picture_h * 3);
  state.SetLabel(from_memory ? "memory" : "file");
}

// Each wrapper reaches the same static inputs through data(), so all four benchmarks decode
// identical bytes.
void BM_load_png(benchmark::State& s) { ours(s, data().png, data().png_path); }
void BM_libpng(benchmark::State& s) { plain(s, data().png, data().png_path, libpng_decode); }
void BM_load_jpeg(benchmark::State& s) { ours(s, data().jpeg, data().jpeg_path); }
void BM_libjpeg(benchmark::State& s) { plain(s, data().jpeg, data().jpeg_path, libjpeg_decode); }
// Arg 1: from memory; 0: from the file
BENCHMARK(BM_load_png)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
// Each Arg registers a separate run; the label tells the memory and file runs apart in the output.
BENCHMARK(BM_libpng)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_load_jpeg)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libjpeg)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
