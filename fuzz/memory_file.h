// A file in memory that stands in for standard input or output during one fuzz run: a
// regular file never blocks its writer, so no reader thread is needed to drain it.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace hfgate::fuzzing {

class MemoryFile {
  public:
    MemoryFile() : fd_(::memfd_create("hfgate-fuzz", 0)) {
        if (fd_ < 0)
            std::abort();
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    int fd() const { return fd_; }

    // Empties the file, writes the bytes and rewinds, so a reader starts at the first byte.
    void reset(std::string_view bytes = {}) {
        if (::ftruncate(fd_, 0) != 0)
            std::abort();
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n <= 0)
                std::abort();
            done += static_cast<std::size_t>(n);
        }
        ::lseek(fd_, 0, SEEK_SET);
    }

    // Everything written behind the offset so far.
    std::string bytes_from(std::size_t offset) const {
        std::string bytes;
        char chunk[4096];
        while (true) {
            const ssize_t n = ::pread(fd_, chunk, sizeof chunk, static_cast<off_t>(offset));
            if (n <= 0)
                return bytes;
            bytes.append(chunk, static_cast<std::size_t>(n));
            offset += static_cast<std::size_t>(n);
        }
    }

  private:
    int fd_;
};

}  // namespace hfgate::fuzzing
