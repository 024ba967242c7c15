// Interface identifiers, parameterized instances and fixed ones, checked against the values
// the Windows SDK's generated ABI headers list for the same interfaces.
#include <gtest/gtest.h>

#include "win/sha1.h"
#include "win/winrt_bluetooth.h"
#include "win/winrt_enumeration.h"
#include "win/winrt_iid.h"
#include "win/winrt_radios.h"

namespace hfgate::winrt {
namespace {

// Compares the program's interface identifiers, as lower-case text, with published values, and
// checks the pieces they are built from. A parameterized interface has no identifier of its own to
// write down: it is a name-based GUID, made from the SHA-1 digest of a signature string that
// spells out the interface and its type arguments. The tests therefore cover the digest, the
// signature text and the finished identifiers, so that a failure can be traced to the step that
// caused it.
std::string text_of(const IID& iid) {
    const std::string braced = guid_signature(iid);
    // Drops the braces at both ends: 38 characters become the 36 of the bare GUID.
    return braced.substr(1, braced.size() - 2);
}

std::string hex_of(const Sha1Digest& digest) {
    // Two digits for each of the 20 bytes, and one place for the terminating null.
    char hex[41];
    // Each write takes three bytes, two digits and a null; the next write starts on that null and
    // replaces it, and the last one, at index 40, ends the string.
    for (int i = 0; i < 20; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

TEST(Sha1, MatchesKnownDigests) {
    EXPECT_EQ(hex_of(sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Input of several blocks: 15 full ones of 64 bytes make 960, and the remaining 40 bytes go
    // into a sixteenth with the padding.
    EXPECT_EQ(hex_of(sha1(std::string(1000, 'a'))), "291e9a6c66994949b57ba5e650361e98fc36b1ba");
    // The length field fits in the last block with 55 bytes, not with 56.
    EXPECT_EQ(hex_of(sha1(std::string(55, 'x'))), "cef734ba81a024479e09eb5a75b6ddae62e6abf1");
    // Padding adds one marker byte and an 8-byte length: 55 + 1 + 8 is exactly 64, one block,
    // while 56 + 1 + 8 is 65 and needs a second one.
    EXPECT_EQ(hex_of(sha1(std::string(56, 'x'))), "901305367c259952f4e7af8323f480d59f81335b");
}

// An identifier of the program's and the value the SDK's generated headers give for it.
struct SdkIid {
    const char* name;
    IID ours;
    // Must be in lower case and without braces, because it is compared as text with what text_of
    // returns.
    const char* sdk;
};

void expect_sdk_values(std::initializer_list<SdkIid> cases) {
    // EXPECT rather than ASSERT, so one wrong identifier does not hide the rows after it; the name
    // tells which row failed.
    for (const SdkIid& c : cases) EXPECT_EQ(text_of(c.ours), c.sdk) << c.name;
}

TEST(ParameterizedIid, ReproducesTheSdkValues) {
    // Because these values are hashed, a single wrong character in a signature or base constant
    // changes the whole identifier, not just one group of it. A mismatch here says nothing about
    // where the mistake lies. The third group of each value starts with 5, the version digit of a
    // GUID made with SHA-1.
    expect_sdk_values({
        {"IVectorView<String>", iid_of<IVectorView<HSTRING>>(),
         "2f13c006-a03a-5f69-b090-75a43e33423e"},
        {"IIterable<String>", iid_of<IIterable<HSTRING>>(), "e2fcc7c1-3bfc-5a0b-b2b0-72e769d1cb7e"},
        {"IAsyncOperation<Boolean>", iid_of<IAsyncOperation<bool>>(),
         "cdb5efb3-5788-509d-9be1-71ccb8a3362a"},
        {"IAsyncOperation<DeviceInformation>", iid_of<IAsyncOperation<DeviceInformation>>(),
         "07faa053-eb2f-5cba-b25b-d9d57be6715f"},
        {"TypedEventHandler<DeviceWatcher, DeviceInformation>", iid_of<DeviceAddedHandler>(),
         "03c5a07b-990c-5d09-b0b8-5734eaa38222"},
        {"TypedEventHandler<DeviceWatcher, DeviceInformationUpdate>", iid_of<DeviceChangeHandler>(),
         "906f1254-79ad-54fc-93c4-cdb99b437899"},
        {"TypedEventHandler<DeviceWatcher, Object>", iid_of<WatcherEventHandler>(),
         "9234630f-1ff4-54f6-9e3f-ac20369b7725"},
        {"IMapView<String, Object>", iid_of<PropertyMap>(), "bb78502a-f79d-54fa-92c9-90c5039fdf7e"},
        {"IVectorView<Radio>", iid_of<RadioList>(), "65066c36-090b-5466-b8e5-e7565dc34175"},
        {"IIterator<String>", iid_of<IIterator<HSTRING>>(), "8c304ebb-6615-50a4-8829-879ecd443236"},
        {"IAsyncOperation<IVectorView<Radio>>", iid_of<IAsyncOperation<RadioList>>(),
         "040b54a1-203e-58f5-943f-c1cca86bd532"},
        {"IAsyncOperation<BluetoothDevice>", iid_of<IAsyncOperation<BluetoothDevice>>(),
         "b58d8d19-44bd-5ac0-a0d6-1b50800f3181"},
        {"IAsyncOperation<DevicePairingResult>", iid_of<IAsyncOperation<DevicePairingResult>>(),
         "1002db74-8948-591e-815d-e40b667599a3"},
        {"AsyncOperationCompletedHandler<IVectorView<Radio>>",
         iid_of<IAsyncOperationCompletedHandler<RadioList>>(),
         "d30691e6-60a0-59c9-8965-5bbe282e8208"},
        {"AsyncOperationCompletedHandler<BluetoothDevice>",
         iid_of<IAsyncOperationCompletedHandler<BluetoothDevice>>(),
         "b2e8cdd1-66aa-5892-85a3-8f0b165e43fc"},
        {"AsyncOperationCompletedHandler<DevicePairingResult>",
         iid_of<IAsyncOperationCompletedHandler<DevicePairingResult>>(),
         "7ee0247f-5f57-5cb2-b40e-18b5a211d6c3"},
        {"TypedEventHandler<Radio, Object>", iid_of<RadioStateHandler>(),
         "fc6aa329-b586-5ebb-9e85-3f6b84ebdf18"},
        {"TypedEventHandler<DeviceInformationCustomPairing, DevicePairingRequestedEventArgs>",
         iid_of<PairingRequestedHandler>(), "fa65231f-4178-5de1-b2cc-03e22d7702b4"},
    });
}

// The identifiers above cover every base constant that enters a signature (the piids and
// the default interfaces of the runtime classes); these are the fixed ones that do not.
TEST(FixedIid, MatchTheSdkValues) {
    // These constants are typed in by hand, and a wrong digit would still compile: it would show
    // only at run time, when QueryInterface or a factory request does not recognize the interface.
    expect_sdk_values({
        {"IUnknown", kIidIUnknown, "00000000-0000-0000-c000-000000000046"},
        {"IInspectable", kIidIInspectable, "af86e2e0-b12d-4c6a-9c5a-d7aa65101e90"},
        {"IAgileObject", kIidIAgileObject, "94ea2b94-e9cc-49e0-c0ff-ee64ca8f5b90"},
        {"IAsyncInfo", iid_of<IAsyncInfo>(), "00000036-0000-0000-c000-000000000046"},
        {"IPropertyValue", iid_of<IPropertyValue>(), "4bd682dd-7554-40e9-9a9b-82654ede7e62"},
        {"IRadioStatics", iid_of<IRadioStatics>(), "5fb6a12e-67cb-46ae-aae9-65919f86eff4"},
        {"IDeviceInformation2", iid_of<IDeviceInformation2>(),
         "f156a638-7997-48d9-a10c-269d46533f48"},
        {"IDeviceInformationPairing", iid_of<IDeviceInformationPairing>(),
         "2c4769f5-f684-40d5-8469-e8dbaab70485"},
        {"IDeviceInformationPairing2", iid_of<IDeviceInformationPairing2>(),
         "f68612fd-0aee-4328-85cc-1c742bb1790d"},
        {"IDeviceInformationStatics2", iid_of<IDeviceInformationStatics2>(),
         "493b4f34-a84f-45fd-9167-15d1cb1bd1f9"},
        {"IBluetoothDevice2", iid_of<IBluetoothDevice2>(), "0133f954-b156-4dd0-b1f5-c11bc31a5163"},
        {"IBluetoothDeviceStatics", iid_of<IBluetoothDeviceStatics>(),
         "0991df51-57db-4725-bbd7-84f64327ec2c"},
    });
}

TEST(ParameterizedIid, SignaturesNestAndSpellGuidsInLowerCase) {
    // The digest runs over the exact bytes of this text, so letter case, braces and semicolons all
    // matter. Read from the outside in, it is the generic identifier of the operation, then that
    // of the vector view as its argument, then the runtime class Radio, which is written as its
    // full name followed by the identifier of its default interface. The three closing parentheses
    // end rc and the two pinterface levels.
    EXPECT_EQ(signature_of<IAsyncOperation<RadioList>>(),
              "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};"
              "pinterface({bbe1fa4c-b0e3-4583-baef-1f1b2e483e56};"
              "rc(Windows.Devices.Radios.Radio;{252118df-b33e-416a-875f-1cf38ae2d83e})))");
}

}  // namespace
}  // namespace hfgate::winrt
