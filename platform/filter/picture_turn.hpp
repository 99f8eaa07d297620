// The turn and mirror a movie's header asks its pictures be shown with (the
// display matrix a phone writes), and the placing of a converted picture's
// rows into the turned picture's sample.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::filter {

// A picture as shown, from the decoded one: pixel (x, y) shown is decoded
// pixel (u, v) where (u, v) is (y, x) when transposed and (x, y) otherwise,
// then u counted from the right when mirror_x and v from the bottom when
// mirror_y. A turn of 90 degrees clockwise is transposed and mirror_y.
struct picture_turn {
    bool transpose = false;
    bool mirror_x = false;
    bool mirror_y = false;

    bool turns() const { return transpose || mirror_x || mirror_y; }
};

// The turn of a display matrix (nine 32-bit fixed-point words, row vectors
// times the matrix give the shown position), snapped to the nearest quarter
// turn; none for a null or empty matrix.
picture_turn turn_of_matrix(const std::int32_t* matrix);

// Places rows first..first + count - 1 of a decoded picture of width x
// height, as top-down 24-bit pixels `in_stride` bytes apart, into the
// bottom-up sample of the shown picture, whose rows are `out_stride` bytes
// apart.
void place_turned_rows(const picture_turn& turn, const std::uint8_t* rows, std::size_t in_stride, int first, int count,
                       int width, int height, std::uint8_t* sample, std::size_t out_stride);

}  // namespace platform::filter
