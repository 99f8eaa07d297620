// One new frame of a 640 x 480 Theora movie brought into its graph on the
// 32-bit software screen (UpdateMovieFrame calling UpdateGraphFromMovie: the
// frame's conversion to RGB and the row copy), the decode done beforehand by
// the decoder's thread; beside a plain loop doing the same work: the
// per-pixel floating-point conversion of the frame and the copy of its rows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "media/core/internal.hpp"
#include "media/core/log.hpp"
#include "media/core/window_services.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/graph_files.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/startup.hpp"
#include "media/softrender/blend.hpp"
#include "media/softrender/internal.hpp"
#include "media/softrender/memimg.hpp"
#include "media/sound/internal.hpp"
#include "media/sound/movie.hpp"
#include "media/sound/theora.hpp"
#include "media/sound/yuv.hpp"
#include "tests/support/theora_writer.hpp"

namespace {

constexpr int W = 640, H = 480, frames = 32, fps = 30;

// The software screen as graphics start-up leaves it, without a window.
void start()
{
    static bool ready = false;
    if (ready)
        return;
    SetLogOutputEnabled(0);
    media::core::reset_state();
    media::gfx::reset_state();
    media::soft::reset_state();
    media::snd::reset_state();
    media::gfx::screen_mode = {800, 600, 32, 60};
    media::gfx::graphics.started = 1;
    CreateScreenMemImg(&media::gfx::graphics.screen_image, 800, 600, -1);
    BuildMemImgBlendTables();
    BuildYuvToRgbTables();
    ready = true;
}

const std::string& movie_path()
{
    static const std::string path = [] {
        support::theora_movie_options o;
        o.frames = frames;
        o.frame_width = o.picture_width = W;
        o.frame_height = o.picture_height = H;
        o.fps = fps;
        o.keyframe_every = 16;
        const std::string p = "/tmp/zentil_movie_bench.ogv";
        std::ofstream(p, std::ios::binary) << support::write_theora_movie(o);
        return p;
    }();
    return path;
}

void BM_UpdateMovieFrameIntoGraph(benchmark::State& state)
{
    start();
    const int graph = LoadGraphFile(movie_path().c_str(), 0);
    if (graph == -1) {
        state.SkipWithError("the movie graph was not made");
        return;
    }
    const int movie = GetGraphRecord(graph)->movie;
    MOVIEDATA* m = GetMovieData(movie);
    m->stopped = 0;
    m->wanted = 1;
    m->play_type = 3;  // loop
    const double period = 1000000.0 / fps;
    UpdateMovieFrame(movie, 0);  // the first frame, taken as new
    long advanced = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // the next frame due now, and decoded by the thread ahead of the update
        const int next = (GetTheoraCurrentFrame(m->decoder) + 1) % frames;
        m->start_time = static_cast<std::int64_t>(GetTickMicros(0)) - static_cast<std::int64_t>(period * next) - 1000;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        state.ResumeTiming();
        UpdateMovieFrame(movie, 0);
        state.PauseTiming();
        advanced += GetTheoraCurrentFrame(m->decoder) == next ? 1 : 0;
        state.ResumeTiming();
    }
    // every update brought a new frame: advanced equals the iterations
    state.counters["advanced"] = static_cast<double>(advanced);
    state.SetItemsProcessed(state.iterations());
    DeleteGraphHandle(graph);
}
BENCHMARK(BM_UpdateMovieFrameIntoGraph)->Unit(benchmark::kMillisecond);

inline std::uint8_t clamp_channel(float value)
{
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// The anchor: every pixel converted on its own in floating point into a
// frame image, then the rows copied into a screen-sized image.
void BM_PlainConvertAndCopy(benchmark::State& state)
{
    std::vector<std::uint8_t> y(W * H), u(W * H / 4), v(W * H / 4);
    std::uint32_t seed = 12345;
    const auto random = [&] { return static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16); };
    for (auto& b : y) b = random();
    for (auto& b : u) b = random();
    for (auto& b : v) b = random();
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(W) * H * 4), target(static_cast<std::size_t>(W + 16) * H * 4);
    for (auto _ : state) {
        for (int row = 0; row < H; ++row)
            for (int col = 0; col < W; ++col) {
                const float yy = (y[row * W + col] - 16) * 1.164f;
                const float uu = u[(row / 2) * (W / 2) + col / 2] - 128.0f;
                const float vv = v[(row / 2) * (W / 2) + col / 2] - 128.0f;
                std::uint8_t* p = &frame[(static_cast<std::size_t>(row) * W + col) * 4];
                p[0] = clamp_channel(yy + 2.018f * uu);
                p[1] = clamp_channel(yy - 0.391f * uu - 0.813f * vv);
                p[2] = clamp_channel(yy + 1.596f * vv);
                p[3] = 255;
            }
        for (int row = 0; row < H; ++row)
            std::memcpy(&target[static_cast<std::size_t>(row) * (W + 16) * 4], &frame[static_cast<std::size_t>(row) * W * 4],
                        static_cast<std::size_t>(W) * 4);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainConvertAndCopy)->Unit(benchmark::kMillisecond);

}  // namespace
