// Soft-image handles: their deletion, one at a time and all at once.
#include "media/graphics/soft_image.hpp"

#include "media/core/alloc.hpp"
#include "media/graphics/internal.hpp"

// Takes the record out of the table first, then releases its image buffer and frees the record
// itself.
int DeleteSoftImageHandle(MEDIA_HANDLE handle)
{
    SOFTIMAGE* record = media::gfx::soft_images.remove(handle);
    if (record == nullptr)
        return -1;
    ReleaseImageBuffer(&record->image);
    ManagedFree(record);
    return 0;
}

int DeleteAllSoftImages()
{
    auto& table = media::gfx::soft_images;
    // Walks every slot below the high-water mark from the top down. Slots that give -1 are
    // skipped; each other handle goes through the single delete.
    for (int slot = table.high_water() - 1; slot >= 0; --slot) {
        const MEDIA_HANDLE handle = table.handle_at(slot);
        if (handle != -1)
            DeleteSoftImageHandle(handle);
    }
    return 0;
}

int TerminateSoftImages()
{
    return DeleteAllSoftImages();
}
