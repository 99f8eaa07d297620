// Texture formats: the device's format table filled at device creation, the
// memory-side pixel format of every slot, and the slot an image asks for.
#include "media/graphics/formats.hpp"

#include <initializer_list>

#include "media/core/log.hpp"
#include "media/graphics/internal.hpp"
#include "media/pixels/pixfmt.hpp"
#include "platform/platform.hpp"

using media::gfx::graphics;

namespace {

namespace dev = platform::device;

// A format tried for a slot and the name its log line prints.
struct trial {
    // The format the device is asked about for a slot.
    dev::format fmt;
    // Log text printed when this trial is the one accepted.
    const char* name;
};

// The first of the trials the device makes with the usage on the back
// buffer's format, its name through name; 0 when none.
std::int32_t first_accepted(std::uint32_t usage, std::initializer_list<trial> trials, const char** name)
{
    // Each trial is checked with the back buffer's format as the adapter format, so the same
    // format can pass on one display mode and fail on another.
    const auto adapter = static_cast<dev::format>(graphics.back_buffer_format);
    // Trials are taken in list order, so earlier entries are preferred and the first accepted one
    // wins.
    for (const trial& t : trials)
        if (dev::check_format(adapter, usage, t.fmt) == 0) {
            *name = t.name;
            return t.fmt;
        }
    // 0 stands for "none accepted"; name is left untouched, so callers can preset it with their
    // own fallback text.
    return 0;
}

// A slot the device road cannot do without: its line, or its message and -1.
int required_slot(int slot, std::initializer_list<trial> trials, const char* line, const char* missing)
{
    const char* name = "";
    // Usage 0 checks plain texture use, not use as a render target.
    graphics.formats.slot[slot] = first_accepted(0, trials, &name);
    // LogWrite's result is passed straight up, and callers stop on any negative value.
    if (graphics.formats.slot[slot] == 0)
        return LogWrite(missing);
    LogPrintf(line, name);
    return 0;
}

// A render-target slot: 0 and its message when the device makes none of the trials.
void render_target_slot(int slot, std::initializer_list<trial> trials, const char* line, const char* missing)
{
    const char* name = "";
    // A render-target miss only logs and leaves the slot 0, so fill_device_formats still succeeds
    // without it.
    graphics.formats.slot[slot] = first_accepted(dev::usage_render_target, trials, &name);
    if (graphics.formats.slot[slot] == 0)
        LogWrite(missing);
    else
        LogPrintf(line, name);
}

// Starts from a zeroed record, so any field InitFormatFromMasks does not set stays 0.
PIXFMT masks(int depth, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    PIXFMT f{};
    InitFormatFromMasks(&f, depth, r, g, b, a);
    return f;
}

}  // namespace

