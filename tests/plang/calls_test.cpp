// Expressions and calls: evaluation order, script function resolution and
// its errors, inline expansion, host functions and the call depth bound.
#include "plang/expression/calls.hpp"

#include <gtest/gtest.h>

#include <string>

#include <boost/make_shared.hpp>

#include "plang/expression/declare.hpp"
#include "plang/expression/operators.hpp"
#include "plang/expression/statements.hpp"
#include "plang/factor/boolean.hpp"
#include "plang/factor/nil.hpp"
#include "plang/factor/signed_.hpp"
#include "plang/factor/string_.hpp"
#include "plang/factor/unsigned_.hpp"
#include "plang/nlookup.hpp"
#include "plang/nspace.hpp"
#include "plang/scope.hpp"
#include "plang/signal.hpp"
#include "script_nodes.hpp"

namespace {

namespace anchor = plang::typeid_anchor;
using plang::control_handle;
using plang::expression_handle;
using plang::expression_list;
using plang::handle;
using plang::test::make_action;
using plang::test::make_traced;
using plang::test::trace;

// The tail that follows the "plang/nspace(NNN" prefix of a failed call to f with no arguments;
// tests prepend the line number, 160 or 158, to build each full message line. With arguments, the
// message lists them as v[0]=..., as the last check of the body-error test shows.
const std::string call_function =
    ") plang::nspace<wchar_t,class plang::process<wchar_t> >::call_function: function id resolution failure, id=f, "
    "v=0";
// The cause line from a failed table lookup. It appears after "\n>\t" in the inline-expansion and
// host-function errors.
const std::string missing_key = "Unable to find key in unordered_map.";

// Each call builds a new constant node, so two uses of num(1) are separate expressions.
expression_handle num(int v) { return boost::make_shared<plang::e_constant<plang::signed_<int>, int>>(v); }
expression_handle flag(bool v) { return boost::make_shared<plang::e_constant<plang::boolean, bool>>(v); }
expression_handle text(const wchar_t* t) {
  return boost::make_shared<plang::e_constant<plang::string_<wchar_t>, std::wstring>>(t);
}
// A name looked up when evaluated; the variable does not need to exist when the node is built.
expression_handle var(const wchar_t* name) { return boost::make_shared<plang::e_variable>(name); }
// A script function call by name; overloads are told apart by the arguments, which default to
// none.
expression_handle call(const wchar_t* name, expression_list args = {}) {
  return boost::make_shared<plang::e_function>(name, std::move(args));
}
// A return statement whose value is the given expression; it ends the enclosing call, or reaches a
// bare stepper as plang::sig_return.
control_handle returns(expression_handle e) { return boost::make_shared<plang::c_return>(std::move(e)); }
control_handle block(plang::control_list s) { return boost::make_shared<plang::c_compound>(std::move(s)); }
// A value handle, not an expression, for declaring variables directly in a variable table.
handle integer(int v) { return boost::make_shared<plang::signed_<int>>(v); }

// Each test gets a fresh root namespace with empty tables and an empty trace log.
struct calls : ::testing::Test {
  // Evaluates once with a runtime whose variables are the namespace's own. The result stays an
  // empty handle if evaluate does not set it.
  handle eval(const expression_handle& e, plang::nspace& space) {
    plang::runtime rt{&space.variables(), &space};
    handle result;
    e->evaluate(&rt, result);
    return result;
  }
  handle eval(const expression_handle& e) { return eval(e, root); }
  // Gives what() of the first std::exception thrown, or "no error". Tests compare whole messages,
  // so nested causes appear as lines joined by "\n>\t".
  std::string error_of(const expression_handle& e, plang::nspace& space) {
    try {
      eval(e, space);
    } catch (const std::exception& x) {
      return x.what();
    }
    return "no error";
  }
  std::string error_of(const expression_handle& e) { return error_of(e, root); }

