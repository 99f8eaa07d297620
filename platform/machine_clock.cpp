// The machine's own clocks through the C library.
#include "platform/machine_clock.hpp"

#include <time.h>

namespace platform {

namespace {

std::uint64_t nanoseconds_of(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

}  // namespace

std::uint64_t machine_clock_ns()
{
    return nanoseconds_of(CLOCK_MONOTONIC);
}

std::uint64_t process_cpu_ns()
{
    return nanoseconds_of(CLOCK_PROCESS_CPUTIME_ID);
}

}  // namespace platform
