/*
 * Holds at most one device discovery and settles under one mutex who gets to end it. A set-up gets
 * its number from begin_set_up; then put exchanges that number for the watcher, or end_set_up
 * withdraws it. A take can empty the slot at any moment in between, and the false that put or
 * end_set_up then returns tells the set-up that it has lost its place.
 */
#include "bluetooth/scan_slot.h"

#include "events/events.h"
#include "win/fatal.h"
#include "win/winrt_error.h"

namespace hfgate {

using namespace winrt;

namespace {

// Two interface pointers to one COM object may differ, but its IUnknown pointer is the same each
// time, so only that one can be compared.
IUnknown* identity_of(IDeviceWatcher* watcher) {
    ComPtr<IUnknown> identity;
    if (FAILED(ComPtr<IDeviceWatcher>::share(watcher).query(identity)))
        fatal_fault("a device watcher does not answer IUnknown");
    return identity.get();  // the object lives on through the watcher reference
}

}  // namespace

ScanSlot::SetUp ScanSlot::begin_set_up() {
    std::lock_guard<std::mutex> hold(mutex_);
    // Numbers start at 1, so 0 can mean no set-up, and they are not reused. If set-up 1 is taken
    // out and set-up 2 begins, a late put for 1 finds 2 and is refused.
    set_up_ = ++last_set_up_;
    return set_up_;
}

bool ScanSlot::put(SetUp set_up, ComPtr<IDeviceWatcher> watcher) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (set_up_ != set_up)
        return false;
    set_up_ = 0;
    watcher_ = std::move(watcher);
    return true;
}

bool ScanSlot::end_set_up(SetUp set_up) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (set_up_ != set_up)
        return false;
    set_up_ = 0;
    return true;
}

bool ScanSlot::holds(IDeviceWatcher* watcher) {
    std::lock_guard<std::mutex> hold(mutex_);
    return holds_locked(watcher);
}

ScanSlot::Taken ScanSlot::take() {
    std::lock_guard<std::mutex> hold(mutex_);
    // Braced initialisers run from left to right, so the first member is worked out before the
    // exchange empties watcher_.
    Taken taken{watcher_ || set_up_ != 0, std::exchange(watcher_, nullptr)};
    set_up_ = 0;
    return taken;
}

bool ScanSlot::take_if_held(IDeviceWatcher* watcher) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!holds_locked(watcher))
        return false;
    watcher_.reset();
    return true;
}

// The caller must already hold mutex_; it is not recursive, so locking it again here would be an
// error.
bool ScanSlot::holds_locked(IDeviceWatcher* watcher) {
    if (!watcher_ || watcher == nullptr)
        return false;
    if (watcher_.get() == watcher)
        return true;
    return identity_of(watcher_.get()) == identity_of(watcher);
}

ScanSlot& scan_slot() {
    static ScanSlot slot;
    return slot;
}

void stop_watcher(IDeviceWatcher* watcher) {
    if (FAILED(watcher->Stop()))
        drop_winrt_error();
}

void stop_scan(bool report) {
    const ScanSlot::Taken taken = scan_slot().take();
    if (!taken.discovery)
        return;
    // A discovery still being set up has no watcher yet: its thread finds its mark gone and
    // starts none.
    if (taken.watcher)
        stop_watcher(taken.watcher.get());
    if (report)
        emit(make_event("scan_done").boolean("aborted", true));
}

}  // namespace hfgate
