// Events of the desktop backend: SDL's queue in our records; a drop's
// DROPBEGIN ... DROPCOMPLETE becomes one record.
#include "platform/sdl/state.hpp"
#include "platform/sdl/strips.hpp"

#include <utility>

namespace platform::sdl {

namespace {

// Maps SDL's button number to ours; mouse_button::none makes from_sdl drop the press or release,
// so only left, right and middle reach the program.
mouse_button button_of(Uint8 b)
{
    switch (b) {
    case SDL_BUTTON_LEFT: return mouse_button::left;
    case SDL_BUTTON_RIGHT: return mouse_button::right;
    case SDL_BUTTON_MIDDLE: return mouse_button::middle;
    default: return mouse_button::none;  // X1 and X2 give nothing
    }
}

// Fills out for the window events listed and returns true; any other window event returns false,
// which from_sdl turns into no record, so poll_event reads on.
bool window_event(const SDL_WindowEvent& w, os_event& out)
{
    switch (w.event) {
    case SDL_WINDOWEVENT_CLOSE: out.kind = event_kind::close; break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: out.kind = event_kind::focus_gained; break;
    case SDL_WINDOWEVENT_FOCUS_LOST: out.kind = event_kind::focus_lost; break;
    case SDL_WINDOWEVENT_MINIMIZED: out.kind = event_kind::minimised; break;
    case SDL_WINDOWEVENT_MAXIMIZED: out.kind = event_kind::maximised; break;
    case SDL_WINDOWEVENT_RESTORED: out.kind = event_kind::restored; break;
    case SDL_WINDOWEVENT_EXPOSED: out.kind = event_kind::exposed; break;
    case SDL_WINDOWEVENT_MOVED:
        out.kind = event_kind::moved;
        // For a move, x and y take the window position SDL gives in data1 and data2; for a size
        // change, the new width and height.
        out.x = w.data1;
        out.y = w.data2;
        break;
    // every size change, whether asked for or made by the user (RESIZED follows
    // only the latter, after this one)
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        out.kind = event_kind::resized;
        out.x = w.data1;
        out.y = w.data2;
        break;
    default: return false;
    }
    return true;
}

// A name SDL allocated: copied, then freed.
std::string take_name(char* name)
{
    std::string copy = name ? name : "";
    SDL_free(name);
    return copy;
}

}  // namespace

namespace {

// One of SDL's events as our record: false when it makes none (yet).
bool from_sdl(SDL_Event& e, os_event& out)
{
    // The shared state holds what spans several SDL events: the names gathered during a drop and
    // the keys flagged as held over.
    sdl_state& s = state();
    switch (e.type) {
    // Quitting and closing the window both come out as event_kind::close.
    case SDL_QUIT: out.kind = event_kind::close; return true;
    case SDL_WINDOWEVENT:
        if (window_event(e.window, out)) return true;
        break;
    case SDL_MOUSEMOTION:
        out.kind = event_kind::mouse_move;
        out.x = e.motion.x;
        out.y = e.motion.y;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        out.button = button_of(e.button.button);
        if (out.button == mouse_button::none) break;
        out.kind = e.type == SDL_MOUSEBUTTONDOWN ? event_kind::button_down : event_kind::button_up;
        out.x = e.button.x;
        out.y = e.button.y;
        return true;
    case SDL_MOUSEWHEEL: {
        // Negating the deltas of a flipped wheel gives one direction for both settings: y = 3 with
        // SDL_MOUSEWHEEL_FLIPPED comes out as wheel_y = -3.
        int sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        out.kind = event_kind::wheel;
        out.wheel_x = sign * e.wheel.x;
        out.wheel_y = sign * e.wheel.y;
        return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // a key pressed while no window of ours has the keyboard (another
        // window, a box, had it) is not ours; its release still is
        if (e.type == SDL_KEYDOWN && e.key.windowID == 0) break;
        // The range check guards the held_over index; a scancode outside it skips the held-over
        // logic but still yields a record.
        if (e.key.keysym.scancode >= 0 && e.key.keysym.scancode < SDL_NUM_SCANCODES) {
            bool& held = s.held_over[e.key.keysym.scancode];
            // A key flagged held over gives no key_down, repeats included, until released; its
            // release clears the flag and is delivered as key_up.
            if (held && e.type == SDL_KEYDOWN) break;
            held = false;
        }
        out.kind = e.type == SDL_KEYDOWN ? event_kind::key_down : event_kind::key_up;
        out.key_position = e.key.keysym.scancode;
        out.repeat = e.key.repeat != 0;
        return true;
    case SDL_TEXTINPUT:
        out.kind = event_kind::text;
        out.text = e.text.text;
        return true;
    case SDL_TEXTEDITING:
        out.kind = event_kind::text_editing;
        out.text = e.edit.text;
        out.x = e.edit.start;
        out.y = e.edit.length;
        return true;
    case SDL_TEXTEDITING_EXT:  // a composition longer than SDL_TEXTEDITING holds
        out.kind = event_kind::text_editing;
        // The long composition's text is allocated by SDL, unlike SDL_TEXTEDITING's fixed buffer,
        // so take_name copies and frees it.
        out.text = take_name(e.editExt.text);
        out.x = e.editExt.start;
        out.y = e.editExt.length;
        return true;
    case SDL_DROPBEGIN:
        // BEGIN discards names left from an unfinished drop and starts gathering; each file then
        // returns false until COMPLETE.
        s.collecting_drop = true;
        s.dropped.clear();
        break;
    case SDL_DROPFILE: {
        std::string name = take_name(e.drop.file);
        if (s.collecting_drop) {
            s.dropped.push_back(std::move(name));
            break;
        }
        out.kind = event_kind::drop;  // a file outside a BEGIN/COMPLETE pair
        out.names.push_back(std::move(name));
        return true;
    }
    // Dropped text yields no record, but its string is still freed.
    case SDL_DROPTEXT: take_name(e.drop.file); break;
    case SDL_DROPCOMPLETE:
        // A COMPLETE without a BEGIN is ignored, and a drop that gathered no files gives no
        // record. BEGIN, FILE a, FILE b, COMPLETE returns false three times, then one drop record
        // naming a and b.
        if (!s.collecting_drop) break;
        s.collecting_drop = false;
        if (s.dropped.empty()) break;
        out.kind = event_kind::drop;
        out.names = std::move(s.dropped);
        // The moved-from vector is cleared so the next drop starts from an empty list.
        s.dropped.clear();
        return true;
    default: break;
    }
    return false;
}

}  // namespace

// Our own records first (already in client coordinates), then SDL's, less
// what the menu bar and tool bar take.
int poll_event(os_event& out)
{
    sdl_state& s = state();
    // After the display is lost one close record is returned, then 0 on every later call, so a
    // caller polling until 0 stops.
    if (s.display_lost) {
        // SDL's queue is not pumped again: it would read the dead connection
        if (s.loss_told) return 0;
        s.loss_told = true;
        // Reset so no field of an earlier record travels with the close.
        out = os_event{};
        out.kind = event_kind::close;
        return 1;
    }
    for (;;) {
        // Records queued in state go out before SDL's queue is read, one per call, oldest first.
        if (!s.pending.empty()) {
            out = std::move(s.pending.front());
            s.pending.pop_front();
            return 1;
        }
        SDL_Event e;
        if (!SDL_PollEvent(&e)) return 0;
        // A fresh record per SDL event, so fields or names set for an event that was then dropped
        // never carry into the next.
        os_event got;
        // Events that make no record, or that strips_filter does not pass, are skipped, so one
        // call may drain many SDL events and still return 0.
        if (!from_sdl(e, got) || !strips_filter(got)) continue;
        out = std::move(got);
        return 1;
    }
}

int accept_drops(bool on)
{
    // All four drop types switch together: with BEGIN and COMPLETE off but FILE on, files would
    // come one record each. The result is always 0.
    int state = on ? SDL_ENABLE : SDL_DISABLE;
    for (Uint32 type : {SDL_DROPFILE, SDL_DROPTEXT, SDL_DROPBEGIN, SDL_DROPCOMPLETE}) SDL_EventState(type, state);
    return 0;
}

#ifdef ZENTIL_TEST_HOOKS

namespace test {

namespace {

int push(SDL_Event& e)
{
    // Returns 0 when SDL queued the event, -1 when it was filtered out or failed.
    e.common.timestamp = SDL_GetTicks();
    return SDL_PushEvent(&e) == 1 ? 0 : -1;
}

Uint32 window_id()
{
    // 0 when no window exists; from_sdl drops key downs with window ID 0, so push_key with down
    // before a window is made gives nothing.
    return state().window ? SDL_GetWindowID(state().window) : 0;
}

int push_drop(Uint32 type, const std::string* name)
{
    SDL_Event e{};
    e.type = type;
    e.drop.windowID = window_id();
    // The name is duplicated with SDL's allocator because take_name in from_sdl frees it with
    // SDL_free; when the push fails the copy never reaches the queue and is freed here.
    e.drop.file = name ? SDL_strdup(name->c_str()) : nullptr;
    int r = push(e);
    if (r < 0) SDL_free(e.drop.file);
    return r;
}

}  // namespace

int push_key(int key_position, bool down, bool repeat)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window_id();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(key_position);
    e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
    return push(e);
}

int push_key_without_focus(int key_position)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    // Window ID 0 marks a key pressed while no window of ours had the keyboard; from_sdl drops
    // such a down.
    e.key.windowID = 0;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(key_position);
    e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
    return push(e);
}

void hold_key_over(int key_position)
{
    // Flags the key so its downs are dropped until an up arrives; positions outside the scancode
    // range are ignored.
    if (key_position >= 0 && key_position < SDL_NUM_SCANCODES) state().held_over[key_position] = true;
}

int push_text(const std::string& utf8)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window_id();
    // Text longer than SDL's fixed buffer is cut to fit without splitting a UTF-8 sequence.
    SDL_utf8strlcpy(e.text.text, utf8.c_str(), sizeof e.text.text);
    return push(e);
}

