// The discovery that runs, its watcher, and how it is ended.
#pragma once

#include <cstdint>
#include <mutex>

#include "win/com_ptr.h"
#include "win/winrt_enumeration.h"

namespace hfgate {

// The one place that holds the discovery that runs: the watcher of a running one, or the
// mark of one still being set up, which has no watcher yet. A watcher goes in only in place
// of its own discovery's mark, so no watcher is ever replaced. Its lock is held only for a
// put, a comparison or a take; starting and stopping a watcher and writing events happen
// outside it.
class ScanSlot {
  public:
    // A discovery being set up, told apart from every other one.
    using SetUp = std::uint64_t;

    // What take() found.
    struct Taken {
        bool discovery = false;  // a discovery was there, running or being set up
        winrt::ComPtr<winrt::IDeviceWatcher> watcher;  // none while it was being set up
    };

    // Marks a new discovery as being set up. The slot is empty: the caller has just ended
    // the discovery before, and nothing goes in but in place of a mark.
    SetUp begin_set_up();
    // Puts a reference of the slot's own in place of the mark of this set-up; false, and
    // nothing put, when the discovery has been ended meanwhile.
    bool put(SetUp set_up, winrt::ComPtr<winrt::IDeviceWatcher> watcher);
    // Takes the mark of this set-up out; false when it was gone, the discovery ended by a
    // command meanwhile.
    bool end_set_up(SetUp set_up);
    // True when the slot holds this very watcher (same object, by IUnknown identity).
    bool holds(winrt::IDeviceWatcher* watcher);
    // Takes whatever is held out; the slot is then empty.
    Taken take();
    // Takes the watcher out only when the slot holds this one; true when it did. The slot's
    // reference is released before the lock is.
    bool take_if_held(winrt::IDeviceWatcher* watcher);

  private:
    bool holds_locked(winrt::IDeviceWatcher* watcher);

    std::mutex mutex_;
    winrt::ComPtr<winrt::IDeviceWatcher> watcher_;
    SetUp set_up_ = 0;  // the discovery being set up; 0 for none, always 0 with a watcher
    SetUp last_set_up_ = 0;
};

ScanSlot& scan_slot();

// Stops a watcher taken out of the slot. A refusal changes nothing: nobody reaches the
// watcher any more, so it counts as stopped.
void stop_watcher(winrt::IDeviceWatcher* watcher);

// Ends the discovery that runs or is being set up, if any; with report, writes "scan_done"
// when there was one.
void stop_scan(bool report);

}  // namespace hfgate
