// The running discovery's watcher and how it is ended.
#pragma once

namespace hfgate {

// Ends a running discovery, if any; with report, writes "scan_done" when one was running.
void stop_scan(bool report);

}  // namespace hfgate
