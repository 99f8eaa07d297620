// Shaders on the recording device with shader versions 2.0: the pack (the
// built one and malformed ones through the seam), the test shaders, the
// declarations, the constant sets and the selectors; the device resources;
// the lights on the device.
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device_fixture.hpp"
#include "media/core/internal.hpp"
#include "media/graphics/device_resource.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/settings.hpp"
#include "media/graphics/shader.hpp"
#include "media/graphics/render_state_cache.hpp"
#include "support/beside_program.hpp"
#include "support/shader_pack_maker.hpp"

namespace {

namespace hl = platform::headless;
namespace dev = platform::device;
using media::gfx::shader_state;

// Lines written when the shaders are turned on and off; each is matched with its CRLF ending.
constexpr const char* shaders_on = "プログラマブルシェーダーを使用します\r\n";
constexpr const char* shaders_off = "プログラマブルシェーダーを使用しません\r\n";
// The line the memory_line cases expect immediately before the off line.
constexpr const char* no_memory = "シェーダーコードを展開するメモリ領域の確保に失敗しました\r\n";

// Position of the first line starting with prefix; -1 when none.
int find_line(const std::vector<std::string>& lines, const std::string& prefix)
{
    // rfind at position 0 tests for a prefix only; an empty prefix matches the first line.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
}

int count_lines(const std::vector<std::string>& lines, const std::string& prefix)
{
    // The same prefix test as find_line, counted over all lines.
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

std::vector<std::uint32_t> words_of(const std::string& bytes)
{
    // Whole 32-bit words only: trailing bytes past a multiple of 4 are dropped, so 10 bytes give 2
    // words, in host byte order.
    std::vector<std::uint32_t> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// Graphics started (and stopped) on the recording device, with shader
// versions 2.0 unless a case asks otherwise; the blocks counted around each start.
class Shaders : public graphics_test::device_start_fixture {
protected:
    // Shuts graphics down before clearing the pack seam, so the next test loads the built pack
    // again.
    void TearDown() override
    {
        ShutdownGraphics();
        media::gfx::set_test_shader_pack(nullptr, 0);
        device_start_fixture::TearDown();
    }

    // Both shader versions in the caps are set to version (0x200 is the 2.0 the tests run at); a
    // failing assertion returns from this helper only after recording the failure.
    void start(int version = 0x200)
    {
        hl::set_device_caps(dev::caps{version, version, true, false, 2048, 2048});
        ASSERT_EQ(StartGraphics(), 0);
        ASSERT_EQ(media::gfx::graphics.d3d_in_use, 1);
    }

    // The log written since from.
    std::string log_since(std::size_t from) const { return read().substr(from); }
};

TEST_F(Shaders, TheBuiltPackMakesBothTestShadersDeclarationsAndRegisterZero)
{
    start();
    const std::vector<std::string> calls = hl::device_call_texts();
    // Compared as a whole line, so any change in size, format or flags of the device creation
    // fails it.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "CreateDevice 800 600 22 windowed 0 0x1 lockable 0x80"),
              calls.end())
        << "mixed vertex processing";
    EXPECT_NE(read().find(shaders_on), std::string::npos);
    EXPECT_EQ(read().find(shaders_off), std::string::npos);
    EXPECT_EQ(shader_state.in_use, 1);
    EXPECT_EQ(shader_state.pack_loaded, 1);

    // each shader made from exactly its entry's code
    const dev::resource vs = shader_state.vertex_shaders[32774];
    const dev::resource ps = shader_state.pixel_shaders[2454];
    const dev::resource_desc* v = dev::describe(vs);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, dev::resource_kind::vertex_shader);
    // The shader's code must equal the placeholder word for word, so no bytes were added or cut.
    EXPECT_EQ(v->code, words_of(shader_pack::vertex_placeholder()));
    const dev::resource_desc* p = dev::describe(ps);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, dev::resource_kind::pixel_shader);
    EXPECT_EQ(p->code, words_of(shader_pack::pixel_placeholder()));
    // The vertex shader is created before the pixel shader.
    const int made_vs = find_line(calls, "CreateVertexShader 2 #");
    const int made_ps = find_line(calls, "CreatePixelShader 2 #");
    ASSERT_GE(made_vs, 0);
    EXPECT_GT(made_ps, made_vs);

