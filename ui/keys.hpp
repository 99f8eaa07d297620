// Device key codes by name, as ui::input::key_pressed and key_down take them:
// the media layer's key table (GetKeyStateTable) is indexed by these codes,
// the keyboard's scan codes with the extended keys from 128.
#pragma once

namespace ui::key {

constexpr unsigned escape = 1, backspace = 14, tab = 15, enter = 28, space = 57;

constexpr unsigned left_control = 29, left_shift = 42, right_shift = 54, left_alt = 56, right_control = 157,
                   right_alt = 184;

constexpr unsigned home = 199, up = 200, page_up = 201, left = 203, right = 205, end = 207, down = 208, page_down = 209,
                   insert = 210, del = 211;

// The letters row by row: the codes follow the keyboard's rows, not the
// alphabet.
constexpr unsigned q = 16, w = 17, e = 18, r = 19, t = 20, y = 21, u = 22, i = 23, o = 24, p = 25;
constexpr unsigned a = 30, s = 31, d = 32, f = 33, g = 34, h = 35, j = 36, k = 37, l = 38;
constexpr unsigned z = 44, x = 45, c = 46, v = 47, b = 48, n = 49, m = 50;

}  // namespace ui::key
