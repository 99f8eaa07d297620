// The transfer of images into device textures: the pieces a destination
// rectangle makes over a body's tiles, each converted into its texture
// (through a system-memory staging surface for draw-able bodies), DXT data
// copied block row by block row, and the mipmap levels.
#include "media/graphics/transfer.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "media/core/alloc.hpp"
#include "media/core/log.hpp"
#include "media/graphics/batch.hpp"
#include "media/pixels/convert.hpp"
#include "media/graphics/formats.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/internal.hpp"
#include "media/pixels/pixfmt.hpp"

namespace {

namespace dev = platform::device;
using media::gfx::graphics;

// One piece: the rectangle of its tile's texture it fills, and its
// top-left in the source image and from the destination rectangle's.
struct piece {
    const TEXTILE* tile;
    platform::rect in_tile;
    int src_x, src_y;
    int off_x, off_y;
    int width() const { return in_tile.right - in_tile.left; }
    int height() const { return in_tile.bottom - in_tile.top; }
};

// The overlaps of the destination rectangle with the graph's draw tiles
// (body coordinates: with the body's tiles), in tile order.
std::vector<piece> make_pieces(const GRAPHREC& record, const RECT& dst, const RECT& src, bool body_coordinates)
{
    std::vector<piece> out;
    // an area of the destination's coordinates lying at (tile_x, tile_y) of the tile
    auto add = [&](const TEXTILE* tile, int ax, int ay, int aw, int ah, int tile_x, int tile_y) {
        const int l = std::max(dst.left, ax), r = std::min(dst.right, ax + aw);
        const int t = std::max(dst.top, ay), b = std::min(dst.bottom, ay + ah);
        if (l >= r || t >= b)
            return;
        piece p{};
        p.tile = tile;
        p.in_tile = {tile_x + l - ax, tile_y + t - ay, tile_x + r - ax, tile_y + b - ay};
        p.off_x = l - dst.left;
        p.off_y = t - dst.top;
        p.src_x = src.left + p.off_x;
        p.src_y = src.top + p.off_y;
        out.push_back(p);
    };
    if (body_coordinates) {
        const GRAPHTEX& body = *record.body;
        for (int i = 0; i < body.tile_count; ++i) {
            const TEXTILE& t = body.tiles[i];
            add(&t, t.x, t.y, t.used_width, t.used_height, 0, 0);
        }
    } else {
        const DRAWTILE* tiles = record.draw.tiles;
        for (int i = 0; i < record.draw.count; ++i) {
            const DRAWTILE& d = tiles[i];
            add(d.tile, d.x, d.y, d.width, d.height, d.tile_x, d.tile_y);
        }
    }
    return out;
}

int block_kind(dev::format f)
{
    switch (f) {
    case dev::DXT1: return 1;
    case dev::DXT2: return 2;
    case dev::DXT3: return 3;
    case dev::DXT4: return 4;
    case dev::DXT5: return 5;
    default: return 0;
    }
}

// One level of an image as its loader lays the levels out: DXT levels of
// blocks, each side max(1, side >> level) rounded up to whole blocks; plain
// levels of the same sides, level 0 at the image's pitch and the levels
// after it with their rows packed tight.
struct image_level {
    const unsigned char* bits;
    long long pitch;  // bytes per row (of blocks)
    int width, height;
    int columns, rows;  // DXT blocks
};

// Levels 0 to count - 1 of the image; empty when they do not fit the
// image's block (an image claiming more levels than it holds).
std::vector<image_level> image_levels(const IMGBUF& image, int count)
{
    const long long held = ManagedBlockSize(image.pixels);
    const int kind = static_cast<int>(image.format.kind);
    std::vector<image_level> out;
    long long at = 0;
    for (int l = 0; l < count; ++l) {
        image_level v{};
        v.width = std::max(1, image.width >> l);
        v.height = std::max(1, image.height >> l);
        long long bytes;
        if (kind != 0) {
            v.columns = (v.width + 3) / 4;
            v.rows = (v.height + 3) / 4;
            v.pitch = static_cast<long long>(v.columns) * DxtBlockBytes(static_cast<unsigned>(kind));
            bytes = v.pitch * v.rows;
        } else {
            const int pixel_bytes = image.format.pixel_bytes;
            v.pitch = PlainLevelPitch(pixel_bytes, image.width, image.pitch, l);
            bytes = PlainLevelBytes(pixel_bytes, image.width, image.height, image.pitch, l);
            if (bytes < 0 || v.pitch < static_cast<long long>(v.width) * pixel_bytes)
                return {};
        }
        if (held < 0 || at + bytes > held)
            return {};
        v.bits = static_cast<const unsigned char*>(image.pixels) + at;
        at += bytes;
        out.push_back(v);
    }
    return out;
}

// The texture level's rectangle for the piece's rectangle of level 0,
// scaled to the level and rounded outward, inside the level.
platform::rect level_rect(const platform::rect& r, int level, int level_width, int level_height)
{
    const int unit = 1 << level;
    return {r.left >> level, r.top >> level, std::min(level_width, (r.right + unit - 1) >> level),
            std::min(level_height, (r.bottom + unit - 1) >> level)};
}

// What every piece of one transfer shares.
struct transfer {
    const GRAPHTEX* body;
    const IMGBUF* image;
    const IMGBUF* alpha;
    PIXFMT format;     // the texture's memory layout
    int texture_kind;  // 1 to 5 for DXT textures
    int levels;        // the textures' level count
    int transparent_to_alpha;
    int blend_image;
};

// The source rectangle of the piece converted into locked texture memory.
int convert_piece(const transfer& t, void* bits, int pitch, const piece& p)
{
    const RECT from{p.src_x, p.src_y, p.src_x + p.width(), p.src_y + p.height()};
    const IMGBUF* a = t.alpha;
    return ConvertPixelRect(bits, pitch, &t.format, t.image->pixels, t.image->pitch, &t.image->format,
                            a != nullptr ? a->pixels : nullptr, a != nullptr ? a->pitch : 0,
                            a != nullptr ? &a->format : nullptr, 0, 0, &from, 0, t.transparent_to_alpha,
                            t.body->transparent, 0, 0, t.blend_image, 0, 0);
}

// DXT data of the texture's own format into a texture the piece covers
// from its origin, level by level and block row by block row: the texture's
// blocks, or the image's from the piece on where it ends first (the texture
// padded past an image whose sides are no powers of two), those past it
// left as they were. 0, or -1: a level reaching past the image (nothing
// written), or a failed lock (the levels before stay written).
int copy_blocks(const transfer& t, const piece& p, bool whole)
{
    const std::vector<image_level> source = image_levels(*t.image, t.levels);
    if (source.empty())
        return -1;
    const dev::resource texture = p.tile->texture;
    const int bytes = DxtBlockBytes(static_cast<unsigned>(t.texture_kind));
    struct level_copy {
        int columns, rows, column0, row0;
    };
    std::vector<level_copy> plan;
    for (int l = 0; l < t.levels; ++l) {
        const int w = std::max(1, p.tile->texture_width >> l), h = std::max(1, p.tile->texture_height >> l);
        level_copy c{(w + 3) / 4, (h + 3) / 4, (p.src_x >> l) / 4, (p.src_y >> l) / 4};
        const image_level& s = source[static_cast<std::size_t>(l)];
        if (!whole) {
            c.columns = std::min(c.columns, s.columns - c.column0);
            c.rows = std::min(c.rows, s.rows - c.row0);
        }
        if (c.column0 + c.columns > s.columns || c.row0 + c.rows > s.rows)
            return -1;
        plan.push_back(c);
    }
    for (int l = 0; l < t.levels; ++l) {
        dev::locked_rect lr;
        if (dev::lock_texture(texture, l, nullptr, 0, lr) < 0)
            return LogWrite(t.levels < 2 ? "テクスチャのロックに失敗しました\n"
                                         : "ミップマップテクスチャのロックに失敗しました\n");
        const level_copy& c = plan[static_cast<std::size_t>(l)];
        for (int r = 0; r < c.rows; ++r)
            std::memcpy(static_cast<unsigned char*>(lr.bits) + static_cast<long long>(r) * lr.pitch,
                        source[l].bits + (c.row0 + r) * source[l].pitch + static_cast<long long>(c.column0) * bytes,
                        static_cast<std::size_t>(std::max(0, c.columns)) * bytes);
        dev::unlock_texture(texture, l);
    }
    return 0;
}

// The image's own levels into the texture's, each level's piece converted
// from the same place of the image's level. 0 or -1.
int copy_levels(const transfer& t, const piece& p)
{
    const std::vector<image_level> source = image_levels(*t.image, t.levels);
    if (source.empty())
        return -1;
    const dev::resource texture = p.tile->texture;
    for (int l = 0; l < t.levels; ++l) {
        const int w = std::max(1, p.tile->texture_width >> l), h = std::max(1, p.tile->texture_height >> l);
        const platform::rect into = level_rect(p.in_tile, l, w, h);
        const image_level& s = source[static_cast<std::size_t>(l)];
        const int sx = p.src_x >> l, sy = p.src_y >> l;
        const int cw = std::min<int>(into.right - into.left, s.width - sx);
        const int ch = std::min<int>(into.bottom - into.top, s.height - sy);
        if (cw < 1 || ch < 1)
            continue;
        dev::locked_rect lr;
        if (dev::lock_texture(texture, l, &into, 0, lr) < 0)
            return LogWrite("ミップマップテクスチャのロックに失敗しました\n");
        const RECT from{sx, sy, sx + cw, sy + ch};
        // the alpha image has one level: it serves level 0
        const IMGBUF* a = l == 0 ? t.alpha : nullptr;
        ConvertPixelRect(lr.bits, lr.pitch, &t.format, s.bits, static_cast<int>(s.pitch), &t.image->format,
                         a != nullptr ? a->pixels : nullptr, a != nullptr ? a->pitch : 0,
                         a != nullptr ? &a->format : nullptr, 0, 0, &from, 0, t.transparent_to_alpha,
                         t.body->transparent, 0, 0, t.blend_image, 0, 0);
        dev::unlock_texture(texture, l);
    }
    return 0;
}

// Levels made from the image's one level: the piece converted into one of
// two power-of-two blocks, each further level the half of the one before
// into the other. 0 or -1.
int make_levels(const transfer& t, const piece& p)
{
    int side_w = 1, side_h = 1;
    while (side_w < p.width())
        side_w *= 2;
    while (side_h < p.height())
        side_h *= 2;
    const int bytes = t.format.pixel_bytes;
    const long long block = static_cast<long long>(side_w) * side_h * bytes;
    auto* blocks = static_cast<unsigned char*>(
        block * 2 > 0x7FFFFFFF ? nullptr : ManagedAlloc(static_cast<int>(block * 2), "transfer.cpp", __LINE__));
    if (blocks == nullptr)
        return LogWrite("テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
    const int pitch = side_w * bytes;
    unsigned char* level = blocks;
    unsigned char* next = blocks + block;
    int result = convert_piece(t, level, pitch, p) < 0 ? -1 : 0;
    int w = p.width(), h = p.height();
    for (int l = 0; l < t.levels && result == 0; ++l) {
        const int lw = std::max(1, p.tile->texture_width >> l), lh = std::max(1, p.tile->texture_height >> l);
        const platform::rect into = level_rect(p.in_tile, l, lw, lh);
        dev::locked_rect lr;
        if (dev::lock_texture(p.tile->texture, l, &into, 0, lr) < 0) {
            result = LogWrite("ミップマップテクスチャのロックに失敗しました\n");
            break;
        }
        const RECT from{0, 0, std::min<int>(w, into.right - into.left), std::min<int>(h, into.bottom - into.top)};
        ConvertPixelRect(lr.bits, lr.pitch, &t.format, level, pitch, &t.format, nullptr, 0, nullptr, 0, 0, &from, 0, 0,
                         0, 0, 0, 0, 0, 0);
        dev::unlock_texture(p.tile->texture, l);
        if (l + 1 == t.levels)
            break;
        // an odd side is evened by repeating its last column or row, which
        // the block's power-of-two size leaves room for
        if (w > 1 && w % 2 != 0) {
            for (int y = 0; y < h; ++y)
                std::memcpy(level + y * pitch + w * bytes, level + y * pitch + (w - 1) * bytes,
                            static_cast<std::size_t>(bytes));
            ++w;
        }
        if (h > 1 && h % 2 != 0) {
            std::memcpy(level + h * pitch, level + (h - 1) * pitch, static_cast<std::size_t>(w) * bytes);
            ++h;
        }
        if (HalfScaleImage(&t.format, next, pitch, level, pitch, 0, 0, 0, 0, w, h) < 0)
            result = -1;
        std::swap(level, next);
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    ManagedFree(blocks);
    return result;
}

// One piece into a texture the program locks: 0, or -1 after a failure.
int write_piece(const transfer& t, const piece& p)
{
    const bool whole = p.in_tile.left == 0 && p.in_tile.top == 0 && p.width() == p.tile->texture_width &&
                       p.height() == p.tile->texture_height;
    const int image_levels_held = std::max(1, t.image->mipmaps);
    if (t.texture_kind != 0) {
        // a piece short of its texture's sides is taken where it ends at the
        // image's: the image fills the texture's top-left blocks
        const bool to_image_edges = p.in_tile.left == 0 && p.in_tile.top == 0 &&
                                    (p.width() == p.tile->texture_width || p.src_x + p.width() == t.image->width) &&
                                    (p.height() == p.tile->texture_height || p.src_y + p.height() == t.image->height);
        const bool own_blocks = static_cast<int>(t.image->format.kind) == t.texture_kind && (whole || to_image_edges) &&
                                p.src_x % 4 == 0 && p.src_y % 4 == 0 && image_levels_held >= t.levels;
        if (!own_blocks) {
            // the piece is left as it is; the call goes on
            LogWrite("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
            return 0;
        }
        return copy_blocks(t, p, whole);
    }
    if (t.levels < 2) {
        dev::locked_rect lr;
        if (dev::lock_texture(p.tile->texture, 0, &p.in_tile, 0, lr) < 0)
            return LogWrite("テクスチャのロックに失敗しました\n");
        convert_piece(t, lr.bits, lr.pitch, p);
        dev::unlock_texture(p.tile->texture, 0);
        return 0;
    }
    if (image_levels_held < t.levels)
        return make_levels(t, p);
    return copy_levels(t, p);
}

// A draw-able body's transfer: the source rectangle converted once into a
// system-memory surface, then one update per piece from its place there.
int update_pieces(const transfer& t, const RECT& src, const std::vector<piece>& pieces, dev::format code)
{
    const int width = src.right - src.left, height = src.bottom - src.top;
    dev::resource staging = dev::resource::none;
    if (dev::create_offscreen_plain_surface(width, height, code, dev::pool_system_memory, staging) < 0)
        return LogWrite("画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
    dev::locked_rect lr;
    int result = 0;
    if (dev::lock_surface(staging, nullptr, dev::lock_discard, lr) < 0) {
        result = LogWrite("テクスチャのロックに失敗しました\n");
    } else {
        piece all{};
        all.src_x = src.left;
        all.src_y = src.top;
        all.in_tile = {0, 0, width, height};
        convert_piece(t, lr.bits, lr.pitch, all);
        dev::unlock_surface(staging);
        for (const piece& p : pieces) {
            const platform::rect from{p.off_x, p.off_y, p.off_x + p.width(), p.off_y + p.height()};
            const int at[2] = {p.in_tile.left, p.in_tile.top};
            if (dev::update_surface(staging, &from, p.tile->surface, at) < 0) {
                result = LogWrite("描画可能テクスチャへの画像の転送に失敗しました\n");
                break;
            }
        }
    }
    dev::release(staging);
    return result;
}

bool inside(const IMGBUF* image, const RECT& r)
{
    return image == nullptr || (r.left >= 0 && r.top >= 0 && r.right <= image->width && r.bottom <= image->height);
}

}  // namespace

namespace media::gfx {

int transfer_image_to_textures(GRAPHREC& record, const RECT& src, int x, int y, IMGBUF* image, IMGBUF* alpha,
                               int blend_image, int use_transparent, int body_coordinates)
{
    FlushVertexBatch();
    if (graphics.device == 0 || image == nullptr || image->pixels == nullptr)
        return -1;
    // the transfer reads only inside its source
    if (!inside(image, src) || !inside(alpha, src) || (alpha != nullptr && alpha->pixels == nullptr))
        return -1;
    const GRAPHTEX& body = *record.body;
    const int slot = body.format_slot;
    const auto code =
        static_cast<dev::format>(slot >= 0 && slot < device_format_slots ? graphics.formats.slot[slot] : 0);
    transfer t{};
    t.body = &body;
    t.texture_kind = block_kind(code);
    const PIXFMT* layout = t.texture_kind != 0 ? GetTextureImageFormat(5 + t.texture_kind)
                                               : GetD3DFormatImageFormat(static_cast<int>(code));
    if (layout == nullptr)
        return -1;
    t.format = *layout;
    t.levels = std::max(1, static_cast<int>(body.mipmap_levels));
    t.blend_image = blend_image;
    t.transparent_to_alpha = use_transparent != 0 && t.format.alpha_mask != 0 && alpha == nullptr ? 1 : 0;

    // block data the texture does not take as it is becomes plain pixels
    const bool blocks_as_they_are = t.texture_kind != 0 && static_cast<int>(image->format.kind) == t.texture_kind;
    if (!blocks_as_they_are && (DecodeDxtImage(image) < 0 || (alpha != nullptr && DecodeDxtImage(alpha) < 0)))
        return LogWrite("標準イメージ用のメモリ確保に失敗しました\n");
    t.image = image;
    t.alpha = alpha;

    const RECT dst{x, y, x + (src.right - src.left), y + (src.bottom - src.top)};
    const std::vector<piece> pieces = make_pieces(record, dst, src, body_coordinates != 0);
    // a tile whose texture could not be made again (after the device was
    // lost) cannot be locked: nothing is written
    for (const piece& p : pieces)
        if (p.tile->texture == dev::resource::none || p.tile->surface == dev::resource::none)
            return LogWrite("テクスチャのロックに失敗しました\n");
    if (body.drawable != 0)
        return pieces.empty() ? 0 : update_pieces(t, src, pieces, code);
    for (const piece& p : pieces)
        if (write_piece(t, p) < 0)
            return -1;
    return 0;
}

}  // namespace media::gfx
