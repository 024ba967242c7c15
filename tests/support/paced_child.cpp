#include "support/paced_child.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace hfgate::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> environment_with(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> all;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals != nullptr)
            all[std::string(*entry, static_cast<std::size_t>(equals - *entry))] = equals + 1;
    }
    for (const auto& [key, value] : extra) all[key] = value;
    std::vector<std::string> result;
    for (const auto& [key, value] : all) result.push_back(key + "=" + value);
    return result;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Reads what arrives until the output holds count lines, it ends, or the deadline passes.
// False once the output has ended.
bool read_until(int fd, std::string& output, std::size_t count, Clock::time_point deadline) {
    while (static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n')) < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return true;
        pollfd descriptor{fd, POLLIN, 0};
        if (::poll(&descriptor, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return false;
        if (descriptor.revents == 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        output.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

int wait_for_exit(pid_t pid, Clock::time_point deadline) {
    int status = 0;
    while (Clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ::usleep(20000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

}  // namespace

ChildResult run_paced_child(const std::vector<std::string>& argv,
                            const std::vector<PacedLine>& lines,
                            const std::map<std::string, std::string>& environment,
                            std::chrono::seconds limit) {
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environment_with(environment);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr,
                                     pointers(args).data(), pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ChildResult result;
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return result;
    }
    const auto deadline = Clock::now() + limit;
    bool open = true;
    for (const PacedLine& line : lines) {
        open = open && read_until(out[0], result.output, line.after_lines, deadline);
        // A write to a program that has ended fails; its output tells what happened.
        if (::write(in[1], line.input.data(), line.input.size()) < 0)
            break;
    }
    ::close(in[1]);
    if (open)
        read_until(out[0], result.output, SIZE_MAX, deadline);
    ::close(out[0]);
    result.exit_code = wait_for_exit(pid, deadline);
    return result;
}

}  // namespace hfgate::testing
