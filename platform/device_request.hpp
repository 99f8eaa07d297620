// The 3D device whole-program runs ask for through the environment.
#pragma once

namespace platform {

// ZENTIL_DEVICE, read each time a backend is selected (by name or at first
// use): unset or empty leave the backend's own choice (sdl: OpenGL where the
// window offers it on graphics hardware, never a software rasteriser;
// headless: no device); "gl" makes sdl take OpenGL wherever the window
// offers it, a software rasteriser too (headless: as unset); "none" makes
// the device object's creation fail on either backend and the sdl window ask
// for no OpenGL (the software renderer, a way round a broken driver);
// "recording" and "reference"
// set the headless device's mode (sdl keeps its own). An unknown value leaves
// the backend's own choice, sets the error text, which names it, and says so
// once on standard error. Tests set the headless mode by call instead.
enum class device_request { standard, none, gl, recording, reference };
device_request requested_device();

}  // namespace platform
