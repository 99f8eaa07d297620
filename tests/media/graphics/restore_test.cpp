// The device lost and made again on the reference device: the restore after
// a failed present (pixels, handles, file reads, the order of its steps), a
// vanished file and a caller's restore callback, the device-reset road of
// the screen-mode change, a device that cannot be made again (the software
// road, and no display at all), a texture that cannot be made again,
// repeated cycles, and the guards.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../core/log_folder.hpp"
#include "image_files.hpp"
#include "media/core/alloc.hpp"
#include "media/core/input.hpp"
#include "media/core/internal.hpp"
#include "media/core/stream.hpp"
#include "media/graphics/batch.hpp"
#include "media/graphics/draw.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/font.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/graph_files.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/present.hpp"
#include "media/graphics/restore.hpp"
#include "media/graphics/screen_mode.hpp"
#include "media/graphics/settings.hpp"
#include "media/graphics/startup.hpp"
#include "media/graphics/string_draw.hpp"
#include "media/softrender/internal.hpp"
#include "media/softrender/memimg.hpp"
#include "media/system/startup.hpp"
#include "media/system/window.hpp"
#include "platform/font/font.hpp"
#include "support/counted_files.hpp"

namespace {

namespace hl = platform::headless;
namespace dev = platform::device;
using graphics_test::bmp24;
using media::gfx::graphics;
using support::opens;

int callback_runs = 0;
void counting_callback() { ++callback_runs; }

// A picture of w x h whose every pixel differs, never black (black is transparent).
graphics_test::bytes picture(int w, int h, std::uint32_t base)
{
    std::vector<std::vector<std::uint32_t>> rows(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rows[static_cast<std::size_t>(y)].push_back(base | static_cast<std::uint32_t>(x * 12 + 20) << 16 |
                                                        static_cast<std::uint32_t>(y * 24 + 20) << 8);
    return bmp24(rows);
}

const std::vector<std::string> loss_steps = {
    "mask screen released",    "graph textures released", "device released",         "input ended",
    "display set up",          "graph textures made",     "mask screen restored",    "matrices saved",
    "draw target selected",    "states sent again",       "cleared and flipped",     "restore callback",
    "model textures restored", "fonts made again",        "basic states sent again", "model device objects rebuilt",
    "lights to be sent again", "matrices set again"};

// The whole layer on the reference device, windowed unless asked, with the
// device input on; three graphs from two files (two cut from one with
// DeriveGraph), a font with the caller's lost flag and the default font.
class DeviceRestore : public media_test::headless_media {
protected:
    void SetUp() override
    {
        headless_media::SetUp();
        media::soft::reset_state();
        hl::set_display_modes({{1024, 768, 32, 60}, {800, 600, 32, 60}, {640, 480, 32, 60}});
        hl::set_device_mode(hl::device_mode::reference);
        hl::switch_device_input(true);
        platform::font::install_fake(platform::font::fake_settings{});
        SetRunWhenInactive(1);
        blocks_ = media::core::alloc_state.count;
    }
    void TearDown() override
    {
        SetDeviceResetRoadForTest(0);
        counting_.reset();
        SelectFileAccessOps(nullptr);
        EndMediaLayer();
        platform::font::remove_fake();
        EXPECT_EQ(dev::live_resources(), 0);
        EXPECT_EQ(hl::device_leaks(), 0);
        EXPECT_EQ(media::core::alloc_state.count, blocks_) << "blocks left allocated";
        media::soft::reset_state();
        headless_media::TearDown();
    }

    void start(bool full_screen = false)
    {
        ChangeWindowMode(full_screen ? 0 : 1);
        hl::set_clock_step(1);
        ASSERT_EQ(InitMediaLayer(), 0);
        hl::set_clock_step(0);
        settle();
        ASSERT_EQ(graphics.d3d_in_use, 1);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
        write("sheet.bmp", picture(16, 8, 0x40));
        write("other.bmp", picture(8, 8, 0xC0));
        const int sheet = LoadGraphFile("sheet.bmp", 0);
        ASSERT_NE(sheet, -1);
        left_ = DeriveGraph(0, 0, 8, 8, sheet);
        right_ = DeriveGraph(8, 0, 8, 8, sheet);
        ASSERT_EQ(DeleteGraphHandle(sheet), 0);  // the body stays with the two halves
        other_ = LoadGraphFile("other.bmp", 0);
        ASSERT_NE(left_, -1);
        ASSERT_NE(right_, -1);
        ASSERT_NE(other_, -1);
        font_ = CreateFontToHandle(nullptr, 16, -1, -1, -1, -1, 0);
        ASSERT_NE(font_, -1);
        ASSERT_EQ(SetFontLostFlagPointer(font_, &font_lost_), 0);
        draw_scene();
        default_font_ = QueryDefaultFontHandle();
        ASSERT_NE(default_font_, -1);
        ASSERT_EQ(FlipDrawScreen(), 0);
        hl::clear_device_transcript();
    }

    void write(const std::string& name, const graphics_test::bytes& data) const
    {
        std::ofstream out(dir_.at(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }

    void draw_scene() const
    {
        ClearDrawTarget();
        DrawGraphAt(10, 10, left_, 1);
        DrawGraphAt(30, 10, right_, 1);
        DrawGraphAt(50, 10, other_, 1);
        // the same, large enough to look at in a frame dump
        DrawGraphStretched(100, 100, 260, 260, left_, 1);
        DrawGraphStretched(280, 100, 440, 260, right_, 1);
        DrawGraphStretched(460, 100, 620, 260, other_, 1);
        DrawStringWithFont(10, 40, "abc", PackScreenColor(255, 255, 255), font_, 0, 0);
        DrawStringDefaultFont(10, 70, "abc", PackScreenColor(255, 255, 255), 0);
    }

    // The back buffer's pixels (0xRRGGBB) of the w x h block at (x, y).
    static std::vector<std::uint32_t> back_buffer(int x, int y, int w, int h)
    {
        std::vector<std::uint32_t> out;
        dev::locked_rect lr;
        const platform::rect block{x, y, x + w, y + h};
        if (dev::lock_surface(graphics.back_buffer, &block, dev::lock_readonly, lr) != 0) return out;
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col) {
                std::uint32_t v = 0;
                std::memcpy(&v,
                            static_cast<const unsigned char*>(lr.bits) + static_cast<std::ptrdiff_t>(row) * lr.pitch +
                                static_cast<std::ptrdiff_t>(col) * 4,
                            4);
                out.push_back(v & 0xFFFFFF);
            }
        dev::unlock_surface(graphics.back_buffer);
        return out;
    }
    // The three graphs in the back buffer after a fresh draw of the scene,
    // which is then presented.
    std::vector<std::uint32_t> graphs_shown() const
    {
        draw_scene();
        FlushVertexBatch();
        std::vector<std::uint32_t> out;
        for (int x : {10, 30, 50}) {
            const std::vector<std::uint32_t> more = back_buffer(x, 10, 8, 8);
            out.insert(out.end(), more.begin(), more.end());
        }
        // the two strings, each 3 characters of 8 x 16
        text_ = back_buffer(10, 40, 24, 16);
        const std::vector<std::uint32_t> more = back_buffer(10, 70, 24, 16);
        text_.insert(text_.end(), more.begin(), more.end());
        EXPECT_EQ(FlipDrawScreen(), 0);
        return out;
    }

    // The device is lost: the flip fails, and so does the present of the
    // activation a focus event brings through the pump, which restores it
    // (further_failures: presents after those that fail too).
    static void lose_and_come_back(int further_failures = 0)
    {
        hl::fail_device_call(hl::device_op::present, 1, 2 + further_failures);
        EXPECT_EQ(FlipDrawScreen(), -1);
        push(event(platform::event_kind::focus_gained));
        for (int i = 0; i < 5; ++i) PumpWindowMessages();
    }

    void count_opens() { counting_.emplace(media::core::archive_file_ops); }

    // The number of the creation that makes the graph's first texture when
    // every graph's textures are made again: bodies in slot order, each once,
    // one creation a tile.
    static int texture_creation_of(int graph)
    {
        const GRAPHTEX* wanted = GetGraphRecord(graph)->body;
        std::vector<const GRAPHTEX*> seen;
        int n = 0;
        for (int slot = 0; slot < media::gfx::graphs.high_water(); ++slot) {
            const GRAPHREC* r = media::gfx::graphs.at(slot);
            if (r == nullptr || r->body == nullptr || r->body->uses_textures == 0 ||
                std::find(seen.begin(), seen.end(), r->body) != seen.end())
                continue;
            if (r->body == wanted) return n + 1;
            seen.push_back(r->body);
            n += r->body->tile_count;
        }
        return -1;
    }

    static std::vector<std::string> take()
    {
        std::vector<std::string> out = hl::device_call_texts();
        hl::clear_device_transcript();
        return out;
    }
    static int position(const std::vector<std::string>& lines, const std::string& prefix, int from = 0)
    {
        for (std::size_t i = static_cast<std::size_t>(from); i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
        return -1;
    }
    static int count(const std::vector<std::string>& lines, const std::string& prefix)
    {
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    static int failed(const std::vector<std::string>& lines)
    {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.size() >= 7 && l.compare(l.size() - 7, 7, " failed") == 0;
        }));
    }

    void reset_road(bool full_screen);
    void software_road(bool full_screen);
    void no_display(bool full_screen);

    int blocks_ = 0;
    int left_ = -1, right_ = -1, other_ = -1, font_ = -1, default_font_ = -1;
    int font_lost_ = -1;
    std::optional<support::counted_files> counting_;
    mutable std::vector<std::uint32_t> text_;  // the strings as the last graphs_shown drew them
};

TEST_F(DeviceRestore, ALostDeviceComesBackWithItsGraphsFontsAndStates)
{
    start();
    const std::vector<std::uint32_t> before = graphs_shown();
    ASSERT_NE(before[0], 0u);
    const std::vector<std::uint32_t> text_before = text_;
    ASSERT_TRUE(std::any_of(text_before.begin(), text_before.end(), [](std::uint32_t p) { return p != 0; }));
    const int cache_graph = GetFontRecord(font_)->cache_graph;
    ASSERT_EQ(IsGraphHandleValid(cache_graph), 1) << "the font keeps its glyphs on a texture";
    // a non-default cached state the new device must get again
    ASSERT_EQ(SetDrawTextureFilter(1), 0);
    // a camera of the caller's, which the restore's selection of the draw
    // target would replace: it is put back
    MATRIX44 view = media::gfx::draw_state.view;
    view.m[3][0] += 5.0f;
    view.m[3][2] += 7.0f;
    ASSERT_EQ(SetViewMatrix(&view), 0);
    FlushVertexBatch();
    // the device input runs; the restore ends it and the next key read starts it
    IsKeyDown(1);
    const int inputs_made = hl::input_objects_created();
    const int inputs_released = hl::input_objects_released();
    const int resources = dev::live_resources();
    const int blocks = media::core::alloc_state.count;
    count_opens();
    ClearDeviceRestoreStepsForTest();
    hl::clear_device_transcript();
    const std::size_t log_from = read().size();

    lose_and_come_back();
    const std::vector<std::string> lines = take();
    const std::string log = read().substr(log_from);

    EXPECT_EQ(DeviceRestoreStepsForTest(), loss_steps);
    // the flip failed; the activation presented, saw the failure, and restored
    const int present = position(lines, "Present", position(lines, "Present") + 1);
    ASSERT_GE(present, 0);
    EXPECT_NE(lines[static_cast<std::size_t>(present)].find(" failed"), std::string::npos);
    const int released = position(lines, "ReleaseDevice", present);
    const int created = position(lines, "CreateDevice", released);
    const int texture = position(lines, "CreateTexture", created);
    const int target = position(lines, "SetRenderTarget", texture);
    const int filter = position(lines, "SetSamplerState 0 5 0x2", target);  // MAGFILTER LINEAR sent again
    const int flip1 = position(lines, "Present", target);
    const int flip2 = position(lines, "Present", flip1 + 1);
    const int reload = position(lines, "LockRect", flip2);
    EXPECT_GT(released, present);
    EXPECT_GT(created, released);
    EXPECT_GT(texture, created);
    EXPECT_GT(target, texture);
    EXPECT_GT(filter, target);
    EXPECT_GT(flip1, filter);
    EXPECT_GT(flip2, flip1);
    EXPECT_GT(reload, flip2);
    // every texture was released before the device, none with it
    EXPECT_EQ(hl::device_leaks(), 0);
    EXPECT_EQ(failed(lines), 2) << "only the flip's and the activation's presents fail";
    EXPECT_NE(log.find("グラフィックを復帰します"), std::string::npos) << log;
    // the two halves of one file with one read
    EXPECT_EQ(opens()["sheet.bmp"], 1);
    EXPECT_EQ(opens()["other.bmp"], 1);

    EXPECT_EQ(std::memcmp(&media::gfx::draw_state.view, &view, sizeof view), 0);
    EXPECT_EQ(std::memcmp(&dev::current_state().view, &view, sizeof view), 0);
    EXPECT_EQ(media::gfx::settings.projection_kind, 0) << "the camera keeps its kind";

    // the same pixels, the same handles
    EXPECT_EQ(graphs_shown(), before);
    // the text draws again, through a new cache graph
    EXPECT_EQ(text_, text_before);
    EXPECT_EQ(IsGraphHandleValid(cache_graph), 0);
    EXPECT_EQ(IsGraphHandleValid(GetFontRecord(font_)->cache_graph), 1);
    if (const char* to = std::getenv("ZENTIL_FRAME_PNG")) hl::dump_frame_png(std::wstring(to, to + std::strlen(to)));
    EXPECT_EQ(IsGraphHandleValid(left_) + IsGraphHandleValid(right_) + IsGraphHandleValid(other_), 3);
    EXPECT_EQ(IsFontHandleValid(font_), 1);
    EXPECT_EQ(QueryDefaultFontHandle(), default_font_);
    EXPECT_EQ(IsFontHandleValid(default_font_), 1);
    EXPECT_EQ(font_lost_, 1);
    EXPECT_EQ(GetDrawTextureFilter(), 1);
    EXPECT_EQ(media::gfx::light_state.resend_all, 1);
    EXPECT_EQ(dev::live_resources(), resources);
    EXPECT_EQ(media::core::alloc_state.count, blocks);

    EXPECT_EQ(hl::input_objects_released(), inputs_released + 1);
    EXPECT_EQ(hl::input_objects_created(), inputs_made);
    IsKeyDown(1);
    EXPECT_EQ(hl::input_objects_created(), inputs_made + 1);
}

// A file gone since the load leaves its graph with a new, empty texture; a
// caller's callback replaces the reload.
TEST_F(DeviceRestore, AVanishedFileAndACallersCallback)
{
    start();
    const std::vector<std::uint32_t> before = graphs_shown();
    std::filesystem::remove(dir_.at("other.bmp"));
    count_opens();
    lose_and_come_back();
    std::vector<std::uint32_t> after = graphs_shown();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 128, after.begin())) << "the sheet's two graphs";
    EXPECT_TRUE(std::all_of(after.begin() + 128, after.end(), [](std::uint32_t p) { return p == 0; }))
        << "the vanished file's graph is empty";
    EXPECT_EQ(opens()["sheet.bmp"], 1);
    EXPECT_EQ(IsGraphHandleValid(other_), 1);

