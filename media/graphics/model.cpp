// The model system: model handles sharing reference-counted base data, their
// device buffers released with the device and made again after it, their
// textures put back after a device restore, and the texture preparation.
// No model loader exists, so the tables stay empty; the walks are complete
// all the same.
#include "media/graphics/model.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "media/core/alloc.hpp"
#include "media/core/math.hpp"
#include "media/graphics/device_3d.hpp"
#include "media/graphics/graph.hpp"
#include "media/graphics/graph_files.hpp"
#include "media/graphics/internal.hpp"
#include "media/graphics/loaders/loader.hpp"
#include "media/pixels/pixfmt.hpp"

using media::gfx::graphics;
using media::gfx::model_state;

namespace {
namespace dev = platform::device;
}  // namespace

// One texture of a base data's meshes or of a model: the image files it is
// made from and the graph that holds it.
struct MODELTEXTURE {
    // Non-zero only for a texture in a model's own table; RestoreModelTextures restores a model
    // texture only when this is set, while every base-data texture is restored.
    std::int32_t used;  // a model's own texture: 1 when it replaces the base data's
    void* data;         // the colour image's file bytes, or null
    std::int32_t size;
    void* alpha_data;  // the alpha image's file bytes, or null
    std::int32_t alpha_size;
    // Non-zero makes PrepareModelTextureImages replace the colour image with a normal map built
    // from it, with normal_scale as the strength.
    std::int32_t normal_map;
    float normal_scale;
    std::int32_t graph;  // -1: none
};

// A vertex and an index buffer made on the device for one mesh.
struct MODELBUFFER {
    // Made in pool_default by RebuildModelBaseDeviceObjects; either stays none when the mesh has
    // no bytes of that kind.
    dev::resource vertex_buffer, index_buffer;
    // Links the buffers that share one head in MODELBASE::buffers; new buffers are pushed at the
    // front.
    MODELBUFFER* next;
};

// A mesh: its vertices and 16-bit indices, the buffer list it goes in, and
// its device buffers while they exist.
struct MODELMESH {
    void* vertices;
    std::int32_t vertex_bytes;
    // Passed as the vertex format when the vertex buffer is created.
    std::uint32_t fvf;
    void* indices;
    std::int32_t index_bytes;
    // These three values pick the list head in MODELBASE::buffers; RebuildModelBaseDeviceObjects
    // clamps them, so out-of-range values still land in an edge list.
    std::int32_t list[3];  // below 3, 2 and 9
    // Set to null when the base's device objects are released, so it never points at a freed
    // buffer.
    MODELBUFFER* buffer;
};

// Data shared by models through ref_count: DeleteModelBaseData drops one reference per call and
// frees everything only when the count reaches 0.
struct MODELBASE {
    std::int32_t ref_count;
    std::int32_t index;
    std::int32_t mesh_count;
    MODELMESH* meshes;
    std::int32_t texture_count;
    MODELTEXTURE* textures;
    std::int32_t frame_count;
    void* frames;
    std::int32_t material_count;
    void* materials;
    // List heads indexed by a mesh's list values; filled only while device_objects_made is set.
    MODELBUFFER* buffers[3][2][9];
    // Keeps a rebuild from making buffers twice and lets a release skip a base with no buffers.
    std::int32_t device_objects_made;
    // A doubly linked list of the models using this base; DeleteModelHandle unlinks a model before
    // it drops its reference.
    MODELREC* first_model;
    MODELREC* last_model;
    std::int32_t model_count;
};

// What a model holds for itself and for each frame of its base data: a list
// and two buffers, and the frame's entry for each attachment.
struct MODELFRAME {
    void* list;
    void* buffer[2];
    std::int32_t* attachment_entries;
};

struct MODELREC {
    // Compared against the check bits of a handle by model_slot, so a stale handle to a reused
    // slot is refused.
    std::int32_t check;
    std::int32_t handle;
    MODELREC* previous;
    MODELREC* next;
    // The id given to DeleteModelBaseData when this model goes, dropping its reference to base.
    std::int32_t base_id;
    MODELBASE* base;
    dev::resource* mesh_objects;  // base->mesh_count of them
    std::int32_t texture_count;
    MODELTEXTURE* textures;
    std::int32_t attachment_count;
    // attachment_count pointers, each freed by ReleaseModelAttachment.
    void** attachments;
    // The record used for frame -1; it exists even when the model has no base.
    MODELFRAME own;
    MODELFRAME* frames;  // base->frame_count of them
    void* meshes;
};

