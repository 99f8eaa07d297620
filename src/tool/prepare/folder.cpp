// The working folder's first contents and the one careful way they are made.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "picture.hpp"
#include "platform/fs/file.hpp"
#include "platform/fs/filesystem.hpp"
#include "platform/text/codepage.hpp"
#include "prepare.hpp"

namespace tool::prepare {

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

// The hidden folder's names begin so, in the parent of the folder made.
const wchar_t preparing_prefix[] = L".zentil_prepare.";

namespace {

// Names are wide text, reaching the file system through platform::fs; the
// sample texts are UTF-8 bytes (u8 literals, untouched by the narrow code
// page).
struct text_file {
    const wchar_t* path;
    const char* text;
};

const wchar_t* const folders[] = {
    L"root",          L"root/documents",
    L"root/music",  // stays empty
    L"root/pictures", L"root/projects",  L"root/旅行の写真", L"skin", L"wallpaper",
};

const text_file samples[] = {
    {L"root/documents/readme.txt",
     "Sample documents.\nSelect a file and press Enter: extension.hpp opens it with the desktop's opener.\n"},
    {L"root/documents/meeting notes.txt", "Monday 10:00\n- the new layout\n- tags for old projects\n"},
    {L"root/documents/日本語のメモ.txt", u8"買い物: 牛乳、卵、パン\n週末に図書館へ行く\n"},
    {L"root/projects/plan.txt", "1. sort the photos\n2. tag every folder\n"},
    {L"root/旅行の写真/京都.txt", u8"金閣寺、嵐山、伏見稲荷\n"},
    {L"root/shopping list.txt", "milk\neggs\nbread\n"},
    {L"root/todo.txt", "water the plants\ncall the library\n"},
    {L"root/budget.csv", "item,amount\nrent,700\nfood,250\nbooks,40\n"},
};

// A text the system or a library gives (an error's words), as wide text.
std::wstring system_text_of(const std::string& text) { return platform::text::from_utf8_text(text); }

std::wstring os_error(const std::wstring& what, const std::wstring& path, int code)
{
    return L"cannot " + what + L" " + path + L": " + system_text_of(std::strerror(code));
}

std::wstring joined(const std::wstring& folder, const std::wstring& name)
{
    return folder == L"/" ? folder + name : folder + L"/" + name;
}

// The parts of a path between its separators, without empty ones and ".",
// each ".." taking away the part before it where there is one (at the root,
// nothing): a path lexically normal.
std::vector<std::wstring> parts_of(const std::wstring& path)
{
    std::vector<std::wstring> parts;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t end = std::min(path.find(L'/', at), path.size());
        const std::wstring part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == L".") continue;
        if (part == L".." && !parts.empty() && parts.back() != L"..") {
            parts.pop_back();
            continue;
        }
        if (part == L".." && parts.empty() && path[0] == L'/') continue;
        parts.push_back(part);
    }
    return parts;
}

// Writes a new file at NAME inside AT; an existing one is an error, never
// overwritten. Messages name the file by NAME.
bool write_new(const std::wstring& at, const std::wstring& name, const void* data, std::size_t size,
               std::wstring* error)
{
    platform::fs::file f;
    if (!f.open(joined(at, name), platform::fs::open_mode::create_new)) {
        *error = os_error(L"write", name, errno);
        return false;
    }
    const bool written = f.write(data, size) == static_cast<std::int64_t>(size);
    const int code = errno;
    if (!f.close() || !written) {
        *error = os_error(L"write", name, written ? errno : code);
        return false;
    }
    return true;
}

// Encodes a picture through encode and writes it as a new file.
template <class Encode>
bool write_picture(const std::wstring& at, const std::wstring& name, Encode encode, std::wstring* error)
{
    std::string encoder_error;
    const bytes file = encode(&encoder_error);
    if (file.empty()) {
        *error = name + L": " + system_text_of(encoder_error);
        return false;
    }
    return write_new(at, name, file.data(), file.size(), error);
}

// Makes one new folder, named SHOWN in the message when it cannot be made.
bool make_folder(const std::wstring& path, const std::wstring& shown, std::wstring* error)
{
    try {
        if (platform::fs::create_folder(path)) return true;
        *error = os_error(L"make", shown, EEXIST);
    } catch (const std::filesystem::filesystem_error& e) {
        *error = L"cannot make " + shown + L": " + system_text_of(e.code().message());
    }
    return false;
}

