// Graph handles and their image bodies: the graph table, set-up of software
// and texture bodies, the texture tiles and draw tiles, sharing and deletion,
// the size and validity queries, derived graphs, the device format table and
// the texture-size split.
#include "media/graphics/graph.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "media/core/alloc.hpp"
#include "media/core/internal.hpp"
#include "media/core/log.hpp"
#include "media/core/pump.hpp"
#include "media/graphics/batch.hpp"
#include "media/graphics/draw.hpp"
#include "media/graphics/draw_prepare.hpp"
#include "media/graphics/formats.hpp"
#include "media/graphics/graph_files.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/loaders/loader.hpp"
#include "media/graphics/startup.hpp"
#include "media/softrender/memimg.hpp"
#include "media/sound/movie.hpp"

using media::gfx::graphs;
using media::gfx::settings;

namespace {

void wait_while_inactive()
{
    if (media::core::window_state.started != 0)
        WaitWhileInactive();
}

// Logs the line, deletes the half-made graph and gives -1.
int fail_set_up(int graph, const char* message)
{
    LogWrite(message);
    DeleteGraphHandle(graph);
    return -1;
}

// The mipmap count of a body: m when given, else the default setting (-1 a
// full chain, 0 one level).
int mipmap_count(int m, int width, int height)
{
    if (m >= 0)
        return m;
    const int wanted = settings.graph_mipmaps;
    if (wanted == 0)
        return 1;
    if (wanted > 0)
        return wanted;
    int levels = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++levels;
    }
    return levels;
}

namespace dev = platform::device;

// The texture tiles of a width x height image, row by row: each height
// piece (top to bottom) with every width piece (left to right). On a device
// of square textures a tile of two sides is cut into squares of the shorter
// side, the first in its place and the others at the end; squares wholly
// past the image are left out.
std::vector<TEXTILE> plan_tiles(int width, int height, bool single)
{
    const int max = media::gfx::graphics.max_texture_size;
    std::vector<int> across(static_cast<std::size_t>(std::max(width, 0) / 8 + 2));
    std::vector<int> down(static_cast<std::size_t>(std::max(height, 0) / 8 + 2));
    across.resize(static_cast<std::size_t>(SplitTextureLength(width, across.data(), single ? 1 : 0, max)));
    down.resize(static_cast<std::size_t>(SplitTextureLength(height, down.data(), single ? 1 : 0, max)));
    std::vector<TEXTILE> tiles;
    int y = 0;
    for (int h : down) {
        int x = 0;
        for (int w : across) {
            TEXTILE t{};
            t.x = x, t.y = y, t.texture_width = w, t.texture_height = h;
            tiles.push_back(t);
            x += w;
        }
        y += h;
    }
    if (media::gfx::graphics.caps.square_only) {
        const std::size_t rows = tiles.size();
        for (std::size_t i = 0; i < rows; ++i) {
            TEXTILE& t = tiles[i];
            if (t.texture_width == t.texture_height)
                continue;
            const bool wide = t.texture_width > t.texture_height;
            const int side = wide ? t.texture_height : t.texture_width;
            const int count = (wide ? t.texture_width : t.texture_height) / side;
            const TEXTILE first = t;
            t.texture_width = t.texture_height = side;
            for (int k = 1; k < count; ++k) {
                TEXTILE square = first;
                square.texture_width = square.texture_height = side;
                (wide ? square.x : square.y) += k * side;
                if (square.x < width && square.y < height)
                    tiles.push_back(square);
            }
        }
    }
    for (TEXTILE& t : tiles) {
        t.used_width = std::min(t.texture_width, width - t.x);
        t.used_height = std::min(t.texture_height, height - t.y);
    }
    return tiles;
}

// Zeroes every level of a lockable texture: pitch x rows bytes (rows of
// blocks for the block formats), the rows halving per level.
void zero_texture(dev::resource texture, bool blocks)
{
    const int levels = std::max(1, dev::level_count(texture));
    for (int level = 0; level < levels; ++level) {
        dev::resource_desc d;
        dev::locked_rect lr;
        if (dev::level_desc(texture, level, d) < 0 || dev::lock_texture(texture, level, nullptr, 0, lr) < 0)
            continue;
        const int rows = blocks ? (d.height + 3) / 4 : d.height;
        std::memset(lr.bits, 0, static_cast<std::size_t>(lr.pitch) * static_cast<std::size_t>(rows));
        dev::unlock_texture(texture, level);
    }
}

