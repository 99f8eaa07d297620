// The archive-aware file access: archives opened once and shared by use
// count, and the FILEOPS set that serves a path from the archive its leading
// folder names (folder + ".DXA" in any ASCII case), else from the plain file.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "media/core/archive.hpp"
#include "media/core/file_path.hpp"
#include "media/core/internal.hpp"
#include "media/core/log.hpp"
#include "media/core/text.hpp"
#include "media/core/threaded_file.hpp"
#include "platform/fs/file.hpp"
#include "platform/fs/filesystem.hpp"

using media::core::archive_state;
using media::core::ARCFILE;
using media::core::ARCFIND;
using media::core::SHAREDARCHIVE;

namespace {

constexpr const char* archive_extension = "DXA";

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

// Where the first separator outside double-byte characters sits in text at
// or after from (a character boundary); npos when there is none.
std::size_t next_separator(const std::string& text, std::size_t from)
{
    for (std::size_t i = from; i < text.size();
         i += static_cast<std::size_t>(media::core::char_bytes(text.c_str() + i)))
        if (is_separator(text[i]))
            return i;
    return std::string::npos;
}

std::string upper_cased(std::string text)
{
    StrUpper(&text[0]);
    return text;
}

void release_archive(int index)
{
    if (index >= 0 && index < media::core::MAX_SHARED_ARCHIVES && archive_state.archives[index] != nullptr)
        --archive_state.archives[index]->use_count;
}

// True when two CP932 names are equal without regard to ASCII case; the
// trail byte of a double-byte character compares exactly.
bool same_name_any_case(const char* a, const char* b)
{
    while (*a != '\0' && *b != '\0') {
        const int bytes = media::core::char_bytes(a);
        if (bytes != media::core::char_bytes(b))
            return false;
        if (bytes == 2) {
            if (a[0] != b[0] || a[1] == '\0' || a[1] != b[1])
                return false;
        } else {
            const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
            if (fold(*a) != fold(*b))
                return false;
        }
        a += bytes;
        b += bytes;
    }
    return *a == *b;
}

// The archive path of candidate (a parent folder, '/' or '\\', an upper-case
// archive name from name_at) when the exact name is missing: the file of that
// folder whose name equals it without regard to ASCII case, the first in
// byte order. False when the folder holds none, or only the exact name itself.
bool archive_name_any_case(const std::string& candidate, std::size_t name_at, std::string& out)
{
    std::wstring pattern;
    if (!media::core::to_platform_name(candidate, pattern))
        return false;
    std::wstring name_part;
    if (!media::core::to_platform_name(candidate.substr(name_at), name_part))
        return false;
    // one '?' a character of the name: the listing keeps only names of its length
    pattern.replace(pattern.size() - name_part.size(), name_part.size(), name_part.size(), L'?');
    std::vector<platform::fs::entry_info> entries;
    if (!platform::fs::find_entries(pattern, entries))
        return false;
    const char* const wanted = candidate.c_str() + name_at;
    std::string best;
    char name[media::core::path_buffer_size];
    for (const platform::fs::entry_info& entry : entries) {
        if (entry.folder || media::core::to_media_path(entry.name, name, sizeof name) < 0 ||
            !same_name_any_case(name, wanted))
            continue;
        if (best.empty() || best > name)
            best = name;
    }
    if (best.empty() || best == wanted)
        return false;
    out = candidate.substr(0, name_at) + best;
    return true;
}

// The names in one folder that may be archives (ending in ".DXA" in any
// case, files only), sorted in byte order, with the folder's stamp at the
// listing: while the folder is unchanged, a probe costs one status call.
struct folder_archives {
    platform::fs::folder_stamp stamp;
    std::wstring wide;  // the folder's name as the platform takes it
    std::vector<std::string> names;
};

std::unordered_map<std::string, folder_archives>& archive_listings()
{
    static std::unordered_map<std::string, folder_archives> listings;
    return listings;
}

// Folders remembered at most; the whole cache is dropped past it.
constexpr std::size_t max_listings = 256;

// The archive names of the folder (length bytes of a path ending in a
// separator); null when the folder cannot be listed. A folder seen before
// keeps its converted name, so that a probe of an unchanged folder is one
// status call and no allocation.
const std::vector<std::string>* archive_names_in(const std::string& path, std::size_t length)
{
    static std::string folder;
    folder.assign(path, 0, length);
    auto& listings = archive_listings();
    const auto known = listings.find(folder);
    std::wstring converted;
    if (known == listings.end() && !media::core::to_platform_name(folder, converted))
        return nullptr;
    const std::wstring& wide = known != listings.end() ? known->second.wide : converted;
    platform::fs::folder_stamp stamp;
    if (!platform::fs::stamp_folder(wide, stamp))
        return nullptr;
    if (known != listings.end() && known->second.stamp.settled && known->second.stamp == stamp)
        return &known->second.names;
    // Only names ending in ".dxa" in any case come back from the read: the
    // four ASCII bytes end the platform's name exactly when they end the
    // converted one, so the folder's other entries cost no conversion.
    std::vector<platform::fs::listed_entry> listed;
    try {
        listed = platform::fs::list_entries_ending(wide, ".DXA");
    } catch (...) {
        return nullptr;
    }
    folder_archives entry{stamp, wide, {}};
    char name[media::core::path_buffer_size];
    for (const platform::fs::listed_entry& each : listed) {
        const int named = media::core::to_media_path(each.name, name, sizeof name);
        if (named < 5 || !same_name_any_case(name + named - 4, ".DXA") || each.kind == platform::fs::entry_kind::folder)
            continue;
        entry.names.emplace_back(name);
    }
    std::sort(entry.names.begin(), entry.names.end());
    if (listings.size() >= max_listings)
        listings.clear();
    folder_archives& kept = listings[folder] = std::move(entry);
    return &kept.names;
}

ARCFILE* arc_file(void* stream)
{
    const auto value = reinterpret_cast<std::uintptr_t>(stream);
    if ((value & media::core::ARC_FILE_TAG) != media::core::ARC_FILE_TAG ||
        (value & ~static_cast<std::uintptr_t>(0xFFFFFFFF)) != 0)
        return nullptr;
    const std::uintptr_t slot = value & 0x0FFFFFFF;
    return slot < media::core::MAX_ARC_FILES ? archive_state.files[slot] : nullptr;
}

ARCFIND* arc_find(std::intptr_t find)
{
    return find == -1 || find == 0 ? nullptr : reinterpret_cast<ARCFIND*>(find);
}

}  // namespace

