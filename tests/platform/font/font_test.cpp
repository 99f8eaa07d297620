// Faces over the installed IPA fonts through fontconfig and FreeType, the
// bitmap formats, synthesised bold, fallback, closing, and the fake face.
#include "platform/font/font.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace {

using platform::font::glyph_format;
using platform::font::glyph_metrics;

// A face name written wholly in escaped non-ASCII characters. ApplicationFacesHaveJapaneseGlyphs
// asks for it beside two ASCII names and the empty name.
const std::wstring ms_gothic = L"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF";

// Each test starts from a fresh font layer. The tests leave the faces they make open, and TearDown
// closes the layer, so the next test reopens it.
class PlatformFont : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The fake goes first: a test whose ASSERT stops it between install_fake and its own
        // remove_fake still leaves no fake behind for the next test.
        platform::font::remove_fake();
        platform::font::close();
    }

    // Builds a request from a face name, a height in pixels, a weight and an italic flag. The
    // tests treat weight 400 as normal and 900 as heavy. Callers check the result for null with
    // ASSERT.
    static platform::font::face* make(const std::wstring& name, int height = 16, int weight = 400, bool italic = false)
    {
        platform::font::request r;
        r.face = name;
        r.height = height;
        r.weight = weight;
        r.italic = italic;
        r.fixed_pitch = true;  // as the application's fonts ask
        return platform::font::create(r);
    }
};

// One glyph as fetch returns it. When the size query fails, size stays -1, the metrics stay zeroed
// and bytes stays empty.
struct fetched {
    int size = -1;
    glyph_metrics m{};
    std::vector<unsigned char> bytes;
};

// A size query, then the fetch into a buffer of exactly that size.
fetched fetch(platform::font::face* f, wchar_t code, glyph_format format)
{
    fetched out;
    glyph_metrics query{};
    // A null buffer of length zero asks only for the byte count and fills the metrics. A result of
    // 0 means a glyph without pixels, such as a space; a negative result means failure.
    const int size = f->glyph(code, format, query, nullptr, 0);
    if (size < 0) return out;
    // The buffer starts as 0xAA, so any byte the fetch leaves unwritten is nonzero. It would then
    // count as ink in pixels_set and break the byte comparisons of
    // FacesOverOneFileKeepTheirOwnHeight.
    out.bytes.assign(static_cast<std::size_t>(size), 0xAA);
    out.size = f->glyph(code, format, out.m, out.bytes.data(), out.bytes.size());
    EXPECT_EQ(out.size, size) << "size query and fetch differ for U+" << std::hex << int(code);
    // The query's metrics must match the fetch's bit for bit, so a caller can size its buffer from
    // the query alone.
    EXPECT_EQ(std::memcmp(&query, &out.m, sizeof query), 0);
    return out;
}

// Counts inked pixels inside width × height and skips the row padding past the width. The stride
// is taken as total bytes over height; BitmapLayoutInBothFormats checks that this division is
// exact.
int pixels_set(const fetched& g, glyph_format format)
{
    // Empty glyphs such as spaces have height 0, and returning here avoids dividing by it.
    if (g.m.height == 0) return 0;
    const std::size_t stride = g.bytes.size() / static_cast<std::size_t>(g.m.height);
    int n = 0;
    for (int y = 0; y < g.m.height; ++y)
        for (int x = 0; x < g.m.width; ++x) {
            const unsigned char* row = g.bytes.data() + y * stride;
            // Mono rows hold eight pixels a byte, leftmost in the high bit, so x = 10 reads byte
            // 1, bit 7 - 2 = 5. Grey rows hold one level a pixel, and any nonzero level counts.
            n += format == glyph_format::mono ? (row[x >> 3] >> (7 - (x & 7)) & 1) : row[x] > 0;
        }
    return n;
}

// Every name must give a face that inks U+3042 and U+FF71 in both formats. This includes a second
// capitalisation of the same name and the empty name.
TEST_F(PlatformFont, ApplicationFacesHaveJapaneseGlyphs)
{
    for (const std::wstring& name : {std::wstring(L"meiryo"), std::wstring(L"MeiRyo"), ms_gothic, std::wstring()}) {
        platform::font::face* f = make(name);
        ASSERT_NE(f, nullptr) << platform::error();
        for (wchar_t code : {L'\u3042', L'\uFF71'})
            for (glyph_format format : {glyph_format::mono, glyph_format::grey}) {
                const fetched g = fetch(f, code, format);
                EXPECT_GT(g.size, 0);
                EXPECT_GT(g.m.width, 0);
                EXPECT_GT(pixels_set(g, format), 0);
            }
    }
}

