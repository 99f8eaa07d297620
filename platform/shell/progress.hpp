// Copies and deletes on a worker thread while the calling thread waits in a
// modal loop that shows their progress after 500 ms and takes Cancel, or the
// run's end.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/thread/event.hpp"

namespace platform::shell {

// What the worker reports and what it is told: counts, the entry at work,
// the Cancel request. Counts are written by the worker alone.
class progress {
public:
    // Totals from the walk made before the work starts.
    void set_totals(std::uint64_t units, std::uint64_t files);
    // The entry now at work (UTF-8 path).
    void begin(const std::string& path);
    // units more are done (bytes of a copy, entries of a delete).
    void advance(std::uint64_t units);
    void finish_file();
    // Cancel was pressed, or the run's end was asked: a close signal is seen
    // here at once, on the worker, without waiting for the calling thread's
    // look; the rest of the run's end comes through that look.
    bool cancelled() const;

private:
    friend int run_with_progress(const char*, const char*, const std::function<int(progress&)>&);
    std::atomic<std::uint64_t> done_{0}, total_{0}, files_done_{0}, files_begun_{0}, files_total_{0};
    std::atomic<bool> cancel_{false};
    mutable std::mutex lock_;
    std::string name_;           // under lock_
    std::uint32_t owed_ms_ = 0;  // a slowed step's time, under lock_
    bool finished_ = false;      // under lock_
    manual_reset_event wake_;    // set by the worker: a slowed step, or the end
    manual_reset_event resume_;  // set by the calling thread after a slowed step
};

// Runs work on a worker thread and waits for it in a modal loop: after
// 500 ms on the backend's clock a progress window titled title shows the
// counts (unit names the files in its count line) and its Cancel sets the
// request work polls. A close signal, and on the thread that drives video a
// close of the window or the display's loss, set it too (the close is left
// for the pump); asked before the start, work starts with it set, so work
// that looks before it makes anything makes nothing. Returns what work
// returned, with the worker's error text set in the calling thread on
// failure.
int run_with_progress(const char* title, const char* unit, const std::function<int(progress&)>& work);

// Whether the run's end is asked: a close signal came, or (on the thread
// that drives video, the backend asked with no progress window up) the
// main window's close waits for the pump or the display is gone. A Cancel
// pressed in the progress window is not the run's end.
bool run_end_asked();

// The delay before the window appears, and the shortest time between two
// draws (at most 30 a second).
constexpr std::uint32_t progress_delay_ms = 500;
constexpr std::uint32_t progress_redraw_ms = 34;

}  // namespace platform::shell
