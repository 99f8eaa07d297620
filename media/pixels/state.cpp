// Every global state record of the pixels folder, with the full reset.
#include "media/pixels/internal.hpp"

namespace media::pix {

// ---- pixel rectangle conversion ----
CONVERTSTATE convert_state{};
// ---- end pixel rectangle conversion ----

void reset_state()
{
    convert_state = CONVERTSTATE{};
}

}  // namespace media::pix