    callback_runs = 0;
    SetGraphicsRestoreCallback(counting_callback);
    opens().clear();
    const std::size_t log_from = read().size();
    lose_and_come_back();
    EXPECT_EQ(callback_runs, 1);
    EXPECT_EQ(opens()["sheet.bmp"], 0);
    EXPECT_EQ(read().substr(log_from).find("グラフィックを復帰します"), std::string::npos);
    // nothing reloaded the pixels: every graph is empty now
    after = graphs_shown();
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](std::uint32_t p) { return p == 0; }));
    EXPECT_EQ(font_lost_, 1);
}

// The screen-mode change re-creates the device at the new mode when the
// device-reset road is on; a mode the display cannot show is refused first,
// with nothing released.
void DeviceRestore::reset_road(bool full_screen)
{
    start(full_screen);
    SetDeviceResetRoadForTest(1);
    const std::vector<std::uint32_t> before = graphs_shown();
    count_opens();

    // refused: larger than the desktop, or a size the mode list lacks
    ClearDeviceRestoreStepsForTest();
    hl::clear_device_transcript();
    EXPECT_EQ(ChangeScreenMode(full_screen ? 720 : 1280, full_screen ? 400 : 1024, 32, 0, 60), -1);
    EXPECT_TRUE(DeviceRestoreStepsForTest().empty());
    EXPECT_EQ(count(take(), "Release"), 0);
    EXPECT_EQ(media::gfx::screen_mode.width, 800);

    ClearDeviceRestoreStepsForTest();
    const int resources = dev::live_resources();
    const int inputs_released = hl::input_objects_released();
    ASSERT_EQ(ChangeScreenMode(640, 480, 32, 0, 60), 0);
    const std::vector<std::string> lines = take();
    const std::vector<std::string> expected = {"mask screen released",
                                               "graph textures released",
                                               "device released",
                                               "mode stored",
                                               "display set up",
                                               "graph textures made",
                                               "mask screen restored",
                                               "draw target selected",
                                               "states sent again",
                                               "cleared and flipped",
                                               "graphs reloaded",
                                               "model textures restored",
                                               "fonts made again",
                                               "basic states sent again",
                                               "model device objects rebuilt",
                                               "lights to be sent again"};
    EXPECT_EQ(DeviceRestoreStepsForTest(), expected);
    EXPECT_EQ(media::gfx::screen_mode.width, 640);
    EXPECT_EQ(media::gfx::screen_mode.height, 480);
    EXPECT_EQ(dev::device_params().width, 640);
    EXPECT_EQ(dev::device_params().windowed, !full_screen);
    EXPECT_EQ(count(lines, "CreateDevice"), 1);
    EXPECT_EQ(hl::input_objects_released(), inputs_released) << "the input stays";
    EXPECT_EQ(opens()["sheet.bmp"], 1);
    EXPECT_EQ(font_lost_, 1);
    EXPECT_EQ(dev::live_resources(), resources);
    EXPECT_EQ(graphs_shown(), before);
    EXPECT_EQ(IsFontHandleValid(font_), 1);
}

