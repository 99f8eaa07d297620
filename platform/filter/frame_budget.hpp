// The largest movie frame opened, on both movie roads: the movie source here
// and the media layer's Theora decoder. A header may declare far more than
// a picture ever needs, and every decoder, stock and image grows with the
// frame it declares; a larger frame is refused as an unreadable movie is.
#pragma once

#include <cstdint>

namespace platform::filter {

inline constexpr int frame_budget_side = 4096;
// the pixels of the largest frame, for the decoders' own limit
inline constexpr std::int64_t frame_budget_pixels = std::int64_t{frame_budget_side} * frame_budget_side;

// True when a frame of this size is within the budget; a side of 0 or less
// (not yet known) passes, for the caller to check once it is known.
inline constexpr bool frame_within_budget(std::int64_t width, std::int64_t height)
{
    return width <= frame_budget_side && height <= frame_budget_side;
}

}  // namespace platform::filter
