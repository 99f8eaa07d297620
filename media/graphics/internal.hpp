// Records the graphics files share, and the reset of their global state.
#pragma once

#include "platform/platform.hpp"
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/core/archive.hpp"
#include "media/core/handle.hpp"
#include "media/core/math.hpp"
#include "media/core/stream.hpp"
#include "media/graphics/font.hpp"
#include "media/graphics/soft_image.hpp"
#include "media/pixels/pixfmt.hpp"
#include "media/graphics/string_draw.hpp"
#include "media/softrender/memimg.hpp"

struct MEMIMG;

namespace media::gfx {

// Puts every global state record of the graphics folder back to its state at
// process start (tests call it beside media::core::reset_state()).
void reset_state();

// ---- soft images (soft_image.cpp) ----

using softimage_table =
    media::core::handle_table<SOFTIMAGE, HANDLEKIND_SOFTIMAGE, 8192, media::core::slot_choice::high_water>;
// A zero-filled global: the table is too large for a temporary.
extern softimage_table soft_images;

// ---- end soft images ----

// ---- graphs (graph.cpp, draw.cpp, soft_draw.cpp, graph_files.cpp) ----

}  // namespace media::gfx

// The path of the file a graph's image came from; graphs cut from one file
// share it.
struct GRAPHSOURCENAME {
    std::int32_t ref_count;
    char path[1];  // the absolute path, NUL-terminated; the block holds all of it
};

// One texture of a device body: a power-of-two texture covering the image
// from (x, y); the used size is the part the image covers.
struct TEXTILE {
    platform::device::resource texture;       // none between a release and the re-creation
    platform::device::resource surface;       // its level 0
    platform::device::resource work_surface;  // nothing in this system makes one
    std::int32_t x, y;
    std::int32_t used_width, used_height;
    std::int32_t texture_width, texture_height;
};

// An image body, shared by every graph cut from it. On the software renderer
// it is one memory image; on the device a set of texture tiles, which follow
// the record in its block.
struct GRAPHTEX {
    std::int32_t ref_count;      // graphs drawing from it
    std::int32_t format_slot;    // software: 15 (16-bit), 16 (with alpha), 17 (32-bit), 18 (with alpha)
    std::uint8_t uses_textures;  // 1: device textures; 0: the memory image
    std::uint8_t has_alpha;
    std::uint8_t drawable;
    std::uint8_t asked_drawable;  // the creation asked for a draw-able body (every software one is)
    std::uint8_t software;
    std::uint8_t unmanaged;
    std::uint8_t compressed;  // the source's format kind: 0 plain, 1 to 5 DXT1 to DXT5
    std::uint8_t mipmap_levels;
    std::uint8_t transparent_format;  // a one-bit alpha keeps the transparent colour
    std::uint8_t depth;               // 16 or 32
    std::uint8_t blend_image;         // an 8-bit one-channel image used as a blend graph
    std::uint8_t paletted;
    std::uint32_t transparent;  // 0xRRGGBB, from the settings when the body was made
    std::int32_t width, height;
    MEMIMG image;             // software: the whole image
    MEMIMG* work_image;       // a draw-able body's work image: null in this system
    std::int32_t tile_count;  // device: the tiles, row by row (square-only cuts at the end)
    TEXTILE* tiles;
};

// One piece of a graph on one texture tile (device road).
struct DRAWTILE {
    std::int32_t x, y;            // in the graph
    std::int32_t tile_x, tile_y;  // in the tile
    std::int32_t width, height;
    float corners[4][4];  // x, y, u, v of top-left, top-right, bottom-left, bottom-right
    std::uint8_t corner_flags[4];
    TEXTILE* tile;
};

// One graph handle's record. It is made with room for four draw tiles and
// then cut to what its body needs: on the software renderer the header and
// the view of the body's image, so nothing past `image` may be touched.
struct GRAPHREC {
    std::int32_t check;
    std::int32_t handle;
    std::int32_t* lost_flag;  // set to 1 when the graph is deleted; null: none
    GRAPHTEX* body;
    std::int32_t movie;               // -1: no movie
    GRAPHSOURCENAME* source;          // null: made from no file
    std::int32_t source_x, source_y;  // the graph's place in the image it was loaded from
    std::int32_t mirror;              // 1: loaded mirrored left to right
    std::int32_t x, y;                // the graph's place in its body
    std::int32_t width, height;
    union {
        MEMIMG image;  // software: a view of the body's image at the graph's place
        struct {
            std::int32_t count;
            DRAWTILE tiles[4];
        } draw;  // device road: its draw tiles
    };
};

