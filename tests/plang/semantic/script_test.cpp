// Scripts run end to end: each row is a script and what it reports through the test host function, or the
// error that ends it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "script_harness.hpp"

namespace {

using plang::test::compile_chain;

// Runs plang scripts end to end and checks what they report and how they end. Each case gives a
// script, and any extra files of its folder, to plang::test::run_script, then compares the
// collected reports and the final error text with the expected ones. Table tests pass a vector of
// rows to run_rows, which checks every row under a trace of its name. The combinatorial tests
// instead build scripts from lists of operators and operands, and require the literal, variable
// and call-wrapped forms of each expression to give identical results. Expected errors are whole
// chained messages, most built on compile_chain or in_main, so any change to a frame's text breaks
// the match.
struct row {
  // Passed to SCOPED_TRACE, so that a failing expectation names the row it came from.
  const char* name;
  // Script source as handed to run_script; most rows use raw string literals, so backslashes and
  // quotes reach the compiler unchanged.
  std::string script;
  // One string per using::report call, in call order; the call's arguments are joined by ", " and
  // each is shown as type(value). For example, report(i, s) with i 6 and s 12 gives "int(6),
  // int(12)".
  std::vector<std::string> reports;
  // Otherwise this is the exact chained error text, with frames separated by "\n>\t". The reports
  // made before the error are still compared.
  std::string error;                  // empty: the run ends with no process left
  // Each entry pairs a path with its contents; only the include rows fill it, with paths such as
  // "lib/one.hpp" that the script names in #include.
  plang::test::file_list files = {};  // more files of the folder
};

// Both checks use EXPECT_EQ rather than ASSERT_EQ, so a wrong report list still lets the error
// text and all later rows be checked.
void run_rows(const std::vector<row>& rows) {
  for (const row& r : rows) {
    // The trace lasts for this loop iteration only, so each failure carries the name of its own
    // row.
    SCOPED_TRACE(r.name);
    // The row's files go with the script; for most rows the list is empty.
    const plang::test::script_result got = plang::test::run_script(r.script, r.files);
    EXPECT_EQ(got.reports, r.reports);
    EXPECT_EQ(got.error, r.error);
  }
}

// The error chain of a failure inside the body of process main.
const std::string in_main =
    compile_chain + "plang/semantic/semantic(172) plang::semantic<wchar_t>::eval_process_def: catch exception\n>\t";

// while with continue and break: i runs 1 to 6, 3 is skipped and the loop breaks at 6, so s =
// 1+2+4+5 = 12. In the declarator row, r aliases y (2+5 = 7), q aliases z (3 then 4), and x takes
// the default 0. A bare "return;" is looked up as a variable named return, and an unsigned int
// cannot bind to an int&.
TEST(Script, Statements) {
  run_rows({
      {"expression and empty statements", R"(process main(string a) { using::report(a); ; })", {"string(arg)"}, ""},
      {"blocks open scopes",
       R"(process main(string a) { int x = 1; { int x = 2; using::report(x); } using::report(x); })",
       {"int(2)", "int(1)"},
       ""},
      {"if and if-else",
       R"(process main(string a) {
            int x = 1;
            if (x == 1) using::report("one"); else using::report("other");
            if (x == 2) using::report("two");
            if (x != 1) using::report("no"); else { using::report("else"); }
          })",
       {"string(one)", "string(else)"},
       ""},
      {"while with continue and break",
       R"(process main(string a) {
            int i = 0; int s = 0;
            while (i < 10) { i += 1; if (i == 3) continue; if (i == 6) break; s += i; }
            using::report(i, s);
          })",
       {"int(6), int(12)"},
       ""},
      {"declarators: default, initialiser, arguments, references",
       R"(process main(string a) {
            int x, y = 2, z(3), &r = y, &q(z);
            r += 5; ++q;
            string s("t");
            using::report(x, y, z, r, q, s);
          })",
       {"int(0), int(7), int(4), int(7), int(4), string(t)"},
       ""},
      {"inline statements see their parameters and the globals",
       R"(int g = 7;
          inline show(int v) { using::report(v, g); }
          inline hello() { using::report("hello"); }
          process main(string a) { inline show(3); inline hello; })",
       {"int(3), int(7)", "string(hello)"},
       ""},
      {"return and throw at process level end the run",
       R"(process main(string a) { return 1; })",
       {},
       "plang/process(34) plang::process<wchar_t>::run: catch unexpected return int(1)"},
      {"'return;' is an expression naming return",
       R"(process main(string a) { return; })",
       {},
       "plang/nlookup(28) plang::nlookup<wchar_t>::find_variable: reffer to undefined id, id=return"},
      {"a reference needs the exact type",
       R"(process main(string a) { unsigned int u = 1u; int & r = u; })",
       {},
       "plang/expression/declare(51) plang::e_ref_constructor<wchar_t,class plang::runtime<wchar_t,class "
       "plang::nspace<wchar_t,class plang::process<wchar_t> > > >::evaluate: fail to initialize refference, int& r"},
  });
}

// The numbers show left grouping and precedence: 10-4-3 is 3, 100/10/5 is 2, and 2+3*4%5 is
// 2+(12%5) = 4. Assignment groups right: x += y -= 1 first makes y 3 and then x 4+3 = 7. The
// reports "and" and "or" show that neither && nor || short-circuits. "int y =-i" reads as y = -i.
TEST(Script, OperatorsGroupAndBind) {
  run_rows({
      {"precedence and grouping",
       R"(process main(string a) {
            using::report(1 + 2 * 3, (1 + 2) * 3, 10 - 4 - 3, 100 / 10 / 5, 2 + 3 * 4 % 5);
            using::report(1 + 2 == 3 && 2 < 3, 1 > 2 || 2 >= 2, 3 <= 2, 1 != 1);
          })",
       {"int(7), int(9), int(3), int(2), int(4)", "bool(1), bool(1), bool(0), bool(0)"},
       ""},
      {"assignments group to the right",
       R"(process main(string a) {
            int x = 1; int y = 2;
            x = y = 4; using::report(x, y);
            x += y -= 1; using::report(x, y);
            x *= 2; x /= 7; x %= 1; using::report(x);
          })",
       {"int(4), int(4)", "int(7), int(3)", "int(0)"},
       ""},
      // The leftmost prefix operator applies first: -!x is not(minus(x)), !-x is minus(not(x)).
      {"prefix operators",
       R"(process main(string a) {
            int x = 0; int i = 5;
            using::report(-!x);
            using::report(!-x);
            ++i; --i; --i; using::report(i);
            int y =-i; using::report(y, i);
          })",
       {"int(1)", "int(-1)", "int(4)", "int(-4), int(4)"},
       ""},
      {"both operands of && and || run",
       R"(bool t(string s) { using::report(s); return true; }
          process main(string a) { bool b = false && t("and"); b = true || t("or"); using::report(b); })",
       {"string(and)", "string(or)", "bool(1)"},
       ""},
      {"members, methods, casts and host calls",
       R"(process main(string a) {
            using::report("abc".size(), a.size(), int("12") + 1, string(5), double(1));
          })",
       {"unsigned int(3), unsigned int(3), int(13), string(5), double(1)"},
       ""},
  });
}

