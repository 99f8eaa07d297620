// The name order of directory listings.
#include "tool/zentil/name_order.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

namespace tool::zentil {
namespace {

// Code points compare unsigned: wchar_t is signed here.
std::uint32_t folded(wchar_t c) {
  const auto u = static_cast<std::uint32_t>(c);
  return u >= U'a' && u <= U'z' ? u - (U'a' - U'A') : u;
}

bool before(std::wstring_view a, std::wstring_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t x = folded(a[i]), y = folded(b[i]);
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<std::uint32_t>(a[i]), y = static_cast<std::uint32_t>(b[i]);
    if (x != y) return x < y;
  }
  return false;
}

}  // namespace

std::wstring_view name_of(const std::wstring& path) {
  const std::size_t sep = path.rfind(L'/');
  return sep == std::wstring::npos ? std::wstring_view(path) : std::wstring_view(path).substr(sep + 1);
}

bool name_before(const std::wstring& a, const std::wstring& b) { return before(a, b); }

namespace {

// The first four folded characters of a name, 16 bits each (plus one, so a
// name that ends sooner comes first), as one number that orders names as
// `before` does wherever two such numbers differ; equal numbers leave the
// order to the names. A character too large for its 16 bits, and every one
// after it, stands as 0xFFFF: such keys differ only where a smaller
// character stands against it.
std::uint64_t name_key(std::wstring_view name) {
  std::uint64_t key = 0;
  bool clamped = false;
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint64_t part = 0;
    if (clamped) {
      part = 0xFFFF;
    } else if (i < name.size()) {
      const std::uint32_t c = folded(name[i]);
      clamped = c >= 0xFFFE;
      part = clamped ? 0xFFFF : c + 1;
    }
    key = key << 16 | part;
  }
  return key;
}

}  // namespace

std::vector<std::size_t> name_order(const std::vector<std::wstring>& paths) {
  // Each name is found once rather than at every comparison, with the key
  // of its first characters, so most comparisons touch no name; equal names
  // keep the listing's order.
  struct sort_key {
    std::uint64_t first;
    std::wstring_view name;
    std::size_t at;
  };
  std::vector<sort_key> keys;
  keys.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::wstring_view name = name_of(paths[i]);
    keys.push_back({name_key(name), name, i});
  }
  std::sort(keys.begin(), keys.end(), [](const sort_key& a, const sort_key& b) {
    if (a.first != b.first) return a.first < b.first;
    if (before(a.name, b.name)) return true;
    return a.name == b.name && a.at < b.at;  // the order is total: only equal names tie
  });
  std::vector<std::size_t> order;
  order.reserve(keys.size());
  for (const sort_key& key : keys) order.push_back(key.at);
  return order;
}

void sort_by_name(std::vector<std::wstring>& paths) {
  // each path moved once, into its place
  std::vector<std::wstring> sorted;
  sorted.reserve(paths.size());
  for (const std::size_t i : name_order(paths)) sorted.push_back(std::move(paths[i]));
  paths = std::move(sorted);
}

}  // namespace tool::zentil
