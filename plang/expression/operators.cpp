// Assignment, one-operand, variable and member nodes, and argument lists.
#include "plang/expression/operators.hpp"

#include "plang/factor/boolean.hpp"
#include "plang/factor/signed_.hpp"
#include "plang/factor/string_.hpp"
#include "plang/nlookup.hpp"
#include "plang/factor/pool.hpp"
#include "plang/nspace.hpp"
#include "plang/release.hpp"
#include "plang/table/variable.hpp"

namespace plang {

void raise_expression_too_deep() {
  throw call_depth_error(
      exception("plang/expression/operators", "exceed max. depth of expression", "plang::expression::evaluate", 12));
}

binary::~binary() { release::each(left_, right_); }
unary::~unary() { release::each(operand_); }
e_member::~e_member() { release::each(object_); }

bool expression::test_value(runtime* rt) const {
  handle result;
  evaluate(rt, result);
  return result->operator bool();
}

bool int_literal(const expression& e, int& value) {
  const auto* literal = dynamic_cast<const e_constant<signed_<int>, int>*>(&e);
  if (!literal) return false;
  value = literal->value();
  return true;
}

handle make_scalar(const scalar& value) {
  if (value.type == typeid_anchor::signed_int) return signed_<int>::make_value(value.i);
  return pool::make<boolean>(value.b);
}

bool assign_scalar(factor& target, const scalar& value) {
  const std::uint32_t type = scalar_type(target);
  if (type != value.type) return false;
  if (type == typeid_anchor::signed_int) {
    static_cast<signed_<int>&>(target).value = value.i;
    return true;
  }
  if (type == typeid_anchor::boolean) {
    static_cast<boolean&>(target).value = value.b;
    return true;
  }
  return false;
}

factor::vector evaluate_arguments(const expression_list& expressions, runtime* rt) {
  check_stack();
  factor::vector args(expressions.size());
  auto slot = args.begin();
  for (const expression_handle& e : expressions) e->evaluate(rt, *slot++);
  return args;
}

const handle* e_assign::assign_in_place(runtime* rt) const {
  scalar value;
  if (!right_->evaluate_scalar(rt, value)) return nullptr;
  const handle* target = left_->peek(rt);
  if (!target || !assign_scalar(**target, value)) return nullptr;
  return target;
}

e_assign::e_assign(expression_handle left, expression_handle right) : binary(std::move(left), std::move(right)) {
  const auto* target = dynamic_cast<const e_variable*>(left_.get());
  const auto* join = dynamic_cast<const e_add*>(right_.get());
  if (!target || !join) return;
  const auto* joined = dynamic_cast<const e_variable*>(join->left().get());
  if (joined && joined->name() == target->name()) join_ = join;
}

void e_assign::execute(runtime* rt) const {
  check_stack();
  if (assign_in_place(rt)) return;
  handle dropped;
  if (join_) {
    append_or_join(rt, dropped);
  } else {
    general(rt, dropped);
  }
}

void e_assign::evaluate(runtime* rt, handle& result) const {
  check_stack();
  if (const handle* target = assign_in_place(rt)) {
    result = *target;
    return;
  }
  if (join_) {
    append_or_join(rt, result);
  } else {
    general(rt, result);
  }
}

void e_assign::append_or_join(runtime* rt, handle& result) const {
  check_stack();  // the join's own check
  handle joined;
  join_->left()->evaluate(rt, joined);
  handle right;
  join_->right()->evaluate(rt, right);
  if (joined->get_typeid() == typeid_anchor::string && right->get_typeid() == typeid_anchor::string) {
    const handle* target = left_->peek(rt);
    if (target && target->get() == joined.get()) {
      // Appending its own text doubles it, as the join would.
      auto& text = static_cast<string_<wchar_t>&>(*joined).text;
      text.append(static_cast<const string_<wchar_t>&>(*right).text);
      result = *target;
      return;
    }
  }
  joined->add(right);
  left_->evaluate(rt, result);
  result->operator=(right);
}

void e_assign::general(runtime* rt, handle& result) const {
  handle right;
  right_->evaluate(rt, right);
  left_->evaluate(rt, result);
  result->operator=(right);
}

void e_preincr::evaluate(runtime* rt, handle& result) const {
  check_stack();
  operand_->evaluate(rt, result);
  result->operator++();
}

void e_preincr::execute(runtime* rt) const {
  // An int variable whose kept entry answers, without a call; near the
  // stack's end the general path checks the stack itself.
  if (variable_ && !stack::near_end()) {
    if (signed_<int>* i = variable_kept_int(*variable_, rt)) {
      i->value = signed_<int>::sum(i->value, 1);
      return;
    }
  }
  execute_general(rt);
}

void e_preincr::execute_general(runtime* rt) const {
  check_stack();
  if (const handle* target = operand_peek(*operand_, variable_, rt)) {
    // An int's own increment, without the call.
    if (class_of(**target) == int_class) {
      auto& i = static_cast<signed_<int>&>(**target);
      i.value = signed_<int>::sum(i.value, 1);
    } else {
      (*target)->operator++();
    }
    return;
  }
  handle dropped;
  operand_->evaluate(rt, dropped);
  dropped->operator++();
}

void e_predecr::execute(runtime* rt) const {
  check_stack();
  if (const handle* target = operand_->peek(rt)) {
    (*target)->operator--();
    return;
  }
  handle dropped;
  operand_->evaluate(rt, dropped);
  dropped->operator--();
}

void e_predecr::evaluate(runtime* rt, handle& result) const {
  check_stack();
  operand_->evaluate(rt, result);
  result->operator--();
}

void e_not::evaluate(runtime* rt, handle& result) const {
  check_stack();
  handle operand;
  operand_->evaluate(rt, operand);
  operand->not_(result = operand);
}

void e_minus::evaluate(runtime* rt, handle& result) const {
  check_stack();
  handle operand;
  operand_->evaluate(rt, operand);
  operand->minus(result = operand);
}

e_variable::e_variable(const std::wstring& name) : key_(table::intern(name)) {}

namespace {
constexpr std::uint32_t no_reader = 0xFFFFFFFFu;
std::atomic<std::uint32_t> readers{0};
// `kept_from_` of a node that keeps nothing for a while, and of one whose
// rest is over: no table's address, nor null.
const table::variable* const resting = reinterpret_cast<const table::variable*>(alignof(table::variable));
const table::variable* const rested = reinterpret_cast<const table::variable*>(2 * alignof(table::variable));
}  // namespace

__thread std::uint32_t variable_reader = no_reader;

const e_variable* as_variable(const expression& e) { return dynamic_cast<const e_variable*>(&e); }

// The search when no kept entry answers, its entry then kept (or a rest
// counted down). Inlined into the three `_fully` readers below, out of line
// behind the readers' kept paths, so that those take few registers.
__attribute__((always_inline)) inline const handle& e_variable::find_and_keep(runtime* rt) const {
  const table::variable* from = kept_from_.load(std::memory_order_relaxed);
  const handle& found = search(rt);
  if (from != resting) {
    keep(rt, found);
  } else {
    rest();
  }
  return found;
}

__attribute__((noinline)) void e_variable::keep(runtime* rt, const handle& found) const {
  // The first thread to keep an entry owns the node's kept entry; others
  // always search (nodes may be shared between threads).
  std::uint32_t reader = variable_reader;
  if (reader == no_reader) reader = variable_reader = readers.fetch_add(1, std::memory_order_relaxed) + 1;
  std::uint32_t owner = owner_.load(std::memory_order_relaxed);
  if (owner == 0 && owner_.compare_exchange_strong(owner, reader, std::memory_order_relaxed)) owner = reader;
  if (owner != reader) return;
  // A node read once between changes of the tables (a function's
  // parameter, read once a call) would keep its entries for nothing, and
  // its keeping marks tables whose changes then make other nodes search:
  // after four such in a row it rests, 16 to 31 searches and twice as long
  // after each keep that did not answer, up to 255. The length differs
  // from node to node, so that nodes that began together do not keep
  // together ever after.
  if (kept_from_.load(std::memory_order_relaxed) == rested) {
    // The rest is over: this entry is kept, and the next search tells
    // whether it answered.
  } else if (!used_) {
    if (idle_ < 8) ++idle_;
    if (idle_ >= 4) {
      const unsigned spread = (reinterpret_cast<std::uintptr_t>(this) >> 4) & 15u;
      const unsigned length = (16u << (idle_ - 4)) + spread;
      rest_.store(static_cast<std::uint8_t>(length < 255u ? length : 255u), std::memory_order_relaxed);
      kept_from_.store(resting, std::memory_order_relaxed);
      return;
    }
  } else {
    idle_ = 0;
  }
  // The tables from the one read from to the one holding the entry now
  // move the epoch when they change.
  for (table::variable* t = rt->variables; t; t = t->outer()) {
    t->mark_kept();
    if (t->holds(&found)) break;
  }
  used_ = false;
  kept_epoch_ = table::variable::epoch();
  kept_ = &found;
  kept_from_.store(rt->variables, std::memory_order_relaxed);
}

inline void e_variable::rest() const {
  const std::uint8_t left = rest_.load(std::memory_order_relaxed);
  if (left > 1) {
    rest_.store(left - 1, std::memory_order_relaxed);
  } else {
    kept_from_.store(rested, std::memory_order_relaxed);  // the next search keeps its entry
  }
}

__attribute__((always_inline)) inline const handle& e_variable::search(runtime* rt) const {
  // The remembered entry is the innermost declaration when no table in
  // front of it holds the name. Most of those tables are empty (block and
  // loop-turn tables) and are skipped here; the first that is not goes to
  // `find_past`. Else the search runs, checking the remembered entry when
  // it reaches its table.
  const std::uint32_t known = place_.load(std::memory_order_relaxed);
  if (known != 0) {
    table::variable* t = rt->variables;
    std::uint32_t out = known >> 16;
    while (out != 0 && t && t->empty()) {
      t = t->outer();
      --out;
    }
    if (t) {
      if (out != 0) return find_past(rt, t, out, known);
      if (handle* found = t->find_at((known & 0xFFFFu) - 1, key_)) return *found;
    }
  }
  return nlookup::find_variable(rt->variables, key_, place_);
}

__attribute__((noinline)) const handle& e_variable::find_past(runtime* rt, table::variable* t, std::uint32_t out,
                                                              std::uint32_t known) const {
  // A non-empty table in front of the remembered one (a method's parameters
  // in front of its members) is looked through: when it does not hold the
  // name, the entry further out is still the innermost declaration.
  while (out != 0 && t && (t->empty() || !t->find(key_))) {
    t = t->outer();
    --out;
  }
  if (out == 0 && t) {
    if (handle* found = t->find_at((known & 0xFFFFu) - 1, key_)) return *found;
  }
  return nlookup::find_variable(rt->variables, key_, place_);
}

// A resting node's remembered entry when it answers, found as `search`
// finds it but without a call, else null (then the search decides): the
// tables in front of it must not hold the name; a large one, searched
// through its index, is left to the search.
__attribute__((always_inline)) inline const handle* e_variable::resting_entry(runtime* rt) const {
  if (kept_from_.load(std::memory_order_relaxed) != resting) return nullptr;
  const std::uint32_t known = place_.load(std::memory_order_relaxed);
  if (known == 0) return nullptr;
  table::variable* t = rt->variables;
  for (std::uint32_t out = known >> 16; out != 0; --out) {
    if (!t) return nullptr;
    if (!t->empty()) {
      if (t->size() > table::variable::linear_limit) return nullptr;
      for (const table::variable::entry& e : *t) {
        if (e.name == key_) return nullptr;
      }
    }
    t = t->outer();
  }
  if (!t) return nullptr;
  const handle* found = t->find_at((known & 0xFFFFu) - 1, key_);
  if (found) rest();
  return found;
}

// The readers when no kept entry answers: a resting node's remembered entry
// without a call (so without saving registers), else the search and its
// keeping, out of line.
__attribute__((noinline)) void e_variable::evaluate_searched(runtime* rt, handle& result) const {
  if (const handle* found = resting_entry(rt)) {
    result = *found;
    return;
  }
  evaluate_searched_fully(rt, result);
}
__attribute__((noinline)) bool e_variable::evaluate_scalar_searched(runtime* rt, scalar& out) const {
  if (const handle* found = resting_entry(rt)) return read_scalar(**found, out);
  return evaluate_scalar_searched_fully(rt, out);
}
__attribute__((noinline)) const handle* e_variable::peek_searched(runtime* rt) const {
  if (const handle* found = resting_entry(rt)) return found;
  return peek_searched_fully(rt);
}
__attribute__((noinline)) void e_variable::evaluate_searched_fully(runtime* rt, handle& result) const {
  result = find_and_keep(rt);
}
__attribute__((noinline)) bool e_variable::evaluate_scalar_searched_fully(runtime* rt, scalar& out) const {
  return read_scalar(*find_and_keep(rt), out);
}
__attribute__((noinline)) const handle* e_variable::peek_searched_fully(runtime* rt) const {
  return &find_and_keep(rt);
}

void e_variable::evaluate(runtime* rt, handle& result) const {
  if (kept(rt)) {
    result = *kept_;
    return;
  }
  evaluate_searched(rt, result);
}
bool e_variable::evaluate_scalar(runtime* rt, scalar& out) const {
  if (kept(rt)) return read_scalar(**kept_, out);
  return evaluate_scalar_searched(rt, out);
}
const handle* e_variable::peek(runtime* rt) const {
  if (kept(rt)) return kept_;
  return peek_searched(rt);
}

void e_member::evaluate(runtime* rt, handle& result) const {
  check_stack();
  object_->evaluate(rt, result);
  result = result->member(name_);
}

}  // namespace plang
