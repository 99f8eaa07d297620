// The file system over std::filesystem, with byte-exact UTF-8 names.
#include "platform/fs/filesystem.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/fs/file.hpp"
#include "platform/system/tagged_name.hpp"
#include "platform/text/codepage.hpp"

namespace platform::fs {
namespace {

namespace sfs = std::filesystem;

// The path's bytes at the OS. A name that no byte string spells (a zero
// character, which the OS would cut there, or a code point with no byte
// form) is refused, so it never reaches the OS as some other name.
sfs::path native(const std::wstring& path) {
  std::string bytes;
  if (!text::os_name(path, bytes))
    throw sfs::filesystem_error("platform::fs: a path name no byte string spells",
                                std::make_error_code(std::errc::invalid_argument));
  return sfs::path(std::move(bytes));
}

// For the calls that never throw: whether native(path) succeeds.
bool spelled(const std::wstring& path) {
  std::string bytes;
  return text::os_name(path, bytes);
}

}  // namespace

entry_kind status(const std::wstring& path) {
  sfs::file_status s = sfs::status(native(path));
  if (!sfs::exists(s)) return entry_kind::missing;
  return sfs::is_directory(s) ? entry_kind::folder : entry_kind::other;
}

namespace {

// The status of `path` through `request(bytes, st)` (a status call on the
// path's OS name): a name that cannot be converted is an invalid argument;
// "no such entry" (also a file on the way) is an answer, not an error.
template <typename Request>
entry_kind answer_status(const std::wstring& path, std::error_code& ec, Request request) noexcept {
  ec.clear();
  std::string bytes;
  try {
    if (!text::os_name(path, bytes)) {
      ec = std::make_error_code(std::errc::invalid_argument);
      return entry_kind::missing;
    }
    struct stat st;
    if (request(bytes, st) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) ec.assign(errno, std::generic_category());
      return entry_kind::missing;
    }
    return S_ISDIR(st.st_mode) ? entry_kind::folder : entry_kind::other;
  } catch (const std::bad_alloc&) {
    ec = std::make_error_code(std::errc::not_enough_memory);
    return entry_kind::missing;
  }
}

}  // namespace

entry_kind status(const std::wstring& path, std::error_code& ec) noexcept {
  return answer_status(path, ec, [](const std::string& bytes, struct stat& st) { return ::stat(bytes.c_str(), &st); });
}

status_prober::~status_prober() {
  for (const open_folder& f : folders_) ::close(f.fd);
}

int status_prober::folder_of(const std::string& bytes, const char*& name) noexcept {
  // The folder part and the last name. A path without a folder part, with
  // an empty, "." or ".." last name, or too long for one status request
  // (which then fails as status(path, ec) fails) goes whole.
  const char* const begin = bytes.c_str();
  const auto* last = static_cast<const char*>(::memrchr(begin, '/', bytes.size()));
  name = last ? last + 1 : nullptr;
  if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || bytes.size() >= PATH_MAX)
    return -1;
  const std::size_t folder_size = last == begin ? 1 : static_cast<std::size_t>(last - begin);  // "/" kept
  for (std::size_t i = folders_.size(); i-- > 0;) {
    const std::string& f = folders_[i].bytes;
    if (f.size() == folder_size && std::memcmp(f.data(), begin, folder_size) == 0) {
      const int at = folders_[i].fd;
      if (i + 1 != folders_.size()) std::swap(folders_[i], folders_.back());
      return at;
    }
  }
  // a folder that cannot be opened (missing, not a folder, not searchable)
  // leaves the whole path to the plain request, whose answer is then the
  // same by construction
  std::string folder(begin, folder_size);
  const int at = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return -1;
  constexpr std::size_t kept = 8;
  if (folders_.size() == kept) {
    ::close(folders_.front().fd);
    folders_.erase(folders_.begin());
  }
  folders_.push_back({std::move(folder), at});
  return at;
}

entry_kind status_prober::status(const std::wstring& path, std::error_code& ec) noexcept {
  return answer_status(path, ec, [this](const std::string& bytes, struct stat& st) {
    const char* name = nullptr;
    const int at = folder_of(bytes, name);
    return at >= 0 ? ::fstatat(at, name, &st, 0) : ::stat(bytes.c_str(), &st);
  });
}

entry_kind status_prober::presence(const std::wstring& path, std::error_code& ec) noexcept {
  return answer_status(path, ec, [this](const std::string& bytes, struct stat& st) {
    const char* name = nullptr;
    const int at = folder_of(bytes, name);
    // F_OK with the process's own (effective) ids: the path is looked up as
    // a status request looks it up, links followed, and the entry itself is
    // not read
    st.st_mode = S_IFREG;
    return ::faccessat(at >= 0 ? at : AT_FDCWD, at >= 0 ? name : bytes.c_str(), F_OK, AT_EACCESS);
  });
}

