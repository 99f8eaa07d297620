// The calling thread's stack bounds, as the thread library knows them.
#pragma once

#include <cstdint>

namespace platform {

// Addresses of a thread's stack: low is its lowest usable address (above the
// guard area), high the address just past its top.
struct stack_bounds {
    std::uintptr_t low = 0, high = 0;
};

// The calling thread's bounds: 0, or -1 (error set, out zero) when the
// system cannot tell them.
int thread_stack(stack_bounds& out);

}  // namespace platform
