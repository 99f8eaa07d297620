// The text of the last failure of a platform call, one slot per thread.
#include "platform/system/error.hpp"

#include <string>

namespace platform {

namespace {

// One slot per thread: file and audio threads report their own failures.
thread_local std::string last_error;

}  // namespace

const char* error()
{
    return last_error.c_str();
}

int set_error(const char* text)
{
    last_error = text ? text : "";
    return -1;
}

}  // namespace platform
