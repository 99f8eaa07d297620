// The draw-screen lock, screen copies into graphs and graph fills on the
// device: the back buffer locked in place, other targets read through a
// system-memory copy, the failures and bad rectangles, copies into
// render-target and tiled texture graphs, fills, and derived texture graphs.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device_fixture.hpp"
#include "media/graphics/draw.hpp"
#include "media/graphics/draw_state_setters.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/graph_batch.hpp"
#include "media/pixels/pixfmt.hpp"
#include "media/graphics/present.hpp"
#include "media/graphics/settings.hpp"
#include "media/graphics/soft_draw.hpp"

namespace {

namespace dev = platform::device;
namespace hl = platform::headless;
using media::gfx::draw_state;
using media::gfx::graphics;
using media::gfx::screen_lock;

class ScreenLock : public graphics_test::device_fixture {
public:
    ScreenLock() { mode_ = hl::device_mode::reference; }

protected:
    static constexpr int W = 800, H = 600;

    // the graph draws ask for the running layer; this fixture starts graphics alone
    void SetUp() override
    {
        device_fixture::SetUp();
        media::core::window_state.started = 1;
    }
    void TearDown() override
    {
        UnlockDrawScreen();
        media::core::window_state.started = 0;
        media::gfx::settings = kept_;
        device_fixture::TearDown();
    }

    // A known picture on the current target: a ground and two boxes.
    static void paint()
    {
        graphics.background[0] = 0x10;
        graphics.background[1] = 0x20;
        graphics.background[2] = 0x30;
        ASSERT_EQ(ClearDrawTarget(), 0);
        ASSERT_EQ(DrawFilledBox(10, 10, 20, 20, PackScreenColor(0, 255, 0)), 0);
        ASSERT_EQ(DrawFilledBox(15, 12, 40, 14, PackScreenColor(200, 0, 100)), 0);
    }
    static std::uint32_t painted(int x, int y)
    {
        if (x >= 15 && x < 40 && y >= 12 && y < 14) return 0xC80064;
        if (x >= 10 && x < 20 && y >= 10 && y < 20) return 0x00FF00;
        return 0x102030;
    }
    // The description's pixel (x, y) as 0xRRGGBB (32-bit formats).
    static std::uint32_t at(const IMGBUF& d, int x, int y)
    {
        std::uint32_t v;
        std::memcpy(&v, static_cast<const unsigned char*>(d.pixels) + static_cast<long>(y) * d.pitch + x * 4, 4);
        return v & 0xFFFFFF;
    }
    // Locks the rectangle and compares every pixel with painted(): the number
    // that differ, or -1 when the lock fails.
    static int check_lock(const RECT& r)
    {
        IMGBUF d{};
        if (LockDrawScreen(&r, &d) != 0) return -1;
        int wrong = 0;
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x) wrong += at(d, x, y) != painted(r.left + x, r.top + y) ? 1 : 0;
        UnlockDrawScreen();
        return wrong;
    }
    // A surface's pixel (0xRRGGBB), read through a system-memory copy for
    // surfaces that cannot be locked.
    std::uint32_t surface_pixel(dev::resource surface, int x, int y)
    {
        const dev::resource_desc d = *dev::describe(surface);
        dev::resource copy = dev::resource::none;
        EXPECT_EQ(dev::create_offscreen_plain_surface(d.width, d.height, d.fmt, dev::pool_system_memory, copy), 0);
        dev::get_render_target_data(surface, copy);
        dev::locked_rect lr;
        std::uint32_t v = 0xDEADBEEF;
        const platform::rect one{x, y, x + 1, y + 1};
        if (dev::lock_surface(copy, &one, dev::lock_readonly, lr) == 0) {
            std::memcpy(&v, lr.bits, 4);
            dev::unlock_surface(copy);
        }
        dev::release(copy);
        return v;
    }
    int render_target_graph(int width, int height)
    {
        media::gfx::settings.graph_drawable = 1;
        const int g = MakeGraphOfSize(width, height);
        media::gfx::settings.graph_drawable = kept_.graph_drawable;
        return g;
    }

    // A handle whose graph was deleted.
    static int gone()
    {
        const int g = MakeGraphOfSize(8, 8);
        DeleteGraphHandle(g);
        return g;
    }

    media::gfx::GFXSETTINGS kept_ = media::gfx::settings;
};