// ---- shared archives ----

namespace {

void free_shared(SHAREDARCHIVE* shared)
{
    shared->~SHAREDARCHIVE();
    ManagedFree(shared);
}

}  // namespace

int OpenSharedArchive(int hint, const char* path, int loaded, int no_wait)
{
    if (path == nullptr)
        return -1;
    auto same = [&](int i) { return archive_state.archives[i] != nullptr && archive_state.archives[i]->path == path; };
    int found = hint >= 0 && hint < media::core::MAX_SHARED_ARCHIVES && same(hint) ? hint : -1;
    for (int i = 0; found < 0 && i < media::core::MAX_SHARED_ARCHIVES; ++i)
        if (same(i))
            found = i;
    if (found >= 0) {
        ++archive_state.archives[found]->use_count;
        return found;
    }
    if (archive_state.archive_count >= media::core::MAX_SHARED_ARCHIVES)
        SweepArchiveTable();
    int slot = -1;
    for (int i = 0; slot < 0 && i < media::core::MAX_SHARED_ARCHIVES; ++i)
        if (archive_state.archives[i] == nullptr)
            slot = i;
    std::wstring name;
    if (slot < 0 || !media::core::to_platform_name(path, name))
        return -1;
    void* block = ManagedCalloc(sizeof(SHAREDARCHIVE), "archive", 0);
    if (block == nullptr)
        return -1;
    auto* shared = new (block) SHAREDARCHIVE{};
    const int opened = loaded != 0 ? media::core::open_archive_loaded(&shared->archive, name, nullptr, no_wait)
                                   : media::core::open_archive_streamed(&shared->archive, name, nullptr);
    if (opened != 0) {
        free_shared(shared);
        return -1;
    }
    shared->use_count = 1;
    shared->path = path;
    archive_state.archives[slot] = shared;
    ++archive_state.archive_count;
    return slot;
}

