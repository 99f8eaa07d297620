// The graphics tests' fixture.
#pragma once

#include "media/core/alloc.hpp"
#include "media/core/internal.hpp"
#include "media/pixels/internal.hpp"
#include "media/graphics/internal.hpp"
#include "platform/platform.hpp"

#include <gtest/gtest.h>

namespace graphics_test {

// Puts the media core and the graphics folder back to process start around
// each case, and checks that the case freed every block it took.
class fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        media::core::reset_state();
        media::gfx::reset_state();
        media::pix::reset_state();
    }
    void TearDown() override
    {
        EXPECT_EQ(media::core::alloc_state.count, 0) << "blocks left allocated";
        EXPECT_EQ(platform::device::live_resources(), 0) << "device resources left alive";
        media::gfx::reset_state();
        media::pix::reset_state();
        media::core::reset_state();
    }
};

}  // namespace graphics_test
