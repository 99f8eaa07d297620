// The damaged sound and movie files kept in malformed/ beside the tests.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "support/beside_program.hpp"

namespace sound_test {

inline std::string malformed(const char* name)
{
    std::ifstream in(support::beside_program(SOUND_TEST_DIR) + "/malformed/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace sound_test