namespace media::gfx {

// Slots 0 and 2 to 5 must be found, and the first miss returns -1 with the later slots left
// unfilled. Slot 1 and the block slots 6 to 10 fall back on earlier slots, so those must be filled
// first. Slots 14 and 15 copy other slots and come last.
int fill_device_formats()
{
    std::int32_t* slot = graphics.formats.slot;
    const trial r5g6b5{dev::R5G6B5, "D_D3DFMT_R5G6B5"}, x1r5g5b5{dev::X1R5G5B5, "D_D3DFMT_X1R5G5B5"};
    const trial x8r8g8b8{dev::X8R8G8B8, "D_D3DFMT_X8R8G8B8"}, a4r4g4b4{dev::A4R4G4B4, "D_D3DFMT_A4R4G4B4"};
    const trial a8r8g8b8{dev::A8R8G8B8, "D_D3DFMT_A8R8G8B8"}, a1r5g5b5{dev::A1R5G5B5, "D_D3DFMT_A1R5G5B5"};

    if (required_slot(0, {r5g6b5, x1r5g5b5}, "16bit カラーフォーマットは %s です",
                      "使用できる 16bit カラーフォーマットが見つかりませんでした\n") < 0)
        return -1;
    // slot 1 falls back on slot 0's format and repeats its name
    const char* name16 = slot[0] == dev::R5G6B5 ? r5g6b5.name : x1r5g5b5.name;
    // name starts as slot 0's name, so when X8R8G8B8 is refused the log shows the 16-bit format
    // that slot 1 copies.
    const char* name = name16;
    slot[1] = first_accepted(0, {x8r8g8b8}, &name);
    if (slot[1] == 0)
        slot[1] = slot[0];
    LogPrintf("32bit カラーフォーマットは %s です", name);

    // Because || short-circuits, checks stop at the first missing slot. The 16-bit slots put 4-bit
    // alpha first and the 32-bit slots put 8-bit alpha first.
    if (required_slot(2, {a4r4g4b4, a8r8g8b8}, "アルファ付き 16bit カラーフォーマットは %s です",
                      "使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n") < 0 ||
        required_slot(3, {a8r8g8b8, a4r4g4b4}, "アルファ付き 32bit カラーフォーマットは %s です",
                      "使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n") < 0 ||
        required_slot(4, {a1r5g5b5, a8r8g8b8, a4r4g4b4}, "アルファテスト用 16bit カラーフォーマットは %s です",
                      "使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n") < 0 ||
        required_slot(5, {a8r8g8b8, a1r5g5b5, a4r4g4b4}, "アルファテスト用 32bit カラーフォーマットは %s です",
                      "使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n") < 0)
        return -1;

    // the block formats, each standing in with an uncompressed one the device has
    struct block_row {
        dev::format fmt;
        int fallback;
        const char* line;
        const char* name;
    };
    // fallback is the slot copied when the block format is refused: slot 4 for DXT1, and slot 3
    // for the other four.
    static const block_row blocks[] = {
        {dev::DXT1, 4, "ＤＸＴ１テクスチャフォーマットは%s", " D_D3DFMT_DXT1 です"},
        {dev::DXT2, 3, "ＤＸＴ２テクスチャフォーマットは%s", " D_D3DFMT_DXT2 です"},
        {dev::DXT3, 3, "ＤＸＴ３テクスチャフォーマットは%s", " D_D3DFMT_DXT3 です"},
        {dev::DXT4, 3, "ＤＸＴ４テクスチャフォーマットは%s", " D_D3DFMT_DXT4 です"},
        {dev::DXT5, 3, "ＤＸＴ５テクスチャフォーマットは%s", " D_D3DFMT_DXT5 です"},
    };
    for (int i = 0; i < 5; ++i) {
        const block_row& b = blocks[i];
        // This text is printed unless first_accepted replaces it with the row's name, so one log
        // line covers both outcomes.
        const char* shown = "使えません";
        slot[6 + i] = first_accepted(0, {{b.fmt, b.name}}, &shown);
        if (slot[6 + i] == 0)
            slot[6 + i] = slot[b.fallback];
        LogPrintf(b.line, shown);
    }

    // render targets: slot 11 tries the back buffer's own 16-bit format first
    if (graphics.back_buffer_format == dev::R5G6B5)
        render_target_slot(11, {{dev::R5G6B5, "D3DFMT_R5G6B5"}, {dev::X1R5G5B5, "D3DFMT_R5G5B5"}, x8r8g8b8},
                           "描画用 16bit カラーフォーマットは %s です",
                           "使用できる描画用 16bit カラーフォーマットがありませんでした\n");
    else
        render_target_slot(11, {{dev::X1R5G5B5, "D_D3DFMT_R5G5B5"}, r5g6b5, x8r8g8b8},
                           "描画用 16bit カラーフォーマットは %s です",
                           "使用できる描画用 16bit カラーフォーマットがありませんでした\n");
    render_target_slot(12, {x8r8g8b8, {dev::R5G6B5, "D3DFMT_R5G6B5"}, {dev::X1R5G5B5, "D3DFMT_R5G5B5"}},
                       "描画用 32bit カラーフォーマットは %s です",
                       "使用できる描画用 32bit カラーフォーマットがありませんでした\n");
    render_target_slot(13, {a8r8g8b8, {dev::A4R4G4B4, "D3DFMT_A4R4G4B4"}},
                       "描画用アルファ付き 32bit カラーフォーマットは %s です",
                       "使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした\n");

    // For example, on a 32-bit screen slot 14 takes slot 12's format and slot 15 takes slot 5's;
    // otherwise they take slots 11 and 4.
    const bool screen32 = screen_mode.bits == 32;
    slot[14] = slot[screen32 ? 12 : 11];
    slot[15] = slot[screen32 ? 5 : 4];
    return 0;
}

}  // namespace media::gfx

