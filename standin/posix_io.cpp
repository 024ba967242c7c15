/*
 * Hands each request to the system and returns its result, leaving errno for last_wsa_error to
 * translate. Transfers and the readiness wait start again when a signal interrupts them. A
 * transfer may cover fewer bytes than asked, so a caller that needs all of them has to loop.
 */
#include "standin/posix_io.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace standin::posix {
namespace {

// A closed pipe must behave as on Windows: the write fails and the program goes on.
const bool sigpipe_ignored = [] {
    // write_bytes has no flag like MSG_NOSIGNAL and relies on this process-wide setting to get
    // EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

}  // namespace

long send_bytes(int fd, const void* data, std::size_t length) {
    long n;
    do {
        n = ::send(fd, data, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

long recv_bytes(int fd, void* data, std::size_t length) {
    long n;
    do {
        n = ::recv(fd, data, length, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

long read_bytes(int fd, void* data, std::size_t length) {
    long n;
    do {
        n = ::read(fd, data, length);
    } while (n < 0 && errno == EINTR);
    return n;
}

long write_bytes(int fd, const void* data, std::size_t length) {
    long n;
    do {
        n = ::write(fd, data, length);
    } while (n < 0 && errno == EINTR);
    return n;
}

int shutdown_both(int fd) {
    return ::shutdown(fd, SHUT_RDWR);
}

int shutdown_how(int fd, int how) {
    const int modes[] = {SHUT_RD, SHUT_WR, SHUT_RDWR};
    // An out-of-range how, say 3, becomes -1, which the system refuses with EINVAL.
    return ::shutdown(fd, how >= 0 && how <= 2 ? modes[how] : -1);
}

int close_fd(int fd) {
    // Not repeated after EINTR: Linux has freed the number by then, and a second close could hit a
    // file another thread just opened.
    return ::close(fd);
}

bool stream_pair(int fds[2]) {
    return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0;
}

void exit_now(int code) {
    ::_exit(code);
}

bool wait_readable(int fd, int timeout_ms) {
    pollfd entry{fd, POLLIN, 0};
    int n;
    do {
        n = ::poll(&entry, 1, timeout_ms);
    } while (n < 0 && errno == EINTR);
    // End of stream counts as readable too, which lets a caller notice a close; a failed poll
    // gives false.
    return n > 0;
}

long unread_bytes(int fd) {
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

int last_wsa_error() {
    // Windows Sockets codes of the same conditions (WSAEBADF, WSAENOTSOCK, ...).
    struct Entry {
        int error;
        int wsa;
    };
    static const Entry entries[] = {
        {EBADF, 10009},        {EACCES, 10013},    {EFAULT, 10014},       {EINVAL, 10022},
        {EAGAIN, 10035},       {ENOTSOCK, 10038},  {ECONNABORTED, 10053}, {ECONNRESET, 10054},
        {ENOTCONN, 10057},     {EPIPE, 10058},     {ESHUTDOWN, 10058},    {ETIMEDOUT, 10060},
        {ECONNREFUSED, 10061}, {EHOSTDOWN, 10064},
    };
    // Read errno before another call changes it: a send to a closed peer leaves EPIPE, giving
    // 10058.
    const int error = errno;
    for (const Entry& entry : entries) {
        if (entry.error == error)
            return entry.wsa;
    }
    return 10050;  // WSAENETDOWN
}

}  // namespace standin::posix