// A software body's memory image: null, or the failure's log line.
const char* create_memory_image(GRAPHTEX* block)
{
    const int width = block->width, height = block->height;
    if (block->blend_image != 0) {
        if (CreateMemImg(&block->image, width, height, -1, 0, 2, 0, 0, 0, nullptr) < 0)
            return "ブレンド画像用メモリイメージの作成に失敗しました\n";
    } else {
        const int format = block->depth == 32 ? 1 : 0;
        std::uint32_t transparent = 0xFFFF;
        if (block->paletted == 0) {
            const std::uint32_t c = block->transparent;
            transparent = PackColor(GetMemImgPixelFormat(format, block->has_alpha, 0), c >> 16 & 0xFF, c >> 8 & 0xFF,
                                    c & 0xFF, 255);
        }
        if (CreateMemImg(&block->image, width, height, -1, transparent, format, block->paletted, block->has_alpha, 0,
                         nullptr) < 0)
            return "メモリイメージの作成に失敗しました\n";
    }
    block->format_slot = (block->depth == 32 ? 17 : 15) + (block->has_alpha != 0 ? 1 : 0);
    return nullptr;
}

// The device road's part of a body: its depth, texture format and tiles.
// alpha: whether the creation asked for an alpha channel.
std::vector<TEXTILE> plan_texture_body(GRAPHTEX& body, int alpha)
{
    body.uses_textures = 1;
    body.depth = static_cast<std::uint8_t>(settings.graph_color_depth != 0 ? settings.graph_color_depth
                                           : alpha != 0                    ? 32
                                                                           : QueryColorBitDepth());
    if (body.has_alpha != 0)
        body.transparent_format = 0;
    if (body.blend_image != 0) {
        body.depth = 32;
        body.has_alpha = 1;
        body.drawable = 0;
    }
    // a draw-able texture is drawn into at level 0 only
    if (body.drawable != 0)
        body.mipmap_levels = 1;
    const GRAPHFORMAT request{body.has_alpha, body.drawable, body.compressed, body.transparent_format, body.depth};
    body.format_slot = ClassifyGraphFormat(&request);
    return plan_tiles(body.width, body.height, body.blend_image != 0 || body.drawable != 0);
}

// The software renderer's part of a body: one plain memory image.
void plan_memory_body(GRAPHTEX& body, int paletted)
{
    body.compressed = 0;
    body.paletted = paletted != 0 ? 1 : 0;
    body.mipmap_levels = 0;
    body.software = 1;
    body.depth =
        static_cast<std::uint8_t>(settings.graph_color_depth != 0 ? settings.graph_color_depth : QueryColorBitDepth());
    body.drawable = body.blend_image != 0 ? 0 : 1;
}

// A block holding the planned body and its tiles, used by one graph; null
// when it cannot be had.
GRAPHTEX* new_body(const GRAPHTEX& plan, const std::vector<TEXTILE>& tiles)
{
    const std::size_t bytes = sizeof(GRAPHTEX) + sizeof(TEXTILE) * tiles.size();
    auto* block = static_cast<GRAPHTEX*>(ManagedCalloc(static_cast<int>(bytes), "graph.cpp", __LINE__));
    if (block == nullptr)
        return nullptr;
    *block = plan;
    block->ref_count = 1;
    if (!tiles.empty()) {
        block->tile_count = static_cast<std::int32_t>(tiles.size());
        block->tiles = reinterpret_cast<TEXTILE*>(block + 1);
        std::copy(tiles.begin(), tiles.end(), block->tiles);
    }
    return block;
}

