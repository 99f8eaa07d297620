// The message pump: the platform's events become window messages in one
// queue with the posted ones; a call dispatches up to five, waits while the
// window is inactive, and ends with the per-pass work.
#include "media/core/pump.hpp"

#include <string>

#include "media/core/input.hpp"
#include "media/core/internal.hpp"
#include "media/core/key_input.hpp"
#include "media/core/network.hpp"
#include "media/core/window_services.hpp"
#include "platform/platform.hpp"
#include "platform/text/codepage.hpp"

using media::core::message_lock;
using media::core::message_queue;
using media::core::window_state;
using media::core::WINDOWMESSAGE;

namespace {

// The counter in message_loop runs across its passes and is reset each time it reaches this count;
// that ends the pass and lets the loop stop.
constexpr int messages_per_pass = 5;

// Does not lock: its callers in this file already hold message_lock. post_message is the locking
// form for other code.
void queue(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    message_queue.push_back(WINDOWMESSAGE{message, wParam, lParam, {}, {}});
}

// The button flags of a mouse message's wParam.
WPARAM button_flags(const platform::event& e)
{
    // Entries 1, 2 and 4 of the keyboard state are tested on their high bit 0x80 and give 0x0001,
    // 0x0002 and 0x0010. The event's shift and control give 0x0004 and 0x0008, so a left press
    // with shift held yields 0x0005.
    const std::uint8_t* keys = platform::keyboard_state();
    WPARAM flags = 0;
    if (keys[1] & 0x80)
        flags |= 0x0001;
    if (keys[2] & 0x80)
        flags |= 0x0002;
    if (e.shift)
        flags |= 0x0004;
    if (e.control)
        flags |= 0x0008;
    if (keys[4] & 0x80)
        flags |= 0x0010;
    return flags;
}

// The messages one platform event makes, queued under message_lock; as the
// platform's own message translation does, a key gives its character too.
void translate(const platform::event& e)
{
    // Event kinds with no case here queue nothing, so take_message goes on to the next event.
    switch (e.kind) {
    case platform::event_kind::close: queue(WM_CLOSE, 0, 0); break;
    case platform::event_kind::focus_gained:
    case platform::event_kind::focus_lost: {
        // the high word: whether the window is minimised
        const WPARAM minimised = platform::window_minimised() ? 1 : 0;
        const WPARAM active = e.kind == platform::event_kind::focus_gained ? 1 : 0;
        // The low word is 1 for gained focus and 0 for lost focus. The high word is 1 when
        // minimised, so focus gained while minimised gives 0x10001.
        queue(WM_ACTIVATE, active | minimised << 16, 0);
        break;
    }
    case platform::event_kind::display_changed:
        queue(WM_DISPLAYCHANGE, static_cast<WPARAM>(e.bits), MakeLParam(e.x, e.y));
        break;
    case platform::event_kind::minimised:
    case platform::event_kind::maximised:
    case platform::event_kind::restored:
    case platform::event_kind::resized: {
        // Only a plain resize carries its size in e.x and e.y. Minimise, maximise and restore read
        // the client rectangle instead.
        const WPARAM kind = e.kind == platform::event_kind::minimised   ? SIZE_MINIMIZED
                            : e.kind == platform::event_kind::maximised ? SIZE_MAXIMIZED
                                                                        : SIZE_RESTORED;
        int width = e.x, height = e.y;
        if (e.kind != platform::event_kind::resized) {
            platform::screen_rect r{0, 0, 0, 0};
            platform::client_rect(r);
            width = r.width;
            height = r.height;
        }
        queue(WM_SIZE, kind, MakeLParam(width, height));
        break;
    }
    case platform::event_kind::moved: queue(WM_MOVE, 0, MakeLParam(e.x, e.y)); break;
    case platform::event_kind::exposed: queue(WM_PAINT, 0, 0); break;
    // Only the low 16 bits of e.x become the command id.
    case platform::event_kind::command: queue(WM_COMMAND, static_cast<WPARAM>(e.x & 0xFFFF), 0); break;
    case platform::event_kind::mouse_move: queue(WM_MOUSEMOVE, button_flags(e), MakeLParam(e.x, e.y)); break;
    case platform::event_kind::button_down:
    case platform::event_kind::button_up: {
        const bool down = e.kind == platform::event_kind::button_down;
        std::uint32_t message;
        switch (e.button) {
        case platform::mouse_button::left: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
        case platform::mouse_button::right: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
        case platform::mouse_button::middle: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
        // Any other button makes no message.
        default: return;
        }
        queue(message, button_flags(e), MakeLParam(e.x, e.y));
        break;
    }
    case platform::event_kind::wheel: {
        // a horizontal-only wheel makes nothing: the procedure would count it
        // as a notch down
        if (e.wheel_y == 0)
            break;
        // Each notch is WHEEL_DELTA in the high word as 16 bits. With wheel_y = -1 and WHEEL_DELTA
        // 120, the delta is -120 and is stored as 0xFF88, which reads back as -120 when the high
        // word is taken as signed.
        const int delta = WHEEL_DELTA * e.wheel_y;
        const WPARAM wParam = (button_flags(e) & 0xFFFF) | (static_cast<WPARAM>(delta & 0xFFFF) << 16);
        queue(WM_MOUSEWHEEL, wParam, MakeLParam(e.x, e.y));
        break;
    }
    case platform::event_kind::key_down:
        queue(WM_KEYDOWN, static_cast<WPARAM>(e.key), 0);
        // Only these keys give a character here; printable text arrives through text events. With
        // Alt and no Control, only Enter gives WM_SYSCHAR 13. Control with a letter gives its
        // control code, so Ctrl+C (67) gives 3. Backspace, tab, Enter and escape give their own
        // code.
        if (e.alt && !e.control) {
            if (e.key == 13)
                queue(WM_SYSCHAR, 13, 0);
        } else if (e.control && e.key >= 'A' && e.key <= 'Z') {
            queue(WM_CHAR, static_cast<WPARAM>(e.key - 'A' + 1), 0);
        } else if (e.key == 8 || e.key == 9 || e.key == 13 || e.key == 27) {
            queue(WM_CHAR, static_cast<WPARAM>(e.key), 0);
        }
        break;
    case platform::event_kind::text: {
        std::string bytes;
        // The text becomes narrow bytes, and each byte is its own WM_CHAR, so a character of
        // several bytes gives one message per byte.
        platform::text::append_narrow(e.text.data(), e.text.size(), bytes);
        // text that ends a composition is its result, as the input method gives it
        std::vector<WINDOWMESSAGE> result = media::core::commit_messages(bytes);
        if (!result.empty()) {
            for (WINDOWMESSAGE& m : result)
                message_queue.push_back(std::move(m));
            break;
        }
        for (const char c : bytes)
            queue(WM_CHAR, static_cast<unsigned char>(c), 0);
        break;
    }
    case platform::event_kind::text_editing:
        for (WINDOWMESSAGE& m : media::core::editing_messages(e.text, e.x, e.y))
            message_queue.push_back(std::move(m));
        break;
    case platform::event_kind::drop: {
        // The names travel inside the message; dispatch hands the procedure a pointer to them.
        WINDOWMESSAGE m{WM_DROPFILES, 0, 0, e.names, {}};
        message_queue.push_back(std::move(m));
        break;
    }
    default: break;
    }
}

// One message for the pump: the queue's first, else what the platform's
// next events make (window thread only), else a due timer's WM_TIMER.
bool take_message(WINDOWMESSAGE& out, bool window_thread)
{
    // The lock is dropped around each platform call so other threads can post meanwhile. The loop
    // asks for events until one makes a message, or until pump_event returns anything but 1.
    std::unique_lock<std::mutex> hold(message_lock);
    if (message_queue.empty() && window_thread) {
        platform::event e;
        while (message_queue.empty()) {
            hold.unlock();
            const int got = platform::pump_event(e);
            hold.lock();
            if (got != 1)
                break;
            translate(e);
        }
    }
    if (!message_queue.empty()) {
        out = std::move(message_queue.front());
        message_queue.pop_front();
        return true;
    }
    // Other threads only ever get posted messages, never platform events or timers.
    if (!window_thread)
        return false;
    // The first due timer in list order wins. Its start is reset, so each timer fires at most once
    // per period. The unsigned subtraction survives the clock wrapping: start 0xFFFFFFF0 and now
    // 0x10 give 32.
    for (media::core::WINDOWTIMER& t : media::core::window_timers) {
        const std::uint32_t now = platform::milliseconds();
        if (now - t.start >= t.period) {
            t.start = now;
            // lParam carries the timer's procedure, and dispatch calls it directly when it is not
            // null.
            out = WINDOWMESSAGE{WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), {}, {}};
            return true;
        }
    }
    return false;
}