namespace {

// A slot holding this value is taken but has no record: model_slot accepts it without a check
// comparison, find_model turns it into null, and every walk skips it.
MODELREC* const placeholder = reinterpret_cast<MODELREC*>(1);
// A base id is exactly this bit plus an index in the low 17 bits: 0x8000005 gives index 5, while
// any other high bit makes find_base return null.
constexpr int base_id_bit = 0x8000000;
constexpr int base_index_mask = 0x1FFFF;

// The built-in texture images: their bytes are not part of this system, so
// RestoreModelTextures leaves their graphs (which nothing makes) alone.
const unsigned char* const builtin_images[3] = {nullptr, nullptr, nullptr};
const int builtin_image_sizes[3] = {0, 0, 0};

// The slot of a model handle, or -1. A placeholder's slot counts.
int model_slot(int handle)
{
    // The handle's kind bits must name a model; negative handles are refused first.
    if (handle < 0 || (handle >> media::core::handle_kind_shift) != HANDLEKIND_MODEL)
        return -1;
    // The slot is the low 16 bits of the handle.
    const int slot = handle & 0xFFFF;
    if (slot >= model_state.model_high || model_state.models == nullptr)
        return -1;
    const MODELREC* record = model_state.models[slot];
    if (record == nullptr)
        return -1;
    if (record != placeholder &&
        record->check != ((handle >> media::core::handle_check_shift) & media::core::handle_check_mask))
        return -1;
    return slot;
}

MODELREC* find_model(int handle)
{
    const int slot = model_slot(handle);
    return slot < 0 || model_state.models[slot] == placeholder ? nullptr : model_state.models[slot];
}

MODELBASE* find_base(int id)
{
    if ((id & ~base_index_mask) != base_id_bit)
        return nullptr;
    const int index = id & base_index_mask;
    if (index >= model_state.base_high || model_state.bases == nullptr)
        return nullptr;
    return model_state.bases[index];
}

// Also lowers model_high past trailing empty slots so walks stop early: slots {A, null, B} with
// slot 2 emptied leave model_high at 1.
void empty_model_slot(int slot)
{
    model_state.models[slot] = nullptr;
    --model_state.model_count;
    while (model_state.model_high > 0 && model_state.models[model_state.model_high - 1] == nullptr)
        --model_state.model_high;
}

// The frame's record: -1 the model's own, else one of its base data's frames.
MODELFRAME* model_frame(MODELREC* model, int frame)
{
    if (frame == -1)
        return &model->own;
    // Null for a frame beyond the base's count or when the model has no base or frame array.
    if (frame < 0 || model->base == nullptr || frame >= model->base->frame_count || model->frames == nullptr)
        return nullptr;
    return &model->frames[frame];
}

void free_texture(MODELTEXTURE& t)
{
    ManagedFree(t.data);
    ManagedFree(t.alpha_data);
    if (t.graph != -1)
        DeleteGraphHandle(t.graph);
    // Reset to an empty texture with graph -1, so a later free_texture does not delete the graph
    // again.
    t = MODELTEXTURE{};
    t.graph = -1;
}

bool is_power_of_two(int v)
{
    // The v > 0 test keeps 0 and negative values out, since 0 & -1 is also 0.
    return v > 0 && (v & (v - 1)) == 0;
}

// A side's texture size: the next power of two, at most half the device's
// largest side (no limit without a device), when it is not one already.
int texture_side(int side)
{
    // A side that is already a power of two is kept even above the device limit; others rise to
    // the next power and are capped at half the largest side: 300 gives 512 with a 1024 limit but
    // 256 with a 512 limit.
    if (is_power_of_two(side))
        return side;
    int p = 1;
    while (p < side && p < (1 << 30))
        p <<= 1;
    const int half = graphics.max_texture_size / 2;
    if (graphics.max_texture_size > 0)
        p = std::min(p, std::max(half, 1));
    return p;
}

// The image scaled to power-of-two sides where needed: 0, or -1 (the image
// is then left as it was).
int scale_to_texture(IMGBUF* image)
{
    // A compressed image is decoded first, since scaling works on plain pixels.
    if (DecodeDxtImage(image) < 0)
        return -1;
    const int w = texture_side(image->width), h = texture_side(image->height);
    if (w == image->width && h == image->height)
        return 0;
    IMGBUF scaled{};
    if (CreateImageBuffer(w, h, &image->format, &scaled) < 0)
        return -1;
    if (ScaleBlitImageBuffer(0, 0, image->width, image->height, image, 0, 0, w, h, &scaled, 1) < 0) {
        ReleaseImageBuffer(&scaled);
        return -1;
    }
    // The original buffer is released and the caller's structure takes over the scaled one.
    ReleaseImageBuffer(image);
    *image = scaled;
    return 0;
}

// The colour image replaced by its normal map: from the first byte of each
// pixel in memory order (blue) and of its right and lower neighbours,
// wrapping around. 0 or -1 (the image then left as it was).
int make_normal_map(IMGBUF* image, float scale)
{
    // The scale is floored at 0.000001 so the z term s*s stays above 0.
    const float s = scale >= 0.000001f ? scale : 0.000001f;
    const int w = image->width, h = image->height;
    IMGBUF argb{}, out{};
    if (CreateARGB8ImageBuffer(w, h, &argb) < 0)
        return -1;
    if (BlitImageBuffer(0, 0, w, h, 0, 0, image, &argb) < 0 || CreateARGB8ImageBuffer(w, h, &out) < 0) {
        ReleaseImageBuffer(&argb);
        return -1;
    }
    const auto height_at = [&](int x, int y) {
        return static_cast<int>(
            static_cast<const unsigned char*>(argb.pixels)[static_cast<long>(y) * argb.pitch + x * 4]);
    };
    const auto channel = [](float v) {
        const int c = static_cast<int>((v + 1.0f) * 127.5f);
        return static_cast<std::uint32_t>(std::clamp(c, 0, 255));
    };
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<unsigned char*>(out.pixels) + static_cast<long>(y) * out.pitch;
        for (int x = 0; x < w; ++x) {
            // The right and lower neighbours wrap to column 0 and row 0 at the edges.
            const int c0 = height_at(x, y), c1 = height_at((x + 1) % w, y), c2 = height_at(x, (y + 1) % h);
            const float dx = static_cast<float>(c1 - c0) / 255.0f, dy = static_cast<float>(c2 - c0) / 255.0f;
            VECTOR3F n;
            // After dividing by s, the normal points along (-dx, -dy, s), so a larger scale tilts
            // the normals less.
            MakeUnitVector(&n, -s * dx, -s * dy, s * s);
            // Red holds x, green y and blue z, each mapped from -1..1 to 0..255, and the top byte
            // stays 0: a flat area gives n = (0, 0, 1) and the pixel 0x7F7FFF.
            const std::uint32_t pixel = channel(n.x) << 16 | channel(n.y) << 8 | channel(n.z);
            std::memcpy(row + x * 4, &pixel, 4);
        }
    }
    ReleaseImageBuffer(&argb);
    // The source image is swapped for the normal map only after every pixel is written.
    ReleaseImageBuffer(image);
    *image = out;
    return 0;
}

