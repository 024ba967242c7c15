/*
 * Starts a program with its standard input and output on two pipes and drives them under time
 * limits. The constructor spawns the child; afterwards pid_, input_ and output_ tell the methods
 * what is still live, with -1 for a child already collected or a pipe end already closed. Each
 * timed method turns its limit into a deadline, so repeated short waits cannot add up beyond it.
 * run_child strings the steps together: write, close, read to the end, collect the exit.
 */
#include "support/child_process.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace hfgate::testing {
namespace {

// The parent's environment with extra laid over it. Keying a map by name lets an entry of extra
// replace the inherited one instead of standing beside it.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> all;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // The first equals sign ends the name, so A=b=c gives the name A and the value b=c.
        // Entries without one are dropped.
        const char* equals = std::strchr(*entry, '=');
        if (equals != nullptr)
            all[std::string(*entry, static_cast<std::size_t>(equals - *entry))] = equals + 1;
    }
    for (const auto& [key, value] : extra) all[key] = value;
    std::vector<std::string> result;
    for (const auto& [key, value] : all) result.push_back(key + "=" + value);
    return result;
}

// The null-terminated array that a spawn call expects. The pointers lead into texts, which must
// stay alive and unchanged while the array is in use.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

namespace {

// Never negative, because poll takes a negative timeout as waiting forever. Less than a whole
// millisecond rounds down to 0, which callers treat as time run out.
int milliseconds_left(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

// argv needs at least one element, the program name, which is looked up on PATH. When a pipe or
// the spawn fails, pid_ stays -1 and started() reports false.
ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::string>& environment) {
    // Writing to a child that has closed its input would otherwise kill the test process; now
    // write fails with EPIPE. The setting is process-wide, and an ignored signal stays ignored in
    // the spawned program.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. If the child inherited the
    // write end of its own input, it would never see that input end.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates made as descriptors 0 and 1 do not carry the close-on-exec flag, so these two
    // survive into the program.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = argv;
    std::vector<std::string> env = merged_environment(environment);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr,
                                     pointers(args).data(), pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Stored before the spawn result is looked at, so the destructor closes both ends even when no
    // child was started.
    input_ = in[1];
    output_ = out[0];
    if (spawned != 0)
        return;
    pid_ = pid;
    ::fcntl(input_, F_SETFL, O_NONBLOCK);
    ::fcntl(output_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
    close_input();
    close_output();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // Waiting after the kill collects the child, which would otherwise remain as a zombie.
        int status;
        ::waitpid(pid_, &status, 0);
    }
}

bool ChildProcess::write_input(std::string_view bytes, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!bytes.empty() && input_ >= 0) {
        pollfd ready = {input_, POLLOUT, 0};
        if (::poll(&ready, 1, milliseconds_left(deadline)) <= 0)
            return false;
        // The descriptor is non-blocking, so a write larger than the free room takes a part and
        // returns instead of blocking past the deadline. The loop sends the rest after the next
        // poll.
        const ssize_t n = ::write(input_, bytes.data(), bytes.size());
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (n > 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return bytes.empty();
}

void ChildProcess::close_input() {
    if (input_ >= 0)
        ::close(input_);
    input_ = -1;
}

std::string ChildProcess::read_lines(std::size_t count, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto lines = [this] {
        // Counts everything gathered since the start, not just this call's share: after a call for
        // 2 lines, waiting for one more means asking for 3.
        return static_cast<std::size_t>(std::count(read_.begin(), read_.end(), '\n'));
    };
    while (output_ >= 0 && lines() < count) {
        pollfd ready = {output_, POLLIN, 0};
        if (::poll(&ready, 1, milliseconds_left(deadline)) <= 0)
            break;
        char chunk[4096];
        const ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            break;
        if (n > 0)
            read_.append(chunk, static_cast<std::size_t>(n));
    }
    return read_;
}

void ChildProcess::close_output() {
    if (output_ >= 0)
        ::close(output_);
    output_ = -1;
}

int ChildProcess::wait_exit(std::chrono::milliseconds limit) {
    // Also the answer once the exit has been collected: the code is handed out a single time.
    if (pid_ <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The process number may be reused once the child is collected; forgetting it keeps
            // the destructor from killing a stranger. started() is false from here on.
            pid_ = -1;
            signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (milliseconds_left(deadline) == 0)
            return -1;  // the destructor kills it
        ::usleep(10000);
    }
}

ChildResult run_child(const std::vector<std::string>& argv, const std::string& input,
                      const std::map<std::string, std::string>& environment,
                      std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // All steps draw on the same deadline, so the limit covers the whole run and not each step.
    const auto left = [deadline] { return std::chrono::milliseconds(milliseconds_left(deadline)); };
    ChildProcess child(argv, environment);
    ChildResult result;
    if (!child.started())
        return result;
    // The result is not looked at: a child that stops reading early may still have output and an
    // exit code worth collecting.
    child.write_input(input, left());
    child.close_input();
    // No output reaches SIZE_MAX lines, so this reads until the output ends or time runs out.
    result.output = child.read_lines(SIZE_MAX, left());
    result.exit_code = child.wait_exit(left());
    result.signal = child.end_signal();
    return result;
}

}  // namespace hfgate::testing