// The body as a graph made now on the other road would have it, empty (no
// textures yet, or a memory image of no defined pixels), keeping what the
// creation asked for; null (logged) when it cannot be made.
GRAPHTEX* remade_body(const GRAPHTEX& old, bool device)
{
    GRAPHTEX plan{};
    plan.width = old.width;
    plan.height = old.height;
    plan.has_alpha = old.has_alpha;
    plan.transparent_format = old.transparent_format;
    plan.unmanaged = old.unmanaged;
    plan.blend_image = old.blend_image;
    plan.asked_drawable = old.asked_drawable;
    plan.transparent = old.transparent;
    std::vector<TEXTILE> tiles;
    if (device) {
        plan.drawable = old.asked_drawable;
        plan.mipmap_levels = static_cast<std::uint8_t>(std::min(mipmap_count(-1, old.width, old.height), 255));
        tiles = plan_texture_body(plan, old.has_alpha);
    } else {
        plan_memory_body(plan, 0);
    }
    GRAPHTEX* body = new_body(plan, tiles);
    if (body == nullptr) {
        LogWrite("グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
        return nullptr;
    }
    if (!device)
        if (const char* failure = create_memory_image(body)) {
            LogWrite(failure);
            ManagedFree(body);
            return nullptr;
        }
    return body;
}

}  // namespace

int AllocGraphHandle()
{
    if (graphs.count() == media::gfx::graph_table::slots)
        ExitWithLogMessage("グラフィックの数が許容量を越えました終了します");
    auto* record = static_cast<GRAPHREC*>(ManagedCalloc(media::gfx::graph_record_new_size, "graph.cpp", __LINE__));
    if (record == nullptr)
        ExitWithLogMessage("メモリの確保に失敗しました");
    const int handle = graphs.create(record);
    if (handle < 0) {
        ManagedFree(record);
        ExitWithLogMessage("グラフィックの数が許容量を越えました終了します");
    }
    record->check = handle >> media::core::handle_check_shift & media::core::handle_check_mask;
    record->handle = handle;
    record->movie = -1;
    return handle;
}

GRAPHREC* GetGraphRecord(int graph)
{
    return graphs.find(graph);
}

