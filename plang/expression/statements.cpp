// One step of each statement node, and their clones.
#include "plang/expression/statements.hpp"

#include <boost/make_shared.hpp>

#include "plang/method.hpp"
#include "plang/node_memory.hpp"
#include "plang/nspace.hpp"
#include "plang/scope.hpp"
#include "plang/signal.hpp"

namespace plang {
namespace {

// Steps the nested scope of a node; the scope is dropped once it has nothing
// left. A return reached inside is passed on when the node itself is stepped
// by a scope (`passes`), else thrown.
template <class Scope>
bool step_nested(Scope& active, runtime* rt, bool passes) {
  // Returns true while the scope has more to run. Finished empties the slot, so the node's next
  // run builds a fresh scope. Any other outcome is a return reached inside: it is thrown with the
  // value taken from the current flow, or, when passed on, false is returned and the slot is kept.
  switch (active->advance(rt)) {
    case scope::outcome::more:
      return true;
    case scope::outcome::finished:
      active.reset();
      return false;
    default:
      if (!passes) throw sig_return(flow::current().take_return());
      return false;
  }
}

// Enters a body in `slot`: a block body's statements, else the body itself.
// Both are borrowed from the node, which outlives the scope it holds.
void enter(scope_slot& slot, runtime* rt, const control_handle& body, const control_list* block) {
  // Either way the scope only borrows what it runs, so the node must keep the body and its list
  // alive while the slot is filled.
  if (block) {
    slot.emplace(rt->variables, *block, scope::borrowed());
  } else {
    slot.emplace(rt->variables, body, scope::borrowed());
  }
}

}  // namespace

// The dynamic_cast gives null for any body that is not a c_compound, and such a body is entered as
// one statement. An empty block still yields a pointer to its empty list, unlike block_statements.
const control_list* block_of(const control_handle& body) {
  const auto* block = dynamic_cast<const c_compound*>(body.get());
  return block ? &block->statements() : nullptr;
}

// The scope is built on the first step only. Later steps reuse it until step_nested empties the
// slot on finish, so the block starts afresh only after finishing.
bool c_compound::step(runtime* rt) {
  const bool passes = flow::passes_return(this);
  // The clone holds the list for as long as its scope runs.
  if (!active_) active_.emplace(rt->variables, *statements_, scope::borrowed());
  return step_nested(active_, rt, passes);
}
// Framed: the block's scope is pushed and its first statement steps in this
// same pass; an active scope is one this copy steps itself.
bool c_compound::step_framed(runtime* rt, frame_stack& frames) {
  if (active_) return step(rt);
  active_.emplace(rt->variables, *statements_, scope::borrowed());
  frames.push(*active_, true);
  return true;
}
// The frame stack has finished the body it was given. Emptying the slot leaves the copy as fresh
// as a new clone for recycling, and false reports the block done.
bool c_compound::body_finished() {
  active_.reset();
  return false;
}
control_handle c_compound::clone() const { return plang::node_memory::make<c_compound>(statements_); }

bool c_single::step(runtime* rt) {
  expression_->execute(rt);
  return false;
}
control_handle c_single::clone() const { return plang::node_memory::make<c_single>(expression_); }

control_handle c_empty::clone() const { return plang::node_memory::make<c_empty>(); }

// The value is evaluated before the choice. With no scope to pass it to, sig_return carries it
// out. Otherwise it is stored in the current flow for the enclosing scope, and false ends the
// step.
bool c_return::step(runtime* rt) {
  const bool passes = flow::passes_return(this);
  handle result;
  expression_->evaluate(rt, result);
  if (!passes) throw sig_return(std::move(result));
  flow::current().set_return(std::move(result));
  return false;
}
control_handle c_return::clone() const { return plang::node_memory::make<c_return>(expression_); }

// This step never returns normally. The value travels in sig_throw to an enclosing c_except, which
// picks a handler by its typeid.
bool c_throw::step(runtime* rt) {
  handle result;
  expression_->evaluate(rt, result);
  throw sig_throw(std::move(result));
}
control_handle c_throw::clone() const { return plang::node_memory::make<c_throw>(expression_); }

// These signals are caught by c_while::step, which ends the loop on break and drops the turn on
// continue.
bool c_break::step(runtime*) { throw sig_break(); }
control_handle c_break::clone() const { return plang::node_memory::make<c_break>(); }

bool c_continue::step(runtime*) { throw sig_continue(); }
control_handle c_continue::clone() const { return plang::node_memory::make<c_continue>(); }

// Once a body is active, steps go to it. A false test ends the statement in the same step; a true
// one only enters the body, whose first statement runs on the next step.
bool c_if::step(runtime* rt) {
  if (active_) return step_nested(active_, rt, flow::passes_return(this));
  if (!condition_->test(rt)) return false;
  enter(active_, rt, body_, block_);
  return true;
}
bool c_if::step_framed(runtime* rt, frame_stack& frames) {
  if (active_) return step(rt);
  if (!condition_->test(rt)) return false;
  enter(active_, rt, body_, block_);
  frames.push(*active_, false);
  return true;
}
// Enters the body without testing, so the caller must already have found the condition true. With
// no frame stack, the caller later steps the scope through step.
bool c_if::step_after_guard(runtime* rt, frame_stack* frames) {
  enter(active_, rt, body_, block_);
  if (frames) frames->push(*active_, false);
  return true;
}
bool c_if::body_finished() {
  active_.reset();
  return false;
}
control_handle c_if::clone() const { return plang::node_memory::make<c_if>(condition_, body_); }

// Exactly one branch is entered per run, and the test is not evaluated again while it runs.
bool c_if_else::step(runtime* rt) {
  if (active_) return step_nested(active_, rt, flow::passes_return(this));
  if (condition_->test(rt)) {
    enter(active_, rt, then_, then_block_);
  } else {
    enter(active_, rt, else_, else_block_);
  }
  return true;
}
bool c_if_else::step_framed(runtime* rt, frame_stack& frames) {
  if (active_) return step(rt);
  if (condition_->test(rt)) {
    enter(active_, rt, then_, then_block_);
  } else {
    enter(active_, rt, else_, else_block_);
  }
  frames.push(*active_, false);
  return true;
}
bool c_if_else::body_finished() {
  active_.reset();
  return false;
}
control_handle c_if_else::clone() const { return plang::node_memory::make<c_if_else>(condition_, then_, else_); }

// A turn runs the range from turn_first_ up to turn_last_. For a block of 3 statements these are
// data() and data()+3; for a lone statement they are &body_ and &body_+1. The pointers stay valid
// because body_ holds the block's list.
c_while::c_while(expression_handle condition, control_handle body)
    : condition_(std::move(condition)),
      body_(std::move(body)),
      block_(block_of(body_)),
      turn_first_(block_ ? block_->data() : &body_),
      turn_last_(block_ ? block_->data() + block_->size() : &body_ + 1) {}

// Only the first turn builds a scope, and it marks that scope as a loop turn. Later turns restart
// the kept scope over the same range instead of rebuilding it.
void c_while::begin_turn(runtime* rt) {
  if (active_) {
    active_->restart(rt->variables, turn_first_, turn_last_);
  } else {
    enter(active_, rt, body_, block_);
    active_->mark_loop_turn();
  }
  in_turn_ = true;
}

// Between turns, a step tests the condition and either ends the loop or starts a turn. In a turn,
// break drops the scope and ends the loop with false. Continue drops it and returns true, so the
// next step tests again.
bool c_while::step(runtime* rt) {
  if (in_turn_) {
    const bool passes = flow::passes_return(this);
    try {
      switch (active_->advance(rt)) {
        case scope::outcome::more:
          break;
        case scope::outcome::finished:
          end_turn();
          break;
        default:
          // After a return passed on, the answer is not read.
          if (!passes) throw sig_return(flow::current().take_return());
          break;
      }
    } catch (const sig_break&) {
      drop_turn();
      return false;
    } catch (const sig_continue&) {
      drop_turn();
    }
    return true;
  }
  if (!condition_->test(rt)) return false;
  begin_turn(rt);
  return true;
}
bool c_while::step_framed(runtime* rt, frame_stack& frames) {
  if (in_turn_) return step(rt);
  if (!condition_->test(rt)) return false;
  begin_turn(rt);
  frames.push(*active_, false);
  return true;
}
// A finished turn gives up the pass; the next pass tests again.
bool c_while::body_finished() {
  end_turn();
  return true;
}
// Ends the turn but keeps the loop live. The frame stack then takes the test and next_turn inline.
bool c_while::finish_turn_in_place() {
  end_turn_in_place();
  return true;
}
// A break or continue met by the frame stack drops the turn's scope. `more` tells the caller
// whether the loop goes on: false only for break.
bool c_while::takes_loop_signal(bool is_break, bool& more) {
  drop_turn();
  more = !is_break;
  return true;
}
control_handle c_while::clone() const { return plang::node_memory::make<c_while>(condition_, body_); }

// A chosen handler is stepped before and outside the try, so a throw from it goes outwards. On
// sig_throw the try scope is dropped and the handler keyed by the value's one-element signature is
// sought, then the empty-signature one. If neither exists, the value is thrown on. Activating a
// handler takes a step of its own.
bool c_except::step(runtime* rt) {
  const bool passes = flow::passes_return(this);
  if (handler_) return step_nested(handler_, rt, passes);
  try {
    if (!try_) enter(try_, rt, body_, block_);
    return step_nested(try_, rt, passes);
  } catch (const sig_throw& thrown) {
    try_.reset();
    factor::vector args{thrown.value};
    const table::definition* handler = handlers_.find(signature_of(args));
    if (!handler) {
      handler = handlers_.find(signature());
      if (!handler) throw sig_throw(thrown.value);
      // The catch-all is activated with no arguments, to match its empty signature.
      args.clear();
    }
    handler_ = table::activate(*handler, args, rt);
    return true;
  }
}
control_handle c_except::clone() const { return plang::node_memory::make<c_except>(body_, handlers_); }

namespace {

// Inline statements whose expansion is being stepped on this thread: the
// expansions that enclose the one being made.
thread_local unsigned inline_depth = 0;

// Raises the depth for as long as an expansion is being stepped, and lowers it on every exit,
// thrown signals included.
class inline_level {
 public:
  inline_level() { ++inline_depth; }
  ~inline_level() { --inline_depth; }
  inline_level(const inline_level&) = delete;
  inline_level& operator=(const inline_level&) = delete;
};

}  // namespace

// The arguments are evaluated before the check, so the error can describe them. The outermost
// expansion is made at depth 0 and one inside its body at depth 1, so the 1001st nested expansion
// is refused.
bool c_inline::step(runtime* rt) {
  if (active_) {
    const inline_level level;
    return step_nested(active_, rt, flow::passes_return(this));
  }
  factor::vector args = evaluate_arguments(arguments_, rt);
  if (inline_depth >= max_depth || stack::exhausted()) {
    throw call_depth_error(exception("plang/expression/statements", "exceed max. depth of inline expansion, ",
                                     "plang::c_inline::step", 172)
                               .append_detail(describe_call(method_request<wchar_t>(args, name_))));
  }
  active_ = rt->space->expand_inline(name_, args);
  return true;
}
control_handle c_inline::clone() const { return plang::node_memory::make<c_inline>(name_, arguments_); }

// Arguments are evaluated, the process is started and its handle is declared in the current table,
// all in one step.
bool c_start_p::step(runtime* rt) {
  rt->variables->declare(variable_, rt->space->start_process(pid_, evaluate_arguments(arguments_, rt)));
  return false;
}
control_handle c_start_p::clone() const { return plang::node_memory::make<c_start_p>(pid_, variable_, arguments_); }

// Initialiser results all go into one discarded handle. The body's clone is then stepped until it
// reports no more, so construction never yields between steps.
bool c_constructor::step(runtime* rt) {
  handle result;
  for (const expression_handle& e : initialisers_) e->evaluate(rt, result);
  while (body_->step(rt)) {
  }
  return false;
}
// The body is cloned too, because each constructor steps its body in place and so needs one of its
// own.
control_handle c_constructor::clone() const {
  return plang::node_memory::make<c_constructor>(initialisers_, body_->clone());
}

}  // namespace plang