TEST_F(DeviceRestore, TheDeviceResetRoadInAWindow) { reset_road(false); }

TEST_F(DeviceRestore, TheDeviceResetRoadInFullScreen) { reset_road(true); }

// The layer's reset ends the device-reset road and forgets the steps of the
// restores before it, as it forgets every other record of the layer.
TEST_F(DeviceRestore, TheLayersResetEndsTheResetRoadAndForgetsTheSteps)
{
    start();
    SetDeviceResetRoadForTest(1);
    lose_and_come_back();
    ASSERT_FALSE(DeviceRestoreStepsForTest().empty());
    EndMediaLayer();
    media::gfx::reset_state();
    EXPECT_FALSE(media::gfx::device_reset_road());
    EXPECT_TRUE(DeviceRestoreStepsForTest().empty());
}

// The steps of a loss whose device cannot be made again, on the software
// renderer: the graphs and the screen in memory, no device states.
const std::vector<std::string> software_steps = {
    "mask screen released",    "graph textures released", "device released",         "input ended",
    "display set up",          "graphs made in memory",   "screen images made",      "mask screen restored",
    "matrices saved",          "draw target selected",    "cleared and flipped",     "restore callback",
    "model textures restored", "fonts made again",        "lights to be sent again", "matrices set again"};

// The presented frame's pixels (0xRRGGBB) of the w x h block at (x, y).
std::vector<std::uint32_t> frame_block(int x, int y, int w, int h)
{
    const hl::presented_frame& f = hl::frame();
    std::vector<std::uint32_t> out;
    if (f.bits != 32) return out;
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col) {
            std::uint32_t v = 0;
            std::memcpy(
                &v, f.pixels.data() + static_cast<std::size_t>(row) * f.pitch + static_cast<std::size_t>(col) * 4, 4);
            out.push_back(v & 0xFFFFFF);
        }
    return out;
}

