// Every global state record of the system folder, with the full reset.
#include "media/system/internal.hpp"

namespace media::sys {

// ---- the main window ----
MAINWINDOW main_window_record{};
std::string start_refusal;
// ---- end the main window ----

void reset_state()
{
    main_window_record = MAINWINDOW{};
    start_refusal.clear();
}

}  // namespace media::sys
