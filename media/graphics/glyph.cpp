// Glyph rendering: characters fetched from the font's face as bitmaps and
// written into the cells of its memory cache as bits or levels, or into the
// base image of its texture cache as white pixels of alpha levels whose
// rectangle then goes to the cache graph, with the outline of edge types.
#include "media/graphics/glyph.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "media/core/alloc.hpp"
#include "media/core/log.hpp"
#include "media/graphics/graph_files.hpp"
#include "media/graphics/internal.hpp"
#include "platform/font/font.hpp"
#include "platform/text/codepage.hpp"
#include "platform/text/cp949.hpp"

namespace {

// The part of the memory cache one cell may write: the cell's area (the
// square of side cell size at the glyph origin) cut to the cache image.
struct cell_clip {
    int left, top, right, bottom;
    bool holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Whether (dx, dy) from a covered pixel belongs to its outline, for edge
// size e; an edge below 1 has none.
bool in_outline(int e, int dx, int dy)
{
    if (e < 1)
        return false;
    static const char* const masks[3][9] = {
        {".XXX.", "XXXXX", "XXXXX", "XXXXX", ".XXX."},
        {"...X...", ".XXXXX.", ".XXXXX.", "XXXXXXX", ".XXXXX.", ".XXXXX.", "...X..."},
        {"..XXXXX..", ".XXXXXXX.", "XXXXXXXXX", "XXXXXXXXX", "XXXXXXXXX", "XXXXXXXXX", "XXXXXXXXX", ".XXXXXXX.",
         "..XXXXX.."},
    };
    if (e == 1)
        return (dx == 0) != (dy == 0) && dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
    if (e > 4)
        return true;
    return masks[e - 2][dy + e][dx + e] == 'X';
}

// The code point the face is asked for: the character code decoded in the
// font's character set; bytes that are no character give the default
// character's glyph.
wchar_t code_point(int code, int char_set)
{
    char bytes[2];
    std::size_t n = 0;
    if (code > 0xFF)
        bytes[n++] = static_cast<char>(code >> 8);
    bytes[n++] = static_cast<char>(code & 0xFF);
    wchar_t out = platform::text::wide_default_char;
    const std::size_t used =
        char_set == 2 ? platform::text::decode_one_cp949(bytes, n, out) : platform::text::decode_one(bytes, n, out);
    return used == 0 ? platform::text::wide_default_char : out;
}

// Writes a fetched bitmap (rows of stride bytes, mono or grey) into the cell
// whose glyph origin is (x, y).
void write_glyph(FONTREC& font, const unsigned char* bitmap, std::size_t stride, int w, int h, int x, int y,
                 const cell_clip& clip)
{
    unsigned char* cache = font.memory_cache;
    const int pitch = font.memory_pitch;
    const bool grey = (font.type & 2) != 0;
    const int e = media::gfx::drawn_edge(font);
    for (int j = 0; j < h; ++j) {
        const unsigned char* row = bitmap + static_cast<std::size_t>(j) * stride;
        for (int i = 0; i < w; ++i) {
            const int level = grey ? std::min<int>(row[i], 16) : ((row[i >> 3] >> (7 - (i & 7))) & 1) * 16;
            if (level == 0)
                continue;
            const int px = x + e + i, py = y + e + j;
            switch (font.type) {
            case 0:
                if (clip.holds(px, py))
                    cache[py * pitch + (px >> 3)] |= static_cast<unsigned char>(0x80 >> (px & 7));
                break;
            case 2:
                if (clip.holds(px, py))
                    cache[py * pitch + px] = static_cast<unsigned char>(level - 1);
                break;
            case 1:
                if (clip.holds(px, py))
                    cache[py * pitch + px] = 1;
                for (int dy = -e; dy <= e; ++dy)
                    for (int dx = -e; dx <= e; ++dx) {
                        if (!in_outline(e, dx, dy) || !clip.holds(px + dx, py + dy))
                            continue;
                        unsigned char& p = cache[(py + dy) * pitch + px + dx];
                        if (p != 1)
                            p = 2;
                    }
                break;
            default: {  // 3: glyph level in the low nibble, outline level in the high one
                const int v = level - 1;
                if (clip.holds(px, py))
                    cache[py * pitch + px] |= static_cast<unsigned char>(v);
                for (int dy = -e; dy <= e; ++dy)
                    for (int dx = -e; dx <= e; ++dx) {
                        if (!in_outline(e, dx, dy) || !clip.holds(px + dx, py + dy))
                            continue;
                        unsigned char& p = cache[(py + dy) * pitch + px + dx];
                        if ((p >> 4) < v)
                            p = static_cast<unsigned char>((p & 0x0F) | v << 4);
                    }
                break;
            }
            }
        }
    }
}

// The texture cache's writes into the base image: 16-bit white pixels whose
// alpha bits carry the glyph, the outline in the right half for edge types.
class texture_writer {
public:
    texture_writer(FONTREC& font, int x, int y)
        : font_(font),
          image_(font.base_image),
          format_(font.base_image.format),
          x_(x),
          y_(y),
          e_(media::gfx::drawn_edge(font)),
          clip_{x, y, std::min(x + font.cell_size, font.cache_width), std::min(y + font.cell_size, font.cache_height)}
    {
        white_ = format_.red_mask | format_.green_mask | format_.blue_mask;
        opaque_ = white_ | format_.alpha_mask;
    }

