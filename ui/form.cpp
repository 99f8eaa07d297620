// The text-entry form.
#include "ui/form.hpp"

#include "lib/string.hpp"
#include "media/core/key_input.hpp"
#include "media/graphics/key_input_draw.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "ui/drawing.hpp"
#include "ui/font.hpp"
#include "ui/input.hpp"

namespace ui {

// The height is the default font size at construction time.
form::form(int w) : widget(w, default_font_spec().size) {}

// While editing, the text comes from the live input rather than the committed text.
std::string form::get_text() const { return editing ? editing->get_string() : text; }

std::wstring form::get_wtext() const { return lib::string::convert<std::wstring>(get_text()); }

void form::update(int x, int y, const rect& clip) {
  hit_test(clip, {x, y, x + width, y + height}, state);
  if (editing) {
    const int s = GetKeyInputState(editing->handle());
    // The button must have been up since the click that opened the field. A press away from the
    // form then ends the edit.
    const bool pressed_elsewhere = state.released == 1 && state.hover == 0 && input::left_down();
    if (s != 0 || pressed_elsewhere) {
      // a handle that never was (or no longer is) valid holds no text: the
      // committed one stays
      if (s != -1) text = editing->get_string();
      editing.reset();
    }
    // Returning here keeps the click that ends an edit from opening a new one in the same frame.
    return;
  }
  if (!state.clicked) return;
  // On a click, key input is created and filled with the committed text, and the toolkit's keys
  // are turned off.
  const int handle = CreateKeyInput(max_characters, cancel_allowed, single_byte_only, numeric_only);
  input::suspend_keys();
  editing.reset(new dx::istring(handle, max_characters));
  SetKeyInputText(text.c_str(), handle);
  ActivateKeyInput(handle);
}

void form::draw(int x, int y) {
  if (editing) {
    // The field is drawn with the clip opened to the whole screen. The stack's clip is then
    // applied again so later drawing keeps it.
    SetDrawClipArea(0, 0, screen_width, screen_height);
    DrawKeyInputField(x, y, editing->handle());
    clip_stack::apply();
    return;
  }
  draw_string(text, static_cast<int>(PackScreenColor(255, 255, 255)), x, y);
}

}  // namespace ui