// The three graphs as the last frame showed them, where draw_scene draws them.
std::vector<std::uint32_t> graphs_in_frame()
{
    std::vector<std::uint32_t> out;
    for (int x : {10, 30, 50}) {
        const std::vector<std::uint32_t> more = frame_block(x, 10, 8, 8);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

bool in_memory(int graph)
{
    const GRAPHREC* r = GetGraphRecord(graph);
    return r != nullptr && r->body != nullptr && r->body->uses_textures == 0 && IsMemImgValid(&r->image) != 0;
}

bool on_textures(int graph)
{
    const GRAPHREC* r = GetGraphRecord(graph);
    return r != nullptr && r->body != nullptr && r->body->uses_textures != 0 && r->body->tile_count > 0 &&
           r->body->tiles[0].texture != dev::resource::none;
}

// A device that cannot be made again hands the screen over to the software
// renderer, as start-up does: the graphs are made again in memory (the same
// handles, the two halves of one file still on one body) and the restore
// callback fills them, the screen images are made, and the frame shows the
// graphs drawn after it. In full screen the software renderer sets its
// mode; there the next activation sets the display up again, keeping the
// software road while no device can be made and moving back onto one that
// can, its graphs on textures again.
void DeviceRestore::software_road(bool full_screen)
{
    start(full_screen);
    const std::vector<std::uint32_t> before = graphs_shown();
    ASSERT_EQ(graphs_in_frame(), before);
    count_opens();
    ClearDeviceRestoreStepsForTest();
    const std::size_t log_from = read().size();
    hl::fail_device_call(hl::device_op::create_device, 1, 2);  // both of the set-up's attempts
    lose_and_come_back();
    hl::fail_device_call(hl::device_op::present, 0);  // full screen's activation presents nothing

    EXPECT_EQ(DeviceRestoreStepsForTest(), software_steps);
    EXPECT_EQ(graphics.d3d_in_use, 0);
    EXPECT_EQ(IsScreenMissing(), 0);
    EXPECT_EQ(IsMemImgValid(&graphics.screen_image), 1);
    EXPECT_EQ(dev::live_resources(), 0);
    if (full_screen) {
        EXPECT_TRUE(hl::mode_changed());
        EXPECT_EQ(hl::last_mode_request().mode.width, 800);
    }
    EXPECT_TRUE(in_memory(left_) && in_memory(right_) && in_memory(other_));
    EXPECT_EQ(GetGraphRecord(left_)->body, GetGraphRecord(right_)->body);
    EXPECT_NE(read().substr(log_from).find("グラフィックを復帰します"), std::string::npos);
    EXPECT_EQ(opens()["sheet.bmp"], 1);
    EXPECT_EQ(opens()["other.bmp"], 1);
    EXPECT_EQ(font_lost_, 1);
    ASSERT_EQ(IsFontHandleValid(font_), 1);
    EXPECT_EQ(GetFontRecord(font_)->texture_cache, 0);

    const int presents = hl::frame().count;
    draw_scene();
    ASSERT_EQ(FlipDrawScreen(), 0);
    EXPECT_EQ(hl::frame().count, presents + 1);
    EXPECT_EQ(graphs_in_frame(), before);
    const std::vector<std::uint32_t> text = frame_block(10, 40, 24, 16);
    EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](std::uint32_t p) { return p != 0; })) << "the text is drawn";
    if (const char* to = std::getenv("ZENTIL_FRAME_PNG")) hl::dump_frame_png(std::wstring(to, to + std::strlen(to)));
    // a graph made now is a memory image too, and a draw target
    const int made = MakeGraphOfSize(8, 8);
    EXPECT_TRUE(in_memory(made));
    EXPECT_EQ(SelectDrawTarget(made), 0);
    EXPECT_EQ(SelectDrawTarget(-2), 0);

    // the next activation: in a window nothing is restored; in full screen
    // the display is set up again on the software road
    ClearDeviceRestoreStepsForTest();
    if (full_screen) hl::fail_device_call(hl::device_op::create_device, 1, 2);
    push(event(platform::event_kind::focus_gained));
    settle();
    const std::vector<std::string> display_only = {"input ended", "display set up"};
    EXPECT_EQ(DeviceRestoreStepsForTest(), full_screen ? display_only : std::vector<std::string>{});
    EXPECT_EQ(graphics.d3d_in_use, 0);
    draw_scene();
    ASSERT_EQ(FlipDrawScreen(), 0);
    EXPECT_EQ(graphs_in_frame(), before);
    if (!full_screen) return;

    // the device can be made now: everything goes back onto it
    hl::fail_device_call(hl::device_op::create_device, 0);
    ClearDeviceRestoreStepsForTest();
    push(event(platform::event_kind::focus_gained));
    settle();
    EXPECT_EQ(graphics.d3d_in_use, 1);
    EXPECT_EQ(IsMemImgValid(&graphics.screen_image), 0);
    EXPECT_EQ(count(DeviceRestoreStepsForTest(), "graph textures made"), 1);
    EXPECT_TRUE(on_textures(left_) && on_textures(right_) && on_textures(other_) && on_textures(made));
    EXPECT_EQ(GetGraphRecord(left_)->body, GetGraphRecord(right_)->body);
    EXPECT_EQ(graphs_shown(), before);
}

