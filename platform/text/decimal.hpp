// Decimal numbers read with the classic rules, whatever the process's locale
// (which libraries such as SDL or an input method may set).
#pragma once

#include <string>

namespace platform::text {

// The number at the start of text as the C library reads it under the "C"
// locale: a sign, digits with a '.' and a fraction, an exponent ("e-3");
// what follows is ignored, a character outside ASCII ends the text. Past the
// type's range +-HUGE_VAL (infinity), 0 when no number starts the text.
double read_double(const std::wstring& text);
// Rounded once from the text, never through a double.
float read_float(const std::wstring& text);

}  // namespace platform::text
