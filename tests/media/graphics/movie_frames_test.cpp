// Graphs of movie files on the software screen: the first frame shown at the
// first draw, new frames as the movie plays, nothing copied without one, the
// 16-bit road, alpha movies, the movie closed with its graph, and damaged
// movie files.
#include "graph_fixture.hpp"

#include <fstream>
#include <string>

#include "media/graphics/graph_files.hpp"
#include "media/graphics/present.hpp"
#include "media/core/window_services.hpp"
#include "media/graphics/screen_mode.hpp"
#include "media/system/window.hpp"
#include "media/sound/internal.hpp"
#include "media/sound/movie.hpp"
#include "media/sound/theora.hpp"
#include "support/theora_writer.hpp"

namespace {

using MovieGraph = graphics_test::graph_fixture;

void write_file(const std::string& name, const std::string& bytes) { std::ofstream(name, std::ios::binary) << bytes; }

// The movie's current RGB frame at (x, y), as 0xRRGGBB.
std::uint32_t frame_pixel(const MOVIEDATA* m, int x, int y)
{
    const IMGBUF* image = m->current_image;
    std::uint32_t v = 0;
    std::memcpy(&v, static_cast<const std::uint8_t*>(image->pixels) + static_cast<long>(y) * image->pitch + x * 4, 4);
    return v & 0xFFFFFF;
}

std::uint32_t screen_pixel(int x, int y)
{
    const MEMIMG& image = media::gfx::graphics.screen_image;
    std::uint32_t v = 0;
    std::memcpy(&v, static_cast<const std::uint8_t*>(image.pixels) + static_cast<long>(y) * image.base->pitch + x * 4,
                4);
    return v;
}

// Screen pixels of the 64 x 48 rectangle at the origin that differ from the
// movie's current frame.
int screen_mismatches(const MOVIEDATA* m)
{
    int wrong = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) wrong += (screen_pixel(x, y) & 0xFFFFFF) != frame_pixel(m, x, y);
    return wrong;
}

TEST_F(MovieGraph, FramesReachTheGraphAsTheMoviePlays)
{
    write_file("m.ogv", support::write_theora_movie());
    const int graph = LoadGraphFile("m.ogv", 0);
    ASSERT_NE(graph, -1);
    const GRAPHREC* record = GetGraphRecord(graph);
    EXPECT_EQ(record->width, 64);
    EXPECT_EQ(record->height, 48);
    MOVIEDATA* m = GetMovieData(record->movie);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->user, graph);

    // frame 0 at the first draw, though the open converted it already
    fill_screen(0);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(screen_mismatches(m), 0);
    const std::uint32_t first = screen(20, 20);

    // resumed, frame 6 at 750 ms
    const std::uint32_t t0 = platform::milliseconds();
    m->wanted = 1;
    ResumeDeactivatedMovies();
    platform::headless::set_clock(t0 + 750);
    fill_screen(0);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(GetTheoraCurrentFrame(m->decoder), 6);
    EXPECT_EQ(screen_mismatches(m), 0);
    EXPECT_NE(screen(20, 20), first);

    // no new frame: nothing is copied over what the graph holds
    const RECT mark{0, 0, 1, 1};
    FillMemImgRect(&GetGraphRecord(graph)->image, &mark, 0xFF123456u);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(screen(0, 0), 0x123456u);

    // the graph takes its movie with it
    EXPECT_EQ(media::snd::movie_state.table.count(), 1);
    DeleteGraphHandle(graph);
    EXPECT_EQ(media::snd::movie_state.table.count(), 0);
}

