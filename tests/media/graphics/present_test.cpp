// Clear and flip on the software renderer: frames read back from the
// headless presenter at window scale 1 and 2 and in the 320 x 240 emulation,
// the front screen's timer on the virtual clock, and the inactive-window
// picture, also as the window procedure shows it.
#include <cstring>
#include <vector>

#include "../core/log_folder.hpp"
#include "media/graphics/draw.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/graph_files.hpp"
#include "media/graphics/present.hpp"
#include "media/graphics/screen_mode.hpp"
#include "media/graphics/settings.hpp"
#include "media/graphics/startup.hpp"
#include "media/softrender/internal.hpp"
#include "media/softrender/memimg.hpp"
#include "media/system/startup.hpp"
#include "media/system/window.hpp"

namespace {

using media::gfx::graphics;

class Flip : public media_test::headless_media {
protected:
    void SetUp() override
    {
        headless_media::SetUp();
        media::soft::reset_state();
        platform::headless::set_clock_step(1);
        ASSERT_EQ(InitMediaLayer(), 0);
        platform::headless::set_clock_step(0);
        settle();
    }
    void TearDown() override
    {
        EndMediaLayer();
        media::soft::reset_state();
        headless_media::TearDown();
    }

    // A screen with a red top-left pixel, a green pixel at (319, 239) and a
    // blue bottom-right one on white.
    static void draw_pattern()
    {
        MEMIMG* s = &graphics.screen_image;
        FillMemImgRect(s, nullptr, PackScreenColor(255, 255, 255));
        const RECT red{0, 0, 1, 1}, green{319, 239, 320, 240}, blue{s->width - 1, s->height - 1, s->width, s->height};
        FillMemImgRect(s, &red, PackScreenColor(255, 0, 0));
        FillMemImgRect(s, &green, PackScreenColor(0, 255, 0));
        FillMemImgRect(s, &blue, PackScreenColor(0, 0, 255));
    }