// The requested height becomes the cell height exactly, and the ascent lies between half the
// height and all of it.
TEST_F(PlatformFont, HeightIsTheRequestedSize)
{
    for (const std::wstring& name : {std::wstring(L"meiryo"), std::wstring()})
        for (int size : {12, 16, 20, 32}) {
            platform::font::face* f = make(name, size);
            ASSERT_NE(f, nullptr);
            const platform::font::text_metrics m = f->metrics();
            EXPECT_EQ(m.height, size);
            EXPECT_GE(m.ascent, size / 2);
            EXPECT_LE(m.ascent, size);
            EXPECT_GE(m.max_char_width, size / 2);
            // every glyph fits the maximum width and the cell height
            for (wchar_t code : {L'W', L'\u3042', L'\u8868'}) {
                const fetched g = fetch(f, code, glyph_format::grey);
                EXPECT_LE(g.m.advance, m.max_char_width);
                // origin_y grows upward (see the mapping in BitmapLayoutInBothFormats), and a
                // glyph's top may pass the ascent by at most one pixel.
                EXPECT_LE(g.m.origin_y, m.ascent + 1);
            }
        }
}

// At one height the named face is proportional and the empty name is monospaced, so only the first
// draws 'i' narrower than 'W'.
TEST_F(PlatformFont, ProportionalAndMonospacedFaces)
{
    platform::font::face* proportional = make(L"meiryo", 20);
    platform::font::face* fixed = make(L"", 20);
    ASSERT_TRUE(proportional && fixed);
    EXPECT_LT(fetch(proportional, L'i', glyph_format::mono).m.advance,
              fetch(proportional, L'W', glyph_format::mono).m.advance);
    // Worked example for the next check: if 'W' advances 10 in the monospaced face, U+3042 must
    // advance 19 to 21.
    EXPECT_EQ(fetch(fixed, L'i', glyph_format::mono).m.advance, fetch(fixed, L'W', glyph_format::mono).m.advance);
    // half-width Latin, full-width kana
    EXPECT_NEAR(fetch(fixed, L'\u3042', glyph_format::mono).m.advance,
                2 * fetch(fixed, L'W', glyph_format::mono).m.advance, 1);
}

// Covers a capital letter, a descender, punctuation, a tall bar, kana, a kanji and a circled
// digit.
TEST_F(PlatformFont, BitmapLayoutInBothFormats)
{
    platform::font::face* f = make(L"meiryo", 20);
    ASSERT_NE(f, nullptr);
    for (wchar_t code : {L'A', L'g', L'.', L'|', L'\u3042', L'\u8868', L'\uFF71', L'\u2460'}) {
        const fetched mono = fetch(f, code, glyph_format::mono);
        ASSERT_GT(mono.size, 0) << int(code);
        // Rows are padded to a multiple of four bytes. A mono glyph 13 pixels wide needs two bytes
        // a row and gets four.
        const std::size_t stride = mono.bytes.size() / mono.m.height;
        EXPECT_EQ(stride * mono.m.height, mono.bytes.size());
        EXPECT_EQ(stride % 4, 0u);
        EXPECT_GE(stride, (mono.m.width + 7u) / 8);
        // padding bits past the width stay clear
        for (int y = 0; y < mono.m.height; ++y)
            for (std::size_t x = mono.m.width; x < stride * 8; ++x)
                EXPECT_EQ(mono.bytes[y * stride + x / 8] >> (7 - x % 8) & 1, 0);

        const fetched grey = fetch(f, code, glyph_format::grey);
        ASSERT_GT(grey.size, 0);
        const std::size_t gstride = grey.bytes.size() / grey.m.height;
        EXPECT_EQ(gstride * grey.m.height, grey.bytes.size());
        EXPECT_EQ(gstride % 4, 0u);
        EXPECT_GE(gstride, std::size_t(grey.m.width));
        // Grey levels run from 0 to 16, so a fully covered pixel is 16.
        for (unsigned char level : grey.bytes) EXPECT_LE(level, 16);
        // one outline, so every pixel of the one-bit shape is covered in the grey one
        EXPECT_EQ(grey.m.advance, mono.m.advance);
        for (int y = 0; y < mono.m.height; ++y)
            for (int x = 0; x < mono.m.width; ++x) {
                if (!(mono.bytes[y * stride + x / 8] >> (7 - x % 8) & 1)) continue;
                // Both bitmaps are placed by their origins, with origin_x growing rightward and
                // origin_y upward. For example, with mono origin_y 15 and grey origin_y 16, mono
                // row 0 lands on grey row 1.
                const int gx = mono.m.origin_x + x - grey.m.origin_x, gy = grey.m.origin_y - mono.m.origin_y + y;
                // ASSERT ends the test at the first mapped pixel outside the grey box, before the
                // index below could pass the buffer's end.
                ASSERT_TRUE(gx >= 0 && gx < grey.m.width && gy >= 0 && gy < grey.m.height) << int(code);
                EXPECT_GT(grey.bytes[gy * gstride + gx], 0) << int(code) << " at " << x << "," << y;
            }
    }
}

