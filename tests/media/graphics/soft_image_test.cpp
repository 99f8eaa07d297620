// Soft-image handles: the handle checks and the freeing of their buffers.
#include "media/graphics/soft_image.hpp"

#include "media/core/alloc.hpp"
#include "media/graphics/internal.hpp"

#include "fixture.hpp"

namespace {

using graphics_test::fixture;

class SoftImage : public fixture {};

// Allocates a zeroed SOFTIMAGE record, gives it an XRGB8 buffer of width by one pixel and
// registers it in the soft-image table; the check number kept in the record is bits 16 to 26 of
// the returned handle, since the shift binds before the mask.
MEDIA_HANDLE add_soft_image(int width)
{
    auto* record = static_cast<SOFTIMAGE*>(ManagedCalloc(sizeof(SOFTIMAGE), "test", 0));
    EXPECT_EQ(CreateXRGB8ImageBuffer(width, 1, &record->image), 0);
    const MEDIA_HANDLE handle = media::gfx::soft_images.create(record);
    record->check = handle >> 16 & 0x7FF;
    return handle;
}

TEST_F(SoftImage, HandlesAreCheckedAndFreed)
{
    auto& table = media::gfx::soft_images;
    const MEDIA_HANDLE a = add_soft_image(1), b = add_soft_image(2), c = add_soft_image(3);
    // The first handle carries kind 14 in bits 27 and up, with index 0 and check number 0 below
    // it, so it equals 14 << 27 exactly.
    EXPECT_EQ(a, 14 << 27);
    EXPECT_EQ(table.high_water(), 3);
    // Each handle here must be refused with -1 and free nothing, which the unchanged count of 3
    // afterwards confirms.
    const MEDIA_HANDLE refused[] = {
        -1,
        static_cast<MEDIA_HANDLE>((a & ~(0xF << 27)) | 1 << 27),  // graph kind
        (14 << 27) | 8192,                                        // index past the table
        (14 << 27) | 5,                                           // empty slot
        static_cast<MEDIA_HANDLE>(b ^ (1 << 16)),                 // wrong check number
    };
    for (MEDIA_HANDLE h : refused) EXPECT_EQ(DeleteSoftImageHandle(h), -1) << std::hex << h;
    EXPECT_EQ(table.count(), 3);

    EXPECT_EQ(DeleteSoftImageHandle(b), 0);
    // Deleting b empties its slot, so the same handle is refused the second time.
    EXPECT_EQ(DeleteSoftImageHandle(b), -1);
    // The high-water mark stays at 3 because c still occupies slot 2.
    EXPECT_EQ(table.high_water(), 3);
    // Freeing the top slot lowers the high-water mark past every empty slot beneath it, from 3
    // down to 1.
    EXPECT_EQ(DeleteSoftImageHandle(c), 0);
    EXPECT_EQ(table.high_water(), 1);  // past the empty slot 1
    // A new image takes the lowest free slot, index 1, which is the low 16 bits of its handle.
    EXPECT_EQ(add_soft_image(4) & 0xFFFF, 1);
    // Freeing every image resets both the count and the high-water mark to zero before the table
    // is terminated.
    EXPECT_EQ(DeleteAllSoftImages(), 0);
    EXPECT_EQ(table.count(), 0);
    EXPECT_EQ(table.high_water(), 0);
    EXPECT_EQ(TerminateSoftImages(), 0);
}

}  // namespace
