// The colour matrix and range a movie's pictures are converted to RGB with:
// the ones a frame is tagged with, else the ones players assume for its size.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace platform::filter {

struct picture_colour {
    int matrix = 0;           // the scaler's SWS_CS_* matrix
    bool full_range = false;  // levels 0 to 255, not 16 to 235 (240 for colour)
};

// An untagged frame of 1,280 columns or 720 rows or more is taken for HD
// (BT.709), a smaller one for SD (BT.601); untagged levels are limited
// unless the pixel format is one of the full-range (JPEG) YUV formats.
picture_colour colour_of(AVColorSpace space, AVColorRange range, AVPixelFormat format, int width, int height);

// The format the scaler is given for frames of this one: a full-range (JPEG)
// YUV format as the plain one of the same planes, its range passed with the
// colour details. The scaler keeps a JPEG-range format's context under the
// plain one's name, and would make a new context for every frame of it.
AVPixelFormat scaled_format(AVPixelFormat format);

}  // namespace platform::filter
