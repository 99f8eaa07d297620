// The reference device's pixel end: alpha test, the blend factors and
// operations, and the render target's pixels read widened and written
// narrowed.
#include "platform/headless/pixels.hpp"
#include "platform/headless/reference/reference.hpp"
#include "platform/headless/state.hpp"

#include <algorithm>
#include <cstring>

namespace platform::headless::ref {

namespace {

// The weight for channel ch of one side of the blend; channel 0 is alpha, so blend_srccolor gives
// the source's alpha as the alpha channel's weight. Weights run 0 to 255 and stand for 0.0 to 1.0.
int factor(std::uint32_t f, int ch, const colour& src, const colour& dst)
{
    switch (f) {
    case device::blend_zero: return 0;
    case device::blend_one: return 255;
    case device::blend_srccolor: return src[static_cast<std::size_t>(ch)];
    case device::blend_srcalpha: return src[alpha];
    case device::blend_invsrcalpha: return 255 - src[alpha];
    // Any factor not listed above is taken as the inverse destination colour.
    default: return 255 - dst[static_cast<std::size_t>(ch)];  // INVDESTCOLOR
    }
}

}  // namespace

// Reads the render states once, so later per-pixel calls never consult the device state.
pixel_end plan_pixel_end(const device::device_state& st)
{
    pixel_end e;
    e.test = st.render[device::rs_alphatestenable] != 0;
    e.test_function = st.render[device::rs_alphafunc];
    e.test_reference = st.render[device::rs_alpharef];
    e.blending = st.render[device::rs_alphablendenable] != 0;
    e.source_factor = st.render[device::rs_srcblend];
    e.destination_factor = st.render[device::rs_destblend];
    e.reverse_subtract = st.render[device::rs_blendop] == device::blendop_revsubtract;
    return e;
}

bool alpha_passes(const pixel_end& e, std::uint8_t a)
{
    if (!e.test) return true;
    switch (e.test_function) {
    case device::cmp_greater: return a > e.test_reference;
    case device::cmp_greaterequal: return a >= e.test_reference;
    // Any other compare function passes every pixel, as does a disabled test.
    default: return true;  // ALWAYS
    }
}

colour blend(const pixel_end& e, const colour& src, const colour& dst)
{
    if (!e.blending) return src;
    colour out{};
    for (int ch = 0; ch < 4; ++ch) {
        const int s = src[static_cast<std::size_t>(ch)] * factor(e.source_factor, ch, src, dst);
        const int d = dst[static_cast<std::size_t>(ch)] * factor(e.destination_factor, ch, src, dst);
        int v;
        // Each side is a byte times a weight, so up to 65025; the difference is floored at 0 and
        // then divided by 255, rounding to nearest. For example, d = 100*255 and s = 50*255 give
        // (12750+127)/255 = 50.
        if (e.reverse_subtract)
            v = d - s <= 0 ? 0 : (d - s + 127) / 255;
        else
            v = (s + d + 127) / 255;
        // An add can reach 2*65025, which divides to 510, so the result is capped at one byte.
        out[static_cast<std::size_t>(ch)] = static_cast<std::uint8_t>(std::min(255, v));
    }
    return out;
}

namespace {

// The two formats of 8-bit channels read and written straight; the others
// by the general widening.
colour read_at(const device_surface& s, const std::uint8_t* p, int x, int y)
{
    // These formats hold their bytes as blue, green, red, alpha; X8R8G8B8 has no alpha, so it
    // reads as 255.
    if (s.fmt == device::A8R8G8B8 || s.fmt == device::X8R8G8B8)
        return colour{s.fmt == device::A8R8G8B8 ? p[3] : std::uint8_t{255}, p[2], p[1], p[0]};
    return read_pixel(s, x, y);
}

void write_at(device_surface& s, std::uint8_t* p, int x, int y, const colour& c)
{
    if (s.fmt == device::A8R8G8B8 || s.fmt == device::X8R8G8B8) {
        p[0] = c[3];
        p[1] = c[2];
        p[2] = c[1];
        // The unused byte of X8R8G8B8 is always written as 255.
        p[3] = s.fmt == device::A8R8G8B8 ? c[0] : std::uint8_t{255};
        return;
    }
    write_pixel(s, x, y, c);
}

// The pixel's four bytes as write_at leaves them on a target of 8-bit channels.
std::uint32_t packed(const device_surface& target, const colour& v)
{
    return static_cast<std::uint32_t>(v[3]) | static_cast<std::uint32_t>(v[2]) << 8 |
           static_cast<std::uint32_t>(v[1]) << 16 |
           static_cast<std::uint32_t>(target.fmt == device::A8R8G8B8 ? v[0] : 255) << 24;
}

}  // namespace

void finish_pixel(const pixel_end& e, blend_memo& memo, device_surface& target, int x, int y, const colour& c)
{
    // A pixel that fails the alpha test leaves the target untouched.
    if (!alpha_passes(e, c[alpha])) return;
    if (target.fmt != device::A8R8G8B8 && target.fmt != device::X8R8G8B8) {
        std::uint8_t* p = pixel_at(target, x, y);
        write_at(target, p, x, y, e.blending ? blend(e, c, read_at(target, p, x, y)) : c);
        return;
    }
    // Row y starts y*pitch bytes in, and each pixel takes 4 bytes.
    std::uint8_t* p = target.bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(target.pitch) +
                      static_cast<std::size_t>(x) * 4;
    std::uint32_t out;
    if (!e.blending) {
        out = packed(target, c);
    } else {
        std::uint32_t under;
        // memcpy reads the four bytes without needing an aligned pointer.
        std::memcpy(&under, p, 4);
        // The memo key is only the target word and the incoming colour, so one memo must serve a
        // single pixel_end and target. When both keys repeat, the earlier packed result is reused
        // without blending again.
        if (!memo.known || under != memo.under || c != memo.over) {
            memo.result = packed(target, blend(e, c, read_at(target, p, x, y)));
            memo.under = under;
            memo.over = c;
            memo.known = true;
        }
        out = memo.result;
    }
    std::memcpy(p, &out, 4);
}

// The colour is the same for all count pixels, so one alpha test decides the whole run.
void finish_span(const pixel_end& e, device_surface& target, int x, int y, int count, const colour& c)
{
    if (!alpha_passes(e, c[alpha])) return;
    if (target.fmt != device::A8R8G8B8 && target.fmt != device::X8R8G8B8) {
        // A fresh memo is used for each span, so nothing carries over from earlier pixels.
        blend_memo memo;
        for (int i = 0; i < count; ++i) finish_pixel(e, memo, target, x + i, y, c);
        return;
    }
    std::uint8_t* p = target.bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(target.pitch) +
                      static_cast<std::size_t>(x) * 4;
    if (!e.blending) {
        const std::uint32_t v = packed(target, c);
        // Without blending, every pixel gets the same packed word.
        for (int i = 0; i < count; ++i, p += 4) std::memcpy(p, &v, 4);
        return;
    }
    // the blend of one colour over what the target holds: a run over the
    // same bytes blends once
    bool known = false;
    std::uint32_t under = 0, over = 0;
    for (int i = 0; i < count; ++i, p += 4) {
        std::uint32_t dst;
        std::memcpy(&dst, p, 4);
        // This compares only with the previous pixel's bytes, so a run over a uniform background
        // blends once and copies the result on.
        if (!known || dst != under) {
            under = dst;
            over = packed(target, blend(e, c, read_at(target, p, x + i, y)));
            known = true;
        }
        std::memcpy(p, &over, 4);
    }
}

colour read_pixel(const device_surface& s, int x, int y)
{
    // Each channel is extracted by the format's layout and widened from its bit width to 8 bits.
    const pixel_layout l = layout_of(s.fmt);
    const std::uint32_t v = load(pixel_at(s, x, y), l.bytes);
    colour c{};
    for (int ch = 0; ch < 4; ++ch)
        c[static_cast<std::size_t>(ch)] = static_cast<std::uint8_t>(widen(channel(v, l, ch), l.width[ch], 8));
    return c;
}

void write_pixel(device_surface& s, int x, int y, const colour& c)
{
    const pixel_layout l = layout_of(s.fmt);
    // The colour is packed with alpha in the top byte and converted from the A8R8G8B8 layout to
    // the target's layout.
    const std::uint32_t argb = static_cast<std::uint32_t>(c[0]) << 24 | static_cast<std::uint32_t>(c[1]) << 16 |
                               static_cast<std::uint32_t>(c[2]) << 8 | c[3];
    store(pixel_at(s, x, y), l.bytes, convert(argb, layout_of(device::A8R8G8B8), l));
}

}  // namespace platform::headless::ref
