// Window of the desktop backend: SDL video, one window, the desktop mode.
#include "platform/sdl/gl_choice.hpp"
#include "platform/sdl/state.hpp"
#include "platform/sdl/strips.hpp"
#include "platform/sdl/test_hooks.hpp"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <unistd.h>

#include <string>

namespace platform::sdl {

namespace {

using io_error_handler = int (*)(Display*);

// SDL's connection, watched, and the I/O error handler ours replaced.
struct display_watch {
    Display* display = nullptr;
    io_error_handler previous = nullptr;
    bool installed = false;
};

display_watch& watch()
{
    static display_watch w;
    return w;
}

// Xlib's handlers of a lost connection: the I/O error handler, whose default
// prints a line and ends the process (status 1), then the exit handler. For
// SDL's connection the first returns and the second marks the loss, so the
// call that met it returns (the connection left dead) and the program ends
// as a window close ends it. A modal box's child ends without a word: the
// program that waits for it meets the loss on its own connection and ends
// as above. Another connection meets the handler it had.
int on_io_error(Display* display)
{
    if (display == watch().display) return 0;
    if (in_box_child()) _exit(1);
    return watch().previous ? watch().previous(display) : 0;
}

void on_display_lost(Display*, void*)
{
    lose_display();
}

// Both handlers installed for the window's connection where SDL talks to
// an X server through a libX11 that has the exit handler (1.7 on).
void watch_display(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // the library SDL's X11 driver has loaded; none loaded, none used
    void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (lib == nullptr) return;
    using exit_handler = void (*)(Display*, void*);
    using set_exit_handler = void (*)(Display*, exit_handler, void*);
    using set_io_error_handler = io_error_handler (*)(io_error_handler);
    const auto set_exit = reinterpret_cast<set_exit_handler>(dlsym(lib, "XSetIOErrorExitHandler"));
    const auto set_io = reinterpret_cast<set_io_error_handler>(dlsym(lib, "XSetIOErrorHandler"));
    if (set_exit && set_io) {
        display_watch& w = watch();
        w.display = info.info.x11.display;
        set_exit(w.display, on_display_lost, nullptr);
        // once: the handler it replaces is never ours
        if (!w.installed) w.previous = set_io(on_io_error);
        w.installed = true;
    }
    dlclose(lib);
}

// A display's name as the environment gives it, quoted, in ASCII (other
// bytes shown as '?'), for the error's text.
std::string quoted(const char* name)
{
    std::string out = "\"";
    for (const char* p = name; *p; ++p) out += (*p >= ' ' && *p <= '~') ? *p : '?';
    return out + "\"";
}

// The error of a start refused for want of a display, kept: later starts
// fail with it at once rather than ask SDL's drivers again (some print a
// line at each try).
std::string& refusal()
{
    static std::string text;
    return text;
}

// The error of a start that reaches no display the user sees, naming the
// displays the environment names (SDL's reason after them when it gave one).
int no_display(const char* reason)
{
    const char* x = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    const bool has_x = x && *x, has_wayland = wayland && *wayland;
    std::string text;
    if (has_x && has_wayland)
        text = "neither the display " + quoted(x) + " (DISPLAY) nor " + quoted(wayland) +
               " (WAYLAND_DISPLAY) can be opened";
    else if (has_x)
        text = "the display " + quoted(x) + " (DISPLAY) cannot be opened";
    else if (has_wayland)
        text = "the display " + quoted(wayland) + " (WAYLAND_DISPLAY) cannot be opened";
    else
        text = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    if (reason && *reason) text += std::string(": ") + reason;
    refusal() = text;
    return set_error(text.c_str());
}

// SDL's drivers whose windows nobody sees.
bool unseen(const char* driver)
{
    return driver && (SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0);
}

}  // namespace

void lose_display()
{
    state().display_lost = true;
}

sdl_state& state()
{
    static sdl_state s;
    return s;
}

int sdl_error(const char* what)
{
    std::string text = what;
    const char* reason = SDL_GetError();
    if (reason && *reason) text += std::string(": ") + reason;
    return set_error(text.c_str());
}

int video_start()
{
    if (SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    if (!refusal().empty()) return set_error(refusal().c_str());
    // SIGINT, SIGTERM and SIGHUP are the common layer's; one close, not SDL_QUIT too
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // a composition longer than SDL_TEXTEDITING's 32 bytes arrives whole
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    // a full-screen window that loses the focus is minimised by the layer itself
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) < 0) return no_display(SDL_GetError());
    // Asked for no driver, SDL falls back to one that shows nothing when the
    // user's display cannot be opened (a stale DISPLAY, a WAYLAND_DISPLAY
    // naming none): the program would run unseen, so the start fails. A
    // driver asked for by name (SDL_VIDEODRIVER, as tests do) is taken.
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if ((asked == nullptr || *asked == '\0') && unseen(SDL_GetCurrentVideoDriver())) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return no_display(nullptr);
    }
    return 0;
}

int desktop_mode(display_mode& out)
{
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(0, &m) < 0) return sdl_error("desktop mode unknown");
    // SDL names the usual 32-bit visual RGB888 with 24 bits; its pixels take 4 bytes
    out = {m.w, m.h, 8 * static_cast<int>(SDL_BYTESPERPIXEL(m.format)), m.refresh_rate};
    return 0;
}

void destroy_window();