    // register 0 of both sets sent and stored
    const float vertex0[4] = {0, 1, 0, 0}, pixel0[4] = {0, 0.5f, 1, 2};
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetVertexShaderConstantF 0 1"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetPixelShaderConstantF 0 1"), calls.end());
    EXPECT_EQ(std::memcmp(dev::current_state().vs_constants[0], vertex0, sizeof vertex0), 0);
    EXPECT_EQ(std::memcmp(dev::current_state().ps_constants[0], pixel0, sizeof pixel0), 0);
    EXPECT_EQ(std::memcmp(shader_state.vs_constants[0], vertex0, sizeof vertex0), 0);
    EXPECT_EQ(std::memcmp(shader_state.ps_constants[0], pixel0, sizeof pixel0), 0);

    // six groups of nine declarations and the extra one, all of the extra's layout
    EXPECT_EQ(count_lines(calls, "CreateVertexDeclaration 6 #"), 55);
    const dev::resource_desc* extra = dev::describe(shader_state.extra_declaration);
    ASSERT_NE(extra, nullptr);
    const int offsets[6] = {0, 12, 24, 28, 32, 36}, types[6] = {2, 2, 4, 4, 1, 1}, usages[6] = {0, 3, 10, 10, 5, 5},
              indices[6] = {0, 0, 0, 1, 0, 1};
    ASSERT_EQ(extra->elements.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(extra->elements[i].stream, 0);
        EXPECT_EQ(extra->elements[i].offset, offsets[i]);
        EXPECT_EQ(extra->elements[i].type, types[i]);
        EXPECT_EQ(extra->elements[i].usage, usages[i]);
        EXPECT_EQ(extra->elements[i].usage_index, indices[i]);
    }
    // Every declaration in every group must be a live device object.
    for (const auto& group : shader_state.declarations)
        for (dev::resource d : group) EXPECT_NE(dev::describe(d), nullptr);

    // the releases unbind both shaders and release every object
    ASSERT_EQ(dev::set_vertex_shader(vs), 0);
    ASSERT_EQ(dev::set_pixel_shader(ps), 0);
    media::gfx::state_cache.vertex_shader = vs;
    hl::clear_device_transcript();
    const int live = dev::live_resources();
    EXPECT_EQ(ReleaseShaderObjects(), 0);
    // Only the two shaders go: live - 2; the declarations stay until their own release.
    EXPECT_EQ(dev::live_resources(), live - 2);
    std::vector<std::string> released = hl::device_call_texts();
    ASSERT_GE(released.size(), 4u);
    // The two unbinds come first, before any release.
    EXPECT_EQ(released[0], "SetVertexShader -");
    EXPECT_EQ(released[1], "SetPixelShader -");
    EXPECT_EQ(dev::current_state().vertex_shader, dev::resource::none);
    EXPECT_EQ(media::gfx::state_cache.vertex_shader, dev::resource::none);
    EXPECT_EQ(shader_state.vertex_shaders[32774], dev::resource::none);
    EXPECT_EQ(shader_state.pixel_shaders[2454], dev::resource::none);
    EXPECT_EQ(ReleaseVertexDeclarations(), 0);
    // The declarations' release takes the 55 objects, leaving live - 57.
    EXPECT_EQ(dev::live_resources(), live - 2 - 55);
    EXPECT_EQ(shader_state.extra_declaration, dev::resource::none);

    // the shut-down gives back the pack's archive, image and data
    ShutdownGraphics();
    EXPECT_EQ(shader_state.pack_loaded, 0);
    EXPECT_EQ(shader_state.pack_image, nullptr);
    EXPECT_EQ(shader_state.pack_data, nullptr);
    EXPECT_EQ(shader_state.pack_archive.open, 0);
    EXPECT_EQ(shader_state.vertex_code[32774], nullptr);
    // The block count is back to what it was before the start, so the pack's blocks were all
    // freed.
    EXPECT_EQ(media::core::alloc_state.count, blocks_);
}

TEST_F(Shaders, TheCommittedPackIsTheMakersAndTheBuildEmbedsIt)
{
    // The pack file kept beside the test program at SHADER_PACK_PATH.
    const std::string pack = support::beside_program(SHADER_PACK_PATH);
    std::ifstream in(pack, std::ios::binary);
    ASSERT_TRUE(in) << pack;
    const std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(committed, shader_pack::default_shader_pack())
        << "remake it: build make_shader_pack and run it with the path above";
    // The built-in image must equal the file, so the maker's output, the file and the embedded
    // image are all the same bytes.
    const std::string embedded(reinterpret_cast<const char*>(media::gfx::shader_pack_image),
                               media::gfx::shader_pack_image_size);
    EXPECT_EQ(embedded, committed);
}