namespace media::gfx {

// The record's size with the software view and with four draw tiles.
constexpr int graph_record_software_size = static_cast<int>(offsetof(GRAPHREC, image) + sizeof(MEMIMG));
constexpr int graph_record_new_size = static_cast<int>(sizeof(GRAPHREC));
// The record's size with count draw tiles.
constexpr int graph_record_tiles_size(int count)
{
    return static_cast<int>(offsetof(GRAPHREC, draw.tiles) + sizeof(DRAWTILE) * static_cast<std::size_t>(count));
}

using graph_table = media::core::handle_table<GRAPHREC, HANDLEKIND_GRAPH, 32768, media::core::slot_choice::high_water>;
// A 512 KB zero-filled global, cleared in place.
extern graph_table graphs;

// The draw-screen lock of LockDrawScreen.
struct SCREENLOCKSTATE {
    std::int32_t locked;
    // device: the surface held locked (the target's own, or a system-memory
    // copy of the rectangle, released at the unlock)
    platform::device::resource surface;
    std::int32_t copied;  // 1: surface is the copy
};
extern SCREENLOCKSTATE screen_lock;

// ---- end graphs ----

// ---- drawing state ----

// Where drawing goes and how new pixels combine with old ones. The software
// renderer reads the target, draw area, blend mode and parameter, draw bright,
// blend image and its weights at every call, through soft_paint's record.
struct DRAWSTATE {
    std::int32_t target;  // -2 back screen, -4 front screen, or a render-target graph
    std::int32_t target_width, target_height;
    MEMIMG* target_image;            // software renderer: the screen's or the graph's image
    std::int32_t requested_area[4];  // as last passed to the draw-area setter, unordered
    RECT area;                       // ordered and inside the target; right and bottom exclusive
    float area_f[4];
    std::int32_t area_empty;                 // 1 when left = right or top = bottom: nothing is drawn
    std::int32_t blend_mode;                 // 0..12
    std::int32_t blend_param;                // 0..255
    std::int32_t blend_graph;                // -1: none
    std::int32_t blend_border, blend_range;  // 0..255 each
    MEMIMG* blend_image;                     // software renderer: the blend graph's image, or null
    std::uint8_t blend_weights[256];         // software renderer: a blend-image value's weight, from border and range
    std::uint32_t draw_bright;               // blue bits 0-7, green 8-15, red 16-23; 0xFFFFFF: no change
    std::int32_t texture_filter, max_anisotropy;
    float draw_depth;
    std::int32_t blend_offset_x, blend_offset_y;
    std::int32_t fog_mode;
    std::uint32_t fog_color;
    float fog_start, fog_end;
    MATRIX44 world, view, projection, screen_transform, viewport_inverse;
    std::int32_t world_sent, view_sent, projection_sent, screen_transform_sent;
    std::int32_t locked;  // 1: every setter returns 0 and changes nothing
};

extern DRAWSTATE draw_state;

// The software renderer's paint record for a draw into target under the
// drawing state: its draw area, blend mode and parameter, draw bright, and
// blend image with its weights.
MEMIMG_PAINT soft_paint(MEMIMG* target);

// ---- end drawing state ----

// ---- screen mode (startup.cpp, screen_mode.cpp) ----

// The screen the layer draws: 0 in a field means unset (640, 480 and 16 bits
// stand in); refresh 0 is the display's default.
struct SCREENMODE {
    std::int32_t width, height, bits, refresh;
};
extern SCREENMODE screen_mode;

// ---- end screen mode ----

// ---- image loaders (loaders/) ----

// The user loader table, tried before the built-in loaders; nothing in this
// system registers one, so its count stays 0.
struct LOADERSTATE {
    int (*user_loaders[10])(STREAMREF* src, IMGBUF* image);
    std::int32_t user_count;
    // Set while a graph's file is loaded: colour JPEG pictures are decoded
    // straight to the 32-bit layout the graph takes (the unused byte all
    // ones, as the 24- to 32-bit conversion writes it), so their rows are
    // copied into the graph instead of converted.
    std::int32_t colour_to_32_bits;
};
extern LOADERSTATE loader_state;

// ---- end image loaders ----

// ---- fonts (font.cpp, glyph.cpp) ----

using font_table = media::core::handle_table<FONTREC, HANDLEKIND_FONT, FONT_MAX_HANDLES>;

// The font manager. The table's counter is the next check number.
struct FONTTABLE {
    font_table fonts;
    std::int32_t cell_count_setting;  // 0: automatic (nothing sets another value)
    std::int32_t default_handle;
    char default_face[128];
    std::int32_t default_size, default_thickness, default_type, default_char_set, default_edge_size;
    std::int32_t default_italic, default_spacing;
};
extern FONTTABLE font_manager;

// Frees every font (the test fixtures call it before the resets).
void delete_all_fonts();
// Empties the font table and puts the default-font settings back to their start values.
void reset_font_manager();
// The outline width the font is measured and drawn with: its edge size for
// edge types, 0 for the others and for an edge size below 1.
int drawn_edge(const FONTREC& font);

#if ZENTIL_TEST_HOOKS
// The strings DrawStringWithFont drew since the last clear.
extern std::vector<drawn_string> drawn_string_record;
#endif

// ---- end fonts ----
// ---- graphics block (startup.cpp) ----

// The device's texture format by slot (platform::device::format numbers; 0:
// none): 0..5 plain, alpha and alpha-test colour formats, 6..10 DXT1..DXT5
// or their stand-ins, 11..13 render targets, 14 and 15 the render-target and
// alpha-test formats of the screen's depth, 16 the depth surface.
constexpr int device_format_slots = 17;
struct DEVICEFORMATS {
    std::int32_t slot[device_format_slots];
};

// The display as graphics start-up left it.
struct GRAPHICSSTATE {
    std::int32_t started;
    std::int32_t d3d_in_use;          // 1: the device renderer runs; 0: the software renderer
    std::int32_t software_chosen;     // stored inverted by ChooseDeviceRendering
    std::int32_t library_loaded;      // the device library's presence was confirmed
    std::int32_t display_object;      // 1: the platform's display object is open
    std::int32_t mode_changed;        // 1: a full-screen mode was set, the desktop's is restored at release
    std::int32_t d3d;                 // 1: the platform's device object exists
    std::int32_t device;              // 1: a device exists
    std::int32_t back_buffer_format;  // a platform::device::format
    platform::device::resource back_buffer, swap_chain;  // kept from the device's creation
    platform::device::resource depth_surface;            // CreateZBuffer's, in formats.slot[16]
    std::int32_t depth_width, depth_height;
    platform::device::resource sub_back_buffer;  // a screen-sized render target, made on demand
    platform::device::caps caps;                 // the device's capabilities, read after its creation
    std::int32_t shader2;                        // both shader versions reached 2.0 at the first creation attempt
    std::int32_t vertex_shader2, pixel_shader2;
    std::int32_t blend_op;          // the BLENDOP render state works
    std::int32_t max_texture_size;  // the smaller of the device's maximum width and height
    DEVICEFORMATS formats;
    MEMIMG screen_image;  // software renderer: the screen and its two work images
    MEMIMG work_image;
    MEMIMG work_alpha_image;
    std::int32_t background[3];  // red, green, blue: black
    std::int32_t mode_count;     // the display-mode list of EnumerateDisplayModes
    std::int32_t* modes;         // count x (width, height, bits, refresh)
    // the flip's pacing (present.cpp)
    std::uint32_t last_flip_time;     // milliseconds
    std::uint32_t min_flip_interval;  // milliseconds; 0: none (nothing sets it)
    // the picture shown while the window is inactive (nothing stores one) and
    // the graph made from it at its first showing
    IMGBUF* inactive_picture;
    std::int32_t inactive_picture_graph;
};
extern GRAPHICSSTATE graphics;

// ---- end graphics block ----

// ---- render-state cache, stage set-up, vertex batch (render_state_cache.cpp, draw_prepare.cpp, batch.cpp) ----

// One texture stage as the cache last sent it.
struct STAGECACHE {
    platform::device::resource texture;
    std::int32_t texcoord;
    std::int32_t colour_op, colour_arg1, colour_arg2, alpha_op, alpha_arg1, alpha_arg2;
};

// The device states last sent. Values are the setters' arguments, so a
// setter compares before it translates; -1 (or a value no setter sends)
// stands for "not known", which the next setting sends.
struct RENDERSTATECACHE {
    std::int32_t address_u[8], address_v[8];
    std::int32_t mag_filter[8], min_filter[8], mip_filter[8], anisotropy[8];
    std::int32_t filter_mode, max_anisotropy;  // last applied to every stage in use
    std::int32_t stages_in_use;
    STAGECACHE stage[8];
    std::int32_t texture_transform_flag[4];
    MATRIX44 texture_transform[4];
    std::int32_t z_enable, z_write, z_func, depth_bias, cull, shade, specular, lighting;
    std::uint32_t ambient;
    float ambient_f[4];
    std::int32_t fog_enable, fog_mode;
    std::uint32_t fog_color;
    float fog_start, fog_end, fog_density;
    std::int32_t diffuse_source, specular_source;
    std::int32_t alpha_test, alpha_ref, alpha_func, alpha_blend, src_blend, dest_blend, blend_op;
    std::uint32_t texture_factor;
    std::int32_t dither_sent;  // 1 once DITHERENABLE FALSE went out
    platform::device::viewport viewport;
    RECT scissor;
    platform::device::resource render_target;
    std::uint32_t fvf;  // 0: not known
    platform::device::resource vertex_shader, pixel_shader, declaration;
    std::int32_t declaration_known;
    MATRIX44 view, projection;
    std::int32_t view_known, projection_known;
    platform::device::material material;
    std::int32_t material_known;
    platform::device::light lights[256];
    std::int32_t light_known[256];
    std::int32_t light_enabled[256];  // -1: not known
    std::int32_t highest_light;       // the highest enabled light, -1: none
    std::int32_t force;               // 1: every setter sends, equal or not
};

// One stage of a set-up: -1 in an op or argument leaves that stage state alone.
struct STAGESETUP {
    std::int32_t texcoord;  // -1: left alone
    std::int16_t alpha_arg1, alpha_arg2, alpha_op, colour_arg1, colour_arg2, colour_op;
    std::int16_t spare[2];
};
// A stage set-up: count stages, then the DISABLE stage that ends it.
struct STAGEBLOCK {
    std::int32_t count;
    STAGESETUP stage[9];  // up to eight stages and the one that ends them
};
// A caller's stage set-up: each stage names the graph whose texture it takes
// (-1: none).
struct USERSTAGEBLOCK {
    std::int32_t count;
    struct {
        STAGESETUP setup;
        std::int32_t graph;
    } stage[8];
};

// What the next draw's texture and blend set-up works from.
struct PENDINGBLEND {
    std::int32_t blend_mode;
    std::int32_t alpha_blend, alpha_test;         // 0 or 1
    std::int32_t diffuse_modulate, blend_stages;  // the I and J of the stage table
    platform::device::resource texture, blend_texture;
    std::int32_t blend_border, blend_range;
    std::int32_t state_dirty, texture_dirty;
    std::int32_t draw_nothing;  // a blend graph with border 255: the next flush draws nothing
    std::int32_t user_installed, user_caller_stages;
    USERSTAGEBLOCK user;
};

// The pending vertices of the device road, in memory of their own (never on
// the stack); one kind and one primitive type at a time.
constexpr int batch_kinds = 4;
constexpr int batch_capacity[batch_kinds] = {3225, 2340, 1638, 2730};
constexpr int batch_stride[batch_kinds] = {20, 28, 40, 24};
struct VERTEXBATCH {
    alignas(16) unsigned char kind0[64512];
    alignas(16) unsigned char kind1[65536];
    alignas(16) unsigned char kind2[65536];
    alignas(16) unsigned char kind3[65536];  // also the pending 3D triangle list
    std::int32_t count, kind, type;
    std::int32_t triangles3d, triangles3d_at;
    float blend_width, blend_height, blend_inv_width, blend_inv_height;
    std::uint32_t diffuse;
    std::int32_t write_at;  // bytes into the current kind's buffer
    std::int32_t scene_open;
    // the last draw's preparation; cleared when a scene begins
    const GRAPHTEX* last_format;
    platform::device::resource last_texture;
    std::int32_t last_flags;
};

extern RENDERSTATECACHE state_cache;
extern PENDINGBLEND pending_blend;
extern VERTEXBATCH batch;

// The kind's buffer.
unsigned char* batch_buffer(int kind);

// ---- end render-state cache ----

// ---- graphics settings, lights, camera (settings.cpp) ----

// The settings a reset of the drawing state zeroes, and the ones it keeps.
struct GFXSETTINGS {
    std::int32_t graph_color_depth;
    std::int32_t graph_drawable;
    std::int32_t made_graph_alpha;
    std::int32_t use_transparent_color;
    std::int32_t textures_unmanaged;
    std::int32_t movie_graph;
    // graph-creation settings nothing in this system changes
    std::int32_t graph_mipmaps;         // default mipmap count (-1: full chain)
    std::int32_t drawable_graph_alpha;  // alpha channel for draw-able graphs
    std::int32_t graph_blend_image;     // make new graphs blend images
    std::int32_t single_texture;        // one texture per graph
    std::uint32_t transparent_color;    // 0xRRGGBB
    std::int32_t transparent_from_pixel;
    std::int32_t bleed_transparent;  // spreads colour into transparent pixels of loaded images
    std::int32_t flip_no_wait;       // stored inverted: 0 = the flip waits for the vertical blank
    std::int32_t emulate_320x240;    // a 320 x 240 screen shown on a 640 x 480 mode
    void (*restore_callback)();
    std::int32_t sampler_address[8][2];  // U and V per sampler
    struct depth_set {
        std::int32_t z_enable, z_write, z_function, depth_bias;
    } depth2d, depth3d;
    std::int32_t projection_kind;  // 0 perspective, 1 orthographic, 2 user matrix
    float camera_near, camera_far, aspect_factor, field_of_view, ortho_size;
    MATRIX44 projection;
    // combined matrices: world x view x projection x screen, view x projection x screen, view rotation
    MATRIX44 world_view_projection, view_projection, view_rotation;
    std::int32_t combined_valid;
};
extern GFXSETTINGS settings;

// One light, in the device's light layout.
struct LIGHTPARAMS {
    std::int32_t type;  // 1 point, 2 spot, 3 directional
    float diffuse[4], specular[4], ambient[4];
    VECTOR3F position, direction;
    float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};

struct LIGHTREC {
    std::int32_t check;
    std::int32_t handle;
    LIGHTPARAMS light;
    std::int32_t device_index;  // -1: none
    std::int32_t enabled;
    std::int32_t changed;
};

using light_table = media::core::handle_table<LIGHTREC, HANDLEKIND_LIGHT, 4096, media::core::slot_choice::high_water>;

// The light and material block: kept across a reset of the drawing state.
struct MATERIAL {
    float diffuse[4], ambient[4], specular[4], emissive[4];
    float power;
};
struct LIGHTSTATE {
    std::int32_t lighting_off;
    std::int32_t material_changed;
    MATERIAL material;
    // the diffuse and specular colours of a lit draw: 1 from its vertices,
    // 0 from the material
    std::int32_t vertex_diffuse, vertex_specular;
    light_table lights;                      // a zero-filled global: too large for a temporary
    std::int32_t device_lights = 0;          // enabled lights holding a device index
    std::int32_t highest_device_light = -1;  // the highest device index in use, -1: none
    std::int32_t list_changed, resend_all;
    std::int32_t default_light = -1;  // -1: none
};
extern LIGHTSTATE light_state;

// ---- end graphics settings ----

// ---- shaders (shader.cpp) ----

// Code entries of the shader pack: six per record, the vertex-shader records
// first. The pack's head holds one u16 code size per entry.
constexpr int shader_vertex_entries = 16384 * 6;
constexpr int shader_pixel_entries = 4608 * 6;
constexpr int shader_pack_head_bytes = (shader_vertex_entries + shader_pixel_entries) * 2;
// The entries SetUpShaders makes its test shaders from.
constexpr int shader_test_vertex_entry = 32774;
constexpr int shader_test_pixel_entry = 2454;
constexpr int shader_declaration_groups = 6;
constexpr int shader_declarations_per_group = 9;

// The shader pack, the objects made from it, the vertex declarations and the
// shader constant sets. A zero-filled global (too large for a temporary),
// cleared in place.
struct SHADERSTATE {
    std::int32_t in_use;  // 1: the device runs the programmable shaders
    // the pack: the unpacked archive image, the archive open on it, and the
    // unpacked "ShaderPack.bin" (head, then the code of every non-zero size)
    std::int32_t pack_loaded;
    unsigned char* pack_image;
    DXAARCHIVE pack_archive;
    unsigned char* pack_data;
    std::int32_t pack_size;
    // code of each entry inside pack_data, null where the pack has none
    const unsigned char* vertex_code[shader_vertex_entries];
    const unsigned char* pixel_code[shader_pixel_entries];
    platform::device::resource vertex_shaders[shader_vertex_entries];
    platform::device::resource pixel_shaders[shader_pixel_entries];
    platform::device::resource declarations[shader_declaration_groups][shader_declarations_per_group];
    platform::device::resource extra_declaration;
    // the built-in constant sets, kept in memory whether or not the device
    // runs shaders
    float vs_constants[256][4];
    float ps_constants[32][4];
    // the user set: ranges of the vertex float, vertex boolean and pixel
    // float registers (count 0: empty; nothing in this system fills it)
    struct user_range {
        std::int32_t first, count;
    } user_vs_float, user_vs_bool, user_ps_float;
    float user_vs_constants[256][4];
    std::int32_t user_vs_booleans[256];
    float user_ps_constants[32][4];
    std::int32_t user_set_selected;  // 1: the device holds the user set
    // UpdateShaderSelectors' numbers (shader.cpp gives their encoding)
    std::int32_t vertex_selector, pixel_selector;
#if ZENTIL_TEST_HOOKS
    // an archive image LoadShaderPack takes in place of the built one
    const unsigned char* test_image;
    std::int32_t test_image_size;
    std::int32_t test_image_set;
#endif
};
extern SHADERSTATE shader_state;

// The shader pack the build embeds: an archive image, packed whole.
extern const unsigned char shader_pack_image[];
extern const std::size_t shader_pack_image_size;

// Closes the pack's archive and frees its image and data; the code table
// is emptied.
void close_shader_pack();

#if ZENTIL_TEST_HOOKS
// LoadShaderPack reads this image instead of the embedded one (null: the
// embedded one again). The bytes must outlive the load.
void set_test_shader_pack(const void* image, int size);
#endif

// ---- end shaders ----

// ---- device resources (device_resource.cpp) ----

// A shader the program made through a handle of its own, with the code it
// was made from, so that it can be made again after the device's loss.
struct DEVICERESOURCE {
    std::int32_t check;
    std::int32_t handle;
    platform::device::resource object;  // none while the device is away
    std::int32_t pixel;                 // 1: a pixel shader, 0: a vertex shader
    std::uint32_t* code;                // a managed block of words
    std::int32_t words;
};

using device_resource_table =
    media::core::handle_table<DEVICERESOURCE, HANDLEKIND_RESOURCE, 4096, media::core::slot_choice::high_water>;
extern device_resource_table device_resources;

// Around a device's re-creation (the graph textures' release and re-creation
// call them): every device resource's object released, the record and its
// code kept; then each made again from its code as a vertex or a pixel
// shader. A resource the device refuses stays without an object.
void release_all_device_resources();
void recreate_all_device_resources();

// ---- end device resources ----

// ---- mask (mask.cpp) ----

// A mask handle's record: its bits (a managed block) and their size.
struct MASKREC {
    std::int32_t check;
    unsigned char* bits;
    std::int32_t size;
    std::int32_t in_use;
};

using mask_table = media::core::handle_table<MASKREC, HANDLEKIND_MASK, 512>;

// The mask screen. Nothing in this system asks for one (wanted is only ever
// cleared), so outside the tests' seams it never becomes active.
struct MASKSTATE {
    std::int32_t wanted;
    std::int32_t requested_on;
    std::int32_t active;   // requested_on and wanted, with the mask screen made
    std::int32_t reverse;  // 0: drawing shows where the mask byte is 0; 1: where it is not
    // one byte a screen pixel, rows of pitch bytes ((width + 3) / 4 x 4)
    unsigned char* bits;
    std::int32_t width, height, pitch;
    // software renderer: the work copy of the target
    MEMIMG image;
    // device: the mask image texture (its alpha is the mask), the mask screen
    // texture (a render target) with its level 0 as the work surface, their
    // size, and the surfaces the current masked draw copied between
    platform::device::resource image_texture, screen_texture, work_surface;
    std::int32_t texture_width, texture_height;
    platform::device::resource draw_target, draw_work;
    mask_table handles;
};
extern MASKSTATE mask_state;

// ---- end mask ----

// ---- models (model.cpp) ----

}  // namespace media::gfx

