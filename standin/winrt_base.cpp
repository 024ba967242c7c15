// Runtime strings, error objects, system messages and activation of the simulated
// Windows Runtime.
#include <cstring>
#include <map>

#include "standin/winrt_objects.h"

// Each handle owns its own text. No object is made for the empty string, which is a null handle.
struct HSTRING__ {
    std::u16string text;
};

namespace standin::winrt {
namespace {

// Goes up only where an HSTRING__ is allocated and down only where one is deleted, so null strings
// do not count and a balanced program ends at its starting number.
std::atomic<long> string_count{0};

struct Messages {
    std::mutex mutex;
    std::map<HRESULT, std::u16string> texts;
};

Messages& messages() {
    static Messages all;
    return all;
}

const std::u16string kSuccessMessage = u"The operation completed successfully.\r\n";

// The copy is the receiver's to free with SysFreeString.
BSTR copy_bstr(const std::u16string& text) {
    return SysAllocStringLen(reinterpret_cast<const WCHAR*>(text.data()),
                             static_cast<UINT>(text.size()));
}

// The error object a failing call leaves on its thread.
class SimErrorInfo : public IRestrictedErrorInfo {
  public:
    // The object starts with one reference, which originate_error gives to thread_error.
    SimErrorInfo(HRESULT code, std::u16string description)
        : code_(code), description_(std::move(description)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local, as no member may be read after the delete. The atomic
        // decrement lets only one thread see zero.
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    // Windows gives the generic text of the code as the description and what the failing
    // call said as the restricted description.
    HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error,
                                              BSTR* restricted_description,
                                              BSTR* capability_sid) override {
        *description = copy_bstr(u"Generic text of the code");
        *error = code_;
        *restricted_description = copy_bstr(description_);
        *capability_sid = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) override {
        *reference = nullptr;
        return E_NOTIMPL;
    }

  private:
    // Private, so that only Release can end the object.
    virtual ~SimErrorInfo() = default;
    std::atomic<ULONG> references_{1};
    HRESULT code_;
    std::u16string description_;
};

// Owns one reference while not null. A thread has at most one error waiting: a new one replaces it
// and GetRestrictedErrorInfo takes it away.
thread_local IRestrictedErrorInfo* thread_error = nullptr;

struct ThreadErrorHolder {
    ~ThreadErrorHolder() {
        if (thread_error != nullptr)
            std::exchange(thread_error, nullptr)->Release();
    }
};
thread_local ThreadErrorHolder thread_error_holder;

}  // namespace

void originate_error(HRESULT code, const std::u16string& description) {
    (void)&thread_error_holder;  // makes the holder release what is left at thread exit
    // An error nobody fetched is released here; without this, each failure the program ignores
    // would leak its object.
    if (thread_error != nullptr)
        thread_error->Release();
    thread_error = new SimErrorInfo(code, description);
}

void attach_error_info(HRESULT code, std::u16string description) {
    originate_error(code, description);
}

std::size_t live_strings() {
    return static_cast<std::size_t>(string_count.load());
}

void set_system_message(HRESULT code, std::u16string message) {
    Messages& all = messages();
    std::lock_guard<std::mutex> hold(all.mutex);
    all.texts[code] = std::move(message);
}

// Puts back the same state that FormatMessageW sets up when it finds no texts at all.
void reset_system_messages() {
    Messages& all = messages();
    std::lock_guard<std::mutex> hold(all.mutex);
    all.texts.clear();
    all.texts[0] = kSuccessMessage;
}

}  // namespace standin::winrt

using standin::winrt::string_count;

HRESULT WindowsCreateString(LPCWSTR text, UINT32 length, HSTRING* string) {
    *string = nullptr;
    // Tested before the pointer, so null text with length 0 succeeds and gives the null string,
    // while null text with length 3 gives E_POINTER.
    if (length == 0)
        return S_OK;
    if (text == nullptr)
        return E_POINTER;
    *string = new HSTRING__{std::u16string(reinterpret_cast<const char16_t*>(text), length)};
    ++string_count;
    return S_OK;
}

