// The display's capability block, which nothing fills.
#include "media/pixels/display_caps.hpp"

#include <cstring>

DISPLAYCAPS* ClearDisplayCapsBlock(DISPLAYCAPS* block)
{
    std::memset(block, 0, sizeof *block);
    return block;
}