TEST_F(Shaders, CodePointersLandInRecordOrder)
{
    // sizes in records of both tables, some sharing a record, out of order in
    // the map's making but walked by entry
    const shader_pack::code_map codes = {
        {0, std::string(4, '\x01')},
        {5, std::string(8, '\x02')},
        {6, std::string(12, '\x03')},
        {32774, shader_pack::vertex_placeholder()},
        {shader_pack::vertex_entries - 1, std::string(20, '\x04')},
        {shader_pack::vertex_entries + 0, std::string(16, '\x05')},
        {shader_pack::vertex_entries + 2454, shader_pack::pixel_placeholder()},
        {shader_pack::vertex_entries + shader_pack::pixel_entries - 1, std::string(65535, '\x06')},
    };
    const std::string image = shader_pack::image_of(shader_pack::pack_bin(codes));
    media::gfx::set_test_shader_pack(image.data(), static_cast<int>(image.size()));
    start();
    EXPECT_EQ(shader_state.in_use, 1);
    // Code begins right after the pack's head: entry 0 at offset 0, entry 5 at 4, entry 6 at 12,
    // entry 32774 at 24.
    const unsigned char* head_end = shader_state.pack_data + shader_pack::head_bytes;
    std::size_t at = 0;
    for (const auto& [entry, bytes] : codes) {
        SCOPED_TRACE(entry);
        const unsigned char* code = entry < shader_pack::vertex_entries
                                        ? shader_state.vertex_code[entry]
                                        : shader_state.pixel_code[entry - shader_pack::vertex_entries];
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(code - head_end, static_cast<std::ptrdiff_t>(at));
        EXPECT_EQ(std::memcmp(code, bytes.data(), bytes.size()), 0);
        at += bytes.size();
    }
    int with_code = 0;
    for (const unsigned char* c : shader_state.vertex_code) with_code += c != nullptr;
    for (const unsigned char* c : shader_state.pixel_code) with_code += c != nullptr;
    // Only entries given code get a pointer; every other entry stays null.
    EXPECT_EQ(with_code, static_cast<int>(codes.size()));
}

