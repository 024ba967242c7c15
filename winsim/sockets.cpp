// ws2_32.dll of the simulated world under Wine: start-up, the last error, and RFCOMM sockets
// connected to the default world's phones inside this DLL. Arguments are checked as
// Windows checks them, and answered with its error codes.
#include <winsock2.h>
#include <ws2bth.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string_view>

#include "standin/default_world/default_world.h"
#include "standin/default_world/mishap_world.h"
#include "standin/test_world/world_choice.h"
#include "winsim/handle_table.h"
#include "winsim/rfcomm_link.h"
#include "winsim/winsock_state.h"

static_assert(sizeof(SOCKADDR_BTH) == 30);

namespace winsim {
namespace {

std::atomic<bool> started{false};
// The last error is the thread's own, as on Windows; kept apart from GetLastError so that
// no system call inside this DLL changes it behind the program's back.
thread_local int last_error = 0;

struct Socket {
    enum class State { fresh, connected, failed };
    std::mutex mutex;
    State state = State::fresh;
    std::shared_ptr<RfcommLink> link;
};

HandleTable<Socket>& sockets() {
    static HandleTable<Socket> table;
    return table;
}

std::shared_ptr<Socket> socket_of(SOCKET s) {
    return sockets().find(static_cast<std::uintptr_t>(s));
}

// The link of a connected socket; null with the error code set otherwise.
std::shared_ptr<RfcommLink> connected_link(SOCKET s) {
    if (!winsock_started()) {
        fail_wsa(WSANOTINITIALISED);
        return nullptr;
    }
    const std::shared_ptr<Socket> socket = socket_of(s);
    if (socket == nullptr) {
        fail_wsa(WSAENOTSOCK);
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(socket->mutex);
    if (socket->state != Socket::State::connected) {
        fail_wsa(WSAENOTCONN);
        return nullptr;
    }
    return socket->link;
}

// Whether the phone at this address takes a connect now: each phone refuses as many first
// connects as the world says.
bool accepts_connect(const default_world::Device& phone) {
    static std::mutex lock;
    static std::map<std::uint64_t, int> refused;
    std::lock_guard<std::mutex> hold(lock);
    int& so_far = refused[phone.address];
    if (so_far >= phone.refused_connects)
        return true;
    ++so_far;
    return false;
}

int moved_or_failed(int result) {
    return result >= 0 ? result : fail_wsa(-result);
}

// In the mishap world the links refuse one send, and stay up.
bool refused(const char* bytes, int length) {
    return test_world::mishaps_chosen() && length > 0 &&
           std::string_view(bytes, static_cast<std::size_t>(length)) == mishap_world::kRefusedSend;
}

int connect_to_phone(Socket& socket, const SOCKADDR_BTH& address) {
    std::lock_guard<std::mutex> hold(socket.mutex);
    if (socket.state == Socket::State::connected)
        return fail_wsa(WSAEISCONN);
    if (socket.state == Socket::State::failed)
        return fail_wsa(WSAEINVAL);
    const default_world::Device* phone = default_world::device_at(address.btAddr);
    const bool served = phone != nullptr && phone->audio_gateway_channel &&
                        *phone->audio_gateway_channel == address.port;
    if (!served || !accepts_connect(*phone)) {
        socket.state = Socket::State::failed;
        return fail_wsa(WSAETIMEDOUT);
    }
    socket.link = RfcommLink::open_to_typical_phone();
    socket.state = Socket::State::connected;
    return 0;
}

}  // namespace

bool winsock_started() {
    return started;
}

int fail_wsa(int code) {
    last_error = code;
    return SOCKET_ERROR;
}

}  // namespace winsim

using winsim::fail_wsa;

extern "C" {

int WSAAPI WSAStartup(WORD version, LPWSADATA data) {
    if (data == nullptr)
        return WSAEFAULT;
    if (LOBYTE(version) < 1)
        return WSAVERNOTSUPPORTED;
    *data = WSADATA{};
    const bool below_2_2 = LOBYTE(version) < 2 || (LOBYTE(version) == 2 && HIBYTE(version) < 2);
    data->wVersion = below_2_2 ? version : MAKEWORD(2, 2);
    data->wHighVersion = MAKEWORD(2, 2);
    winsim::started = true;
    return 0;
}

int WSAAPI WSAGetLastError() {
    return winsim::last_error;
}

SOCKET WSAAPI socket(int family, int type, int protocol) {
    int error = 0;
    if (!winsim::winsock_started())
        error = WSANOTINITIALISED;
    else if (family != AF_BTH)
        error = WSAEAFNOSUPPORT;
    else if (type != SOCK_STREAM)
        error = WSAESOCKTNOSUPPORT;
    else if (protocol != BTHPROTO_RFCOMM)
        error = WSAEPROTONOSUPPORT;
    if (error != 0) {
        fail_wsa(error);
        return INVALID_SOCKET;
    }
    return static_cast<SOCKET>(winsim::sockets().add(std::make_shared<winsim::Socket>()));
}

int WSAAPI connect(SOCKET s, const sockaddr* name, int length) {
    if (!winsim::winsock_started())
        return fail_wsa(WSANOTINITIALISED);
    const std::shared_ptr<winsim::Socket> socket = winsim::socket_of(s);
    if (socket == nullptr)
        return fail_wsa(WSAENOTSOCK);
    if (name == nullptr || length != static_cast<int>(sizeof(SOCKADDR_BTH)))
        return fail_wsa(WSAEFAULT);
    SOCKADDR_BTH address;
    std::memcpy(&address, name, sizeof address);
    if (address.addressFamily != AF_BTH)
        return fail_wsa(WSAEAFNOSUPPORT);
    return winsim::connect_to_phone(*socket, address);
}

int WSAAPI send(SOCKET s, const char* bytes, int length, int flags) {
    const std::shared_ptr<winsim::RfcommLink> link = winsim::connected_link(s);
    if (link == nullptr)
        return SOCKET_ERROR;
    if (flags != 0)
        return fail_wsa(WSAEOPNOTSUPP);
    if (length < 0 || (bytes == nullptr && length > 0))
        return fail_wsa(WSAEFAULT);
    if (winsim::refused(bytes, length))
        return fail_wsa(mishap_world::kRefusedSendError);
    return winsim::moved_or_failed(link->send(bytes, length));
}

int WSAAPI recv(SOCKET s, char* buffer, int length, int flags) {
    const std::shared_ptr<winsim::RfcommLink> link = winsim::connected_link(s);
    if (link == nullptr)
        return SOCKET_ERROR;
    if (flags != 0)
        return fail_wsa(WSAEOPNOTSUPP);
    if (length <= 0 || buffer == nullptr)
        return fail_wsa(WSAEFAULT);
    return winsim::moved_or_failed(link->receive(buffer, length));
}

int WSAAPI shutdown(SOCKET s, int how) {
    const std::shared_ptr<winsim::RfcommLink> link = winsim::connected_link(s);
    if (link == nullptr)
        return SOCKET_ERROR;
    if (how < SD_RECEIVE || how > SD_BOTH)
        return fail_wsa(WSAEINVAL);
    link->shut_down(how != SD_SEND, how != SD_RECEIVE);
    return 0;
}

int WSAAPI closesocket(SOCKET s) {
    if (!winsim::winsock_started())
        return fail_wsa(WSANOTINITIALISED);
    const std::shared_ptr<winsim::Socket> socket =
        winsim::sockets().take(static_cast<std::uintptr_t>(s));
    if (socket == nullptr)
        return fail_wsa(WSAENOTSOCK);
    std::lock_guard<std::mutex> hold(socket->mutex);
    if (socket->link != nullptr)
        socket->link->close();
    return 0;
}

// For the winsim checks: how many threads wait inside recv now, so that a check can close a
// socket under a receiver that is surely blocked.
int __stdcall winsim_blocked_receivers() {
    return winsim::RfcommLink::blocked_receivers();
}

}  // extern "C"
