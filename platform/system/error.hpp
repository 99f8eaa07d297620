// The text of the last failure of a platform call: a failing call stores it
// with set_error and returns -1, and the caller reads it with error().
#pragma once

namespace platform {

// The last failure's text in the calling thread; set_error stores it there
// and returns -1. ASCII only.
const char* error();
int set_error(const char* text);

}  // namespace platform
