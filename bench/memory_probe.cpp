// What the machine charges for memory, the two costs that grow faster than
// the work when a start's data grows past the caches:
//   - a dependent load at a random place in a working set of 1 to 128 MB
//     (a chain of pointers through the set, large pages asked for), ns;
//   - the first touch of fresh memory, a write a page, ms per MB: once
//     straight after the same amount was freed (the kernel hands back pages
//     it has just had), once after a pause (a machine that returns free
//     memory to its host pays for every page again).
//   memory_probe [pause seconds (default 4)]
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

double now_ns(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return t.tv_sec * 1e9 + t.tv_nsec;
}

// An anonymous mapping of bytes at a 2 MB boundary, large pages asked for.
struct mapping {
  char* base = nullptr;
  char* at = nullptr;
  std::size_t size = 0;
  explicit mapping(std::size_t bytes) : size(bytes + (std::size_t(2) << 20)) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    base = static_cast<char*>(p);
    const std::size_t large = std::size_t(2) << 20;
    at = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(base) + large - 1) & ~(large - 1));
    madvise(at, bytes, MADV_HUGEPAGE);
  }
  ~mapping() { munmap(base, size); }
};

double chase_ns(std::size_t megabytes) {
  const std::size_t lines = (megabytes << 20) / 64;
  mapping m(megabytes << 20);
  auto* line = reinterpret_cast<std::size_t*>(m.at);
  std::vector<std::size_t> order(lines);
  for (std::size_t i = 0; i < lines; ++i) order[i] = i;
  std::mt19937_64 random(7);
  for (std::size_t i = lines - 1; i > 0; --i) std::swap(order[i], order[random() % (i + 1)]);
  for (std::size_t i = 0; i < lines; ++i) line[order[i] * 8] = order[(i + 1) % lines] * 8;
  std::size_t p = 0;
  for (std::size_t i = 0; i < lines; ++i) p = line[p];  // every line touched once
  constexpr std::size_t steps = 2000000;
  const double from = now_ns(CLOCK_MONOTONIC);
  for (std::size_t i = 0; i < steps; ++i) p = line[p];
  const double to = now_ns(CLOCK_MONOTONIC);
  if (p == std::size_t(-1)) std::puts("");  // keeps the chain
  return (to - from) / steps;
}

// Processor time of the first write to each page of a fresh mapping, ms/MB.
double first_touch_ms_per_mb(std::size_t megabytes) {
  mapping m(megabytes << 20);
  const double from = now_ns(CLOCK_PROCESS_CPUTIME_ID);
  for (std::size_t i = 0; i < (megabytes << 20); i += 4096) m.at[i] = 1;
  const double to = now_ns(CLOCK_PROCESS_CPUTIME_ID);
  return (to - from) * 1e-6 / static_cast<double>(megabytes);
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned pause = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 4;
  std::printf("random dependent load, large pages asked for\n");
  for (std::size_t mb = 1; mb <= 128; mb *= 2) std::printf("  %3zu MB working set: %6.1f ns\n", mb, chase_ns(mb));
  std::printf("first touch of fresh memory, processor time\n");
  for (const std::size_t mb : {32, 96}) {
    first_touch_ms_per_mb(mb);
    const double warm = first_touch_ms_per_mb(mb);
    sleep(pause);
    const double cold = first_touch_ms_per_mb(mb);
    std::printf("  %3zu MB: %.3f ms/MB right after the same was freed, %.3f ms/MB after %u s\n", mb, warm, cold, pause);
  }
  return 0;
}
