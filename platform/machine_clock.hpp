// The machine's own clocks, whichever backend runs (the headless backend's
// counters are virtual): for stamps compared with other processes' readings.
#pragma once

#include <cstdint>

namespace platform {

// The monotonic clock (CLOCK_MONOTONIC), in nanoseconds.
std::uint64_t machine_clock_ns();
// The processor time the process has used, all its threads, in nanoseconds.
std::uint64_t process_cpu_ns();

}  // namespace platform
