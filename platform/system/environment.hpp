// The process's environment variables, read by name.
#pragma once

#include <string>

namespace platform {

// The value of the variable of that (ASCII) name, decoded from UTF-8 as the
// OS's names are (a stray byte kept as U+DC80 + byte): true with it in
// value, false (value empty) when the variable is unset.
bool environment_variable(const char* name, std::wstring& value);

// Whether the variable is set to "1" exactly: the switches of the test and
// benchmark runs.
bool environment_switch(const char* name);

}  // namespace platform
