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
// unless the pixel format is one of the full-range (JPEG) YUV formats. The
// matrix and range are the frame's numbers as they stand: a file can tag a
// frame with one its enumeration does not name (frame_colour_tags).
picture_colour colour_of(int space, int range, AVPixelFormat format, int width, int height);

// A frame's matrix and range numbers, read without loading them as their
// enumerations (a value the enumeration does not name, which the libraries
// copy from the file as it stands, would be undefined there).
struct colour_tags {
    int space = 0;
    int range = 0;
};
colour_tags frame_colour_tags(const AVColorSpace& space, const AVColorRange& range);

// The format the scaler is given for frames of this one: a full-range (JPEG)
// YUV format as the plain one of the same planes, its range passed with the
// colour details. The scaler keeps a JPEG-range format's context under the
// plain one's name, and would make a new context for every frame of it.
AVPixelFormat scaled_format(AVPixelFormat format);

}  // namespace platform::filter
