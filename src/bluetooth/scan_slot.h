// The running discovery's watcher and how it is ended.
#pragma once

#include <mutex>

#include "win/com_ptr.h"
#include "win/winrt_enumeration.h"

namespace hfgate {

// The one place that holds the watcher of the running discovery. Its lock is held only
// for a put, a comparison or a take; starting and stopping a watcher and writing events
// happen outside it.
class ScanSlot {
  public:
    // Puts a reference of the slot's own in; a watcher already there is released, not
    // stopped.
    void put(winrt::ComPtr<winrt::IDeviceWatcher> watcher);
    // True when the slot holds this very watcher (same object, by IUnknown identity).
    bool holds(winrt::IDeviceWatcher* watcher);
    // Takes whatever is held out; the slot is then empty.
    winrt::ComPtr<winrt::IDeviceWatcher> take();
    // Takes the watcher out only when the slot holds this one; true when it did. The slot's
    // reference is released before the lock is.
    bool take_if_held(winrt::IDeviceWatcher* watcher);

  private:
    bool holds_locked(winrt::IDeviceWatcher* watcher);

    std::mutex mutex_;
    winrt::ComPtr<winrt::IDeviceWatcher> watcher_;
};

ScanSlot& scan_slot();

// Stops a watcher taken out of the slot. A refusal changes nothing: nobody reaches the
// watcher any more, so it counts as stopped.
void stop_watcher(winrt::IDeviceWatcher* watcher);

// Ends a running discovery, if any; with report, writes "scan_done" when one was running.
void stop_scan(bool report);

}  // namespace hfgate
