// The menu bar and tool-bar strips of the desktop backend, as the other
// files of the backend reach them (state in state.hpp's strips_state).
#pragma once

#include "platform/sdl/state.hpp"

namespace platform::sdl {

constexpr int menu_bar_height = 20;
constexpr int toolbar_strip_height = 24;

// The menu hooks.
int strips_changed(int attached_menu, bool toolbar);
int toolbar_height();
int open_menu();

// Rows the window should have above its client area now: the menu bar's
// when a menu is attached to a window that is not in full screen.
int wanted_room();
// A record from SDL, in window coordinates: false when the strips took it
// (a click on them may have queued a command record); else it is turned
// into client coordinates.
bool strips_filter(os_event& e);
// The strips' picture, drawn first when out of date: empty parts when there
// is nothing to show.
const strips_state& strips_picture();
// Over the software renderer's picture (before its present).
int draw_strips(SDL_Renderer* renderer);
// The window is gone: nothing attached, no drop-down, no room.
void forget_strips_state();

// present.cpp: the last picture again with the strips over it (nothing
// before the first software present or on the device road).
int show_again();

}  // namespace platform::sdl
