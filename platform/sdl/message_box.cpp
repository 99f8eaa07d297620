// The desktop backend's boxes: yes/no and a message, modal SDL message boxes,
// and the keys they leave behind for the main window.
#include <SDL.h>
#include <dlfcn.h>

#include <cstddef>
#include <string>

#include "platform/platform.hpp"
#include "platform/sdl/state.hpp"

namespace platform::sdl {

namespace {

// Whether each key is held down now, asked of the X server through the
// libX11 SDL has loaded; false where the driver is not x11 or the server
// cannot be asked.
template <std::size_t N>
void x11_keys_down(const unsigned long (&keysyms)[N], bool (&down)[N])
{
    for (bool& d : down) d = false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || SDL_strcmp(driver, "x11") != 0) return;
    void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (lib == nullptr) return;
    using open_display = void* (*)(const char*);
    using close_display = int (*)(void*);
    using query_keymap = int (*)(void*, char*);
    using keysym_to_keycode = unsigned char (*)(void*, unsigned long);
    const auto open = reinterpret_cast<open_display>(dlsym(lib, "XOpenDisplay"));
    const auto close = reinterpret_cast<close_display>(dlsym(lib, "XCloseDisplay"));
    const auto keymap = reinterpret_cast<query_keymap>(dlsym(lib, "XQueryKeymap"));
    const auto keycode = reinterpret_cast<keysym_to_keycode>(dlsym(lib, "XKeysymToKeycode"));
    void* display = open && close && keymap && keycode ? open(nullptr) : nullptr;
    if (display != nullptr) {
        char keys[32] = {};
        keymap(display, keys);
        for (std::size_t i = 0; i < N; ++i) {
            const unsigned code = keycode(display, keysyms[i]);
            down[i] = code != 0 && ((static_cast<unsigned char>(keys[code / 8]) >> (code % 8)) & 1) != 0;
        }
        close(display);
    }
    dlclose(lib);
}

// What a modal box leaves behind for the main window, which pumped nothing
// while it was up: the key-downs queued meanwhile (a key held when the box
// came, repeating into the window) are dropped, and a key that answers boxes
// still held when the box closed (its answer held past the close, whose
// repeats come to the window next) counts as held over until its release.
void after_box()
{
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_KEYDOWN);
    const unsigned long keysyms[] = {0xFF0D, 0xFF8D, 0xFF1B};  // Return, keypad Enter, Escape
    const SDL_Scancode scancodes[] = {SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_ESCAPE};
    bool down[3];
    x11_keys_down(keysyms, down);
    for (int i = 0; i < 3; ++i)
        if (down[i]) state().held_over[scancodes[i]] = true;
}

}  // namespace

// 1 yes (Return), 0 no (Escape or closing the box), -1 (error set) when SDL
// can show no box: no display, or a video driver without boxes. Called on the
// thread that drives the window.
int ask_yes_no(const char* title, const char* text)
{
    // The dummy driver shows nothing; SDL would try other ways to ask
    // (another display, a helper program) that a headless run must not reach.
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : SDL_getenv("SDL_VIDEODRIVER");
    if (driver && SDL_strcasecmp(driver, "dummy") == 0)
        return set_error("the message box cannot be shown: no display under the dummy video driver");
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
    };
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_WARNING;
    box.window = state().window;  // modal over the main window when there is one
    box.title = title;
    box.message = text;
    box.numbuttons = 2;
    box.buttons = buttons;
    int pressed = -1;
    const int shown = SDL_ShowMessageBox(&box, &pressed);
    after_box();
    if (shown != 0) return set_error((std::string("the message box cannot be shown: ") + SDL_GetError()).c_str());
    return pressed == 1 ? 1 : 0;
}

int show_message(const char* title, const char* text)
{
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : SDL_getenv("SDL_VIDEODRIVER");
    if (driver && SDL_strcasecmp(driver, "dummy") == 0)
        return set_error("the message box cannot be shown: no display under the dummy video driver");
    const int shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, state().window);
    after_box();
    if (shown != 0) return set_error((std::string("the message box cannot be shown: ") + SDL_GetError()).c_str());
    return 0;
}

}  // namespace platform::sdl
