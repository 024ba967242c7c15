// Basic Windows types, handles, threads, console I/O and COM start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using BOOL = int;
using UINT = unsigned int;
using INT = int;
using ULONGLONG = std::uint64_t;
using ULONG_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using HRESULT = std::int32_t;
using WCHAR = char16_t;  // UTF-16 code unit, as on Windows
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;
using HANDLE = void*;
using HMODULE = void*;

#define TRUE 1
#define FALSE 0
#define WINAPI
// All bits set, so not null: a test against nullptr does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

// Failure codes have the top bit set and turn negative in the signed HRESULT, which is all that
// SUCCEEDED and FAILED look at. S_FALSE is 1 and so counts as success; code that must tell it from
// S_OK has to compare.
#define S_OK (static_cast<HRESULT>(0))
#define S_FALSE (static_cast<HRESULT>(1))
#define E_NOTIMPL (static_cast<HRESULT>(0x80004001u))
#define E_NOINTERFACE (static_cast<HRESULT>(0x80004002u))
#define E_POINTER (static_cast<HRESULT>(0x80004003u))
#define E_FAIL (static_cast<HRESULT>(0x80004005u))
#define E_OUTOFMEMORY (static_cast<HRESULT>(0x8007000Eu))
#define E_INVALIDARG (static_cast<HRESULT>(0x80070057u))
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

// A plain system error code, not an HRESULT: being positive, it would pass SUCCEEDED.
#define ERROR_NOT_FOUND 1168L

// Sixteen bytes without padding, 4 + 2 + 2 + 8, the layout COM uses for interface identifiers.
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using REFIID = const IID&;
using REFGUID = const GUID&;
inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i])
            return false;
    }
    return true;
}
inline bool operator!=(const GUID& a, const GUID& b) {
    return !(a == b);
}

// Threads
using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID);
// Left incomplete, so callers here can pass a pointer, such as null, but not fill one in.
struct SECURITY_ATTRIBUTES;
// Makes stack_size the address space reserved for the stack instead of the part committed at the
// start.
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u
HANDLE CreateThread(SECURITY_ATTRIBUTES* attributes, SIZE_T stack_size,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags, LPDWORD thread_id);
BOOL CloseHandle(HANDLE handle);
[[noreturn]] void ExitProcess(UINT code);

// Slim reader/writer locks, taken exclusively only, and condition variables. What a lock
// holds is the stand-in's own; the program only hands it to these calls. Neither needs
// destroying, so detached threads may still use them while the process exits.
struct SRWLOCK {
    // Makes the lock impossible to copy or move. It is not recursive, and the thread that took it
    // has to release it.
    std::mutex exclusive;
};
using PSRWLOCK = SRWLOCK*;
// The mutex has a constexpr constructor, so a lock of static storage is ready before any dynamic
// initialiser runs.
#define SRWLOCK_INIT \
    {}
// The calls in synchronization.cpp ignore which variable they are given, so Ptr stays null.
struct CONDITION_VARIABLE {
    void* Ptr;
};
using PCONDITION_VARIABLE = CONDITION_VARIABLE*;
#define CONDITION_VARIABLE_INIT \
    { nullptr }
#define INFINITE 0xFFFFFFFFu
void AcquireSRWLockExclusive(PSRWLOCK lock);
void ReleaseSRWLockExclusive(PSRWLOCK lock);
// Returns TRUE with the lock held again, and may do so without a matching wake, so callers have to
// test their condition in a loop.
BOOL SleepConditionVariableSRW(PCONDITION_VARIABLE condition, PSRWLOCK lock, DWORD milliseconds,
                               ULONG flags);
void WakeAllConditionVariable(PCONDITION_VARIABLE condition);

// Console and pipes
#define STD_INPUT_HANDLE (static_cast<DWORD>(-10))
// The negative number wraps in the unsigned DWORD: -11 becomes 0xFFFFFFF5.
#define STD_OUTPUT_HANDLE (static_cast<DWORD>(-11))
#define STD_ERROR_HANDLE (static_cast<DWORD>(-12))
struct OVERLAPPED;
HANDLE GetStdHandle(DWORD which);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD length, LPDWORD read, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD length, LPDWORD written, OVERLAPPED* overlapped);

// COM
#define COINIT_MULTITHREADED 0x0
HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
