// The device road against the software road in one process. The media layer
// is started on one road, measured, ended and started again on the next, the
// flip never waiting for the vertical blank. On the sdl backend (an X server
// with OpenGL) the roads are the OpenGL device and the software renderer; on
// the headless backend the reference device (it draws every pixel on the
// processor, as the device tests do), the recording device with its
// transcript off (the layer's own work: batching, the state cache, the
// preparation and the transfers, with nothing drawn) and the software
// renderer.
//
// Cases of each road, named road/case:
// - scene_frame: the milestone scene without its two strings (clear, two
//   backing boxes, the three pictures stretched, the solid and the blended
//   box, the outline box, two lines, the frame box) and the flip;
//   scene_frame_text: the whole scene, its two strings included, and the flip;
//   scene_draw: the same without the flip; scene_shapes: without the clear
//   and the flip, the pending vertices drawn at the end (both not on the
//   OpenGL device, which draws when it presents); clear_flip: the clear and the
//   flip alone, the present's share.
// - text_warm, text_cold: 25 rows of Latin and Japanese text in the default
//   font and the flip, the glyph cache warm, and cold (the default font made
//   again at another size before each frame).
// - tool_frame: one turn of the program's frame loop on its root screen
//   over the 10,000-entry tool fixture (input, clear, draw, flip, update);
//   tool_skin, tool_wallpaper: the skin under its blend of 0.75 and the
//   wallpaper, each drawn and flipped, so the device's work is in the figure.
// - load_png, load_jpeg: LoadGraphFile of a 1920 x 1080 picture (PNG and
//   JPEG) into a graph and its deletion.
// - start: the layer's start to its first present (InitMediaLayer, the draw
//   target, one clear and flip), processor time of the whole process (the
//   OpenGL driver's threads included) and wall time, measured once per road
//   before its other cases; run the program several times for a spread.
// On the recording road every frame case also counts, in one frame with the
// transcript on: device calls, draw calls (DrawPrimitiveUP), state calls and
// the state calls that sent the value the device already held.
//
//   build/bench/bench/device_bench --backend=sdl|headless [--roads=a,b] [benchmark flags]
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/picture_1080.hpp"
#include "bench/tool_fixture.hpp"
#include "dx/windows.hpp"
#include "media/core/window_services.hpp"
#include "media/graphics/batch.hpp"
#include "media/graphics/draw.hpp"
#include "media/graphics/font.hpp"
#include "media/graphics/string_draw.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/graph_files.hpp"
#include "media/graphics/present.hpp"
#include "media/graphics/settings.hpp"
#include "media/graphics/startup.hpp"
#include "media/system/startup.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "tests/milestone/scene.hpp"
#include "tests/support/redundant_states.hpp"
#include "tool/zentil/p_root.hpp"
#include "tool/zentil/shared.hpp"
#include "ui/drawing.hpp"
#include "ui/font.hpp"
#include "ui/input.hpp"

namespace {

namespace hl = platform::headless;

struct road {
  const char* name;
  bool device;
  hl::device_mode mode;  // headless only
};

const road sdl_roads[] = {{"gl", true, hl::device_mode::off}, {"software", false, hl::device_mode::off}};
const road headless_roads[] = {{"reference", true, hl::device_mode::reference},
                               {"recording", true, hl::device_mode::recording},
                               {"software", false, hl::device_mode::off}};

bool headless = false;

double seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "device_bench: %s\n", what.c_str());
  std::exit(1);
}

// ---- the milestone scene without text ----

milestone::pictures scene_pictures;

// milestone::draw without its strings, the device road's text being built
// apart.
[[gnu::noinline]] void draw_scene_shapes(const milestone::pictures& p, bool clear = true) {
  if (clear) ClearDrawTarget();
  milestone::draw_shapes(p);
}

// ---- text ----

// 25 rows of Latin and Japanese text in the default font (code page 932),
// each row another mix, so a frame uses about a hundred distinct characters.
const std::vector<std::string>& text_rows() {
  static const std::vector<std::string> rows = [] {
    const char* latin[5] = {"Folder ", "picture_", "Report draft ", "tags: ", "archive-"};
    const char* japanese[5] = {"日本語のテキスト", "写真フォルダ", "会議の資料", "タグの一覧", "新しい名前"};
    std::vector<std::string> out;
    for (int i = 0; i < 25; ++i)
      out.push_back(std::string(latin[i % 5]) + std::to_string(1000 + 37 * i) + " " + japanese[(i * 3) % 5] + " " +
                    japanese[(i + 1) % 5] + " (" + std::to_string(i) + ")");
    return out;
  }();
  return rows;
}

