// The builders of the utility library's errors, which the program uses too: a
// standard exception whose text is exactly the given one, the failing
// operation's identity (e.g. "lib/file/open"), or two such texts joined.
#pragma once

namespace lib {

// std::invalid_argument(identity).
[[noreturn]] void fail(const char* identity);
// std::out_of_range(text): a lookup that finds nothing, where callers take
// that exception as the not-found answer.
[[noreturn]] void fail_out_of_range(const char* text);
// std::length_error(text): a container asked to hold more than it can.
[[noreturn]] void fail_length(const char* text);
// std::invalid_argument("identity: file: reason"): the operation failed on
// the file named for the system's reason ("Permission denied").
[[noreturn]] void fail_file(const char* identity, const char* file, const char* reason);
// std::runtime_error("first\nthen"): a second failure met while the first
// was being handled; both texts are kept, the first one first.
[[noreturn]] void fail_joined(const char* first, const char* then);

}  // namespace lib