int SweepArchiveTable()
{
    for (SHAREDARCHIVE*& shared : archive_state.archives) {
        if (shared == nullptr || shared->use_count > 0)
            continue;
        CloseArchive(&shared->archive);
        free_shared(shared);
        shared = nullptr;
        --archive_state.archive_count;
    }
    return 0;
}

int CloseUnusedArchives()
{
    return SweepArchiveTable();
}

namespace {

// Opens the archive candidate names (a parent folder, then the upper-case
// archive name from name_at) or, when the file system tells cases apart,
// the same name in another case; candidate then holds the path opened.
// The folder's listing says which names exist, so a folder without an
// archive costs no open.
int open_folder_archive(std::string& candidate, std::size_t name_at)
{
    const std::string wanted = candidate.substr(name_at);
    const std::vector<std::string>* names = archive_names_in(candidate, name_at);
    int found = -1;
    std::string other_case;
    if (names == nullptr) {
        // no listing to go by: try the exact name, then any case
        found = OpenSharedArchive(-1, candidate.c_str(), 0, 0);
        if (found < 0 && archive_name_any_case(candidate, name_at, other_case)) {
            found = OpenSharedArchive(-1, other_case.c_str(), 0, 0);
            if (found >= 0)
                candidate = other_case;
        }
        return found;
    }
    if (std::binary_search(names->begin(), names->end(), wanted))
        found = OpenSharedArchive(-1, candidate.c_str(), 0, 0);
    if (found >= 0)
        return found;
    // the file system tells cases apart: "gfx.dxa" names the archive as well
    for (const std::string& name : *names) {
        if (!same_name_any_case(name.c_str(), wanted.c_str()))
            continue;
        if (name == wanted)
            return -1;
        other_case = candidate.substr(0, name_at) + name;
        found = OpenSharedArchive(-1, other_case.c_str(), 0, 0);
        if (found >= 0)
            candidate = other_case;
        return found;
    }
    return -1;
}

// The remembered hit when path (absolute) lies under its folder: the folders
// above equal byte for byte, as a search compares them, and the folder's own
// name in any ASCII case, as the archive's name matches; one use taken, and
// the rest begins after separator_at. -1 otherwise.
int remembered_archive(const std::string& path, std::size_t& separator_at)
{
    const std::string& parent = archive_state.last_parent;
    if (archive_state.last_name.empty() || path.size() <= parent.size() || path.compare(0, parent.size(), parent) != 0)
        return -1;
    const std::size_t end = next_separator(path, parent.size());
    if (end == std::string::npos ||
        upper_cased(path.substr(parent.size(), end - parent.size())) != archive_state.last_name)
        return -1;
    separator_at = end;
    return OpenSharedArchive(archive_state.last_index, archive_state.last_archive.c_str(), 0, 0);
}

}  // namespace

