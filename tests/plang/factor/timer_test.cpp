// Timer values over the headless backend's virtual clock, which the tests
// move by hand: the three methods, the wrap of the count, refusals at their
// lines, a script that waits on its timer, and the count from the start of
// the process rather than from the counter's zero (on the desktop backend, the
// machine's boot).
#include "plang/factor/timer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "lib/hash.hpp"
#include "plang/clock.hpp"
#include "plang/factor/real.hpp"
#include "plang/factor/signed_.hpp"
#include "plang/method.hpp"
#include "plang/nspace.hpp"
#include "platform/headless/headless.hpp"
#include "platform/platform.hpp"
#include "tests/plang/factor/outcome.hpp"
#include "tests/plang/factor/refusals.hpp"
#include "tests/plang/semantic/script_harness.hpp"

namespace {

using plang::factor;
using plang::handle;
using plang::test::method_outcome;

class Timer : public ::testing::Test {
 protected:
  // The platform's counter when the process starts: the real backend's
  // counts from the machine's boot, here an hour and more ago.
  static constexpr std::uint32_t boot = 4356650;

  // The process starts at `boot`, as an interpreter starts the clock.
  void SetUp() override {
    ASSERT_EQ(platform::select_backend("headless"), 0);
    platform::headless::reset();
    platform::headless::set_clock(boot);
    plang::forget_clock_start();
    plang::start_clock();
    clock_at(1500);
  }
  void TearDown() override {
    platform::headless::reset();
    plang::forget_clock_start();
  }

  // The virtual clock set to a reading of the script clock.
  static void clock_at(std::int32_t reading) {
    platform::headless::set_clock(boot + static_cast<std::uint32_t>(reading));
  }

  static handle make() { return boost::make_shared<plang::timer>(); }
  static double call(const handle& t, const wchar_t* name) {
    return t->method(plang::method_request<wchar_t>(factor::vector{}, name))->operator double();
  }
};

TEST_F(Timer, StartRestartElapsed) {
  const handle t = make();
  EXPECT_EQ(t->describe(), "timer(1500)");
  clock_at(4000);
  EXPECT_EQ(call(t, L"start"), 1500.0);
  EXPECT_EQ(call(t, L"start"), 1500.0);  // reading it changes nothing
  EXPECT_EQ(call(t, L"elapsed"), 2.5);   // seconds
  clock_at(5250);
  EXPECT_EQ(call(t, L"elapsed"), 3.75);

  EXPECT_EQ(call(t, L"restart"), 5250.0);  // the new reading, in milliseconds
  EXPECT_EQ(call(t, L"elapsed"), 0.0);
  EXPECT_EQ(call(t, L"start"), 5250.0);
  clock_at(6250);
  EXPECT_EQ(call(t, L"elapsed"), 1.0);

  // The results are new doubles.
  const handle r = t->method(plang::method_request<wchar_t>(factor::vector{}, L"start"));
  EXPECT_EQ(r->get_typeid(), plang::typeid_anchor::real_double);
  // The narrow record reaches the same methods.
  EXPECT_EQ(t->method(plang::method_request<char>(factor::vector{}, "elapsed"))->describe(), "double(1)");

  // The default constructor slot takes a new reading.
  clock_at(7000);
  t->call_constructor();
  EXPECT_EQ(t->describe(), "timer(7000)");
}

// 'timer t;' and 'timer t(u);' as the type registry builds them.
TEST_F(Timer, ThroughTheTypeRegistry) {
  plang::nspace root;
  const std::uint32_t tid = root.find_typeid(L"timer");
  EXPECT_EQ(tid, plang::typeid_anchor::timer);
  const handle t = root._generate(tid, {});
  EXPECT_EQ(t->describe(), "timer(1500)");
  clock_at(2000);
  EXPECT_EQ(root._generate(tid, {t})->describe(), "timer(1500)");
  EXPECT_EQ(root.create_instance(tid)->describe(), "timer(2000)");
}

TEST_F(Timer, ElapsedAcrossTheWrapOfTheCount) {
  clock_at(std::numeric_limits<std::int32_t>::max() - 499);
  const handle t = make();
  clock_at(std::numeric_limits<std::int32_t>::min() + 500);  // 1000 ms later
  EXPECT_EQ(call(t, L"elapsed"), 1.0);
  EXPECT_EQ(t->describe(), "timer(2147483148)");
  clock_at(-20);
  t->call_constructor();
  EXPECT_EQ(t->describe(), "timer(-20)");
  clock_at(980);
  EXPECT_EQ(call(t, L"elapsed"), 1.0);
}

TEST_F(Timer, MethodMisses) {
  const handle t = make();
  const handle one = plang::signed_<int>::make_value(1);
  const std::string at = "plang/factor/timer(206) plang::timer::_method: ";
  EXPECT_EQ(method_outcome(t, L"foo"), at + "id=foo, v=0");
  EXPECT_EQ(method_outcome(t, L"start", {one}), at + "id=start, v[0]=int(1)");
  EXPECT_EQ(method_outcome(t, L"restart", {one}), at + "id=restart, v[0]=int(1)");
  EXPECT_EQ(method_outcome(t, L"elapsed", {one, one}), at + "id=elapsed, v[0]=int(1), v[1]=int(1)");
  EXPECT_EQ(method_outcome(t, L"Start"), at + "id=Start, v=0");
  handle result;
  EXPECT_EQ(plang::test::outcome(
                [&] { result = t->method(plang::method_request<char>(factor::vector{one}, "restart")); }, result),
            at + "id=restart, v[0]=int(1)");
  EXPECT_EQ(t->describe(), "timer(1500)");
}

TEST_F(Timer, CopyAssignmentEqualityAndHash) {
  const handle t = make();
  clock_at(9000);
  const handle u = make();
  EXPECT_FALSE(t->same_value(u));
  *t = u;  // copies the reading
  EXPECT_EQ(t->describe(), "timer(9000)");
  EXPECT_TRUE(t->same_value(u));
  std::uint32_t a = 17, b = 17, expected = 17;
  t->hash_into(a);
  u->hash_into(b);
  lib::hash_combine(expected, 9000u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, expected);

  clock_at(100);
  const handle v = make();
  v->call_constructor(u);
  EXPECT_EQ(v->describe(), "timer(9000)");
  const handle c = v->clone();
  EXPECT_NE(c.get(), v.get());
  EXPECT_TRUE(c->same_value(v));
  clock_at(200);
  plang::test::method_outcome(c, L"restart");
  EXPECT_EQ(v->describe(), "timer(9000)");  // the clone is independent

  // Same reading, another class: not the same value.
  EXPECT_FALSE(t->same_value(plang::signed_<int>::make_value(9000)));
  EXPECT_EQ(t->get_typeid(), plang::typeid_anchor::timer);
}

TEST_F(Timer, RefusedOperations) {
  using plang::test::slot;
  plang::test::expect_refusals(make(), "plang/factor/timer", "plang::timer::",
                               {
                                   {slot::construct_args, 27},
                                   {slot::construct_value, 22},
                                   {slot::add, 32},
                                   {slot::subtract, 36},
                                   {slot::multiply, 40},
                                   {slot::divide, 44},
                                   {slot::mod, 48},
                                   {slot::and_, 52},
                                   {slot::or_, 56},
                                   {slot::eq, 60},
                                   {slot::ne, 64},
                                   {slot::lt, 68},
                                   {slot::gt, 72},
                                   {slot::lte, 76},
                                   {slot::gte, 80},
                                   {slot::not_, 84},
                                   {slot::minus, 88},
                                   {slot::assign, 93},
                                   {slot::increment, 98},
                                   {slot::decrement, 102},
                                   {slot::to_bool, 107},
                                   {slot::to_unsigned, 111},
                                   {slot::to_int, 115},
                                   {slot::to_float, 119},
                                   {slot::to_double, 123},
                                   {slot::to_string, 127},
                                   {slot::to_wstring, 131},
                                   {slot::member_wide, 140},
                                   {slot::member_narrow, 136},
                                   {slot::write_wide, 179},
                                   {slot::write_narrow, 175},
                                   {slot::read_wide, 187},
                                   {slot::read_narrow, 183},
                               });
}

// A script that waits on its timer runs on the virtual clock: an hour's wait
// ends at once while every reading moves the clock a second. The timer holds
// the clock's second reading (2500): the declaration makes the value, then
// constructs it.
TEST_F(Timer, AScriptWaitingOnItsTimerMovesWithTheVirtualClock) {
  platform::headless::set_clock_step(1000);
  const plang::test::script_result got = plang::test::run_script(R"(process main(string a) {
      timer t;
      int polls = 0;
      while (t.elapsed() < 3600) polls += 1;
      using::report(t.start(), polls, t.elapsed());
    })");
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.reports, (std::vector<std::string>{"double(2500), int(3599), double(3601)"}));
}