// Makes a full copy with a handle of its own, so original and copy each need a
// WindowsDeleteString.
HRESULT WindowsDuplicateString(HSTRING string, HSTRING* copy) {
    *copy = nullptr;
    if (string == nullptr)
        return S_OK;
    *copy = new HSTRING__{string->text};
    ++string_count;
    return S_OK;
}

HRESULT WindowsDeleteString(HSTRING string) {
    if (string != nullptr) {
        delete string;
        --string_count;
    }
    return S_OK;
}

// The pointer belongs to the string and is good only until that is deleted. A null string gives a
// static empty text, so the result is never null.
PCWSTR WindowsGetStringRawBuffer(HSTRING string, UINT32* length) {
    static const WCHAR empty[1] = {0};
    if (string == nullptr) {
        if (length != nullptr)
            *length = 0;
        return empty;
    }
    if (length != nullptr)
        *length = static_cast<UINT32>(string->text.size());
    return reinterpret_cast<PCWSTR>(string->text.c_str());
}

BSTR SysAllocStringLen(const WCHAR* text, UINT length) {
    // One unit more than asked for, for the terminator: length 5 allocates 6 units and copies 10
    // bytes. With null text, only the terminator is written.
    auto* units = new WCHAR[length + 1];
    if (text != nullptr)
        std::memcpy(units, text, length * sizeof(WCHAR));
    units[length] = 0;
    return units;
}

void SysFreeString(BSTR string) {
    delete[] string;
}

// Hands the thread's reference over to the caller, who has to release it. A second call without a
// new error gives null and S_FALSE.
HRESULT GetRestrictedErrorInfo(IRestrictedErrorInfo** info) {
    *info = std::exchange(standin::winrt::thread_error, nullptr);
    return *info == nullptr ? S_FALSE : S_OK;
}

DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD message_id, DWORD, LPWSTR buffer, DWORD size,
                     void*) {
    standin::winrt::Messages& all = standin::winrt::messages();
    std::u16string text;
    {
        std::lock_guard<std::mutex> hold(all.mutex);
        // Lets the success text be found before any reset_system_messages. A text set earlier
        // keeps the map from being empty, and then nothing is added.
        if (all.texts.empty())
            all.texts[0] = standin::winrt::kSuccessMessage;
        // The keys are signed: an id of 0x80004005 has to become the negative HRESULT before it
        // can match.
        auto found = all.texts.find(static_cast<HRESULT>(message_id));
        if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || found == all.texts.end())
            return 0;
        // Copied while the lock is held, as another thread may replace the text afterwards.
        text = found->second;
    }
    const auto length = static_cast<DWORD>(text.size());
    // With this flag, buffer is really the address of a pointer that receives new memory, and size
    // plays no part. The caller frees it with LocalFree, which counts on SysAllocStringLen having
    // made it.
    if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
        *reinterpret_cast<WCHAR**>(buffer) = SysAllocStringLen(
            reinterpret_cast<const WCHAR*>(text.data()), static_cast<UINT>(length));
        return length;
    }
    // The terminator needs room too: a text of 5 units needs a size of 6. The length returned
    // leaves it out.
    if (length + 1 > size)
        return 0;
    std::memcpy(buffer, text.data(), length * sizeof(WCHAR));
    buffer[length] = 0;
    return length;
}

HLOCAL LocalFree(HLOCAL memory) {
    SysFreeString(static_cast<BSTR>(memory));
    return nullptr;
}

HRESULT RoGetActivationFactory(HSTRING class_id, REFIID iid, void** factory) {
    using namespace standin::winrt;
    *factory = nullptr;
    const std::u16string name = class_id == nullptr ? std::u16string() : class_id->text;
    // Cuts each unit to one char, which keeps the ASCII names of the classes intact. For the
    // radios the failure is looked up as "activation(Windows.Devices.Radios.Radio)".
    const std::string narrow(name.begin(), name.end());
    // Asked before the class is looked up, so a set failure wins even for a class the world does
    // not have.
    if (auto failure = failure_for("activation(" + narrow + ")"))
        return raise(*failure);
    ComPtr<IInspectable> statics = class_statics(class_id);
    if (!statics)
        return REGDB_E_CLASSNOTREG;
    // The statics decide whether they answer iid; their result goes back unchanged.
    return statics->QueryInterface(iid, factory);
}
