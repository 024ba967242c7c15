// Windows Sockets over the system's own socket descriptors.
#include <algorithm>
#include <chrono>
#include <string>

#include "standin/posix_io.h"
#include "standin/world.h"
#include "standin/world_state.h"

namespace standin {
namespace {

thread_local int last_wsa_error_code = 0;

int fd_of(SOCKET s) {
    return static_cast<int>(s);
}

int fail_with_system_error() {
    set_last_wsa_error(posix::last_wsa_error());
    return SOCKET_ERROR;
}

}  // namespace

void set_last_wsa_error(int code) {
    last_wsa_error_code = code;
}

}  // namespace standin

using standin::process_state;

int WSAStartup(WORD version, LPWSADATA data) {
    ++process_state().wsa_startup_calls;
    standin::call_log().record("WSAStartup(" + std::to_string(version) + ")");
    const int result = process_state().wsa_startup_result;
    if (result == 0 && data != nullptr) {
        data->wVersion = version;
        data->wHighVersion = MAKEWORD(2, 2);
    }
    return result;
}

int WSAGetLastError() {
    return standin::last_wsa_error_code;
}

int send(SOCKET s, const char* buffer, int length, int) {
    if (const int failure = process_state().send_failure; failure != 0) {
        standin::set_last_wsa_error(failure);
        return SOCKET_ERROR;
    }
    if (length > 0) {
        const std::string_view bytes(buffer, static_cast<std::size_t>(length));
        if (const int refused = standin::refused_send_error(bytes); refused != 0) {
            standin::set_last_wsa_error(refused);
            return SOCKET_ERROR;
        }
    }
    const int limit = process_state().send_limit;
    const int n = limit > 0 && length > limit ? limit : length;
    const long sent =
        standin::posix::send_bytes(standin::fd_of(s), buffer, static_cast<std::size_t>(n));
    if (sent < 0)
        return standin::fail_with_system_error();
    return static_cast<int>(sent);
}

int recv(SOCKET s, char* buffer, int length, int) {
    const long n =
        standin::posix::recv_bytes(standin::fd_of(s), buffer, static_cast<std::size_t>(length));
    if (n < 0)
        return standin::fail_with_system_error();
    return static_cast<int>(n);
}

int shutdown(SOCKET s, int how) {
    standin::call_log().record("shutdown(" + std::to_string(s) + "," + std::to_string(how) + ")");
    if (standin::posix::shutdown_how(standin::fd_of(s), how) != 0) {
        return standin::fail_with_system_error();
    }
    return 0;
}

int closesocket(SOCKET s) {
    standin::call_log().record("closesocket(" + std::to_string(s) + ")");
    standin::posix::retire_fd(standin::fd_of(s));
    return 0;
}

namespace standin {

SocketPair open_socket_pair() {
    int fds[2];
    if (!posix::stream_pair(fds))
        return {INVALID_SOCKET, -1};
    return {static_cast<SOCKET>(fds[0]), fds[1]};
}

std::string receive_bytes(int far_fd, std::size_t count, std::chrono::milliseconds limit) {
    std::string received;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (received.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !posix::wait_readable(far_fd, static_cast<int>(left.count()))) {
            break;
        }
        char chunk[4096];
        const std::size_t want = std::min(sizeof chunk, count - received.size());
        const long n = posix::recv_bytes(far_fd, chunk, want);
        if (n <= 0)
            break;
        received.append(chunk, static_cast<std::size_t>(n));
    }
    return received;
}

bool send_bytes(int far_fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const long n = posix::send_bytes(far_fd, bytes.data(), bytes.size());
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void close_far_end(int far_fd) {
    posix::close_fd(far_fd);
}

}  // namespace standin
