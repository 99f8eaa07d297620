// A file-access table that counts the files the media layer holds open and
// the opens of each file name, selected for the life of a `counted_files`.
#pragma once

#include <map>
#include <string>

#include "media/core/internal.hpp"
#include "media/core/stream.hpp"

namespace support {

// The files open now through the counting table (those it closed taken off).
inline int open_files = 0;
inline FILEOPS real_file_ops;
inline FILEOPS counted_file_ops;

// The opens asked for of each file name without its folder, also those that
// failed.
inline std::map<std::string, int>& opens()
{
    static std::map<std::string, int> counts;
    return counts;
}

inline void* counted_open(const char* path, int cache, int reserved, int background)
{
    std::string name = path;
    const std::size_t cut = name.find_last_of("\\/");
    if (cut != std::string::npos)
        name = name.substr(cut + 1);
    ++opens()[name];
    void* f = real_file_ops.open(path, cache, reserved, background);
    open_files += f != nullptr ? 1 : 0;
    return f;
}

inline int counted_close(void* stream)
{
    --open_files;
    return real_file_ops.close(stream);
}

// Counts from zero through a table over `under` (the table selected now by
// default); the table that was selected comes back at the end.
struct counted_files {
    explicit counted_files(const FILEOPS& under = media::core::file_ops)
    {
        before_ = media::core::file_ops;
        real_file_ops = under;
        counted_file_ops = real_file_ops;
        counted_file_ops.open = counted_open;
        counted_file_ops.close = counted_close;
        SelectFileAccessOps(&counted_file_ops);
        open_files = 0;
        opens().clear();
    }
    ~counted_files() { SelectFileAccessOps(&before_); }
    counted_files(const counted_files&) = delete;
    counted_files& operator=(const counted_files&) = delete;

private:
    FILEOPS before_;
};

}  // namespace support
