// Lines for the person at the terminal, written to standard error.
#include "platform/system/standard_error.hpp"

#include <cstdio>

#include "platform/text/codepage.hpp"

namespace platform {

void write_standard_error(const std::wstring& line)
{
    const std::string utf8 = text::to_utf8_text(line) + "\n";
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fflush(stderr);
}

}  // namespace platform
