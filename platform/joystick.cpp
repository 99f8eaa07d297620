// Joysticks and the device-input layer over them: arguments checked here,
// the backend asked.
#include "platform/platform.hpp"
#include "platform/text/codepage.hpp"

#include <cstring>

namespace platform {

int joysticks(std::vector<joystick_info>& out)
{
    // The list is cleared first, so a failing backend leaves it empty.
    out.clear();
    std::vector<os_joystick_info> given;
    if (current_backend().joystick.joysticks(given) < 0)
        return -1;
    // The backend's list is cut to max_joysticks, the same bound open_joystick checks indexes
    // against.
    if (given.size() > static_cast<std::size_t>(max_joysticks))
        given.resize(max_joysticks);
    for (const os_joystick_info& j : given)
        out.push_back({text::from_utf8(j.name), j.axes, j.effects});
    return 0;
}

std::uint32_t input_call(input_op call, const input_device& device, int value)
{
    return current_backend().joystick.input_call(call, device, value);
}

int open_joystick(int index)
{
    // An index outside 0 to max_joysticks - 1 fails here without asking the backend.
    if (index < 0 || index >= max_joysticks)
        return set_error("no joystick of that index");
    return current_backend().joystick.open_joystick(index);
}

void close_joystick(int id)
{
    // A negative id means no joystick and is ignored without an error; destroy_effect treats
    // negative handles the same way.
    if (id >= 0)
        current_backend().joystick.close_joystick(id);
}

int create_effect(int joystick, const haptic_effect& effect)
{
    if (joystick < 0)
        return set_error("no joystick");
    // Only constant and sine effects are passed on to the backend.
    if (effect.kind != effect_constant && effect.kind != effect_sine)
        return set_error("unknown effect kind");
    return current_backend().joystick.create_effect(joystick, effect);
}

int run_effect(int joystick, int effect)
{
    if (joystick < 0 || effect < 0)
        return set_error("no effect");
    return current_backend().joystick.run_effect(joystick, effect);
}

int stop_effect(int joystick, int effect)
{
    if (joystick < 0 || effect < 0)
        return set_error("no effect");
    return current_backend().joystick.stop_effect(joystick, effect);
}

void destroy_effect(int joystick, int effect)
{
    if (joystick >= 0 && effect >= 0)
        current_backend().joystick.destroy_effect(joystick, effect);
}

int device_keys(std::uint8_t* keys)
{
    // keys must hold 256 bytes. They are zeroed before the call and again after a failure, so a
    // failing backend never leaves part of a table behind.
    std::memset(keys, 0, 256);
    if (current_backend().joystick.device_keys(keys) < 0) {
        std::memset(keys, 0, 256);
        return -1;
    }
    return 0;
}

int device_mouse_buttons(std::uint8_t* buttons)
{
    // buttons must hold 8 bytes, zeroed the same way as the key table.
    std::memset(buttons, 0, 8);
    if (current_backend().joystick.device_mouse_buttons(buttons) < 0) {
        std::memset(buttons, 0, 8);
        return -1;
    }
    return 0;
}

}  // namespace platform