// Int and bool operands are computed without value objects, variables changed in place and block bodies run
// straight in their loop's scope: each row crosses from that path to the general one.
TEST(Script, BuiltinArithmeticBoundaries) {
  // First row: each turn adds i, then 2.75 truncated to 2, then true as 1, so s goes 3, 7, 12, 18.
  // Second row: an int on the left converts its right side to int, so i+i+d is 2+0.5 = 2, and i <
  // d+1 is 1 < 1, which is false. In the wrapping row, INT_MAX+1 gives INT_MIN, INT_MIN/-1 stays
  // INT_MIN, and -7/2 truncates to -3. A %= 0 that raises leaves z at its earlier 1.
  run_rows({
      {"an int variable given a double and a bool inside the loop keeps its type",
       R"(process main(string a) {
            int s = 0; int i = 0; double h = 2.75; bool t = true;
            while (i < 4) { s += i; s += h; s = s + t; ++i; }
            int x = 7; x = 2.9; x -= true; using::report(s, x);
            double d = 1; d += 2; d = d / 2; using::report(d);
          })",
       {"int(18), int(1)", "double(1.5)"},
       ""},
      {"a chain with a double anywhere is computed by the left value's class at every level",
       R"(process main(string a) {
            double d = 0.5; int i = 1;
            using::report(d + i + i * 2 + i, i + i + d, (i * 2 + i) + d, i + (d + i), i < d + 1);
          })",
       {"double(4.5), int(2), int(3), int(2), bool(0)"},
       ""},
      {"compound assignment of a call's value",
       R"(process main(string a) {
            vector v; v.push_back(1.5); v.push_back(2); v.push_back(0);
            int s = 0; s += v.at(0); s += v.at(1); s *= v.at(1); double d = 0.5; d += v.at(1);
            try { s %= v.at(2); } catch (range_error e) { using::report("range"); }
            using::report(s, d, v.at(1));
          })",
       {"string(range)", "int(6), double(2.5), int(2)"},
       ""},
      {"bool variables and conditions of every scalar",
       R"(process main(string a) {
            bool b = true; b = 1 < 2; b = b && false; using::report(b);
            b = true; b = b == (3 >= 3); using::report(b);
            int n = 0;
            if (2) ++n; if (0) ++n; if (true) ++n; if (0.5) ++n;
            while (true) { ++n; if (n > 5) break; }
            using::report(n);
          })",
       {"bool(0)", "bool(1)", "int(6)"},
       ""},
      {"wrapping and division by zero on the raw path",
       R"(process main(string a) {
            int m = 2147483647; m += 1; int neg = 0 - 1; int q = m / neg; using::report(m, q, 7 % neg, (0 - 7) / 2);
            int z = 0;
            try { int w = 5 / z; } catch (range_error e) { using::report("range"); }
            try { z += 1; z %= 0; } catch (range_error e) { using::report("range", z); }
          })",
       {"int(-2147483648), int(-2147483648), int(0), int(-3)", "string(range)", "string(range), int(1)"},
       ""},
      {"names declared in a loop's block are found again in every turn",
       R"(process main(string a) {
            int x = 1; int i = 0;
            while (i < 2) { ++i; using::report(x); int x = 5 + i; { int x = 9; } using::report(x); }
            if (i == 2) { int x = 3; using::report(x); } else { int x = 4; }
            using::report(x);
          })",
       {"int(1)", "int(6)", "int(1)", "int(7)", "int(3)", "int(1)"},
       ""},
      {"a returned variable or member is copied, a returned temporary of the declared type is the result",
       R"(class C { int n; int get() { return n; } int set(int v) { n = v; return n; } };
          int keep = 3;
          int global() { return keep; }
          int sum(int a, int b) { return a + b; }
          double widen(int a) { return a + 1; }
          process main(string a) {
            int y = 0; y = global(); ++y;
            C c; c.set(10); int m = 0; m = c.get(); m += 5;
            using::report(keep, y, c.get(), m, sum(2, 3), widen(1));
          })",
       {"int(3), int(4), int(10), int(15), int(5), double(2)"},
       ""},
      {"a text assigned from a variable, a call or a join keeps its own characters",
       R"(string pass_on(string t) { return t; }
          process main(string a) {
            string t = "ab"; string s = ""; s = t; t = t + "c"; s = s + s;
            string u = ""; u = pass_on(t); u = u + "!"; int n = 0; n = 5; s = s + n;
            vector v; v.push_back(t); v.at(0) = t + "d";
            using::report(s, t, u, v.at(0));
          })",
       {"string(abab5), string(abc), string(abc!), string(abcd)"},
       ""},
  });
}

// The fast path against the general one, operator by operator: an int literal or int variable on the right is
// read without a value object, a call's value is not. Every left operand of every type gives the same value, or
// the same error, on both paths; a mirrored literal on the left only has to agree with itself.
TEST(Script, FastOperandsAgreeWithGeneralPath) {
  // Thirteen binary operators covering arithmetic, logic, equality and ordering; every one is
  // tried against every left and right operand below.
  const std::vector<std::string> ops = {"+", "-", "*", "/", "%", "&&", "||", "==", "!=", "<", ">", "<=", ">="};
  // Names declared in head: -7, 0, INT_MAX, INT_MIN, a bool true and a double 2.5. These reach
  // wrapping, division by zero and conversion of each operand type.
  const std::vector<std::string> lefts = {"i1", "i2", "i3", "i4", "b1", "d1"};
  // {literal, variable holding it}; a negative number is written as a difference, so -1 is a variable in both.
  const std::vector<std::pair<std::string, std::string>> rights = {
      {"3", "k3"}, {"0", "k0"}, {"1", "k1"}, {"km", "km"}, {"true", "kt"}};
  // Prefix shared by every generated script. The three id overloads return their argument
  // unchanged, so id(l) yields a call's value of l's own type. INT_MIN is built as 0 - 2147483647
  // - 1 because the literal 2147483648 saturates to INT_MAX, as the Literals test expects.
  const std::string head =
      "int id(int v) { return v; } bool id(bool v) { return v; } double id(double v) { return v; }\n"
      "process main(string a) {\n"
      "  int i1 = 0 - 7; int i2 = 0; int i3 = 2147483647; int i4 = 0 - 2147483647 - 1; bool b1 = true;\n"
      "  double d1 = 2.5; int k3 = 3; int k0 = 0; int k1 = 1; int km = 0 - 1; bool kt = true;\n";
  // Wraps the expression in a try whose catch-all reports "caught", then closes main. A raised
  // error such as division by zero therefore shows up as a report instead of ending the run, and
  // the three forms can be compared report by report.
  const auto run = [&head](const std::string& e) {
    return plang::test::run_script(head + "  try { using::report(" + e +
                                   "); } catch () { using::report(\"caught\"); }\n}\n");
  };
  // 13 operators × 6 lefts × 5 rights make 390 cases, and each case runs three scripts.
  for (const std::string& op : ops) {
    for (const std::string& l : lefts) {
      for (const auto& r : rights) {
        // The trace shows the literal form of the expression, for example "i3 + 1", which must
        // wrap to INT_MIN in all three runs.
        SCOPED_TRACE(l + " " + op + " " + r.first);
        // Literal on the right, read on the fast path.
        const plang::test::script_result literal = run(l + " " + op + " " + r.first);
        // The same value on the right, read from a variable such as k3; km is the only way -1
        // appears, so its literal and variable forms coincide.
        const plang::test::script_result variable = run(l + " " + op + " " + r.second);
        // The left operand comes through id(), so it is a call's value and the expression takes
        // the general path, with the literal still on the right.
        const plang::test::script_result general = run("id(" + l + ") " + op + " " + r.first);
        // The literal result is the reference: the variable form and the general form must each
        // match it in both reports and error text.
        EXPECT_EQ(literal.reports, variable.reports);
        EXPECT_EQ(literal.error, variable.error);
        EXPECT_EQ(literal.reports, general.reports);
        EXPECT_EQ(literal.error, general.error);
      }
    }
  }
}

