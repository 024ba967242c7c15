// How fast the link turns the phone's lines into events.
//
// 1. Event latency: from the phone's write of a "+CIEV:" line to the "indicator" event line
//    on the parent's end of the output pipe, through the real reader thread and emit; set
//    beside the same bytes forwarded by a thread through two plain pipes (the floor that
//    two hops and two thread wake-ups cost on this machine).
// 2. handle_line alone, under the link lock as the reader calls it, on a mix of lines as a
//    phone sends them during calls, with the events written to /dev/null.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "hfp/at_response.h"
#include "hfp/link_install.h"
#include "hfp/link_state.h"
#include "standin/simulated_phone.h"
#include "standin/world.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each latency loop runs 22000 times and keeps only the last 20000 samples, so start-up costs stay
// out of the figures.
constexpr int kWarmUp = 2000;
constexpr int kRounds = 20000;

// Reads whole lines from a descriptor.
class LineReader {
  public:
    // The descriptor is borrowed: it is not closed here, so the caller must keep it open while
    // lines are read.
    explicit LineReader(int fd) : fd_(fd) {}

    // Hands out one line without its line feed; whatever was read beyond it waits in the buffer
    // for the next call. On end of input or a read error the result is an empty string, and an
    // unfinished line stays in the buffer.
    std::string next() {
        while (true) {
            const std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            char chunk[4096];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0)
                return "";
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

  private:
    int fd_;
    std::string buffer_;
};

struct Figures {
    double median_us;
    double p99_us;
};

// Takes the samples by value because it sorts them. There must be at least one; with 20000 the
// median is element 10000 and the 99th percentile element 19800.
Figures summarise(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

double micros_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The value cycles through 0 to 5, the range the set-up declares for "signal", so neighbouring
// rounds differ: round 7 gives "+CIEV: 5,1".
std::string ciev_line(int round) {
    return "+CIEV: 5," + std::to_string(round % 6) + "\r\n";
}

// Sends one line at a time and waits until all of it is back, so a sample holds two hops and no
// queueing behind earlier lines.
Figures plain_pipe_floor() {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0)
        std::abort();
    std::thread forward([&] {
        char chunk[1024];
        ssize_t n;
        while ((n = ::read(in[0], chunk, sizeof chunk)) > 0) {
            if (::write(out[1], chunk, static_cast<std::size_t>(n)) != n)
                std::abort();
        }
    });
    std::vector<double> samples;
    for (int round = 0; round < kWarmUp + kRounds; ++round) {
        const std::string line = ciev_line(round);
        const Clock::time_point start = Clock::now();
        if (::write(in[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            std::abort();
        std::size_t got = 0;
        char chunk[1024];
        // A pipe is a byte stream and may return the line in pieces, so bytes are counted until
        // the whole line has arrived.
        while (got < line.size()) {
            const ssize_t n = ::read(out[0], chunk, sizeof chunk);
            if (n <= 0)
                std::abort();
            got += static_cast<std::size_t>(n);
        }
        if (round >= kWarmUp)
            samples.push_back(micros_since(start));
    }
    ::close(in[1]);
    // Closing the write end just before makes the thread's read return 0 and ends its loop;
    // without that the join would wait forever. The other ends are closed only afterwards because
    // the thread uses two of them.
    forward.join();
    for (int fd : {in[0], out[0], out[1]}) ::close(fd);
    return summarise(samples);
}

// A ready link to a phone with the default world's seven indicators ("signal" is index 5).
std::vector<standin::PhoneStep> set_up_steps() {
    using standin::phone_receives;
    using standin::phone_sends;
    // Each answer follows the command it belongs to, so the order counts. The values come in the
    // order of the names: 1,0,0,0,4,0,5 gives "signal" 4 and "battchg" 5.
    return {
        phone_receives("AT+BRSF=36\r"),
        phone_sends("\r\n+BRSF: 871\r\n\r\nOK\r\n"),
        phone_receives("AT+CIND=?\r"),
        phone_sends("\r\n+CIND: (\"service\",(0,1)),(\"call\",(0,1)),(\"callsetup\",(0-3)),"
                    "(\"callheld\",(0-2)),(\"signal\",(0-5)),(\"roam\",(0,1)),"
                    "(\"battchg\",(0-5))\r\n\r\nOK\r\n"),
        phone_receives("AT+CIND?\r"),
        phone_sends("\r\n+CIND: 1,0,0,0,4,0,5\r\n\r\nOK\r\n"),
        phone_receives("AT+CMER=3,0,0,1\r"),
        phone_sends("\r\nOK\r\n"),
        phone_receives("AT+CLIP=1\r"),
        phone_sends("\r\nOK\r\n"),
    };
}

Figures event_latency() {
    int out[2];
    if (::pipe(out) != 0)
        std::abort();
    // Redirected before the link is installed, so that the set-up's own events go into the pipe
    // too and the wait for "connected" below can find its line.
    standin::set_std_handle(STD_OUTPUT_HANDLE, out[1]);
    const standin::SocketPair pair = standin::open_socket_pair();
    standin::ScriptedPhone phone(pair);
    hfgate::install_link(pair.program_socket, "a0-b1-c2-d3-e4-f5");
    const std::string failure = phone.play(set_up_steps());
    if (!failure.empty()) {
        std::fprintf(stderr, "set-up failed: %s\n", failure.c_str());
        std::abort();
    }
    LineReader events(out[0]);
    // Drains the set-up's events, so that the first round does not start with old lines still in
    // the pipe.
    while (events.next().find("\"connected\"") == std::string::npos) {
    }

    std::vector<double> samples;
    for (int round = 0; round < kWarmUp + kRounds; ++round) {
        const std::string line = ciev_line(round);
        const Clock::time_point start = Clock::now();
        if (!standin::send_bytes(pair.far_fd, line))
            std::abort();
        // Passes over other event lines, such as the log of the received line. As the next line is
        // sent only after this event, one line is under way at a time.
        while (!events.next().starts_with("{\"event\":\"indicator\"")) {
        }
        if (round >= kWarmUp)
            samples.push_back(micros_since(start));
    }
    {
        // The inner scope releases the lock before the output handle changes. Events the reset
        // itself writes still go to the pipe and not among the printed results.
        hfgate::LinkLock lock;
        hfgate::reset_link(lock.state());
    }
    standin::set_std_handle(STD_OUTPUT_HANDLE, 1);
    return summarise(samples);
}

double handle_line_rate() {
    // These lines carry no CR LF because handle_line takes lines that are already cut. A million
    // calls make 83333 passes over the twelve entries and four lines more.
    const std::vector<std::string> mix = {
        "+CIEV: 5,3", "+CIEV: 7,4", "RING",       "+CLIP: \"09012345678\",129",
        "+CIEV: 2,1", "+CIEV: 3,0", "OK",         "+CLCC: 1,1,4,0,0,\"09012345678\",129",
        "+CIEV: 3,2", "+CIEV: 3,3", "+CIEV: 2,0", "+CIND: 1,0,0,0,4,0,5",
    };
    const int null_fd = ::open("/dev/null", O_WRONLY);
    standin::set_std_handle(STD_OUTPUT_HANDLE, null_fd);
    {
        // Fills in by hand what the set-up exchange would have left behind, without a socket or a
        // reader thread. The names and values must stay equally long, since they are matched by
        // position.
        hfgate::LinkLock lock;
        hfgate::LinkState& link = lock.state();
        link.indicator_names = {"service", "call", "callsetup", "callheld",
                                "signal",  "roam", "battchg"};
        link.indicator_values = {1, 0, 0, 0, 4, 0, 5};
        link.peer_address = "a0-b1-c2-d3-e4-f5";
        // Five is the number of commands in set_up_steps, so the link counts as fully set up.
        link.slc_step = 5;
        link.slc_ready = true;
    }
    constexpr int kLines = 1'000'000;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kLines; ++i) {
        // Taken anew for each line, so the cost of locking and unlocking is part of the rate.
        hfgate::LinkLock lock;
        hfgate::handle_line(lock.state(), mix[static_cast<std::size_t>(i) % mix.size()]);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    {
        hfgate::LinkLock lock;
        hfgate::reset_link(lock.state());
    }
    // Set back before the descriptor is closed, so the output handle does not point at a closed
    // one.
    standin::set_std_handle(STD_OUTPUT_HANDLE, 1);
    ::close(null_fd);
    return kLines / seconds;
}

}  // namespace

int main() {
    const Figures floor = plain_pipe_floor();
    const Figures link = event_latency();
    const double rate = handle_line_rate();
    std::printf("event latency, %d rounds        median    p99\n", kRounds);
    std::printf("  plain pipes (floor)       %8.1f us %6.1f us\n", floor.median_us, floor.p99_us);
    std::printf("  reader thread and emit    %8.1f us %6.1f us\n", link.median_us, link.p99_us);
    // A median of 25 us over a floor of 10 us prints 2.50. The target is only shown for
    // comparison; the exit status does not depend on it.
    std::printf("  ratio (target <= 3.0)     %8.2f    %6.2f\n", link.median_us / floor.median_us,
                link.p99_us / floor.p99_us);
    std::printf("handle_line                 %8.0f lines/s\n", rate);
    return 0;
}
