// The transfer of images into the textures of device bodies.
#pragma once

struct GRAPHREC;
struct IMGBUF;
struct RECT;

namespace media::gfx {

// Copies the source rectangle (not empty) of the image, and its alpha image
// or null, into the graph's textures at (x, y) of the graph (of its body with
// body_coordinates 1), piece by piece over the tiles it covers, converting
// the pixels; DXT data of the texture's own format goes in as it is. 0, or
// -1 (logged) for a rectangle reaching outside the image, no device, or a
// failed lock, staging surface or update; pieces written stay written.
int transfer_image_to_textures(GRAPHREC& record, const RECT& src, int x, int y, IMGBUF* image, IMGBUF* alpha,
                               int blend_image, int use_transparent, int body_coordinates);

}  // namespace media::gfx