// Compound assignment changes an int or bool variable in place only when the result keeps its type; otherwise
// the general path (the right side a call's value) assigns, converts or raises its error, the same on both.
TEST(Script, CompoundAssignmentAgreesWithGeneralPath) {
  // Only the five arithmetic compound operators are tried; logic and comparison have no compound
  // form here.
  const std::vector<std::string> ops = {"+", "-", "*", "/", "%"};
  // Each pair is a declared type and its start expression: a negative int, INT_MAX for the wrap, a
  // bool and a double, so both in-place and converting assignment are reached.
  const std::vector<std::pair<std::string, std::string>> starts = {
      {"int", "0 - 7"}, {"int", "2147483647"}, {"bool", "true"}, {"double", "2.5"}};
  // k is declared as 3 inside the script, so "k" is the variable form of the literal 3; 0 reaches
  // division and remainder by zero.
  const std::vector<std::string> rights = {"3", "0", "true", "k"};
  // The statement runs inside a catch-all try and x is reported afterwards. The final value is
  // compared even when the operation raised; for example, a raising %= 0 must leave x unchanged on
  // both paths. Only int and bool overloads of id exist, which matches the right sides used.
  const auto run = [](const std::string& type, const std::string& start, const std::string& statement) {
    return plang::test::run_script(
        "int id(int v) { return v; } bool id(bool v) { return v; }\n"
        "process main(string a) {\n  int k = 3; " +
        type + " x = " + start + ";\n  try { " + statement +
        " } catch () { using::report(\"caught\"); }\n  using::report(x);\n}\n");
  };
  // 5 operators × 4 starts × 4 rights make 80 cases, two scripts each.
  for (const std::string& op : ops) {
    for (const auto& start : starts) {
      for (const std::string& r : rights) {
        SCOPED_TRACE(start.first + " " + start.second + " " + op + "= " + r);
        // Fast form: the right side is written directly, as a literal or the variable k.
        const plang::test::script_result fast = run(start.first, start.second, "x " + op + "= " + r + ";");
        // General form: id() makes the right side a call's value, which the in-place change does
        // not take.
        const plang::test::script_result general = run(start.first, start.second, "x " + op + "= id(" + r + ");");
        // The fast form must give exactly what the general form gives, in reports and error text
        // alike.
        EXPECT_EQ(fast.reports, general.reports);
        EXPECT_EQ(fast.error, general.error);
      }
    }
  }
}

// As the numbers row expects, a leading 0 reads octal (017 is 15), while 09 and 019 give 0 and 1.
// A u suffix gives unsigned int and f gives float. Out-of-range literals saturate to INT_MAX or
// UINT_MAX. In the escapes row, \r and \0 come out as the characters r and 0. ++5 reports 6 on
// both turns, so an increment never changes the literal itself.
TEST(Script, Literals) {
  run_rows({
      {"numbers",
       R"(process main(string a) { using::report(10, 10u, 017, 09, 019, 0x1F, 0x1Fu, 0, 1.5, 1.5f, .5, 5., 1e+3); })",
       {"int(10), unsigned int(10), int(15), int(0), int(1), int(31), unsigned int(31), int(0), double(1.5), "
        "float(1.5), double(0.5), double(5), double(1000)"},
       ""},
      {"numbers out of range saturate",
       R"(process main(string a) { using::report(2147483648, 0xFFFFFFFFF, 0x80000000, 99999999999u); })",
       {"int(2147483647), int(2147483647), int(2147483647), unsigned int(4294967295)"},
       ""},
      {"escapes",
       "process main(string a) { using::report(\"a\\n\\tb\", \"q\\\"q\", \"\\\\\", \"\\r\\0\", \"\"); }",
       {"string(a\n\tb), string(q\"q), string(\\), string(r0), string()"},
       ""},
      {"true and false", R"(process main(string a) { using::report(true, false); })", {"bool(1), bool(0)"}, ""},
      {"a literal is a new value each time",
       R"(process main(string a) { int i = 0; while (i < 2) { using::report(++5); i += 1; } })",
       {"int(6)", "int(6)"},
       ""},
  });
}

// The fresh-call row: first(3), first(1) and first(2) return i*10 after 3, 1 and 2 turns, so turns
// totals 6. caught(1) throws 1, is not above 1, and falls through to -1. depth(5) adds 10 for each
// level down to depth(1), which is 1, so it gives 41. Duplicate-signature rows show that parameter
// names and a reference flag are not part of an overload's key.
TEST(Script, FunctionsAndOverloads) {
  run_rows({
      {"overloads by argument types",
       R"(int f(int a) { return 1; }
          int f(string a) { return 2; }
          int f(int a, int b) { return 3; }
          int f() { return 4; }
          process main(string s) { using::report(f(0), f("x"), f(1, 2), f()); })",
       {"int(1), int(2), int(3), int(4)"},
       ""},
      {"return values convert to the declared type; no return gives nil",
       R"(int g() { return "12"; }
          string h() { }
          process main(string a) { using::report(g(), h()); })",
       {"int(12), nil()"},
       ""},
      {"reference parameters share the caller's value",
       R"(int inc(int &x, int y) { x += 1; y += 1; return x; }
          process main(string a) { int v = 1; int w = 1; inc(v, w); using::report(v, w); })",
       {"int(2), int(1)"},
       ""},
      {"recursion",
       R"(int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
          process main(string a) { using::report(fib(15)); })",
       {"int(610)"},
       ""},
      {"a call left by a return starts its loops, tries, ifs and blocks afresh the next time",
       R"(int turns = 0;
          int first(int n) { int i = 0; while (1) { turns += 1; i += 1; if (i == n) { int r = i * 10; return r; } } }
          int caught(int n) { try { if (n) throw n; return 0; } catch (int e) { if (e > 1) return e; } return -1; }
          int pick(int n) { if (n > 0) { int k = n; return k; } else { return -n; } }
          int depth(int n) {
            while (n) { if (n == 1) { return depth(0) + 1; } try { return depth(n - 1) + 10; } catch () { } }
            return 0;
          }
          process main(string a) {
            using::report(first(3), first(1), first(2), turns);
            using::report(caught(0), caught(5), caught(7), caught(1));
            using::report(pick(4), pick(-2), pick(4));
            using::report(depth(5), depth(3), depth(1));
          })",
       {"int(30), int(10), int(20), int(6)", "int(0), int(5), int(7), int(-1)", "int(4), int(2), int(4)",
        "int(41), int(21), int(1)"},
       ""},
      {"same signature again",
       R"(int f(int a) { return 1; }
          int f(string a) { return 2; }
          int f(int b) { return 3; })",
       {},
       compile_chain +
           "plang/semantic/s_class(185) plang::detail::semantic::s_class<wchar_t>::eval_function_def: catch "
           "exception\n>\tplang/table/function(31) plang::table::function<wchar_t,class plang::control<wchar_t,"
           "class plang::runtime<wchar_t,class plang::nspace<wchar_t,class plang::process<wchar_t> > > > "
           ">::define: overwrite function, typeid=4294967042 id=f arguments(type(4294967042) b)"},
      {"inline overloads; a reference flag does not change the key",
       R"(inline f(int a) { }
          inline f(string a) { }
          inline f(int &b) { })",
       {},
       compile_chain +
           "plang/semantic/semantic(185) plang::semantic<wchar_t>::eval_inline_def: catch exception\n>\t"
           "plang/table/inline_(22) plang::table::inline_<wchar_t,class plang::control<wchar_t,class "
           "plang::runtime<wchar_t,class plang::nspace<wchar_t,class plang::process<wchar_t> > > > >::define: "
           "overwrite inline function, id=f arguments(type(4294967042) b)"},
      {"an unknown parameter type",
       R"(int f(Point p) { return 1; })",
       {},
       compile_chain +
           "plang/semantic/s_class(185) plang::detail::semantic::s_class<wchar_t>::eval_function_def: catch "
           "exception\n>\tplang/nspace(178) plang::nspace<wchar_t,class plang::process<wchar_t> >::find_typeid: "
           "undefined typeid string, sid=Point"},
  });
}

