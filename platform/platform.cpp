// The backend table and its selection.
#include "platform/platform.hpp"
#include "platform/device_request.hpp"
#include "platform/system/standard_error.hpp"
#include "platform/text/codepage.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace platform {

namespace sdl {
// Each backend defines its table with ZENTIL_PLATFORM_BACKEND_TABLE inside its own namespace.
extern const backend table;
}
namespace headless {
extern const backend table;
}

namespace {

// find_backend searches this array in order and takes the first table whose name matches.
const backend* const backends[] = {&sdl::table, &headless::table};
// Read from any thread (the log's stamps, file threads), so atomic.
std::atomic<const backend*> selected{nullptr};
// The request stays standard until a selection reads ZENTIL_DEVICE.
std::atomic<device_request> device_wanted{device_request::standard};

const backend* find_backend(const char* name)
{
    for (const backend* b : backends) {
        // A null name matches no table, so select_backend(nullptr) fails with "unknown backend".
        if (name && std::strcmp(b->name, name) == 0)
            return b;
    }
    return nullptr;
}

// ZENTIL_DEVICE, read as a backend is selected.
void read_device_request()
{
    const char* wanted = std::getenv("ZENTIL_DEVICE");
    device_request r = device_request::standard;
    if (wanted != nullptr && *wanted != '\0') {
        const struct {
            const char* name;
            device_request request;
        } names[] = {{"none", device_request::none},
                     {"gl", device_request::gl},
                     {"recording", device_request::recording},
                     {"reference", device_request::reference}};
        bool known = false;
        for (const auto& n : names)
            if (std::strcmp(wanted, n.name) == 0) {
                r = n.request;
                known = true;
            }
        if (!known) {
            const std::string text = std::string("unknown device \"") + wanted +
                                     "\" in ZENTIL_DEVICE (none, gl, recording or reference): the default is kept";
            // The warning on standard error is written at most once per process. set_error, by
            // contrast, runs on every read that finds an unknown name.
            static std::atomic<bool> told{false};
            if (!told.exchange(true))
                write_standard_error(L"zentil: " + text::from_utf8_text(text));
            set_error(text.c_str());
        }
    }
    // The request is stored even when the name was unset, empty or unknown. A later selection
    // therefore resets an earlier request to standard.
    device_wanted.store(r);
}

// The backend of a program that made no selection.
const backend* implicit_backend()
{
    const char* wanted = std::getenv("ZENTIL_PLATFORM");
    if (wanted != nullptr && *wanted != '\0') {
        if (const backend* b = find_backend(wanted))
            return b;
        set_error("unknown backend");
    }
    return find_backend(default_backend_name());
}

}  // namespace

int select_backend(const char* name)
{
    const backend* b = find_backend(name);
    if (b == nullptr)
        return set_error("unknown backend");
    // The request is stored before the backend is published. A thread that sees the new selection
    // therefore also sees its request.
    read_device_request();
    selected.store(b);
    if (b->selected)
        b->selected();
    return 0;
}

device_request requested_device()
{
    return device_wanted.load();
}

const backend& current_backend()
{
    const backend* b = selected.load();
    if (b != nullptr)
        return *b;
    // Two threads may both resolve it; they find the same table.
    const backend* resolved = implicit_backend();
    // Only the thread whose exchange succeeds reads ZENTIL_DEVICE and calls the backend's selected
    // hook. A thread that loses does neither.
    if (selected.compare_exchange_strong(b, resolved)) {
        read_device_request();
        if (resolved->selected)
            resolved->selected();
    }
    // The value is loaded again because a losing exchange, or a concurrent select_backend, may
    // have stored a different table.
    return *selected.load();
}

#if ZENTIL_TEST_HOOKS
void forget_backend_selection()
{
    // Only the selection is cleared; the device request stays as it is until the next selection
    // reads it.
    selected.store(nullptr);
}
#endif

int start_timed_thread(std::function<void()> run, const char* name, thread_priority priority)
{
    // An empty function is refused before any backend is resolved.
    if (!run)
        return set_error("no thread function");
    // A null name becomes "", so the backends never receive a null name.
    return current_backend().start_timed_thread(std::move(run), name ? name : "", priority);
}

std::uint32_t milliseconds()
{
    return current_backend().milliseconds();
}

local_time now()
{
    return current_backend().now();
}

}  // namespace platform
