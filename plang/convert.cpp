// Number formatting and parsing with fixed classic rules, independent of the
// process locale.
#include "plang/convert.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "lib/string.hpp"
#include "platform/text/decimal.hpp"
#include "platform/text/locale.hpp"

namespace plang {
namespace {

// Writes the decimal form with std::to_chars, which never consults a locale; 32 chars exceed the
// 20 digits plus sign of any 64-bit value, so the result always fits. For a std::wstring target,
// assign widens each ASCII char of the range.
template <class T, class S>
void format_integer(T value, S& target) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  target.assign(buf, res.ptr);
}

template <class S>
void format_real(double value, S& target) {
  // The general format with precision 6, as a default-state stream ("%g"),
  // but never through the C locale: a library that sets LC_NUMERIC to a
  // comma-decimal locale must not turn 0.5 into "0,5".
  char buf[64];
  // to_chars with precision 6 picks fixed or scientific form as %g does and drops trailing zeros:
  // 0.5 gives "0.5", 1234567.0 gives "1.23457e+06", and a float 0.1f, passed on as a double, still
  // rounds to "0.1".
  const std::to_chars_result res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  target.assign(buf, res.ptr);
}

// White space before a number, as the "japanese" locale classifies it:
// the fixed set of platform::text::is_space (the full-width space U+3000
// among them) and the no-break space U+00A0, which that locale counts as a
// space too. Never the process's C locale.
bool is_space(wchar_t c) { return platform::text::is_space(c) || c == L'\u00A0'; }

// Letters count from 10 in either case, so 'f' is 15 and 'z' is 35; every other character gets 99,
// which is at least every base used here (8, 10, 16), so each `< base` test stops the scan there.
int digit_value(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'z') return c - L'a' + 10;
  if (c >= L'A' && c <= L'Z') return c - L'A' + 10;
  return 99;
}

