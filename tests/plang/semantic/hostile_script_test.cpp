// Hostile scripts: script code that changes a container during the container's own operation, recursion of
// every kind (calls nested in many blocks, methods, constructors, an inline that expands itself, a long operator
// chain) and values nested far deeper than any walk may go. Each must end in its error, never in a crash, and the
// host must run the next script as before.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "script_harness.hpp"

namespace {

// The host runs a script after every hostile one: calls, an inline, copies and a nested value, near the bounds
// that the hostile script ran into. Every depth count and walk must be back at rest.
const std::string probe = R"(
  int f(int n) { if (n > 0) { return f(n - 1) + 1; } return 0; }
  int k = 0;
  inline twice() { k += 1; if (k < 200) { inline twice; } }
  process main(string s) {
    vector v; vector e; int i = 0;
    while (i < 3) { vector w; w.swap(v); v.push_back(e); v.at(0).swap(w); i += 1; }
    vector c(v);
    inline twice;
    using::report(f(900), k, c);
  })";
const std::vector<std::string> probe_reports{"int(900), int(200), vector[vector[vector[vector[]]]]"};

struct row {
  const char* name;
  std::string script;
  std::vector<std::string> reports;
  // The error that ends the run; `prefix` rows match its beginning only (the depth at which the stack ran out
  // depends on the build).
  std::string error;
  bool prefix = false;
};

void run_rows(const std::vector<row>& rows) {
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const plang::test::script_result got = plang::test::run_script(r.script);
    EXPECT_EQ(got.reports, r.reports);
    if (r.prefix) {
      EXPECT_EQ(got.error.substr(0, r.error.size()), r.error) << got.error.substr(0, 2000);
    } else {
      EXPECT_EQ(got.error, r.error);
    }
    const plang::test::script_result next = plang::test::run_script(probe);
    EXPECT_EQ(next.reports, probe_reports);
    EXPECT_EQ(next.error, "");
  }
}

// An int function whose recursive call sits inside `blocks` nested blocks.
std::string nested_recursion(int blocks, int n) {
  std::string body = "return f(n - 1) + 1;";
  for (int i = 0; i < blocks; ++i) body = "if (n > 0) { " + body + " }";
  return "int f(int n) { " + body + " return 0; }\nprocess main(string s) { using::report(f(" + std::to_string(n) +
         ")); }";
}

// A class whose copy constructor, once `armed` is 1, runs `action` on the global `g`.
std::string copier(const std::string& container, const std::string& action, const std::string& main) {
  return container + " g; int armed = 0;\nclass C { int x; C() : x(1) { } C(C& o) : x(2) { if (armed == 1) { " +
         action + " } } };\nprocess main(string s) { " + main + " }";
}

const std::string call_depth =
    "plang/nspace(150) plang::nspace<wchar_t,class plang::process<wchar_t> >::call_function: exceed max. depth of "
    "function call, ";
const std::string too_deep_copy =
    "plang/factor/nesting(59) plang::copy_nesting::copy_nesting: values nest too deeply, limit=1000";
const std::string generate =
    "plang/nspace(218) plang::nspace<wchar_t,class plang::process<wchar_t> >::_generate: "
    "instance generation failure, typeid=vector\n>\tplang/nspace(201) plang::nspace<wchar_t,"
    "class plang::process<wchar_t> >::_generate: instance generation failure, typeid=vector\n>\t";

// Builds `v` nested n levels deep in linear time: each turn moves v's elements into a new innermost level.
const std::string build_nested =
    "int build(vector& v, int n) { vector e; int i = 0;\n"
    "  while (i < n) { vector w; w.swap(v); v.push_back(e); v.at(0).swap(w); i += 1; } return i; }\n";

#if !defined(__SANITIZE_THREAD__)
std::string long_chain(int terms) {
  std::string t = "1";
  for (int i = 1; i < terms; ++i) t += "+1";
  return t;
}
#endif

TEST(HostileScript, ContainersChangedByTheCopiesTheyMake) {
  run_rows({
      {"replace: the copy constructor empties the vector before the index is checked",
       "vector g(3, 1); class C { int x; C() : x(1) { } C(C& o) : x(2) { g.clear(); } };\n"
       "process main(string path) { C c; g.replace(0, c); }",
       {},
       "plang/process(37) plang::process<wchar_t>::run: catch unexpected throw range_error(plang/factor/vector_(302) "
       ": plang::vector_::_method)"},
      {"a vector copied while each element's copy empties it",
       copier("vector", "g.clear();",
              "C c; g.push_back(c); g.push_back(c); g.push_back(c); armed = 1;"
              "vector h(g); using::report(h.size(), g.size(), h); g.push_back(1); h = g; using::report(h);"),
       {"unsigned int(3), unsigned int(0), vector[C[x=int(2)], C[x=int(2)], C[x=int(2)]]", "vector[int(1)]"},
       ""},
      {"a list passed by value while each element's copy empties it",
       "int take(list l) { return l.size(); }\n" +
           copier("list", "g.clear();", "C c; g.push_back(c); g.push_back(c); armed = 1; using::report(take(g), g);"),
       {"int(2), list[]"},
       ""},
      {"a vector's growing resize fails after the copy constructor emptied it",
       copier("vector", "g.clear(); throw 7;",
              "C c; g.resize(2); armed = 1; try { g.resize(5, c); } catch () { } using::report(g.size(), g);"
              "armed = 0; g.resize(1, c); using::report(g);"),
       {"unsigned int(0), vector[]", "vector[C[x=int(2)]]"},
       ""},
      {"a list's growing resize fails after the copy constructor emptied it",
       copier("list", "g.clear(); throw 7;",
              "C c; g.resize(2); armed = 1; try { g.resize(5, c); } catch () { } using::report(g.size(), g);"),
       {"unsigned int(0), list[]"},
       ""},
      {"a vector grown with itself as the fill value holds copies of itself as it was",
       "process main(string s) { vector v(1, 7); v.resize(3, v); using::report(v); }",
       {"vector[int(7), vector[int(7)], vector[int(7)]]"},
       ""},
  });
}

