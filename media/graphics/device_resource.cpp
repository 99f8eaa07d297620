// Device resources: the table of shaders made through handles of their own,
// their deletion and their making again around a device's re-creation.
#include "media/graphics/device_resource.hpp"

#include <cstring>

#include "media/core/alloc.hpp"
#include "media/graphics/internal.hpp"
#include "platform/platform.hpp"

using media::gfx::device_resources;

namespace {

namespace dev = platform::device;

// Releases the object only while a device exists, but sets it to none either way, so
// recreate_all_device_resources later sees the record as one to make again.
void release_object(media::gfx::DEVICERESOURCE& r)
{
    if (r.object != dev::resource::none && dev::device_exists())
        dev::release(r.object);
    r.object = dev::resource::none;
}

// Makes the object from the kept code, as a pixel shader when pixel is non-zero and otherwise a
// vertex shader, writing it into r.object. Gives -1 for a record without code or words, otherwise
// the device call's own result, which callers treat as success only when it is 0.
int make_object(media::gfx::DEVICERESOURCE& r)
{
    if (r.code == nullptr || r.words <= 0)
        return -1;
    return r.pixel != 0 ? dev::create_pixel_shader(r.code, r.words, r.object)
                        : dev::create_vertex_shader(r.code, r.words, r.object);
}

}  // namespace

int DeleteDeviceResource(int handle)
{
    // The record is taken out of the table before anything is released, so a handle that names no
    // device resource gives null and -1 with nothing touched.
    media::gfx::DEVICERESOURCE* r = device_resources.remove(handle);
    if (r == nullptr)
        return -1;
    release_object(*r);
    ManagedFree(r->code);
    ManagedFree(r);
    return 0;
}

int DeleteAllDeviceResources()
{
    // Walks from the high-water slot down to 0, deleting each slot that holds a handle through the
    // same path as a single delete.
    for (int slot = device_resources.high_water() - 1; slot >= 0; --slot)
        if (const int handle = device_resources.handle_at(slot); handle >= 0)
            DeleteDeviceResource(handle);
    return 0;
}

namespace media::gfx {

// Releases the objects but keeps every record and its code, which is what
// recreate_all_device_resources needs to make them again.
void release_all_device_resources()
{
    for (int slot = 0; slot < device_resources.high_water(); ++slot)
        if (DEVICERESOURCE* r = device_resources.at(slot))
            release_object(*r);
}

void recreate_all_device_resources()
{
    // Only records left at none are made. A failed make is ignored and leaves the record at none,
    // so a later call tries it again.
    for (int slot = 0; slot < device_resources.high_water(); ++slot)
        if (DEVICERESOURCE* r = device_resources.at(slot); r != nullptr && r->object == dev::resource::none)
            make_object(*r);
}

#if ZENTIL_TEST_HOOKS
int create_device_resource(const std::uint32_t* code, int words, int pixel)
{
    // The cap of 65536 words keeps words * 4 well inside int for the allocation and the copy
    // below.
    if (code == nullptr || words <= 0 || words > (1 << 16) || !dev::device_exists())
        return -1;
    auto* r = static_cast<DEVICERESOURCE*>(ManagedCalloc(sizeof(DEVICERESOURCE), __FILE__, __LINE__));
    auto* copy = static_cast<std::uint32_t*>(ManagedAlloc(words * 4, __FILE__, __LINE__));
    if (r == nullptr || copy == nullptr) {
        ManagedFree(r);
        ManagedFree(copy);
        return -1;
    }
    std::memcpy(copy, code, static_cast<std::size_t>(words) * 4);
    r->pixel = pixel != 0 ? 1 : 0;
    r->code = copy;
    r->words = words;
    // The handle is made only once the object exists. On either failure, any object made is
    // released and both allocations are freed.
    const int handle = make_object(*r) == 0 ? device_resources.create(r) : -1;
    if (handle < 0) {
        release_object(*r);
        ManagedFree(copy);
        ManagedFree(r);
        return -1;
    }
    r->check = handle >> media::core::handle_check_shift & media::core::handle_check_mask;
    r->handle = handle;
    return handle;
}
#endif

}  // namespace media::gfx
