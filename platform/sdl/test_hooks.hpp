// Test builds only: real SDL events pushed onto SDL's queue, described
// without SDL's types, so that the pump's translation can be tested.
#pragma once

#include "platform/platform.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::sdl::test {

// Each returns 0, or -1 when SDL refused the event.
int push_key(int key_position, bool down, bool repeat = false);
// A key-down SDL reports while no window has the keyboard (window id 0).
int push_key_without_focus(int key_position);
// As a modal box's close finds the key still held: its next key-downs are
// not delivered, until its release.
void hold_key_over(int key_position);
int push_text(const std::string& utf8);
int push_editing(const std::string& utf8, int start, int length);
int push_motion(int x, int y);
int push_button(int sdl_button, bool down, int x,
                int y);  // SDL's numbers: 1 left, 2 middle, 3 right, 4 and 5 X1 and X2
int push_wheel(int x, int y, bool flipped);
int push_drop_begin();
int push_drop_file(const std::string& utf8);
int push_drop_complete();
// close, focus_gained, focus_lost, minimised, maximised, restored, moved,
// resized or exposed, as the window manager reports it
int push_window(event_kind kind, int data1 = 0, int data2 = 0);
int push_quit();

// What SDL says of the window: its full-screen, borderless, on-top and
// OpenGL flags.
struct window_flags {
    bool full_screen = false, borderless = false, top_most = false, opengl = false;
};
window_flags read_window_flags();

// The display connection's loss: marked as Xlib's handler marks it, and
// forgotten again (for the next test); and, on an X server, the window's
// connection killed by another client, as xkill does. 0, or -1 (error set).
void lose_display();
void forget_display_loss();
int kill_window_through_server();

// The window's pixels as the renderer shows them (or, without one, as the
// device's last present left them), 0xAARRGGBB.
int read_window(std::vector<std::uint32_t>& argb, int& width, int& height);

// The menu bar and tool-bar strips, in window coordinates (SDL's: the menu
// bar's top row is 0): the rows the menu bar adds above the client area now,
// a title of the attached menu and a tool-bar button by position, an item by
// position in the open drop-down at depth (0: the title's), how many are
// open; an empty box for none. window_size is the whole window's.
int menu_room();
screen_rect menu_title_box(int position);
screen_rect menu_item_box(int depth, int position);
int open_drop_downs();
screen_rect toolbar_button_box(int position);
int window_size(int& width, int& height);

// The OpenGL device: GL objects made and not deleted (the context's own
// included), whether a context lives, its version as major x 10 + minor
// (0 without one); while keeping is on, the window's pixels as each device
// present leaves them (read before the swap), 0xAARRGGBB top-down; the
// shader programs made so far (one per combination of stages drawn).
int gl_live_objects();
int gl_program_count();
bool gl_context();
int gl_version();
void keep_gl_window(bool on);
int read_gl_window(std::vector<std::uint32_t>& argb, int& width, int& height);
// The machine as the OpenGL device's choice sees it, replaced: graphics
// hardware seen (1) or not (0), -1 the device nodes decide; the renderer's
// name, empty the driver's (a name given also hides the driver's own word).
void pretend_gl_machine(int hardware, const std::string& renderer);

// The progress window: whether one is open, its Cancel button (window
// coordinates), its pixels, and input pushed to it as SDL reports it.
bool progress_window_open();
screen_rect progress_cancel_button();
int read_progress_window(std::vector<std::uint32_t>& argb, int& width, int& height);
int push_progress_click(int x, int y);    // left button down and up
int push_progress_key(int key_position);  // down and up
int push_progress_close();

// Virtual joysticks of SDL (a game controller with the name, the axes and
// four buttons, no haptics): attach gives its device index, or -1; detach
// removes every one attached so far.
int attach_virtual_joystick(const std::string& name, int axes);
void detach_virtual_joysticks();

}  // namespace platform::sdl::test
