// The vertical scroll bar.
#include "ui/vscroll.hpp"

#include "media/graphics/draw_state_setters.hpp"
#include "ui/drawing.hpp"
#include "ui/input.hpp"
#include "ui/keys.hpp"

namespace ui::scroll {

vscroll::vscroll(int w, int h, unsigned visible_pixels, unsigned total_pixels, int step_pixels)
    : widget(w, h),
      colour(static_cast<int>(PackScreenColor(129, 129, 129))),
      visible(visible_pixels),
      total(total_pixels),
      step(step_pixels) {}

// Thumb length is the track height scaled by the visible share of the content: a height of 100
// with 50 of 200 pixels visible gives 25, and an empty content (total 0) gives 0.
unsigned vscroll::thumb_height() const { return total == 0 ? 0 : static_cast<unsigned>(height) * visible / total; }

void vscroll::draw(int x, int y) {
  if (!active()) return;
  const unsigned th = thumb_height();
  // Maps the displayed offset onto the free track: a height of 100, thumb 25, current 75 and a
  // scroll range (total minus visible) of 150 put the thumb 37 pixels down.
  const int top = y + static_cast<int>((static_cast<unsigned>(height) - th) * current / (total - visible));
  draw_frame_box({x, top, x + width, top + static_cast<int>(th)}, colour);
}

void vscroll::update(int x, int y, const rect& clip) {
  if (active()) {
    scroll_by(input::take_wheel());
    drag(clip, x, y);
    update_keys();
  }
  // Runs even while inactive, so a motion already under way still settles on its target.
  glide();
}

int vscroll::update_keys() {
  if (!active()) return 0;
  if (input::key_pressed(key::up)) return scroll_by(1);
  if (input::key_pressed(key::down)) return scroll_by(-1);
  return 0;
}

// A negative direction moves the target toward the end (max_offset) and returns 1, while a
// positive one moves it toward 0 and returns -1; 0 means the target was already at that limit.
int vscroll::scroll_by(int direction) {
  const unsigned max = max_offset();
  const unsigned s = static_cast<unsigned>(step);
  if (direction < 0 && target != max) {
    // The second test catches unsigned wraparound, so an overflowing sum also clamps to max.
    target = target + s < max && target + s >= target ? target + s : max;
    return 1;
  }
  if (direction > 0 && target != 0) {
    target = s >= target ? 0 : target - s;
    return -1;
  }
  return 0;
}

void vscroll::drag(const rect& clip, int x, int y) {
  if (!active()) return;
  hit_state hit;
  hit_test(clip, {x, y, x + width, y + height}, hit);
  if (hit.clicked) dragging = true;
  if (!dragging) return;
  const unsigned th = thumb_height();
  if (static_cast<unsigned>(height) > th) {
    // Fraction along the free track that puts the thumb's centre under the pointer, clamped below
    // to 0 and above to max.
    const double v = (input::mouse_y() - y - th * 0.5) / (height - static_cast<double>(th));
    const unsigned max = max_offset();
    target = v < 0 ? 0 : v > 1 ? max : static_cast<unsigned>(v * max);
  }
  // a button held down elsewhere never starts a drag
  dragging = input::left_down();
}

// Each call closes half the remaining gap, at least one pixel: from 0 toward 10 it goes 5, 7, 8,
// 9, 10.
void vscroll::glide() {
  if (current < target) {
    const unsigned half = (target - current) / 2;
    current += half > 1 ? half : 1;
  } else if (current > target) {
    const unsigned half = (current - target) / 2;
    current -= half > 1 ? half : 1;
  }
}

}  // namespace ui::scroll
