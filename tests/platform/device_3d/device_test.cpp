// The device group on the recording device: the transcript of a scripted
// sequence, locks, the failure switches, leaks and read-only faults, and the
// common checks' refusals of bad input.
#include "platform/device_3d/bad_input.hpp"
#include "platform/device_3d/device_fixture.hpp"

#include <functional>
#include <string>

namespace {

using namespace device_test;

// The same fixture under this suite's name.
class DeviceRecording : public recording_device {};

// The vertex layout of a pre-transformed, coloured, textured vertex (stride 28).
struct vertex {
    // Four floats, a 32-bit colour and two floats make the 28-byte stride passed to the draw
    // below.
    float x, y, z, rhw;
    std::uint32_t diffuse;
    float u, v;
};

TEST_F(DeviceRecording, ScriptedSequenceReadsBackAsItsCalls)
{
    // the fixture's object and device, made again under a fresh transcript
    dev::release_object();
    // Cleared after the release, so the transcript checked below starts with CreateObject.
    hl::clear_device_transcript();

    ASSERT_EQ(dev::create_object(), 0);
    dev::caps caps;
    ASSERT_EQ(dev::get_caps(caps), 0);
    // 2048 is the recording device's default texture width, before any set_device_caps.
    EXPECT_EQ(caps.max_texture_width, 2048);
    dev::present_params p;
    p.width = 800;
    p.height = 600;
    p.back_buffer_format = dev::X8R8G8B8;
    ASSERT_EQ(dev::create_device(p, dev::create_software_vertex_processing), 0);
    resource tex = resource::none;
    ASSERT_EQ(dev::create_texture(256, 256, 1, 0, dev::A8R8G8B8, dev::pool_managed, tex), 0);
    dev::locked_rect l;
    ASSERT_EQ(dev::lock_texture(tex, 0, nullptr, 0, l), 0);
    ASSERT_EQ(dev::unlock_texture(tex, 0), 0);
    ASSERT_EQ(dev::set_texture(0, tex), 0);
    const std::uint32_t fvf = dev::fvf_xyzrhw | dev::fvf_diffuse | dev::fvf_tex1;
    ASSERT_EQ(dev::set_fvf(fvf), 0);
    // Two triangles cover 0..256 on both axes. The fourth vertex is green, so the copied bytes are
    // not all one colour.
    const vertex quad[6] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0},   {256, 0, 0, 1, 0xFFFFFFFF, 1, 0},
                            {0, 256, 0, 1, 0xFFFFFFFF, 0, 1}, {256, 256, 0, 1, 0xFF00FF00, 1, 1},
                            {0, 256, 0, 1, 0xFFFFFFFF, 0, 1}, {256, 0, 0, 1, 0xFFFFFFFF, 1, 0}};
    // Two primitives with a stride of 28, which matches sizeof(vertex).
    ASSERT_EQ(dev::draw_primitive_up(dev::triangle_list, 2, quad, 28), 0);
    ASSERT_EQ(dev::present(resource::none, nullptr, nullptr), 0);
    ASSERT_EQ(dev::set_texture(0, resource::none), 0);
    ASSERT_EQ(dev::release(tex), 0);
    ASSERT_EQ(dev::release_device(), 0);
    ASSERT_EQ(dev::release_object(), 0);

    // A null lock rectangle is recorded as the whole texture, (0,0,256,256). Null present
    // rectangles are recorded as the full 800 x 600 back buffer and window.
    const std::vector<std::string> expected = {
        "CreateObject",
        "GetDeviceCaps",
        "CreateDevice 800 600 22 windowed 0 0x1 - 0x20",
        "CreateTexture 256 256 1 0x0 21 1 #1",
        "LockRect #1 0 (0,0,256,256) 0x0",
        "UnlockRect #1 0",
        "SetTexture 0 #1",
        "SetFVF 0x144",
        "DrawPrimitiveUP 4 2 28",
        "Present (0,0,800,600) (0,0,800,600)",
        "SetTexture 0 -",
        "Release #1",
        "ReleaseDevice",
        "ReleaseObject",
    };
    EXPECT_EQ(hl::device_call_texts(), expected);
    // Index 8 is the DrawPrimitiveUP entry, the ninth line of the expected transcript.
    const hl::device_call& draw = hl::device_transcript()[8];
    // The draw keeps its own copy of the vertex bytes: 6 vertices * 28 = 168.
    ASSERT_EQ(draw.vertices.size(), sizeof quad);
    EXPECT_EQ(std::memcmp(draw.vertices.data(), quad, sizeof quad), 0);
    EXPECT_EQ(hl::frame().count, 1);
}