TEST_F(Shaders, FailuresAndMalformedPacksTurnShadersOff)
{
    using shader_pack::vertex_entries;
    const std::string good_bin = shader_pack::pack_bin(
        {{32774, shader_pack::vertex_placeholder()}, {vertex_entries + 2454, shader_pack::pixel_placeholder()}});
    const std::string good = shader_pack::image_of(good_bin);
    std::string past_data = good_bin;
    past_data.resize(past_data.size() - 4);  // the pixel shader's 8 bytes are not all there
    archive_test::node other = archive_test::folder("", {archive_test::file("Other.bin", good_bin, true)});
    archive_test::node as_is = archive_test::folder("", {archive_test::file("ShaderPack.bin", good_bin, false)});
    const std::string cut_image = good.substr(0, good.size() - 20);
    std::string lying_image = good;
    archive_test::set32(lying_image, 4, static_cast<std::uint32_t>(good.size() + 1000));  // packed size past its bytes
    std::string unpacked_lie = good;
    archive_test::set32(unpacked_lie, 0, 0x100000);  // an unpacked size the stream does not fill

    // One way to fail: a pack image, a refused device call, or the allocation that fails during a
    // second load, and whether the unpacking line must appear.
    struct failure_case {
        const char* name;
        std::string image;  // empty: the built pack
        hl::device_op fail_op;
        bool fail_device;
        int heap_pass;     // -1: no heap failure; else the allocations of the load that pass first
        bool memory_line;  // the unpacking line precedes "使用しません"
    };
    // The first four fail after unpacking, at shader creation or on bad code, so no unpacking
    // line; the rest fail while unpacking or reading the pack.
    const failure_case cases[] = {
        {"vertex shader refused", "", hl::device_op::create_vertex_shader, true, -1, false},
        {"pixel shader refused", "", hl::device_op::create_pixel_shader, true, -1, false},
        {"no code at the vertex entry",
         shader_pack::image_of(shader_pack::pack_bin({{vertex_entries + 2454, shader_pack::pixel_placeholder()}})),
         {},
         false,
         -1,
         false},
        {"code of no whole token",
         shader_pack::image_of(shader_pack::pack_bin(
             {{32774, std::string(6, '\x01')}, {vertex_entries + 2454, shader_pack::pixel_placeholder()}})),
         {},
         false,
         -1,
         false},
        {"the image's block cannot be had", "", {}, false, 0, true},
        {"the data's block cannot be had", "", {}, false, 1, true},
        {"not an archive", archive_test::pack("a few words that are no archive at all"), {}, false, -1, true},
        {"not even packed", std::string("DX\x02\x00 plain bytes", 16), {}, false, -1, true},
        {"shorter than a packed header", std::string("\x10\x00\x00", 3), {}, false, -1, true},
        {"no ShaderPack.bin",
         archive_test::pack(archive_test::keyed(archive_test::plain_archive(other, 2))),
         {},
         false,
         -1,
         true},
        {"ShaderPack.bin stored as is",
         archive_test::pack(archive_test::keyed(archive_test::plain_archive(as_is, 2))),
         {},
         false,
         -1,
         true},
        {"head cut short", shader_pack::image_of(good_bin.substr(0, shader_pack::head_bytes - 2)), {}, false, -1, true},
        {"sizes past the data", shader_pack::image_of(past_data), {}, false, -1, true},
        {"image cut short", cut_image, {}, false, -1, true},
        {"packed size past the image", lying_image, {}, false, -1, true},
        {"unpacked size not filled", unpacked_lie, {}, false, -1, true},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        // each image lives in a buffer of its own size, so the sanitizer sees any read past it
        std::vector<unsigned char> image(c.image.begin(), c.image.end());
        if (!c.image.empty())
            media::gfx::set_test_shader_pack(image.data(), static_cast<int>(image.size()));
        else
            media::gfx::set_test_shader_pack(nullptr, 0);
        const std::size_t from = read().size();
        // Device failures and bad images act on the start itself; heap cases start normally, close
        // the pack, then make allocation heap_pass fail during SetUpShaders, 0 being the image's
        // block and 1 the data's.
        if (c.heap_pass < 0) {
            if (c.fail_device) hl::fail_device_call(c.fail_op, 1);
            start();
        } else {
            // started with shaders on, then the load runs again with the allocator failing
            start();
            media::gfx::close_shader_pack();
            media::core::fail_heap_requests_after(c.heap_pass, 1);
            SetUpShaders();
        }
        const std::string log = log_since(from);
        // The last off line; in the heap cases the first start's on line lies before it.
        const std::size_t off = log.rfind(shaders_off);
        ASSERT_NE(off, std::string::npos) << log;
        // In the heap cases the on line may appear only before the off line, in the others
        // nowhere.
        EXPECT_EQ(log.find(shaders_on, c.heap_pass < 0 ? 0 : off), std::string::npos) << log;
        const std::size_t memory = log.find(no_memory);
        if (c.memory_line) {
            ASSERT_NE(memory, std::string::npos) << log;
            // the next line, past its stamp
            const std::size_t next = memory + std::strlen(no_memory);
            ASSERT_GE(off, next);
            EXPECT_EQ(log.substr(next, off - next).find('\n'), std::string::npos) << log;
        } else {
            EXPECT_EQ(memory, std::string::npos) << log;
        }
        EXPECT_EQ(shader_state.in_use, 0);
        // Only failures while unpacking must leave the pack's fields cleared.
        if (c.memory_line) {
            EXPECT_EQ(shader_state.pack_loaded, 0);
            EXPECT_EQ(shader_state.pack_image, nullptr);
            EXPECT_EQ(shader_state.pack_data, nullptr);
        }
        // Each case shuts down and must return every block and device object before the next one.
        ShutdownGraphics();
        EXPECT_EQ(media::core::alloc_state.count, blocks_);
        EXPECT_EQ(dev::live_resources(), 0);
    }
}

