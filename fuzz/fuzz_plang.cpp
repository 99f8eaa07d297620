// Fuzz target: the script compiler on program text, by the path the program
// takes: the bytes written as the only script of an empty folder and loaded
// by an interpreter (code-page text, comments taken out, parsed, compiled
// into its root), then the interpreter destroyed. A script error is the
// documented outcome; anything else escaping is a finding.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "fuzz_input.hpp"
#include "plang/exception.hpp"
#include "plang/interpreter.hpp"

namespace {

std::filesystem::path folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    folder = std::filesystem::temp_directory_path() / ("fuzz_plang." + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path script = folder / "main.hpp";
    if (!fuzz::write_file(script.c_str(), data, size))
        return 0;
    plang::interpreter interpreter;
    interpreter.include_directories().push_back(folder.wstring());
    try {
        interpreter.load_file(L"main.hpp");
    } catch (const plang::exception&) {
    } catch (const std::invalid_argument&) {
        // not code-page text
    }
    return 0;
}
