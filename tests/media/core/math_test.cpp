// The maths helpers: clipping, viewports, transforms and matrix inversion.
#include "media/core/internal.hpp"
#include "media/core/math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Single-precision pi. Half of pi / 2 has a cotangent of 1, and half of pi / 3 has a cotangent of
// about 1.7320508; these are the values the perspective tests expect in m11 and m22.
constexpr float pi = 3.14159265358979f;

// The core state is reset before and after each test, so a projection screen size set by one test
// cannot reach another. The ortho and perspective tests rely on the 640 by 480 that the reset
// restores.
class Maths : public ::testing::Test {
protected:
    void SetUp() override { media::core::reset_state(); }
    void TearDown() override { media::core::reset_state(); }
};

// Every element is set to value. Filled with 7, the matrix goes into an output before a call that
// must refuse, and is compared byte for byte afterwards to show the refused call wrote nothing.
MATRIX44 filled(float value)
{
    MATRIX44 m;
    for (auto& row : m.m)
        for (float& e : row)
            e = value;
    return m;
}

// Row-major, so m[3] is the row where a test writes a translation; with d = 1 the result is an
// affine scale.
MATRIX44 diagonal(float a, float b, float c, float d)
{
    return MATRIX44{{{a, 0, 0, 0}, {0, b, 0, 0}, {0, 0, c, 0}, {0, 0, 0, d}}};
}

// Every element equal within a few units in the last place.
void expect_matrix(const MATRIX44& actual, const MATRIX44& expected)
{
    // The message names the element counting from 1, so m[3][2] prints as m43, the name the tests'
    // comments use.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_FLOAT_EQ(actual.m[i][j], expected.m[i][j]) << "m" << i + 1 << j + 1;
}

// Bit for bit the same.
void expect_same(const MATRIX44& actual, const MATRIX44& expected)
{
    // Raw bytes are compared, so results that differ only as 0.0 against -0.0, or in the last
    // rounding, fail here where EXPECT_FLOAT_EQ would pass. This is what proves an aliased call
    // computed exactly what a separate call did, and that a refused call left its output as it
    // was.
    EXPECT_EQ(std::memcmp(&actual, &expected, sizeof(MATRIX44)), 0);
}

// The cases show each edge clamped into the clip on its own, with right and bottom never left
// below left and top. So {50, 60, 10, 20} ends as {50, 60, 50, 60}, an empty rectangle rather than
// a swapped one, and a rectangle beyond the clip collapses onto the nearest edge: {150, 10, 200,
// 20} becomes {100, 10, 100, 20}.
TEST_F(Maths, ClipsEveryEdgeWithoutSwappingCorners)
{
    const struct {
        RECT rect, clip, expected;
    } cases[] = {
        {{50, 60, 10, 20}, {0, 0, 100, 100}, {50, 60, 50, 60}},  // inverted: collapses, not swapped
        {{-20, -20, -10, -10}, {0, 0, 100, 100}, {0, 0, 0, 0}},
        {{150, 10, 200, 20}, {0, 0, 100, 100}, {100, 10, 100, 20}},
        {{10, 10, 20, 20}, {0, 0, 100, 100}, {10, 10, 20, 20}},
        {{-5, -5, 50, 50}, {0, 0, 100, 100}, {0, 0, 50, 50}},
        {{90, 95, 120, 130}, {0, 0, 100, 100}, {90, 95, 100, 100}},
        {{10, 150, 20, 200}, {0, 0, 100, 100}, {10, 100, 20, 100}},
        {{150, 60, 120, 20}, {0, 0, 100, 100}, {100, 60, 100, 60}},
        {{0, 0, 5, 5}, {10, 20, 110, 220}, {10, 20, 10, 20}},
        {{-1000, -1000, 1000, 1000}, {10, 20, 110, 220}, {10, 20, 110, 220}},
    };
    for (const auto& c : cases) {
        RECT rect = c.rect;
        // The call returns 0 for every case here, including those that come out empty, so an empty
        // result is not reported as a failure.
        EXPECT_EQ(ClipRectToRect(&rect, &c.clip), 0);
        EXPECT_EQ(rect.left, c.expected.left)
            << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
        EXPECT_EQ(rect.top, c.expected.top);
        EXPECT_EQ(rect.right, c.expected.right);
        EXPECT_EQ(rect.bottom, c.expected.bottom);
    }
}

