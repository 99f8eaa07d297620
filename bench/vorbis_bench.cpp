// Whole decoding of a 3-minute stereo 44100 Hz Ogg Vorbis file (made here
// with the encoder at quality 0.4: two tones under some noise):
// DecodeWholeSound through the Ogg converter kind, against a plain ov_read
// loop into one buffer and the command-line decoder writing to /dev/null
// (skipped when it is missing). Every figure is processor time, the
// decoder's own for the command.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "media/core/alloc.hpp"
#include "media/core/stream.hpp"
#include "media/sound/convert.hpp"
#include "media/sound/internal.hpp"
#include "tests/support/vorbis_writer.hpp"

namespace {

constexpr int SECONDS = 180;

const std::string& sound_file() {
  static const std::string file = [] {
    support::vorbis_options o;
    o.frames = SECONDS * 44100;
    o.quality = 0.4f;
    o.packets_per_page = 16;
    o.noise = 0.05f;  // a bit rate nearer to music's than a pure tone's
    return support::write_vorbis(o);
  }();
  return file;
}

double process_seconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double children_seconds() {
  rusage u;
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void report(benchmark::State& state, std::int64_t bytes) {
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["seconds of sound"] = SECONDS;
}

void BM_DecodeWholeSound(benchmark::State& state) {
  std::string file = sound_file();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const double start = process_seconds();
    MEMSTREAM* mem = OpenMemStream(&file[0], static_cast<int>(file.size()));
    const STREAMREF ref{*GetMemStreamOps(), mem};
    SOUNDCONV conv{};
    void* pcm = nullptr;
    int size = 0;
    if (OpenSoundConverter(&conv, &ref) != 0 || DecodeWholeSound(&conv, nullptr, &pcm, &size) != 0) {
      state.SkipWithError("the file did not decode");
      break;
    }
    benchmark::DoNotOptimize(pcm);
    ManagedFree(pcm);
    CloseSoundConverter(&conv);
    CloseMemStream(mem);
    state.SetIterationTime(process_seconds() - start);
    bytes = size;
  }
  report(state, bytes);
}
BENCHMARK(BM_DecodeWholeSound)->UseManualTime()->Unit(benchmark::kMillisecond);

// The anchor: vorbisfile's own loop over the same bytes into one buffer of
// the whole PCM size.
void BM_PlainOvReadAnchor(benchmark::State& state) {
  const std::string& file = sound_file();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const double start = process_seconds();
    support::memory_vorbis_source source{&file, 0};
    const ov_callbacks callbacks{support::memory_vorbis_source::read, support::memory_vorbis_source::seek, nullptr,
                                 support::memory_vorbis_source::tell};
    OggVorbis_File vf;
    if (ov_open_callbacks(&source, &vf, nullptr, 0, callbacks) != 0) {
      state.SkipWithError("the file did not open");
      break;
    }
    const std::int64_t size = ov_pcm_total(&vf, -1) * ov_info(&vf, -1)->channels * 2;
    std::vector<char> pcm(static_cast<std::size_t>(size));
    std::int64_t at = 0;
    int link = 0;
    long got;
    while (at < size && (got = ov_read(&vf, pcm.data() + at, static_cast<int>(std::min<std::int64_t>(4096, size - at)),
                                       0, 2, 1, &link)) != 0) {
      if (got > 0)
        at += got;
      else if (got != OV_HOLE)
        break;
    }
    benchmark::DoNotOptimize(pcm.data());
    ov_clear(&vf);
    state.SetIterationTime(process_seconds() - start);
    bytes = at;
  }
  report(state, bytes);
}
BENCHMARK(BM_PlainOvReadAnchor)->UseManualTime()->Unit(benchmark::kMillisecond);

// The command-line decoder on the same bytes from a temporary file: the
// child's processor time.
void BM_CommandLineDecoder(benchmark::State& state) {
  if (std::system("command -v oggdec > /dev/null 2>&1") != 0) {
    state.SkipWithError("oggdec is not installed (scripts/install-bench-deps)");
    return;
  }
  char path[] = "/tmp/vorbis_bench_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  const std::string& file = sound_file();
  const bool written = write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size());
  close(fd);
  const std::string command = std::string("oggdec -Q -o /dev/null ") + path;
  for (auto _ : state) {
    if (!written) {
      state.SkipWithError("the temporary file was not written");
      break;
    }
    const double start = children_seconds();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("oggdec failed");
      break;
    }
    state.SetIterationTime(children_seconds() - start);
  }
  unlink(path);
  report(state, static_cast<std::int64_t>(SECONDS) * 44100 * 4);
}
BENCHMARK(BM_CommandLineDecoder)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
