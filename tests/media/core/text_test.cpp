// String helpers over Shift-JIS: scanning skips double-byte characters and
// stops at a lone lead byte before the NUL; copies, comparisons, digits.
#include "media/core/text.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace {

// A heap copy of exactly the string and its NUL, so that AddressSanitizer
// reports any read past the terminator.
std::unique_ptr<char[]> exact(const std::string& bytes)
{
    // The NUL is the last byte of the allocation, so reading one byte further leaves the block.
    std::unique_ptr<char[]> p(new char[bytes.size() + 1]);
    std::memcpy(p.get(), bytes.c_str(), bytes.size() + 1);
    return p;
}

// One StrFindChar case: the bytes searched, the byte wanted (an int, so 0 asks for the
// terminator), and the expected offset from the start.
struct find_row {
    const char* what;
    std::string text;
    int byte;
    int offset;  // -1: not found
};

TEST(Text, FindCharSkipsDoubleByteCharacters)
{
    // Traced example: in "\xE0\x5C\xFC\x5C\x5C" the lead E0 takes the first 5C and the lead FC
    // takes the second, so only the 5C at offset 4 is found.
    const find_row rows[] = {
        {"trail 5C of U+8868 is not a backslash", "\x95\x5C\x5C", '\\', 2},
        {"only a trail 5C", "\x83\x5C", '\\', -1},
        {"backslash first", "\x5C\x95\x5C", '\\', 0},
        {"lead range E0-FC", "\xE0\x5C\xFC\x5C\x5C", '\\', 4},
        {"half-width katakana is one byte", "\xB1\x5C", '\\', 1},
        {"FD is no lead byte", "\xFD\x5C", '\\', 1},
        {"lone lead byte before the NUL", "a\x83", '\\', -1},
        {"lone lead byte found as itself", "a\x83", 0x83, 1},
        {"a lead byte inside a pair is not found", "\x83\x83", 0x83, -1},
        {"the NUL after a lone lead byte", "a\x83", 0, 2},
        {"the NUL", "ab", 0, 2},
        {"empty", "", 'a', -1},
    };
    for (const find_row& r : rows) {
        // Each row gets its own exact copy, so a scan that ran past the terminator after a lone
        // lead byte would read outside the allocation.
        auto s = exact(r.text);
        const char* found = StrFindChar(s.get(), r.byte);
        // A negative offset means the byte must not be found and the call returns nullptr.
        if (r.offset < 0)
            EXPECT_EQ(found, nullptr) << r.what;
        else
            EXPECT_EQ(found, s.get() + r.offset) << r.what;
    }
}

// The rows show that only a..z standing alone change. In "\x61\x82\x61\x62" the first 61 becomes
// 41, the pair 82 61 is left whole, and 62 becomes 42.
TEST(Text, UpperChangesOnlySingleByteLetters)
{
    const struct {
        const char* what;
        std::string text, expected;
    } rows[] = {
        {"trail byte 61 stays", "\x61\x82\x61\x62", "\x41\x82\x61\x42"},
        {"full-width letters", "\x82\x81\x82\x60z", "\x82\x81\x82\x60Z"},
        {"lone lead byte before the NUL", "z\x83", "Z\x83"},
        {"lead E0 with trail 7A", "\xE0\x7A\x7A", "\xE0\x7A\x5A"},
        {"edges of the range", "`az{@AZ[", "`AZ{@AZ["},
    };
    for (const auto& r : rows) {
        auto s = exact(r.text);
        // StrUpper works in place on the exact copy, and the result is read back up to its NUL.
        StrUpper(s.get());
        EXPECT_EQ(std::string(s.get()), r.expected) << r.what;
    }
}

TEST(Text, CompareAnswersOnlyEqualOrDifferent)
{
    // StrCompare gives 1 for any difference in either order, and for a prefix too, never a sign.
    EXPECT_EQ(StrCompare("abc", "abc"), 0);
    EXPECT_EQ(StrCompare("", ""), 0);
    EXPECT_EQ(StrCompare("abc", "abd"), 1);
    EXPECT_EQ(StrCompare("abd", "abc"), 1);
    EXPECT_EQ(StrCompare("ab", "abc"), 1);
    EXPECT_EQ(StrCompare("abc", "ab"), 1);

    // StrCompareN compares at most count bytes. "abc" and "abd" with count 2 compare only "ab" and
    // give 0. A count of 0 or a negative count also gives 0.
    const struct {
        const char* a;
        const char* b;
        int count, expected;
    } rows[] = {
        {"abc", "abd", 2, 0}, {"abc", "abd", 3, 1}, {"abc", "abd", 0, 0}, {"abc", "abd", -1, 0},
        {"ab", "abc", 3, 1},  {"abc", "ab", 3, 1},  {"ab", "ab", 10, 0},  {"", "", 5, 0},
    };
    for (const auto& r : rows) {
        auto a = exact(r.a);
        auto b = exact(r.b);
        // Both sides are exact copies, so a comparison that went past the shorter string's NUL
        // (for example "ab" against "abc" with count 3) would read outside its block.
        EXPECT_EQ(StrCompareN(a.get(), b.get(), r.count), r.expected) << r.a << " " << r.b << " " << r.count;
    }
}

TEST(Text, CopiesAndAppends)
{
    char dst[16];
    // Filling dst with 'x' means the EXPECT_STREQ checks pass only if StrCopyN itself writes the
    // NUL after "abc".
    std::memset(dst, 'x', sizeof dst);
    StrCopyN(dst, "abcdef", 3);
    EXPECT_STREQ(dst, "abc");
    // A count larger than the source stops at the source's NUL.
    StrCopyN(dst, "ab", 5);
    EXPECT_STREQ(dst, "ab");
    StrCopyN(dst, "abc", 0);
    EXPECT_STREQ(dst, "");
    // A negative count leaves an empty string, as 0 does.
    StrCopyN(dst, "abc", -4);
    EXPECT_STREQ(dst, "");

    // The literal is split because a hex escape keeps consuming hex digits: "\x95\x5Ca" would read
    // as one escape \x5Ca.
    StrCopy(dst,
            "\x95\x5C"
            "a");
    EXPECT_STREQ(dst,
                 "\x95\x5C"
                 "a");
    // StrAppend writes from the existing terminator. The trail byte 5C before it stays as it is.
    StrAppend(dst, "bc");
    EXPECT_STREQ(dst,
                 "\x95\x5C"
                 "abc");
    StrCopy(dst, "");
    StrAppend(dst, "z");
    EXPECT_STREQ(dst, "z");
}

// Digits above 9 are lower-case letters. Bases outside 2..36 (1, 37, -10) give an empty string,
// and the out pointer is still returned.
TEST(Text, IntToTextWritesDigitsOfTheBase)
{
    const struct {
        int value, base;
        const char* expected;
    } rows[] = {
        {255, 16, "ff"},
        {-42, 10, "-42"},
        {0, 2, "0"},
        {0, 10, "0"},
        {35, 36, "z"},
        {INT_MAX, 10, "2147483647"},
        {INT_MIN, 10, "-2147483648"},
        {INT_MIN, 2, "-10000000000000000000000000000000"},
        {INT_MIN, 16, "-80000000"},
        {-1, 2, "-1"},
        {7, 1, ""},
        {7, 37, ""},
        {7, -10, ""},
    };
    for (const auto& r : rows) {
        // 34 bytes is the longest result: INT_MIN in base 2 is '-', 32 digits and the NUL.
        char out[34];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(IntToText(r.value, out, r.base), out);
        EXPECT_STREQ(out, r.expected) << r.value << " base " << r.base;
    }
}

}  // namespace
