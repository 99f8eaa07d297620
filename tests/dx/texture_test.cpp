// The texture cache (sharing, release, reads counted through a file-access
// table), the stretched draw on pixels, and pictures that cannot be loaded:
// missing, malformed, oversized or cut short.
#include <zlib.h>

#include <optional>
#include <string>
#include <vector>

#include "dx/texture.hpp"
#include "fixture.hpp"
#include "media/core/internal.hpp"
#include "media/core/stream.hpp"
#include "media/graphics/draw.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/image_files.hpp"
#include "media/graphics/library_files.hpp"
#include "support/counted_files.hpp"
#include "ui/texture.hpp"

namespace {

using dx_test::wrapper;
using graphics_test::bytes;
using support::opens;

// Each test gets a temporary folder and, from SetUp, a counting file-access table built over the
// plain file operations; `opens()` reads its counts. TearDown undoes these in reverse order: it
// destroys the counting table, calls `SelectFileAccessOps(nullptr)`, and only then runs the
// wrapper's own teardown.
class textures : public wrapper {
 protected:
  void SetUp() override {
    wrapper::SetUp();
    counting_.emplace(media::core::plain_file_ops);
  }
  void TearDown() override {
    counting_.reset();
    SelectFileAccessOps(nullptr);
    wrapper::TearDown();
  }

  // The bytes are copied into a `std::string` of the same length, so zero bytes inside binary
  // picture data are kept.
  void write(const std::string& name, const bytes& data) const {
    folder.file(name, std::string(data.begin(), data.end()));
  }

  // True while the shared texture cache holds an entry keyed by exactly this string, so tests look
  // up the same `folder.at` path they loaded from.
  static bool cached(const std::string& path) { return dx::detail::texture::cache::get().count(path) != 0; }

  // The last presented frame after a frame that fills the screen with
  // background and then draws.
  static void draw_frame(std::uint32_t background, const std::function<void()>& draw) {
    support::driver::frame(
        [&] {
          // The background is given as 0xRRGGBB and split into its channels: 0x336699 becomes red
          // 0x33, green 0x66 and blue 0x99.
          DrawFilledBox(0, 0, 800, 600, PackScreenColor(background >> 16, (background >> 8) & 0xFF, background & 0xFF));
          draw();
        },
        nullptr);
  }

