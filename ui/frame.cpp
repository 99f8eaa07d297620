// The frames' colour.
#include "ui/frame.hpp"

#include "media/graphics/draw_state_setters.hpp"

namespace ui {

int frame_colour() { return static_cast<int>(PackScreenColor(52, 52, 52)); }

}  // namespace ui
