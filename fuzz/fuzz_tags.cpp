// Fuzz target: the tag database's reader on the bytes of a "system.txt",
// read as the store reads its file (code-page text, CR LF as LF) and then
// read into tag records; every text and folder a record gives lies in the
// document's bytes and decodes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "fuzz_input.hpp"
#include "lib/file.hpp"
#include "tool/zentil/tag_database.hpp"

namespace {

std::string path;

bool within(std::string_view text, const std::string& document)
{
    return text.empty() ||
           (text.data() >= document.data() && text.data() + text.size() <= document.data() + document.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    path = "/tmp/fuzz_tags." + std::to_string(getpid()) + ".system.txt";
    std::atexit([] { std::remove(path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!fuzz::write_file(path.c_str(), data, size))
        return 0;
    std::string document;
    try {
        document = lib::file::open_bytes(std::wstring(path.begin(), path.end()));
    } catch (const std::invalid_argument&) {
        return 0;  // not code-page text
    }
    tool::zentil::database_records records;
    try {
        tool::zentil::read_database_records(document, records);
    } catch (const std::exception&) {
        return 0;
    }
    for (const auto& tag : records.tags) {
        if (tag.first_folder + tag.folder_count > records.folders.size() || !within(tag.value.raw, document))
            __builtin_trap();
        tool::zentil::tag_text(tag.value);
    }
    for (const auto& folder : records.folders) {
        if (!within(folder.raw, document))
            __builtin_trap();
        tool::zentil::folder_path(folder);
    }
    return 0;
}
