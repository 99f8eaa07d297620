// The tag store's records: tags and tagged folders linked both ways, the
// operations on their link lists, and the tests on tag words and search words.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include <boost/regex_fwd.hpp>

namespace platform::fs {
class status_prober;
}

namespace tool::zentil {

// A record's address as a hash: records lie some tens of bytes apart, so the
// low bits go and a multiplication spreads the rest into the high half.
inline std::uint32_t address_hash(const void* record) {
  return static_cast<std::uint32_t>((reinterpret_cast<std::uintptr_t>(record) >> 4) * 0x9E3779B97F4A7C15u >> 32);
}

// A link list: records in the order they were linked, each at most once, in
// one array. The duplicate test on linking walks a short list; a list that
// grows past linear_limit gets an index of its records beside it (an open
// addressed table in one array, at most half full), so the test costs no
// walk of a long list. It reads as the list (const) and changes only through
// add and remove_if, which keep the index.
template <class Record>
class link_list {
 public:
  using list_type = std::vector<Record*>;
  using const_iterator = typename list_type::const_iterator;
  using iterator = const_iterator;
  using value_type = Record*;
  static constexpr std::size_t linear_limit = 32;

  const list_type& list() const { return list_; }
  const_iterator begin() const { return list_.begin(); }
  const_iterator end() const { return list_.end(); }
  std::size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  Record* front() const { return list_.front(); }
  Record* back() const { return list_.back(); }

  // Appends record unless that very record is already listed.
  bool add(Record* record) {
    if (list_.size() < linear_limit) {
      if (std::find(list_.begin(), list_.end(), record) != list_.end()) return false;
      list_.push_back(record);
      return true;
    }
    if (2 * (list_.size() + 1) > index_.size()) reindex(list_.size() + 1);
    const Record** slot = find_slot(record);
    if (*slot) return false;
    *slot = record;
    list_.push_back(record);
    return true;
  }
  void reserve(std::size_t count) { list_.reserve(count); }
  template <class Predicate>
  void remove_if(Predicate test) {
    const auto kept = std::remove_if(list_.begin(), list_.end(), test);
    if (kept == list_.end()) return;
    list_.erase(kept, list_.end());
    if (list_.size() < linear_limit)
      index_ = std::vector<const Record*>();
    else
      reindex(list_.size());
  }
  bool contains(const Record* record) const {
    if (index_.empty()) return std::find(list_.begin(), list_.end(), record) != list_.end();
    return *const_cast<link_list*>(this)->find_slot(record) != nullptr;
  }

 private:
  // The slot of record in the index, or the empty slot where it would go.
  const Record** find_slot(const Record* record) {
    const std::size_t mask = index_.size() - 1;
    std::size_t i = address_hash(record) & mask;
    while (index_[i] && index_[i] != record) i = (i + 1) & mask;
    return &index_[i];
  }
  // A table of a power of two slots, at least twice count, of the listed
  // records.
  void reindex(std::size_t count) {
    std::size_t size = 64;
    while (size < 2 * count) size *= 2;
    index_.assign(size, nullptr);
    for (Record* r : list_) *find_slot(r) = r;
  }

  list_type list_;
  std::vector<const Record*> index_;  // empty below linear_limit records
};

// One tag and the folders it is linked to, in the order the links were made.
// Links are raw pointers: the records are owned by the store's record
// blocks, which never move or drop one while the store lives.
struct tag {
  // One folder that carries tags; name is the path exactly as it was linked.
  struct directory {
    explicit directory(std::wstring name);

    std::wstring name;
    link_list<tag> links;
  };

  explicit tag(std::wstring name);

  std::wstring name;
  link_list<directory> links;

  // Appends record unless that very record is already listed.
  static bool add_link(link_list<directory>& links, directory* record);
  static bool add_link(link_list<tag>& links, tag* record);
  static bool has_link(const link_list<tag>& links, const std::wstring& name);
  static void link_names(const link_list<tag>& links, std::list<std::wstring>& out);
  static void link_names_into(const link_list<directory>& links, std::vector<std::wstring>& out);
  static void remove_named(link_list<directory>& links, const std::wstring& name);
  static void remove_named(link_list<tag>& links, const std::wstring& name);
  // Unlinks folder and every tag of that name, on both sides.
  static void unlink_named(directory& folder, const std::wstring& tag_name);
};

// Whether the path may name something on disk (a file or a folder): false
// only when the answer is that nothing is there ("no such file", "not a
// folder" on the way), that nothing can be (a name too long, or one no byte
// string spells), or that memory ran out for the check (not_enough_memory).
// A path whose existence cannot be checked otherwise (permission denied, an
// I/O error, a loop of links) counts as there, so a link to it is kept,
// unchecked, rather than lost for good at the next save.
bool path_exists(const std::wstring& path);
// The same, asked through a prober that keeps the folders of earlier paths
// open (for many paths in few folders).
bool path_exists(const std::wstring& path, platform::fs::status_prober& prober);

// A tag word: one or more characters, none of them a space of either width,
// a slash or a backslash.
const boost::wregex& tag_word_pattern();
bool is_tag_word(const std::wstring& text);

// A search query's words are split at each of these, one by one.
constexpr const wchar_t* search_words = L"\u3000 ";
// A search word that whole-matches this excludes the tag named by the rest.
const boost::wregex& exclusion_pattern();

}  // namespace tool::zentil
