// The drawing state after graphics start: its start values, the setters, the
// screen colour packing, the screen draw targets with their camera, the light
// slots, the settings and the inert mask.
#include <cmath>
#include <vector>

#include "../core/log_folder.hpp"
#include "media/graphics/draw.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/mask.hpp"
#include "media/graphics/present.hpp"
#include "media/graphics/settings.hpp"
#include "media/graphics/startup.hpp"
#include "media/pixels/internal.hpp"
#include "media/softrender/internal.hpp"
#include "media/system/window.hpp"

namespace {

using media::gfx::draw_state;
using media::gfx::light_state;
using media::gfx::settings;

// Each case starts from a reset software renderer, a new window and started graphics, and TearDown
// undoes these steps in reverse order; a failed StartGraphics aborts the case inside SetUp.
class DrawState : public media_test::headless_media {
protected:
    void SetUp() override
    {
        headless_media::SetUp();
        media::soft::reset_state();
        create_window();
        ASSERT_EQ(StartGraphics(), 0);
    }
    void TearDown() override
    {
        // Graphics are shut down before the window is destroyed, the reverse of the order SetUp
        // built them in.
        ShutdownGraphics();
        DestroyMainWindow();
        media::soft::reset_state();
        headless_media::TearDown();
    }
};

// The tolerance is 1e-3 absolute plus 1e-3 of the expected value, so an expected 300 allows a
// difference of 0.301; a failure prints the row and column.
void expect_matrix_near(const MATRIX44& a, const MATRIX44& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-3f * (1.0f + std::fabs(b.m[r][c]))) << r << "," << c;
}

// An empty function whose only use is its address, so the test can check that restore_callback
// still points at it after the reset.
void restore_hook() {}

// Checks the values after start, then changes both kept and cleared settings and checks that
// ResetDrawStateDefaults brings back the same start values while keeping the flip wait, the
// emulation flag and the restore callback.
TEST_F(DrawState, StartValuesAfterStartUpAndWhatTheResetKeeps)
{
    // The same checks run twice, after start and after the reset, so both paths must give
    // identical values.
    const auto check = [] {
        // -4 is the target selected at start, and the clip area is the whole 800 x 600 target.
        EXPECT_EQ(GetDrawTargetHandle(), -4);
        RECT area{};
        GetDrawClipArea(&area);
        EXPECT_EQ(area.left, 0);
        EXPECT_EQ(area.top, 0);
        EXPECT_EQ(area.right, 800);
        EXPECT_EQ(area.bottom, 600);
        EXPECT_EQ(draw_state.area_empty, 0);
        EXPECT_EQ(draw_state.blend_mode, 0);
        EXPECT_EQ(draw_state.draw_bright, 0xFFFFFFu);
        EXPECT_EQ(draw_state.fog_mode, 3);
        EXPECT_EQ(draw_state.fog_color, 0xFFFFFFFFu);
        EXPECT_EQ(draw_state.fog_start, 0.0f);
        EXPECT_EQ(draw_state.fog_end, 1500.0f);
        EXPECT_EQ(GetDrawTextureFilter(), 0);
        EXPECT_EQ(draw_state.max_anisotropy, 1);
        EXPECT_FLOAT_EQ(draw_state.draw_depth, 0.2f);
        EXPECT_EQ(draw_state.blend_graph, -1);
        EXPECT_EQ(settings.camera_near, 10.0f);
        EXPECT_EQ(settings.camera_far, 10000.0f);
        // 1.0471976 radians is 60 degrees.
        EXPECT_FLOAT_EQ(settings.field_of_view, 1.0471976f);
        EXPECT_EQ(settings.sampler_address[7][1], 3);
        EXPECT_EQ(settings.depth3d.z_function, 4);
        EXPECT_EQ(GetUseTransparentColor(), 1);
        EXPECT_EQ(light_state.material.diffuse[0], 0.8f);
        EXPECT_EQ(light_state.material.specular[3], 0.0f);
        EXPECT_EQ(light_state.material.power, 20.0f);
        EXPECT_EQ(GetMaskEnabled(), 1);
        EXPECT_EQ(media::gfx::mask_state.active, 0);
        EXPECT_EQ(draw_state.locked, 0);
        // The default light is type 3 with the direction (1, -1, 1) normalised, so each component
        // has a magnitude of 1 / sqrt(3), about 0.57735.
        const media::gfx::LIGHTREC* light = light_state.lights.find(light_state.default_light);
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->light.type, 3);
        const float third = 1.0f / std::sqrt(3.0f);
        EXPECT_NEAR(light->light.direction.x, third, 1e-6f);
        EXPECT_NEAR(light->light.direction.y, -third, 1e-6f);
        EXPECT_NEAR(light->light.direction.z, third, 1e-6f);
    };
    check();
    // The flip wait is checked outside the lambda because the reset keeps it, and it is changed
    // below.
    EXPECT_EQ(GetFlipWaitsForVBlank(), 1);

    // kept: flip wait, emulation, restore callback; cleared: lock, other settings
    SetFlipWaitsForVBlank(0);
    SetEmulate320x240(1);
    settings.restore_callback = restore_hook;
    draw_state.locked = 1;
    SetGraphDrawable(1);
    // The default light is deleted before the reset, so the check's non-null find proves that the
    // reset creates it again.
    DeleteLightHandle(light_state.default_light);
    ASSERT_EQ(ResetDrawStateDefaults(), 0);
    check();
    EXPECT_EQ(GetFlipWaitsForVBlank(), 0);
    // The field stores the inverse of the getter: the getter reads 0 and flip_no_wait reads 1.
    EXPECT_EQ(settings.flip_no_wait, 1);
    EXPECT_EQ(settings.emulate_320x240, 1);
    EXPECT_EQ(settings.restore_callback, &restore_hook);
    // SetGraphDrawable(1) was among the cleared settings.
    EXPECT_EQ(GetGraphDrawable(), 0);
}

