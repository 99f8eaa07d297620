// Opens the Theora decoder library by its soname and fills the table.
#include "media/sound/theora_library.hpp"

#include <mutex>
#include <type_traits>

#include "platform/system/shared_library.hpp"

namespace media::snd {

namespace {

// Fills every slot of lib from the opened library and returns true only when all ten names
// resolve; the handle is not closed here, even on failure.
bool load(theora_library& lib)
{
    platform::shared_library* handle = platform::open_library("libtheora.so.0");
    if (!handle)
        return false;
    bool complete = true;
    const auto find = [&](auto& slot, const char* name) {
        // The cast takes each slot's own function-pointer type from its declaration, so one lambda
        // serves every slot.
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(platform::find_symbol(handle, name));
        // Once any name is missing, complete stays false, but every later lookup still runs.
        complete = complete && slot != nullptr;
    };
    find(lib.info_init, "theora_info_init");
    find(lib.info_clear, "theora_info_clear");
    find(lib.comment_init, "theora_comment_init");
    find(lib.comment_clear, "theora_comment_clear");
    find(lib.decode_header, "theora_decode_header");
    find(lib.decode_init, "theora_decode_init");
    find(lib.decode_packetin, "theora_decode_packetin");
    find(lib.decode_YUVout, "theora_decode_YUVout");
    find(lib.packet_iskeyframe, "theora_packet_iskeyframe");
    find(lib.clear, "theora_clear");
    return complete;
}

}  // namespace

const theora_library* theora_functions()
{
    static theora_library lib;
    static bool loaded = false;
    static std::once_flag once;
    // call_once runs the load a single time even when threads race to the first call; a failed
    // load is never retried, so later calls keep returning null.
    std::call_once(once, [] { loaded = load(lib); });
    return loaded ? &lib : nullptr;
}

}  // namespace media::snd
