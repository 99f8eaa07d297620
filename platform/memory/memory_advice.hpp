// Advice to the kernel about ranges of memory: hints only, a range works the
// same whether the kernel follows them or not.
#pragma once

#include <cstddef>

namespace platform {

// Asks for [start, start + size) to be backed by large pages (2 MB) where the
// kernel has them. A kernel without them, or one that refuses the range,
// leaves it as it was.
void advise_large_pages(void* start, std::size_t size) noexcept;

}  // namespace platform
