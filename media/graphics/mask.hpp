// The mask screen and mask handles. Nothing asks for a mask screen, so
// outside the tests' seams the mask never becomes active and no mask handle
// is ever made.
#pragma once

#include "media/core/math.hpp"

#if ZENTIL_TEST_HOOKS
#include <functional>
#endif

// -1 for a value that names no mask record; else frees its bits: 0.
int DeleteMaskHandle(int handle);
int DeleteAllMaskHandles();
// The requested-on flag.
int GetMaskEnabled();
// -1 without mask bits, nothing changed. Else requested-on = flag, active
// = flag and wanted, and drawing goes to the work copy while active (the
// software mask image, or the device's work surface), else to the real
// target again: 0.
int SetMaskEnabled(int flag);
// Nothing for flag 0. Else the mask bits (zeroed, one byte a screen pixel)
// and the work copy: a screen-format image, or on the device the mask image
// texture and the mask screen texture; what cannot be made ends the process.
// 0, or -1 when the bits cannot be had.
int MakeMaskScreen(int flag);
// Frees the bits, the image and the device objects; drawing goes back to the
// real target. The flags are kept for RestoreMaskScreen. 0.
int ReleaseMaskScreen();
// After the device was made again: the mask screen made with the wanted
// flag, mask drawing switched on again when it was requested. 0.
int RestoreMaskScreen();
// Mask drawing off, the mask screen released, wanted and active cleared. 0.
int TerminateMaskScreen();
// The hooks around each drawing call (nothing while the mask is off). The
// rectangle is put in order and cut to the draw area and the screen. Begin
// copies it from the target into the work copy; End copies the work copy's
// pixels back where the mask lets them through (byte 0, or not 0 with the
// reverse flag).
int BeginMaskedDraw(const RECT* rect);
int EndMaskedDraw(const RECT* rect);

#if ZENTIL_TEST_HOOKS
namespace media::gfx {
// Writes every mask byte from byte(x, y) and, on the device, the mask image
// texture's alpha (full where the byte is not 0): the writer of the mask
// that this system lacks. -1 without mask bits.
int set_test_mask_bits(const std::function<int(int x, int y)>& byte);
}  // namespace media::gfx
#endif
