// Our declarations of the Windows.Foundation interfaces the program calls or implements:
// asynchronous operations, their completion handlers, typed event handlers, boxed values
// and the collection interfaces. Methods are in the order Windows publishes them; every
// method is declared, called or not, so that the vtable slots line up.
#pragma once

#include "win/winrt_types.h"

namespace hfgate::winrt {

// E_BOUNDS, which MinGW-w64's headers lack: an index past the end of a collection.
inline constexpr HRESULT kErrorBounds = static_cast<HRESULT>(0x8000000Bu);

// AsyncStatus (Windows.Foundation, contract 1)
using AsyncStatus = INT32;
// Still running. The other three states are final, and a completion handler is given one of those.
inline constexpr AsyncStatus kAsyncStarted = 0;
// The one state in which GetResults has a result to give.
inline constexpr AsyncStatus kAsyncCompleted = 1;
inline constexpr AsyncStatus kAsyncCanceled = 2;
// The cause is read with IAsyncInfo::get_ErrorCode.
inline constexpr AsyncStatus kAsyncError = 3;

// IAsyncInfo {00000036-0000-0000-C000-000000000046} (Windows.Foundation, contract 1).
struct IAsyncInfo : IInspectable {
    // IAsyncOperation<T> does not derive from this interface, so an operation has to be queried
    // for it before its status can be read or it can be cancelled.
    static constexpr IID kIid = {
        0x00000036, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    virtual HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* error) = 0;
    // A request only: the operation may still complete normally, so the final status decides.
    virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
    // Releases what the operation holds; it is for an operation that has reached a final state.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

// The handler and the operation name each other, so one of them has to be declared ahead.
template <class T>
struct IAsyncOperation;

// AsyncOperationCompletedHandler<T>, parameterized delegate
// {FCDCF02C-E5D8-4478-915A-4D90B74B83A5} (Windows.Foundation, contract 1).
template <class T>
struct IAsyncOperationCompletedHandler : IUnknown {
    // Static, so it takes no vtable slot. Each T makes a separate interface with its own
    // identifier, which the Windows Runtime derives by SHA-1 from this text.
    static std::string signature() {
        // Names the template and not an instance of it, so it is no use in a QueryInterface call.
        static constexpr IID piid = {
            0xFCDCF02C, 0xE5D8, 0x4478, {0x91, 0x5A, 0x4D, 0x90, 0xB7, 0x4B, 0x83, 0xA5}};
        return pinterface_signature(piid, {signature_of<T>()});
    }
    // Delegates derive from IUnknown, whose three methods take slots 0 to 2, so Invoke is slot 3.
    // Under IInspectable it would move to slot 6 and Windows would call the wrong function.
    virtual HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperation<T>* operation, AsyncStatus status) = 0;
};

// IAsyncOperation<T>, parameterized interface {9FC2B0BB-E446-44E2-AA61-9CAB8F636AF2}
// (Windows.Foundation, contract 1).
template <class T>
struct IAsyncOperation : IInspectable {
    static std::string signature() {
        static constexpr IID piid = {
            0x9FC2B0BB, 0xE446, 0x44E2, {0xAA, 0x61, 0x9C, 0xAB, 0x8F, 0x63, 0x6A, 0xF2}};
        return pinterface_signature(piid, {signature_of<T>()});
    }
    // Can be set once per operation. If the operation has already finished, the handler is still
    // invoked, so a fast completion is not lost.
    virtual HRESULT STDMETHODCALLTYPE
    put_Completed(IAsyncOperationCompletedHandler<T>* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_Completed(IAsyncOperationCompletedHandler<T>** handler) = 0;
    // For a runtime class the ABI type is a pointer to its default interface, so an
    // IAsyncOperation<DeviceInformation> fills in an IDeviceInformation pointer, which the caller
    // releases.
    virtual HRESULT STDMETHODCALLTYPE GetResults(abi_t<T>* results) = 0;
};

// TypedEventHandler<TSender, TResult>, parameterized delegate
// {9DE1C534-6AE1-11E0-84E1-18A905BCC53F} (Windows.Foundation, contract 1).
template <class S, class A>
struct ITypedEventHandler : IUnknown {
    static std::string signature() {
        static constexpr IID piid = {
            0x9DE1C534, 0x6AE1, 0x11E0, {0x84, 0xE1, 0x18, 0xA9, 0x05, 0xBC, 0xC5, 0x3F}};
        // The order counts: sender first, then arguments. Swapping them would give the identifier
        // of a different delegate.
        return pinterface_signature(piid, {signature_of<S>(), signature_of<A>()});
    }
    // The arguments are lent for the length of the call; a handler that keeps one needs a
    // reference of its own.
    virtual HRESULT STDMETHODCALLTYPE Invoke(abi_t<S> sender, abi_t<A> args) = 0;
};

// PropertyType (Windows.Foundation, contract 1): what a boxed value holds; the values used.
using PropertyType = INT32;
// The type tells which getter of IPropertyValue fits: 1 goes with GetUInt8, 12 with GetString. The
// gap at 8 is the single-precision type.
inline constexpr PropertyType kPropertyTypeUInt8 = 1;
inline constexpr PropertyType kPropertyTypeInt16 = 2;
inline constexpr PropertyType kPropertyTypeUInt16 = 3;
inline constexpr PropertyType kPropertyTypeInt32 = 4;
inline constexpr PropertyType kPropertyTypeUInt32 = 5;
inline constexpr PropertyType kPropertyTypeInt64 = 6;
inline constexpr PropertyType kPropertyTypeUInt64 = 7;
inline constexpr PropertyType kPropertyTypeDouble = 9;
inline constexpr PropertyType kPropertyTypeString = 12;

// Unused parameter types of IPropertyValue, declared only for their size.
struct DateTime {
    // Counts 100-nanosecond steps from the start of the year 1601.
    INT64 UniversalTime;
};
struct TimeSpan {
    // In 100-nanosecond steps, so one second is 10,000,000.
    INT64 Duration;
};
struct Point {
    FLOAT X, Y;
};
struct Size {
    FLOAT Width, Height;
};
struct Rect {
    FLOAT X, Y, Width, Height;
};

// IPropertyValue {4BD682DD-7554-40E9-9A9B-82654EDE7E62} (Windows.Foundation, contract 1).
struct IPropertyValue : IInspectable {
    static constexpr IID kIid = {
        0x4BD682DD, 0x7554, 0x40E9, {0x9A, 0x9B, 0x82, 0x65, 0x4E, 0xDE, 0x7E, 0x62}};
    // Read this first to choose the getter; one for another type can fail instead of converting.
    virtual HRESULT STDMETHODCALLTYPE get_Type(PropertyType* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsNumericScalar(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUInt8(BYTE* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInt16(INT16* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUInt16(UINT16* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInt32(INT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUInt32(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInt64(INT64* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUInt64(UINT64* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSingle(FLOAT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDouble(double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetChar16(WCHAR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBoolean(boolean* value) = 0;
    // Slot 19, after six inherited methods, the two properties and eleven scalar getters. The
    // string is the caller's to delete.
    virtual HRESULT STDMETHODCALLTYPE GetString(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGuid(GUID* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDateTime(DateTime* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTimeSpan(TimeSpan* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPoint(Point* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSize(Size* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRect(Rect* value) = 0;
    // The array getters allocate: size receives the element count and value the array, which the
    // caller frees with CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE GetUInt8Array(UINT32* size, BYTE** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInt16Array(UINT32* size, INT16** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUInt16Array(UINT32* size, UINT16** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInt32Array(UINT32* size, INT32** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUInt32Array(UINT32* size, UINT32** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInt64Array(UINT32* size, INT64** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUInt64Array(UINT32* size, UINT64** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSingleArray(UINT32* size, FLOAT** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDoubleArray(UINT32* size, double** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetChar16Array(UINT32* size, WCHAR** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBooleanArray(UINT32* size, boolean** value) = 0;
    // Each string in the array is the caller's as well and is deleted before the array is freed.
    virtual HRESULT STDMETHODCALLTYPE GetStringArray(UINT32* size, HSTRING** value) = 0;
    // Three levels of pointer: an array of interface pointers, handed back through a pointer. Each
    // element is released before the array is freed.
    virtual HRESULT STDMETHODCALLTYPE GetInspectableArray(UINT32* size, IInspectable*** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGuidArray(UINT32* size, GUID** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDateTimeArray(UINT32* size, DateTime** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTimeSpanArray(UINT32* size, TimeSpan** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPointArray(UINT32* size, Point** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSizeArray(UINT32* size, Size** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRectArray(UINT32* size, Rect** value) = 0;
};

// IIterator<T>, parameterized interface {6A79E863-4300-459A-9966-CBB660963EE1}
// (Windows.Foundation.Collections, contract 1).
template <class T>
struct IIterator : IInspectable {
    static std::string signature() {
        static constexpr IID piid = {
            0x6A79E863, 0x4300, 0x459A, {0x99, 0x66, 0xCB, 0xB6, 0x60, 0x96, 0x3E, 0xE1}};
        // For IIterator<HSTRING> the argument is written as string in the Windows Runtime's
        // notation, since HSTRING is the ABI form of String.
        return pinterface_signature(piid, {signature_of<T>()});
    }
    // Fails with kErrorBounds past the end, so callers check get_HasCurrent or the answer of
    // MoveNext first.
    virtual HRESULT STDMETHODCALLTYPE get_Current(abi_t<T>* current) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HasCurrent(boolean* has_current) = 0;
    // A new iterator is already at the first item, so the usual loop reads the current item before
    // it calls this.
    virtual HRESULT STDMETHODCALLTYPE MoveNext(boolean* has_current) = 0;
    // Copies up to capacity items and advances past them; actual says how many were written, and
    // it can be less than capacity.
    virtual HRESULT STDMETHODCALLTYPE GetMany(UINT32 capacity, abi_t<T>* items, UINT32* actual) = 0;
};

// IIterable<T>, parameterized interface {FAA585EA-6214-4217-AFDA-7F46DE5869B3}
// (Windows.Foundation.Collections, contract 1).
template <class T>
struct IIterable : IInspectable {
    static std::string signature() {
        static constexpr IID piid = {
            0xFAA585EA, 0x6214, 0x4217, {0xAF, 0xDA, 0x7F, 0x46, 0xDE, 0x58, 0x69, 0xB3}};
        // IIterable<HSTRING> gives pinterface({faa585ea-6214-4217-afda-7f46de5869b3};string), the
        // text its identifier is derived from.
        return pinterface_signature(piid, {signature_of<T>()});
    }
    virtual HRESULT STDMETHODCALLTYPE First(IIterator<T>** first) = 0;
};

// IVectorView<T>, parameterized interface {BBE1FA4C-B0E3-4583-BAEF-1F1B2E483E56}
// (Windows.Foundation.Collections, contract 1).
template <class T>
struct IVectorView : IInspectable {
    static std::string signature() {
        static constexpr IID piid = {
            0xBBE1FA4C, 0xB0E3, 0x4583, {0xBA, 0xEF, 0x1F, 0x1B, 0x2E, 0x48, 0x3E, 0x56}};
        return pinterface_signature(piid, {signature_of<T>()});
    }
    // Valid indexes run from 0 to the size minus 1; others fail with kErrorBounds.
    virtual HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, abi_t<T>* item) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) = 0;
    // index means something only when found is true, since 0 is also a valid position.
    virtual HRESULT STDMETHODCALLTYPE IndexOf(abi_t<T> value, UINT32* index, boolean* found) = 0;
    // Unlike the iterator's GetMany this takes a start index, because a view has no position of
    // its own.
    virtual HRESULT STDMETHODCALLTYPE GetMany(UINT32 start, UINT32 capacity, abi_t<T>* items,
                                              UINT32* actual) = 0;
};

// IMapView<K, V>, parameterized interface {E480CE40-A338-4ADA-ADCF-272272E48CB9}
// (Windows.Foundation.Collections, contract 1).
template <class K, class V>
struct IMapView : IInspectable {
    static std::string signature() {
        static constexpr IID piid = {
            0xE480CE40, 0xA338, 0x4ADA, {0xAD, 0xCF, 0x27, 0x22, 0x72, 0xE4, 0x8C, 0xB9}};
        // Key first, then value. A map from strings to IInspectable lists string and then
        // cinterface(IInspectable).
        return pinterface_signature(piid, {signature_of<K>(), signature_of<V>()});
    }
    // A missing key is a failure, kErrorBounds, and not a null value; HasKey asks without failing.
    virtual HRESULT STDMETHODCALLTYPE Lookup(abi_t<K> key, abi_t<V>* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE HasKey(abi_t<K> key, boolean* found) = 0;
    // Both results can be null when the map cannot be split, so they are checked before use.
    virtual HRESULT STDMETHODCALLTYPE Split(IMapView** first, IMapView** second) = 0;
};

}  // namespace hfgate::winrt
