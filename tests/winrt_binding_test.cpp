// The binding layer's own objects: agile handler objects, the string list handed to
// Windows, and the blocking wait.
#include <gtest/gtest.h>

#include "standin/winrt_world.h"
#include "win/agile_object.h"
#include "win/fatal.h"
#include "win/runtime_string.h"
#include "win/string_iterable.h"
#include "win/winrt_enumeration.h"

namespace hfgate::winrt {
namespace {

TEST(AgileObject, AnswersItsOwnInterfacesAndCountsReferences) {
    int invoked = 0;
    ThreadRole role_inside = ThreadRole::main;
    auto handler =
        make_typed_handler<DeviceWatcher, IInspectable>([&](IDeviceWatcher*, IInspectable*) {
            ++invoked;
            role_inside = thread_role();
            return S_OK;
        });
    for (const IID& iid : {kIidIUnknown, kIidIAgileObject, iid_of<WatcherEventHandler>()}) {
        void* answer = nullptr;
        ASSERT_EQ(handler->QueryInterface(iid, &answer), S_OK);
        EXPECT_EQ(answer, handler.get());
        static_cast<IUnknown*>(answer)->Release();
    }
    void* answer = reinterpret_cast<void*>(1);
    EXPECT_EQ(handler->QueryInterface(iid_of<DeviceAddedHandler>(), &answer), E_NOINTERFACE);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(handler->QueryInterface(kIidIInspectable, &answer), E_NOINTERFACE);

    EXPECT_EQ(handler->AddRef(), 2u);
    EXPECT_EQ(handler->Release(), 1u);
    EXPECT_EQ(handler->Invoke(nullptr, nullptr), S_OK);
    EXPECT_EQ(invoked, 1);
    EXPECT_EQ(role_inside, ThreadRole::callback);
    EXPECT_EQ(thread_role(), ThreadRole::main);
}

TEST(StringIterable, GivesTheTextsInOrderAsNewStrings) {
    standin::winrt::reset_winrt_world();
    {
        auto iterable = make_string_iterable({"first", "zweite", ""});
        ASSERT_TRUE(iterable.ok());
        ComPtr<IIterator<HSTRING>> iterator;
        ASSERT_EQ(iterable.value()->First(iterator.put()), S_OK);
        std::vector<std::string> texts;
        boolean more = 0;
        iterator->get_HasCurrent(&more);
        while (more) {
            RuntimeString current;
            ASSERT_EQ(iterator->get_Current(current.put()), S_OK);
            texts.push_back(runtime_string_text(current.get()));
            iterator->MoveNext(&more);
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"first", "zweite", ""}));
        RuntimeString past_the_end;
        EXPECT_EQ(iterator->get_Current(past_the_end.put()), kErrorBounds);
    }
    EXPECT_EQ(standin::winrt::live_strings(), 0u);
}

}  // namespace
}  // namespace hfgate::winrt
