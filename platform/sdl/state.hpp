// The desktop backend's one state record (the window, a drop being
// collected, the renderer); SDL itself keeps the rest.
#pragma once

#include "platform/platform.hpp"
#include "platform/sdl/canvas.hpp"

#include <SDL.h>

#include <atomic>
#include <deque>
#include <string>
#include <map>
#include <vector>

namespace platform::sdl {

// A drop-down of the menu bar: the menu it lists, its box and each item's
// rows (window coordinates), the item under the cursor.
struct strip_panel {
    int menu = 0;
    SDL_Rect box{0, 0, 0, 0};
    std::vector<SDL_Rect> rows;  // by item position; a separator's row too
    int hot = -1;
};

// The menu bar and the tool bar the backend draws (strips.cpp). Windowed,
// the menu bar lies above the client area: the SDL window is taller by
// room rows and every client coordinate is the window's less room; in full
// screen it lies over the picture's top rows. The tool bar lies in the
// client area's top rows (the media layer leaves them free).
struct strips_state {
    int menu = 0;  // the menu attached; 0 none
    bool toolbar = false;
    int room = 0;                     // rows above the client area the window has now
    int open_title = -1;              // the title whose drop-down is open
    std::vector<strip_panel> panels;  // drop-downs open, the title's first
    int pressed_button = -1;          // the tool-bar button a press holds
    bool press_taken = false;         // the press now held went to the strips
    // what is drawn: the picture of the window's size, valid in the parts
    // listed; redrawn when dirty, counted by generation
    canvas picture;
    std::vector<SDL_Rect> parts;
    bool dirty = true;
    unsigned generation = 0;
    text_painter text{interface_font(14)};
};

struct sdl_state {
    SDL_Window* window = nullptr;
    // the display connection is gone (the X server ended, the window was
    // killed through it): set on whichever thread's call met the loss; from
    // then on nothing is asked of SDL's video, and the next poll gives one
    // close, then nothing
    std::atomic<bool> display_lost{false};
    bool loss_told = false;
    bool collecting_drop = false;      // between DROPBEGIN and DROPCOMPLETE
    std::vector<std::string> dropped;  // the names collected so far
    // keys (by scancode) still held down when a modal box closed: the
    // key-downs they bring after it (their autorepeat) are not ours, until
    // their release
    bool held_over[SDL_NUM_SCANCODES] = {};

    // exclusive full screen: while in it, the window's size and position
    // requests are kept for the return to a window (SDL would take a size as
    // a new full-screen mode)
    bool full_screen = false;
    bool kept_set = false;
    screen_rect kept{0, 0, 0, 0};
    // records of our own (display changes), delivered before SDL's queue
    std::deque<os_event> pending;

    // present: the display object is the renderer; the texture follows the view
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Uint32 texture_format = 0;
    int texture_width = 0, texture_height = 0;
    // the last picture shown (window coordinates), shown again with the
    // strips when they change between presents
    bool picture_shown = false;
    SDL_Rect shown_source{0, 0, 0, 0}, shown_destination{0, 0, 0, 0};
    // overlays by id, drawn after the picture: their pixels (32 bits, the
    // source part), format and client destination; the texture made on use
    struct overlay_picture {
        std::vector<std::uint8_t> pixels;
        int width = 0, height = 0;
        Uint32 format = 0;
        SDL_Rect destination{0, 0, 0, 0};
        SDL_Texture* texture = nullptr;
        bool dirty = true;
    };
    std::map<int, overlay_picture> overlays;
    // the strips' picture as a texture of the renderer
    SDL_Texture* strip_texture = nullptr;
    int strip_width = 0, strip_height = 0;
    unsigned strip_generation = 0;

    strips_state strips;

    // progress window: its own window, renderer and picture; while it is
    // open its events are taken off SDL's queue and the others held, to go
    // back in their order when it closes
    SDL_Window* progress_window = nullptr;
    Uint32 progress_id = 0;
    SDL_Renderer* progress_renderer = nullptr;
    SDL_Texture* progress_texture = nullptr;
    text_painter progress_text{interface_font(16)};
    bool progress_cancel = false;   // pressed, not yet reported
    bool progress_pressed = false;  // the button is held down
    std::vector<SDL_Event> progress_held;

    // joysticks: those opened by the device-input layer, by id (null once
    // closed), and how many of its objects hold the haptic subsystem
    struct open_stick {
        SDL_Joystick* stick = nullptr;
        SDL_Haptic* haptic = nullptr;
    };
    std::vector<open_stick> sticks;
    int haptic_holders = 0;
    std::vector<int> virtual_sticks;  // device indexes attached by tests
};

sdl_state& state();

// set_error with SDL's own text after ours: "what: SDL's reason"; -1.
int sdl_error(const char* what);

// Marks the display connection lost (what Xlib calls on the loss).
void lose_display();

// Whether this process is the child SDL forked to show a modal box
// (message_box.cpp).
bool in_box_child();

}  // namespace platform::sdl