int LocateArchiveForPath(const char* path, int* index, std::string* archive_path, std::string* rest)
{
    // the absolute path keeps its case (the file system here tells cases
    // apart) and may be longer than path: a deep current folder adds to it
    std::string full;
    if (path == nullptr || !media::core::resolve_full_path(path, full))
        return -1;
    std::size_t prefix = 0;
    int found = remembered_archive(full, prefix);
    if (found < 0) {
        // a network path's two leading separators stay together
        std::size_t component = is_separator(full[0]) && is_separator(full[1]) ? 2 : 0;
        for (std::size_t i = next_separator(full, component); i != std::string::npos;
             component = i + 1, i = next_separator(full, component)) {
            if (i == component)
                continue;
            // the folder's archive: the folder upper-cased, a dot and the extension
            const std::string name = upper_cased(full.substr(component, i - component));
            std::string candidate = full.substr(0, component) + name + "." + archive_extension;
            found = open_folder_archive(candidate, component);
            if (found >= 0) {
                prefix = i;
                archive_state.last_archive = candidate;
                archive_state.last_parent = full.substr(0, component);
                archive_state.last_name = name;
                archive_state.last_index = found;
                break;
            }
        }
        if (found < 0)
            return -1;
    }
    if (index != nullptr)
        *index = found;
    if (archive_path != nullptr)
        *archive_path = archive_state.archives[found]->path;
    if (rest != nullptr)
        rest->assign(full, prefix + 1, std::string::npos);
    return 0;
}

// ---- the archive-aware set ----

void* ArcFileOpen(const char* path, int cache_flag, int reserved, int background)
{
    if (archive_state.file_count >= media::core::MAX_ARC_FILES) {
        LogWrite("同時に開けるファイルの数が限界を超えました\n");
        return nullptr;
    }
    int slot = 0;
    while (slot < media::core::MAX_ARC_FILES && archive_state.files[slot] != nullptr)
        ++slot;
    if (slot >= media::core::MAX_ARC_FILES)
        return nullptr;
    auto* file = static_cast<ARCFILE*>(ManagedCalloc(sizeof(ARCFILE), "archive", 0));
    if (file == nullptr) {
        LogWrite("ファイルの情報を格納するメモリの確保に失敗しました\n");
        return nullptr;
    }
    int index = -1;
    std::string rest;
    if (LocateArchiveForPath(path, &index, nullptr, &rest) != 0) {
        file->file = OpenThreadedFile(path, cache_flag, 1, background);
        if (file->file == nullptr) {
            ManagedFree(file);
            return nullptr;
        }
    } else {
        DXAARCHIVE* archive = &archive_state.archives[index]->archive;
        ChangeArchiveDirectory(archive, "/", 0);
        if (OpenArchiveEntry(&file->reader, archive, rest.c_str(), background) != 0) {
            // no fall-back to a plain file of that path
            LogWrite("ＤＸＡファイルの中に指定のファイルは見つかりませんでした\n");
            release_archive(index);
            ManagedFree(file);
            return nullptr;
        }
        file->in_archive = 1;
        file->archive_index = index;
    }
    (void)reserved;
    archive_state.files[slot] = file;
    ++archive_state.file_count;
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(slot) | media::core::ARC_FILE_TAG);
}

int ArcFileClose(void* stream)
{
    ARCFILE* file = arc_file(stream);
    if (file == nullptr)
        return -1;
    if (file->in_archive != 0) {
        CloseArchiveEntry(&file->reader);
        release_archive(file->archive_index);
    } else {
        CloseThreadedFile(file->file);
    }
    archive_state.files[reinterpret_cast<std::uintptr_t>(stream) & 0x0FFFFFFF] = nullptr;
    --archive_state.file_count;
    ManagedFree(file);
    return 0;
}

int ArcFileTell(void* stream)
{
    ARCFILE* file = arc_file(stream);
    if (file == nullptr)
        return -1;
    return file->in_archive != 0 ? TellArchiveEntry(&file->reader) : TellThreadedFile(file->file);
}

int ArcFileSeek(void* stream, int offset, int origin)
{
    ARCFILE* file = arc_file(stream);
    if (file == nullptr)
        return -1;
    return file->in_archive != 0 ? SeekArchiveEntry(&file->reader, offset, origin)
                                 : SeekThreadedFile(file->file, offset, origin);
}

