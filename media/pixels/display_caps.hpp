// The display's capabilities as the movie overlay reads them.
#pragma once

#include <cstdint>

// 380 bytes that no query fills: the alignment the overlay's rectangles keep
// (the left edges on a multiple of the boundary, the widths a multiple of the
// size; 0 for none).
struct DISPLAYCAPS {
    std::uint32_t align_boundary_source, align_size_source;
    std::uint32_t align_boundary_destination, align_size_destination;
    std::uint8_t rest[364];
};
static_assert(sizeof(DISPLAYCAPS) == 380);
// Zero-fills the block; returns it.
DISPLAYCAPS* ClearDisplayCapsBlock(DISPLAYCAPS* block);
