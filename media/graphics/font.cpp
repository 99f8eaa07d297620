// Font handles: creation over the font layer's faces, the cache geometry,
// deletion, the default font and the font system's start, reset and end.
#include "media/graphics/font.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "media/core/alloc.hpp"
#include "media/core/internal.hpp"
#include "media/core/log.hpp"
#include "media/core/text.hpp"
#include "media/graphics/formats.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/settings.hpp"
#include "media/graphics/soft_draw.hpp"
#include "media/graphics/startup.hpp"
#include "platform/font/font.hpp"
#include "platform/text/codepage.hpp"

namespace {

using media::gfx::font_manager;

// Copies at most capacity - 1 bytes of a CP932 text, never splitting a
// two-byte character; null copies as empty.
void copy_face_name(char* out, std::size_t capacity, const char* name)
{
    // capacity must be at least 1. A lead byte is followed only if the next byte is not the
    // terminator, so the loop never reads past it. With capacity 4, "a" + two-byte + "b" copies
    // "a" + two-byte (3 bytes).
    std::size_t n = 0;
    if (name != nullptr) {
        while (name[n] != '\0') {
            const std::size_t step =
                media::core::is_lead_byte(static_cast<unsigned char>(name[n])) && name[n + 1] != '\0' ? 2 : 1;
            if (n + step > capacity - 1)
                break;
            n += step;
        }
        std::memcpy(out, name, n);
    }
    out[n] = '\0';
}

// The character set a face is asked for, from the character-set index.
int face_charset(int char_set)
{
    // Index 0 maps to the default set and 2 to Hangul; 1 and any other value map to Shift-JIS.
    switch (char_set) {
    case 0: return platform::font::default_charset;
    case 2: return platform::font::hangul_charset;
    default: return platform::font::shiftjis_charset;
    }
}

platform::font::face* open_face(const std::wstring& name, int size, int thickness, int italic, int charset)
{
    platform::font::request r;
    r.face = name;
    r.height = size;
    // Thickness is scaled to a font weight: the default 6 gives 600. Fixed pitch is always
    // requested.
    r.weight = thickness * 100;
    r.italic = italic != 0;
    r.charset = charset;
    r.fixed_pitch = true;
    return platform::font::create(r);
}

// The face for a font, with the fall-backs a missing face or character set
// takes; null (logged) when none opens.
platform::font::face* open_face_with_fallbacks(const char* face_name, int size, int thickness, int italic, int char_set)
{
    const int mapped = face_charset(char_set);
    if (face_name[0] != '\0') {
        std::wstring name;
        platform::text::append_wide(face_name, std::strlen(face_name), name);
        // A named face is tried with the mapped set, then the default set, then Shift-JIS. It
        // never falls back to another face, so a name that fails all three gives null.
        for (const int charset : {mapped, platform::font::default_charset, platform::font::shiftjis_charset}) {
            if (platform::font::face* f = open_face(name, size, thickness, italic, charset))
                return f;
        }
        LogWrite("指定のフォントの作成に失敗しました\n");
        return nullptr;
    }
    const std::wstring gothic = L"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF";  // "ＭＳ ゴシック"
    // With no name, the gothic face is tried as asked, then without italic in the default set, and
    // last the layer's unnamed face.
    if (platform::font::face* f = open_face(gothic, size, thickness, italic, mapped))
        return f;
    if (platform::font::face* f = open_face(gothic, size, thickness, 0, platform::font::default_charset))
        return f;
    if (platform::font::face* f = open_face(L"", size, thickness, 0, platform::font::default_charset))
        return f;
    LogWrite("フォントの作成に失敗しました\n");
    return nullptr;
}

// Deletes the cache graph and the edge graph that are still alive.
void delete_cache_graphs(FONTREC* font)
{
    // Both handles are set to -1 afterwards, so calling this a second time deletes nothing.
    if (font->edge_graph != -1)
        DeleteGraphHandle(font->edge_graph);
    if (font->cache_graph != -1)
        DeleteGraphHandle(font->cache_graph);
    font->cache_graph = font->edge_graph = -1;
}

// Frees what the record holds and the record itself.
void free_font(FONTREC* font)
{
    platform::font::release(font->face);
    ManagedFree(font->memory_cache);
    delete_cache_graphs(font);
    ManagedFree(font->base_image.pixels);
    font->base_image.pixels = nullptr;
    // The owner's lost flag is set to 1 before the record is freed, so whoever holds it can see
    // that the handle is gone.
    if (font->lost_flag != nullptr)
        *font->lost_flag = 1;
    ManagedFree(font);
}

// Cell size and cell height of a record whose face is open.
void measure_cells(FONTREC* font)
{
    const platform::font::text_metrics m = font->face->metrics();
    const int edge = media::gfx::drawn_edge(*font) * 2;
    // The width is rounded up to a multiple of 8 after 2 pixels and the edge are added: width 14
    // with no edge gives 16. With edge_size 2 on an edge type (edge = 4), it gives 24, and a
    // height of 15 becomes 19 and then 20.
    int cell_size = (m.max_char_width + 2 + edge + 7) / 8 * 8;
    int cell_height = m.height + edge;
    if (cell_height % 2 != 0)
        ++cell_height;
    if (cell_height > cell_size)
        cell_size = cell_height;
    font->cell_size = cell_size;
    font->cell_height = cell_height;
}

enum class cache_result { texture, memory, failed };

// The texture cache: its geometry, the cache graph and the base image.
// memory when the cache graph cannot be made (the font goes on in memory
// mode); failed (logged) when the base image cannot be had.
cache_result build_texture_cache(FONTREC* font, int handle)
{
    const int cs = font->cell_size;
    const int setting = font_manager.cell_count_setting;
    int width = 512, height = 512;
    if (setting > 0) {
        // With a cell count setting, the side is cs x (floor(sqrt(setting)) + 1), rounded up to a
        // power of two from 8: cs 16 and setting 100 give 176, which becomes 256, so 16 x 16 = 256
        // cells.
        const long side = static_cast<long>(cs) * (static_cast<long>(std::sqrt(static_cast<double>(setting))) + 1);
        long p = 8;
        while (p < side)
            p *= 2;
        width = height = static_cast<int>(std::min<long>(p, 1L << 30));
    }
    long cells = static_cast<long>(height / cs) * (width / cs);
    // Without a setting, the 512x512 cache doubles its shorter side until it holds 10 cells: cs
    // 200 gives 2 x 2 at first, then 1024 wide x 512 high gives 5 x 2 = 10.
    while (setting == 0 && cells < 10) {
        if (width <= height)
            width *= 2;
        else
            height *= 2;
        cells = static_cast<long>(height / cs) * (width / cs);
    }
    font->cell_count = static_cast<int>(std::min<long>(cells, FONT_MAX_CELLS));
    font->cache_width = width;
    font->cache_height = height;
    font->cells_per_column = height / cs;
    font->texture_cache = 1;
    // Set to 1 because MakeFontCacheGraph builds only when cache_graph_lost is 1. On failure, both
    // flags are reset and the font goes on in memory mode.
    font->cache_graph_lost = 1;
    if (MakeFontCacheGraph(handle) < 0) {
        LogWrite("テクスチャ文字キャッシュの作成に失敗しました\n");
        delete_cache_graphs(font);
        font->cache_graph_lost = 0;
        font->texture_cache = 0;
        return cache_result::memory;
    }

    const bool anti_aliased = (font->type & 2) != 0;
    const PIXFMT* format = GetTextureFormatFor(anti_aliased ? 1 : 0, anti_aliased ? 0 : 1, 0, 0);
    IMGBUF& image = font->base_image;
    // The edge type's image is twice as wide, matching the cache graph, whose right half holds the
    // outline. The size is computed in long long, so an overflow, a missing format or more than
    // 0x7FFFFFFF bytes counts as failure.
    const int image_width = (font->type & 1) != 0 ? width * 2 : width;
    const long long bytes = format != nullptr ? static_cast<long long>(format->pixel_bytes) * image_width * height : -1;
    void* pixels =
        bytes > 0 && bytes <= 0x7FFFFFFF ? ManagedCalloc(static_cast<int>(bytes), "font.cpp", __LINE__) : nullptr;
    if (pixels == nullptr) {
        LogWrite("文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
        return cache_result::failed;
    }
    image.format = *format;
    image.width = image_width;
    image.height = height;
    image.pitch = format->pixel_bytes * image_width;
    image.pixels = pixels;
    image.mipmaps = 0;
    return cache_result::texture;
}

// The memory cache of a record whose cells are measured; false (logged)
// when it cannot be had.
bool build_memory_cache(FONTREC* font)
{
    const int cell_size = font->cell_size;
    // Type 0 keeps 1 bit per pixel; every other type keeps 8.
    font->memory_bits = font->type == 0 ? 1 : 8;
    int cells = font_manager.cell_count_setting;
    if (cells == 0) {
        // 0x50000 bytes spread over square cells: cs 16 gives 1280 cells, while cs 200 gives 8,
        // which is raised to 20.
        cells = 0x50000 / (cell_size * cell_size);
        if (cells < 20)
            cells = 20;
    }
    if (cells > FONT_MAX_CELLS)
        cells = FONT_MAX_CELLS;
    font->cell_count = cells;
    font->cache_width = cell_size;
    font->cache_height = cells * cell_size;
    font->cells_per_column = cells;
    // The cache is a single column one cell wide, with each row rounded to whole bytes: cs 16
    // gives 2 bytes at 1 bit and 16 bytes at 8 bits.
    font->memory_pitch = (cell_size * font->memory_bits + 7) / 8;
    const long bytes = static_cast<long>(font->memory_pitch) * font->cache_height;
    font->memory_cache = bytes <= 0x7FFFFFFF
                             ? static_cast<unsigned char*>(ManagedCalloc(static_cast<int>(bytes), "font.cpp", __LINE__))
                             : nullptr;
    if (font->memory_cache == nullptr) {
        LogWrite("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
        return false;
    }
    return true;
}

bool same_face(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

// Each used cell's slot is its own number; the cell after them carries -1.
void number_cells(FONTREC* font)
{
    // The loop writes entries 0 to FONT_MAX_CELLS, so cells has FONT_MAX_CELLS + 1 entries. Every
    // cell from cell_count upward gets -1, not just the next one.
    for (int k = 0; k <= FONT_MAX_CELLS; ++k)
        font->cells[k].slot = k < font->cell_count ? k : -1;
}

}  // namespace

int CreateFontToHandle(const char* face, int size, int thickness, int type, int char_set, int edge_size, int italic,
                       int slot, int check)
{
    if (media::core::window_state.destroyed != 0)
        return -1;
    // -1 in any of these parameters picks the default: size 16, thickness 6, type 0, character set
    // 1 and edge size 1.
    if (size == -1)
        size = 16;
    if (thickness == -1)
        thickness = 6;
    if (type == -1)
        type = 0;
    // the OEM code page is 932, never 949
    if (char_set == -1)
        char_set = 1;
    if (edge_size == -1)
        edge_size = 1;
    // An edge size above 1 forces the edge bit of the type; an edge size of 1 leaves the type as
    // given.
    if (edge_size > 1)
        type |= 1;

    media::gfx::font_table& table = font_manager.fonts;
    // With slot -1, the table is scanned only to see that some slot is free, and create_in does
    // the placing. An explicit slot must be in range and empty.
    if (slot == -1) {
        bool free_slot = false;
        for (int s = 0; s < FONT_MAX_HANDLES && !free_slot; ++s)
            free_slot = table.at(s) == nullptr;
        if (!free_slot)
            return LogPrintf("作成できるフォントハンドル数 %d の限界を超えました", FONT_MAX_HANDLES);
    } else if (slot < 0 || slot >= FONT_MAX_HANDLES || table.at(slot) != nullptr) {
        return -1;
    }

    // The record comes zeroed, which number_cells and the rest of the set-up rely on.
    auto* font = static_cast<FONTREC*>(ManagedCalloc(sizeof(FONTREC), "font.cpp", __LINE__));
    if (font == nullptr)
        return LogWrite("フォント管理用メモリ領域の確保に失敗しました\n");
    // The graphs start at -1, so a delete after an early failure touches no graph.
    font->cache_graph = font->edge_graph = -1;
    // an 8-bit screen has no grey levels to blend with
    if (QueryColorBitDepth() == 8)
        type &= ~2;
    font->size = size;
    font->type = type;
    font->thickness = thickness;
    font->edge_size = edge_size;
    font->italic = italic;
    font->spacing = 0;
    const MEDIA_HANDLE handle = table.create_in(font, slot, check);
    if (handle < 0) {
        ManagedFree(font);
        return -1;
    }
    // The check bits of the new handle are kept in the record; RecreateAllFonts passes them back
    // to recreate the same handle.
    font->check = (handle >> media::core::handle_check_shift) & media::core::handle_check_mask;
    font->texture_cache = media::gfx::graphics.d3d_in_use != 0 ? 1 : 0;

    copy_face_name(font->face_name, sizeof font->face_name, face);
    font->face = open_face_with_fallbacks(font->face_name, size, thickness, italic, char_set);
    bool built = font->face != nullptr;
    if (built) {
        measure_cells(font);
        const cache_result texture =
            font->texture_cache != 0 ? build_texture_cache(font, handle) : cache_result::memory;
        // A texture cache that falls back to memory mode still needs the memory cache, while a
        // failed base image ends the creation. A failure frees everything through
        // DeleteFontHandle.
        built = texture == cache_result::texture || (texture == cache_result::memory && build_memory_cache(font));
    }
    if (!built) {
        font->check = 0;
        DeleteFontHandle(handle);
        return -1;
    }
    font->char_set = char_set;
    // the cache as ResetFontCache leaves it: the record came zeroed, so only
    // the cells' fixed slots are written (not the megabyte of the index again)
    number_cells(font);
    font->lost_flag = nullptr;
    return handle;
}

int DeleteFontHandle(int handle)
{
    // Only a live handle is removed; any other gives -1 and frees nothing.
    FONTREC* font = font_manager.fonts.remove(handle);
    if (font == nullptr)
        return -1;
    free_font(font);
    return 0;
}

int SetFontLostFlagPointer(int handle, int* flag)
{
    FONTREC* font = GetFontRecord(handle);
    if (font == nullptr)
        return -1;
    font->lost_flag = flag;
    // Registering a flag clears it, and free_font sets it to 1 when the font is deleted.
    if (flag != nullptr)
        *flag = 0;
    return 0;
}

int SetFontSpacing(int spacing, int handle)
{
    FONTREC* font = GetFontRecord(handle);
    if (font == nullptr)
        return -1;
    font->spacing = spacing;
    return 0;
}

int QueryFontHandleInfo(char* face, int* size, int* thickness, int handle)
{
    const FONTREC* font = GetFontRecord(handle);
    if (font == nullptr)
        return -1;
    if (face != nullptr)
        std::memcpy(face, font->face_name, std::strlen(font->face_name) + 1);
    if (size != nullptr)
        *size = font->size;
    if (thickness != nullptr)
        *thickness = font->thickness;
    return 0;
}

int QueryFontHandleSize(int handle)
{
    const FONTREC* font = GetFontRecord(handle);
    return font == nullptr ? -1 : font->size;
}

int IsFontHandleValid(int handle)
{
    return GetFontRecord(handle) != nullptr ? 1 : 0;
}

FONTREC* GetFontRecord(int handle)
{
    return font_manager.fonts.find(handle);
}

int QueryDefaultFontHandle()
{
    return font_manager.default_handle;
}

int ResetFontCache(int handle)
{
    FONTREC* font = GetFontRecord(handle);
    if (font == nullptr)
        return -1;
    // Every index entry and cell is cleared, the cells are renumbered, and the next cell to fill
    // goes back to 0.
    for (FONTINDEXENTRY& entry : font->index)
        entry = {0, nullptr};
    for (FONTCELL& cell : font->cells)
        cell = FONTCELL{};
    number_cells(font);
    font->next_cell = 0;
    return 0;
}

int MakeFontCacheGraph(int handle)
{
    FONTREC* font = GetFontRecord(handle);
    if (font == nullptr)
        return -1;
    // Returns 0 without any work unless the lost flag is 1.
    if (font->cache_graph_lost != 1)
        return 0;
    // what is left of a graph pair deleted behind the font's back goes first
    delete_cache_graphs(font);
    font->cache_graph_lost = 0;

    const bool anti_aliased = (font->type & 2) != 0, edge = (font->type & 1) != 0;
    // The four graph-creation settings are saved, overridden for the cache (16 bits, device
    // rendering, alpha or transparent colour), and restored whether or not the graphs are made.
    const int kept_alpha = GetMadeGraphAlpha(), kept_transparent = GetUseTransparentColor();
    const int kept_depth = GetGraphColorDepth(), kept_device = IsDeviceRenderingChosen();
    SetMadeGraphAlpha(anti_aliased ? 1 : 0);
    SetUseTransparentColor(anti_aliased ? 0 : 1);
    SetGraphColorDepth(16);
    ChooseDeviceRendering(1);
    const int width = edge ? font->cache_width * 2 : font->cache_width;
    int graph = MakeGraphOfSize(width, font->cache_height);
    int edge_graph = -1;
    if (graph != -1 && edge) {
        // The edge graph is derived from the right half of the cache graph, x from cache_width up
        // to twice that.
        edge_graph = DeriveGraph(font->cache_width, 0, width, font->cache_height, graph);
        // an edge font draws nothing without its outline half
        if (edge_graph <= 0) {
            DeleteGraphHandle(graph);
            graph = edge_graph = -1;
        }
    }
    SetMadeGraphAlpha(kept_alpha);
    SetUseTransparentColor(kept_transparent);
    SetGraphColorDepth(kept_depth);
    ChooseDeviceRendering(kept_device);
    if (graph == -1)
        return -1;

    font->cache_graph = graph;
    font->edge_graph = edge_graph;
    // The graph is told to report its loss into cache_graph_lost, the flag tested at the top of
    // this function.
    SetGraphLostFlag(graph, &font->cache_graph_lost);
    // A new graph holds no glyphs yet: it is filled white with alpha 0, and the cache index is
    // cleared to match.
    FillGraphColor(graph, 255, 255, 255, 0);
    ResetFontCache(handle);
    return 0;
}

int RecreateAllFonts()
{
    for (int slot = 0; slot < FONT_MAX_HANDLES; ++slot) {
        const FONTREC* font = font_manager.fonts.at(slot);
        if (font == nullptr)
            continue;
        // The settings are copied out before the delete, because DeleteFontHandle frees the
        // record.
        char face[256];
        std::memcpy(face, font->face_name, sizeof face);
        const int check = font->check, thickness = font->thickness, type = font->type, size = font->size;
        const int char_set = font->char_set, edge_size = font->edge_size, italic = font->italic;
        const int spacing = font->spacing;
        DeleteFontHandle(font_manager.fonts.handle_at(slot));
        // The font is recreated in the same slot with the same check, and the spacing is applied
        // again because creation sets it to 0. A failed creation leaves the slot empty.
        const int handle = CreateFontToHandle(face, size, thickness, type, char_set, edge_size, italic, slot, check);
        SetFontSpacing(spacing, handle);
    }
    return 0;
}

namespace media::gfx {

void delete_all_fonts()
{
    for (int slot = 0; slot < FONT_MAX_HANDLES; ++slot)
        DeleteFontHandle(font_manager.fonts.handle_at(slot));
}

int drawn_edge(const FONTREC& font)
{
    // an edge size of 0 or below has no outline shape: such a font draws as
    // its type without edge would, in the edge type's cache layout
    return (font.type & 1) != 0 && font.edge_size > 0 ? font.edge_size : 0;
}

}  // namespace media::gfx

int RefreshDefaultFont()
{
    const FONTREC* font = GetFontRecord(font_manager.default_handle);
    // The default font is rebuilt only when some setting differs. Spacing is not compared and is
    // applied only after a rebuild.
    if (font != nullptr && same_face(font->face_name, font_manager.default_face) &&
        font->type == font_manager.default_type && font->size == font_manager.default_size &&
        font->thickness == font_manager.default_thickness && font->char_set == font_manager.default_char_set &&
        font->edge_size == font_manager.default_edge_size && font->italic == font_manager.default_italic)
        return 0;
    DeleteFontHandle(font_manager.default_handle);
    const int type = font_manager.default_type;
    font_manager.default_handle =
        CreateFontToHandle(font_manager.default_face, font_manager.default_size, font_manager.default_thickness, type,
                           font_manager.default_char_set, (type & 1) != 0 ? font_manager.default_edge_size : -1,
                           font_manager.default_italic);
    SetFontSpacing(font_manager.default_spacing, font_manager.default_handle);
    return 0;
}

int SetDefaultFontType(int type)
{
    font_manager.default_type = type == -1 ? 0 : type;
    return RefreshDefaultFont();
}

int SetDefaultFontSize(int size)
{
    font_manager.default_size = size == -1 ? 16 : size;
    return RefreshDefaultFont();
}

int SetDefaultFontThickness(int thickness)
{
    font_manager.default_thickness = thickness == -1 ? 6 : thickness;
    return RefreshDefaultFont();
}

int SetDefaultFontFace(const char* face, int char_set)
{
    copy_face_name(font_manager.default_face, sizeof font_manager.default_face, face);
    font_manager.default_char_set = char_set == -1 ? 1 : char_set;
    return RefreshDefaultFont();
}

// The name parameter is not used; only size and thickness change.
int SetDefaultFontSizeThickness(const char*, int size, int thickness)
{
    font_manager.default_size = size == -1 ? 16 : size;
    font_manager.default_thickness = thickness == -1 ? 6 : thickness;
    return RefreshDefaultFont();
}

int StartFontSystem()
{
    media::gfx::delete_all_fonts();
    media::gfx::reset_font_manager();
    return ResetFontSystem();
}

int ResetFontSystem()
{
    LogWrite("フォントの初期化を行います\n");
    LogIndentIn();
    char face[256] = "";
    int size = 16, thickness = 6, type = -1, char_set = -1, edge_size = -1, italic = 0;
    // A live default font's settings carry over. Otherwise the empty face name falls back to the
    // gothic face with the defaults.
    if (const FONTREC* font = GetFontRecord(font_manager.default_handle)) {
        std::memcpy(face, font->face_name, sizeof face);
        size = font->size;
        thickness = font->thickness;
        type = font->type;
        char_set = font->char_set;
        edge_size = font->edge_size;
        italic = font->italic;
    }
    media::gfx::delete_all_fonts();
    font_manager.default_handle = CreateFontToHandle(face, size, thickness, type, char_set, edge_size, italic);
    LogIndentOut();
    LogWrite("フォントの初期化は正常に終了しました\n");
    return 0;
}

int EndFontSystem()
{
    // The reset deletes every font and recreates only the default, so after the next delete no
    // font handle remains when the font layer closes.
    ResetFontSystem();
    DeleteFontHandle(font_manager.default_handle);
    platform::font::close();
    return 0;
}