int ArcFileRead(void* buffer, int element_size, int count, void* stream)
{
    ARCFILE* file = arc_file(stream);
    if (file == nullptr)
        return -1;
    if (file->in_archive == 0)
        return ReadThreadedFile(buffer, element_size, count, file->file);
    if (element_size <= 0 || count <= 0)
        return 0;
    const std::int64_t bytes = static_cast<std::int64_t>(element_size) * count;
    if (bytes > 0x7FFFFFFF)
        return -1;
    return ReadArchiveEntry(&file->reader, buffer, static_cast<int>(bytes)) / element_size;
}

int ArcFileEof(void* stream)
{
    ARCFILE* file = arc_file(stream);
    if (file == nullptr)
        return -1;
    return file->in_archive != 0 ? IsArchiveEntryAtEnd(&file->reader) : IsThreadedFileAtEnd(file->file);
}

int ArcFileIdle(void* stream)
{
    ARCFILE* file = arc_file(stream);
    if (file == nullptr)
        return -1;
    return file->in_archive != 0 ? PollArchiveEntry(&file->reader) : IsThreadedFileIdle(file->file);
}

int ArcSetCurrentDirectory(const char* path)
{
    return SetCurrentDirectoryPlain(path);
}

int ArcGetCurrentDirectory(char* buffer)
{
    return GetCurrentDirectoryPlain(buffer);
}

std::intptr_t ArcFindFirst(const char* path, FILEINFO* info)
{
    auto* find = static_cast<ARCFIND*>(ManagedCalloc(sizeof(ARCFIND), "archive", 0));
    if (find == nullptr)
        return -1;
    int index = -1;
    std::string rest;
    if (LocateArchiveForPath(path, &index, nullptr, &rest) == 0) {
        DXAARCHIVE* archive = &archive_state.archives[index]->archive;
        ChangeArchiveDirectory(archive, "/", 0);
        if (FindFirstInArchive(&find->find, archive, rest.c_str(), info) != 0) {
            release_archive(index);
            ManagedFree(find);
            return -1;
        }
        find->in_archive = 1;
        find->archive_index = index;
    } else {
        find->plain = FindFirstFilePlain(path, info);
        if (find->plain == -1) {
            ManagedFree(find);
            return -1;
        }
    }
    return reinterpret_cast<std::intptr_t>(find);
}

int ArcFindNext(std::intptr_t handle, FILEINFO* info)
{
    ARCFIND* find = arc_find(handle);
    if (find == nullptr)
        return -1;
    return find->in_archive != 0 ? FindNextInArchive(&find->find, info) : FindNextFilePlain(find->plain, info);
}

int ArcFindClose(std::intptr_t handle)
{
    ARCFIND* find = arc_find(handle);
    if (find == nullptr)
        return -1;
    if (find->in_archive != 0)
        release_archive(find->archive_index);
    else
        FindClosePlain(find->plain);
    ManagedFree(find);
    return 0;
}

namespace media::core {

const FILEOPS archive_file_ops = {
    ArcFileOpen,
    ArcFileClose,
    ArcFileTell,
    ArcFileSeek,
    ArcFileRead,
    ArcFileEof,
    ArcFileIdle,
    ArcSetCurrentDirectory,
    ArcGetCurrentDirectory,
    ArcFindFirst,
    ArcFindNext,
    ArcFindClose,
};

void close_all_archives()
{
    for (ARCFILE*& file : archive_state.files) {
        if (file == nullptr)
            continue;
        if (file->in_archive != 0)
            CloseArchiveEntry(&file->reader);
        else
            CloseThreadedFile(file->file);
        ManagedFree(file);
        file = nullptr;
    }
    for (SHAREDARCHIVE*& shared : archive_state.archives) {
        if (shared == nullptr)
            continue;
        CloseArchive(&shared->archive);
        free_shared(shared);
        shared = nullptr;
    }
    archive_state = ARCHIVE_STATE{};
    archive_listings().clear();
}

}  // namespace media::core