[[gnu::noinline]] void draw_text_rows() {
  ClearDrawTarget();
  const std::uint32_t white = PackScreenColor(255, 255, 255);
  int y = 4;
  for (const std::string& row : text_rows()) {
    DrawStringDefaultFont(8, y, row.c_str(), white, 0);
    y += 23;
  }
}

// The default font made again at another size: its glyph cache starts empty.
void cold_font() {
  static int size = 20;
  size = size == 20 ? 21 : 20;
  SetDefaultFontSize(size);
}

// ---- the tool's root screen ----

struct tool_program {
  std::unique_ptr<tool::zentil::shared> app;
  std::unique_ptr<tool::zentil::p_root> root;
};

bench_fixture::workspace* tool_folder = nullptr;
std::unique_ptr<tool_program> tool;

tool_program& the_tool() {
  if (tool) return *tool;
  tool = std::make_unique<tool_program>();
  // the default font as the program's start applies it
  dx::windows::apply_font_spec(ui::default_font_spec());
  tool->app = std::make_unique<tool::zentil::shared>();
  tool->app->load_tag_database(L"system.txt");
  tool->root = std::make_unique<tool::zentil::p_root>(*tool->app);
  return *tool;
}

[[gnu::noinline]] void tool_frame() { tool::gprocess::frame(*the_tool().root); }

// ---- pictures to load ----

struct picture_files {
  std::filesystem::path folder;
  std::string png, jpeg;
};

bool pictures_made = false;