TEST_F(Maths, IdentityViewportAndTransform)
{
    MATRIX44 m = filled(7.0f);
    BuildIdentityMatrix(&m);
    expect_matrix(m, diagonal(1, 1, 1, 1));

    ASSERT_EQ(BuildViewportMatrix(&m, 320, 240, 640, 480), 0);
    // m11 = 320 with m41 = 320 takes device x from -1..1 to 0..640. m22 = -240 with m42 = 240
    // flips y, so device y 1 lands on row 0 and -1 on row 480. z passes through unchanged.
    expect_matrix(m, MATRIX44{{{320, 0, 0, 0}, {0, -240, 0, 0}, {0, 0, 1, 0}, {320, 240, 0, 1}}});
    // device space corners land on the screen's corners
    VECTOR3F v = {-1, 1, 0};
    // (-1, 1, 0) goes to x = -1 × 320 + 320 = 0 and y = 1 × -240 + 240 = 0, the top-left corner.
    TransformVector(&v, &v, &m);
    EXPECT_FLOAT_EQ(v.x, 0);
    EXPECT_FLOAT_EQ(v.y, 0);
    v = {1, -1, 0.5f};
    // (1, -1, 0.5) gives x = 640 and y = 480; z stays 0.5 because m33 is 1 and m43 is 0.
    TransformVector(&v, &v, &m);
    EXPECT_FLOAT_EQ(v.x, 640);
    EXPECT_FLOAT_EQ(v.y, 480);
    EXPECT_FLOAT_EQ(v.z, 0.5f);

    // the fourth column (w) takes no part
    MATRIX44 w = diagonal(2, 3, 4, 9);
    // These values would show if the fourth column were used: had w been computed as 5 + 5 + 5 + 9
    // = 24 and divided by, x would come out 3 / 24, not 3.
    w.m[0][3] = w.m[1][3] = w.m[2][3] = 5;
    w.m[3][0] = 1;
    v = {1, 1, 1};
    // With row vectors, x = 1 × 2 plus m41 = 1 gives 3, while y = 3 and z = 4 come from the
    // diagonal alone.
    TransformVector(&v, &v, &w);
    EXPECT_FLOAT_EQ(v.x, 3);
    EXPECT_FLOAT_EQ(v.y, 3);
    EXPECT_FLOAT_EQ(v.z, 4);
}

TEST_F(Maths, MultipliesRowVectorStyle)
{
    // MultiplyMatrix(out, a, b) writes a × b for row vectors, so a point goes through a first.
    // translate × scale therefore scales the translation too, (1, 2, 3) × 2 = (2, 4, 6), while
    // scale × translate leaves it at (1, 2, 3).
    MATRIX44 translate = diagonal(1, 1, 1, 1);
    translate.m[3][0] = 1;
    translate.m[3][1] = 2;
    translate.m[3][2] = 3;
    const MATRIX44 scale = diagonal(2, 2, 2, 1);
    MATRIX44 out;
    // v x (T x S): translate first, then scale the translation too
    ASSERT_EQ(MultiplyMatrix(&out, &translate, &scale), 0);
    expect_matrix(out, MATRIX44{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {2, 4, 6, 1}}});
    MultiplyMatrix(&out, &scale, &translate);
    expect_matrix(out, MATRIX44{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}}});
    // A null output still returns 0.
    EXPECT_EQ(MultiplyMatrix(nullptr, &scale, &translate), 0);

    const MATRIX44 general = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
    // Rows become columns: the first row 1, 2, 3, 4 turns up as the first column.
    TransposeMatrix(&out, &general);
    expect_matrix(out, MATRIX44{{{1, 5, 9, 13}, {2, 6, 10, 14}, {3, 7, 11, 15}, {4, 8, 12, 16}}});
}

