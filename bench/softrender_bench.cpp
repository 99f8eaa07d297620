// The software renderer's frame loops at the screen's size (800 x 600):
// memcpy and a read-modify-write pass as the ceiling, the same-size and the
// scaled blit, the box fill, one-pixel lines and the pixel rectangle
// conversion, each beside pixman doing the nearest operation on the same
// pixels where it has one. Inputs come from fixed seeds; every case reports
// the bytes of the destination it writes per iteration, so the rates compare
// with memcpy's directly. The Arg is the destination depth (32 or 16).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "media/core/internal.hpp"
#include "media/core/log.hpp"
#include "media/pixels/convert.hpp"
#include "media/pixels/internal.hpp"
#include "media/pixels/pixfmt.hpp"
#include "media/graphics/soft_draw.hpp"
#include "media/softrender/blend.hpp"
#include "media/softrender/blit_same.hpp"
#include "media/softrender/blit_scaled.hpp"
#include "media/softrender/box.hpp"
#include "media/softrender/internal.hpp"
#include "media/softrender/line.hpp"
#include "media/softrender/loops.hpp"
#include "media/softrender/memimg.hpp"
#include "media/softrender/triangle.hpp"

#ifdef ZENTIL_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

// The screen: 800 x 600, or the size ZENTIL_BENCH_SCREEN names ("640x480").
int screen_dimension(int which) {
  // Used whenever ZENTIL_BENCH_SCREEN is unset or rejected, so every case runs at 800 x 600 by
  // default.
  int w = 800, h = 600;
  if (const char* v = std::getenv("ZENTIL_BENCH_SCREEN")) {
    int a = 0, b = 0;
    // Both numbers must parse and each must lie in 1..8192; "640x480" gives 640 by 480, while
    // "640", "640x0" or "9000x600" leave 800 x 600 in place.
    if (std::sscanf(v, "%dx%d", &a, &b) == 2 && a > 0 && b > 0 && a <= 8192 && b <= 8192) {
      w = a;
      h = b;
    }
  }
  // Index 0 asks for the width and any other value for the height; the variable is read and parsed
  // again on each call.
  return which == 0 ? w : h;
}
// Evaluated during static initialisation, before any benchmark runs, so every image size, clip
// rectangle and frame_bytes count below takes these values.
const int screen_w = screen_dimension(0), screen_h = screen_dimension(1);

// ---- set-up ----

// The paint state every case draws with, each call on its own target, and
// the blend-image weights it reads.
MEMIMG_PAINT paint_state{};
// All zero until a blend case calls BuildBlendImageWeightTable on it; nothing here clears it
// again, so cases run after that one see the filled table.
std::uint8_t blend_weights[256]{};

// Returns a copy of paint_state with only the target and blend image replaced, so the mode and
// parameter set by the last reset_draw reach every draw call without that call changing the shared
// state.
MEMIMG_PAINT paint(MEMIMG* target, MEMIMG* blend_image = nullptr) {
  MEMIMG_PAINT p = paint_state;
  p.target = target;
  p.blend_image = blend_image;
  return p;
}

// Call at the start of each drawing case: the library set-up runs once, and the paint state is
// rebuilt on every call.
void reset_draw(int mode, int param) {
  // The resets and BuildMemImgBlendTables run only on the first call; later cases keep the tables
  // built then.
  static bool ready = false;
  if (!ready) {
    SetLogOutputEnabled(0);
    media::core::reset_state();
    media::pix::reset_state();
    media::soft::reset_state();
    BuildMemImgBlendTables();
    // as graphics start-up leaves it on any x86-64 processor
    media::soft::set_mmx_enabled(1);
    ready = true;
  }
  // Rebuilding the whole struct each time drops anything an earlier case changed, such as the
  // draw_bright that turned_picture sets; the clip rectangle covers the full screen.
  paint_state = MEMIMG_PAINT{nullptr, {0, 0, screen_w, screen_h}, mode, param, 0xFFFFFF, nullptr, blend_weights};
  // Passed as 0 on every call, so no case inherits a non-zero setting from an earlier one.
  media::soft::force_generic_loops(0);
}

// A memory image owned by the benchmark.
struct image {
  // Zeroed before CreateMemImg fills it, so the destructor always sees an initialised struct.
  MEMIMG m{};
  image(int width, int height, int format, int alpha = 0, std::uint32_t transparent = 0, int extras = 0,
        int paletted = 0) {
    // The constructor takes alpha before transparent, while CreateMemImg takes transparent,
    // format, paletted, alpha, extras; keep this order in mind when adding arguments.
    CreateMemImg(&m, width, height, -1, transparent, format, paletted, alpha, extras, nullptr);
  }
  // Copying is deleted so each CreateMemImg is matched by exactly one ReleaseMemImg.
  ~image() { ReleaseMemImg(&m); }
  image(const image&) = delete;
  image& operator=(const image&) = delete;
  MEMIMG* get() { return &m; }
  // Bytes per pixel, taken from the image's format rather than from the depth Arg.
  int bytes() const { return m.base->format->pixel_bytes; }
  int pitch() const { return m.base->pitch; }
  // The row offset is computed in long, so a tall image with a wide pitch cannot overflow int.
  unsigned char* row(int y) const { return static_cast<unsigned char*>(m.pixels) + static_cast<long>(y) * pitch(); }
  // Copies the first bytes() bytes of v; on a little-endian processor those are its low bytes, so
  // a 16-bit image receives v & 0xFFFF. There is no bounds check on x or y.
  void put(int x, int y, std::uint32_t v) { std::memcpy(row(y) + x * bytes(), &v, static_cast<std::size_t>(bytes())); }
};

std::uint32_t random_pixel(std::mt19937& r, int bits) {
  // One generator draw per pixel, whatever the depth, so equal seeds yield the same sequence at
  // both depths.
  const std::uint32_t v = r();
  // At 32 bits the top byte is forced to 0xFF: a draw of 0x12345678 gives 0xFF345678; at 16 bits
  // it gives 0x5678.
  return bits == 32 ? v | 0xFF000000u : v & 0xFFFF;
}

// Random opaque pixels (32-bit: the fourth byte 0xFF).
void fill_random(image& im, int bits, unsigned seed) {
  // Fixed seeds keep the content the same from run to run; destinations use seed 2 and sources 3
  // or 4 throughout.
  std::mt19937 r(seed);
  for (int y = 0; y < im.m.height; ++y)
    for (int x = 0; x < im.m.width; ++x) im.put(x, y, random_pixel(r, bits));
}

