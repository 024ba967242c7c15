// Our declarations of the Windows.Devices.Enumeration interfaces the program calls
// (Windows.Foundation.UniversalApiContract 1; the "2" interfaces came with Windows 10
// 1511, UniversalApiContract 2). Methods in published order, every one declared.
#pragma once

#include "win/winrt_foundation.h"

namespace hfgate::winrt {

using DeviceInformationKind = INT32;
// Goes in the kind parameter of IDeviceInformationStatics2, which decides what sort of object an
// id or a filter is matched against.
inline constexpr DeviceInformationKind kDeviceInformationKindAssociationEndpoint = 5;

using DevicePairingKinds = UINT32;
// The kinds are separate bits, so a caller can offer several at once: 1 | 8 is 9, confirm-only and
// PIN match together.
inline constexpr DevicePairingKinds kPairingConfirmOnly = 1;
inline constexpr DevicePairingKinds kPairingConfirmPinMatch = 8;

using DevicePairingResultStatus = INT32;
// A status, not an HRESULT: it is read from the pairing result after the operation itself has
// succeeded. A device that was paired already gives a different value.
inline constexpr DevicePairingResultStatus kPairingStatusPaired = 0;

using DevicePairingProtectionLevel = INT32;
using DeviceClass = INT32;
using DeviceWatcherStatus = INT32;

// Interfaces that appear only as parameters of methods the program never calls.
struct IEnclosureLocation;
// A pointer to an incomplete type still takes its right place in a parameter list, which is all
// the signatures need.
struct IDevicePairingSettings;
struct IDeferral;

// Declared ahead because the class types below name these as their default interfaces.
struct IDeviceInformation;
struct IDeviceInformationUpdate;
struct IDeviceWatcher;
struct IDeviceInformationCustomPairing;
struct IDevicePairingRequestedEventArgs;
struct IDevicePairingResult;

// Holds no data: it stands for the runtime class as a template argument, as in
// IAsyncOperation<DeviceInformation>. The Windows Runtime's signature of a class consists of its
// full name and its default interface, so changing either one leads to another identifier for the
// operations and handlers that use the class.
struct DeviceInformation {
    static constexpr const char* kName = "Windows.Devices.Enumeration.DeviceInformation";
    using DefaultInterface = IDeviceInformation;
};
struct DeviceInformationUpdate {
    static constexpr const char* kName = "Windows.Devices.Enumeration.DeviceInformationUpdate";
    using DefaultInterface = IDeviceInformationUpdate;
};
// The sender type of the three watcher handlers declared further down.
struct DeviceWatcher {
    static constexpr const char* kName = "Windows.Devices.Enumeration.DeviceWatcher";
    using DefaultInterface = IDeviceWatcher;
};
struct DeviceInformationCustomPairing {
    static constexpr const char* kName =
        "Windows.Devices.Enumeration.DeviceInformationCustomPairing";
    using DefaultInterface = IDeviceInformationCustomPairing;
};
struct DevicePairingRequestedEventArgs {
    static constexpr const char* kName =
        "Windows.Devices.Enumeration.DevicePairingRequestedEventArgs";
    using DefaultInterface = IDevicePairingRequestedEventArgs;
};
// What the pairing operations produce; their GetResults gives its default interface.
struct DevicePairingResult {
    static constexpr const char* kName = "Windows.Devices.Enumeration.DevicePairingResult";
    using DefaultInterface = IDevicePairingResult;
};

using PropertyMap = IMapView<HSTRING, IInspectable>;

// IDeviceInformation {ABA0FB95-4398-489D-8E44-E6130927011F}, UniversalApiContract 1.
struct IDeviceInformation : IInspectable {
    // A plain interface has a fixed identifier, unlike the templates of winrt_foundation.h, whose
    // identifiers are derived from a signature. It has to match the published one exactly, or
    // QueryInterface does not find the interface.
    static constexpr IID kIid = {
        0xABA0FB95, 0x4398, 0x489D, {0x8E, 0x44, 0xE6, 0x13, 0x09, 0x27, 0x01, 0x1F}};
    // IInspectable takes vtable slots 0 to 5, three of them from IUnknown, so this is slot 6 and
    // each method below takes the next: get_Properties is slot 11. Adding, removing or moving a
    // declaration would send the later calls to the wrong function.
    virtual HRESULT STDMETHODCALLTYPE get_Id(HSTRING* value) = 0;
    // A string returned through an HSTRING pointer belongs to the caller, who frees it with
    // WindowsDeleteString.
    virtual HRESULT STDMETHODCALLTYPE get_Name(HSTRING* value) = 0;
    // boolean is the one-byte Windows type. With the four-byte BOOL a caller would read three
    // bytes that the callee never wrote.
    virtual HRESULT STDMETHODCALLTYPE get_IsEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsDefault(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_EnclosureLocation(IEnclosureLocation** value) = 0;
    // Maps property names to boxed values; a value is queried for IPropertyValue to unpack it.
    virtual HRESULT STDMETHODCALLTYPE get_Properties(PropertyMap** value) = 0;
    // Merges a change reported by a watcher into this object, so a caller that keeps the object
    // need not look the device up again.
    virtual HRESULT STDMETHODCALLTYPE Update(IDeviceInformationUpdate* update) = 0;
    // Both give an IAsyncOperation<DeviceThumbnail>, which the program never asks for.
    virtual HRESULT STDMETHODCALLTYPE GetThumbnailAsync(IInspectable** operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGlyphThumbnailAsync(IInspectable** operation) = 0;
};

// IDeviceInformationUpdate {8F315305-D972-44B7-A37E-9E822C78213B}, UniversalApiContract 1.
struct IDeviceInformationUpdate : IInspectable {
    static constexpr IID kIid = {
        0x8F315305, 0xD972, 0x44B7, {0xA3, 0x7E, 0x9E, 0x82, 0x2C, 0x78, 0x21, 0x3B}};
    // The same id as that of the IDeviceInformation the change belongs to, which is how the two
    // are matched.
    virtual HRESULT STDMETHODCALLTYPE get_Id(HSTRING* value) = 0;
    // Carries the properties that changed, not the full set.
    virtual HRESULT STDMETHODCALLTYPE get_Properties(PropertyMap** value) = 0;
};

// IDeviceInformationPairing {2C4769F5-F684-40D5-8469-E8DBAAB70485}, UniversalApiContract 1.
// Only queried for IDeviceInformationPairing2.
struct IDeviceInformationPairing : IInspectable {
    static constexpr IID kIid = {
        0x2C4769F5, 0xF684, 0x40D5, {0x84, 0x69, 0xE8, 0xDB, 0xAA, 0xB7, 0x04, 0x85}};
    virtual HRESULT STDMETHODCALLTYPE get_IsPaired(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanPair(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE PairAsync(IAsyncOperation<DevicePairingResult>** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE PairWithProtectionLevelAsync(
        DevicePairingProtectionLevel level, IAsyncOperation<DevicePairingResult>** result) = 0;
};

// IDeviceInformation2 {F156A638-7997-48D9-A10C-269D46533F48}, UniversalApiContract 1.
struct IDeviceInformation2 : IInspectable {
    // Reached by QueryInterface from IDeviceInformation. It derives from IInspectable and not from
    // the first interface, so its own methods start again at slot 6.
    static constexpr IID kIid = {
        0xF156A638, 0x7997, 0x48D9, {0xA1, 0x0C, 0x26, 0x9D, 0x46, 0x53, 0x3F, 0x48}};
    virtual HRESULT STDMETHODCALLTYPE get_Kind(DeviceInformationKind* value) = 0;
    // Gives the first pairing interface; custom pairing is reached from there by QueryInterface
    // for IDeviceInformationPairing2 and then get_Custom.
    virtual HRESULT STDMETHODCALLTYPE get_Pairing(IDeviceInformationPairing** value) = 0;
};

// IDeviceInformationPairing2 {F68612FD-0AEE-4328-85CC-1C742BB1790D}, UniversalApiContract 2.
struct IDeviceInformationPairing2 : IInspectable {
    static constexpr IID kIid = {
        0xF68612FD, 0x0AEE, 0x4328, {0x85, 0xCC, 0x1C, 0x74, 0x2B, 0xB1, 0x79, 0x0D}};
    virtual HRESULT STDMETHODCALLTYPE get_ProtectionLevel(DevicePairingProtectionLevel* value) = 0;
    // Gives the object whose PairingRequested event lets the program answer the request itself.
    virtual HRESULT STDMETHODCALLTYPE get_Custom(IDeviceInformationCustomPairing** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE PairWithProtectionLevelAndSettingsAsync(
        DevicePairingProtectionLevel level, IDevicePairingSettings* settings,
        IAsyncOperation<DevicePairingResult>** result) = 0;
    // Gives an IAsyncOperation<DeviceUnpairingResult>, which the program never asks for.
    virtual HRESULT STDMETHODCALLTYPE UnpairAsync(IInspectable** result) = 0;
};

using PairingRequestedHandler =
    ITypedEventHandler<DeviceInformationCustomPairing, DevicePairingRequestedEventArgs>;

// IDeviceInformationCustomPairing {85138C02-4EE6-4914-8370-107A39144C0E},
// UniversalApiContract 2.
struct IDeviceInformationCustomPairing : IInspectable {
    static constexpr IID kIid = {
        0x85138C02, 0x4EE6, 0x4914, {0x83, 0x70, 0x10, 0x7A, 0x39, 0x14, 0x4C, 0x0E}};
    // A PairingRequested handler has to be registered before this call, or there is nothing to
    // answer the request and the pairing fails. kinds is the set of requests the handler can deal
    // with.
    virtual HRESULT STDMETHODCALLTYPE PairAsync(DevicePairingKinds kinds,
                                                IAsyncOperation<DevicePairingResult>** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    PairWithProtectionLevelAsync(DevicePairingKinds kinds, DevicePairingProtectionLevel level,
                                 IAsyncOperation<DevicePairingResult>** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE PairWithProtectionLevelAndSettingsAsync(
        DevicePairingKinds kinds, DevicePairingProtectionLevel level,
        IDevicePairingSettings* settings, IAsyncOperation<DevicePairingResult>** result) = 0;
    // The token must be kept: remove_PairingRequested finds the registration by it.
    virtual HRESULT STDMETHODCALLTYPE add_PairingRequested(PairingRequestedHandler* handler,
                                                           EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_PairingRequested(EventRegistrationToken token) = 0;
};

// IDevicePairingRequestedEventArgs {F717FC56-DE6B-487F-8376-0180ACA69963},
// UniversalApiContract 2.
struct IDevicePairingRequestedEventArgs : IInspectable {
    static constexpr IID kIid = {
        0xF717FC56, 0xDE6B, 0x487F, {0x83, 0x76, 0x01, 0x80, 0xAC, 0xA6, 0x99, 0x63}};
    virtual HRESULT STDMETHODCALLTYPE get_DeviceInformation(IDeviceInformation** value) = 0;
    // A single kind out of the set passed to PairAsync; the handler tests it to choose between
    // Accept and AcceptWithPin.
    virtual HRESULT STDMETHODCALLTYPE get_PairingKind(DevicePairingKinds* value) = 0;
    // For kPairingConfirmPinMatch this is the PIN the user compares with the one on the device.
    virtual HRESULT STDMETHODCALLTYPE get_Pin(HSTRING* value) = 0;
    // Answers the kinds that need consent only, which include both constants declared above.
    virtual HRESULT STDMETHODCALLTYPE Accept() = 0;
    // For the kind in which the user types in a PIN that the device shows.
    virtual HRESULT STDMETHODCALLTYPE AcceptWithPin(HSTRING pin) = 0;
    // Lets a handler return before it has answered. IDeferral is incomplete here, so a program
    // that needs this must first declare its methods.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(IDeferral** result) = 0;
};

// IDevicePairingResult {072B02BF-DD95-4025-9B37-DE51ADBA37B7}, UniversalApiContract 1.
struct IDevicePairingResult : IInspectable {
    static constexpr IID kIid = {
        0x072B02BF, 0xDD95, 0x4025, {0x9B, 0x37, 0xDE, 0x51, 0xAD, 0xBA, 0x37, 0xB7}};
    // A successful GetResults only means that there is a result. Whether the device was paired is
    // known from this status, compared with kPairingStatusPaired.
    virtual HRESULT STDMETHODCALLTYPE get_Status(DevicePairingResultStatus* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_ProtectionLevelUsed(DevicePairingProtectionLevel* value) = 0;
};

using DeviceAddedHandler = ITypedEventHandler<DeviceWatcher, DeviceInformation>;
using DeviceChangeHandler = ITypedEventHandler<DeviceWatcher, DeviceInformationUpdate>;
using WatcherEventHandler = ITypedEventHandler<DeviceWatcher, IInspectable>;

// IDeviceWatcher {C9EAB97D-8F6B-4F96-A9F4-ABC814E22271}, UniversalApiContract 1.
struct IDeviceWatcher : IInspectable {
    static constexpr IID kIid = {
        0xC9EAB97D, 0x8F6B, 0x4F96, {0xA9, 0xF4, 0xAB, 0xC8, 0x14, 0xE2, 0x22, 0x71}};
    // Handlers belong on the watcher before Start; one added later can miss devices already
    // reported.
    virtual HRESULT STDMETHODCALLTYPE add_Added(DeviceAddedHandler* handler,
                                                EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Added(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Updated(DeviceChangeHandler* handler,
                                                  EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Updated(EventRegistrationToken token) = 0;
    // Shares its handler type with add_Updated because both events deliver a
    // DeviceInformationUpdate; the id in it tells which device is gone.
    virtual HRESULT STDMETHODCALLTYPE add_Removed(DeviceChangeHandler* handler,
                                                  EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Removed(EventRegistrationToken token) = 0;
    // Raised when the first search is done; a device added after that has newly appeared.
    virtual HRESULT STDMETHODCALLTYPE add_EnumerationCompleted(WatcherEventHandler* handler,
                                                               EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_EnumerationCompleted(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Stopped(WatcherEventHandler* handler,
                                                  EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Stopped(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Status(DeviceWatcherStatus* status) = 0;
    // Slot 17: six for IInspectable, ten for the add and remove pairs and one for get_Status come
    // before it.
    virtual HRESULT STDMETHODCALLTYPE Start() = 0;
    // Only begins the stop. Events may still arrive until Stopped is raised, so whatever the
    // handlers use must live until then.
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
};

// IDeviceInformationStatics2 {493B4F34-A84F-45FD-9167-15D1CB1BD1F9}, UniversalApiContract 1.
struct IDeviceInformationStatics2 : IInspectable {
    static constexpr IID kIid = {
        0x493B4F34, 0xA84F, 0x45FD, {0x91, 0x67, 0x15, 0xD1, 0xCB, 0x1B, 0xD1, 0xF9}};
    virtual HRESULT STDMETHODCALLTYPE GetAqsFilterFromDeviceClass(DeviceClass device_class,
                                                                  HSTRING* filter) = 0;
    // Overloads need a name each at this level, hence the long ones. A COM call goes by slot, so
    // the position matters and the spelling does not.
    virtual HRESULT STDMETHODCALLTYPE CreateFromIdAsyncWithKindAndAdditionalProperties(
        HSTRING id, IIterable<HSTRING>* properties, DeviceInformationKind kind,
        IAsyncOperation<DeviceInformation>** operation) = 0;
    // Gives an IAsyncOperation<DeviceInformationCollection>, which the program never asks for.
    virtual HRESULT STDMETHODCALLTYPE FindAllAsyncWithKindAqsFilterAndAdditionalProperties(
        HSTRING filter, IIterable<HSTRING>* properties, DeviceInformationKind kind,
        IInspectable** operation) = 0;
    // The watcher comes back not yet started: handlers are added first, then Start is called.
    // properties names extra properties to fetch for each device.
    virtual HRESULT STDMETHODCALLTYPE CreateWatcherWithKindAqsFilterAndAdditionalProperties(
        HSTRING filter, IIterable<HSTRING>* properties, DeviceInformationKind kind,
        IDeviceWatcher** watcher) = 0;
};

}  // namespace hfgate::winrt