    // The cell's square (and its twin in the right half) back to 0.
    void clear()
    {
        clear_rect(clip_.left, clip_.top, clip_.right, clip_.bottom);
        if ((font_.type & 1) != 0)
            clear_rect(clip_.left + font_.cache_width, clip_.top, clip_.right + font_.cache_width, clip_.bottom);
    }

    // The glyph of w x h levels (0 to 16) at (x + e, y + e), with its
    // outline for edge types.
    void write(const unsigned char* bitmap, std::size_t stride, int w, int h, bool grey)
    {
        const int type = font_.type;
        for (int j = 0; j < h; ++j) {
            const unsigned char* row = bitmap + static_cast<std::size_t>(j) * stride;
            for (int i = 0; i < w; ++i) {
                const int level = grey ? std::min<int>(row[i], 16) : ((row[i >> 3] >> (7 - (i & 7))) & 1) * 16;
                const int px = x_ + e_ + i, py = y_ + e_ + j;
                switch (type) {
                case 0: put(px, py, level != 0 ? opaque_ : white_); break;
                case 2: put(px, py, level_pixel(level)); break;
                case 1:
                    if (level == 0)
                        break;
                    put(px, py, opaque_);
                    outline(px, py, [&](std::uint32_t o) { return (o & format_.alpha_mask) != 0 ? o : opaque_; });
                    break;
                default:  // 3: plain levels first, pixels afterwards
                    if (level == 0)
                        break;
                    put(px, py, static_cast<std::uint32_t>(level));
                    outline(px, py, [&](std::uint32_t o) {
                        return static_cast<std::uint32_t>(256 - (16 - static_cast<int>(o)) * (16 - level)) >> 4;
                    });
                    break;
                }
            }
        }
        if (type == 3) {
            // every value of both halves over the glyph's rectangle becomes a pixel
            for (int half = 0; half < 2; ++half)
                for (int py = y_; py < y_ + h + 2 * e_; ++py)
                    for (int px = x_; px < x_ + w + 2 * e_; ++px) {
                        const int hx = px + half * font_.cache_width;
                        if (!inside(px, py))
                            continue;
                        store(hx, py, level_pixel(static_cast<int>(load(hx, py))));
                    }
        }
    }

