// Number helpers: truncation under every rounding mode and for values with no
// 32-bit answer; 128-bit products and quotients against the compiler's own
// 128-bit integers.
#include "media/core/number.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <limits>
#include <random>

namespace {

// Fixture for tests that change the floating-point rounding mode: TearDown puts back
// round-to-nearest, so a mode set in one test never reaches later ones, even when an ASSERT ends
// the test early.
class RoundingMode : public ::testing::Test {
protected:
    void TearDown() override { std::fesetround(FE_TONEAREST); }
};

TEST_F(RoundingMode, TruncationIgnoresTheRoundingMode)
{
    const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // In-range values truncate toward zero under every mode, e.g. -2.9 gives -2 even under
    // FE_DOWNWARD; anything with no 32-bit answer (too large, too small, NaN, either infinity)
    // expects INT_MIN.
    const struct {
        double value;
        std::int32_t expected;
    } doubles[] = {
        {2.9, 2},
        {-2.9, -2},
        {-1.7, -1},
        {0.5, 0},
        {-0.5, 0},
        {2147483647.9, INT_MAX},
        {-2147483648.9, INT_MIN},
        {2147483648.0, INT_MIN},
        {-2147483649.0, INT_MIN},
        {1e300, INT_MIN},
        {nan, INT_MIN},
        {inf, INT_MIN},
        {-inf, INT_MIN},
    };
    // 2147483648.0f is exactly 2^31, one past INT_MAX, so it has no 32-bit answer and expects
    // INT_MIN.
    const struct {
        float value;
        std::int32_t expected;
    } floats[] = {
        {-1.7f, -1},
        {2.9f, 2},
        {2147483520.0f, 2147483520},  // the largest float below 2^31
        {2147483648.0f, INT_MIN},
        {-2147483648.0f, INT_MIN},
        {std::numeric_limits<float>::quiet_NaN(), INT_MIN},
        {-std::numeric_limits<float>::infinity(), INT_MIN},
    };
    for (int mode : modes) {
        // fesetround returns 0 only when the mode was set, so a failure here stops the test
        // instead of checking under the wrong mode.
        ASSERT_EQ(std::fesetround(mode), 0);
        for (const auto& r : doubles) {
            volatile double v = r.value;  // kept out of constant folding
            EXPECT_EQ(DoubleToInt(v), r.expected) << r.value << " mode " << mode;
        }
        for (const auto& r : floats) {
            volatile float v = r.value;
            EXPECT_EQ(FloatToInt(v), r.expected) << r.value << " mode " << mode;
        }
    }
}

TEST(Number, AbsoluteValuesAndRoots)
{
    EXPECT_EQ(AbsInt(-5), 5);
    EXPECT_EQ(AbsInt(5), 5);
    // Negating INT_MIN has no int answer; the expectation is that it comes back unchanged.
    EXPECT_EQ(AbsInt(INT_MIN), INT_MIN);
    EXPECT_EQ(AbsFloat(-2.5f), 2.5f);
    EXPECT_EQ(AbsFloat(2.5f), 2.5f);
    EXPECT_EQ(SqrtFloat(6.25f), 2.5f);
    float s = 0, c = 0;
    SinCosFloat(0.5f, &s, &c);
    EXPECT_FLOAT_EQ(s, std::sin(0.5f));
    EXPECT_FLOAT_EQ(c, std::cos(0.5f));
}

using u128 = unsigned __int128;

// Least significant word first: out[0] holds bits 0–31 and out[1] holds bits 32–63, the word order
// the 128-bit helpers take.
void split(std::uint64_t v, std::uint32_t out[2])
{
    out[0] = static_cast<std::uint32_t>(v);
    out[1] = static_cast<std::uint32_t>(v >> 32);
}

// Inverse of split for four words, w[0] lowest: rebuilds a 128-bit value to compare with the
// compiler's arithmetic.
u128 join4(const std::uint32_t w[4])
{
    return static_cast<u128>(w[3]) << 96 | static_cast<u128>(w[2]) << 64 | static_cast<u128>(w[1]) << 32 | w[0];
}

TEST(Number, ProductOfTheLargestValues)
{
    // (2^64−1)^2 = 2^128 − 2^65 + 1, whose words from the lowest are 1, 0, FFFFFFFE and FFFFFFFF;
    // dividing it by 2^64−1 gives 2^64−1 back.
    const std::uint32_t max[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    std::uint32_t product[4];
    EXPECT_EQ(MulU64ToU128(max, max, product), 0);
    EXPECT_EQ(product[0], 0x00000001u);
    EXPECT_EQ(product[1], 0u);
    EXPECT_EQ(product[2], 0xFFFFFFFEu);
    EXPECT_EQ(product[3], 0xFFFFFFFFu);
    std::uint32_t quotient[2];
    EXPECT_EQ(DivU128ByU64(product, max, quotient), 0);
    EXPECT_EQ(quotient[0], 0xFFFFFFFFu);
    EXPECT_EQ(quotient[1], 0xFFFFFFFFu);
}

TEST(Number, ProductsAndQuotientsMatch128BitIntegers)
{
    // A fixed seed makes any failing case reproducible.
    std::mt19937_64 gen(20100711);
    for (int i = 0; i < 2000; ++i) {
        // mix full-width values with short ones, and divisors that need the
        // 65th remainder bit (top bit set)
        const std::uint64_t a = gen() >> (i % 3 == 0 ? gen() % 64 : 0);
        const std::uint64_t b = gen() >> (i % 5 == 0 ? gen() % 64 : 0);
        std::uint64_t d = gen() >> (gen() % 64);
        if (i % 7 == 0)
            d |= std::uint64_t{1} << 63;
        // A zero divisor is replaced by 1 here because division by zero has its own test.
        if (d == 0)
            d = 1;
        std::uint32_t wa[2], wb[2], wd[2], product[4], quotient[2];
        split(a, wa);
        split(b, wb);
        split(d, wd);
        MulU64ToU128(wa, wb, product);
        ASSERT_TRUE(join4(product) == static_cast<u128>(a) * b) << a << " * " << b;
        DivU128ByU64(product, wd, quotient);
        // With a small d the exact quotient can need more than 64 bits; only its low 64 bits are
        // compared, the width the two-word quotient holds.
        const std::uint64_t expected = static_cast<std::uint64_t>(join4(product) / d);
        ASSERT_EQ(static_cast<std::uint64_t>(quotient[1]) << 32 | quotient[0], expected)
            << a << " * " << b << " / " << d;
    }
}

TEST(Number, DivisionByZeroIsRefused)
{
    const std::uint32_t dividend[4] = {1, 2, 3, 4};
    const std::uint32_t zero[2] = {0, 0};
    // Pre-filled with 7 so the test can show that a refused division zeroes the quotient.
    std::uint32_t quotient[2] = {7, 7};
    EXPECT_EQ(DivU128ByU64(dividend, zero, quotient), -1);
    EXPECT_EQ(quotient[0], 0u);
    EXPECT_EQ(quotient[1], 0u);
}

}  // namespace