TEST_F(DrawState, ClipAreaIsOrderedAndClampedToTheTarget)
{
    // Each case holds the two corners passed, the rectangle expected after ordering and clamping,
    // and whether the area is empty.
    struct clip_case {
        int x1, y1, x2, y2;
        RECT want;
        int empty;
    };
    // The first case swaps x (700, 100 becomes 100..700) and clamps y from -5..900 to 0..600. The
    // second has zero width, so it is empty. The fourth clamps both x values past 800 to 800,
    // which also gives zero width.
    const clip_case cases[] = {
        {700, -5, 100, 900, {100, 0, 700, 600}, 0},
        {10, 10, 10, 50, {10, 10, 10, 50}, 1},
        {-20, -20, 2000, 2000, {0, 0, 800, 600}, 0},
        {900, 10, 1000, 20, {800, 10, 800, 20}, 1},
        {5, 6, 7, 8, {5, 6, 7, 8}, 0},
    };
    for (const clip_case& c : cases) {
        ASSERT_EQ(SetDrawClipArea(c.x1, c.y1, c.x2, c.y2), 0);
        EXPECT_EQ(draw_state.area.left, c.want.left) << c.x1;
        EXPECT_EQ(draw_state.area.top, c.want.top) << c.x1;
        EXPECT_EQ(draw_state.area.right, c.want.right) << c.x1;
        EXPECT_EQ(draw_state.area.bottom, c.want.bottom) << c.x1;
        // The float copy of the right edge follows the clamped value.
        EXPECT_EQ(draw_state.area_f[2], static_cast<float>(c.want.right));
        EXPECT_EQ(draw_state.area_empty, c.empty) << c.x1;
        // requested_area keeps the first coordinate as passed, unordered and unclamped, for
        // example 700 in the first case rather than 100.
        EXPECT_EQ(draw_state.requested_area[0], c.x1);
    }
    // a target that names nothing
    draw_state.target = 0x04010000;
    // A target handle that resolves to nothing makes the call return -1.
    EXPECT_EQ(SetDrawClipArea(0, 0, 10, 10), -1);
}