TEST_F(DeviceRecording, IndexedDrawsCopyTheirIndicesAndTheAddressedVertices)
{
    // Without the texture coordinates a vertex is 5 floats, which is the stride of 20 passed
    // below.
    ASSERT_EQ(dev::set_fvf(dev::fvf_xyzrhw | dev::fvf_diffuse), 0);
    const float grid[4][5] = {{0, 0, 0, 1, 0}, {10, 0, 0, 1, 0}, {0, 10, 0, 1, 0}, {10, 10, 0, 1, 0}};
    const std::uint16_t strip[4] = {2, 0, 3, 1};
    hl::clear_device_transcript();
    // Minimum index 0 and 4 vertices, with 2 strip primitives drawn from the four indices.
    ASSERT_EQ(dev::draw_indexed_primitive_up(dev::triangle_strip, 0, 4, 2, strip, dev::INDEX16, grid, 20), 0);
    ASSERT_EQ(hl::device_transcript().size(), 1u);
    const hl::device_call& c = hl::device_transcript()[0];
    EXPECT_EQ(c.call, "DrawIndexedPrimitiveUP 5 0 4 2 20");
    EXPECT_EQ(c.indices, (std::vector<std::uint16_t>{2, 0, 3, 1}));
    // All four addressed vertices are copied, 4 * 20 = 80 bytes, which is sizeof grid.
    ASSERT_EQ(c.vertices.size(), sizeof grid);
    EXPECT_EQ(std::memcmp(c.vertices.data(), grid, sizeof grid), 0);

    // With the transcript off the draw still succeeds but adds no entry, so the size stays 1.
    hl::set_device_transcript(false);
    ASSERT_EQ(dev::draw_indexed_primitive_up(dev::triangle_strip, 0, 4, 2, strip, dev::INDEX16, grid, 20), 0);
    EXPECT_EQ(hl::device_transcript().size(), 1u) << "the transcript was off";
}

// ---- locks ----

TEST_F(DeviceRecording, ManagedTextureLocksKeepTheirBytesAndPointAtTheRectangle)
{
    const resource tex = texture(100, 50, dev::A8R8G8B8, dev::pool_managed);
    dev::locked_rect whole;
    ASSERT_EQ(dev::lock_texture(tex, 0, nullptr, 0, whole), 0);
    // A 100-wide A8R8G8B8 row is 400 bytes. The pitch must be at least 416 and a multiple of 64,
    // so 448 or more.
    EXPECT_GE(whole.pitch, 100 * 4 + 16) << "rows padded past the width";
    EXPECT_EQ(whole.pitch % 64, 0);
    auto* bytes = static_cast<std::uint8_t*>(whole.bits);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100 * 4; ++x) bytes[y * whole.pitch + x] = static_cast<std::uint8_t>(x * 3 + y);
    ASSERT_EQ(dev::unlock_texture(tex, 0), 0);

    const platform::rect area{10, 5, 20, 9};
    dev::locked_rect part;
    ASSERT_EQ(dev::lock_texture(tex, 0, &area, dev::lock_readonly, part), 0);
    EXPECT_EQ(part.pitch, whole.pitch);
    const auto* p = static_cast<const std::uint8_t*>(part.bits);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(p[y * part.pitch + x], static_cast<std::uint8_t>((40 + x) * 3 + 5 + y)) << x << "," << y;
    ASSERT_EQ(dev::unlock_texture(tex, 0), 0);

    // a discard hands back undefined contents: the device's pattern
    dev::locked_rect again;
    // The whole level is relocked with discard, and every byte then holds the device's fill byte,
    // not what was written above.
    ASSERT_EQ(dev::lock_texture(tex, 0, nullptr, dev::lock_discard, again), 0);
    const auto* d = static_cast<const std::uint8_t*>(again.bits);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 400; ++x) ASSERT_EQ(d[y * again.pitch + x], hl::device_fill_byte);
    ASSERT_EQ(dev::unlock_texture(tex, 0), 0);
}

