// The model system: its life cycle on both roads, the refusal of values that
// name no model or base data, the walks around a device loss over the empty
// tables, the texture preparation (power-of-two sizes, normal maps, missing
// colour data, load failures) and the image transfers into graphs.
#include <cmath>
#include <cstring>
#include <vector>

#include "device_fixture.hpp"
#include "graph_fixture.hpp"
#include "library_files.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/loaders/loader.hpp"
#include "media/graphics/model.hpp"
#include "media/graphics/settings.hpp"
#include "media/system/startup.hpp"

namespace {

namespace dev = platform::device;
namespace hl = platform::headless;
using graphics_test::bytes;
using media::gfx::graphics;
using media::gfx::model_state;

// An RGB PNG whose pixel (x, y) is rgb(x, y) (0xRRGGBB).
template <class F>
bytes rgb_png(int width, int height, F rgb)
{
    // Each pixel is pushed as three bytes, red, green, blue, taken from the top three bytes of
    // 0xRRGGBB.
    graphics_test::png_options o;
    o.width = width;
    o.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = rgb(x, y);
            o.rows.push_back(static_cast<unsigned char>(c >> 16));
            o.rows.push_back(static_cast<unsigned char>(c >> 8));
            o.rows.push_back(static_cast<unsigned char>(c));
        }
    return graphics_test::png_file(o);
}

bytes grey_png(int width, int height, int value)
{
    graphics_test::png_options o;
    o.width = width;
    o.height = height;
    // Greyscale: one byte per pixel, all set to value.
    o.color_type = PNG_COLOR_TYPE_GRAY;
    o.rows.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                  static_cast<unsigned char>(value));
    return graphics_test::png_file(o);
}

