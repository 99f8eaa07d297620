// Whether the OpenGL device is offered: only where OpenGL runs on graphics
// hardware. A software rasteriser draws every pixel on the processor and
// serves a machine without a graphics processor worse than the software road.
#pragma once

#include <string>

namespace platform::sdl {

// Whether a window should ask for OpenGL: ZENTIL_DEVICE=gl, or a graphics
// device node on the machine (a DRM render node /dev/dri/renderD*, or a
// vendor's node /dev/nvidia*). Without one nothing of OpenGL is loaded.
bool opengl_wanted();

// Whether the current context's renderer is a software rasteriser, by the
// driver's own word where it gives one (GLX_MESA_query_renderer), else by
// the renderer's name (llvmpipe, softpipe, Software Rasterizer, SWR).
bool software_rasteriser(const std::string& renderer);

}  // namespace platform::sdl
