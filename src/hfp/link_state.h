// The one record of the hands-free link and the lock that guards it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/platform.h"

namespace hfgate {

struct LinkState {
    std::optional<SOCKET> rfcomm_socket;
    std::string peer_address;
    std::vector<std::string> indicator_names;
    std::vector<std::int32_t> indicator_values;  // always as long as indicator_names
    std::optional<std::string> last_phone_state;
    std::uint64_t generation = 0;  // grows with every reset and every installed link
    std::uint64_t slc_step = 0;    // next entry of SLC_COMMANDS, 0..5
    bool slc_ready = false;
    bool clcc_pending = false;      // an incoming caller is awaited, to be named once
    bool setup_began_idle = false;  // no call was active as the awaited caller's set-up began
    bool ringing_at_start = false;  // the starting values showed a call ringing, not yet awaited
};

// Holds the link lock for its lifetime and gives access to the record. Not re-entrant.
class LinkLock {
  public:
    LinkLock();
    LinkLock(const LinkLock&) = delete;
    LinkLock& operator=(const LinkLock&) = delete;

    LinkState& state() { return *state_; }

  private:
    std::lock_guard<std::mutex> hold_;
    LinkState* state_;
};

// Ends the current link, if any: shuts down and closes the socket, advances generation and
// returns every other field to its initial value. Writes nothing. Link lock held.
void reset_link(LinkState& link);

// Sends the command and a carriage return on the socket, logging ">> command" or reporting
// a "send" error. Link lock held.
void send_at(std::optional<SOCKET> socket, std::string_view command);

// The "disconnect" action: ends the link at once, socket or not, and writes "disconnected".
// Link lock held.
void disconnect_link(LinkState& link);

// Writes the "status" event. Link lock held.
void report_status(const LinkState& link);

// The "answer" and "hangup" actions. Link lock held.
void answer_call(const LinkState& link);
void hang_up_call(const LinkState& link);

}  // namespace hfgate
