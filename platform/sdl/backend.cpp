// The desktop backend's hook table.
#include "platform/platform.hpp"

namespace platform::sdl {

ZENTIL_PLATFORM_BACKEND_TABLE("sdl")

}  // namespace platform::sdl
