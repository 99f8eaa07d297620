// MPEG audio through the filter graph: the graph kind's set-up (the file
// read into memory, the graph built and run to its end with no clock, every
// sample appended to the PCM block) over a 3-minute 128 kbit/s MPEG-1 Layer
// III stereo file (made here with libmp3lame), against a plain libmpg123
// feed-mode loop decoding the same bytes into one block. The graph decodes
// on its own streaming thread, so both are timed as the process's processor
// time (and wall time beside it).
#include <benchmark/benchmark.h>

#include <lame.h>
#include <mpg123.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/mp3_chord.hpp"
#include "media/core/alloc.hpp"
#include "media/core/stream.hpp"
#include "media/sound/internal.hpp"

namespace {

using bench_mp3::rate;
using bench_mp3::seconds;

const std::string& mp3_file() { return bench_mp3::chord_file(); }

int ms_tell(void* d) { return TellMemStream(static_cast<MEMSTREAM*>(d)); }
int ms_seek(void* d, int o, int w) { return SeekMemStream(static_cast<MEMSTREAM*>(d), o, w); }
int ms_read(void* b, int s, int c, void* d) { return ReadMemStream(b, s, c, static_cast<MEMSTREAM*>(d)); }
int ms_end(void* d) { return IsMemStreamAtEnd(static_cast<MEMSTREAM*>(d)); }
int ms_idle(void* d) { return IsMemStreamIdle(static_cast<MEMSTREAM*>(d)); }
int ms_close(void*) { return 0; }

// The graph kind alone (the ACM kind would take this file first): the PCM
// bytes it decoded.
void BM_graph_mpeg_conversion(benchmark::State& state) {
  const std::string& file = mp3_file();
  int held = 0;
  for (auto _ : state) {
    MEMSTREAM* m = OpenMemStream(const_cast<char*>(file.data()), static_cast<int>(file.size()));
    SOUNDCONV conv;
    std::memset(static_cast<void*>(&conv), 0, sizeof conv);
    conv.source = STREAMREF{STREAMOPS{ms_tell, ms_seek, ms_read, ms_end, ms_idle, ms_close}, m};
    if (OpenMp3DirectShowConverter(&conv) != 0) {
      state.SkipWithError("the graph kind refused the file");
      CloseMemStream(m);
      break;
    }
    held = conv.block.held;
    benchmark::DoNotOptimize(conv.block.block);
    ManagedFree(conv.block.block);
    CloseMemStream(m);
  }
  state.counters["pcm_bytes"] = held;
  state.counters["x_real_time"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_graph_mpeg_conversion)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The anchor: the same settings, everything fed at once, read into one block.
void BM_plain_mpg123_decode(benchmark::State& state) {
  const std::string& file = mp3_file();
  mpg123_init();
  std::vector<unsigned char> block(static_cast<std::size_t>(rate) * seconds * 4 + 1152 * 4 * 4);
  std::size_t size = 0;
  for (auto _ : state) {
    size = bench_mp3::plain_decode(file, block);
    benchmark::DoNotOptimize(block.data());
  }
  state.counters["pcm_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_plain_mpg123_decode)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
