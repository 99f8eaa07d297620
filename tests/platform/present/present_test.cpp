// Present on both backends: frames compared pixel for pixel, nearest
// scaling, bad input; the headless PNG dump, display object, mode list and
// vertical blank on the virtual clock; the stamps of presents on the
// machine's clock.
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "platform/sdl/test_hooks.hpp"
#include "platform/window/backend_fixture.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A picture in memory, 16 or 32 bits, with pixels that tell their place.
struct picture {
    int width, height, bits;
    std::vector<std::uint8_t> bytes;

    // The buffer size is computed in size_t before multiplying, so 800 x 600 x 4 = 1,920,000 bytes
    // cannot overflow int; rows are packed with no padding, so the pitch is exactly one row.
    picture(int w, int h, int b) : width(w), height(h), bits(b), bytes(static_cast<std::size_t>(w) * h * (b / 8))
    {
        // Each pixel gets a value from its place; for example, (1, 0) gives 7 + 0 + 1 * 65537 =
        // 65544. set keeps only the low 16 or 24 bits, so at 16 bits distinct places can share a
        // value.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) set(x, y, static_cast<std::uint32_t>(x * 7 + y * 131 + (x ^ y) * 65537));
    }
    int pitch() const { return width * (bits / 8); }
    void set(int x, int y, std::uint32_t v)
    {
        // The pointer is pitch * y plus bytes per pixel * x; memcpy writes the word in the
        // machine's byte order with no alignment demand.
        std::uint8_t* p = bytes.data() + static_cast<std::size_t>(y) * pitch() + x * (bits / 8);
        if (bits == 16) {
            std::uint16_t s = static_cast<std::uint16_t>(v);
            std::memcpy(p, &s, 2);
        } else {
            // The top byte of a 32-bit pixel starts at zero; it lies outside every mask of view(),
            // and the alpha test writes it directly in bytes.
            v &= 0xFFFFFF;
            std::memcpy(p, &v, 4);
        }
    }
    // Returns the raw stored word, the top byte included for 32 bits.
    std::uint32_t at(int x, int y) const
    {
        const std::uint8_t* p = bytes.data() + static_cast<std::size_t>(y) * pitch() + x * (bits / 8);
        if (bits == 16) {
            std::uint16_t s;
            std::memcpy(&s, p, 2);
            return s;
        }
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    // 0xRRGGBB, 16-bit channels widened by repeating their top bits
    std::uint32_t rgb(int x, int y) const
    {
        std::uint32_t v = at(x, y);
        if (bits == 32) return v & 0xFFFFFF;
        // Splits a 5:6:5 word; for example, 0xF800 gives r = 31, g = 0, b = 0.
        std::uint32_t r = v >> 11 & 31, g = v >> 5 & 63, b = v & 31;
        // Each field is widened to 8 bits by repeating its top bits: r = 31 gives 248 | 7 = 255, r
        // = 16 gives 128 | 4 = 132, g = 63 gives 252 | 3 = 255.
        return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
    }
    // The view points into bytes, so the picture must outlive any call that receives it.
    platform::pixel_view view() const
    {
        platform::pixel_view v;
        v.pixels = bytes.data();
        v.width = width;
        v.height = height;
        v.pitch = pitch();
        v.bits = bits;
        // These are the masks of 5:6:5 and of 8:8:8 with the top byte unmasked; the bad-input test
        // clears one of them to provoke a refusal.
        if (bits == 16) {
            v.red_mask = 0xF800;
            v.green_mask = 0x7E0;
            v.blue_mask = 0x1F;
        } else {
            v.red_mask = 0xFF0000;
            v.green_mask = 0xFF00;
            v.blue_mask = 0xFF;
        }
        return v;
    }
};

// Nanoseconds on CLOCK_MONOTONIC, with seconds scaled in 64 bits; the stamp tests bracket presents
// with it, so the backends' stamps must come from the same clock.
std::uint64_t monotonic_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

// The window as shown, 0xRRGGBB per pixel.
struct shown_window {
    int width = 0, height = 0;
    // Row-major with no padding, so a pixel is at index y * width + x.
    std::vector<std::uint32_t> rgb;
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

// Scales one masked channel to 8 bits; it expects a nonzero mask, finds its lowest set bit, then
// counts its width.
std::uint32_t widen(std::uint32_t v, std::uint32_t mask)
{
    int shift = 0;
    while (!(mask >> shift & 1)) ++shift;
    int bits = 0;
    while (mask >> shift >> bits) ++bits;
    std::uint32_t c = (v & mask) >> shift;
    // At 8 bits or more the channel keeps its top 8 bits; below that it repeats its top bits as
    // picture::rgb does. For mask 0xF800, shift is 11 and bits is 5, so c = 31 gives 31 << 3 | 31
    // >> 2 = 255.
    return bits >= 8 ? c >> (bits - 8) : (c << (8 - bits) | c >> (2 * bits - 8));
}

// At 5:6:5 precision two colours match when their top bits do.
std::uint32_t to565(std::uint32_t rgb) { return (rgb >> 19 & 31) << 11 | (rgb >> 10 & 63) << 5 | (rgb >> 3 & 31); }

// The parameter names the backend; each test runs once per backend.
class Present : public ::testing::TestWithParam<std::string> {
protected:
    // TearDown destroys the window, so every test begins without one.
    void SetUp() override { support::select_window_backend(GetParam()); }
    void TearDown() override { platform::destroy_window(); }

