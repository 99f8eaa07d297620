// The hot path of a scheduling pass, inline where a pass starts: the
// scheduler's step of a lone process and the frame stack's own pass. Most
// passes step a plain statement at the top of the frame stack or test a
// loop whose turn finished in place.
#pragma once

#include "plang/expression/expression.hpp"
#include "plang/process.hpp"
#include "plang/scope.hpp"
#include "plang/signal.hpp"

namespace plang {

// Marks the statement a scope steps for as long as its step runs.
class stepping {
 public:
  stepping(flow& f, const control* statement) : flow_(f), outer_(f.stepped) { f.stepped = statement; }
  ~stepping() { flow_.stepped = outer_; }
  stepping(const stepping&) = delete;
  stepping& operator=(const stepping&) = delete;

 private:
  flow& flow_;
  const control* outer_;
};

__attribute__((always_inline)) inline scope::outcome scope::step_plain(const expression* e, runtime* rt) {
  runtime inner{running_variables_, rt->space};
  // Unmarked: the mark tells a statement that checks it whether a scope
  // steps it, and a plain statement checks nothing; every statement its
  // expression reaches (in a call's body) is stepped by a scope of its own,
  // which marks it.
  e->execute(&inner);
  if (__builtin_expect(flow::current().returning, 0)) return after_step(false);
  // What `after_step` does for a finished statement that nothing cloned.
  ++next_;
  return empty() ? outcome::finished : outcome::more;
}

__attribute__((always_inline)) inline bool scope::retest_running(runtime* rt) {
  // Unmarked as a plain statement: a loop's test checks no mark, and a
  // call's body in it marks its own statements.
  runtime inner{running_variables_, rt->space};
  return running_->retest(&inner);
}

// A loop's turn ended by a plain statement is every third pass of a loop of
// two statements.
__attribute__((always_inline)) inline bool frame_stack::conclude(scope::outcome o) {
  // Most often a loop's turn, checked before `unwind` sets up its loop.
  if (o == scope::outcome::finished && frames_.size() > 1) {
    scope* loop = frames_[frames_.size() - 2];
    if (loop->running()->finish_turn_in_place()) {
      retest_ = loop;
      return true;
    }
  }
  return finish(o);
}

__attribute__((always_inline)) inline bool frame_stack::pass_here(runtime* rt) {
  if (scope* loop = retest_) {
    // The pass after a loop's turn finished in place. The turn stays pushed
    // while the test runs (nothing reads the frames then); when the test
    // fails, raises or returns, `retest_ended` or `retest_failed` pops it
    // first, so that the loop settles and signals are taken with the frames
    // as the loop's own step would find them.
    retest_ = nullptr;
    bool more;
    try {
      more = loop->retest_running(rt);
    } catch (...) {
      return retest_failed(loop);
    }
    if (__builtin_expect(more && !flow::current().returning, 1)) return true;
    return retest_ended(loop, more);
  }
  scope* top = top_;
  const expression* e = top->plain_front();
  if (!e) return pass_general(rt);
  scope::outcome o;
  try {
    o = top->step_plain(e, rt);
  } catch (...) {
    return plain_failed();
  }
  if (__builtin_expect(o == scope::outcome::more, 1)) return true;
  return conclude(o);
}

__attribute__((always_inline)) inline bool process::run_here() {
  try {
    return frames_.pass_here(&runtime_);
  } catch (const sig_return& s) {
    unexpected_return(s);
  } catch (const sig_throw& s) {
    unexpected_throw(s);
  } catch (const sig_break&) {
    unexpected_break();
  } catch (const sig_continue&) {
    unexpected_continue();
  }
}

}  // namespace plang