  support::temp_folder folder;
  // Kept in an optional so it can be built in SetUp after the wrapper starts and destroyed in
  // TearDown before the wrapper stops.
  std::optional<support::counted_files> counting_;
};

// A bottom-up 24-bit bitmap of the given size, pixel (x, y) = colour(x, y).
template <class F>
bytes bmp24(int width, int height, F colour) {
  graphics_test::bmp_spec s;
  s.bits = 24;
  s.width = width;
  s.height = height;
  // Rows are written from the last one up to row 0 because the bitmap stores its rows bottom-up.
  for (int y = height - 1; y >= 0; --y) {
    // `n` counts the bytes written in this row so the row can be padded to a multiple of 4. For
    // width 3 the row holds 9 bytes, and the padding loop adds 3 zeros to reach 12.
    int n = 0;
    for (int x = 0; x < width; ++x, n += 3) {
      const std::uint32_t c = colour(x, y);
      // Each colour is stored low byte first, as blue, green, red: 0x102030 becomes 0x30, 0x20,
      // 0x10.
      s.data.push_back(static_cast<unsigned char>(c));
      s.data.push_back(static_cast<unsigned char>(c >> 8));
      s.data.push_back(static_cast<unsigned char>(c >> 16));
    }
    while (n++ % 4 != 0) s.data.push_back(0);
  }
  return graphics_test::bmp_file(s);
}

TEST_F(textures, OnePathSharesOneGraphUntilItsLastUserLetsGo) {
  const std::string path = folder.at("pic.bmp");
  // Every pixel is a nonzero multiple of 0x102030, for example (1, 1) = 0x306090, so no pixel is
  // black.
  write("pic.bmp", bmp24(3, 2, [](int x, int y) { return 0x102030u * static_cast<std::uint32_t>(1 + x + y); }));
  dx::texture a = dx::texture::texture_from_file(path);
  dx::texture b;
  b.load(path);
  // Both users, one through `texture_from_file` and one through `load`, share one read of the
  // file.
  EXPECT_EQ(opens()["pic.bmp"], 1);
  const int graph = a.graph();
  ASSERT_GE(graph, 0);
  EXPECT_EQ(b.graph(), graph);
  EXPECT_EQ(a.image()->width, 3);
  EXPECT_EQ(a.image()->height, 2);
  EXPECT_EQ(a.image()->path, path);
  EXPECT_EQ(a.transparent, 1);

  a.release();
  EXPECT_EQ(IsGraphHandleValid(graph), 1);
  EXPECT_TRUE(cached(path));
  // The released texture reports -1 even though the graph still lives on for `b`.
  EXPECT_EQ(a.graph(), -1);
  b.release();
  EXPECT_EQ(IsGraphHandleValid(graph), 0);
  EXPECT_FALSE(cached(path));

  {
    // a copy is a user too; the last one to go, here a destructor, deletes
    dx::texture c = dx::texture::texture_from_file(path);
    // The count reaches 2 because the cache entry was dropped above, so the file is read again.
    EXPECT_EQ(opens()["pic.bmp"], 2);
    dx::texture d = c;
    // Assigning an empty texture over `c` gives up `c`'s share, and `d` alone keeps the graph
    // alive.
    c = dx::texture();
    EXPECT_EQ(IsGraphHandleValid(d.graph()), 1);
    EXPECT_TRUE(cached(path));
  }
  // The destructor of `d` at the end of the block released the last share.
  EXPECT_FALSE(cached(path));
}

TEST_F(textures, StretchedOverTheWidgetByNearestPixelsWithBlackLeftOut) {
  const std::string path = folder.at("skin.bmp");
  auto colour = [](int x, int y) -> std::uint32_t {
    // The blue part of every other pixel is 1 + (x + y) % 250, which is at least 1, so only these
    // pixels are black.
    if ((x + 2 * y) % 13 == 0) return 0;  // transparent
    return static_cast<std::uint32_t>((x * 5) & 0xFF) << 16 | static_cast<std::uint32_t>((y * 7) & 0xFF) << 8 |
           static_cast<std::uint32_t>(1 + (x + y) % 250);
  };
  write("skin.bmp", bmp24(200, 150, colour));
  ui::texture skin(dx::texture::texture_from_file(path));
  skin.width = ui::screen_width;
  skin.height = ui::screen_height;
  const std::uint32_t background = 0x336699;
  draw_frame(background, [&] { skin.draw(0, 0); });
  int wrong = 0;
  // The number of reported pixels is capped at 10 so that a wrong frame cannot flood the output.
  for (int y = 0; y < 600 && wrong < 10; ++y)
    for (int x = 0; x < 800 && wrong < 10; ++x) {
      // A 200 by 150 source stretched over 800 by 600 scales by 4 each way, so screen pixel (13,
      // 6) takes source pixel (3, 1).
      const std::uint32_t source = colour(x / 4, y / 4);
      const std::uint32_t want = source == 0 ? background : source;
      if (frame_pixel(x, y) != want) {
        ++wrong;
        ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << frame_pixel(x, y) << " instead of " << want;
      }
    }

  // the owner sizes an xtexture; drawn at an offset, it covers only its box
  ui::xtexture small(skin.image);
  // Drawn at (100, 50) with size 400 by 300, the box covers x 100 to 499 and y 50 to 349, at scale
  // 2.
  small.set_size(400, 300);
  EXPECT_EQ(small.width, 400);
  EXPECT_EQ(small.height, 300);
  draw_frame(background, [&] { small.draw(100, 50); });
  // Points (99, 60) and (500, 60) lie just left and just right of the box.
  EXPECT_EQ(frame_pixel(99, 60), background);
  EXPECT_EQ(frame_pixel(500, 60), background);
  EXPECT_EQ(frame_pixel(101, 51), colour(0, 0) == 0 ? background : colour(0, 0));
  // The corner (499, 349) maps back to source pixel ((499 - 100) / 2, (349 - 50) / 2) = (199,
  // 149).
  EXPECT_EQ(frame_pixel(499, 349), colour(199, 149) == 0 ? background : colour(199, 149));
}

// A PNG of the given size claimed in its header: a small valid file whose
// size fields are rewritten, with the header's check sum made right again.
bytes png_claiming(std::uint32_t width, std::uint32_t height) {
  graphics_test::png_options o;
  o.rows = {255, 0, 0, 0, 255, 0};
  bytes file = graphics_test::png_file(o);
  // signature (8), length (4), "IHDR" (4), width at 16, height at 20
  for (int i = 0; i < 4; ++i) {
    // The size is written big-endian: width 65536 = 0x00010000 becomes the bytes 00 01 00 00 at
    // offsets 16 to 19.
    file[16 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
    file[20 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
  }
  // The check sum covers the 17 bytes from offset 12, that is the chunk type "IHDR" and its 13
  // data bytes; it is stored big-endian right after them, at offset 29.
  const uLong crc = crc32(0, file.data() + 12, 17);
  for (int i = 0; i < 4; ++i) file[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
  return file;
}

TEST_F(textures, PicturesThatCannotBeLoadedGiveEmptyEntriesThatDrawNothing) {
  graphics_test::png_options whole;
  whole.width = 64;
  whole.height = 64;
  whole.rows.assign(64 * 64 * 3, 200);
  bytes cut_png = graphics_test::png_file(whole);
  // Halving the file cuts the 64 by 64 picture's compressed data short.
  cut_png.resize(cut_png.size() / 2);
  bytes bmp_wrapping = bmp24(2, 2, [](int, int) { return 0xFFFFFFu; });
  // 0x10000 x 0x10001 pixels: a size product that wraps in 32 bits
  bmp_wrapping[18] = 0, bmp_wrapping[19] = 0, bmp_wrapping[20] = 1, bmp_wrapping[21] = 0;
  // 0x10000 * 0x10001 = 0x100010000, and only 0x10000 of that is left in 32 bits.
  bmp_wrapping[22] = 1, bmp_wrapping[23] = 0, bmp_wrapping[24] = 1, bmp_wrapping[25] = 0;
  const struct {
    const char* name;
    bytes file;  // empty: no file
  } rows[] = {
      {"missing.png", {}},
      {"text.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}},
      {"huge.png", png_claiming(100000, 100000)},
      {"wrapping.png", png_claiming(65536, 65537)},
      {"many-pixels.png", png_claiming(32767, 32767)},
      {"wrapping.bmp", bmp_wrapping},
      {"cut.png", cut_png},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // For `missing.png` no file is written, so the path names nothing.
    if (!row.file.empty()) write(row.name, row.file);
    const std::string path = folder.at(row.name);
    ui::texture picture(dx::texture::texture_from_file(path));
    ASSERT_TRUE(picture.image.image());
    EXPECT_EQ(picture.image.graph(), -1);
    EXPECT_EQ(picture.image.image()->width, 0);
    EXPECT_EQ(picture.image.image()->height, 0);
    // Even a failed load leaves a cache entry under its path, an image of size 0 by 0 with no
    // graph.
    EXPECT_TRUE(cached(path));
    picture.width = 800;
    picture.height = 600;
    draw_frame(0x123456, [&] { picture.draw(0, 0); });
    // Both corners still show the background, so the empty entry drew nothing.
    EXPECT_EQ(frame_pixel(0, 0), 0x123456u);
    EXPECT_EQ(frame_pixel(799, 599), 0x123456u);
    picture.image.release();
    EXPECT_FALSE(cached(path));
  }
}

TEST_F(textures, JpegCutShortLoadsWithItsEndFilled) {
  graphics_test::jpeg_options o;
  o.width = 48;
  o.height = 48;
  bytes file = graphics_test::jpeg_file(o);
  // Only the first two thirds of the file are kept; the test checks just that a graph exists and
  // that the size is 48 by 48.
  file.resize(file.size() * 2 / 3);
  write("cut.jpg", file);
  dx::texture t = dx::texture::texture_from_file(folder.at("cut.jpg"));
  EXPECT_GE(t.graph(), 0);
  ASSERT_TRUE(t.image());
  EXPECT_EQ(t.image()->width, 48);
  EXPECT_EQ(t.image()->height, 48);
}

}  // namespace