// Sprite-like content: runs of 1 to 64 pixels, alternately the transparent
// colour and random pixels, so that half the pixels are keyed out.
constexpr std::uint32_t key32 = 0xFFFF00FF, key16 = 0xF81F;
void fill_keyed(image& im, int bits, unsigned seed) {
  // The key matches the one same_blit and scaled_blit pass to CreateMemImg as the transparent
  // colour.
  std::mt19937 r(seed);
  const std::uint32_t key = bits == 32 ? key32 : key16;
  for (int y = 0; y < im.m.height; ++y) {
    // Each row starts opaque or keyed at random, so runs do not line up from row to row.
    bool opaque = (r() & 1) != 0;
    for (int x = 0; x < im.m.width;) {
      // A run length from 1 to 64; a run is cut short at the row's end.
      const int n = 1 + static_cast<int>(r() % 64);
      for (int i = 0; i < n && x < im.m.width; ++i, ++x) {
        // Drawn even inside keyed runs, so the generator advances by the same count whatever the
        // run kind.
        std::uint32_t v = random_pixel(r, bits);
        // An opaque pixel that happens to equal the key has its low bit flipped (0xF81F becomes
        // 0xF81E), so only keyed runs hold the key.
        if (v == key) v ^= 1;
        im.put(x, y, opaque ? v : key);
      }
      opaque = !opaque;
    }
  }
}

// An alpha source (32-bit A8R8G8B8, or 5:6:5 beside an 8-bit alpha): runs of
// 1 to 64 pixels of alpha 0, 255 or a random value, a third each.
void fill_alpha(image& im, int bits, unsigned seed) {
  std::mt19937 r(seed);
  for (int y = 0; y < im.m.height; ++y)
    for (int x = 0; x < im.m.width;) {
      const int n = 1 + static_cast<int>(r() % 64);
      // Kind 0 gives alpha 0, kind 1 gives 255, kind 2 a random byte; kind 2 costs one extra draw
      // per pixel.
      const unsigned kind = r() % 3;
      for (int i = 0; i < n && x < im.m.width; ++i, ++x) {
        const std::uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : r() & 0xFF;
        // At 32 bits the alpha fills the top byte above random colour bits; otherwise it sits in
        // bits 16 to 23 above a 16-bit value, and put stores as many of those bytes as the image's
        // pixel size holds.
        if (bits == 32)
          im.put(x, y, (r() & 0xFFFFFF) | a << 24);
        else
          im.put(x, y, (r() & 0xFFFF) | a << 16);
      }
    }
}

void frame_bytes(benchmark::State& state, int bits) {
  // Bytes of the destination per frame: at 800 x 600 that is 1,920,000 at 32 bits and 960,000 at
  // 16.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * screen_w * screen_h * (bits / 8));
}

int bits_of(const benchmark::State& state) { return static_cast<int>(state.range(0)); }
// Format codes as CreateMemImg receives them: 1 for 32-bit, 0 for anything else.
int format_of(int bits) { return bits == 32 ? 1 : 0; }

// ---- 1. the ceiling ----

void BM_memcpy_screen(benchmark::State& state) {
  const int bits = bits_of(state);
  const std::size_t size = static_cast<std::size_t>(screen_w) * screen_h * (bits / 8);
  // Both buffers are written when made, so their pages are already mapped before timing starts.
  std::vector<unsigned char> a(size, 1), b(size, 2);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), size);
    // DoNotOptimize and ClobberMemory stop the compiler from dropping a copy whose result is never
    // read.
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  frame_bytes(state, bits);
}
BENCHMARK(BM_memcpy_screen)->Arg(32)->Arg(16);

