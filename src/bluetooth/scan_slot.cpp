#include "bluetooth/scan_slot.h"

#include "main/events.h"
#include "win/fatal.h"
#include "win/winrt_error.h"

namespace hfgate {

using namespace winrt;

namespace {

IUnknown* identity_of(IDeviceWatcher* watcher) {
    ComPtr<IUnknown> identity;
    if (FAILED(ComPtr<IDeviceWatcher>::share(watcher).query(identity)))
        fatal_fault("a device watcher does not answer IUnknown");
    return identity.get();  // the object lives on through the watcher reference
}

}  // namespace

void ScanSlot::put(ComPtr<IDeviceWatcher> watcher) {
    std::lock_guard<std::mutex> hold(mutex_);
    watcher_ = std::move(watcher);
}

bool ScanSlot::holds(IDeviceWatcher* watcher) {
    std::lock_guard<std::mutex> hold(mutex_);
    return holds_locked(watcher);
}

ComPtr<IDeviceWatcher> ScanSlot::take() {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::exchange(watcher_, nullptr);
}

bool ScanSlot::take_if_held(IDeviceWatcher* watcher) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!holds_locked(watcher))
        return false;
    watcher_.reset();
    return true;
}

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
    ComPtr<IDeviceWatcher> watcher = scan_slot().take();
    if (!watcher)
        return;
    stop_watcher(watcher.get());
    if (report)
        emit(make_event("scan_done").boolean("aborted", true));
}

}  // namespace hfgate
