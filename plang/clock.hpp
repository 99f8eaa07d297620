// The process clock that timer values read: milliseconds of the platform's
// counter since a start stamp taken once per process, so a backend's clock
// (the headless backend's virtual one) moves scripts' timers as it moves the
// media layer's, and a reading is small however long the machine has run.
#pragma once

#include <cstdint>

namespace plang {

// Takes the start stamp: the first call in a process reads the platform's
// counter, later calls change nothing. The interpreter's constructor calls
// it, so the count starts before any script of its host runs; until it is
// taken, readings count from the counter's own zero.
void start_clock();

// A reading of the clock, as a signed 32-bit count. The count wraps (after
// about 24.8 days); readers take differences in 32-bit arithmetic, so a
// difference stays right across the wrap.
std::int32_t clock_now();

#if ZENTIL_TEST_HOOKS
// Forgets the stamp: the next start_clock takes it again.
void forget_clock_start();
#endif

}  // namespace plang
