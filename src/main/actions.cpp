/*
 * Binds the commands to the functions that carry them out. Actions that work on the link state
 * take a LinkLock first, so the lock stays held for the whole action and is released when the
 * lambda returns; list, scan, scan_stop and connect are called without it.
 */
#include "main/actions.h"

#include "bluetooth/discovery.h"
#include "bluetooth/paired_devices.h"
#include "bluetooth/scan_slot.h"
#include "hfp/connect.h"
#include "hfp/dial.h"
#include "hfp/link_state.h"

namespace hfgate {

CommandActions program_actions() {
    CommandActions actions;
    actions.list = list_phones;
    actions.scan = start_scan;
    actions.scan_stop = [] { stop_scan(true); };
    actions.connect = connect_phone;
    actions.call = [](const std::string& number) {
        LinkLock lock;
        dial(lock.state(), number);
    };
    actions.status = [] {
        LinkLock lock;
        report_status(lock.state());
    };
    actions.disconnect = [] {
        LinkLock lock;
        disconnect_link(lock.state());
    };
    actions.answer = [] {
        LinkLock lock;
        answer_call(lock.state());
    };
    actions.hangup = [] {
        LinkLock lock;
        hang_up_call(lock.state());
    };
    return actions;
}

}  // namespace hfgate
