// The Windows Bluetooth API subset: the remembered-device search, radios, device records and
// the switching of a device's services. Layouts are those of 64-bit Windows.
#pragma once

#include "standin/win32_base.h"

using UCHAR = unsigned char;
using BTH_ADDR = ULONGLONG;
using HBLUETOOTH_DEVICE_FIND = HANDLE;
using HBLUETOOTH_RADIO_FIND = HANDLE;

#define BLUETOOTH_MAX_NAME_SIZE 248
#define BLUETOOTH_SERVICE_ENABLE 0x01

#define ERROR_INVALID_HANDLE 6L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_SERVICE_DOES_NOT_EXIST 1060L
#define ERROR_REVISION_MISMATCH 1306L

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

struct BLUETOOTH_ADDRESS {
    union {
        BTH_ADDR ullLong;
        BYTE rgBytes[6];  // byte 0 is the least significant
    };
};

struct BLUETOOTH_DEVICE_SEARCH_PARAMS {
    DWORD dwSize;
    BOOL fReturnAuthenticated;
    BOOL fReturnRemembered;
    BOOL fReturnUnknown;
    BOOL fReturnConnected;
    BOOL fIssueInquiry;
    UCHAR cTimeoutMultiplier;
    HANDLE hRadio;
};

struct BLUETOOTH_DEVICE_INFO {
    DWORD dwSize;
    BLUETOOTH_ADDRESS Address;
    ULONG ulClassofDevice;
    BOOL fConnected;
    BOOL fRemembered;
    BOOL fAuthenticated;
    SYSTEMTIME stLastSeen;
    SYSTEMTIME stLastUsed;
    WCHAR szName[BLUETOOTH_MAX_NAME_SIZE];
};

struct BLUETOOTH_FIND_RADIO_PARAMS {
    DWORD dwSize;
};

// NULL when no device matches or the search fails; otherwise the record holds the first one.
HBLUETOOTH_DEVICE_FIND BluetoothFindFirstDevice(const BLUETOOTH_DEVICE_SEARCH_PARAMS* params,
                                                BLUETOOTH_DEVICE_INFO* info);
// Non-zero while it wrote a further device into the record.
BOOL BluetoothFindNextDevice(HBLUETOOTH_DEVICE_FIND find, BLUETOOTH_DEVICE_INFO* info);
BOOL BluetoothFindDeviceClose(HBLUETOOTH_DEVICE_FIND find);

// NULL when there is no radio; otherwise *radio is the first radio's handle, which the caller
// closes with CloseHandle.
HBLUETOOTH_RADIO_FIND BluetoothFindFirstRadio(const BLUETOOTH_FIND_RADIO_PARAMS* params,
                                              HANDLE* radio);
BOOL BluetoothFindRadioClose(HBLUETOOTH_RADIO_FIND find);

// Fills the record of the device whose Address the record names; 0 or a Windows error code.
DWORD BluetoothGetDeviceInfo(HANDLE radio, BLUETOOTH_DEVICE_INFO* info);
// Enables or disables one service class of the device; 0 or a Windows error code.
DWORD BluetoothSetServiceState(HANDLE radio, const BLUETOOTH_DEVICE_INFO* info, const GUID* service,
                               DWORD flags);