int create_window(const char* title, const window_spec& spec)
{
    sdl_state& s = state();
    destroy_window();  // one left by a run under another backend's selection
    int x = spec.centred ? SDL_WINDOWPOS_CENTERED : spec.x;
    int y = spec.centred ? SDL_WINDOWPOS_CENTERED : spec.y;
    Uint32 flags = spec.shown ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (spec.full_screen) {
        x = y = 0;
        flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP;
    }
    // OpenGL-capable where the video driver offers OpenGL (the device's
    // context needs it) and it may run on graphics hardware, else plain: the
    // dummy driver refuses the flag, and a plain window loads no OpenGL
    if (spec.for_device && opengl_wanted())
        s.window = SDL_CreateWindow(title, x, y, spec.width, spec.height, flags | SDL_WINDOW_OPENGL);
    if (!s.window) s.window = SDL_CreateWindow(title, x, y, spec.width, spec.height, flags);
    if (!s.window) return sdl_error("window creation failed");
    watch_display(s.window);
    return 0;
}

void close_display();

void destroy_window()
{
    sdl_state& s = state();
    close_display();     // the renderer goes before its window
    s.overlays.clear();  // their textures went with it
    // and the device and its context (a current state of the common layer)
    if (current_backend().destroy_window == destroy_window && device::object_exists()) device::release_object();
    // a window whose connection is gone is let go: asking for its
    // destruction would reach the dead connection
    if (s.window && !s.display_lost) SDL_DestroyWindow(s.window);
    s.window = nullptr;
    s.collecting_drop = false;
    s.dropped.clear();
    s.full_screen = false;
    s.kept_set = false;
    s.pending.clear();
    forget_strips_state();
}

int set_title(const char* title)
{
    SDL_SetWindowTitle(state().window, title);
    return 0;
}

int title(std::string& out)
{
    out = SDL_GetWindowTitle(state().window);
    return 0;
}

int show_window(bool shown)
{
    if (shown)
        SDL_ShowWindow(state().window);
    else
        SDL_HideWindow(state().window);
    return 0;
}

int raise_window()
{
    SDL_RaiseWindow(state().window);
    return 0;
}

// The client area is the SDL window less the menu bar's rows above it.
int client_rect(screen_rect& out)
{
    sdl_state& s = state();
    SDL_GetWindowPosition(s.window, &out.x, &out.y);
    SDL_GetWindowSize(s.window, &out.width, &out.height);
    out.y += s.strips.room;
    out.height -= s.strips.room;
    return 0;
}

int set_client_rect(const screen_rect& rect)
{
    sdl_state& s = state();
    if (s.full_screen) {
        s.kept = rect;
        s.kept_set = true;
        return 0;
    }
    SDL_Window* w = s.window;
    SDL_SetWindowPosition(w, rect.x, rect.y - s.strips.room);
    SDL_SetWindowSize(w, rect.width, rect.height + s.strips.room);
    return 0;
}

// The menu bar counts as frame, as a native menu bar lies outside the
// client area: a window centred with its frame is centred with its menu.
int frame_size(window_frame& out)
{
    // without a window manager (or under the dummy driver) there is no frame
    if (SDL_GetWindowBordersSize(state().window, &out.top, &out.left, &out.bottom, &out.right) < 0) out = {0, 0, 0, 0};
    out.top += state().strips.room;
    return 0;
}

int set_window_style(bool framed, bool top_most)
{
    SDL_Window* w = state().window;
    SDL_SetWindowBordered(w, framed ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowAlwaysOnTop(w, top_most ? SDL_TRUE : SDL_FALSE);
    return 0;
}

int minimise_window()
{
    SDL_MinimizeWindow(state().window);
    return 0;
}

bool window_minimised()
{
    return (SDL_GetWindowFlags(state().window) & SDL_WINDOW_MINIMIZED) != 0;
}

int inhibit_screen_saver(bool on)
{
    if (on)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
    return 0;
}

#ifdef ZENTIL_TEST_HOOKS

namespace test {

window_flags read_window_flags()
{
    window_flags out;
    SDL_Window* w = state().window;
    if (!w) return out;
    const Uint32 f = SDL_GetWindowFlags(w);
    out.full_screen = (f & SDL_WINDOW_FULLSCREEN) != 0;
    out.borderless = (f & SDL_WINDOW_BORDERLESS) != 0;
    out.top_most = (f & SDL_WINDOW_ALWAYS_ON_TOP) != 0;
    out.opengl = (f & SDL_WINDOW_OPENGL) != 0;
    return out;
}

void lose_display()
{
    sdl::lose_display();
}

void forget_display_loss()
{
    state().display_lost = false;
    state().loss_told = false;
}

int kill_window_through_server()
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!state().window || !SDL_GetWindowWMInfo(state().window, &info) || info.subsystem != SDL_SYSWM_X11)
        return set_error("no window on an X server");
    void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (lib == nullptr) return set_error("libX11 cannot be loaded");
    using open_display = Display* (*)(const char*);
    using kill_client = int (*)(Display*, XID);
    using sync = int (*)(Display*, Bool);
    using close_display = int (*)(Display*);
    const auto open = reinterpret_cast<open_display>(dlsym(lib, "XOpenDisplay"));
    const auto kill = reinterpret_cast<kill_client>(dlsym(lib, "XKillClient"));
    const auto flush = reinterpret_cast<sync>(dlsym(lib, "XSync"));
    const auto close = reinterpret_cast<close_display>(dlsym(lib, "XCloseDisplay"));
    Display* other = open && kill && flush && close ? open(nullptr) : nullptr;
    if (other != nullptr) {
        kill(other, info.info.x11.window);
        flush(other, False);
        close(other);
    }
    dlclose(lib);
    return other != nullptr ? 0 : set_error("the X server cannot be reached");
}

}  // namespace test

#endif

}  // namespace platform::sdl