// The fetch gets a window with eight guard bytes of 0x5A on each side.
TEST_F(PlatformFont, SmallBufferFailsAndWritesNothing)
{
    platform::font::face* f = make(L"", 20);
    ASSERT_NE(f, nullptr);
    for (glyph_format format : {glyph_format::mono, glyph_format::grey}) {
        glyph_metrics m{};
        const int size = f->glyph(L'\u3042', format, m, nullptr, 0);
        ASSERT_GT(size, 8);
        std::vector<unsigned char> buffer(size + 16, 0x5A);
        // Clearing the error first lets the next check show that the failed call set its own
        // message.
        platform::set_error("");
        // The buffer is one byte short, so the call returns -1. The loop below shows every byte,
        // guards included, is still 0x5A.
        EXPECT_EQ(f->glyph(L'\u3042', format, m, buffer.data() + 8, size - 1), -1);
        EXPECT_STRNE(platform::error(), "");
        for (unsigned char b : buffer) EXPECT_EQ(b, 0x5A);
        // the exact size writes inside its bounds only
        EXPECT_EQ(f->glyph(L'\u3042', format, m, buffer.data() + 8, size), size);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(buffer[i], 0x5A);
            EXPECT_EQ(buffer[8 + size + i], 0x5A);
        }
    }
}

// Spaces give size 0, zero width and height and a positive advance in both faces and both formats.
// fetch still makes its second call, with an empty buffer.
TEST_F(PlatformFont, SpacesAdvanceWithoutPixels)
{
    for (const std::wstring& name : {std::wstring(L"meiryo"), std::wstring()}) {
        platform::font::face* f = make(name, 16);
        ASSERT_NE(f, nullptr);
        for (wchar_t code : {L' ', L'\u3000'})
            for (glyph_format format : {glyph_format::mono, glyph_format::grey}) {
                const fetched g = fetch(f, code, format);
                EXPECT_EQ(g.size, 0);
                EXPECT_GT(g.m.advance, 0);
                EXPECT_EQ(g.m.width, 0);
                EXPECT_EQ(g.m.height, 0);
            }
    }
}

// At the same height, weight 900 adds exactly one pixel to the maximum width, to each advance and
// to each inked glyph's width, and inks more pixels. A space gains only the advance.
TEST_F(PlatformFont, HeavyWeightIsEmboldenedByOnePixel)
{
    platform::font::face* normal = make(L"", 20, 400);
    platform::font::face* heavy = make(L"", 20, 900);
    ASSERT_TRUE(normal && heavy);
    EXPECT_EQ(heavy->metrics().max_char_width, normal->metrics().max_char_width + 1);
    for (wchar_t code : {L'l', L'\u3042', L' '})
        for (glyph_format format : {glyph_format::mono, glyph_format::grey}) {
            const fetched a = fetch(normal, code, format), b = fetch(heavy, code, format);
            EXPECT_EQ(b.m.advance, a.m.advance + 1);
            if (code == L' ') continue;
            EXPECT_EQ(b.m.width, a.m.width + 1);
            EXPECT_GT(pixels_set(b, format), pixels_set(a, format));
        }
}

