// The device road's graph writers: graphs unscaled, stretched and on
// quadrangles, tile by tile into the vertex batch, and the vertex grid that
// keeps a trapezoid's texture straight.
#pragma once

#include <cstdint>

struct DRAWTILE;
struct GRAPHREC;
struct RECT;

// The graph unscaled at (x, y), each draw tile as two triangles, corners
// clipped one by one to the draw area: 0, or -1 without a device. second
// adds the smoothing bit to the flag word.
int BatchGraphQuads(GRAPHREC* graph, int x, int y, int transparency, int second);
// The graph stretched over the corners (x1, y1, x2, y2) as given: x2 < x1
// mirrors left to right, y2 < y1 top to bottom. 0, or -1 without a device or
// for a width or height of 0; corners that are not finite draw nothing.
int BatchGraphStretched(const double corners[4], GRAPHREC* graph, int transparency, int smooth);
// The graph onto top-left, top-right, bottom-left, bottom-right (x, y
// each). With a blend graph: DrawGraphQuadrangleBlended. 0, or -1 without a
// device.
int DrawGraphQuadrangle(int flags, GRAPHREC* graph, const float corners[8]);
// The same with a blend graph: an axis-aligned rectangle is stretched, other
// shapes map every tile corner through the affine map of the graph's
// triangle it lies in. 0, or -1 without a device.
int DrawGraphQuadrangleBlended(const int corners[8], GRAPHREC* graph, int flags);
// One tile onto the quadrangle (same corner order): a parallelogram as two
// triangles, any other shape as an 8 x 8 grid.
int DrawTileQuadrangle(const float corners[8], const DRAWTILE& tile);
// Kind-1 vertices of rows x columns drawn as joined triangle strips, at most
// 1000 indices a draw: 0, or -1 for fewer than 2 columns or rows.
int DrawIndexedGrid(int columns, const void* vertices, int rows);
