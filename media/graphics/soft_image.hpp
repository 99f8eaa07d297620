// Soft-image handles (kind 14): decoded image buffers held by handle.
#pragma once

#include <cstdint>

#include "media/core/handle.hpp"
#include "media/pixels/pixfmt.hpp"

// A soft-image handle's record.
struct SOFTIMAGE {
    IMGBUF image;
    std::int32_t check;
};

// 0, or -1 for a handle that names none.
int DeleteSoftImageHandle(MEDIA_HANDLE handle);
int DeleteAllSoftImages();
int TerminateSoftImages();
