// The graph of a movie whose first picture comes after the open's wait (a
// slow disk, a loaded machine, a large picture to decode): drawn black until
// the picture comes, then the picture.
#include "graph_fixture.hpp"

#include <fstream>
#include <string>
#include <thread>

#include "../sound/test_video_source.hpp"
#include "media/graphics/graph_files.hpp"
#include "media/sound/filter/movie_renderer.hpp"
#include "media/sound/internal.hpp"
#include "media/sound/movie.hpp"

namespace {

using MovieLatePicture = graphics_test::graph_fixture;

TEST_F(MovieLatePicture, TheGraphIsBlackUntilTheFirstPictureComes)
{
    // small enough that the sanitizer's fill of a new block covers the
    // graph's whole image
    constexpr int width = 16, height = 4;
    test_video::registration source;
    std::ofstream("late.tvs", std::ios::binary) << test_video::make_file(width, height, 3);
    test_video::gate.open(0);
    media::snd::movie_state.preroll_wait_ms = 50;
    const int graph = LoadGraphFile("late.tvs", 0);
    ASSERT_NE(graph, -1);
    const int movie = GetGraphRecord(graph)->movie;
    auto* renderer = static_cast<media::snd::graph::D_CMovieRenderer*>(
        GetMovieData(movie)->interfaces[media::snd::MOVIE_SLOT_RENDERER]);
    ASSERT_NE(renderer, nullptr);
    ASSERT_EQ(renderer->FramesCopied(), 0);

    for (const std::uint32_t under : {0x123456u, 0xFFFFFFu}) {
        fill_screen(under);
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        EXPECT_EQ(painted(0x000000, 0, 0, width, height).size(), std::size_t(width * height)) << std::hex << under;
        EXPECT_EQ(screen(width, 0), under);
    }

    // the first picture comes: the next draw shows it
    test_video::gate.open(-1);
    while (renderer->FramesCopied() == 0) std::this_thread::yield();  // ctest's timeout bounds a wait that never ends
    fill_screen(0x123456);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t bgr[3];
            test_video::pixel(0, x, y, bgr);
            EXPECT_EQ(screen(x, y), std::uint32_t(bgr[2]) << 16 | std::uint32_t(bgr[1]) << 8 | bgr[0]) << x << "," << y;
        }
}

}  // namespace
