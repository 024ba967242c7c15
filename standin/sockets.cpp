// Windows Sockets over the system's own socket descriptors, reached through socket handle
// values as Windows gives them out.
#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "standin/bluetooth_world_state.h"
#include "standin/posix_io.h"
#include "standin/world.h"
#include "standin/world_state.h"

namespace standin {
namespace {

// Each thread has its own last error, as on Windows, so a failing reader does not disturb what
// WSAGetLastError gives another thread. A successful call leaves the old code in place; it has
// meaning only right after a call has failed.
thread_local int last_wsa_error_code = 0;

// Windows may hand the value of a closed socket to the next socket at once; this table
// does so always, the value closed last first, so that a thread still holding an old value
// meets whatever socket has it now. Fresh values look like Windows' own.
constexpr SOCKET kFirstSocketValue = 0x100;
// Fresh values run 0x100, 0x104, 0x108 and so on, multiples of 4 like Windows handles.
constexpr SOCKET kSocketValueStep = 4;

// The mutex guards every other member. A value given out is in descriptors while its socket is
// open and in closed_values afterwards, not in both. The three receive maps are keyed by value,
// not by socket: a socket that gets a reused value also takes over the waits and counts left under
// it, until reset_socket_observations clears them.
struct SocketTable {
    std::mutex mutex;
    std::map<SOCKET, int> descriptors;
    std::vector<SOCKET> closed_values;  // the one closed last at the back
    SOCKET next_value = kFirstSocketValue;
    std::map<SOCKET, std::deque<hfgate::Duration>> receive_waits;
    std::map<SOCKET, std::size_t> receives_waiting;
    std::map<SOCKET, std::size_t> receives_returned;
};

// Never destroyed: detached readers may still receive while the process exits.
SocketTable& socket_table() {
    static auto* table = new SocketTable;
    return *table;
}

// The descriptor the value leads to, taken out of the table; -1 when no socket has it.
int take_descriptor(SOCKET s) {
    // Finding and erasing under one hold of the lock lets just one of two threads closing the same
    // socket get its descriptor.
    SocketTable& table = socket_table();
    std::lock_guard<std::mutex> hold(table.mutex);
    const auto found = table.descriptors.find(s);
    if (found == table.descriptors.end())
        return -1;
    const int fd = found->second;
    table.descriptors.erase(found);
    table.closed_values.push_back(s);
    return fd;
}

// A receive given a wait by delay_receives spends it before it looks at its value.
void wait_before_receive(SOCKET s) {
    SocketTable& table = socket_table();
    hfgate::Duration wait{0};
    {
        // The lock is held only to take the wait and released before the sleep; otherwise a
        // delayed receive would hold up every other call that uses the table.
        std::lock_guard<std::mutex> hold(table.mutex);
        const auto found = table.receive_waits.find(s);
        if (found == table.receive_waits.end() || found->second.empty())
            return;
        wait = found->second.front();
        // Each receive uses up one wait: after delay_receives with 50 ms and 20 ms, the first
        // sleeps 50 ms, the second 20 ms and the third not at all.
        found->second.pop_front();
        ++table.receives_waiting[s];
    }
    hfgate::sleep_for(wait);
    std::lock_guard<std::mutex> hold(table.mutex);
    --table.receives_waiting[s];
}

// Failed receives count too, even on a value that no socket has.
void count_returned_receive(SOCKET s) {
    SocketTable& table = socket_table();
    std::lock_guard<std::mutex> hold(table.mutex);
    ++table.receives_returned[s];
}

// Sets the code before giving SOCKET_ERROR, so callers can return both halves of a Winsock failure
// in one statement.
int fail_with(int code) {
    set_last_wsa_error(code);
    return SOCKET_ERROR;
}

int fail_with_system_error() {
    return fail_with(posix::last_wsa_error());
}

}  // namespace

void set_last_wsa_error(int code) {
    last_wsa_error_code = code;
}

// With 0x100 closed first and 0x104 second, the next two sockets get 0x104 and then 0x100; only
// after that does next_value move on.
SOCKET add_socket(int fd) {
    SocketTable& table = socket_table();
    std::lock_guard<std::mutex> hold(table.mutex);
    SOCKET s;
    if (table.closed_values.empty()) {
        s = table.next_value;
        table.next_value += kSocketValueStep;
    } else {
        s = table.closed_values.back();
        table.closed_values.pop_back();
    }
    table.descriptors[s] = fd;
    return s;
}

// Unlike take_descriptor, leaves the entry in place. Gives -1 for a value that no socket has.
int socket_descriptor(SOCKET s) {
    SocketTable& table = socket_table();
    std::lock_guard<std::mutex> hold(table.mutex);
    const auto found = table.descriptors.find(s);
    return found == table.descriptors.end() ? -1 : found->second;
}

// Replaces the waits still left from an earlier call instead of adding to them; an empty list ends
// the delays.
void delay_receives(SOCKET s, std::vector<hfgate::Duration> waits) {
    SocketTable& table = socket_table();
    std::lock_guard<std::mutex> hold(table.mutex);
    table.receive_waits[s].assign(waits.begin(), waits.end());
}

std::size_t receives_waiting(SOCKET s) {
    SocketTable& table = socket_table();
    std::lock_guard<std::mutex> hold(table.mutex);
    // A look-up with find, so that asking about an unknown value does not add an entry for it.
    const auto found = table.receives_waiting.find(s);
    return found == table.receives_waiting.end() ? 0 : found->second;
}

std::size_t receives_returned(SOCKET s) {
    SocketTable& table = socket_table();
    std::lock_guard<std::mutex> hold(table.mutex);
    const auto found = table.receives_returned.find(s);
    return found == table.receives_returned.end() ? 0 : found->second;
}

// Open sockets, closed values and next_value stay as they are, so sockets keep working and values
// are still reused across a reset.
void reset_socket_observations() {
    SocketTable& table = socket_table();
    std::lock_guard<std::mutex> hold(table.mutex);
    table.receive_waits.clear();
    table.receives_waiting.clear();
    table.receives_returned.clear();
}

}  // namespace standin

