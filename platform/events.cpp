// The pump: turns the backend's records into ours, alike for every backend,
// merges runs of motion, and keeps the key table and the cursor position
// they imply.
#include "platform/key_presses.hpp"
#include "platform/window_state.hpp"
#include "platform/text/codepage.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace platform {

namespace {

// The key both sides of a modifier share (shift 16, control 17, alt 18), or 0.
int shared_key(int key)
{
    switch (key) {
    case 160:
    case 161: return 16;
    case 162:
    case 163: return 17;
    case 164:
    case 165: return 18;
    default: return 0;
    }
}

void count_press(std::uint8_t& presses)
{
    if (presses < 255)
        ++presses;
}

void set_key(window_state& s, int key, bool down, bool repeat)
{
    s.keys[key] = down ? 0x80 : 0;
    // a repeat is the same press still held
    if (down && !repeat)
        count_press(s.pressed_keys[key]);
    if (int both = shared_key(key)) {
        int left = both == 16 ? 160 : both == 17 ? 162 : 164;
        s.keys[both] = (s.keys[left] | s.keys[left + 1]) & 0x80;
        if (down && !repeat)
            count_press(s.pressed_keys[both]);
    }
}

int button_key(mouse_button b)
{
    switch (b) {
    case mouse_button::left: return 1;
    case mouse_button::right: return 2;
    case mouse_button::middle: return 4;
    default: return 0;
    }
}

// false when the record is not delivered
bool translate(window_state& s, os_event& raw, event& out)
{
    out = event{};
    out.kind = raw.kind;
    out.x = raw.x;
    out.y = raw.y;
    switch (raw.kind) {
    case event_kind::drop:
        if (!s.drops || raw.names.empty())
            return false;
        // names are OS names: decoded so that they code back to the same bytes
        for (const std::string& name : raw.names)
            out.names.push_back(text::from_utf8(name));
        break;
    case event_kind::text_editing:
        if (!s.ime)
            return false;
        out.text = text::from_utf8_text(raw.text);
        break;
    case event_kind::text: out.text = text::from_utf8_text(raw.text); break;
    case event_kind::key_down:
    case event_kind::key_up: {
        int key = virtual_key(raw.key_position);
        if (key == 0)
            return false;
        // a repeat of a key the table does not hold down was pressed before
        // the window had the keyboard (a box answered with it, say): neither
        // down nor pressed here
        if (raw.kind == event_kind::key_down && raw.repeat && (s.keys[key] & 0x80) == 0)
            return false;
        set_key(s, key, raw.kind == event_kind::key_down, raw.repeat);
        int both = shared_key(key);
        out.key = both ? both : key;  // as a key-down message names modifiers
        out.repeat = raw.repeat;
        break;
    }
    case event_kind::button_down:
    case event_kind::button_up: {
        int key = button_key(raw.button);
        if (key == 0)
            return false;
        s.keys[key] = raw.kind == event_kind::button_down ? 0x80 : 0;
        // the keys 1, 2 and 4 are the bits of the pressed record too
        if (raw.kind == event_kind::button_down)
            s.pressed_buttons |= static_cast<unsigned>(key);
        out.button = raw.button;
    }
        [[fallthrough]];
    case event_kind::mouse_move:
        s.cursor_seen = true;
        s.cursor_x = raw.x;
        s.cursor_y = raw.y;
        break;
    case event_kind::wheel:
        if (raw.wheel_x == 0 && raw.wheel_y == 0)
            return false;
        out.wheel_x = raw.wheel_x;
        out.wheel_y = raw.wheel_y;
        if (s.cursor_seen) {
            out.x = s.cursor_x;
            out.y = s.cursor_y;
        } else {
            current_backend().cursor_position(out.x, out.y);
        }
        break;
    case event_kind::display_changed: out.bits = raw.bits; break;
    case event_kind::focus_lost:
        for (std::uint8_t& k : s.keys)
            k = 0;
        s.pressed_buttons = 0;
        break;
    default: break;
    }
    out.shift = s.keys[16] & 0x80;
    out.control = s.keys[17] & 0x80;
    out.alt = s.keys[18] & 0x80;
    return true;
}

// The backend's next record: first the one a merge of motion held back.
bool next_record(window_state& s, os_event& raw)
{
    if (s.record_held) {
        raw = std::move(s.held_record);
        s.held_record = os_event{};
        s.record_held = false;
        return true;
    }
    return current_backend().poll_event(raw) == 1;
}

// A move followed by more moves becomes the last of them, as a window
// system that keeps one pointer move waiting gives it: a fast mouse's
// backlog never holds a click or a key back. A move carries nothing but its
// position (buttons come in their own records), so nothing else is lost;
// the record that ends the run is held for the next call.
void merge_motion(window_state& s, os_event& move)
{
    os_event next;
    while (current_backend().poll_event(next) == 1) {
        if (next.kind != event_kind::mouse_move) {
            s.held_record = std::move(next);
            s.record_held = true;
            return;
        }
        move = std::move(next);
        next = os_event{};
    }
}

}  // namespace

int pump_event(event& out)
{
    window_state& s = window_common();
    if (!s.owner)
        return 0;
    if (check_video_thread() < 0)
        return -1;
    if (close_signalled.exchange(0)) {
        out = event{};
        out.kind = event_kind::close;
        return 1;
    }
    os_event raw;
    while (next_record(s, raw)) {
        if (raw.kind == event_kind::mouse_move)
            merge_motion(s, raw);
        if (translate(s, raw, out))
            return 1;
        raw = os_event{};
    }
    return 0;
}

const std::uint8_t* keyboard_state()
{
    return window_common().keys;
}

unsigned take_pressed_buttons()
{
    window_state& s = window_common();
    const unsigned pressed = s.pressed_buttons;
    s.pressed_buttons = 0;
    return pressed;
}

void take_pressed_keys(std::uint8_t (&out)[256])
{
    window_state& s = window_common();
    std::copy(std::begin(s.pressed_keys), std::end(s.pressed_keys), std::begin(out));
    std::fill(std::begin(s.pressed_keys), std::end(s.pressed_keys), 0);
}

}  // namespace platform
