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
// closes its end; then closes far_fd. Seven indicators "service", "call", "callsetup",
// "callheld", "signal", "roam", "battchg" (indexes 1 to 7), idle with full battery. Answers:
//   "AT+BRSF=..."   "+BRSF: 871", "OK"
//   "AT+CIND=?"     the names form of the seven indicators, "OK"
//   "AT+CIND?"      "+CIND: 1,0,0,0,4,0,5", "OK"
//   "AT+CMER=...", "AT+CLIP=..."   "OK"
//   "ATD<number>;"  "OK", then "+CIEV: 3,2", "+CIEV: 3,3", "+CIEV: 2,1", "+CIEV: 3,0"
//   "AT+CHUP"       "OK", then "+CIEV: 2,0" when a call is on
//   "ATA"           "OK"
//   "AT+CLCC"       "+CLCC: 1,0,0,0,0,\"<number>\",129" while a call is on, then "OK"
//   anything else   "ERROR"
// Each answer line goes out as "\r\n" line "\r\n", as phones frame them.
void serve_typical_phone(int far_fd);

}  // namespace standin
