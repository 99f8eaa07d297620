// Wide text in code page 932 through the platform's table.
#include "media/core/code_page.hpp"

#include "platform/text/codepage.hpp"

namespace media::core {

// The whole text is converted first and only then trimmed, so with the default npos limit the
// early return is always taken.
std::string to_code_page(const std::wstring& text, std::size_t limit)
{
    std::string out;
    platform::text::append_narrow(text.data(), text.size(), out);
    if (out.size() <= limit)
        return out;
    // Walks from the start one character at a time, counting a byte the platform's table marks as
    // a lead byte as two. For example, with limit 3 and bytes "a", a two-byte character, then "b",
    // kept goes 1, then 3, and "b" would reach 4, so the cut is at 3 and never splits a pair.
    std::size_t kept = 0;
    while (kept < out.size()) {
        const std::size_t bytes = platform::text::is_lead_byte(static_cast<unsigned char>(out[kept])) ? 2 : 1;
        if (kept + bytes > limit)
            break;
        kept += bytes;
    }
    out.resize(kept);
    return out;
}

}  // namespace media::core
