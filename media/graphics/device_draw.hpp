// The device road of the box, line and vertex operations, and the invert
// passes that give blend mode 3 on a device without reverse subtraction.
#pragma once

#include <cstdint>

struct GRAPHREC;
struct PRIMVERTEX;
struct RECT;

// Each 0, or -1 without a device.
int DeviceFillBox(int x1, int y1, int x2, int y2, std::uint32_t colour);
int DeviceDrawOutlineBox(int x1, int y1, int x2, int y2, std::uint32_t colour);
int DeviceDrawLine(int x1, int y1, int x2, int y2, std::uint32_t colour);
// The caller's vertices as device vertices (x, y, 0, 1, colour, u, v), the
// colours scaled by the draw bright and the blend parameter, textured by the
// graph (null: untextured); uv_flag maps u and v from 0..1 onto the graph's
// first draw tile. -1 for a count below 1 or a type outside 1 to 6.
int DeviceDrawPrimitives(const PRIMVERTEX* vertices, int count, int type, int transparency, int uv_flag,
                         const GRAPHREC* graph = nullptr);

// Around a draw in mode 3 without reverse subtraction: the area is
// inverted (white boxes in mode 3), the draw adds (mode 5), and the second
// inversion leaves target - source x parameter. Draw bright and parameter
// are kept.
void BeginInvertedSubtract(const RECT& rect);
void EndInvertedSubtract(const RECT& rect);

namespace media::gfx {

// Whether a device draw in the current blend mode needs the invert passes.
bool needs_inverted_subtract();

}  // namespace media::gfx
