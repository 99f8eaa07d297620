// The row loops of each vector width (SSE2 and, where the processor has it,
// AVX2) against the generic path: the box fill of every mode, the alpha
// source with the transparency flag, the copy and mode 1 with and without
// it, and the scaled copy of both pixel sizes, over widths 1 to 67, unaligned starts, clipped starts, alpha
// patterns of runs and single pixels, and plain and mirrored scales.
#include "draw_fixture.hpp"

#include "media/softrender/blit_same.hpp"
#include "media/softrender/blit_scaled.hpp"
#include "media/softrender/box.hpp"
#include "media/softrender/vector_rows.hpp"

#include <cstdlib>
#include <utility>

namespace {

using namespace softrender_test;

// Fixture for comparing the vector row loops against the generic path; it adds only the list of
// vector sets to run, on top of the drawing fixture.
class VectorRows : public Draw {
protected:
    // the sets this processor runs
    static std::vector<int> sets()
    {
        // SSE2 is always tested; AVX2 is added only when the processor reports it, so each
        // comparison below runs once or twice per case.
        std::vector<int> out{media::soft::vectors_sse2};
        if (media::soft::avx2_present()) out.push_back(media::soft::vectors_avx2);
        return out;
    }
};

TEST_F(VectorRows, ForcingASet)
{
    // Forcing a set must be accepted and then reported back as the set in use.
    EXPECT_TRUE(media::soft::force_vector_set(media::soft::vectors_sse2));
    EXPECT_EQ(media::soft::vector_set_in_use(), media::soft::vectors_sse2);
    // Forcing AVX2 succeeds exactly when the processor has it.
    EXPECT_EQ(media::soft::force_vector_set(media::soft::vectors_avx2), media::soft::avx2_present());
    // A value that names no set is refused.
    EXPECT_FALSE(media::soft::force_vector_set(7));
    EXPECT_TRUE(media::soft::force_vector_set(media::soft::vectors_by_processor));
    // After the reset the choice returns to the default: AVX2 is picked only when the processor
    // has it and the environment variable shown here is unset.
    media::soft::reset_state();
    EXPECT_EQ(media::soft::vector_set_in_use() == media::soft::vectors_avx2,
              media::soft::avx2_present() && std::getenv("ZENTIL_SOFTRENDER_VECTORS") == nullptr);
}

// For each set, each box mode and widths 1 to 67, the box is drawn twice from the same starting
// pixels, once by the generic loops and once by the vector loops, and the two images must match
// byte for byte.
TEST_F(VectorRows, BoxesMatchTheGenericPath)
{
    std::mt19937 random(8601);
    for (int set : sets())
        for (int mode : {0, 1, 2, 3, 4, 10, 11})
            for (int width = 1; width <= 67; ++width) {
                // The set is forced again before every case, so each comparison runs under the set
                // named in its failure message.
                ASSERT_TRUE(media::soft::force_vector_set(set));
                // three spare columns: starts 0 to 3 pixels in, pitches off 16 bytes
                image img(width + 3, 3, 1);
                img.fill_random(random);
                const auto before = img.snapshot();
                // The left edge is 0 to 3, and the box stays inside the image because the image is
                // 3 columns wider than the box.
                const int left = static_cast<int>(random() % 4);
                const RECT r{left, 0, left + width, 3};
                // Mode 2 gets 255 on odd widths and 1 to 254 otherwise. For example, width 5 gets
                // 255 and width 4 gets a random value.
                blend(mode, mode == 2 && width % 2 ? 255 : 1 + static_cast<int>(random() % 254));
                // White is used unless the width is a multiple of 3; widths 3, 6, 9 and so on get
                // a random colour.
                state().draw_bright = width % 3 ? 0xFFFFFF : static_cast<std::uint32_t>(random()) & 0xFFFFFF;
                // colours whose bytes carry and whose bits 0 are set
                const std::uint32_t colour = width % 4 == 1 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(random());
                media::soft::force_generic_loops(1);
                // The generic pass runs first. Its result is kept, and the pixels are restored so
                // the vector pass starts from identical data.
                DrawMemImgBox(paint(&img), &r, colour);
                const auto generic = img.snapshot();
                img.restore(before);
                media::soft::force_generic_loops(0);
                DrawMemImgBox(paint(&img), &r, colour);
                ASSERT_EQ(img.snapshot(), generic) << "set " << set << " mode " << mode << " width " << width;
            }
}

TEST_F(VectorRows, AlphaSourcesMatchTheGenericPath)
{
    std::mt19937 random(8602);
    // the alpha of pixel x: runs of 0, 255 and random values of a length,
    // or random values throughout
    const auto alpha_of = [&](int pattern, int x) -> unsigned char {
        // Pattern 0 gives every pixel its own random alpha. Otherwise runs of `pattern` pixels
        // cycle through 0, 255 and random. With pattern 3, x 0–2 get 0, x 3–5 get 255, x 6–8 are
        // random, and x 9 starts over at 0.
        if (pattern == 0) return static_cast<unsigned char>(random());
        const int run = x / pattern;
        return run % 3 == 0 ? 0 : run % 3 == 1 ? 255 : static_cast<unsigned char>(random());
    };
    for (int set : sets())
        for (int pattern : {0, 1, 3, 8, 9, 16})
            for (int width = 1; width <= 67; ++width) {
                ASSERT_TRUE(media::soft::force_vector_set(set));
                image src(width + 2, 3, 1, 0, 1);
                image dst(width + 5, 4, 1);
                src.fill_random(random);
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < width + 2; ++x) src.at(x, y)[3] = alpha_of(pattern, x);
                dst.fill_random(random);
                const auto before = dst.snapshot();
                // a start left of the image clips the source's first columns
                const int at = static_cast<int>(random() % 6) - 2;
                media::soft::force_generic_loops(1);
                BlitMemImg(paint(&dst), &src, at, 1, 1);
                const auto generic = dst.snapshot();
                dst.restore(before);
                media::soft::force_generic_loops(0);
                BlitMemImg(paint(&dst), &src, at, 1, 1);
                ASSERT_EQ(dst.snapshot(), generic) << "set " << set << " pattern " << pattern << " width " << width;
            }
}