// The back buffer is locked in place: the batch drawn and the scene ended
// first, its pixels in the back buffer's format with the device's pitch.
TEST_F(ScreenLock, BackBufferLocksInPlace)
{
    paint();
    take();
    const RECT r{8, 9, 44, 25};
    IMGBUF d{};
    ASSERT_EQ(LockDrawScreen(&r, &d), 0);
    const std::vector<std::string> lines = take();
    const int drawn = find(lines, "DrawPrimitiveUP"), ended = find(lines, "EndScene"), locked = find(lines, "LockRect");
    ASSERT_GE(drawn, 0);
    ASSERT_GE(ended, drawn);
    ASSERT_GT(locked, ended);
    EXPECT_NE(lines[static_cast<std::size_t>(locked)].find("(8,9,44,25) 0x10"), std::string::npos);
    EXPECT_EQ(count_prefix(lines, "Create"), 0);
    EXPECT_EQ(std::memcmp(&d.format, GetD3DFormatImageFormat(dev::X8R8G8B8), sizeof d.format), 0);
    EXPECT_EQ(d.width, 36);
    EXPECT_EQ(d.height, 16);
    EXPECT_EQ(d.mipmaps, 0);
    EXPECT_GE(d.pitch, W * 4);
    EXPECT_EQ(at(d, 0, 0), painted(8, 9));
    EXPECT_EQ(at(d, 2, 1), 0x00FF00u);
    EXPECT_EQ(at(d, 10, 4), 0xC80064u);
    UnlockDrawScreen();
    EXPECT_EQ(find(take(), "UnlockRect"), 0);

    EXPECT_EQ(check_lock({0, 0, 48, 24}), 0);
    // the target's edges
    EXPECT_EQ(check_lock({W - 4, H - 3, W, H}), 0);
    EXPECT_EQ(check_lock({W - 3, 0, W + 1, 4}), -1);
    EXPECT_EQ(check_lock({0, H - 3, 4, H + 1}), -1);
}

// The sub back buffer and a render-target graph cannot be locked: their
// rectangle is read through a render target and a system-memory surface,
// with the same pixels, and the unlock gives the copy back.
TEST_F(ScreenLock, UnlockableTargetsAreReadThroughACopy)
{
    const int graph = render_target_graph(64, 32);
    ASSERT_GE(graph, 0);
    const std::function<void()> targets[] = {
        [] { ASSERT_EQ(UseSubBackBuffer(), 0); },
        [&] { ASSERT_EQ(SelectDrawTarget(graph), 0); },
    };
    for (const auto& select : targets) {
        select();
        paint();
        const int resources = dev::live_resources();
        take();
        const RECT r{5, 6, 45, 24};
        IMGBUF d{};
        ASSERT_EQ(LockDrawScreen(&r, &d), 0);
        const std::vector<std::string> lines = take();
        const int drawn = find(lines, "CreateRenderTarget 40 18"),
                  copy = find(lines, "CreateOffscreenPlainSurface 40 18"), stretched = find(lines, "StretchRect"),
                  read = find(lines, "GetRenderTargetData");
        EXPECT_GE(drawn, 0);
        EXPECT_GT(copy, drawn);
        EXPECT_GT(stretched, copy);
        EXPECT_GT(read, stretched);
        EXPECT_EQ(dev::live_resources(), resources + 1) << "the render target goes, the copy stays";
        int wrong = 0;
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x) wrong += at(d, x, y) != painted(5 + x, 6 + y) ? 1 : 0;
        EXPECT_EQ(wrong, 0);
        UnlockDrawScreen();
        EXPECT_EQ(dev::live_resources(), resources);
        EXPECT_EQ(screen_lock.surface, dev::resource::none);
        // the graph's right edge
        if (draw_state.target == graph) {
            EXPECT_EQ(check_lock({60, 28, 64, 32}), 0);
            EXPECT_EQ(check_lock({60, 28, 65, 32}), -1);
        }
    }
    SelectDrawTarget(-2);
    DeleteGraphHandle(graph);
}

// A refused render target or system-memory surface logs its line and gives
// -1 with nothing kept; the next lock works.
TEST_F(ScreenLock, FailedCopySurfacesKeepNothing)
{
    ASSERT_EQ(UseSubBackBuffer(), 0);
    paint();
    struct row {
        hl::device_op op;
        const char* message;
    };
    const row rows[] = {
        {hl::device_op::create_render_target, "バックバッファロック用描画可能サーフェスの作成に失敗しました"},
        {hl::device_op::create_offscreen_plain_surface,
         "バックバッファロック用システムメモリサーフェスの作成に失敗しました"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.message);
        const int resources = dev::live_resources();
        const std::size_t before = read().size();
        hl::fail_device_call(r.op, 1);
        const RECT rect{0, 0, 16, 16};
        IMGBUF d{};
        EXPECT_EQ(LockDrawScreen(&rect, &d), -1);
        EXPECT_NE(read().find(r.message, before), std::string::npos);
        EXPECT_EQ(dev::live_resources(), resources);
        EXPECT_EQ(screen_lock.locked, 0);
        EXPECT_EQ(check_lock(rect), 0);
    }
}

