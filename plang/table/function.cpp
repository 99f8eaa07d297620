// The function table and the script function call.
#include "plang/table/function.hpp"

#include <functional>
#include <stdexcept>

#include "lib/string.hpp"
#include "plang/convert.hpp"
#include "plang/exception.hpp"
#include "plang/factor/nil.hpp"
#include "plang/factor/signed_.hpp"
#include "plang/factor/stored.hpp"
#include "plang/nspace.hpp"
#include "plang/scope.hpp"
#include "plang/signal.hpp"

namespace plang::table {
namespace {
constexpr char source[] = "plang/table/function";
constexpr char class_text[] =
    "plang::table::function<wchar_t,class plang::control<wchar_t,class plang::runtime<wchar_t,class "
    "plang::nspace<wchar_t,class plang::process<wchar_t> > > > >::";

// `bind_parameters` for the usual call: by-value parameters of distinct
// interned names, at most two, into the fresh table, which has room for
// them in place. An argument that is a temporary int is taken over here;
// any other value goes through `parameter_value`; the first parameter of
// another kind hands the rest to `bind_parameters_from`. Out of `run`, so
// that its locals take no stack in the frames of a deep recursion.
__attribute__((noinline)) void bind_call(const definition& def, const factor::vector& args, scope& activation,
                                         taken_arguments& taken) {
  variable& vars = activation.variables();
  const std::size_t n = def.parameters.size();
  if (n > 2 || n != args.size() || !vars.empty()) {
    bind_parameters(def, args, activation, taken);
    return;
  }
  const definition::binding* p = def.parameters.data();
  auto arg = args.begin();
  for (std::size_t i = 0; i < n; ++i, ++p, ++arg) {
    if (p->reference || p->repeated || !p->key) {
      bind_parameters_from(i, def, args, activation, taken);
      return;
    }
    factor& value = **arg;
    if (arg->use_count() == 1 && class_of(value) == int_class) {
      taken.keep_int(value, static_cast<signed_<int>&>(value).value);
      vars.append(p->key, *arg);
    } else {
      vars.append(p->key, parameter_value(*arg, taken));
    }
  }
}

}  // namespace

std::atomic<std::uint32_t> function::generation_{0};

function::function() { next_generation(); }
function::~function() { next_generation(); }

void function::define(const parameter_list& parameters, std::uint32_t return_type, function& table,
                      const std::wstring& name, const boost::shared_ptr<control>& body) {
  next_generation();
  overloads& entries = table.definitions_[name];
  signature types = parameter_signature(parameters);
  for (const overload& o : entries) {
    if (same_signature(o.types, types)) {
      std::string number;
      to_string_into<unsigned int>(return_type, number);
      throw exception(source, "overwrite function, typeid=", (std::string(class_text) + "define").c_str(), 31)
          .append_detail(number + " id=")
          .append_detail(name)
          .append_detail(" " + describe_parameters(parameters));
    }
  }
  entries.push_back(overload{std::move(types), definition{body, bindings_of(parameters), return_type}});
}

namespace {
// The table's own hash of a name is lib::hash_text, so a lookup may hand in
// the hash it computed earlier.
struct known_hash {
  std::uint32_t value;
  std::size_t operator()(const std::wstring&) const { return value; }
};
}  // namespace

const definition* function::find(const factor::vector& args, const std::wstring& name) const {
  if (definitions_.empty()) return nullptr;
  return find(args, name, lib::hash_text(name));
}

const definition* function::find(const factor::vector& args, const std::wstring& name, std::uint32_t name_hash) const {
  const overload* o = find_overload(args, name, name_hash);
  return o ? &o->def : nullptr;
}

const function::overload* function::find_overload(const factor::vector& args, const std::wstring& name,
                                                  std::uint32_t name_hash) const {
  if (definitions_.empty()) return nullptr;
  auto it = definitions_.find(name, known_hash{name_hash}, std::equal_to<std::wstring>());
  if (it == definitions_.end()) return nullptr;
  for (const overload& o : it->second) {
    if (signature_matches(o.types, args)) return &o;
  }
  return nullptr;
}

void function::call(const function& table, const factor::vector& args, handle& result, const std::wstring& name,
                    runtime* rt) {
  const definition* def = table.find(args, name);
  if (!def) throw std::out_of_range("Unable to find key in unordered_map.");
  run(*def, args, result, rt);
}

void function::run(const definition& def, const factor::vector& args, handle& result, runtime* rt) {
  // The definition outlives its call (the return type is read after it).
  scope activation(rt->variables, def.body, scope::borrowed());
  taken_arguments taken;
  bind_call(def, args, activation, taken);
  bool has_return = false;
  handle returned;
  try {
    for (;;) {
      const scope::outcome step = activation.advance_call(rt, returned);
      if (step == scope::outcome::more) continue;
      if (step == scope::outcome::returned) {
        // A return stepped inside a nested statement left its value in the
        // flow record; one at the body's front is in `returned` already.
        flow& f = flow::current();
        if (f.returning) returned = f.take_return();
        has_return = true;
      }
      break;
    }
  } catch (const sig_return& r) {
    returned = r.value;
    has_return = true;
  } catch (const call_depth_error&) {
    throw;
  } catch (const std::exception& e) {
    // The caller's error text describes the arguments as they were given.
    taken.restore();
    throw exception(source, "catch exception", (std::string(class_text) + "call").c_str(), 50).chain_cause(e);
  }
  if (!has_return) {
    result = make_nil();
    return;
  }
  // A returned temporary of exactly the declared scalar or text type that
  // nothing else holds is handed over: its copy would be the same value,
  // and no script could reach the original.
  // A value of that type held elsewhere too (a variable) is cloned, as its
  // conversion would copy it.
  if (is_plain_scalar(def.return_type) && typeid_of(*returned) == def.return_type) {
    if (returned.use_count() == 1) {
      result = std::move(returned);
    } else {
      result = returned->clone();
    }
    return;
  }
  factor::vector value(1);
  value[0] = std::move(returned);
  try {
    result = rt->space->_generate(def.return_type, value);
  } catch (...) {
    taken.restore();
    throw;
  }
}

}  // namespace plang::table
