// Stream functions: the current file-access table and the plain set, file
// and memory streams, absolute paths and temporary files.
#include "media/core/stream.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "media/core/alloc.hpp"
#include "media/core/file_path.hpp"
#include "media/core/internal.hpp"
#include "media/core/text.hpp"
#include "media/core/threaded_file.hpp"
#include "platform/fs/filesystem.hpp"
#include "platform/text/codepage.hpp"

using media::core::file_ops;

namespace {

// ---- the plain set over threaded files ----

void* plain_open(const char* path, int cache_flag, int reserved, int background)
{
    // A nonzero cache_flag or background gives the file its own access thread; OpenThreadedFile
    // ignores reserved.
    return OpenThreadedFile(path, cache_flag, reserved, background);
}

int plain_close(void* stream)
{
    return CloseThreadedFile(static_cast<THREADED_FILE*>(stream));
}

int plain_tell(void* stream)
{
    return TellThreadedFile(static_cast<THREADED_FILE*>(stream));
}

int plain_seek(void* stream, int offset, int origin)
{
    return SeekThreadedFile(static_cast<THREADED_FILE*>(stream), offset, origin);
}

int plain_read(void* buffer, int element_size, int count, void* stream)
{
    return ReadThreadedFile(buffer, element_size, count, static_cast<THREADED_FILE*>(stream));
}

int plain_at_end(void* stream)
{
    return IsThreadedFileAtEnd(static_cast<THREADED_FILE*>(stream));
}

int plain_idle(void* stream)
{
    return IsThreadedFileIdle(static_cast<THREADED_FILE*>(stream));
}

// One search of the plain set: the matches and the next one to hand out.
struct FINDRECORD {
    std::vector<platform::fs::entry_info> entries;
    // FindFirstFilePlain hands out entries[0] itself, so a new record starts with next at 1.
    std::size_t next = 0;
};

FINDRECORD* find_record(std::intptr_t find)
{
    // Both -1 (a failed FindFirstFilePlain) and 0 mean no search, so FindNextFilePlain and
    // FindClosePlain return -1 for them and never dereference the value.
    return find == -1 || find == 0 ? nullptr : reinterpret_cast<FINDRECORD*>(find);
}

// ---- tables ----

const STREAMOPS file_stream_ops = {
    TellFileStream, SeekFileStream, ReadFileStream, IsFileStreamAtEnd, IsFileStreamIdle, CloseFileStream,
};

// The order must follow STREAMOPS: tell, seek, read, at_end, idle, close.
const STREAMOPS mem_stream_ops = {
    TellMemStream, SeekMemStream, ReadMemStream, IsMemStreamAtEnd, IsMemStreamIdle, CloseMemStream,
};

// ---- absolute paths ----

enum class path_rules { resolve, compose, upper };

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

bool is_drive(const char* text)
{
    const char c = text[0];
    // The letter test comes first, so for an empty string only the terminator is read and text[1]
    // is never touched.
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && text[1] == ':';
}

// Where the last separator outside double-byte characters sits in text at
// or after from; npos when there is none.
std::size_t last_separator(const std::string& text, std::size_t from)
{
    std::size_t found = std::string::npos;
    // Steps by char_bytes so that a backslash-valued second byte of a double-byte character is
    // never taken for a separator. Example: "C:\\a\\b" from 2 finds 2, then 4, and returns 4.
    for (std::size_t i = 0; i < text.size();) {
        if (i >= from && is_separator(text[i]))
            found = i;
        i += static_cast<std::size_t>(media::core::char_bytes(text.c_str() + i));
    }
    return found;
}

// path joined to base, of any length; false for an empty component of a
// composed path.
bool join_full_path(const char* path, const char* base, path_rules rules, std::string& out)
{
    out.clear();
    if (path == nullptr) {
        // A null path yields the base exactly as given, with no "." or ".." handling.
        out = base;
    } else {
        const std::string drive = is_drive(base) ? std::string(base, 2) : std::string();
        std::size_t floor = drive.size();  // ".." never removes this much
        const char* p = path;
        // Under compose a leading pair of separators is not a network path, so its second
        // separator becomes an empty component and the join fails.
        if (rules != path_rules::compose && is_separator(p[0]) && p[1] == p[0]) {
            out = "\\";  // a network path
            floor = 1;
            p += 2;
        } else if (is_separator(p[0])) {
            out = drive;
            p += 1;
        } else if (is_drive(p)) {
            out.assign(p, 2);
            floor = 2;
            p += 2;
            // Skipping the separator after the drive keeps compose from failing on an empty first
            // component. "D:foo" still gives "D:\\foo".
            if (p[0] == '\\' || (rules == path_rules::compose && p[0] == '/'))
                ++p;
        } else {
            out = base;
            const std::size_t last = last_separator(out, 0);
            // Drops a trailing separator above the floor so appending "\\x" does not double it.
            // Base "C:\\" becomes "C:", and "x" then gives "C:\\x".
            if (last != std::string::npos && last + 1 == out.size() && last >= floor)
                out.pop_back();
        }
        while (*p != '\0') {
            const char* start = p;
            while (*p != '\0' && !is_separator(*p))
                p += media::core::char_bytes(p);
            const std::string component(start, p);
            if (*p != '\0')
                ++p;  // the separator
            if (component.empty()) {
                if (rules == path_rules::compose)
                    return false;
                continue;
            }
            if (component == ".")
                continue;
            if (component == "..") {
                // The search starts at floor, so ".." cannot cut into the drive or the network
                // prefix. Example: base "C:\\a\\b" with "..\\x" cuts at 4 to "C:\\a", then gives
                // "C:\\a\\x".
                const std::size_t cut = last_separator(out, floor);
                if (cut != std::string::npos)
                    out.resize(cut);
                continue;
            }
            out += '\\';
            out += component;
        }
        if (out.empty())
            out = "\\";  // climbed to the root of a base without a drive
    }
    return true;
}

// The one builder behind the three resolvers.
int build_full_path(const char* path, char* output, const char* base, path_rules rules)
{
    char current[media::core::path_buffer_size];
    if (base == nullptr) {
        // Upper takes the folder from the platform directly; resolve and compose ask the current
        // FILEOPS, so a substituted table decides their base.
        const int got = rules == path_rules::upper ? media::core::get_current_folder(current, sizeof current)
                                                   : file_ops.get_current_folder(current);
        if (got != 0) {
            output[0] = '\0';
            return -1;
        }
        if (rules == path_rules::upper)
            StrUpper(current);
        base = current;
    }
    std::string out;
    if (!join_full_path(path, base, rules, out) ||
        out.size() >= static_cast<std::size_t>(media::core::path_buffer_size)) {
        output[0] = '\0';
        return -1;
    }
    std::memcpy(output, out.c_str(), out.size() + 1);
    // The base was upper-cased before the join and the whole result is upper-cased again here, so
    // components from path are covered too.
    if (rules == path_rules::upper)
        StrUpper(output);
    return 0;
}

}  // namespace

