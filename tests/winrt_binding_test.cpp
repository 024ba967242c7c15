// The binding layer's own objects: agile handler objects, the string list handed to
// Windows, and the blocking wait.
#include <gtest/gtest.h>

#include <functional>

#include "standin/winrt_world.h"
#include "win/agile_object.h"
#include "win/fatal.h"
#include "win/runtime_string.h"
#include "win/string_iterable.h"
#include "win/winrt_bluetooth.h"
#include "win/winrt_radios.h"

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
    // A successful QueryInterface adds a reference, which is given back in each pass so that the
    // counts below start from 1.
    for (const IID& iid : {kIidIUnknown, kIidIAgileObject, iid_of<WatcherEventHandler>()}) {
        void* answer = nullptr;
        ASSERT_EQ(handler->QueryInterface(iid, &answer), S_OK);
        EXPECT_EQ(answer, handler.get());
        static_cast<IUnknown*>(answer)->Release();
    }
    // Starts as a pointer that is not null, to show that a refusal writes null and does not just
    // leave the variable alone.
    void* answer = reinterpret_cast<void*>(1);
    EXPECT_EQ(handler->QueryInterface(iid_of<DeviceAddedHandler>(), &answer), E_NOINTERFACE);
    EXPECT_EQ(answer, nullptr);
    // A Windows Runtime delegate derives straight from IUnknown, so it must not claim to be an
    // IInspectable.
    EXPECT_EQ(handler->QueryInterface(kIidIInspectable, &answer), E_NOINTERFACE);

    // The 2 also shows that the refused queries above added no reference.
    EXPECT_EQ(handler->AddRef(), 2u);
    EXPECT_EQ(handler->Release(), 1u);
    EXPECT_EQ(handler->Invoke(nullptr, nullptr), S_OK);
    EXPECT_EQ(invoked, 1);
    // The role changes only for the length of Invoke: the function sees callback, and the calling
    // thread is main again afterwards.
    EXPECT_EQ(role_inside, ThreadRole::callback);
    EXPECT_EQ(thread_role(), ThreadRole::main);
}

// Every kind of object the program hands to Windows, made afresh.
struct AgileKind {
    const char* name;
    std::function<ComPtr<IUnknown>()> make;
};

// Each function returns the sole reference to a new object, since its local owners go on return.
// The reference counts in the test below rely on that.
const AgileKind kAgileKinds[] = {
    {"typed event handler",
     [] {
         auto handler =
             make_typed_handler<Radio, IInspectable>([](IRadio*, IInspectable*) { return S_OK; });
         return ComPtr<IUnknown>::share(handler.get());
     }},
    {"completion handler",
     [] {
         auto handler = make_completion_handler<BluetoothDevice>(
             [](IAsyncOperation<BluetoothDevice>*, AsyncStatus) { return S_OK; });
         return ComPtr<IUnknown>::share(handler.get());
     }},
    {"string list",
     [] {
         auto iterable = make_string_iterable({"text"});
         return ComPtr<IUnknown>::share(iterable.value().get());
     }},
    {"string list iterator",
     [] {
         ComPtr<IIterator<HSTRING>> iterator;
         // The list itself goes at the end of this statement. The iterator must not keep it alive,
         // or the test would count two new marshalers instead of one.
         make_string_iterable({"text"}).value()->First(iterator.put());
         return ComPtr<IUnknown>::share(iterator.get());
     }},
};

TEST(AgileObject, AnswersIMarshalThroughItsOwnFreeThreadedMarshaler) {
    standin::winrt::reset_winrt_world();
    for (const AgileKind& kind : kAgileKinds) {
        SCOPED_TRACE(kind.name);
        const std::size_t live_before = standin::winrt::live_marshalers();
        ComPtr<IUnknown> object = kind.make();
        // The marshaler is made together with the object, not at the first query for IMarshal; the
        // count of those created must then stay the same during the queries.
        EXPECT_EQ(standin::winrt::live_marshalers(), live_before + 1);
        const std::size_t created = standin::winrt::marshalers_created();

        void* marshal = nullptr;
        ASSERT_EQ(object->QueryInterface(kIidIMarshal, &marshal), S_OK);
        ASSERT_NE(marshal, nullptr);
        // The IMarshal is part of the object: the object's identity and reference count.
        auto* marshal_unknown = static_cast<IUnknown*>(marshal);
        void* identity = nullptr;
        ASSERT_EQ(marshal_unknown->QueryInterface(kIidIUnknown, &identity), S_OK);
        EXPECT_EQ(identity, object.get());
        static_cast<IUnknown*>(identity)->Release();
        // One reference is held by object, one by marshal, and this one makes 3, as the identity's
        // was given back. After both releases only object's own is left, hence the 1. A marshaler
        // that answered with its own identity or count would fail here.
        EXPECT_EQ(object->AddRef(), 3u);
        object->Release();
        EXPECT_EQ(marshal_unknown->Release(), 1u);
        EXPECT_EQ(standin::winrt::marshalers_created(), created) << "one marshaler per object";

        object.reset();
        EXPECT_EQ(standin::winrt::live_marshalers(), live_before);
    }
}

TEST(AgileObject, WorksWithoutAMarshalerWhenNoneCanBeMade) {
    standin::winrt::reset_winrt_world();
    // The failure covers only the making of the handler and is cleared before the queries. The
    // refusal of IMarshal below therefore shows that the object does not try again later, while
    // its other interfaces and Invoke go on working.
    standin::winrt::fail_call("CoCreateFreeThreadedMarshaler", {E_OUTOFMEMORY, u""});
    int invoked = 0;
    auto handler = make_completion_handler<DevicePairingResult>(
        [&](IAsyncOperation<DevicePairingResult>*, AsyncStatus) {
            ++invoked;
            return S_OK;
        });
    standin::winrt::clear_failure("CoCreateFreeThreadedMarshaler");

    void* answer = reinterpret_cast<void*>(1);
    EXPECT_EQ(handler->QueryInterface(kIidIMarshal, &answer), E_NOINTERFACE);
    EXPECT_EQ(answer, nullptr);
    ASSERT_EQ(handler->QueryInterface(kIidIAgileObject, &answer), S_OK);
    static_cast<IUnknown*>(answer)->Release();
    EXPECT_EQ(handler->Invoke(nullptr, kAsyncCompleted), S_OK);
    EXPECT_EQ(invoked, 1);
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
        // MoveNext reports whether it reached another element, so the loop runs three times for
        // three texts and ends with more at 0. Each pass has its own RuntimeString, which releases
        // the string it was given.
        while (more) {
            RuntimeString current;
            ASSERT_EQ(iterator->get_Current(current.put()), S_OK);
            texts.push_back(runtime_string_text(current.get()));
            iterator->MoveNext(&more);
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"first", "zweite", ""}));
        // After the last element the iterator has no current one and must say so with an error
        // instead of repeating the last text.
        RuntimeString past_the_end;
        EXPECT_EQ(iterator->get_Current(past_the_end.put()), kErrorBounds);
    }
    // Counted outside the block, once the list, the iterator and the strings read from it have
    // gone.
    EXPECT_EQ(standin::winrt::live_strings(), 0u);
}

}  // namespace
}  // namespace hfgate::winrt