    bool sdl() const { return GetParam() == "sdl"; }

    // Both the window and the display must be open before present succeeds. A failed ASSERT here
    // returns only from this helper, not from the test.
    void open_window(int w, int h)
    {
        platform::window_spec spec;
        spec.title = L"present";
        spec.width = w;
        spec.height = h;
        ASSERT_EQ(platform::create_window(spec), 0) << platform::error();
        ASSERT_EQ(platform::open_display(), 0) << platform::error();
    }

    shown_window shown()
    {
        shown_window s;
        // On sdl the window is read back as ARGB and the alpha byte is dropped.
        if (sdl()) {
            std::vector<std::uint32_t> argb;
            EXPECT_EQ(platform::sdl::test::read_window(argb, s.width, s.height), 0) << platform::error();
            for (std::uint32_t p : argb) s.rgb.push_back(p & 0xFFFFFF);
            return s;
        }
        const platform::headless::presented_frame& f = platform::headless::frame();
        s.width = f.width;
        s.height = f.height;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                // Copying bits/8 bytes into a zeroed word rebuilds the stored pixel word on a
                // little-endian machine, the same layout picture::set wrote; each channel is then
                // widened by its frame mask.
                const std::uint8_t* p = f.pixels.data() + static_cast<std::size_t>(y) * f.pitch + x * (f.bits / 8);
                std::uint32_t v = 0;
                std::memcpy(&v, p, f.bits / 8);
                s.rgb.push_back(widen(v, f.red_mask) << 16 | widen(v, f.green_mask) << 8 | widen(v, f.blue_mask));
            }
        return s;
    }
};

TEST_P(Present, FramesAreShownExactly)
{
    open_window(800, 600);
    // The same window takes a 32-bit picture and then a 16-bit one.
    for (int bits : {32, 16}) {
        SCOPED_TRACE(bits);
        picture pic(800, 600, bits);
        ASSERT_EQ(platform::present(pic.view(), {0, 0, 800, 600}, {0, 0, 800, 600}), 0) << platform::error();
        if (!sdl()) {
            const platform::headless::presented_frame& f = platform::headless::frame();
            EXPECT_EQ(f.bits, bits);
            EXPECT_EQ(f.red_mask, pic.view().red_mask);
            // The headless backend keeps the presented bytes unchanged, pitch included, so the
            // whole buffers compare equal.
            EXPECT_TRUE(f.pixels == pic.bytes) << "the headless frame is a byte-exact copy";
        }
        shown_window s = shown();
        ASSERT_EQ(s.width, 800);
        ASSERT_EQ(s.height, 600);
        int wrong = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                // At 16 bits colours are compared at 5:6:5 precision, so a backend that converts
                // through 8-bit channels still matches.
                bool same = bits == 32 ? s.at(x, y) == pic.rgb(x, y) : to565(s.at(x, y)) == to565(pic.rgb(x, y));
                wrong += !same;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A layered window's picture carries alpha bytes; sdl's windows have no
// per-pixel alpha, so it is shown opaque: its colour bytes as they are.
TEST_P(Present, AlphaBytesAreShownOpaque)
{
    open_window(800, 600);
    picture pic(800, 600, 32);
    const std::uint8_t alphas[] = {0x00, 0x80, 0xFF};
    // Index i = 3, 7, 11, … is byte 3 of each pixel, the top byte of the little-endian word; pixel
    // i / 4 takes 0x00, 0x80, 0xFF in turn.
    for (std::size_t i = 3; i < pic.bytes.size(); i += 4) pic.bytes[i] = alphas[i / 4 % 3];
    ASSERT_EQ(platform::present(pic.view(), {0, 0, 800, 600}, {0, 0, 800, 600}), 0) << platform::error();
    shown_window s = shown();
    ASSERT_EQ(s.width, 800);
    int wrong = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) wrong += s.at(x, y) != (pic.at(x, y) & 0xFFFFFF);
    EXPECT_EQ(wrong, 0);
}

// An overlay lies over every picture until hidden, shown, moved and hidden
// at once, scaled to its place and cut at the client area's edge; under a
// 16-bit picture it takes the picture's precision.
TEST_P(Present, OverlaysLieOverThePictureUntilHidden)
{
    for (int bits : {32, 16}) {
        SCOPED_TRACE(bits);
        // The window is opened and destroyed within each pass, because TearDown runs only once
        // after both passes.
        open_window(200, 150);
        const picture under(200, 150, bits);
        picture over(20, 10, 32);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x)
                over.set(x, y, 0x103050u + static_cast<std::uint32_t>(x * 0x0B0000 + y * 0x1100));
        ASSERT_EQ(platform::present(under.view(), {0, 0, 200, 150}, {0, 0, 200, 150}), 0) << platform::error();
        // At 16 bits the overlay takes the picture's precision, so it is compared at 5:6:5 as
        // well.
        const auto same = [&](std::uint32_t a, std::uint32_t b) { return bits == 32 ? a == b : to565(a) == to565(b); };
        // pixels off what the picture with the overlay at place (twice its size from the source's corner) shows
        const auto mismatches = [&](const platform::rect* place, int sx, int sy) {
            const shown_window s = shown();
            int wrong = 0;
            for (int y = 0; y < 150; ++y)
                for (int x = 0; x < 200; ++x) {
                    // A null place means no overlay is expected; inside it, halving the offset
                    // maps back to the source, so in first (31, 41) reads source (0, 0) and (69,
                    // 59) reads (19, 9).
                    const bool inside =
                        place && x >= place->left && x < place->right && y >= place->top && y < place->bottom;
                    const std::uint32_t want =
                        inside ? over.rgb(sx + (x - place->left) / 2, sy + (y - place->top) / 2) : under.rgb(x, y);
                    wrong += !same(s.at(x, y), want);
                }
            return wrong;
        };
        // Rectangles are left, top, right, bottom with exclusive right and bottom; 40 x 20 is
        // twice the 20 x 10 source.
        const platform::rect first{30, 40, 70, 60};
        ASSERT_EQ(platform::show_overlay(1, over.view(), {0, 0, 20, 10}, first), 0) << platform::error();
        EXPECT_EQ(mismatches(&first, 0, 0), 0) << "shown at once";
        ASSERT_EQ(platform::present(under.view(), {0, 0, 200, 150}, {0, 0, 200, 150}), 0);
        EXPECT_EQ(mismatches(&first, 0, 0), 0) << "over the next picture";
        // moved: its bottom right quarter past the client area's corner
        const platform::rect moved{180, 140, 220, 160};
        ASSERT_EQ(platform::show_overlay(1, over.view(), {0, 0, 20, 10}, moved), 0);
        EXPECT_EQ(mismatches(&moved, 0, 0), 0) << "moved";
        // bad input leaves it where it is
        const picture narrow(20, 10, 16);
        // The source is 16 bits, while every accepted overlay here is 32 bits.
        EXPECT_EQ(platform::show_overlay(1, narrow.view(), {0, 0, 20, 10}, first), -1);
        // The source rectangle is one column wider than the 20-pixel view.
        EXPECT_EQ(platform::show_overlay(1, over.view(), {0, 0, 21, 10}, first), -1);
        // Left equals right, so the destination is empty.
        EXPECT_EQ(platform::show_overlay(1, over.view(), {0, 0, 20, 10}, {30, 40, 30, 60}), -1);
        EXPECT_EQ(mismatches(&moved, 0, 0), 0) << "after bad input";
        ASSERT_EQ(platform::hide_overlay(1), 0);
        EXPECT_EQ(mismatches(nullptr, 0, 0), 0) << "hidden";
        // Hiding an id that was never shown still returns 0.
        EXPECT_EQ(platform::hide_overlay(7), 0);
        ASSERT_EQ(platform::destroy_window(), 0);
    }
}

TEST_P(Present, SizesThatDifferScaleByNearestPixel)
{
    struct row {
        const char* what;
        int view_w, view_h;
        platform::rect source, destination;
        int window_w, window_h;
    };
    // In both rows the destination is exactly twice the source, so window pixel (x, y) must show
    // source (x / 2, y / 2). The second row shows the top-left quarter of a 640 x 480 view.
    const row rows[] = {
        {"twice the size", 800, 600, {0, 0, 800, 600}, {0, 0, 1600, 1200}, 1600, 1200},
        {"320 x 240 quarter doubled", 640, 480, {0, 0, 320, 240}, {0, 0, 640, 480}, 640, 480},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        open_window(r.window_w, r.window_h);
        picture pic(r.view_w, r.view_h, 32);
        ASSERT_EQ(platform::present(pic.view(), r.source, r.destination), 0) << platform::error();
        shown_window s = shown();
        ASSERT_EQ(s.width, r.window_w);
        int wrong = 0;
        for (int y = 0; y < r.window_h; ++y)
            for (int x = 0; x < r.window_w; ++x) wrong += s.at(x, y) != pic.rgb(x / 2, y / 2);
        EXPECT_EQ(wrong, 0);
        ASSERT_EQ(platform::destroy_window(), 0);
    }
}

TEST_P(Present, BadInputIsRefusedAndLeavesThePictureAsItWas)
{
    open_window(64, 48);
    picture pic(64, 48, 32);
    ASSERT_EQ(platform::present(pic.view(), {0, 0, 64, 48}, {0, 0, 64, 48}), 0);
    const shown_window before = shown();

    // A 16-bit picture with its own pattern would change every pixel, so any row that slipped
    // through would fail the comparison.
    picture other(64, 48, 16);  // would change every pixel if shown
    struct row {
        const char* what;
        platform::pixel_view view;
        platform::rect source, destination;
        const char* error;
    };
    // Each copy differs from a valid view in one field only, so each row exercises a single check.
    platform::pixel_view bits24 = other.view(), short_pitch = other.view(), no_masks = other.view();
    bits24.bits = 24;
    // A 16-bit row of 64 pixels needs 128 bytes; this pitch is one byte short.
    short_pitch.pitch = 64 * 2 - 1;
    no_masks.green_mask = 0;
    const platform::rect whole = {0, 0, 64, 48};
    const row rows[] = {
        {"24 bits", bits24, whole, whole, "pixel bits must be 16 or 32"},
        {"pitch below the row", short_pitch, whole, whole, "pitch below the width of a row"},
        {"missing mask", no_masks, whole, whole, "unsupported colour masks"},
        {"empty source", other.view(), {10, 10, 10, 20}, whole, "empty rectangle"},
        {"inverted destination", other.view(), whole, {64, 0, 0, 48}, "empty rectangle"},
        {"source past the right edge", other.view(), {1, 0, 65, 48}, whole, "source rectangle outside the view"},
        {"source above the top", other.view(), {0, -1, 64, 47}, whole, "source rectangle outside the view"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(platform::present(r.view, r.source, r.destination), -1);
        // The exact error text is part of the contract checked here.
        EXPECT_EQ(std::string(platform::error()), r.error);
        const shown_window after = shown();
        EXPECT_TRUE(after.rgb == before.rgb);
    }
    if (!sdl()) {
        // Only the first, valid present was counted; no refusal reached the frame.
        EXPECT_EQ(platform::headless::frame().count, 1);
    }

    ASSERT_EQ(platform::destroy_window(), 0);
    EXPECT_FALSE(platform::display_open());
    // Once the window is destroyed the display closes with it, and present reports the missing
    // window.
    EXPECT_EQ(platform::present(other.view(), whole, whole), -1);
    EXPECT_EQ(std::string(platform::error()), "no window");
}

TEST_P(Present, DisplayModesAreSixteenBitsAndMore)
{
    std::vector<platform::display_mode> modes;
    ASSERT_EQ(platform::display_modes(modes), 0) << platform::error();
    ASSERT_FALSE(modes.empty());
    // The first mode is the desktop's, reported as 32 bits rather than 24.
    EXPECT_EQ(modes[0].bits, 32);  // the desktop's, not 24
    for (const platform::display_mode& m : modes) EXPECT_GE(m.bits, 16);
}

TEST_P(Present, EachPresentIsStampedOnTheMachinesMonotonicClock)
{
    open_window(32, 24);
    picture pic(32, 24, 32);
    const platform::rect whole = {0, 0, 32, 24};
    // The sdl counters persist across tests, so counts are checked relative to this starting
    // value.
    const std::uint64_t before_count = platform::presented().count;  // sdl keeps earlier tests' presents
    const std::uint64_t t0 = monotonic_ns();
    ASSERT_EQ(platform::present(pic.view(), whole, whole), 0) << platform::error();
    const std::uint64_t t1 = monotonic_ns();
    const platform::present_stamps first = platform::presented();
    EXPECT_EQ(first.count, before_count + 1);
    // The stamp falls between t0 and t1, which holds only if both use the same monotonic clock.
    EXPECT_GE(first.last_ns, t0);
    EXPECT_LE(first.last_ns, t1);
    if (!sdl()) {
        // The headless window here has seen one present, so its first and last stamps coincide.
        EXPECT_EQ(first.first_ns, first.last_ns);
    }

    // A source 33 wide lies outside the 32-pixel view; the refusal must leave the count and the
    // last stamp unchanged.
    EXPECT_EQ(platform::present(pic.view(), {0, 0, 33, 24}, whole), -1);  // refused: no stamp
    EXPECT_EQ(platform::presented().count, before_count + 1);
    EXPECT_EQ(platform::presented().last_ns, first.last_ns);

    ASSERT_EQ(platform::present(pic.view(), whole, whole), 0) << platform::error();
    const std::uint64_t t2 = monotonic_ns();
    const platform::present_stamps second = platform::presented();
    EXPECT_EQ(second.count, before_count + 2);
    // first_ns stays fixed while last_ns moves forward.
    EXPECT_EQ(second.first_ns, first.first_ns);
    EXPECT_GE(second.last_ns, t1);
    EXPECT_LE(second.last_ns, t2);
}

// The name generator suffixes each test with its backend, for example /headless.
INSTANTIATE_TEST_SUITE_P(Backends, Present, ::testing::Values("headless", "sdl"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

TEST(VerticalBlank, NextTickOfTheRefreshClock)
{
    struct row {
        std::uint64_t now;
        int hz;
        std::uint64_t next;
    };
    // The k-th tick is k·10^9 / hz rounded up: 16666667, 33333334, 50000000 at 60 Hz and 13333334,
    // 26666667 at 75 Hz. A time that lies on a tick gives the following tick, and a rate of zero
    // or below counts as 60 Hz.
    const row rows[] = {
        {0, 60, 16666667},
        {10000000, 60, 16666667},
        {16666666, 60, 16666667},
        {16666667, 60, 33333334},  // from a tick, the next one
        {33333334, 60, 50000000},
        {50000000, 60, 66666667},
        {0, 0, 16666667},  // unknown refresh: 60 Hz
        {0, -5, 16666667},
        {0, 75, 13333334},
        {13333334, 75, 26666667},
        {86400ull * 1000000000 * 365 * 50 + 1, 60, 86400ull * 1000000000 * 365 * 50 + 16666667},
    };
    for (const row& r : rows) EXPECT_EQ(platform::next_vblank_time(r.now, r.hz), r.next) << r.now << " at " << r.hz;
}

// ---- headless only ----

class HeadlessPresent : public ::testing::Test {
protected:
    // The display is not opened here; each test opens it as it needs.
    void SetUp() override
    {
        support::select_window_backend("headless");
        platform::window_spec spec;
        spec.width = 32;
        spec.height = 24;
        ASSERT_EQ(platform::create_window(spec), 0);
    }
};

// The file is written at the first present and at the exit, so the run is a
// child process that presents twice and exits.
TEST_F(HeadlessPresent, StampsFileHoldsTheFirstPresentThenTheExit)
{
    support::temp_folder dir;
    const std::string file = dir.at("stamps.txt");
    const std::uint64_t start = monotonic_ns();
    // Flushing before fork keeps buffered output from being written by both processes.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("ZENTIL_PRESENT_STAMPS", file.c_str(), 1);
        picture pic(32, 24, 32);
        const platform::rect whole = {0, 0, 32, 24};
        const bool shown = platform::open_display() == 0 && platform::present(pic.view(), whole, whole) == 0 &&
                           platform::present(pic.view(), whole, whole) == 0;
        // std::exit runs exit handlers, where the exit stamp is written.
        std::exit(shown ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::uint64_t end = monotonic_ns();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::ifstream in(file);
    std::string first, cpu, presents, last, exit;
    std::uint64_t first_ns = 0, cpu_ns = 0, count = 0, last_ns = 0, exit_ns = 0;
    // The file holds five name and value pairs in this order and nothing more.
    ASSERT_TRUE(in >> first >> first_ns >> cpu >> cpu_ns >> presents >> count >> last >> last_ns >> exit >> exit_ns);
    EXPECT_EQ(first, "first-present");
    EXPECT_EQ(cpu, "first-present-cpu");
    EXPECT_GT(cpu_ns, 0u);
    EXPECT_EQ(presents, "presents");
    EXPECT_EQ(last, "last-present");
    EXPECT_EQ(exit, "exit");
    EXPECT_EQ(count, 2u);
    // The chain start ≤ first ≤ last ≤ exit ≤ end places every stamp inside the child's lifetime
    // on the same clock, with the second present strictly later than the first.
    EXPECT_LE(start, first_ns);
    EXPECT_LT(first_ns, last_ns);
    EXPECT_LE(last_ns, exit_ns);
    EXPECT_LE(exit_ns, end);
    std::string rest;
    EXPECT_FALSE(in >> rest) << rest;
}

TEST_F(HeadlessPresent, WaitForVerticalBlankMovesTheVirtualClock)
{
    ASSERT_EQ(platform::open_display(), 0);
    // The clock starts at 10 ns, so the wait lands on the first tick, 16666667.
    platform::headless::set_clock(10);
    ASSERT_EQ(platform::wait_vblank_begin(), 0);
    EXPECT_EQ(platform::headless::virtual_nanoseconds(), 16666667u);
    // Milliseconds truncate 16.67 down to 16.
    EXPECT_EQ(platform::milliseconds(), 16u);
    ASSERT_EQ(platform::wait_vblank_begin(), 0);
    EXPECT_EQ(platform::headless::virtual_nanoseconds(), 33333334u);
    EXPECT_FALSE(platform::in_vblank());
}

TEST_F(HeadlessPresent, FailingDisplayObjectSaysWhy)
{
    // Exactly the next two opens fail; the third succeeds.
    platform::headless::fail_next_display_opens(2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(platform::open_display(), -1);
        EXPECT_EQ(std::string(platform::error()), "display object creation failed");
        EXPECT_FALSE(platform::display_open());
    }
    picture pic(32, 24, 32);
    // The window exists but the display does not, so present fails.
    EXPECT_EQ(platform::present(pic.view(), {0, 0, 32, 24}, {0, 0, 32, 24}), -1);
    EXPECT_EQ(std::string(platform::error()), "the display is not open");
    EXPECT_EQ(platform::open_display(), 0);
    EXPECT_TRUE(platform::display_open());
}

TEST_F(HeadlessPresent, ModeListAndModeChangesAreTheTestsToSet)
{
    std::vector<platform::display_mode> modes;
    ASSERT_EQ(platform::display_modes(modes), 0);
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].width, 1024);
    // Only three modes come back: the 8-bit one is dropped and the order is kept, so modes[2] is
    // 1024 x 768 at 75.
    platform::headless::set_display_modes(
        {{640, 480, 8, 60}, {640, 480, 16, 60}, {800, 600, 24, 0}, {1024, 768, 32, 75}});
    ASSERT_EQ(platform::display_modes(modes), 0);
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes[0].bits, 16);
    EXPECT_EQ(modes[2].refresh, 75);

    ASSERT_EQ(platform::change_mode({640, 480, 16, 0}, true), 0);
    EXPECT_EQ(platform::headless::last_mode_request().mode.width, 640);
    EXPECT_TRUE(platform::headless::last_mode_request().full_screen);
    platform::headless::fail_next_mode_change();
    EXPECT_EQ(platform::change_mode({640, 480, 16, 0}, true), -1);
    EXPECT_EQ(std::string(platform::error()), "display mode change failed");
    // A 24-bit request is refused before it reaches the backend, so the request count stays at 2:
    // the success and the forced failure.
    EXPECT_EQ(platform::change_mode({640, 480, 24, 0}, true), -1);  // refused before the backend
    EXPECT_EQ(platform::headless::last_mode_request().count, 2);
    ASSERT_EQ(platform::restore_desktop_mode(), 0);
    EXPECT_EQ(platform::headless::desktop_restores(), 1);
}

// A change succeeds only for a listed mode (a rate of 0 on either side goes
// with any); each success, and each restore that left one, is followed by a
// display_changed record of the mode now current, unless suppressed.
TEST_F(HeadlessPresent, ModeChangesFollowTheListAndAreReported)
{
    platform::headless::set_desktop({1024, 768, 32, 60});
    platform::headless::set_display_modes({{640, 480, 16, 0}, {1024, 768, 32, 75}});
    struct change_case {
        platform::display_mode mode;
        int result;
    };
    // A rate of 0 on either side matches any rate, while size and depth must match exactly.
    const change_case cases[] = {
        {{640, 480, 16, 60}, 0},                             // listed at rate 0
        {{1024, 768, 32, 75}, 0},  {{1024, 768, 32, 0}, 0},  // asked at rate 0
        {{1024, 768, 32, 60}, -1},                           // another rate
        {{800, 600, 16, 0}, -1},                             // another size
        {{640, 480, 32, 0}, -1},                             // another depth
    };
    // Drains events until a display_changed appears or the queue is empty; other events are
    // discarded.
    auto next_record = [](platform::event& e) {
        while (platform::pump_event(e) == 1)
            if (e.kind == platform::event_kind::display_changed) return true;
        return false;
    };
    platform::event e;
    for (const change_case& c : cases) {
        // The trace key packs width and rate, for example 640 * 1000 + 60 = 640060.
        SCOPED_TRACE(c.mode.width * 1000 + c.mode.refresh);
        EXPECT_EQ(platform::change_mode(c.mode, true), c.result);
        if (c.result == 0) {
            ASSERT_TRUE(next_record(e));
            EXPECT_EQ(e.x, c.mode.width);
            EXPECT_EQ(e.y, c.mode.height);
            EXPECT_EQ(e.bits, c.mode.bits);
        } else {
            EXPECT_EQ(std::string(platform::error()), "the display has no such mode");
            EXPECT_FALSE(next_record(e));
        }
    }
    EXPECT_TRUE(platform::headless::mode_changed());
    ASSERT_EQ(platform::restore_desktop_mode(), 0);
    ASSERT_TRUE(next_record(e));
    EXPECT_EQ(e.x, 1024);
    EXPECT_EQ(e.bits, 32);
    // a restore with no change held tells nothing
    ASSERT_EQ(platform::restore_desktop_mode(), 0);
    EXPECT_FALSE(next_record(e));
    EXPECT_FALSE(platform::headless::mode_changed());

    // While suppressed, both the change and the restore post nothing.
    platform::headless::suppress_display_changes(true);
    ASSERT_EQ(platform::change_mode({640, 480, 16, 0}, true), 0);
    ASSERT_EQ(platform::restore_desktop_mode(), 0);
    EXPECT_FALSE(next_record(e));
}

TEST_F(HeadlessPresent, PngDumpDecodesToTheSamePixels)
{
    ASSERT_EQ(platform::open_display(), 0);
    support::temp_folder dir;
    const std::wstring none = L"/nonexistent-folder/frame.png";
    // Nothing has been presented yet, so the dump fails whatever the path.
    EXPECT_EQ(platform::headless::dump_frame_png(none), -1);  // nothing presented yet
    for (int bits : {32, 16}) {
        SCOPED_TRACE(bits);
        picture pic(32, 24, bits);
        ASSERT_EQ(platform::present(pic.view(), {0, 0, 32, 24}, {0, 0, 32, 24}), 0);
        // The same path is overwritten for each depth.
        const std::string path = dir.path() + "/frame.png";
        ASSERT_EQ(platform::headless::dump_frame_png(std::wstring(path.begin(), path.end())), 0) << platform::error();

        png_image image;
        // The simplified libpng API expects a zeroed png_image with its version set.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
        // The frame is requested as 8-bit RGB, three bytes per pixel, whatever the file holds.
        image.format = PNG_FORMAT_RGB;
        std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
        // A row stride of 0 means packed rows, so pixel (x, y) starts at (y * 32 + x) * 3.
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
        ASSERT_EQ(image.width, 32u);
        ASSERT_EQ(image.height, 24u);
        int wrong = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x) {
                const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * 32 + x) * 3];
                wrong += (std::uint32_t(p[0]) << 16 | p[1] << 8 | p[2]) != pic.rgb(x, y);
            }
        EXPECT_EQ(wrong, 0);
    }
    // A dump that has a frame but a path in a nonexistent folder fails with this text.
    EXPECT_EQ(platform::headless::dump_frame_png(none), -1);
    EXPECT_EQ(std::string(platform::error()), "PNG file cannot be created");
}

}  // namespace
