// The working folder's first contents and the one careful way they are made.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "picture.hpp"
#include "platform/fs/file.hpp"
#include "platform/fs/filesystem.hpp"
#include "platform/text/codepage.hpp"
#include "prepare.hpp"

namespace tool::prepare {

namespace fs = std::filesystem;

// An empty store as the store writes it: a file must exist, and an empty file
// is no document.
const char system_text[] = "<root></root>";

// Narrow literals are compiled to code page 932, the script file's encoding.
const char extension_text[] =
    "// 選んだファイルを既定のアプリで開く\n"
    "process main(string path)\n"
    "{\n"
    "    using::open(path);\n"
    "}\n";
static_assert(sizeof("選") == 3, "narrow literals must be code page 932");

namespace {

// Names and texts of files and folders are UTF-8, as Linux names are (u8
// literals, untouched by the narrow code page).
struct text_file {
    const char* path;
    const char* text;
};

const char* const folders[] = {
    "root",          "root/documents",
    "root/music",  // stays empty
    "root/pictures", "root/projects",  u8"root/旅行の写真", "skin", "wallpaper",
};

const text_file samples[] = {
    {"root/documents/readme.txt",
     "Sample documents.\nSelect a file and press Enter: extension.hpp opens it with the desktop's opener.\n"},
    {"root/documents/meeting notes.txt", "Monday 10:00\n- the new layout\n- tags for old projects\n"},
    {u8"root/documents/日本語のメモ.txt", u8"買い物: 牛乳、卵、パン\n週末に図書館へ行く\n"},
    {"root/projects/plan.txt", "1. sort the photos\n2. tag every folder\n"},
    {u8"root/旅行の写真/京都.txt", u8"金閣寺、嵐山、伏見稲荷\n"},
    {"root/shopping list.txt", "milk\neggs\nbread\n"},
    {"root/todo.txt", "water the plants\ncall the library\n"},
    {"root/budget.csv", "item,amount\nrent,700\nfood,250\nbooks,40\n"},
};

// A path's name at the platform layer: its UTF-8 bytes as they are.
std::wstring wide(const fs::path& path) { return platform::text::from_utf8(path.string()); }

std::string os_error(const std::string& what, const fs::path& path, int code)
{
    return "cannot " + what + " " + path.string() + ": " + std::strerror(code);
}

// Writes a new file at NAME inside AT; an existing one is an error, never
// overwritten. Messages name the file by NAME.
bool write_new(const fs::path& at, const fs::path& name, const void* data, std::size_t size, std::string* error)
{
    platform::fs::file f;
    if (!f.open(wide(at / name), platform::fs::open_mode::create_new)) {
        *error = os_error("write", name, errno);
        return false;
    }
    const bool written = f.write(data, size) == static_cast<std::int64_t>(size);
    const int code = errno;
    if (!f.close() || !written) {
        *error = os_error("write", name, written ? errno : code);
        return false;
    }
    return true;
}

bool write_picture(const fs::path& at, const fs::path& name, const bytes& file, std::string* error)
{
    if (file.empty()) {
        *error = name.string() + ": " + *error;
        return false;
    }
    return write_new(at, name, file.data(), file.size(), error);
}

// Makes one new folder, named SHOWN in the message when it cannot be made.
bool make_folder(const fs::path& path, const std::string& shown, std::string* error)
{
    try {
        if (platform::fs::create_folder(wide(path))) return true;
        *error = "cannot make " + shown + ": " + std::strerror(EEXIST);
    } catch (const fs::filesystem_error& e) {
        *error = "cannot make " + shown + ": " + e.code().message();
    }
    return false;
}

bool fill(const fs::path& at, std::string* error)
{
    for (const char* folder : folders)
        if (!make_folder(at / folder, folder, error)) return false;
    for (const text_file& f : samples)
        if (!write_new(at, f.path, f.text, std::strlen(f.text), error)) return false;
    return write_new(at, "system.txt", system_text, sizeof system_text - 1, error) &&
           write_new(at, "extension.hpp", extension_text, sizeof extension_text - 1, error) &&
           write_picture(at, "skin/skin.jpg", jpeg_file(skin_picture(), 92, error), error) &&
           write_picture(at, "wallpaper/evening.jpg", jpeg_file(wallpaper_picture(), 90, error), error) &&
           write_picture(at, "root/pictures/sunrise.png", png_file(sample_picture(), error), error);
}

// Makes the folders on the way to PATH that are missing.
bool make_folders(const fs::path& path, std::string* error)
{
    fs::path at;
    for (const fs::path& part : path) {
        at /= part;
        std::error_code ec;
        if (platform::fs::status(wide(at), ec) != platform::fs::entry_kind::folder &&
            !make_folder(at, at.string(), error))
            return false;
    }
    return true;
}

// Whether TARGET may be prepared: nothing is there, or an empty folder.
bool preparable(const fs::path& target, std::string* error)
{
    std::error_code ec;
    const platform::fs::entry_kind kind = platform::fs::status(wide(target), ec);
    if (ec) {
        *error = "cannot look at " + target.string() + ": " + ec.message();
        return false;
    }
    if (kind == platform::fs::entry_kind::other) {
        *error = target.string() + " already exists and is not a folder; nothing was changed";
        return false;
    }
    if (kind == platform::fs::entry_kind::missing) return true;
    try {
        if (platform::fs::list_entries(wide(target)).empty()) return true;
    } catch (const fs::filesystem_error& e) {
        *error = "cannot read " + target.string() + ": " + e.code().message();
        return false;
    }
    *error = target.string() + " already exists and is not empty; nothing in it was changed";
    return false;
}

}  // namespace

bool make_working_folder(const std::string& folder, std::string* error)
{
    fs::path target = fs::path(folder).lexically_normal();
    if (!target.has_filename()) target = target.parent_path();  // "a/b/" names "a/b"
    if (folder.empty() || target.empty() || !target.has_filename() || target.filename() == "." ||
        target.filename() == "..") {
        *error = "\"" + folder + "\" names no folder that can be made";
        return false;
    }
    if (!preparable(target, error)) return false;
    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!make_folders(parent, error)) return false;
    std::wstring work;
    if (!platform::fs::create_unique_folder(wide(parent / ("." + target.filename().string() + ".preparing.")), work)) {
        *error = os_error("make a folder in", parent, errno);
        return false;
    }
    bool ok = fill(fs::path(platform::text::to_utf8(work)), error);
    if (!ok) {
        *error = target.string() + " was not made: " + *error;
    } else if (!platform::fs::rename_folder(work, wide(target))) {
        // the rename replaces nothing but an empty folder
        const int code = errno;
        *error = code == EEXIST || code == ENOTEMPTY ? target.string() + " was filled meanwhile; it was left as it is"
                 : code == ENOTDIR ? target.string() + " is a file or a link, not a folder; it was left as it is"
                                   : os_error("make", target, code);
        ok = false;
    }
    if (!ok) platform::fs::remove_tree(work);
    return ok;
}

}  // namespace tool::prepare