// The table is built once, on the first call, as a function-local static. Slots 14 and 15, and any
// index outside 0 to 13 (the -1 from ClassifyGraphFormat included), give null.
const PIXFMT* GetTextureImageFormat(int slot)
{
    struct table {
        PIXFMT formats[14];
        table()
        {
            const PIXFMT rgb16 = masks(16, 0xF800, 0x07E0, 0x001F, 0);
            const PIXFMT rgb32 = masks(32, 0xFF0000, 0xFF00, 0xFF, 0);
            const PIXFMT argb32 = masks(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
            formats[0] = formats[11] = rgb16;
            formats[1] = formats[12] = rgb32;
            // 4 bits each of alpha, red, green and blue.
            formats[2] = masks(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
            formats[3] = formats[5] = formats[13] = argb32;
            // 1 alpha bit over 5 bits each of red, green and blue.
            formats[4] = masks(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
            // the block formats: blocks decode to the 32-bit alpha layout
            for (int kind = 1; kind <= 5; ++kind) {
                PIXFMT& f = formats[5 + kind];
                f = argb32;
                // The block slots keep the 32-bit alpha masks but set pixel_bytes to 0 and kind to
                // their number, 1 to 5.
                f.color_bits = kind == 1 ? 4 : 8;
                f.pixel_bytes = 0;
                f.kind = static_cast<std::uint32_t>(kind);
            }
        }
    };
    static const table built;
    if (slot < 0 || slot > 13)
        return nullptr;
    return &built.formats[slot];
}

// Returns a slot from 0 to 13, or -1 for null. Compression wins over everything, then drawability,
// then alpha, then transparency. Any depth other than 16 counts as wide; for example, depth 32
// with has_alpha and not drawable gives 2 + 1 = 3.
int ClassifyGraphFormat(const GRAPHFORMAT* request)
{
    if (request == nullptr)
        return -1;
    const GRAPHFORMAT& r = *request;
    const int wide = r.depth != 16 ? 1 : 0;
    if (r.compressed >= 1 && r.compressed <= 5)
        return 5 + r.compressed;
    // A drawable request with alpha or transparency always gets slot 13, whatever its depth.
    if (r.drawable != 0)
        return r.has_alpha != 0 || r.transparent != 0 ? 13 : 11 + wide;
    if (r.has_alpha != 0)
        return 2 + wide;
    if (r.transparent != 0)
        return 4 + wide;
    return wide;
}

const PIXFMT* ChooseTextureImageFormat(const GRAPHFORMAT* request)
{
    return GetTextureImageFormat(ClassifyGraphFormat(request));
}

const PIXFMT* GetTextureFormatFor(int alpha, int transparent, int bits32, int drawable)
{
    // Each flag is reduced to 0 or 1, and bits32 chooses depth 32 or 16.
    const GRAPHFORMAT request{static_cast<std::uint8_t>(alpha != 0), static_cast<std::uint8_t>(drawable != 0), 0,
                              static_cast<std::uint8_t>(transparent != 0),
                              static_cast<std::uint8_t>(bits32 != 0 ? 32 : 16)};
    return ChooseTextureImageFormat(&request);
}
