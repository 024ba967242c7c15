/*
 * Puts a pipe in the place of standard output and hands what a thread reads from it to a callback,
 * until finish closes the write end and joins that thread.
 */
#include "support/stdout_pipe.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "standin/world.h"

namespace hfgate::testing {

StdoutPipe::StdoutPipe(std::function<void(std::string_view)> take) : take_(std::move(take)) {
    int fds[2];
    if (::pipe(fds) != 0)
        std::abort();
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    standin::set_std_handle(STD_OUTPUT_HANDLE, write_fd_);
    drainer_ = std::thread([this] { drain(); });
}

StdoutPipe::~StdoutPipe() {
    finish();
    ::close(read_fd_);
}

void StdoutPipe::finish() {
    if (write_fd_ < 0)
        return;
    // The handle goes back first, so that no later write meets a closed descriptor. Closing the
    // write end then lets read return 0 once the pipe is empty, without which the join would not
    // return.
    standin::set_std_handle(STD_OUTPUT_HANDLE, 1);
    ::close(write_fd_);
    write_fd_ = -1;
    drainer_.join();
}

void StdoutPipe::drain() {
    static constexpr std::size_t kChunk = 65536;
    std::string chunk(kChunk, '\0');
    while (true) {
        const ssize_t n = ::read(read_fd_, chunk.data(), kChunk);
        if (n <= 0)
            return;
        take_(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    }
}

}  // namespace hfgate::testing
