// Shared libraries opened at run time: the C library's own functions found
// by name, and the answers for what is not there.
#include "platform/system/shared_library.hpp"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

TEST(SharedLibrary, FindsAFunctionByNameAndCallsIt)
{
    platform::shared_library* libc = platform::open_library("libc.so.6");
    ASSERT_NE(libc, nullptr);
    using length_function = std::size_t (*)(const char*);
    const auto length = reinterpret_cast<length_function>(platform::find_symbol(libc, "strlen"));
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("four"), 4u);
    EXPECT_EQ(platform::find_symbol(libc, "zentil_no_such_function"), nullptr);

    // opened again it is the same library, counted: one close leaves it open
    platform::shared_library* again = platform::open_library("libc.so.6");
    EXPECT_EQ(again, libc);
    platform::close_library(again);
    EXPECT_NE(platform::find_symbol(libc, "strlen"), nullptr);
    platform::close_library(libc);
}

TEST(SharedLibrary, WhatIsNotThereIsNull)
{
    EXPECT_EQ(platform::open_library("libzentil-no-such-library.so.0"), nullptr);
    EXPECT_EQ(platform::open_library(""), nullptr);
    EXPECT_EQ(platform::open_library(nullptr), nullptr);
    // a null library is no search of the whole process, where strlen is
    EXPECT_EQ(platform::find_symbol(nullptr, "strlen"), nullptr);
    platform::close_library(nullptr);
}

}  // namespace