TEST_F(DeviceRestore, WithoutADeviceMadeAgainTheSoftwareRoadTakesOverInAWindow) { software_road(false); }

TEST_F(DeviceRestore, WithoutADeviceMadeAgainTheSoftwareRoadTakesOverInFullScreen) { software_road(true); }

// Where not even the software renderer's display can be set up (in a window
// the display cannot be opened, in full screen its mode cannot be set) no
// screen exists: every draw returns without touching memory, each flip
// tries the restore again and gives -1 with nothing presented, and so does
// each activation; a graph loaded meanwhile is kept. Once the device can be
// made, a flip (in the window) or an activation (full screen) brings
// everything back on it, the graph loaded meanwhile on textures too.
void DeviceRestore::no_display(bool full_screen)
{
    start(full_screen);
    const std::vector<std::uint32_t> before = graphs_shown();
    hl::fail_device_call(hl::device_op::create_device, 1, 1000);
    if (full_screen)
        hl::fail_next_mode_changes(1000);
    else
        hl::fail_next_display_opens(1000);
    lose_and_come_back();
    hl::fail_device_call(hl::device_op::present, 0);
    EXPECT_EQ(graphics.d3d_in_use, 0);
    EXPECT_EQ(IsScreenMissing(), 1);
    EXPECT_EQ(IsMemImgValid(&graphics.screen_image), 0);

    const int presents = hl::frame().count;
    EXPECT_EQ(ClearDrawTarget(), 0);
    EXPECT_EQ(DrawGraphAt(10, 10, left_, 1), 0);
    EXPECT_EQ(DrawGraphStretched(10, 10, 100, 100, other_, 1), 0);
    EXPECT_EQ(DrawFilledBox(0, 0, 100, 100, PackScreenColor(255, 0, 0)), 0);
    EXPECT_EQ(DrawOutlineBox(0, 0, 100, 100, PackScreenColor(255, 0, 0)), 0);
    EXPECT_EQ(DrawLineSegment(0, 0, 100, 100, PackScreenColor(255, 0, 0), 1), 0);
    EXPECT_EQ(DrawLineSegment(0, 0, 100, 100, PackScreenColor(255, 0, 0), 3), 0);
    const PRIMVERTEX v[3] = {{0, 0, 0, 0, 0xFFFFFFFFu}, {10, 0, 1, 0, 0xFFFFFFFFu}, {0, 10, 0, 1, 0xFFFFFFFFu}};
    EXPECT_EQ(DrawPrimitiveVertices(v, 3, 4, left_, 1, 0), 0);
    EXPECT_EQ(DrawStringWithFont(10, 40, "abc", PackScreenColor(255, 255, 255), font_, 0, 0), 0);
    EXPECT_EQ(DrawStringDefaultFont(10, 70, "abc", PackScreenColor(255, 255, 255), 0), 0);
    const int late = LoadGraphFile("other.bmp", 0);
    EXPECT_TRUE(in_memory(late));

    ClearDeviceRestoreStepsForTest();
    EXPECT_EQ(FlipDrawScreen(), -1);
    EXPECT_EQ(FlipDrawScreen(), -1);
    EXPECT_EQ(count(DeviceRestoreStepsForTest(), "display set up"), 2);
    EXPECT_EQ(hl::frame().count, presents);
    ClearDeviceRestoreStepsForTest();
    push(event(platform::event_kind::focus_gained));
    for (int i = 0; i < 5; ++i) PumpWindowMessages();
    EXPECT_EQ(count(DeviceRestoreStepsForTest(), "display set up"), 1);
    EXPECT_EQ(IsScreenMissing(), 1);
    EXPECT_EQ(hl::frame().count, presents);

    hl::fail_device_call(hl::device_op::create_device, 0);
    hl::fail_next_mode_changes(0);
    hl::fail_next_display_opens(0);
    if (full_screen) {
        push(event(platform::event_kind::focus_gained));
        for (int i = 0; i < 5; ++i) PumpWindowMessages();
    } else {
        EXPECT_EQ(FlipDrawScreen(), 0);
    }
    EXPECT_EQ(IsScreenMissing(), 0);
    EXPECT_EQ(graphics.d3d_in_use, 1);
    EXPECT_TRUE(on_textures(left_) && on_textures(other_) && on_textures(late));
    EXPECT_EQ(graphs_shown(), before);
    // the graph loaded meanwhile was reloaded from its file with the others
    ClearDrawTarget();
    DrawGraphAt(50, 10, late, 1);
    FlushVertexBatch();
    EXPECT_EQ(back_buffer(50, 10, 8, 8), std::vector<std::uint32_t>(before.begin() + 128, before.end()));
}