int push_editing(const std::string& utf8, int start, int length)
{
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    e.edit.windowID = window_id();
    SDL_utf8strlcpy(e.edit.text, utf8.c_str(), sizeof e.edit.text);
    e.edit.start = start;
    e.edit.length = length;
    return push(e);
}

int push_motion(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_id();
    e.motion.x = x;
    e.motion.y = y;
    return push(e);
}

int push_button(int sdl_button, bool down, int x, int y)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = window_id();
    e.button.button = static_cast<Uint8>(sdl_button);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    return push(e);
}

int push_wheel(int x, int y, bool flipped)
{
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = window_id();
    e.wheel.x = x;
    e.wheel.y = y;
    e.wheel.preciseX = static_cast<float>(x);
    e.wheel.preciseY = static_cast<float>(y);
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    return push(e);
}

int push_drop_begin()
{
    return push_drop(SDL_DROPBEGIN, nullptr);
}

int push_drop_file(const std::string& utf8)
{
    return push_drop(SDL_DROPFILE, &utf8);
}

int push_drop_complete()
{
    return push_drop(SDL_DROPCOMPLETE, nullptr);
}

int push_window(event_kind kind, int data1, int data2)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window_id();
    e.window.data1 = data1;
    e.window.data2 = data2;
    // Mirrors window_event, so resized becomes SIZE_CHANGED and comes back as resized; kinds with
    // no window event return -1 and push nothing.
    switch (kind) {
    case event_kind::close: e.window.event = SDL_WINDOWEVENT_CLOSE; break;
    case event_kind::focus_gained: e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED; break;
    case event_kind::focus_lost: e.window.event = SDL_WINDOWEVENT_FOCUS_LOST; break;
    case event_kind::minimised: e.window.event = SDL_WINDOWEVENT_MINIMIZED; break;
    case event_kind::maximised: e.window.event = SDL_WINDOWEVENT_MAXIMIZED; break;
    case event_kind::restored: e.window.event = SDL_WINDOWEVENT_RESTORED; break;
    case event_kind::moved: e.window.event = SDL_WINDOWEVENT_MOVED; break;
    case event_kind::resized: e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED; break;
    case event_kind::exposed: e.window.event = SDL_WINDOWEVENT_EXPOSED; break;
    default: return -1;
    }
    return push(e);
}

int push_quit()
{
    SDL_Event e{};
    e.type = SDL_QUIT;
    return push(e);
}

}  // namespace test

#endif

}  // namespace platform::sdl
