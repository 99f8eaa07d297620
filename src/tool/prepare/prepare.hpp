// The working folder the program starts in: its first contents, written once.
#pragma once

#include <string>

namespace tool::prepare {

// Makes FOLDER (and its missing parents) with everything the program reads at
// start: "system.txt" holding an empty store, "extension.hpp", "skin/skin.jpg",
// "wallpaper" with one picture and "root" with sample folders and files. The
// contents are written into a fresh hidden folder beside FOLDER, named
// "<preparing_prefix><machine tag>-<pid>-<n>" (platform::fs::
// create_tagged_folder: short whatever FOLDER's name), which is renamed to
// FOLDER only when complete, so an interrupted run leaves no half-made folder;
// the hidden folders of runs that no longer run are removed first. An
// existing empty FOLDER is replaced by it, keeping its permission bits.
// Anything else at FOLDER is never written to: that, like any failure,
// returns false with a one-line message in *error, and the fresh folder is
// removed.
bool make_working_folder(const std::wstring& folder, std::wstring* error);

// The start of the hidden folders' names.
extern const wchar_t preparing_prefix[];

// The exact bytes of the prepared text files the program reads.
extern const char system_text[];     // "system.txt": an empty tag store
extern const char extension_text[];  // "extension.hpp", code page 932

}  // namespace tool::prepare
