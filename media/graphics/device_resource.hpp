// Device resources: shaders the program made through handles of kind 15,
// kept with their code so they can be made again after the device's loss.
// Nothing in this system makes one; tests do through a seam.
#pragma once

#include <cstdint>

// Releases the handle's object and frees its record: 0, or -1 for a handle
// that names no device resource.
int DeleteDeviceResource(int handle);
// Deletes every device resource; 0.
int DeleteAllDeviceResources();

namespace media::gfx {

#if ZENTIL_TEST_HOOKS
// A device resource holding a shader made from words of code (pixel: a pixel
// shader, else a vertex shader): its handle, or -1 when there is no device,
// no code or memory, or the device refuses it.
int create_device_resource(const std::uint32_t* code, int words, int pixel);
#endif

}  // namespace media::gfx
