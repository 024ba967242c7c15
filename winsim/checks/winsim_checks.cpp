// Calls the winsim DLLs with the wrong arguments that a fault of the exe would pass, and in
// the states and with the flags in which Windows' documentation gives a call another answer,
// and prints what each call answered, one line per call: the black-box tests compare the
// lines with the codes Windows gives.
#include <winsock2.h>
#include <windows.h>
#include <ws2bth.h>
// Windows' Bluetooth header needs the types above first.
#include <bluetoothapis.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "win/activation.h"
#include "win/agile_object.h"
#include "win/runtime_string.h"
#include "win/string_iterable.h"
#include "winsim/audio_gateway_class.h"

// Exported by the winsim DLLs for their checks and for each other.
extern "C" int __stdcall winsim_blocked_receivers();
extern "C" void __stdcall winsim_remember_paired_device(unsigned long long address);

namespace {

constexpr DWORD kLongestWait = 10000;  // ms; far beyond what any step here takes

int windows_error() {
    return static_cast<int>(GetLastError());
}
int sockets_error() {
    return WSAGetLastError();
}
int no_error() {
    return 0;
}

// Makes the call, then reads its error: "<call> <result> <error>".
template <typename Call>
void print(const char* name, Call call, int (*error)() = no_error) {
    const long long result = static_cast<long long>(call());
    std::printf("%s %lld %d\n", name, result, error());
}

// "<call> 0x<hresult>", for the Windows Runtime's results.
template <typename Call>
void print_hresult(const char* name, Call call) {
    const HRESULT result = call();
    std::printf("%s 0x%08lX\n", name, static_cast<unsigned long>(result));
}

// Polls until the condition holds, for at most kLongestWait; whether it came to hold.
template <typename Condition>
bool wait_until(Condition condition) {
    for (DWORD waited = 0; waited < kLongestWait; ++waited) {
        if (condition())
            return true;
        Sleep(1);
    }
    return condition();
}

BLUETOOTH_DEVICE_INFO blank_record() {
    BLUETOOTH_DEVICE_INFO record;
    std::memset(&record, 0, sizeof record);
    record.dwSize = sizeof record;
    return record;
}

void check_device_search() {
    BLUETOOTH_DEVICE_SEARCH_PARAMS params;
    std::memset(&params, 0, sizeof params);
    params.fReturnRemembered = TRUE;
    BLUETOOTH_DEVICE_INFO record = blank_record();
    const auto first = [&] { return BluetoothFindFirstDevice(&params, &record) != nullptr; };
    print("BluetoothFindFirstDevice(size=0)", first, windows_error);
    params.dwSize = sizeof params;
    record.dwSize = 0;
    print("BluetoothFindFirstDevice(record size=0)", first, windows_error);
    record = blank_record();
    HBLUETOOTH_DEVICE_FIND find = BluetoothFindFirstDevice(&params, &record);
    print(
        "BluetoothFindNextDevice(to the end)",
        [&] {
            int found = 1;
            while (BluetoothFindNextDevice(find, &record)) ++found;
            return found;
        },
        windows_error);
    print("BluetoothFindDeviceClose", [&] { return BluetoothFindDeviceClose(find); });
    print(
        "BluetoothFindDeviceClose(closed)", [&] { return BluetoothFindDeviceClose(find); },
        windows_error);
    print(
        "BluetoothFindNextDevice(closed)", [&] { return BluetoothFindNextDevice(find, &record); },
        windows_error);
}

// "<name> <result> 0": BluetoothSetServiceState on the device's record.
void print_switch(const char* name, HANDLE radio, unsigned long long address, GUID service,
                  DWORD flags) {
    BLUETOOTH_DEVICE_INFO record = blank_record();
    record.Address.ullLong = address;
    print(name, [&] { return BluetoothSetServiceState(radio, &record, &service, flags); });
}

// The hands-free audio gateway service of the default world's phones: switched only where
// it is offered, and never into the state it is in (1168 or, as documented, E_INVALIDARG).
void check_service_switch(HANDLE radio) {
    const GUID handsfree = winsim::kAudioGatewayClass;
    const GUID serial_port = {
        0x00001101, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
    constexpr unsigned long long kSimulatedPhone = 0xA0B1C2D3E4F5;
    constexpr unsigned long long kHeadset = 0x001B66010203;
    constexpr unsigned long long kNearbyPhone = 0x123456789ABC;
    print_switch("BluetoothSetServiceState(on while on)", radio, kSimulatedPhone, handsfree, 1);
    print_switch("BluetoothSetServiceState(off)", radio, kSimulatedPhone, handsfree, 0);
    print_switch("BluetoothSetServiceState(off while off)", radio, kSimulatedPhone, handsfree, 0);
    print_switch("BluetoothSetServiceState(on)", radio, kSimulatedPhone, handsfree, 1);
    print_switch("BluetoothSetServiceState(serial port)", radio, kSimulatedPhone, serial_port, 0);
    print_switch("BluetoothSetServiceState(not a phone)", radio, kHeadset, handsfree, 0);
    print_switch("BluetoothSetServiceState(not paired)", radio, kNearbyPhone, handsfree, 0);
    winsim_remember_paired_device(kNearbyPhone);
    print_switch("BluetoothSetServiceState(paired, off)", radio, kNearbyPhone, handsfree, 0);
    print_switch("BluetoothSetServiceState(paired, off while off)", radio, kNearbyPhone, handsfree,
                 0);
}

void check_radio() {
    BLUETOOTH_FIND_RADIO_PARAMS params{0};
    HANDLE radio = nullptr;
    print(
        "BluetoothFindFirstRadio(size=0)",
        [&] { return BluetoothFindFirstRadio(&params, &radio) != nullptr; }, windows_error);
    params.dwSize = sizeof params;
    HBLUETOOTH_RADIO_FIND find = BluetoothFindFirstRadio(&params, &radio);
    print("BluetoothFindRadioClose", [&] { return BluetoothFindRadioClose(find); });
    BLUETOOTH_DEVICE_INFO record = blank_record();
    record.Address.ullLong = 0xA0B1C2D3E4F5;
    print("BluetoothGetDeviceInfo(no radio)",
          [&] { return BluetoothGetDeviceInfo(nullptr, &record); });
    record.dwSize = 0;
    print("BluetoothGetDeviceInfo(size=0)", [&] { return BluetoothGetDeviceInfo(radio, &record); });
    record = blank_record();
    record.Address.ullLong = 0x010203040506;
    print("BluetoothGetDeviceInfo(unknown)",
          [&] { return BluetoothGetDeviceInfo(radio, &record); });
    GUID service{};
    print("BluetoothSetServiceState(unknown)",
          [&] { return BluetoothSetServiceState(radio, &record, &service, 0); });
    check_service_switch(radio);
    CloseHandle(radio);
    print("BluetoothGetDeviceInfo(closed radio)",
          [&] { return BluetoothGetDeviceInfo(radio, &record); });
}

SOCKET rfcomm_socket() {
    return socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM);
}

int connect_to(SOCKET s, unsigned long long address, ULONG channel, int length) {
    SOCKADDR_BTH target;
    std::memset(&target, 0, sizeof target);
    target.addressFamily = AF_BTH;
    target.btAddr = address;
    target.port = channel;
    return connect(s, reinterpret_cast<const sockaddr*>(&target), length);
}

void check_sockets() {
    print(
        "socket(before WSAStartup)", [] { return rfcomm_socket() != INVALID_SOCKET; },
        sockets_error);
    WSADATA data;
    print("WSAStartup", [&] { return WSAStartup(MAKEWORD(2, 2), &data); });
    print(
        "socket(AF_INET)", [] { return socket(AF_INET, SOCK_STREAM, 0) != INVALID_SOCKET; },
        sockets_error);
    SOCKET s = rfcomm_socket();
    print(
        "connect(length=16)", [&] { return connect_to(s, 0xA0B1C2D3E4F5, 3, 16); }, sockets_error);
    char byte;
    print(
        "recv(unconnected)", [&] { return recv(s, &byte, 1, 0); }, sockets_error);
    print(
        "connect(channel 4)",
        [&] { return connect_to(s, 0xA0B1C2D3E4F5, 4, sizeof(SOCKADDR_BTH)); }, sockets_error);
    print("closesocket", [&] { return closesocket(s); });
    print(
        "closesocket(closed)", [&] { return closesocket(s); }, sockets_error);
    // A receive that blocks ends when another thread closes the socket.
    s = rfcomm_socket();
    print("connect", [&] { return connect_to(s, 0xA0B1C2D3E4F5, 3, sizeof(SOCKADDR_BTH)); });
    int error = 0;
    bool blocked = false;
    bool woken = false;
    print("recv(closed by another thread)", [&] {
        int received = 0;
        const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread reader([&] {
            received = recv(s, &byte, 1, 0);
            error = WSAGetLastError();
            SetEvent(done);
        });
        // Closed only once the reader waits inside recv: a close before its call would make
        // it fail on a handle that is no socket any more (10038).
        blocked = wait_until([] { return winsim_blocked_receivers() == 1; });
        closesocket(s);
        woken = WaitForSingleObject(done, kLongestWait) == WAIT_OBJECT_0;
        if (woken) {
            reader.join();
            CloseHandle(done);
        } else {
            reader.detach();  // ended with the process
        }
        return received;
    });
    std::printf("  error %d\n", error);
    if (!blocked)
        std::printf("  the receiver did not block\n");
    if (!woken)
        std::printf("  the close did not end the receive\n");
}

// "<label> <result> ... end <error>": each result of the lookup as its address and port, or
// "-" when it carries no address.
void print_results(const char* label, HANDLE lookup, DWORD next_flags) {
    std::string results;
    alignas(8) BYTE buffer[512];
    auto* result = reinterpret_cast<WSAQUERYSETW*>(buffer);
    for (;;) {
        DWORD length = sizeof buffer;
        if (WSALookupServiceNextW(lookup, next_flags, &length, result) != 0)
            break;
        if (result->dwNumberOfCsAddrs == 0 || result->lpcsaBuffer == nullptr) {
            results += " -";
            continue;
        }
        SOCKADDR_BTH address;
        std::memcpy(&address, result->lpcsaBuffer->RemoteAddr.lpSockaddr, sizeof address);
        char entry[40];
        std::snprintf(entry, sizeof entry, " %012llx:%lu", address.btAddr, address.port);
        results += entry;
    }
    std::printf("%s%s end %d\n", label, results.c_str(), WSAGetLastError());
}

// Each flag is read by the call Windows reads it in: WSALookupServiceBeginW chooses what is
// looked up (LUP_CONTAINERS, LUP_FLUSHCACHE), each WSALookupServiceNextW what its result
// holds (LUP_RETURN_ADDR).
void check_lookup_flags(WSAQUERYSETW& query) {
    const struct {
        const char* label;
        DWORD begin;
        DWORD next;
    } lookups[] = {
        {"lookup(address asked at begin)", LUP_RETURN_ADDR, 0},
        {"lookup(inquiry asked at next)", 0, LUP_CONTAINERS | LUP_FLUSHCACHE | LUP_RETURN_ADDR},
        {"lookup(inquiry)", LUP_CONTAINERS, LUP_FLUSHCACHE | LUP_RETURN_ADDR},
        {"lookup(inquiry, flushed)", LUP_CONTAINERS | LUP_FLUSHCACHE, LUP_RETURN_ADDR},
    };
    for (const auto& l : lookups) {
        HANDLE lookup = nullptr;
        if (WSALookupServiceBeginW(&query, l.begin, &lookup) != 0) {
            std::printf("%s begin %d\n", l.label, WSAGetLastError());
            continue;
        }
        print_results(l.label, lookup, l.next);
        WSALookupServiceEnd(lookup);
    }
    HANDLE lookup = nullptr;
    WSALookupServiceBeginW(&query, LUP_RETURN_ADDR, &lookup);
    alignas(8) BYTE buffer[100];
    DWORD length = sizeof buffer;
    print(
        "WSALookupServiceNextW(no address, 100 bytes)",
        [&] {
            return WSALookupServiceNextW(lookup, 0, &length,
                                         reinterpret_cast<WSAQUERYSETW*>(buffer));
        },
        sockets_error);
    std::printf("  length needed %lu\n", length);
    WSALookupServiceEnd(lookup);
}

void check_lookup() {
    WCHAR context[] = L"(A0:B1:C2:D3:E4:F5)";
    GUID service = winsim::kAudioGatewayClass;
    WSAQUERYSETW query;
    std::memset(&query, 0, sizeof query);
    query.lpServiceClassId = &service;
    query.dwNameSpace = NS_BTH;
    query.lpszContext = context;
    HANDLE lookup = nullptr;
    const auto begin = [&] { return WSALookupServiceBeginW(&query, LUP_RETURN_ADDR, &lookup); };
    print("WSALookupServiceBeginW(size=0)", begin, sockets_error);
    query.dwSize = sizeof query;
    print("WSALookupServiceBeginW", begin);
    alignas(8) BYTE buffer[512];
    DWORD length = 100;
    auto* results = reinterpret_cast<WSAQUERYSETW*>(buffer);
    const auto next = [&] {
        return WSALookupServiceNextW(lookup, LUP_RETURN_ADDR, &length, results);
    };
    print("WSALookupServiceNextW(100 bytes)", next, sockets_error);
    std::printf("  length needed %lu\n", length);
    print("WSALookupServiceNextW", next);
    SOCKADDR_BTH address;
    std::memcpy(&address, results->lpcsaBuffer->RemoteAddr.lpSockaddr, sizeof address);
    std::printf("  channel %lu\n", address.port);
    print("WSALookupServiceNextW(again)", next, sockets_error);
    print("WSALookupServiceEnd", [&] { return WSALookupServiceEnd(lookup); });
    print(
        "WSALookupServiceEnd(ended)", [&] { return WSALookupServiceEnd(lookup); }, sockets_error);
    check_lookup_flags(query);
}

using namespace hfgate::winrt;

// A manual-reset event that the watcher's handlers and the check signal each other with.
class Signal {
  public:
    Signal() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Signal() { CloseHandle(event_); }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    void raise() { SetEvent(event_); }
    void reset() { ResetEvent(event_); }
    bool wait(DWORD milliseconds = kLongestWait) {
        return WaitForSingleObject(event_, milliseconds) == WAIT_OBJECT_0;
    }

