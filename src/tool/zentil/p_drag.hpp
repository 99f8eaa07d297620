// The copy screen: copies the entries dropped on a directory screen into the
// folder it shows, then shows what happened in a scrolling log with an "OK"
// button that ends it.
#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "tool/zentil/gprocess.hpp"
#include "ui/button.hpp"
#include "ui/embed.hpp"
#include "ui/frame.hpp"
#include "ui/input.hpp"

namespace tool::zentil {

class shared;

class p_drag : public gprocess {
 public:
  // Copies every entry, in the order given (the last dropped first), into
  // target through the shell's copy (a new name on collision) before it
  // returns; copied folders inherit the tags of their new ancestors. Each
  // entry is copied from its exact name; a copied folder's log line is
  // followed by one line for each entry inside it that the copy left out.
  // A copy failed or cancelled by its Cancel is logged as a failure and the
  // next entries are copied. The run's end (a close signal, the window's
  // close, the display's loss) stops the drop: no later entry is copied,
  // and each is named in the log as not copied; as nobody sees the log
  // then, its lines other than "copy to " go to standard error too.
  // left_out: names of the drop that never reached the screen (more than
  // the media layer holds); the log ends with a line that counts them.
  p_drag(shared& owner, const std::vector<ui::input::dropped_name>& entries, const std::wstring& target,
         std::size_t left_out = 0);
  // Entries known only in CP932: each is copied from the name it converts to.
  p_drag(shared& owner, const std::vector<std::string>& entries, const std::wstring& target);
  ~p_drag() override;
  p_drag(const p_drag&) = delete;
  p_drag& operator=(const p_drag&) = delete;

  void draw() override;
  // "OK" ends the screen.
  void update() override;

  // target + "/" + the last component of source; empty when source has no
  // last component that names an entry of its own ("", "/", ".", "..").
  std::wstring destination_of(const std::wstring& source) const;

  // The log lines in order, each without its line break.
  const std::vector<std::wstring>& log_lines() const { return lines_; }

  static constexpr const wchar_t* copied_prefix = L"copy to ";
  static constexpr const wchar_t* failure_prefix = L"*** copy failure ***";
  // the entry whose copy the run's end cancelled (what of a folder was
  // finished stays)
  static constexpr const wchar_t* cancelled_prefix = L"*** copy cancelled ***";
  // each entry after it
  static constexpr const wchar_t* not_copied_prefix = L"*** not copied: the drop was cancelled ***";
  // "*** N entries of the drop not copied: one drop takes at most 1000 ***"
  // ("1 entry" for one)
  static std::wstring left_out_line(std::size_t left_out);
  // "*** skipped: <reason> ***<path>", after the "copy to " line of the
  // folder that holds path: an entry the copy left out (a pipe, a socket, a
  // device)
  static std::wstring skipped_line(const std::wstring& path, const std::wstring& reason);

  // The screen rectangle, all 0 until the copying is done.
  int left = 0, top = 0, right = 0, bottom = 0;
  std::wstring target;
  boost::shared_ptr<ui::frame<ui::embed>> content;
  ui::button<>* ok_button = nullptr;

 private:
  // One entry: copied and logged; false when the run's end cancelled it.
  bool copy_entry(const std::wstring& source);
  // The log's lines of what was not copied, or not whole, after a line
  // naming the drop, for a terminal user.
  void tell_the_terminal() const;
  void build_content();

  shared* owner_;
  std::vector<std::wstring> lines_;
};

}  // namespace tool::zentil
