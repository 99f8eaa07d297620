// ID3v2 tags built from their text frames, as taggers put them before an
// MP3's frames: version 2.3 or 2.4, each text in ISO-8859-1 or in UTF-16
// with its byte-order mark (FF FE, then the text little-endian).
#pragma once

#include <string>
#include <vector>

namespace support {

struct id3_text {
    std::string id;    // the frame's four characters: "TIT2", "TPE1", "TALB"...
    std::string text;  // ASCII
    bool utf16 = false;
};

// A tag of major version 2.3 or 2.4 holding the text frames, no padding.
inline std::string id3v2_tag(int major, const std::vector<id3_text>& frames)
{
    // 2.4 writes every size in 7-bit bytes; 2.3 only the tag's
    const auto size_field = [](std::size_t n, bool seven_bit) {
        const int shift = seven_bit ? 7 : 8;
        const unsigned mask = seven_bit ? 0x7F : 0xFF;
        std::string s(4, '\0');
        for (int i = 3; i >= 0; --i, n >>= shift)
            s[static_cast<std::size_t>(i)] = static_cast<char>(n & mask);
        return s;
    };
    std::string body;
    for (const id3_text& f : frames) {
        std::string data(1, f.utf16 ? '\x01' : '\0');
        if (f.utf16) {
            data += "\xFF\xFE";
            for (const char c : f.text)
                data += std::string{c, '\0'};
        } else {
            data += f.text;
        }
        body += f.id + size_field(data.size(), major == 4) + std::string(2, '\0') + data;
    }
    return "ID3" + std::string{static_cast<char>(major), '\0', '\0'} + size_field(body.size(), true) + body;
}

}  // namespace support