// Each 32-bit word halved per byte in place: one read and one write per
// pixel, the loop the compiler vectorises.
void BM_read_modify_write_screen(benchmark::State& state) {
  std::vector<std::uint32_t> a(static_cast<std::size_t>(screen_w) * screen_h);
  std::mt19937 r(1);
  for (auto& v : a) v = r();
  for (auto _ : state) {
    std::uint32_t* p = a.data();
    // Each byte becomes (b >> 1) + 0x10: 0xFF gives 0x8F; the 0x7F7F7F7F mask stops bits moving
    // between bytes, and 0x7F + 0x10 stays below 0x100, so no byte carries into its neighbour.
    for (std::size_t i = 0, n = a.size(); i < n; ++i) p[i] = ((p[i] >> 1) & 0x7F7F7F7F) + 0x10101010;
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
  // Always counted at 32 bits, since this case takes no Arg.
  frame_bytes(state, 32);
}
BENCHMARK(BM_read_modify_write_screen);

// ---- 2. same-size blit ----

enum class source { plain, keyed, alpha };

// mode and param go into the paint state; kind chooses the source content; flag is passed to
// BlitMemImg; runs asks for a source with a run table.
void same_blit(benchmark::State& state, int mode, int param, source kind, bool flag, bool runs) {
  const int bits = bits_of(state);
  reset_draw(mode, param);
  const std::uint32_t key = bits == 32 ? key32 : key16;
  image dst(screen_w, screen_h, format_of(bits));
  // The source carries alpha only for the alpha kind, always takes the depth's key as its
  // transparent colour, and gets extras of 1 only when a run table is wanted.
  image src(screen_w, screen_h, format_of(bits), kind == source::alpha, key, runs ? 1 : 0);
  fill_random(dst, bits, 2);
  if (kind == source::alpha)
    fill_alpha(src, bits, 3);
  else if (kind == source::keyed)
    fill_keyed(src, bits, 3);
  else
    fill_random(src, bits, 3);
  // Called after the source holds its final pixels and before timing, so the table is made from
  // the content that is drawn.
  if (runs) media::soft::build_run_table(src.m.base);
  for (auto _ : state) {
    // Each iteration draws over the result of the previous one; in the blending modes the
    // destination therefore drifts, while the amount of work per frame stays the same.
    BlitMemImg(paint(dst.get()), src.get(), 0, 0, flag ? 1 : 0);
    benchmark::ClobberMemory();
  }
  frame_bytes(state, bits);
}

// Mode 0 at 255 from an opaque source with the flag off: the plain copy the others are compared
// with.
void BM_blit_mode0_copy(benchmark::State& s) { same_blit(s, 0, 255, source::plain, false, false); }
void BM_blit_colour_key(benchmark::State& s) { same_blit(s, 0, 255, source::keyed, true, false); }
// Same as the colour-key case, with the source's run table built.
void BM_blit_colour_key_runs(benchmark::State& s) { same_blit(s, 0, 255, source::keyed, true, true); }
// The alpha source drawn with the flag on.
void BM_blit_alpha_flag(benchmark::State& s) { same_blit(s, 0, 255, source::alpha, true, false); }
// Mode 1 at 191 from an opaque source.
void BM_blit_mode1_191(benchmark::State& s) { same_blit(s, 1, 191, source::plain, false, false); }
// the tool's skin: blended at 191 with the transparency flag on
void BM_blit_mode1_191_key(benchmark::State& s) { same_blit(s, 1, 191, source::keyed, true, false); }
// Mode 2 at 255 from an opaque source.
void BM_blit_mode2_255(benchmark::State& s) { same_blit(s, 2, 255, source::plain, false, false); }
// Mode 4 from an opaque source.
void BM_blit_mode4(benchmark::State& s) { same_blit(s, 4, 255, source::plain, false, false); }
// Each case registers once per destination depth, 32 and then 16.
BENCHMARK(BM_blit_mode0_copy)->Arg(32)->Arg(16);
BENCHMARK(BM_blit_colour_key)->Arg(32)->Arg(16);
BENCHMARK(BM_blit_colour_key_runs)->Arg(32)->Arg(16);
BENCHMARK(BM_blit_alpha_flag)->Arg(32)->Arg(16);
BENCHMARK(BM_blit_mode1_191)->Arg(32)->Arg(16);
BENCHMARK(BM_blit_mode1_191_key)->Arg(32)->Arg(16);
BENCHMARK(BM_blit_mode2_255)->Arg(32)->Arg(16);
BENCHMARK(BM_blit_mode4)->Arg(32)->Arg(16);

// ---- 3. scaled blit: 1024 x 768 into 800 x 600, nearest ----

void scaled_blit(benchmark::State& state, bool flag) {
  const int bits = bits_of(state);
  reset_draw(0, 255);
  const std::uint32_t key = bits == 32 ? key32 : key16;
  image dst(screen_w, screen_h, format_of(bits));
  // No alpha and no extras; the key is only in play when flag is set.
  image src(1024, 768, format_of(bits), 0, key);
  fill_random(dst, bits, 2);
  if (flag)
    fill_keyed(src, bits, 4);
  else
    fill_random(src, bits, 4);
  // The full screen as the target: 1024 / 800 = 1.28 source pixels per destination pixel on each
  // axis.
  const RECT rect{0, 0, screen_w, screen_h};
  for (auto _ : state) {
    BlitMemImgScaled(paint(dst.get()), src.get(), &rect, flag ? 1 : 0);
    benchmark::ClobberMemory();
  }
  frame_bytes(state, bits);
}
void BM_scaled_copy(benchmark::State& s) { scaled_blit(s, false); }
void BM_scaled_colour_key(benchmark::State& s) { scaled_blit(s, true); }
BENCHMARK(BM_scaled_copy)->Arg(32)->Arg(16);
BENCHMARK(BM_scaled_colour_key)->Arg(32)->Arg(16);

// ---- 4. box fill and lines ----

void box_fill(benchmark::State& state, int mode, int param) {
  const int bits = bits_of(state);
  reset_draw(mode, param);
  image dst(screen_w, screen_h, format_of(bits));
  fill_random(dst, bits, 2);
  // One colour per depth; the 16-bit value fits a 5:6:5 pixel.
  const std::uint32_t colour = bits == 32 ? 0xFF3A7BC4u : 0x3BD8u;
  const RECT rect{0, 0, screen_w, screen_h};
  for (auto _ : state) {
    // Fills the whole screen each iteration, over the last frame.
    DrawMemImgBox(paint(dst.get()), &rect, colour);
    benchmark::ClobberMemory();
  }
  frame_bytes(state, bits);
}
void BM_box_mode0(benchmark::State& s) { box_fill(s, 0, 255); }
void BM_box_mode1_191(benchmark::State& s) { box_fill(s, 1, 191); }
void BM_box_mode2_255(benchmark::State& s) { box_fill(s, 2, 255); }
BENCHMARK(BM_box_mode0)->Arg(32)->Arg(16);
BENCHMARK(BM_box_mode1_191)->Arg(32)->Arg(16);
BENCHMARK(BM_box_mode2_255)->Arg(32)->Arg(16);

// 1000 lines between random points of the screen, random colours, mode 0.
void BM_lines_1000(benchmark::State& state) {
  const int bits = bits_of(state);
  reset_draw(0, 255);
  image dst(screen_w, screen_h, format_of(bits));
  fill_random(dst, bits, 2);
  std::mt19937 r(5);
  std::vector<MEMIMG_LINE> lines(1000);
  // Made once before timing from seed 5: endpoints lie inside the screen, with a random colour
  // each and 255 as the last field.
  for (auto& l : lines)
    l = {static_cast<std::int32_t>(r() % screen_w),
         static_cast<std::int32_t>(r() % screen_h),
         static_cast<std::int32_t>(r() % screen_w),
         static_cast<std::int32_t>(r() % screen_h),
         random_pixel(r, bits),
         255};
  for (auto _ : state) {
    DrawMemImgLines(paint(dst.get()), lines.data(), static_cast<int>(lines.size()));
    benchmark::ClobberMemory();
  }
  // Counted in lines rather than bytes, since the pixels written vary from line to line.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_lines_1000)->Arg(32)->Arg(16);

// ---- 4b. triangle fill ----

// A 256 x 256 quadrangle (two triangles, as the graphics layer draws a graph
// through four corners or a filled quadrangle) in the middle of a 640 x 480
// image: square, or turned by 30 degrees about its centre. Beside it the
// anchors: the same 65536 pixels copied row by row from a 256 x 256 source
// (memcpy) and filled (std::fill_n). Every case reports 65536 items.
constexpr int quad_side = 256, quad_w = 640, quad_h = 480;

void quad_corners(bool turned, MEMIMG_VERTEX out[2][3]) {
  // c and s are cos 30 and sin 30 degrees for the turned case; with c = 1, s = 0 the square stays
  // upright. h is half the side, 128.
  const double c = turned ? 0.8660254037844386 : 1.0, s = turned ? 0.5 : 0.0, h = quad_side / 2.0;
  // Corners in the order top-left, top-right, bottom-left, bottom-right, relative to the square's
  // centre.
  const double local[4][2] = {{-h, -h}, {h, -h}, {-h, h}, {h, h}};
  std::int32_t q[8];
  for (int i = 0; i < 4; ++i) {
    // Rotation about (320, 240): unturned, the corners land at (192, 112), (448, 112), (192, 368),
    // (448, 368); turned, the top-left goes to 320 - 110.85 + 64 = 273.15, truncated to 273.
    q[2 * i] = static_cast<std::int32_t>(quad_w / 2 + c * local[i][0] - s * local[i][1]);
    // Turned top-left: 240 - 64 - 110.85 = 65.15, truncated to 65; casts truncate toward zero.
    q[2 * i + 1] = static_cast<std::int32_t>(quad_h / 2 + s * local[i][0] + c * local[i][1]);
  }
  // The quadrangle becomes two triangles, with texture size 256 x 256 so the whole source maps
  // onto it.
  media::gfx::quad_triangles(q, quad_side, quad_side, out);
}

void triangle_quad(benchmark::State& state, bool textured, bool turned, int mode, int param) {
  const int bits = bits_of(state);
  reset_draw(mode, param);
  // A 640 x 480 destination holding the quadrangle, and a 256 x 256 source that is read only in
  // the textured cases.
  image dst(quad_w, quad_h, format_of(bits)), src(quad_side, quad_side, format_of(bits));
  fill_random(dst, bits, 2);
  fill_random(src, bits, 3);
  MEMIMG_VERTEX t[2][3];
  quad_corners(turned, t);
  const std::uint32_t colour = bits == 32 ? 0xFF3A7BC4u : 0x3BD8u;
  for (auto _ : state) {
    // Both triangles are drawn each iteration; a null source selects the solid colour.
    for (auto& corners : t) DrawMemImgTriangle(paint(dst.get()), textured ? src.get() : nullptr, corners, 0, colour);
    benchmark::ClobberMemory();
  }
  // 65536 items whatever the angle, so the square and turned cases compare per picture pixel.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * quad_side * quad_side);
}
void BM_triangle_quad_textured(benchmark::State& s) { triangle_quad(s, true, false, 0, 255); }
void BM_triangle_quad_textured_turned(benchmark::State& s) { triangle_quad(s, true, true, 0, 255); }
void BM_triangle_quad_textured_mode1_191(benchmark::State& s) { triangle_quad(s, true, false, 1, 191); }
void BM_triangle_quad_solid(benchmark::State& s) { triangle_quad(s, false, false, 0, 255); }
void BM_triangle_quad_solid_mode1_191(benchmark::State& s) { triangle_quad(s, false, false, 1, 191); }
BENCHMARK(BM_triangle_quad_textured)->Arg(32)->Arg(16);
BENCHMARK(BM_triangle_quad_textured_turned)->Arg(32)->Arg(16);
BENCHMARK(BM_triangle_quad_textured_mode1_191)->Arg(32)->Arg(16);
BENCHMARK(BM_triangle_quad_solid)->Arg(32)->Arg(16);
BENCHMARK(BM_triangle_quad_solid_mode1_191)->Arg(32)->Arg(16);

// The anchors: the square's pixels copied from the source, and filled.
void quad_anchor(benchmark::State& state, bool copy) {
  const int bits = bits_of(state);
  // No reset_draw here: these loops call no library drawing.
  image dst(quad_w, quad_h, format_of(bits)), src(quad_side, quad_side, format_of(bits));
  fill_random(dst, bits, 2);
  fill_random(src, bits, 3);
  // With the 640 x 480 image x0 = 192 and y0 = 112, the same square quad_corners makes when not
  // turned.
  const int x0 = (quad_w - quad_side) / 2, y0 = (quad_h - quad_side) / 2, bytes = bits / 8;
  for (auto _ : state) {
    for (int y = 0; y < quad_side; ++y) {
      unsigned char* out = dst.row(y0 + y) + x0 * bytes;
      if (copy) {
        // A row of 256 pixels, 1024 bytes at 32 bits or 512 at 16.
        std::memcpy(out, src.row(y), static_cast<std::size_t>(quad_side) * bytes);
      } else if (bits == 32) {
        // The same colour the solid triangle cases use.
        std::fill_n(reinterpret_cast<std::uint32_t*>(out), quad_side, 0xFF3A7BC4u);
      } else {
        std::fill_n(reinterpret_cast<std::uint16_t*>(out), quad_side, static_cast<std::uint16_t>(0x3BD8));
      }
    }
    // Keeps the fill from being removed as a dead store.
    benchmark::DoNotOptimize(dst.row(0));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * quad_side * quad_side);
}
void BM_quad_anchor_copy(benchmark::State& s) { quad_anchor(s, true); }
void BM_quad_anchor_fill(benchmark::State& s) { quad_anchor(s, false); }
BENCHMARK(BM_quad_anchor_copy)->Arg(32)->Arg(16);
BENCHMARK(BM_quad_anchor_fill)->Arg(32)->Arg(16);

// ---- 4c. the triangle fill's goals ----

// The 256 x 256 picture turned 30 degrees about the centre of the 640 x 480
// image, under each mode; items are the pixels written (the quadrangle's
// 65536). Sources: plain, keyed (half transparent, with the flag), alpha,
// or paletted (256 indexes into random entries).
enum class turned_source { plain, keyed, alpha, paletted };

void turned_picture(benchmark::State& state, int mode, int param, turned_source kind, bool with_blend, bool bright) {
  const int bits = bits_of(state);
  reset_draw(mode, param);
  // Must come after reset_draw, which rebuilds paint_state; the next case's reset_draw clears it
  // again.
  if (bright) paint_state.draw_bright = 0xC08040;
  const std::uint32_t key = bits == 32 ? key32 : key16;
  image dst(quad_w, quad_h, format_of(bits));
  const bool paletted = kind == turned_source::paletted;
  // Alpha only for the alpha kind, the depth's key as transparent colour, no extras, paletted only
  // for the paletted kind.
  image src(quad_side, quad_side, format_of(bits), kind == turned_source::alpha ? 1 : 0, key, 0, paletted ? 1 : 0);
  std::mt19937 r(3);
  if (paletted) {
    // 256 entries of bits / 8 bytes each, drawn from the same generator that then gives the
    // indexes.
    auto* palette = static_cast<unsigned char*>(src.m.base->palette);
    for (int i = 0; i < 256; ++i) {
      const std::uint32_t v = random_pixel(r, bits);
      std::memcpy(palette + i * (bits / 8), &v, static_cast<std::size_t>(bits / 8));
    }
    for (int y = 0; y < quad_side; ++y)
      for (int x = 0; x < quad_side; ++x) src.row(y)[x] = static_cast<unsigned char>(r());
  } else if (kind == turned_source::alpha) {
    fill_alpha(src, bits, 3);
  } else if (kind == turned_source::keyed) {
    fill_keyed(src, bits, 3);
  } else {
    fill_random(src, bits, 3);
  }
  // Format code 2 with a byte per pixel written below; it is created in every case but filled and
  // passed only when with_blend is set.
  image blend_image(quad_side, quad_side, 2);
  if (with_blend) {
    // A second generator with seed 7, so the blend image does not depend on how many draws the
    // source took.
    std::mt19937 r(7);
    for (int y = 0; y < quad_side; ++y)
      for (int x = 0; x < quad_side; ++x) blend_image.row(y)[x] = static_cast<unsigned char>(r());
    // Left in blend_weights after the case ends, since reset_draw does not clear it.
    BuildBlendImageWeightTable(blend_weights, 40, 180);
  }
  fill_random(dst, bits, 2);
  MEMIMG_VERTEX t[2][3];
  quad_corners(true, t);
  // The flag is on only for the keyed source; the colour argument is 0 because every case here is
  // textured.
  const int flag = kind == turned_source::keyed ? 1 : 0;
  for (auto _ : state) {
    for (auto& corners : t)
      DrawMemImgTriangle(paint(dst.get(), with_blend ? blend_image.get() : nullptr), src.get(), corners, flag, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * quad_side * quad_side);
}
void BM_turned_mode0(benchmark::State& s) { turned_picture(s, 0, 255, turned_source::plain, false, false); }
void BM_turned_mode0_key(benchmark::State& s) { turned_picture(s, 0, 255, turned_source::keyed, false, false); }
void BM_turned_alpha(benchmark::State& s) { turned_picture(s, 0, 255, turned_source::alpha, false, false); }
void BM_turned_mode1_128(benchmark::State& s) { turned_picture(s, 1, 128, turned_source::plain, false, false); }
void BM_turned_mode2_255(benchmark::State& s) { turned_picture(s, 2, 255, turned_source::plain, false, false); }
void BM_turned_mode4(benchmark::State& s) { turned_picture(s, 4, 255, turned_source::plain, false, false); }
void BM_turned_mode1_128_blend(benchmark::State& s) { turned_picture(s, 1, 128, turned_source::plain, true, false); }
void BM_turned_mode0_bright(benchmark::State& s) { turned_picture(s, 0, 255, turned_source::plain, false, true); }
void BM_turned_paletted_mode0(benchmark::State& s) { turned_picture(s, 0, 255, turned_source::paletted, false, false); }
void BM_turned_paletted_mode1_128(benchmark::State& s) {
  turned_picture(s, 1, 128, turned_source::paletted, false, false);
}
BENCHMARK(BM_turned_mode0)->Arg(32)->Arg(16);
BENCHMARK(BM_turned_mode0_key)->Arg(32)->Arg(16);
BENCHMARK(BM_turned_alpha)->Arg(32)->Arg(16);
BENCHMARK(BM_turned_mode1_128)->Arg(32)->Arg(16);
BENCHMARK(BM_turned_mode2_255)->Arg(32)->Arg(16);
BENCHMARK(BM_turned_mode4)->Arg(32)->Arg(16);
BENCHMARK(BM_turned_mode1_128_blend)->Arg(32)->Arg(16);
BENCHMARK(BM_turned_mode0_bright)->Arg(32)->Arg(16);
BENCHMARK(BM_turned_paletted_mode0)->Arg(32)->Arg(16);
BENCHMARK(BM_turned_paletted_mode1_128)->Arg(32)->Arg(16);

// An 800 x 600 picture onto the 800 x 600 screen through its own four
// corners (anchors: BM_blit_mode0_copy and BM_memcpy_screen); frame bytes.
void full_quad(benchmark::State& state, int mode, int param, bool textured) {
  const int bits = bits_of(state);
  reset_draw(mode, param);
  image dst(screen_w, screen_h, format_of(bits)), src(screen_w, screen_h, format_of(bits));
  fill_random(dst, bits, 2);
  fill_random(src, bits, 3);
  // The screen's own corners in the order quad_corners uses: top-left, top-right, bottom-left,
  // bottom-right.
  const std::int32_t q[8] = {0, 0, screen_w, 0, 0, screen_h, screen_w, screen_h};
  MEMIMG_VERTEX t[2][3];
  // Texture size 0 in the solid cases, where no source is passed.
  media::gfx::quad_triangles(q, textured ? screen_w : 0, textured ? screen_h : 0, t);
  const std::uint32_t colour = bits == 32 ? 0xFF3A7BC4u : 0x3BD8u;
  for (auto _ : state) {
    for (auto& corners : t) DrawMemImgTriangle(paint(dst.get()), textured ? src.get() : nullptr, corners, 0, colour);
    benchmark::ClobberMemory();
  }
  frame_bytes(state, bits);
}
void BM_full_quad_mode0(benchmark::State& s) { full_quad(s, 0, 255, true); }
void BM_full_quad_mode1_191(benchmark::State& s) { full_quad(s, 1, 191, true); }
void BM_full_quad_mode2_255(benchmark::State& s) { full_quad(s, 2, 255, true); }
// filled (anchors: BM_box_mode0, BM_box_mode1_191, BM_box_mode2_255, BM_pixman_fill)
void BM_full_quad_solid_mode0(benchmark::State& s) { full_quad(s, 0, 255, false); }
void BM_full_quad_solid_mode1_191(benchmark::State& s) { full_quad(s, 1, 191, false); }
void BM_full_quad_solid_mode2_255(benchmark::State& s) { full_quad(s, 2, 255, false); }
BENCHMARK(BM_full_quad_mode0)->Arg(32)->Arg(16);
BENCHMARK(BM_full_quad_mode1_191)->Arg(32)->Arg(16);
BENCHMARK(BM_full_quad_mode2_255)->Arg(32)->Arg(16);
BENCHMARK(BM_full_quad_solid_mode0)->Arg(32)->Arg(16);
BENCHMARK(BM_full_quad_solid_mode1_191)->Arg(32)->Arg(16);
BENCHMARK(BM_full_quad_solid_mode2_255)->Arg(32)->Arg(16);

// 1000 thick lines (thickness 2 to 9, each two triangles) between the same
// random points as BM_lines_1000 draws one-pixel lines; items are lines.
void BM_thick_lines_1000(benchmark::State& state) {
  const int bits = bits_of(state);
  reset_draw(0, 255);
  image dst(screen_w, screen_h, format_of(bits));
  fill_random(dst, bits, 2);
  std::mt19937 r(5);
  struct line {
    MEMIMG_VERTEX t[2][3];
    std::uint32_t colour;
  };
  std::vector<line> lines(1000);
  for (auto& l : lines) {
    // Declarators run in order, so the four endpoint draws come before the colour and thickness
    // draws.
    const double x1 = r() % screen_w, y1 = r() % screen_h, x2 = r() % screen_w, y2 = r() % screen_h;
    l.colour = random_pixel(r, bits);
    // Thickness 2 to 9 gives a half-width of 1 to 4.5; length is at least 1, so equal endpoints do
    // not divide by zero.
    const double half = (2 + r() % 8) / 2.0, length = std::max(1.0, std::hypot(x2 - x1, y2 - y1));
    // The unit normal to the line scaled by the half-width: from (0, 0) to (10, 0) at thickness 4,
    // nx = 0 and ny = 2.
    const double nx = -(y2 - y1) / length * half, ny = (x2 - x1) / length * half;
    // Corners offset both ways along the normal: that example gives (0, 2), (10, 2), (0, -2), (10,
    // -2), so corners can fall outside the screen.
    const std::int32_t q[8] = {static_cast<std::int32_t>(x1 + nx), static_cast<std::int32_t>(y1 + ny),
                               static_cast<std::int32_t>(x2 + nx), static_cast<std::int32_t>(y2 + ny),
                               static_cast<std::int32_t>(x1 - nx), static_cast<std::int32_t>(y1 - ny),
                               static_cast<std::int32_t>(x2 - nx), static_cast<std::int32_t>(y2 - ny)};
    // Texture size 0: the line's triangles are solid.
    media::gfx::quad_triangles(q, 0, 0, l.t);
  }
  for (auto _ : state) {
    for (auto& l : lines)
      for (auto& corners : l.t) DrawMemImgTriangle(paint(dst.get()), nullptr, corners, 0, l.colour);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_thick_lines_1000)->Arg(32)->Arg(16);

// 100,000 small triangles (3 to 8 pixels a side) into a 64 x 64 image:
// the cost of a call; items are triangles.
void BM_small_triangles(benchmark::State& state) {
  const int bits = bits_of(state);
  reset_draw(0, 255);
  image dst(64, 64, format_of(bits)), src(16, 16, format_of(bits));
  fill_random(dst, bits, 2);
  fill_random(src, bits, 3);
  std::mt19937 r(8);
  // 300,000 corners, three per triangle, so 100,000 triangles.
  std::vector<MEMIMG_VERTEX> corners(300000);
  for (std::size_t i = 0; i < corners.size(); i += 3) {
    // Origins 0 to 55, so with sides of 3 to 8 every corner stays within 0..63 of the 64 x 64
    // image.
    const std::int32_t x = static_cast<std::int32_t>(r() % 56), y = static_cast<std::int32_t>(r() % 56);
    const std::int32_t a = 3 + static_cast<std::int32_t>(r() % 6), b = 3 + static_cast<std::int32_t>(r() % 6);
    corners[i] = {x, y, 0, 0};
    // The last two values, 8 and 0 here and 0 and 8 below, place the corners within the 16 x 16
    // source.
    corners[i + 1] = {x + a, y + static_cast<std::int32_t>(r() % 3), 8, 0};
    corners[i + 2] = {x + static_cast<std::int32_t>(r() % 3), y + b, 0, 8};
  }
  // The second Arg chooses textured (1) or solid (0); the first is the depth.
  const bool textured = state.range(1) != 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < corners.size(); i += 3)
      DrawMemImgTriangle(paint(dst.get()), textured ? src.get() : nullptr, &corners[i], 0, 0x1234);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 100000);
  state.SetLabel(textured ? "textured" : "solid");
}
BENCHMARK(BM_small_triangles)
    ->Args({32, 1})
    ->Args({32, 0})
    ->Args({16, 1})
    ->Args({16, 0})
    ->Unit(benchmark::kMillisecond);

// ---- 5. ConvertPixelRect ----

enum class conversion { rgb24_to_xrgb, rgb565_to_xrgb, rgb24_to_argb_keyed };

void convert(benchmark::State& state, conversion c, bool general) {
  PIXFMT src_format{}, dst_format{};
  // Three bytes per 24-bit source pixel, two for 5:6:5.
  int src_bytes = 3;
  if (c == conversion::rgb565_to_xrgb) {
    InitFormatFromMasks(&src_format, 16, 0xF800, 0x07E0, 0x001F, 0);
    src_bytes = 2;
  } else {
    InitFullColorFormat(&src_format);
  }
  if (c == conversion::rgb24_to_argb_keyed)
    InitARGB8Format(&dst_format);
  else
    InitXRGB8Format(&dst_format);
  // Source rows round up to a multiple of 4 bytes: 800 * 3 = 2400 is already one, while a width of
  // 801 gives 2403, rounded to 2404.
  const int src_pitch = (screen_w * src_bytes + 3) / 4 * 4, dst_pitch = screen_w * 4;
  std::vector<unsigned char> src(static_cast<std::size_t>(src_pitch) * screen_h),
      dst(static_cast<std::size_t>(dst_pitch) * screen_h);
  std::mt19937 r(6);
  for (auto& b : src) b = static_cast<unsigned char>(r());
  const RECT rect{0, 0, screen_w, screen_h};
  const int keyed = c == conversion::rgb24_to_argb_keyed ? 1 : 0;
  // Set just before the loop and reset to 0 afterwards, so later cases use the specialised loops
  // again.
  media::pix::force_general_convert(general ? 1 : 0);
  for (auto _ : state) {
    ConvertPixelRect(dst.data(), dst_pitch, &dst_format, src.data(), src_pitch, &src_format, nullptr, 0, nullptr, 0, 0,
                     &rect, 0, keyed, 0x00FF00FF, 0, 0, 0, 0, 0);
    benchmark::ClobberMemory();
  }
  media::pix::force_general_convert(0);
  // Counted as 32-bit destination bytes, whatever the source size.
  frame_bytes(state, 32);
}
// Here the Arg chooses the loop, not a depth.
void BM_convert_rgb24_to_xrgb(benchmark::State& s) { convert(s, conversion::rgb24_to_xrgb, s.range(0) != 0); }
void BM_convert_rgb565_to_xrgb(benchmark::State& s) { convert(s, conversion::rgb565_to_xrgb, s.range(0) != 0); }
void BM_convert_rgb24_to_argb_keyed(benchmark::State& s) {
  convert(s, conversion::rgb24_to_argb_keyed, s.range(0) != 0);
}
// Arg 0: the specialised loop; 1: the general rule.
BENCHMARK(BM_convert_rgb24_to_xrgb)->Arg(0)->Arg(1);
BENCHMARK(BM_convert_rgb565_to_xrgb)->Arg(0)->Arg(1);
BENCHMARK(BM_convert_rgb24_to_argb_keyed)->Arg(0)->Arg(1);

#ifdef ZENTIL_HAVE_PIXMAN

// ---- pixman on the same pixels ----

pixman_format_code_t pixman_format(int bits) { return bits == 32 ? PIXMAN_x8r8g8b8 : PIXMAN_r5g6b5; }

pixman_image_t* wrap(image& im, pixman_format_code_t format) {
  // pixman uses the image's own pixels with its pitch as stride; each function unrefs these before
  // the image's destructor releases the pixels.
  return pixman_image_create_bits(format, im.m.width, im.m.height, static_cast<std::uint32_t*>(im.m.pixels),
                                  im.pitch());
}

// src over dst (with a constant mask when mask_alpha < 255); alpha sources
// are read as a8r8g8b8 (32-bit only: pixman has no 5:6:5 with a separate
// alpha).
void pixman_composite(benchmark::State& state, pixman_op_t op, source kind, int mask_alpha) {
  const int bits = bits_of(state);
  image dst(screen_w, screen_h, format_of(bits));
  fill_random(dst, bits, 2);
  pixman_image_t* s = nullptr;
  // Declared at function scope because pixman reads this buffer through s until s is unreffed.
  std::vector<std::uint32_t> argb;
  image src(screen_w, screen_h, format_of(bits));
  if (kind == source::alpha) {
    // an A8R8G8B8 copy of the 32-bit alpha source's content, premultiplied
    image a(screen_w, screen_h, 1, 1);
    fill_alpha(a, 32, 3);
    argb.resize(static_cast<std::size_t>(screen_w) * screen_h);
    for (int y = 0; y < screen_h; ++y)
      for (int x = 0; x < screen_w; ++x) {
        std::uint32_t v;
        std::memcpy(&v, a.row(y) + x * 4, 4);
        const std::uint32_t al = v >> 24;
        std::uint32_t out = al << 24;
        // Each colour byte times alpha over 255: 0x80FF4020 becomes 0x80802010 (255, 64, 32 scaled
        // by 128 / 255 give 128, 32, 16).
        for (int i = 0; i < 24; i += 8) out |= ((v >> i & 0xFF) * al / 255) << i;
        argb[static_cast<std::size_t>(y) * screen_w + x] = out;
      }
    s = pixman_image_create_bits(PIXMAN_a8r8g8b8, screen_w, screen_h, argb.data(), screen_w * 4);
  } else {
    fill_random(src, bits, 3);
    s = wrap(src, pixman_format(bits));
  }
  pixman_image_t* d = wrap(dst, pixman_format(bits));
  pixman_image_t* m = nullptr;
  if (mask_alpha < 255) {
    // An 8-bit alpha widened to 16 bits by 257: 191 gives 0xBFBF.
    const pixman_color_t c{0, 0, 0, static_cast<std::uint16_t>(mask_alpha * 257)};
    m = pixman_image_create_solid_fill(&c);
  }
  for (auto _ : state) {
    // No offsets; the whole screen is composited each iteration.
    pixman_image_composite32(op, s, m, d, 0, 0, 0, 0, 0, 0, screen_w, screen_h);
    benchmark::ClobberMemory();
  }
  // The mask exists only when mask_alpha is below 255.
  if (m != nullptr) pixman_image_unref(m);
  pixman_image_unref(s);
  pixman_image_unref(d);
  frame_bytes(state, bits);
}
void BM_pixman_src(benchmark::State& s) { pixman_composite(s, PIXMAN_OP_SRC, source::plain, 255); }
void BM_pixman_over_alpha(benchmark::State& s) { pixman_composite(s, PIXMAN_OP_OVER, source::alpha, 255); }
void BM_pixman_over_mask_191(benchmark::State& s) { pixman_composite(s, PIXMAN_OP_OVER, source::plain, 191); }
void BM_pixman_add(benchmark::State& s) { pixman_composite(s, PIXMAN_OP_ADD, source::plain, 255); }
void BM_pixman_multiply(benchmark::State& s) { pixman_composite(s, PIXMAN_OP_MULTIPLY, source::plain, 255); }
BENCHMARK(BM_pixman_src)->Arg(32)->Arg(16);
BENCHMARK(BM_pixman_over_alpha)->Arg(32)->Arg(16);
BENCHMARK(BM_pixman_over_mask_191)->Arg(32)->Arg(16);
BENCHMARK(BM_pixman_add)->Arg(32)->Arg(16);
BENCHMARK(BM_pixman_multiply)->Arg(32)->Arg(16);

// 1024 x 768 into 800 x 600 through a scaling transform, nearest filter.
void BM_pixman_scaled_nearest(benchmark::State& state) {
  const int bits = bits_of(state);
  image dst(screen_w, screen_h, format_of(bits));
  image src(1024, 768, format_of(bits));
  fill_random(dst, bits, 2);
  fill_random(src, bits, 4);
  pixman_image_t* s = wrap(src, pixman_format(bits));
  pixman_image_t* d = wrap(dst, pixman_format(bits));
  pixman_transform_t t;
  // pixman maps destination to source coordinates, so the scale is source over destination: 1024 /
  // 800 = 1.28 and 768 / 600 = 1.28.
  pixman_transform_init_scale(&t, pixman_double_to_fixed(1024.0 / screen_w), pixman_double_to_fixed(768.0 / screen_h));
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, screen_w, screen_h);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  frame_bytes(state, bits);
}
BENCHMARK(BM_pixman_scaled_nearest)->Arg(32)->Arg(16);

void BM_pixman_fill(benchmark::State& state) {
  const int bits = bits_of(state);
  image dst(screen_w, screen_h, format_of(bits));
  fill_random(dst, bits, 2);
  const std::uint32_t colour = bits == 32 ? 0xFF3A7BC4u : 0x3BD8u;
  for (auto _ : state) {
    // The stride is in 32-bit words: a 16-bit screen 800 wide has a 1600-byte pitch, passed as
    // 400.
    pixman_fill(static_cast<std::uint32_t*>(dst.m.pixels), dst.pitch() / 4, bits, 0, 0, screen_w, screen_h, colour);
    benchmark::ClobberMemory();
  }
  frame_bytes(state, bits);
}
BENCHMARK(BM_pixman_fill)->Arg(32)->Arg(16);

// A solid source composited over the whole screen (OVER at alpha 191, ADD).
void pixman_solid(benchmark::State& state, pixman_op_t op, int alpha) {
  const int bits = bits_of(state);
  image dst(screen_w, screen_h, format_of(bits));
  fill_random(dst, bits, 2);
  pixman_image_t* d = wrap(dst, pixman_format(bits));
  const auto a = static_cast<std::uint16_t>(alpha * 257);
  // 0x3A7BC4 premultiplied by the alpha
  const pixman_color_t c{static_cast<std::uint16_t>(0x3A * alpha / 255 * 257),
                         static_cast<std::uint16_t>(0x7B * alpha / 255 * 257),
                         static_cast<std::uint16_t>(0xC4 * alpha / 255 * 257), a};
  pixman_image_t* s = pixman_image_create_solid_fill(&c);
  for (auto _ : state) {
    pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, 0, 0, screen_w, screen_h);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  frame_bytes(state, bits);
}
void BM_pixman_solid_over_191(benchmark::State& s) { pixman_solid(s, PIXMAN_OP_OVER, 191); }
void BM_pixman_solid_add(benchmark::State& s) { pixman_solid(s, PIXMAN_OP_ADD, 255); }
BENCHMARK(BM_pixman_solid_over_191)->Arg(32)->Arg(16);
BENCHMARK(BM_pixman_solid_add)->Arg(32)->Arg(16);

// Conversion by SRC between the formats pixman has (no colour key there: the
// keyed case is compared with the plain r8g8b8 to a8r8g8b8 copy).
void pixman_convert(benchmark::State& state, pixman_format_code_t from, int from_bytes, pixman_format_code_t to) {
  const int src_pitch = (screen_w * from_bytes + 3) / 4 * 4, dst_pitch = screen_w * 4;
  // Pitches are in bytes and the buffers in 32-bit words, hence the division by 4.
  std::vector<std::uint32_t> src(static_cast<std::size_t>(src_pitch) * screen_h / 4),
      dst(static_cast<std::size_t>(dst_pitch) * screen_h / 4);
  std::mt19937 r(6);
  auto* bytes = reinterpret_cast<unsigned char*>(src.data());
  // Every byte is random, including the padding at row ends.
  for (std::size_t i = 0; i < src.size() * 4; ++i) bytes[i] = static_cast<unsigned char>(r());
  pixman_image_t* s = pixman_image_create_bits(from, screen_w, screen_h, src.data(), src_pitch);
  pixman_image_t* d = pixman_image_create_bits(to, screen_w, screen_h, dst.data(), dst_pitch);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, screen_w, screen_h);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  frame_bytes(state, 32);
}
void BM_pixman_convert_rgb24_to_xrgb(benchmark::State& s) { pixman_convert(s, PIXMAN_r8g8b8, 3, PIXMAN_x8r8g8b8); }
void BM_pixman_convert_rgb565_to_xrgb(benchmark::State& s) { pixman_convert(s, PIXMAN_r5g6b5, 2, PIXMAN_x8r8g8b8); }
void BM_pixman_convert_rgb24_to_argb(benchmark::State& s) { pixman_convert(s, PIXMAN_r8g8b8, 3, PIXMAN_a8r8g8b8); }
BENCHMARK(BM_pixman_convert_rgb24_to_xrgb);
BENCHMARK(BM_pixman_convert_rgb565_to_xrgb);
BENCHMARK(BM_pixman_convert_rgb24_to_argb);

