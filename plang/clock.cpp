// The process clock: the platform's millisecond counter read as a signed
// count.
#include "plang/clock.hpp"

#include "platform/platform.hpp"

namespace plang {

std::int32_t clock_now() { return static_cast<std::int32_t>(platform::milliseconds()); }

}  // namespace plang
