// Windows Sockets 2 subset. A SOCKET is a handle value that leads to a descriptor of this
// system (sockets.cpp).
#pragma once

#include "standin/win32_base.h"

using SOCKET = UINT_PTR;
// SOCKET is unsigned, so no value is below zero and a test such as s < 0 can't find a failure;
// callers have to compare with this all-ones value.
#define INVALID_SOCKET (static_cast<SOCKET>(~static_cast<SOCKET>(0)))
#define SOCKET_ERROR (-1)
#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2
#define SOCK_STREAM 1

#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEWOULDBLOCK 10035
#define WSAENOTSOCK 10038
#define WSAEAFNOSUPPORT 10047
#define WSAENETDOWN 10050
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTDOWN 10064
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092

// The low byte goes to bits 0-7 and the high byte to bits 8-15, so MAKEWORD(2, 1) is 0x0102. Each
// argument is first cut to one byte.
#define MAKEWORD(low, high)                       \
    (static_cast<WORD>((static_cast<BYTE>(low)) | \
                       (static_cast<WORD>(static_cast<BYTE>(high)) << 8)))

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[257];
    char szSystemStatus[129];
};
using LPWSADATA = WSADATA*;

// An incomplete type is enough for the pointer that connect takes; code that fills in an address
// needs the full definition.
struct sockaddr;

int WSAStartup(WORD version, LPWSADATA data);
int WSAGetLastError();
SOCKET socket(int family, int type, int protocol);
int connect(SOCKET s, const sockaddr* name, int length);
// A send may move fewer bytes than asked (see set_send_limit), so callers have to go on from the
// returned count.
int send(SOCKET s, const char* buffer, int length, int flags);
int recv(SOCKET s, char* buffer, int length, int flags);
int shutdown(SOCKET s, int how);
int closesocket(SOCKET s);