TEST_F(Shaders, ConstantSetsUploadOnlyWhenTheSetChanges)
{
    start();
    const float v[4] = {1, 2, 3, 4};
    hl::clear_device_transcript();
    // the user set is empty: switching to it sends nothing, nor does switching again
    EXPECT_EQ(SelectShaderConstantSet(1), 0);
    EXPECT_EQ(SelectShaderConstantSet(7), 0);
    EXPECT_TRUE(hl::device_call_texts().empty());
    // a built-in write switches back first, uploading both whole sets
    EXPECT_EQ(SetVertexShaderConstants(1, 5, v), 0);
    EXPECT_EQ(hl::device_call_texts(),
              (std::vector<std::string>{"SetVertexShaderConstantF 0 256", "SetPixelShaderConstantF 0 32",
                                        "SetVertexShaderConstantF 5 1"}));
    EXPECT_EQ(std::memcmp(dev::current_state().vs_constants[5], v, sizeof v), 0);
    hl::clear_device_transcript();
    // Set 0 is already selected: nothing is sent.
    EXPECT_EQ(SelectShaderConstantSet(0), 0);
    EXPECT_TRUE(hl::device_call_texts().empty());
    // Leaving set 0 and coming back uploads both whole sets again.
    EXPECT_EQ(SelectShaderConstantSet(1), 0);
    EXPECT_EQ(SelectShaderConstantSet(0), 0);
    EXPECT_EQ(hl::device_call_texts(),
              (std::vector<std::string>{"SetVertexShaderConstantF 0 256", "SetPixelShaderConstantF 0 32"}));
    // registers outside the sets are refused and change nothing
    EXPECT_EQ(SetVertexShaderConstants(2, 255, v), -1);
    EXPECT_EQ(SetPixelShaderConstants(1, 32, v), -1);
}

TEST_F(Shaders, SelectorsFollowLightingLightsAndFog)
{
    start();
    // Types 1, 2 and 3 are given to the point, spot and directional lights.
    dev::light point{}, spot{}, directional{};
    point.type = 1;
    spot.type = 2;
    directional.type = 3;
    ASSERT_EQ(SetDeviceLight(0, directional), 0);
    ASSERT_EQ(SetDeviceLight(1, spot), 0);
    ASSERT_EQ(SetDeviceLight(2, point), 0);
    struct selector_case {
        const char* name;
        int lighting, light0, light1, light2, fog, fog_mode;
        int vertex, pixel;
    };
    // Per the table, bit 0 is lighting, each enabled light puts its type in two bits at 1 + 2 *
    // index, the fog mode sits from bit 7, and the pixel selector adds 2 for lighting and 1 for
    // fog; lights without lighting and fog without a mode add nothing.
    const selector_case cases[] = {
        {"all off", 0, 0, 0, 0, 0, 0, 0, 0},
        {"lights without lighting", 0, 1, 1, 1, 0, 0, 0, 0},
        {"lighting alone", 1, 0, 0, 0, 0, 0, 1, 2},
        {"directional light 0", 1, 1, 0, 0, 0, 0, 1 | 3 << 1, 2},
        {"spot light 1 and point light 2", 1, 0, 1, 1, 0, 0, 1 | 2 << 3 | 1 << 5, 2},
        {"linear fog", 0, 0, 0, 0, 1, 3, 3 << 7, 1},
        {"exp2 fog with lights", 1, 1, 1, 1, 1, 2, 1 | 3 << 1 | 2 << 3 | 1 << 5 | 2 << 7, 3},
        {"fog on without a mode", 1, 0, 0, 0, 1, 0, 1, 2},
    };
    for (const selector_case& c : cases) {
        SCOPED_TRACE(c.name);
        EnableDeviceLight(0, c.light0);
        EnableDeviceLight(1, c.light1);
        EnableDeviceLight(2, c.light2);
        SetDeviceFogMode(c.fog_mode);
        SetDeviceFogEnable(c.fog);
        SetDeviceLighting(c.lighting);  // recomputes them
        EXPECT_EQ(shader_state.vertex_selector, c.vertex);
        EXPECT_EQ(shader_state.pixel_selector, c.pixel);
    }
}

TEST_F(Shaders, SpotLightsWriteTheirConeConstants)
{
    start();
    const int spot = AddLightHandle();
    ASSERT_GE(spot, 0);
    // The record of the new handle, changed in place into a spot light before it is sent.
    media::gfx::LIGHTREC* light = media::gfx::light_state.lights.find(spot);
    light->light.type = 2;
    light->light.theta = 0.5f;
    light->light.phi = 1.0f;
    light->light.falloff = 1.5f;
    ASSERT_EQ(ApplyLightsToDevice(), 0);
    EXPECT_EQ(light->device_index, 1);  // the default light holds 0
    // light 1's cone at vertex register 14 + 7 + 3
    const float outer = std::cos(0.5f), inner = std::cos(0.25f);
    // Falloff, cos(phi / 2), cos(theta / 2) and the reciprocal of their difference: about 1.5,
    // 0.878, 0.969 and 10.95.
    const float want[4] = {1.5f, outer, inner, 1.0f / (inner - outer)};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(shader_state.vs_constants[24][i], want[i]);
        EXPECT_FLOAT_EQ(dev::current_state().vs_constants[24][i], want[i]);
    }
    // spot or point, spot
    EXPECT_TRUE(dev::current_state().vs_booleans[8]);
    EXPECT_TRUE(dev::current_state().vs_booleans[9]);
    EXPECT_EQ(DeleteLightHandle(spot), 0);
}

