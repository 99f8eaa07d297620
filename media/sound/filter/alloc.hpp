// Objects the sound floor's filters allocate, made through one place so that
// tests can make the next allocations fail.
#pragma once

#include <new>
#include <utility>

namespace media::snd::graph {

#if ZENTIL_TEST_HOOKS
// After `after` more objects made through make_object, the next `count`
// come back null.
void fail_allocations(int count, int after = 0);
// Counts one object made; true when it is to fail.
bool allocation_fails();
#endif

// A new T, or null when memory runs out (or a test said so).
template <typename T, typename... Args>
T* make_object(Args&&... args)
{
#if ZENTIL_TEST_HOOKS
    if (allocation_fails())
        return nullptr;
#endif
    return new (std::nothrow) T(std::forward<Args>(args)...);
}

}  // namespace media::snd::graph
