// Simulated phones (audio gateways) on the far end of a socket pair from open_socket_pair().
//
// A scripted phone plays a conversation written as a table, in the manner of
//     {phone_receives("AT+BRSF=36\r"), phone_sends("\r\n+BRSF: 871\r\n\r\nOK\r\n"), ...}
// on the thread of the test. Every wait is bounded in real time, so a conversation that
// goes wrong fails with a description instead of hanging.
//
// The typical phone answers on a thread of its own as the phones of the default world do.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "standin/world.h"

namespace standin {

struct PhoneStep {
    enum class Kind { receive, send, close, see_close, act };
    Kind kind;
    std::string bytes;             // receive, send
    std::function<void()> action;  // act
};

// The program must send exactly these bytes next (commands end with "\r").
PhoneStep phone_receives(std::string bytes);
// The phone sends these raw bytes (partial lines, bare CRs, any byte values) and waits
// until the program's end has taken all of them, so the next send arrives in a receive of
// its own.
PhoneStep phone_sends(std::string bytes);
// The phone closes its end of the connection.
PhoneStep phone_closes();
// The program must close its end next, with nothing sent before.
PhoneStep phone_sees_close();
// Something the program's user does at this point of the conversation ("answer", ...).
PhoneStep program_does(std::function<void()> action);

class ScriptedPhone {
  public:
    // Takes the far end of the pair over; wait bounds each step that waits.
    explicit ScriptedPhone(SocketPair pair,
                           std::chrono::milliseconds wait = std::chrono::seconds(5));
    ~ScriptedPhone();  // closes the far end unless a step did
    ScriptedPhone(const ScriptedPhone&) = delete;
    ScriptedPhone& operator=(const ScriptedPhone&) = delete;

    SOCKET program_socket() const { return pair_.program_socket; }

    // Plays the steps in order and stops at the first that does not hold. Gives the empty
    // text when all held, else which step failed and how.
    std::string play(const std::vector<PhoneStep>& steps);

    // What the program has sent that no step has read, without waiting.
    std::string unread();

  private:
    std::string receive(const std::string& expected);
    std::string send(const std::string& bytes);
    std::string see_close();
    void close();

    SocketPair pair_;
    std::chrono::milliseconds wait_;
    bool closed_ = false;
};

// Serves a phone of the default world on far_fd from a detached thread, until the program
// closes its end; then closes far_fd. It answers as default_world::TypicalPhone does.
void serve_typical_phone(int far_fd);
// The typical phones served from now on end their link themselves, closing far_fd, once
// they have answered this command; with none they answer until the program closes.
// reset_world() sets none.
void end_typical_links_after(std::string command);

}  // namespace standin