TEST_F(DrawState, BlendModeBrightAndBatchColour)
{
    // The parameter is clamped to 0..255: 300 gives 255, and -4 gives 0.
    EXPECT_EQ(SetBlendModeParam(1, 300), 0);
    EXPECT_EQ(draw_state.blend_param, 255);
    EXPECT_EQ(SetBlendModeParam(1, -4), 0);
    EXPECT_EQ(draw_state.blend_param, 0);
    // refused modes change nothing
    for (int mode : {-1, 13, 1000}) {
        EXPECT_EQ(SetBlendModeParam(mode, 7), -1);
        // The mode stays 1 from the last accepted call.
        EXPECT_EQ(draw_state.blend_mode, 1);
        EXPECT_EQ(draw_state.blend_param, 0);
    }
    // under the lock nothing changes
    draw_state.locked = 1;
    // The setters still return 0 under the lock even though they change nothing.
    EXPECT_EQ(SetBlendModeParam(2, 50), 0);
    EXPECT_EQ(SetDrawBright(1, 2, 3), 0);
    EXPECT_EQ(draw_state.blend_mode, 1);
    EXPECT_EQ(draw_state.draw_bright, 0xFFFFFFu);
    draw_state.locked = 0;

    // Each channel is clamped to 0..255 and packed as R << 16 | G << 8 | B: 300 gives FF, 128
    // gives 80 and -1 gives 00, which makes 0xFF8000.
    EXPECT_EQ(SetDrawBright(300, 128, -1), 0);
    EXPECT_EQ(draw_state.draw_bright, 0xFF8000u);
    // The packed form drops the top byte, so 0xAB123456 is stored as 0x123456.
    SetDrawBrightPacked(0xAB123456);
    EXPECT_EQ(draw_state.draw_bright, 0x123456u);

    // With mode 0 the batch alpha is FF whatever the parameter is, and the colour comes from
    // draw_bright. Mode 1 puts the parameter, 100, in the alpha byte.
    SetBlendModeParam(0, 100);
    EXPECT_EQ(ComputeBatchDiffuse(), 0xFF123456u);
    SetBlendModeParam(1, 100);
    EXPECT_EQ(ComputeBatchDiffuse() >> 24, 100u);

    // Graph -1 is accepted, with the border clamped from 300 to 255 and the range from -2 to 0. A
    // graph handle that names nothing returns -1.
    EXPECT_EQ(SetBlendGraph(-1, 300, -2), 0);
    EXPECT_EQ(draw_state.blend_border, 255);
    EXPECT_EQ(draw_state.blend_range, 0);
    EXPECT_EQ(SetBlendGraph(0x08010000, 0, 0), -1);
}

TEST_F(DrawState, ScreenColourPacking)
{
    struct pack_case {
        int bits, r, g, b;
        std::uint32_t want;
    };
    // The 16-bit cases are 5-6-5: full red sets the top 5 bits, 0xF800, green the middle 6,
    // 0x07E0, and blue the low 5, 0x001F. The 32-bit cases set alpha to FF. The 16-bit cases use
    // only 0 and 255, so unpacking gives back exactly the channels that went in.
    const pack_case cases[] = {
        {16, 255, 0, 0, 0xF800},   {16, 255, 255, 255, 0xFFFF},
        {16, 0, 255, 0, 0x07E0},   {16, 0, 0, 255, 0x001F},
        {16, 0, 0, 0, 0x0000},     {32, 255, 255, 255, 0xFFFFFFFF},
        {32, 0, 0, 0, 0xFF000000}, {32, 0x12, 0x34, 0x56, 0xFF123456},
    };
    for (const pack_case& c : cases) {
        media::gfx::screen_mode.bits = c.bits;
        EXPECT_EQ(PackScreenColor(c.r, c.g, c.b), c.want) << c.bits << " " << c.r << " " << c.g << " " << c.b;
        int r = -1, g = -1, b = -1;
        UnpackScreenColor(c.want, &r, &g, &b);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
    }
    // channels are taken as bytes
    media::gfx::screen_mode.bits = 16;
    // 0x1FF is taken as its low byte 0xFF, so it packs to full red.
    EXPECT_EQ(PackScreenColor(0x1FF, 0, 0), 0xF800u);
}