// Global initialisers run during compilation in text order, so second reports before first, and
// first sees pass 0 while main sees pass 1. The include row: before is 1, the included file sets
// in_one to 2 and reports "one", and after is twice(2) = 4. A function defined later cannot be
// called by an earlier initialiser, and break, continue or throw escaping one is a compile error.
TEST(Script, Globals) {
  run_rows({
      {"initialisers run while compiling, in text order",
       R"(int first() { using::report("first", using::pass()); return 1; }
          int second() { using::report("second"); return 2; }
          int b = second();
          int a = first();
          process main(string s) { using::report(a + b, using::pass()); })",
       {"string(second)", "string(first), int(0)", "int(3), int(1)"},
       ""},
      {"functions see and change globals",
       R"(int counter = 0;
          int bump() { counter += 1; return counter; }
          int once = bump();
          process main(string s) { bump(); using::report(counter, once); })",
       {"int(2), int(1)"},
       ""},
      {"a function defined further down is not there yet",
       R"(int g = f(1);
          int f(int x) { return x; })",
       {},
       compile_chain +
           "plang/semantic/semantic(153) plang::semantic<wchar_t>::global_declaration: catch exception\n>\t"
           "plang/nspace(160) plang::nspace<wchar_t,class plang::process<wchar_t> >::call_function: function id "
           "resolution failure, id=f, v[0]=int(1)"},
      {"a throwing initialiser",
       R"(int f(int x) { throw x; }
          int g = f(1);)",
       {},
       compile_chain +
           "plang/semantic/semantic(159) plang::semantic<wchar_t>::global_declaration: catch unexpected throw "
           "int(1)"},
      {"a break escaping an initialiser",
       R"(int f() { break; }
          int g = f();)",
       {},
       compile_chain +
           "plang/semantic/semantic(162) plang::semantic<wchar_t>::global_declaration: catch unexpected break"},
      {"a continue escaping an initialiser",
       R"(int f() { continue; }
          int g = f();)",
       {},
       compile_chain +
           "plang/semantic/semantic(165) plang::semantic<wchar_t>::global_declaration: catch unexpected continue"},
      {"an include is compiled whole before the next item",
       R"(int before = 1;
          #include "lib/one.hpp"
          int after = twice(in_one);
          process main(string s) { using::report(before, in_one, after); })",
       {"string(one)", "int(1), int(2), int(4)"},
       "",
       {{"lib/one.hpp",
         "int twice(int x) { return x * 2; }\nint in_one = twice(before);\n"
         "int say = using::report(\"one\");\n"}}},
      {"an initialiser fails inside an included file",
       R"(#include "two.hpp")",
       {},
       compile_chain +
           "plang/semantic/semantic(144) plang::semantic<wchar_t>::eval_include_def: catch exception\n>\t"
           "plang/semantic/semantic(43) plang::semantic<wchar_t>::compile_this: compile failure, dir=<dir>, "
           "path=two.hpp\n>\tplang/semantic/semantic(86) plang::semantic<wchar_t>::compile_str: semantic failure\n>\t"
           "plang/semantic/semantic(159) plang::semantic<wchar_t>::global_declaration: catch unexpected throw "
           "string(no)",
       {{"two.hpp", "int f() { throw \"no\"; }\nint x = f();\n"}}},
      {"a global declared twice",
       R"(int x; int x;)",
       {},
       compile_chain +
           "plang/semantic/semantic(153) plang::semantic<wchar_t>::global_declaration: catch exception\n>\t"
           "plang/table/variable(22) plang::table::variable<wchar_t>::declare: variable already exists, id=x "
           "value=int(0)"},
  });
}

// A variable read again and again (in a loop) answers from the entry it found last while no table on its search
// has changed: these rows change what the same node must find between its reads.
TEST(Script, NamesReadAgainFindTheInnermostDeclaration) {
  // First row: each turn reads the outer x (1) before its own declaration, then the local 10*i, so
  // s is 11, 32, 63. Second row: there are seven add calls of three reads each, all of the global
  // x, giving 21; the locals and parameters named x of the callers do not hide it. P row: evens
  // add 1+i, odds 100+i, and i runs 1 to 40, so the sum is 820 + 20 + 2000 = 2840.
  run_rows({
      {"a declaration in the turn hides the outer name from the next read on",
       R"(process main(string a) {
            int x = 1; int i = 0; int s = 0;
            while (i < 3) { ++i; s += x; int x = 10 * i; s += x; }
            using::report(s, x);
          })",
       {"int(63), int(1)"},
       ""},
      {"a function's loop reads the global, whoever calls it and whatever the caller declares",
       R"(int x = 1;
          int s = 0;
          int add() { int j = 0; while (j < 3) { s += x; ++j; } return 0; }
          int with_local() { int x = 100; add(); x = 200; add(); return 0; }
          int p(int x) { return add(); }
          int q(int y) { return add(); }
          process main(string a) {
            add(); with_local(); add();
            p(10); q(5); p(30);
            using::report(s);
          })",
       {"int(21)"},
       ""},
      {"recursion: each level's loop reads its own parameter",
       R"(int depth(int n) { int j = 0; int t = 0; while (j < 2) { t += n; ++j; } if (n > 0) t += depth(n - 1); return t; }
          process main(string a) { using::report(depth(3), depth(1)); })",
       {"int(12), int(2)"},
       ""},
      {"a method's loop reads the member of the instance it was called on",
       R"(class C {
            int n;
            int set(int v) { n = v; return 0; }
            int sum(int k) { int t = 0; int j = 0; while (j < k) { t += n; ++j; } return t; }
          };
          process main(string a) {
            C u; C v; u.set(1); v.set(5);
            using::report(u.sum(2), v.sum(2), u.sum(3));
            int n = 7;
            using::report(u.sum(1));
          })",
       {"int(2), int(10), int(3)", "int(1)"},
       ""},
      {"a method read once a call, on two instances in turn, reads its own instance's member past its parameter",
       R"(class P { int v; int set(int k) { v = k; return 0; } int get(int k) { return v + k; } };
          process main(string a) {
            P u; P w; u.set(1); w.set(100);
            int i = 0; int s = 0;
            while (i < 40) { ++i; if (i % 2 == 0) { s += u.get(i); } else { s += w.get(i); } }
            int v = 5;
            using::report(s, u.get(0), w.get(0));
          })",
       {"int(2840), int(1), int(100)"},
       ""},
      {"a value replaced through its variable is read anew",
       R"(process main(string a) {
            int i = 0; string t = "a"; int s = 0;
            while (i < 3) { ++i; t = t + "b"; s += i; if (i == 2) { s = s * 10; } }
            using::report(t, s);
          })",
       {"string(abbb), int(33)"},
       ""},
  });
}

