/*
 * Appends call lines to one process-wide list, holding a mutex around every access.
 */
#include "standin/call_log.h"

namespace standin {

void CallLog::record(std::string call) {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back(std::move(call));
}

std::vector<std::string> CallLog::calls() const {
    std::lock_guard<std::mutex> hold(mutex_);
    // The copy is complete before the lock is released.
    return calls_;
}

void CallLog::clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.clear();
}

CallLog& call_log() {
    static CallLog log;
    return log;
}

}  // namespace standin
