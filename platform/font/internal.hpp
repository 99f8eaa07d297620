// What the files of platform/font share: the layer's one state record and
// the two kinds of face behind create().
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>
#include <vector>

#include "platform/font/font.hpp"

namespace platform::font {

// One font file fontconfig offered: the path and the face index inside it,
// and whether it is a bold or a slanted member of its family.
struct candidate {
    std::string file;
    int index = 0;
    bool bold = false;
    bool slanted = false;
};

// A font file FreeType opened, shared by the faces made over it: each face
// sizes it through a size object of its own. A few files no face uses stay
// open, since a font is mostly made again at once over the same file (the
// default font at each of its settings).
struct open_file {
    std::string file;
    int index = 0;
    FT_Face face = nullptr;
    ~open_file() { FT_Done_Face(face); }
};

// One font that match() found: the pattern asked for and the fonts given.
struct match_record {
    std::string family;
    bool korean = false;
    int weight = 0;
    bool italic = false;
    bool fixed_pitch = false;
    std::vector<candidate> fonts;
};

struct font_state {
    FT_Library library = nullptr;  // opened by the first outline face
    bool fontconfig_open = false;
    // fontconfig's answers while it stays open: the same pattern always
    // sorts the same fonts, and the default font is made again for each of
    // its settings
    std::vector<match_record> matches;
    std::vector<std::shared_ptr<open_file>> files;  // oldest first
    std::vector<std::unique_ptr<face>> faces;
#if ZENTIL_TEST_HOOKS
    bool fake = false;
    fake_settings fake_setup;
    std::vector<request> fake_requests;
    std::vector<wchar_t> fake_code_points;
    bool fail_fake_glyphs = false;
    int fail_fake_faces = 0;
#endif
};

font_state& state();

// Fontconfig's fonts for a request, best first, trimmed to those that add
// characters; empty (error set) when fontconfig cannot start.
std::vector<candidate> match(const request& r);

// A face over the first candidate FreeType can open as outlines, the rest
// serving characters it lacks; null (error set) when none opens.
std::unique_ptr<face> open_outline_face(const request& r, const std::vector<candidate>& fonts);

// Ends fontconfig (FcFini) when it was started.
void close_fontconfig();

#if ZENTIL_TEST_HOOKS
std::unique_ptr<face> make_fake_face();
#endif

}  // namespace platform::font