void mirror_both(IMGBUF* image, IMGBUF* alpha)
{
    MirrorImageBuffer(image);
    if (alpha != nullptr)
        MirrorImageBuffer(alpha);
}

// The texture prepared and put into its graph; nothing when preparing fails.
void restore_texture(const MODELTEXTURE& t)
{
    IMGBUF image{}, alpha{};
    if (PrepareModelTextureImages(&image, &alpha, t.data, t.size, t.alpha_data, t.alpha_size, t.normal_map,
                                  t.normal_scale) < 0)
        return;
    // Alpha is passed only when alpha bytes exist; with mirror 0 the transfer does not mirror, and
    // a failed transfer is ignored.
    TransferImagesToGraph(&image, t.alpha_data != nullptr ? &alpha : nullptr, t.graph, 1, 0, 1);
    ReleaseImageBuffer(&image);
    ReleaseImageBuffer(&alpha);
}

}  // namespace

int InitModelSystem()
{
    // Runs once, and only when the 3D device path is in use; both early returns still report 0.
    if (model_state.initialised != 0 || graphics.d3d_in_use == 0)
        return 0;
    // One full turn of sine values spread over model_sine_entries entries.
    for (int i = 0; i < media::gfx::model_sine_entries; ++i)
        model_state.sine[i] =
            std::sin(static_cast<float>(i) * 6.2831855f / static_cast<float>(media::gfx::model_sine_entries));
    model_state.setting = 1.5620697f;
    model_state.base_high = model_state.base_count = 0;
    model_state.model_high = model_state.model_count = 0;
    model_state.initialised = 1;
    return 0;
}

