// Windows Sockets with the Bluetooth address family: RFCOMM addresses and the SDP lookup in
// the Bluetooth name space. Layouts are those of 64-bit Windows.
#pragma once

#include "standin/bluetooth_api.h"
#include "standin/winsock.h"

#define AF_BTH 32
#define BTHPROTO_RFCOMM 3
#define NS_BTH 16
#define LUP_RETURN_ADDR 0x0100
#define LUP_FLUSHCACHE 0x1000

#define WSASERVICE_NOT_FOUND 10108
#define WSA_E_NO_MORE 10110
#define WSA_INVALID_HANDLE 6

using LPHANDLE = HANDLE*;
using LPGUID = GUID*;
using USHORT = unsigned short;

#pragma pack(push, 1)
struct SOCKADDR_BTH {
    USHORT addressFamily;
    BTH_ADDR btAddr;
    GUID serviceClassId;
    ULONG port;
};
#pragma pack(pop)

struct SOCKET_ADDRESS {
    sockaddr* lpSockaddr;
    INT iSockaddrLength;
};

struct CSADDR_INFO {
    SOCKET_ADDRESS LocalAddr;
    SOCKET_ADDRESS RemoteAddr;
    INT iSocketType;
    INT iProtocol;
};

struct WSAVERSION;
struct AFPROTOCOLS;
struct BLOB;

struct WSAQUERYSETW {
    DWORD dwSize;
    LPWSTR lpszServiceInstanceName;
    LPGUID lpServiceClassId;
    WSAVERSION* lpVersion;
    LPWSTR lpszComment;
    DWORD dwNameSpace;
    LPGUID lpNSProviderId;
    LPWSTR lpszContext;
    DWORD dwNumberOfProtocols;
    AFPROTOCOLS* lpafpProtocols;
    LPWSTR lpszQueryString;
    DWORD dwNumberOfCsAddrs;
    CSADDR_INFO* lpcsaBuffer;
    DWORD dwOutputFlags;
    BLOB* lpBlob;
};

// 0, or SOCKET_ERROR with the code for WSAGetLastError.
INT WSALookupServiceBeginW(WSAQUERYSETW* restrictions, DWORD flags, LPHANDLE lookup);
// Writes the next result into the buffer; a buffer too small fails with WSAEFAULT and the
// length needed in *length.
INT WSALookupServiceNextW(HANDLE lookup, DWORD flags, LPDWORD length, WSAQUERYSETW* results);
INT WSALookupServiceEnd(HANDLE lookup);
