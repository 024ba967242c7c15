/*
 * Cuts drained output into lines, judges them with event_line_fault and shows them to the
 * observer. The pipe hands its chunks to take, which builds the current line in partial_ without
 * the lock and publishes fault, line count and byte count under mutex_ once per chunk, waking
 * wait_for_lines. finish ends the pipe first, since it then reads partial_ itself.
 */
#include "support/checked_output.h"

#include "support/event_line_check.h"

namespace hfgate::testing {

CheckedOutput::CheckedOutput(std::function<void(std::string_view)> observe)
    : observe_(std::move(observe)), pipe_([this](std::string_view chunk) { take(chunk); }) {}

CheckedOutput::~CheckedOutput() {
    finish();
}

void CheckedOutput::finish() {
    pipe_.finish();
    std::lock_guard<std::mutex> hold(mutex_);
    if (!partial_.empty() && fault_.empty())
        fault_ = "output ends inside a line: " + partial_.substr(0, 200);
}

void CheckedOutput::take(std::string_view chunk) {
    const std::size_t size = chunk.size();
    std::size_t whole = 0;
    std::string fault;
    while (!chunk.empty()) {
        const std::size_t feed = chunk.find('\n');
        if (feed == std::string_view::npos) {
            partial_.append(chunk);
            break;
        }
        partial_.append(chunk.substr(0, feed + 1));
        chunk.remove_prefix(feed + 1);
        // After a bad line the rest of the chunk goes unjudged, but its lines are still observed
        // and counted.
        if (fault.empty()) {
            fault = event_line_fault(partial_);
            if (!fault.empty())
                fault += " in " + partial_.substr(0, 200);
        }
        if (observe_)
            observe_(std::string_view(partial_).substr(0, partial_.size() - 1));
        partial_.clear();
        ++whole;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    // Only the earliest fault is kept; a later chunk never overwrites it.
    if (fault_.empty())
        fault_ = fault;
    lines_ += whole;
    bytes_ += size;
    arrived_.notify_all();
}

bool CheckedOutput::wait_for_lines(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(mutex_);
    // The count is tested before sleeping too, so lines that arrived earlier satisfy the wait at
    // once.
    return arrived_.wait_for(hold, limit, [&] { return lines_ >= count; });
}

std::size_t CheckedOutput::lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
}

std::size_t CheckedOutput::bytes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return bytes_;
}

std::string CheckedOutput::first_fault() {
    std::lock_guard<std::mutex> hold(mutex_);
    return fault_;
}

}  // namespace hfgate::testing
