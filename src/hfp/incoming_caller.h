// Naming the caller of an incoming call: once per call, from the phone's list of current
// calls or else from the caller identification of its rings.
#pragma once

#include <string_view>

#include "hfp/link_state.h"

namespace hfgate {

// An incoming call's set-up has just begun ("callsetup" became 1): its caller is awaited.
// Link lock held.
void await_caller(LinkState& link);

// The phone's values have just been stored, as the set-up does: notes a call ringing in them,
// whose caller is awaited once the link is ready. Link lock held.
void note_ringing_at_start(LinkState& link);

// The set-up has just completed: a call that rang in the starting values and still rings is
// awaited as if its set-up had been reported now. Link lock held.
void await_caller_ringing_at_start(LinkState& link);

// After a "call" or "callsetup" report: stops awaiting the caller once its call is gone,
// so that nothing of it names the next call. Link lock held.
void forget_caller_of_ended_call(LinkState& link);

// The rest of a "+CLCC:" line, or of a "+CLIP:" line, while a caller is awaited: reports
// "incoming" when it names that caller. Link lock held.
void name_caller_from_call_list(LinkState& link, std::string_view rest);
void name_caller_from_identification(LinkState& link, std::string_view rest);

}  // namespace hfgate