TEST_F(DeviceRestore, WithoutADisplayTheFlipsAndActivationsTryAgainInAWindow) { no_display(false); }

TEST_F(DeviceRestore, WithoutADisplayTheFlipsAndActivationsTryAgainInFullScreen) { no_display(true); }

// A texture that cannot be made again leaves its graph without one: its
// reload fails at the lock and it draws nothing; the others come back.
TEST_F(DeviceRestore, AGraphWhoseTextureCannotBeMadeAgainDrawsNothing)
{
    start();
    const std::vector<std::uint32_t> before = graphs_shown();
    const std::size_t log_from = read().size();
    hl::fail_device_call(hl::device_op::create_texture, texture_creation_of(other_));
    hl::clear_device_transcript();
    lose_and_come_back();
    const std::vector<std::string> lines = take();
    const std::string log = read().substr(log_from);
    EXPECT_NE(log.find("テクスチャの作成に失敗しました"), std::string::npos) << log;
    EXPECT_NE(log.find("テクスチャのロックに失敗しました"), std::string::npos) << log;
    // the failed creation is the only failed call besides the two presents
    EXPECT_EQ(failed(lines), 3);
    hl::clear_device_transcript();
    const std::vector<std::uint32_t> after = graphs_shown();
    EXPECT_EQ(failed(take()), 0);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 128, after.begin()));
    EXPECT_TRUE(std::all_of(after.begin() + 128, after.end(), [](std::uint32_t p) { return p == 0; }));
    const PRIMVERTEX v[3] = {{0, 0, 0, 0, 0xFFFFFFFFu}, {10, 0, 1, 0, 0xFFFFFFFFu}, {0, 10, 0, 1, 0xFFFFFFFFu}};
    EXPECT_EQ(DrawPrimitiveVertices(v, 3, 4, other_, 1, 0), 0);
    FlushVertexBatch();
    EXPECT_EQ(count(take(), "DrawPrimitiveUP"), 0);
}

