// Simulated device enumeration: CreateWatcher, the watchers and their events, and the
// devices they report with their property maps.
#include <algorithm>
#include <condition_variable>
#include <cstdint>

#include "standin/call_log.h"
#include "standin/winrt_objects.h"

namespace standin::winrt {
namespace {

using namespace hfgate::winrt;

// SimPropertyMap::Lookup compares names with these two exactly, so a request for another property
// name is accepted but its lookup fails.
const std::u16string kAddressKey = u"System.Devices.Aep.DeviceAddress";
const std::u16string kMajorClassKey = u"System.Devices.Aep.Bluetooth.Cod.Major";

// A boxed value that is not a property value.
class SimOpaqueValue : public AgileObject<IInspectable> {
    LiveCounter counter_;
};

// TYPE_E_TYPEMISMATCH: a getter of another type than the box holds.
const HRESULT kTypeMismatch = static_cast<HRESULT>(0x80028CA0u);

// The box around one property, holding either a number of one declared type or a text. Its setup
// does not change after construction, so the getters read it without a lock.
class SimPropertyValue : public AgileObject<IPropertyValue> {
  public:
    explicit SimPropertyValue(SimProperty setup) : setup_(std::move(setup)) {}

    // Whatever is not a number reports as a string; Lookup deals with the empty and not_a_value
    // kinds before it makes a box. A read failure set for the property does not affect this call,
    // so the type can be read although the value cannot.
    HRESULT STDMETHODCALLTYPE get_Type(PropertyType* type) override {
        if (type == nullptr)
            return E_POINTER;
        *type = setup_.kind == SimProperty::Kind::number ? setup_.number_type : kPropertyTypeString;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetUInt8(BYTE* value) override {
        return number(kPropertyTypeUInt8, value);
    }
    HRESULT STDMETHODCALLTYPE GetInt16(INT16* value) override {
        return number(kPropertyTypeInt16, value);
    }
    HRESULT STDMETHODCALLTYPE GetUInt16(UINT16* value) override {
        return number(kPropertyTypeUInt16, value);
    }
    HRESULT STDMETHODCALLTYPE GetInt32(INT32* value) override {
        return number(kPropertyTypeInt32, value);
    }
    HRESULT STDMETHODCALLTYPE GetUInt32(UINT32* value) override {
        return number(kPropertyTypeUInt32, value);
    }
    HRESULT STDMETHODCALLTYPE GetInt64(INT64* value) override {
        return number(kPropertyTypeInt64, value);
    }
    HRESULT STDMETHODCALLTYPE GetUInt64(UINT64* value) override {
        return number(kPropertyTypeUInt64, value);
    }
    HRESULT STDMETHODCALLTYPE GetString(HSTRING* value) override {
        if (value == nullptr)
            return E_POINTER;
        // Checked before the kind, so a set read failure wins even when the getter does not fit
        // the box.
        if (setup_.read_failure)
            return raise(*setup_.read_failure);
        if (setup_.kind != SimProperty::Kind::text)
            return kTypeMismatch;
        // The length is passed along, so a text with embedded null characters arrives whole. The
        // cast works because both character types are 16 bits wide on Windows. The caller owns the
        // new string.
        return WindowsCreateString(reinterpret_cast<LPCWSTR>(setup_.text.data()),
                                   static_cast<UINT32>(setup_.text.size()), value);
    }

    HRESULT STDMETHODCALLTYPE get_IsNumericScalar(boolean*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSingle(FLOAT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDouble(double*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetChar16(WCHAR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBoolean(boolean*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGuid(GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDateTime(DateTime*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTimeSpan(TimeSpan*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPoint(Point*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSize(Size*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRect(Rect*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetUInt8Array(UINT32*, BYTE**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInt16Array(UINT32*, INT16**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetUInt16Array(UINT32*, UINT16**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInt32Array(UINT32*, INT32**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetUInt32Array(UINT32*, UINT32**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInt64Array(UINT32*, INT64**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetUInt64Array(UINT32*, UINT64**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSingleArray(UINT32*, FLOAT**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDoubleArray(UINT32*, double**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetChar16Array(UINT32*, WCHAR**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBooleanArray(UINT32*, boolean**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStringArray(UINT32*, HSTRING**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInspectableArray(UINT32*, IInspectable***) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetGuidArray(UINT32*, GUID**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDateTimeArray(UINT32*, DateTime**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTimeSpanArray(UINT32*, TimeSpan**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPointArray(UINT32*, Point**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSizeArray(UINT32*, Size**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRectArray(UINT32*, Rect**) override { return E_NOTIMPL; }

  private:
    // Serves the integer getters, each of which passes the one property type it accepts together
    // with its matching C++ type.
    template <class Number>
    HRESULT number(PropertyType type, Number* value) const {
        if (value == nullptr)
            return E_POINTER;
        if (setup_.read_failure)
            return raise(*setup_.read_failure);
        // The type must match exactly and nothing is converted: a 7 set up as UInt32 is given by
        // GetUInt32, while GetInt32 and GetUInt64 return kTypeMismatch.
        if (setup_.kind != SimProperty::Kind::number || setup_.number_type != type)
            return kTypeMismatch;
        *value = static_cast<Number>(setup_.number);
        return S_OK;
    }

    LiveCounter counter_;
    SimProperty setup_;
};

// Copies the text and leaves ownership of the string with the caller. A null HSTRING is the empty
// string in Windows, for which the raw buffer call gives length 0, so the result is empty.
std::u16string text_of(HSTRING string) {
    UINT32 length = 0;
    const WCHAR* units = WindowsGetStringRawBuffer(string, &length);
    return std::u16string(reinterpret_cast<const char16_t*>(units), length);
}

using PropertyNames = std::vector<std::u16string>;

bool is_among(const std::u16string& name, const PropertyNames& names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The properties that CreateWatcher asked for, those the device has.
class SimPropertyMap : public AgileObject<PropertyMap> {
  public:
    // Keeps its own copy of the device, so the map stays valid after the SimFoundDevice that made
    // it is released.
    SimPropertyMap(const SimDevice& device, PropertyNames requested)
        : device_(device), requested_(std::move(requested)) {}

    // A name the map does not hold fails, as Windows' map views do.
    HRESULT STDMETHODCALLTYPE Lookup(HSTRING key, IInspectable** value) override {
        if (value == nullptr)
            return E_POINTER;
        *value = nullptr;
        const std::u16string name = text_of(key);
        // Two levels of absence: a null pointer means the name is unknown or was not requested, a
        // pointer to an empty optional means the device lacks the property. Both end in the same
        // bounds error.
        const std::optional<SimProperty>* property = nullptr;
        // A property the device has is still hidden unless it was requested: if CreateWatcher
        // asked only for the major class, looking up the address fails.
        if (is_among(name, requested_)) {
            if (name == kAddressKey)
                property = &device_.address;
            else if (name == kMajorClassKey)
                property = &device_.major_class;
        }
        if (property == nullptr || !property->has_value())
            return static_cast<HRESULT>(0x8000000Bu);  // E_BOUNDS
        const SimProperty& setup = **property;
        // The property is present but has no value: the call succeeds and the out slot stays null,
        // so a caller has to check for null as well as for failure.
        if (setup.kind == SimProperty::Kind::empty)
            return S_OK;
        // The object made here starts with one reference, which passes to the caller.
        if (setup.kind == SimProperty::Kind::not_a_value) {
            *value = new SimOpaqueValue;
            return S_OK;
        }
        *value = static_cast<IPropertyValue*>(new SimPropertyValue(setup));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Size(UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE HasKey(HSTRING, boolean*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Split(PropertyMap**, PropertyMap**) override { return E_NOTIMPL; }

  private:
    LiveCounter counter_;
    SimDevice device_;
    PropertyNames requested_;
};

// What an Added handler receives. It holds copies of the device and of the requested names, so a
// handler may keep it after the event, when the SimDevice it was made from may be gone.
class SimFoundDevice : public AgileObject<IDeviceInformation> {
  public:
    SimFoundDevice(SimDevice device, PropertyNames requested)
        : device_(std::move(device)), requested_(std::move(requested)) {}

    HRESULT STDMETHODCALLTYPE get_Name(HSTRING* value) override {
        if (value == nullptr)
            return E_POINTER;
        *value = nullptr;
        // The slot was set to null above, so a failing call leaves no stale string behind.
        if (device_.name_failure)
            return raise(*device_.name_failure);
        return WindowsCreateString(reinterpret_cast<LPCWSTR>(device_.name.data()),
                                   static_cast<UINT32>(device_.name.size()), value);
    }
    HRESULT STDMETHODCALLTYPE get_Properties(PropertyMap** value) override {
        if (value == nullptr)
            return E_POINTER;
        *value = nullptr;
        // Fails with a bare code: unlike the name failure, it does not go through raise, so no
        // description is attached to the thread.
        if (device_.properties_fail)
            return E_FAIL;
        *value = new SimPropertyMap(device_, requested_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Id(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsEnabled(boolean*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsDefault(boolean*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_EnclosureLocation(IEnclosureLocation**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Update(IDeviceInformationUpdate*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetThumbnailAsync(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGlyphThumbnailAsync(IInspectable**) override { return E_NOTIMPL; }

  private:
    LiveCounter counter_;
    SimDevice device_;
    PropertyNames requested_;
};

// Carries no details: both getters return E_NOTIMPL, so a handler learns only that an update or
// removal took place.
class SimDeviceUpdate : public AgileObject<IDeviceInformationUpdate> {
  public:
    HRESULT STDMETHODCALLTYPE get_Id(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Properties(PropertyMap**) override { return E_NOTIMPL; }

  private:
    LiveCounter counter_;
};

// Declared ahead because Start needs it, while its body needs the Watchers registry defined after
// the class.
std::vector<SimDevice> discovery_devices();

// The DeviceWatcherStatus values a simulated watcher goes through. It raises no
// EnumerationCompleted (2), so it stays Started while it runs.
constexpr DeviceWatcherStatus kCreated = 0;
constexpr DeviceWatcherStatus kStarted = 1;
// Holds from an accepted Stop until the batch that raises Stopped gets its turn.
constexpr DeviceWatcherStatus kStopping = 3;
constexpr DeviceWatcherStatus kStopped = 4;
// Reached only through raise_stopped(false) on a watcher that is Started.
constexpr DeviceWatcherStatus kAborted = 5;

// Its events are raised on world threads one batch after the other, in the order of the
// calls that caused them: Stopped comes once the Added events of the start have been
// handled, as Windows enters Stopped only when the events it was raising are done.
class SimWatcher : public AgileObject<IDeviceWatcher> {
  public:
    // The names are fixed for the life of the watcher, so raise_added can copy them into each
    // device without taking the lock.
    explicit SimWatcher(PropertyNames requested) : requested_(std::move(requested)) {}

    HRESULT STDMETHODCALLTYPE add_Added(DeviceAddedHandler* handler,
                                        EventRegistrationToken* token) override {
        return add("DeviceWatcher.add_Added", added_, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_Added(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_Updated(DeviceChangeHandler* handler,
                                          EventRegistrationToken* token) override {
        return add("DeviceWatcher.add_Updated", updated_, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_Updated(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_Removed(DeviceChangeHandler* handler,
                                          EventRegistrationToken* token) override {
        return add("DeviceWatcher.add_Removed", removed_, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_Removed(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_EnumerationCompleted(WatcherEventHandler*,
                                                       EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_EnumerationCompleted(EventRegistrationToken) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_Stopped(WatcherEventHandler* handler,
                                          EventRegistrationToken* token) override {
        return add("DeviceWatcher.add_Stopped", stopped_, handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_Stopped(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Status(DeviceWatcherStatus* status) override {
        if (status == nullptr)
            return E_POINTER;
        std::lock_guard<std::mutex> hold(mutex_);
        *status = status_;
        return S_OK;
    }

    // As Windows documents it, only a watcher that is not running can be started: one just
    // created, one whose stop has ended (Stopped) or one that Windows stopped (Aborted).
    HRESULT STDMETHODCALLTYPE Start() override {
        call_log().record("DeviceWatcher.Start");
        // Runs before any check, so the action also runs for a Start that then fails. No lock is
        // held here, which leaves the action free to call back into the watcher or to change the
        // discovery list.
        run_before_start();
        // A set failure returns before the status is touched, so the same watcher can be started
        // later.
        if (auto failure = failure_for("DeviceWatcher.Start"))
            return raise(*failure);
        {
            std::lock_guard<std::mutex> hold(mutex_);
            // A second Start while Started is refused, and so is one made after Stop but before
            // the Stopped batch has run, since the status is still kStopping then.
            if (status_ != kCreated && status_ != kStopped && status_ != kAborted)
                return kIllegalMethodCall;
            status_ = kStarted;
            started_ = true;
        }
        // Only accepted starts are counted, and only once mutex_ has been released, so the
        // registry's lock is not taken inside the watcher's.
        count_start();
        // The list is copied at this moment; a later set_discovery shows only from the next Start
        // on.
        const std::vector<SimDevice> devices = discovery_devices();
        if (!devices.empty()) {
            // The batch owns its copy of the devices, so the pointers passed to raise_added stay
            // valid while it runs. Start can return before the first Added event is raised.
            raise_in_turn([devices](SimWatcher& self) {
                for (const SimDevice& device : devices) self.raise_added(&device);
            });
        }
        return S_OK;
    }
    // Windows reports the end of a stop made by the program with Stopped as well.
    HRESULT STDMETHODCALLTYPE Stop() override {
        call_log().record("DeviceWatcher.Stop");
        if (auto failure = failure_for("DeviceWatcher.Stop"))
            return raise(*failure);
        {
            // As Windows does, a watcher that was never started cannot be stopped.
            std::lock_guard<std::mutex> hold(mutex_);
            // Stop clears the flag, so a second Stop in a row is refused. An abort does not clear
            // it, so a watcher in kAborted still accepts one Stop and then ends in kStopped.
            if (!started_)
                return kIllegalMethodCall;
            started_ = false;
            status_ = kStopping;
        }
        count_stop();
        // Queued behind the Added events: if Start took ticket 0 and Stop takes ticket 1, Stopped
        // waits until all handlers of batch 0 have returned.
        raise_in_turn([](SimWatcher& self) { self.raise_stopped(true); });
        return S_OK;
    }

    void raise_added(const SimDevice* device) {
        // Stays null when no device is given, and the handlers are then called with a null device.
        ComPtr<IDeviceInformation> information;
        if (device != nullptr) {
            information =
                ComPtr<IDeviceInformation>::adopt(new SimFoundDevice(*device, requested_));
        }
        // The handlers share one device object. They run without mutex_, so a handler may call
        // Stop or get_Status on this watcher without blocking itself.
        for (auto& handler : added_.snapshot()) handler->Invoke(this, information.get());
    }
    void raise_changes() {
        // The same update object goes first to the Updated handlers and then to the Removed ones.
        auto update = ComPtr<IDeviceInformationUpdate>::adopt(new SimDeviceUpdate);
        for (auto& handler : updated_.snapshot()) handler->Invoke(this, update.get());
        for (auto& handler : removed_.snapshot()) handler->Invoke(this, update.get());
    }
    // Stopped as the end of the stop the program asked for, or of a stop that Windows made
    // by itself, which aborts a running watcher.
    void raise_stopped(bool asked) {
        {
            // The status is set before the handlers run, so one that reads get_Status finds the
            // final value and may start the watcher again. The lock ends with this block because
            // those calls take it too.
            std::lock_guard<std::mutex> hold(mutex_);
            // A stop that was not asked for changes only a running watcher. If it is Created or
            // Stopping, the status stays, yet the Stopped handlers are called all the same.
            if (asked)
                status_ = kStopped;
            else if (status_ == kStarted)
                status_ = kAborted;
        }
        for (auto& handler : stopped_.snapshot()) handler->Invoke(this, nullptr);
    }
    // Lets go of the program's handlers when the world is reset. A handler that holds a reference
    // to its watcher would otherwise keep both alive.
    void drop_handlers() {
        added_.clear();
        updated_.clear();
        removed_.clear();
        stopped_.clear();
    }

  private:
    template <class Handler>
    HRESULT add(const std::string& call, EventSource<Handler>& source, Handler* handler,
                EventRegistrationToken* token) {
        // Bad arguments are reported before a set failure is looked up, and in both cases nothing
        // is registered and the token is not written.
        if (auto wrong = source.wrong_arguments(handler, token))
            return *wrong;
        if (auto failure = failure_for(call))
            return raise(*failure);
        *token = source.add(handler);
        return S_OK;
    }
    static void count_start();
    static void count_stop();
    static void run_before_start();

    // Runs the batch on a world thread once every batch asked for before it has run.
    void raise_in_turn(std::function<void(SimWatcher&)> batch) {
        std::uint64_t ticket;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            // Tickets follow the order of the calls, not the order in which the threads get going.
            // The first batch gets 0, equal to the initial batches_done_, so it need not wait.
            ticket = batches_asked_++;
        }
        // This reference keeps the watcher alive until the batch has run, even if the program and
        // the registry have let go by then.
        auto self = ComPtr<SimWatcher>::share(this);
        run_on_world_thread([self, ticket, batch = std::move(batch)] {
            {
                std::unique_lock<std::mutex> hold(self->mutex_);
                // Each thread waits for its own number: with tickets 0, 1 and 2 handed out, the
                // thread of ticket 2 sleeps until batches_done_ is 2, even if it started first.
                self->turn_.wait(hold, [&] { return self->batches_done_ == ticket; });
            }
            // Called with the lock released, because raise_stopped takes mutex_ itself and the
            // handlers may call back into the watcher.
            batch(*self.get());
            std::lock_guard<std::mutex> hold(self->mutex_);
            // Raised only after the batch has returned, which is what keeps two batches from
            // overlapping.
            ++self->batches_done_;
            // All waiters must be woken: each waits for a different ticket, and waking a single
            // one could pick a thread whose turn has not come.
            self->turn_.notify_all();
        });
    }

    const PropertyNames requested_;
    std::mutex mutex_;
    std::condition_variable turn_;
    DeviceWatcherStatus status_ = kCreated;
    // Kept apart from status_ because an abort changes the status but leaves the program's Stop
    // still permitted.
    bool started_ = false;  // since the last Start, not stopped by the program
    std::uint64_t batches_asked_ = 0;
    std::uint64_t batches_done_ = 0;

    LiveCounter counter_;
    EventSource<DeviceAddedHandler> added_;
    EventSource<DeviceChangeHandler> updated_;
    EventSource<DeviceChangeHandler> removed_;
    EventSource<WatcherEventHandler> stopped_;
};

// The state shared by all simulated watchers, guarded by its one mutex. The functions below copy
// out what they need and let go of the lock before they run handlers or actions.
struct Watchers {
    std::mutex mutex;
    // Holds every request that reached CreateWatcher with a valid out slot, including those for
    // which a failure was injected.
    std::vector<WatcherRequest> requests;
    std::vector<ComPtr<SimWatcher>> created;  // kept so simulations can reach them
    std::vector<SimDevice> discovery;
    std::function<void()> before_start;
    std::size_t started = 0;
    std::size_t stopped = 0;
};

Watchers& watchers() {
    static Watchers all;
    return all;
}

std::vector<SimDevice> discovery_devices() {
    std::lock_guard<std::mutex> hold(watchers().mutex);
    return watchers().discovery;
}

void SimWatcher::count_start() {
    std::lock_guard<std::mutex> hold(watchers().mutex);
    ++watchers().started;
}

void SimWatcher::run_before_start() {
    std::function<void()> before_start;
    {
        std::lock_guard<std::mutex> hold(watchers().mutex);
        // Copied so that the action runs outside the lock: it may itself call set_discovery or
        // set_before_watcher_start, which would block on this mutex.
        before_start = watchers().before_start;
    }
    if (before_start)
        before_start();
}

void SimWatcher::count_stop() {
    std::lock_guard<std::mutex> hold(watchers().mutex);
    ++watchers().stopped;
}

// The simulate_ functions act on the watcher created last, so earlier ones receive no events from
// them. Null if none was created since the last reset.
ComPtr<SimWatcher> last_watcher() {
    std::lock_guard<std::mutex> hold(watchers().mutex);
    return watchers().created.empty() ? nullptr : watchers().created.back();
}

std::vector<std::u16string> texts_of(IIterable<HSTRING>* iterable) {
    std::vector<std::u16string> texts;
    // A null collection counts as one without names, and so does one whose iterator cannot be had.
    if (iterable == nullptr)
        return texts;
    ComPtr<IIterator<HSTRING>> iterator;
    if (FAILED(iterable->First(iterator.put())) || !iterator)
        return texts;
    // Starts as false, so the loop is skipped if get_HasCurrent fails without writing it.
    boolean has_current = 0;
    iterator->get_HasCurrent(&has_current);
    while (has_current) {
        HSTRING current = nullptr;
        // A failure in the middle ends the walk and keeps the names read so far.
        if (FAILED(iterator->get_Current(&current)))
            break;
        texts.push_back(text_of(current));
        // get_Current hands over a string that the receiver must free; the text was copied on the
        // line above, so it can go now.
        WindowsDeleteString(current);
        iterator->MoveNext(&has_current);
    }
    return texts;
}

// Kept for good, as the program keeps it: not counted among the live objects.
class SimDeviceInformationStatics
    : public AgileObject<IDeviceInformationStatics2, IActivationFactory> {
  public:
    // The class has statics only.
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAqsFilterFromDeviceClass(DeviceClass, HSTRING*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateFromIdAsyncWithKindAndAdditionalProperties(
        HSTRING, IIterable<HSTRING>*, DeviceInformationKind,
        IAsyncOperation<hfgate::winrt::DeviceInformation>**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE FindAllAsyncWithKindAqsFilterAndAdditionalProperties(
        HSTRING, IIterable<HSTRING>*, DeviceInformationKind, IInspectable**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateWatcherWithKindAqsFilterAndAdditionalProperties(
        HSTRING filter, IIterable<HSTRING>* properties, DeviceInformationKind kind,
        IDeviceWatcher** watcher) override {
        if (watcher == nullptr)
            return E_POINTER;
        WatcherRequest request{text_of(filter), texts_of(properties), kind};
        {
            std::lock_guard<std::mutex> hold(watchers().mutex);
            // Recorded before the failure lookup, so tests can see what was asked for even when
            // the creation is set to fail.
            watchers().requests.push_back(request);
        }
        if (auto failure = injected("DeviceInformation.CreateWatcher", watcher))
            return *failure;
        // The watcher gets its own copy of the names, and through them decides which properties
        // its devices will show.
        auto made = ComPtr<SimWatcher>::adopt(new SimWatcher(request.properties));
        {
            std::lock_guard<std::mutex> hold(watchers().mutex);
            // The registry's reference keeps the watcher within reach of the simulations until
            // reset_watchers, even after the program has released its own.
            watchers().created.push_back(made);
        }
        return give(made, watcher);
    }
};

}  // namespace

ComPtr<IInspectable> device_information_statics() {
    // A plain pointer that is never released, so the object is not destroyed at program exit. Each
    // call adds a reference for its caller, and releasing that one leaves the first in place.
    static IDeviceInformationStatics2* kept = new SimDeviceInformationStatics;
    return ComPtr<IInspectable>::share(kept);
}

std::vector<WatcherRequest> watcher_requests() {
    std::lock_guard<std::mutex> hold(watchers().mutex);
    return watchers().requests;
}

void set_discovery(std::vector<SimDevice> devices) {
    std::lock_guard<std::mutex> hold(watchers().mutex);
    watchers().discovery = std::move(devices);
}

// Raises the event outside the watcher's queue of batches and whatever its status, so a device can
// turn up before Start or after Stop. The thread may refer to the caller's device because it is
// joined before this function returns.
void simulate_device_added(const SimDevice& device) {
    ComPtr<SimWatcher> watcher = last_watcher();
    if (watcher)
        std::thread([watcher, &device] { watcher->raise_added(&device); }).join();
}

void simulate_device_added_without_device() {
    ComPtr<SimWatcher> watcher = last_watcher();
    if (watcher)
        std::thread([watcher] { watcher->raise_added(nullptr); }).join();
}

// The handlers run on a thread other than the caller's, as the watcher's own events do, but they
// have finished by the time this returns.
void simulate_device_changes() {
    ComPtr<SimWatcher> watcher = last_watcher();
    if (watcher)
        std::thread([watcher] { watcher->raise_changes(); }).join();
}

// Plays a stop that Windows made by itself: a running watcher becomes Aborted, without a call to
// Stop and without adding to the stopped count.
void simulate_watcher_stopped() {
    ComPtr<SimWatcher> watcher = last_watcher();
    if (watcher)
        std::thread([watcher] { watcher->raise_stopped(false); }).join();
}

// The action stays set for every later Start until it is replaced or reset; an empty function
// removes it.
void set_before_watcher_start(std::function<void()> action) {
    std::lock_guard<std::mutex> hold(watchers().mutex);
    watchers().before_start = std::move(action);
}

std::size_t watchers_started() {
    std::lock_guard<std::mutex> hold(watchers().mutex);
    return watchers().started;
}

// Counts accepted Stop calls, raised before the Stopped event, so the number can go up while
// handlers have yet to hear of the stop.
std::size_t watchers_stopped() {
    std::lock_guard<std::mutex> hold(watchers().mutex);
    return watchers().stopped;
}

void reset_watchers() {
    std::vector<ComPtr<SimWatcher>> dropped;
    {
        std::lock_guard<std::mutex> hold(watchers().mutex);
        // Moved out under the lock and let go after it, so that releasing watchers and handlers
        // cannot block on the registry's mutex.
        dropped.swap(watchers().created);
        watchers().requests.clear();
        watchers().discovery.clear();
        watchers().before_start = nullptr;
        watchers().started = 0;
        watchers().stopped = 0;
    }
    // A batch still waiting its turn holds its own reference to the watcher; when it runs, it
    // finds no handlers left to call.
    for (auto& watcher : dropped) watcher->drop_handlers();
}

}  // namespace standin::winrt
