// The folders of a database load by their text as written, in one open-addressed table.
#include "tool/zentil/folder_table.hpp"

namespace tool::zentil {

folder_table::folder_table(std::size_t expected) {
  std::size_t size = 64;
  while (size < 2 * expected) size *= 2;
  slots_.resize(size);
  mask_ = size - 1;
  while (std::size_t(1) << (64 - shift_) < size) --shift_;
}

void folder_table::grow() {
  std::vector<slot> old(slots_.size() * 2);
  old.swap(slots_);
  mask_ = slots_.size() - 1;
  --shift_;
  for (const slot& s : old) {
    if (s.hash == 0) continue;
    std::size_t i = index(s.hash);
    while (slots_[i].hash != 0) i = (i + 1) & mask_;
    slots_[i] = s;
  }
}

}  // namespace tool::zentil
