/*
 * Gathers what the pipe's draining thread delivers into one byte string under a mutex, from which
 * test threads take copies or wait for line feeds. Chunk borders mean nothing: a line may arrive
 * in pieces and counts once its line feed is there.
 */
#include "support/output_capture.h"

namespace hfgate::testing {
namespace {

std::size_t count_lines(const std::string& bytes) {
    std::size_t count = 0;
    for (char c : bytes) count += c == '\n';
    return count;
}

}  // namespace

// The draining thread may call take before this constructor returns; the mutex, condition and
// bytes are declared ahead of pipe_ and so exist by then.
OutputCapture::OutputCapture() : pipe_([this](std::string_view chunk) { take(chunk); }) {}

OutputCapture::~OutputCapture() = default;

void OutputCapture::finish() {
    pipe_.finish();
}

void OutputCapture::take(std::string_view chunk) {
    std::lock_guard<std::mutex> hold(mutex_);
    bytes_.append(chunk);
    arrived_.notify_all();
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
        // Text after the last line feed is left out: "a\nb" gives just "a", while bytes() holds
        // both.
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
