// The headless backend's hook table and state.
#include "platform/headless/headless.hpp"
#include "platform/headless/state.hpp"
#include "platform/window_state.hpp"

#include <utility>

namespace platform::headless {

headless_state& state()
{
    static headless_state s;
    return s;
}

// Swaps a freshly built state in, so the old one dies with the local on return; reset_audio keeps
// an open audio device, whose record sits outside this state.
void reset()
{
    headless_state fresh;
    std::swap(state(), fresh);
    platform::forget_window_state();
    platform::forget_menus();
    platform::device::forget_state();
    reset_audio();
    claim_test_thread();
}

ZENTIL_PLATFORM_BACKEND_TABLE("headless")

}  // namespace platform::headless
