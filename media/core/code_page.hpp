// The platform's wide text (names of devices and joysticks) in the media
// layer's code page, 932.
#pragma once

#include <cstddef>
#include <string>

namespace media::core {

// text in code page 932, '?' for each character it lacks (a byte the OS gave
// that was not UTF-8 among them), cut at a whole character to at most limit
// bytes.
std::string to_code_page(const std::wstring& text, std::size_t limit = std::string::npos);

}  // namespace media::core