void dispatch(WINDOWMESSAGE& m)
{
    // A timer with a procedure bypasses the window procedure; the time argument is masked to 31
    // bits.
    if (m.message == WM_TIMER && m.lParam != 0) {
        const TIMERPROC proc = reinterpret_cast<TIMERPROC>(m.lParam);
        proc(window_state.main_window, WM_TIMER, m.wParam, platform::milliseconds() & 0x7fffffff);
        return;
    }
    // the procedure stored when the window was made; none drops the message
    const WINDOWPROC window_proc = window_state.window_proc;
    if (window_proc == nullptr)
        return;
    if (m.message == WM_IME_COMPOSITION) {
        // The pointer is to this message's own composition, so it is valid only during the call.
        window_proc(window_state.main_window, m.message, reinterpret_cast<WPARAM>(&m.composition), m.lParam);
        return;
    }
    // a press in full screen over an attached menu: the hit test decides
    // whether the menu takes it instead of the client
    if ((m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_MBUTTONDOWN) &&
        window_state.settings.window_mode == 0 && platform::attached_menu() != 0 &&
        window_proc(window_state.main_window, WM_NCHITTEST, 0, m.lParam) == HTMENU) {
        platform::open_menu();
        return;
    }
    // a move in full screen with a menu asks the cursor's place first, so
    // the procedure can open the way to the menu over the picture
    if (m.message == WM_MOUSEMOVE && window_state.settings.window_mode == 0 && window_state.menu.present != 0) {
        const LRESULT hit = window_proc(window_state.main_window, WM_NCHITTEST, 0, m.lParam);
        window_proc(window_state.main_window, WM_SETCURSOR, 0,
                    MakeLParam(static_cast<int>(hit), static_cast<int>(WM_MOUSEMOVE)));
    }
    if (m.message == WM_DROPFILES) {
        // As with the composition, the names pointer lives only as long as the message.
        window_proc(window_state.main_window, m.message, reinterpret_cast<WPARAM>(&m.names), m.lParam);
        return;
    }
    window_proc(window_state.main_window, m.message, m.wParam, m.lParam);
}

