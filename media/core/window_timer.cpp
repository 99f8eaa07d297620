// The main window's timers: the pump makes their WM_TIMER messages when it
// finds no other.
#include "media/core/window_messages.hpp"

#include <mutex>
#include <vector>

#include "media/core/internal.hpp"
#include "platform/platform.hpp"

using media::core::window_state;

// Only the main window takes timers, and id 0 is refused with 0. An id already listed is restarted
// in place, with its interval, start time and proc replaced, so the list holds at most one entry
// per id. Returns the id.
WPARAM SetTimer(HWINDOW window, WPARAM id, std::uint32_t ms, TIMERPROC proc)
{
    if (window == nullptr || window != window_state.main_window || id == 0)
        return 0;
    // The timer list is read and changed only under message_lock.
    std::lock_guard<std::mutex> hold(media::core::message_lock);
    for (media::core::WINDOWTIMER& t : media::core::window_timers) {
        if (t.id == id) {
            t = {id, ms, platform::milliseconds(), proc};
            return id;
        }
    }
    media::core::window_timers.push_back({id, ms, platform::milliseconds(), proc});
    return id;
}

// Returns -1 for another window or an id not listed. The return follows the erase at once, so the
// invalidated iterator is never advanced.
int KillTimer(HWINDOW window, WPARAM id)
{
    if (window == nullptr || window != window_state.main_window)
        return -1;
    std::lock_guard<std::mutex> hold(media::core::message_lock);
    std::vector<media::core::WINDOWTIMER>& timers = media::core::window_timers;
    for (auto it = timers.begin(); it != timers.end(); ++it) {
        if (it->id == id) {
            timers.erase(it);
            return 0;
        }
    }
    return -1;
}
