// The vertex batch of the device road: pending primitives kept in memory and
// drawn in one call when a state changes or the buffer is full; the scene.
#pragma once

#include <cstdint>

// With a device and no open scene, opens one and forgets the last draw; 0.
int BeginD3DScene();
// Closes an open scene; 0.
int EndD3DScene();
// Draws what is pending (nothing while a quit is pending or the blend set-up
// forbids drawing) and empties the batch: 0, or -1 without a device.
int FlushVertexBatch();

struct GRAPHREC;
struct RECT;

// The writers. Colours are screen pixel values, each channel scaled by the
// batch colour's, alpha the batch colour's. Each 0, or -1 without a device.
// A box (corners in any order) clipped to the draw area, at its integer corners.
int BatchFilledBox(const RECT& box, std::uint32_t colour);
// The border pixels of the box as four one-pixel strips.
int BatchOutlineBox(const RECT& box, std::uint32_t colour);
// A line list pair; a horizontal or vertical line ends 0.1 pixel short, so
// its end pixel is not drawn. Nothing for a line of length 0.
int BatchLine(int x1, int y1, int x2, int y2, std::uint32_t colour);
// Caller-built kind-1 vertices drawn at once, not batched, with the graph's
// first texture (null: none). With uv_flag 1 every whole group of six
// vertices takes the first draw tile's texture coordinates, its left and
// right u exchanged under swap. 0, or -1 without a device, for a count below
// 1 or a type outside 1 to 6.
int DrawUserPrimitives(int depth_and_fog, const GRAPHREC* graph, const void* vertices, int count, int type, int flags,
                       int uv_flag, int swap);

namespace media::gfx {

// Every vertex slot of kinds 0 to 2 gets z 0 and rhw 1, kind 2 the specular
// 0xFFFFFFFF; the writers fill the rest.
void prepare_batch_buffers();
// The appending rule for count vertices of the current kind drawn as type:
// pending 3D triangles are drawn first, then the pending vertices when their
// type differs or count does not fit. Returns where the vertices go (the
// count already taken), or null without a device or for a count the buffer
// cannot hold.
unsigned char* batch_append(int type, int count);
// Room for count more vertices of the pending 3D triangle list (kind 3);
// null when the buffer cannot hold them.
unsigned char* batch_append_triangles3d(int count);
// Primitives a draw of n vertices of the type makes.
int primitive_count(int type, int n);
// DrawUserPrimitives; tile_coordinates false keeps the caller's texture
// coordinates under the texture-coordinate flag (they are mapped already).
int draw_user_vertices(int depth_and_fog, const GRAPHREC* graph, const void* vertices, int count, int type, int flags,
                       int uv_flag, int swap, bool tile_coordinates);

}  // namespace media::gfx
