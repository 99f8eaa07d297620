// The device group's common layer: every argument checked once, the handles
// with their descriptions and locks, the object and the device, and the
// device state as the last successful calls left it. Backends only talk to
// their device.
#include "platform/platform.hpp"
#include "platform/device_request.hpp"
#include "platform/text/codepage.hpp"
#include "platform/window_state.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace platform {

// Hands back whatever the current backend's device hooks report for their library, with no check
// of its own, so success and failure are the backend's sign.
int device_library()
{
    return current_backend().device.library();
}

// Only forwards to device::create_object, which makes every check, including whether an object
// already exists.
int create_device_object()
{
    return device::create_object();
}

namespace device {

namespace {

// A handle keeps the slot index plus one in its low 20 bits and the slot's check above them. For
// example, slot 4 whose last check was 7 becomes check 8, and the handle is 8 << 20 | 5.
constexpr std::uint32_t index_bits = 20;
constexpr std::uint32_t index_mask = (1u << index_bits) - 1;
// The check grows by one each time a slot is handed out and wraps within 12 bits, skipping 0. A
// stale handle therefore fails find until 4095 later reuses bring its check back.
constexpr std::uint32_t check_mask = 0xFFF;
// This caps the primitive count in check_draw. Even times 3 for a triangle list it stays within
// int, so the vertex counts cast down in the draw calls cannot overflow.
constexpr int max_primitives = 1 << 20;
constexpr int max_buffer_bytes = 64 << 20;

// There is one slot per handle index. A texture's slot stays out of the free list after it dies
// while level surfaces made from it are alive, so their parent index and shared lock word stay
// valid.
struct slot {
    resource_desc desc;
    // These are the upper bits of the handle last handed out for this slot. find compares them, so
    // an older handle to a reused slot is refused.
    std::uint32_t check = 0;
    bool alive = false;
    int children = 0;          // level surfaces made of this texture and still alive
    std::uint32_t locked = 0;  // bit per level (surfaces and buffers: bit 0)
};

// This holds everything the device calls share. The flags say whether the object and the device
// exist, params and device_caps come from create_device, and state mirrors each setter's value
// only after the backend accepts it.
struct common_state {
    bool object = false;
    bool device = false;
    present_params params;
    caps device_caps;
    device_state state;
    std::vector<slot> slots;
    // These are the indices of dead slots for make to reuse, the most recently freed first.
    std::vector<std::uint32_t> free_slots;
    // live counts handles alive now. leaked adds up, across every device, the handles that
    // release_device still found alive.
    int live = 0;
    int leaked = 0;
    // This is the one lock flag shared by every back-buffer handle, because they all name the same
    // storage.
    bool back_buffer_locked = false;
};

// This is built on first use and lives for the program. forget_state swaps a fresh one in.
common_state& common()
{
    static common_state s;
    return s;
}

// The hooks are looked up again on each call, so a change of current backend is seen at once.
const device_hooks& hooks()
{
    return current_backend().device;
}

// These five kinds are what lock_surface, color_fill and the copy calls accept. Textures, buffers,
// shaders and declarations are not surfaces.
bool is_surface_kind(resource_kind k)
{
    return k == resource_kind::level_surface || k == resource_kind::back_buffer || k == resource_kind::render_target ||
           k == resource_kind::plain_surface || k == resource_kind::depth_surface;
}

bool is_display_format(format f)
{
    return f == X8R8G8B8 || f == R5G6B5 || f == X1R5G5B5 || f == A1R5G5B5;
}

// Gives 0 when the object exists, else the error value from set_error. Every caller tests the
// result with < 0.
int need_object()
{
    return common().object ? 0 : set_error("no device object");
}

int need_device()
{
    return common().device ? 0 : set_error("no device");
}

// The live slot a handle names, or null with the error set.
slot* find(resource r)
{
    // Zero is refused first. Any other value is split into index and check below.
    const auto id = static_cast<std::uint32_t>(r);
    if (id == 0)
        return set_error("null resource"), nullptr;
    common_state& c = common();
    // A handle whose low bits are 0 wraps to the largest index here, and the size test on the next
    // line refuses it.
    const std::uint32_t index = (id & index_mask) - 1;
    // A slot that is out of range, dead, or was reused since this handle was made is refused with
    // one message.
    if (index >= c.slots.size() || !c.slots[index].alive || c.slots[index].check != id >> index_bits)
        return set_error("released or unknown resource"), nullptr;
    return &c.slots[index];
}

// wanted is the error text used when the handle is live but of another kind.
slot* find_kind(resource r, resource_kind kind, const char* wanted)
{
    slot* s = find(r);
    if (s != nullptr && s->desc.kind != kind)
        return set_error(wanted), nullptr;
    return s;
}

slot* find_surface(resource r)
{
    slot* s = find(r);
    if (s != nullptr && !is_surface_kind(s->desc.kind))
        return set_error("not a surface"), nullptr;
    return s;
}

// A slot for the description, announced to the backend; none when it refuses.
int make(resource_desc desc, resource& out)
{
    // out is cleared first, so every failure leaves resource::none behind.
    out = resource::none;
    common_state& c = common();
    std::uint32_t index;
    // The free index is only read here. It is popped once the backend accepts, so a refusal leaves
    // the free list as it was.
    if (!c.free_slots.empty()) {
        index = c.free_slots.back();
    } else {
        // Index plus one must fit the 20 low bits, so at most index_mask slots can exist.
        if (c.slots.size() >= index_mask)
            return set_error("too many resources");
        index = static_cast<std::uint32_t>(c.slots.size());
        c.slots.emplace_back();
    }
    slot& s = c.slots[index];
    // For example, a check of 0xFFF becomes 0x1000, which is masked to 0 and then replaced by 1. A
    // handle's check is therefore never 0.
    const std::uint32_t check = (s.check + 1) & check_mask;
    const resource id = static_cast<resource>((check == 0 ? 1 : check) << index_bits | (index + 1));
    // The backend hears of the handle before the slot changes, so on refusal the slot keeps its
    // old check and the same handle value is tried next time.
    if (hooks().create_resource(id, desc) < 0) {
        // A freshly added slot goes onto the free list so the next make reuses it. A reused index
        // is still at the back of the list, and the test keeps it from being pushed twice.
        if (c.free_slots.empty() || c.free_slots.back() != index)
            c.free_slots.push_back(index);
        return -1;
    }
    if (!c.free_slots.empty() && c.free_slots.back() == index)
        c.free_slots.pop_back();
    s.check = static_cast<std::uint32_t>(id) >> index_bits;
    s.desc = std::move(desc);
    s.alive = true;
    s.children = 0;
    s.locked = 0;
    // A level surface adds one to its texture slot's children. drop then keeps that slot from the
    // free list until each such surface is gone.
    if (s.desc.kind == resource_kind::level_surface)
        ++c.slots[(static_cast<std::uint32_t>(s.desc.parent) & index_mask) - 1].children;
    ++c.live;
    out = id;
    return 0;
}

// The description is reset, dropping any shader code or elements it held, and the index is offered
// for reuse. Callers have already cleared alive.
void free_slot(std::uint32_t index)
{
    slot& s = common().slots[index];
    s.desc = resource_desc{};
    common().free_slots.push_back(index);
}

// Unbinds the resource from the device state, telling the backend.
void unbind(resource r)
{
    // Every binding of r in the mirrored state is cleared, and each one is reported to the backend
    // as a change whose target is left at its default.
    device_state& st = common().state;
    auto tell = [](state_kind kind, int index) {
        state_change ch;
        ch.kind = kind;
        ch.index = index;
        hooks().set_state(ch);
    };
    // One texture can be bound to several stages. Each one is cleared and reported separately.
    for (int i = 0; i < stages; ++i)
        if (st.texture[i] == r) {
            tell(state_kind::texture, i);
            st.texture[i] = resource::none;
        }
    if (st.render_target == r) {
        // back to the back buffer, whole
        tell(state_kind::render_target, 0);
        st.render_target = resource::none;
        // With the render target gone, drawing returns to the back buffer, so viewport and scissor
        // cover its full size, as set_render_target does.
        st.view_port = viewport{0, 0, common().params.width, common().params.height, 0, 1};
        st.scissor = rect{0, 0, common().params.width, common().params.height};
    }
    if (st.depth_surface == r) {
        tell(state_kind::depth_surface, 0);
        st.depth_surface = resource::none;
    }
    if (st.vertex_shader == r) {
        tell(state_kind::vertex_shader, 0);
        st.vertex_shader = resource::none;
    }
    if (st.pixel_shader == r) {
        tell(state_kind::pixel_shader, 0);
        st.pixel_shader = resource::none;
    }
    if (st.declaration == r) {
        tell(state_kind::declaration, 0);
        st.declaration = resource::none;
    }
}

// The caller has already checked r with find, so the slot is live and its index is in range.
void drop(resource r)
{
    common_state& c = common();
    const std::uint32_t index = (static_cast<std::uint32_t>(r) & index_mask) - 1;
    slot& s = c.slots[index];
    // Unbinding comes first, so the backend hears each state cleared while the handle still names
    // a resource it holds.
    unbind(r);
    hooks().release_resource(r);
    s.alive = false;
    --c.live;
    if (s.desc.kind == resource_kind::back_buffer && s.locked)
        c.back_buffer_locked = false;
    // The texture's slot is freed here only once its last level surface goes and the texture
    // itself has already died. A live texture keeps its slot.
    if (s.desc.kind == resource_kind::level_surface) {
        const std::uint32_t p = (static_cast<std::uint32_t>(s.desc.parent) & index_mask) - 1;
        slot& parent = c.slots[p];
        if (--parent.children == 0 && !parent.alive)
            free_slot(p);
    }
    // A dead texture with live level surfaces keeps its slot, dead but not free, until the last of
    // them is dropped.
    if (s.children == 0)
        free_slot(index);
}

// The lock word and bit of a surface's storage (a level surface shares its
// texture's; back-buffer handles share the device's).
bool& back_buffer_lock()
{
    // This refers to the shared flag, so locking through any back-buffer handle marks all of them
    // locked.
    return common().back_buffer_locked;
}

// A level surface uses its texture's word at bit level, so a level locked through lock_texture
// shows as locked through the surface too, and the reverse. Other surfaces use bit 0 of their own
// word.
std::uint32_t* lock_word(slot& s, int& bit)
{
    bit = 0;
    if (s.desc.kind == resource_kind::level_surface) {
        bit = s.desc.level;
        return &common().slots[(static_cast<std::uint32_t>(s.desc.parent) & index_mask) - 1].locked;
    }
    return &s.locked;
}

// Back buffers read the device-wide flag. Every other surface reads its bit from lock_word.
bool locked(slot& s)
{
    if (s.desc.kind == resource_kind::back_buffer)
        return back_buffer_lock();
    int bit;
    const std::uint32_t* w = lock_word(s, bit);
    return (*w >> bit & 1) != 0;
}

void set_locked(slot& s, bool on)
{
    if (s.desc.kind == resource_kind::back_buffer) {
        back_buffer_lock() = on;
        return;
    }
    int bit;
    std::uint32_t* w = lock_word(s, bit);
    *w = on ? *w | 1u << bit : *w & ~(1u << bit);
}

// A texture level counts as a render target only when its texture was made with
// usage_render_target.
bool is_render_target(const resource_desc& d)
{
    return d.kind == resource_kind::render_target || d.kind == resource_kind::back_buffer ||
           (d.kind == resource_kind::level_surface && (d.usage & usage_render_target));
}

// Render-target levels, default-pool levels and depth surfaces are never lockable. Back buffers
// and render targets are lockable only when made so. Plain surfaces and any other kind always
// pass.
int lockable(const resource_desc& d)
{
    switch (d.kind) {
    case resource_kind::level_surface:
        if (d.usage & usage_render_target)
            return set_error("a render-target texture cannot be locked");
        if (d.in_pool == pool_default)
            return set_error("a default-pool texture cannot be locked");
        return 0;
    case resource_kind::back_buffer: return d.lockable ? 0 : set_error("the back buffer was not made lockable");
    case resource_kind::render_target: return d.lockable ? 0 : set_error("the render target was not made lockable");
    case resource_kind::depth_surface: return set_error("a depth surface cannot be locked");
    default: return 0;
    }
}

// Inverted rectangles count as empty too. For example, right 3 with left 5 is empty.
bool empty(const rect& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// The area inside a surface of the description; null: the whole.
int check_area(const resource_desc& d, const rect* area, rect& out, const char* what)
{
    // No rectangle means the whole surface, from 0,0 to width,height.
    if (area == nullptr) {
        out = rect{0, 0, d.width, d.height};
        return 0;
    }
    // The rectangle must lie inside the surface. Touching the far edge is allowed, since right and
    // bottom are exclusive.
    out = *area;
    if (empty(out))
        return set_error("empty rectangle");
    if (out.left < 0 || out.top < 0 || out.right > d.width || out.bottom > d.height)
        return set_error(what);
    return 0;
}

// Both sides must be at least 1 and within their own limits. Callers pass the device caps or
// max_surface_side.
int check_size(int width, int height, int limit_w, int limit_h)
{
    if (width <= 0 || height <= 0)
        return set_error("size must be positive");
    if (width > limit_w || height > limit_h)
        return set_error("size over the device's maximum");
    return 0;
}

// This counts halvings of the longer side down to 1. For example, 256 by 64 gives 256, 128, 64,
// 32, 16, 8, 4, 2 and 1, so 9 levels.
int chain_length(int width, int height)
{
    int n = 1;
    for (int side = std::max(width, height); side > 1; side >>= 1)
        ++n;
    return n;
}

// Each side halves per level but stops at 1. For example, a side of 64 at level 8 gives max(1, 0),
// which is 1.
int level_side(int side, int level)
{
    return std::max(1, side >> level);
}

// A level's description is built fresh from the texture each time it is needed. Nothing is stored
// per level apart from the lock bits.
resource_desc level_description(const slot& texture, resource id, int level)
{
    resource_desc d;
    d.kind = resource_kind::level_surface;
    d.fmt = texture.desc.fmt;
    d.width = level_side(texture.desc.width, level);
    d.height = level_side(texture.desc.height, level);
    d.in_pool = texture.desc.in_pool;
    d.usage = texture.desc.usage;
    d.parent = id;
    d.level = level;
    return d;
}

// The device check sits here, so every setter that goes through this function fails without a
// device. Its own argument checks still run first and report their errors before this one.
int set_state(const state_change& ch)
{
    if (need_device() < 0)
        return -1;
    return hooks().set_state(ch);
}

// Only these states are accepted by set_render_state. Any other index is refused before the device
// is asked.
bool known_render_state(int s)
{
    static const int known[] = {rs_zenable,
                                rs_shademode,
                                rs_zwriteenable,
                                rs_alphatestenable,
                                rs_srcblend,
                                rs_destblend,
                                rs_cullmode,
                                rs_zfunc,
                                rs_alpharef,
                                rs_alphafunc,
                                rs_ditherenable,
                                rs_alphablendenable,
                                rs_fogenable,
                                rs_specularenable,
                                rs_fogcolor,
                                rs_fogstart,
                                rs_fogend,
                                rs_fogdensity,
                                rs_texturefactor,
                                rs_lighting,
                                rs_ambient,
                                rs_fogvertexmode,
                                rs_diffusematerialsource,
                                rs_specularmaterialsource,
                                rs_ambientmaterialsource,
                                rs_scissortestenable,
                                rs_blendop,
                                rs_depthbias};
    return std::find(std::begin(known), std::end(known), s) != std::end(known);
}

// The colour and alpha ops and arguments form one range, from ts_colorop to ts_alphaarg2. The
// other two states are listed one by one.
bool known_stage_state(int s)
{
    return (s >= ts_colorop && s <= ts_alphaarg2) || s == ts_texcoordindex || s == ts_texturetransformflags;
}

// Only the two address modes, the filters from ss_magfilter to ss_mipfilter, and ss_maxanisotropy
// are accepted.
bool known_sampler_state(int s)
{
    return s == ss_addressu || s == ss_addressv || (s >= ss_magfilter && s <= ss_mipfilter) || s == ss_maxanisotropy;
}

// This is a linear search over the short list of values given.
bool one_of(std::uint32_t v, std::initializer_list<std::uint32_t> allowed)
{
    return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

// Whether a value of a render state that changes pixels is one the devices
// draw; states that only store their value take any.
bool render_value_known(int s, std::uint32_t v)
{
    switch (s) {
    case rs_srcblend:
    case rs_destblend:
        return one_of(v,
                      {blend_zero, blend_one, blend_srccolor, blend_srcalpha, blend_invsrcalpha, blend_invdestcolor});
    case rs_blendop: return one_of(v, {blendop_add, blendop_revsubtract});
    case rs_alphafunc: return one_of(v, {cmp_greater, cmp_greaterequal, cmp_always});
    // The alpha reference is compared as one byte, so values above 255 are refused.
    case rs_alpharef: return v <= 255;
    case rs_cullmode: return one_of(v, {cull_none, cull_cw, cull_ccw});
    case rs_shademode: return one_of(v, {shade_flat, shade_gouraud});
    case rs_scissortestenable: return v == 0;  // the scissor test is never enabled
    default: return true;
    }
}

bool stage_value_known(int s, std::uint32_t v)
{
    switch (s) {
    case ts_colorop:
    case ts_alphaop:
        return one_of(v, {op_disable, op_selectarg1, op_selectarg2, op_modulate, op_modulate2x, op_modulate4x, op_add,
                          op_subtract, op_blenddiffusealpha, op_blendcurrentalpha});
    case ts_colorarg1:
    case ts_colorarg2:
    case ts_alphaarg1:
    // The complement bit is masked off first, so any base argument up to ta_specular is accepted
    // with or without it.
    case ts_alphaarg2: return (v & ~ta_complement) <= ta_specular;
    // A stage may read only the coordinate sets of the stages that exist.
    case ts_texcoordindex: return v < static_cast<std::uint32_t>(stages);
    default: return true;
    }
}

bool sampler_value_known(int s, std::uint32_t v)
{
    switch (s) {
    case ss_addressu:
    case ss_addressv: return one_of(v, {address_wrap, address_mirror, address_clamp});
    case ss_magfilter:
    case ss_minfilter:
    // Every filter value up to anisotropic is accepted, including 0.
    case ss_mipfilter: return v <= texfilter_anisotropic;
    default: return true;
    }
}

// Float states are stored by their bit pattern. memcpy copies the four bytes without breaking
// aliasing rules.
std::uint32_t float_bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Direct3D's state at device creation.
void default_state(device_state& st, const present_params& p)
{
    // Starting from a value-initialised state, every state not named below is 0, every resource is
    // none and no scene is open.
    st = device_state{};
    st.render[rs_zenable] = 0;  // no automatic depth surface
    st.render[rs_shademode] = 2;
    st.render[rs_zwriteenable] = 1;
    st.render[rs_srcblend] = 2;   // ONE
    st.render[rs_destblend] = 1;  // ZERO
    st.render[rs_cullmode] = 3;   // CCW
    st.render[rs_zfunc] = 4;      // LESSEQUAL
    st.render[rs_alphafunc] = 8;  // ALWAYS
    st.render[rs_specularenable] = 0;
    // Fog end and density hold 1.0 as raw float bits, the same way set_render_state stores a float
    // state.
    st.render[rs_fogend] = float_bits(1.0f);
    st.render[rs_fogdensity] = float_bits(1.0f);
    st.render[rs_texturefactor] = 0xFFFFFFFFu;
    st.render[rs_lighting] = 1;
    st.render[rs_diffusematerialsource] = 1;   // COLOR1
    st.render[rs_specularmaterialsource] = 2;  // COLOR2
    st.render[rs_blendop] = 1;                 // ADD
    // Only stage 0 modulates and selects its texture. The later stages start disabled, and each
    // stage reads the coordinate set of its own number.
    for (int i = 0; i < stages; ++i) {
        st.stage[i][ts_colorop] = i == 0 ? 4 : 1;  // MODULATE, else DISABLE
        st.stage[i][ts_colorarg1] = 2;             // TEXTURE
        st.stage[i][ts_colorarg2] = 1;             // CURRENT
        st.stage[i][ts_alphaop] = i == 0 ? 2 : 1;  // SELECTARG1, else DISABLE
        st.stage[i][ts_alphaarg1] = 2;
        st.stage[i][ts_alphaarg2] = 1;
        st.stage[i][ts_texcoordindex] = static_cast<std::uint32_t>(i);
        st.sampler[i][ss_addressu] = 1;  // WRAP
        st.sampler[i][ss_addressv] = 1;
        st.sampler[i][ss_magfilter] = 1;  // POINT
        st.sampler[i][ss_minfilter] = 1;
        st.sampler[i][ss_mipfilter] = 0;
        st.sampler[i][ss_maxanisotropy] = 1;
    }
    const matrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    st.world = st.view = st.projection = identity;
    for (matrix& m : st.texture_transform)
        m = identity;
    // The viewport and scissor start at the full back buffer, as they do after unbind or after
    // set_render_target with the back buffer.
    st.view_port = viewport{0, 0, p.width, p.height, 0, 1};
    st.scissor = rect{0, 0, p.width, p.height};
}

// The size of the current render target.
void target_size(int& width, int& height)
{
    // The back buffer's size from params is used unless a render target is bound. A handle that
    // find no longer knows also falls back to it.
    const common_state& c = common();
    width = c.params.width;
    height = c.params.height;
    // A stored none means the back buffer, because set_render_target stores the back buffer as
    // none.
    if (c.state.render_target != resource::none) {
        const slot* s = find(c.state.render_target);
        if (s != nullptr) {
            width = s->desc.width;
            height = s->desc.height;
        }
    }
}

// Depth surfaces, render targets and plain surfaces share the size check. Each kind then has its
// own format and pool rules.
int make_surface(resource_kind kind, int width, int height, format f, pool p, bool lockable_target, resource& out)
{
    out = resource::none;
    if (need_device() < 0)
        return -1;
    if (check_size(width, height, max_surface_side, max_surface_side) < 0)
        return -1;
    resource_desc d;
    d.kind = kind;
    d.fmt = f;
    d.width = width;
    d.height = height;
    d.in_pool = p;
    d.lockable = lockable_target;
    if (kind == resource_kind::depth_surface) {
        d.usage = usage_depth_stencil;
        if (!is_depth_format(f))
            return set_error("not a depth format");
    } else if (kind == resource_kind::render_target) {
        d.usage = usage_render_target;
        if (!is_colour_format(f))
            return set_error("not a render-target format");
    } else {
        if (!is_colour_format(f) && !is_block_format(f))
            return set_error("unknown format");
        // Plain surfaces take only the default or system-memory pool. Block formats also need both
        // sides to be multiples of 4, for example 64 by 12 but not 64 by 10.
        if (p != pool_default && p != pool_system_memory)
            return set_error("plain surfaces are default or system memory");
        if (is_block_format(f) && (width % 4 || height % 4))
            return set_error("block surfaces are multiples of 4");
    }
    return make(std::move(d), out);
}

int make_shader(resource_kind kind, const std::uint32_t* code, int words, resource& out)
{
    out = resource::none;
    if (need_device() < 0)
        return -1;
    // Between 1 and 65536 words are accepted, and the code is copied into the description, so the
    // caller's array need not outlive the call.
    if (code == nullptr || words <= 0 || words > (1 << 16))
        return set_error("no shader code");
    resource_desc d;
    d.kind = kind;
    d.code.assign(code, code + words);
    return make(std::move(d), out);
}

int make_buffer(resource_kind kind, int bytes, std::uint32_t usage, std::uint32_t fvf, format f, pool p, resource& out)
{
    out = resource::none;
    if (need_device() < 0)
        return -1;
    // The size must be from 1 byte to 64 MiB. Usage must be 0 here, unlike textures, which also
    // take usage_render_target.
    if (bytes <= 0 || bytes > max_buffer_bytes)
        return set_error("buffer size out of range");
    if (usage != 0)
        return set_error("unknown buffer usage");
    if (p != pool_default && p != pool_managed && p != pool_system_memory)
        return set_error("unknown pool");
    // A vertex buffer may have fvf 0, meaning no fixed format. A non-zero value must be one that
    // fvf_size can size.
    if (kind == resource_kind::vertex_buffer && fvf != 0 && fvf_size(fvf) == 0)
        return set_error("unknown vertex format");
    if (kind == resource_kind::index_buffer && f != INDEX16)
        return set_error("indices are 16-bit");
    resource_desc d;
    d.kind = kind;
    // The byte size is kept as width with a height of 1, so lock_buffer can hand the backend a
    // byte range as a one-row rectangle.
    d.width = bytes;
    d.height = 1;
    d.usage = usage;
    d.fvf = fvf;
    d.fmt = f;
    d.in_pool = p;
    return make(std::move(d), out);
}

// The checks every lock shares, then the backend's lock; already: the
// storage's lock state.
int check_and_lock(resource id, int level, const resource_desc& d, bool already, const rect* area, std::uint32_t flags,
                   locked_rect& out)
{
    out = locked_rect{};
    // Only read-only and discard are known, and they cannot be combined. These flag errors are
    // reported before lockability and before an existing lock.
    if (flags & ~(lock_readonly | lock_discard))
        return set_error("unknown lock flags");
    if ((flags & lock_readonly) && (flags & lock_discard))
        return set_error("a read-only lock cannot discard");
    if (lockable(d) < 0)
        return -1;
    // already comes from the caller's lock word or flag. This function never sets the lock itself:
    // its callers do that after the backend succeeds.
    if (already)
        return set_error("already locked");
    rect r;
    if (check_area(d, area, r, "lock rectangle outside the surface") < 0)
        return -1;
    // A block rectangle must start on a multiple of 4 and end on one or at the edge. For example,
    // on a surface 10 wide, left 8 and right 10 passes, but right 9 fails.
    if (is_block_format(d.fmt) &&
        ((r.left | r.top) % 4 || (r.right % 4 && r.right != d.width) || (r.bottom % 4 && r.bottom != d.height)))
        return set_error("block surfaces lock by whole blocks");
    return hooks().lock(id, level, r, flags, out);
}

bool overlap(const rect& a, const rect& b)
{
    // Edges that only touch do not overlap. For example, a with right 10 and b with left 10 do not
    // overlap.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

bool is_colour_format(format f)
{
    return f == A8R8G8B8 || f == X8R8G8B8 || f == R5G6B5 || f == X1R5G5B5 || f == A1R5G5B5 || f == A4R4G4B4;
}

bool is_block_format(format f)
{
    return f == DXT1 || f == DXT2 || f == DXT3 || f == DXT4 || f == DXT5;
}

bool is_depth_format(format f)
{
    return f == D16 || f == D24X8 || f == D32;
}

// Block formats and anything unlisted give 0 bytes per pixel.
int format_bytes(format f)
{
    switch (f) {
    case A8R8G8B8:
    case X8R8G8B8:
    case D24X8:
    case D32: return 4;
    case R5G6B5:
    case X1R5G5B5:
    case A1R5G5B5:
    case A4R4G4B4:
    case D16: return 2;
    default: return 0;
    }
}

int fvf_size(std::uint32_t fvf)
{
    // Any unknown bit, no position, both position kinds at once, or both texture-coordinate flags
    // makes the size 0. Callers treat 0 as an unusable format.
    const std::uint32_t known = fvf_xyz | fvf_xyzrhw | fvf_normal | fvf_diffuse | fvf_specular | fvf_tex1 | fvf_tex2;
    if (fvf & ~known)
        return 0;
    if (!(fvf & (fvf_xyz | fvf_xyzrhw)))
        return 0;
    if ((fvf & fvf_xyz) && (fvf & fvf_xyzrhw))
        return 0;
    if ((fvf & fvf_tex1) && (fvf & fvf_tex2))
        return 0;
    // For example, fvf_xyz with diffuse and tex1 gives 12 + 4 + 8, which is 24 bytes. The same set
    // with fvf_xyzrhw gives 28.
    int size = (fvf & fvf_xyz) ? 12 : 16;
    if (fvf & fvf_normal)
        size += 12;
    if (fvf & fvf_diffuse)
        size += 4;
    if (fvf & fvf_specular)
        size += 4;
    if (fvf & fvf_tex1)
        size += 8;
    if (fvf & fvf_tex2)
        size += 16;
    return size;
}

// For example, 5 triangles need 15 vertices as a list but only 7 as a strip or fan. 4 lines need 8
// as a list or 5 as a strip.
long long primitive_vertices(primitive type, long long count)
{
    switch (type) {
    case point_list: return count;
    case line_list: return count * 2;
    case line_strip: return count + 1;
    case triangle_list: return count * 3;
    case triangle_strip:
    case triangle_fan: return count + 2;
    }
    return 0;
}

// ---- object ----

int create_object()
{
    if (common().object)
        return set_error("the device object exists");
    // The request is checked before the backend is touched, so a device request of none never
    // loads the library.
    if (requested_device() == device_request::none)
        return set_error("no device: ZENTIL_DEVICE is none");
    // The library is loaded first, and the object is made only if that succeeds. Either failure
    // leaves object false.
    if (hooks().library() < 0 || hooks().create_object() < 0)
        return -1;
    common().object = true;
    return 0;
}

int release_object()
{
    if (need_object() < 0)
        return -1;
    // A live device is released first, with its leak count, so the backend never loses its object
    // while a device is still open.
    if (common().device)
        release_device();
    hooks().release_object();
    common().object = false;
    return 0;
}

bool object_exists()
{
    return common().object;
}

int get_adapter_mode(adapter_mode& out)
{
    // out is cleared before any check, so callers see zeros on failure.
    out = adapter_mode{};
    if (need_object() < 0)
        return -1;
    return hooks().adapter_mode(out);
}

int mode_count(format f)
{
    if (need_object() < 0)
        return -1;
    if (!is_display_format(f))
        return set_error("not a display format");
    return hooks().mode_count(f);
}

int get_caps(caps& out)
{
    out = caps{};
    if (need_object() < 0)
        return -1;
    return hooks().caps(out);
}

int get_identifier(identifier& out)
{
    out = identifier{};
    if (need_object() < 0)
        return -1;
    os_identifier given;
    if (hooks().identifier(given) < 0)
        return -1;
    // The backend's names arrive as UTF-8 and are converted here. The result is cleared first, so
    // a failed call leaves both names empty.
    out.driver = text::from_utf8(given.driver);
    out.description = text::from_utf8(given.description);
    return 0;
}

int check_format(format adapter, std::uint32_t usage, format f)
{
    if (need_object() < 0)
        return -1;
    if (!is_display_format(adapter))
        return set_error("not a display format");
    // Only plain use and render-target use are asked about. Depth formats go through
    // check_depth_match.
    if (usage != 0 && usage != usage_render_target)
        return set_error("unknown usage");
    if (!is_colour_format(f) && !is_block_format(f))
        return set_error("unknown format");
    return hooks().check_format(adapter, usage, f) ? 0 : set_error("format not supported");
}

int check_depth_match(format adapter, format target, format depth)
{
    if (need_object() < 0)
        return -1;
    if (!is_display_format(adapter) || !is_colour_format(target))
        return set_error("not a display format");
    if (!is_depth_format(depth))
        return set_error("not a depth format");
    return hooks().check_depth_match(adapter, target, depth) ? 0 : set_error("depth format does not match");
}

int create_device(const present_params& params, std::uint32_t behaviour)
{
    common_state& c = common();
    if (need_object() < 0)
        return -1;
    if (c.device)
        return set_error("the device exists");
    if (check_size(params.width, params.height, max_surface_side, max_surface_side) < 0)
        return -1;
    if (!is_display_format(params.back_buffer_format))
        return set_error("not a back-buffer format");
    // A windowed device must leave refresh at 0. A full-screen one takes 0 or a positive rate.
    if (params.windowed ? params.refresh != 0 : params.refresh < 0)
        return set_error("bad refresh rate");
    if (params.interval != present_interval_one && params.interval != present_interval_immediate)
        return set_error("unknown presentation interval");
    // The FPU flag may accompany either processing mode. After it is removed, exactly one of the
    // two known modes must remain.
    const std::uint32_t processing = behaviour & ~create_fpu_preserve;
    if (processing != create_software_vertex_processing && processing != create_mixed_vertex_processing)
        return set_error("unknown vertex processing");
    caps device_caps;
    // The backend fills device_caps. They become the limits for create_texture only after the
    // whole creation succeeds.
    if (hooks().create_device(params, behaviour, device_caps) < 0)
        return -1;
    // a device that is not windowed owns the display: its mode is the back
    // buffer's size and depth at the rate asked, and a mode the display
    // lacks fails the creation
    if (!params.windowed) {
        // The display depth follows the back-buffer format: X8R8G8B8 asks for 32 bits and the
        // 16-bit formats ask for 16.
        const display_mode mode{params.width, params.height, params.back_buffer_format == X8R8G8B8 ? 32 : 16,
                                params.refresh};
        if (change_mode(mode, true) < 0) {
            // The backend device is undone with a leak count of 0, since no handle could exist
            // yet, and device stays false.
            hooks().release_device(0);
            return -1;
        }
    }
    // The common state changes only after every step has worked, so a failed creation leaves it as
    // it was before.
    c.device = true;
    c.params = params;
    c.device_caps = device_caps;
    c.back_buffer_locked = false;
    // The state starts as default_state gives it, sized by these params.
    default_state(c.state, params);
    return 0;
}

int release_device()
{
    common_state& c = common();
    if (need_device() < 0)
        return -1;
    // level surfaces first, so their textures' slots are freed after them
    int leaked = 0;
    // Pass 0 drops only level surfaces and pass 1 drops everything else. When a texture falls in
    // pass 1, its children are already 0, so drop frees its slot at once.
    for (int pass = 0; pass < 2; ++pass)
        for (std::uint32_t i = 0; i < c.slots.size(); ++i) {
            slot& s = c.slots[i];
            if (!s.alive || (pass == 0) != (s.desc.kind == resource_kind::level_surface))
                continue;
            // Every handle still alive at this point is counted as leaked, back-buffer and
            // swap-chain handles included.
            ++leaked;
            // The handle is rebuilt from the slot's stored check and index. This gives the same
            // value make handed out, so drop finds the same slot.
            drop(static_cast<resource>(s.check << index_bits | (i + 1)));
        }
    // The backend hears the count after the handles are gone, and the total is added to
    // leaked_resources.
    hooks().release_device(leaked);
    c.leaked += leaked;
    c.device = false;
    // the desktop's own mode comes back with a device that changed it
    if (!c.params.windowed)
        restore_desktop_mode();
    // The mirror is cleared to value-initialised, not to default_state, until the next
    // create_device.
    c.state = device_state{};
    c.back_buffer_locked = false;
    return 0;
}

bool device_exists()
{
    return common().device;
}

const present_params& device_params()
{
    return common().params;
}

int live_resources()
{
    return common().live;
}

int leaked_resources()
{
    return common().leaked;
}

const device_state& current_state()
{
    return common().state;
}

// The pointer points into the slot table. A later make that grows the table can move the table,
// and release can reset the description, so the pointer should not be kept.
const resource_desc* describe(resource r)
{
    const slot* s = find(r);
    return s ? &s->desc : nullptr;
}

void forget_state()
{
    // Everything is replaced by a fresh state, including slots, counts and flags, and the backend
    // is not told. The old state is destroyed when fresh goes out of scope.
    common_state fresh;
    std::swap(common(), fresh);
}

// ---- resources ----

int create_texture(int width, int height, int levels, std::uint32_t usage, format f, pool p, resource& out)
{
    out = resource::none;
    if (need_device() < 0)
        return -1;
    const caps& k = common().device_caps;
    // Each side is limited by the smaller of the device's cap and max_surface_side.
    if (check_size(width, height, std::min(k.max_texture_width, max_surface_side),
                   std::min(k.max_texture_height, max_surface_side)) < 0)
        return -1;
    if (k.square_only && width != height)
        return set_error("the device takes square textures only");
    if (usage != 0 && usage != usage_render_target)
        return set_error("unknown texture usage");
    if (p != pool_default && p != pool_managed && p != pool_system_memory)
        return set_error("unknown pool");
    if (!is_colour_format(f) && !is_block_format(f))
        return set_error("unknown texture format");
    // Render-target textures must be in the default pool and use a colour format. This is also why
    // lockable refuses their levels.
    if ((usage & usage_render_target) && (p != pool_default || is_block_format(f)))
        return set_error("render-target textures are default-pool colour textures");
    if (is_block_format(f) && (width % 4 || height % 4))
        return set_error("block textures are multiples of 4");
    const int chain = chain_length(width, height);
    // levels 0 asks for the whole chain. For example, a 256 by 64 texture accepts 0 to 9 and
    // stores 0 as 9.
    if (levels < 0 || levels > chain)
        return set_error("more levels than the chain has");
    resource_desc d;
    d.kind = resource_kind::texture;
    d.fmt = f;
    d.width = width;
    d.height = height;
    d.levels = levels == 0 ? chain : levels;
    d.in_pool = p;
    d.usage = usage;
    return make(std::move(d), out);
}

int get_surface_level(resource texture, int level, resource& out)
{
    out = resource::none;
    if (need_device() < 0)
        return -1;
    const slot* t = find_kind(texture, resource_kind::texture, "not a texture");
    if (t == nullptr)
        return -1;
    if (level < 0 || level >= t->desc.levels)
        return set_error("level outside the chain");
    // Each call makes a new handle, even for the same level, and adds one child to the texture.
    // Each of those handles has to be released separately.
    return make(level_description(*t, texture, level), out);
}

int level_count(resource texture)
{
    const slot* t = find_kind(texture, resource_kind::texture, "not a texture");
    // -1 means the handle is not a live texture, and the error is set.
    return t ? t->desc.levels : -1;
}

int level_desc(resource texture, int level, resource_desc& out)
{
    const slot* t = find_kind(texture, resource_kind::texture, "not a texture");
    if (t == nullptr)
        return -1;
    if (level < 0 || level >= t->desc.levels)
        return set_error("level outside the chain");
    out = level_description(*t, texture, level);
    return 0;
}

int create_render_target(int width, int height, format f, bool lockable_target, resource& out)
{
    // Render targets are always made in the default pool, and may be made lockable.
    return make_surface(resource_kind::render_target, width, height, f, pool_default, lockable_target, out);
}

int create_offscreen_plain_surface(int width, int height, format f, pool p, resource& out)
{
    return make_surface(resource_kind::plain_surface, width, height, f, p, false, out);
}

int create_depth_stencil_surface(int width, int height, format f, resource& out)
{
    // Depth surfaces are never lockable and always use the default pool.
    return make_surface(resource_kind::depth_surface, width, height, f, pool_default, false, out);
}

int get_back_buffer(resource& out)
{
    // Each call makes a new handle and slot for the same back buffer. Every handle shares one lock
    // flag and counts as live until released.
    out = resource::none;
    if (need_device() < 0)
        return -1;
    const present_params& p = common().params;
    resource_desc d;
    d.kind = resource_kind::back_buffer;
    d.fmt = p.back_buffer_format;
    d.width = p.width;
    d.height = p.height;
    d.usage = usage_render_target;
    d.lockable = p.lockable_back_buffer;
    return make(std::move(d), out);
}

int get_swap_chain(resource& out)
{
    out = resource::none;
    if (need_device() < 0)
        return -1;
    // As with the back buffer, each call makes another handle. present accepts any of them, or
    // none.
    resource_desc d;
    d.kind = resource_kind::swap_chain;
    d.width = common().params.width;
    d.height = common().params.height;
    d.fmt = common().params.back_buffer_format;
    return make(std::move(d), out);
}

int create_vertex_buffer(int bytes, std::uint32_t usage, std::uint32_t fvf, pool p, resource& out)
{
    return make_buffer(resource_kind::vertex_buffer, bytes, usage, fvf, format_unknown, p, out);
}

int create_index_buffer(int bytes, std::uint32_t usage, format f, pool p, resource& out)
{
    return make_buffer(resource_kind::index_buffer, bytes, usage, 0, f, p, out);
}

int create_vertex_shader(const std::uint32_t* code, int words, resource& out)
{
    return make_shader(resource_kind::vertex_shader, code, words, out);
}

int create_pixel_shader(const std::uint32_t* code, int words, resource& out)
{
    return make_shader(resource_kind::pixel_shader, code, words, out);
}

int create_vertex_declaration(const vertex_element* elements, int count, resource& out)
{
    out = resource::none;
    if (need_device() < 0)
        return -1;
    // From 1 to 64 elements are accepted and copied, so the caller's array need not outlive the
    // call.
    if (elements == nullptr || count <= 0 || count > 64)
        return set_error("no declaration elements");
    resource_desc d;
    d.kind = resource_kind::declaration;
    d.elements.assign(elements, elements + count);
    return make(std::move(d), out);
}

int release(resource r)
{
    // Releasing a level surface does not release its texture. A texture released first keeps its
    // slot until its last level surface goes.
    if (find(r) == nullptr)
        return -1;
    drop(r);
    return 0;
}

// ---- locks ----

int lock_texture(resource texture, int level, const rect* area, std::uint32_t flags, locked_rect& out)
{
    out = locked_rect{};
    slot* t = find_kind(texture, resource_kind::texture, "not a texture");
    if (t == nullptr)
        return -1;
    if (level < 0 || level >= t->desc.levels)
        return set_error("level outside the chain");
    // the level's lock bit is the one its level surfaces share
    const resource_desc d = level_description(*t, texture, level);
    // The level's bit in the texture's word is the one its level surfaces test, so a level is
    // locked through one path or the other, never through both.
    if (check_and_lock(texture, level, d, (t->locked >> level & 1) != 0, area, flags, out) < 0)
        return -1;
    t->locked |= 1u << level;
    return 0;
}

int unlock_texture(resource texture, int level)
{
    slot* t = find_kind(texture, resource_kind::texture, "not a texture");
    if (t == nullptr)
        return -1;
    if (level < 0 || level >= t->desc.levels)
        return set_error("level outside the chain");
    if (!(t->locked >> level & 1))
        return set_error("not locked");
    // The bit is cleared only once the backend unlocks. A failing unlock leaves the level locked.
    if (hooks().unlock(texture, level) < 0)
        return -1;
    t->locked &= ~(1u << level);
    return 0;
}

int lock_surface(resource surface, const rect* area, std::uint32_t flags, locked_rect& out)
{
    out = locked_rect{};
    slot* s = find_surface(surface);
    if (s == nullptr)
        return -1;
    // For a back buffer, the lock state is the shared flag, so a second back-buffer handle cannot
    // lock while another holds the lock.
    if (check_and_lock(surface, 0, s->desc, locked(*s), area, flags, out) < 0)
        return -1;
    set_locked(*s, true);
    return 0;
}

int unlock_surface(resource surface)
{
    slot* s = find_surface(surface);
    if (s == nullptr)
        return -1;
    if (!locked(*s))
        return set_error("not locked");
    if (hooks().unlock(surface, 0) < 0)
        return -1;
    set_locked(*s, false);
    return 0;
}

int lock_buffer(resource buffer, int offset, int bytes, std::uint32_t flags, void*& out)
{
    out = nullptr;
    slot* s = find(buffer);
    if (s == nullptr)
        return -1;
    if (s->desc.kind != resource_kind::vertex_buffer && s->desc.kind != resource_kind::index_buffer)
        return set_error("not a buffer");
    // bytes 0 means up to the end. For example, in a 100-byte buffer, offset 40 becomes a lock of
    // 60 bytes.
    if (bytes == 0)
        bytes = s->desc.width - offset;
    // The test is written as offset > width - bytes so that offset + bytes is never formed before
    // it is known to fit. A negative offset is refused first.
    if (offset < 0 || bytes <= 0 || offset > s->desc.width - bytes)
        return set_error("range outside the buffer");
    if (flags & ~(lock_readonly | lock_discard))
        return set_error("unknown lock flags");
    if ((flags & lock_readonly) && (flags & lock_discard))
        return set_error("a read-only lock cannot discard");
    // Buffers have one lock for the whole buffer, so even ranges that do not overlap cannot be
    // locked at the same time.
    if (s->locked)
        return set_error("already locked");
    locked_rect l;
    if (hooks().lock(buffer, 0, rect{offset, 0, offset + bytes, 1}, flags, l) < 0)
        return -1;
    s->locked = 1;
    out = l.bits;
    return 0;
}

int unlock_buffer(resource buffer)
{
    slot* s = find(buffer);
    if (s == nullptr)
        return -1;
    if (s->desc.kind != resource_kind::vertex_buffer && s->desc.kind != resource_kind::index_buffer)
        return set_error("not a buffer");
    if (!s->locked)
        return set_error("not locked");
    if (hooks().unlock(buffer, 0) < 0)
        return -1;
    s->locked = 0;
    return 0;
}

// ---- state ----

int set_render_state(render_state state, std::uint32_t value)
{
    // The state and its value are checked before set_state checks the device. The mirror below
    // changes only once the backend accepts.
    if (!known_render_state(state))
        return set_error("unknown render state");
    if (!render_value_known(state, value))
        return set_error("render state value not drawn by the devices");
    state_change ch;
    ch.kind = state_kind::render;
    ch.key = state;
    ch.value = value;
    if (set_state(ch) < 0)
        return -1;
    common().state.render[state] = value;
    return 0;
}

int set_texture_stage_state(int stage, stage_state state, std::uint32_t value)
{
    if (stage < 0 || stage >= stages)
        return set_error("stage outside 0 to 7");
    // The stage number is checked first, then the state, then the value. The first failing check
    // gives the error.
    if (!known_stage_state(state))
        return set_error("unknown texture-stage state");
    if (!stage_value_known(state, value))
        return set_error("texture-stage value not drawn by the devices");
    state_change ch;
    ch.kind = state_kind::stage;
    ch.index = stage;
    ch.key = state;
    ch.value = value;
    if (set_state(ch) < 0)
        return -1;
    common().state.stage[stage][state] = value;
    return 0;
}

int set_sampler_state(int sampler, sampler_state state, std::uint32_t value)
{
    if (sampler < 0 || sampler >= stages)
        return set_error("sampler outside 0 to 7");
    if (!known_sampler_state(state))
        return set_error("unknown sampler state");
    if (!sampler_value_known(state, value))
        return set_error("sampler value not drawn by the devices");
    state_change ch;
    ch.kind = state_kind::sampler;
    ch.index = sampler;
    ch.key = state;
    ch.value = value;
    if (set_state(ch) < 0)
        return -1;
    common().state.sampler[sampler][state] = value;
    return 0;
}

int set_texture(int stage, resource texture)
{
    if (stage < 0 || stage >= stages)
        return set_error("stage outside 0 to 7");
    // none unbinds the stage. Any other handle must be a live texture; level surfaces are refused
    // here.
    if (texture != resource::none && find_kind(texture, resource_kind::texture, "not a texture") == nullptr)
        return -1;
    state_change ch;
    ch.kind = state_kind::texture;
    ch.index = stage;
    ch.target = texture;
    if (set_state(ch) < 0)
        return -1;
    common().state.texture[stage] = texture;
    return 0;
}

int set_fvf(std::uint32_t fvf)
{
    // Zero also fails fvf_size, so this setter never puts the state back to no format. check_draw
    // then uses the format's size as the required stride.
    if (fvf_size(fvf) == 0)
        return set_error("unknown vertex format");
    state_change ch;
    ch.kind = state_kind::fvf;
    ch.value = fvf;
    if (set_state(ch) < 0)
        return -1;
    common().state.fvf = fvf;
    return 0;
}

int set_transform(transform which, const matrix& m)
{
    // The texture transforms run from tf_texture0 for each stage. Anything else, apart from world,
    // view and projection, is refused.
    const bool texture = which >= tf_texture0 && which < tf_texture0 + stages;
    if (which != tf_world && which != tf_view && which != tf_projection && !texture)
        return set_error("unknown transform");
    state_change ch;
    ch.kind = state_kind::transform;
    ch.key = which;
    // The backend gets a pointer to the caller's matrix, which is valid only during the call. The
    // mirror keeps its own copy below.
    ch.data = &m;
    ch.count = 1;
    if (set_state(ch) < 0)
        return -1;
    device_state& st = common().state;
    (which == tf_world        ? st.world
     : which == tf_view       ? st.view
     : which == tf_projection ? st.projection
                              : st.texture_transform[which - tf_texture0]) = m;
    return 0;
}

int set_viewport(const viewport& v)
{
    if (need_device() < 0)
        return -1;
    int width, height;
    target_size(width, height);
    // The viewport must lie inside the current target. The comparisons are written against width
    // minus v.width so no sum can overflow.
    if (v.x < 0 || v.y < 0 || v.width <= 0 || v.height <= 0 || v.x > width - v.width || v.y > height - v.height)
        return set_error("viewport outside the render target");
    // This is written as a negated conjunction, so NaN depths fail it as well.
    if (!(v.min_z >= 0 && v.min_z <= v.max_z && v.max_z <= 1))
        return set_error("viewport depth range outside 0 to 1");
    state_change ch;
    ch.kind = state_kind::viewport;
    ch.data = &v;
    ch.count = 1;
    if (set_state(ch) < 0)
        return -1;
    common().state.view_port = v;
    return 0;
}

int set_scissor_rect(const rect& r)
{
    if (need_device() < 0)
        return -1;
    int width, height;
    target_size(width, height);
    // A scissor of zero width or height is accepted, unlike check_area. Only inverted or outside
    // rectangles are refused.
    if (r.left < 0 || r.top < 0 || r.right > width || r.bottom > height || r.right < r.left || r.bottom < r.top)
        return set_error("scissor rectangle outside the render target");
    state_change ch;
    ch.kind = state_kind::scissor;
    ch.data = &r;
    ch.count = 1;
    if (set_state(ch) < 0)
        return -1;
    common().state.scissor = r;
    return 0;
}

int set_render_target(resource surface)
{
    if (need_device() < 0)
        return -1;
    const slot* s = find_surface(surface);
    if (s == nullptr)
        return -1;
    if (!is_render_target(s->desc))
        return set_error("not a render target");
    const resource_desc d = s->desc;
    // The back buffer is stored as none, so target_size, unbind and a released back-buffer handle
    // all fall back to the back buffer from params.
    const resource stored = d.kind == resource_kind::back_buffer ? resource::none : surface;
    state_change ch;
    ch.kind = state_kind::render_target;
    ch.target = surface;
    if (set_state(ch) < 0)
        return -1;
    device_state& st = common().state;
    st.render_target = stored;
    // Changing the render target resets the viewport and scissor to the target's full size, as on
    // creation.
    st.view_port = viewport{0, 0, d.width, d.height, 0, 1};
    st.scissor = rect{0, 0, d.width, d.height};
    return 0;
}

int set_depth_stencil_surface(resource surface)
{
    // none unbinds the depth surface. clear then refuses depth clears until another one is set.
    if (surface != resource::none && find_kind(surface, resource_kind::depth_surface, "not a depth surface") == nullptr)
        return -1;
    state_change ch;
    ch.kind = state_kind::depth_surface;
    ch.target = surface;
    if (set_state(ch) < 0)
        return -1;
    common().state.depth_surface = surface;
    return 0;
}

namespace {

// field is a pointer to the member of device_state that mirrors this binding. none passes without
// a lookup and unbinds.
int set_bound(state_kind kind, resource r, resource_kind wanted, const char* text, resource device_state::*field)
{
    if (r != resource::none && find_kind(r, wanted, text) == nullptr)
        return -1;
    state_change ch;
    ch.kind = kind;
    ch.target = r;
    if (set_state(ch) < 0)
        return -1;
    common().state.*field = r;
    return 0;
}

int check_registers(int first, const void* values, int count)
{
    if (values == nullptr || count <= 0)
        return set_error("no constants");
    // The range from first to first plus count must stay within max_constants. The test is written
    // as first > max_constants - count so the sum is never formed.
    if (first < 0 || first > max_constants - count)
        return set_error("constant registers outside 0 to 255");
    return 0;
}

}  // namespace

int set_vertex_shader(resource shader)
{
    return set_bound(state_kind::vertex_shader, shader, resource_kind::vertex_shader, "not a vertex shader",
                     &device_state::vertex_shader);
}

int set_pixel_shader(resource shader)
{
    return set_bound(state_kind::pixel_shader, shader, resource_kind::pixel_shader, "not a pixel shader",
                     &device_state::pixel_shader);
}

int set_vertex_declaration(resource declaration)
{
    return set_bound(state_kind::declaration, declaration, resource_kind::declaration, "not a declaration",
                     &device_state::declaration);
}

int set_light(int index, const light& l)
{
    if (index < 0 || index >= max_lights)
        return set_error("light outside 0 to 255");
    // Only light types 1 to 3 are accepted.
    if (l.type < 1 || l.type > 3)
        return set_error("unknown light type");
    state_change ch;
    ch.kind = state_kind::light;
    ch.index = index;
    ch.data = &l;
    ch.count = 1;
    if (set_state(ch) < 0)
        return -1;
    common().state.lights[index] = l;
    return 0;
}

int light_enable(int index, bool on)
{
    if (index < 0 || index >= max_lights)
        return set_error("light outside 0 to 255");
    state_change ch;
    ch.kind = state_kind::light_enable;
    ch.index = index;
    ch.value = on;
    if (set_state(ch) < 0)
        return -1;
    common().state.light_enabled[index] = on;
    return 0;
}

int set_material(const material& m)
{
    state_change ch;
    ch.kind = state_kind::material;
    ch.data = &m;
    ch.count = 1;
    if (set_state(ch) < 0)
        return -1;
    common().state.mat = m;
    return 0;
}

int set_vertex_shader_constant_f(int first, const float* values, int count)
{
    if (check_registers(first, values, count) < 0)
        return -1;
    // The braces fill state_change in order: the kind, the first register as index, then the data
    // pointer and register count. The backend reads count registers of four floats each.
    state_change ch{state_kind::vs_constant_f, first, 0, 0, resource::none, values, count};
    if (set_state(ch) < 0)
        return -1;
    // Each register is four floats, so count registers copy 16 bytes each into the mirror,
    // starting at first.
    std::memcpy(common().state.vs_constants[first], values, sizeof(float) * 4 * static_cast<std::size_t>(count));
    return 0;
}

int set_vertex_shader_constant_b(int first, const int* values, int count)
{
    if (check_registers(first, values, count) < 0)
        return -1;
    state_change ch{state_kind::vs_constant_b, first, 0, 0, resource::none, values, count};
    if (set_state(ch) < 0)
        return -1;
    // Each register takes one int, and any non-zero value is stored as true.
    for (int i = 0; i < count; ++i)
        common().state.vs_booleans[first + i] = values[i] != 0;
    return 0;
}

int set_pixel_shader_constant_f(int first, const float* values, int count)
{
    if (check_registers(first, values, count) < 0)
        return -1;
    state_change ch{state_kind::ps_constant_f, first, 0, 0, resource::none, values, count};
    if (set_state(ch) < 0)
        return -1;
    std::memcpy(common().state.ps_constants[first], values, sizeof(float) * 4 * static_cast<std::size_t>(count));
    return 0;
}

int set_dialog_box_mode(bool on)
{
    state_change ch;
    ch.kind = state_kind::dialog_box_mode;
    ch.value = on;
    if (set_state(ch) < 0)
        return -1;
    common().state.dialog_box_mode = on;
    return 0;
}

int begin_scene()
{
    if (need_device() < 0)
        return -1;
    // Scenes do not nest. A second begin_scene before end_scene is refused, and in_scene changes
    // only when the backend accepts.
    if (common().state.in_scene)
        return set_error("a scene is open");
    state_change ch;
    ch.kind = state_kind::begin_scene;
    if (set_state(ch) < 0)
        return -1;
    common().state.in_scene = true;
    return 0;
}

int end_scene()
{
    if (need_device() < 0)
        return -1;
    if (!common().state.in_scene)
        return set_error("no scene is open");
    state_change ch;
    ch.kind = state_kind::end_scene;
    if (set_state(ch) < 0)
        return -1;
    common().state.in_scene = false;
    return 0;
}

// ---- drawing, clearing, copies, present ----

namespace {

int check_draw(primitive type, int count, const void* vertices, int stride)
{
    if (need_device() < 0)
        return -1;
    // The type must fall between point_list and triangle_fan, and the count between 0 and
    // max_primitives. A zero count needs no vertices.
    if (type < point_list || type > triangle_fan)
        return set_error("primitive type outside 1 to 6");
    if (count < 0 || count > max_primitives)
        return set_error("primitive count out of range");
    if (count > 0 && vertices == nullptr)
        return set_error("no vertices");
    const device_state& st = common().state;
    // With a fixed vertex format, the stride must equal that format's size. Without one, a
    // declaration must be bound and the stride must be from 1 to 1024.
    if (st.fvf != 0) {
        if (stride != fvf_size(st.fvf))
            return set_error("stride differs from the vertex format's size");
    } else if (st.declaration == resource::none || stride <= 0 || stride > 1024) {
        return set_error("no vertex format");
    }
    return 0;
}

}  // namespace

int draw_primitive_up(primitive type, int count, const void* vertices, int stride)
{
    if (check_draw(type, count, vertices, stride) < 0)
        return -1;
    // An empty draw is checked like any other but never reaches the backend.
    if (count == 0)
        return 0;
    draw_call call;
    call.type = type;
    call.primitive_count = count;
    call.vertices = vertices;
    call.vertex_count = static_cast<int>(primitive_vertices(type, count));
    call.stride = stride;
    return hooks().draw(call);
}

int draw_indexed_primitive_up(primitive type, int min_index, int vertex_count, int count, const std::uint16_t* indices,
                              format index_format, const void* vertices, int stride)
{
    if (check_draw(type, count, vertices, stride) < 0)
        return -1;
    if (index_format != INDEX16)
        return set_error("indices are 16-bit");
    if (count == 0)
        return 0;
    if (indices == nullptr)
        return set_error("no indices");
    // The vertex range must fit 16-bit indices. For example, min_index 65000 with 600 vertices
    // reaches 65600, which is over 65536 and refused.
    if (min_index < 0 || vertex_count <= 0 || min_index > 65536 - vertex_count)
        return set_error("vertex range out of range");
    const long long n = primitive_vertices(type, count);
    // Every index the primitives use is read and must fall inside the range from min_index up to,
    // but not including, min_index plus vertex_count.
    for (long long i = 0; i < n; ++i)
        if (indices[i] < min_index || indices[i] >= min_index + vertex_count)
            return set_error("index outside the vertex range");
    draw_call call;
    call.type = type;
    call.primitive_count = count;
    call.vertices = vertices;
    // The backend is told the vertex array spans from 0 up to the end of the range, not just the
    // range itself.
    call.vertex_count = min_index + vertex_count;
    call.stride = stride;
    call.indices = indices;
    call.index_count = static_cast<int>(n);
    call.min_index = min_index;
    return hooks().draw(call);
}

int clear(int count, const rect* rects, std::uint32_t flags, std::uint32_t colour, float z, std::uint32_t stencil)
{
    if (need_device() < 0)
        return -1;
    if (flags == 0 || (flags & ~(clear_target | clear_zbuffer | clear_stencil)))
        return set_error("unknown clear flags");
    // The rectangle list must be from 0 to 4096 entries, and rects must be present exactly when
    // count is above 0.
    if (count < 0 || count > 4096 || (count > 0) != (rects != nullptr))
        return set_error("bad rectangle list");
    const device_state& st = common().state;
    if ((flags & (clear_zbuffer | clear_stencil)) && st.depth_surface == resource::none)
        return set_error("no depth surface to clear");
    // Stencil clears are always refused. With no depth surface bound, the depth-surface error
    // above is reported first.
    if (flags & clear_stencil)
        return set_error("the depth formats have no stencil");
    // The test is written as a negated range so that NaN is also refused.
    if (!(z >= 0 && z <= 1))
        return set_error("depth outside 0 to 1");
    const viewport& v = st.view_port;
    const rect port{v.x, v.y, v.x + v.width, v.y + v.height};
    std::vector<rect> cut;
    if (count == 0)
        cut.push_back(port);
    for (int i = 0; i < count; ++i) {
        const rect& r = rects[i];
        if (r.right < r.left || r.bottom < r.top)
            return set_error("inverted rectangle");
        // Each rectangle is cut to the viewport. For example, with viewport 0,0,640,480, the
        // rectangle 600,400,700,500 becomes 600,400,640,480. Rectangles that end up empty are
        // dropped.
        const rect c{std::max(r.left, port.left), std::max(r.top, port.top), std::min(r.right, port.right),
                     std::min(r.bottom, port.bottom)};
        if (!empty(c))
            cut.push_back(c);
    }
    // If everything was cut away, the call succeeds without reaching the backend.
    if (cut.empty())
        return 0;
    return hooks().clear(cut.data(), static_cast<int>(cut.size()), flags, colour, z, stencil);
}

int color_fill(resource surface, const rect* area, std::uint32_t colour)
{
    if (need_device() < 0)
        return -1;
    const slot* s = find_surface(surface);
    if (s == nullptr)
        return -1;
    const resource_desc& d = s->desc;
    // Only colour formats in the default pool are filled. Block formats, depth surfaces and
    // system-memory surfaces are refused.
    if (d.kind == resource_kind::depth_surface || !is_colour_format(d.fmt))
        return set_error("not a colour surface");
    if (d.in_pool != pool_default)
        return set_error("only default-pool surfaces are filled");
    rect r;
    if (check_area(d, area, r, "rectangle outside the surface") < 0)
        return -1;
    return hooks().color_fill(surface, r, colour);
}

int stretch_rect(resource source, const rect* from, resource target, const rect* to, filter f)
{
    if (need_device() < 0)
        return -1;
    const slot* s = find_surface(source);
    if (s == nullptr)
        return -1;
    const resource_desc sd = s->desc;
    const slot* t = find_surface(target);
    if (t == nullptr)
        return -1;
    const resource_desc& td = t->desc;
    // The target must be a render target, a back buffer or a render-target level. The source must
    // be a default-pool colour surface, and the two must not be depth surfaces.
    if (!is_render_target(td))
        return set_error("stretch_rect writes only into a render target or the back buffer");
    if (sd.kind == resource_kind::depth_surface || !is_colour_format(sd.fmt) || !is_colour_format(td.fmt))
        return set_error("not a colour surface");
    if (sd.in_pool != pool_default)
        return set_error("stretch_rect reads only default-pool surfaces");
    if (f != filter_none && f != filter_point && f != filter_linear)
        return set_error("unknown filter");
    rect a, b;
    if (check_area(sd, from, a, "source rectangle outside the surface") < 0)
        return -1;
    if (check_area(td, to, b, "destination rectangle outside the surface") < 0)
        return -1;
    // Copying within one surface is allowed only between rectangles that do not overlap.
    if (source == target && overlap(a, b))
        return set_error("source and destination overlap");
    return hooks().stretch_rect(source, a, target, b, f);
}

int update_surface(resource source, const rect* from, resource target, const int* at)
{
    if (need_device() < 0)
        return -1;
    const slot* s = find_surface(source);
    if (s == nullptr)
        return -1;
    const resource_desc sd = s->desc;
    const slot* t = find_surface(target);
    if (t == nullptr)
        return -1;
    const resource_desc& td = t->desc;
    if (sd.in_pool != pool_system_memory)
        return set_error("update_surface reads system memory");
    if (td.kind != resource_kind::level_surface || td.in_pool != pool_default)
        return set_error("update_surface writes a default-pool texture");
    if (sd.fmt != td.fmt)
        return set_error("formats differ");
    rect a;
    if (check_area(sd, from, a, "source rectangle outside the surface") < 0)
        return -1;
    // Without at, the copy lands where the source rectangle sits. For example, source 8,8,24,24
    // goes to 8,8 in the target.
    const int x = at ? at[0] : a.left, y = at ? at[1] : a.top;
    // The copy must fit inside the target. It is checked against the target's size minus the copy
    // size, so no sum can overflow.
    if (x < 0 || y < 0 || x > td.width - (a.right - a.left) || y > td.height - (a.bottom - a.top))
        return set_error("destination outside the surface");
    // For block formats, only the starting corners must be multiples of 4. The source rectangle's
    // far edges are not checked again here.
    if (is_block_format(sd.fmt) && ((a.left | a.top | x | y) % 4))
        return set_error("block surfaces copy by whole blocks");
    return hooks().update_surface(source, a, target, x, y);
}

int get_render_target_data(resource source, resource target)
{
    if (need_device() < 0)
        return -1;
    const slot* s = find_surface(source);
    if (s == nullptr)
        return -1;
    const resource_desc sd = s->desc;
    const slot* t = find_surface(target);
    if (t == nullptr)
        return -1;
    const resource_desc& td = t->desc;
    if (!is_render_target(sd))
        return set_error("get_render_target_data reads a render target");
    if (td.in_pool != pool_system_memory)
        return set_error("get_render_target_data writes system memory");
    // The copy is whole-surface only, so both surfaces must match in width, height and format.
    if (sd.width != td.width || sd.height != td.height || sd.fmt != td.fmt)
        return set_error("surfaces differ");
    return hooks().get_render_target_data(source, target);
}

int present(resource swap_chain, const rect* source, const rect* destination)
{
    if (need_device() < 0)
        return -1;
    // none stands for the device's own chain. Any other handle must be a live swap chain.
    if (swap_chain != resource::none && find_kind(swap_chain, resource_kind::swap_chain, "not a swap chain") == nullptr)
        return -1;
    if (check_window() < 0)
        return -1;
    const present_params& p = common().params;
    resource_desc back;
    back.width = p.width;
    back.height = p.height;
    rect from, to;
    // The source is checked against the back buffer's size from params. Leaving it out presents
    // the whole back buffer.
    if (check_area(back, source, from, "source rectangle outside the back buffer") < 0)
        return -1;
    if (destination != nullptr) {
        to = *destination;
        if (empty(to))
            return set_error("empty rectangle");
    } else {
        // With no destination given, the target is the window's whole client area. A window of
        // zero size is refused.
        screen_rect client{0, 0, 0, 0};
        if (current_backend().client_rect(client) < 0)
            return -1;
        to = rect{0, 0, client.width, client.height};
        if (empty(to))
            return set_error("the window has no client area");
    }
    if (hooks().present(from, to) < 0)
        return -1;
    // Only a present the backend accepts is recorded.
    record_present();
    return 0;
}

}  // namespace device

}  // namespace platform
