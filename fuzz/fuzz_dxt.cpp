// Fuzz target: DXT blocks (a level's, or fewer) decoded by DecodeDxtImage,
// then halved by HalfScaleImage and copied by BlitImageBuffer.
#include <cstring>

#include "fuzz_input.hpp"
#include "media/core/alloc.hpp"

// Builds a DXT image from the input, decodes it in place, halves it into a new ARGB8 buffer, blits
// each buffer into the other and releases both; it always returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::input in(data, size);
    const int kind = 1 + static_cast<int>(in.pick(5));
    const int width = 1 + static_cast<int>(in.pick(64)), height = 1 + static_cast<int>(in.pick(64));
    const int blit_x = static_cast<int>(in.take(1)) - 128, blit_y = static_cast<int>(in.take(1)) - 128;
    // the level's blocks, the sides rounded up to whole blocks, now and then
    // some of the last missing
    const std::size_t whole = static_cast<std::size_t>(DxtLevelBytes(static_cast<unsigned>(kind), width, height));
    // One input in four drops some of the last bytes: pick gives less than whole, so at least one
    // byte remains.
    const std::size_t missing = in.pick(4) == 0 ? in.pick(static_cast<std::uint32_t>(whole)) : 0;
    const std::size_t bytes = whole - missing;
    IMGBUF image{};
    InitFormatFromMasks(&image.format, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    image.format.kind = static_cast<std::uint32_t>(kind);
    image.format.color_bits = kind == 1 ? 4 : 8;
    image.width = width, image.height = height;
    auto* pixels = static_cast<unsigned char*>(ManagedAlloc(static_cast<int>(bytes), "fuzz_dxt.cpp", __LINE__));
    if (pixels == nullptr)
        return 0;
    for (std::size_t i = 0; i < bytes; ++i)
        pixels[i] = static_cast<unsigned char>(in.take(1));
    image.pixels = pixels;
    if (DecodeDxtImage(&image) != 0) {
        ReleaseImageBuffer(&image);
        return 0;
    }
    IMGBUF half{};
    // Odd sides are trimmed to even before halving: width 5 gives half 2 and w 4, while width 1
    // stays 1 for both.
    const int half_w = width > 1 ? width / 2 : 1, half_h = height > 1 ? height / 2 : 1;
    if (CreateARGB8ImageBuffer(half_w, half_h, &half) == 0) {
        const int w = width > 1 ? width & ~1 : 1, h = height > 1 ? height & ~1 : 1;
        HalfScaleImage(&image.format, half.pixels, half.pitch, image.pixels, image.pitch, 0, 0, 0, 0, w, h);
        // blit_x and blit_y lie in -128..127, so a copy may start outside either buffer.
        BlitImageBuffer(0, 0, half_w, half_h, blit_x, blit_y, &half, &image);
        BlitImageBuffer(blit_x, blit_y, width, height, 0, 0, &image, &half);
        ReleaseImageBuffer(&half);
    }
    ReleaseImageBuffer(&image);
    return 0;
}
