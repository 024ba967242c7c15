#include "standin/simulated_phone.h"

#include <thread>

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
                step.action();
                break;
        }
        if (!failure.empty())
            return "step " + std::to_string(i) + ": " + failure;
    }
    return "";
}

std::string ScriptedPhone::unread() {
    std::string bytes;
    char chunk[4096];
    while (!closed_ && posix::wait_readable(pair_.far_fd, 0)) {
        const long n = posix::recv_bytes(pair_.far_fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string ScriptedPhone::receive(const std::string& expected) {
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
    while (posix::unread_bytes(static_cast<int>(pair_.program_socket)) > 0) {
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
    if (posix::recv_bytes(pair_.far_fd, &byte, 1) <= 0)
        return "";
    std::string sent(1, byte);
    sent += unread();
    return "the program sent " + visible(sent) + " instead of closing";
}

void ScriptedPhone::close() {
    if (closed_)
        return;
    closed_ = true;
    close_far_end(pair_.far_fd);
}

namespace {

constexpr const char* kIndicatorNames =
    "+CIND: (\"service\",(0,1)),(\"call\",(0,1)),(\"callsetup\",(0-3)),(\"callheld\",(0-2)),"
    "(\"signal\",(0-5)),(\"roam\",(0,1)),(\"battchg\",(0-5))";

class TypicalPhone {
  public:
    explicit TypicalPhone(int far_fd) : fd_(far_fd) {}

    void serve() {
        std::string pending;
        char chunk[1024];
        while (true) {
            const long n = posix::recv_bytes(fd_, chunk, sizeof chunk);
            if (n <= 0)
                break;
            pending.append(chunk, static_cast<std::size_t>(n));
            if (!answer_commands(pending))
                break;
        }
        close_far_end(fd_);
    }

  private:
    // Answers every command that ends with "\r"; false once the program's end is gone.
    bool answer_commands(std::string& pending) {
        std::size_t end;
        while ((end = pending.find('\r')) != std::string::npos) {
            std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            std::erase(command, '\n');
            if (command.empty())
                continue;
            std::string reply;
            for (const std::string& line : answer(command)) reply += "\r\n" + line + "\r\n";
            if (!send_bytes(fd_, reply))
                return false;
        }
        return true;
    }

    std::vector<std::string> answer(const std::string& command) {
        if (command.starts_with("AT+BRSF="))
            return {"+BRSF: 871", "OK"};
        if (command == "AT+CIND=?")
            return {kIndicatorNames, "OK"};
        if (command == "AT+CIND?")
            return {call_on_ ? "+CIND: 1,1,0,0,4,0,5" : "+CIND: 1,0,0,0,4,0,5", "OK"};
        if (command.starts_with("AT+CMER=") || command.starts_with("AT+CLIP=") ||
            command == "ATA") {
            return {"OK"};
        }
        if (command.starts_with("ATD") && command.ends_with(";"))
            return dial(command.substr(3, command.size() - 4));
        if (command == "AT+CHUP")
            return hang_up();
        if (command == "AT+CLCC")
            return list_calls();
        return {"ERROR"};
    }

    std::vector<std::string> dial(const std::string& number) {
        number_ = number;
        call_on_ = true;
        return {"OK", "+CIEV: 3,2", "+CIEV: 3,3", "+CIEV: 2,1", "+CIEV: 3,0"};
    }

    std::vector<std::string> hang_up() {
        if (!call_on_)
            return {"OK"};
        call_on_ = false;
        return {"OK", "+CIEV: 2,0"};
    }

    std::vector<std::string> list_calls() {
        if (!call_on_)
            return {"OK"};
        return {"+CLCC: 1,0,0,0,0,\"" + number_ + "\",129", "OK"};
    }

    int fd_;
    bool call_on_ = false;
    std::string number_;
};

}  // namespace

void serve_typical_phone(int far_fd) {
    std::thread([far_fd] { TypicalPhone(far_fd).serve(); }).detach();
}

}  // namespace standin
