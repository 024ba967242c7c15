#include "support/output_capture.h"

#include <unistd.h>

#include "standin/world.h"

namespace hfgate::testing {
namespace {

std::size_t count_lines(const std::string& bytes) {
    std::size_t count = 0;
    for (char c : bytes) count += c == '\n';
    return count;
}

}  // namespace

OutputCapture::OutputCapture() {
    int fds[2];
    if (::pipe(fds) != 0)
        std::abort();
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    standin::set_std_handle(STD_OUTPUT_HANDLE, write_fd_);
    reader_ = std::thread([this] { drain(); });
}

OutputCapture::~OutputCapture() {
    finish();
    ::close(read_fd_);
}

void OutputCapture::finish() {
    if (write_fd_ < 0)
        return;
    standin::set_std_handle(STD_OUTPUT_HANDLE, 1);
    ::close(write_fd_);
    write_fd_ = -1;
    reader_.join();
}

void OutputCapture::drain() {
    char chunk[4096];
    while (true) {
        const ssize_t n = ::read(read_fd_, chunk, sizeof chunk);
        if (n <= 0)
            return;
        std::lock_guard<std::mutex> hold(mutex_);
        bytes_.append(chunk, static_cast<std::size_t>(n));
        arrived_.notify_all();
    }
}

bool OutputCapture::wait_for_lines(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(mutex_);
    return arrived_.wait_for(hold, limit, [&] { return count_lines(bytes_) >= count; });
}

std::vector<std::string> OutputCapture::lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (bytes_[i] == '\n') {
            result.push_back(bytes_.substr(start, i - start));
            start = i + 1;
        }
    }
    return result;
}

std::string OutputCapture::bytes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return bytes_;
}

}  // namespace hfgate::testing
