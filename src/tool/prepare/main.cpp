// zentil_prepare FOLDER: makes a working folder for the program (see docs/running.md).
#include <string>

#include "platform/fs/file.hpp"
#include "platform/system/standard_error.hpp"
#include "platform/text/codepage.hpp"
#include "prepare.hpp"

int main(int argc, char** argv)
{
    if (argc != 2) {
        platform::write_standard_error(L"usage: zentil_prepare FOLDER");
        return 2;
    }
    // a write past a file-size limit fails, is reported and cleaned up
    // rather than ending the tool by SIGXFSZ
    platform::fs::fail_writes_past_size_limit();
    // the folder's name as the system gave it, byte for byte
    std::wstring error;
    if (!tool::prepare::make_working_folder(platform::text::from_utf8(argv[1]), &error)) {
        platform::write_standard_error(L"zentil_prepare: " + error);
        return 1;
    }
    return 0;
}
