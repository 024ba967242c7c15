// Interface identifiers of parameterized instances, checked against the values the
// Windows SDK's generated ABI headers list for the same instances.
#include <gtest/gtest.h>

#include "win/sha1.h"
#include "win/winrt_bluetooth.h"
#include "win/winrt_enumeration.h"
#include "win/winrt_iid.h"
#include "win/winrt_radios.h"

namespace hfgate::winrt {
namespace {

std::string text_of(const IID& iid) {
    const std::string braced = guid_signature(iid);
    return braced.substr(1, braced.size() - 2);
}

std::string hex_of(const Sha1Digest& digest) {
    char hex[41];
    for (int i = 0; i < 20; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

TEST(Sha1, MatchesKnownDigests) {
    EXPECT_EQ(hex_of(sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hex_of(sha1(std::string(1000, 'a'))), "291e9a6c66994949b57ba5e650361e98fc36b1ba");
    // The length field fits in the last block with 55 bytes, not with 56.
    EXPECT_EQ(hex_of(sha1(std::string(55, 'x'))), "cef734ba81a024479e09eb5a75b6ddae62e6abf1");
    EXPECT_EQ(hex_of(sha1(std::string(56, 'x'))), "901305367c259952f4e7af8323f480d59f81335b");
}

TEST(ParameterizedIid, ReproducesTheSdkValues) {
    struct Case {
        const char* name;
        IID computed;
        const char* sdk;
    };
    const Case cases[] = {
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
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(c.computed), c.sdk) << c.name;
}

TEST(ParameterizedIid, SignaturesNestAndSpellGuidsInLowerCase) {
    EXPECT_EQ(signature_of<IAsyncOperation<RadioList>>(),
              "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};"
              "pinterface({bbe1fa4c-b0e3-4583-baef-1f1b2e483e56};"
              "rc(Windows.Devices.Radios.Radio;{252118df-b33e-416a-875f-1cf38ae2d83e})))");
}

}  // namespace
}  // namespace hfgate::winrt
