// Activation of definitions and the texts of parameter lists.
#include "plang/table/definition.hpp"

#include <boost/make_shared.hpp>

#include "lib/string.hpp"
#include "plang/convert.hpp"
#include "plang/factor/boolean.hpp"
#include "plang/factor/real.hpp"
#include "plang/factor/signed_.hpp"
#include "plang/factor/unsigned_.hpp"
#include "plang/scope.hpp"

namespace plang::table {

// Reference flags are dropped, so (int& a) and (int a) give the same signature.
signature parameter_signature(const parameter_list& parameters) {
  signature sig;
  sig.reserve(parameters.size());
  for (const parameter& p : parameters) sig.push_back(p.type);
  return sig;
}

std::vector<definition::binding> bindings_of(const parameter_list& parameters) {
  std::vector<definition::binding> bindings;
  bindings.reserve(parameters.size());
  for (const parameter& p : parameters) {
    bool repeated = false;
    // Quadratic scan, fine for short lists; for (int a, int a) the second binding gets
    // repeated=true, which routes it to declare rather than append.
    for (const definition::binding& b : bindings) repeated = repeated || b.name == p.name;
    // The name is interned once here, so a call reuses the key instead of interning per call.
    bindings.push_back({p.reference, p.name, repeated, intern(p.name)});
  }
  return bindings;
}

boost::shared_ptr<scope> activate(const definition& def, const factor::vector& args, runtime* rt) {
  auto activation = boost::make_shared<scope>(rt->variables, def.body);
  bind_parameters(def, args, *activation);
  return activation;
}

// Inlined into `bind`, its only caller: a call that takes over a temporary
// pays no call for it.
__attribute__((always_inline)) inline void taken_arguments::keep(factor& value, std::uint32_t type) {
  // Records where the value lives and its raw contents. Callers pass only types that scalar_type
  // accepts, so the default branch is real_double.
  saved s;
  s.value = &value;
  s.type = type;
  switch (s.type) {
    case typeid_anchor::signed_int:
      s.i = static_cast<signed_<int>&>(value).value;
      break;
    case typeid_anchor::unsigned_int:
      s.u = static_cast<unsigned_<unsigned int>&>(value).value;
      break;
    case typeid_anchor::boolean:
      s.b = static_cast<boolean&>(value).value;
      break;
    case typeid_anchor::real_float:
      s.f = static_cast<real<float>&>(value).value;
      break;
    default:
      s.d = static_cast<real<double>&>(value).value;
      break;
  }
  saved_.push_back(s);
}

namespace {

// The built-in scalar types, whose clone is a plain copy of the value.
bool scalar_type(std::uint32_t type) {
  // Text and class types are excluded: their clone is not a plain value copy.
  switch (type) {
    case typeid_anchor::signed_int:
    case typeid_anchor::unsigned_int:
    case typeid_anchor::boolean:
    case typeid_anchor::real_float:
    case typeid_anchor::real_double:
      return true;
    default:
      return false;
  }
}

// Binds parameters [first, end); `fresh` when the table held nothing but
// parameters [0, first), all added by `append`, and stays small.
void bind(std::size_t first, const definition& def, const factor::vector& args, variable& vars, bool fresh,
          taken_arguments* taken) {
  // A definition is found only by arguments of its own signature, so the
  // counts agree; the bounds-checked index guards the invariant.
  for (std::size_t i = first; i < def.parameters.size(); ++i) {
    const definition::binding& p = def.parameters[i];
    const handle& arg = args[i];
    handle value;
    std::uint32_t type;
    // A reference parameter shares the caller's object, with no clone.
    if (p.reference) {
      value = arg;
    } else if (taken && arg.use_count() == 1 && scalar_type(type = typeid_of(*arg))) {
      taken->keep(*arg, type);
      value = arg;
    } else {
      value = arg->clone();
    }
    // A binding made by hand rather than by bindings_of has no key yet.
    const name_key key = p.key ? p.key : intern(p.name);
    // Append skips the search for an existing name; declare searches, which is how a repeated name
    // raises its error.
    if (fresh && !p.repeated) {
      vars.append(key, std::move(value));
    } else {
      vars.declare(key, std::move(value));
    }
  }
}

void bind(const definition& def, const factor::vector& args, scope& activation, taken_arguments* taken) {
  variable& vars = activation.variables();
  // Fresh only when the table is empty and the count is within variable::linear_limit; otherwise
  // every parameter goes through declare.
  bind(0, def, args, vars, vars.empty() && def.parameters.size() <= variable::linear_limit, taken);
}

}  // namespace

handle parameter_value(const handle& arg, taken_arguments& taken) {
  std::uint32_t type;
  if (arg.use_count() == 1 && scalar_type(type = typeid_of(*arg))) {
    taken.keep(*arg, type);
    return arg;
  }
  return arg->clone();
}

void bind_parameters(const definition& def, const factor::vector& args, scope& activation) {
  // A null taken means every by-value argument is cloned.
  bind(def, args, activation, nullptr);
}

void bind_parameters(const definition& def, const factor::vector& args, scope& activation, taken_arguments& taken) {
  bind(def, args, activation, &taken);
}

void bind_parameters_from(std::size_t first, const definition& def, const factor::vector& args, scope& activation,
                          taken_arguments& taken) {
  // The table already holds the caller's appended parameters, so freshness rests on the count
  // alone.
  bind(first, def, args, activation.variables(), def.parameters.size() <= variable::linear_limit, &taken);
}

void taken_arguments::restore() const {
  // Writes each recorded raw value back through the saved pointer, undoing the callee's in-place
  // changes.
  for (const saved& s : saved_) {
    switch (s.type) {
      case typeid_anchor::signed_int:
        static_cast<signed_<int>&>(*s.value).value = s.i;
        break;
      case typeid_anchor::unsigned_int:
        static_cast<unsigned_<unsigned int>&>(*s.value).value = s.u;
        break;
      case typeid_anchor::boolean:
        static_cast<boolean&>(*s.value).value = s.b;
        break;
      case typeid_anchor::real_float:
        static_cast<real<float>&>(*s.value).value = s.f;
        break;
      default:
        static_cast<real<double>&>(*s.value).value = s.d;
        break;
    }
  }
}

// Types 5 and 7 named a and b give "arguments(type(5) a, type(7) b)"; an empty list gives
// "arguments()".
std::string describe_parameters(const parameter_list& parameters) {
  std::string text = "arguments(";
  std::string number;
  std::string name;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i) text += ", ";
    // number and name are reused buffers, refilled on each iteration.
    to_string_into<unsigned int>(parameters[i].type, number);
    lib::string::convert_into<std::string, std::wstring>(parameters[i].name, name);
    text += "type(";
    text += number;
    text += ") ";
    text += name;
  }
  text += ')';
  return text;
}

}  // namespace plang::table
