// Every global state record of the graphics folder, with the full reset.
#include "media/graphics/internal.hpp"

#include <cstring>

namespace media::gfx {

// ---- soft images ----
softimage_table soft_images;
// ---- end soft images ----

// ---- graphs ----
graph_table graphs;
SCREENLOCKSTATE screen_lock{};
// ---- end graphs ----

// ---- drawing state ----
DRAWSTATE draw_state{};

namespace {

// The values the blits read start here; the rest waits for graphics start.
void reset_draw_state()
{
    draw_state = DRAWSTATE{};
    draw_state.area = {0, 0, 0, 0};
    draw_state.blend_mode = 0;
    draw_state.blend_param = 0;
    draw_state.draw_bright = 0xFFFFFF;
    draw_state.blend_graph = -1;
    draw_state.blend_image = nullptr;
}

}  // namespace
// ---- end drawing state ----

// ---- screen mode ----
SCREENMODE screen_mode{};
// ---- end screen mode ----

// ---- image loaders ----
LOADERSTATE loader_state{};
// ---- end image loaders ----

// ---- fonts ----
FONTTABLE font_manager{};
#if ZENTIL_TEST_HOOKS
std::vector<drawn_string> drawn_string_record;
#endif

namespace {

void reset_font_state()
{
    // the records are the tests' to free; the table forgets them
    reset_font_manager();
#if ZENTIL_TEST_HOOKS
    drawn_string_record.clear();
#endif
}

}  // namespace

void reset_font_manager()
{
    font_manager.fonts.clear();
    font_manager.cell_count_setting = 0;
    font_manager.default_handle = -1;
    font_manager.default_face[0] = '\0';
    font_manager.default_size = 16;
    font_manager.default_thickness = 6;
    font_manager.default_type = 0;
    font_manager.default_char_set = 1;
    font_manager.default_edge_size = 1;
    font_manager.default_italic = 0;
    font_manager.default_spacing = 0;
}
// ---- end fonts ----

// ---- graphics block ----
GRAPHICSSTATE graphics{};
// ---- end graphics block ----

// ---- graphics settings, lights, camera ----
GFXSETTINGS settings{};
LIGHTSTATE light_state;

namespace {

void reset_light_state()
{
    // the records are the tests' to free; the table forgets them
    light_state.lights.clear();
    light_state.lighting_off = 0;
    light_state.material_changed = 0;
    light_state.material = MATERIAL{};
    light_state.vertex_diffuse = light_state.vertex_specular = 0;
    light_state.device_lights = 0;
    light_state.highest_device_light = -1;
    light_state.list_changed = light_state.resend_all = 0;
    light_state.default_light = -1;
}

}  // namespace
// ---- end graphics settings ----

// ---- shaders ----
SHADERSTATE shader_state;

namespace {

// In place: the code and object tables are too large for a temporary. The
// blocks are the tests' to free; the record forgets them.
void reset_shader_state()
{
    std::memset(static_cast<void*>(&shader_state), 0, sizeof shader_state);
}

}  // namespace
// ---- end shaders ----

// ---- device resources ----
device_resource_table device_resources;
// ---- end device resources ----

// ---- mask ----
MASKSTATE mask_state{};
// ---- end mask ----

// ---- models ----
MODELSTATE model_state;
#if ZENTIL_TEST_HOOKS
std::uint32_t transfer_transparent_seen;
#endif

// In place: the sine table is too large for a temporary.
void reset_model_state()
{
    std::memset(static_cast<void*>(&model_state), 0, sizeof model_state);
    for (std::int32_t& g : model_state.builtin_graphs)
        g = -1;
#if ZENTIL_TEST_HOOKS
    transfer_transparent_seen = 0;
#endif
}
// ---- end models ----

// ---- render-state cache ----
RENDERSTATECACHE state_cache;
PENDINGBLEND pending_blend;
VERTEXBATCH batch;

namespace {

// In place: the batch's buffers are too large for a temporary.
void reset_device_draw_state()
{
    std::memset(static_cast<void*>(&state_cache), 0, sizeof state_cache);
    std::memset(static_cast<void*>(&pending_blend), 0, sizeof pending_blend);
    std::memset(static_cast<void*>(&batch), 0, sizeof batch);
}

}  // namespace
// ---- end render-state cache ----

// ---- presenting and device restore ----
LAYEREDWINDOW layered_window{};
RESTORESTATE restore_state{};
// ---- end presenting and device restore ----

void reset_state()
{
    graphics = GRAPHICSSTATE{};
    settings = GFXSETTINGS{};
    reset_light_state();
    mask_state = MASKSTATE{};
    reset_model_state();
    reset_device_draw_state();
    reset_shader_state();
    // the records are the tests' to free; the table forgets them
    device_resources.clear();
    screen_mode = SCREENMODE{};
    // the records are the tests' to free; the table forgets them
    soft_images.clear();
    graphs.clear();
    screen_lock = SCREENLOCKSTATE{};
    loader_state = LOADERSTATE{};
    reset_font_state();
    reset_draw_state();
    layered_window = LAYEREDWINDOW{};
    restore_state = RESTORESTATE{};
}

}  // namespace media::gfx
