// Decimal numbers through the C library's conversions under a "C" locale
// object of their own.
#include "platform/text/decimal.hpp"

#include <locale.h>

#include <cstdlib>

namespace platform::text {
namespace {

// glibc answers the "C" locale with its built-in object, never a failure.
locale_t classic() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return loc;
}

std::string ascii_prefix(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    if (c <= 0 || c > 0x7F) break;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace

double read_double(const std::wstring& text) { return strtod_l(ascii_prefix(text).c_str(), nullptr, classic()); }

float read_float(const std::wstring& text) { return strtof_l(ascii_prefix(text).c_str(), nullptr, classic()); }

}  // namespace platform::text
