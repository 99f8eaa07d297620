// Decimal numbers read with the classic rules whatever the process's locale.
#include "platform/text/decimal.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Sets LC_NUMERIC to a comma-decimal locale where one is installed (else
// leaves the C one) and puts the previous one back.
class CommaLocale {
 public:
  CommaLocale() {
    const char* was = std::setlocale(LC_NUMERIC, nullptr);
    was_ = was != nullptr ? was : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
      if (std::setlocale(LC_NUMERIC, name) != nullptr) {
        comma_ = *std::localeconv()->decimal_point == ',';
        if (comma_) break;
      }
    }
  }
  ~CommaLocale() { std::setlocale(LC_NUMERIC, was_.c_str()); }
  bool comma() const { return comma_; }

 private:
  std::string was_;
  bool comma_ = false;
};

TEST(Decimal, ReadsTheClassicNotationUnderAnyLocale) {
  const CommaLocale locale;
  if (!locale.comma()) std::printf("no comma-decimal locale is installed: read under the C locale\n");
  struct row {
    std::wstring text;
    double value;
  };
  const row rows[] = {
      {L"0.5", 0.5},        {L"-1.25e3", -1250.0},
      {L"+.5", 0.5},        {L"7.", 7.0},
      {L"2,5", 2.0},         // a comma ends the number in every locale
      {L"3.5\u30003", 3.5},  // so does a character outside ASCII
      {L"1e-2", 0.01},      {L"", 0.0},
      {L"x1", 0.0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(&r - rows);
    EXPECT_EQ(platform::text::read_double(r.text), r.value);
    EXPECT_EQ(platform::text::read_float(r.text), static_cast<float>(r.value));
  }
}

TEST(Decimal, RangeEdges) {
  EXPECT_EQ(platform::text::read_double(L"1e999"), HUGE_VAL);
  EXPECT_EQ(platform::text::read_double(L"-1e999"), -HUGE_VAL);
  EXPECT_EQ(platform::text::read_float(L"1e39"), HUGE_VALF);
  EXPECT_EQ(platform::text::read_double(L"1e-999"), 0.0);
  // a float rounded once from the text, not through a double: this value
  // lies just above the midpoint between two floats, a double rounds it
  // onto the midpoint and a second rounding goes down
  EXPECT_EQ(platform::text::read_float(L"1.00000005960464477550"), 1.00000011920928955078125f);
}

}  // namespace
