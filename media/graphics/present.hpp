// Frame clear, flip and present.
#pragma once

#include <cstdint>

#include "media/core/window_messages.hpp"

// The window timer that keeps the front screen shown while it is the target.
inline constexpr WPARAM FRONT_SCREEN_TIMER = 0x7FFF;

// Fills the whole draw target with the background colour, whatever the draw
// area and blend mode; 0.
int ClearDrawTarget();
// Paces the flip: no wait inside the vertical blank, else its next start.
void WaitFlipTiming();
// Shows the back screen in the window: 0, or -1 when the layer is not
// running, a quit is pending, the device's present fails, or no screen
// exists after a failed restore (which the flip first tries again).
int FlipDrawScreen();
// Makes the screen-sized sub back buffer once, copies the back buffer into
// it and makes it the render target: drawing to the back screen then lands
// in it. 0, or -1 without a device or when it cannot be made.
int UseSubBackBuffer();
// The repaint flip: in full screen on the device the sub back buffer first,
// so the picture survives the present; then FlipDrawScreen.
int FlipKeepingBackBuffer();
// Shows the stored inactive-window picture in the window (stretched to the
// screen when their sizes differ) and leaves the back screen, draw target,
// filter and vertical-blank setting as they were: 0, or -1 without a picture.
int PaintInactiveWindowPicture();
struct IMGBUF;
// Shows the picture (source, or the screen when null; the screen gives the
// size) as a layered window's: premultiplied 32-bit ARGB, top-down, pixels
// of the transparent colour and, from a picture with alpha, of alpha 0
// made 0; without alpha every other pixel opaque. The flag is not used.
// 0, or -1 for a missing or too small picture or one of another depth.
int PresentLayeredWindow(const IMGBUF* screen, const IMGBUF* source, int flag);
#if ZENTIL_TEST_HOOKS
// Makes the window a layered one (0: back to a plain one): the flip then
// shows the screen through PresentLayeredWindow.
void SetLayeredWindowForTest(int flag);
// Stores the picture shown while the window is inactive (null: none); the
// caller keeps it alive while it is stored.
void SetInactiveWindowPictureForTest(IMGBUF* picture);
#endif
// The front-screen timer's procedure (every 32 ms while -4 is the target).
void FrontScreenTimerProc(HWINDOW window, std::uint32_t message, WPARAM id, std::uint32_t time);
