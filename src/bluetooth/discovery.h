// Discovery of nearby phones.
#pragma once

namespace hfgate {

// The "scan" action: ends a running discovery without report and starts a new one on a
// thread of its own. Returns at once.
void start_scan();

}  // namespace hfgate