TEST_F(MovieGraph, OnA16BitScreenTheFrameIsConverted)
{
    // the layer started again on a 16-bit screen
    EndMediaLayer();
    platform::headless::set_display_modes({{800, 600, 16, 60}, {800, 600, 32, 60}});
    ASSERT_EQ(SetScreenMode(800, 600, 16, 60), 0);
    ChangeWindowMode(0);
    SetRunWhenInactive(1);
    platform::headless::set_clock_step(1);
    ASSERT_EQ(InitMediaLayer(), 0);
    platform::headless::set_clock_step(0);
    settle();
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    baseline_ = media::core::alloc_state.count;
    ASSERT_EQ(media::gfx::graphics.screen_image.base->format->pixel_bytes, 2);
    write_file("m.ogv", support::write_theora_movie());
    const int graph = LoadGraphFile("m.ogv", 0);
    ASSERT_NE(graph, -1);
    const MOVIEDATA* m = GetMovieData(GetGraphRecord(graph)->movie);
    fill_screen(0);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    // 5, 6 and 5 bits of each channel
    int wrong = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::uint32_t want = frame_pixel(m, x, y);
            const std::uint32_t got = screen(x, y);
            wrong += (got >> 11) != (want >> 19 & 0x1F) || (got >> 5 & 0x3F) != (want >> 10 & 0x3F) ||
                     (got & 0x1F) != (want >> 3 & 0x1F);
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(MovieGraph, AnAlphaMovieTakesColourFromTheLeftAndAlphaFromTheRight)
{
    write_file("m.ogv", support::write_theora_movie());
    media::snd::movie_state.alpha_movie = 1;
    const int graph = LoadGraphFile("m.ogv", 0);
    media::snd::movie_state.alpha_movie = 0;
    ASSERT_NE(graph, -1);
    GRAPHREC* record = GetGraphRecord(graph);
    ASSERT_EQ(record->body->has_alpha, 1);
    const MOVIEDATA* m = GetMovieData(record->movie);
    UpdateMovieFrame(record->movie, 0);
    int wrong = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 32; ++x) {
            const std::uint32_t raw = [&] {
                std::uint32_t v = 0;
                std::memcpy(&v,
                            static_cast<const std::uint8_t*>(record->image.pixels) +
                                static_cast<long>(y) * record->image.base->pitch + x * 4,
                            4);
                return v;
            }();
            const std::uint32_t alpha_source = frame_pixel(m, x + 32, y);
            wrong += (raw & 0xFFFFFF) != frame_pixel(m, x, y);
            // the alpha image gives its red channel as the alpha
            wrong += (raw >> 24) != (alpha_source >> 16 & 0xFF);
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(MovieGraph, DamagedMovieFilesGiveAGraphOrACleanFailure)
{
    support::theora_movie_options o;
    o.vorbis = true;
    const std::string whole = support::write_theora_movie(o);
    const std::vector<std::size_t> starts = support::page_starts(whole);
    ASSERT_GT(starts.size(), 10u);
    for (std::size_t i = 0; i + 1 < starts.size(); i += 2) {
        const std::size_t begin = starts[i], end = starts[i + 1];
        std::string altered = whole;
        altered[(begin + end) / 2] ^= 0x41;
        for (const std::string& file : {whole.substr(0, begin), whole.substr(0, (begin + end) / 2 + 1), altered}) {
            write_file("d.ogv", file);
            const int graph = LoadGraphFile("d.ogv", 0);
            if (graph == -1) {
                EXPECT_EQ(media::snd::movie_state.table.count(), 0) << "page " << i;
                continue;
            }
            EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0) << "page " << i;
            DeleteGraphHandle(graph);
            EXPECT_EQ(media::snd::movie_state.table.count(), 0) << "page " << i;
        }
    }
}

// The presented frame's pixel (x, y) as 0xRRGGBB.
std::uint32_t shown_pixel(int x, int y)
{
    const platform::headless::presented_frame& f = platform::headless::frame();
    std::uint32_t v = 0;
    std::memcpy(&v, f.pixels.data() + static_cast<std::size_t>(y) * f.pitch + static_cast<std::size_t>(x) * 4, 4);
    return v & 0xFFFFFF;
}

// Pixels of the 800 x 600 frame that are not black.
int lit_pixels()
{
    int lit = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) lit += shown_pixel(x, y) != 0;
    return lit;
}

// Pixels of the 800 x 600 frame that differ from black with the movie's
// current frame at (x, y) at scale times its size.
int overlay_mismatches(const MOVIEDATA* m, int x, int y, int scale)
{
    int wrong = 0;
    for (int py = 0; py < 600; ++py)
        for (int px = 0; px < 800; ++px) {
            const bool inside = px >= x && px < x + 64 * scale && py >= y && py < y + 48 * scale;
            wrong += shown_pixel(px, py) != (inside ? frame_pixel(m, (px - x) / scale, (py - y) / scale) : 0u);
        }
    return wrong;
}