int TerminateModelSystem()
{
    if (model_state.initialised == 0)
        return 0;
    // The walk runs downward because deleting lowers model_high, and a downward walk still visits
    // every lower slot.
    for (int slot = model_state.model_high - 1; slot >= 0; --slot) {
        const MODELREC* record = model_state.models[slot];
        if (record == placeholder)
            empty_model_slot(slot);
        else if (record != nullptr)
            DeleteModelHandle(record->handle);
    }
    // a base data still referenced goes too: the system ends
    for (int index = model_state.base_high - 1; index >= 0; --index)
        while (index < model_state.base_high && model_state.bases[index] != nullptr)
            DeleteModelBaseData(base_id_bit | index);
    ManagedFree(model_state.models);
    ManagedFree(model_state.bases);
    model_state.models = nullptr;
    model_state.bases = nullptr;
    model_state.model_high = model_state.model_count = model_state.model_capacity = 0;
    model_state.base_high = model_state.base_count = model_state.base_capacity = 0;
    model_state.initialised = 0;
    return 0;
}

int DeleteModelHandle(int handle)
{
    const int slot = model_slot(handle);
    if (slot < 0)
        return -1;
    MODELREC* model = model_state.models[slot];
    if (model == placeholder) {
        empty_model_slot(slot);
        return 0;
    }
    // Attachments go from the last one, so ReleaseModelAttachment has nothing to shift down.
    while (model->attachment_count > 0)
        ReleaseModelAttachment(handle, model->attachment_count - 1);
    ReleaseModelDeviceObjects(handle);
    ManagedFree(model->attachments);
    ManagedFree(model->mesh_objects);
    // Frame -1 is the model's own record; the base's frames are walked only when the frame array
    // exists.
    const int frames = model->base != nullptr && model->frames != nullptr ? model->base->frame_count : 0;
    for (int f = -1; f < frames; ++f) {
        FreeModelFrameBuffer(handle, f, 0);
        FreeModelFrameBuffer(handle, f, 1);
        FreeModelFrameList(handle, f);
        ManagedFree(model_frame(model, f)->attachment_entries);
    }
    ManagedFree(model->frames);
    for (int i = 0; i < model->texture_count && model->textures != nullptr; ++i)
        free_texture(model->textures[i]);
    ManagedFree(model->textures);
    ManagedFree(model->meshes);
    // The model leaves the base's list before its reference goes, because the base may be freed by
    // the next call.
    if (MODELBASE* base = model->base) {
        if (model->previous != nullptr)
            model->previous->next = model->next;
        else
            base->first_model = model->next;
        if (model->next != nullptr)
            model->next->previous = model->previous;
        else
            base->last_model = model->previous;
        --base->model_count;
        DeleteModelBaseData(model->base_id);
    }
    ManagedFree(model);
    empty_model_slot(slot);
    return 0;
}