// A loop's int variables are compared, incremented and changed in place without a call while their kept entries
// answer: these rows reach the edges of that path (every operation and its wrap, a right side read from a variable
// or a literal, an operand of another type, an operation that fails) and give what the general path gives.
TEST(Script, KeptIntegersChangedInPlace) {
  // First row traced: s goes 0, 0, 3, 15, 54, 174 and never passes 100000. d is 1000000/720 =
  // 1388, m ends at 8, and big wraps INT_MAX+1 to INT_MIN, then adds 2 to reach -2147483646. In
  // the mixed row, i < r converts the double to int, so 1 < 1.5 is false and only turns two and
  // three add 10, giving 3 + 20 = 23. A bool on the left of < or ++ raises, while an int compared
  // with a bool does not.
  run_rows({
      {"every compound operation with a variable and a literal, wrapping at 32 bits",
       R"(process main(string a) {
            int i = 0; int s = 1; int d = 1000000; int m = 7; int k = 3;
            while (i < 6) {
              ++i; s += i; s -= 2; s *= k; d /= i; m %= 5; m += i;
              if (s > 100000) s *= 1000000;
            }
            int big = 2147483647; int j = 0;
            while (j < 2) { ++j; big += j; }
            using::report(i, s, d, m, big);
          })",
       {"int(6), int(174), int(1388), int(8), int(-2147483646)"},
       ""},
      {"tests with the variable on either side, a literal or a variable on the right",
       R"(process main(string a) {
            int i = 0; int n = 4; int c = 0;
            while (i < n) { ++i; if (i >= 2) c += 1; if (3 > i) c += 10; if (i == n) c += 100; if (i != 1) c += 1000; }
            using::report(i, c);
          })",
       {"int(4), int(3123)"},
       ""},
      {"a division by a variable that became zero",
       R"(process main(string a) {
            int i = 0; int z = 4; int x = 100;
            while (i < 5) { ++i; z -= 1; x /= z; using::report(x); }
          })",
       {"int(33)", "int(16)", "int(16)"},
       "plang/process(37) plang::process<wchar_t>::run: catch unexpected throw "
       "range_error(plang/factor/signed_(44) : plang::signed_<int>::divide)"},
      {"operands of another type: a bool, a text, a real",
       R"(process main(string a) {
            int i = 0; bool b = true; int s = 0; double r = 0.5;
            while (i < 3) { ++i; s += b; r += i; if (i < r) s += 10; }
            using::report(s, r);
            string t = "x"; int j = 0;
            while (j < 2) { ++j; s += t; }
            using::report(s);
          })",
       {"int(23), double(6.5)", "int(23)"},
       ""},
      {"a bool compared with a bool in a loop",
       R"(process main(string a) {
            bool b = false; int n = 0; bool c = true;
            while (n < 2) { ++n; using::report(n); if (b < c) using::report(b); }
          })",
       {"int(1)"},
       "plang/factor/boolean(63) plang::boolean::lt: bool(1)"},
      {"a bool compared with an int in a loop",
       R"(process main(string a) {
            bool b = false; int n = 0;
            while (n < 2) { ++n; using::report(n); if (b < n) using::report(b); }
          })",
       {"int(1)"},
       "plang/factor/boolean(63) plang::boolean::lt: int(1)"},
      {"an int compared with a bool in a loop",
       R"(process main(string a) {
            bool b = true; int n = 0;
            while (n < 2) { ++n; using::report(n); if (n < b) using::report(b); }
          })",
       {"int(1)", "int(2)"},
       ""},
      {"a bool incremented in a loop",
       R"(process main(string a) {
            bool b = false; int n = 0;
            while (n < 2) { ++n; using::report(n); ++b; }
          })",
       {"int(1)"},
       "plang/factor/boolean(91) plang::boolean::operator ++: "},
  });
}

// main receives the string "arg", so a main declared with an int parameter finds no definition to
// start. A process named before its definition cannot be started, and neither can main from
// itself; both give the same unordered_map lookup failure. With no main at all, the run ends with
// an error that is not a plang::exception.
TEST(Script, Processes) {
  run_rows({
      // A process started during a pass takes its first step in that pass, after the processes already there.
      {"step order",
       R"(process worker(int n) { using::report(using::pass(), n); using::report(using::pass(), n); }
          process main(string a) {
            using::report(using::pass(), "main");
            process::worker w(1);
            using::report(using::pass(), "after");
          })",
       {"int(1), string(main)", "int(2), int(1)", "int(3), string(after)", "int(3), int(1)"},
       ""},
      {"process overloads and a start without arguments",
       R"(process p(int a) { using::report("int", a); }
          process p(string s) { using::report("string", s); }
          process p() { using::report("none"); }
          process main(string a) { process::p x(5); process::p y(a); process::p z; })",
       {"string(int), int(5)", "string(string), string(arg)", "string(none)"},
       ""},
      {"a loop takes a pass per test and per statement",
       R"(process main(string a) {
            int i = 0;
            while (i < 2) i += 1;
            using::report(using::pass(), i);
          })",
       {"int(7), int(2)"},
       ""},
      {"a process that is not defined yet",
       R"(process main(string a) { process::p h; }
          process p() { })",
       {},
       in_main + "plang/semantic/s_statement(174) plang::detail::semantic::s_statement<wchar_t>::eval_process_stmt: "
                 "catch exception, pid=p?p sid=h\n>\tUnable to find key in unordered_map."},
      {"a process cannot start itself",
       R"(process main(string a) { process::main h("x"); })",
       {},
       in_main + "plang/semantic/s_statement(174) plang::detail::semantic::s_statement<wchar_t>::eval_process_stmt: "
                 "catch exception, pid=p?main sid=h\n>\tUnable to find key in unordered_map."},
      {"the same signature again",
       R"(process p(int a) { }
          process p(int &b) { })",
       {},
       compile_chain +
           "plang/semantic/semantic(172) plang::semantic<wchar_t>::eval_process_def: catch exception\n>\t"
           "plang/table/process(23) plang::table::process<wchar_t,class plang::control<wchar_t,class "
           "plang::runtime<wchar_t,class plang::nspace<wchar_t,class plang::process<wchar_t> > > > >::define: "
           "overwrite process definition, pid=1 arguments(type(4294967042) b)"},
      {"main with other parameters",
       R"(process main(int a) { })",
       {},
       "plang/nspace(122) plang::nspace<wchar_t,class plang::process<wchar_t> >::start_process: fail to start "
       "process\n>\tplang/nspace(112) plang::nspace<wchar_t,class plang::process<wchar_t> >::process_definition: "
       "undefined process id, pid=p?main v[0]=string(arg)"},
      {"no main", R"(process mine(string a) { })", {}, "not a plang::exception: Unable to find key in unordered_map."},
  });
}