TEST_F(DrawState, ScreenTargetsSetTheCameraAndTheFrontScreenTimer)
{
    // Returns the period of the FRONT_SCREEN_TIMER entry, or 0 when no such timer is registered.
    const auto timer_period = [] {
        for (const media::core::WINDOWTIMER& t : media::core::window_timers)
            if (t.id == FRONT_SCREEN_TIMER) return static_cast<int>(t.period);
        return 0;
    };
    EXPECT_EQ(timer_period(), 32);  // the start values selected -4
    // The timers are cleared so that the next check proves SelectDrawTarget(-4) registers the
    // timer again.
    media::core::window_timers.clear();

    ASSERT_EQ(SelectDrawTarget(-4), 0);
    EXPECT_EQ(timer_period(), 32);
    // The expected matrices come from the same builders with the values of an 800 x 600 target: a
    // viewport centred at (400, 300) with size 800 x 600.
    MATRIX44 want;
    BuildIdentityMatrix(&want);
    expect_matrix_near(draw_state.world, want);
    BuildViewportMatrix(&want, 400.0f, 300.0f, 800.0f, 600.0f);
    expect_matrix_near(draw_state.screen_transform, want);
    // d is the distance at which half the height, 300, fills half the 60 degree field: tan 30
    // degrees is 0.57735, so d is about 519.6. The eye sits at the centre, d in front, and looks
    // along +z.
    const float d = 300.0f / 0.57735026f;
    const VECTOR3F eye{400.0f, 300.0f, -d}, at{400.0f, 300.0f, -d + 1.0f}, up{0.0f, 1.0f, 0.0f};
    BuildLookAtMatrix(&want, &eye, &at, &up);
    expect_matrix_near(draw_state.view, want);
    // near is d * 0.1, about 51.96, and far is d + 20000, about 20519.6. The aspect 0.75 is 600 /
    // 800.
    EXPECT_FLOAT_EQ(settings.camera_near, d * 0.1f);
    EXPECT_FLOAT_EQ(settings.camera_far, d + 20000.0f);
    BuildPerspectiveMatrix(&want, 1.0471976f, d * 0.1f, d + 20000.0f, 0.75f);
    expect_matrix_near(draw_state.projection, want);

    // a kept area stays when the size does not change
    SetDrawClipArea(10, 20, 30, 40);
    media::core::window_timers.clear();
    // Targets -2, -3 and -5 all draw into screen_image at width 800, so the area right edge of 30
    // set above is kept.
    for (int target : {-2, -3, -5}) {
        ASSERT_EQ(SelectDrawTarget(target), 0) << target;
        EXPECT_EQ(GetDrawTargetHandle(), target);
        EXPECT_EQ(draw_state.target_width, 800);
        EXPECT_EQ(draw_state.area.right, 30);
        EXPECT_EQ(draw_state.target_image, &media::gfx::graphics.screen_image);
    }
    // None of these three targets registers the front screen timer.
    EXPECT_EQ(timer_period(), 0);
    // Refused targets leave the handle at -5, the last one accepted.
    for (int target : {-1, -6, 0, 0x04010000}) {
        EXPECT_EQ(SelectDrawTarget(target), -1) << target;
        EXPECT_EQ(GetDrawTargetHandle(), -5);
    }
}

TEST_F(DrawState, ProjectionAspectOfA640By480Target)
{
    ShutdownGraphics();
    // The screen is restarted as 640 x 480 at 32 bits.
    media::gfx::screen_mode = {640, 480, 32, 0};
    ASSERT_EQ(StartGraphics(), 0);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    // The aspect is again 0.75, here 480 / 640, with aspect_factor 1.
    EXPECT_EQ(settings.aspect_factor, 1.0f);
    MATRIX44 want;
    BuildPerspectiveMatrix(&want, settings.field_of_view, settings.camera_near, settings.camera_far, 0.75f);
    expect_matrix_near(draw_state.projection, want);
}

TEST_F(DrawState, LightSlots)
{
    // The default light is in slot 0, the low 16 bits of the handle. The bits above, masked with
    // 0xF800, carry the value 0x6000.
    const int first = light_state.default_light;
    EXPECT_EQ(first & 0xFFFF, 0);
    EXPECT_EQ(static_cast<unsigned>(first) >> 16 & 0xF800, 0x6000u);
    const int a = AddLightHandle();
    const int b = AddLightHandle();
    // a takes slot 1 and b takes slot 2.
    EXPECT_EQ(b & 0xFFFF, 2);
    // the top slot is taken again by the next light
    EXPECT_EQ(DeleteLightHandle(b), 0);
    // high_water still reads 2 after the top slot is freed.
    EXPECT_EQ(light_state.lights.high_water(), 2);
    const int c = AddLightHandle();
    EXPECT_EQ(c & 0xFFFF, 2);
    // c reuses slot 2 with different upper bits, so the old handle b no longer matches and is
    // refused as stale.
    EXPECT_NE(c, b);
    EXPECT_EQ(DeleteLightHandle(b), -1);  // stale
    EXPECT_EQ(DeleteLightHandle(-1), -1);
    // a with its upper bits replaced by 0x7FFF does not match the light in its slot.
    EXPECT_EQ(DeleteLightHandle(a | 0x7FFF0000), -1);

    // every light but the default one goes
    EXPECT_EQ(DeleteAllLights(), 0);
    EXPECT_EQ(light_state.lights.count(), 1);
    EXPECT_NE(light_state.lights.find(first), nullptr);
    // deleting the only light empties the table
    EXPECT_EQ(DeleteLightHandle(first), 0);
    EXPECT_EQ(light_state.lights.count(), 0);
    // With the table empty, high_water also falls to 0.
    EXPECT_EQ(light_state.lights.high_water(), 0);
    // Marks that no default light exists any more, matching the emptied table.
    light_state.default_light = -1;
}

