// Joysticks of the headless backend: the list a test sets, the device-input
// calls recorded and failed at the test's word, effects kept as records.
#include "platform/headless/headless.hpp"
#include "platform/headless/state.hpp"

#include <cstring>

namespace platform::headless {

namespace {

// Class not registered: what creating an object nobody provides gives.
constexpr std::uint32_t no_class = 0x80040154u;

// Keyboard and mouse records match by kind alone, so each of those kinds has one record; joystick
// records also need the same joystick index.
bool same_device(const input_device& a, const input_device& b)
{
    return a.kind == b.kind && (a.kind != input_device_kind::joystick || a.joystick == b.joystick);
}

// Finds the record or appends a new one, so the first call about any device makes its record. The
// reference points into the vector and stays valid only until the next append.
input_device_record& record_of(const input_device& device)
{
    for (input_device_record& r : state().input_devices)
        if (same_device(r.device, device)) return r;
    state().input_devices.push_back(input_device_record{});
    state().input_devices.back().device = device;
    return state().input_devices.back();
}

// Effect ids index the effects list and joystick ids index the open handles, not the attached
// list. Null for an id out of range, a destroyed effect, a closed handle, or a handle whose
// attached joystick is not the effect's.
effect_record* effect_of(int joystick, int effect)
{
    auto& all = state().effects;
    if (effect < 0 || effect >= static_cast<int>(all.size()) || all[effect].destroyed) return nullptr;
    const auto& sticks = state().sticks;
    if (joystick < 0 || joystick >= static_cast<int>(sticks.size()) || !sticks[joystick].open ||
        sticks[joystick].index != all[effect].joystick)
        return nullptr;
    return &all[effect];
}

}  // namespace

// Faults are searched in the order they were queued, and the first one left for this call and
// device kind is used up. Its result comes back before anything is counted or recorded, so a
// failed create_device leaves no record.
std::uint32_t input_call(input_op call, const input_device& device, int value)
{
    for (auto& f : state().input_faults) {
        if (f.count > 0 && f.call == call && f.device == device.kind) {
            --f.count;
            return f.result;
        }
    }
    switch (call) {
    case input_op::create_object:
        // While switched off, creation gives no_class and is not counted.
        if (!state().device_input) return no_class;
        ++state().input_objects_created;
        break;
    case input_op::release_object: ++state().input_objects_released; break;
    // A new creation starts the record afresh (unreleased, no level, not acquired), while created
    // keeps counting every creation.
    case input_op::create_device: {
        input_device_record& r = record_of(device);
        ++r.created;
        r.released = false;
        r.cooperative_level = 0;
        r.acquired = false;
        break;
    }
    case input_op::cooperative_level: record_of(device).cooperative_level = value; break;
    case input_op::acquire: record_of(device).acquired = true; break;
    case input_op::unacquire: record_of(device).acquired = false; break;
    // Releasing also unacquires, so a later input_device_state never shows a released device as
    // acquired.
    case input_op::release_device:
        record_of(device).released = true;
        record_of(device).acquired = false;
        break;
    default: break;
    }
    return 0;
}

// Appends without clearing out; the copy keeps only the os_joystick_info part, dropping
// open_fails.
int joysticks(std::vector<os_joystick_info>& out)
{
    for (const attached_joystick& j : state().joysticks) out.push_back(j);
    return 0;
}

int open_joystick(int index)
{
    const auto& attached = state().joysticks;
    if (index >= static_cast<int>(attached.size()) || attached[index].open_fails)
        return set_error("joystick open failed");
    // Every open appends a new handle, so ids are never reused and the same joystick opened twice
    // gets two handles.
    state().sticks.push_back({index, true});
    return static_cast<int>(state().sticks.size()) - 1;
}

// The effects must be destroyed before open is cleared, because effect_of finds none on a closed
// handle.
void close_joystick(int id)
{
    auto& sticks = state().sticks;
    if (id >= static_cast<int>(sticks.size()) || !sticks[id].open) return;
    for (std::size_t e = 0; e < state().effects.size(); ++e)
        if (effect_of(id, static_cast<int>(e)) != nullptr) state().effects[e].destroyed = true;
    sticks[id].open = false;
}

int create_effect(int joystick, const haptic_effect& effect)
{
    const auto& sticks = state().sticks;
    if (joystick >= static_cast<int>(sticks.size()) || !sticks[joystick].open) return set_error("joystick not open");
    const attached_joystick& j = state().joysticks[sticks[joystick].index];
    // The requested kind's bits must meet the joystick's effects mask: with a mask of 0b0101, kind
    // 0b0010 gives 0 and is refused.
    if ((j.effects & effect.kind) == 0) return set_error("effect not supported");
    effect_record r;
    r.joystick = sticks[joystick].index;
    r.effect = effect;
    state().effects.push_back(r);
    return static_cast<int>(state().effects.size()) - 1;
}

int run_effect(int joystick, int effect)
{
    effect_record* r = effect_of(joystick, effect);
    if (r == nullptr) return set_error("no such effect");
    ++r->starts;
    return 0;
}

int stop_effect(int joystick, int effect)
{
    effect_record* r = effect_of(joystick, effect);
    if (r == nullptr) return set_error("no such effect");
    ++r->stops;
    return 0;
}

void destroy_effect(int joystick, int effect)
{
    if (effect_record* r = effect_of(joystick, effect)) r->destroyed = true;
}

// The caller's buffer must hold all 256 key bytes.
int device_keys(std::uint8_t* keys)
{
    std::memcpy(keys, state().device_keys, 256);
    return 0;
}

int device_mouse_buttons(std::uint8_t* buttons)
{
    // Bit i of the mask becomes 0x80 (down) in buttons[i]: mask 0b101 gives 0x80, 0, 0x80, then
    // zeros.
    for (int i = 0; i < 8; ++i) buttons[i] = (state().device_buttons >> i) & 1 ? 0x80 : 0;
    return 0;
}

// ---- controls ----

void set_joysticks(const std::vector<attached_joystick>& attached)
{
    state().joysticks = attached;
}

void switch_device_input(bool on)
{
    state().device_input = on;
}

void fail_input_call(input_op call, input_device_kind device, int count, std::uint32_t result)
{
    // Queued behind earlier faults, and those are used up first.
    state().input_faults.push_back({call, device, count, result});
}

const std::vector<input_device_record>& input_devices()
{
    return state().input_devices;
}

const input_device_record* input_device_state(input_device_kind kind, int joystick)
{
    for (const input_device_record& r : state().input_devices)
        if (same_device(r.device, input_device{kind, joystick})) return &r;
    return nullptr;
}

int input_objects_created()
{
    return state().input_objects_created;
}

int input_objects_released()
{
    return state().input_objects_released;
}

const std::vector<effect_record>& effects()
{
    return state().effects;
}

int open_joysticks()
{
    int n = 0;
    for (const auto& s : state().sticks) n += s.open ? 1 : 0;
    return n;
}

void set_device_key(int code, bool down)
{
    // Codes outside 0 to 255 are ignored.
    if (code >= 0 && code < 256) state().device_keys[code] = down ? 0x80 : 0;
}

void set_device_mouse_buttons(unsigned mask)
{
    // Only the low 8 bits are kept, one for each button that device_mouse_buttons reports.
    state().device_buttons = mask & 0xFF;
}

}  // namespace platform::headless