TEST_F(PlatformFont, ItalicWithoutItalicFaceIsSheared)
{
    platform::font::face* upright = make(L"", 20);
    platform::font::face* italic = make(L"", 20, 400, true);
    ASSERT_TRUE(upright && italic);
    // A tall vertical bar shows a slant as added width, while the advance must stay that of the
    // upright face.
    const fetched a = fetch(upright, L'|', glyph_format::grey), b = fetch(italic, L'|', glyph_format::grey);
    EXPECT_GE(b.m.width, a.m.width + 3);  // a 20-pixel bar leans by about 4
    EXPECT_EQ(b.m.advance, a.m.advance);
}

TEST_F(PlatformFont, UnknownNamesAndMissingCharacters)
{
    // An unknown name, even one holding a non-ASCII character, still gives a face that draws kana.
    // Below, f is also asked for a private-use code point, the last code point of plane 16, one
    // past the Unicode range, -1 and zero; none may fail, though size may be 0.
    platform::font::face* f = make(L"no such face \u8868");
    ASSERT_NE(f, nullptr) << platform::error();
    EXPECT_GT(fetch(f, L'\u3042', glyph_format::mono).size, 0);
    // a Latin face gets the Japanese characters it lacks from the fallback
    platform::font::face* latin = make(L"DejaVu Sans");
    ASSERT_NE(latin, nullptr);
    EXPECT_GT(pixels_set(fetch(latin, L'\u3042', glyph_format::grey), glyph_format::grey), 0);
    // characters no font has, and values that are no characters, give the missing glyph
    for (wchar_t code : {wchar_t(0xE000), wchar_t(0x10FFFD), wchar_t(0x110000), wchar_t(-1), wchar_t(0)})
        for (glyph_format format : {glyph_format::mono, glyph_format::grey}) EXPECT_GE(fetch(f, code, format).size, 0);
    // A request giving only a name and the hangul charset, with every other field at its default,
    // still yields a face.
    platform::font::request hangul;
    hangul.face = L"meiryo";
    hangul.charset = platform::font::hangul_charset;
    EXPECT_NE(platform::font::create(hangul), nullptr);
    // out-of-range heights are clamped, never refused
    EXPECT_NE(make(L"", 0), nullptr);
    EXPECT_NE(make(L"", -20), nullptr);
}

// release(nullptr) is accepted, and releasing one face leaves another drawing. close may be called
// twice, and create after close reopens the layer.
TEST_F(PlatformFont, ReleaseAndCloseFreeFacesAndTheLayerReopens)
{
    platform::font::face* a = make(L"meiryo");
    platform::font::face* b = make(L"");
    ASSERT_TRUE(a && b);
    platform::font::release(a);
    platform::font::release(nullptr);
    EXPECT_GT(fetch(b, L'\u3042', glyph_format::mono).size, 0);
    platform::font::close();
    platform::font::close();
    platform::font::face* again = make(L"meiryo");
    ASSERT_NE(again, nullptr);
    EXPECT_GT(fetch(again, L'\u3042', glyph_format::mono).size, 0);
}

// Faces over one font file share it but keep their own height: glyphs
// fetched in turn from faces of several heights (a Latin face's Japanese
// ones from a fallback file the others use as their main one), and from a
// face made again after its twin's release, are those of faces made alone.
TEST_F(PlatformFont, FacesOverOneFileKeepTheirOwnHeight)
{
    struct face_case {
        std::wstring name;
        int height;
    };
    // Cases 0, 1 and 3 share the monospaced file at three heights. Cases 2 and 4 share the Latin
    // file and take kana from the fallback that the others use as their main file.
    const face_case cases[] = {{L"", 12}, {L"", 32}, {L"DejaVu Sans", 20}, {L"", 20}, {L"DejaVu Sans", 14}};
    const wchar_t codes[] = {L'W', L'\u3042', L'\u8868'};
    auto same = [](const fetched& a, const fetched& b) {
        return a.size == b.size && std::memcmp(&a.m, &b.m, sizeof a.m) == 0 && a.bytes == b.bytes;
    };
    // Reference glyphs: each face is made alone and the layer is closed after it, so no other face
    // shares its file.
    std::vector<std::vector<fetched>> alone;
    for (const face_case& c : cases) {
        platform::font::face* f = make(c.name, c.height);
        ASSERT_NE(f, nullptr) << platform::error();
        alone.emplace_back();
        for (wchar_t code : codes) alone.back().push_back(fetch(f, code, glyph_format::grey));
        platform::font::close();
    }
    std::vector<platform::font::face*> faces;
    for (const face_case& c : cases) faces.push_back(make(c.name, c.height));
    // Codes run in the outer loop and faces in the inner one, so consecutive fetches alternate
    // between faces over one file. A size left set by the previous face would change the bitmap.
    for (std::size_t k = 0; k < std::size(codes); ++k)
        for (std::size_t i = 0; i < faces.size(); ++i)
            EXPECT_TRUE(same(fetch(faces[i], codes[k], glyph_format::grey), alone[i][k])) << i << " " << k;
    // Faces 0 and 2 are released and made again while their twins 1, 3 and 4 stay open.
    for (std::size_t i : {std::size_t(0), std::size_t(2)}) {
        platform::font::release(faces[i]);
        faces[i] = make(cases[i].name, cases[i].height);
        for (std::size_t k = 0; k < std::size(codes); ++k)
            EXPECT_TRUE(same(fetch(faces[i], codes[k], glyph_format::grey), alone[i][k])) << i << " " << k;
    }
}