    // The cell's square, or the glyph's rectangle of an edge type and its
    // twin, sent to the cache graph; cut to the cell and the image.
    void transfer(int w, int h) const
    {
        const bool edge = (font_.type & 1) != 0;
        const int right = edge ? std::min(clip_.right, x_ + w + 2 * e_) : clip_.right;
        const int bottom = edge ? std::min(clip_.bottom, y_ + h + 2 * e_) : clip_.bottom;
        if (right <= clip_.left || bottom <= clip_.top)
            return;
        IMGBUF* image = &font_.base_image;
        const RECT src{clip_.left, clip_.top, right, bottom};
        TransferImageToGraphRect(font_.cache_graph, &src, src.left, src.top, image, nullptr, 0, 0, 1);
        if (edge) {
            const RECT twin{src.left + font_.cache_width, src.top, src.right + font_.cache_width, src.bottom};
            TransferImageToGraphRect(font_.cache_graph, &twin, twin.left, twin.top, image, nullptr, 0, 0, 1);
        }
    }

private:
    bool inside(int px, int py) const
    {
        return px >= clip_.left && px < clip_.right && py >= clip_.top && py < clip_.bottom;
    }
    unsigned char* at(int px, int py) const
    {
        return static_cast<unsigned char*>(image_.pixels) + static_cast<long>(py) * image_.pitch +
               static_cast<long>(px) * format_.pixel_bytes;
    }
    std::uint32_t load(int px, int py) const { return media::pix::load_pixel(at(px, py), format_.pixel_bytes); }
    void store(int px, int py, std::uint32_t v) const { media::pix::store_pixel(at(px, py), format_.pixel_bytes, v); }
    // A glyph pixel of the left half, kept inside the cell.
    void put(int px, int py, std::uint32_t v) const
    {
        if (inside(px, py))
            store(px, py, v);
    }
    // Each outline pixel of the right half around (px, py) becomes rule(old).
    template <class Rule>
    void outline(int px, int py, Rule&& rule) const
    {
        for (int dy = -e_; dy <= e_; ++dy)
            for (int dx = -e_; dx <= e_; ++dx) {
                if (!in_outline(e_, dx, dy) || !inside(px + dx, py + dy))
                    continue;
                const int hx = px + dx + font_.cache_width;
                store(hx, py + dy, rule(load(hx, py + dy)));
            }
    }
    // A level as a white pixel: 0 transparent, else the level's top four
    // bits in the format's alpha, every colour bit set.
    std::uint32_t level_pixel(int level) const
    {
        if (level <= 0)
            return white_;
        const int shift = format_.alpha_shift + format_.alpha_width - 4;
        const std::uint32_t alpha = shift >= 0 ? (static_cast<std::uint32_t>(level) << shift) - 1
                                               : (static_cast<std::uint32_t>(level) >> -shift) - 1;
        return (alpha & format_.alpha_mask) | white_;
    }
    void clear_rect(int left, int top, int right, int bottom) const
    {
        left = std::max(left, 0);
        top = std::max(top, 0);
        right = std::min(right, image_.width);
        bottom = std::min(bottom, image_.height);
        for (int py = top; py < bottom && left < right; ++py)
            std::memset(at(left, py), 0, static_cast<std::size_t>(right - left) * format_.pixel_bytes);
    }