TEST(HostileScript, RecursionOfEveryKind) {
  run_rows({
    {"recursion with the call in one block stops at the call count",
     nested_recursion(1, 100000),
     {},
     call_depth + "id=f, v[0]=int(99000)"},
#if !defined(__SANITIZE_THREAD__)
        // Under the sanitizers the stack runs out first (at about 160 levels); without them the count may.
        // Not under the thread sanitizer: it records at most 65,536 frames of a stack and stops the process.
        {"recursion with the call 30 blocks deep",
         nested_recursion(30, 100000),
         {},
         call_depth + "id=f, v[0]=int(",
         true},
#endif
        {"a method that calls itself through an instance",
         "class R { int n; R() : n(0) { } int down(int k) { return g.down(k + 1); } }; R g;\n"
         "process main(string s) { g.down(0); }",
         {},
         "plang/object(240) plang::object<wchar_t,class plang::process<wchar_t> >::method: exceed max. depth of "
         "function call, id=down, v[0]=int(",
         true},
        {"a constructor that constructs its own class",
         "class K { int n; K() : n(0) { K inner; } };\n"
         "process main(string s) { K k; }",
         {},
         "plang/object(240) plang::object<wchar_t,class plang::process<wchar_t> >::call_constructor: exceed max. "
         "depth of function call, id=K"},
        {"an inline that expands itself",
         "int n = 0; inline down() { n += 1; inline down; }\n"
         "process main(string s) { inline down; }",
         {},
         "plang/expression/statements(172) plang::c_inline::step: exceed max. depth of inline expansion, id=down, v=0"},
#if !defined(__SANITIZE_THREAD__)
        // Not under the thread sanitizer, as the 30-block row above.
        {"a chain of 300,000 additions",
         "process main(string s) { int x = " + long_chain(300000) + "; }",
         {},
         "plang/expression/operators(12) plang::expression::evaluate: exceed max. depth of expression"},
#endif
  });
}

// Runs `work` on a new thread whose stack is `size` bytes of its own mapping, a guard page below. A size only asked
// for (pthread_attr_setstacksize) may be met with a larger stack the C library kept from an ended thread: after
// the tests that start and end threads, up to four times the size.
template <class Work>
void on_stack_of(std::size_t size, Work work) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  struct mapping {
    void* at;
    std::size_t bytes;
    ~mapping() {
      if (at != MAP_FAILED) munmap(at, bytes);
    }
  } stack{mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0),
          size + page};
  ASSERT_NE(stack.at, MAP_FAILED);
  ASSERT_EQ(mprotect(stack.at, page, PROT_NONE), 0);  // the stack grows down onto it
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstack(&attr, static_cast<char*>(stack.at) + page, size), 0);
  pthread_t thread;
  const int made = pthread_create(
      &thread, &attr,
      [](void* w) -> void* {
        (*static_cast<Work*>(w))();
        return nullptr;
      },
      &work);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(made, 0);
  pthread_join(thread, nullptr);
}

TEST(HostileScript, RecursionStopsAtTheEndOfTheThreadsOwnStack) {
  // A depth the count allows, on a 2 MB stack: the stack runs out first, in every build.
  plang::test::script_result got;
  on_stack_of(std::size_t(2) << 20, [&got] { got = plang::test::run_script(nested_recursion(30, 999)); });
  const std::string stopped = call_depth + "id=f, v[0]=int(";
  ASSERT_EQ(got.error.substr(0, stopped.size()), stopped);
  EXPECT_GT(std::stoi(got.error.substr(stopped.size())), 0) << "stopped by the count";
  EXPECT_EQ(plang::test::run_script(probe).reports, probe_reports);
}

TEST(HostileScript, ValuesNestedDeeperThanAnyCopy) {
  run_rows({
      {"built 100,000 deep and dropped",
       build_nested + "process main(string s) { vector v; using::report(build(v, 100000)); }",
       {"int(100000)"},
       ""},
      {"copied",
       build_nested + "process main(string s) { vector v; build(v, 100000); vector c(v); }",
       {},
       generate + too_deep_copy},
      {"put into a container, which stores a copy",
       build_nested + "process main(string s) { vector v; build(v, 100000); list l; l.push_back(v); }",
       {},
       too_deep_copy},
      {"the limit holds for copies and for what containers store",
       build_nested + "process main(string s) { vector v; build(v, 998); vector c(v); hash m; m.insert(1, c);"
                      "using::report(m.size()); vector d; d.push_back(m); }",
       {"unsigned int(1)"},
       too_deep_copy},
      {"a chain of 100,000 refs dropped",
       "int chain(vector& hold, int n) { hold.push_back(1); int i = 0;\n"
       "  while (i < n) { ref r(hold.back()); hold.clear(); hold.push_back(r); i += 1; } return i; }\n"
       "process main(string s) { vector hold; using::report(chain(hold, 100000)); }",
       {"int(100000)"},
       ""},
  });
}

}  // namespace
