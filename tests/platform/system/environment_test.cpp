// Environment variables read by name: unset, set, decoded as the OS's names.
#include "platform/system/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

constexpr const char* variable = "ZENTIL_ENVIRONMENT_TEST";

class Environment : public ::testing::Test {
protected:
    // Runs even when an ASSERT in the loop stops the test, so the variable never leaks into later
    // tests in this process.
    void TearDown() override { ::unsetenv(variable); }
};

TEST_F(Environment, UnsetSetAndDecoded)
{
    ::unsetenv(variable);
    // Starts non-empty so the next checks show that an unset variable clears the output.
    std::wstring value = L"left over";
    EXPECT_FALSE(platform::environment_variable(variable, value));
    EXPECT_TRUE(value.empty());
    EXPECT_FALSE(platform::environment_switch(variable));

    struct row {
        const char* bytes;
        std::wstring value;
        bool on;
    };
    // Only the exact text "1" turns the switch on; "1 " with a trailing space does not, and an
    // empty string still counts as set.
    const row rows[] = {
        {"", L"", false},         {"1", L"1", true},
        {"0", L"0", false},       {"1 ", L"1 ", false},
        {"sse2", L"sse2", false}, {"\xE8\xA1\xA8\xFF", L"\u8868\xDCFF", false},  // a stray byte kept as U+DC80 + byte
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.bytes);
        ASSERT_EQ(::setenv(variable, r.bytes, 1), 0);
        EXPECT_TRUE(platform::environment_variable(variable, value));
        EXPECT_EQ(value, r.value);
        EXPECT_EQ(platform::environment_switch(variable), r.on);
    }
}

}  // namespace