// While the fake is installed, create records each request and returns a face with the settings'
// metrics, whatever height and weight were asked.
TEST_F(PlatformFont, FakeFaceHasFixedMetricsAndRecordsCalls)
{
    platform::font::fake_settings s;
    s.height = 12;
    s.ascent = 10;
    s.single_advance = 6;
    s.double_advance = 12;
    platform::font::fake_glyph dot;
    dot.width = 2;
    dot.height = 1;
    dot.origin_x = 1;
    dot.origin_y = 3;
    // Levels are given per pixel in row order: 16 and 4 for the two pixels of the one row.
    dot.levels = {16, 4};
    s.glyphs.push_back({L'.', dot});
    platform::font::install_fake(s);

    // The request asks for height 40 and weight 900. The metrics below still come from the
    // settings: 12, 10, and the double advance 12 as the maximum width.
    platform::font::face* f = make(L"meiryo", 40, 900);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(platform::font::fake_requests().size(), 1u);
    EXPECT_EQ(platform::font::fake_requests()[0].height, 40);
    EXPECT_EQ(platform::font::fake_requests()[0].weight, 900);
    EXPECT_EQ(f->metrics().height, 12);
    EXPECT_EQ(f->metrics().ascent, 10);
    EXPECT_EQ(f->metrics().max_char_width, 12);

    // 'A' has no fake glyph of its own and gets a box 5 wide and 10 high whose top is at the
    // ascent. Grey rows are 8 bytes, the width 5 rounded up to a multiple of 4.
    const fetched a = fetch(f, L'A', glyph_format::grey);
    EXPECT_EQ(a.m.advance, 6);
    EXPECT_EQ(a.m.width, 5);
    EXPECT_EQ(a.m.height, 10);
    EXPECT_EQ(a.m.origin_y, 10);
    EXPECT_EQ(a.bytes[0], 16);                                        // edge
    EXPECT_EQ(a.bytes[8 + 1], 8);                                     // inside, second row (stride 8)
    EXPECT_EQ(fetch(f, L'\uFF71', glyph_format::mono).m.advance, 6);  // one CP932 byte
    EXPECT_EQ(fetch(f, L'\u3042', glyph_format::mono).m.advance, 12);
    // Both nonzero levels of the dot become set bits, the two high bits of the row, 0xC0. The one
    // row is padded to 4 bytes, giving size 4.
    const fetched d = fetch(f, L'.', glyph_format::mono);
    EXPECT_EQ(d.size, 4);
    EXPECT_EQ(d.bytes[0], 0xC0);
    EXPECT_EQ(d.m.origin_x, 1);
    EXPECT_EQ(fetch(f, L'\u3000', glyph_format::grey).size, 0);
    // Five fetches (A, U+FF71, U+3042, the dot and U+3000) make two glyph calls each, ten in all.
    // The zero-size U+3000 still gets its second call.
    EXPECT_EQ(platform::font::fake_code_points().size(), 10u);  // a query and a fetch each

    // With the failure switch on, the next glyph call returns -1 and sets a fixed error text.
    platform::font::fail_fake_glyphs(true);
    glyph_metrics m{};
    EXPECT_EQ(f->glyph(L'A', glyph_format::mono, m, nullptr, 0), -1);
    EXPECT_STREQ(platform::error(), "fake glyph failure");

    // After remove_fake, create goes back to real fonts, shown by the height of 20 it reports.
    platform::font::remove_fake();
    platform::font::face* real = make(L"", 20);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(real->metrics().height, 20);
}

}  // namespace
