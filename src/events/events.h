// The event writers: every line the program writes to standard output goes through emit.
#pragma once

#include <string_view>

#include "events/json_object.h"

namespace hfgate {

// An event object: a JSON object whose member "event" names the event.
JsonObject make_event(std::string_view name);

// Writes the object as one line (compact JSON and a line feed) in one write under the
// output lock. A failed write is ignored; the object is destroyed on every path.
void emit(JsonObject event);

// {"event":"error","message":message,"stage":stage}
void emit_error(std::string_view stage, std::string_view message);

// {"event":"log","message":message}
void emit_log(std::string_view message);

}  // namespace hfgate