int SetUpGraph(int graph, int width, int height, int has_alpha, int paletted, int compressed, int mipmaps)
{
    GRAPHREC* record = GetGraphRecord(graph);
    if (record == nullptr)
        return -1;
    const int levels = mipmap_count(mipmaps, width, height);
    const bool device = media::gfx::graphics.d3d_in_use != 0;

    // every flag first in a local body, then one block for it
    GRAPHTEX body{};
    if (settings.graph_drawable != 0) {
        body.drawable = 1;
        body.unmanaged = 1;
        body.has_alpha = settings.drawable_graph_alpha != 0 ? 1 : 0;
    } else {
        body.has_alpha = has_alpha != 0 ? 1 : 0;
        body.transparent_format = settings.use_transparent_color != 0 ? 1 : 0;
        body.unmanaged = settings.textures_unmanaged != 0 ? 1 : 0;
        body.compressed = static_cast<std::uint8_t>(compressed);
        body.mipmap_levels = static_cast<std::uint8_t>(std::min(levels, 255));
        body.blend_image = settings.graph_blend_image != 0 ? 1 : 0;
    }
    body.asked_drawable = body.drawable;
    body.transparent = settings.transparent_color;
    body.width = width;
    body.height = height;
    std::vector<TEXTILE> tiles;
    if (device)
        tiles = plan_texture_body(body, has_alpha);
    else
        plan_memory_body(body, paletted);

    GRAPHTEX* block = new_body(body, tiles);
    if (block == nullptr)
        return fail_set_up(graph, "グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
    record->body = block;
    record->x = record->y = 0;
    record->width = width;
    record->height = height;

    if (device) {
        if (CreateGraphTextures(block) < 0) {
            DeleteGraphHandle(graph);
            return -1;
        }
    } else if (const char* failure = create_memory_image(block)) {
        return fail_set_up(graph, failure);
    }

    if (BuildGraphDrawTiles(graph) < 0) {
        DeleteGraphHandle(graph);
        return -1;
    }
    return 0;
}

int MakeGraphOfSize(int width, int height)
{
    wait_while_inactive();
    const int graph = AllocGraphHandle();
    if (SetUpGraph(graph, width, height, settings.made_graph_alpha, 0, 0, -1) < 0)
        return -1;
    return graph;
}

int MakeGraphForImage(const IMGBUF* image, const IMGBUF* alpha)
{
    if (media::gfx::graphics.started == 0 || image == nullptr)
        return -1;
    if (alpha != nullptr && (alpha->width != image->width || alpha->height != image->height))
        return -1;
    const PIXFMT& f = image->format;
    const int has_alpha = f.alpha_mask != 0 || alpha != nullptr ? 1 : 0;
    const int paletted = f.pixel_bytes == 1 && f.alpha_mask == 0 && alpha == nullptr ? 1 : 0;
    const int graph = AllocGraphHandle();
    if (SetUpGraph(graph, image->width, image->height, has_alpha, paletted, static_cast<int>(f.kind),
                   image->mipmaps != 0 ? image->mipmaps : -1) < 0)
        return -1;
    return graph;
}

int ShareGraphImage(int graph, int source, int x, int y, int width, int height)
{
    GRAPHREC* record = GetGraphRecord(graph);
    GRAPHREC* from = GetGraphRecord(source);
    if (record == nullptr || from == nullptr || from->body == nullptr)
        return -1;
    record->body = from->body;
    ++record->body->ref_count;
    record->source = from->source;
    if (record->source != nullptr)
        ++record->source->ref_count;
    record->source_x = from->source_x + x;
    record->source_y = from->source_y + y;
    record->x = from->x + x;
    record->y = from->y + y;
    record->mirror = from->mirror;
    record->width = width;
    record->height = height;
    return BuildGraphDrawTiles(graph);
}

int DeleteGraphHandle(int graph, int)
{
    GRAPHREC* record = GetGraphRecord(graph);
    if (record == nullptr)
        return -1;
    CloseMovie(record->movie);
    // the drawing state lets go of the graph: the blend graph becomes none,
    // and a graph that was the draw target hands it to the back screen
    media::gfx::DRAWSTATE& state = media::gfx::draw_state;
    if (state.blend_graph == graph) {
        state.blend_graph = -1;
        state.blend_image = nullptr;
        if (media::gfx::graphics.device != 0)
            SetPendingBlendTexture(-1, dev::resource::none, -1);
    }
    // vertices pending on its textures are drawn while they still exist
    if (media::gfx::graphics.device != 0 && record->body != nullptr && record->body->uses_textures != 0)
        FlushVertexBatch();
    const bool was_target = state.target == graph;
    if (was_target) {
        state.target = -2;
        state.target_image = &media::gfx::graphics.screen_image;
        // what is pending for its texture lands there before it goes
        if (media::gfx::graphics.device != 0)
            SelectDrawTarget(-2);
    }
    GRAPHTEX* body = record->body;
    if (body != nullptr && body->uses_textures == 0)
        ReleaseMemImg(&record->image);
    if (body != nullptr && --body->ref_count == 0) {
        ReleaseGraphWorkSurfaces(body);
        if (body->uses_textures != 0)
            ReleaseGraphTextures(body);
        else
            ReleaseMemImg(&body->image);
        ManagedFree(body);
    }
    record->body = nullptr;
    SetGraphSourceName(graph, nullptr, -1);
    // the table lowers its high-water index past the empty slots below
    graphs.remove(graph);
    if (record->lost_flag != nullptr)
        *record->lost_flag = 1;
    ManagedFree(record);
    if (was_target)
        SelectDrawTarget(-2);
    return 0;
}

int BuildGraphDrawTiles(int graph)
{
    GRAPHREC* record = GetGraphRecord(graph);
    if (record == nullptr || record->body == nullptr)
        return -1;
    GRAPHTEX* body = record->body;
    if (body->uses_textures == 0) {
        // the record keeps its header and the view; the handle stays as it was
        auto* moved = static_cast<GRAPHREC*>(
            ManagedRealloc(record, media::gfx::graph_record_software_size, "graph.cpp", __LINE__));
        if (moved == nullptr)
            return -1;
        graphs.replace(graph, moved);
        // a view made before goes back to the body before the new one is taken
        if (IsMemImgValid(&moved->image))
            ReleaseMemImg(&moved->image);
        std::memset(&moved->image, 0, sizeof moved->image);
        MakeSubMemImg(&moved->image, &moved->body->image, moved->x, moved->y, moved->width, moved->height);
        return IsMemImgValid(&moved->image) ? 0 : -1;
    }

    // the tiles the graph's rectangle overlaps, strictly on both axes
    const int gx = record->x, gy = record->y, gr = gx + record->width, gb = gy + record->height;
    std::vector<TEXTILE*> chosen;
    for (int i = 0; i < body->tile_count; ++i) {
        TEXTILE& t = body->tiles[i];
        if (t.x < gr && gx < t.x + t.used_width && t.y < gb && gy < t.y + t.used_height)
            chosen.push_back(&t);
    }
    if (chosen.empty())
        return LogWrite("テクスチャ描画情報の作成に失敗しました\n");
    const int count = static_cast<int>(chosen.size());
    auto* moved = static_cast<GRAPHREC*>(
        ManagedRealloc(record, media::gfx::graph_record_tiles_size(count), "graph.cpp", __LINE__));
    if (moved == nullptr)
        return LogWrite("画像描画情報格納用メモリの確保に失敗しました\n");
    graphs.replace(graph, moved);
    moved->draw.count = count;
    DRAWTILE* out = moved->draw.tiles;
    const float w = static_cast<float>(moved->width), h = static_cast<float>(moved->height);
    for (int i = 0; i < count; ++i) {
        const TEXTILE& t = *chosen[static_cast<std::size_t>(i)];
        DRAWTILE d{};
        d.tile = chosen[static_cast<std::size_t>(i)];
        if (t.x > gx)
            d.x = t.x - gx, d.tile_x = 0;
        else
            d.x = 0, d.tile_x = gx - t.x;
        if (t.y > gy)
            d.y = t.y - gy, d.tile_y = 0;
        else
            d.y = 0, d.tile_y = gy - t.y;
        d.width = std::min(gr, t.x + t.used_width) - (gx + d.x);
        d.height = std::min(gb, t.y + t.used_height) - (gy + d.y);
        const float x0 = static_cast<float>(d.x), y0 = static_cast<float>(d.y);
        const float x1 = static_cast<float>(d.x + d.width), y1 = static_cast<float>(d.y + d.height);
        const float tw = static_cast<float>(t.texture_width), th = static_cast<float>(t.texture_height);
        const float u0 = static_cast<float>(d.tile_x) / tw, u1 = static_cast<float>(d.tile_x + d.width) / tw;
        const float v0 = static_cast<float>(d.tile_y) / th, v1 = static_cast<float>(d.tile_y + d.height) / th;
        const float corners[4][4] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x0, y1, u0, v1}, {x1, y1, u1, v1}};
        std::memcpy(d.corners, corners, sizeof corners);
        // a corner's flag is 1 when it lies on the upper-left side of the
        // diagonal from the graph's bottom-left to its top-right
        for (int c = 0; c < 4; ++c)
            d.corner_flags[c] = corners[c][1] <= h - corners[c][0] * h / w ? 1 : 0;
        out[i] = d;
    }
    return 0;
}

