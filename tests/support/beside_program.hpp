// Paths the build gives a test program relative to the program's own folder
// (data in the source tree, programs and output files in the build tree),
// made whole at run time. No compile definition then holds the checkout's
// absolute folder, so the compiler cache serves a clone in any folder.
#pragma once

#include <filesystem>
#include <string>

namespace support {

// `relative`, a path from the running program's folder, as a whole path
inline std::string beside_program(const std::string& relative)
{
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path() / relative).lexically_normal().string();
}

}  // namespace support
