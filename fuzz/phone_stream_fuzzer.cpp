// Bytes from a phone of any behaviour, handled by the link's reader's own loop: cut into
// receives, then into lines, decoded, and handed to handle_line under the link lock on a
// link whose socket leads to a socket pair. Judged after every line: the line itself, the
// events it wrote, the link record's invariants, that no line follows the end of its link,
// and what went out to the phone.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "allocation_balance.h"
#include "fuzz_fault.h"
#include "hfp/link_state.h"
#include "hfp/pending_lines.h"
#include "hfp/reader.h"
#include "hfp/slc.h"
#include "memory_file.h"
#include "standin/simulated_phone.h"
#include "standin/world.h"

namespace hfgate::fuzzing {
namespace {

constexpr std::string_view kAddress = "a0-b1-c2-d3-e4-f5";
constexpr std::size_t kReceiveSize = 1024;
// Repeating the stream reaches the pending buffer's cap within libFuzzer's input sizes.
constexpr int kRepeats = 20;

// How a run begins, from the first byte of the input.
struct Start {
    bool ready;         // a link whose set-up is complete, seven indicators, idle
    bool clcc_pending;  // an incoming caller's list entry is awaited
    bool repeated;      // the stream is sent kRepeats times
    std::size_t receive_size;
};

Start read_start(std::string_view& input) {
    const auto flags = input.empty() ? 0u : static_cast<unsigned char>(input[0]);
    const auto size = input.size() < 2 ? 0u : static_cast<unsigned char>(input[1]);
    input.remove_prefix(std::min<std::size_t>(input.size(), 2));
    return {(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0,
            size == 0 ? kReceiveSize : size % kReceiveSize + 1};
}

std::uint64_t install(LinkState& link, SOCKET socket, const Start& start) {
    reset_link(link);
    link.rfcomm_socket = socket;
    link.peer_address = kAddress;
    ++link.generation;
    if (start.ready) {
        link.slc_step = SLC_COMMANDS.size();
        link.slc_ready = true;
        link.indicator_names = {"service", "call", "callsetup", "callheld",
                                "signal",  "roam", "battchg"};
        link.indicator_values = {1, 0, 0, 0, 4, 0, 5};
        link.last_phone_state = "idle";
    } else {
        slc_next(link);
    }
    link.clcc_pending = start.clcc_pending;
    return link.generation;
}

void check_link(const LinkState& link, std::string_view line) {
    if (link.indicator_names.size() != link.indicator_values.size())
        fuzz_fault("the indicator table's lists differ in length", line);
    if (link.slc_step > SLC_COMMANDS.size())
        fuzz_fault("slc_step beyond 5", line);
    if (link.slc_ready && (link.slc_step != SLC_COMMANDS.size() || link.peer_address != kAddress))
        fuzz_fault("slc_ready without a complete set-up", line);
    if (link.rfcomm_socket && link.peer_address != kAddress)
        fuzz_fault("a socket without its phone's address", line);
    if (link.last_phone_state && *link.last_phone_state != "incall" &&
        *link.last_phone_state != "idle")
        fuzz_fault("a phone state other than incall and idle", line);
}

// The UTF-8 forms of the characters with the White_Space property beyond ASCII.
std::vector<std::string> wide_white_space() {
    std::vector<char32_t> codes = {0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c = 0x2000; c <= 0x200A; ++c) codes.push_back(c);
    std::vector<std::string> forms;
    for (const char32_t c : codes) {
        std::string form;
        if (c < 0x800) {
            form = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            form = {static_cast<char>(0xE0 | (c >> 12)),
                    static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        }
        forms.push_back(form);
    }
    return forms;
}

bool is_white_space_at_an_end(std::string_view line) {
    static const std::vector<std::string> kWide = wide_white_space();
    const auto ascii = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    if (ascii(line.front()) || ascii(line.back()))
        return true;
    for (const std::string& w : kWide) {
        if (line.starts_with(w) || line.ends_with(w))
            return true;
    }
    return false;
}

void check_line(std::string_view raw, std::string_view line) {
    if (raw.size() > PENDING_LINE_CAP)
        fuzz_fault("a line beyond the cap was given out");
    if (raw.find("\r\n") != std::string_view::npos)
        fuzz_fault("a line holds CR LF", raw);
    if (!testing::is_well_formed_utf8(line))
        fuzz_fault("a decoded line is not UTF-8", line);
    if (!line.empty() && is_white_space_at_an_end(line))
        fuzz_fault("a decoded line keeps white space at an end", line);
}

// The events of one handled line: whole event lines, the first the log of the line.
void check_events(std::string_view output, std::string_view line) {
    require_event_stream(output);
    const std::vector<std::string_view> lines = testing::stream_lines(output);
    const nlohmann::json expected = {{"event", "log"}, {"message", "<< " + std::string(line)}};
    if (lines.empty() || nlohmann::json::parse(lines.front()) != expected)
        fuzz_fault("a handled line was not logged first", output);
}

// What reached the phone: whole commands of the set-up or "AT+CLCC", each ending with CR.
void check_sent(std::string_view sent) {
    std::size_t next_slc = 0;
    while (!sent.empty()) {
        const std::size_t end = sent.find('\r');
        if (end == std::string_view::npos)
            fuzz_fault("a command without its CR", sent);
        const std::string_view command = sent.substr(0, end);
        sent.remove_prefix(end + 1);
        if (command == "AT+CLCC")
            continue;
        const auto at = std::find(SLC_COMMANDS.begin(), SLC_COMMANDS.end(), command);
        if (at == SLC_COMMANDS.end())
            fuzz_fault("an unexpected command was sent", command);
        if (static_cast<std::size_t>(at - SLC_COMMANDS.begin()) < next_slc)
            fuzz_fault("a set-up command was sent out of order", command);
        next_slc = static_cast<std::size_t>(at - SLC_COMMANDS.begin()) + 1;
    }
}

MemoryFile& output_file() {
    static MemoryFile file;
    return file;
}

// What one run has seen of its link's lines so far.
struct Seen {
    std::uint64_t g = 0;
    std::size_t written = 0;  // output bytes already judged
    bool link_gone = false;   // a handled line ended the link
};

// The complete lines that wait, through the reader's own loop, judged line by line; false
// once the link is gone.
bool handle_pending(PendingLines& pending, Seen& seen) {
    LineWatch watch;
    watch.cut = [](std::string_view raw, std::string_view line) { check_line(raw, line); };
    watch.handled = [&seen](const LinkState& link, std::string_view line) {
        if (seen.link_gone)
            fuzz_fault("a line was handled after its link had ended", line);
        seen.link_gone = link.generation != seen.g;
        check_link(link, line);
        const std::string output = output_file().bytes_from(seen.written);
        seen.written += output.size();
        check_events(output, line);
    };
    const bool current = handle_pending_lines(pending, seen.g, watch);
    if (pending.size() > PENDING_LINE_CAP + 1)
        fuzz_fault("the pending buffer grew beyond its cap");
    return current;
}

// reset_link keeps the capacity that the record's lists and texts grew to, which the next
// run may or may not use; a run gives it back, so that it leaves nothing behind.
void give_back_link_memory(LinkState& link) {
    link.peer_address.shrink_to_fit();
    link.indicator_names.shrink_to_fit();
    link.indicator_values.shrink_to_fit();
}

void run(std::string_view input) {
    const Start start = read_start(input);
    output_file().reset();
    const standin::SocketPair pair = standin::open_socket_pair();
    // Read after every receive, so that no send of the program waits on a full socket.
    standin::ScriptedPhone phone(pair);
    std::string sent;
    Seen seen;
    {
        LinkLock lock;
        seen.g = install(lock.state(), pair.program_socket, start);
    }
    seen.written = output_file().bytes_from(0).size();
    PendingLines pending;
    const int rounds = start.repeated ? kRepeats : 1;
    bool current = true;
    for (int round = 0; round < rounds && current; ++round) {
        for (std::size_t at = 0; at < input.size() && current; at += start.receive_size) {
            pending.append(input.substr(at, start.receive_size));
            current = handle_pending(pending, seen);
            sent += phone.unread();
        }
    }
    {
        LinkLock lock;
        if (lock.state().generation == seen.g)
            reset_link(lock.state());
        give_back_link_memory(lock.state());
    }
    // The stand-in's call log keeps every shutdown and closesocket; a run gives the world back
    // empty, so that it leaves nothing behind for libFuzzer's leak scan to find.
    standin::reset_world();
    check_sent(sent + phone.unread());
    require_event_stream(output_file().bytes_from(0));
}

}  // namespace
}  // namespace hfgate::fuzzing

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    standin::set_std_handle(STD_OUTPUT_HANDLE, hfgate::fuzzing::output_file().fd());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    hfgate::fuzzing::run_leaving_nothing([input] { hfgate::fuzzing::run(input); });
    return 0;
}
