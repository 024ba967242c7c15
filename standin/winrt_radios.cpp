// Simulated Windows.Devices.Radios: the radio list and each radio's state and event.
#include "standin/winrt_objects.h"

namespace standin::winrt {
namespace {

using namespace hfgate::winrt;

// One simulated radio. The list in radios() and the lists handed to the program share references
// to the same object, so a state changed by change_state is what the program reads next through
// get_State.
class SimRadioObject : public AgileObject<IRadio> {
  public:
    explicit SimRadioObject(SimRadio setup) : setup_(std::move(setup)) {}

    HRESULT STDMETHODCALLTYPE SetStateAsync(RadioState, IInspectable**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_StateChanged(RadioStateHandler* handler,
                                               EventRegistrationToken* token) override {
        // The arguments are checked before the failure lookup: a null token gives E_POINTER and a
        // null handler E_INVALIDARG, even when a failure is set for this call.
        if (auto wrong = state_changed_.wrong_arguments(handler, token))
            return *wrong;
        if (auto failure = failure_for("Radio.add_StateChanged"))
            return raise(*failure);
        *token = state_changed_.add(handler);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
        if (auto failure = failure_for("Radio.remove_StateChanged"))
            return raise(*failure);
        // The result of remove is dropped, so an unknown token, or one removed twice, still gives
        // S_OK.
        state_changed_.remove(token);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_State(RadioState* state) override {
        if (state == nullptr)
            return E_POINTER;
        // Pairs with change_state, which may run on another thread than the program's read.
        std::lock_guard<std::mutex> hold(mutex_);
        if (setup_.state_failure)
            return raise(*setup_.state_failure);
        *state = setup_.state;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Name(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Kind(RadioKind* kind) override {
        if (kind == nullptr)
            return E_POINTER;
        std::lock_guard<std::mutex> hold(mutex_);
        if (setup_.kind_failure)
            return raise(*setup_.kind_failure);
        *kind = setup_.kind;
        return S_OK;
    }

    // Only stores the state. The event is raised separately, so that a change can also go
    // unannounced, and so that a handler that reads get_State already finds the new value.
    void change_state(RadioState state) {
        std::lock_guard<std::mutex> hold(mutex_);
        setup_.state = state;
    }
    void raise_state_changed() {
        // The snapshot is taken under the event's lock, but the handlers run with no lock of this
        // radio held, so they may read the state or remove themselves. A handler removed after the
        // snapshot is still called this once.
        for (auto& handler : state_changed_.snapshot()) handler->Invoke(this, nullptr);
    }
    std::size_t handlers() { return state_changed_.size(); }
    void drop_handlers() { state_changed_.clear(); }

  private:
    LiveCounter counter_;
    std::mutex mutex_;
    SimRadio setup_;
    EventSource<RadioStateHandler> state_changed_;
};

// A fixed picture of the radios at the time it was made. The vector does not change after
// construction, so it needs no lock, and a later set_radios leaves this list as it was.
class SimRadioList : public AgileObject<RadioList> {
  public:
    explicit SimRadioList(std::vector<ComPtr<SimRadioObject>> radios)
        : radios_(std::move(radios)) {}

    HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, IRadio** item) override {
        if (item == nullptr)
            return E_POINTER;
        if (auto failure = failure_for("RadioList.GetAt"))
            return raise(*failure);
        // With two radios, indexes 0 and 1 are valid and 2 gives kErrorBounds, leaving the out
        // slot untouched.
        if (index >= radios_.size())
            return kErrorBounds;
        return give(radios_[index], item);
    }
    HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) override {
        if (size == nullptr)
            return E_POINTER;
        if (auto failure = failure_for("RadioList.get_Size"))
            return raise(*failure);
        *size = static_cast<UINT32>(radios_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IndexOf(IRadio*, UINT32*, boolean*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMany(UINT32, UINT32, IRadio**, UINT32*) override {
        return E_NOTIMPL;
    }

  private:
    LiveCounter counter_;
    std::vector<ComPtr<SimRadioObject>> radios_;
};

struct Radios {
    std::mutex mutex;
    std::vector<ComPtr<SimRadioObject>> radios;
};

Radios& radios() {
    static Radios all;
    return all;
}

struct RadioListHold {
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
};

RadioListHold& radio_list_hold() {
    static RadioListHold hold;
    return hold;
}

void wait_while_held() {
    RadioListHold& gate = radio_list_hold();
    std::unique_lock<std::mutex> hold(gate.mutex);
    // Passes at once when nothing is held. There is no time limit: a held list stays pending until
    // release_radio_lists.
    gate.released.wait(hold, [&] { return !gate.held; });
}

std::vector<ComPtr<SimRadioObject>> current_radios() {
    std::lock_guard<std::mutex> hold(radios().mutex);
    return radios().radios;
}

// Null for an index past the end, which callers must check. The returned reference keeps the radio
// alive even if set_radios replaces it meanwhile.
ComPtr<SimRadioObject> radio_at(std::size_t index) {
    std::lock_guard<std::mutex> hold(radios().mutex);
    return index < radios().radios.size() ? radios().radios[index] : nullptr;
}

// The program's looks at the radios, counted for switch_radio_off_at_look.
struct RadioLooks {
    std::mutex mutex;
    std::size_t so_far = 0;
    // The look, counted from 1, at which the radio goes off. Zero matches none, because the
    // counter is raised before it is compared.
    std::size_t off_at = 0;
};

RadioLooks& radio_looks() {
    static RadioLooks looks;
    return looks;
}

void count_look() {
    bool switch_off = false;
    {
        RadioLooks& looks = radio_looks();
        std::lock_guard<std::mutex> hold(looks.mutex);
        // Equality makes this fire once: with off_at 2, look 1 gives false, look 2 true and look 3
        // false again.
        switch_off = ++looks.so_far == looks.off_at;
    }
    ComPtr<SimRadioObject> radio = radio_at(0);
    if (!switch_off || !radio)
        return;
    // The state changes on the calling thread, so the radio is off before GetRadiosAsync goes on;
    // only the event is left to a world thread.
    radio->change_state(kRadioStateOff);
    run_on_world_thread([radio] { radio->raise_state_changed(); });
}

class SimRadioStatics : public AgileObject<IRadioStatics, IActivationFactory> {
  public:
    // The class has statics only.
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRadiosAsync(IAsyncOperation<RadioList>** operation) override {
        if (auto failure = injected("Radio.GetRadiosAsync", operation))
            return *failure;
        // Counted when the call is made, not when its list is ready. A call that an injected
        // failure ended above does not count.
        count_look();
        auto started = start_operation<RadioList>("Radio.GetRadiosAsync", [] {
            // Waiting inside the producer leaves the operation pending while lists are held. If
            // the operation is set to end at_once, the producer runs in the call itself and
            // GetRadiosAsync blocks here.
            wait_while_held();
            return ComPtr<RadioList>::adopt(new SimRadioList(current_radios()));
        });
        return give(started, operation);
    }
    HRESULT STDMETHODCALLTYPE GetDeviceSelector(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FromIdAsync(HSTRING, IAsyncOperation<Radio>**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RequestAccessAsync(IInspectable**) override { return E_NOTIMPL; }

  private:
    LiveCounter counter_;
};

}  // namespace

ComPtr<IInspectable> radio_statics() {
    // The cast picks one of the object's two interface bases; both lead to IInspectable, so a
    // direct conversion would be ambiguous.
    return ComPtr<IInspectable>::adopt(static_cast<IRadioStatics*>(new SimRadioStatics));
}

void set_radios(std::vector<SimRadio> setups) {
    std::vector<ComPtr<SimRadioObject>> made;
    for (SimRadio& setup : setups)
        made.push_back(ComPtr<SimRadioObject>::adopt(new SimRadioObject(setup)));
    std::vector<ComPtr<SimRadioObject>> dropped;
    {
        std::lock_guard<std::mutex> hold(radios().mutex);
        // The old radios are swapped out so that their handlers and references are let go after
        // the lock is released, not under it.
        dropped.swap(radios().radios);
        radios().radios = std::move(made);
    }
    for (auto& radio : dropped) radio->drop_handlers();
}

void hold_radio_lists() {
    std::lock_guard<std::mutex> hold(radio_list_hold().mutex);
    radio_list_hold().held = true;
}

void release_radio_lists() {
    RadioListHold& gate = radio_list_hold();
    // Clearing the flag under the gate's mutex keeps a waiter from missing the wake-up between its
    // check and its sleep.
    std::lock_guard<std::mutex> hold(gate.mutex);
    gate.held = false;
    gate.released.notify_all();
}

void set_radio_state(std::size_t index, INT32 state, bool notify) {
    ComPtr<SimRadioObject> radio = radio_at(index);
    if (!radio)
        return;
    radio->change_state(state);
    if (!notify)
        return;
    std::thread event([radio] { radio->raise_state_changed(); });
    // Joining means that the handlers have returned before this function does, so the caller must
    // not hold a lock that a handler needs.
    event.join();
}

std::size_t radio_state_handlers(std::size_t index) {
    ComPtr<SimRadioObject> radio = radio_at(index);
    return radio ? radio->handlers() : 0;
}

void switch_radio_off_at_look(std::size_t look) {
    RadioLooks& looks = radio_looks();
    std::lock_guard<std::mutex> hold(looks.mutex);
    // The count starts over with the new target, so a look of 1 means the next GetRadiosAsync that
    // gets as far as count_look.
    looks.so_far = 0;
    looks.off_at = look;
}

void reset_radios() {
    set_radios({});
    switch_radio_off_at_look(0);
}

}  // namespace standin::winrt
