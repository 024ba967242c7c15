// Windows Sockets over the system's own socket descriptors, reached through socket handle
// values as Windows gives them out.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "standin/bluetooth_world_state.h"
#include "standin/clock_control.h"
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

// A socket's descriptor, closed by whoever lets go of it last: the table while the socket is
// open, or a call that was still running on it when the socket was closed. So the number is
// never closed, nor given to another file, under a call that still uses it.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { posix::close_fd(fd_); }

    int fd() const { return fd_; }

    // What closesocket does to the calls still running on the socket: a system close would
    // leave a blocked receive waiting, the shutdown ends it as Windows does. The far end sees
    // the close now, not only when the last call has left.
    void end_calls() {
        closed_ = true;
        posix::shutdown_both(fd_);
    }
    bool closed() const { return closed_; }

  private:
    const int fd_;
    std::atomic<bool> closed_{false};
};

// Held by a call for as long as it uses the descriptor; empty for a value no socket has.
using DescriptorUse = std::shared_ptr<Descriptor>;

struct SocketTable {
    std::mutex mutex;
    std::map<SOCKET, DescriptorUse> descriptors;
    std::vector<SOCKET> closed_values;  // the one closed last at the back
    SOCKET next_value = kFirstSocketValue;
    std::map<SOCKET, std::deque<hfgate::Duration>> receive_waits;
    std::map<SOCKET, std::size_t> receives_waiting;
    std::map<SOCKET, std::size_t> receives_returned;
    std::map<SOCKET, std::size_t> receives_inside;
};

// Never destroyed: detached readers may still receive while the process exits.
SocketTable& socket_table() {
    static auto* table = new SocketTable;
    return *table;
}

// With the table's mutex held.
DescriptorUse find_descriptor(const SocketTable& table, SOCKET s) {
    const auto found = table.descriptors.find(s);
    return found == table.descriptors.end() ? nullptr : found->second;
}

DescriptorUse use_descriptor(SOCKET s) {
    SocketTable& table = socket_table();
    std::lock_guard<std::mutex> hold(table.mutex);
    return find_descriptor(table, s);
}

// The table's use of the descriptor the value leads to, taken out of the table at once so
// that the value can go to the next socket.
DescriptorUse take_descriptor(SOCKET s) {
    SocketTable& table = socket_table();
    std::lock_guard<std::mutex> hold(table.mutex);
    const auto found = table.descriptors.find(s);
    if (found == table.descriptors.end())
        return nullptr;
    DescriptorUse taken = std::move(found->second);
    table.descriptors.erase(found);
    table.closed_values.push_back(s);
    return taken;
}

// A receive's use of the descriptor its value leads to, counted among the receives inside
// that socket for as long as it is held. The count drops before the use goes, so while it
// counts a receive the descriptor is still open.
class ReceiveInside {
  public:
    explicit ReceiveInside(SOCKET s) : value_(s) {
        SocketTable& table = socket_table();
        std::lock_guard<std::mutex> hold(table.mutex);
        use_ = find_descriptor(table, s);
        if (use_ != nullptr)
            ++table.receives_inside[s];
    }
    ReceiveInside(const ReceiveInside&) = delete;
    ReceiveInside& operator=(const ReceiveInside&) = delete;
    ~ReceiveInside() {
        if (use_ == nullptr)
            return;
        SocketTable& table = socket_table();
        std::lock_guard<std::mutex> hold(table.mutex);
        --table.receives_inside[value_];
    }

    const Descriptor* descriptor() const { return use_.get(); }

  private:
    const SOCKET value_;
    DescriptorUse use_;
};

// A receive given a wait by delay_receives spends it before it looks at its value.
void wait_before_receive(SOCKET s) {
    SocketTable& table = socket_table();
    hfgate::Duration wake{0};
    {
        std::lock_guard<std::mutex> hold(table.mutex);
        const auto found = table.receive_waits.find(s);
        if (found == table.receive_waits.end() || found->second.empty())
            return;
        // Fixed as the receive is counted: a test that sees it waiting and moves time on by
        // its wait releases it, even if the thread has not yet begun to sleep.
        wake = hfgate::monotonic_now() + found->second.front();
        found->second.pop_front();
        ++table.receives_waiting[s];
    }
    standin::sleep_until(wake);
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

int receive_from(SOCKET s, char* buffer, int length) {
    const ReceiveInside inside(s);
    const Descriptor* descriptor = inside.descriptor();
    if (descriptor == nullptr)
        return fail_with(WSAENOTSOCK);
    const long n = posix::recv_bytes(descriptor->fd(), buffer, static_cast<std::size_t>(length));
    // Windows fails a receive that closesocket ended, here with winsim's code; the shutdown
    // alone would make it 0.
    if (n <= 0 && descriptor->closed())
        return fail_with(WSAECONNABORTED);
    return n < 0 ? fail_with_system_error() : static_cast<int>(n);
}

}  // namespace

void set_last_wsa_error(int code) {
    last_wsa_error_code = code;
}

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
    table.descriptors[s] = std::make_shared<Descriptor>(fd);
    return s;
}

int socket_descriptor(SOCKET s) {
    const DescriptorUse descriptor = use_descriptor(s);
    return descriptor == nullptr ? -1 : descriptor->fd();
}

long bytes_to_receive(SOCKET s) {
    const DescriptorUse descriptor = use_descriptor(s);
    return descriptor == nullptr ? -1 : posix::unread_bytes(descriptor->fd());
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

std::size_t receives_inside(SOCKET s) {
    SocketTable& table = socket_table();
    std::lock_guard<std::mutex> hold(table.mutex);
    const auto found = table.receives_inside.find(s);
    return found == table.receives_inside.end() ? 0 : found->second;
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
    if (const int failure = process_state().send_failure; failure != 0)
        return standin::fail_with(failure);
    const standin::DescriptorUse descriptor = standin::use_descriptor(s);
    if (descriptor == nullptr)
        return standin::fail_with(WSAENOTSOCK);
    if (length > 0) {
        const std::string_view bytes(buffer, static_cast<std::size_t>(length));
        if (const int refused = standin::refused_send_error(bytes); refused != 0)
            return standin::fail_with(refused);
    }
    const int limit = process_state().send_limit;
    const int n = limit > 0 && length > limit ? limit : length;
    const long sent =
        standin::posix::send_bytes(descriptor->fd(), buffer, static_cast<std::size_t>(n));
    if (sent < 0)
        return standin::fail_with_system_error();
    return static_cast<int>(sent);
}

int recv(SOCKET s, char* buffer, int length, int) {
    standin::wait_before_receive(s);
    const int result = standin::receive_from(s, buffer, length);
    standin::count_returned_receive(s);
    return result;
}

int shutdown(SOCKET s, int how) {
    standin::call_log().record("shutdown(" + std::to_string(s) + "," + std::to_string(how) + ")");
    const standin::DescriptorUse descriptor = standin::use_descriptor(s);
    if (descriptor == nullptr)
        return standin::fail_with(WSAENOTSOCK);
    if (standin::posix::shutdown_how(descriptor->fd(), how) != 0)
        return standin::fail_with_system_error();
    return 0;
}

int closesocket(SOCKET s) {
    standin::call_log().record("closesocket(" + std::to_string(s) + ")");
    const standin::DescriptorUse descriptor = standin::take_descriptor(s);
    if (descriptor == nullptr)
        return standin::fail_with(WSAENOTSOCK);
    standin::drop_unconnected_far_end(s);
    descriptor->end_calls();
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
