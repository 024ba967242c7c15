/*
 * Converts UTF-8 texts to Windows strings once and offers them as a COM collection. The iterable
 * and its iterators hold the same list through a shared pointer, so an iterator stays usable after
 * the iterable is released, while its position is its own. Strings handed out are made by
 * WindowsDuplicateString and are the caller's to delete.
 */
#include "win/string_iterable.h"

#include <memory>

#include "win/agile_object.h"
#include "win/runtime_string.h"

namespace hfgate::winrt {
namespace {

using Strings = std::vector<RuntimeString>;

// Every iterator shares the list, which nobody changes once it is made.
class StringIterator : public AgileObject<IIterator<HSTRING>> {
  public:
    explicit StringIterator(std::shared_ptr<const Strings> strings)
        : strings_(std::move(strings)) {}

    // An index equal to the size means past the end, which is also where an iterator over an empty
    // list starts.
    HRESULT STDMETHODCALLTYPE get_Current(HSTRING* current) override {
        if (index_ >= strings_->size())
            return kErrorBounds;
        return WindowsDuplicateString((*strings_)[index_].get(), current);
    }
    HRESULT STDMETHODCALLTYPE get_HasCurrent(boolean* has_current) override {
        *has_current = index_ < strings_->size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveNext(boolean* has_current) override {
        // The index stops at the size, so further calls keep reporting false.
        if (index_ < strings_->size())
            ++index_;
        return get_HasCurrent(has_current);
    }
    HRESULT STDMETHODCALLTYPE GetMany(UINT32 capacity, HSTRING* items, UINT32* actual) override {
        UINT32 count = 0;
        for (; count < capacity && index_ < strings_->size(); ++count, ++index_) {
            const HRESULT hr = WindowsDuplicateString((*strings_)[index_].get(), &items[count]);
            // All or nothing: the strings already written to items are deleted, since the caller
            // is told that it received none.
            if (FAILED(hr)) {
                for (UINT32 i = 0; i < count; ++i) WindowsDeleteString(items[i]);
                *actual = 0;
                return hr;
            }
        }
        *actual = count;
        return S_OK;
    }

  private:
    std::shared_ptr<const Strings> strings_;
    std::size_t index_ = 0;
};

class StringIterable : public AgileObject<IIterable<HSTRING>> {
  public:
    explicit StringIterable(std::shared_ptr<const Strings> strings)
        : strings_(std::move(strings)) {}

    // Each call makes a new iterator at the first string; detach passes its reference to the
    // caller.
    HRESULT STDMETHODCALLTYPE First(IIterator<HSTRING>** first) override {
        *first = make_agile<IIterator<HSTRING>, StringIterator>(strings_).detach();
        return S_OK;
    }

  private:
    std::shared_ptr<const Strings> strings_;
};

}  // namespace

WinrtResult<ComPtr<IIterable<HSTRING>>> make_string_iterable(
    const std::vector<std::string>& texts) {
    auto strings = std::make_shared<Strings>();
    for (const std::string& text : texts) {
        RuntimeString string;
        const HRESULT hr = make_runtime_string(text, string);
        // One failed conversion gives up the whole list, so a caller never gets a shortened one.
        if (FAILED(hr))
            return winrt_error(hr);
        strings->push_back(std::move(string));
    }
    return make_agile<IIterable<HSTRING>, StringIterable>(
        std::shared_ptr<const Strings>(std::move(strings)));
}

}  // namespace hfgate::winrt