int DeleteModelBaseData(int id)
{
    MODELBASE* base = find_base(id);
    if (base == nullptr)
        return -1;
    // Only the last reference frees the base: with two models sharing it, the first delete takes
    // the count from 2 to 1 and returns 0.
    if (--base->ref_count > 0)
        return 0;
    // Device buffers are released first; this also releases the device objects of any model still
    // listed on the base.
    ReleaseModelBaseDeviceObjects(id);
    for (int i = 0; i < base->mesh_count && base->meshes != nullptr; ++i) {
        ManagedFree(base->meshes[i].vertices);
        ManagedFree(base->meshes[i].indices);
    }
    ManagedFree(base->meshes);
    for (int i = 0; i < base->texture_count && base->textures != nullptr; ++i)
        free_texture(base->textures[i]);
    ManagedFree(base->textures);
    ManagedFree(base->frames);
    ManagedFree(base->materials);
    const int index = id & base_index_mask;
    ManagedFree(base);
    model_state.bases[index] = nullptr;
    --model_state.base_count;
    // Trailing empty base slots are trimmed so the walks over base_high stay short.
    while (model_state.base_high > 0 && model_state.bases[model_state.base_high - 1] == nullptr)
        --model_state.base_high;
    return 0;
}

int ReleaseModelAttachment(int handle, int index)
{
    MODELREC* model = find_model(handle);
    if (model == nullptr || index < 0 || index >= model->attachment_count || model->attachments == nullptr)
        return -1;
    ManagedFree(model->attachments[index]);
    // the later attachments move down one place, in every frame too
    const int frames = model->base != nullptr && model->frames != nullptr ? model->base->frame_count : 0;
    for (int f = -1; f < frames; ++f) {
        std::int32_t* entries = model_frame(model, f)->attachment_entries;
        if (entries == nullptr)
            continue;
        // Later entries move down one place: with 3 attachments and index 0, entries 1 and 2
        // become 0 and 1 and the last is zeroed.
        std::copy(entries + index + 1, entries + model->attachment_count, entries + index);
        entries[model->attachment_count - 1] = 0;
    }
    std::copy(model->attachments + index + 1, model->attachments + model->attachment_count, model->attachments + index);
    model->attachments[model->attachment_count - 1] = nullptr;
    --model->attachment_count;
    return 0;
}

int FreeModelFrameList(int handle, int frame)
{
    MODELREC* model = find_model(handle);
    MODELFRAME* f = model != nullptr ? model_frame(model, frame) : nullptr;
    if (f == nullptr)
        return -1;
    ManagedFree(f->list);
    f->list = nullptr;
    return 0;
}

int FreeModelFrameBuffer(int handle, int frame, int which)
{
    MODELREC* model = find_model(handle);
    MODELFRAME* f = model != nullptr ? model_frame(model, frame) : nullptr;
    // Only buffers 0 and 1 exist per frame.
    if (f == nullptr || which < 0 || which > 1)
        return -1;
    ManagedFree(f->buffer[which]);
    f->buffer[which] = nullptr;
    return 0;
}

int ReleaseModelDeviceObjects(int handle)
{
    MODELREC* model = find_model(handle);
    if (model == nullptr)
        return -1;
    const int meshes = model->base != nullptr ? model->base->mesh_count : 0;
    // One device object per mesh of the base; a model without a base has none to release.
    for (int i = 0; i < meshes && model->mesh_objects != nullptr; ++i)
        if (model->mesh_objects[i] != dev::resource::none) {
            dev::release(model->mesh_objects[i]);
            model->mesh_objects[i] = dev::resource::none;
        }
    return 0;
}

int ReleaseModelBaseDeviceObjects(int id)
{
    MODELBASE* base = find_base(id);
    if (base == nullptr)
        return -1;
    // The base's buffers go only once they were made, but each model's own objects are released
    // every time.
    if (base->device_objects_made != 0) {
        for (auto& by_stream : base->buffers)
            for (auto& by_declaration : by_stream)
                for (MODELBUFFER*& head : by_declaration) {
                    for (MODELBUFFER* b = head; b != nullptr;) {
                        MODELBUFFER* next = b->next;
                        if (b->vertex_buffer != dev::resource::none)
                            dev::release(b->vertex_buffer);
                        if (b->index_buffer != dev::resource::none)
                            dev::release(b->index_buffer);
                        ManagedFree(b);
                        b = next;
                    }
                    head = nullptr;
                }
        // Meshes lose their pointers to the freed buffers.
        for (int i = 0; i < base->mesh_count && base->meshes != nullptr; ++i)
            base->meshes[i].buffer = nullptr;
        base->device_objects_made = 0;
    }
    for (MODELREC* m = base->first_model; m != nullptr; m = m->next)
        ReleaseModelDeviceObjects(m->handle);
    return 0;
}