// Rectangles that are empty, inverted or outside lock nothing; an unlock
// without a lock does nothing; a second lock is refused and the first one
// stays good.
TEST_F(ScreenLock, BadRectanglesAndSecondLocks)
{
    paint();
    const RECT bad[] = {{10, 10, 10, 20}, {10, 10, 20, 10}, {20, 10, 10, 20}, {10, 20, 20, 10},
                        {-1, 0, 10, 10},  {0, -1, 10, 10},  {W, 0, W + 2, 4}, {0, 0, 4, H + 1}};
    for (const RECT& r : bad) {
        IMGBUF d{};
        take();
        EXPECT_EQ(LockDrawScreen(&r, &d), -1);
        EXPECT_EQ(count_prefix(take(), "LockRect"), 0);
        EXPECT_EQ(screen_lock.locked, 0);
    }
    EXPECT_EQ(UnlockDrawScreen(), 0);
    EXPECT_EQ(count_prefix(take(), "UnlockRect"), 0);

    const std::function<void()> targets[] = {[] {}, [] { ASSERT_EQ(UseSubBackBuffer(), 0); }};
    for (const auto& select : targets) {
        select();
        paint();
        const int resources = dev::live_resources();
        const RECT first{10, 10, 20, 20}, second{0, 0, 8, 8};
        IMGBUF d{}, d2{};
        ASSERT_EQ(LockDrawScreen(&first, &d), 0);
        const dev::resource held = screen_lock.surface;
        EXPECT_EQ(LockDrawScreen(&second, &d2), -1);
        EXPECT_EQ(screen_lock.surface, held);
        EXPECT_EQ(at(d, 9, 9), 0x00FF00u);
        UnlockDrawScreen();
        EXPECT_EQ(dev::live_resources(), resources);
        EXPECT_EQ(check_lock(second), 0);
    }
}