bool waits_while_inactive()
{
    return window_state.active == 0 && window_state.settings.run_when_inactive == 0;
}

// The message loop: passes of up to five messages; an inactive window without
// run-when-inactive keeps the caller here until it is activated or quit.
void message_loop(bool window_thread)
{
    // After the first pass the loop ends only when the window is active, runs when inactive, or
    // has a close posted, and the last pass was empty, reached five messages, or quit is set. An
    // inactive window otherwise keeps looping here.
    media::core::WINDOW_STATE& ws = window_state;
    int counter = 0;
    bool first = true;
    bool pass_empty = false, five = false;
    for (;;) {
        if (!first && (ws.close_posted != 0 || ws.active != 0 || ws.settings.run_when_inactive != 0) &&
            (pass_empty || five || ws.quit != 0))
            break;
        first = false;
        // inactive_since is stamped once per wait; inactive_wait is not cleared in this loop.
        if (waits_while_inactive() && ws.inactive_wait == 0) {
            ws.inactive_since = static_cast<std::int32_t>(platform::milliseconds() & 0x7fffffff);
            ws.inactive_wait = 1;
        }
        if (waits_while_inactive())
            platform::sleep(1);
        pass_empty = true;
        five = false;
        WINDOWMESSAGE m;
        while (take_message(m, window_thread)) {
            // WM_ACTIVATEAPP updates the active flag only in windowed mode.
            if (m.message == WM_ACTIVATEAPP && ws.settings.window_mode != 0)
                ws.active = LowWord(m.wParam) != 0 ? 1 : 0;
            // Once quit is set, the next message taken is discarded, and returning here also skips
            // auto_show_menu.
            if (ws.quit != 0)
                return;  // the message is dropped
            // WM_QUIT is never dispatched; it only sets the flag.
            if (m.message == WM_QUIT)
                ws.quit = 1;
            else
                dispatch(m);
            pass_empty = false;
            if (++counter == messages_per_pass) {
                counter = 0;
                five = true;
                break;
            }
        }
        // While waiting inactive, the network and the overlay movies are still served on every
        // pass.
        if (waits_while_inactive()) {
            PumpNetworkMessages(1);
            if (ws.upward.redraw_overlay_movies != nullptr)
                ws.upward.redraw_overlay_movies();
            platform::sleep(1);
        }
        // A thread other than the window thread makes exactly one pass.
        if (ws.quit != 0 || !window_thread)
            break;
    }
    if (window_thread && ws.settings.menu_auto_display_off == 0 && ws.upward.auto_show_menu != nullptr)
        ws.upward.auto_show_menu();
}

}  // namespace

namespace media::core {

// Any thread may post. The window thread takes these before platform events, and other threads'
// pumps take them too.
void post_message(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::mutex> hold(message_lock);
    message_queue.push_back(WINDOWMESSAGE{message, wParam, lParam, {}, {}});
}

}  // namespace media::core