// catch(int &e) shows that a handler may take a reference. A thrown unsigned int is not taken by
// catch(int), so the throw ends the run. A clause with two parameters, a repeated type (the
// reference flag does not count) or a second catch-all fails when main's body is compiled.
TEST(Script, TryAndCatch) {
  run_rows({
      {"handlers by type and the catch-all",
       R"(process main(string a) {
            try { throw 5; } catch (int e) { using::report("int", e); } catch () { using::report("all"); }
            try { throw "s"; } catch (int e) { using::report("int", e); } catch () { using::report("all"); }
          })",
       {"string(int), int(5)", "string(all)"},
       ""},
      {"an unmatched throw goes to the enclosing try",
       R"(int f() { throw 2; }
          process main(string a) {
            try { try { f(); } catch (string s) { using::report("inner"); } }
            catch (int &e) { using::report("outer", e); }
          })",
       {"string(outer), int(2)"},
       ""},
      {"errors of values are catchable",
       R"(process main(string a) { try { int z = 1 / 0; } catch (range_error e) { using::report("range"); } })",
       {"string(range)"},
       ""},
      {"an uncaught throw ends the run",
       R"(process main(string a) { try { throw 1u; } catch (int e) { } })",
       {},
       "plang/process(37) plang::process<wchar_t>::run: catch unexpected throw unsigned int(1)"},
      {"two parameters",
       R"(process main(string a) { try { } catch (int a, int b) { } })",
       {},
       in_main + "plang/semantic/s_statement(132) plang::detail::semantic::s_statement<wchar_t>::eval_except_stmt: "
                 "invalid arguments size"},
      {"two clauses of one type",
       R"(process main(string a) { try { } catch (int a) { } catch (int &b) { } })",
       {},
       in_main + "plang/table/except(24) plang::table::except<wchar_t,class plang::control<wchar_t,class "
                 "plang::runtime<wchar_t,class plang::nspace<wchar_t,class plang::process<wchar_t> > > > >::define: "
                 "overwrite catch statement"},
      {"two catch-all clauses",
       R"(process main(string a) { try { } catch () { } catch () { } })",
       {},
       in_main + "plang/table/except(24) plang::table::except<wchar_t,class plang::control<wchar_t,class "
                 "plang::runtime<wchar_t,class plang::nspace<wchar_t,class plang::process<wchar_t> > > > >::define: "
                 "overwrite catch statement"},
  });
}

// Compile errors are never swallowed: a failing else branch, initialiser or argument list is reported.
TEST(Script, CompileErrors) {
  // Shared expected text for every row that names this inside process main.
  const std::string this_undefined =
      in_main + "plang/semantic/core(95) plang::detail::semantic::core<wchar_t>::eval_primary_expr: undefined";
  // The else branches never run, because their test is 1, yet their errors still end the run: each
  // statement is compiled whether or not it will execute. A reference constructor must get exactly
  // one argument.
  run_rows({
      {"this", R"(process main(string a) { using::report(this); })", {}, this_undefined},
      {"this in an else branch",
       R"(process main(string a) { if (1) a; else using::report(this); })",
       {},
       this_undefined},
      {"an else branch starting an unknown process",
       R"(process main(string a) { if (1) a; else { process::nope h; } })",
       {},
       in_main + "plang/semantic/s_statement(174) plang::detail::semantic::s_statement<wchar_t>::eval_process_stmt: "
                 "catch exception, pid=p?nope sid=h\n>\tUnable to find key in unordered_map."},
      {"this as an initialiser", R"(process main(string a) { int x = this; })", {}, this_undefined},
      {"this as a method argument", R"(process main(string a) { a.size(this); })", {}, this_undefined},
      {"a reference with two arguments",
       R"(process main(string a) { int x, y; int & r(x, y); })",
       {},
       in_main + "plang/semantic/s_statement(230) plang::detail::semantic::s_statement<wchar_t>::eval_ref_constructor: "
                 "invalid argument count of constructor for refference, int& r"},
      {"a reference with none",
       R"(process main(string a) { string & r(); })",
       {},
       in_main + "plang/semantic/s_statement(230) plang::detail::semantic::s_statement<wchar_t>::eval_ref_constructor: "
                 "invalid argument count of constructor for refference, string& r"},
      {"an unknown type in a declaration",
       R"(process main(string a) { Point p; })",
       {},
       in_main +
           "plang/nspace(178) plang::nspace<wchar_t,class plang::process<wchar_t> >::find_typeid: undefined typeid "
           "string, sid=Point"},
  });
}