namespace media::core {

const FILEOPS plain_file_ops = {
    plain_open,
    plain_close,
    plain_tell,
    plain_seek,
    plain_read,
    plain_at_end,
    plain_idle,
    SetCurrentDirectoryPlain,
    GetCurrentDirectoryPlain,
    FindFirstFilePlain,
    FindNextFilePlain,
    FindClosePlain,
};

bool resolve_full_path(const char* path, std::string& out)
{
    // strnlen stops at the buffer size, so an overlong path is refused without a scan past it.
    if (path == nullptr || ::strnlen(path, path_buffer_size) >= static_cast<std::size_t>(path_buffer_size))
        return false;
    // a path from the root needs no current folder (which may be gone)
    std::string current;
    // For a path from a root, current stays empty and join_full_path takes no base text from it.
    if (!is_separator(path[0]) && !is_drive(path) && !current_folder_path(current))
        return false;
    return join_full_path(path, current.c_str(), path_rules::resolve, out);
}

}  // namespace media::core

int SelectFileAccessOps(const FILEOPS* table)
{
    // The table is copied, so later changes to the caller's table have no effect. A null table
    // installs archive_file_ops, the same table reset_state restores.
    file_ops = table != nullptr ? *table : media::core::archive_file_ops;
    return 0;
}

