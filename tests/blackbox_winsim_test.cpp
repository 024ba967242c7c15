// The winsim DLLs under Wine answer wrong arguments, states and flags as Windows does, so
// that a wrong structure, size, handle, flag or call order in hfgate.exe fails its scenarios
// instead of passing unseen.
#include <gtest/gtest.h>

#include <string>

#include "support/child_process.h"

namespace hfgate {
namespace {

// What winsim/checks/winsim_checks.cpp prints: each call with its result and its error, or
// with its HRESULT.
const char* const kWindowsAnswers =
    "BluetoothFindFirstDevice(size=0) 0 1306\n"  // ERROR_REVISION_MISMATCH
    "BluetoothFindFirstDevice(record size=0) 0 1306\n"
    "BluetoothFindNextDevice(to the end) 3 259\n"  // ERROR_NO_MORE_ITEMS
    "BluetoothFindDeviceClose 1 0\n"
    "BluetoothFindDeviceClose(closed) 0 6\n"  // ERROR_INVALID_HANDLE
    "BluetoothFindNextDevice(closed) 0 6\n"
    "BluetoothFindFirstRadio(size=0) 0 1306\n"
    "BluetoothFindRadioClose 1 0\n"
    "BluetoothGetDeviceInfo(no radio) 6 0\n"
    "BluetoothGetDeviceInfo(size=0) 1306 0\n"
    "BluetoothGetDeviceInfo(unknown) 1168 0\n"  // ERROR_NOT_FOUND
    "BluetoothSetServiceState(unknown) 1168 0\n"
    "BluetoothSetServiceState(on while on) 2147942487 0\n"  // E_INVALIDARG
    "BluetoothSetServiceState(off) 0 0\n"
    "BluetoothSetServiceState(off while off) 1168 0\n"  // as the simulated phone answers
    "BluetoothSetServiceState(on) 0 0\n"
    "BluetoothSetServiceState(serial port) 1060 0\n"  // ERROR_SERVICE_DOES_NOT_EXIST
    "BluetoothSetServiceState(not a phone) 1060 0\n"
    "BluetoothSetServiceState(not paired) 1168 0\n"
    "BluetoothSetServiceState(paired, off) 0 0\n"
    "BluetoothSetServiceState(paired, off while off) 2147942487 0\n"  // as documented
    "BluetoothGetDeviceInfo(closed radio) 6 0\n"
    "socket(before WSAStartup) 0 10093\n"  // WSANOTINITIALISED
    "WSAStartup 0 0\n"
    "socket(AF_INET) 0 10047\n"      // WSAEAFNOSUPPORT
    "connect(length=16) -1 10014\n"  // WSAEFAULT
    "recv(unconnected) -1 10057\n"   // WSAENOTCONN
    "connect(channel 4) -1 10060\n"  // WSAETIMEDOUT: nobody serves it
    "closesocket 0 0\n"
    "closesocket(closed) -1 10038\n"  // WSAENOTSOCK
    "connect 0 0\n"
    "recv(closed by another thread) -1 0\n"
    "  error 10053\n"                            // WSAECONNABORTED
    "WSALookupServiceBeginW(size=0) -1 10022\n"  // WSAEINVAL
    "WSALookupServiceBeginW 0 0\n"
    "WSALookupServiceNextW(100 bytes) -1 10014\n"
    "  length needed 190\n"  // the query set, one CSADDR_INFO, one SOCKADDR_BTH
    "WSALookupServiceNextW 0 0\n"
    "  channel 3\n"
    "WSALookupServiceNextW(again) -1 10110\n"  // WSA_E_NO_MORE
    "WSALookupServiceEnd 0 0\n"
    "WSALookupServiceEnd(ended) -1 6\n"  // WSA_INVALID_HANDLE
    // Each result as address:port, "-" without its address.
    "lookup(address asked at begin) - end 10110\n"
    "lookup(inquiry asked at next) a0b1c2d3e4f5:3 end 10110\n"
    // The devices Windows remembers; flushed, those in range.
    "lookup(inquiry) a0b1c2d3e4f5:0 001b66010203:0 112233445566:0 end 10110\n"
    "lookup(inquiry, flushed) a0b1c2d3e4f5:0 123456789abc:0 001b660a0b0c:0 end 10110\n"
    "WSALookupServiceNextW(no address, 100 bytes) -1 10014\n"
    "  length needed 120\n"  // the query set alone
    "  status 0\n"           // DeviceWatcherStatus.Created
    "DeviceWatcher.Start(created) 0x00000000\n"
    "DeviceWatcher.Start(started) 0x8000000E\n"  // E_ILLEGAL_METHOD_CALL
    "DeviceWatcher.Stop 0x00000000\n"
    "  status 3\n"  // Stopping, while a find is being reported
    "DeviceWatcher.Start(stopping) 0x8000000E\n"
    "  status 4\n"  // Stopped
    "DeviceWatcher.Start(stopped) 0x00000000\n"
    "Lookup(System.Devices.Aep.DeviceAddress) 0x00000000 A0:B1:C2:D3:E4:F5\n"
    "Lookup(System.Devices.Aep.Bluetooth.Cod.Major) 0x8000000B\n"  // E_BOUNDS: not asked for
    // Each stop ends once the finds of its start have been reported.
    "  events added added added stopped added added added stopped\n";

TEST(WinsimUnderWine, AnswersWrongArgumentsAsWindowsDoes) {
    if (std::string(HFGATE_WINSIM_CHECKS).empty())
        GTEST_SKIP() << "no hfgate.exe given";
    const testing::ChildResult result = testing::run_child(
        {HFGATE_WINE_SCRIPT, "run", HFGATE_WINE_PREFIX, HFGATE_WINSIM_CHECKS}, "");
    EXPECT_EQ(result.output, kWindowsAnswers);
    EXPECT_EQ(result.exit_code, 0);
}

}  // namespace
}  // namespace hfgate