// Processes step their innermost running scope directly, calls remember what they resolved and parameters take over
// fresh values: none of it may change a pass count, a result or an error text.
TEST(Script, StepsAndCallsOnTheFastPaths) {
  // Parameters row: bump(x) leaves x at 1 and half(z) leaves z at 3. g(w, v) adds 5 to v through
  // the reference, making it 6, and returns 6. h(v, t) gives "t!7". The text-join row reports g as
  // "g!+", so the left g is read after grow has changed it. The fresh-declaration row gives sum(2)
  // = 2 and sum(3) = 6, then fails when d is declared twice in one block.
  run_rows({
      {"blocks, ifs, loops, break and continue take the passes of nested steps",
       R"(process main(string a) {
            int i = 0;
            { using::report(using::pass(), "block"); { int k = 1; } }
            while (true) {
              ++i;
              if (i == 2) { continue; }
              if (i > 3) { using::report(using::pass(), "break", i); break; } else { ; }
              { using::report(using::pass(), i); }
            }
            while (i < 9) { { ++i; if (i == 6) { while (true) { break; } continue; } if (i == 7) break; } }
            using::report(using::pass(), i);
            if (i == 7) { while (i < 9) { ++i; { } } } else { }
            {}
            using::report(using::pass(), i);
          })",
       {"int(2), string(block)", "int(9), int(1)", "int(19), int(3)", "int(24), string(break), int(4)",
        "int(41), int(7)", "int(51), int(9)"},
       ""},
      {"tests that call functions: an if's, a loop's after each turn, a loop ending its outer loop's turn, a failing test",
       R"(int t = 0;
          bool more(int n) { ++t; using::report(using::pass(), t); return t < n; }
          int fail(int n) { if (n > 1) { throw n; } return n; }
          process main(string a) {
            while (more(3)) { if (t == 2) { using::report(using::pass(), "if"); } }
            int i = 0;
            while (i < 2) { while (more(6)) { ++i; } }
            if (more(9)) { using::report(using::pass(), i); }
            while (fail(i - 1) < 9) { ++i; }
          })",
       {"int(1), int(1)", "int(3), int(2)", "int(5), string(if)", "int(6), int(3)", "int(9), int(4)", "int(11), int(5)",
        "int(13), int(6)", "int(15), int(7)", "int(16), int(2)"},
       "plang/process(37) plang::process<wchar_t>::run: catch unexpected throw int(2)"},
      {"a continue or break that a function raises in an inner loop's test is taken by the outer loop",
       R"(int t = 0;
          bool step(int n) { ++t; if (t == n) { continue; } if (t == n + 3) { break; } return t % 3 != 0; }
          process main(string a) {
            int i = 0;
            while (i < 9) { ++i; while (step(5)) { using::report(using::pass(), t); } }
            using::report(using::pass(), i, t);
          })",
       {"int(5), int(1)", "int(7), int(2)", "int(12), int(4)", "int(20), int(7)", "int(22), int(4), int(8)"},
       ""},
      {"a return in a process body leaves from inside its loops and blocks",
       R"(process main(string a) {
            int i = 0;
            while (i < 5) { ++i; if (i == 2) { { return i; } } }
          })",
       {},
       "plang/process(34) plang::process<wchar_t>::run: catch unexpected return int(2)"},
      {"a throw from inside nested loops reaches the try around them, or ends the process",
       R"(process main(string a) {
            int i = 0;
            try { while (true) { ++i; while (i > 2) { throw i; } } } catch (int e) { using::report(using::pass(), e); }
            while (i < 5) { ++i; if (i == 4) { throw "out"; } }
          })",
       {"int(12), int(3)"},
       "plang/process(37) plang::process<wchar_t>::run: catch unexpected throw string(out)"},
      {"parameters taken over from temporaries leave the caller's variables and the failed call's text alone",
       R"(int bump(int n) { n += 10; return n; }
          double half(double d) { d = d / 2; return d; }
          int fail(int n, double d, bool b) { n += 1; d = 9; b = false; return missing(n); }
          process main(string a) {
            int x = 1; int y = bump(x); double z = 3;
            using::report(x, y, bump(x + 1), bump(5), half(z), z, half(z + 1));
            fail(3, 2.5, 1 < 2);
          })",
       {"int(1), int(11), int(12), int(15), double(1.5), double(3), double(2)"},
       "plang/nspace(160) plang::nspace<wchar_t,class plang::process<wchar_t> >::call_function: function id resolution "
       "failure, id=fail, v[0]=int(3), v[1]=double(2.5), v[2]=bool(1)\n>\tplang/table/function(50) "
       "plang::table::function<wchar_t,class plang::control<wchar_t,class plang::runtime<wchar_t,class "
       "plang::nspace<wchar_t,class plang::process<wchar_t> > > > >::call: catch exception\n>\tplang/nspace(160) "
       "plang::nspace<wchar_t,class plang::process<wchar_t> >::call_function: function id resolution failure, id=missing, "
       "v[0]=int(4)"},
      {"a by-value parameter bound before a reference, a text or a second parameter of the same name",
       R"(int g(int y, int &x) { x += y; y += 1; return y; }
          string h(int n, string s) { n += 1; s += "!"; return s + n; }
          int d(int a, int a) { return a; }
          process main(string a) {
            int v = 1; int w = 5; string t = "t";
            using::report(g(w, v), v + 0, w + 0, g(v + 1, w), w, h(v, t), h(2, t + "u"), v, t);
            d(1, 2);
          })",
       {"int(6), int(6), int(5), int(8), int(12), string(t!7), string(tu!3), int(6), string(t)"},
       "plang/nspace(160) plang::nspace<wchar_t,class plang::process<wchar_t> >::call_function: function id resolution "
       "failure, id=d, v[0]=int(1), v[1]=int(2)\n>\tplang/table/variable(22) plang::table::variable<wchar_t>::declare: "
       "variable already exists, id=a value=int(2)"},
      {"a failed conversion of the returned value describes the arguments as given",
       R"(class C { int k; };
          C conv(int n) { n = 4; return n; }
          process main(string a) { conv(1 + 1); })",
       {},
       "plang/nspace(160) plang::nspace<wchar_t,class plang::process<wchar_t> >::call_function: function id resolution "
       "failure, id=conv, v[0]=int(2)\n>\tplang/nspace(218) plang::nspace<wchar_t,class plang::process<wchar_t> >::_generate: "
       "instance generation failure, typeid=C\n>\tplang/nspace(201) plang::nspace<wchar_t,class plang::process<wchar_t> "
       ">::_generate: instance generation failure, typeid=C\n>\tplang/factor/instance(41) plang::instance<wchar_t,class "
       "plang::object<wchar_t,class plang::process<wchar_t> > >::call_constructor: int(4)\n>\tplang/factor/instance(38) "
       "plang::instance<wchar_t,class plang::object<wchar_t,class plang::process<wchar_t> > >::call_constructor: undefined"},
      {"one call site meets other overloads, receivers of other classes and methods of its name",
       R"(string kind(int v) { return "int"; }
          string kind(double v) { return "double"; }
          int twice(int n) { return n * 100; }
          class C { int twice(int n) { return n * 2; } int run() { return twice(3) + kind(1).size(); } };
          process main(string a) {
            vector v; v.push_back(1); v.push_back(1.5); v.push_back(2);
            vector w; w.push_back("abcd"); w.push_back(v); w.push_back("ab");
            C c; C d; int i = 0;
            while (i < 3) { using::report(kind(v.at(i)), w.at(i).size(), twice(i)); ++i; }
            using::report(c.run(), d.run());
          })",
       {"string(int), unsigned int(4), int(0)", "string(double), unsigned int(3), int(100)",
        "string(int), unsigned int(2), int(200)", "int(9), int(9)"},
       ""},
      {"a text assigned its own join with a text, a number, itself and a call that changes it",
       R"(string g = "g";
          string grow() { g = g + "!"; return "+"; }
          process main(string a) {
            string s = "ab"; int i = 0;
            while (i < 3) { s = s + s; s = s + i; ++i; }
            g = g + grow();
            string t = s; t = t + "x"; double d = 1.5; d = d + 1;
            using::report(s, g, t, d);
          })",
       {"string(abab0abab01abab0abab012), string(g!+), string(abab0abab01abab0abab012x), double(2.5)"},
       ""},
      {"a loop's turns declare their variables afresh, in calls from other depths and after a continue",
       R"(int sum(int m) {
            int t = 0; int j = 0;
            while (j < m) { int d = j * 2; t += d; ++j; if (j == 2) { int e = 1; continue; } }
            return t;
          }
          int twice(int m) { return sum(m) + sum(m + 1); }
          process main(string a) {
            int i = 0;
            while (i < 3) { int k = i; while (k < 2) { int q = k; ++k; } using::report(i, sum(i + 2), twice(i), k); ++i; }
            while (i < 5) { int d = i; ++i; if (i == 5) { int d = 0; int d = 1; } }
          })",
       {"int(0), int(2), int(0), int(2)", "int(1), int(6), int(2), int(2)", "int(2), int(12), int(8), int(2)"},
       "plang/table/variable(22) plang::table::variable<wchar_t>::declare: variable already exists, id=d value=int(1)"},
      {"one method call site meets receivers of other classes, a base class's method and an unknown method",
       R"(class B { int get() { return 10; } int only(int k) { return k + 100; } };
          class A : B { int get() { return 1; } };
          class D : B { int n; };
          process main(string a) {
            vector w; A x; D y; w.push_back(x); w.push_back(y); w.push_back(x); w.push_back(1.5);
            int i = 0;
            while (i < 4) { using::report(w.at(i).get(), w.at(i).only(i)); ++i; }
          })",
       {"int(1), int(100)", "int(10), int(101)", "int(1), int(102)"},
       "plang/factor/real(231) plang::real<double>::_method: id=get, v=0"},
  });
}