void* OpenFileStream(const char* path, int cache_flag, int reserved, int background)
{
    // Each of these forwarders calls through file_ops as it stands at the call, not as it stood
    // when the stream was opened.
    return file_ops.open(path, cache_flag, reserved, background);
}

int CloseFileStream(void* stream)
{
    return file_ops.close(stream);
}

int TellFileStream(void* stream)
{
    return file_ops.tell(stream);
}

int SeekFileStream(void* stream, int offset, int origin)
{
    return file_ops.seek(stream, offset, origin);
}

int ReadFileStream(void* buffer, int element_size, int count, void* stream)
{
    return file_ops.read(buffer, element_size, count, stream);
}

int IsFileStreamAtEnd(void* stream)
{
    return file_ops.at_end(stream);
}

int IsFileStreamIdle(void* stream)
{
    return file_ops.idle(stream);
}

const STREAMOPS* GetFileStreamOps()
{
    // Its entries are the forwarders above, so this set always follows the currently selected
    // FILEOPS.
    return &file_stream_ops;
}

const STREAMOPS* GetMemStreamOps()
{
    return &mem_stream_ops;
}

// ---- memory streams ----

MEMSTREAM* OpenMemStream(void* data, int size)
{
    // Null data with size 0 is accepted: every read then finds the end at once.
    if (size < 0 || (data == nullptr && size > 0))
        return nullptr;
    // Zeroed storage starts position and the end flag at 0.
    auto* stream = static_cast<MEMSTREAM*>(ManagedCalloc(sizeof(MEMSTREAM), "stream", 0));
    if (stream == nullptr)
        return nullptr;
    stream->data = data;
    stream->size = size;
    return stream;
}

int TellMemStream(void* stream)
{
    return stream != nullptr ? static_cast<MEMSTREAM*>(stream)->position : -1;
}

int SeekMemStream(void* stream, int offset, int origin)
{
    auto* m = static_cast<MEMSTREAM*>(stream);
    if (m == nullptr)
        return -1;
    // 64-bit arithmetic keeps offset plus position from overflowing. Any origin other than 1 or 2
    // counts from the start. Example: size 100, position 90, seek(20, 1) gives 110, clamped to
    // 100.
    std::int64_t target = offset;
    if (origin == 1)
        target += m->position;
    else if (origin == 2)
        target += m->size;
    m->position = static_cast<std::int32_t>(std::clamp<std::int64_t>(target, 0, m->size));
    m->end = 0;
    return 0;
}

int ReadMemStream(void* buffer, int element_size, int count, void* stream)
{
    auto* m = static_cast<MEMSTREAM*>(stream);
    if (m == nullptr || element_size <= 0 || count <= 0)
        return 0;
    if (m->position >= m->size) {
        m->end = 1;
        return 0;
    }
    const std::int32_t left = m->size - m->position;
    // Example: size 10, position 7, element 4, count 2 leaves 3 bytes, so n is 0. Those 3 bytes
    // are copied, 1 is returned and the position reaches 10. The next read sets end and returns 0.
    const int n = std::min(count, left / element_size);
    // less than one element left: those bytes, counted as one
    const std::int32_t bytes = n > 0 ? n * element_size : left;
    std::memcpy(buffer, static_cast<const char*>(m->data) + m->position, static_cast<std::size_t>(bytes));
    m->position += bytes;
    m->end = 0;
    return n > 0 ? n : 1;
}