int CreateGraphTextures(GRAPHTEX* body)
{
    if (body == nullptr || body->uses_textures == 0)
        return 0;
    if (media::gfx::graphics.device == 0)
        return -1;
    const int code = body->format_slot >= 0 && body->format_slot < media::gfx::device_format_slots
                         ? media::gfx::graphics.formats.slot[body->format_slot]
                         : 0;
    if (code == 0)
        return LogWrite("指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    const auto format = static_cast<dev::format>(code);
    const bool drawable = body->drawable != 0;
    const dev::pool pool = body->unmanaged != 0 ? dev::pool_default : dev::pool_managed;
    const int levels = std::max(1, static_cast<int>(body->mipmap_levels));
    const std::uint32_t usage = drawable ? static_cast<std::uint32_t>(dev::usage_render_target) : 0u;
    for (int i = 0; i < body->tile_count; ++i) {
        TEXTILE& t = body->tiles[i];
        if (t.texture != dev::resource::none)
            continue;
        if (dev::create_texture(t.texture_width, t.texture_height, levels, usage, format, pool, t.texture) < 0)
            return LogWrite("テクスチャの作成に失敗しました\n");
        if (dev::get_surface_level(t.texture, 0, t.surface) < 0)
            return LogWrite("テクスチャのサーフェスアドレスの取得に失敗しました\n");
        // new textures hold nothing defined: they start black (and transparent)
        if (drawable)
            dev::color_fill(t.surface, nullptr, 0);
        else if (pool == dev::pool_managed)
            zero_texture(t.texture, dev::is_block_format(format));
    }
    return 0;
}

int ReleaseGraphTextures(GRAPHTEX* body)
{
    if (body == nullptr || body->uses_textures == 0)
        return 0;
    for (int i = 0; i < body->tile_count; ++i) {
        TEXTILE& t = body->tiles[i];
        for (dev::resource* r : {&t.work_surface, &t.surface, &t.texture}) {
            if (*r != dev::resource::none)
                dev::release(*r);
            *r = dev::resource::none;
        }
    }
    return 0;
}

int ReleaseGraphWorkSurfaces(GRAPHTEX* body)
{
    if (body == nullptr || body->uses_textures == 0)
        return 0;
    for (int i = 0; i < body->tile_count; ++i) {
        TEXTILE& t = body->tiles[i];
        if (t.work_surface != dev::resource::none)
            dev::release(t.work_surface);
        t.work_surface = dev::resource::none;
    }
    return 0;
}

int ReleaseAllGraphTextures()
{
    for (int slot = 0; slot < graphs.high_water(); ++slot)
        if (GRAPHREC* record = graphs.at(slot); record != nullptr && record->body != nullptr)
            ReleaseGraphTextures(record->body);
    media::gfx::release_all_device_resources();
    return 0;
}

int RecreateAllGraphTextures()
{
    // a shared body is made once: its tiles have their textures at the next visit
    for (int slot = 0; slot < graphs.high_water(); ++slot)
        if (GRAPHREC* record = graphs.at(slot); record != nullptr && record->body != nullptr)
            CreateGraphTextures(record->body);
    media::gfx::recreate_all_device_resources();
    return 0;
}

int RemakeGraphBodiesForRoad()
{
    const bool device = media::gfx::graphics.d3d_in_use != 0;
    // each body off the road with the one made for it (null: none could be)
    std::vector<std::pair<GRAPHTEX*, GRAPHTEX*>> remade;
    const auto remade_for = [&remade](const GRAPHTEX* old) {
        return std::find_if(remade.begin(), remade.end(), [old](const auto& p) { return p.first == old; });
    };
    for (int slot = 0; slot < graphs.high_water(); ++slot) {
        const GRAPHREC* record = graphs.at(slot);
        if (record == nullptr || record->body == nullptr || (record->body->uses_textures != 0) == device ||
            remade_for(record->body) != remade.end())
            continue;
        GRAPHTEX* made = remade_body(*record->body, device);
        // the new body is used by as many graphs as the old one
        if (made != nullptr)
            made->ref_count = record->body->ref_count;
        remade.emplace_back(record->body, made);
    }
    for (int slot = 0; slot < graphs.high_water(); ++slot) {
        GRAPHREC* record = graphs.at(slot);
        if (record == nullptr)
            continue;
        const auto found = remade_for(record->body);
        if (found == remade.end())
            continue;
        const int graph = graphs.handle_at(slot);
        // a graph whose body could not be made again goes, as a failed set-up's
        if (found->second == nullptr) {
            DeleteGraphHandle(graph);
            continue;
        }
        GRAPHTEX* old = record->body;
        // the view of the old image goes with it; draw tiles, which take the
        // view's place in the record (it holds one tile at least), are cleared
        // for the view to come
        static_assert(media::gfx::graph_record_tiles_size(1) >= media::gfx::graph_record_software_size);
        if (old->uses_textures == 0)
            ReleaseMemImg(&record->image);
        else
            std::memset(&record->image, 0, sizeof record->image);
        --old->ref_count;
        record->body = found->second;
        if (BuildGraphDrawTiles(graph) < 0)
            DeleteGraphHandle(graph);
    }
    for (const auto& [old, made] : remade) {
        if (made == nullptr)
            continue;  // freed with its last graph
        ReleaseGraphWorkSurfaces(old);
        if (old->uses_textures != 0)
            ReleaseGraphTextures(old);
        else
            ReleaseMemImg(&old->image);
        ManagedFree(old);
    }
    return 0;
}

const PIXFMT* GetD3DFormatImageFormat(int code)
{
    // built on first use from the table the DDS loader reads
    struct table {
        PIXFMT formats[16];
        int codes[16];
        int count;
        table() : formats{}, codes{}, count(0)
        {
            for (const DDSFORMAT* row = DdsFormatTable; row->code != -1 && count < 16; ++row) {
                InitFormatFromMasks(&formats[count], row->depth, row->red, row->green, row->blue, row->alpha);
                codes[count++] = row->code;
            }
        }
    };
    static const table formats;
    for (int i = 0; i < formats.count; ++i)
        if (formats.codes[i] == code)
            return &formats.formats[i];
    return nullptr;
}

int SplitTextureLength(int length, int* sizes, int single, int max_size)
{
    std::vector<int> pieces;
    if (length <= 8) {
        pieces.push_back(8);
    } else {
        int screen_width = 0;
        QueryScreenSize(&screen_width, nullptr);
        // no maximum-size setting exists, so the device's maximum applies
        const int max = max_size > 8 ? max_size : 8;
        int p = max;
        while (p > 8 && p > length)
            p /= 2;
        const bool must_split = (settings.single_texture == 0 && single == 0 && length >= screen_width) || 2 * p > max;
        if (!must_split) {
            pieces.push_back(p >= length ? p : 2 * p);
        } else {
            int rest = length;
            for (;;) {
                pieces.push_back(p);
                rest -= p;
                if (rest <= 0 || (rest > 3 * p / 4 && p < max))
                    break;
                while (p > rest && p > 8)
                    p /= 2;
            }
            if (rest > 0)
                pieces.back() *= 2;
            const std::size_t n = pieces.size();
            if (n >= 2 && pieces[n - 1] == pieces[n - 2] && 2 * pieces[n - 1] <= max) {
                pieces.pop_back();
                pieces.back() *= 2;
            }
        }
    }
    if (sizes != nullptr)
        std::copy(pieces.begin(), pieces.end(), sizes);
    return static_cast<int>(pieces.size());
}

int SetGraphLostFlag(int graph, std::int32_t* flag)
{
    GRAPHREC* record = GetGraphRecord(graph);
    if (record == nullptr)
        return -1;
    record->lost_flag = flag;
    if (flag != nullptr)
        *flag = 0;
    return 0;
}

int DeriveGraph(int x, int y, int width, int height, int source)
{
    if (media::gfx::draw_state.locked != 0)
        return 0;
    GRAPHREC* from = GetGraphRecord(source);
    if (from == nullptr || x < 0 || y < 0 || x >= from->width || y >= from->height)
        return -1;
    if (width > from->width - x)
        width = from->width - x;
    if (height > from->height - y)
        height = from->height - y;
    const int graph = AllocGraphHandle();
    if (ShareGraphImage(graph, source, x, y, width, height) < 0) {
        DeleteGraphHandle(graph);
        return -1;
    }
    return graph;
}

int IsGraphHandleValid(int graph)
{
    return GetGraphRecord(graph) != nullptr ? 1 : 0;
}

int QueryGraphSize(int graph, int* width, int* height)
{
    int w = 0, h = 0;
    if (graph == -2 || graph == -4) {
        QueryScreenSize(&w, &h);
    } else {
        const GRAPHREC* record = GetGraphRecord(graph);
        if (record == nullptr)
            return -1;
        w = record->width;
        h = record->height;
    }
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    return 0;
}

int DeleteAllGraphs(int flag)
{
    if (media::gfx::graphics.started == 0)
        return 0;
    for (int slot = graphs.high_water() - 1; slot >= 0; --slot) {
        const int handle = graphs.handle_at(slot);
        if (handle != -1)
            DeleteGraphHandle(handle, flag);
    }
    return 0;
}
