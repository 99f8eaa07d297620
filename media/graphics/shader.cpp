// Programmable shaders: the shader pack (an archive image the build embeds),
// the test shaders made from it on devices with shader model 2.0, the vertex
// declarations, the shader constant sets and the selector numbers. 2D drawing
// never binds a shader, so all of this is prepared but not drawn with.
#include "media/graphics/shader.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "media/core/alloc.hpp"
#include "media/core/log.hpp"
#include "media/graphics/internal.hpp"
#include "platform/platform.hpp"

using media::gfx::shader_state;

namespace {

namespace dev = platform::device;
namespace gfx = media::gfx;

std::uint32_t u32_at(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

int u16_at(const unsigned char* p)
{
    return p[0] | p[1] << 8;
}

bool has_device()
{
    return gfx::graphics.device != 0 && dev::device_exists();
}

// A packed block that lies inside available bytes, unpacked into a new
// managed block (its size in *size); null when its sizes do not fit the
// bytes, no memory is left or it does not unpack.
unsigned char* unpack_block(const unsigned char* packed, std::int64_t available, int* size)
{
    if (packed == nullptr || available < ARCHIVE_PACKED_HEADER_SIZE || u32_at(packed + 4) > available)
        return nullptr;
    const int n = DecompressArchiveData(packed, nullptr);
    if (n < 0)
        return nullptr;
    auto* out = static_cast<unsigned char*>(ManagedAlloc(std::max(n, 1), __FILE__, __LINE__));
    if (out == nullptr)
        return nullptr;
    if (DecompressArchiveData(packed, out) != n) {
        ManagedFree(out);
        return nullptr;
    }
    *size = n;
    return out;
}

// The code size of an entry of the whole table (vertex entries first).
int code_size(int entry)
{
    return u16_at(shader_state.pack_data + 2 * entry);
}

// Points every entry with code at it, in record order after the head; false
// when the head is cut short or the sizes add up past the data.
bool walk_head()
{
    const unsigned char* data = shader_state.pack_data;
    const std::int64_t size = shader_state.pack_size;
    if (size < gfx::shader_pack_head_bytes)
        return false;
    std::int64_t at = gfx::shader_pack_head_bytes;
    for (int entry = 0; entry < gfx::shader_vertex_entries + gfx::shader_pixel_entries; ++entry) {
        const int n = code_size(entry);
        if (n == 0)
            continue;
        if (n > size - at)
            return false;
        if (entry < gfx::shader_vertex_entries)
            shader_state.vertex_code[entry] = data + at;
        else
            shader_state.pixel_code[entry - gfx::shader_vertex_entries] = data + at;
        at += n;
    }
    return true;
}

// The shader of a code entry made on the device and kept in its table; false
// when the entry has no code, its size is no whole number of tokens or the
// device refuses it.
bool make_shader(bool pixel, int entry)
{
    const unsigned char* code = pixel ? shader_state.pixel_code[entry] : shader_state.vertex_code[entry];
    const int bytes = code != nullptr ? code_size(pixel ? gfx::shader_vertex_entries + entry : entry) : 0;
    if (bytes == 0 || bytes % 4 != 0 || !has_device())
        return false;
    // the code may lie at any alignment inside the pack
    std::vector<std::uint32_t> words(static_cast<std::size_t>(bytes / 4));
    std::memcpy(words.data(), code, static_cast<std::size_t>(bytes));
    dev::resource& slot = pixel ? shader_state.pixel_shaders[entry] : shader_state.vertex_shaders[entry];
    const int made = pixel ? dev::create_pixel_shader(words.data(), bytes / 4, slot)
                           : dev::create_vertex_shader(words.data(), bytes / 4, slot);
    return made == 0;
}

// Binds no shader and forgets the bound shaders and declaration.
void unbind_shaders()
{
    if (has_device()) {
        if (dev::current_state().vertex_shader != dev::resource::none)
            dev::set_vertex_shader(dev::resource::none);
        if (dev::current_state().pixel_shader != dev::resource::none)
            dev::set_pixel_shader(dev::resource::none);
    }
    gfx::state_cache.vertex_shader = dev::resource::none;
    gfx::state_cache.pixel_shader = dev::resource::none;
    gfx::state_cache.declaration = dev::resource::none;
    gfx::state_cache.declaration_known = 0;
}

void release_object(dev::resource& r)
{
    if (r == dev::resource::none)
        return;
    if (has_device())
        dev::release(r);
    r = dev::resource::none;
}

// The light code of UpdateShaderSelectors: 0 off, 1 point, 2 spot, 3 directional.
int light_code(int index)
{
    const gfx::RENDERSTATECACHE& c = gfx::state_cache;
    if (c.light_enabled[index] != 1 || c.light_known[index] == 0)
        return 0;
    const int type = c.lights[index].type;
    return type >= 1 && type <= 3 ? type : 0;
}

}  // namespace

namespace media::gfx {

void close_shader_pack()
{
    if (shader_state.pack_archive.open != 0)
        CloseArchive(&shader_state.pack_archive);
    ResetArchive(&shader_state.pack_archive);
    ManagedFree(shader_state.pack_image);
    ManagedFree(shader_state.pack_data);
    shader_state.pack_image = nullptr;
    shader_state.pack_data = nullptr;
    shader_state.pack_size = 0;
    shader_state.pack_loaded = 0;
    std::fill(std::begin(shader_state.vertex_code), std::end(shader_state.vertex_code), nullptr);
    std::fill(std::begin(shader_state.pixel_code), std::end(shader_state.pixel_code), nullptr);
}

#if ZENTIL_TEST_HOOKS
void set_test_shader_pack(const void* image, int size)
{
    shader_state.test_image = static_cast<const unsigned char*>(image);
    shader_state.test_image_size = size;
    shader_state.test_image_set = image != nullptr ? 1 : 0;
}
#endif

}  // namespace media::gfx

int SetUpShaders()
{
    ReleaseShaderObjects();
    shader_state.in_use = 0;
    bool announced = false;
    if (media::gfx::graphics.vertex_shader2 != 0 && media::gfx::graphics.pixel_shader2 != 0) {
        shader_state.in_use = 1;
        if (LoadShaderPack() == 0) {
            LogWrite("シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
            LogWrite("プログラマブルシェーダーを使用しません\n");
            shader_state.in_use = 0;
            announced = true;
        } else if (!make_shader(false, media::gfx::shader_test_vertex_entry) ||
                   !make_shader(true, media::gfx::shader_test_pixel_entry)) {
            shader_state.in_use = 0;
        }
    }
    if (!announced)
        LogWrite(shader_state.in_use != 0 ? "プログラマブルシェーダーを使用します\n"
                                          : "プログラマブルシェーダーを使用しません\n");
    const float vertex0[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    const float pixel0[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    SetVertexShaderConstants(1, 0, vertex0);
    SetPixelShaderConstants(1, 0, pixel0);
    return 0;
}

int LoadShaderPack()
{
    if (shader_state.pack_loaded != 0)
        return 1;
    // the archive image, packed whole
    ResetArchive(&shader_state.pack_archive);
    const unsigned char* image = media::gfx::shader_pack_image;
    std::int64_t image_size = static_cast<std::int64_t>(media::gfx::shader_pack_image_size);
#if ZENTIL_TEST_HOOKS
    if (shader_state.test_image_set != 0) {
        image = shader_state.test_image;
        image_size = shader_state.test_image_size;
    }
#endif
    int size = 0;
    shader_state.pack_image = unpack_block(image, image_size, &size);
    if (shader_state.pack_image == nullptr)
        return 0;
    // "ShaderPack.bin" inside it, stored packed
    int position = 0, data_size = 0;
    bool ok = OpenArchiveInMemory(&shader_state.pack_archive, shader_state.pack_image, size, nullptr) == 0 &&
              LocateArchiveFile(&shader_state.pack_archive, "ShaderPack.bin", &position, &data_size) == 0;
    if (ok) {
        int unpacked = 0;
        shader_state.pack_data = unpack_block(shader_state.pack_image + position, size - position, &unpacked);
        // the entry's recorded size and its unpacked data agree
        ok = shader_state.pack_data != nullptr && unpacked == data_size;
        shader_state.pack_size = unpacked;
    }
    // the code pointers, read from the pack's head
    if (!ok || !walk_head()) {
        media::gfx::close_shader_pack();
        return 0;
    }
    shader_state.pack_loaded = 1;
    return 1;
}

int CreateShaderVertexDeclarations()
{
    ReleaseVertexDeclarations();
    if (!has_device())
        return 0;
    // position, normal, two colours, two texture coordinates; the groups take
    // the same list, as nothing draws with them
    enum : std::uint8_t { float2 = 1, float3 = 2, colour = 4 };
    enum : std::uint8_t { position = 0, normal = 3, texcoord = 5, diffuse = 10 };
    static const dev::vertex_element elements[] = {
        {0, 0, float3, 0, position, 0}, {0, 12, float3, 0, normal, 0},   {0, 24, colour, 0, diffuse, 0},
        {0, 28, colour, 0, diffuse, 1}, {0, 32, float2, 0, texcoord, 0}, {0, 36, float2, 0, texcoord, 1},
    };
    constexpr int count = static_cast<int>(sizeof elements / sizeof *elements);
    for (auto& group : shader_state.declarations)
        for (dev::resource& d : group)
            dev::create_vertex_declaration(elements, count, d);
    dev::create_vertex_declaration(elements, count, shader_state.extra_declaration);
    return 0;
}

int ReleaseShaderObjects()
{
    unbind_shaders();
    for (dev::resource& r : shader_state.vertex_shaders)
        release_object(r);
    for (dev::resource& r : shader_state.pixel_shaders)
        release_object(r);
    return 0;
}

int ReleaseVertexDeclarations()
{
    unbind_shaders();
    for (auto& group : shader_state.declarations)
        for (dev::resource& d : group)
            release_object(d);
    release_object(shader_state.extra_declaration);
    return 0;
}

namespace {

template <int N>
int store_constants(float (&set)[N][4], int count, int first, const float* data, int (*send)(int, const float*, int))
{
    if (data == nullptr || count < 0 || first < 0 || first > N || count > N - first)
        return -1;
    if (count == 0)
        return 0;
    if (shader_state.in_use != 0 && has_device()) {
        SelectShaderConstantSet(0);
        send(first, data, count);
    }
    std::memcpy(set[first], data, sizeof(float) * 4 * static_cast<std::size_t>(count));
    return 0;
}

}  // namespace

int SetVertexShaderConstants(int count, int first, const float* data)
{
    return store_constants(shader_state.vs_constants, count, first, data, dev::set_vertex_shader_constant_f);
}

int SetPixelShaderConstants(int count, int first, const float* data)
{
    return store_constants(shader_state.ps_constants, count, first, data, dev::set_pixel_shader_constant_f);
}

int SelectShaderConstantSet(int set)
{
    const int user = set != 0 ? 1 : 0;
    if (shader_state.in_use == 0 || !has_device() || user == shader_state.user_set_selected)
        return 0;
    shader_state.user_set_selected = user;
    if (user == 0) {
        dev::set_vertex_shader_constant_f(0, &shader_state.vs_constants[0][0], 256);
        dev::set_pixel_shader_constant_f(0, &shader_state.ps_constants[0][0], 32);
        return 0;
    }
    const auto& vf = shader_state.user_vs_float;
    const auto& vb = shader_state.user_vs_bool;
    const auto& pf = shader_state.user_ps_float;
    if (vf.count > 0)
        dev::set_vertex_shader_constant_f(vf.first, &shader_state.user_vs_constants[vf.first][0], vf.count);
    if (vb.count > 0)
        dev::set_vertex_shader_constant_b(vb.first, &shader_state.user_vs_booleans[vb.first], vb.count);
    if (pf.count > 0)
        dev::set_pixel_shader_constant_f(pf.first, &shader_state.user_ps_constants[pf.first][0], pf.count);
    return 0;
}

// The vertex selector: bit 0 lighting on; bits 1-2, 3-4 and 5-6 lights 0, 1
// and 2 (0 off, 1 point, 2 spot, 3 directional; all 0 while lighting is off);
// bits 7-8 the fog (0 off, 1 EXP, 2 EXP2, 3 LINEAR, the fog modes' numbers;
// fog on with no mode counts as off). The pixel selector: bit 0 the fog
// applies, bit 1 lighting on.
int UpdateShaderSelectors()
{
    const media::gfx::RENDERSTATECACHE& c = media::gfx::state_cache;
    const int lighting = c.lighting != 0 ? 1 : 0;
    const int fog = c.fog_enable != 0 && c.fog_mode >= 1 && c.fog_mode <= 3 ? c.fog_mode : 0;
    int vertex = lighting | fog << 7;
    if (lighting != 0)
        for (int i = 0; i < 3; ++i)
            vertex |= light_code(i) << (1 + 2 * i);
    shader_state.vertex_selector = vertex;
    shader_state.pixel_selector = (fog != 0 ? 1 : 0) | lighting << 1;
    return 0;
}
