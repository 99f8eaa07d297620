// Every global state record of the software renderer, with the full reset.
#include "media/softrender/internal.hpp"

#include <cstring>

namespace media::soft {

// ---- processor seam ----
SOFTSTATE soft_state{};

void set_mmx_enabled(int on) { soft_state.mmx = on != 0; }
int mmx_enabled() { return soft_state.mmx; }
// ---- end processor seam ----

// ---- loop choice ----
LOOPSTATE loop_state{};
// ---- end loop choice ----

// ---- blend tables (the constant ones in blend.cpp) ----
MEMIMG_BLENDWORK blend_work{};
// ---- end blend tables ----

void reset_state()
{
    soft_state = SOFTSTATE{};
    loop_state = LOOPSTATE{};
    blend_work = MEMIMG_BLENDWORK{};
}

}  // namespace media::soft