// ---- device resources ----

class DeviceResources : public graphics_test::device_fixture {};

TEST_F(DeviceResources, DeleteReleasesAndLowersTheHighWaterIndex)
{
    const std::uint32_t code[3] = {0xFFFE0200u, 0x12345678u, 0x0000FFFFu};
    // The third argument picks the kind: 0 makes a vertex shader, 1 a pixel shader; b uses only
    // two of the three words.
    const int a = media::gfx::create_device_resource(code, 3, 0);
    const int b = media::gfx::create_device_resource(code, 2, 1);
    const int c = media::gfx::create_device_resource(code, 3, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    // The handle's kind sits in the bits from 27 up.
    EXPECT_EQ(a >> 27, HANDLEKIND_RESOURCE);
    EXPECT_EQ(media::gfx::device_resources.high_water(), 3);
    const std::vector<std::string> made = take();
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].rfind("CreateVertexShader 3 #", 0), 0u);
    EXPECT_EQ(made[1].rfind("CreatePixelShader 2 #", 0), 0u);
    // The object name from the creation line, matched against the release line below.
    const std::string c_name = made[2].substr(made[2].rfind('#'));

    // bad handles: none, another kind, a stale check number, deleted twice
    EXPECT_EQ(DeleteDeviceResource(-1), -1);
    // Same index with the graph kind's bits: refused.
    EXPECT_EQ(DeleteDeviceResource((a & 0x07FFFFFF) | HANDLEKIND_GRAPH << 27), -1);
    EXPECT_EQ(DeleteDeviceResource(a ^ 1 << 16), -1);
    // None of the refused deletes reached the device.
    EXPECT_TRUE(take().empty());

    const int live = dev::live_resources();
    EXPECT_EQ(DeleteDeviceResource(c), 0);
    EXPECT_EQ(take(), std::vector<std::string>{"Release " + c_name});
    EXPECT_EQ(dev::live_resources(), live - 1);
    EXPECT_EQ(DeleteDeviceResource(c), -1);
    // Freeing slot 2 lowers the mark to 2; freeing slot 0 leaves it, and freeing slot 1 then drops
    // it to 0 since slots below are free too.
    EXPECT_EQ(media::gfx::device_resources.high_water(), 2);
    EXPECT_EQ(DeleteDeviceResource(a), 0);
    EXPECT_EQ(media::gfx::device_resources.high_water(), 2);  // b still holds slot 1
    EXPECT_EQ(DeleteDeviceResource(b), 0);
    EXPECT_EQ(media::gfx::device_resources.high_water(), 0);
    EXPECT_EQ(media::gfx::device_resources.count(), 0);
}

TEST_F(DeviceResources, ReleasedAndMadeAgainFromTheirCodeByType)
{
    const std::uint32_t vertex[2] = {0xFFFE0200u, 0x0000FFFFu};
    const std::uint32_t pixel[3] = {0xFFFF0200u, 0xAAAA5555u, 0x0000FFFFu};
    const int v = media::gfx::create_device_resource(vertex, 2, 0);
    const int p = media::gfx::create_device_resource(pixel, 3, 1);
    ASSERT_GE(v, 0);
    ASSERT_GE(p, 0);
    // the default font's cache graph holds textures of its own: not counted here
    media::gfx::delete_all_fonts();
    const int live = dev::live_resources();
    take();

    // Releasing graph textures also releases both resources, leaving their handles with no object.
    EXPECT_EQ(ReleaseAllGraphTextures(), 0);
    EXPECT_EQ(count_prefix(take(), "Release #"), 2);
    EXPECT_EQ(dev::live_resources(), live - 2);
    EXPECT_EQ(media::gfx::device_resources.find(v)->object, dev::resource::none);

    // Each is made again from its stored code as the kind it was: two words as a vertex shader,
    // three as a pixel shader.
    EXPECT_EQ(RecreateAllGraphTextures(), 0);
    const std::vector<std::string> remade = take();
    EXPECT_EQ(count_prefix(remade, "CreateVertexShader 2 #"), 1);
    EXPECT_EQ(count_prefix(remade, "CreatePixelShader 3 #"), 1);
    const dev::resource_desc* d = dev::describe(media::gfx::device_resources.find(v)->object);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->kind, dev::resource_kind::vertex_shader);
    EXPECT_EQ(d->code, (std::vector<std::uint32_t>{vertex[0], vertex[1]}));
    d = dev::describe(media::gfx::device_resources.find(p)->object);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->kind, dev::resource_kind::pixel_shader);
    EXPECT_EQ(d->code, (std::vector<std::uint32_t>{pixel[0], pixel[1], pixel[2]}));
    // the handles stay valid; the shut-down deletes both (the fixture sees no live resource after)
}

