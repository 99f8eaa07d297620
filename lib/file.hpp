// Whole-file reading of code-page text.
#pragma once

#include <string>

namespace lib::file {

// The text of a file in the system code page, CR LF read as LF. Throws
// std::invalid_argument "lib/file/open" when the name is no readable regular
// file or its bytes are not code-page text.
std::wstring open(const std::wstring& name);
// The same file's bytes as they are (CR LF kept), once they are known to be
// code-page text: open succeeds exactly when this does, with the same error.
std::string open_bytes(const std::wstring& name);

}  // namespace lib::file