struct MODELBASE;
struct MODELREC;

namespace media::gfx {

constexpr int model_sine_entries = 65536;

// The model system: a zero-filled global (the sine table is too large for a
// temporary), cleared in place. The tables are managed blocks of pointers
// that grow as records are added; nothing in this system adds one.
struct MODELSTATE {
    std::int32_t initialised;
    float sine[model_sine_entries];  // sin(2 pi i / 65536), the angle in single precision
    float setting;                   // 1.5620697
    MODELBASE** bases;               // by index; a base data is named 0x8000000 | index
    std::int32_t base_high, base_count, base_capacity;
    MODELREC** models;  // by slot; a slot may hold the placeholder 1
    std::int32_t model_high, model_count, model_capacity;
    std::int32_t model_counter;  // the next check number
    // the built-in texture graphs (-1: none; nothing makes them)
    std::int32_t builtin_graphs[3];
};
extern MODELSTATE model_state;

// Puts the model system's state back to process start (reset_state calls it).
void reset_model_state();

#if ZENTIL_TEST_HOOKS
// The transparent colour setting as TransferImagesToGraph's transfer saw it.
extern std::uint32_t transfer_transparent_seen;
#endif

// ---- end models ----

// ---- presenting and device restore (present.cpp, restore.cpp) ----

// The layered window: whether the flip hands the picture over as one (set
// by tests), and the premultiplied picture, made again when the screen's
// size changes.
struct LAYEREDWINDOW {
    std::int32_t on;
    std::vector<std::uint32_t> pixels;
    std::int32_t width, height;
};
extern LAYEREDWINDOW layered_window;

struct RESTORESTATE {
    // a screen-mode change re-creates the device at the new mode (set by tests)
    bool reset_road;
    // a restore runs: one reached again from inside it (a message pumped on
    // the way) finds nothing to do
    bool recreating;
#if ZENTIL_TEST_HOOKS
    // the steps of the restores, in order
    std::vector<std::string> steps;
#endif
};
extern RESTORESTATE restore_state;

// ---- end presenting and device restore ----

}  // namespace media::gfx

// ---- key-input drawing (key_input_draw.cpp) ----

// Kept in media::core, beside the key-input records they draw.
namespace media::core {

// Text runs and boxes are drawn into the draw area as into one strip: what
// passes the right edge goes on at the left edge one line spacing lower.

struct STRIPPOINT {
    std::int32_t x, y;
};

// Line spacing for a font of the size: size + (size / 10) x 3.
int line_spacing(int size);
// Where a run width pixels wide placed at (x, y) is drawn: its start moved
// into the area (and down by lines while it lies right of it), then once
// more a line lower and an area width further left for each time it crosses
// the right edge. Origins below the area are left out; none for an empty area.
std::vector<STRIPPOINT> strip_origins(const RECT& area, int x, int y, int width, int spacing);
// Pixels of the strip from (x, y) to the area's bottom: the rest of the
// start's line and the whole lines below it.
int strip_room(const RECT& area, int x, int y, int spacing);

}  // namespace media::core

// ---- end key-input drawing ----
