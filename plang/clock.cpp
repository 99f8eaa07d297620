// The process clock: the platform's millisecond counter less the start
// stamp, read as a signed count.
#include "plang/clock.hpp"

#include <atomic>
#include <mutex>

#include "platform/platform.hpp"

namespace plang {
namespace {

struct clock_start {
  std::mutex lock;     // taking the stamp
  bool taken = false;  // under lock
  // Read by every reading, on any thread.
  std::atomic<std::uint32_t> stamp{0};
};

clock_start& start() {
  static clock_start s;
  return s;
}

}  // namespace

void start_clock() {
  clock_start& s = start();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.taken) return;
  s.stamp.store(platform::milliseconds());
  s.taken = true;
}

// Unsigned subtraction, so the count wraps as the counter does.
std::int32_t clock_now() { return static_cast<std::int32_t>(platform::milliseconds() - start().stamp.load()); }

#if ZENTIL_TEST_HOOKS
void forget_clock_start() {
  clock_start& s = start();
  std::lock_guard<std::mutex> hold(s.lock);
  s.taken = false;
  s.stamp.store(0);
}
#endif

}  // namespace plang