// ---- lights on the device ----

class DeviceLights : public graphics_test::device_fixture {};

TEST_F(DeviceLights, LightsTakeDeviceIndicesInSlotOrder)
{
    media::gfx::LIGHTSTATE& ls = media::gfx::light_state;
    // The light present since the start, given device index 0 below.
    const int first = ls.default_light;
    ASSERT_GE(first, 0);
    // 2D draws leave lighting off; the default light is pending since the start
    ASSERT_EQ(ApplyLightsToDevice(), 0);
    EXPECT_EQ(take(), (std::vector<std::string>{"SetRenderState 137 0x1", "SetLight 0", "LightEnable 0 1"}));
    const dev::light& sent0 = dev::current_state().lights[0];
    EXPECT_EQ(sent0.type, 3);
    // A normalised direction whose y is -1/√3, about -0.577, with a range of 2000.
    EXPECT_FLOAT_EQ(sent0.direction[1], -1.0f / std::sqrt(3.0f));
    EXPECT_FLOAT_EQ(sent0.range, 2000.0f);
    EXPECT_EQ(ls.lights.find(first)->device_index, 0);

    // nothing pending: only the lighting state, which the cache holds
    ASSERT_EQ(ApplyLightsToDevice(), 0);
    EXPECT_TRUE(take().empty());
    // With lighting off only the lighting state is sent, as 0.
    ls.lighting_off = 1;
    ASSERT_EQ(ApplyLightsToDevice(), 0);
    EXPECT_EQ(take(), std::vector<std::string>{"SetRenderState 137 0x0"});
    ls.lighting_off = 0;

    // a second light takes index 1; the first is not sent again
    const int second = AddDirectionalLight(0.0f, 0.0f, 2.0f);
    ASSERT_EQ(ApplyLightsToDevice(), 0);
    EXPECT_EQ(take(), (std::vector<std::string>{"SetRenderState 137 0x1", "SetLight 1", "LightEnable 1 1"}));
    EXPECT_EQ(ls.lights.find(second)->device_index, 1);
    EXPECT_FLOAT_EQ(dev::current_state().lights[1].direction[2], 1.0f);

    // deleting the first moves the second to 0 and disables index 1
    ASSERT_EQ(DeleteLightHandle(first), 0);
    ls.default_light = -1;
    ASSERT_EQ(ApplyLightsToDevice(), 0);
    // Only the moved light is sent at index 0, and index 1, now unused, is disabled.
    EXPECT_EQ(take(), (std::vector<std::string>{"SetLight 0", "LightEnable 1 0"}));
    EXPECT_EQ(ls.lights.find(second)->device_index, 0);
    EXPECT_FLOAT_EQ(dev::current_state().lights[0].direction[2], 1.0f);
    EXPECT_TRUE(dev::current_state().light_enabled[0]);
    EXPECT_FALSE(dev::current_state().light_enabled[1]);
    EXPECT_EQ(ls.highest_device_light, 0);

    // after a re-creation every enabled light is sent again, the cache notwithstanding
    EXPECT_EQ(ResendAllLights(), 0);
    ASSERT_EQ(ApplyLightsToDevice(), 0);
    EXPECT_EQ(take(), (std::vector<std::string>{"SetLight 0", "LightEnable 0 1"}));
    EXPECT_EQ(ls.resend_all, 0);
    EXPECT_EQ(media::gfx::state_cache.force, 0);
    EXPECT_EQ(DeleteLightHandle(second), 0);
}

}  // namespace
