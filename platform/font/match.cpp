// Face names to font files through fontconfig.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cwctype>

#include "platform/font/internal.hpp"
#include "platform/system/error.hpp"
#include "platform/text/codepage.hpp"

namespace platform::font {
namespace {

// The family a face name asks fontconfig for. The names the application's
// fonts use map to the installed Japanese gothics; fontconfig alone would
// give "meiryo" a Latin face with no Japanese glyphs.
std::string family_for(const std::wstring& name)
{
    static const std::wstring ms_gothic = L"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF";
    if (name.empty() || name == ms_gothic)
        return "IPAGothic";
    std::wstring lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](wchar_t c) { return c < 0x80 ? static_cast<wchar_t>(std::towlower(c)) : c; });
    if (lower == L"meiryo")
        return "IPAPGothic";
    return text::to_utf8(name);
}

bool open_fontconfig()
{
    font_state& s = state();
    if (!s.fontconfig_open)
        s.fontconfig_open = FcInit() == FcTrue;
    return s.fontconfig_open;
}

}  // namespace

std::vector<candidate> match(const request& r)
{
    std::vector<candidate> fonts;
    if (!open_fontconfig()) {
        set_error("fontconfig cannot start");
        return fonts;
    }
    const std::string family = family_for(r.face);
    // A weight of zero or below means 400 and anything above 1000 is capped: 0 becomes 400 and
    // 1500 becomes 1000, so requests that differ only there share one cached record.
    const int weight = r.weight <= 0 ? 400 : std::min(r.weight, 1000);
    const bool korean = r.charset == hangul_charset;
    // Each earlier answer is found by the normalised pattern fields and returned as a copy,
    // without asking fontconfig again.
    std::vector<match_record>& known = state().matches;
    for (const match_record& m : known)
        if (m.family == family && m.korean == korean && m.weight == weight && m.italic == r.italic &&
            m.fixed_pitch == r.fixed_pitch)
            return m.fonts;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) {
        set_error("out of memory matching a font");
        return fonts;
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(korean ? "ko" : "ja"));
    // Request weights are on the OpenType scale, and fontconfig keeps its own scale, so they are
    // converted here.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, r.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    if (r.fixed_pitch)
        FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    // Configuration substitutions run before the defaults are filled in, and both must finish
    // before the pattern is sorted.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    FcResult result = FcResultNoMatch;
    // Trimming drops fonts that add no characters to those before them; a null set leaves the list
    // empty.
    FcFontSet* set = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* font = set->fonts[i];
            FcChar8* file = nullptr;
            // A font with no file cannot be opened, so it is skipped.
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file)
                continue;
            candidate c;
            c.file = reinterpret_cast<const char*>(file);
            if (FcPatternGetInteger(font, FC_INDEX, 0, &c.index) != FcResultMatch)
                c.index = 0;
            int font_weight = FC_WEIGHT_REGULAR, font_slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(font, FC_WEIGHT, 0, &font_weight);
            FcPatternGetInteger(font, FC_SLANT, 0, &font_slant);
            // The weight and slant default to regular and roman when the pattern lacks them, so
            // such a font counts as neither bold nor slanted.
            c.bold = font_weight >= FC_WEIGHT_DEMIBOLD;
            c.slanted = font_slant != FC_SLANT_ROMAN;
            fonts.push_back(std::move(c));
        }
        FcFontSetDestroy(set);
    }
    FcPatternDestroy(pattern);
    // An empty answer is not recorded, so a later call asks fontconfig again.
    if (fonts.empty()) {
        set_error("no font installed");
        return fonts;
    }
    known.push_back({family, korean, weight, r.italic, r.fixed_pitch, fonts});
    return fonts;
}

void close_fontconfig()
{
    font_state& s = state();
    // The flag and the cached answers are reset even when fontconfig was never started, and the
    // next match() starts it afresh.
    if (s.fontconfig_open)
        FcFini();
    s.fontconfig_open = false;
    s.matches.clear();
}

}  // namespace platform::font