TEST_F(VectorRows, BlendedCopiesMatchTheGenericPath)
{
    std::mt19937 random(8603);
    for (int set : sets())
        for (int mode : {0, 1})
            for (int flag : {0, 1})
                for (int width = 1; width <= 67; ++width) {
                    ASSERT_TRUE(media::soft::force_vector_set(set));
                    image src(width + 2, 3, 1);
                    image dst(width + 5, 4, 1);
                    src.fill_random(random);
                    // The transparent colour is taken from the source's first pixel.
                    src.m.base->transparent = src.get(0, 0);
                    // keyed pixels alone, in runs of eight and beyond
                    for (int y = 0; y < 3; ++y)
                        for (int x = 0; x < width + 2; ++x)
                            if ((x / (1 + y * 8)) % 2 == 0) src.set(x, y, src.m.base->transparent);
                    dst.fill_random(random);
                    const auto before = dst.snapshot();
                    // The blend value lies in 1 to 254 and is never 128.
                    int p = 1 + static_cast<int>(random() % 254);
                    if (p == 128) p = 129;
                    blend(mode, p);
                    const int at = static_cast<int>(random() % 6) - 2;
                    media::soft::force_generic_loops(1);
                    BlitMemImg(paint(&dst), &src, at, 1, flag);
                    const auto generic = dst.snapshot();
                    dst.restore(before);
                    media::soft::force_generic_loops(0);
                    BlitMemImg(paint(&dst), &src, at, 1, flag);
                    ASSERT_EQ(dst.snapshot(), generic)
                        << "set " << set << " mode " << mode << " flag " << flag << " width " << width;
                }
}

TEST_F(VectorRows, ScaledCopiesMatchTheGenericPath)
{
    std::mt19937 random(8604);
    for (int set : sets())
        for (int format : {0, 1})
            for (bool mirrored : {false, true})
                for (int width = 1; width <= 67; ++width) {
                    ASSERT_TRUE(media::soft::force_vector_set(set));
                    // The source is 1 to 90 pixels wide against a target of 1 to 67, so both
                    // shrinking and stretching are exercised.
                    const int source_width = 1 + static_cast<int>(random() % 90);
                    image src(source_width, 5, format);
                    image dst(width + 5, 6, format);
                    src.fill_random(random);
                    dst.fill_random(random);
                    const auto before = dst.snapshot();
                    const int left = static_cast<int>(random() % 6) - 2;
                    // The target covers rows 1 to 4 of 6. Its left edge is −2 to 3, so starts left
                    // of the image are clipped.
                    RECT r{left, 1, left + width, 5};
                    // Mirroring swaps the edges: left 2 and width 10 give {12, 1, 2, 5}.
                    if (mirrored) std::swap(r.left, r.right);
                    media::soft::force_generic_loops(1);
                    BlitMemImgScaled(paint(&dst), &src, &r, 0);
                    const auto generic = dst.snapshot();
                    dst.restore(before);
                    media::soft::force_generic_loops(0);
                    BlitMemImgScaled(paint(&dst), &src, &r, 0);
                    ASSERT_EQ(dst.snapshot(), generic)
                        << "set " << set << " format " << format << " width " << width << " from " << source_width;
                }
    // a view drawn into its own body, the rows overlapping: the pixel order
    // of the generic path, whose reads see the pixels already written
    for (int set : sets())
        for (int format : {0, 1})
            for (int shift : {-9, -3, -1, 1, 3, 9}) {
                ASSERT_TRUE(media::soft::force_vector_set(set));
                image img(80, 4, format);
                img.fill_random(random);
                const auto before = img.snapshot();
                MEMIMG view{};
                // The view shares the image's pixels and is what the image is drawn from.
                MakeSubMemImg(&view, &img.m, 20, 0, 30, 4);
                // The target is always 45 pixels wide, stretching the 30-pixel-wide view. With
                // shift −3 it spans x 17 to 62 and overlaps the view's own columns.
                const RECT r{20 + shift, 0, 20 + shift + 45, 4};
                media::soft::force_generic_loops(1);
                BlitMemImgScaled(paint(&img), &view, &r, 0);
                const auto generic = img.snapshot();
                img.restore(before);
                media::soft::force_generic_loops(0);
                BlitMemImgScaled(paint(&img), &view, &r, 0);
                // EXPECT rather than ASSERT, so that a mismatch still reaches the release of the
                // view below.
                EXPECT_EQ(img.snapshot(), generic) << "set " << set << " format " << format << " shift " << shift;
                // Each view is released inside the loop, so every shift leaves nothing held.
                ReleaseMemImg(&view);
            }
}

}  // namespace
