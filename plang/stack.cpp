// The thread's stack bounds, read once per thread.
#include "plang/stack.hpp"

#include <algorithm>

#include "platform/system/thread_stack.hpp"

namespace plang::stack {

__thread std::uintptr_t floor_address = UINTPTR_MAX;

std::uintptr_t margin() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' frames take several times the stack of plain ones.
  return std::uintptr_t(1) << 20;
#else
  return std::uintptr_t(256) << 10;
#endif
}

bool exhausted_slow(std::uintptr_t here, std::uintptr_t reserve) {
  if (floor_address == UINTPTR_MAX) {
    platform::stack_bounds bounds;
    std::uintptr_t end = platform::thread_stack(bounds) == 0 ? bounds.low : 0;
    // Bounds that cannot be read, or that do not hold the caller's frame:
    // assume a small stack below the caller.
    if (end == 0 || end >= here) end = here - std::min<std::uintptr_t>(here, std::uintptr_t(1) << 20);
    // Never more than half of what is left, for threads with small stacks.
    const std::uintptr_t keep = std::min(margin(), (here - end) / 2);
    floor_address = end + keep;
  }
  return here - reserve < floor_address;
}

}  // namespace plang::stack
