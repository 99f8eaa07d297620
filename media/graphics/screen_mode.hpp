// Screen modes and the restore of the display after it was lost.
#pragma once

// Before the media layer runs, stores the four values and returns 0. While
// it runs, changes the mode (ChangeScreenMode): 0 when the mode is now as
// asked, -2 when it ended in the last resort 640 x 480 x 16 at the default
// refresh, -1 for a width or height of 0, bits other than 8, 16 and 32, or
// any other outcome.
int SetScreenMode(int width, int height, int bits, int refresh);
// Restarts the graphics at a new mode (-1 in a field keeps the current
// value); window_switch 1 comes from the switch between window and full
// screen. Falls back to 640 x 480 for 320 x 240, then to the old mode, then
// to 640 x 480 x 16; when nothing starts the process ends. 0. On the
// device-reset road (restore.hpp) the device is made again at the new mode
// instead, with graphs, models and fonts kept: -1 with nothing changed for a
// window larger than the desktop or a full-screen mode the display lacks.
int ChangeScreenMode(int width, int height, int bits, int window_switch, int refresh);
// Re-creates the display after it was lost (RecreateGraphicsDevice(0, ...));
// outside started graphics nothing changes. 0.
int RestoreGraphicsDevice();
// Sets the display device up again: mode_flag 1 at the mode given first,
// 0 after a loss, which ends the input devices (the next key read starts
// them again). On the device road everything the device held is released
// with it and made again on the new device, graphs reloaded (mode_flag 1)
// or restored through the restore callback (0). A device that cannot be
// made again hands over to the software renderer, as start-up does: graphs
// and screen made again in memory, then the same reloads; where not even
// that can be set up no screen exists (IsScreenMissing) until a flip or an
// activation tries again. On the software road only the display is set up
// again, unless a device can be made now: then everything is made again on
// it. Nothing happens outside started graphics or inside a re-creation. 0.
int RecreateGraphicsDevice(int mode_flag, int width, int height, int bits, int refresh);

// The screen as the program sees it: 320 x 240 in the emulation, else the
// screen size; any pointer may be null. 0.
int GetLogicalScreenState(int* width, int* height, int* bits);

namespace media::gfx {

// The size the screen is drawn at: 320 x 240 while the emulation runs on a
// 640 x 480 screen (what the flip shows of it), else the screen size.
void screen_draw_size(int* width, int* height);

}  // namespace media::gfx
// Installs the callback run after the display was re-made; null installs
// the reload of graphs from their files. 0.
int SetGraphicsRestoreCallback(void (*callback)());
int HasGraphicsRestoreCallback();

// One entry of the display-mode list.
struct DISPLAYMODEDATA {
    int width, height, bits, refresh;
};
// The display-mode list, made on first use: its length; an entry (-1 in all
// four fields, and -1, for an index outside the list, else 0); whether a mode
// of that size and depth is listed (1 or 0).
int CountDisplayModes();
int QueryDisplayMode(DISPLAYMODEDATA* out, int index);
int IsDisplayModeListed(int width, int height, int bits);
