#include "support/checked_output.h"

#include <unistd.h>

#include <cstdlib>

#include "standin/world.h"
#include "support/event_line_check.h"

namespace hfgate::testing {

CheckedOutput::CheckedOutput(std::function<void(std::string_view)> observe)
    : observe_(std::move(observe)) {
    int fds[2];
    if (::pipe(fds) != 0)
        std::abort();
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    standin::set_std_handle(STD_OUTPUT_HANDLE, write_fd_);
    reader_ = std::thread([this] { drain(); });
}

CheckedOutput::~CheckedOutput() {
    finish();
    ::close(read_fd_);
}

void CheckedOutput::finish() {
    if (write_fd_ < 0)
        return;
    standin::set_std_handle(STD_OUTPUT_HANDLE, 1);
    ::close(write_fd_);
    write_fd_ = -1;
    reader_.join();
    std::lock_guard<std::mutex> hold(mutex_);
    if (!partial_.empty() && fault_.empty())
        fault_ = "output ends inside a line: " + partial_.substr(0, 200);
}

void CheckedOutput::drain() {
    static constexpr std::size_t kChunk = 65536;
    std::string chunk(kChunk, '\0');
    while (true) {
        const ssize_t n = ::read(read_fd_, chunk.data(), kChunk);
        if (n <= 0)
            return;
        take(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    }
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
    if (fault_.empty())
        fault_ = fault;
    lines_ += whole;
    bytes_ += size;
    arrived_.notify_all();
}

bool CheckedOutput::wait_for_lines(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(mutex_);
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