  private:
    HANDLE event_;
};

std::string text_of(IInspectable* value) {
    ComPtr<IPropertyValue> property;
    RuntimeString text;
    if (value == nullptr ||
        FAILED(value->QueryInterface(iid_of<IPropertyValue>(),
                                     reinterpret_cast<void**>(property.put()))) ||
        FAILED(property->GetString(text.put()))) {
        return "(no text)";
    }
    return runtime_string_text(text.get());
}

// The properties of a found device that CreateWatcher asked for, and only those.
void print_properties(IDeviceInformation* found) {
    ComPtr<PropertyMap> properties;
    if (found == nullptr || FAILED(found->get_Properties(properties.put()))) {
        std::printf("DeviceInformation.get_Properties failed\n");
        return;
    }
    for (const char* key :
         {"System.Devices.Aep.DeviceAddress", "System.Devices.Aep.Bluetooth.Cod.Major"}) {
        RuntimeString name;
        make_runtime_string(key, name);
        ComPtr<IInspectable> value;
        const HRESULT hr = properties->Lookup(name.get(), value.put());
        std::printf("Lookup(%s) 0x%08lX", key, static_cast<unsigned long>(hr));
        if (SUCCEEDED(hr))
            std::printf(" %s", text_of(value.get()).c_str());
        std::printf("\n");
    }
}

void print_status(IDeviceWatcher* watcher) {
    DeviceWatcherStatus status = -1;
    watcher->get_Status(&status);
    std::printf("  status %d\n", status);
}

// The watcher's states: Start only when created, stopped or aborted (otherwise
// E_ILLEGAL_METHOD_CALL), and a stop ends only once the finds being reported are done.
void check_watcher() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    auto statics = activation_factory<IDeviceInformationStatics2>(DeviceInformation::kName);
    auto asked = make_string_iterable({"System.Devices.Aep.DeviceAddress"});
    ComPtr<IDeviceWatcher> watcher;
    if (!statics.ok() || !asked.ok() ||
        FAILED(statics.value()->CreateWatcherWithKindAqsFilterAndAdditionalProperties(
            nullptr, asked.value().get(), kDeviceInformationKindAssociationEndpoint,
            watcher.put()))) {
        std::printf("DeviceInformation.CreateWatcher failed\n");
        return;
    }
    Signal found;
    Signal let_go;
    Signal stopped;
    ComPtr<IDeviceInformation> first;
    std::mutex events_lock;
    std::string events;  // the order in which the handlers ran
    const auto seen = [&](const char* event) {
        std::lock_guard<std::mutex> hold(events_lock);
        events += event;
    };
    // The first find is held in its handler until the check lets it go.
    auto added = make_typed_handler<DeviceWatcher, DeviceInformation>(
        [&](IDeviceWatcher*, IDeviceInformation* device) {
            seen(" added");
            if (!first) {
                first = ComPtr<IDeviceInformation>::share(device);
                found.raise();
                let_go.wait();
            }
            return S_OK;
        });
    auto on_stopped =
        make_typed_handler<DeviceWatcher, IInspectable>([&](IDeviceWatcher*, IInspectable*) {
            seen(" stopped");
            stopped.raise();
            return S_OK;
        });
    EventRegistrationToken token{};
    watcher->add_Added(added.get(), &token);
    watcher->add_Stopped(on_stopped.get(), &token);
    print_status(watcher.get());
    print_hresult("DeviceWatcher.Start(created)", [&] { return watcher->Start(); });
    print_hresult("DeviceWatcher.Start(started)", [&] { return watcher->Start(); });
    if (!found.wait())
        std::printf("  nothing found\n");
    print_hresult("DeviceWatcher.Stop", [&] { return watcher->Stop(); });
    print_status(watcher.get());
    print_hresult("DeviceWatcher.Start(stopping)", [&] { return watcher->Start(); });
    // Time for a Stopped that does not wait for the find to show up among the events.
    stopped.wait(200);
    let_go.raise();
    if (!stopped.wait())
        std::printf("  not stopped\n");
    print_status(watcher.get());
    print_hresult("DeviceWatcher.Start(stopped)", [&] { return watcher->Start(); });
    print_properties(first.get());
    // No handler may run once the check has returned: the last stop ends after the finds.
    stopped.reset();
    watcher->Stop();
    if (!stopped.wait())
        std::printf("  not stopped at the end\n");
    std::printf("  events%s\n", events.c_str());
}

}  // namespace

int main() {
    _setmode(_fileno(stdout), _O_BINARY);  // lines end with "\n" alone
    check_device_search();
    check_radio();
    check_sockets();
    check_lookup();
    check_watcher();
    return 0;
}
