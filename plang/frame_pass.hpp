// The hot path of a scheduling pass, inline where a pass starts: the
// scheduler's step of a lone process and the frame stack's own pass. Most
// passes step a plain statement at the top of the frame stack or test a
// loop whose turn finished in place.
#pragma once

#include "plang/expression/expression.hpp"
#include "plang/expression/statements.hpp"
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

__attribute__((always_inline)) inline void scope::execute_plain(const expression* e, runtime* rt) {
  runtime inner{running_variables_, rt->space};
  // Unmarked: the mark tells a statement that checks it whether a scope
  // steps it, and a plain statement checks nothing; every statement its
  // expression reaches (in a call's body) is stepped by a scope of its own,
  // which marks it.
  e->execute(&inner);
}

__attribute__((always_inline)) inline scope::outcome scope::after_plain() {
  if (__builtin_expect(flow::current().returning, 0)) return after_step(false);
  // What `after_step` does for a finished statement that nothing cloned.
  ++next_;
  return empty() ? outcome::finished : outcome::more;
}

__attribute__((always_inline)) inline scope::outcome scope::step_plain(const expression* e, runtime* rt) {
  execute_plain(e, rt);
  return after_plain();
}

// Only a while loop finishes a turn in place, so the running statement of
// the scope in `retest_` is one. Its test in the runtime of its own step,
// unmarked as a plain statement: a loop's test checks no mark, and a call's
// body in it marks its own statements.
__attribute__((always_inline)) inline bool frame_stack::retest_loop() {
  const scope& loop = *retest_;
  runtime inner{loop.running_variables_, rt_.space};
  const expression& condition = static_cast<const c_while*>(loop.running_)->condition();
  scalar value;
  if (__builtin_expect(condition.evaluate_scalar(&inner, value), 1)) return expression::truth(value);
  // Out of line and from `retest_` again, so that nothing is kept across
  // the call above for it.
  return retest_value();
}

// A loop's turn ended by a plain statement is every third pass of a loop of
// two statements.
__attribute__((always_inline)) inline bool frame_stack::conclude(scope::outcome o) {
  // Most often a loop's turn, checked before `unwind` sets up its loop.
  // A loop's turn is pushed by the loop's own step, so the loop is the
  // running statement of the scope below; only a while loop keeps turns.
  if (o == scope::outcome::finished && top_->loop_turn_ && frames_.size() > 1) {
    scope* loop = frames_[frames_.size() - 2];
    retest_ = loop;
    static_cast<c_while*>(loop->running())->end_turn_in_place();
    return true;
  }
  return finish(o);
}

__attribute__((always_inline)) inline bool frame_stack::pass_here() {
  if (retest_) {
    // The pass after a loop's turn finished in place. The turn stays pushed
    // while the test runs (nothing reads the frames then); when the test
    // fails, raises or returns, `retest_ended` or `retest_failed` pops it
    // first, so that the loop settles and signals are taken with the frames
    // as the loop's own step would find them. The loop is read again from
    // `retest_` after the test, so that no register holds it across.
    bool more;
    try {
      more = retest_loop();
    } catch (...) {
      return retest_failed(take_retest());
    }
    if (__builtin_expect(more && !flow::current().returning, 1)) {
      scope* loop = take_retest();
      if (!static_cast<c_while*>(loop->running_)->restart_turn(loop->running_variables_)) next_turn(loop);
      return true;
    }
    return retest_ended(take_retest(), more);
  }
  scope* top = top_;
  const expression* e = top->plain_front();
  if (!e) return pass_general();
  try {
    top->execute_plain(e, &rt_);
  } catch (...) {
    return plain_failed();
  }
  // The top read again (a plain statement pushes nothing), so that no
  // register holds it across the statement.
  const scope::outcome o = top_->after_plain();
  if (__builtin_expect(o == scope::outcome::more, 1)) return true;
  return conclude(o);
}

__attribute__((always_inline)) inline bool process::run_here() {
  try {
    return frames_.pass_here();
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
