// The calling thread's stack bounds through the thread's attributes.
#include "platform/system/thread_stack.hpp"

#include <pthread.h>

#include <cstddef>

#include "platform/system/error.hpp"

namespace platform {

int thread_stack(stack_bounds& out)
{
    // Zeroed first, so every failure leaves out zero.
    out = stack_bounds{};
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return set_error("the thread's stack cannot be read");
    void* low = nullptr;
    std::size_t size = 0;
    const int read = pthread_attr_getstack(&attr, &low, &size);
    std::size_t guard = 0;
    pthread_attr_getguardsize(&attr, &guard);
    // Destroyed before the checks, so attr is freed on every path past pthread_getattr_np.
    pthread_attr_destroy(&attr);
    if (read != 0 || low == nullptr || guard >= size)
        return set_error("the thread's stack cannot be read");
    const auto base = reinterpret_cast<std::uintptr_t>(low);
    // The guard sits at the low end of the reported stack: with base 0x1000, size 0x8000 and guard
    // 0x1000, low is 0x2000 and high 0x9000.
    out.low = base + guard;
    out.high = base + size;
    return 0;
}

}  // namespace platform
