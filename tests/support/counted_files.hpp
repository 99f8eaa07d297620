// A file-access table that counts the files the media layer holds open,
// selected for the life of a `counted_files`.
#pragma once

#include "media/core/internal.hpp"
#include "media/core/stream.hpp"

namespace support {

inline int open_files = 0;
inline FILEOPS real_file_ops;
inline FILEOPS counted_file_ops;

inline void* counted_open(const char* path, int cache, int reserved, int background)
{
    void* f = real_file_ops.open(path, cache, reserved, background);
    open_files += f != nullptr ? 1 : 0;
    return f;
}

inline int counted_close(void* stream)
{
    --open_files;
    return real_file_ops.close(stream);
}

struct counted_files {
    counted_files()
    {
        real_file_ops = media::core::file_ops;
        counted_file_ops = real_file_ops;
        counted_file_ops.open = counted_open;
        counted_file_ops.close = counted_close;
        SelectFileAccessOps(&counted_file_ops);
        open_files = 0;
    }
    ~counted_files() { SelectFileAccessOps(&real_file_ops); }
    counted_files(const counted_files&) = delete;
    counted_files& operator=(const counted_files&) = delete;
};

}  // namespace support