TEST_F(Maths, InvertsAndRefusesNearlySingularMatrices)
{
    MATRIX44 m = diagonal(2, 4, 5, 1);
    m.m[3][0] = 1;
    m.m[3][1] = 2;
    m.m[3][2] = 3;
    MATRIX44 inverse;
    ASSERT_EQ(InvertMatrix(&inverse, &m), 0);
    // The inverse undoes the translation before the scale. Its diagonal is 1/2, 1/4, 1/5, and its
    // last row is -(1 × 0.5, 2 × 0.25, 3 × 0.2) = (-0.5, -0.5, -0.6).
    expect_matrix(inverse, MATRIX44{{{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 0.2f, 0}, {-0.5f, -0.5f, -0.6f, 1}}});

    // No closed form is written for this inverse. Instead, general × inverse must come within 1e-5
    // of the identity in every element.
    const MATRIX44 general = {{{2, -1, 0, 3}, {1, 4, 2, -2}, {0, 3, -1, 1}, {5, 0, 2, 7}}};
    ASSERT_EQ(InvertMatrix(&inverse, &general), 0);
    MATRIX44 product;
    MultiplyMatrix(&product, &general, &inverse);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(product.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);

    // diag(d, 1, 1, 1) has determinant d. The cases place the refusal threshold between magnitudes
    // 5e-8 and 2e-7 for both signs. An accepted matrix gets m11 = 1 / d, for example 1 / 0.0000002
    // = 5,000,000.
    const struct {
        float determinant;
        int result;
    } cases[] = {
        {0.00000005f, -1}, {-0.00000005f, -1}, {0.0f, -1}, {0.0000002f, 0}, {-0.0000002f, 0},
    };
    for (const auto& c : cases) {
        const MATRIX44 scaled = diagonal(c.determinant, 1, 1, 1);
        MATRIX44 out = filled(7.0f);
        EXPECT_EQ(InvertMatrix(&out, &scaled), c.result) << c.determinant;
        if (c.result == 0)
            EXPECT_FLOAT_EQ(out.m[0][0], 1.0f / c.determinant);
        else
            expect_same(out, filled(7.0f));
    }

    // Two equal rows make the determinant exactly 0, which is refused like the near-zero cases,
    // with the output left unwritten.
    const MATRIX44 equal_rows = {{{1, 2, 3, 4}, {1, 2, 3, 4}, {0, 1, 0, 0}, {0, 0, 0, 1}}};
    MATRIX44 out = filled(7.0f);
    EXPECT_EQ(InvertMatrix(&out, &equal_rows), -1);
    expect_same(out, filled(7.0f));
}

// Each call's output is also one or both of its inputs, and it must give the same bits as with
// separate storage. Each function therefore has to take all it needs from its inputs before
// writing any output element.
TEST_F(Maths, OutputsMayAliasInputs)
{
    const MATRIX44 a = {{{2, -1, 0, 3}, {1, 4, 2, -2}, {0, 3, -1, 1}, {5, 0, 2, 7}}};
    const MATRIX44 b = {{{1, 0.5f, 0, 2}, {0, 1, -3, 0}, {4, 0, 1, 0}, {0.25f, 6, 0, 1}}};

    MATRIX44 ab, aa;
    MultiplyMatrix(&ab, &a, &b);
    MultiplyMatrix(&aa, &a, &a);
    MATRIX44 m = a;
    MultiplyMatrix(&m, &m, &b);
    expect_same(m, ab);
    m = b;
    MultiplyMatrix(&m, &a, &m);
    expect_same(m, ab);
    m = a;
    // Output and both operands are the same matrix here, and the result must still equal a × a
    // computed apart.
    MultiplyMatrix(&m, &m, &m);
    expect_same(m, aa);

    MATRIX44 inverse;
    ASSERT_EQ(InvertMatrix(&inverse, &a), 0);
    m = a;
    // Inverting in place must match the separate inversion bit for bit.
    ASSERT_EQ(InvertMatrix(&m, &m), 0);
    expect_same(m, inverse);

    MATRIX44 transposed;
    TransposeMatrix(&transposed, &a);
    m = a;
    TransposeMatrix(&m, &m);
    expect_same(m, transposed);

    const VECTOR3F in = {1.5f, -2, 3};
    VECTOR3F separate, v = in;
    TransformVector(&separate, &in, &a);
    // Transforming a vector into itself must match transforming it into another vector.
    TransformVector(&v, &v, &a);
    EXPECT_EQ(std::memcmp(&v, &separate, sizeof v), 0);

    NormalizeVector(&separate, &in);
    v = in;
    NormalizeVector(&v, &v);
    EXPECT_EQ(std::memcmp(&v, &separate, sizeof v), 0);
}