int ReleaseAllModelDeviceObjects()
{
    for (int index = 0; index < model_state.base_high; ++index)
        if (model_state.bases[index] != nullptr)
            ReleaseModelBaseDeviceObjects(base_id_bit | index);
    // Models are walked as well as bases, which also reaches models with no base.
    for (int slot = 0; slot < model_state.model_high; ++slot) {
        const MODELREC* m = model_state.models[slot];
        if (m != nullptr && m != placeholder)
            ReleaseModelDeviceObjects(m->handle);
    }
    return 0;
}

int RebuildModelBaseDeviceObjects(int id)
{
    MODELBASE* base = find_base(id);
    if (base == nullptr)
        return -1;
    // Nothing to do when the buffers already exist; this returns 0.
    if (base->device_objects_made != 0)
        return 0;
    int result = 0;
    for (int i = 0; i < base->mesh_count && base->meshes != nullptr; ++i) {
        MODELMESH& mesh = base->meshes[i];
        // A failed allocation skips that mesh and makes the result -1, yet the base is still
        // marked as made.
        auto* b = static_cast<MODELBUFFER*>(ManagedCalloc(sizeof(MODELBUFFER), "model.cpp", __LINE__));
        if (b == nullptr) {
            result = -1;
            continue;
        }
        // a buffer the device refuses, or one it cannot fill, stays none
        const auto fill = [](dev::resource r, const void* data, int bytes) {
            void* at = nullptr;
            if (r == dev::resource::none || data == nullptr || dev::lock_buffer(r, 0, bytes, 0, at) != 0)
                return;
            std::memcpy(at, data, static_cast<std::size_t>(bytes));
            dev::unlock_buffer(r);
        };
        if (mesh.vertex_bytes > 0) {
            b->vertex_buffer = CreateDeviceVertexBuffer(mesh.vertex_bytes, 0, mesh.fvf, dev::pool_default);
            fill(b->vertex_buffer, mesh.vertices, mesh.vertex_bytes);
        }
        if (mesh.index_bytes > 0) {
            b->index_buffer = CreateDeviceIndexBuffer(mesh.index_bytes, 0, dev::INDEX16, dev::pool_default);
            fill(b->index_buffer, mesh.indices, mesh.index_bytes);
        }
        // The clamp keeps the indexes inside the array: list {5, -1, 9} uses head [2][0][8].
        MODELBUFFER*& head = base->buffers[std::clamp(mesh.list[0], 0, 2)][std::clamp(mesh.list[1], 0, 1)]
                                          [std::clamp(mesh.list[2], 0, 8)];
        b->next = head;
        head = b;
        mesh.buffer = b;
    }
    base->device_objects_made = 1;
    return result;
}

int RebuildAllModelDeviceObjects()
{
    for (int index = 0; index < model_state.base_high; ++index)
        if (model_state.bases[index] != nullptr)
            RebuildModelBaseDeviceObjects(base_id_bit | index);
    return 0;
}

int RestoreModelTextures()
{
    // Entries with no image bytes are skipped, which leaves their graphs untouched.
    for (int i = 0; i < 3; ++i)
        if (builtin_images[i] != nullptr && GetGraphRecord(model_state.builtin_graphs[i]) != nullptr)
            ReloadGraphFromImageData(builtin_images[i], builtin_image_sizes[i], model_state.builtin_graphs[i], nullptr,
                                     0, 0, 0);
    for (int index = 0; index < model_state.base_high; ++index) {
        const MODELBASE* base = model_state.bases[index];
        for (int t = 0; base != nullptr && t < base->texture_count && base->textures != nullptr; ++t)
            restore_texture(base->textures[t]);
    }
    for (int slot = 0; slot < model_state.model_high; ++slot) {
        const MODELREC* m = model_state.models[slot];
        if (m == nullptr || m == placeholder)
            continue;
        for (int t = 0; t < m->texture_count && m->textures != nullptr; ++t)
            if (m->textures[t].used != 0)
                restore_texture(m->textures[t]);
    }
    return 0;
}

