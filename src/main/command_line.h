// Reading one command object from a line of standard input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hfgate {

// What the command loop needs of a command object: its "cmd" text and the two arguments
// that commands take, each present only when its member is a JSON text.
struct Command {
    std::string name;
    std::optional<std::string> address;
    std::optional<std::string> number;
};

// Parses a trimmed line as exactly one JSON value (RFC 8259, numbers of any size, nesting at
// most 127 deep, unpaired surrogate escapes refused, the last of repeated keys counting). None
// unless the value is an object whose "cmd" is a text.
std::optional<Command> parse_command(std::string_view line);

}  // namespace hfgate
