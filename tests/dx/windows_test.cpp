// Start-up through the wrapper: the settings it leaves, the order of its
// calls, the failure texts, the random seed and the default font.
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "media/core/internal.hpp"
#include "media/core/window_services.hpp"
#include "media/graphics/font.hpp"
#include "media/graphics/startup.hpp"
#include "media/graphics/internal.hpp"
#include "media/system/window.hpp"

namespace {

using dx_test::wrapper;

struct font_readback {
  std::string face;
  int size, thickness, type, charset;
};

// Face, size and thickness come from the handle query into a zeroed buffer; type and character set
// come from the font record. If there is no record, those two stay 0 from the value initialisation
// and the EXPECT_NE check has already failed.
font_readback default_font() {
  const int handle = QueryDefaultFontHandle();
  char face[256] = {};
  font_readback r{};
  EXPECT_EQ(QueryFontHandleInfo(face, &r.size, &r.thickness, handle), 0);
  r.face = face;
  const FONTREC* record = GetFontRecord(handle);
  EXPECT_NE(record, nullptr);
  if (record != nullptr) {
    r.type = record->type;
    r.charset = record->char_set;
  }
  return r;
}

// The exception text of f, or "" when it throws none.
template <class F>
std::string out_of_range_text(F f) {
  try {
    f();
  } catch (const std::out_of_range& e) {
    return e.what();
  }
  return "";
}

TEST_F(wrapper, StartLeavesTheToolsSettingsInTheirOrder) {
  EXPECT_EQ(IsWindowMode(), 1);
  EXPECT_EQ(media::core::window_state.settings.run_when_inactive, 1);
  EXPECT_EQ(media::core::window_state.settings.fpu_preserve, 1);
  const auto& mode = media::gfx::screen_mode;
  EXPECT_EQ(mode.width, 800);
  EXPECT_EQ(mode.height, 600);
  EXPECT_EQ(mode.bits, 32);
  EXPECT_EQ(mode.refresh, 60);
  EXPECT_EQ(media::gfx::draw_state.target, -2);
  for (const auto& entry : std::filesystem::directory_iterator(dx_test::start_folder().path()))
    EXPECT_NE(entry.path().filename().string().rfind("Log", 0), 0u) << "a log file was written: " << entry.path();

  const font_readback font = default_font();
  EXPECT_EQ(font.face, "meiryo");
  EXPECT_EQ(font.size, 20);
  EXPECT_EQ(font.thickness, 9);
  EXPECT_EQ(font.type, 2);
  EXPECT_EQ(font.charset, 1);
  // Field order as these values show: size, face, thickness, type, character set.
  EXPECT_TRUE((ui::default_font_spec() == ui::font_spec{20, "meiryo", 9, 2, 1}));
  EXPECT_EQ(dx::windows::title(), "MediaLayer");
  // the renderer is left to its default: the device road wherever a device can be made
  EXPECT_EQ(IsDeviceRenderingChosen(), 1);

  // These must be the first twelve recorded calls, in exactly this order; later calls may follow
  // them.
  const std::vector<std::string> order = {
      "SetRunWhenInactive 1",        "EnableFpuPreserve 1",
      "SetLogOutputEnabled 0",       "ChangeWindowMode 1",
      "SetScreenMode 800 600 32 60", "InitMediaLayer",
      "SelectDrawTarget -2",         "seed_random",
      "SetDefaultFontType 2",        "SetDefaultFontSize 20",
      "SetDefaultFontThickness 9",   "SetDefaultFontFace meiryo 1",
  };
  const std::vector<std::string>& calls = dx::windows::recorded_calls();
  // Asserted first so that taking `order.size()` calls cannot run past the end of the record.
  ASSERT_GE(calls.size(), order.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + static_cast<long>(order.size())), order);
}

