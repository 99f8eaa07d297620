// The desktop backend's boxes: yes/no and a message, modal SDL message boxes,
// the close signals that end them, and the keys they leave behind for the
// main window.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "platform/platform.hpp"
#include "platform/sdl/state.hpp"
#include "platform/thread/fork.hpp"
#include "platform/window_state.hpp"

namespace platform::sdl {

namespace {

// SDL's X11 box runs in a child process of its own while this process waits
// for it, so a close signal must end that child: it is killed, and a child
// forked after the signal (SDL tries the box again when one fails) ends at
// once. Each child writes its process id to `ids`; the handler writes a byte
// to `signalled`, then kills the ids it reads. A child looks at `signalled`
// after writing its id, so either its id is read or it sees the byte.
struct box_watch {
    pid_t owner = 0;  // the process that shows boxes; 0 when no watch is set up
    int ids[2] = {-1, -1};
    int signalled[2] = {-1, -1};
    std::atomic<bool> up{false};        // a box is being shown
    std::atomic<bool> ended{false};     // the box shown now was ended
    std::atomic<bool> in_child{false};  // this process is a box's child
};

box_watch watch;

void drain(int fd)
{
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
}

// The close-signal handler's part while a box is up.
void end_box()
{
    if (getpid() != watch.owner || watch.ended.exchange(true)) return;
    const char byte = 1;
    if (write(watch.signalled[1], &byte, 1) < 0) return;
    pid_t child = 0;
    while (read(watch.ids[0], &child, sizeof child) == sizeof child) kill(child, SIGKILL);
}

// First in every forked child; only a box's child acts. The close signals get
// their default there, so a Ctrl+C or a hang-up to the process group ends the
// box too; one the program ignores (a hang-up under nohup) stays ignored, so
// the question outlives the terminal as the program does. The box ends with the program however that ends (SIGKILL
// included): it would otherwise keep the program's connection, and with it
// the dead window's picture, on screen until answered. A program already
// gone before the parent-death signal was set is seen by the parent's id.
void in_forked_child()
{
    if (!watch.up) return;
    watch.up = false;
    watch.in_child = true;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now {};
        if (sigaction(number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
        sigaction(number, &fallback, nullptr);
    }
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != watch.owner) _exit(1);
    const pid_t self = getpid();
    pollfd signalled{watch.signalled[0], POLLIN, 0};
    if (write(watch.ids[1], &self, sizeof self) != sizeof self || poll(&signalled, 1, 0) == 1) _exit(1);
}

// Sets the watch up once; false when it cannot be (the box is then shown
// unwatched, as before a close signal mattered).
bool watch_ready()
{
    if (watch.owner == getpid()) return true;
    if (watch.owner != 0) return false;  // a forked copy of the process that set it up
    if (pipe2(watch.ids, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    if (pipe2(watch.signalled, O_CLOEXEC | O_NONBLOCK) != 0 || on_fork_child(in_forked_child) != 0) {
        for (int* fd : {&watch.ids[0], &watch.ids[1], &watch.signalled[0], &watch.signalled[1]}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
        return false;
    }
    watch.owner = getpid();
    return true;
}

// Shows a box through show() with the watch on.
template <class Show>
int watched(Show show)
{
    if (!watch_ready()) return show();
    drain(watch.ids[0]);
    drain(watch.signalled[0]);
    watch.ended = false;
    watch.up = true;
    set_box_ender(end_box);
    if (close_signalled) end_box();  // came before the ender was set
    const int result = show();
    set_box_ender(nullptr);
    watch.up = false;
    return result;
}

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

bool in_box_child()
{
    return watch.in_child;
}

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
    const int shown = watched([&] { return SDL_ShowMessageBox(&box, &pressed); });
    after_box();
    if (shown != 0) return set_error((std::string("the message box cannot be shown: ") + SDL_GetError()).c_str());
    return pressed == 1 ? 1 : 0;
}

int show_message(const char* title, const char* text)
{
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : SDL_getenv("SDL_VIDEODRIVER");
    if (driver && SDL_strcasecmp(driver, "dummy") == 0)
        return set_error("the message box cannot be shown: no display under the dummy video driver");
    const int shown =
        watched([&] { return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, state().window); });
    after_box();
    if (shown != 0) return set_error((std::string("the message box cannot be shown: ") + SDL_GetError()).c_str());
    return 0;
}

}  // namespace platform::sdl
