// Matrix and vector routines, the projection builders and the rectangle clip.
#include "media/core/math.hpp"

#include "media/core/internal.hpp"

#include <cmath>

namespace {

// Copied whole by BuildIdentityMatrix.
const MATRIX44 identity = {{
    {1.0f, 0.0f, 0.0f, 0.0f},
    {0.0f, 1.0f, 0.0f, 0.0f},
    {0.0f, 0.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 1.0f},
}};

// Matrices smaller than this in determinant count as singular.
constexpr float singular_determinant = 0.0000001f;
// Projection planes or angles closer than this give no usable projection.
constexpr float degenerate_projection = 0.0001f;

// A negative aspect stands for the screen's height over its width.
float resolve_aspect(float aspect)
{
    // Zero, positive values and NaN all pass through unchanged; only a negative aspect is
    // replaced. For example, a 640 by 480 screen gives 480 / 640 = 0.75.
    if (!(aspect < 0.0f))
        return aspect;
    const media::core::screen_size screen = media::core::projection_screen_size();
    return static_cast<float>(screen.height) / static_cast<float>(screen.width);
}

// Determinant of the 3x3 minor left by striking one row and one column; the
// products of three elements are formed in double precision.
double minor_determinant(const MATRIX44& m, int row, int column)
{
    // r and c list the three rows and columns that remain, in order; striking row 1, for example,
    // leaves r = {0, 2, 3}.
    int r[3], c[3];
    for (int i = 0, n = 0; i < 4; ++i)
        if (i != row)
            r[n++] = i;
    for (int j = 0, n = 0; j < 4; ++j)
        if (j != column)
            c[n++] = j;
    auto e = [&](int i, int j) { return static_cast<double>(m.m[r[i]][c[j]]); };
    // The rule of Sarrus: three products along the diagonals minus three along the anti-diagonals.
    return e(0, 0) * e(1, 1) * e(2, 2) + e(0, 1) * e(1, 2) * e(2, 0) + e(0, 2) * e(1, 0) * e(2, 1) -
           e(0, 2) * e(1, 1) * e(2, 0) - e(0, 0) * e(1, 2) * e(2, 1) - e(0, 1) * e(1, 0) * e(2, 2);
}

VECTOR3F subtract(const VECTOR3F& a, const VECTOR3F& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

VECTOR3F cross(const VECTOR3F& a, const VECTOR3F& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Clamps one edge into [low, high] the way the clip does: the high test first.
void clamp_edge(std::int32_t& edge, std::int32_t low, std::int32_t high)
{
    // Worked example: an edge of 5 with low 0 and high 3 becomes 3, and an edge of -2 becomes 0.
    if (edge > high)
        edge = high;
    else if (edge < low)
        edge = low;
}

}  // namespace

int BuildIdentityMatrix(MATRIX44* out)
{
    *out = identity;
    return 0;
}

int MultiplyMatrix(MATRIX44* out, const MATRIX44* a, const MATRIX44* b)
{
    // The product is built in a local matrix, so out may be the same matrix as a or b. A null out
    // discards the result.
    MATRIX44 product;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            product.m[i][j] =
                a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
    if (out != nullptr)
        *out = product;
    return 0;
}

int TransposeMatrix(MATRIX44* out, const MATRIX44* in)
{
    // The copy lets out and in be the same matrix.
    const MATRIX44 source = *in;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->m[i][j] = source.m[j][i];
    return 0;
}

int InvertMatrix(MATRIX44* out, const MATRIX44* in)
{
    const MATRIX44 source = *in;
    double cofactor[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const double minor = minor_determinant(source, i, j);
            // The cofactor is the minor with the checkerboard sign (-1)^(i+j).
            cofactor[i][j] = (i + j) % 2 == 0 ? minor : -minor;
        }
    // Laplace expansion along row 0 gives the determinant.
    const float determinant = static_cast<float>(source.m[0][0] * cofactor[0][0] + source.m[0][1] * cofactor[0][1] +
                                                 source.m[0][2] * cofactor[0][2] + source.m[0][3] * cofactor[0][3]);
    // When the determinant's magnitude is under 1e-7, the function returns -1 and out is left
    // untouched.
    if (determinant > -singular_determinant && determinant < singular_determinant)
        return -1;
    // the inverse is the adjugate (the transposed cofactors) over the determinant
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->m[i][j] = static_cast<float>(cofactor[j][i] / determinant);
    return 0;
}

int BuildPerspectiveMatrix(MATRIX44* out, float fov, float z_near, float z_far, float aspect)
{
    aspect = resolve_aspect(aspect);
    const float s = std::sin(fov / 2.0f);
    const float c = std::cos(fov / 2.0f);
    if (std::fabs(z_far - z_near) < degenerate_projection || std::fabs(s) < degenerate_projection)
        return -1;
    // Worked example: a fov of pi/2 gives s = c, so cot = 1.
    const float cot = c / s;
    *out = MATRIX44{};
    // The matrix applies to row vectors. m[2][3] = 1 copies z into w for the perspective divide.
    out->m[0][0] = aspect * cot;
    out->m[1][1] = cot;
    // With m[3][2], depth maps z_near to 0 and z_far to 1 after the divide. With near 1 and far
    // 11, m[2][2] = 1.1 and m[3][2] = -1.1, so z = 1 gives 1.1 - 1.1 = 0.
    out->m[2][2] = z_far / (z_far - z_near);
    out->m[2][3] = 1.0f;
    out->m[3][2] = -z_near * z_far / (z_far - z_near);
    return 0;
}

int BuildOrthoMatrix(MATRIX44* out, float size, float z_near, float z_far, float aspect)
{
    aspect = resolve_aspect(aspect);
    if (std::fabs(z_near - z_far) < degenerate_projection)
        return -1;
    // size is the visible height, and the width follows from the aspect. For example, size 2 with
    // aspect 0.75 gives width 2.667 and m[0][0] = 0.75.
    const float width = size / aspect;
    *out = MATRIX44{};
    out->m[0][0] = 2.0f / width;
    out->m[1][1] = 2.0f / size;
    // Together with m[3][2], depth becomes (z - z_near) / (z_far - z_near): 0 at the near plane
    // and 1 at the far plane.
    out->m[2][2] = 1.0f / (z_far - z_near);
    out->m[3][2] = z_near / (z_near - z_far);
    out->m[3][3] = 1.0f;
    return 0;
}

int BuildViewportMatrix(MATRIX44* out, float centre_x, float centre_y, float width, float height)
{
    *out = MATRIX44{};
    out->m[0][0] = width * 0.5f;
    // The negated y-scale sends +1 to the top edge, which has the smaller screen y. x in [-1, 1]
    // lands on centre_x plus or minus width / 2.
    out->m[1][1] = -(height * 0.5f);
    out->m[2][2] = 1.0f;
    out->m[3][0] = centre_x;
    out->m[3][1] = centre_y;
    out->m[3][3] = 1.0f;
    return 0;
}

int BuildLookAtMatrix(MATRIX44* out, const VECTOR3F* eye, const VECTOR3F* target, const VECTOR3F* up)
{
    const VECTOR3F from = *eye;
    // z points from the eye to the target. x = up × z and y = z × x complete the basis, and y is
    // already perpendicular to both, so it needs no further correction.
    VECTOR3F z = subtract(*target, from);
    VECTOR3F x = cross(*up, z);
    VECTOR3F y = cross(z, x);
    NormalizeVector(&x, &x);
    NormalizeVector(&y, &y);
    NormalizeVector(&z, &z);
    *out = MATRIX44{{
        {x.x, y.x, z.x, 0.0f},
        {x.y, y.y, z.y, 0.0f},
        {x.z, y.z, z.z, 0.0f},
        {-DotVector(&x, &from), -DotVector(&y, &from), -DotVector(&z, &from), 1.0f},
    }};
    return 0;
}

int NormalizeVector(VECTOR3F* out, const VECTOR3F* in)
{
    const float squared = in->x * in->x + in->y * in->y + in->z * in->z;
    const float length = std::sqrt(squared);
    // Each component is divided by the same length, so the direction is kept.
    out->x = in->x / length;
    out->y = in->y / length;
    out->z = in->z / length;
    return 0;
}

VECTOR3F* MakeUnitVector(VECTOR3F* out, float x, float y, float z)
{
    // out is returned, so the call can be nested in an expression.
    const VECTOR3F in = {x, y, z};
    NormalizeVector(out, &in);
    return out;
}

float DotVector(const VECTOR3F* a, const VECTOR3F* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

int TransformVector(VECTOR3F* out, const VECTOR3F* in, const MATRIX44* matrix)
{
    const VECTOR3F v = *in;
    const auto& m = matrix->m;
    // The vector is taken as a row with w = 1. The fourth column is ignored, so no perspective
    // divide is made.
    out->x = v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0] + m[3][0];
    out->y = v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1] + m[3][1];
    out->z = v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2] + m[3][2];
    return 0;
}

int ClipRectToRect(RECT* rect, const RECT* clip)
{
    // A reversed rectangle is first collapsed to zero width or height at its left or top edge.
    if (rect->right < rect->left)
        rect->right = rect->left;
    if (rect->bottom < rect->top)
        rect->bottom = rect->top;
    // Each edge is clamped separately into the clip's span. For example, left -5 and right 20
    // against a clip of 0 to 10 become 0 and 10.
    clamp_edge(rect->bottom, clip->top, clip->bottom);
    clamp_edge(rect->top, clip->top, clip->bottom);
    clamp_edge(rect->right, clip->left, clip->right);
    clamp_edge(rect->left, clip->left, clip->right);
    return 0;
}

namespace media::core {

screen_size projection_screen_size()
{
    // The width and height are those last stored by set_projection_screen_size; resolve_aspect
    // reads them here.
    return {projection.screen_width, projection.screen_height};
}

void set_projection_screen_size(int width, int height)
{
    projection.screen_width = width;
    projection.screen_height = height;
}

}  // namespace media::core
