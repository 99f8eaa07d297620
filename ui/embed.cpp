// The flow layout's steps and placement.
#include "ui/embed.hpp"

#include <algorithm>

namespace ui {

namespace detail::embed {

namespace {

// Moves below the current line by its tallest child plus the gap. With y 0, line_height 20 and gap
// 4, the next line starts at y 24.
void new_line(cursor& c) {
  c.x = 0;
  c.y += c.line_gap + c.line_height;
  c.line_height = 0;
}

struct segment {
  float x1, y1, x2, y2;
};

// Crossing with both parameters in 0 to 1; parallel segments never cross.
bool crosses(const segment& p, const segment& q) {
  // Solves p1 + t·(p2−p1) = q1 + u·(q2−q1). d is the cross product of the two directions, so
  // collinear overlapping segments are reported as not crossing. Endpoints count, because the
  // bounds are inclusive.
  const float dx = p.x2 - p.x1, dy = p.y2 - p.y1;
  const float ex = q.x2 - q.x1, ey = q.y2 - q.y1;
  const float d = dx * ey - dy * ex;
  if (d == 0.0f) return false;
  const float fx = q.x1 - p.x1, fy = q.y1 - p.y1;
  const float t = (fx * ey - fy * ex) / d;
  const float u = (fx * dy - fy * dx) / d;
  return t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f;
}

// The edges go clockwise from the top-left corner.
void edges(const rect& r, segment out[4]) {
  const float l = static_cast<float>(r.left), t = static_cast<float>(r.top);
  const float rt = static_cast<float>(r.right), b = static_cast<float>(r.bottom);
  out[0] = {l, t, rt, t};
  out[1] = {rt, t, rt, b};
  out[2] = {rt, b, l, b};
  out[3] = {l, b, l, t};
}

}  // namespace

// Only edges that meet count. A rectangle lying wholly inside another is not a collision. Abutting
// rectangles are: for {0,0,10,10} and {10,0,20,10}, the first one's top edge meets the second
// one's left edge at (10,0), with t = u = 1.
bool collides(const rect& a, const rect& b) {
  segment ea[4], eb[4];
  edges(a, ea);
  edges(b, eb);
  for (const segment& p : ea)
    for (const segment& q : eb)
      if (crosses(p, q)) return true;
  return false;
}

void arrange::place(cursor& c, const widget& child) const {
  // A child wider than what is left of the line starts a new line before any area is checked.
  if (c.width_limit < c.x + child.width) new_line(c);
  c.line_height = std::max(c.line_height, child.height);
  for (auto it = c.areas.begin(); it != c.areas.end();) {
    // An area whose bottom is above the current line can no longer be met, so it is dropped for
    // good.
    if (it->bottom < c.y) {
      it = c.areas.erase(it);
      continue;
    }
    if (!collides({c.x, c.y, c.x + child.width, c.y + child.height}, *it)) {
      ++it;
      continue;
    }
    // One pixel past the area, because touching edges count as a collision.
    c.x = it->right + 1;
    c.line_height = std::max(c.line_height, child.height);
    if (c.width_limit < c.x + child.width) {
      const int y = c.y;
      new_line(c);
      // a line that moves nothing down would meet the same area forever
      if (c.y == y) c.y += 1;
    }
    // The scan restarts, because the new x may meet an area that was already passed.
    it = c.areas.begin();
  }
}

// The next child goes right after this one on the same line.
void append::advance(cursor& c, const widget& child) const { c.x += child.width; }

// One shared instance, made on first use, serves every child that uses this step.
boost::shared_ptr<arrange> append::get() {
  static const boost::shared_ptr<arrange> instance(new append);
  return instance;
}

void br::advance(cursor& c, const widget&) const { new_line(c); }

boost::shared_ptr<arrange> br::get() {
  static const boost::shared_ptr<arrange> instance(new br);
  return instance;
}

}  // namespace detail::embed

// Each child is placed, its position recorded, and then the cursor is advanced by its step. The
// width is always the limit. The height reaches the bottom of the last line's tallest child.
embed::embed(const pending& list, int width_limit, int line_gap) {
  detail::embed::cursor c;
  c.width_limit = width_limit;
  c.line_gap = line_gap;
  for (const auto& [s, child] : list) {
    s->place(c, *child);
    children_.push_back({c.x, c.y, child});
    s->advance(c, *child);
  }
  width = width_limit;
  height = c.y + c.line_height;
}

// The list owns the copy. The returned pointer lets the caller change the child before the embed
// is built from the list.
text* embed::add_text(const step& s, pending& list, const text& child) {
  text* copy = new text(child);
  list.emplace_back(s, boost::shared_ptr<widget>(copy));
  return copy;
}

text* embed::add_text_br(pending& list, const text& child) { return add_text(detail::embed::br::get(), list, child); }

button<>* embed::add_button(const button<>& child, const step& s, pending& list) {
  button<>* copy = new button<>(child);
  list.emplace_back(s, boost::shared_ptr<widget>(copy));
  return copy;
}

scrolled<textbox>* embed::add_scrolled_textbox_br(pending& list, const scrolled<textbox>& child) {
  scrolled<textbox>* copy = new scrolled<textbox>(child);
  list.emplace_back(detail::embed::br::get(), boost::shared_ptr<widget>(copy));
  return copy;
}

// Children are drawn at their recorded offsets from x and y.
void embed::draw(int x, int y) {
  for (placed& p : children_) p.child->draw(x + p.x, y + p.y);
}

void embed::update(int x, int y, const rect& clip) {
  for (placed& p : children_) p.child->update(x + p.x, y + p.y, clip);
}

}  // namespace ui
