// One new frame of a 640 x 480 Theora movie brought into its graph on the
// 32-bit software screen (UpdateMovieFrame calling UpdateGraphFromMovie: the
// frame's conversion to RGB and the row copy), the decode done beforehand by
// the decoder's thread; beside a plain loop doing the same work: the
// per-pixel floating-point conversion of the frame and the copy of its rows.
// Then a 640 x 480 H.264 movie played through its filter graph into the
// movie's frame image, beside the codec library decoding the same frames
// alone. Last, the open and close of a damaged AVI (slow-probe.avi, fuzzed
// from a tiny movie) beside the same of the tiny movie it came from.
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
#include "media/sound/filter/movie_renderer.hpp"
#include "platform/filter/filter.hpp"
#include "tests/support/theora_writer.hpp"
#include "tests/support/tiny_movie.hpp"
#include "tests/support/tiny_mp4.hpp"

extern "C" {
#include <libswscale/swscale.h>
}

#include <ctime>

namespace {

constexpr int W = 640, H = 480, frames = 32, fps = 30;

// The software screen as graphics start-up leaves it, without a window.
void start() {
  static bool ready = false;
  if (ready) return;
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

const std::string& movie_path() {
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

void BM_UpdateMovieFrameIntoGraph(benchmark::State& state) {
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

inline std::uint8_t clamp_channel(float value) {
  return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// The anchor: every pixel converted on its own in floating point into a
// frame image, then the rows copied into a screen-sized image.
void BM_PlainConvertAndCopy(benchmark::State& state) {
  std::vector<std::uint8_t> y(W * H), u(W * H / 4), v(W * H / 4);
  std::uint32_t seed = 12345;
  const auto random = [&] { return static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16); };
  for (auto& b : y) b = random();
  for (auto& b : u) b = random();
  for (auto& b : v) b = random();
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(W) * H * 4),
      target(static_cast<std::size_t>(W + 16) * H * 4);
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

// ---- the filter graph road ----

constexpr int graph_frames = 60;

const std::string& h264_path() {
  static const std::string path = [] {
    support::tiny_mp4_options o;
    o.width = W;
    o.height = H;
    o.pictures = graph_frames;
    o.pattern = true;
    o.sound = false;
    const std::string p = "/tmp/zentil_movie_bench.mp4";
    return support::make_tiny_mp4(p, o) ? p : std::string();
  }();
  return path;
}

double process_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int take_frame(MOVIEDATA*, int) { return 0; }

// Each iteration plays the whole movie from its start: the graph decodes
// and converts on its streaming thread, the renderer takes each frame by
// exchanging blocks with the sample and UpdateMovieFrame copies the newest
// into the frame image. Per frame, the elapsed time and the processor time
// of every thread as counters.
void BM_GraphPlaysIntoFrameImage(benchmark::State& state) {
  start();
  if (h264_path().empty()) {
    state.SkipWithError("no movie made");
    return;
  }
  const int movie = OpenMovie(h264_path().c_str(), nullptr, nullptr, 0);
  if (movie == -1) {
    state.SkipWithError("the movie did not open");
    return;
  }
  MOVIEDATA* m = GetMovieData(movie);
  SetMovieFrameCallback(movie, take_frame, 0);
  auto* renderer = static_cast<media::snd::graph::D_CMovieRenderer*>(m->interfaces[media::snd::MOVIE_SLOT_RENDERER]);
  auto* seeking = static_cast<platform::filter::IMediaSeeking*>(
      static_cast<platform::filter::IUnknown*>(m->interfaces[media::snd::MOVIE_SLOT_SEEKING]));
  auto* control = static_cast<platform::filter::IMediaControl*>(
      static_cast<platform::filter::IUnknown*>(m->interfaces[media::snd::MOVIE_SLOT_CONTROL]));
  double cpu = 0, wall = 0;
  long copied = 0;
  for (auto _ : state) {
    const long before = renderer->FramesCopied();
    const double cpu_before = process_seconds(), wall_before = wall_seconds();
    platform::filter::LONGLONG zero = 0;
    seeking->SetPositions(&zero, platform::filter::AM_SEEKING_AbsolutePositioning, nullptr,
                          platform::filter::AM_SEEKING_NoPositioning);
    control->Run();
    for (;;) {
      UpdateMovieFrame(movie, 0);
      platform::filter::LONGLONG at = 0;
      if (platform::filter::SUCCEEDED(seeking->GetCurrentPosition(&at)) && at >= m->stop_position) break;
      renderer->WaitForFrame(5);
    }
    control->Pause();
    cpu += process_seconds() - cpu_before;
    wall += wall_seconds() - wall_before;
    copied += renderer->FramesCopied() - before;
  }
  state.counters["frames"] = double(copied) / double(state.iterations());
  state.counters["cpu_ms_per_frame"] = cpu * 1000.0 / double(copied);
  state.counters["wall_ms_per_frame"] = wall * 1000.0 / double(copied);
  state.SetItemsProcessed(copied);
  CloseMovie(movie);
}
BENCHMARK(BM_GraphPlaysIntoFrameImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor: the same file's frames decoded by libavcodec alone (one
// thread, as the graph's source decodes); with state.range(0), each frame
// also converted to bottom-up 24-bit rows by libswscale, as the source does.
// The same counters.
void BM_PlainAvcodecDecode(benchmark::State& state) {
  const bool convert = state.range(0) != 0;
  std::vector<std::uint8_t> rows(static_cast<std::size_t>((W * 3 + 3) & ~3) * H);
  SwsContext* scaler = nullptr;
  if (h264_path().empty()) {
    state.SkipWithError("no movie made");
    return;
  }
  double cpu = 0, wall = 0;
  long decoded = 0;
  for (auto _ : state) {
    const double cpu_before = process_seconds(), wall_before = wall_seconds();
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, h264_path().c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
      state.SkipWithError("the movie did not open");
      return;
    }
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[index]->codecpar);
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto receive = [&] {
      while (avcodec_receive_frame(context, frame) == 0) {
        ++decoded;
        if (convert) {
          scaler = sws_getCachedContext(scaler, W, H, AVPixelFormat(frame->format), W, H, AV_PIX_FMT_BGR24,
                                        SWS_BILINEAR, nullptr, nullptr, nullptr);
          const int stride = (W * 3 + 3) & ~3;
          std::uint8_t* out[4] = {rows.data() + static_cast<std::size_t>(stride) * (H - 1), nullptr, nullptr, nullptr};
          int strides[4] = {-stride, 0, 0, 0};
          sws_scale(scaler, frame->data, frame->linesize, 0, H, out, strides);
        }
        benchmark::DoNotOptimize(frame->data[0]);
        benchmark::DoNotOptimize(rows.data());
        av_frame_unref(frame);
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index) avcodec_send_packet(context, packet);
      av_packet_unref(packet);
      receive();
    }
    avcodec_send_packet(context, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    cpu += process_seconds() - cpu_before;
    wall += wall_seconds() - wall_before;
  }
  sws_freeContext(scaler);
  state.counters["frames"] = double(decoded) / double(state.iterations());
  state.counters["cpu_ms_per_frame"] = cpu * 1000.0 / double(decoded);
  state.counters["wall_ms_per_frame"] = wall * 1000.0 / double(decoded);
  state.SetItemsProcessed(decoded);
}
BENCHMARK(BM_PlainAvcodecDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- opening a damaged movie ----

// The tiny movie of the tests (32 x 24 MPEG-4 pictures, PCM sound, in AVI),
// the undamaged kind slow-probe.avi was fuzzed from.
const std::string& tiny_avi_path() {
  static const std::string path = [] {
    const std::string p = "/tmp/zentil_movie_bench_tiny.avi";
    return support::make_tiny_movie(p, 10, true) ? p : std::string();
  }();
  return path;
}

// OpenMovie and CloseMovie as the wallpaper opens a movie: the Theora road
// tried first, then the filter graph built, its source's demuxers opened
// and probed, and the graph paused until its first frame or its end; or,
// for a movie the source refuses, the file copied to a temporary one and
// tried once more, as OpenMovie does. range(0): 0 the tiny movie (the
// anchor), which must open, 1 slow-probe.avi. The elapsed time per round
// (the graph's threads work in it), and the processor time of every thread
// as a counter.
void BM_OpenAndCloseMovie(benchmark::State& state) {
  start();
  const std::string path = state.range(0) == 0 ? tiny_avi_path() : std::string(BAD_MEDIA_DIR) + "/slow-probe.avi";
  if (path.empty()) {
    state.SkipWithError("no movie made");
    return;
  }
  // the codec libraries loaded outside the rounds
  const int warm = OpenMovie(path.c_str(), nullptr, nullptr, 0);
  if (warm == -1 && state.range(0) == 0) {
    state.SkipWithError("the movie did not open");
    return;
  }
  if (warm != -1) CloseMovie(warm);
  double cpu = 0;
  long opened = 0;
  for (auto _ : state) {
    const double cpu_before = process_seconds();
    const int movie = OpenMovie(path.c_str(), nullptr, nullptr, 0);
    if (movie != -1) {
      ++opened;
      CloseMovie(movie);
    }
    cpu += process_seconds() - cpu_before;
  }
  state.counters["cpu_ms"] = cpu * 1000.0 / double(state.iterations());
  state.counters["opened"] = double(opened) / double(state.iterations());
}
BENCHMARK(BM_OpenAndCloseMovie)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
