// The process clock that timer values read: the platform's millisecond
// counter, so a backend's clock (the headless backend's virtual one) moves
// scripts' timers as it moves the media layer's.
#pragma once

#include <cstdint>

namespace plang {

// A reading of the clock, as a signed 32-bit count. The count wraps (after
// about 24.8 days); readers take differences in 32-bit arithmetic, so a
// difference stays right across the wrap.
std::int32_t clock_now();

}  // namespace plang
