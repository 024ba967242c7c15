// An independent judge of what the program writes to standard output, for the stress tests
// and the fuzzers: a line is parsed as JSON, written again by a writer of this file's own in
// the event line's byte form, and compared byte for byte with what arrived.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hfgate::testing {

// Why the bytes are not one event line as the event writer makes it: a compact JSON object
// with keys in ascending byte order, only the writer's escapes, a text "event" naming one of
// the events with the members listed for it, one line feed at the end and no carriage return
// anywhere. Empty when they are one.
std::string event_line_fault(std::string_view line);

// The same for a whole output stream: every line is checked, and the stream must end with a
// line feed. Empty when every line is an event line.
std::string event_stream_fault(std::string_view bytes);

// The stream cut after each line feed, every line keeping its line feed; a last piece without
// one is kept as it is.
std::vector<std::string_view> stream_lines(std::string_view bytes);

// The text as the event writer writes a JSON text: in quotation marks, with its escapes.
std::string json_text(std::string_view text);

// Well-formed UTF-8 by the table of the Unicode Standard, written apart from the program's own.
bool is_well_formed_utf8(std::string_view bytes);

}  // namespace hfgate::testing
