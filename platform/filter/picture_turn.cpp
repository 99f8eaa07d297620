// The turn a display matrix asks for, and the rows of a converted picture
// placed turned into its sample.
#include "platform/filter/picture_turn.hpp"

#include <cstdlib>
#include <cstring>

namespace platform::filter {

picture_turn turn_of_matrix(const std::int32_t* matrix)
{
    picture_turn turn;
    if (!matrix)
        return turn;
    // shown x = a x + c y, shown y = b x + d y (plus the offsets that keep
    // the picture in view)
    const std::int64_t a = matrix[0], b = matrix[1], c = matrix[3], d = matrix[4];
    const std::int64_t straight = std::llabs(a) + std::llabs(d), crossed = std::llabs(b) + std::llabs(c);
    if (straight == 0 && crossed == 0)
        return turn;
    turn.transpose = crossed > straight;
    // a shown axis that runs against the decoded one it comes from
    turn.mirror_x = turn.transpose ? b < 0 : a < 0;
    turn.mirror_y = turn.transpose ? c < 0 : d < 0;
    return turn;
}

void place_turned_rows(const picture_turn& turn, const std::uint8_t* rows, std::size_t in_stride, int first, int count,
                       int width, int height, std::uint8_t* sample, std::size_t out_stride)
{
    const int shown_height = turn.transpose ? width : height;
    // the decoded column x and row y as the u and v they are shown from
    const auto u_of = [&](int x) { return turn.mirror_x ? width - 1 - x : x; };
    const auto v_of = [&](int y) { return turn.mirror_y ? height - 1 - y : y; };
    // the sample's row of shown row r: bottom-up
    const auto row_at = [&](int r) { return sample + std::size_t(shown_height - 1 - r) * out_stride; };
    if (turn.transpose) {
        // decoded column x is shown row u; its rows run along that row
        const std::ptrdiff_t step = turn.mirror_y ? -3 : 3;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* from = rows + std::size_t(x) * 3;
            std::uint8_t* to = row_at(u_of(x)) + std::size_t(v_of(first)) * 3;
            for (int r = 0; r < count; ++r, from += in_stride, to += step)
                std::memcpy(to, from, 3);
        }
        return;
    }
    for (int r = 0; r < count; ++r) {
        const std::uint8_t* from = rows + std::size_t(r) * in_stride;
        std::uint8_t* to = row_at(v_of(first + r));
        if (!turn.mirror_x) {
            std::memcpy(to, from, std::size_t(width) * 3);
            continue;
        }
        for (int x = 0; x < width; ++x)
            std::memcpy(to + std::size_t(width - 1 - x) * 3, from + std::size_t(x) * 3, 3);
    }
}

}  // namespace platform::filter
