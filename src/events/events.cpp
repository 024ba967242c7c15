#include "events/events.h"

#include <mutex>
#include <string>

#include "win/fatal.h"
#include "win/platform.h"

namespace hfgate {
namespace {

std::mutex output_lock;

// Hands all bytes to the handle; a failed write drops what is left of the line.
void write_all(HANDLE out, const std::string& bytes) {
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return;  // no standard output: discard
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(out, data, static_cast<DWORD>(left), &written, nullptr) || written == 0) {
            return;
        }
        data += written;
        left -= written;
    }
}

}  // namespace

JsonObject make_event(std::string_view name) {
    JsonObject event;
    event.text("event", name);
    return event;
}

void emit(JsonObject event) {
    std::string line = event.serialize();
    if (line.empty())
        fatal_fault("the event writer produced no text");
    line.push_back('\n');
    std::lock_guard<std::mutex> hold(output_lock);
    // WriteFile goes straight to the pipe, so there is no buffer left to flush.
    write_all(GetStdHandle(STD_OUTPUT_HANDLE), line);
}

void emit_error(std::string_view stage, std::string_view message) {
    emit(make_event("error").text("stage", stage).text("message", message));
}

void emit_log(std::string_view message) {
    emit(make_event("log").text("message", message));
}

}  // namespace hfgate
