// The OpenGL device's choice: graphics hardware on the machine, and a
// renderer that is no software rasteriser. Its own file: the driver's query
// needs the X headers, whose macros the rest of the backend keeps out.
#include "platform/sdl/gl_choice.hpp"

#include "platform/device_request.hpp"
#include "platform/sdl/test_hooks.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <glob.h>

#include <cstring>

namespace platform::sdl {

namespace {

#ifdef ZENTIL_TEST_HOOKS
int pretended_hardware = -1;
std::string pretended_renderer;
#endif

bool any_file(const char* pattern)
{
    glob_t found{};
    const bool any = glob(pattern, GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any;
}

// Whether word stands in text at a start, or after one of the separators,
// and ends there or at one of them.
bool has_word(const std::string& text, const std::string& word, const char* separators)
{
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        const bool starts = at == 0 || std::strchr(separators, text[at - 1]) != nullptr;
        const bool ends = end == text.size() || std::strchr(separators, text[end]) != nullptr;
        if (starts && ends) return true;
    }
    return false;
}

bool graphics_hardware_seen()
{
#ifdef ZENTIL_TEST_HOOKS
    if (pretended_hardware >= 0) return pretended_hardware != 0;
#endif
    return any_file("/dev/dri/renderD*") || any_file("/dev/nvidia*");
}

// GLX_MESA_query_renderer's accelerated flag of the current context: 1, 0,
// or -1 where the driver does not say (another driver, another video driver).
int driver_says_accelerated()
{
#if defined(SDL_VIDEO_DRIVER_X11)
    const char* video = SDL_GetCurrentVideoDriver();
    if (video == nullptr || std::strcmp(video, "x11") != 0) return -1;
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
    using extensions_fn = const char* (*)(Display*, int);
    using query_fn = Bool (*)(int, unsigned int*);
    const auto extensions = reinterpret_cast<extensions_fn>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
    if (extensions == nullptr) return -1;
    const char* list = extensions(info.info.x11.display, DefaultScreen(info.info.x11.display));
    // a whole word of the list: another extension's name may begin with it
    if (list == nullptr || !has_word(list, "GLX_MESA_query_renderer", " ")) return -1;
    const auto query = reinterpret_cast<query_fn>(SDL_GL_GetProcAddress("glXQueryCurrentRendererIntegerMESA"));
    unsigned int accelerated = 0;
    const int renderer_accelerated = 0x8186;  // GLX_RENDERER_ACCELERATED_MESA
    if (query == nullptr || !query(renderer_accelerated, &accelerated)) return -1;
    return accelerated != 0 ? 1 : 0;
#else
    return -1;
#endif
}

}  // namespace

bool opengl_wanted()
{
    return requested_device() == device_request::gl || graphics_hardware_seen();
}

bool software_rasteriser(const std::string& renderer)
{
    std::string name = renderer;
    int accelerated = -1;
#ifdef ZENTIL_TEST_HOOKS
    if (!pretended_renderer.empty())
        name = pretended_renderer;
    else
#endif
        accelerated = driver_says_accelerated();
    if (accelerated >= 0) return accelerated == 0;
    // Mesa's rasterisers on the processor, by the names their drivers give
    // (a layered driver names the one beneath: "zink (llvmpipe ...)")
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
        if (has_word(name, software, " (),;/")) return true;
    return false;
}

#ifdef ZENTIL_TEST_HOOKS

namespace test {

void pretend_gl_machine(int hardware, const std::string& renderer)
{
    pretended_hardware = hardware;
    pretended_renderer = renderer;
}

}  // namespace test

#endif

}  // namespace platform::sdl
