// Values made by typeid: type names, default instances, and construction
// from arguments with its wrapped failures.
#include "plang/nspace.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <boost/make_shared.hpp>

#include "plang/exception.hpp"
#include "plang/factor/boolean.hpp"
#include "plang/factor/exception.hpp"
#include "plang/factor/nil.hpp"
#include "plang/factor/signed_.hpp"
#include "plang/factor/string_.hpp"
#include "plang/factor/typeid_anchor.hpp"
#include "plang/signal.hpp"

namespace {

namespace anchor = plang::typeid_anchor;
using plang::handle;

// The expected error texts below are built from these pieces: each layer starts with prefix, a
// number and one of the fixed messages, and the layers are joined by "\n>\t", outermost first.
const std::string prefix = "plang/nspace(";
// create_instance adds this layer. The typeid after it is always written as its decimal number.
const std::string create_failure =
    ") plang::nspace<wchar_t,class plang::process<wchar_t> >::create_instance: instance creation failure, typeid=";
// _generate adds this layer. Depending on the path, it names the typeid either by its registered
// name or by its number.
const std::string generate_failure =
    ") plang::nspace<wchar_t,class plang::process<wchar_t> >::_generate: instance generation failure, typeid=";
// This is the innermost layer: get_object found no class object for the typeid.
const std::string undefined_class =
    ") plang::nspace<wchar_t,class plang::process<wchar_t> >::get_object: reffer to undefined typeid, typeid=";

// These helpers build argument values as shared handles to concrete script values.
handle boolean(bool v) { return boost::make_shared<plang::boolean>(v); }
handle integer(int v) { return boost::make_shared<plang::signed_<int>>(v); }
handle text(const wchar_t* t) { return boost::make_shared<plang::string_<wchar_t>>(t); }

// The description of the value made, or the error's text.
std::string outcome(const std::function<handle()>& make) {
  // Catching std::exception turns both outcomes into plain strings, so each row is checked with
  // one comparison. The tests expect wrapped plang errors to arrive here as their what() text.
  try {
    return make()->describe();
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Built-in names such as "u?int" resolve to their anchors from construction on. Names registered
// later are seen from any namespace of the engine. An unknown name throws instead of returning a
// value.
TEST(nspace, find_typeid_gives_registered_names_only) {
  plang::nspace root;
  EXPECT_EQ(root.find_typeid(L"u?int"), anchor::unsigned_int);
  // generate registers the name and returns the typeid it was given.
  const std::uint32_t a = root.ids().generate(L"A");
  plang::nspace inner(&root);
  EXPECT_EQ(inner.find_typeid(L"A"), a);  // one registry for the engine
  std::string error;
  // If find_typeid returned normally, error would stay empty and the comparison below would fail.
  try {
    root.find_typeid(L"Foo");
  } catch (const plang::exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error,
            "plang/nspace(178) plang::nspace<wchar_t,class plang::process<wchar_t> >::find_typeid: undefined typeid "
            "string, sid=Foo");
}

TEST(nspace, create_instance_makes_the_default_value_of_each_class) {
  plang::nspace root;
  // Each built-in anchor, the exception classes included, has a class object whose default
  // instance reports that same typeid.
  for (std::uint32_t tid : {anchor::boolean, anchor::signed_int, anchor::unsigned_int, anchor::real_float,
                            anchor::real_double, anchor::string, anchor::nil, anchor::bad_cast, anchor::range_error}) {
    const handle v = root.create_instance(tid);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->get_typeid(), tid);
    EXPECT_NE(v.get(), root.create_instance(tid).get());  // a new value every time
  }
  // A default bad_cast has an empty origin and an empty message, so only the "(0) : " skeleton is
  // printed.
  EXPECT_EQ(root.create_instance(anchor::bad_cast)->describe(), "bad_cast((0) : )");
  // A default string converts to an empty wide string.
  EXPECT_EQ(root.create_instance(anchor::string)->operator std::wstring(), L"");
}

TEST(nspace, create_instance_of_a_typeid_without_a_class_fails) {
  plang::nspace root;
  const std::uint32_t a = root.ids().generate(L"A");  // registered, but no class object
  // The generated id and the raw number both lack a class object, so both fail with the same
  // two-layer text.
  for (std::uint32_t tid : {a, 77u}) {
    const std::string n = std::to_string(tid);
    // create_instance wraps get_object's failure. Both layers name the typeid by number, for
    // example "typeid=77" for the second case.
    EXPECT_EQ(outcome([&] { return root.create_instance(tid); }),
              prefix + "336" + create_failure + n + "\n>\t" + prefix + "237" + undefined_class + n);
  }
}

// The three construction paths and their wrappers: the no-argument path wraps
// with the typeid's number, the one-argument path with its name, and every
// path is wrapped once more with the name.
TEST(nspace, generate_constructs_by_argument_count_and_wraps_failures) {
  plang::nspace root;
  const std::uint32_t a = root.ids().generate(L"A");
  const std::string number_a = std::to_string(a);
  // Each row gives a trace name, the typeid, the arguments and either the expected describe() text
  // or the full error text.
  struct row {
    const char* name;
    std::uint32_t tid;
    plang::factor::vector args;
    std::string expected;
  };
  // Conversions are traced in the rows: the text "12abc" gives int(12), an int of -1 gives
  // unsigned 4294967295, nil gives bool(0), and (3, 7) makes a vector of three 7s. "class, none"
  // fails through four layers: by name, then by number on the no-argument path, then
  // create_instance and get_object. "class, two" skips the numbered layer. "nil, one" shows the
  // one-argument layer naming "nil" before the value's own call_constructor error.
  const row rows[] = {
      {"int, none", anchor::signed_int, {}, "int(0)"},
      {"int, one text", anchor::signed_int, {text(L"12abc")}, "int(12)"},
      {"int, two",
       anchor::signed_int,
       {integer(1), integer(2)},
       prefix + "218" + generate_failure +
           "int\n>\tplang/factor/signed_(25) plang::signed_<int>::call_constructor: v[0]=int(1), v[1]=int(2)"},
      {"u?int, one int", anchor::unsigned_int, {integer(-1)}, "unsigned int(4294967295)"},
      {"u?int, two",
       anchor::unsigned_int,
       {integer(1), integer(2)},
       prefix + "218" + generate_failure +
           "u?int\n>\tplang/factor/unsigned_(27) plang::unsigned_<unsigned int>::call_constructor: v[0]=int(1), "
           "v[1]=int(2)"},
      {"string, none", anchor::string, {}, text(L"")->describe()},
      {"string, one int", anchor::string, {integer(12)}, text(L"12")->describe()},
      {"bool, none", anchor::boolean, {}, "bool(0)"},
      {"bool, one", anchor::boolean, {boolean(true)}, "bool(1)"},
      {"bool, one nil", anchor::boolean, {plang::make_nil()}, "bool(0)"},
      {"nil, none", anchor::nil, {}, "nil()"},
      {"vector, count and fill", anchor::vector, {integer(3), integer(7)}, "vector[int(7), int(7), int(7)]"},
      {"list, none", anchor::list, {}, "list[]"},
      {"hash, none", anchor::hash, {}, "hash[]"},
      {"vector, three",
       anchor::vector,
       {integer(1), integer(2), integer(3)},
       prefix + "218" + generate_failure +
           "vector\n>\tplang/factor/vector_(28) plang::vector_::call_constructor: v[0]=int(1), v[1]=int(2), "
           "v[2]=int(3)"},
      {"list, three",
       anchor::list,
       {integer(1), integer(2), integer(3)},
       prefix + "218" + generate_failure +
           "list\n>\tplang/factor/list_(30) plang::list_::call_constructor: v[0]=int(1), v[1]=int(2), v[2]=int(3)"},
      {"class, none",
       a,
       {},
       prefix + "218" + generate_failure + "A\n>\t" + prefix + "189" + generate_failure + number_a + "\n>\t" + prefix +
           "336" + create_failure + number_a + "\n>\t" + prefix + "237" + undefined_class + number_a},
      {"nil, one",
       anchor::nil,
       {boolean(true)},
       prefix + "218" + generate_failure + "nil\n>\t" + prefix + "201" + generate_failure +
           "nil\n>\tplang/factor/nil(14) plang::nil::call_constructor: bool(1)"},
      {"bool, two",
       anchor::boolean,
       {boolean(true), boolean(false)},
       prefix + "218" + generate_failure +
           "bool\n>\tplang/factor/boolean(22) plang::boolean::call_constructor: v[0]=bool(1), v[1]=bool(0)"},
      {"class, two",
       a,
       {boolean(true), boolean(false)},
       prefix + "218" + generate_failure + "A\n>\t" + prefix + "336" + create_failure + number_a + "\n>\t" + prefix +
           "237" + undefined_class + number_a},
  };
  for (const row& r : rows) {
    // When a row fails, the trace names it in the output.
    SCOPED_TRACE(r.name);
    EXPECT_EQ(outcome([&] { return root._generate(r.tid, r.args); }), r.expected);
  }
}

// A script exception raised while converting an argument must reach the caller as sig_throw, with
// no plang::exception around it.
TEST(nspace, generate_lets_script_exceptions_through_unwrapped) {
  plang::nspace root;
  // A bad_cast value has no bool conversion: it raises a script exception.
  const handle not_a_bool = boost::make_shared<plang::exception_<plang::bad_cast_>>("f", "g", 1);
  try {
    root._generate(anchor::boolean, {not_a_bool});
    // This is reached only if _generate returned normally.
    FAIL() << "constructed";
  } catch (const plang::sig_throw& s) {
    // The thrown value is a bad_cast instance, identified by its typeid.
    EXPECT_EQ(s.value->get_typeid(), anchor::bad_cast);
  }
}

}  // namespace
