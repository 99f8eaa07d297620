// Records the system files share, and the reset of their global state.
#pragma once

#include <string>

// The one window record GetMainWindow names: the main window's handle is its
// address. What the window procedure keeps of the window lives in the core's
// window_state, where the pump and the calls of the ground reach it.
struct MAINWINDOW {
    int unused;
};

namespace media::sys {

// Puts every global state record of the system folder back to its state at
// process start (tests call it beside the other folders' resets).
void reset_state();

// ---- the main window (window.cpp) ----
extern MAINWINDOW main_window_record;
// What the terminal was told of the last failed creation (StartFailureReason).
extern std::string start_refusal;
// ---- end the main window ----

}  // namespace media::sys