    static std::uint32_t frame_pixel(int x, int y)
    {
        const platform::headless::presented_frame& f = platform::headless::frame();
        std::uint32_t v = 0;
        std::memcpy(&v, f.pixels.data() + static_cast<std::size_t>(y) * f.pitch + static_cast<std::size_t>(x) * 4, 4);
        return v & 0xFFFFFF;
    }
};

TEST_F(Flip, RefusedWhenNotRunningOrQuitting)
{
    const int presents = platform::headless::frame().count;
    media::core::window_state.quit = 1;
    EXPECT_EQ(FlipDrawScreen(), -1);
    media::core::window_state.quit = 0;
    EXPECT_EQ(platform::headless::frame().count, presents);
}

TEST_F(Flip, ClearFillsTheWholeScreenWhateverTheAreaAndMode)
{
    draw_pattern();
    SetDrawClipArea(10, 10, 20, 20);
    SetBlendModeParam(1, 10);
    EXPECT_EQ(ClearDrawTarget(), 0);
    const MEMIMG& s = graphics.screen_image;
    const auto* first = static_cast<const std::uint32_t*>(s.pixels);
    const auto* last = reinterpret_cast<const std::uint32_t*>(static_cast<const unsigned char*>(s.pixels) +
                                                              (s.height - 1) * s.base->pitch);
    EXPECT_EQ(first[0], PackScreenColor(0, 0, 0));
    EXPECT_EQ(last[s.width - 1], PackScreenColor(0, 0, 0));
}

TEST_F(Flip, PresentsAtWindowScaleOneAndTwo)
{
    draw_pattern();
    const std::uint32_t before = platform::milliseconds();
    ASSERT_EQ(FlipDrawScreen(), 0);
    const platform::headless::presented_frame& f = platform::headless::frame();
    ASSERT_EQ(f.width, 800);
    ASSERT_EQ(f.height, 600);
    EXPECT_EQ(frame_pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(frame_pixel(1, 0), 0xFFFFFFu);
    EXPECT_EQ(frame_pixel(799, 599), 0x0000FFu);
    // the vertical-blank wait moved the virtual clock to the next tick
    EXPECT_GT(platform::milliseconds(), before);
    EXPECT_EQ(graphics.last_flip_time, static_cast<std::uint32_t>(GetTickMillis()));

    media::core::window_state.settings.scale_x = 2.0;
    media::core::window_state.settings.scale_y = 2.0;
    platform::screen_rect client{};
    platform::client_rect(client);
    client.width = 1600;
    client.height = 1200;
    ASSERT_EQ(platform::set_client_rect(client), 0);
    ASSERT_EQ(FlipDrawScreen(), 0);
    ASSERT_EQ(f.width, 1600);
    EXPECT_EQ(frame_pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(frame_pixel(1, 1), 0xFF0000u);
    EXPECT_EQ(frame_pixel(2, 0), 0xFFFFFFu);
    EXPECT_EQ(frame_pixel(1598, 1198), 0x0000FFu);
    EXPECT_EQ(frame_pixel(1599, 1199), 0x0000FFu);
}

TEST_F(Flip, AMinimumIntervalWaitsInMillisecondSleepsAndNoWindowShowsNothing)
{
    ASSERT_EQ(FlipDrawScreen(), 0);
    const std::uint32_t first = graphics.last_flip_time;
    graphics.min_flip_interval = 25;
    ASSERT_EQ(FlipDrawScreen(), 0);
    // the interval passed, then the next vertical blank of a 60 Hz display
    EXPECT_GE(graphics.last_flip_time - first, 25u);
    EXPECT_LE(graphics.last_flip_time - first, 25u + 17u);
    graphics.min_flip_interval = 0;

    const int presents = platform::headless::frame().count;
    HWINDOW window = media::core::window_state.main_window;
    media::core::window_state.main_window = nullptr;
    EXPECT_EQ(FlipDrawScreen(), 0);
    media::core::window_state.main_window = window;
    EXPECT_EQ(platform::headless::frame().count, presents);
}

TEST_F(Flip, EmulationStretchesTheTopLeftQuarter)
{
    EndMediaLayer();
    ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
    media::core::window_state.settings.window_mode = 1;
    platform::headless::set_clock_step(1);
    ASSERT_EQ(InitMediaLayer(), 0);
    platform::headless::set_clock_step(0);
    SetEmulate320x240(1);
    draw_pattern();
    ASSERT_EQ(FlipDrawScreen(), 0);
    const platform::headless::presented_frame& f = platform::headless::frame();
    ASSERT_EQ(f.width, 640);
    EXPECT_EQ(frame_pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(frame_pixel(1, 1), 0xFF0000u);
    EXPECT_EQ(frame_pixel(2, 2), 0xFFFFFFu);
    EXPECT_EQ(frame_pixel(639, 479), 0x00FF00u);
    EXPECT_EQ(frame_pixel(638, 478), 0x00FF00u);
}

TEST_F(Flip, FrontScreenTimerFlipsUntilTheBackScreenIsSelected)
{
    SetFlipWaitsForVBlank(0);  // the clock then moves only here
    ASSERT_EQ(SelectDrawTarget(-4), 0);
    settle();
    int presents = platform::headless::frame().count;
    platform::headless::advance_clock(33);
    settle();
    EXPECT_EQ(platform::headless::frame().count, presents + 1);
    platform::headless::advance_clock(33);
    settle();
    EXPECT_EQ(platform::headless::frame().count, presents + 2);

    ASSERT_EQ(SelectDrawTarget(-2), 0);
    presents = platform::headless::frame().count;
    for (int i = 0; i < 3; ++i) {
        platform::headless::advance_clock(33);
        settle();
    }
    EXPECT_EQ(platform::headless::frame().count, presents);
    bool armed = false;
    for (const media::core::WINDOWTIMER& t : media::core::window_timers) armed = armed || t.id == FRONT_SCREEN_TIMER;
    EXPECT_FALSE(armed);
}

TEST_F(Flip, AnExposedWindowShowsTheBackScreenAgainWithoutWaiting)
{
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    draw_pattern();
    const int presents = platform::headless::frame().count;
    const std::uint32_t clock = platform::milliseconds();
    push(event(platform::event_kind::exposed));
    settle();
    EXPECT_EQ(platform::headless::frame().count, presents + 1);
    EXPECT_EQ(frame_pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(frame_pixel(799, 599), 0x0000FFu);
    // no vertical-blank wait: the virtual clock stood still
    EXPECT_EQ(platform::milliseconds(), clock);

    // the front screen shows itself through its timer
    SetFlipWaitsForVBlank(0);
    ASSERT_EQ(SelectDrawTarget(-4), 0);
    push(event(platform::event_kind::exposed));
    settle();
    EXPECT_EQ(platform::headless::frame().count, presents + 1);
}

TEST_F(Flip, LogicalScreenRestoreCallbackAndDisplayModeQueries)
{
    int w = 0, h = 0, bits = 0;
    EXPECT_EQ(GetLogicalScreenState(&w, &h, &bits), 0);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(bits, 32);
    SetEmulate320x240(1);
    EXPECT_EQ(GetLogicalScreenState(&w, nullptr, nullptr), 0);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(GetLogicalScreenState(nullptr, &h, nullptr), 0);
    EXPECT_EQ(h, 240);
    SetEmulate320x240(0);

    EXPECT_EQ(HasGraphicsRestoreCallback(), 1);
    EXPECT_EQ(media::gfx::settings.restore_callback, &ReloadGraphsFromFiles);

    // the list is made on first use and freed with the device
    ReleaseGraphicsDevice();
    platform::headless::set_display_modes({{640, 480, 16, 60}, {640, 480, 8, 60}, {800, 600, 32, 75}});
    EXPECT_EQ(CountDisplayModes(), 2);
    DISPLAYMODEDATA m{};
    EXPECT_EQ(QueryDisplayMode(&m, 1), 0);
    EXPECT_EQ(m.width, 800);
    EXPECT_EQ(m.refresh, 75);
    for (int index : {-1, 2, 1000}) {
        EXPECT_EQ(QueryDisplayMode(&m, index), -1);
        EXPECT_EQ(m.width, -1);
        EXPECT_EQ(m.height, -1);
        EXPECT_EQ(m.bits, -1);
        EXPECT_EQ(m.refresh, -1);
    }
    EXPECT_EQ(IsDisplayModeListed(640, 480, 16), 1);
    EXPECT_EQ(IsDisplayModeListed(640, 480, 8), 0);
    EXPECT_EQ(IsDisplayModeListed(800, 600, 16), 0);
    ReleaseGraphicsDevice();
    EXPECT_EQ(media::gfx::graphics.modes, nullptr);
}


// The picture shown while the window is inactive: stored through the seam,
// made a graph at its first showing, shown over the back screen and flipped,
// the back screen and the drawing settings left as they were.
class InactivePicture : public Flip {
protected:
    void SetUp() override
    {
        Flip::SetUp();
        SetFlipWaitsForVBlank(0);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
    }
    void TearDown() override
    {
        SetInactiveWindowPictureForTest(nullptr);
        ReleaseImageBuffer(&picture_);
        Flip::TearDown();
    }
    // A picture of the size: its left half red, its right half blue.
    void make_picture(int width, int height)
    {
        ASSERT_EQ(CreateXRGB8ImageBuffer(width, height, &picture_), 0);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(picture_.pixels) +
                                                         static_cast<long>(y) * picture_.pitch);
            for (int x = 0; x < width; ++x) row[x] = x < width / 2 ? 0xFF0000u : 0x0000FFu;
        }
        SetInactiveWindowPictureForTest(&picture_);
    }
    static std::uint32_t back(int x, int y)
    {
        const MEMIMG& s = graphics.screen_image;
        std::uint32_t v = 0;
        std::memcpy(&v, static_cast<const unsigned char*>(s.pixels) + static_cast<long>(y) * s.base->pitch + x * 4, 4);
        return v & 0xFFFFFF;
    }

    IMGBUF picture_{};
};

TEST_F(InactivePicture, WithoutAPictureNothingIsShown)
{
    const int presents = platform::headless::frame().count;
    EXPECT_EQ(PaintInactiveWindowPicture(), -1);
    EXPECT_EQ(platform::headless::frame().count, presents);
}

TEST_F(InactivePicture, ShowsThePictureAndLeavesTheBackScreenAndSettingsAsTheyWere)
{
    struct row {
        int width, height;  // the picture's; the screen is 800 x 600
    };
    for (const row r : {row{800, 600}, row{400, 300}, row{1000, 700}}) {
        SCOPED_TRACE(testing::Message() << r.width << " x " << r.height);
        make_picture(r.width, r.height);
        draw_pattern();
        // settings that would spoil the picture or the saved screen if kept
        SetFlipWaitsForVBlank(1);
        SetDrawTextureFilter(0);
        SetBlendModeParam(1, 128);
        SetDrawBright(10, 20, 30);
        SetDrawClipArea(5, 6, 50, 60);
        const int graphs = media::gfx::graphs.count();
        const int presents = platform::headless::frame().count;

        ASSERT_EQ(PaintInactiveWindowPicture(), 0);
        // the whole picture in the window, stretched to the screen's size
        EXPECT_EQ(platform::headless::frame().count, presents + 1);
        EXPECT_EQ(frame_pixel(0, 0), 0xFF0000u);
        EXPECT_EQ(frame_pixel(390, 300), 0xFF0000u);
        EXPECT_EQ(frame_pixel(410, 300), 0x0000FFu);
        EXPECT_EQ(frame_pixel(799, 599), 0x0000FFu);
        // the back screen holds the frame again
        EXPECT_EQ(back(0, 0), 0xFF0000u);
        EXPECT_EQ(back(1, 0), 0xFFFFFFu);
        EXPECT_EQ(back(400, 300), 0xFFFFFFu);
        EXPECT_EQ(back(799, 599), 0x0000FFu);
        // the picture's graph stays for the next showing, no other is left
        EXPECT_EQ(media::gfx::graphs.count(), graphs + 1);
        EXPECT_EQ(GetDrawTargetHandle(), -2);
        EXPECT_EQ(GetDrawTextureFilter(), 0);
        EXPECT_EQ(GetFlipWaitsForVBlank(), 1);
        EXPECT_EQ(media::gfx::draw_state.blend_mode, 1);
        EXPECT_EQ(media::gfx::draw_state.blend_param, 128);
        EXPECT_EQ(media::gfx::draw_state.draw_bright, 0x0A141Eu);
        const RECT a = media::gfx::draw_state.area;
        EXPECT_EQ((std::vector<int>{a.left, a.top, a.right, a.bottom}), (std::vector<int>{5, 6, 50, 60}));

        const int picture_graph = graphics.inactive_picture_graph;
        ASSERT_EQ(PaintInactiveWindowPicture(), 0);
        EXPECT_EQ(graphics.inactive_picture_graph, picture_graph);
        EXPECT_EQ(media::gfx::graphs.count(), graphs + 1);

        SetFlipWaitsForVBlank(0);
        SetBlendModeParam(0, 255);
        SetDrawBright(255, 255, 255);
        SetDrawClipArea(0, 0, 800, 600);
        SetInactiveWindowPictureForTest(nullptr);
        ReleaseImageBuffer(&picture_);
    }
}

TEST_F(InactivePicture, TheFrontScreenTargetIsSelectedAgain)
{
    make_picture(800, 600);
    ASSERT_EQ(SelectDrawTarget(-4), 0);
    ASSERT_EQ(PaintInactiveWindowPicture(), 0);
    EXPECT_EQ(GetDrawTargetHandle(), -4);
    bool armed = false;
    for (const media::core::WINDOWTIMER& t : media::core::window_timers) armed = armed || t.id == FRONT_SCREEN_TIMER;
    EXPECT_TRUE(armed);
}

TEST_F(InactivePicture, DeactivationAndAnInactivePaintShowIt)
{
    make_picture(800, 600);
    draw_pattern();
    HWINDOW window = media::core::window_state.main_window;
    int presents = platform::headless::frame().count;
    // deactivation shows the picture and returns at once, the window inactive
    MainWindowProc(window, WM_ACTIVATE, 0, 0);
    EXPECT_EQ(media::core::window_state.active, 0);
    EXPECT_EQ(platform::headless::frame().count, presents + 1);
    EXPECT_EQ(frame_pixel(410, 300), 0x0000FFu);

    // a paint while inactive shows the picture, then the last frame again
    presents = platform::headless::frame().count;
    MainWindowProc(window, WM_PAINT, 0, 0);
    EXPECT_EQ(platform::headless::frame().count, presents + 2);
    EXPECT_EQ(frame_pixel(410, 300), 0xFFFFFFu);

    // not while the program runs when inactive
    media::core::window_state.settings.run_when_inactive = 1;
    presents = platform::headless::frame().count;
    MainWindowProc(window, WM_PAINT, 0, 0);
    EXPECT_EQ(platform::headless::frame().count, presents + 1);
    media::core::window_state.settings.run_when_inactive = 0;
    MainWindowProc(window, WM_ACTIVATE, 1, 0);
}

// The layered window's picture: premultiplied and handed to the presenter,
// which the headless one keeps with its alpha bytes.
class Layered : public Flip {
protected:
    void TearDown() override
    {
        SetLayeredWindowForTest(0);
        Flip::TearDown();
    }
    static std::uint32_t raw(int x, int y)
    {
        const platform::headless::presented_frame& f = platform::headless::frame();
        std::uint32_t v = 0;
        std::memcpy(&v, f.pixels.data() + static_cast<std::size_t>(y) * f.pitch + static_cast<std::size_t>(x) * 4, 4);
        return v;
    }
};

TEST_F(Layered, PicturesArePremultipliedAndTheTransparentColourCleared)
{
    media::gfx::settings.transparent_color = 0xFF00FF;
    struct row {
        bool alpha;
        std::uint32_t in, out;
    };
    const row rows[] = {
        {true, 0xFFFF00FFu, 0u},            // the transparent colour
        {true, 0x00123456u, 0u},            // alpha 0
        {true, 0xFF102030u, 0xFF102030u},   // opaque: copied
        {true, 0x80804020u, 0x80402010u},   // alpha 128 halves the channels
        {true, 0x40FFFFFFu, 0x403F3F3Fu},   // x 64 / 256
        {false, 0x00FF00FFu, 0u},           // no alpha: the transparent colour
        {false, 0x00102030u, 0xFF102030u},  // every other pixel opaque
        {false, 0x00000000u, 0xFF000000u},
    };
    // two sizes one after the other: the kept picture is made again
    for (const bool alpha : {true, false}) {
        std::vector<std::uint32_t> in, out;
        for (const row& r : rows)
            if (r.alpha == alpha) {
                in.push_back(r.in);
                out.push_back(r.out);
            }
        const int n = static_cast<int>(in.size());
        IMGBUF picture{};
        ASSERT_EQ(alpha ? CreateARGB8ImageBuffer(n, 1, &picture) : CreateXRGB8ImageBuffer(n, 1, &picture), 0);
        std::memcpy(picture.pixels, in.data(), in.size() * 4);
        const int presents = platform::headless::frame().count;
        ASSERT_EQ(PresentLayeredWindow(&picture, nullptr, 0), 0);
        EXPECT_EQ(platform::headless::frame().count, presents + 1);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(raw(i, 0), out[static_cast<std::size_t>(i)]) << (alpha ? "alpha " : "no alpha ") << i;
        ReleaseImageBuffer(&picture);
    }
    EXPECT_EQ(PresentLayeredWindow(nullptr, nullptr, 0), -1);
}

TEST_F(Layered, TheFlipShowsTheScreenAsALayeredWindow)
{
    media::gfx::settings.transparent_color = 0xFFFFFF;
    draw_pattern();  // white, with red, green and blue pixels
    SetLayeredWindowForTest(1);
    const int presents = platform::headless::frame().count;
    ASSERT_EQ(FlipDrawScreen(), 0);
    EXPECT_EQ(platform::headless::frame().count, presents + 1);
    EXPECT_EQ(raw(0, 0), 0xFFFF0000u);
    EXPECT_EQ(raw(1, 0), 0u);
    EXPECT_EQ(raw(319, 239), 0xFF00FF00u);
    EXPECT_EQ(raw(799, 599), 0xFF0000FFu);
    EXPECT_EQ(media::gfx::screen_lock.locked, 0);
}

// The layer's reset ends the layered window: the next start's flip presents
// the screen as it is, the transparent colour included.
TEST_F(Layered, TheLayersResetEndsTheLayeredWindow)
{
    SetLayeredWindowForTest(1);
    EndMediaLayer();
    media::gfx::reset_state();
    platform::headless::set_clock_step(1);
    ASSERT_EQ(InitMediaLayer(), 0);
    platform::headless::set_clock_step(0);
    settle();
    media::gfx::settings.transparent_color = 0xFFFFFF;
    draw_pattern();
    ASSERT_EQ(FlipDrawScreen(), 0);
    EXPECT_EQ(frame_pixel(1, 0), 0xFFFFFFu);
    EXPECT_EQ(frame_pixel(0, 0), 0xFF0000u);
}

}  // namespace
