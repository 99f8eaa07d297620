// Log texts made comparable: the numbers that change from run to run (stamps,
// times, sizes) masked. Plain byte loops: code page 932 trail bytes are never
// ASCII digits, so a digit is always a digit.
#pragma once

#include <string>

namespace support {

inline bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Each number (digits, with a decimal part when a '.' and a digit follow)
// replaced by "#": "at 12.5 s, 3." gives "at # s, #.".
inline std::string masked_numbers(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (!ascii_digit(text[i])) {
            out += text[i++];
            continue;
        }
        while (i < text.size() && ascii_digit(text[i]))
            ++i;
        if (i + 1 < text.size() && text[i] == '.' && ascii_digit(text[i + 1])) {
            ++i;
            while (i < text.size() && ascii_digit(text[i]))
                ++i;
        }
        out += '#';
    }
    return out;
}

// The stamp that opens each line (digits and a ':') replaced by `mark`; digits
// without the ':', or not at a line's start, stay.
inline std::string masked_stamps(const std::string& text, const std::string& mark)
{
    std::string out;
    out.reserve(text.size());
    std::size_t line = 0;
    while (line < text.size()) {
        std::size_t i = line;
        while (i < text.size() && ascii_digit(text[i]))
            ++i;
        if (i > line && i < text.size() && text[i] == ':') {
            out += mark;
            line = i + 1;
        }
        const std::size_t end = text.find('\n', line);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        out.append(text, line, next - line);
        line = next;
    }
    return out;
}

}  // namespace support
