#include "winsim/rfcomm_link.h"

#include <winsock2.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "standin/default_world/default_world.h"
#include "standin/default_world/mishap_world.h"
#include "standin/test_world/world_choice.h"

namespace winsim {

std::shared_ptr<RfcommLink> RfcommLink::open_to_typical_phone() {
    auto link = std::make_shared<RfcommLink>();
    std::thread([link] { link->serve_typical_phone(); }).detach();
    return link;
}

int RfcommLink::send(const char* bytes, int length) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (send_shut_)
        return -WSAESHUTDOWN;
    if (phone_closed_)
        return -WSAECONNRESET;
    to_phone_.append(bytes, static_cast<std::size_t>(length));
    changed_.notify_all();
    return length;
}

namespace {

std::atomic<int> receivers_waiting{0};

}  // namespace

int RfcommLink::blocked_receivers() {
    return receivers_waiting;
}

int RfcommLink::receive(char* buffer, int length) {
    std::unique_lock<std::mutex> hold(mutex_);
    const auto ready = [this] {
        return !to_program_.empty() || phone_closed_ || receive_shut_ || program_closed_;
    };
    // Counted while the lock is given up in the wait, so that a thread that reads the count
    // knows the receiver will see whatever it does to the link next.
    if (!ready()) {
        ++receivers_waiting;
        changed_.wait(hold, ready);
        --receivers_waiting;
    }
    if (program_closed_)
        return -WSAECONNABORTED;
    if (receive_shut_)
        return -WSAESHUTDOWN;
    if (to_program_.empty())
        return 0;
    const std::size_t n = std::min(to_program_.size(), static_cast<std::size_t>(length));
    std::memcpy(buffer, to_program_.data(), n);
    to_program_.erase(0, n);
    return static_cast<int>(n);
}

void RfcommLink::shut_down(bool receive, bool send) {
    std::lock_guard<std::mutex> hold(mutex_);
    receive_shut_ = receive_shut_ || receive;
    send_shut_ = send_shut_ || send;
    changed_.notify_all();
}

void RfcommLink::close() {
    std::lock_guard<std::mutex> hold(mutex_);
    program_closed_ = true;
    changed_.notify_all();
}

namespace {

// In the mishap world each phone ends its link itself after its last command.
default_world::TypicalPhone chosen_phone() {
    if (test_world::mishaps_chosen())
        return default_world::TypicalPhone(mishap_world::kLastCommand);
    return default_world::TypicalPhone();
}

}  // namespace

// The phone answers until the program's end stops sending, or the phone has answered its
// last command, then closes its own end as a phone does when the RFCOMM channel goes.
void RfcommLink::serve_typical_phone() {
    default_world::TypicalPhone phone = chosen_phone();
    std::unique_lock<std::mutex> hold(mutex_);
    while (!phone.ended()) {
        changed_.wait(hold, [this] { return !to_phone_.empty() || send_shut_ || program_closed_; });
        if (to_phone_.empty())
            break;
        const std::string received = std::move(to_phone_);
        to_phone_.clear();
        hold.unlock();
        const std::string reply = phone.receive(received);
        hold.lock();
        to_program_ += reply;
        changed_.notify_all();
    }
    phone_closed_ = true;
    changed_.notify_all();
}

}  // namespace winsim