TEST_F(DeviceRecording, WhatLocksAndWhatIsRefused)
{
    // Block formats are not supported by default (see ObjectAnswersAreSettable), so DXT1 is
    // switched on before the DXT rows make textures.
    hl::set_device_format_support(dev::DXT1, 0, true);
    struct row {
        const char* what;
        std::function<resource()> make;
        platform::rect area;  // right 0: the whole
        bool locks;
    };
    // Lockable cases: managed and system-memory textures, system-memory surfaces, the lockable
    // back buffer, in-bounds rectangles and DXT rectangles on 4-pixel block edges. Refused cases:
    // default-pool and render-target textures, unlockable targets, depth surfaces, rectangles
    // outside the surface or empty, and DXT rectangles cutting a block.
    const row rows[] = {
        {"managed texture level", [&] { return level(texture(64, 64, dev::R5G6B5, dev::pool_managed)); }, {}, true},
        {"system-memory texture level",
         [&] { return level(texture(64, 64, dev::R5G6B5, dev::pool_system_memory)); },
         {},
         true},
        {"system-memory surface", [&] { return plain(64, 32, dev::A8R8G8B8); }, {}, true},
        {"lockable back buffer", [&] { return back_buffer(); }, {}, true},
        {"rectangle to the edge", [&] { return plain(64, 32, dev::A8R8G8B8); }, {32, 16, 64, 32}, true},
        {"DXT whole blocks",
         [&] { return level(texture(64, 64, dev::DXT1, dev::pool_managed)); },
         {4, 8, 12, 16},
         true},
        {"render-target texture",
         [&] { return level(texture(64, 64, dev::A8R8G8B8, dev::pool_default, dev::usage_render_target)); },
         {},
         false},
        {"default-pool texture", [&] { return level(texture(64, 64, dev::A8R8G8B8, dev::pool_default)); }, {}, false},
        {"render target not lockable", [&] { return target(64, 64, dev::X8R8G8B8, false); }, {}, false},
        {"depth surface",
         [&] {
             // The depth surface is made directly, because the fixture has no helper for it; keep
             // still queues it for release.
             resource r;
             EXPECT_EQ(dev::create_depth_stencil_surface(64, 64, dev::D16, r), 0);
             return keep(r);
         },
         {},
         false},
        {"rectangle past the edge", [&] { return plain(64, 32, dev::A8R8G8B8); }, {32, 16, 65, 32}, false},
        {"rectangle before the edge", [&] { return plain(64, 32, dev::A8R8G8B8); }, {-1, 0, 8, 8}, false},
        {"empty rectangle", [&] { return plain(64, 32, dev::A8R8G8B8); }, {8, 8, 8, 16}, false},
        {"DXT part of a block",
         [&] { return level(texture(64, 64, dev::DXT1, dev::pool_managed)); },
         {2, 0, 8, 4},
         false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const resource s = r.make();
        // Each row's surface must exist, so a refusal below comes from the lock and not from the
        // create.
        ASSERT_NE(s, resource::none);
        dev::locked_rect l;
        const int result = dev::lock_surface(s, r.area.right ? &r.area : nullptr, 0, l);
        if (!r.locks) {
            // A refused lock returns -1, sets an error text and leaves bits null.
            EXPECT_EQ(result, -1);
            EXPECT_STRNE(platform::error(), "");
            EXPECT_EQ(l.bits, nullptr);
            continue;
        }
        ASSERT_EQ(result, 0) << platform::error();
        const dev::resource_desc d = *dev::describe(s);
        // DXT1 stores a 4 x 4 block in 8 bytes, so a 64-wide level has (64 + 3) / 4 * 8 = 128
        // bytes per block row; other formats use width * bytes per pixel.
        const int row_bytes = dev::is_block_format(d.fmt) ? (d.width + 3) / 4 * 8 : d.width * dev::format_bytes(d.fmt);
        // The same 16-byte padding as in the managed-texture test, here for every lockable kind.
        EXPECT_GE(l.pitch, row_bytes + 16);
        dev::locked_rect second;
        // A surface holds one lock at a time. Unlocking twice fails the second time.
        EXPECT_EQ(dev::lock_surface(s, nullptr, 0, second), -1) << "a second lock";
        EXPECT_EQ(dev::unlock_surface(s), 0);
        EXPECT_EQ(dev::unlock_surface(s), -1) << "an unlock of what is not locked";
    }
}

TEST_F(DeviceRecording, LevelSurfaceAndTextureShareOneLockAndOneMemory)
{
    // Levels 0 asks for the full chain: 32, 16, 8, 4, 2, 1, which is 6 levels.
    const resource tex = texture(32, 32, dev::A8R8G8B8, dev::pool_managed, 0, 0);
    EXPECT_EQ(dev::level_count(tex), 6);
    const resource one = level(tex, 1);
    EXPECT_EQ(dev::describe(one)->width, 16);
    dev::locked_rect a, b;
    ASSERT_EQ(dev::lock_texture(tex, 1, nullptr, 0, a), 0);
    // Level 1 locked through the texture also counts as locked for its surface handle, so a second
    // lock fails.
    EXPECT_EQ(dev::lock_surface(one, nullptr, 0, b), -1) << "the level is locked through its texture";
    static_cast<std::uint8_t*>(a.bits)[0] = 0x5A;
    ASSERT_EQ(dev::unlock_texture(tex, 1), 0);
    // the surface outlives its texture's handle
    ASSERT_EQ(dev::release(tex), 0);
    // Released by the test, so it comes off the teardown list.
    forget(tex);
    EXPECT_EQ(dev::lock_texture(tex, 1, nullptr, 0, a), -1) << "a released texture";
    // The level surface is still alive and holds the byte written through the texture lock, so
    // both handles share one memory.
    ASSERT_EQ(dev::lock_surface(one, nullptr, dev::lock_readonly, b), 0);
    EXPECT_EQ(static_cast<std::uint8_t*>(b.bits)[0], 0x5A);
    ASSERT_EQ(dev::unlock_surface(one), 0);
}

TEST_F(DeviceRecording, ARenderTargetSetsTheViewportAndItsReleaseGoesBackToTheBackBuffer)
{
    // A non-lockable target is enough here, because only the device state is read.
    const resource rt = target(64, 32, dev::X8R8G8B8, false);
    ASSERT_EQ(dev::set_render_target(rt), 0);
    EXPECT_EQ(dev::current_state().render_target, rt);
    // Setting the target resizes both viewport and scissor to the target's 64 x 32.
    EXPECT_EQ(dev::current_state().view_port.width, 64);
    EXPECT_EQ(dev::current_state().scissor.bottom, 32);
    // Width 65 reaches one pixel past the 64-wide target, so the viewport is refused.
    EXPECT_EQ(dev::set_viewport(dev::viewport{0, 0, 65, 32, 0, 1}), -1) << "past the render target";
    ASSERT_EQ(dev::release(rt), 0);
    forget(rt);
    // Releasing the bound target puts the back buffer back, with the viewport at 800 again.
    EXPECT_EQ(dev::current_state().render_target, resource::none);
    EXPECT_EQ(dev::current_state().view_port.width, 800);
    EXPECT_EQ(hl::device_call_texts().back(), "Release #1");
    // The transcript shows the target being unset (SetRenderTarget -) just before its Release.
    EXPECT_EQ(hl::device_call_texts().end()[-2], "SetRenderTarget -");
}

// ---- failures, leaks, faults ----

TEST_F(DeviceRecording, EachFailureSwitchReachesItsCaller)
{
    const resource sys = plain(16, 16, dev::X8R8G8B8);
    // A render-target texture and its level, as the source and destination the copy rows need.
    const resource rt_tex = texture(16, 16, dev::X8R8G8B8, dev::pool_default, dev::usage_render_target);
    const resource rt_level = level(rt_tex);
    const resource rt = target(16, 16, dev::X8R8G8B8);
    // Two shader words, passed as-is to both shader creates.
    const std::uint32_t code[2] = {0xFFFE0200, 0x0000FFFF};
    struct row {
        hl::device_op op;
        std::function<int()> call;
    };
    const row rows[] = {
        {hl::device_op::create_texture,
         [&] {
             resource r;
             // On success the handle is kept for teardown and 0 is returned. On failure nothing is
             // kept and the row returns -1.
             return dev::create_texture(8, 8, 1, 0, dev::X8R8G8B8, dev::pool_managed, r) < 0 ? -1 : (keep(r), 0);
         }},
        {hl::device_op::get_surface_level,
         [&] {
             resource r;
             return dev::get_surface_level(rt_tex, 0, r) < 0 ? -1 : (keep(r), 0);
         }},
        {hl::device_op::create_render_target,
         [&] {
             resource r;
             return dev::create_render_target(8, 8, dev::X8R8G8B8, false, r) < 0 ? -1 : (keep(r), 0);
         }},
        {hl::device_op::create_offscreen_plain_surface,
         [&] {
             resource r;
             return dev::create_offscreen_plain_surface(8, 8, dev::X8R8G8B8, dev::pool_system_memory, r) < 0
                        ? -1
                        : (keep(r), 0);
         }},
        {hl::device_op::create_depth_stencil_surface,
         [&] {
             resource r;
             return dev::create_depth_stencil_surface(8, 8, dev::D24X8, r) < 0 ? -1 : (keep(r), 0);
         }},
        {hl::device_op::create_vertex_shader,
         [&] {
             resource r;
             return dev::create_vertex_shader(code, 2, r) < 0 ? -1 : (keep(r), 0);
         }},
        {hl::device_op::create_pixel_shader,
         [&] {
             resource r;
             return dev::create_pixel_shader(code, 2, r) < 0 ? -1 : (keep(r), 0);
         }},
        {hl::device_op::lock_rect,
         [&] {
             dev::locked_rect l;
             // The lock row passes the lock and returns the unlock's result, so a failed lock
             // leaves nothing locked.
             return dev::lock_surface(sys, nullptr, 0, l) < 0 ? -1 : dev::unlock_surface(sys);
         }},
        {hl::device_op::present, [&] { return dev::present(resource::none, nullptr, nullptr); }},
        {hl::device_op::stretch_rect,
         [&] { return dev::stretch_rect(rt_level, nullptr, rt, nullptr, dev::filter_none); }},
        {hl::device_op::update_surface, [&] { return dev::update_surface(sys, nullptr, rt_level, nullptr); }},
        {hl::device_op::color_fill, [&] { return dev::color_fill(rt, nullptr, 0xFF00FF00); }},
        {hl::device_op::set_viewport,
         [&] {
             return dev::set_viewport(dev::viewport{0, 0, 10, 10, 0, 1});
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.op));
        // With count 2 the switch makes the op's second call fail. The loop checks that the first
        // call passes, the second fails and the third passes.
        hl::fail_device_call(r.op, 2);
        ASSERT_EQ(r.call(), 0) << "the first call passes: " << platform::error();
        // Taken before the failing call, so a failed create is shown to leave no resource behind.
        const int live = dev::live_resources();
        // Cleared here, so the check below proves the failed call set an error of its own.
        platform::set_error("");
        EXPECT_EQ(r.call(), -1) << "the second fails";
        EXPECT_STRNE(platform::error(), "");
        EXPECT_EQ(dev::live_resources(), live);
        EXPECT_EQ(r.call(), 0) << "and only once: " << platform::error();
    }
    // The set_viewport row succeeded twice (first and third call), leaving the 10 x 10 viewport in
    // place.
    EXPECT_EQ(dev::current_state().view_port.width, 10);

    // the object and the device: each attempt counts
    release_all();
    dev::release_object();
    // Count 1 fails the very next attempt.
    hl::fail_device_call(hl::device_op::create_object, 1);
    EXPECT_EQ(dev::create_object(), -1);
    EXPECT_FALSE(dev::object_exists());
    ASSERT_EQ(dev::create_object(), 0);
    dev::present_params p;
    p.width = 640;
    p.height = 480;
    p.back_buffer_format = dev::R5G6B5;
    hl::fail_device_call(hl::device_op::create_device, 1);
    // The failed attempt used mixed vertex processing and the retry uses software. The switch
    // counts attempts, whatever their flags.
    EXPECT_EQ(dev::create_device(p, dev::create_mixed_vertex_processing), -1);
    EXPECT_STRNE(platform::error(), "");
    EXPECT_EQ(dev::create_device(p, dev::create_software_vertex_processing), 0);
}

TEST_F(DeviceRecording, OffModeMakesTheObjectButNoDevice)
{
    dev::release_object();
    // Off mode is chosen before the object is made, so this object comes up without device
    // support.
    hl::set_device_mode(hl::device_mode::off);
    hl::clear_device_transcript();
    ASSERT_EQ(dev::create_object(), 0);
    dev::adapter_mode mode;
    ASSERT_EQ(dev::get_adapter_mode(mode), 0);
    // The adapter format defaults to X8R8G8B8 when the test has not set one.
    EXPECT_EQ(mode.fmt, dev::X8R8G8B8) << "the desktop's 32 bits";
    dev::present_params p;
    p.width = 800;
    p.height = 600;
    p.back_buffer_format = dev::X8R8G8B8;
    EXPECT_EQ(dev::create_device(p, dev::create_mixed_vertex_processing), -1);
    // Both vertex-processing kinds are refused in off mode.
    EXPECT_EQ(dev::create_device(p, dev::create_software_vertex_processing), -1);
    EXPECT_FALSE(dev::device_exists());
    EXPECT_TRUE(hl::device_transcript().empty()) << "only the recording device writes one";
}

TEST_F(DeviceRecording, ObjectAnswersAreSettable)
{
    // These answers are set before the queries below. Each query then reports the set value rather
    // than the default.
    hl::set_adapter_format(dev::R5G6B5);
    hl::set_adapter_identifier("drv", "\xE8\xA1\xA8\xE7\xA4\xBA \xC3");
    hl::set_device_caps(dev::caps{0x300, 0x300, false, true, 512, 256});
    hl::set_device_depth_formats({dev::D32});
    // Two of the three modes are 16-bit and one is 32-bit. The counts below show R5G6B5 matching
    // the 16-bit ones and X8R8G8B8 the 32-bit one.
    hl::set_display_modes({{640, 480, 16, 60}, {800, 600, 16, 60}, {800, 600, 32, 60}});
    dev::adapter_mode mode;
    ASSERT_EQ(dev::get_adapter_mode(mode), 0);
    EXPECT_EQ(mode.fmt, dev::R5G6B5);
    dev::identifier id;
    ASSERT_EQ(dev::get_identifier(id), 0);
    EXPECT_EQ(id.driver, L"drv");
    EXPECT_EQ(id.description, L"\u8868\u793A \xDCC3");  // the cut sequence's byte kept
    EXPECT_EQ(dev::mode_count(dev::R5G6B5), 2);
    EXPECT_EQ(dev::mode_count(dev::X8R8G8B8), 1);
    EXPECT_EQ(dev::mode_count(dev::X1R5G5B5), 0);
    // Only D32 was set as a depth format, so D16 is refused and D32 matches.
    EXPECT_EQ(dev::check_depth_match(dev::X8R8G8B8, dev::X8R8G8B8, dev::D16), -1);
    EXPECT_EQ(dev::check_depth_match(dev::X8R8G8B8, dev::X8R8G8B8, dev::D32), 0);
    EXPECT_EQ(dev::check_format(dev::X8R8G8B8, 0, dev::DXT5), -1) << "no block format by default";
    hl::set_device_format_support(dev::DXT5, 0, true);
    EXPECT_EQ(dev::check_format(dev::X8R8G8B8, 0, dev::DXT5), 0);
    // A4R4G4B4 is accepted as a render-target format without any set_device_format_support call.
    EXPECT_EQ(dev::check_format(dev::X8R8G8B8, dev::usage_render_target, dev::A4R4G4B4), 0);

    // the caps come with the next device: square-only and 512 x 256
    dev::release_device();
    dev::present_params p;
    p.width = 640;
    p.height = 480;
    p.back_buffer_format = dev::R5G6B5;
    ASSERT_EQ(dev::create_device(p, dev::create_mixed_vertex_processing), 0);
    resource r;
    EXPECT_EQ(dev::create_texture(256, 128, 1, 0, dev::R5G6B5, dev::pool_managed, r), -1) << "not square";
    EXPECT_EQ(dev::create_texture(512, 512, 1, 0, dev::R5G6B5, dev::pool_managed, r), -1) << "over 256 high";
    // 256 x 256 passes both limits that 256 x 128 and 512 x 512 each break.
    ASSERT_EQ(dev::create_texture(256, 256, 1, 0, dev::R5G6B5, dev::pool_managed, r), 0);
    keep(r);
    EXPECT_EQ(dev::create_depth_stencil_surface(64, 64, dev::D16, r), -1) << "D16 not accepted";
    EXPECT_EQ(dev::create_texture(64, 64, 1, 0, dev::DXT3, dev::pool_managed, r), -1) << "DXT3 not supported";
    // A failed create leaves the out handle as none.
    EXPECT_EQ(r, resource::none);
    ASSERT_EQ(dev::create_texture(64, 64, 1, 0, dev::DXT5, dev::pool_managed, r), 0);
    keep(r);
}

TEST_F(DeviceRecording, ReleasingTheDeviceWithATextureAliveIsALeak)
{
    // Not kept through the fixture, since the release below is expected to fail.
    resource tex;
    ASSERT_EQ(dev::create_texture(64, 64, 1, 0, dev::A8R8G8B8, dev::pool_managed, tex), 0);
    ASSERT_EQ(dev::set_texture(0, tex), 0);
    // The texture is still alive and bound, so releasing the device counts one leak. The texture
    // goes with the device, and the live count drops to 0.
    ASSERT_EQ(dev::release_device(), 0);
    EXPECT_EQ(hl::device_leaks(), 1);
    EXPECT_EQ(dev::leaked_resources(), 1);
    EXPECT_EQ(dev::live_resources(), 0);
    EXPECT_EQ(dev::release(tex), -1) << "released with the device";
    // This also clears the leak count, so TearDown's leak check sees 0.
    hl::reset();  // the fixture's teardown checks for leaks
}

TEST_F(DeviceRecording, AWriteThroughAReadOnlyLockIsAFault)
{
    const resource s = plain(8, 8, dev::A8R8G8B8);
    dev::locked_rect l;
    ASSERT_EQ(dev::lock_surface(s, nullptr, dev::lock_readonly, l), 0);
    // Byte 5 of row 1 is flipped through a read-only lock. The change is reported as one fault, at
    // the unlock.
    static_cast<std::uint8_t*>(l.bits)[l.pitch + 5] ^= 0xFF;
    ASSERT_EQ(dev::unlock_surface(s), 0);
    ASSERT_EQ(hl::device_faults().size(), 1u);
    EXPECT_NE(hl::device_faults()[0].find("read-only"), std::string::npos);
    // a write past the locked rectangle's bytes is no write through it
    const platform::rect area{0, 0, 4, 4};
    // This second read-only lock writes nothing. The fault count stays 1, so the byte changed
    // earlier is not reported again.
    ASSERT_EQ(dev::lock_surface(s, &area, dev::lock_readonly, l), 0);
    ASSERT_EQ(dev::unlock_surface(s), 0);
    EXPECT_EQ(hl::device_faults().size(), 1u);
    // The reset clears the recorded fault, so TearDown's empty-faults check passes.
    hl::reset();
}

// ---- bad input: the common checks ----

TEST_F(DeviceRecording, BadInputIsRefusedWithNothingChanged)
{
    const int presents = hl::frame().count;
    // refuse_bad_input gets a counter to watch; here it is the transcript length. The present
    // count is checked around it as well.
    refuse_bad_input([] { return hl::device_transcript().size(); });
    EXPECT_EQ(hl::frame().count, presents);
}

}  // namespace

namespace {

// The desktop backend makes the object but refuses the device, so graphics
// start-up takes the software road there too.
// Without a window to hold an OpenGL context the desktop backend's object
// fails, and nothing of it is left.
TEST(DeviceSdl, ObjectFailsWithoutAWindow)
{
    // Switches to the desktop backend with no window open, then clears the device state.
    ASSERT_EQ(platform::select_backend("sdl"), 0);
    namespace dev = platform::device;
    dev::forget_state();
    // 0 from device_library is the expected value before the object is tried.
    EXPECT_EQ(platform::device_library(), 0);
    EXPECT_EQ(dev::create_object(), -1);
    EXPECT_STRNE(platform::error(), "");
    EXPECT_FALSE(dev::object_exists());
    // The headless backend is selected again so later tests in the binary start from it.
    ASSERT_EQ(platform::select_backend("headless"), 0);
}

}  // namespace