const picture_files& pictures_1080() {
  static picture_files f = [] {
    pictures_made = true;
    picture_files out;
    out.folder = std::filesystem::temp_directory_path() / ("device_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(out.folder);
    const std::vector<unsigned char> bgr = bench_picture::make_picture();
    auto write = [&](const char* name, const std::vector<unsigned char>& bytes) {
      const std::filesystem::path p = out.folder / name;
      std::ofstream(p, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      return p.string();
    };
    out.png = write("picture.png", bench_picture::encode_png(bgr));
    out.jpeg = write("picture.jpg", bench_picture::encode_jpeg(bgr));
    return out;
  }();
  return f;
}

// ---- starting and ending a road ----

struct start_figures {
  double cpu_ms = 0, wall_ms = 0;
};

start_figures start_road(const road& r) {
  if (headless) {
    hl::set_device_mode(r.mode);
    hl::set_device_transcript(false);
    // the start measures the processor against the clock, which the
    // headless backend moves only when it is read
    hl::set_clock_step(1);
  }
  SetFlipWaitsForVBlank(0);
  const double cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = seconds(CLOCK_MONOTONIC);
  if (milestone::start("device bench", 0, 0, r.device) < 0) fail(std::string("the layer did not start on ") + r.name);
  ClearDrawTarget();
  FlipDrawScreen();
  start_figures out;
  out.cpu_ms = (seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) * 1e3;
  out.wall_ms = (seconds(CLOCK_MONOTONIC) - wall0) * 1e3;
  if (headless) hl::set_clock_step(0);
  if ((IsDeviceInUse() != 0) != r.device) fail(std::string("the road ") + r.name + " did not take its renderer");
  if (milestone::load(MILESTONE_PICTURES, scene_pictures) < 0) fail("the scene's pictures did not load");
  return out;
}

void end_road() {
  tool.reset();
  EndMediaLayer();
}

// ---- counts of one frame on the recording device ----

void count_calls(benchmark::State& state, const std::function<void()>& frame) {
  if (!headless || hl::device_transcript().empty() == false) hl::clear_device_transcript();
  const platform::device::device_state before = platform::device::current_state();
  hl::set_device_transcript(true);
  frame();
  hl::set_device_transcript(false);
  const std::vector<std::string> lines = hl::device_call_texts();
  hl::clear_device_transcript();
  const redundant_states::counts c = redundant_states::count(before, lines);
  state.counters["device_calls"] = static_cast<double>(lines.size());
  state.counters["draw_calls"] = static_cast<double>(c.draws);
  state.counters["state_calls"] = static_cast<double>(c.states);
  state.counters["redundant"] = static_cast<double>(c.redundant);
  state.counters["forced"] = static_cast<double>(c.forced);
}

// ---- the cases ----

using frame_fn = std::function<void()>;

void register_cases(const road& r, const start_figures& start) {
  const std::string prefix = std::string(r.name) + "/";
  const bool recording = headless && r.mode == hl::device_mode::recording;
  auto frame_case = [&](const char* name, frame_fn warm_up, frame_fn frame) {
    benchmark::RegisterBenchmark((prefix + name).c_str(),
                                 [recording, warm_up, frame](benchmark::State& state) {
                                   warm_up();
                                   for (int i = 0; i < 3; ++i) frame();
                                   if (recording) count_calls(state, frame);
                                   for (auto _ : state) frame();
                                 })
        ->Unit(benchmark::kMicrosecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
  };
  const frame_fn nothing = [] {};
  frame_case("scene_frame", nothing, [] {
    draw_scene_shapes(scene_pictures);
    FlipDrawScreen();
  });
  // the OpenGL driver draws at the present: a draw without one only queues
  if (!r.device || headless) {
    frame_case("scene_draw", nothing, [] { draw_scene_shapes(scene_pictures); });
    // the drawing calls alone, their pending vertices drawn at the end: on
    // the recording device the layer's own work without the recording
    // device's clear and present, which write every pixel
    frame_case("scene_shapes", nothing, [] {
      draw_scene_shapes(scene_pictures, false);
      FlushVertexBatch();
    });
  }
  frame_case("scene_frame_text", nothing, [] {
    milestone::draw(scene_pictures);
    FlipDrawScreen();
  });
  frame_case("clear_flip", nothing, [] {
    ClearDrawTarget();
    FlipDrawScreen();
  });
  frame_case(
      "text_warm", [] { SetDefaultFontSize(20); },
      [] {
        draw_text_rows();
        FlipDrawScreen();
      });
  frame_case("text_cold", nothing, [] {
    cold_font();
    draw_text_rows();
    FlipDrawScreen();
  });
  frame_case(
      "tool_frame", [] { the_tool(); }, [] { tool_frame(); });
  frame_case(
      "tool_skin", [] { the_tool(); },
      [] {
        ClearDrawTarget();
        {
          ui::blend_guard blend(0.75);
          the_tool().app->skin.draw(0, 0);
        }
        FlipDrawScreen();
      });
  frame_case(
      "tool_wallpaper", [] { the_tool(); },
      [] {
        ClearDrawTarget();
        the_tool().app->wallpaper.draw(0, 0);
        FlipDrawScreen();
      });
  auto load_case = [&](const char* name, bool png) {
    benchmark::RegisterBenchmark((prefix + name).c_str(),
                                 [png](benchmark::State& state) {
                                   const std::string& path = png ? pictures_1080().png : pictures_1080().jpeg;
                                   for (auto _ : state) {
                                     const int g = LoadGraphFile(path.c_str(), 0);
                                     if (g < 0) return state.SkipWithError("the picture did not load");
                                     DeleteGraphHandle(g);
                                   }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
  };
  load_case("load_png", true);
  load_case("load_jpeg", false);
  benchmark::RegisterBenchmark((prefix + "start").c_str(), [start](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(start.cpu_ms);
    state.counters["cpu_ms"] = start.cpu_ms;
    state.counters["wall_ms"] = start.wall_ms;
  })->Iterations(1);
}

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream s(list);
  for (std::string item; std::getline(s, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string backend = "sdl", roads, filter;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--backend=", 0) == 0)
      backend = a.substr(10);
    else if (a.rfind("--roads=", 0) == 0)
      roads = a.substr(8);
    else
      rest.push_back(argv[i]);
    if (a.rfind("--benchmark_filter=", 0) == 0) filter = a.substr(19);
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
  headless = backend == "headless";
  if (platform::select_backend(backend.c_str()) < 0) fail("no backend " + backend);
  std::vector<road> chosen;
  const road* first = headless ? headless_roads : sdl_roads;
  const std::size_t n = headless ? std::size(headless_roads) : std::size(sdl_roads);
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<std::string> wanted = split(roads);
    bool take = wanted.empty();
    for (const std::string& w : wanted) take = take || w == first[i].name;
    if (take) chosen.push_back(first[i]);
  }
  // the tool's working folder made current before the first start: the
  // layer's end goes back to the folder its start found
  // (made only when the filter can take a tool case)
  if (filter.empty() || filter.find("tool") != std::string::npos || filter.find('.') != std::string::npos)
    tool_folder = new bench_fixture::workspace;
  // one reporter for every road: the library's own is made per run
  benchmark::ConsoleReporter reporter;
  for (const road& r : chosen) {
    const start_figures start = start_road(r);
    register_cases(r, start);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::ClearRegisteredBenchmarks();
    end_road();
  }
  std::error_code ec;
  if (pictures_made) std::filesystem::remove_all(pictures_1080().folder, ec);
  delete tool_folder;
  benchmark::Shutdown();
  return 0;
}
