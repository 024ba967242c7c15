// The stand-in's simulated Bluetooth world: RFCOMM connections reach the simulated phone,
// injected failures and call times act as their tests rely on.
#include "standin/bluetooth_world.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "standin/clock_control.h"
#include "standin/posix_io.h"
#include "standin/world.h"
#include "support/eventually.h"

namespace hfgate {
namespace {

using testing::eventually;

using ::testing::ElementsAre;

// Written with the highest byte first, so it reads a0b1c2d3e4f5 in the call log and has to match
// the A0:B1:C2:D3:E4:F5 text of the lookup test.
constexpr std::uint64_t kPhone = 0xA0B1C2D3E4F5;
constexpr auto kWait = std::chrono::milliseconds(2000);

// Leaves the service class all zero, so the channel is chosen by port alone. The result is that of
// connect(), and a failure's code is still there for the caller to read with WSAGetLastError().
int connect_to(SOCKET s, std::uint64_t address, ULONG port) {
    SOCKADDR_BTH target{};
    target.addressFamily = AF_BTH;
    target.btAddr = address;
    target.port = port;
    // The structure is packed: 2 bytes of family, 8 of address, 16 of class and 4 of port make the
    // length=30 that the call log shows.
    return connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof target);
}

using FileId = std::pair<dev_t, ino_t>;

// The file a descriptor number refers to now; none while the number is closed.
std::optional<FileId> file_at(int fd) {
    // Descriptor numbers are reused, so the device and inode pair tells whether a number still
    // means the same open file.
    struct stat status;
    if (fstat(fd, &status) != 0)
        return std::nullopt;
    return FileId{status.st_dev, status.st_ino};
}

// Whether the far end reads the end of the stream within the wait.
bool sees_close(int far_fd) {
    // Waiting for readability first keeps the receive from blocking for ever. The end of the
    // stream reads as 0 bytes, while a byte still queued reads as 1 and gives false.
    char byte;
    return standin::posix::wait_readable(far_fd, static_cast<int>(kWait.count())) &&
           standin::posix::recv_bytes(far_fd, &byte, 1) == 0;
}

// The simulated world is shared by the whole process, so it is reset on both sides of each test
// and nothing served, injected or logged carries over.
class BluetoothWorldTest : public ::testing::Test {
  protected:
    void SetUp() override { standin::reset_world(); }
    void TearDown() override {
        // Needed after a test that turned virtual time on and does not turn it off itself; this
        // also runs when an ASSERT leaves the test early.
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
    // Read without any wait: the handler must have run by the time connect() returns, or the
    // number is still -1.
    ASSERT_GE(phone_fd, 0);
    ASSERT_EQ(send(s, "AT\r", 3, 0), 3);
    EXPECT_EQ(standin::receive_bytes(phone_fd, 3, kWait), "AT\r");
    ASSERT_TRUE(standin::send_bytes(phone_fd, "OK"));
    char reply[2];
    EXPECT_EQ(recv(s, reply, 2, 0), 2);
    standin::close_far_end(phone_fd);
    closesocket(s);
    // The list must match in full, so it also shows that send and recv are not logged. The 32, 1
    // and 3 are AF_BTH, SOCK_STREAM and BTHPROTO_RFCOMM.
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
    // The phone serves channel 3 only, so channel 4 runs into the timeout error even though the
    // address is known.
    EXPECT_EQ(connect_to(s, kPhone, 4), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    char byte;
    EXPECT_EQ(recv(s, &byte, 1, 0), 0);  // nobody holds the far end any more
    closesocket(s);
    // Family 2 is AF_INET; a socket outside Bluetooth is refused when it is created, not at its
    // connect.
    EXPECT_EQ(socket(2, SOCK_STREAM, 6), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

TEST_F(BluetoothWorldTest, InjectedFailuresSkipThenFailTheGivenNumberOfCalls) {
    standin::serve_rfcomm(kPhone, 3, [](int far_fd) { standin::close_far_end(far_fd); });
    // The last two arguments are the calls to let through and then the calls to fail: 1 and 2 give
    // success, refused, refused, success over the four rounds.
    standin::fail_call("connect", WSAECONNREFUSED, 1, 2);
    std::vector<int> results;
    for (int i = 0; i < 4; ++i) {
        const SOCKET s = socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM);
        const int result = connect_to(s, kPhone, 3);
        // The error is read before closesocket(), since a later socket call may replace it.
        results.push_back(result == 0 ? 0 : WSAGetLastError());
        closesocket(s);
    }
    EXPECT_THAT(results, ElementsAre(0, WSAECONNREFUSED, WSAECONNREFUSED, 0));

    // With nothing skipped and a count of -1, the failure does not run out during the three calls
    // below.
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
    // The old value now reads the new socket's stream and takes the first of the two bytes sent.
    EXPECT_EQ(recv(first, &byte, 1, 0), 1);
    standin::close_far_end(next.far_fd);
    closesocket(next.program_socket);
}

// As on Windows, where a thread ends another's blocked receive by closing the socket. The
// receive's descriptor number must stay that socket's until the receive has left it: a number
// closed under a running call goes to the next file opened, and the call runs on that.
TEST_F(BluetoothWorldTest, ClosingASocketEndsAReceiveInsideIt) {
    const standin::SocketPair pair = standin::open_socket_pair();
    const int fd = standin::socket_descriptor(pair.program_socket);
    // Taken while the socket is open, as the identity that the later looks at the same number are
    // compared with.
    const std::optional<FileId> socket_file = file_at(fd);
    ASSERT_TRUE(socket_file);
    std::promise<std::pair<int, int>> received;  // result and error
    std::thread receiver([&] {
        char byte;
        const int result = recv(pair.program_socket, &byte, 1, 0);
        // The error must be fetched on this thread, because Winsock keeps the last error per
        // thread.
        received.set_value({result, WSAGetLastError()});
    });
    // Without this wait the close could come first, and the receive would then find a closed
    // socket instead of being ended from outside.
    EXPECT_TRUE(eventually([&] { return standin::receives_inside(pair.program_socket) == 1; }));

    EXPECT_EQ(closesocket(pair.program_socket), 0);
    const std::optional<FileId> file_after_close = file_at(fd);
    // Read after the file: a number found closed while the receive is still inside was
    // closed under it.
    const bool inside_after_close = standin::receives_inside(pair.program_socket) == 1;
    // Two outcomes are right: the number still means the socket's file, or it is closed and the
    // receive has already left. Another file under the number, or a closed number with the receive
    // still inside, fails.
    EXPECT_TRUE(file_after_close == socket_file || (!file_after_close && !inside_after_close));
    std::future<std::pair<int, int>> result = received.get_future();
    // Noted before the far end is closed below, because that would end the receive too and hide a
    // close that did not.
    const bool ended = result.wait_for(kWait) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the close left the receive waiting";
    EXPECT_TRUE(sees_close(pair.far_fd));

    standin::close_far_end(pair.far_fd);  // ends a receive that the close left waiting
    // The thread uses this function's locals by reference and must be joined before they go;
    // destroying a joinable std::thread would also terminate the process.
    receiver.join();
    // If the close did not end the receive, its result comes from the far end's closing and says
    // nothing about the abort error.
    if (ended) {
        EXPECT_EQ(result.get(), std::make_pair(SOCKET_ERROR, WSAECONNABORTED));
    }
    EXPECT_NE(file_at(fd), socket_file) << "the socket stays open after the receive has left";
}

TEST_F(BluetoothWorldTest, CallsSpendTheirTimeOnTheVirtualClock) {
    standin::use_virtual_time();
    standin::set_call_time("connect", std::chrono::seconds(16));
    const Duration before = monotonic_now();
    const SOCKET s = socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM);
    // No phone is served here, so the connect fails, yet it still costs its full call time; only
    // the clock matters.
    connect_to(s, kPhone, 3);
    closesocket(s);
    // Exact equality holds because virtual time does not run by itself and the socket and
    // closesocket calls add nothing to it.
    EXPECT_EQ(monotonic_now() - before, std::chrono::seconds(16));
}

TEST_F(BluetoothWorldTest, ARadioHandleIsOpenUntilCloseHandle) {
    standin::add_radio();
    BLUETOOTH_FIND_RADIO_PARAMS params{sizeof(BLUETOOTH_FIND_RADIO_PARAMS)};
    HANDLE radio = nullptr;
    const HBLUETOOTH_RADIO_FIND search = BluetoothFindFirstRadio(&params, &radio);
    ASSERT_NE(search, nullptr);
    // The search and the radio it found count separately, so closing the search leaves the radio's
    // handle open: 2, then 1, then 0.
    EXPECT_EQ(standin::open_bluetooth_handles(), 2);
    BluetoothFindRadioClose(search);
    EXPECT_EQ(standin::open_bluetooth_handles(), 1);
    CloseHandle(radio);
    EXPECT_EQ(standin::open_bluetooth_handles(), 0);
    EXPECT_EQ(standin::call_log().calls().back(), "CloseHandle(radio1)");
}

TEST_F(BluetoothWorldTest, TheServiceSwitchAnswersAsWindowsDocumentsIt) {
    constexpr GUID kHandsfree = {
        0x0000111F, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
    constexpr GUID kSerialPort = {
        0x00001101, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
    // E_INVALIDARG is a signed HRESULT, while the service call returns a DWORD; the cast gives
    // 2147942487, so the two compare equal.
    const DWORD kInvalidArgument = static_cast<DWORD>(E_INVALIDARG);
    struct Step {
        GUID service;
        DWORD flags;
        DWORD result;
    };
    // off_already sets the answer to switching off a service that is already off. It does not
    // touch switching on while on, which gives the invalid argument error even in the row where
    // off_already is ERROR_NOT_FOUND.
    const struct {
        const char* name;
        bool offers;
        DWORD off_already;
        std::vector<Step> steps;
    } cases[] = {
        {"off twice, documented",
         true,
         kInvalidArgument,
         {{kHandsfree, 0, 0}, {kHandsfree, 0, kInvalidArgument}}},
        {"off twice, not found",
         true,
         ERROR_NOT_FOUND,
         {{kHandsfree, 0, 0}, {kHandsfree, 0, ERROR_NOT_FOUND}}},
        {"on while on, then off and on",
         true,
         ERROR_NOT_FOUND,
         {{kHandsfree, 1, kInvalidArgument}, {kHandsfree, 0, 0}, {kHandsfree, 1, 0}}},
        {"a service it does not offer",
         false,
         ERROR_NOT_FOUND,
         {{kHandsfree, 0, ERROR_SERVICE_DOES_NOT_EXIST},
          {kHandsfree, 1, ERROR_SERVICE_DOES_NOT_EXIST}}},
        {"a service the world does not know",
         true,
         ERROR_NOT_FOUND,
         {{kSerialPort, 0, ERROR_SERVICE_DOES_NOT_EXIST}, {kHandsfree, 0, 0}}},
    };
    for (const auto& c : cases) {
        // Each row starts from a fresh world, since the service state left by one row's steps
        // would change the answers of the next.
        standin::reset_world();
        standin::add_radio();
        standin::RememberedDevice phone;
        phone.address = kPhone;
        phone.offers_handsfree_service = c.offers;
        phone.off_already = c.off_already;
        standin::add_remembered_device(phone);
        BLUETOOTH_FIND_RADIO_PARAMS params{sizeof(BLUETOOTH_FIND_RADIO_PARAMS)};
        HANDLE radio = nullptr;
        // The search can be closed at once because the radio handle outlives it; that handle is
        // closed after the steps.
        BluetoothFindRadioClose(BluetoothFindFirstRadio(&params, &radio));
        BLUETOOTH_DEVICE_INFO record{};
        record.dwSize = sizeof record;
        record.Address.ullLong = kPhone;
        std::vector<DWORD> results;
        for (const Step& step : c.steps) {
            // A copy, because the call takes a pointer to a non-const GUID and the table is const.
            GUID service = step.service;
            // The steps run in order on one device, so each answer depends on those before it: off
            // then off gives 0 and then the row's off_already.
            results.push_back(BluetoothSetServiceState(radio, &record, &service, step.flags));
        }
        CloseHandle(radio);
        std::vector<DWORD> expected;
        for (const Step& step : c.steps) expected.push_back(step.result);
        EXPECT_EQ(results, expected) << c.name;
    }
}

TEST_F(BluetoothWorldTest, TheLookupGivesAddressesOnlyToTheCallThatAsksForThem) {
    standin::set_sdp_answer(kPhone, false, standin::sdp_channel(3));
    WCHAR context[] = u"(A0:B1:C2:D3:E4:F5)";
    GUID service{};
    WSAQUERYSETW query{};
    query.dwSize = sizeof query;
    query.lpServiceClassId = &service;
    query.dwNameSpace = NS_BTH;
    query.lpszContext = context;
    // The answer is read in place as a WSAQUERYSETW, which holds pointers, so the bytes need
    // 8-byte alignment.
    alignas(8) BYTE buffer[512] = {};
    auto* answer = reinterpret_cast<WSAQUERYSETW*>(buffer);
    const struct {
        DWORD begin_flags;
        DWORD next_flags;
        DWORD length_needed;
        DWORD addresses;
    } cases[] = {
        {LUP_RETURN_ADDR, 0, 120, 0},
        {0, LUP_RETURN_ADDR, 120 + 40 + 30, 1},
    };
    for (const auto& c : cases) {
        HANDLE lookup = nullptr;
        ASSERT_EQ(WSALookupServiceBeginW(&query, c.begin_flags, &lookup), 0);
        // Too small for either row, so the first call fails and overwrites length with the size
        // needed.
        DWORD length = 100;
        EXPECT_EQ(WSALookupServiceNextW(lookup, c.next_flags, &length, answer), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
        EXPECT_EQ(length, c.length_needed);
        // Restores the real capacity. The failed call must not have used up the result, as the
        // same lookup has to deliver it now.
        length = sizeof buffer;
        ASSERT_EQ(WSALookupServiceNextW(lookup, c.next_flags, &length, answer), 0);
        EXPECT_EQ(answer->dwNumberOfCsAddrs, c.addresses);
        EXPECT_EQ(answer->lpcsaBuffer != nullptr, c.addresses > 0);
        WSALookupServiceEnd(lookup);
    }
}

}  // namespace
}  // namespace hfgate
