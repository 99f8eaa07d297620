// Present of the headless backend: the picture kept in memory (and written
// as PNG on request), a display object that fails by switch, the mode list
// set by tests, and a vertical blank on the virtual clock.
#include "platform/headless/headless.hpp"
#include "platform/headless/state.hpp"
#include "platform/headless/steps.hpp"
#include "platform/text/codepage.hpp"

#include <png.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>

namespace platform::headless {

namespace {

// One channel widened to 8 bits by repeating its bits.
std::uint8_t channel8(std::uint32_t pixel, std::uint32_t mask)
{
    // The lowest set bit of the mask gives the shift, and the run of bits above it gives the
    // width. The mask must have a set bit.
    int shift = 0;
    while (!(mask >> shift & 1)) ++shift;
    const std::uint32_t v = (pixel & mask) >> shift;
    int width = 0;
    while ((mask >> shift) >> width) ++width;
    if (width >= 8) return static_cast<std::uint8_t>(v >> (width - 8));
    std::uint32_t out = 0;
    int filled = 0;
    // A narrow channel is widened by repeating its bits: 5 bits 10110 become 1011010110, and
    // shifting out the 2 extra bits gives 10110101 (0xB5).
    for (; filled < 8; filled += width) out = out << width | v;
    return static_cast<std::uint8_t>(out >> (filled - 8));
}

// The byte offset is y x pitch plus x x bytes per pixel; 16-bit frames read two bytes and every
// other depth reads four.
std::uint32_t pixel_at(const presented_frame& f, int x, int y)
{
    const std::uint8_t* p =
        f.pixels.data() + static_cast<std::size_t>(y) * f.pitch + static_cast<std::size_t>(x) * (f.bits / 8);
    if (f.bits == 16) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// An 8-bit channel packed where the mask says.
std::uint32_t pack8(std::uint8_t v, std::uint32_t mask)
{
    int shift = 0;
    while (!(mask >> shift & 1)) ++shift;
    int width = 0;
    while ((mask >> shift) >> width) ++width;
    // The reverse of channel8: narrowing drops low bits and widening fills them with zeros. 0xB5
    // into mask 0xF800 keeps 10110 and gives 0xB000.
    const std::uint32_t wide = width >= 8 ? static_cast<std::uint32_t>(v) << (width - 8) : v >> (8 - width);
    return wide << shift & mask;
}

// The frame's own pixels back, then every overlay over them, scaled by
// nearest pixel into the client area; the own pixels are kept aside while
// an overlay covers them, so a hide or a move needs no new present.
void compose_overlays(headless_state& s)
{
    presented_frame& f = s.frame;
    // The saved own pixels come back only when their size still matches; after a present of
    // another size the stale copy is dropped.
    if (!s.under_overlays.empty() && s.under_overlays.size() == f.pixels.size()) f.pixels = s.under_overlays;
    s.under_overlays.clear();
    if (s.overlays.empty() || f.pixels.empty()) return;
    // The own pixels are kept before any overlay is drawn, so the next compose can start from them
    // again.
    s.under_overlays = f.pixels;
    const int bpp = f.bits / 8;
    for (const auto& [id, o] : s.overlays) {
        const rect& d = o.destination;
        // These are nearest-pixel maps over a widened span: a destination 200 wide holding an
        // overlay 100 wide maps x = 150 to overlay column 75. Overlays later in the map's order
        // are drawn over earlier ones.
        const long long dw = static_cast<long long>(d.right) - d.left, dh = static_cast<long long>(d.bottom) - d.top;
        const int x0 = std::max(d.left, 0), x1 = std::min(d.right, f.width);
        const int y0 = std::max(d.top, 0), y1 = std::min(d.bottom, f.height);
        for (int y = y0; y < y1; ++y) {
            const std::uint32_t* row =
                o.pixels.data() + static_cast<std::size_t>((y - d.top) * o.height / dh) * o.width;
            std::uint8_t* out = f.pixels.data() + static_cast<std::size_t>(y) * f.pitch;
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t p = row[(x - d.left) * o.width / dw];
                // Each channel passes through 8 bits, from the overlay's masks to the frame's;
                // bits outside the three masks are not carried over.
                const std::uint32_t v = pack8(channel8(p, o.red_mask), f.red_mask) |
                                        pack8(channel8(p, o.green_mask), f.green_mask) |
                                        pack8(channel8(p, o.blue_mask), f.blue_mask);
                if (bpp == 2) {
                    const auto v16 = static_cast<std::uint16_t>(v);
                    std::memcpy(out + static_cast<std::size_t>(x) * 2, &v16, 2);
                } else {
                    std::memcpy(out + static_cast<std::size_t>(x) * 4, &v, 4);
                }
            }
        }
    }
}

// The deleter for unique_ptr, so the PNG file is closed on every return path.
struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int open_display()
{
    headless_state& s = state();
    // Each failing open uses up one of the count set by fail_next_display_opens.
    if (s.failing_display_opens > 0) {
        --s.failing_display_opens;
        return set_error("display object creation failed");
    }
    s.display_open = true;
    return 0;
}

void close_display()
{
    state().display_open = false;
}

int present(const pixel_view& view, const rect& source, const rect& destination)
{
    headless_state& s = state();
    presented_frame& f = s.frame;
    const int bpp = view.bits / 8;
    const int width = s.window.client.width, height = s.window.client.height;
    // The frame takes the size of the window's client area, not the view's, with rows packed tight
    // (width x bytes per pixel). The masks are taken from each view.
    if (f.width != width || f.height != height || f.bits != view.bits) {
        f.width = width;
        f.height = height;
        f.bits = view.bits;
        f.pitch = width * bpp;
    }
    f.red_mask = view.red_mask;
    f.green_mask = view.green_mask;
    f.blue_mask = view.blue_mask;
    const long long sw = source.right - source.left, sh = source.bottom - source.top;
    const long long dw = static_cast<long long>(destination.right) - destination.left;
    const long long dh = static_cast<long long>(destination.bottom) - destination.top;
    const int x0 = std::max(destination.left, 0), x1 = std::min(destination.right, width);
    const int y0 = std::max(destination.top, 0), y1 = std::min(destination.bottom, height);
    const std::size_t size = static_cast<std::size_t>(f.pitch) * height;
    // The buffer is reused only when the clipped destination covers the whole client area at an
    // unchanged size; otherwise it is refilled with zeros.
    if (x0 == 0 && y0 == 0 && x1 == width && y1 == height && f.pixels.size() == size)
        ;  // every pixel is written below
    else
        f.pixels.assign(size, 0);  // black outside the destination
    const auto* src = static_cast<const std::uint8_t*>(view.pixels);
    for (int y = y0; y < y1; ++y) {
        // Nearest source row: a source 240 high in a destination 480 high maps y = 101 to source
        // row 50.
        const long long sy = source.top + (y - destination.top) * sh / dh;
        const std::uint8_t* row = src + sy * view.pitch;
        std::uint8_t* out = f.pixels.data() + static_cast<std::size_t>(y) * f.pitch;
        // At equal widths the clipped run is one copy; its source start moves by as much as
        // clipping moved x0.
        if (sw == dw && x1 > x0) {  // same width: the row's run is one copy
            const long long sx = source.left + (x0 - destination.left);
            std::memcpy(out + static_cast<std::size_t>(x0) * bpp, row + sx * bpp,
                        static_cast<std::size_t>(x1 - x0) * bpp);
            continue;
        }
        for (int x = x0; x < x1; ++x) {
            const long long sx = source.left + (x - destination.left) * sw / dw;
            std::memcpy(out + static_cast<std::size_t>(x) * bpp, row + sx * bpp, bpp);
        }
    }
    // Without this clear, compose_overlays would put the previous picture's saved pixels back over
    // the new one.
    s.under_overlays.clear();  // the new picture is the frame's own
    compose_overlays(s);
    ++f.count;
    step_boundary();
    return 0;
}

int wait_vblank_begin()
{
    headless_state& s = state();
    // The whole milliseconds go through advance_clock. If next_vblank_time gives 16,666,667 ns
    // with the clock at 0, the clock moves 16 ms and sub_ms keeps 666,667.
    const std::uint64_t next = next_vblank_time(virtual_nanoseconds(), 60);
    // through advance_clock, so the counters built on the clock move too
    advance_clock(static_cast<std::uint32_t>(next / 1000000) - s.clock);
    // These are set after the clock has moved and are tagged with the new clock. Any later clock
    // move makes virtual_nanoseconds drop the part.
    s.sub_ms_clock = s.clock;
    s.sub_ms = static_cast<std::uint32_t>(next % 1000000);
    return 0;
}

// Copies the source rectangle as 4-byte pixels into rows packed tight, so the picture must be 32
// bits. An overlay with the same id is replaced, and the frame is recomposed at once without a
// present.
int show_overlay(int id, const pixel_view& picture, const rect& source, const rect& destination)
{
    headless_state& s = state();
    headless_state::overlay_picture o;
    o.width = source.right - source.left;
    o.height = source.bottom - source.top;
    o.red_mask = picture.red_mask;
    o.green_mask = picture.green_mask;
    o.blue_mask = picture.blue_mask;
    o.destination = destination;
    o.pixels.resize(static_cast<std::size_t>(o.width) * o.height);
    for (int y = 0; y < o.height; ++y)
        std::memcpy(o.pixels.data() + static_cast<std::size_t>(y) * o.width,
                    static_cast<const std::uint8_t*>(picture.pixels) +
                        static_cast<std::size_t>(source.top + y) * picture.pitch +
                        static_cast<std::size_t>(source.left) * 4,
                    static_cast<std::size_t>(o.width) * 4);
    s.overlays[id] = std::move(o);
    compose_overlays(s);
    return 0;
}

void hide_overlay(int id)
{
    headless_state& s = state();
    // Recomposes only when something was removed; the own pixels then come back from the saved
    // copy.
    if (s.overlays.erase(id) != 0) compose_overlays(s);
}

bool in_vblank()
{
    return false;
}

int display_modes(std::vector<display_mode>& out)
{
    const headless_state& s = state();
    // Until a test sets a list, the desktop's mode is the only one.
    out = s.modes_set ? s.modes : std::vector<display_mode>{s.desktop};
    return 0;
}

namespace {

// The record a display change leaves behind the queued ones.
void push_display_change(const display_mode& now)
{
    headless_state& s = state();
    if (s.display_changes_suppressed) return;
    os_event e;
    e.kind = event_kind::display_changed;
    e.x = now.width;
    e.y = now.height;
    e.bits = now.bits;
    // Goes behind every queued record, so events already waiting are taken first.
    s.events.push_back({e, false, 0});
}

}  // namespace

int change_mode(const display_mode& mode, bool full_screen)
{
    headless_state& s = state();
    // The request is recorded and counted before any failure check, so failed requests show up in
    // last_mode_request too.
    s.mode_change.mode = mode;
    s.mode_change.full_screen = full_screen;
    ++s.mode_change.count;
    // The one-shot switch is checked before the counted one; a call uses up at most one of them.
    if (s.fail_mode_change) {
        s.fail_mode_change = false;
        return set_error("display mode change failed");
    }
    if (s.failing_mode_changes > 0) {
        --s.failing_mode_changes;
        return set_error("display mode change failed");
    }
    std::vector<display_mode> modes;
    headless::display_modes(modes);
    if (!mode_listed(modes, mode)) return set_error("the display has no such mode");
    s.mode_changed = true;
    push_display_change(mode);
    return 0;
}

// Every call is counted and succeeds; a display_changed record is pushed only when a change held.
int restore_desktop_mode()
{
    headless_state& s = state();
    ++s.desktop_restores;
    if (s.mode_changed) {
        s.mode_changed = false;
        push_display_change(s.desktop);
    }
    return 0;
}

bool mode_changed()
{
    return state().mode_changed;
}

void suppress_display_changes(bool on)
{
    state().display_changes_suppressed = on;
}

const presented_frame& frame()
{
    return state().frame;
}

int dump_frame_png(const std::wstring& path)
{
    const presented_frame& f = state().frame;
    if (f.pixels.empty()) return set_error("no frame presented");
    // a file name: coded as every name the OS is given
    std::unique_ptr<std::FILE, file_closer> file(std::fopen(text::to_utf8(path).c_str(), "wb"));
    if (!file) return set_error("PNG file cannot be created");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return set_error("PNG writer failed");
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(f.width) * 3);
    // libpng jumps back here on a write error, and the writer is then destroyed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return set_error("PNG writing failed");
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, f.width, f.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Each pixel is widened to 8 bits per channel through the frame's own masks, whatever depth it
    // has.
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            const std::uint32_t p = pixel_at(f, x, y);
            row[x * 3] = channel8(p, f.red_mask);
            row[x * 3 + 1] = channel8(p, f.green_mask);
            row[x * 3 + 2] = channel8(p, f.blue_mask);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // A write error still held in the stream's buffer shows up only at the flush.
    if (std::fflush(file.get()) != 0) return set_error("PNG writing failed");
    return 0;
}

void set_display_modes(const std::vector<display_mode>& modes)
{
    // Once a list is set, the desktop's mode no longer counts unless it is in the list.
    state().modes = modes;
    state().modes_set = true;
}

void fail_next_display_opens(int count)
{
    // Replaces any count left rather than adding to it; fail_next_mode_changes does the same.
    state().failing_display_opens = count;
}

void fail_next_mode_change()
{
    state().fail_mode_change = true;
}

void fail_next_mode_changes(int count)
{
    state().failing_mode_changes = count;
}

const mode_request& last_mode_request()
{
    return state().mode_change;
}

int desktop_restores()
{
    return state().desktop_restores;
}

std::uint64_t virtual_nanoseconds()
{
    const headless_state& s = state();
    // The part below a millisecond counts only while the clock still holds the value that
    // wait_vblank_begin left.
    const std::uint64_t part = s.clock == s.sub_ms_clock ? s.sub_ms : 0;
    return static_cast<std::uint64_t>(s.clock) * 1000000 + part;
}

}  // namespace platform::headless
