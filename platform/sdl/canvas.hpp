// Pictures the desktop backend draws itself (the progress window, the menu
// and tool-bar strips): 0xAARRGGBB pixels, boxes, and text in a font of the
// platform's font layer.
#pragma once

#include "platform/font/font.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform::sdl {

// The face of the backend's own windows and strips at a cell height.
inline font::request interface_font(int height)
{
    font::request r;
    r.face = L"meiryo";
    r.height = height;
    return r;
}

struct canvas {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;

    canvas() = default;
    canvas(int w, int h) { resize(w, h); }
    void resize(int w, int h);
    // cut to the picture
    void fill(int x, int y, int w, int h, std::uint32_t colour);
    void frame(int x, int y, int w, int h, std::uint32_t colour);
    // ink over the picture at coverage level (0 to 16)
    void blend(int x, int y, unsigned level, std::uint32_t ink);
};

// Text in one font request. Glyphs are kept once rendered, so the face is
// needed only for characters not drawn before: it is opened on demand and
// held until release_face (the font layer's end frees every face, so a
// holder across calls must give it back first). Without any font the text
// is not drawn.
class text_painter {
public:
    // faces belong to the font layer, which frees what is left at its end
    explicit text_painter(const font::request& r) : request_(r) {}
    text_painter(const text_painter&) = delete;
    text_painter& operator=(const text_painter&) = delete;

    int height() const { return request_.height; }
    int advance(const std::wstring& text);
    // text that fits in room pixels: whole, or cut at the left behind "..."
    std::wstring fitted_left(const std::wstring& text, int room);
    // the top of the text's cell at y
    void draw(canvas& c, const std::wstring& text, int x, int y, std::uint32_t ink);
    void release_face();
    // forgets the glyphs too (a new window's first draw opens the face again)
    void forget();

private:
    struct glyph {
        font::glyph_metrics metrics{};
        std::vector<unsigned char> levels;  // rows padded as the font layer gives them
    };
    const glyph& glyph_of(wchar_t c);
    bool open_face();

    font::request request_;
    font::face* face_ = nullptr;
    bool no_font_ = false;  // a face was asked for and none could be opened
    int ascent_ = 0;
    std::map<wchar_t, glyph> glyphs_;
};

}  // namespace platform::sdl