// An image's pixel read back as 0xAARRGGBB.
std::uint32_t argb(IMGBUF& image, int x, int y)
{
    // The channels are packed with alpha in the top byte and blue in the lowest.
    int r = 0, g = 0, b = 0, a = 0;
    GetImagePixel(&image, x, y, &r, &g, &b, &a);
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
           static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

// ---- life cycle on the device ----

class ModelDevice : public graphics_test::device_fixture {};

TEST_F(ModelDevice, InitialisesOnceWithTheSineTableAndSetting)
{
    // Ending before starting is allowed and returns 0.
    EXPECT_EQ(TerminateModelSystem(), 0);  // before it: nothing
    EXPECT_EQ(model_state.initialised, 0);

    ASSERT_EQ(InitModelSystem(), 0);
    EXPECT_EQ(model_state.initialised, 1);
    // The table spans one full turn in 65536 steps, with entry i equal to sin(i * 2π / 65536) in
    // float. Entry 16384 is a quarter turn, exactly 1.
    EXPECT_EQ(model_state.sine[0], 0.0f);
    EXPECT_EQ(model_state.sine[16384], 1.0f);
    for (int i : {1, 100, 8192, 16383, 32768, 40000, 49152, 65535})
        EXPECT_EQ(model_state.sine[i], std::sin(static_cast<float>(i) * 6.2831855f / 65536.0f)) << i;
    // Three-quarters of a turn is not exactly -1 in float, so a float tolerance is used.
    EXPECT_FLOAT_EQ(model_state.sine[49152], -1.0f);
    EXPECT_EQ(model_state.setting, 1.5620697f);
    EXPECT_EQ(model_state.model_count, 0);
    EXPECT_EQ(model_state.base_count, 0);

    // a second call changes nothing
    model_state.setting = 2.0f;
    model_state.sine[5] = 9.0f;
    EXPECT_EQ(InitModelSystem(), 0);
    EXPECT_EQ(model_state.setting, 2.0f);
    EXPECT_EQ(model_state.sine[5], 9.0f);

    EXPECT_EQ(TerminateModelSystem(), 0);
    EXPECT_EQ(model_state.initialised, 0);
}

TEST_F(ModelDevice, ValuesThatNameNothingAreRefusedAndTheWalksDoNothing)
{
    ASSERT_EQ(InitModelSystem(), 0);
    const int graph = MakeGraphOfSize(8, 8);
    ASSERT_NE(graph, -1);
    // Blocks, device resources and the transcript are taken before the calls, so any allocation or
    // device call made by a refused value would show.
    const int blocks = media::core::alloc_state.count;
    const int resources = dev::live_resources();
    hl::clear_device_transcript();
    // models are kind 13, base data 0x8000000 | index: any value names nothing
    // here, the graph's handle (which has base data 0's form) too
    const int values[] = {-1,
                          0,
                          1,
                          0x7FFFFFFF,
                          13 << 27,
                          (13 << 27) | 5,
                          (13 << 27) | (3 << 16),
                          0x8000000,
                          0x8000000 | 0x1FFFF,
                          0x8020000,
                          graph,
                          12 << 27,
                          static_cast<int>(0x80000000u)};
    // Each of the ten calls has to return -1 for every value in the list.
    for (int v : values) {
        EXPECT_EQ(DeleteModelHandle(v), -1) << v;
        EXPECT_EQ(DeleteModelBaseData(v), -1) << v;
        EXPECT_EQ(ReleaseModelAttachment(v, 0), -1) << v;
        EXPECT_EQ(FreeModelFrameList(v, -1), -1) << v;
        EXPECT_EQ(FreeModelFrameList(v, 0), -1) << v;
        EXPECT_EQ(FreeModelFrameBuffer(v, -1, 0), -1) << v;
        EXPECT_EQ(FreeModelFrameBuffer(v, -1, 1), -1) << v;
        EXPECT_EQ(ReleaseModelDeviceObjects(v), -1) << v;
        EXPECT_EQ(ReleaseModelBaseDeviceObjects(v), -1) << v;
        EXPECT_EQ(RebuildModelBaseDeviceObjects(v), -1) << v;
    }
    // around a device loss the walks find nothing
    EXPECT_EQ(ReleaseAllModelDeviceObjects(), 0);
    EXPECT_EQ(RebuildAllModelDeviceObjects(), 0);
    EXPECT_EQ(RestoreModelTextures(), 0);  // the built-in images' graphs do not exist
    EXPECT_EQ(model_state.builtin_graphs[0], -1);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(media::core::alloc_state.count, blocks);
    EXPECT_EQ(dev::live_resources(), resources);
    // The graph whose handle was passed in survives every refusal.
    EXPECT_NE(GetGraphRecord(graph), nullptr);
    EXPECT_EQ(model_state.model_count + model_state.base_count, 0);
    DeleteGraphHandle(graph);
    TerminateModelSystem();
}

// The layer's start-up makes the model system on the device road, its end ends it.
class ModelLayer : public media_test::headless_media {
protected:
    // Ending the layer here covers tests that stop early at an ASSERT, before their own
    // EndMediaLayer.
    void TearDown() override
    {
        EndMediaLayer();
        media::soft::reset_state();
        headless_media::TearDown();
    }
};

TEST_F(ModelLayer, StartUpInitialisesItOnTheDeviceRoadOnly)
{
    for (const hl::device_mode mode : {hl::device_mode::recording, hl::device_mode::off}) {
        hl::set_device_mode(mode);
        // The clock step is set to 1 only while the layer starts, and back to 0 afterwards.
        hl::set_clock_step(1);
        ASSERT_EQ(InitMediaLayer(), 0);
        hl::set_clock_step(0);
        const bool device = mode != hl::device_mode::off;
        EXPECT_EQ(graphics.d3d_in_use, device ? 1 : 0);
        EXPECT_EQ(model_state.initialised, device ? 1 : 0);
        // On the software road InitModelSystem returns 0 but leaves initialised at 0.
        EXPECT_EQ(InitModelSystem(), 0);  // the software road never has it
        EXPECT_EQ(model_state.initialised, device ? 1 : 0);
        EndMediaLayer();
        EXPECT_EQ(model_state.initialised, 0);
    }
}

// ---- texture preparation ----

class ModelTexture : public graphics_test::graph_fixture {
protected:
    // Both image buffers are freed, and the two settings the tests change are put back.
    void TearDown() override
    {
        ReleaseImageBuffer(&image_);
        ReleaseImageBuffer(&alpha_);
        media::gfx::settings.transparent_from_pixel = 0;
        graphics.max_texture_size = kept_max_;
        graph_fixture::TearDown();
    }
    // Both buffers are freed first, so each preparation starts from empty. Missing data is passed
    // as a null pointer with size 0.
    int prepare(const bytes* colour, const bytes* alpha, int normal = 0, float scale = 1.0f)
    {
        ReleaseImageBuffer(&image_);
        ReleaseImageBuffer(&alpha_);
        return PrepareModelTextureImages(&image_, &alpha_, colour != nullptr ? colour->data() : nullptr,
                                         colour != nullptr ? static_cast<int>(colour->size()) : 0,
                                         alpha != nullptr ? alpha->data() : nullptr,
                                         alpha != nullptr ? static_cast<int>(alpha->size()) : 0, normal, scale);
    }

    IMGBUF image_{}, alpha_{};
    // The limit is read when the fixture is built, before any test changes it.
    int kept_max_ = graphics.max_texture_size;
};

TEST_F(ModelTexture, SidesBecomePowersOfTwoUpToHalfTheLargestTexture)
{
    struct row {
        int width, height, max_side, want_width, want_height;
    } rows[] = {
        {100, 60, 2048, 128, 64}, {100, 60, 128, 64, 64}, {64, 32, 2048, 64, 32},
        {64, 33, 64, 64, 32},     {3, 1, 2048, 4, 1},     {100, 60, 0, 128, 64},  // no device: no limit
    };
    for (const row& r : rows) {
        graphics.max_texture_size = r.max_side;
        const bytes colour = rgb_png(r.width, r.height, [](int x, int y) { return 0x102030u + x + 256u * y; });
        const bytes alpha = grey_png(r.width, r.height, 200);
        ASSERT_EQ(prepare(&colour, &alpha), 0);
        EXPECT_EQ(image_.width, r.want_width) << r.width << " x " << r.height << " max " << r.max_side;
        EXPECT_EQ(image_.height, r.want_height) << r.width << " x " << r.height << " max " << r.max_side;
        EXPECT_EQ(alpha_.width, r.want_width);
        EXPECT_EQ(alpha_.height, r.want_height);
        int red = 0, green = 0, blue = 0, a = 0;
        // The bottom-right alpha pixel is checked, so a buffer resized with only its old area
        // copied would fail.
        ASSERT_EQ(GetImagePixel(&alpha_, r.want_width - 1, r.want_height - 1, &red, &green, &blue, &a), 0);
        EXPECT_NEAR(red, 200, 1);  // scaled (the bilinear weights sum just short of one), not cleared
    }
}

TEST_F(ModelTexture, NormalMapsFollowTheHeightDifferences)
{
    graphics.max_texture_size = 2048;
    // flat grey: every normal points straight out
    const bytes flat = rgb_png(8, 4, [](int, int) { return 0x808080u; });
    // Flat heights give 0x007F7FFF at every scale, including 0: alpha 0, red and green 0x7F, blue
    // 0xFF.
    for (float scale : {1.0f, 5.0f, 0.0f}) {
        ASSERT_EQ(prepare(&flat, nullptr, 1, scale), 0);
        ASSERT_EQ(image_.width, 8);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_EQ(argb(image_, x, y), 0x007F7FFFu) << scale << " at " << x << ", " << y;
    }

    // heights in the first byte of each pixel (blue); the right neighbour of
    // the last column and the row below the last are the first ones again
    const int heights[2][4] = {{0, 64, 128, 192}, {0, 0, 0, 0}};
    const bytes ramp =
        rgb_png(4, 2, [&](int x, int y) { return 0x330000u | 0x005500u | static_cast<std::uint32_t>(heights[y][x]); });
    struct row {
        float scale;
        int x, y;
        std::uint32_t want;  // 0xRRGGBB, alpha 0
    } rows[] = {
        {1, 0, 0, 0x607FFB},
        {1, 1, 0, 0x619DF7},
        {1, 2, 0, 0x63B7EE},
        {1, 3, 0, 0xC1C1D6},
        {1, 0, 1, 0x7F7FFF},
        {1, 1, 1, 0x7F60FB},
        {1, 3, 1, 0x7F32E5},
        {2, 0, 0, 0x6F7FFE},
        {2, 3, 0, 0xA9A9F0},
        {2, 3, 1, 0x7F52F6},
        // scale 0 counts as 0.000001
        {0, 0, 0, 0x007F7F},
        {0, 1, 0, 0x25D97F},
        {0, 3, 0, 0xD9D97F},
        {0, 1, 1, 0x7F007F},
    };
    for (const row& r : rows) {
        ASSERT_EQ(prepare(&ramp, nullptr, 1, r.scale), 0);
        EXPECT_EQ(argb(image_, r.x, r.y), r.want) << r.scale << " at " << r.x << ", " << r.y;
    }
}

TEST_F(ModelTexture, WithoutColourDataTheColourImageIsWhite)
{
    graphics.max_texture_size = 2048;
    const bytes alpha = grey_png(8, 4, 90);
    ASSERT_EQ(prepare(nullptr, &alpha), 0);
    ASSERT_EQ(image_.width, 8);
    ASSERT_EQ(image_.height, 4);
    const auto* p = static_cast<const unsigned char*>(image_.pixels);
    // Every byte, across the full pitch, is 255.
    for (int i = 0; i < image_.pitch * image_.height; ++i) ASSERT_EQ(p[i], 255) << i;
    EXPECT_EQ(alpha_.width, 8);
    int r = 0, g = 0, b = 0, a = 0;
    GetImagePixel(&alpha_, 3, 2, &r, &g, &b, &a);
    // The grey value 90 comes back in the alpha image's red channel.
    EXPECT_EQ(r, 90);
}

TEST_F(ModelTexture, LoadFailuresLeaveNothing)
{
    const int blocks = media::core::alloc_state.count;
    const bytes good = rgb_png(4, 4, [](int, int) { return 0x123456u; });
    const bytes bad = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    // Bad colour data, bad alpha data, or no data at all each have to fail.
    const bytes* cases[][2] = {{&bad, nullptr}, {&bad, &good}, {&good, &bad}, {nullptr, &bad}, {nullptr, nullptr}};
    for (const auto& c : cases) {
        EXPECT_EQ(prepare(c[0], c[1]), -1);
        // After a failure both buffers stay empty, and no block is left allocated.
        EXPECT_EQ(image_.pixels, nullptr);
        EXPECT_EQ(alpha_.pixels, nullptr);
        EXPECT_EQ(media::core::alloc_state.count, blocks);
    }
    // A null colour buffer is refused even when the data is good.
    EXPECT_EQ(PrepareModelTextureImages(nullptr, &alpha_, good.data(), static_cast<int>(good.size()), nullptr, 0, 0, 1),
              -1);
}

// ---- transfers into graphs ----

std::uint32_t pattern(int x, int y)
{
    // Every pixel is distinct. Red is 0x20 * (x + 1) and green 0x11 * (y + 1), so (4, 2) is
    // 0xA03307.
    return 0x200000u * static_cast<std::uint32_t>(x + 1) + 0x001100u * static_cast<std::uint32_t>(y + 1) + 0x07u;
}

TEST_F(ModelTexture, ReloadFillsTheGraphFromImageBytes)
{
    const bytes png = rgb_png(5, 3, pattern);
    const int g = MakeGraphOfSize(5, 3);
    ASSERT_NE(g, -1);
    // The last argument is the mirror flag. With 0 every pixel lands where it is in the file.
    ASSERT_EQ(ReloadGraphFromImageData(png.data(), static_cast<int>(png.size()), g, nullptr, 0, 0, 0), 0);
    const MEMIMG& image = GetGraphRecord(g)->image;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(pixel(image, x, y), pattern(x, y)) << x << ", " << y;

    // mirrored with flag 1
    ASSERT_EQ(ReloadGraphFromImageData(png.data(), static_cast<int>(png.size()), g, nullptr, 0, 0, 1), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(pixel(image, x, y), pattern(4 - x, y)) << x << ", " << y;

    const bytes bad = {1, 2, 3, 4};
    EXPECT_EQ(ReloadGraphFromImageData(bad.data(), 4, g, nullptr, 0, 0, 0), -1);
    const int other = MakeGraphOfSize(4, 3);
    // A 4 x 3 graph does not match the 5 x 3 image, so the reload is refused.
    EXPECT_EQ(ReloadGraphFromImageData(png.data(), static_cast<int>(png.size()), other, nullptr, 0, 0, 0), -1);
}

TEST_F(ModelTexture, TransfersRefuseBadGraphsAndOtherSizes)
{
    const bytes png = rgb_png(5, 3, pattern);
    IMGBUF alpha_small{};
    ASSERT_EQ(LoadImageBuffer(nullptr, png.data(), static_cast<int>(png.size()), 1, 0, 0, &image_, nullptr, nullptr),
              0);
    const bytes small = grey_png(4, 3, 1);
    ASSERT_EQ(
        LoadImageBuffer(nullptr, small.data(), static_cast<int>(small.size()), 1, 0, 0, &alpha_small, nullptr, nullptr),
        0);
    const int g = MakeGraphOfSize(5, 3);
    const int wide = MakeGraphOfSize(6, 3);
    const int gone = MakeGraphOfSize(5, 3);
    DeleteGraphHandle(gone);
    // The refusals, in order: handle -1, a deleted graph, a graph of a different width, an alpha
    // image of a different size, and a null image.
    EXPECT_EQ(TransferImagesToGraph(&image_, nullptr, -1, 0, 0, 0), -1);
    EXPECT_EQ(TransferImagesToGraph(&image_, nullptr, gone, 0, 0, 0), -1);
    EXPECT_EQ(TransferImagesToGraph(&image_, nullptr, wide, 0, 0, 0), -1);
    EXPECT_EQ(TransferImagesToGraph(&image_, &alpha_small, g, 0, 0, 0), -1);
    EXPECT_EQ(TransferImagesToGraph(nullptr, nullptr, g, 0, 0, 0), -1);
    EXPECT_EQ(TransferImagesToGraph(&image_, nullptr, g, 0, 0, 0), 0);
    // The good transfer fills the graph up to its last pixel.
    EXPECT_EQ(pixel(GetGraphRecord(g)->image, 4, 2), pattern(4, 2));
    ReleaseImageBuffer(&alpha_small);
}

TEST_F(ModelTexture, TransfersTakeTheTransparentColourAndMirrorOnBothFlags)
{
    const bytes png = rgb_png(5, 3, pattern);
    ASSERT_EQ(LoadImageBuffer(nullptr, png.data(), static_cast<int>(png.size()), 1, 0, 0, &image_, nullptr, nullptr),
              0);
    const int g = MakeGraphOfSize(5, 3);
    const MEMIMG& graph = GetGraphRecord(g)->image;
    media::gfx::settings.transparent_color = 0xABCDEF;

    // the setting on: the colour of pixel (0, 0) for the transfer, then back
    for (int from_pixel : {0, 1}) {
        media::gfx::settings.transparent_from_pixel = from_pixel;
        ASSERT_EQ(TransferImagesToGraph(&image_, nullptr, g, 0, 0, 0), 0);
        EXPECT_EQ(media::gfx::transfer_transparent_seen, from_pixel != 0 ? pattern(0, 0) : 0xABCDEFu);
        EXPECT_EQ(media::gfx::settings.transparent_color, 0xABCDEFu);
    }
    media::gfx::settings.transparent_from_pixel = 0;

    struct row {
        int mirror, again;
        bool mirrored;
    } rows[] = {{0, 0, false}, {1, 0, false}, {0, 1, false}, {1, 1, true}, {2, 1, false}};
    for (const row& r : rows) {
        ASSERT_EQ(TransferImagesToGraph(&image_, nullptr, g, 0, r.mirror, r.again), 0);
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(pixel(graph, x, 1), pattern(r.mirrored ? 4 - x : x, 1)) << r.mirror << r.again << " x " << x;
        // the image comes back as it went in
        EXPECT_EQ(argb(image_, 0, 1) & 0xFFFFFF, pattern(0, 1));
    }
}

}  // namespace
