// Graphs from image files on the software renderer: every loader's fixture
// into a graph, the alpha companion, mirroring, the transparent colour, bad
// files, source names and the reload through a counting file-access table.
#include <filesystem>
#include <fstream>
#include <string>

#include "graph_fixture.hpp"
#include "image_files.hpp"
#include "library_files.hpp"
#include "media/core/archive.hpp"
#include "media/core/archive_writer.hpp"
#include "media/core/stream.hpp"
#include "media/pixels/convert.hpp"
#include "media/graphics/graph_files.hpp"
#include "media/graphics/loaders/loader.hpp"
#include "media/graphics/settings.hpp"
#include "support/counted_files.hpp"

namespace {

using graphics_test::bmp24;

using graphics_test::bytes;
using support::opens;

// Fixture for the graph-from-file tests: it writes fixture bytes into the test directory, reads a
// graph's body image, and clears any file-access table a test selected.
class GraphFiles : public graphics_test::graph_fixture {
protected:
    // Clearing the selected file-access table before the base teardown keeps a counting table from
    // one test out of the next test and out of the fixture's own cleanup.
    void TearDown() override
    {
        SelectFileAccessOps(nullptr);
        graph_fixture::TearDown();
    }

    // Writes the bytes exactly as given in binary mode, so no newline translation touches image
    // data, and truncates any earlier file of that name so a test can replace a companion file.
    void write(const std::string& name, const bytes& data) const
    {
        std::ofstream out(dir_.at(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }

    // Returns the image of the record's body, the pixel store of the graph itself; a derived
    // graph's own view is read through the record's image field instead, as the reload test does.
    static const MEMIMG& body_image(int g) { return GetGraphRecord(g)->body->image; }
};

TEST_F(GraphFiles, EveryLoaderFixtureBecomesAGraphOfItsConvertedPixels)
{
    // For each fixture the graph's pixels are checked against an independent decode of the same
    // file, converted into the graph's own base format.
    for (const graphics_test::named_file& row : graphics_test::loader_fixtures()) {
        SCOPED_TRACE(row.name);
        write(row.name, row.file);
        const int g = LoadGraphFile(row.name, 0);
        ASSERT_GE(g, 0);
        IMGBUF loaded{};
        // This decode of the same file is the reference the graph's pixels are compared against.
        ASSERT_EQ(LoadImageBuffer(row.name, nullptr, 0, 0, 0, 0, &loaded, nullptr, nullptr), 0);
        // a graph's load decodes a colour JPEG straight to 32 bits; any other
        // load still gives its 24-bit rows
        if (std::string(row.name) == "pic.jpg") {
            EXPECT_EQ(loaded.format.pixel_bytes, 3);
        }
        // DXT fixtures come back as compressed blocks, so they are expanded here; the call must
        // also succeed for every other format, because the assertion covers each row.
        ASSERT_EQ(DecodeDxtImage(&loaded), 0);
        RecomputeUnusedBits(&loaded.format);
        const MEMIMG& image = body_image(g);
        EXPECT_EQ(image.width, loaded.width);
        EXPECT_EQ(image.height, loaded.height);
        const MEMIMG_BASE& base = *image.base;
        // The expected buffer uses the graph's pitch, not the loaded pitch, so row y of both
        // buffers starts at the same offset, y * base.pitch.
        std::vector<unsigned char> want(static_cast<std::size_t>(base.pitch) * loaded.height);
        const RECT whole{0, 0, loaded.width, loaded.height};
        // Converts the whole loaded rectangle into the graph's format, passing the graph's
        // transparent colour so the reference is treated the same way as the graph.
        ConvertPixelRect(want.data(), base.pitch, base.format, loaded.pixels, loaded.pitch, &loaded.format, nullptr, 0,
                         nullptr, 0, 0, &whole, 0, 1, base.transparent, 0, 0, 0, 0, 0);
        // Only width * pixel_bytes bytes of each row are compared, because the pitch may include
        // padding past the last pixel; a 3-pixel-wide row at 4 bytes per pixel compares 12 bytes.
        const std::size_t row_bytes = static_cast<std::size_t>(loaded.width) * base.format->pixel_bytes;
        for (int y = 0; y < loaded.height; ++y)
            EXPECT_EQ(std::memcmp(want.data() + y * base.pitch,
                                  static_cast<const unsigned char*>(image.pixels) + y * base.pitch, row_bytes),
                      0)
                << "row " << y;
        // Releasing the buffer and the graph at the end of each pass keeps every fixture's load
        // independent of the ones before it.
        ReleaseImageBuffer(&loaded);
        DeleteGraphHandle(g);
    }
    // literal pixels: the 24-bit bitmap's rows, and the DXT1 block (left column red)
    const int g = LoadGraphFile("pic24.bmp", 0);
    EXPECT_EQ(pixel(body_image(g), 0, 0), 0xFF0000u);
    EXPECT_EQ(pixel(body_image(g), 2, 0), 0x123456u);
    EXPECT_EQ(pixel(body_image(g), 1, 1), 0x0000FFu);
    const int d = LoadGraphFile("dxt1.dds", 0);
    EXPECT_EQ(pixel(body_image(d), 0, 0), 0xFF0000u);
    EXPECT_EQ(pixel(body_image(d), 3, 0), 0u);
    // The 8-bit bitmap keeps a paletted body instead of being expanded to direct colour.
    EXPECT_EQ(GetGraphRecord(LoadGraphFile("pic8.bmp", 0))->body->paletted, 1);
}

TEST_F(GraphFiles, TheAlphaCompanionGivesTheAlphaAndMirroringTurnsBoth)
{
    write("pic.bmp", bmp24({{0x102030, 0x405060}}));
    // The companion's red channel becomes the alpha: 0x80 and 0xFF turn 0x102030 and 0x405060 into
    // 0x80102030 and 0xFF405060.
    write("pic_a.bmp", bmp24({{0x800000, 0xFF0000}}));
    const int g = LoadGraphFile("pic.bmp", 0);
    ASSERT_GE(g, 0);
    const MEMIMG& image = body_image(g);
    ASSERT_EQ(image.base->alpha, 1);
    // Each body pixel is four bytes, with the alpha in the top byte of the 32-bit value.
    const auto argb = [&](int x) {
        std::uint32_t v = 0;
        std::memcpy(&v, static_cast<const unsigned char*>(image.pixels) + x * 4, 4);
        return v;
    };
    EXPECT_EQ(argb(0), 0x80102030u);
    EXPECT_EQ(argb(1), 0xFF405060u);

    // With the mirror argument set, the left pixel of the graph is the right pixel of the file,
    // alpha included, and the record keeps mirror at 1.
    const int m = LoadGraphOrMovie("pic.bmp", 1, 0);
    ASSERT_GE(m, 0);
    std::uint32_t first = 0;
    std::memcpy(&first, body_image(m).pixels, 4);
    EXPECT_EQ(first, 0xFF405060u);
    EXPECT_EQ(GetGraphRecord(m)->mirror, 1);

    // a companion of another size: no graph, nothing kept
    write("pic_a.bmp", bmp24({{0x800000}}));
    const int count = media::gfx::graphs.count();
    EXPECT_EQ(LoadGraphFile("pic.bmp", 0), -1);
    EXPECT_EQ(media::gfx::graphs.count(), count);
}

TEST_F(GraphFiles, BlackPixelsOfAPictureWithoutAlphaAreTransparent)
{
    // Each picture has black at (0,0) and (1,1) and a near-black 0x010000 at (0,1), so only an
    // exact match with black is treated as transparent.
    for (const char* name : {"black.bmp", "black.png"}) {
        SCOPED_TRACE(name);
        if (std::string(name) == "black.bmp") {
            write(name, bmp24({{0x000000, 0xFF0000}, {0x010000, 0x000000}}));
        } else {
            graphics_test::png_options o;
            o.height = 2;
            // Three bytes per pixel, row by row: black and red, then 0x010000 and black, matching
            // the bitmap above.
            o.rows = {0, 0, 0, 255, 0, 0, 1, 0, 0, 0, 0, 0};
            write(name, graphics_test::png_file(o));
        }
        const int g = LoadGraphFile(name, 0);
        ASSERT_GE(g, 0);
        fill_screen(0x808080);
        // The last argument asks for transparency, so black pixels leave the grey background
        // untouched.
        ASSERT_EQ(DrawGraphAt(0, 0, g, 1), 0);
        EXPECT_EQ(screen(0, 0), 0x808080u);
        EXPECT_EQ(screen(1, 0), 0xFF0000u);
        EXPECT_EQ(screen(0, 1), 0x010000u);
        EXPECT_EQ(screen(1, 1), 0x808080u);
        DeleteGraphHandle(g);
    }
}

TEST_F(GraphFiles, MissingAndBadFilesGiveNoGraphAndKeepNothing)
{
    // The allocation count is taken before any failed load, so the final check shows that no
    // failing path left a block behind.
    const int blocks = media::core::alloc_state.count;
    EXPECT_EQ(LoadGraphFile("nothing.bmp", 0), -1);
    // A missing file logs only the "not found" message, never the generic load-failure message.
    EXPECT_NE(read().find("グラフィックファイル nothing.bmp がありません"), std::string::npos);
    EXPECT_EQ(read().find("右記のグラフィックファイルのロードに失敗しました：nothing.bmp"), std::string::npos);

    graphics_test::png_options o;
    o.width = 8, o.height = 8;
    o.rows.assign(8 * 8 * 3, 0x77);
    bytes cut = graphics_test::png_file(o);
    // The PNG is cut to half its length, so its pixel data is incomplete.
    cut.resize(cut.size() / 2);
    write("cut.png", cut);
    write("junk.bin", bytes(100, 0xA5));
    // These settings are set before the failing loads to show that a failure leaves them as they
    // were and leaves the other flags at zero.
    media::gfx::settings.graph_color_depth = 16;
    media::gfx::settings.use_transparent_color = 1;
    for (const char* name : {"cut.png", "junk.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LoadGraphFile(name, 0), -1);
        // Each failure message ends with a space and CRLF after the file name.
        EXPECT_NE(read().find(std::string("右記のグラフィックファイルのロードに失敗しました：") + name + " \r\n"),
                  std::string::npos);
    }
    EXPECT_EQ(media::gfx::settings.graph_color_depth, 16);
    EXPECT_EQ(media::gfx::settings.use_transparent_color, 1);
    EXPECT_EQ(media::gfx::settings.graph_drawable, 0);
    EXPECT_EQ(media::gfx::settings.textures_unmanaged, 0);
    EXPECT_EQ(media::gfx::settings.movie_graph, 0);
    EXPECT_EQ(media::gfx::graphs.count(), 0);
    EXPECT_EQ(media::core::alloc_state.count, blocks);
}

// "SKIN.DXA" serves every path under "skin/", a plain file of the same path
// notwithstanding.
TEST_F(GraphFiles, AnArchiveServesThePicturesOfItsFolder)
{
    graphics_test::png_options o;
    o.width = 2, o.height = 1;
    o.rows = {10, 20, 30, 40, 50, 60};
    const bytes archived = graphics_test::png_file(o);
    using namespace archive_test;
    // The archive holds x.png in its root folder, with the PNG bytes above.
    write("SKIN.DXA", [&] {
        const std::string stored =
            keyed(plain_archive(folder("", {file("x.png", std::string(archived.begin(), archived.end()), true)})));
        return bytes(stored.begin(), stored.end());
    }());
    // A plain white bitmap sits at the same path, so the archived pixels 0x0A141E and 0x28323C
    // show that the archive took precedence.
    dir_.folder("skin");
    write("skin/x.png", bmp24({{0xFFFFFF, 0xFFFFFF}}));
    const int g = LoadGraphFile("skin/x.png", 0);
    ASSERT_GE(g, 0);
    fill_screen(0x808080);
    ASSERT_EQ(DrawGraphAt(0, 0, g, 0), 0);
    EXPECT_EQ(screen(0, 0), 0x0A141Eu);
    EXPECT_EQ(screen(1, 0), 0x28323Cu);
    DeleteGraphHandle(g);
    // Closes the archive only after the graph that used it is deleted.
    CloseUnusedArchives();
}

TEST_F(GraphFiles, SourceNamesAreAbsoluteSharedAndFreedWithTheLastGraph)
{
    write("pic.bmp", bmp24({{1, 2, 3, 4}}));
    // The count is taken after the file is written and before the load, so it covers the source
    // name as well as the graph.
    const int blocks = media::core::alloc_state.count;
    const int g = LoadGraphFile("pic.bmp", 0);
    ASSERT_GE(g, 0);
    char full[260];
    // The stored source name equals the absolute path this resolves, not the relative name passed
    // to the load.
    ASSERT_EQ(ResolveFullPath("pic.bmp", full, nullptr), 0);
    GRAPHSOURCENAME* name = GetGraphRecord(g)->source;
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->path, full);
    // A graph derived from g shares g's name record instead of copying it, so the count is 2 and
    // source_x keeps the derived graph's offset of 2.
    const int d = DeriveGraph(2, 0, 2, 1, g);
    EXPECT_EQ(GetGraphRecord(d)->source, name);
    EXPECT_EQ(name->ref_count, 2);
    EXPECT_EQ(GetGraphRecord(d)->source_x, 2);
    // Deleting the original graph only drops the count, because the derived graph still holds the
    // name.
    DeleteGraphHandle(g);
    EXPECT_EQ(name->ref_count, 1);

    const int other = MakeGraphOfSize(2, 2);
    // Passing another graph's handle makes other share that graph's name; an unknown handle fails,
    // and -1 clears the name.
    EXPECT_EQ(SetGraphSourceName(other, nullptr, d), 0);
    EXPECT_EQ(GetGraphRecord(other)->source, name);
    EXPECT_EQ(SetGraphSourceName(other, nullptr, 0x7FFFFFFF), -1);
    EXPECT_EQ(SetGraphSourceName(other, nullptr, -1), 0);
    EXPECT_EQ(GetGraphRecord(other)->source, nullptr);
    EXPECT_EQ(SetGraphSourceName(-1, "pic.bmp", -1), -1);

    // When the name allocation fails, the error is logged and the graph keeps no name.
    media::core::fail_next_heap_requests(1);
    EXPECT_EQ(SetGraphSourceName(other, "else.bmp", -1), -1);
    EXPECT_NE(read().find("転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました"),
              std::string::npos);
    EXPECT_EQ(GetGraphRecord(other)->source, nullptr);

    DeleteGraphHandle(d);
    DeleteGraphHandle(other);
    // Once the last graphs holding the shared name are gone, the count returns to its starting
    // value, so the name was freed with them.
    EXPECT_EQ(media::core::alloc_state.count, blocks);
}

TEST_F(GraphFiles, ReloadReadsEachFileOnceAndSkipsVanishedOnes)
{
    write("pic.bmp", bmp24({{0x111111, 0x222222, 0x333333, 0x444444}}));
    write("two.bmp", bmp24({{0x555555}}));
    const int g = LoadGraphFile("pic.bmp", 0);
    const int d = DeriveGraph(2, 0, 2, 1, g);
    const int t = LoadGraphFile("two.bmp", 0);
    const int plain = MakeGraphOfSize(1, 1);
    // Every graph is blackened first, so only a reload can bring back the file colours; plain is
    // filled blue to show that a graph without a file is left alone.
    FillMemImgRect(const_cast<MEMIMG*>(&body_image(g)), nullptr, 0xFF000000u);
    FillMemImgRect(const_cast<MEMIMG*>(&body_image(t)), nullptr, 0xFF000000u);
    FillMemImgRect(const_cast<MEMIMG*>(&body_image(plain)), nullptr, 0xFF0000FFu);

    // Wraps the plain file operations and counts opens per name while this object lives.
    const support::counted_files counting(media::core::plain_file_ops);
    ReloadGraphsFromFiles();
    EXPECT_NE(read().find("グラフィックを復帰します\r\n"), std::string::npos);
    // g and d share one source, yet pic.bmp is opened once, and d's first pixel is pixel 2 of the
    // file, 0x333333.
    EXPECT_EQ(opens()["pic.bmp"], 1);
    EXPECT_EQ(opens()["two.bmp"], 1);
    EXPECT_EQ(pixel(body_image(g), 0, 0), 0x111111u);
    EXPECT_EQ(pixel(body_image(g), 3, 0), 0x444444u);
    EXPECT_EQ(pixel(GetGraphRecord(d)->image, 0, 0), 0x333333u);
    EXPECT_EQ(pixel(body_image(t), 0, 0), 0x555555u);
    EXPECT_EQ(pixel(body_image(plain), 0, 0), 0x0000FFu);
    // the records were kept, not made again
    EXPECT_EQ(GetGraphRecord(g)->source, GetGraphRecord(d)->source);
    EXPECT_EQ(GetGraphRecord(g)->source->ref_count, 2);

    // With pic.bmp gone, its graph stays black while two.bmp is still reloaded, so one missing
    // file does not stop the others.
    std::filesystem::remove(dir_.at("pic.bmp"));
    FillMemImgRect(const_cast<MEMIMG*>(&body_image(g)), nullptr, 0xFF000000u);
    FillMemImgRect(const_cast<MEMIMG*>(&body_image(t)), nullptr, 0xFF000000u);
    ReloadGraphsFromFiles();
    EXPECT_EQ(pixel(body_image(g), 0, 0), 0u);
    EXPECT_EQ(pixel(body_image(t), 0, 0), 0x555555u);
}

TEST_F(GraphFiles, RectTransfersCutToTheGraphAndFindThePaletteTransparentEntry)
{
    IMGBUF image{};
    ASSERT_EQ(CreateXRGB8ImageBuffer(4, 2, &image), 0);
    // Row 0 gets red 0, 10, 20, 30 across its four pixels.
    for (int x = 0; x < 4; ++x) SetImagePixel(&image, x, 0, 10 * x, 0, 0, 255);
    const int g = MakeGraphOfSize(3, 2);
    FillMemImgRect(const_cast<MEMIMG*>(&body_image(g)), nullptr, 0xFF0000FFu);
    // A zero-width rectangle succeeds and changes nothing.
    const RECT empty{0, 0, 0, 2};
    EXPECT_EQ(TransferImageToGraphRect(g, &empty, 0, 0, &image, nullptr, 0, 1, 0), 0);
    EXPECT_EQ(pixel(body_image(g), 0, 0), 0x0000FFu);
    const RECT whole{0, 0, 4, 1};
    // At x=1 the 4-pixel rectangle is cut at the 3-pixel graph's edge: pixel 1 gets red 0, pixel 2
    // gets red 10, and pixel 0 stays blue.
    EXPECT_EQ(TransferImageToGraphRect(g, &whole, 1, 0, &image, nullptr, 0, 1, 0), 0);
    EXPECT_EQ(pixel(body_image(g), 0, 0), 0x0000FFu);
    EXPECT_EQ(pixel(body_image(g), 1, 0), 0x000000u);
    EXPECT_EQ(pixel(body_image(g), 2, 0), 0x0A0000u);
    // A start at x=3 lies outside the 3-pixel-wide graph, so the call fails, as it does for an
    // unknown handle.
    EXPECT_EQ(TransferImageToGraphRect(g, &whole, 3, 0, &image, nullptr, 0, 1, 0), -1);
    EXPECT_EQ(TransferImageToGraphRect(0x7FFFFFFF, &whole, 0, 0, &image, nullptr, 0, 1, 0), -1);
    ReleaseImageBuffer(&image);

    // paletted bodies: the entry of the transparent colour (black), or none
    struct row {
        std::vector<png_color> palette;
        std::uint32_t transparent;
    };
    // With black at index 1 the transparent entry is 1; without black in the palette it is 0xFFFF.
    const row rows[] = {{{{10, 20, 30}, {0, 0, 0}}, 1}, {{{10, 20, 30}, {40, 50, 60}}, 0xFFFF}};
    for (int depth : {32, 16})
        for (const row& r : rows) {
            // Encodes the depth and the expected entry in one trace number, for example 3200001
            // for depth 32 with entry 1.
            SCOPED_TRACE(depth * 100000 + static_cast<int>(r.transparent));
            graphics_test::png_options o;
            o.color_type = PNG_COLOR_TYPE_PALETTE;
            o.palette = r.palette;
            o.rows = {0, 1};
            write("indexed.png", graphics_test::png_file(o));
            IMGBUF loaded{};
            ASSERT_EQ(LoadImageBuffer("indexed.png", nullptr, 0, 0, 0, 0, &loaded, nullptr, nullptr), 0);
            // the 256 entries past the file's own are no black
            for (int i = 2; i < 256; ++i) loaded.format.palette[i] = {8, 8, 8, 0};
            // Resetting the depth to 0 right after the graph is made keeps it from affecting the
            // other rows.
            SetGraphColorDepth(depth);
            const int p = MakeGraphFromImage(&loaded, nullptr, 0, 0, 0);
            SetGraphColorDepth(0);
            ASSERT_GE(p, 0);
            EXPECT_EQ(body_image(p).base->transparent, r.transparent);
            // index 0 is drawn either way
            fill_screen(0x808080);
            ASSERT_EQ(DrawGraphAt(0, 0, p, 1), 0);
            if (depth == 32) {
                EXPECT_EQ(screen(0, 0), 0x0A141Eu);
                // Index 1 is hidden only when it is the transparent entry; otherwise it draws as
                // 0x28323C.
                EXPECT_EQ(screen(1, 0), r.transparent == 1 ? 0x808080u : 0x28323Cu);
            }
            ReleaseImageBuffer(&loaded);
            DeleteGraphHandle(p);
        }
}

TEST_F(GraphFiles, TopLeftPixelAndBleedSettingsWhenSwitchedOn)
{
    IMGBUF image{};
    ASSERT_EQ(CreateXRGB8ImageBuffer(3, 1, &image), 0);
    SetImagePixel(&image, 0, 0, 10, 20, 30, 255);
    SetImagePixel(&image, 1, 0, 200, 0, 0, 255);
    SetImagePixel(&image, 2, 0, 10, 20, 31, 255);

    // The top-left pixel, 0x0A141E, becomes the body's transparent colour, while the global
    // transparent_color setting stays 0.
    media::gfx::settings.transparent_from_pixel = 1;
    const int g = MakeGraphFromImage(&image, nullptr, 0, 0, 0);
    media::gfx::settings.transparent_from_pixel = 0;
    ASSERT_GE(g, 0);
    EXPECT_EQ(GetGraphRecord(g)->body->transparent, 0x0A141Eu);
    EXPECT_EQ(media::gfx::settings.transparent_color, 0u);
    fill_screen(0x808080);
    DrawGraphAt(0, 0, g, 1);
    EXPECT_EQ(screen(0, 0), 0x808080u);
    EXPECT_EQ(screen(1, 0), 0xC80000u);
    // Pixel 2 differs from the transparent colour by one in blue, so it is still drawn.
    EXPECT_EQ(screen(2, 0), 0x0A141Fu);

    // bleed: transparent pixels take their neighbour's colour with alpha 0
    media::gfx::settings.transparent_color = 0x0A141E;
    media::gfx::settings.bleed_transparent = 1;
    const int b = MakeGraphFromImage(&image, nullptr, 0, 0, 0);
    media::gfx::settings.bleed_transparent = 0;
    media::gfx::settings.transparent_color = 0;
    ASSERT_GE(b, 0);
    const MEMIMG& bled = body_image(b);
    ASSERT_EQ(bled.base->alpha, 1);
    std::uint32_t px[3];
    std::memcpy(px, bled.pixels, 12);
    EXPECT_EQ(px[0], 0x00C80000u);
    EXPECT_EQ(px[1], 0xFFC80000u);
    EXPECT_EQ(px[2], 0xFF0A141Fu);

    // mirror now: the pixels go in mirrored, the image comes back unchanged
    const int m = MakeGraphFromImage(&image, nullptr, 0, 1, 1);
    EXPECT_EQ(pixel(body_image(m), 0, 0), 0x0A141Fu);
    EXPECT_EQ(pixel(body_image(m), 2, 0), 0x0A141Eu);
    EXPECT_EQ(pixel(body_image(m), 1, 0), 0xC80000u);
    int r = 0;
    // Reads the source image after the mirrored build to check that its pixel 1 still has red 200.
    GetImagePixel(&image, 1, 0, &r, nullptr, nullptr, nullptr);
    EXPECT_EQ(r, 200);
    ReleaseImageBuffer(&image);
}

}  // namespace
