// RFCOMM sockets: socket() makes a real socket pair at once; a connect to an address and
// channel the world serves hands the far end to the simulated phone there.
#include <cstring>

#include "standin/bluetooth_world_state.h"
#include "standin/posix_io.h"

namespace standin {
namespace {

SOCKET fail_socket(int code) {
    set_last_wsa_error(code);
    return INVALID_SOCKET;
}

int take_far_end(SOCKET s);

// A failed connect leaves the socket unusable, as on Windows: its far end goes at once, so
// that only closesocket is left for the program to do.
int fail_connect(SOCKET s, int code) {
    const int far_fd = take_far_end(s);
    if (far_fd >= 0)
        posix::close_fd(far_fd);
    set_last_wsa_error(code);
    return SOCKET_ERROR;
}

// The far end of an unconnected socket, taken out of the world; -1 for any other socket.
int take_far_end(SOCKET s) {
    std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
    auto& far_ends = bluetooth_world().unconnected_far_ends;
    const auto found = far_ends.find(s);
    if (found == far_ends.end())
        return -1;
    const int far_fd = found->second;
    far_ends.erase(found);
    return far_fd;
}

RfcommPhone phone_at(std::uint64_t address, ULONG channel) {
    std::lock_guard<std::mutex> hold(bluetooth_world().mutex);
    const auto found = bluetooth_world().phones.find({address & kAddressBits, channel});
    return found == bluetooth_world().phones.end() ? RfcommPhone{} : found->second;
}

}  // namespace

void drop_unconnected_far_end(SOCKET s) {
    const int far_fd = take_far_end(s);
    if (far_fd >= 0)
        posix::close_fd(far_fd);
}

}  // namespace standin

SOCKET socket(int family, int type, int protocol) {
    standin::call_log().record("socket(" + std::to_string(family) + "," + std::to_string(type) +
                               "," + std::to_string(protocol) + ")");
    standin::spend_call_time("socket");
    if (const auto code = standin::injected_failure("socket"))
        return standin::fail_socket(static_cast<int>(*code));
    if (family != AF_BTH)
        return standin::fail_socket(WSAEAFNOSUPPORT);
    if (type != SOCK_STREAM || protocol != BTHPROTO_RFCOMM)
        return standin::fail_socket(WSAEINVAL);
    const standin::SocketPair pair = standin::open_socket_pair();
    if (pair.program_socket == INVALID_SOCKET)
        return standin::fail_socket(WSAENETDOWN);
    std::lock_guard<std::mutex> hold(standin::bluetooth_world().mutex);
    standin::bluetooth_world().unconnected_far_ends[pair.program_socket] = pair.far_fd;
    return pair.program_socket;
}

int connect(SOCKET s, const sockaddr* name, int length) {
    SOCKADDR_BTH address{};
    if (length == static_cast<int>(sizeof address))
        std::memcpy(&address, name, sizeof address);
    // A copy: the member of the packed record is not aligned for a reference to bind to it.
    const GUID service_class = address.serviceClassId;
    standin::call_log().record(
        "connect(" + std::to_string(s) + ",family=" + std::to_string(address.addressFamily) +
        ",address=" + standin::address_hex(address.btAddr) +
        ",class=" + standin::guid_text(service_class) + ",port=" + std::to_string(address.port) +
        ",length=" + std::to_string(length) + ")");
    standin::spend_call_time("connect");
    if (const auto code = standin::injected_failure("connect"))
        return standin::fail_connect(s, static_cast<int>(*code));
    if (length != static_cast<int>(sizeof address))
        return standin::fail_connect(s, WSAEFAULT);
    if (address.addressFamily != AF_BTH)
        return standin::fail_connect(s, WSAEAFNOSUPPORT);
    const standin::RfcommPhone phone = standin::phone_at(address.btAddr, address.port);
    if (!phone)
        return standin::fail_connect(s, WSAETIMEDOUT);
    const int far_fd = standin::take_far_end(s);
    if (far_fd < 0) {
        standin::set_last_wsa_error(WSAENOTSOCK);
        return SOCKET_ERROR;
    }
    phone(far_fd);
    return 0;
}