// First row: popping moves values out, so after ++r the reference shows 3 while w.at(1) keeps the
// popped 2. Second row: 2 + 2.5 + "4" + true add up to 9 as ints. Keys 1, true and 1u are
// distinct, so k = 10 + 20*100 + 30*10000 = 302010. insert returns false for a key already present
// and keeps the old value. push_back returns the stored element, so ++ on it changes the vector.
TEST(Script, ContainerCallsOnVariables) {
  run_rows({
      {"what a container stores is its own: a temporary is taken, a value held elsewhere is copied",
       R"(process main(string a) {
            vector v; v.push_back(1); v.push_back(2); int x = 5; v.push_back(x); ++v.at(2);
            int& r = v.at(1); vector w; w.push_back(v.pop_back()); w.push_back(v.pop_back()); ++r;
            list l; l.push_back(x); l.push_front(x * 2); ++x;
            hash h; h.insert(x, x); h.insert(x + 1, 7); ++x; v.replace(0, x + 1);
            using::report(x, r, w.at(0), w.at(1), l, h.at(6), h.at(7), v.at(0));
          })",
       {"int(7), int(3), int(6), int(2), list[int(10), int(5)], int(6), int(7), int(8)"},
       ""},
      {"elements read where the caller only reads, of every type, and their range errors",
       R"(process main(string a) {
            vector v; v.push_back(2); v.push_back(2.5); v.push_back("4"); v.push_back(true);
            hash h; h.insert(1, 10); h.insert(true, 20); unsigned int one = 1u; h.insert(one, 30);
            int s = 0; int i = 0;
            while (i < 4) { s += v.at(i); ++i; }
            bool b = v.at(3); int k = h.at(1) + h.at(true) * 100 + h.at(one) * 10000; double d = 0.5; d += v.at(0);
            if (h.exist(1) && h.exist(2) == false) { using::report("exist"); }
            try { s += v.at(i); } catch (range_error e) { using::report("vector", s); }
            try { s += h.at(i); } catch (range_error e) { using::report("hash", s); }
            using::report(s, b, k, d, h.exist(one), v.at(0 - 4 + i));
          })",
       {"string(exist)", "string(vector), int(9)", "string(hash), int(9)",
        "int(9), bool(1), int(302010), double(2.5), bool(1), int(2)"},
       ""},
      {"the results of insert and push_back, kept or dropped",
       R"(process main(string a) {
            hash h; bool b = h.insert(1, 2); h.insert(3, 4);
            vector v; ++v.push_back(5); list l; ++l.push_front(1);
            using::report(b, h.insert(1, 3), h.at(1), h.size(), v, l);
          })",
       {"bool(1), bool(0), int(2), unsigned int(2), vector[int(6)], list[int(2)]"},
       ""},
      {"an argument a later argument changes, containers as arguments, receivers of other classes",
       R"(int g = 1;
          int bump() { g += 10; return 0; }
          class C { int at(int i) { return i * 2; } int insert(int k, int v) { return k + v; } };
          process main(string a) {
            hash h; h.insert(g, bump()); vector v; vector w; w.push_back(1); v.push_back(w); ++w.at(0);
            h.insert(w, 5); C c; int s = 0; s += c.at(3); s += c.insert(1, 2);
            using::report(h, v, h.at(w), s);
          })",
       {"hash[(int(11) , int(0)), (vector[int(2)] , int(5))], vector[vector[int(1)]], int(5), int(9)"},
       ""},
      {"numbers in a map: inserted from int arithmetic and other types, read, changed through references, copied",
       R"(process main(string a) {
            hash h; int i = 0; double d = 0.25; unsigned int u = 3u;
            while (i < 3) { h.insert(i * 16, i - 1); ++i; }
            h.insert(true, i > 2); h.insert(u, d); h.insert(d, u); h.insert(5, "five");
            int& r = h.at(16); ++r; ++h.at(32); hash c(h); ++c.at(0);
            int s = h.at(0) + h.at(16) * 10 + h.at(32) * 100;
            bool b = h.at(true); d += h.at(u);
            using::report(s, b, d, h.at(0.25), h.at(5), c.at(0), c.at(16), h.exist(48), h.size());
          })",
       {"int(209), bool(1), double(0.5), unsigned int(3), string(five), int(0), int(1), bool(0), unsigned int(7)"},
       ""},
  });
}

// f(5) = f(4) + f(2) = (103 + 10) + 102 = 215. k(2) leaves the loop at s = 3 and returns 4 from
// the if, while k(10) returns 6 from inside the loop. g(0) raises from its test, and g(0) in the
// next row raises while computing its return value. d(999) stays within the call depth bound;
// d(1000) exceeds it, with the error naming the innermost argument int(0).
TEST(Script, CallBodiesReturningFromTheirFront) {
  // A call's body runs within one step of its caller: a return at the front
  // of its statements, or an if without else whose body is a lone return,
  // is taken there at once, with the same values, order and errors.
  run_rows({
      {"a guarded return, bare and in a block, its test false then true",
       R"(int f(int n) { if (n < 2) return n * 10; if (n < 4) { return n + 100; } return f(n - 1) + f(n - 3); }
          int z(int n) { if (n) return n; return -1; }
          process main(string a) { using::report(f(0), f(1), f(3), f(5), z(0), z(7)); })",
       {"int(0), int(10), int(103), int(215), int(-1), int(7)"},
       ""},
      {"an if whose body is more than a return, returns inside loops and blocks",
       R"(int k(int n) { int s = 0; while (s < n) { s += 3; if (s > 5) return s; } if (n > 0) { s += 1; return s; } return -1; }
          int b(int n) { { if (n > 1) return 2; } return 1; }
          process main(string a) { using::report(k(0), k(2), k(10), b(1), b(5)); })",
       {"int(-1), int(4), int(6), int(1), int(2)"},
       ""},
      {"the value converted to the declared type, and the arguments evaluated left to right",
       R"(double h(int n) { if (n > 0) return n; return 0.5; }
          string t(int n) { return n; }
          int w(int x, int y) { return x - y; }
          int r(int n) { using::report(n); return n; }
          process main(string a) { using::report(h(2), h(0), t(4), w(r(1), r(2))); })",
       {"int(1)", "int(2)", "double(2), double(0.5), string(4), int(-1)"},
       ""},
      {"methods returning at once",
       R"(class C { int v; int get(int d) { if (d > 0) return v + d; return v; } int set(int x) { v = x; return v; } };
          process main(string a) { C c; using::report(c.set(5), c.get(0), c.get(2)); })",
       {"int(5), int(5), int(7)"},
       ""},
      {"the test raising",
       R"(int g(int n) { if (10 / n > 1) return 1; return 2; }
          process main(string a) { using::report(g(5)); using::report(g(20)); using::report(g(0)); })",
       {"int(1)", "int(2)"},
       "plang/process(37) plang::process<wchar_t>::run: catch unexpected throw "
       "range_error(plang/factor/signed_(44) : plang::signed_<int>::divide)"},
      {"the returned value raising",
       R"(int g(int n) { if (n < 1) return 10 / n; return n; }
          process main(string a) { using::report(g(1)); using::report(g(0)); })",
       {"int(1)"},
       "plang/process(37) plang::process<wchar_t>::run: catch unexpected throw "
       "range_error(plang/factor/signed_(44) : plang::signed_<int>::divide)"},
      {"plain statements and loop tests calling functions that return from nested blocks and loops",
       R"(int deep(int n) { while (true) { if (n > 2) { { return n; } } n += 1; } return -1; }
          bool below(int n) { if (deep(n) < 5) return true; return false; }
          process main(string a) { int i = 0; while (below(i)) { deep(i); ++i; using::report(deep(i)); } })",
       {"int(3)", "int(3)", "int(3)", "int(4)", "int(5)"},
       ""},
      {"recursion to the bound through a guarded return",
       R"(int d(int n) { if (n) return d(n - 1); return 0; }
          process main(string a) { using::report(d(999)); using::report(d(1000)); })",
       {"int(0)"},
       "plang/nspace(150) plang::nspace<wchar_t,class plang::process<wchar_t> >::call_function: exceed max. depth "
       "of function call, id=d, v[0]=int(0)"},
  });
}

}  // namespace