// The turned picture's anchor: the same 256 x 256 source through the same
// 30-degree affine transform, nearest filter, into the quadrangle's bounding
// box (items: the 65536 pixels of the picture, as for ours). OVER reads an
// a8r8g8b8 source premultiplied.
void pixman_turned(benchmark::State& state, pixman_op_t op) {
  const int bits = bits_of(state);
  image dst(quad_w, quad_h, format_of(bits));
  fill_random(dst, bits, 2);
  // The source is always 32-bit, with alpha only for OVER; the depth Arg changes only the
  // destination.
  image src(quad_side, quad_side, 1, op == PIXMAN_OP_OVER ? 1 : 0);
  if (op == PIXMAN_OP_OVER)
    fill_alpha(src, 32, 3);
  else
    fill_random(src, 32, 3);
  pixman_image_t* s = pixman_image_create_bits(op == PIXMAN_OP_OVER ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, quad_side,
                                               quad_side, static_cast<std::uint32_t*>(src.m.pixels), src.pitch());
  pixman_image_t* d = wrap(dst, pixman_format(bits));
  // destination to source: turn back by 30 degrees about the picture's centre
  const double c = 0.8660254037844386, sn = 0.5, h = quad_side / 2.0;
  // box = 256 * (0.866 + 0.5) = 349.7, truncated to 349, plus 1 gives 350; centred in 640 x 480,
  // x0 = 145 and y0 = 65.
  const int box = static_cast<int>(quad_side * (c + sn)) + 1, x0 = quad_w / 2 - box / 2, y0 = quad_h / 2 - box / 2;
  const double bx = box / 2.0;
  pixman_f_transform_t f;
  // With p the box-local point, source x = c * (px - bx) + sn * (py - bx) + h; the box centre
  // (175, 175) maps to the picture's centre (128, 128).
  f.m[0][0] = c, f.m[0][1] = sn, f.m[0][2] = h - c * bx - sn * bx;
  // Source y = -sn * (px - bx) + c * (py - bx) + h, the inverse of the 30-degree turn.
  f.m[1][0] = -sn, f.m[1][1] = c, f.m[1][2] = h + sn * bx - c * bx;
  f.m[2][0] = 0, f.m[2][1] = 0, f.m[2][2] = 1;
  pixman_transform_t t;
  // pixman samples through a fixed-point transform, so the double matrix is converted first.
  pixman_transform_from_pixman_f_transform(&t, &f);
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state) {
    // Source origin 0, 0 makes box-local coordinates the input to the transform; the destination
    // box starts at x0, y0.
    pixman_image_composite32(op, s, nullptr, d, 0, 0, 0, 0, x0, y0, box, box);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  // 350 x 350 = 122,500 destination pixels are composited, but 65536 items are reported, the same
  // as the triangle cases.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * quad_side * quad_side);
}
void BM_pixman_turned_src(benchmark::State& s) { pixman_turned(s, PIXMAN_OP_SRC); }
void BM_pixman_turned_over(benchmark::State& s) { pixman_turned(s, PIXMAN_OP_OVER); }
void BM_pixman_turned_add(benchmark::State& s) { pixman_turned(s, PIXMAN_OP_ADD); }
void BM_pixman_turned_multiply(benchmark::State& s) { pixman_turned(s, PIXMAN_OP_MULTIPLY); }
BENCHMARK(BM_pixman_turned_src)->Arg(32)->Arg(16);
BENCHMARK(BM_pixman_turned_over)->Arg(32)->Arg(16);
BENCHMARK(BM_pixman_turned_add)->Arg(32)->Arg(16);
BENCHMARK(BM_pixman_turned_multiply)->Arg(32)->Arg(16);

#endif  // ZENTIL_HAVE_PIXMAN

}  // namespace
