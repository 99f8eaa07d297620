// zentil_prepare FOLDER: makes a working folder for the program (see README).
#include <cstdio>
#include <string>

#include "platform/fs/file.hpp"
#include "prepare.hpp"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: zentil_prepare FOLDER\n", stderr);
        return 2;
    }
    // a write past a file-size limit fails, is reported and cleaned up
    // rather than ending the tool by SIGXFSZ
    platform::fs::fail_writes_past_size_limit();
    std::string error;
    if (!tool::prepare::make_working_folder(argv[1], &error)) {
        std::fprintf(stderr, "zentil_prepare: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