int PrepareModelTextureImages(IMGBUF* image, IMGBUF* alpha, const void* data, int size, const void* alpha_data,
                              int alpha_size, int normal_map, float scale)
{
    // Both output buffers are required and are zeroed first, so fail() releases only what was
    // loaded.
    if (image == nullptr || alpha == nullptr)
        return -1;
    std::memset(static_cast<void*>(image), 0, sizeof *image);
    std::memset(static_cast<void*>(alpha), 0, sizeof *alpha);
    if (data == nullptr && alpha_data == nullptr)
        return -1;
    const auto fail = [&] {
        ReleaseImageBuffer(image);
        ReleaseImageBuffer(alpha);
        return -1;
    };
    if (data != nullptr && LoadImageBuffer(nullptr, data, size, 1, 0, 0, image, nullptr, nullptr) != 0)
        return fail();
    if (alpha_data != nullptr &&
        LoadImageBuffer(nullptr, alpha_data, alpha_size, 1, 0, 0, alpha, nullptr, nullptr) != 0)
        return fail();
    // With only an alpha image, the colour image is a fully white XRGB image of the alpha's size.
    if (data == nullptr) {
        if (CreateXRGB8ImageBuffer(alpha->width, alpha->height, image) < 0)
            return fail();
        std::memset(image->pixels, 255,
                    static_cast<std::size_t>(image->pitch) * static_cast<std::size_t>(image->height));
    }
    // The normal map is made before scaling, from the image at its loaded size.
    if (normal_map != 0 && make_normal_map(image, scale) < 0)
        return fail();
    // The alpha image is scaled only when one was loaded.
    if (scale_to_texture(image) < 0 || (alpha_data != nullptr && scale_to_texture(alpha) < 0))
        return fail();
    return 0;
}

int ReloadGraphFromImageData(const void* data, int size, int graph, const void* alpha_data, int alpha_size, int,
                             int mirror)
{
    IMGBUF image{}, alpha{};
    const int loaded = LoadImageWithAlphaFile(nullptr, data, size, 1, alpha_data, alpha_size, 1, &image, &alpha, 0);
    if (loaded < 0)
        return -1;
    // A load result of 0 is taken to mean an alpha image came with it; any other non-negative
    // result uses the colour image alone.
    IMGBUF* with_alpha = loaded == 0 ? &alpha : nullptr;
    if (mirror == 1)
        mirror_both(&image, with_alpha);
    const int result = TransferImagesToGraph(&image, with_alpha, graph, 0, 0, 0);
    ReleaseImageBuffer(&image);
    // The alpha buffer is released even when it was not used.
    ReleaseImageBuffer(&alpha);
    return result;
}

int TransferImagesToGraph(IMGBUF* image, IMGBUF* alpha, int graph, int, int mirror, int mirror_again)
{
    if (image == nullptr)
        return -1;
    RecomputeUnusedBits(&image->format);
    if (alpha != nullptr)
        RecomputeUnusedBits(&alpha->format);
    int width = 0, height = 0;
    // The images must match the graph's size exactly; no scaling happens here.
    if (QueryGraphSize(graph, &width, &height) < 0 || image->width != width || image->height != height ||
        (alpha != nullptr && (alpha->width != width || alpha->height != height)))
        return -1;
    media::gfx::GFXSETTINGS& s = media::gfx::settings;
    // The transparent colour is saved and put back after the transfer, so reading it from pixel
    // (0, 0) affects only this call.
    const std::uint32_t kept = s.transparent_color;
    if (s.transparent_from_pixel == 1)
        s.transparent_color = GetImagePixelCode(image, 0, 0) & 0xFFFFFF;
#if ZENTIL_TEST_HOOKS
    media::gfx::transfer_transparent_seen = s.transparent_color;
#endif
    // Mirroring happens only when both flags are 1, and the images are mirrored back afterwards so
    // the caller's buffers keep their orientation.
    const bool mirrored = mirror == 1 && mirror_again == 1;
    if (mirrored)
        mirror_both(image, alpha);
    const int result = TransferImageToGraph(nullptr, image, alpha, 0, 0, graph, 0);
    s.transparent_color = kept;
    if (mirrored)
        mirror_both(image, alpha);
    // Any negative transfer result becomes -1.
    return result < 0 ? -1 : 0;
}
