// Detached worker threads with the program's stack reservation.
#pragma once

#include <functional>

namespace hfgate {

// Starts body on a new detached thread with a 2 MiB stack reservation and drops its
// handle. The thread runs with the worker role (see fatal.h). False when Windows refuses.
bool start_detached_thread(std::function<void()> body);

}  // namespace hfgate