// An overlay movie (nothing in the system sets the flag) lies over the
// presented frame from its placement, cut at the client area's edges, moved
// by the next placement, following the frames, and gone with the movie.
TEST_F(MovieGraph, AnOverlayMovieLiesOverThePresentedFrame)
{
    write_file("m.ogv", support::write_theora_movie());
    const int graph = LoadGraphFile("m.ogv", 0);
    ASSERT_NE(graph, -1);
    const int movie = GetGraphRecord(graph)->movie;
    MOVIEDATA* m = GetMovieData(movie);
    fill_screen(0);
    ASSERT_EQ(FlipDrawScreen(), 0);
    ASSERT_EQ(platform::headless::frame().width, 800);

    // not an overlay movie, or no frame shown yet: nothing placed
    ASSERT_EQ(PlaceMovieOverlay(10, 10, 1, movie, 1), 0);
    m->overlay = 1;
    ASSERT_EQ(PlaceMovieOverlay(10, 10, 1, movie, 1), 0);
    EXPECT_EQ(lit_pixels(), 0) << "nothing shown before a frame was";
    UpdateMovieFrame(movie, 0);  // the graph's callback: the frame is shown

    struct placement {
        const char* what;
        int x, y, scale;
    };
    const placement rows[] = {
        {"at (10, 10, 74, 58)", 10, 10, 1},
        {"past the bottom right corner", 770, 580, 1},
        {"past the top left corner, doubled", -20, -10, 2},
        {"moved back", 10, 10, 1},
    };
    for (const placement& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(PlaceMovieOverlay(r.x, r.y, r.scale, movie, 1), 0);
        EXPECT_EQ(overlay_mismatches(m, r.x, r.y, r.scale), 0);
    }
    EXPECT_EQ(m->overlay_destination[2] - m->overlay_destination[0], 64);

    // over the next presented frame, and frame 6 once the movie reaches it
    ASSERT_EQ(FlipDrawScreen(), 0);
    EXPECT_EQ(overlay_mismatches(m, 10, 10, 1), 0);
    const std::uint32_t first = shown_pixel(30, 30);
    const std::uint32_t t0 = platform::milliseconds();
    m->wanted = 1;
    ResumeDeactivatedMovies();
    platform::headless::set_clock(t0 + 750);
    UpdateMovieFrame(movie, 0);
    EXPECT_EQ(GetTheoraCurrentFrame(m->decoder), 6);
    EXPECT_EQ(overlay_mismatches(m, 10, 10, 1), 0);
    EXPECT_NE(shown_pixel(30, 30), first);

    // hidden by a show of 0 and shown again by the redraw of a placement
    ASSERT_EQ(PlaceMovieOverlay(10, 10, 1, movie, 0), 0);
    EXPECT_EQ(lit_pixels(), 0) << "hidden";
    ASSERT_EQ(PlaceMovieOverlay(10, 10, 1, movie, 1), 0);
    ASSERT_EQ(RedrawOverlayMovies(), 0);
    EXPECT_EQ(overlay_mismatches(m, 10, 10, 1), 0);

    // closed with its graph: gone at once
    DeleteGraphHandle(graph);
    EXPECT_EQ(lit_pixels(), 0);
}

// A minimised window shows no overlay; the placement keeps the caller's
// show, so a redraw after the window's return shows it again.
TEST_F(MovieGraph, AMinimisedWindowHidesTheOverlayButKeepsItsShow)
{
    write_file("m.ogv", support::write_theora_movie());
    const int graph = LoadGraphFile("m.ogv", 0);
    ASSERT_NE(graph, -1);
    const int movie = GetGraphRecord(graph)->movie;
    MOVIEDATA* m = GetMovieData(movie);
    fill_screen(0);
    ASSERT_EQ(FlipDrawScreen(), 0);
    m->overlay = 1;
    UpdateMovieFrame(movie, 0);
    ASSERT_EQ(PlaceMovieOverlay(10, 10, 1, movie, 1), 0);
    ASSERT_NE(lit_pixels(), 0);
    ASSERT_EQ(platform::minimise_window(), 0);
    ASSERT_EQ(RedrawOverlayMovies(), 0);
    EXPECT_EQ(lit_pixels(), 0);
    EXPECT_EQ(m->overlay_show, 1);
    EXPECT_EQ(m->overlay_destination[2], 0);
}

}  // namespace