TEST_F(Maths, VectorsNormaliseAndDot)
{
    // (3, 4, 0) has length 5, so its unit vector is (0.6, 0.8, 0).
    VECTOR3F v = {3, 4, 0};
    NormalizeVector(&v, &v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.y, 0.8f);
    EXPECT_FLOAT_EQ(v.z, 0.0f);
    VECTOR3F u;
    // MakeUnitVector returns the pointer it was given, and (0, -2, 0) scales to (0, -1, 0).
    EXPECT_EQ(MakeUnitVector(&u, 0, -2, 0), &u);
    EXPECT_FLOAT_EQ(u.y, -1.0f);
    const VECTOR3F a = {1, 2, 3}, b = {4, -5, 6};
    // 1 × 4 + 2 × (-5) + 3 × 6 = 4 - 10 + 18 = 12.
    EXPECT_FLOAT_EQ(DotVector(&a, &b), 12.0f);
}

TEST_F(Maths, OrthographicProjection)
{
    MATRIX44 m = filled(7.0f);
    // The expected values are m22 = 2 / 200 = 0.01, m11 = 1.5 × 0.01 = 0.015, m33 = 1 / (1000 -
    // 10) and m43 = -10 / 990, so z 10 maps to 0 and z 1000 maps to 1.
    ASSERT_EQ(BuildOrthoMatrix(&m, 200, 10, 1000, 1.5f), 0);
    MATRIX44 expected = {};
    expected.m[0][0] = 0.015f;
    expected.m[1][1] = 0.01f;
    expected.m[2][2] = 1.0f / 990;
    expected.m[3][2] = -10.0f / 990;
    expected.m[3][3] = 1;
    expect_matrix(m, expected);

    // a negative aspect takes 480 / 640 from the default screen
    ASSERT_EQ(BuildOrthoMatrix(&m, 200, 10, 1000, -1), 0);
    // 480 / 640 = 0.75, times 0.01 gives 0.0075.
    EXPECT_FLOAT_EQ(m.m[0][0], 0.0075f);

    m = filled(7.0f);
    // Equal near and far planes, or planes within 0.00005 of each other, are refused with -1. The
    // 7s still there after both calls show that m was untouched.
    EXPECT_EQ(BuildOrthoMatrix(&m, 200, 10, 10, 1.5f), -1);
    EXPECT_EQ(BuildOrthoMatrix(&m, 200, 10, 10.00005f, 1.5f), -1);
    expect_same(m, filled(7.0f));
}

