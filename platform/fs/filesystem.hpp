// The file system under wide path names: status, current folder, folder
// listing, folder creation, folders put in place whole, whole-file bytes and
// replacement, and small writes. Names reach the OS as UTF-8, byte-exact both ways
// (platform::text::to_utf8 and from_utf8): a listed name that is not valid
// UTF-8 comes back as the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace platform::fs {

enum class entry_kind { missing, folder, other };

// Failures other than "no such entry" throw std::filesystem::filesystem_error,
// as does a name no byte string spells (a zero character, which the OS would
// cut there, or a code point with no byte form; platform::text::os_name).

// What the path names, following symbolic links.
entry_kind status(const std::wstring& path);
// The same without throwing: a path that cannot be asked about (a loop of
// links, a name too long, an I/O error, a name no byte string spells) is
// missing, with the reason in ec; ec is cleared otherwise.
entry_kind status(const std::wstring& path, std::error_code& ec) noexcept;
// Status requests for many paths, each answered as status(path, ec) would
// answer it, with the folders they lie in kept open: an entry of a folder
// already asked about is looked up from that folder (fstatat) rather than
// through its whole path. Holds a few folders open while it lives.
class status_prober {
 public:
  status_prober() = default;
  status_prober(const status_prober&) = delete;
  status_prober& operator=(const status_prober&) = delete;
  ~status_prober();
  entry_kind status(const std::wstring& path, std::error_code& ec) noexcept;
  // Whether anything is there, answered as status would but without asking
  // what it is (a lighter request): other when something is, otherwise
  // missing, with ec as status sets it.
  entry_kind presence(const std::wstring& path, std::error_code& ec) noexcept;

 private:
  struct open_folder {
    std::string bytes;
    int fd;
  };
  // The open folder holding the entry a path's OS name names, with name at
  // its last name; -1 when the path goes whole.
  int folder_of(const std::string& bytes, const char*& name) noexcept;
  std::vector<open_folder> folders_;  // the most recently used last
};
std::wstring current_folder();
// The names of a folder's entries in the file system's order, without '.'
// and '..'.
std::vector<std::wstring> entry_names(const std::wstring& folder);
// An entry of a folder and what it names, as status(path, ec) would answer
// for it: taken from the folder read itself, with a status request only for
// a symbolic link or an entry whose kind the read does not give.
struct listed_entry {
  std::wstring name;
  entry_kind kind;
};
// The entries of a folder in the file system's order, without '.' and '..',
// each name with prefix before it; fails as entry_names does.
std::vector<listed_entry> list_entries(const std::wstring& folder, const std::wstring& prefix = std::wstring());
// The entries list_entries gives whose names end with suffix, its ASCII
// letters in any case, after at least one more byte. The names are tested as
// the folder read gives them, before any conversion or status request, so a
// folder of many other entries costs little more than its read.
std::vector<listed_entry> list_entries_ending(const std::wstring& folder, const char* suffix);
// A folder's identity and its last change, for caches of what it holds.
// A folder's change time moves when an entry is added, removed or renamed
// in it, but only by the clock's tick: a stamp is settled, and can stand for
// the listing taken with it, when the change lies far enough before the
// moment the stamp was taken that a later change must show a later time.
struct folder_stamp {
  std::uint64_t device = 0, inode = 0;
  std::int64_t changed_ns = 0;  // last change, nanoseconds since 1970 UTC
  bool settled = false;
  bool operator==(const folder_stamp& o) const {
    return device == o.device && inode == o.inode && changed_ns == o.changed_ns;
  }
};
// False (stamp untouched) when path names no folder or cannot be asked about.
bool stamp_folder(const std::wstring& path, folder_stamp& stamp) noexcept;

// Makes one folder: true when it was made, false when a folder of that name
// already exists.
bool create_folder(const std::wstring& path);

