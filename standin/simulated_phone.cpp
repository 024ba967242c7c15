/*
 * Plays the phone's side of a connection in two ways. ScriptedPhone walks a table of steps on the
 * caller's thread; a step that holds gives an empty text, and the first other text ends the play.
 * serve_typical_phone gives the descriptor to a detached thread, which passes received bytes to a
 * TypicalPhone and sends back its replies until the link ends. Either way the phone's side owns
 * the far end and closes it once.
 */
#include "standin/simulated_phone.h"

#include <mutex>
#include <thread>
#include <utility>

#include "standin/default_world/default_world.h"
#include "standin/posix_io.h"

namespace standin {
namespace {

using Clock = std::chrono::steady_clock;

// Control bytes made visible, so a failed step shows what went over the wire.
std::string visible(const std::string& bytes) {
    std::string shown;
    for (char c : bytes) {
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else {
            shown.push_back(c);
        }
    }
    return '"' + shown + '"';
}

int remaining_ms(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

PhoneStep phone_receives(std::string bytes) {
    return {PhoneStep::Kind::receive, std::move(bytes), {}};
}
PhoneStep phone_sends(std::string bytes) {
    return {PhoneStep::Kind::send, std::move(bytes), {}};
}
PhoneStep phone_closes() {
    return {PhoneStep::Kind::close, {}, {}};
}
PhoneStep phone_sees_close() {
    return {PhoneStep::Kind::see_close, {}, {}};
}
PhoneStep program_does(std::function<void()> action) {
    return {PhoneStep::Kind::act, {}, std::move(action)};
}

ScriptedPhone::ScriptedPhone(SocketPair pair, std::chrono::milliseconds wait)
    : pair_(pair), wait_(wait) {}

ScriptedPhone::~ScriptedPhone() {
    close();
}

std::string ScriptedPhone::play(const std::vector<PhoneStep>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const PhoneStep& step = steps[i];
        std::string failure;
        switch (step.kind) {
            case PhoneStep::Kind::receive:
                failure = receive(step.bytes);
                break;
            case PhoneStep::Kind::send:
                failure = send(step.bytes);
                break;
            case PhoneStep::Kind::close:
                close();
                break;
            case PhoneStep::Kind::see_close:
                failure = see_close();
                break;
            case PhoneStep::Kind::act:
                // Runs on this thread and is not bounded by wait_, so an action must not wait for
                // a later step.
                step.action();
                break;
        }
        // Steps count from 0, so "step 2" is the third entry of the table.
        if (!failure.empty())
            return "step " + std::to_string(i) + ": " + failure;
    }
    return "";
}

std::string ScriptedPhone::unread() {
    std::string bytes;
    char chunk[4096];
    // After close() the number may belong to another file, so closed_ is tested before the
    // descriptor is touched.
    while (!closed_ && posix::wait_readable(pair_.far_fd, 0)) {
        const long n = posix::recv_bytes(pair_.far_fd, chunk, sizeof chunk);
        // A closed program end stays readable and gives 0 each time; without this break the loop
        // would not end.
        if (n <= 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string ScriptedPhone::receive(const std::string& expected) {
    // Asks for no more than the expected size, so with "AT\r" expected, whatever follows those 3
    // bytes stays for the next step.
    const std::string got = receive_bytes(pair_.far_fd, expected.size(), wait_);
    if (got == expected)
        return "";
    return "the phone expected " + visible(expected) + " but received " + visible(got);
}

std::string ScriptedPhone::send(const std::string& bytes) {
    if (!send_bytes(pair_.far_fd, bytes))
        return "the phone could not send " + visible(bytes);
    // The program's receive has taken the bytes once its end holds none (or is no socket
    // any more, after the program closed it).
    const Clock::time_point end = Clock::now() + wait_;
    // An empty buffer shows only that the bytes were taken, not that the program has acted on
    // them.
    while (bytes_to_receive(pair_.program_socket) > 0) {
        if (remaining_ms(end) == 0)
            return "the program did not take " + visible(bytes);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return "";
}

std::string ScriptedPhone::see_close() {
    const Clock::time_point end = Clock::now() + wait_;
    if (!posix::wait_readable(pair_.far_fd, remaining_ms(end)))
        return "the program did not close its end";
    char byte;
    // 0 is the end of the stream; an error, such as a reset after the program closed with bytes
    // unread, counts as closed too.
    if (posix::recv_bytes(pair_.far_fd, &byte, 1) <= 0)
        return "";
    std::string sent(1, byte);
    sent += unread();
    return "the program sent " + visible(sent) + " instead of closing";
}

void ScriptedPhone::close() {
    if (closed_)
        return;
    // Keeps the destructor from closing the number again after a phone_closes step.
    closed_ = true;
    close_far_end(pair_.far_fd);
}

namespace {

struct TypicalLinks {
    std::mutex mutex;
    std::string last_command;
};

TypicalLinks& typical_links() {
    static TypicalLinks links;
    return links;
}

void serve_until_closed(int far_fd, default_world::TypicalPhone phone) {
    char chunk[1024];
    while (!phone.ended()) {
        const long n = posix::recv_bytes(far_fd, chunk, sizeof chunk);
        // n is tested first, so a negative count never becomes a huge length. An empty reply sends
        // nothing and counts as success. ended() is looked at only after the reply has gone out.
        if (n <= 0 || !send_bytes(far_fd, phone.receive(std::string_view(
                                              chunk, static_cast<std::size_t>(n))))) {
            break;
        }
    }
    close_far_end(far_fd);
}

}  // namespace

void serve_typical_phone(int far_fd) {
    std::string last_command;
    {
        // Each link takes its own copy here, so a later end_typical_links_after leaves running
        // links as they are, and their threads need no lock.
        std::lock_guard<std::mutex> hold(typical_links().mutex);
        last_command = typical_links().last_command;
    }
    std::thread(serve_until_closed, far_fd, default_world::TypicalPhone(std::move(last_command)))
        .detach();
}

void end_typical_links_after(std::string command) {
    std::lock_guard<std::mutex> hold(typical_links().mutex);
    typical_links().last_command = std::move(command);
}

}  // namespace standin
