// The common checks' refusals of bad input as one table, run on every
// device (the recording device and, under an X server, the OpenGL one).
#pragma once

#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace device_test {

// On a device with an 800 x 600 back buffer and the states of creation:
// every row gives -1 with an error set and no resource or lock; afterwards
// nothing is allocated, the state is as it was, and backend_mark (what the
// backend holds or has heard: a transcript's length, a count of objects)
// reads as before. The resources the rows name are made first and released
// at the end.
inline void refuse_bad_input(const std::function<std::size_t()>& backend_mark)
{
    namespace dev = platform::device;
    using dev::resource;
    // Every handle created through keep lands here, including the level surfaces, so the loop at
    // the end can release each one; all of them are made before live_resources is sampled, so
    // their creation is not counted against the rows.
    std::vector<resource> made;
    // each made into r, kept for the release at the end
    const auto keep = [&](const std::function<int(resource&)>& make) {
        // r starts as none, so a make that fails pushes none into made; the EXPECT reports the
        // error text but does not stop the remaining rows.
        resource r = resource::none;
        EXPECT_EQ(make(r), 0) << platform::error();
        made.push_back(r);
        return r;
    };
    // Every texture here has a single level (the third argument is 1), which the "level past the
    // chain" row relies on; usage defaults to 0, and only rt_tex asks for render-target usage.
    const auto texture = [&](int w, int h, dev::format f, dev::pool p, std::uint32_t usage = 0) {
        return keep([&](resource& r) { return dev::create_texture(w, h, 1, usage, f, p, r); });
    };
    // Takes level 0 of t; the level is kept and released in its own right, separately from its
    // texture.
    const auto level = [&](resource t) { return keep([&](resource& r) { return dev::get_surface_level(t, 0, r); }); };
    // All plain surfaces go to the system-memory pool, which rows such as "colour fill of system
    // memory" and "stretch from system memory" depend on.
    const auto plain = [&](int w, int h, dev::format f) {
        return keep(
            [&](resource& r) { return dev::create_offscreen_plain_surface(w, h, f, dev::pool_system_memory, r); });
    };
    dev::caps caps;
    // caps is read before any row so that one row can ask for max_texture_width + 1.
    ASSERT_EQ(dev::get_caps(caps), 0);
    // A managed-pool texture, used as the target of "update into a managed texture", as the
    // texture whose level 1 does not exist, and as a non-swap-chain handle passed to present.
    const resource managed = texture(64, 64, dev::A8R8G8B8, dev::pool_managed);
    const resource managed_level = level(managed);
    // A default-pool render-target texture; its level rt_level is an otherwise valid source in the
    // stretch and update rows, so each of those rows is refused only for the property it names.
    const resource rt_tex = texture(64, 64, dev::A8R8G8B8, dev::pool_default, dev::usage_render_target);
    const resource rt_level = level(rt_tex);
    // A 32 x 32 default-pool texture without render-target usage: the rectangle 60..70 lies wholly
    // outside its level, and a full 64 x 64 update into it runs past its edges.
    const resource small_tex = texture(32, 32, dev::A8R8G8B8, dev::pool_default);
    const resource small_level = level(small_tex);
    // A 64 x 64 render-target surface, used as the stretch source and target and as the colour
    // surface wrongly given as depth.
    const resource rt = keep([](resource& r) { return dev::create_render_target(64, 64, dev::A8R8G8B8, true, r); });
    // sys, sys16 and sys_small each differ from rt in one respect only, so every
    // get_render_target_data row fails for the single mismatch it names: sys_small in size, sys16
    // in format.
    const resource sys = plain(64, 64, dev::A8R8G8B8);
    const resource sys16 = plain(64, 64, dev::R5G6B5);
    const resource sys_small = plain(32, 32, dev::A8R8G8B8);
    // gone is created and released at once, so its handle is stale. The set, lock and "release
    // twice" rows use it, and the count of live resources is unchanged by it before live is read.
    resource gone;
    ASSERT_EQ(dev::create_texture(8, 8, 1, 0, dev::A8R8G8B8, dev::pool_managed, gone), 0);
    ASSERT_EQ(dev::release(gone), 0);
    // A handle value that none of the creations above returned.
    const auto bogus = static_cast<resource>(0x7FFFFFFFu);
    // Position with rhw (4 floats), diffuse and one texture coordinate pair makes 7 floats, i.e.
    // 28 bytes per vertex; that is why the valid stride in the draw rows is 28.
    ASSERT_EQ(dev::set_fvf(dev::fvf_xyzrhw | dev::fvf_diffuse | dev::fvf_tex1), 0);
    // 21 zero floats are three vertices of 7 floats each, enough for one triangle.
    const float vertices[3 * 7] = {};
    // With min index 0 and 3 vertices given, valid indices are 0..2, so 7 lies outside.
    const std::uint16_t far_index[3] = {0, 1, 7};
    // 60..70 lies entirely beyond a 32 x 32 surface, so it is paired only with sys_small and
    // small_level.
    const platform::rect outside{60, 60, 70, 70};
    // right is below left and bottom is above top.
    const platform::rect inverted{10, 10, 5, 5};
    // Every creation row writes into out; the loop resets it before each row and then expects it
    // still to be none.
    resource out = resource::none;
    // The loop expects l.bits to be null after every row, so no refused lock may fill it in.
    dev::locked_rect l;

    // what labels the row in SCOPED_TRACE; call must return -1.
    struct row {
        const char* what;
        std::function<int()> call;
    };
    const row rows[] = {
        {"unknown render state", [&] { return dev::set_render_state(static_cast<dev::render_state>(8), 1); }},
        {"render state past the table",
         [&] { return dev::set_render_state(static_cast<dev::render_state>(100000), 1); }},
        {"unknown stage state", [&] { return dev::set_texture_stage_state(0, static_cast<dev::stage_state>(7), 1); }},
        {"stage 8", [&] { return dev::set_texture_stage_state(8, dev::ts_colorop, 1); }},
        {"unknown sampler state", [&] { return dev::set_sampler_state(0, static_cast<dev::sampler_state>(3), 1); }},
        {"sampler -1", [&] { return dev::set_sampler_state(-1, dev::ss_addressu, 1); }},
        {"source blend DESTCOLOR", [&] { return dev::set_render_state(dev::rs_srcblend, 9); }},
        {"destination blend INVSRCCOLOR", [&] { return dev::set_render_state(dev::rs_destblend, 4); }},
        {"blend op SUBTRACT", [&] { return dev::set_render_state(dev::rs_blendop, 2); }},
        {"blend op MAX", [&] { return dev::set_render_state(dev::rs_blendop, 5); }},
        {"alpha function LESS", [&] { return dev::set_render_state(dev::rs_alphafunc, 2); }},
        {"alpha function 0", [&] { return dev::set_render_state(dev::rs_alphafunc, 0); }},
        {"alpha reference 256", [&] { return dev::set_render_state(dev::rs_alpharef, 256); }},
        {"cull mode 0", [&] { return dev::set_render_state(dev::rs_cullmode, 0); }},
        {"shade mode PHONG", [&] { return dev::set_render_state(dev::rs_shademode, 3); }},
        {"scissor test on", [&] { return dev::set_render_state(dev::rs_scissortestenable, 1); }},
        {"colour op ADDSIGNED", [&] { return dev::set_texture_stage_state(0, dev::ts_colorop, 8); }},
        {"alpha op BLENDTEXTUREALPHA", [&] { return dev::set_texture_stage_state(0, dev::ts_alphaop, 13); }},
        {"colour op 0", [&] { return dev::set_texture_stage_state(0, dev::ts_colorop, 0); }},
        {"argument with alpha replicate", [&] { return dev::set_texture_stage_state(0, dev::ts_colorarg1, 0x22); }},
        {"argument TEMP", [&] { return dev::set_texture_stage_state(0, dev::ts_alphaarg2, 5); }},
        {"texture coordinates set 8", [&] { return dev::set_texture_stage_state(0, dev::ts_texcoordindex, 8); }},
        {"address BORDER", [&] { return dev::set_sampler_state(0, dev::ss_addressu, 4); }},
        {"address MIRRORONCE", [&] { return dev::set_sampler_state(0, dev::ss_addressv, 5); }},
        {"filter 4", [&] { return dev::set_sampler_state(0, dev::ss_minfilter, 4); }},
        {"unknown transform", [&] { return dev::set_transform(static_cast<dev::transform>(1), dev::matrix{}); }},
        {"unknown vertex format", [&] { return dev::set_fvf(0x1000); }},
        {"released texture set", [&] { return dev::set_texture(0, gone); }},
        {"unknown handle set", [&] { return dev::set_texture(0, bogus); }},
        {"surface set as texture", [&] { return dev::set_texture(0, sys); }},
        {"unknown texture format",
         [&] { return dev::create_texture(64, 64, 1, 0, static_cast<dev::format>(99), dev::pool_managed, out); }},
        {"depth format as texture",
         [&] { return dev::create_texture(64, 64, 1, 0, dev::D16, dev::pool_managed, out); }},
        {"width 0", [&] { return dev::create_texture(0, 64, 1, 0, dev::A8R8G8B8, dev::pool_managed, out); }},
        {"height -4", [&] { return dev::create_texture(64, -4, 1, 0, dev::A8R8G8B8, dev::pool_managed, out); }},
        {"65536 x 65536 texture",
         [&] { return dev::create_texture(65536, 65536, 1, 0, dev::A8R8G8B8, dev::pool_managed, out); }},
        {"65536 x 65536 render target",
         [&] { return dev::create_render_target(65536, 65536, dev::A8R8G8B8, false, out); }},
        {"65536 x 65536 plain surface",
         [&] {
             return dev::create_offscreen_plain_surface(65536, 65536, dev::A8R8G8B8, dev::pool_system_memory, out);
         }},
        {"texture one wider than the maximum",
         [&] {
             return dev::create_texture(caps.max_texture_width + 1, 1, 1, 0, dev::A8R8G8B8, dev::pool_managed, out);
         }},
        {"8 levels on 64 x 64",
         [&] { return dev::create_texture(64, 64, 8, 0, dev::A8R8G8B8, dev::pool_managed, out); }},
        {"managed render target texture",
         [&] {
             return dev::create_texture(64, 64, 1, dev::usage_render_target, dev::A8R8G8B8, dev::pool_managed, out);
         }},
        {"level past the chain", [&] { return dev::get_surface_level(managed, 1, out); }},
        {"level of a surface", [&] { return dev::get_surface_level(sys, 0, out); }},
        {"depth surface in a colour format",
         [&] { return dev::create_depth_stencil_surface(64, 64, dev::A8R8G8B8, out); }},
        {"managed plain surface",
         [&] { return dev::create_offscreen_plain_surface(64, 64, dev::A8R8G8B8, dev::pool_managed, out); }},
        {"lock of a released texture", [&] { return dev::lock_texture(gone, 0, nullptr, 0, l); }},
        {"lock with unknown flags", [&] { return dev::lock_surface(sys, nullptr, 0x4, l); }},
        {"read-only discard",
         [&] { return dev::lock_surface(sys, nullptr, dev::lock_readonly | dev::lock_discard, l); }},
        {"lock outside", [&] { return dev::lock_surface(sys_small, &outside, 0, l); }},
        {"colour fill of system memory", [&] { return dev::color_fill(sys, nullptr, 0); }},
        {"colour fill outside", [&] { return dev::color_fill(small_level, &outside, 0); }},
        {"stretch into a plain surface",
         [&] { return dev::stretch_rect(rt, nullptr, sys, nullptr, dev::filter_none); }},
        {"stretch into a default texture",
         [&] { return dev::stretch_rect(rt, nullptr, small_level, nullptr, dev::filter_none); }},
        {"stretch from system memory", [&] { return dev::stretch_rect(sys, nullptr, rt, nullptr, dev::filter_none); }},
        {"stretch overlapping itself",
         [&] {
             // Both rectangles lie on rt and share the square 16..32 on both axes.
             platform::rect a{0, 0, 32, 32}, b{16, 16, 48, 48};
             return dev::stretch_rect(rt, &a, rt, &b, dev::filter_none);
         }},
        {"stretch with filter 3",
         [&] { return dev::stretch_rect(rt_level, nullptr, rt, nullptr, static_cast<dev::filter>(3)); }},
        {"stretch from an inverted rectangle",
         [&] { return dev::stretch_rect(rt_level, &inverted, rt, nullptr, dev::filter_none); }},
        {"update from a default-pool surface",
         [&] { return dev::update_surface(rt_level, nullptr, small_level, nullptr); }},
        {"update into a managed texture", [&] { return dev::update_surface(sys, nullptr, managed_level, nullptr); }},
        {"update into a plain render target", [&] { return dev::update_surface(sys, nullptr, rt, nullptr); }},
        {"update across formats", [&] { return dev::update_surface(sys16, nullptr, rt_level, nullptr); }},
        {"update past the target", [&] { return dev::update_surface(sys, nullptr, small_level, nullptr); }},
        {"render target data of another size", [&] { return dev::get_render_target_data(rt, sys_small); }},
        {"render target data of another format", [&] { return dev::get_render_target_data(rt, sys16); }},
        {"render target data from a plain surface", [&] { return dev::get_render_target_data(sys, sys); }},
        {"render target data into video memory", [&] { return dev::get_render_target_data(rt_level, rt); }},
        {"primitive type 0", [&] { return dev::draw_primitive_up(static_cast<dev::primitive>(0), 1, vertices, 28); }},
        {"primitive type 7", [&] { return dev::draw_primitive_up(static_cast<dev::primitive>(7), 1, vertices, 28); }},
        {"stride 20 on a 28-byte format", [&] { return dev::draw_primitive_up(dev::triangle_list, 1, vertices, 20); }},
        {"null vertices", [&] { return dev::draw_primitive_up(dev::triangle_list, 1, nullptr, 28); }},
        {"negative count", [&] { return dev::draw_primitive_up(dev::triangle_list, -1, vertices, 28); }},
        {"huge count", [&] { return dev::draw_primitive_up(dev::point_list, 0x7FFFFFFF, vertices, 28); }},
        {"index outside the vertices",
         [&] {
             // Arguments are min index 0, 3 vertices and 1 primitive, so far_index's 7 falls
             // outside the vertices given.
             return dev::draw_indexed_primitive_up(dev::triangle_list, 0, 3, 1, far_index, dev::INDEX16, vertices, 28);
         }},
        {"null indices",
         [&] {
             return dev::draw_indexed_primitive_up(dev::triangle_list, 0, 3, 1, nullptr, dev::INDEX16, vertices, 28);
         }},
        {"32-bit indices",
         [&] {
             // Identical to the rows above except for the index format.
             return dev::draw_indexed_primitive_up(dev::triangle_list, 0, 3, 1, far_index,
                                                   static_cast<dev::format>(102), vertices, 28);
         }},
        {"viewport past the target",
         [&] {
             // x 700 plus width 101 reaches 801, one past the 800-wide back buffer.
             return dev::set_viewport(dev::viewport{700, 0, 101, 600, 0, 1});
         }},
        {"viewport depth past 1",
         [&] {
             // The maximum depth of 2 is past the 0..1 range.
             return dev::set_viewport(dev::viewport{0, 0, 10, 10, 0, 2});
         }},
        {"scissor past the target",
         [&] {
             // A right edge of 801 is one past the 800-wide target.
             return dev::set_scissor_rect(platform::rect{0, 0, 801, 600});
         }},
        {"plain surface as render target", [&] { return dev::set_render_target(sys); }},
        {"colour surface as depth", [&] { return dev::set_depth_stencil_surface(rt); }},
        {"clear of depth without a depth surface", [&] { return dev::clear(0, nullptr, dev::clear_zbuffer, 0, 1, 0); }},
        {"clear with rectangles but none given", [&] { return dev::clear(2, nullptr, dev::clear_target, 0, 1, 0); }},
        {"clear with unknown flags", [&] { return dev::clear(0, nullptr, 0x10, 0, 1, 0); }},
        {"end of a scene never begun", [&] { return dev::end_scene(); }},
        {"light 256",
         [&] {
             // Index 256 with every other field zero apart from the leading 1.
             return dev::set_light(256, dev::light{1, {}, {}, {}, {}, {}, 0, 0, 0, 0, 0, 0, 0});
         }},
        {"constants past register 255",
         [&] {
             const float f[8] = {};
             // Two registers starting at 255 cover 255 and 256, one past the last; the 8 floats
             // are two groups of four.
             return dev::set_vertex_shader_constant_f(255, f, 2);
         }},
        {"present from outside the back buffer",
         [&] {
             // 801 wide, one column past the 800 x 600 back buffer.
             platform::rect r{0, 0, 801, 600};
             return dev::present(resource::none, &r, nullptr);
         }},
        {"present with a texture as swap chain", [&] { return dev::present(managed, nullptr, nullptr); }},
        {"second device",
         [&] {
             // The parameters describe a valid 8 x 8 device, so the refusal can only come from a
             // device already existing.
             dev::present_params p;
             p.width = 8;
             p.height = 8;
             p.back_buffer_format = dev::X8R8G8B8;
             return dev::create_device(p, dev::create_software_vertex_processing);
         }},
        {"release twice", [&] { return dev::release(gone); }},
        {"null release", [&] { return dev::release(resource::none); }},
    };
    // Both marks are taken after every resource above has been made, so only what the rows
    // themselves do can change them.
    const int live = dev::live_resources();
    const std::size_t mark = backend_mark();
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Clearing the error first makes the STRNE check prove that this row set an error itself.
        platform::set_error("");
        // Resetting out judges each row on its own, independent of the rows before it.
        out = resource::none;
        EXPECT_EQ(r.call(), -1);
        EXPECT_STRNE(platform::error(), "");
        EXPECT_EQ(out, resource::none);
        EXPECT_EQ(l.bits, nullptr);
    }
    // A refused creation that still allocated something would show up here even though out stayed
    // none.
    EXPECT_EQ(dev::live_resources(), live) << "nothing allocated";
    EXPECT_EQ(backend_mark(), mark) << "a refused call reached the backend";
    // These are the fields the rows tried to change; each is expected to hold its value from
    // device creation, e.g. source blend is still ONE after the DESTCOLOR row.
    const dev::device_state& st = dev::current_state();
    EXPECT_EQ(st.texture[0], resource::none);
    EXPECT_EQ(st.view_port.width, 800);
    EXPECT_EQ(st.render_target, resource::none);
    EXPECT_EQ(st.render[dev::rs_srcblend], dev::blend_one) << "refused values leave the state as it was";
    EXPECT_EQ(st.render[dev::rs_alphafunc], dev::cmp_always);
    EXPECT_EQ(st.stage[0][dev::ts_colorop], dev::op_modulate);
    EXPECT_EQ(st.sampler[0][dev::ss_addressu], dev::address_wrap);
    // Release results are not checked; levels are released as well as their textures.
    for (resource r : made) dev::release(r);
}

}  // namespace device_test
