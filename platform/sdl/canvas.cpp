// Pictures drawn by the desktop backend: boxes and text in memory.
#include "platform/sdl/canvas.hpp"

#include <algorithm>
#include <utility>

namespace platform::sdl {

void canvas::resize(int w, int h)
{
    // Negative sizes become zero, which leaves pixels empty so later fills and blends touch
    // nothing; every pixel starts at 0.
    width = std::max(w, 0);
    height = std::max(h, 0);
    pixels.assign(static_cast<std::size_t>(width) * height, 0);
}

void canvas::fill(int x, int y, int w, int h, std::uint32_t colour)
{
    // Clip to the picture: x = -3, w = 10 on a width of 5 gives left 0 and right 5, and a box
    // fully outside leaves left >= right, so no row is filled.
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min(x + w, width), bottom = std::min(y + h, height);
    for (int row = top; row < bottom && left < right; ++row)
        std::fill(&pixels[static_cast<std::size_t>(row) * width + left],
                  &pixels[static_cast<std::size_t>(row) * width + right], colour);
}

void canvas::frame(int x, int y, int w, int h, std::uint32_t colour)
{
    // Four one-pixel lines through the clipped fill; a width or height of 1 draws the same pixels
    // twice.
    fill(x, y, w, 1, colour);
    fill(x, y + h - 1, w, 1, colour);
    fill(x, y, 1, h, colour);
    fill(x + w - 1, y, 1, h, colour);
}

void canvas::blend(int x, int y, unsigned level, std::uint32_t ink)
{
    if (x < 0 || y < 0 || x >= width || y >= height || level == 0) return;
    std::uint32_t& p = pixels[static_cast<std::size_t>(y) * width + x];
    // The result is always opaque; the loop mixes the low three bytes, e.g. under 0, over 255 at
    // level 8 gives (0*8 + 255*8) / 16 = 127.
    std::uint32_t out = 0xFF000000;
    for (int shift = 0; shift <= 16; shift += 8) {
        const unsigned under = (p >> shift) & 0xFF, over = (ink >> shift) & 0xFF;
        out |= ((under * (16 - level) + over * level) / 16) << shift;
    }
    p = out;
}

bool text_painter::open_face()
{
    if (face_ != nullptr) return true;
    // A failed open is remembered so every later character does not retry it; only forget clears
    // this.
    if (no_font_) return false;
    face_ = font::create(request_);
    if (face_ == nullptr) {
        no_font_ = true;
        return false;
    }
    ascent_ = face_->metrics().ascent;
    return true;
}

void text_painter::release_face()
{
    font::release(face_);
    face_ = nullptr;
}

void text_painter::forget()
{
    release_face();
    glyphs_.clear();
    no_font_ = false;
    ascent_ = 0;
}

const text_painter::glyph& text_painter::glyph_of(wchar_t c)
{
    auto found = glyphs_.find(c);
    if (found != glyphs_.end()) return found->second;
    glyph g;
    if (open_face()) {
        // The first call with no buffer gives the size; the second fills it. A size of 0 keeps the
        // advance with no pixels, and a failure leaves an empty glyph with zero advance.
        const int size = face_->glyph(c, font::glyph_format::grey, g.metrics, nullptr, 0);
        if (size > 0) {
            g.levels.resize(static_cast<std::size_t>(size));
            if (face_->glyph(c, font::glyph_format::grey, g.metrics, g.levels.data(), g.levels.size()) != size)
                g = glyph{};
        } else if (size < 0) {
            g = glyph{};
        }
    }
    // Failed glyphs are kept as well, so they are not asked for again.
    return glyphs_.emplace(c, std::move(g)).first->second;
}

int text_painter::advance(const std::wstring& text)
{
    int w = 0;
    for (wchar_t c : text) w += glyph_of(c).metrics.advance;
    return w;
}

std::wstring text_painter::fitted_left(const std::wstring& text, int room)
{
    if (advance(text) <= room) return text;
    const std::wstring dots = L"...";
    // Characters are kept from the right while they fit beside the dots: room 50, dots 9, glyphs
    // 10 each keeps four.
    int used = advance(dots);
    std::size_t from = text.size();
    while (from > 0) {
        const int a = glyph_of(text[from - 1]).metrics.advance;
        if (used + a > room) break;
        used += a;
        --from;
    }
    return dots + text.substr(from);
}

void text_painter::draw(canvas& c, const std::wstring& text, int x, int y, std::uint32_t ink)
{
    for (wchar_t ch : text) {
        const glyph& g = glyph_of(ch);
        // Read after glyph_of, so a face opened by the first character has already set ascent_.
        const int baseline = y + ascent_;
        const std::size_t stride = font::stride_of(font::glyph_format::grey, g.metrics.width);
        // Rows lie stride bytes apart in levels; a glyph without levels still advances x.
        for (int row = 0; row < g.metrics.height && !g.levels.empty(); ++row)
            for (int col = 0; col < g.metrics.width; ++col)
                c.blend(x + g.metrics.origin_x + col, baseline - g.metrics.origin_y + row,
                        g.levels[static_cast<std::size_t>(row) * stride + col], ink);
        x += g.metrics.advance;
    }
}

}  // namespace platform::sdl