// A screen rectangle into a render-target graph is one unfiltered surface
// copy; into a texture graph of several tiles each tile takes its part. The
// graph draws the copied pixels back; wrong sizes, rectangles outside the
// target and bad handles copy nothing.
TEST_F(ScreenLock, ScreenRectanglesIntoGraphs)
{
    paint();
    const int target = render_target_graph(36, 12);
    ASSERT_GE(target, 0);
    take();
    ASSERT_EQ(CopyScreenRectToGraph(8, 9, 44, 21, target), 0);
    const std::vector<std::string> lines = take();
    ASSERT_EQ(count_prefix(lines, "StretchRect"), 1);
    EXPECT_EQ(lines[static_cast<std::size_t>(find(lines, "StretchRect"))].back(), '0') << "no filter";
    const TEXTILE& t = *GetGraphRecord(target)->draw.tiles[0].tile;
    EXPECT_EQ(surface_pixel(t.surface, 3, 2) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(surface_pixel(t.surface, 10, 4) & 0xFFFFFF, 0xC80064u);

    // 800 wide: tiles of 512, 256 and 32
    const int plain = MakeGraphOfSize(W, 20);
    ASSERT_GE(plain, 0);
    ASSERT_EQ(GetGraphRecord(plain)->body->tile_count, 3);
    const int resources = dev::live_resources();
    ASSERT_EQ(CopyScreenRectToGraph(0, 2, W, 22, plain), 0);
    EXPECT_EQ(dev::live_resources(), resources);
    EXPECT_EQ(screen_lock.locked, 0);
    for (const int g : {plain, target}) {
        fill_back(0);
        const GRAPHREC& record = *GetGraphRecord(g);
        ASSERT_EQ(DrawGraphAt(0, 300, g, 0), 0);
        FlushVertexBatch();
        const int sx = g == plain ? 0 : 8, sy = g == plain ? 2 : 9;
        int wrong = 0;
        for (int y = 0; y < record.height; ++y)
            for (int x = 0; x < record.width; ++x) wrong += back_pixel(x, 300 + y) != painted(sx + x, sy + y) ? 1 : 0;
        EXPECT_EQ(wrong, 0) << (g == plain ? "tiled graph" : "render target");
    }

    // nothing copied: the graph keeps what it had
    paint();
    DrawFilledBox(0, 0, W, H, PackScreenColor(255, 255, 255));
    FlushVertexBatch();
    const int bad = gone();
    take();
    EXPECT_EQ(CopyScreenRectToGraph(0, 2, W - 1, 22, plain), -1);
    EXPECT_EQ(CopyScreenRectToGraph(0, 2, W, 21, plain), -1);
    EXPECT_EQ(CopyScreenRectToGraph(0, 2, W, 23, plain), -1);
    EXPECT_EQ(CopyScreenRectToGraph(1, 0, W + 1, 20, plain), -1);
    EXPECT_EQ(CopyScreenRectToGraph(-1, 0, W - 1, 20, plain), -1);
    EXPECT_EQ(CopyScreenRectToGraph(0, 0, 36, 12, bad), -1);
    EXPECT_EQ(CopyScreenRectToGraph(0, 0, 37, 12, target), -1);
    const std::vector<std::string> none = take();
    EXPECT_EQ(count_prefix(none, "StretchRect") + count_prefix(none, "LockRect"), 0);
    fill_back(0);
    ASSERT_EQ(DrawGraphAt(0, 0, plain, 0), 0);
    EXPECT_EQ(back_pixel(12, 8), 0x00FF00u);
    DeleteGraphHandle(plain);
    DeleteGraphHandle(target);
}

// A render-target graph is filled tile by tile with the clamped colour; a
// plain texture graph is left as it is; no device gives -1.
TEST_F(ScreenLock, GraphFillsOnTheDevice)
{
    const int target = render_target_graph(40, 20);
    const int plain = MakeGraphOfSize(W, 20);
    ASSERT_GE(target, 0);
    ASSERT_GE(plain, 0);
    take();
    ASSERT_EQ(FillGraphColor(target, 300, 128, -1, 200), 0);
    const std::vector<std::string> lines = take();
    ASSERT_EQ(count_prefix(lines, "ColorFill"), 1);
    EXPECT_NE(lines[static_cast<std::size_t>(find(lines, "ColorFill"))].find("(0,0,40,20) 0xC8FF8000"),
              std::string::npos);
    const TEXTILE& t = *GetGraphRecord(target)->draw.tiles[0].tile;
    EXPECT_EQ(surface_pixel(t.surface, 39, 19) & 0xFFFFFF, 0xFF8000u);
    EXPECT_EQ(FillGraphColor(target, -5, 0, 999, -1), 0);
    EXPECT_EQ(surface_pixel(t.surface, 0, 0) & 0xFFFFFF, 0x0000FFu);

    take();
    EXPECT_EQ(FillGraphColor(plain, 255, 255, 255, 255), 0);
    EXPECT_EQ(count_prefix(take(), "ColorFill"), 0);
    EXPECT_EQ(FillGraphColor(gone(), 1, 2, 3, 4), -1);

    const auto kept_device = graphics.device;
    graphics.device = 0;
    EXPECT_EQ(FillGraphColor(target, 1, 2, 3, 4), -1);
    graphics.device = kept_device;
    DeleteGraphHandle(plain);
    DeleteGraphHandle(target);
}

// A graph derived from a texture graph draws from the same textures; under
// the draw-state lock nothing is made.
TEST_F(ScreenLock, DerivedTextureGraphsShareTheTextures)
{
    const int source = MakeGraphOfSize(W, 20);
    ASSERT_GE(source, 0);
    ASSERT_EQ(GetGraphRecord(source)->body->tile_count, 3);
    const int derived = DeriveGraph(700, 4, 300, 10, source);
    ASSERT_GT(derived, 0);
    const GRAPHREC& d = *GetGraphRecord(derived);
    EXPECT_EQ(d.width, 100);
    EXPECT_EQ(d.height, 10);
    EXPECT_EQ(d.body, GetGraphRecord(source)->body);
    ASSERT_EQ(d.draw.count, 2);
    EXPECT_EQ(d.draw.tiles[0].tile, &d.body->tiles[1]);
    EXPECT_EQ(d.draw.tiles[0].tile_x, 188);
    EXPECT_EQ(d.draw.tiles[1].tile, &d.body->tiles[2]);
    EXPECT_EQ(d.draw.tiles[1].x, 68);

    draw_state.locked = 1;
    EXPECT_EQ(DeriveGraph(0, 0, 10, 10, source), 0);
    draw_state.locked = 0;
    DeleteGraphHandle(derived);
    DeleteGraphHandle(source);
}

}  // namespace
