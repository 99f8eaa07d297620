// The DDS loader: "DDS " and its 124-byte header, then DXT1 to DXT5 blocks
// or plain pixels described by masks or a Direct3D format code, with their
// mipmap levels.
#include <algorithm>
#include <climits>
#include <cstring>

#include "media/graphics/loaders/reader.hpp"

using namespace media::gfx;

namespace {

// These are the header flag bits the loader tests; DDSCAPS_COMPLEX_MIPMAP joins two caps bits, and
// the mipmap test requires both of them to be set.
constexpr std::uint32_t DDSD_PITCH = 0x8, DDSD_MIPMAPCOUNT = 0x20000;
constexpr std::uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40;
constexpr std::uint32_t DDSCAPS_COMPLEX_MIPMAP = 0x400008;

// Packs four characters little-endian, with the first character in the low byte, so the result
// equals a FourCC read by le32 from the header; fourcc("DXT1") has '1' in its top byte.
constexpr std::uint32_t fourcc(const char* s)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3])) << 24;
}

// Levels in a full chain down to 1 x 1.
int chain_length(long long w, long long h)
{
    int n = 1;
    // Each halving counts one level until both sides reach 1: 256 x 64 passes through 128 x 32 and
    // so on down to 2 x 0 and 1 x 0, which gives 9.
    while (w > 1 || h > 1)
        w >>= 1, h >>= 1, ++n;
    return n;
}

}  // namespace

int LoadDdsImage(IMGSRC* src, IMGBUF* image)
{
    unsigned char magic[4], h[124];
    if (!read_exact(src, magic, 4) || std::memcmp(magic, "DDS", 3) != 0)
        return -1;
    if (!read_exact(src, h, 124))
        return -1;
    // Header offsets are counted after the magic: flags at 4, height at 8, width at 12, pitch at
    // 16, mipmap count at 24, pixel-format flags at 76, FourCC or format code at 80, bit count at
    // 84, masks from 88 and caps at 104.
    const std::uint32_t flags = le32(h + 4);
    const long long height = le32(h + 8), w = le32(h + 12);
    const std::uint32_t pitch_field = le32(h + 16), mip_field = le32(h + 24);
    const std::uint32_t pf_flags = le32(h + 76), code = le32(h + 80), bit_count = le32(h + 84);
    const std::uint32_t caps = le32(h + 104);
    // The sides are checked before anything is sized from them, so later products of width and
    // pixel bytes stay small.
    if (!image_size_ok(w, height))
        return -1;

    PIXFMT format{};
    if (pf_flags & DDPF_FOURCC) {
        // The format table is consulted only when FOURCC is the sole pixel-format flag; the code
        // is read as a signed 32-bit value to match the table's codes.
        const DDSFORMAT* row = pf_flags == DDPF_FOURCC ? FindDdsFormat(static_cast<std::int32_t>(code)) : nullptr;
        int kind = 0;
        // Adding k - 1 to the top byte of the DXT1 code steps its last character, so k = 3 matches
        // the code of "DXT3" and kind becomes 3; for any other code kind stays 0.
        for (int k = 1; k <= 5; ++k)
            if (code == fourcc("DXT1") + (static_cast<std::uint32_t>(k - 1) << 24))
                kind = k;
        if (kind != 0) {
            // Compressed blocks are described as 32-bit A, R, G, B masks, and kind marks the
            // format as DXT for the size and decoding code; DXT1 gets 4 colour bits and the others
            // get 8.
            InitFormatFromMasks(&format, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
            format.kind = static_cast<std::uint32_t>(kind);
            format.color_bits = kind == 1 ? 4 : 8;
        } else if (row != nullptr) {
            InitFormatFromMasks(&format, row->depth, row->red, row->green, row->blue, row->alpha);
        } else {
            return -1;
        }
    } else {
        if ((pf_flags & DDPF_RGB) && !(pf_flags & DDPF_ALPHAPIXELS))
            return -1;
        if (bit_count != 8 && bit_count != 16 && bit_count != 24 && bit_count != 32)
            return -1;
        // These are the bits a pixel of bit_count can hold, so 16 gives 0xFFFF; 32 is handled
        // apart because shifting 1u by 32 is undefined.
        const std::uint32_t all = bit_count == 32 ? 0xFFFFFFFFu : (1u << bit_count) - 1;
        std::uint32_t masks[4];
        for (int i = 0; i < 4; ++i)
            masks[i] = le32(h + 88 + 4 * i);
        // A mask with a bit outside the pixel, such as 0x10000 for 16 bits, refuses the file.
        for (std::uint32_t m : masks)
            if (m & ~all)
                return -1;
        InitFormatFromMasks(&format, static_cast<int>(bit_count), masks[0], masks[1], masks[2], masks[3]);
    }

    long long mipmaps = 0;
    // The mipmap count is used only when the header flag and both caps bits are set; otherwise
    // mipmaps stays 0 and one level is read.
    if ((flags & DDSD_MIPMAPCOUNT) && (caps & DDSCAPS_COMPLEX_MIPMAP) == DDSCAPS_COMPLEX_MIPMAP)
        mipmaps = mip_field;
    // A count longer than the full chain is refused, so 256 x 64 allows at most 9; a count of 0 or
    // 1 still reads a single level.
    if (mipmaps > chain_length(w, height))
        return -1;
    const int levels = mipmaps > 1 ? static_cast<int>(mipmaps) : 1;

    long long pitch = 0, size = 0;
    if (format.kind != 0) {
        // each level's sides are max(1, side >> level), stored as blocks
        // rounded up: a partial block at the right and bottom edges
        for (int i = 0; i < levels; ++i)
            size += DxtLevelBytes(format.kind, std::max(1LL, w >> i), std::max(1LL, height >> i));
    } else {
        const long long row = w * format.pixel_bytes;
        // Without DDSD_PITCH the rows are packed tight; a stated pitch must hold a whole row and
        // fit the int stored in the image.
        pitch = (flags & DDSD_PITCH) ? pitch_field : row;
        if (pitch < row || pitch > INT_MAX)
            return -1;
        // level 0's rows at the pitch, each level after it max(1, side >> level)
        // on each side with its rows packed tight
        for (int i = 0; i < levels; ++i)
            size += PlainLevelBytes(format.pixel_bytes, w, height, pitch, i);
    }
    // bytes_left gives -1 when the stream cannot report its length, and that fails this check for
    // any positive size, before any block is allocated.
    const long long left = bytes_left(src);
    if (left < size)
        return -1;
    // A size above INT_MAX leaves the block null, and the load fails.
    managed_block pixels(size, false, "dds.cpp", __LINE__);
    if (!pixels || !read_exact(src, pixels.get(), size))
        return -1;
    // The image takes the block only after every check has passed; pitch stays 0 for DXT data, and
    // mipmaps keeps the header's count, which is 0 when none was given.
    image->format = format;
    image->width = static_cast<int>(w);
    image->height = static_cast<int>(height);
    image->pitch = static_cast<int>(pitch);
    image->pixels = pixels.release();
    image->mipmaps = static_cast<int>(mipmaps);
    return 0;
}
