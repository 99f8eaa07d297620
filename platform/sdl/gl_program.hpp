// The device's shader programs, one per fragment key, and where their
// uniforms sit.
#pragma once

#include "platform/sdl/gl.hpp"

#include <map>

namespace platform::sdl {

// Texture stages the programs run; the stage after the last is DISABLE.
constexpr int program_stages = 4;

// What a program's fragment stage has as constants: the stages up to the
// first DISABLE (op, two arguments and the coordinate set; op and two
// arguments), which have a texture, the alpha test's function (0 none), the
// channel widths an unblended write narrows to (0 none), flat shading.
struct fragment_key {
    int stage_count = 0;
    int colour_stage[4 * program_stages] = {};
    int alpha_stage[4 * program_stages] = {};
    int has_texture[program_stages] = {};
    int alpha_func = 0;
    int narrow[4] = {};
    int flat_shade = 0;
};
bool operator<(const fragment_key& a, const fragment_key& b);

struct gl_program {
    GLuint id = 0;
    GLint transformed = -1, clip_of = -1, target_size = -1, port_size = -1;
    GLint tfactor = -1, alpha_ref = -1;
};

struct gl_programs {
    GLuint vertex = 0;  // the vertex shader every program links
    std::map<fragment_key, gl_program> made;
    GLuint in_use = 0;  // the program last made current
};

// Compiles the vertex shader in the current context: 0, or -1 (error set).
int make_vertex_shader(gl_table& gl, gl_programs& out);

// The key's program, compiled and linked at its first use (then current):
// null with the error set when the driver refuses it.
const gl_program* program_for(gl_table& gl, gl_programs& programs, const fragment_key& key);

// Deletes every program and the vertex shader; the count of GL objects deleted.
int delete_programs(gl_table& gl, gl_programs& programs);

}  // namespace platform::sdl