    FONTREC& font_;
    IMGBUF& image_;
    const PIXFMT& format_;
    int x_, y_, e_;
    cell_clip clip_;
    std::uint32_t white_ = 0, opaque_ = 0;
};

}  // namespace

FONTCELL* RenderGlyphsToCache(int handle, int count, const unsigned char* entries)
{
    if (media::gfx::draw_state.locked != 0)
        return nullptr;
    FONTREC* font = GetFontRecord(handle);
    if (font == nullptr)
        return nullptr;
    if (font->face == nullptr)
        ExitWithLogMessage("テキストキャッシュサーフェスのＤＣの取得に失敗しました");
    const int ascent = font->face->metrics().ascent;
    const auto format = (font->type & 2) != 0 ? platform::font::glyph_format::grey : platform::font::glyph_format::mono;
    const int e = media::gfx::drawn_edge(*font);
    const int cs = font->cell_size;
    FONTCELL* cell = nullptr;

    for (int k = 0; k < count; ++k) {
        const unsigned char* entry = entries + 3 * k;
        cell = &font->cells[font->next_cell];
        if (cell->in_use != 0 && cell->owner != nullptr && cell->owner->cell == cell)
            *cell->owner = {0, nullptr};
        FONTINDEXENTRY& owner = font->index[entry[0] | entry[1] << 8];
        owner = {1, cell};
        cell->owner = &owner;
        cell->in_use = 1;
        const int x = cell->slot / font->cells_per_column * cs + 1;
        const int y = cell->slot % font->cells_per_column * cs + 1;
        const cell_clip clip{x, y, std::min(x + cs, font->cache_width), std::min(y + cs, font->cache_height)};

        const bool texture = font->texture_cache != 0 && font->base_image.pixels != nullptr;
        std::optional<texture_writer> writer;
        if (texture) {
            writer.emplace(*font, x, y);
            writer->clear();
        } else {
            const int rows = std::max(0, std::min(cs, font->cache_height - y));
            std::memset(font->memory_cache + static_cast<std::size_t>(y) * font->memory_pitch, 0,
                        static_cast<std::size_t>(rows) * font->memory_pitch);
        }

        const int code = entry[1] != 0 ? entry[0] << 8 | entry[1] : entry[0];
        const wchar_t cp = code_point(code, font->char_set);
        platform::font::glyph_metrics m{};
        const int size = font->face->glyph(cp, format, m, nullptr, 0);
        if (size < 0)
            ExitWithLogMessage("GetGlyphOutline 関数が失敗しました");
        cell->advance = static_cast<std::int16_t>(m.advance);
        cell->width = cell->height = 0;
        cell->x_offset = cell->y_offset = 0;
        const bool space = code == 0x20 || code == 0x8140;
        // an empty bitmap (a tab or line feed in many faces) is kept like a space
        if (!space && size > 0 && m.width > 0 && m.height > 0) {
            const std::size_t stride = static_cast<std::size_t>(size / m.height) & ~std::size_t{3};
            const std::size_t bytes = static_cast<std::size_t>(size) + 2 * stride;
            auto* buffer =
                bytes <= 0x7FFFFFFF
                    ? static_cast<unsigned char*>(ManagedCalloc(static_cast<int>(bytes), "glyph.cpp", __LINE__))
                    : nullptr;
            if (buffer == nullptr)
                ExitWithLogMessage("アンチエイリアス文字取得用バッファの確保に失敗しました");
            if (font->face->glyph(cp, format, m, buffer + stride, static_cast<std::size_t>(size)) < 0) {
                ManagedFree(buffer);
                ExitWithLogMessage("GetGlyphOutline 関数が失敗しました");
            }
            cell->x_offset = static_cast<std::int16_t>(m.origin_x);
            cell->y_offset = static_cast<std::int16_t>(ascent - m.origin_y);
            cell->advance = static_cast<std::int16_t>(m.advance);
            cell->width = static_cast<std::int16_t>(m.width);
            cell->height = static_cast<std::int16_t>(m.height);
            if (texture) {
                writer->write(buffer + stride, stride, m.width, m.height, format == platform::font::glyph_format::grey);
                writer->transfer(m.width, m.height);
            } else {
                write_glyph(*font, buffer + stride, stride, m.width, m.height, x, y, clip);
            }
            ManagedFree(buffer);
        }
        cell->advance = static_cast<std::int16_t>(cell->advance + 2 * e);
        cell->width = static_cast<std::int16_t>(cell->width + 2 * e);
        cell->height = static_cast<std::int16_t>(cell->height + 2 * e);
        font->next_cell = font->next_cell + 1 == font->cell_count ? 0 : font->next_cell + 1;
    }
    return cell;
}