using standin::process_state;

int WSAStartup(WORD version, LPWSADATA data) {
    // Counted and logged before the result is looked at, so a start-up set to fail shows up as
    // well. Version 2.2 is logged as 514, which is 0x0202.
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
    // The failure set for the world comes first and applies even to a closed value; then the value
    // is checked, and last the bytes themselves.
    if (const int failure = process_state().send_failure; failure != 0)
        return standin::fail_with(failure);
    const int fd = standin::socket_descriptor(s);
    if (fd < 0)
        return standin::fail_with(WSAENOTSOCK);
    if (length > 0) {
        const std::string_view bytes(buffer, static_cast<std::size_t>(length));
        if (const int refused = standin::refused_send_error(bytes); refused != 0)
            return standin::fail_with(refused);
    }
    // A positive limit forces partial sends: with a limit of 10, a send of 25 bytes passes on 10
    // at most, and the caller has to send the rest. Zero or less means no limit.
    const int limit = process_state().send_limit;
    const int n = limit > 0 && length > limit ? limit : length;
    const long sent = standin::posix::send_bytes(fd, buffer, static_cast<std::size_t>(n));
    if (sent < 0)
        return standin::fail_with_system_error();
    return static_cast<int>(sent);
}

int recv(SOCKET s, char* buffer, int length, int) {
    standin::wait_before_receive(s);
    int result;
    // Looked up only after the wait, so a value closed and given out again during the sleep leads
    // to the new socket.
    if (const int fd = standin::socket_descriptor(s); fd < 0) {
        result = standin::fail_with(WSAENOTSOCK);
    } else {
        const long n = standin::posix::recv_bytes(fd, buffer, static_cast<std::size_t>(length));
        result = n < 0 ? standin::fail_with_system_error() : static_cast<int>(n);
    }
    // Both paths come through here, and only once the descriptor is no longer in use by this call,
    // so a grown count tells that a receive has finished.
    standin::count_returned_receive(s);
    return result;
}

int shutdown(SOCKET s, int how) {
    // Logged before the look-up, so calls on closed values appear too. The socket keeps its value
    // after a shutdown; only closesocket gives it up.
    standin::call_log().record("shutdown(" + std::to_string(s) + "," + std::to_string(how) + ")");
    const int fd = standin::socket_descriptor(s);
    if (fd < 0)
        return standin::fail_with(WSAENOTSOCK);
    if (standin::posix::shutdown_how(fd, how) != 0)
        return standin::fail_with_system_error();
    return 0;
}

int closesocket(SOCKET s) {
    standin::call_log().record("closesocket(" + std::to_string(s) + ")");
    // The value leaves the table before the descriptor is retired, so later look-ups cannot reach
    // it. A second close fails with WSAENOTSOCK unless the value has a new socket by then.
    const int fd = standin::take_descriptor(s);
    if (fd < 0)
        return standin::fail_with(WSAENOTSOCK);
    standin::drop_unconnected_far_end(s);
    standin::posix::retire_fd(fd);
    return 0;
}

namespace standin {

// Only the near end gets a socket value. The far end stays a bare descriptor, for use with
// receive_bytes, send_bytes and close_far_end.
SocketPair open_socket_pair() {
    int fds[2];
    if (!posix::stream_pair(fds))
        return {INVALID_SOCKET, -1};
    return {add_socket(fds[0]), fds[1]};
}

// May give fewer bytes than asked for: running out of time, the end of the stream and an error all
// end the loop alike, and what came before is returned.
std::string receive_bytes(int far_fd, std::size_t count, std::chrono::milliseconds limit) {
    std::string received;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (received.size() < count) {
        // The end time is fixed once, so bytes that trickle in do not extend the limit. The cast
        // cuts fractions off: less than one millisecond left counts as none.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !posix::wait_readable(far_fd, static_cast<int>(left.count()))) {
            break;
        }
        char chunk[4096];
        // Never asks for more than is missing, so later bytes stay in the socket for the next
        // call. For a count of 5000, the first read asks for 4096 bytes and, if it gets them all,
        // the second for 904.
        const std::size_t want = std::min(sizeof chunk, count - received.size());
        const long n = posix::recv_bytes(far_fd, chunk, want);
        if (n <= 0)
            break;
        received.append(chunk, static_cast<std::size_t>(n));
    }
    return received;
}

// Goes on until all is sent, since one call may take only part. False can mean that some bytes
// have already gone out.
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
