// Base COM and Windows Runtime declarations: IUnknown, IInspectable, runtime strings,
// activation, error objects and system messages. Written from the documented ABI; the
// simulated Windows Runtime behind them is in winrt_*.cpp.
#pragma once

#include <cstdint>

#include "standin/win32_base.h"

using INT32 = std::int32_t;
using UINT32 = std::uint32_t;
using INT64 = std::int64_t;
using UINT64 = std::uint64_t;
using INT16 = std::int16_t;
using UINT16 = std::uint16_t;
using FLOAT = float;
using boolean = unsigned char;
using PCWSTR = const WCHAR*;
using LPCWSTR = const WCHAR*;
using BSTR = WCHAR*;
using HLOCAL = void*;

#define STDMETHODCALLTYPE

#define E_ILLEGAL_METHOD_CALL (static_cast<HRESULT>(0x8000000Eu))
#define CO_E_NOTINITIALIZED (static_cast<HRESULT>(0x800401F0u))
#define REGDB_E_CLASSNOTREG (static_cast<HRESULT>(0x80040154u))

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

// Marker interface: the object may be called from any apartment.
struct IAgileObject : IUnknown {};

// A free-threaded marshaler aggregated by outer (its controlling unknown): *marshaler gets
// the marshaler's inner unknown, which answers IMarshal for outer.
HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshaler);

struct HSTRING__;
using HSTRING = HSTRING__*;

enum TrustLevel { BaseTrust = 0, PartialTrust = 1, FullTrust = 2 };

struct IInspectable : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) = 0;
};

struct EventRegistrationToken {
    INT64 value;
};

// Runtime strings; a null HSTRING is the empty string.
HRESULT WindowsCreateString(LPCWSTR text, UINT32 length, HSTRING* string);
HRESULT WindowsDuplicateString(HSTRING string, HSTRING* copy);
HRESULT WindowsDeleteString(HSTRING string);
PCWSTR WindowsGetStringRawBuffer(HSTRING string, UINT32* length);

HRESULT RoGetActivationFactory(HSTRING class_id, REFIID iid, void** factory);

// Error objects: the failing call attaches one to its thread; taking it clears it.
BSTR SysAllocStringLen(const WCHAR* text, UINT length);
void SysFreeString(BSTR string);

struct IRestrictedErrorInfo : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error,
                                                      BSTR* restricted_description,
                                                      BSTR* capability_sid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) = 0;
};
HRESULT GetRestrictedErrorInfo(IRestrictedErrorInfo** info);

// System messages
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD message_id, DWORD language_id,
                     LPWSTR buffer, DWORD size, void* arguments);
HLOCAL LocalFree(HLOCAL memory);