TEST_F(Maths, PerspectiveProjection)
{
    MATRIX44 m = filled(7.0f);
    // cot(pi / 4) = 1 gives m11 = m22 = 1. m33 = 101 / (101 - 1) = 1.01 and m43 = -1 × 101 / 100 =
    // -1.01 map z 1 to 0 and z 101 to 101 / 101 = 1 after the divide. m34 = 1 copies z into w.
    ASSERT_EQ(BuildPerspectiveMatrix(&m, pi / 2, 1, 101, 1), 0);
    MATRIX44 expected = {};
    expected.m[0][0] = 1;
    expected.m[1][1] = 1;
    expected.m[2][2] = 1.01f;
    expected.m[2][3] = 1;
    expected.m[3][2] = -1.01f;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(m.m[i][j], expected.m[i][j], 1e-6f) << "m" << i + 1 << j + 1;

    // aspect -1 on the default 640 by 480 screen: m11 = 0.75 x cot(fov / 2)
    ASSERT_EQ(BuildPerspectiveMatrix(&m, pi / 3, 1, 101, -1), 0);
    // 0.75 × 1.7320508 ≈ 1.299, while m22 keeps the full 1.7320508.
    EXPECT_NEAR(m.m[0][0], 0.75f * 1.7320508f, 1e-5f);
    EXPECT_NEAR(m.m[1][1], 1.7320508f, 1e-5f);
    // Only a negative aspect takes the screen's ratio; a zero aspect is used as given.
    ASSERT_EQ(BuildPerspectiveMatrix(&m, pi / 3, 1, 101, 0), 0);
    EXPECT_EQ(m.m[0][0], 0.0f);  // an aspect of 0 stays 0

    const struct {
        const char* what;
        float fov, z_near, z_far;
    } refused[] = {
        {"near equal to far", pi / 2, 5, 5},
        {"near within 0.0001 of far", pi / 2, 1, 1.00005f},
        {"no field of view", 0, 1, 101},
        {"a full turn of field of view", 2 * pi, 1, 101},
    };
    // Each refused case returns -1 and leaves the 7s in place. Half of 0 and half of 2 pi both
    // have a tangent of 0, so the cotangent of either is unbounded.
    for (const auto& c : refused) {
        m = filled(7.0f);
        EXPECT_EQ(BuildPerspectiveMatrix(&m, c.fov, c.z_near, c.z_far, 1), -1) << c.what;
        expect_same(m, filled(7.0f));
    }
}

TEST_F(Maths, TheProjectionScreenSizeIsStateTheResetRestores)
{
    EXPECT_EQ(media::core::projection_screen_size().width, 640);
    EXPECT_EQ(media::core::projection_screen_size().height, 480);
    // A 1000 by 500 screen gives aspect 500 / 1000 = 0.5, so m11 = 0.5 × 1. After reset_state the
    // same call gives the default 480 / 640 = 0.75.
    media::core::set_projection_screen_size(1000, 500);
    MATRIX44 m;
    ASSERT_EQ(BuildPerspectiveMatrix(&m, pi / 2, 1, 101, -1), 0);
    EXPECT_NEAR(m.m[0][0], 0.5f, 1e-6f);
    media::core::reset_state();
    ASSERT_EQ(BuildPerspectiveMatrix(&m, pi / 2, 1, 101, -1), 0);
    EXPECT_NEAR(m.m[0][0], 0.75f, 1e-6f);
}

TEST_F(Maths, LookAt)
{
    MATRIX44 m = filled(7.0f);
    const VECTOR3F up = {0, 1, 0}, origin = {0, 0, 0};
    VECTOR3F eye = {0, 0, -10};
    // From (0, 0, -10) toward the origin with y up, the view axes match the world's. The matrix is
    // therefore the identity with m43 = 10, which puts the origin 10 ahead on z.
    ASSERT_EQ(BuildLookAtMatrix(&m, &eye, &origin, &up), 0);
    MATRIX44 expected = diagonal(1, 1, 1, 1);
    expected.m[3][2] = 10;
    expect_matrix(m, expected);

    // from +x looking back at the origin: +x of the world turns into -z of the view
    eye = {5, 0, 0};
    ASSERT_EQ(BuildLookAtMatrix(&m, &eye, &origin, &up), 0);
    // Each row holds where a world axis goes: world x to view -z, world z to view x. m43 = 5 puts
    // the origin 5 ahead.
    expect_matrix(m, MATRIX44{{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 5, 1}}});
    VECTOR3F v = origin;
    TransformVector(&v, &v, &m);
    EXPECT_FLOAT_EQ(v.z, 5);  // the target lies straight ahead at its distance
    v = eye;
    TransformVector(&v, &v, &m);
    // The eye itself lands at view z 0.
    EXPECT_FLOAT_EQ(v.z, 0);
}

}  // namespace
