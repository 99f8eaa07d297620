// The device's shader programs: vertices of either position kind put on
// the target with GL's pixel centres half a pixel off Direct3D's, then the
// texture-stage programme in the 8-bit integer arithmetic of the stages,
// the alpha test by discard, and (unblended) the narrowing to the target's
// channel widths by their top bits. The stage programme, the alpha test's
// function, the narrowing and the shading are constants of each program,
// one program per combination met: a software driver then runs only the
// arithmetic of that combination for every pixel.
#include "platform/sdl/gl_program.hpp"

#include "platform/platform.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace platform::sdl {

namespace {

// The transformed uniform chooses the position kind. When 1, position goes through clip_of, depth
// moves from 0..w to -w..w (z = 2z - w), y flips, and x and y shift by w / port_size, half a pixel
// in normalised units. Otherwise xy are target pixels and w is rhw: a rhw not above zero (NaN
// included) or infinite becomes 1, pixel x = 0 of a 640-wide target lands at 0.5 * 2 / 640 - 1,
// depth is 0, and multiplying by w keeps interpolation perspective-correct.
const char* const vertex_source = R"(#version 330 core
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 diffuse;
layout(location = 2) in vec4 specular;
layout(location = 3) in vec2 tex0;
layout(location = 4) in vec2 tex1;
uniform int transformed;
uniform mat4 clip_of;
uniform vec2 target_size;
uniform vec2 port_size;
out vec4 v_diffuse;
out vec4 v_specular;
flat out vec4 f_diffuse;
flat out vec4 f_specular;
out vec2 v_tex0;
out vec2 v_tex1;
void main()
{
    if (transformed == 1) {
        vec4 c = clip_of * vec4(position.xyz, 1.0);
        c.z = 2.0 * c.z - c.w;
        c.y = -c.y;
        c.x += c.w / port_size.x;
        c.y += c.w / port_size.y;
        gl_Position = c;
    } else {
        float rhw = position.w;
        if (!(rhw > 0.0) || isinf(rhw)) rhw = 1.0;
        float w = 1.0 / rhw;
        vec2 ndc = (position.xy + 0.5) * 2.0 / target_size - 1.0;
        gl_Position = vec4(ndc * w, 0.0, w);
    }
    v_diffuse = diffuse;
    v_specular = specular;
    f_diffuse = diffuse;
    f_specular = specular;
    v_tex0 = tex0;
    v_tex1 = tex1;
}
)";

// Follows a "#version" line and the constants of a key.
const char* const fragment_source = R"(
in vec4 v_diffuse;
in vec4 v_specular;
flat in vec4 f_diffuse;
flat in vec4 f_specular;
in vec2 v_tex0;
in vec2 v_tex1;
uniform sampler2D tex0;
uniform sampler2D tex1;
uniform sampler2D tex2;
uniform sampler2D tex3;
uniform ivec4 tfactor;
uniform int alpha_ref;
out vec4 colour;

ivec4 bytes(vec4 c)
{
    return ivec4(clamp(floor(c * 255.0 + 0.5), 0.0, 255.0));
}

vec2 coords(int set)
{
    if (set == 0) return v_tex0;
    if (set == 1) return v_tex1;
    return vec2(0.0);
}

ivec4 sampled(int s, int set)
{
    if (has_texture[s] == 0) return ivec4(255);
    vec2 uv = coords(set);
    vec4 t;
    if (s == 0) t = texture(tex0, uv);
    else if (s == 1) t = texture(tex1, uv);
    else if (s == 2) t = texture(tex2, uv);
    else t = texture(tex3, uv);
    return bytes(t);
}

ivec4 argument(int arg, ivec4 d, ivec4 sp, ivec4 cur, ivec4 tex)
{
    int which = arg & ~16;
    ivec4 v;
    if (which == 0) v = d;
    else if (which == 1) v = cur;
    else if (which == 2) v = tex;
    else if (which == 3) v = tfactor;
    else v = sp;
    return (arg & 16) != 0 ? ivec4(255) - v : v;
}