int IsMemStreamAtEnd(void* stream)
{
    // The end flag reads as 1 here, while IsThreadedFileAtEnd reports -1.
    return stream != nullptr ? static_cast<MEMSTREAM*>(stream)->end : 0;
}

int IsMemStreamIdle(void*)
{
    return 1;
}

int CloseMemStream(void* stream)
{
    // The caller's data block is not freed.
    ManagedFree(stream);
    return 0;
}

// ---- the plain set's folders and searches ----

int SetCurrentDirectoryPlain(const char* path)
{
    return media::core::set_current_folder(path);
}

int GetCurrentDirectoryPlain(char* buffer)
{
    return media::core::get_current_folder(buffer, media::core::path_buffer_size);
}

void FillFileInfo(const platform::fs::entry_info& entry, FILEINFO* info)
{
    // A name the conversion refuses becomes an empty name rather than a partial one.
    if (media::core::to_media_path(entry.name, info->name, sizeof info->name) < 0)
        info->name[0] = '\0';
    info->directory = entry.folder ? 1 : 0;
    // The 64-bit size is split into two 32-bit halves.
    info->size_low = static_cast<std::uint32_t>(entry.size);
    info->size_high = static_cast<std::uint32_t>(entry.size >> 32);
    FileTimeToDateData(entry.created, &info->created);
    FileTimeToDateData(entry.last_written, &info->last_written);
}

std::intptr_t FindFirstFilePlain(const char* pattern, FILEINFO* info)
{
    std::wstring name;
    std::vector<platform::fs::entry_info> entries;
    // An empty listing counts as failure, so a valid find value always has at least one entry.
    if (!media::core::to_platform_path(pattern, name) || !platform::fs::find_entries(name, entries) || entries.empty())
        return -1;
    void* block = ManagedAlloc(sizeof(FINDRECORD), "stream", 0);
    if (block == nullptr)
        return -1;
    // The record lives in a managed block, so it is built with placement new. Entry 0 counts as
    // handed out even when info is null.
    auto* find = new (block) FINDRECORD{std::move(entries), 1};
    if (info != nullptr)
        FillFileInfo(find->entries[0], info);
    return reinterpret_cast<std::intptr_t>(find);
}

int FindNextFilePlain(std::intptr_t find, FILEINFO* info)
{
    FINDRECORD* f = find_record(find);
    if (f == nullptr || f->next >= f->entries.size())
        return -1;
    if (info != nullptr)
        FillFileInfo(f->entries[f->next], info);
    ++f->next;
    return 0;
}

int FindClosePlain(std::intptr_t find)
{
    FINDRECORD* f = find_record(find);
    if (f == nullptr)
        return -1;
    // The destructor runs explicitly to release the vector before the block goes back to the
    // managed allocator.
    f->~FINDRECORD();
    ManagedFree(f);
    return 0;
}

// ---- absolute paths ----

int ResolveFullPath(const char* path, char* output, const char* base)
{
    return build_full_path(path, output, base, path_rules::resolve);
}

int ComposeFullPath(const char* path, char* output, const char* base)
{
    return build_full_path(path, output, base, path_rules::compose);
}

int ResolveFullPathUpper(char* output, const char* path)
{
    // Unlike the other two resolvers, path comes second here and there is no base argument.
    return build_full_path(path, output, nullptr, path_rules::upper);
}

// ---- temporary files ----

platform::fs::file OpenNewTempFile(char* path)
{
    platform::fs::file file;
    std::wstring name;
    if (!platform::fs::create_temporary_file(file, name))
        return file;
    if (path != nullptr) {
        // the CP932 name handed on must name this very file
        std::wstring back;
        const int length = media::core::to_media_path(name, path, media::core::path_buffer_size);
        if (length >= 0)
            platform::text::append_wide(path, static_cast<std::size_t>(length), back);
        if (length < 0 || back != name) {
            path[0] = '\0';
            file.close();
            platform::fs::remove_file(name);
        }
    }
    // The caller must check whether this file is open.
    return file;
}
