#include "win/thread.h"

#include <memory>

#include "win/fatal.h"
#include "win/platform.h"

namespace hfgate {
namespace {

constexpr SIZE_T kStackReservation = 2 * 1024 * 1024;

DWORD WINAPI thread_entry(LPVOID parameter) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
    set_thread_role(ThreadRole::worker);
    try {
        (*body)();
    } catch (const WorkerThreadEnd&) {
        // A fatal fault ends this thread only; the diagnostic has been written.
    }
    return 0;
}

}  // namespace

bool start_detached_thread(std::function<void()> body) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    HANDLE thread = CreateThread(nullptr, kStackReservation, thread_entry, owned.get(),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr)
        return false;
    owned.release();  // the thread owns it now
    CloseHandle(thread);
    return true;
}

}  // namespace hfgate