template <class T>
void parse_integer(const std::wstring& text, T& value, int base) {
  std::size_t i = 0, n = text.size();
  while (i < n && is_space(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  // A 0x prefix is skipped only in base 16 and only when a hex digit follows it: "0x1f" reads 31,
  // while "0x" or "0xg" read the leading 0 and stop at the x. Past the end of the text the test
  // sees 'z', which fails.
  if (base == 16 && i + 1 < n && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X') &&
      digit_value(i + 2 < n ? text[i + 2] : L'z') < 16)
    i += 2;
  // Digits past the cap are still consumed but no longer multiplied in, so mag stays far below
  // 2^64 and any longer digit run clamps in the range checks below.
  const std::uint64_t cap = std::uint64_t(1) << 40;  // far above any 32-bit magnitude
  std::uint64_t mag = 0;
  std::size_t start = i;
  for (; i < n && digit_value(text[i]) < base; ++i)
    if (mag < cap) mag = mag * std::uint64_t(base) + std::uint64_t(digit_value(text[i]));
  // No digit after the optional sign and prefix: an empty text, "-", "  " or "abc" all store 0.
  if (i == start) {
    value = 0;
    return;
  }
  // A negative magnitude may reach max + 1: for int, "-2147483648" gives exactly min,
  // "-2147483649" clamps to min and "2147483648" clamps to max.
  if constexpr (std::is_signed_v<T>) {
    const std::uint64_t max = std::uint64_t(std::numeric_limits<T>::max());
    if (negative)
      value = mag > max + 1 ? std::numeric_limits<T>::min() : T(-std::int64_t(mag));
    else
      value = mag > max ? std::numeric_limits<T>::max() : T(mag);
  } else {
    // The magnitude is clamped before the sign is applied, so "-4294967296" gives 4294967295;
    // within range a minus wraps modulo 2^32, so "-1" gives 4294967295.
    const std::uint64_t max = std::uint64_t(std::numeric_limits<T>::max());
    if (mag > max)
      value = std::numeric_limits<T>::max();
    else
      value = negative ? T(T(0) - T(mag)) : T(mag);
  }
}

template <class T>
void parse_real(const std::wstring& text, T& value) {
  std::size_t i = 0, n = text.size();
  while (i < n && is_space(text[i])) ++i;
  // Copy the longest prefix that has the shape of a decimal number.
  std::wstring num;
  // Only a sign, digits and one point are copied, so "inf", "nan" and hex floats read as 0, and
  // "." or "-." count no digits at all.
  if (i < n && (text[i] == L'+' || text[i] == L'-')) num.push_back(text[i++]);
  std::size_t digits = 0;
  for (; i < n && text[i] >= L'0' && text[i] <= L'9'; ++i, ++digits) num.push_back(text[i]);
  if (i < n && text[i] == L'.') {
    num.push_back(L'.');
    for (++i; i < n && text[i] >= L'0' && text[i] <= L'9'; ++i, ++digits) num.push_back(text[i]);
  }
  if (digits == 0) {
    value = 0;
    return;
  }
  // The exponent is appended only when a digit follows the e and its optional sign: "1.5e" and
  // "1.5e+" read as 1.5, and "1.5e3x" reads as 1500.
  if (i < n && (text[i] == L'e' || text[i] == L'E')) {
    std::size_t j = i + 1;
    std::wstring exp = L"e";
    if (j < n && (text[j] == L'+' || text[j] == L'-')) exp.push_back(text[j++]);
    std::size_t start = j;
    for (; j < n && text[j] >= L'0' && text[j] <= L'9'; ++j) exp.push_back(text[j]);
    if (j > start) num += exp;
  }
  const double d = platform::text::read_double(num);
  constexpr double max = double(std::numeric_limits<T>::max());
  // Out of the type's range, or infinite, stores the signed max: a float text "1e39" exceeds its
  // max of about 3.4e38 and stores that max.
  if (std::isinf(d) || d > max || d < -max)
    value = d > 0 ? std::numeric_limits<T>::max() : -std::numeric_limits<T>::max();
  else if constexpr (std::is_same_v<T, float>)
    value = platform::text::read_float(num);  // rounded once, not twice
  else
    value = T(d);
}

}  // namespace

// A bool formats as "1" or "0", the digits an int of that value would give.
template <>
void to_string_into<bool>(const bool& v, std::string& t) {
  t = v ? "1" : "0";
}
template <>
void to_string_into<int>(const int& v, std::string& t) {
  format_integer(v, t);
}
template <>
void to_string_into<unsigned int>(const unsigned int& v, std::string& t) {
  format_integer(v, t);
}
template <>
void to_string_into<long>(const long& v, std::string& t) {
  format_integer(v, t);
}
template <>
void to_string_into<long long>(const long long& v, std::string& t) {
  format_integer(v, t);
}
template <>
void to_string_into<unsigned long>(const unsigned long& v, std::string& t) {
  format_integer(v, t);
}
template <>
void to_string_into<float>(const float& v, std::string& t) {
  format_real(v, t);
}
template <>
void to_string_into<double>(const double& v, std::string& t) {
  format_real(v, t);
}
template <>
void to_string_into<std::string>(const std::string& v, std::string& t) {
  t = v;
}
template <>
void to_string_into<const wchar_t*>(const wchar_t* const& v, std::string& t) {
  t = lib::string::to_narrow(v);
}

template <>
void to_wstring_into<int>(const int& v, std::wstring& t) {
  format_integer(v, t);
}
template <>
void to_wstring_into<unsigned int>(const unsigned int& v, std::wstring& t) {
  format_integer(v, t);
}
template <>
void to_wstring_into<long>(const long& v, std::wstring& t) {
  format_integer(v, t);
}
template <>
void to_wstring_into<float>(const float& v, std::wstring& t) {
  format_real(v, t);
}
template <>
void to_wstring_into<double>(const double& v, std::wstring& t) {
  format_real(v, t);
}

template <>
void from_wstring<int>(const std::wstring& s, int& v) {
  parse_integer(s, v, 10);
}
template <>
void from_wstring<unsigned int>(const std::wstring& s, unsigned int& v) {
  parse_integer(s, v, 10);
}
template <>
void from_wstring<float>(const std::wstring& s, float& v) {
  parse_real(s, v);
}
template <>
void from_wstring<double>(const std::wstring& s, double& v) {
  parse_real(s, v);
}
template <>
void from_wstring_hex<int>(const std::wstring& s, int& v) {
  parse_integer(s, v, 16);
}
template <>
void from_wstring_hex<unsigned int>(const std::wstring& s, unsigned int& v) {
  parse_integer(s, v, 16);
}
// Base 8 treats a leading 0 as an ordinary digit, so "010" reads 8, and "9" has no octal digit and
// reads 0.
template <>
void from_wstring_oct<int>(const std::wstring& s, int& v) {
  parse_integer(s, v, 8);
}
template <>
void from_wstring_oct<unsigned int>(const std::wstring& s, unsigned int& v) {
  parse_integer(s, v, 8);
}

}  // namespace plang
