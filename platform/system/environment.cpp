// Environment variables through the C library.
#include "platform/system/environment.hpp"

#include <cstdlib>
#include <cstring>

#include "platform/text/codepage.hpp"

namespace platform {

bool environment_variable(const char* name, std::wstring& value)
{
    // Cleared first, so value is empty whenever the variable is unset.
    value.clear();
    const char* bytes = std::getenv(name);
    if (bytes == nullptr)
        return false;
    text::append_from_utf8(bytes, std::strlen(bytes), value);
    return true;
}

bool environment_switch(const char* name)
{
    const char* bytes = std::getenv(name);
    // Only the exact text "1" counts: "true", "01" or an empty value all read as off.
    return bytes != nullptr && std::strcmp(bytes, "1") == 0;
}

}  // namespace platform