TEST_F(DrawState, SettingsRenderingChoiceModeListAndInertMask)
{
    EXPECT_EQ(SetFlipWaitsForVBlank(0), 0);
    EXPECT_EQ(settings.flip_no_wait, 1);
    EXPECT_EQ(GetFlipWaitsForVBlank(), 0);
    // Any nonzero value reads back as 1.
    EXPECT_EQ(SetFlipWaitsForVBlank(5), 0);
    EXPECT_EQ(GetFlipWaitsForVBlank(), 1);

    // Each mode is width, height, bits and a fourth value. Only the 16-bit and 32-bit modes are
    // listed, three of the five, in their given order.
    platform::headless::set_display_modes(
        {{640, 480, 8, 60}, {640, 480, 16, 60}, {800, 600, 32, 75}, {320, 200, 8, 70}, {1024, 768, 32, 0}});
    int count = -1;
    std::int32_t* modes = nullptr;
    ASSERT_EQ(EnumerateDisplayModes(&count, &modes), 0);
    ASSERT_EQ(count, 3);
    // 12 values are three modes of four integers each.
    const std::vector<std::int32_t> listed(modes, modes + 12);
    EXPECT_EQ(listed, (std::vector<std::int32_t>{640, 480, 16, 60, 800, 600, 32, 75, 1024, 768, 32, 0}));
    // a second call replaces the list
    ASSERT_EQ(EnumerateDisplayModes(&count, &modes), 0);
    EXPECT_EQ(count, 3);

    // Enabling the mask is refused, so the mask stays reported as enabled but inactive.
    EXPECT_EQ(SetMaskEnabled(1), -1);
    EXPECT_EQ(GetMaskEnabled(), 1);
    EXPECT_EQ(media::gfx::mask_state.active, 0);
    // Every handle is refused, including 0 and values with other upper bits.
    for (int handle : {-1, 0, 0x40000000, 0x40010003}) EXPECT_EQ(DeleteMaskHandle(handle), -1);
    const RECT r{0, 0, 10, 10};
    // The first screen pixel must be the same before and after the masked draw pair, and the draw
    // target must stay the screen image.
    const std::uint32_t before = static_cast<const std::uint32_t*>(media::gfx::graphics.screen_image.pixels)[0];
    EXPECT_EQ(BeginMaskedDraw(&r), 0);
    EXPECT_EQ(EndMaskedDraw(&r), 0);
    EXPECT_EQ(static_cast<const std::uint32_t*>(media::gfx::graphics.screen_image.pixels)[0], before);
    EXPECT_EQ(draw_state.target_image, &media::gfx::graphics.screen_image);
}

// Runs without the fixture: before graphics start, targets are refused while the rendering choice
// can still be set and read back.
TEST(DrawStateBeforeStart, TargetsAreRefusedAndRenderingCanBeChosen)
{
    // Both folders are reset directly here and again at the end, so this case neither sees nor
    // leaves started state.
    media::gfx::reset_state();
    media::pix::reset_state();
    EXPECT_EQ(SelectDrawTarget(-2), -1);
    EXPECT_EQ(ChooseDeviceRendering(0), 0);
    EXPECT_EQ(IsDeviceRenderingChosen(), 0);
    EXPECT_EQ(ChooseDeviceRendering(1), 0);
    EXPECT_EQ(IsDeviceRenderingChosen(), 1);
    media::gfx::reset_state();
    media::pix::reset_state();
}

// The values the software renderer's paint records take before graphics start.
TEST(DrawStateBeforeStart, ResetGivesThePaintStartValues)
{
    // blend_mode is set to 3 first so the test shows that reset_state overwrites it.
    media::gfx::draw_state.blend_mode = 3;
    media::gfx::reset_state();
    const auto& ds = media::gfx::draw_state;
    // The OR of the four edges is 0 only when each edge is 0.
    EXPECT_EQ(ds.area.left | ds.area.top | ds.area.right | ds.area.bottom, 0);
    EXPECT_EQ(ds.blend_mode, 0);
    EXPECT_EQ(ds.blend_param, 0);
    EXPECT_EQ(ds.draw_bright, 0xFFFFFFu);
    EXPECT_EQ(ds.blend_graph, -1);
    EXPECT_EQ(ds.blend_image, nullptr);
}

}  // namespace
