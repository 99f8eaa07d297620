// Which backend is current when none is selected, the device the
// environment asks for, and the per-thread error slot.
#include "platform/platform.hpp"
#include "platform/device_request.hpp"
#include "platform/headless/headless.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Runs with no selection made and ZENTIL_PLATFORM as given (null: unset);
// both come back afterwards.
class NoSelection : public ::testing::Test {
protected:
    // The variable is unset and the selection forgotten, so the next test resolves its backend
    // from scratch instead of inheriting this one's.
    void TearDown() override
    {
        ::unsetenv("ZENTIL_PLATFORM");
        platform::forget_backend_selection();
    }

    // Sets or unsets the variable, forgets any selection and clears the error, so current_backend
    // resolves afresh and the error read afterwards comes from this resolution alone.
    std::string implicit_name(const char* variable)
    {
        if (variable)
            ::setenv("ZENTIL_PLATFORM", variable, 1);
        else
            ::unsetenv("ZENTIL_PLATFORM");
        platform::forget_backend_selection();
        platform::set_error("");
        return platform::current_backend().name;
    }
};

TEST_F(NoSelection, EnvironmentNamesTheBackendElseTheBuildDefault)
{
    // Comparing 9 characters includes the terminating null, so the default must be exactly
    // headless, not a longer name starting with it.
    static_assert(std::char_traits<char>::compare(platform::default_backend_name(), "headless", 9) == 0,
                  "a test build runs headless unless told otherwise");
    struct row {
        const char* variable;
        const char* backend;
        const char* error;
    };
    // Unset and empty both fall back to the default; an unknown name falls back too, but leaves
    // "unknown backend" as the error.
    const row rows[] = {
        {"sdl", "sdl", ""},   {"headless", "headless", ""},         {nullptr, "headless", ""},
        {"", "headless", ""}, {"x", "headless", "unknown backend"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.variable ? r.variable : "(unset)");
        EXPECT_EQ(implicit_name(r.variable), r.backend);
        EXPECT_EQ(std::string(platform::error()), r.error);
    }
}

// The environment is read only while no backend is resolved, so a later change to it is ignored,
// while select_backend replaces the result at once.
TEST_F(NoSelection, ResolvedOnceThenAnExplicitSelectionWins)
{
    EXPECT_EQ(implicit_name("sdl"), "sdl");
    ::setenv("ZENTIL_PLATFORM", "headless", 1);  // read only while nothing is resolved
    EXPECT_EQ(std::string(platform::current_backend().name), "sdl");
    ASSERT_EQ(platform::select_backend("headless"), 0);
    EXPECT_EQ(std::string(platform::current_backend().name), "headless");
}

// ZENTIL_DEVICE as given (null: unset) when a backend is selected; unset and
// the headless backend fresh afterwards.
class DeviceRequest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ::unsetenv("ZENTIL_DEVICE");
        EXPECT_EQ(platform::select_backend("headless"), 0);
        platform::headless::reset();
    }
    // An ASSERT_EQ inside this helper returns from select only, so the calling test goes on after
    // a failed selection.
    static void select(const char* backend, const char* variable)
    {
        if (variable)
            ::setenv("ZENTIL_DEVICE", variable, 1);
        else
            ::unsetenv("ZENTIL_DEVICE");
        // The error is cleared first, so the text checked afterwards comes only from reading
        // ZENTIL_DEVICE during the selection.
        platform::set_error("");
        ASSERT_EQ(platform::select_backend(backend), 0);
    }
};

TEST_F(DeviceRequest, EnvironmentChoosesTheHeadlessDeviceOrNone)
{
    namespace dev = platform::device;
    using platform::device_request;
    struct row {
        const char* variable;
        device_request request;
        const char* error;  // after the selection, in part
        bool object, device;
    };
    // Names are matched exactly: NONE is unknown and falls back to the standard request. Only
    // recording and reference give a device on the headless backend, and none refuses even the
    // object.
    const row rows[] = {
        {nullptr, device_request::standard, "", true, false},
        {"", device_request::standard, "", true, false},
        {"gl", device_request::gl, "", true, false},
        {"none", device_request::none, "", false, false},
        {"recording", device_request::recording, "", true, true},
        {"reference", device_request::reference, "", true, true},
        {"vulkan", device_request::standard, "unknown device \"vulkan\" in ZENTIL_DEVICE", true, false},
        {"NONE", device_request::standard, "unknown device \"NONE\"", true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.variable ? r.variable : "(unset)");
        platform::headless::reset();
        select("headless", r.variable);
        EXPECT_EQ(platform::requested_device(), r.request);
        // find returning 0 means the error begins with the row's text, so a row may give only the
        // start of a longer message.
        EXPECT_EQ(std::string(platform::error()).find(r.error), 0u) << platform::error();
        // Each row starts video and makes a 640 by 480 window before touching the device, then
        // destroys the window so the next row begins without one.
        ASSERT_EQ(platform::video_start(), 0);
        platform::window_spec spec;
        spec.width = 640;
        spec.height = 480;
        ASSERT_EQ(platform::create_window(spec), 0);
        if (!r.object) {
            EXPECT_EQ(dev::create_object(), -1);
            EXPECT_EQ(std::string(platform::error()), "no device: ZENTIL_DEVICE is none");
            EXPECT_FALSE(dev::object_exists());
        } else {
            ASSERT_EQ(dev::create_object(), 0) << platform::error();
            dev::present_params p;
            p.width = 640;
            p.height = 480;
            p.back_buffer_format = dev::X8R8G8B8;
            // create_device succeeds only for the rows marked device; for standard and gl the
            // object exists but no device is made.
            EXPECT_EQ(dev::create_device(p, dev::create_software_vertex_processing) == 0, r.device);
            EXPECT_EQ(dev::release_object(), 0);
        }
        EXPECT_EQ(platform::destroy_window(), 0);
    }
}

TEST_F(DeviceRequest, ReadAtTheSelectionOnlyAndNoneHoldsOnSdlToo)
{
    // ZENTIL_DEVICE is read when a backend is selected, so changing it afterwards leaves the none
    // request in force.
    select("headless", "none");
    ::setenv("ZENTIL_DEVICE", "reference", 1);  // not read until the next selection
    EXPECT_EQ(platform::requested_device(), platform::device_request::none);
    EXPECT_EQ(platform::device::create_object(), -1);
    // the sdl backend refuses before asking its window, which does not exist
    select("sdl", "none");
    EXPECT_EQ(platform::device::create_object(), -1);
    EXPECT_EQ(std::string(platform::error()), "no device: ZENTIL_DEVICE is none");
    // With the variable unset, sdl still refuses the object, now for want of a window, so the
    // error must differ from the none message.
    select("sdl", nullptr);
    EXPECT_EQ(platform::device::create_object(), -1);
    EXPECT_NE(std::string(platform::error()), "no device: ZENTIL_DEVICE is none");
}

// The error text is kept per thread: a new thread starts with an empty one, and its set_error,
// which returns -1, leaves the main thread's text untouched.
TEST(ErrorSlot, EachThreadKeepsItsOwnText)
{
    platform::set_error("main thread");
    std::string seen_before, seen_after;
    std::thread other([&] {
        seen_before = platform::error();
        EXPECT_EQ(platform::set_error("other thread"), -1);
        seen_after = platform::error();
    });
    other.join();
    EXPECT_EQ(seen_before, "");
    EXPECT_EQ(seen_after, "other thread");
    EXPECT_EQ(std::string(platform::error()), "main thread");
}

}  // namespace