TEST_F(DeviceRestore, TenCyclesLeaveTheCountsWhereTheyWere)
{
    start();
    const std::vector<std::uint32_t> before = graphs_shown();
    const int resources = dev::live_resources();
    const int blocks = media::core::alloc_state.count;
    for (int i = 0; i < 10; ++i) lose_and_come_back();
    EXPECT_EQ(dev::live_resources(), resources);
    EXPECT_EQ(media::core::alloc_state.count, blocks);
    EXPECT_EQ(hl::device_leaks(), 0);
    EXPECT_EQ(graphs_shown(), before);
}

// Outside started graphics the restore changes nothing; a present that
// fails again in the restore's own flips leaves the next activation to
// restore once more.
TEST_F(DeviceRestore, TheGuards)
{
    ClearDeviceRestoreStepsForTest();
    hl::clear_device_transcript();
    EXPECT_EQ(RestoreGraphicsDevice(), 0);  // before graphics start
    EXPECT_TRUE(DeviceRestoreStepsForTest().empty());
    EXPECT_TRUE(hl::device_call_texts().empty());

    start();
    const std::vector<std::uint32_t> before = graphs_shown();
    ClearDeviceRestoreStepsForTest();
    // both of the restore's own flips fail too
    lose_and_come_back(2);
    EXPECT_EQ(count(DeviceRestoreStepsForTest(), "device released"), 1);
    EXPECT_EQ(graphs_shown(), before);
    // the next activation's present fails as well: restored once more
    ClearDeviceRestoreStepsForTest();
    hl::fail_device_call(hl::device_op::present, 1, 1);
    push(event(platform::event_kind::focus_gained));
    settle();
    EXPECT_EQ(count(DeviceRestoreStepsForTest(), "device released"), 1);
    EXPECT_EQ(graphs_shown(), before);

    // after the graphics' end
    ShutdownGraphics();
    ClearDeviceRestoreStepsForTest();
    hl::clear_device_transcript();
    EXPECT_EQ(RestoreGraphicsDevice(), 0);
    EXPECT_TRUE(DeviceRestoreStepsForTest().empty());
    EXPECT_TRUE(hl::device_call_texts().empty());
    EXPECT_EQ(dev::live_resources(), 0);
}

}  // namespace
