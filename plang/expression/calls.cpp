// Evaluation of the call nodes.
#include "plang/expression/calls.hpp"

#include "plang/expression/operators.hpp"
#include "plang/factor/pool.hpp"
#include "plang/factor/boolean.hpp"
#include "plang/factor/hash_.hpp"
#include "plang/factor/list_.hpp"
#include "plang/factor/nesting.hpp"
#include "plang/factor/real.hpp"
#include "plang/factor/signed_.hpp"
#include "plang/factor/stored.hpp"
#include "plang/factor/string_.hpp"
#include "plang/factor/unsigned_.hpp"
#include "plang/factor/vector_.hpp"
#include "plang/method.hpp"
#include "plang/nspace.hpp"
#include "plang/release.hpp"

namespace plang {
namespace {

// Only an e_variable node answers true; this decides both the builtin choice and which arguments
// may be read in place.
bool is_variable(const expression_handle& e) { return dynamic_cast<const e_variable*>(e.get()) != nullptr; }

// Evaluating a literal makes its value and runs nothing else.
bool is_literal(const expression_handle& e) {
  // Only constants of these six value types count; any other node, a constant of another type
  // among them, is treated as able to run code.
  const expression* p = e.get();
  return dynamic_cast<const e_constant<boolean, bool>*>(p) || dynamic_cast<const e_constant<signed_<int>, int>*>(p) ||
         dynamic_cast<const e_constant<unsigned_<unsigned int>, unsigned int>*>(p) ||
         dynamic_cast<const e_constant<real<float>, float>*>(p) ||
         dynamic_cast<const e_constant<real<double>, double>*>(p) ||
         dynamic_cast<const e_constant<string_<wchar_t>, std::wstring>*>(p);
}

}  // namespace

// A builtin is picked only when the receiver is a variable and the name and argument count match
// one of five methods; otherwise the constructor returns before setting builtin_, and every call
// takes the general method path.
e_method::e_method(expression_handle object, std::wstring name, expression_list arguments)
    : object_(std::move(object)), name_(std::move(name)), arguments_(std::move(arguments)) {
  if (!is_variable(object_)) return;
  const std::size_t n = arguments_.size();
  if (n == 1 && name_ == L"at") {
    builtin_ = builtin::at;
  } else if (n == 1 && name_ == L"exist") {
    builtin_ = builtin::exist;
  } else if (n == 1 && name_ == L"push_back") {
    builtin_ = builtin::push_back;
  } else if (n == 1 && name_ == L"push_front") {
    builtin_ = builtin::push_front;
  } else if (n == 2 && name_ == L"insert") {
    builtin_ = builtin::insert;
  } else {
    return;
  }
  // Scans right to left. Argument i is borrowed (bit i of borrowed_, read by peek instead of
  // evaluated into a copy) only if it is a variable and each later argument is a variable or a
  // literal, so nothing evaluated after it can change it before the call reads it. In insert(k,
  // f()) k is not borrowed, since f() runs after k.
  bool calm_after = true;  // every node after this one is a variable or a literal
  for (std::size_t i = n; i-- > 0;) {
    const bool variable = is_variable(arguments_[i]);
    if (calm_after && variable) borrowed_ |= 1u << i;
    calm_after = calm_after && (variable || is_literal(arguments_[i]));
  }
  // The scalar read path serves only at and exist whose key the tree can evaluate as an int or
  // bool.
  reads_scalar_ = (builtin_ == builtin::at || builtin_ == builtin::exist) && arguments_[0]->scalar_capable();
  inserts_scalars_ = builtin_ == builtin::insert && arguments_[0]->scalar_capable() && arguments_[1]->scalar_capable();
}

e_method::~e_method() { release::each(object_); }

void e_method::evaluate(runtime* rt, handle& result) const { call(rt, &result); }
void e_method::execute(runtime* rt) const { call(rt, nullptr); }

void e_method::call(runtime* rt, handle* result) const {
  if (builtin_ == builtin::none) {
    const factor::vector args = evaluate_arguments(arguments_, rt);
    handle object;
    object_->evaluate(rt, object);
    call_method(std::move(object), args, result);
    return;
  }
  // The arguments left to right, then the receiver, as evaluate_arguments
  // and the receiver's evaluation would run them; variables in place.
  check_stack();
  // insert_scalars answers false when a key or value is not a scalar; the general steps below then
  // evaluate both again, which the evaluate_scalar contract allows since a false answer has run
  // nothing a script could notice.
  if (inserts_scalars_ && insert_scalars(rt, result)) return;
  const std::size_t n = arguments_.size();
  // Builtins take one or two arguments, so two slots hold every argument; owned keeps the
  // temporaries, args points at each value wherever it lives.
  handle owned[2];
  const handle* args[2];
  for (std::size_t i = 0; i < n; ++i) {
    if (borrowed_ >> i & 1u) {
      args[i] = arguments_[i]->peek(rt);
    } else {
      arguments_[i]->evaluate(rt, owned[i]);
      args[i] = &owned[i];
    }
  }
  const handle& object = *object_->peek(rt);
  // When run_builtin declines (a non-scalar argument or a receiver type without that builtin), the
  // values already evaluated are packed for the ordinary method: temporaries moved, borrowed
  // handles copied, so no argument runs twice.
  if (run_builtin(object, args, owned, result)) return;
  factor::vector list(n);
  for (std::size_t i = 0; i < n; ++i) list[i] = args[i] == &owned[i] ? std::move(owned[i]) : *args[i];
  call_method(object, list, result);
}

namespace {

// The bits of an int or bool as a map keeps them (a u?int conversion's).
std::uint32_t scalar_bits(const scalar& s) {
  // An int keeps its two's-complement bits and a bool becomes 1 or 0: -1 gives 0xFFFFFFFF, true
  // gives 1.
  return s.type == typeid_anchor::signed_int ? static_cast<std::uint32_t>(s.i) : s.b ? 1u : 0u;
}

}  // namespace

bool e_method::insert_scalars(runtime* rt, handle* result) const {
  // The arguments left to right, then the receiver, as the general path.
  scalar key, value;
  if (!arguments_[0]->evaluate_scalar(rt, key) || !arguments_[1]->evaluate_scalar(rt, value)) return false;
  const handle& object = *object_->peek(rt);
  // Any receiver other than a hash gets the ordinary call, with the two values already evaluated
  // turned into value objects.
  if (object->get_typeid() != typeid_anchor::hash) {
    // Another receiver takes the call record with the values evaluated.
    factor::vector list{make_scalar(key), make_scalar(value)};
    call_method(object, list, result);
    return true;
  }
  // A hash stores the key as a probe and the value as a small value of type and bits, so no value
  // object is made for either.
  const bool added = static_cast<hash_&>(*object).insert(hash_::map::probe(key.type, scalar_bits(key)),
                                                         hash_::map::small_value{value.type, scalar_bits(value)});
  if (result) *result = pool::make<boolean>(added);
  return true;
}

// Declines before changing anything if any argument's type fails is_plain_scalar, so the general
// path still sees every receiver untouched.
bool e_method::run_builtin(const handle& object, const handle* const* args, handle* owned, handle* result) const {
  const std::size_t n = arguments_.size();
  for (std::size_t i = 0; i < n; ++i)
    if (!is_plain_scalar((*args[i])->get_typeid())) return false;
  // What a container stores for argument i: a temporary only this call
  // holds as it is, anything else cloned (stored_form).
  const auto stored = [&](std::size_t i) -> handle {
    // A temporary that only this call holds moves into the container; a borrowed variable or a
    // shared temporary is cloned, so the stored value is never the caller's handle.
    if (args[i] == &owned[i] && owned[i].use_count() == 1) return std::move(owned[i]);
    return (*args[i])->clone();
  };
  factor& receiver = *object;
  const std::uint32_t type = receiver.get_typeid();
  switch (builtin_) {
    case builtin::at: {
      const handle* found;
      if (type == typeid_anchor::vector) {
        found = &static_cast<const vector_&>(receiver).at((*args[0])->operator unsigned int());
      } else if (type == typeid_anchor::hash) {
        found = &static_cast<hash_&>(receiver).at(*args[0]);
      } else {
        return false;
      }
      if (result) *result = *found;
      return true;
    }
    case builtin::exist: {
      if (type != typeid_anchor::hash) return false;
      const bool found = static_cast<const hash_&>(receiver).exist(*args[0]);
      if (result) *result = pool::make<boolean>(found);
      return true;
    }
    case builtin::push_back:
    case builtin::push_front: {
      const handle* added;
      // push_front has no vector form here, so a vector receiver falls through to the ordinary
      // method call.
      if (type == typeid_anchor::vector && builtin_ == builtin::push_back) {
        const copy_nesting level;
        added = &static_cast<vector_&>(receiver).push_back(stored(0));
      } else if (type == typeid_anchor::list) {
        const copy_nesting level;
        auto& list = static_cast<list_&>(receiver);
        added = &(builtin_ == builtin::push_back ? list.push_back(stored(0)) : list.push_front(stored(0)));
      } else {
        return false;
      }
      if (result) *result = *added;
      return true;
    }
    case builtin::insert: {
      if (type != typeid_anchor::hash) return false;
      bool added;
      {
        const copy_nesting level;
        handle key = stored(0);
        handle value = stored(1);
        added = static_cast<hash_&>(receiver).insert(std::move(key), std::move(value));
      }
      if (result) *result = pool::make<boolean>(added);
      return true;
    }
    default:
      return false;
  }
}

// Answers false before evaluating anything unless the constructor marked the call as an at or
// exist with a scalar-capable key.
bool e_method::evaluate_scalar(runtime* rt, scalar& out) const {
  if (!reads_scalar_) return false;
  check_stack();
  scalar key;
  if (!arguments_[0]->evaluate_scalar(rt, key)) return false;
  const factor& receiver = **object_->peek(rt);
  // The argument's bits, as its conversion to u?int gives them.
  const std::uint32_t bits = scalar_bits(key);
  const handle* found;
  switch (receiver.get_typeid()) {
    case typeid_anchor::vector:
      // exist on a vector is not served here; false lets the general path handle it.
      if (builtin_ != builtin::at) return false;
      found = &static_cast<const vector_&>(receiver).at(bits);
      break;
    case typeid_anchor::hash: {
      const hash_& map = static_cast<const hash_&>(receiver);
      const hash_::map::probe probe(key.type, bits);
      if (builtin_ == builtin::exist) {
        out.type = typeid_anchor::boolean;
        out.b = map.exist(probe);
        return true;
      }
      // An entry with a value object is read through it; otherwise its small value is read
      // straight from its type and bits.
      const hash_::map::entry& e = map.entry_at(probe);
      if (e.value) return read_scalar(*e.value, out);
      // A small value, read as it is kept.
      switch (e.small.type) {
        case typeid_anchor::signed_int:
          out.type = typeid_anchor::signed_int;
          // The bits round-trip through uint32: a stored 0xFFFFFFFF reads back as -1.
          out.i = static_cast<int>(static_cast<std::uint32_t>(e.small.bits));
          return true;
        case typeid_anchor::boolean:
          out.type = typeid_anchor::boolean;
          out.b = e.small.bits != 0;
          return true;
        default:
          return false;
      }
    }
    default:
      return false;
  }
  return read_scalar(**found, out);
}

// The request carries the arguments, the method name and this node's call site; the method's
// answer is kept only when a result is wanted.
void e_method::call_method(handle object, const factor::vector& args, handle* result) const {
  method_request<wchar_t> request(args, name_);
  request.site = &site_;
  if (result) {
    *result = object->method(request);
  } else {
    object->method(request);
  }
}

void e_cast::evaluate(runtime* rt, handle& result) const {
  result = rt->space->_generate(type_, evaluate_arguments(arguments_, rt));
}

// The last overload found is reused only while the namespace's own function table is the same
// object, the global generation is unchanged and the arguments still match its signature; a fresh
// lookup is cached, and a name with no own overload goes to call_function without caching.
void e_function::evaluate(runtime* rt, handle& result) const {
  const factor::vector args = evaluate_arguments(arguments_, rt);
  nspace* space = rt->space;
  const table::function& own = space->functions();
  const std::uint32_t generation = table::function::generation();
  const resolution* last = last_.get();
  if (last && last->table == &own && last->generation == generation &&
      table::signature_matches(last->found->types, args)) {
    space->call_own_function(result, last->found->def, name_, args);
    return;
  }
  if (const table::function::overload* found = own.find_overload(args, name_, name_hash_)) {
    last_.keep(resolution{&own, generation, found});
    space->call_own_function(result, found->def, name_, args);
    return;
  }
  space->call_function(result, name_, name_hash_, args);
}

void e_native::evaluate(runtime* rt, handle& result) const {
  factor::vector args = evaluate_arguments(arguments_, rt);
  nspace::call_native(result, rt->space, name_, args);
}

}  // namespace plang
