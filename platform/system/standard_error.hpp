// Lines for the person at the terminal, written to standard error.
#pragma once

#include <string>

namespace platform {

// Writes the line and a line end to standard error as UTF-8, the terminal's
// text, and flushes it: the line shows even when the process then ends.
void write_standard_error(const std::wstring& line);

}  // namespace platform
