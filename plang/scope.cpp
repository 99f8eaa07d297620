// Stepping an activation record.
#include "plang/scope.hpp"

#include "plang/expression/expression.hpp"
#include "plang/frame_pass.hpp"
#include "plang/signal.hpp"

namespace plang {

void scope::reach_front() {
  if (running_) return;
  const boost::shared_ptr<control>& front = *next_;
  if (front->has_activation_state()) {
    clone_ = front->activation();
    running_ = clone_.get();
  } else {
    running_ = front.get();
  }
}

scope::outcome scope::after_step(bool more) {
  if (flow::current().returning) {
    // The scope is abandoned: its running copy goes back to its template.
    running_ = nullptr;
    if (clone_) (*next_)->recycle_returned(std::move(clone_));
    next_ = last_;
    return outcome::returned;
  }
  if (!more) {
    running_ = nullptr;
    if (clone_) (*next_)->recycle(std::move(clone_));
    ++next_;
  }
  return empty() ? outcome::finished : outcome::more;
}

scope::outcome scope::step_guarded(const expression* condition, runtime* rt, frame_stack* frames) {
  runtime inner{running_variables_, rt->space};
  flow& f = flow::current();
  bool passed;
  {
    stepping mark(f, next_->get());
    passed = condition->test(&inner);
  }
  if (passed) {
    // The statement goes on: its copy takes the step after the test.
    reach_front();
    bool more;
    {
      stepping mark(f, running_);
      more = running_->step_after_guard(&inner, frames);
    }
    return after_step(more);
  }
  if (__builtin_expect(f.returning, 0)) return after_step(false);
  // A false test finishes the statement, nothing cloned.
  ++next_;
  return empty() ? outcome::finished : outcome::more;
}

__attribute__((noinline)) scope::outcome scope::step_return(const control& front, runtime* rt, handle& returned) {
  // Unmarked, as a plain statement (frame_pass.hpp): an if's test and a
  // return's value check no mark, and a call's body in them marks its own
  // statements.
  runtime inner{running_variables_, rt->space};
  const control* statement = &front;
  if (const control* lone = front.guarded_return()) {
    // The if's test, then its body's return in the body's scope, which
    // declares nothing, so its names find what they find from here.
    if (!front.guard()->test(&inner)) {
      if (__builtin_expect(flow::current().returning, 0)) return after_step(false);
      ++next_;
      return empty() ? outcome::finished : outcome::more;
    }
    statement = lone;
  }
  statement->return_expression()->evaluate(&inner, returned);
  // Abandoned as after any return; nothing was cloned.
  next_ = last_;
  return outcome::returned;
}

template <class Step>
scope::outcome scope::advance_with(runtime* rt, Step step, frame_stack* frames) {
  if (empty()) return outcome::finished;
  if (!running_) {
    const control& front = **next_;
    if (const expression* e = front.plain_expression()) return step_plain(e, rt);
    if (const expression* condition = front.guard()) return step_guarded(condition, rt, frames);
  }
  reach_front();
  runtime inner{running_variables_, rt->space};
  bool more;
  {
    stepping mark(flow::current(), running_);
    more = step(&inner);
  }
  return after_step(more);
}

scope::outcome scope::advance(runtime* rt) {
  return advance_with(
      rt, [this](runtime* inner) { return running_->step(inner); }, nullptr);
}

scope::outcome scope::advance_framed(runtime* rt, frame_stack& frames) {
  return advance_with(
      rt, [this, &frames](runtime* inner) { return running_->step_framed(inner, frames); }, &frames);
}

scope::outcome scope::settle(bool more) { return after_step(more); }

bool scope::step(runtime* rt) {
  switch (advance(rt)) {
    case outcome::more:
      return true;
    case outcome::finished:
      return false;
    default:
      throw sig_return(flow::current().take_return());
  }
}

bool frame_stack::pass() { return pass_here(); }

__attribute__((noinline)) void scope::drop_clone() { clone_.reset(); }

__attribute__((noinline)) bool frame_stack::retest_value() {
  const scope& loop = *retest_;
  runtime inner{loop.running_variables_, rt_.space};
  return static_cast<const c_while*>(loop.running_)->condition().test_value(&inner);
}

__attribute__((noinline)) void frame_stack::next_turn(scope* loop) {
  runtime inner{loop->running_variables_, rt_.space};
  static_cast<c_while*>(loop->running_)->next_turn(&inner);
}

__attribute__((noinline)) bool frame_stack::retest_failed(scope* loop) {
  pop_turn(loop);
  // the signal in flight is then taken as a plain statement's
  return plain_failed();
}

__attribute__((noinline)) bool frame_stack::retest_ended(scope* loop, bool more) {
  pop_turn(loop);
  const scope::outcome o = loop->settle(more);
  return o == scope::outcome::more || conclude(o);
}

__attribute__((noinline)) bool frame_stack::plain_failed() {
  scope::outcome o;
  try {
    throw;
  } catch (const sig_break&) {
    if (!take_loop_signal(true, o)) throw;
  } catch (const sig_continue&) {
    if (!take_loop_signal(false, o)) throw;
  }
  if (o == scope::outcome::more) return true;
  return conclude(o);
}

__attribute__((noinline)) bool frame_stack::pass_general() {
  scope::outcome o;
  for (;;) {
    try {
      o = top_->advance_framed(&rt_, *this);
    } catch (const sig_break&) {
      if (!take_loop_signal(true, o)) throw;
    } catch (const sig_continue&) {
      if (!take_loop_signal(false, o)) throw;
    }
    if (!step_now_) break;
    step_now_ = false;
  }
  if (o == scope::outcome::more) return true;
  return conclude(o);
}

__attribute__((noinline)) bool frame_stack::finish(scope::outcome o) {
  o = unwind(o);
  if (o == scope::outcome::returned) throw sig_return(flow::current().take_return());
  return o == scope::outcome::more;
}

scope::outcome frame_stack::unwind(scope::outcome o) {
  while (o != scope::outcome::more && frames_.size() > 1) {
    scope* loop = frames_[frames_.size() - 2];
    if (o == scope::outcome::finished && loop->running()->finish_turn_in_place()) {
      // A loop's turn: its scope stays for the next turn, and the pass ends
      // as the loop's settling would end it.
      retest_ = loop;
      return scope::outcome::more;
    }
    frames_.pop_back();
    top_ = frames_.back();
    scope& below = *top_;
    // After a return the statement's answer is not read (the scope sees the
    // return in the flow record), as after its own step.
    const bool more = o == scope::outcome::finished && below.running()->body_finished();
    o = below.settle(more);
  }
  return o;
}

bool frame_stack::take_loop_signal(bool is_break, scope::outcome& o) {
  for (std::size_t k = frames_.size() - 1; k > 0; --k) {
    control* owner = frames_[k - 1]->running();
    bool more = false;
    if (owner && owner->takes_loop_signal(is_break, more)) {
      // The loop has dropped its body's scope and every scope inside it.
      frames_.resize(k);
      top_ = frames_.back();
      step_now_ = false;
      o = top_->settle(more);
      return true;
    }
  }
  return false;
}

}  // namespace plang
