/*
 * Strips spaces and hyphens from a requested number, checks what is left and sends it as one dial
 * command, or reports a "call" error.
 */
#include "hfp/dial.h"

#include "events/events.h"

namespace hfgate {
namespace {

bool is_dial_character(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#' || c == ',';
}

// A CR or semicolon is refused too, so the number cannot end the command early.
bool is_dialable(std::string_view number) {
    if (number.empty())
        return false;
    for (char c : number) {
        if (!is_dial_character(c))
            return false;
    }
    return true;
}

}  // namespace

std::string sanitize_number(std::string_view number) {
    std::string kept;
    for (char c : number) {
        if (c != ' ' && c != '-')
            kept.push_back(c);
    }
    return kept;
}

void dial(const LinkState& link, std::string_view number) {
    if (!link.slc_ready) {
        emit_error("call", "not_connected");
        return;
    }
    const std::string cleaned = sanitize_number(number);
    // Tested after cleaning: "090-1234" goes out as "ATD0901234;", while "- -" is refused as
    // empty.
    if (!is_dialable(cleaned)) {
        emit_error("call", "invalid_number");
        return;
    }
    send_at(link.rfcomm_socket, "ATD" + cleaned + ";");
}

}  // namespace hfgate