bool stamp_folder(const std::wstring& path, folder_stamp& stamp) noexcept {
  std::string bytes;
  struct stat st;
  struct timespec now;
  try {
    if (!text::os_name(path, bytes)) return false;
  } catch (...) {
    return false;
  }
  if (::stat(bytes.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::clock_gettime(CLOCK_REALTIME, &now) != 0)
    return false;
  constexpr std::int64_t billion = 1000000000;
  const std::int64_t changed = std::int64_t{st.st_mtim.tv_sec} * billion + st.st_mtim.tv_nsec;
  const std::int64_t taken = std::int64_t{now.tv_sec} * billion + now.tv_nsec;
  // a time with no fraction of a second may come from a file system that
  // keeps whole (or two) seconds; otherwise the kernel's tick is at most 10 ms
  const std::int64_t margin = st.st_mtim.tv_nsec == 0 ? 3 * billion : 50000000;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.changed_ns = changed;
  stamp.settled = taken - changed > margin;
  return true;
}

std::wstring current_folder() { return text::from_utf8(sfs::current_path().string()); }

#if ZENTIL_TEST_HOOKS
namespace {
bool& listing_fault() {
  static bool armed = false;
  return armed;
}
}  // namespace

void fail_next_listing() { listing_fault() = true; }
#endif

std::vector<std::wstring> entry_names(const std::wstring& folder) {
#if ZENTIL_TEST_HOOKS
  if (std::exchange(listing_fault(), false))
    throw sfs::filesystem_error("directory iterator cannot open directory", native(folder),
                                std::make_error_code(std::errc::permission_denied));
#endif
  std::vector<std::wstring> names;
  for (const sfs::directory_entry& e : sfs::directory_iterator(native(folder)))
    names.push_back(text::from_utf8(e.path().filename().string()));
  return names;
}

namespace {

// The ASCII letter c in upper case; any other byte as it is.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

// True when name (length bytes) is longer than suffix and ends with it,
// ASCII letters in any case.
bool ends_with_any_case(const char* name, std::size_t length, const char* suffix, std::size_t suffix_length) {
  if (length <= suffix_length) return false;
  const char* tail = name + (length - suffix_length);
  for (std::size_t i = 0; i < suffix_length; ++i)
    if (ascii_upper(tail[i]) != ascii_upper(suffix[i])) return false;
  return true;
}

// The folder's entries as list_entries gives them, only those whose names
// end with suffix (any ASCII case, after one byte at least) when it is not
// null: the test runs on the bytes of the folder read, so an entry left out
// costs no conversion and no status request.
std::vector<listed_entry> read_entries(const std::wstring& folder, const std::wstring& prefix, const char* suffix) {
#if ZENTIL_TEST_HOOKS
  if (std::exchange(listing_fault(), false))
    throw sfs::filesystem_error("directory iterator cannot open directory", native(folder),
                                std::make_error_code(std::errc::permission_denied));
#endif
  const sfs::path where = native(folder);
  DIR* dir = ::opendir(where.c_str());
  if (!dir)
    throw sfs::filesystem_error("directory iterator cannot open directory", where,
                                std::error_code(errno, std::generic_category()));
  std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
  const std::size_t suffix_length = suffix != nullptr ? std::strlen(suffix) : 0;
  std::vector<listed_entry> entries;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) {
      if (errno != 0)
        throw sfs::filesystem_error("directory iterator cannot advance", where,
                                    std::error_code(errno, std::generic_category()));
      break;
    }
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
    const std::size_t length = std::strlen(e->d_name);
    if (suffix != nullptr && !ends_with_any_case(e->d_name, length, suffix, suffix_length)) continue;
    entry_kind kind = entry_kind::other;
    switch (e->d_type) {
      case DT_DIR:
        kind = entry_kind::folder;
        break;
      case DT_LNK:
      case DT_UNKNOWN: {
        // what the entry names, following links; one that cannot be asked
        // about counts as missing, as status(path, ec) answers
        struct stat st;
        if (::fstatat(::dirfd(dir), e->d_name, &st, 0) != 0)
          kind = entry_kind::missing;
        else
          kind = S_ISDIR(st.st_mode) ? entry_kind::folder : entry_kind::other;
        break;
      }
      default:
        break;
    }
    std::wstring name;
    name.reserve(prefix.size() + length);
    name += prefix;
    text::append_from_utf8(e->d_name, length, name);
    entries.push_back({std::move(name), kind});
  }
  return entries;
}

}  // namespace