  plang::nspace root;
  trace log;
};

// make_traced appends its tag to log when its operand is evaluated. The final trace therefore
// records the order across all the expressions below.
TEST_F(calls, operands_are_evaluated_in_their_fixed_order) {
  root.variables().declare(L"x", integer(1));
  // (a + b): left first; both sides of && and || always run
  eval(boost::make_shared<plang::e_add>(make_traced(log, "left", num(1)), make_traced(log, "right", num(2))));
  // false && true still yields bool(0), even though both sides are evaluated.
  EXPECT_EQ(eval(boost::make_shared<plang::e_and>(make_traced(log, "and-l", flag(false)),
                                                  make_traced(log, "and-r", flag(true))))
                ->describe(),
            "bool(0)");
  eval(boost::make_shared<plang::e_or>(make_traced(log, "or-l", flag(true)), make_traced(log, "or-r", flag(false))));
  // x = 5: the right side first, and the variable's own value changes
  const handle x = eval(var(L"x"));
  eval(boost::make_shared<plang::e_assign>(make_traced(log, "lhs", var(L"x")), make_traced(log, "rhs", num(5))));
  EXPECT_EQ(x->operator int(), 5);
  // a method call: arguments before the object
  error_of(boost::make_shared<plang::e_method>(make_traced(log, "object", var(L"x")), L"nosuch",
                                               expression_list{make_traced(log, "arg", num(1))}));
  // The expected order shows the assignment's right side before its left, and the method's
  // argument before its object. The method call fails on the unknown name, but only after both
  // have run.
  EXPECT_EQ(log, (trace{"left", "right", "and-l", "and-r", "or-l", "or-r", "rhs", "lhs", "arg", "object"}));
}

TEST_F(calls, prefix_operators_change_the_variable_and_literals_are_fresh) {
  root.variables().declare(L"x", integer(1));
  // Preincrement changes x in place from 1 to 2.
  eval(boost::make_shared<plang::e_preincr>(var(L"x")));
  // Unary minus gives -2 without changing x, as the next check shows.
  EXPECT_EQ(eval(boost::make_shared<plang::e_minus>(var(L"x")))->operator int(), -2);
  EXPECT_EQ(eval(var(L"x"))->operator int(), 2);
  const expression_handle literal = num(7);
  // Preincrementing a literal node does not change it: each evaluation yields a fresh 7.
  eval(boost::make_shared<plang::e_preincr>(literal));
  EXPECT_EQ(eval(literal)->operator int(), 7);
  // Add-assign writes back into x: 2 + 3 = 5.
  eval(boost::make_shared<plang::e_add_assign>(var(L"x"), num(3)));
  EXPECT_EQ(eval(var(L"x"))->operator int(), 5);
}

TEST_F(calls, a_call_that_no_namespace_completes) {
  EXPECT_EQ(error_of(call(L"f")), "plang/nspace(160" + call_function);
  plang::nspace inner(&root);
  // From an inner namespace, the line-158 failure comes first, followed by the root's line-160
  // failure as its cause.
  EXPECT_EQ(error_of(call(L"f"), inner), "plang/nspace(158" + call_function + "\n>\tplang/nspace(160" + call_function);
}

TEST_F(calls, results_are_nil_or_converted_to_the_declared_type) {
  // Two overloads of f: one with no parameters and one taking a string. Their declared return
  // types differ.
  plang::table::function::define({}, anchor::string, root.functions(), L"f", block({}));
  plang::table::function::define({{false, anchor::string, L"s"}}, anchor::signed_int, root.functions(), L"f",
                                 returns(var(L"s")));
  // An empty body yields nil() even though its declared type is string.
  EXPECT_EQ(eval(call(L"f"))->describe(), "nil()");
  // The string "12" returned through s is converted to the declared signed int, giving 12.
  const handle r = eval(call(L"f", {text(L"12")}));
  EXPECT_EQ(r->get_typeid(), anchor::signed_int);
  EXPECT_EQ(r->operator int(), 12);
}

// A return travels out through every statement that encloses it, whichever
// steps them, and nothing after it runs.
TEST_F(calls, a_return_ends_the_call_from_inside_loops_tries_blocks_and_inlines) {
  const auto single = [](expression_handle e) { return boost::make_shared<plang::c_single>(std::move(e)); };
  const auto forever = [](control_handle body) { return boost::make_shared<plang::c_while>(num(1), std::move(body)); };
  // Each after() statement is traced, so any one that runs shows up in log; the empty log checked
  // later proves nothing after a return ran.
  const auto after = [&](const char* what) { return single(make_traced(log, what, num(0))); };
  // A handler with no parameters, catching whatever the try throws.
  plang::table::except catch_all;
  catch_all.define({}, after("handler"));
  // int f(int n) { while (1) { try { if (n) { { return n + 1; } } } catch { } } }
  plang::table::function::define(
      {{false, anchor::signed_int, L"n"}}, anchor::signed_int, root.functions(), L"f",
      block(
          {forever(block({boost::make_shared<plang::c_except>(
                              block({boost::make_shared<plang::c_if>(
                                  var(L"n"), block({block({returns(boost::make_shared<plang::e_add>(var(L"n"), num(1))),
                                                           after("after return")})}))}),
                              catch_all),
                          after("loop")})),
           after("function")}));
  // The return inside the nested blocks, the try and the endless loop gives 4 + 1 = 5.
  EXPECT_EQ(eval(call(L"f", {num(4)}))->operator int(), 5);
  // An inline body returns from the function that expands it; a test block
  // (stepping its own scope) and a constructor body in between.
  plang::table::inline_::define({}, root.inlines(), L"r", block({returns(num(7)), after("inline")}));
  // g's endless loop steps a test block, which holds a constructor whose body expands the inline
  // r.
  plang::table::function::define(
      {}, anchor::signed_int, root.functions(), L"g",
      block({forever(plang::test::make_block(
                 {boost::make_shared<plang::c_constructor>(
                      expression_list{}, block({boost::make_shared<plang::c_inline>(L"r", expression_list{})})),
                  after("block")})),
             after("function")}));
  EXPECT_EQ(eval(call(L"g"))->operator int(), 7);
  // f(1) = 2 plus g() = 7 gives 9, with both calls inside one expression.
  EXPECT_EQ(eval(boost::make_shared<plang::e_add>(call(L"f", {num(1)}), call(L"g")))->operator int(), 9);
  EXPECT_TRUE(log.empty());
  // Outside every call the return is thrown to the stepper.
  plang::scope top(&root.variables(), block({forever(block({returns(num(3))}))}));
  plang::runtime rt{&root.variables(), &root};
  std::string returned;
  try {
    // The loop would step while step returns true; the thrown return ends it instead.
    while (top.step(&rt)) {
    }
  } catch (const plang::sig_return& r) {
    returned = r.value->describe();
  }
  EXPECT_EQ(returned, "int(3)");
}

// Every call starts its blocks, ifs, loops and tries afresh, whether the
// earlier call finished them or left them by a return.
TEST_F(calls, each_call_starts_its_statements_afresh) {
  const auto single = [](expression_handle e) { return boost::make_shared<plang::c_single>(std::move(e)); };
  const auto declare = [](const wchar_t* name, expression_handle init) {
    return boost::make_shared<plang::e_constructor>(name, anchor::signed_int, expression_list{std::move(init)});
  };
  plang::table::except handlers;
  // The handler declares h, just as each block declares its own name, so every call declares the
  // same names again.
  handlers.define({}, block({single(declare(L"h", num(1)))}));
  // int f(int n) { { int x(n); } if (n) { int y(n); } while (n) { int z(n); n -= 1; }
  //                try { int t(1); throw 1; } catch { int h(1); } if (1) { int r(2); return r; } }
  plang::table::function::define(
      {{false, anchor::signed_int, L"n"}}, anchor::signed_int, root.functions(), L"f",
      block({block({single(declare(L"x", var(L"n")))}),
             boost::make_shared<plang::c_if>(var(L"n"), block({single(declare(L"y", var(L"n")))})),
             boost::make_shared<plang::c_while>(
                 var(L"n"), block({single(declare(L"z", var(L"n"))),
                                   single(boost::make_shared<plang::e_sub_assign>(var(L"n"), num(1)))})),
             boost::make_shared<plang::c_except>(
                 block({single(declare(L"t", num(1))), boost::make_shared<plang::c_throw>(num(1))}), handlers),
             boost::make_shared<plang::c_if>(num(1), block({single(declare(L"r", num(2))), returns(var(L"r"))}))}));
  // k = 0 skips the if and the loop; k = 2 runs the loop twice. Every call passes the try and
  // returns r = 2.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(eval(call(L"f", {num(k)}))->operator int(), 2) << k;
  // Nested: the inner calls run while the outer ones are inside the same statements.
  plang::table::function::define(
      {{false, anchor::signed_int, L"n"}}, anchor::signed_int, root.functions(), L"g",
      block(
          {boost::make_shared<plang::c_if>(
               var(L"n"), block({single(declare(L"y", var(L"n"))),
                                 returns(boost::make_shared<plang::e_add>(
                                     var(L"y"), call(L"g", {boost::make_shared<plang::e_sub>(var(L"n"), num(1))})))})),
           returns(num(0))}));
  // g(20) = 20 + 19 + ... + 1 + 0 = 210, with each inner call running while its caller is inside
  // the same if. The second run checks that the first call's nested returns left no statement
  // half-done.
  EXPECT_EQ(eval(call(L"g", {num(20)}))->operator int(), 210);
  EXPECT_EQ(eval(call(L"g", {num(20)}))->operator int(), 210);
}

TEST_F(calls, parameters_by_reference_share_the_callers_value) {
  root.variables().declare(L"x", integer(1));
  const control_handle body =
      block({boost::make_shared<plang::c_single>(boost::make_shared<plang::e_assign>(var(L"p"), num(9)))});
  // The first field of a parameter picks by-reference: false copies the argument, true binds it.
  // Both functions share one body that assigns 9 to p.
  plang::table::function::define({{false, anchor::signed_int, L"p"}}, anchor::nil, root.functions(), L"byval", body);
  plang::table::function::define({{true, anchor::signed_int, L"p"}}, anchor::nil, root.functions(), L"byref", body);
  // The copy takes the 9, so x stays 1.
  eval(call(L"byval", {var(L"x")}));
  EXPECT_EQ(eval(var(L"x"))->operator int(), 1);
  // The reference is x itself, so x becomes 9.
  eval(call(L"byref", {var(L"x")}));
  EXPECT_EQ(eval(var(L"x"))->operator int(), 9);
}

// inner's f fails on an undefined variable, and root's f must not then run in its place.
TEST_F(calls, an_error_in_the_body_is_reported_with_its_cause_and_no_other_function_runs) {
  plang::nspace inner(&root);
  plang::table::function::define({}, anchor::nil, root.functions(), L"f",
                                 make_action([&](plang::runtime*) { log.push_back("root f"); }));
  plang::table::function::define({}, anchor::nil, inner.functions(), L"f", returns(var(L"undefined")));
  const std::string error = error_of(call(L"f"), inner);
  EXPECT_EQ(error,
            "plang/nspace(158" + call_function +
                "\n>\tplang/table/function(50) plang::table::function<wchar_t,class plang::control<wchar_t,class "
                "plang::runtime<wchar_t,class plang::nspace<wchar_t,class plang::process<wchar_t> > > > >::call: "
                "catch exception\n>\tplang/nlookup(28) plang::nlookup<wchar_t>::find_variable: reffer to undefined "
                "id, id=undefined");
  EXPECT_TRUE(log.empty());
  // A namespace without the function falls through to its parent's.
  plang::nspace other(&root);
  // other has no f of its own, so the call resolves to root's f, which logs.
  eval(call(L"f"), other);
  EXPECT_EQ(log, (trace{"root f"}));
  // In the root the first line is the one of a call that nothing completes.
  plang::table::function::define({{false, anchor::signed_int, L"n"}}, anchor::nil, root.functions(), L"f",
                                 returns(var(L"undefined")));
  // rfind at position 0 checks only that the message starts with the line-160 failure listing
  // v[0]=int(1), followed by a cause.
  EXPECT_EQ(error_of(call(L"f", {num(1)}))
                .rfind("plang/nspace(160) plang::nspace<wchar_t,class "
                       "plang::process<wchar_t> >::call_function: function id resolution "
                       "failure, id=f, v[0]=int(1)\n>\t",
                       0),
            0u);
}

TEST_F(calls, a_reference_declaration_needs_the_exact_typeid) {
  // An unsigned constant cannot bind to int&, because the typeid must match exactly.
  EXPECT_EQ(
      error_of(boost::make_shared<plang::e_ref_constructor>(
          L"r", anchor::signed_int,
          boost::make_shared<plang::e_constant<plang::unsigned_<unsigned int>, unsigned int>>(1u))),
      "plang/expression/declare(51) plang::e_ref_constructor<wchar_t,class plang::runtime<wchar_t,class "
      "plang::nspace<wchar_t,class plang::process<wchar_t> > > >::evaluate: fail to initialize refference, int& r");
  // The failed reference declaration leaves no variable behind.
  EXPECT_EQ(root.variables().find(L"r"), nullptr);
  root.variables().declare(L"x", integer(4));
  // One declaration makes both: r refers to x and c is constructed from x.
  eval(boost::make_shared<plang::e_declare>(
      expression_list{boost::make_shared<plang::e_ref_constructor>(L"r", anchor::signed_int, var(L"x")),
                      boost::make_shared<plang::e_constructor>(L"c", anchor::signed_int, expression_list{var(L"x")})}));
  // The reference holds the very object x holds, while the constructed c holds a distinct one.
  EXPECT_EQ(root.variables().find(L"r")->get(), eval(var(L"x")).get());
  EXPECT_NE(root.variables().find(L"c")->get(), eval(var(L"x")).get());
}

TEST_F(calls, an_inline_sees_its_parameters_and_the_namespace_variables_only) {
  root.variables().declare(L"g", integer(1));
  std::string seen;
  plang::table::inline_::define(
      {{false, anchor::signed_int, L"a"}}, root.inlines(), L"f", make_action([&](plang::runtime* rt) {
        seen = std::to_string(plang::nlookup::find_variable(rt->variables, L"a")->operator int()) +
               std::to_string(plang::nlookup::find_variable(rt->variables, L"g")->operator int());
        EXPECT_THROW(plang::nlookup::find_variable(rt->variables, L"local"), plang::exception);
      }));
  // A scope below the root whose own variable local the inline must not see.
  plang::scope local(&root.variables(), block({}));
  local.variables().declare(L"local", integer(3));
  // The runtime's variables are the local scope's, and its namespace is root.
  plang::runtime rt{&local.variables(), &root};
  // A clone gives a steppable instance of the inline statement.
  control_handle statement = boost::make_shared<plang::c_inline>(L"f", expression_list{num(5)})->clone();
  while (statement->step(&rt)) {
  }
  // "5" from the parameter a, then "1" from the namespace variable g.
  EXPECT_EQ(seen, "51");
}

TEST_F(calls, an_inline_is_looked_up_in_the_current_namespace_only) {
  plang::nspace inner(&root);
  plang::table::inline_::define({}, root.inlines(), L"f", block({}));
  // A runtime whose namespace is inner, while f is defined only in root's inline table.
  plang::runtime rt{&inner.variables(), &inner};
  std::string error;
  try {
    // One step is enough: the expansion fails before any body runs.
    boost::make_shared<plang::c_inline>(L"f", expression_list{})->step(&rt);
  } catch (const plang::exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error,
            "plang/nspace(131) plang::nspace<wchar_t,class plang::process<wchar_t> >::expand_inline: inline expansion "
            "failure, id=f, v=0\n>\t" +
                missing_key);
}

TEST_F(calls, host_functions) {
  plang::nspace inner(&root);
  // The host gets the evaluated arguments, logs their count and increments the first one in place.
  root.natives().define(L"open", [&](plang::factor::vector& args) {
    log.push_back(std::to_string(args.size()));
    if (!args.empty()) args[0]->operator++();
    return plang::make_nil();
  });
  std::string error;
  try {
    // inner shares root's host table, so defining open again there is an overwrite and throws.
    inner.natives().define(L"open", [](plang::factor::vector&) { return plang::make_nil(); });
  } catch (const plang::exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "plang/table/native(22) plang::table::native<wchar_t>::define: overwrite native function, id=open");
  // Shared by every namespace; the host sees the script's own values.
  inner.variables().declare(L"x", integer(1));
  const expression_handle open = boost::make_shared<plang::e_native>(L"open", expression_list{var(L"x")});
  EXPECT_EQ(eval(open, inner)->describe(), "nil()");
  // Each call returns a distinct nil object. The three evaluations here and above each increment
  // x, taking it from 1 to 4.
  EXPECT_NE(eval(open, inner).get(), eval(open, inner).get());
  EXPECT_EQ(eval(var(L"x"), inner)->operator int(), 4);
  EXPECT_EQ(error_of(boost::make_shared<plang::e_native>(L"close", expression_list{})),
            "plang/nspace(168) plang::nspace<wchar_t,class plang::process<wchar_t> >::call_native: catch exception, "
            "id=close, v=0\n>\t" +
                missing_key);
}

TEST_F(calls, an_unknown_host_function) {
  // In a fresh fixture, open is undefined too, since host functions do not carry over between
  // tests.
  EXPECT_EQ(error_of(boost::make_shared<plang::e_native>(L"open", expression_list{})),
            "plang/nspace(168) plang::nspace<wchar_t,class plang::process<wchar_t> >::call_native: catch exception, "
            "id=open, v=0\n>\t" +
                missing_key);
}

TEST_F(calls, a_script_throw_from_a_host_function_is_caught_by_a_try) {
  // A host function can raise a script throw, carrying integer 8.
  root.natives().define(L"fail", [](plang::factor::vector&) -> handle { throw plang::sig_throw(integer(8)); });
  plang::table::except handlers;
  // The handler's parameter e receives the thrown value, and the handler logs it.
  handlers.define({{false, anchor::signed_int, L"e"}}, make_action([&](plang::runtime* rt) {
                    log.push_back(std::to_string(rt->variables->find(L"e")->get()->operator int()));
                  }));
  plang::scope s(
      &root.variables(),
      boost::make_shared<plang::c_except>(
          boost::make_shared<plang::c_single>(boost::make_shared<plang::e_native>(L"fail", expression_list{})),
          std::move(handlers)));
  plang::runtime rt{&root.variables(), &root};
  while (s.step(&rt)) {
  }
  // The single "8" shows the try caught the throw and bound its value.
  EXPECT_EQ(log, (trace{"8"}));
}

TEST_F(calls, recursion_deeper_than_the_bound_is_an_error) {
  // int f(int n) { if (n) return f(n - 1); return n; }
  plang::table::function::define(
      {{false, anchor::signed_int, L"n"}}, anchor::signed_int, root.functions(), L"f",
      block({boost::make_shared<plang::c_if>(
                 var(L"n"), returns(call(L"f", {boost::make_shared<plang::e_sub>(var(L"n"), num(1))}))),
             returns(var(L"n"))}));
  // f(n) makes n + 1 nested calls down to f(0). f(limit - 1) is limit calls deep and allowed,
  // while f(limit) needs one more.
  const int limit = static_cast<int>(plang::nspace::max_call_depth);
  EXPECT_EQ(eval(call(L"f", {num(limit - 1)}))->operator int(), 0);
  // The error is raised at the deepest call, so its argument shows int(0).
  EXPECT_EQ(error_of(call(L"f", {num(limit)})),
            "plang/nspace(150) plang::nspace<wchar_t,class plang::process<wchar_t> >::call_function: exceed max. depth "
            "of function call, id=f, v[0]=int(0)");
  // The count is back at zero afterwards.
  EXPECT_EQ(eval(call(L"f", {num(limit - 1)}))->operator int(), 0);
}

}  // namespace