TEST_F(wrapper, SecondStartIsRefused) {
  // The length of the record before the refused call; if it changes, the second start reached the
  // settings.
  const std::size_t calls = dx::windows::recorded_calls().size();
  EXPECT_EQ(out_of_range_text(dx::windows::initialize), "dx/windows/initialize: dx already initialized");
  EXPECT_EQ(dx::windows::recorded_calls().size(), calls) << "a refused start changed settings";
}

// The started flag stays set after a failed start, so the failure runs in a
// process of its own.
TEST(WrapperFailure, FailedStartThrowsThenEveryLaterCallIsRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process gets its own lock folder and makes the next window creation fail. It then
  // calls initialize three times and exits 0 only when all three texts match; the regex also
  // checks the first two texts printed on standard error.
  EXPECT_EXIT(
      {
        support::temp_folder locks;
        dx_test::prepare_headless(locks);
        platform::headless::fail_next_window_creation();
        platform::headless::set_clock_step(1);
        const std::string first = out_of_range_text(dx::windows::initialize);
        const std::string second = out_of_range_text(dx::windows::initialize);
        const std::string third = out_of_range_text(dx::windows::initialize);
        const bool ok = first ==
                            "dx/windows/initialize: dx initialization failure\nthe window cannot be created: window "
                            "creation failed" &&
                        second == "dx/windows/initialize: dx already initialized" && third == second;
        std::fprintf(stderr, "[%s] [%s] [%s]\n", first.c_str(), second.c_str(), third.c_str());
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "\\[dx/windows/initialize: dx initialization failure\nthe window cannot be created: window creation failed\\] "
      "\\[dx/windows/initialize: dx already initialized\\]");
}

// The seed is a reading of the platform's clock (the virtual clock here,
// which every reading moves on during the start), not the wall time.
TEST_F(wrapper, StartSeedsTheRandomSequenceWithThePlatformClock) {
  const dx_test::start_record& start = dx_test::start_once();
  std::vector<int> expected;
  // Each clock reading from `before` to `after` inclusive is tried as a seed. For example, before
  // 5 and after 7 give three candidate first numbers.
  for (std::uint32_t t = start.before; t != start.after + 1; ++t) {
    plang::seed_random(t);
    expected.push_back(plang::next_random());
  }
  EXPECT_NE(std::find(expected.begin(), expected.end(), start.first_random), expected.end())
      << start.first_random << " is no first number of a seed from " << start.before << " to " << start.after;
}

TEST_F(wrapper, ApplyFontSpecSetsTheDefaultFontAndKeepsTheDescription) {
  const ui::font_spec saved = ui::default_font_spec();
  // The last row reapplies the spec found at entry, leaving the default font as the start set it.
  const ui::font_spec rows[] = {
      {16, "gothic", 6, 0, 1},
      {24, "serif", 4, 2, 0},
      saved,
  };
  for (const ui::font_spec& spec : rows) {
    SCOPED_TRACE(spec.face + " " + std::to_string(spec.size));
    // Only the calls recorded by this one `apply_font_spec` are compared, in type, size,
    // thickness, face order.
    const std::size_t mark = dx::windows::recorded_calls().size();
    dx::windows::apply_font_spec(spec);
    const std::vector<std::string>& calls = dx::windows::recorded_calls();
    const std::vector<std::string> want = {
        "SetDefaultFontType " + std::to_string(spec.type),
        "SetDefaultFontSize " + std::to_string(spec.size),
        "SetDefaultFontThickness " + std::to_string(spec.thickness),
        "SetDefaultFontFace " + spec.face + " " + std::to_string(spec.charset),
    };
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(mark), calls.end()), want);
    const font_readback font = default_font();
    EXPECT_EQ(font.face, spec.face);
    EXPECT_EQ(font.size, spec.size);
    EXPECT_EQ(font.thickness, spec.thickness);
    EXPECT_EQ(font.type, spec.type);
    EXPECT_EQ(font.charset, spec.charset);
    EXPECT_TRUE(ui::default_font_spec() == spec);
  }
}

}  // namespace
