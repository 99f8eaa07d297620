// The frame loop of screen processes.
#include "tool/zentil/gprocess.hpp"

#include "media/core/window_services.hpp"
#include "media/graphics/present.hpp"
#include "ui/input.hpp"

namespace tool {

gprocess::~gprocess() = default;

void gprocess::run(gprocess& process) { run(process, std::function<void()>()); }

void gprocess::run(gprocess& process, const std::function<void()>& underneath) {
  while (frame(process, underneath))
    if (process.flags & finished) return;
}

bool gprocess::frame(gprocess& process, const std::function<void()>& underneath) {
  // The update of a frame sees the input polled just before its draw.
  if (!ui::input::update()) return false;
  ClearDrawTarget();
  if (underneath) underneath();
  process.draw();
  FlipDrawScreen();
  process.update();
  // Dropped names are offered to this frame's update only.
  ClearDroppedFiles();
  return true;
}

}  // namespace tool
