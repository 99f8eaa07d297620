// The keys pressed since the last take, kept by the pump beside the key
// table: a key pressed and released between two reads of the table shows
// here, and so does a key pressed again while the table still shows it down.
#pragma once

#include <cstdint>

namespace platform {

// The number of presses of each key since the last call (by virtual key, as
// the key table; a modifier's side brings its shared key; at most 255), the
// record cleared. A repeat is no new press.
void take_pressed_keys(std::uint8_t (&out)[256]);

}  // namespace platform