ivec4 operate(int op, ivec4 a, ivec4 b, int da, int ca)
{
    if (op == 2) return a;
    if (op == 3) return b;
    if (op == 4) return (a * b + 127) / 255;
    if (op == 5) return min(ivec4(255), (2 * a * b + 127) / 255);
    if (op == 6) return min(ivec4(255), (4 * a * b + 127) / 255);
    if (op == 7) return min(ivec4(255), a + b);
    if (op == 10) return max(ivec4(0), a - b);
    if (op == 12) return (a * da + b * (255 - da) + 127) / 255;
    if (op == 16) return (a * ca + b * (255 - ca) + 127) / 255;
    return a;
}

void main()
{
    ivec4 d = bytes(flat_shade == 1 ? f_diffuse : v_diffuse);
    ivec4 sp = bytes(flat_shade == 1 ? f_specular : v_specular);
    ivec4 cur = d;
    for (int s = 0; s < 4; ++s) {
        if (s >= stage_count) break;
        ivec4 tex = sampled(s, colour_stage[s].w);
        ivec4 c = colour_stage[s];
        ivec4 a = alpha_stage[s];
        ivec4 out_colour = operate(c.x, argument(c.y, d, sp, cur, tex), argument(c.z, d, sp, cur, tex), d.a, cur.a);
        int out_alpha = cur.a;
        if (a.x != 1)
            out_alpha = operate(a.x, argument(a.y, d, sp, cur, tex), argument(a.z, d, sp, cur, tex), d.a, cur.a).a;
        cur = ivec4(out_colour.rgb, out_alpha);
    }
    if (alpha_func == 5 && !(cur.a > alpha_ref)) discard;
    if (alpha_func == 7 && !(cur.a >= alpha_ref)) discard;
    vec4 result = vec4(cur) / 255.0;
    for (int ch = 0; ch < 4; ++ch) {
        int n = narrow[ch];
        if (n > 0 && n < 8) result[ch] = float(cur[ch] >> (8 - n)) / float((1 << n) - 1);
    }
    colour = result;
}
)";

// Compiles count source strings as one shader, joined in order; returns the shader, or 0 with log
// holding up to 1023 characters of the compiler's message and the shader deleted. A failed
// CreateShader returns 0 and leaves log as it was.
GLuint compile(gl_table& gl, GLenum kind, const char* const* sources, int count, std::string& log)
{
    const GLuint s = gl.CreateShader(kind);
    if (s == 0) return 0;
    gl.ShaderSource(s, count, sources, nullptr);
    gl.CompileShader(s);
    GLint ok = 0;
    gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char text[1024] = {};
        gl.GetShaderInfoLog(s, sizeof text - 1, nullptr, text);
        log = text;
        gl.DeleteShader(s);
        return 0;
    }
    return s;
}

// The key's values as the constants the fragment source reads.
std::string constants(const fragment_key& k)
{
    // Formats four ints as a GLSL literal: 1, 2, 3, 4 becomes "ivec4(1, 2, 3, 4)".
    auto ivec4 = [](const int* v) {
        return "ivec4(" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " + std::to_string(v[2]) + ", " +
               std::to_string(v[3]) + ")";
    };
    // Declares a const ivec4[4] from four ints per stage; the declared size is 4, so
    // program_stages must be 4 for the literal to compile.
    auto stages = [&](const char* name, const int* v) {
        std::string out = std::string("const ivec4 ") + name + "[4] = ivec4[4](";
        for (int i = 0; i < program_stages; ++i) out += (i ? ", " : "") + ivec4(v + 4 * i);
        return out + ");\n";
    };
    // A shader's version line must come first, so it heads these constants and fragment_source,
    // which has none, follows.
    std::string out = "#version 330 core\n";
    out += "const int flat_shade = " + std::to_string(k.flat_shade) + ";\n";
    out += "const int stage_count = " + std::to_string(k.stage_count) + ";\n";
    // Per stage, x is the operation and y, z the arguments; the colour stage's w picks coordinates
    // tex0 (0), tex1 (1), else zero. An argument's low bits pick diffuse 0, current 1, texture 2,
    // tfactor 3, else specular; bit 16 takes 255 minus it. Operations: 2 first, 3 second, 4
    // product (a*b+127)/255, 5 and 6 that doubled and quadrupled capped at 255, 7 sum capped, 10
    // difference floored at 0, 12 and 16 blend by diffuse or current alpha, others first. Alpha
    // operation 1 keeps current alpha.
    out += stages("colour_stage", k.colour_stage);
    out += stages("alpha_stage", k.alpha_stage);
    out += "const int has_texture[4] = int[4](";
    // A stage whose has_texture is 0 samples as 255 in every channel.
    for (int i = 0; i < program_stages; ++i) out += (i ? ", " : "") + std::to_string(k.has_texture[i]);
    out += ");\n";
    // 5 discards unless alpha exceeds alpha_ref, 7 unless it reaches it; any other value draws
    // every pixel.
    out += "const int alpha_func = " + std::to_string(k.alpha_func) + ";\n";
    // A channel width n from 1 to 7 keeps the top n bits, rescaled: n = 5 turns 200 into 200 >> 3
    // = 25, then 25 / 31. Other values leave value / 255.
    out += "const ivec4 narrow = " + ivec4(k.narrow) + ";\n";
    return out;
}

}  // namespace