// Returns -1 once quit is 1, else 0. A missing or destroyed window returns before the per-pass
// work below runs.
int PumpWindowMessages()
{
    media::core::WINDOW_STATE& ws = window_state;
    if (ws.key_input_updating != 0)
        return 0;
    if (ws.settings.no_window == 0) {
        if (ws.main_window == nullptr || ws.destroyed != 0)
            return ws.quit != 0 ? -1 : 0;
        if (ws.settings.user_window == 0) {
            const bool window_thread = std::this_thread::get_id() == ws.main_thread;
            // The mode change runs only on the window thread and toggles the mode: 0 is passed
            // when currently windowed, 1 when in full screen.
            if (ws.mode_change_requested != 0 && ws.settings.mode_change_allowed != 0 && window_thread) {
                ws.mode_change_requested = 0;
                if (ws.upward.change_window_mode != nullptr)
                    ws.upward.change_window_mode(ws.settings.window_mode != 0 ? 0 : 1);
                if (ws.settings.after_mode_change_callback != nullptr)
                    ws.settings.after_mode_change_callback(ws.settings.after_mode_change_data);
            }
            message_loop(window_thread);
        }
    }
    if (ws.upward.poll_midi_play_state != nullptr)
        ws.upward.poll_midi_play_state();
    RefreshKeyboardState();
    ProcessJoypadVibration();
    PumpNetworkMessages(1);
    // The flag makes any pump entered from inside UpdateKeyInput return 0 at once.
    ws.key_input_updating = 1;
    UpdateKeyInput();
    ws.key_input_updating = 0;
    return ws.quit == 1 ? -1 : 0;
}

void WaitWhileInactive()
{
    media::core::WINDOW_STATE& ws = window_state;
    // There is nothing to wait for during paint, while active, or without a window of this pump's
    // own.
    if (ws.in_paint != 0 || ws.active != 0 || ws.settings.user_window != 0 || ws.settings.no_window != 0 ||
        ws.main_window == nullptr)
        return;
    // Full screen waits even with run-when-inactive set.
    if (ws.settings.run_when_inactive != 0 && ws.settings.window_mode != 0)
        return;
    ws.inactive_since = static_cast<std::int32_t>(platform::milliseconds() & 0x7fffffff);
    ws.inactive_wait = 1;
    // This ends when the window becomes active or when a pump reports quit with -1.
    while (PumpWindowMessages() == 0 && ws.active == 0) {
    }
}

// The guard is reentrant: the owner re-enters by counting recursion. A free guard goes to a new
// thread only when no one waits; otherwise it goes to the head waiter, so queued threads get it in
// arrival order.
void AcquireCallGuard()
{
    using media::core::call_guard;
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> hold(media::core::call_guard_lock);
    bool queued = false;
    for (;;) {
        media::core::CALL_GUARD& g = call_guard;
        const bool take = (g.busy != 0 && g.owner == self) || (g.busy == 0 && g.waiter_count == 0) ||
                          (g.busy == 0 && g.waiters[0] == self);
        if (take) {
            if (queued) {
                // the head leaves the queue; the rest move up one place
                for (int i = 1; i < g.waiter_count; ++i)
                    g.waiters[i - 1] = g.waiters[i];
                // The vacated last slot is cleared.
                g.waiters[--g.waiter_count] = std::thread::id();
            }
            ++g.recursion;
            g.busy = 1;
            g.owner = self;
            return;
        }
        if (!queued) {
            // When the waiter table is full, the thread is not queued. It retries every
            // millisecond, counting full_retries, and takes no place in the order until a slot
            // frees.
            if (g.waiter_count == media::core::CALL_GUARD_WAITERS) {
                ++g.full_retries;
                hold.unlock();
                platform::sleep(1);
                hold.lock();
                continue;
            }
            g.waiters[g.waiter_count++] = self;
            queued = true;
        }
        // a thread woken while not at the head waits again in its place
        media::core::call_guard_wake.wait(hold);
    }
}

void ReleaseCallGuard()
{
    bool waiters = false;
    {
        std::lock_guard<std::mutex> hold(media::core::call_guard_lock);
        media::core::CALL_GUARD& g = media::core::call_guard;
        // A thread that does not own the guard changes nothing.
        if (g.recursion <= 0 || g.owner != std::this_thread::get_id())
            return;  // not held by this thread: nothing to let go
        // Only the outermost release frees the guard and decides whether to wake anyone.
        if (g.recursion == 1) {
            g.busy = 0;
            g.owner = std::thread::id();
            waiters = g.waiter_count > 0;
        }
        --g.recursion;
    }
    if (waiters) {
        media::core::call_guard_wake.notify_all();
        // Yielding gives a woken waiter a chance to take the guard before this thread tries again.
        std::this_thread::yield();
    }
}

// Holds the call guard for the whole pump and returns the pump's result unchanged.
int PumpWindowMessagesGuarded()
{
    AcquireCallGuard();
    const int result = PumpWindowMessages();
    ReleaseCallGuard();
    return result;
}
