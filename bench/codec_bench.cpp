// Compressed sound through the converter: DecodeWholeSound of a 3-minute
// 128 kbit/s MPEG-1 Layer III stereo file (made here with libmp3lame),
// set-up and frame scan included, against a plain libmpg123 feed-mode loop
// decoding the same bytes into a block of the same size; and the IMA ADPCM
// decoding of 3 minutes of stereo at 44100 Hz, reported as times real time.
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
#include "media/sound/convert.hpp"
#include "media/sound/internal.hpp"

namespace {

using bench_mp3::rate;
using bench_mp3::seconds;

void put(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

const std::string& mp3_file() { return bench_mp3::chord_file(); }

// Random IMA ADPCM blocks (the decoder's work does not depend on the codes)
// with valid headers, in a WAV.
const std::string& ima_file() {
  static const std::string file = [] {
    constexpr int block_align = 2048;
    constexpr int samples_per_block = (block_align - 8) + 1;
    const int blocks = rate * seconds / samples_per_block + 1;
    std::string data(static_cast<std::size_t>(blocks) * block_align, '\0');
    std::mt19937 random(2);
    for (char& c : data) c = static_cast<char>(random());
    for (int b = 0; b < blocks; ++b)
      for (int c = 0; c < 2; ++c)
        data[static_cast<std::size_t>(b) * block_align + 4 * c + 2] = static_cast<char>(random() % 89);
    std::string out = "RIFF";
    put(out, static_cast<std::uint32_t>(40 + data.size()), 4);
    out += "WAVEfmt ";
    put(out, 20, 4);
    put(out, 0x11, 2);
    put(out, 2, 2);
    put(out, rate, 4);
    put(out, rate * block_align / samples_per_block, 4);
    put(out, block_align, 2);
    put(out, 4, 2);
    put(out, 2, 2);
    put(out, samples_per_block, 2);
    out += "data";
    put(out, static_cast<std::uint32_t>(data.size()), 4);
    return out + data;
  }();
  return file;
}

int ms_tell(void* d) { return TellMemStream(static_cast<MEMSTREAM*>(d)); }
int ms_seek(void* d, int o, int w) { return SeekMemStream(static_cast<MEMSTREAM*>(d), o, w); }
int ms_read(void* b, int s, int c, void* d) { return ReadMemStream(b, s, c, static_cast<MEMSTREAM*>(d)); }
int ms_end(void* d) { return IsMemStreamAtEnd(static_cast<MEMSTREAM*>(d)); }
int ms_idle(void* d) { return IsMemStreamIdle(static_cast<MEMSTREAM*>(d)); }
int ms_close(void*) { return 0; }

// One whole decode through the converter: the bytes it gave.
int decode_whole(const std::string& file) {
  MEMSTREAM* m = OpenMemStream(const_cast<char*>(file.data()), static_cast<int>(file.size()));
  STREAMREF ref{STREAMOPS{ms_tell, ms_seek, ms_read, ms_end, ms_idle, ms_close}, m};
  SOUNDCONV conv;
  std::memset(&conv, 0, sizeof conv);
  int size = 0;
  if (OpenSoundConverter(&conv, &ref) == 0) {
    void* pcm = nullptr;
    if (DecodeWholeSound(&conv, nullptr, &pcm, &size) == 0) ManagedFree(pcm);
    CloseSoundConverter(&conv);
  }
  CloseMemStream(m);
  return size;
}

// Decodes the file whole through the converter each round, reported also as
// times real time.
void measure_decode_whole(benchmark::State& state, const std::string& file) {
  int size = 0;
  for (auto _ : state) benchmark::DoNotOptimize(size = decode_whole(file));
  state.counters["pcm_bytes"] = size;
  state.counters["x_real_time"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_acm_mpeg_decode_whole(benchmark::State& state) { measure_decode_whole(state, mp3_file()); }
BENCHMARK(BM_acm_mpeg_decode_whole)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_plain_mpg123_decode)->Unit(benchmark::kMillisecond);

void BM_acm_ima_adpcm_decode_whole(benchmark::State& state) { measure_decode_whole(state, ima_file()); }
BENCHMARK(BM_acm_ima_adpcm_decode_whole)->Unit(benchmark::kMillisecond);

}  // namespace