std::vector<listed_entry> list_entries(const std::wstring& folder, const std::wstring& prefix) {
  return read_entries(folder, prefix, nullptr);
}

std::vector<listed_entry> list_entries_ending(const std::wstring& folder, const char* suffix) {
  return read_entries(folder, std::wstring(), suffix);
}

bool create_folder(const std::wstring& path) { return sfs::create_directory(native(path)); }

bool create_unique_folder(const std::wstring& prefix, std::wstring& path) {
  std::string base;
  if (!text::os_name(prefix, base)) {
    errno = EINVAL;
    return false;
  }
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t seed = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                       (static_cast<std::uint64_t>(::getpid()) << 20);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // splitmix64: names that differ from one attempt, and one process, to the next
    seed += 0x9E3779B97F4A7C15ull;
    std::uint64_t bits = seed;
    bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9ull;
    bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBull;
    bits ^= bits >> 31;
    std::string name = base;
    for (int i = 0; i < 6; ++i, bits /= sizeof letters - 1) name += letters[bits % (sizeof letters - 1)];
    if (::mkdir(name.c_str(), 0777) == 0) {
      path = text::from_utf8(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool create_tagged_folder(const std::wstring& folder, const std::wstring& prefix, std::wstring& path) {
  std::string at, base;
  if (!text::os_name(folder, at) || !text::os_name(prefix, base)) {
    errno = EINVAL;
    return false;
  }
  // numbers this process has not used yet, so that a name left by an earlier
  // folder of this process is passed over at once
  static std::atomic<long> next{0};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string name = at + "/" + tagged_name(base, static_cast<long>(::getpid()), next++);
    if (::mkdir(name.c_str(), 0777) == 0) {
      path = text::from_utf8(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool remove_stale_tagged_folders(const std::wstring& folder, const std::wstring& prefix) {
  std::string at, base;
  if (!text::os_name(folder, at) || !text::os_name(prefix, base)) return false;
  std::error_code ec;
  sfs::directory_iterator it(at, ec);
  if (ec) return false;
  for (const sfs::directory_iterator end; it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    long pid = 0, n = 0;
    if (name.compare(0, base.size(), base) != 0 || !tagged_name_tail(name.substr(base.size()), pid, n)) continue;
    // a folder itself (a link is never followed) of this user whose maker is gone
    struct stat entry {};
    if (::lstat(it->path().c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode) ||
        !tagged_leftover(entry, pid, own_names::in_use))
      continue;
    sfs::remove_all(it->path(), ec);
    ec.clear();
  }
  return !ec;
}

bool rename_folder(const std::wstring& from, const std::wstring& to) {
  std::string source, target;
  if (!text::os_name(from, source) || !text::os_name(to, target)) {
    errno = EINVAL;
    return false;
  }
  // the empty folder's permission bits stay with the name, as if it had been
  // filled in place; a folder that changes meanwhile is refused by the rename
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::chmod(source.c_str(), st.st_mode & 07777) != 0)
    return false;
  // a folder renamed over an entry replaces only an empty folder
  return ::rename(source.c_str(), target.c_str()) == 0;
}

bool remove_tree(const std::wstring& path) {
  std::string name;
  if (!text::os_name(path, name)) {
    errno = EINVAL;
    return false;
  }
  std::error_code ec;
  sfs::remove_all(name, ec);
  if (ec) errno = ec.value();
  return !ec;
}

bool read_file(const std::wstring& path, std::string& bytes) {
  std::string name;
  if (!text::os_name(path, name)) return false;
  // not blocking: a pipe of that name must not hang the open
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } close_at_end{fd};
  // Only regular files count (a folder opens too). The size the file has
  // now is read at once into room made for it; a file that grows meanwhile
  // is read on to its end.
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string data(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == data.size()) data.resize(data.size() * 2);
    const ssize_t n = ::read(fd, data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  data.resize(used);
  bytes.swap(data);
  return true;
}

bool remove_file(const std::wstring& path) {
  if (!spelled(path)) return false;
  const sfs::path p = native(path);
  std::error_code ec;
  if (sfs::is_directory(sfs::symlink_status(p, ec))) return false;
  sfs::remove(p, ec);
  return !ec;
}

bool create_file(const std::wstring& path) {
  if (!spelled(path)) return false;
  const int fd = ::open(native(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool append_file(const std::wstring& path, const char* bytes, std::size_t size) {
  if (!spelled(path)) return false;
  const int fd = ::open(native(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool ok = write_all(fd, bytes, size);
  return ::close(fd) == 0 && ok;
}

}  // namespace platform::fs
