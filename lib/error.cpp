// Utility library errors.
#include "lib/error.hpp"

#include <stdexcept>
#include <string>

namespace lib {

void fail(const char* identity) { throw std::invalid_argument(identity); }

void fail_file(const char* identity, const char* file, const char* reason) {
  // The identity is turned into a std::string first, so the pieces join as text instead of adding
  // pointers.
  throw std::invalid_argument(std::string(identity) + ": " + file + ": " + reason);
}

void fail_out_of_range(const char* text) { throw std::out_of_range(text); }

void fail_length(const char* text) { throw std::length_error(text); }

// A newline separates the two texts, so each keeps its own line.
void fail_joined(const char* first, const char* then) { throw std::runtime_error(std::string(first) + "\n" + then); }

}  // namespace lib
