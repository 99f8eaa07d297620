// The calling thread's stack bounds: they hold the caller's frame, on the
// main thread and on a thread of its own.
#include "platform/system/thread_stack.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace {

// Checks the bounds from the calling thread; the frame's address lies
// between them with room below.
void expect_sane_bounds()
{
    platform::stack_bounds bounds;
    ASSERT_EQ(platform::thread_stack(bounds), 0);
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    EXPECT_LT(bounds.low, here);
    EXPECT_LT(here, bounds.high);
    EXPECT_GE(bounds.high - bounds.low, std::uintptr_t(16) << 10);
}

TEST(ThreadStack, BoundsHoldTheCallersFrame)
{
    expect_sane_bounds();
    std::thread other(expect_sane_bounds);
    other.join();
    // two threads' stacks never overlap
    platform::stack_bounds main_bounds, other_bounds;
    ASSERT_EQ(platform::thread_stack(main_bounds), 0);
    std::thread([&other_bounds] { platform::thread_stack(other_bounds); }).join();
    EXPECT_TRUE(other_bounds.high <= main_bounds.low || main_bounds.high <= other_bounds.low);
}

}  // namespace
