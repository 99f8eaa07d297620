// The backend table: selection by name and the headless clock.
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(Backend, SelectsByNameAndRefusesUnknownNames)
{
    // An unknown name fails with -1 and leaves "unknown backend" as this thread's error text; a
    // known name returns 0 and becomes the current backend.
    EXPECT_EQ(platform::select_backend("nonesuch"), -1);
    EXPECT_EQ(std::string(platform::error()), "unknown backend");
    ASSERT_EQ(platform::select_backend("headless"), 0);
    EXPECT_EQ(std::string(platform::current_backend().name), "headless");
    ASSERT_EQ(platform::select_backend("sdl"), 0);
    EXPECT_EQ(std::string(platform::current_backend().name), "sdl");
}

TEST(Backend, HeadlessClockMovesOnlyWhenTold)
{
    ASSERT_EQ(platform::select_backend("headless"), 0);
    // reset brings the clock back to zero and the local time to a year of 2000, so the readings
    // below start from a known point.
    platform::headless::reset();
    EXPECT_EQ(platform::milliseconds(), 0u);
    platform::headless::advance_clock(250);
    EXPECT_EQ(platform::milliseconds(), 250u);
    platform::headless::set_clock(0xFFFFFFFFu);
    platform::headless::advance_clock(2);  // wraps like the 32-bit counter
    // 0xFFFFFFFF + 2 is 2^32 + 1, which the 32-bit clock holds as 1.
    EXPECT_EQ(platform::milliseconds(), 1u);
    platform::headless::set_local_time({2010, 7, 11, 13, 5, 9});
    EXPECT_EQ(platform::now().year, 2010);
    EXPECT_EQ(platform::now().second, 9);
    platform::headless::reset();
    EXPECT_EQ(platform::now().year, 2000);
}