bool fill(const std::wstring& at, std::wstring* error)
{
    for (const wchar_t* folder : folders)
        if (!make_folder(joined(at, folder), folder, error)) return false;
    for (const text_file& f : samples)
        if (!write_new(at, f.path, f.text, std::strlen(f.text), error)) return false;
    return write_new(at, L"system.txt", system_text, sizeof system_text - 1, error) &&
           write_new(at, L"extension.hpp", extension_text, sizeof extension_text - 1, error) &&
           write_picture(
               at, L"skin/skin.jpg", [](std::string* e) { return jpeg_file(skin_picture(), 92, e); }, error) &&
           write_picture(
               at, L"wallpaper/evening.jpg", [](std::string* e) { return jpeg_file(wallpaper_picture(), 90, e); },
               error) &&
           write_picture(
               at, L"root/pictures/sunrise.png", [](std::string* e) { return png_file(sample_picture(), e); }, error);
}

// Makes the folders on the way to PATH that are missing.
bool make_folders(const std::wstring& path, std::wstring* error)
{
    std::wstring at = !path.empty() && path[0] == L'/' ? L"/" : L"";
    for (const std::wstring& part : parts_of(path)) {
        at = at.empty() ? part : joined(at, part);
        std::error_code ec;
        if (platform::fs::status(at, ec) != platform::fs::entry_kind::folder && !make_folder(at, at, error))
            return false;
    }
    return true;
}

// Whether TARGET may be prepared: nothing is there, or an empty folder.
bool preparable(const std::wstring& target, std::wstring* error)
{
    std::error_code ec;
    const platform::fs::entry_kind kind = platform::fs::status(target, ec);
    if (ec) {
        *error = L"cannot look at " + target + L": " + system_text_of(ec.message());
        return false;
    }
    if (kind == platform::fs::entry_kind::other) {
        *error = target + L" already exists and is not a folder; nothing was changed";
        return false;
    }
    if (kind == platform::fs::entry_kind::missing) return true;
    try {
        if (platform::fs::list_entries(target).empty()) return true;
    } catch (const std::filesystem::filesystem_error& e) {
        *error = L"cannot read " + target + L": " + system_text_of(e.code().message());
        return false;
    }
    *error = target + L" already exists and is not empty; nothing in it was changed";
    return false;
}

}  // namespace

bool make_working_folder(const std::wstring& folder, std::wstring* error)
{
    // "a/b/" names "a/b", "a/./b/../c" names "a/c"
    const std::vector<std::wstring> parts = parts_of(folder);
    if (parts.empty() || parts.back() == L"..") {
        *error = L"\"" + folder + L"\" names no folder that can be made";
        return false;
    }
    std::wstring parent = folder[0] == L'/' ? L"/" : L"";
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent = parent.empty() ? parts[i] : joined(parent, parts[i]);
    const std::wstring target = parent.empty() ? parts.back() : joined(parent, parts.back());
    if (parent.empty()) parent = L".";
    if (!preparable(target, error) || !make_folders(parent, error)) return false;
    // the hidden folder has a short name of its own whatever the folder's
    // name (which may be as long as a name can be); those of runs that
    // ended part way are cleared first
    platform::fs::remove_stale_tagged_folders(parent, preparing_prefix);
    std::wstring work;
    if (!platform::fs::create_tagged_folder(parent, preparing_prefix, work)) {
        *error = os_error(L"make a folder in", parent, errno);
        return false;
    }
    bool ok = fill(work, error);
    if (!ok) {
        *error = target + L" was not made: " + *error;
    } else if (!platform::fs::rename_folder(work, target)) {
        // the rename replaces nothing but an empty folder
        const int code = errno;
        *error = code == EEXIST || code == ENOTEMPTY ? target + L" was filled meanwhile; it was left as it is"
                 : code == ENOTDIR ? target + L" is a file or a link, not a folder; it was left as it is"
                                   : os_error(L"make", target, code);
        ok = false;
    }
    if (!ok) platform::fs::remove_tree(work);
    return ok;
}

}  // namespace tool::prepare