// The first interpreter of the process starts the clock, before its script
// runs; later ones go on counting from there.
TEST_F(Timer, TheFirstInterpreterStartsTheCount) {
  plang::forget_clock_start();
  const std::string script = "process main(string a) { timer t; using::report(t, t.start()); }";
  const plang::test::script_result first = plang::test::run_script(script);
  EXPECT_EQ(first.error, "");
  EXPECT_EQ(first.reports, (std::vector<std::string>{"timer(0), double(0)"}));
  platform::headless::advance_clock(700);
  const plang::test::script_result second = plang::test::run_script(script);
  EXPECT_EQ(second.reports, (std::vector<std::string>{"timer(700), double(700)"}));
}

// On the desktop backend, whose counter runs from the machine's boot, a new
// timer reads no more than the time since its interpreter started.
TEST_F(Timer, OnTheDesktopBackendANewTimerReadsFromTheStart) {
  ASSERT_EQ(platform::select_backend("sdl"), 0);
  plang::forget_clock_start();
  const auto before = std::chrono::steady_clock::now();
  const plang::test::script_result got =
      plang::test::run_script("process main(string a) { timer t; using::report(t.start()); }");
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
  ASSERT_EQ(platform::select_backend("headless"), 0);
  ASSERT_EQ(got.error, "");
  ASSERT_EQ(got.reports.size(), 1u);
  const std::string prefix = "double(";
  ASSERT_EQ(got.reports[0].substr(0, prefix.size()), prefix);
  const double start = std::stod(got.reports[0].substr(prefix.size()));
  EXPECT_GE(start, 0.0);
  EXPECT_LE(start, static_cast<double>(took.count()) + 1) << got.reports[0];
}

}  // namespace