// A folder filled out of sight and then put in place whole: the new folder,
// the rename and the clean-up. None throws; a failure is false with errno
// set.
// Makes a new folder named prefix followed by six letters or digits, with
// the usual permission bits (0777 less the umask); its name in path.
bool create_unique_folder(const std::wstring& prefix, std::wstring& path);
// Makes a new folder in folder named "<prefix><machine tag>-<pid>-<n>"
// (platform::tagged_name: this process's id, n the first number free), with
// the usual permission bits; its path in path. The name is short whatever the
// folder's names, and remove_stale_tagged_folders knows it again.
bool create_tagged_folder(const std::wstring& folder, const std::wstring& prefix, std::wstring& path);
// Removes from folder, with everything in them, the folders named as
// create_tagged_folder names them under prefix that are leftovers
// (platform::tagged_leftover): this user's, with this machine's tag, made by
// a process that no longer runs (this process's own stay). Anything else
// stays: another name, a file or a link under such a name, another user's,
// another machine's, a running process's. True when folder could be read.
bool remove_stale_tagged_folders(const std::wstring& folder, const std::wstring& prefix);
// Renames the folder from to to when nothing is at to or an empty folder is,
// which it then replaces in one step, its permission bits taken over by the
// folder moved in. Anything else at to stays as it is and the rename fails: a
// folder with entries (ENOTEMPTY or EEXIST, also one filled meanwhile), a
// file or a symbolic link, never followed (ENOTDIR).
bool rename_folder(const std::wstring& from, const std::wstring& to);
// Removes path and, when it is a folder, everything in it; symbolic links
// are removed, never followed. True when nothing is left at path.
bool remove_tree(const std::wstring& path);

// The bytes of a regular file; false (bytes untouched) when the path names no
// regular file or it cannot be read. Never throws a file system error.
bool read_file(const std::wstring& path, std::string& bytes);

// Replaces the file at path (or, through a symbolic link, the file it names)
// with bytes: they go to a new temporary file in the same folder, every write
// checked and the data flushed to disk, and only then is it renamed over
// path, so the file is either the old one or the complete new one. The
// temporary has no name until it is complete (O_TMPFILE, where the file
// system has it), so an interrupted write leaves nothing in the folder. A
// replaced file keeps its permission bits. An existing file the caller may
// not write is refused (the rename alone would need only the folder's
// permission), and so is one that is not a regular file (a device, a pipe). False on any failure, with the old file untouched, the
// temporary file removed and the system's reason ("Permission denied", "No
// space left on device") as platform::error(). Never throws a file system
// error.
bool replace_file(const std::wstring& path, const std::string& bytes);
// Whether replace_file may write path as far as rights go: the file, when it
// exists, may be written and its folder takes a new file (a read-only file
// system takes none). False with the system's reason as platform::error();
// creates nothing that stays. A full disk shows only when the file is
// written.
bool replaceable(const std::wstring& path);
// Removes, beside path, the named temporaries of replace_file calls whose
// process no longer runs (left by an interruption between naming a complete
// temporary and the rename, or on a file system without O_TMPFILE). Only
// regular files of this user named as replace_file names its temporaries for
// this path, with this machine's tag (platform::tagged_name), are touched:
// another user's stay for that user's own clean-up. Never throws.
void remove_stale_temporaries(const std::wstring& path);

#if ZENTIL_TEST_HOOKS
// Fault switches for the next replace_file: it writes at most this many bytes
// of its data, then its write fails as a full disk would (fail_) or the
// process is killed there (kill_).
void fail_next_replace_after(std::size_t bytes);
void kill_next_replace_after(std::size_t bytes);
// Fault switch for the next entry_names: it throws as a folder the process
// may not read does (EACCES), also for root, which reads every folder.
void fail_next_listing();
#endif

// Small writes; none throws a file system error, a name holding a zero
// character fails.
// Removes a file: true when it is gone (or was not there).
bool remove_file(const std::wstring& path);
// Makes a new empty file: false when the name exists or it cannot be made.
bool create_file(const std::wstring& path);
// Appends bytes at the end of a file, making it when missing: false when it
// cannot be opened or written.
bool append_file(const std::wstring& path, const char* bytes, std::size_t size);

}  // namespace platform::fs
