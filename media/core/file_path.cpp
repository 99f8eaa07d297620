// Media-layer paths at the platform boundary.
#include "media/core/file_path.hpp"

#include <cstring>
#include <exception>

#include "platform/fs/file.hpp"
#include "platform/fs/filesystem.hpp"
#include "platform/text/codepage.hpp"

namespace media::core {

namespace {

// Decoded first, then each '\\' turned into '/'.
void convert(const char* path, std::size_t length, std::wstring& out)
{
    // Decodes into a local and swaps it in, so out is replaced whole.
    std::wstring name;
    platform::text::append_wide(path, length, name);
    for (wchar_t& c : name) {
        if (c == L'\\')
            c = L'/';
    }
    out.swap(name);
}

}  // namespace

bool to_platform_path(const char* path, std::wstring& out)
{
    if (path == nullptr)
        return false;
    // strnlen is bounded by path_buffer_size, so a path of 260 or more bytes, or one with no NUL
    // within that many, reads as 260 and is refused; 259 bytes pass.
    const std::size_t length = ::strnlen(path, path_buffer_size);
    if (length == 0 || length >= static_cast<std::size_t>(path_buffer_size))
        return false;
    convert(path, length, out);
    return true;
}

bool to_platform_name(const std::string& path, std::wstring& out)
{
    if (path.empty())
        return false;
    // Uses the string's own size, with no limit, so the whole string is decoded even past an
    // embedded NUL.
    convert(path.c_str(), path.size(), out);
    return true;
}

int to_media_path(const std::wstring& name, char* buffer, int capacity)
{
    std::string narrow;
    platform::text::append_narrow(name.data(), name.size(), narrow);
    // Conversion happens before the capacity check; capacity <= 0 returns -1 without writing to
    // buffer.
    if (capacity <= 0)
        return -1;
    // A name containing NUL is refused, since the C string would cut it short. The size must be
    // below capacity to leave room for the NUL: capacity 10 holds at most 9 bytes.
    if (narrow.size() >= static_cast<std::size_t>(capacity) || narrow.find('\0') != std::string::npos) {
        buffer[0] = '\0';
        return -1;
    }
    // The size + 1 bytes copy the terminator as well.
    std::memcpy(buffer, narrow.c_str(), narrow.size() + 1);
    return static_cast<int>(narrow.size());
}

int get_current_folder(char* buffer, int capacity)
{
    std::wstring current;
    try {
        current = platform::fs::current_folder();
    } catch (const std::exception&) {
        if (capacity > 0)
            buffer[0] = '\0';
        return -1;  // the current folder is gone
    }
    // Success gives 0, not the length.
    return to_media_path(current, buffer, capacity) < 0 ? -1 : 0;
}

bool current_folder_path(std::string& out)
{
    std::wstring current;
    try {
        current = platform::fs::current_folder();
    } catch (const std::exception&) {
        return false;  // the current folder is gone
    }
    std::string narrow;
    platform::text::append_narrow(current.data(), current.size(), narrow);
    // An empty result also counts as no current folder.
    if (narrow.empty() || narrow.find('\0') != std::string::npos)
        return false;
    out.swap(narrow);
    return true;
}

int set_current_folder(const char* path)
{
    std::wstring name;
    if (!to_platform_path(path, name))
        return -1;
    // The limits of to_platform_path apply, so null, "" and over-long paths give -1 before the
    // platform is asked.
    return platform::fs::set_current_folder(name) ? 0 : -1;
}

}  // namespace media::core