// Orders keys by raw bytes, the order programs.made sorts by; two keys share a program only if
// every byte matches, padding included.
bool operator<(const fragment_key& a, const fragment_key& b)
{
    return std::memcmp(&a, &b, sizeof a) < 0;
}

// Compiles the one vertex shader every program links against; it must run before program_for.
int make_vertex_shader(gl_table& gl, gl_programs& out)
{
    std::string log;
    out.vertex = compile(gl, GL_VERTEX_SHADER, &vertex_source, 1, log);
    if (out.vertex == 0) return set_error(("shader compilation failed: " + log).c_str());
    return 0;
}

const gl_program* program_for(gl_table& gl, gl_programs& programs, const fragment_key& key)
{
    // Each combination is compiled once; later calls return the cached program.
    const auto found = programs.made.find(key);
    if (found != programs.made.end()) return &found->second;
    std::string log;
    const std::string head = constants(key);
    const char* sources[2] = {head.c_str(), fragment_source};
    const GLuint fs = compile(gl, GL_FRAGMENT_SHADER, sources, 2, log);
    // The comma drops set_error's result and returns nullptr.
    if (fs == 0) return set_error(("shader compilation failed: " + log).c_str()), nullptr;
    const GLuint p = gl.CreateProgram();
    gl.AttachShader(p, programs.vertex);
    gl.AttachShader(p, fs);
    gl.LinkProgram(p);
    // the program keeps what it was linked from
    gl.DetachShader(p, programs.vertex);
    gl.DeleteShader(fs);
    GLint ok = 0;
    gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char text[1024] = {};
        gl.GetProgramInfoLog(p, sizeof text - 1, nullptr, text);
        gl.DeleteProgram(p);
        return set_error((std::string("shader link failed: ") + text).c_str()), nullptr;
    }
    gl_program out;
    out.id = p;
    auto at = [&](const char* name) { return gl.GetUniformLocation(p, name); };
    out.transformed = at("transformed");
    out.clip_of = at("clip_of");
    out.target_size = at("target_size");
    out.port_size = at("port_size");
    out.tfactor = at("tfactor");
    out.alpha_ref = at("alpha_ref");
    // Uniform1i acts on the program in use, so this one is made current first, and in_use records
    // it.
    gl.UseProgram(p);
    programs.in_use = p;
    const char* samplers[4] = {"tex0", "tex1", "tex2", "tex3"};
    for (int i = 0; i < 4; ++i) gl.Uniform1i(at(samplers[i]), i);
    return &programs.made.emplace(key, out).first->second;
}

// Deletes every cached program and the vertex shader, returning how many objects went: three
// programs and the shader give 4. vertex and in_use drop to 0, so make_vertex_shader must run
// again before program_for.
int delete_programs(gl_table& gl, gl_programs& programs)
{
    int deleted = 0;
    for (auto& [key, p] : programs.made) {
        gl.DeleteProgram(p.id);
        ++deleted;
    }
    programs.made.clear();
    if (programs.vertex) {
        gl.DeleteShader(programs.vertex);
        ++deleted;
    }
    programs.vertex = 0;
    programs.in_use = 0;
    return deleted;
}

}  // namespace platform::sdl
