// The stand-in's simulated Bluetooth world: RFCOMM connections reach the simulated phone,
// injected failures and call times act as their tests rely on.
#include "standin/bluetooth_world.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "standin/clock_control.h"
#include "standin/world.h"

namespace hfgate {
namespace {

using ::testing::ElementsAre;

constexpr std::uint64_t kPhone = 0xA0B1C2D3E4F5;
constexpr auto kWait = std::chrono::milliseconds(2000);

int connect_to(SOCKET s, std::uint64_t address, ULONG port) {
    SOCKADDR_BTH target{};
    target.addressFamily = AF_BTH;
    target.btAddr = address;
    target.port = port;
    return connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof target);
}

class BluetoothWorldTest : public ::testing::Test {
  protected:
    void SetUp() override { standin::reset_world(); }
    void TearDown() override {
        standin::use_real_time();
        standin::reset_world();
    }
};

TEST_F(BluetoothWorldTest, AServedChannelHandsTheFarEndToThePhone) {
    int phone_fd = -1;
    standin::serve_rfcomm(kPhone, 3, [&](int far_fd) { phone_fd = far_fd; });
    const SOCKET s = socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM);
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_EQ(connect_to(s, kPhone, 3), 0);
    ASSERT_GE(phone_fd, 0);
    ASSERT_EQ(send(s, "AT\r", 3, 0), 3);
    EXPECT_EQ(standin::receive_bytes(phone_fd, 3, kWait), "AT\r");
    ASSERT_TRUE(standin::send_bytes(phone_fd, "OK"));
    char reply[2];
    EXPECT_EQ(recv(s, reply, 2, 0), 2);
    standin::close_far_end(phone_fd);
    closesocket(s);
    EXPECT_THAT(standin::call_log().calls(),
                ElementsAre("socket(32,1,3)",
                            "connect(" + std::to_string(s) +
                                ",family=32,address=a0b1c2d3e4f5,"
                                "class=00000000-0000-0000-0000-000000000000,port=3,length=30)",
                            "closesocket(" + std::to_string(s) + ")"));
}

TEST_F(BluetoothWorldTest, AConnectToNothingServedFailsAndLeavesASocketToClose) {
    standin::serve_rfcomm(kPhone, 3, [](int far_fd) { standin::close_far_end(far_fd); });
    const SOCKET s = socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM);
    EXPECT_EQ(connect_to(s, kPhone, 4), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    char byte;
    EXPECT_EQ(recv(s, &byte, 1, 0), 0);  // nobody holds the far end any more
    closesocket(s);
    EXPECT_EQ(socket(2, SOCK_STREAM, 6), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

TEST_F(BluetoothWorldTest, InjectedFailuresSkipThenFailTheGivenNumberOfCalls) {
    standin::serve_rfcomm(kPhone, 3, [](int far_fd) { standin::close_far_end(far_fd); });
    standin::fail_call("connect", WSAECONNREFUSED, 1, 2);
    std::vector<int> results;
    for (int i = 0; i < 4; ++i) {
        const SOCKET s = socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM);
        const int result = connect_to(s, kPhone, 3);
        results.push_back(result == 0 ? 0 : WSAGetLastError());
        closesocket(s);
    }
    EXPECT_THAT(results, ElementsAre(0, WSAECONNREFUSED, WSAECONNREFUSED, 0));

    standin::fail_call("socket", WSAENETDOWN, 0, -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM), INVALID_SOCKET);
}

// As Windows may: a thread that still holds the value of a closed socket reaches whatever
// socket has the value now.
TEST_F(BluetoothWorldTest, AClosedSocketsValueGoesToTheNextSocketAtOnce) {
    const SOCKET first = socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM);
    ASSERT_NE(first, INVALID_SOCKET);
    ASSERT_EQ(closesocket(first), 0);
    char byte;
    EXPECT_EQ(recv(first, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(closesocket(first), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);

    const standin::SocketPair next = standin::open_socket_pair();
    EXPECT_EQ(next.program_socket, first);
    ASSERT_TRUE(standin::send_bytes(next.far_fd, "OK"));
    EXPECT_EQ(recv(first, &byte, 1, 0), 1);
    standin::close_far_end(next.far_fd);
    closesocket(next.program_socket);
}

TEST_F(BluetoothWorldTest, CallsSpendTheirTimeOnTheVirtualClock) {
    standin::use_virtual_time();
    standin::set_call_time("connect", std::chrono::seconds(16));
    const Duration before = monotonic_now();
    const SOCKET s = socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM);
    connect_to(s, kPhone, 3);
    closesocket(s);
    EXPECT_EQ(monotonic_now() - before, std::chrono::seconds(16));
}

TEST_F(BluetoothWorldTest, ARadioHandleIsOpenUntilCloseHandle) {
    standin::add_radio();
    BLUETOOTH_FIND_RADIO_PARAMS params{sizeof(BLUETOOTH_FIND_RADIO_PARAMS)};
    HANDLE radio = nullptr;
    const HBLUETOOTH_RADIO_FIND search = BluetoothFindFirstRadio(&params, &radio);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(standin::open_bluetooth_handles(), 2);
    BluetoothFindRadioClose(search);
    EXPECT_EQ(standin::open_bluetooth_handles(), 1);
    CloseHandle(radio);
    EXPECT_EQ(standin::open_bluetooth_handles(), 0);
    EXPECT_EQ(standin::call_log().calls().back(), "CloseHandle(radio1)");
}

}  // namespace
}  // namespace hfgate
