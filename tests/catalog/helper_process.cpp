/*
 * Starts a program with both ends of its standard streams on pipes, reads its output line by line,
 * and reaps it. The constructor sets pid_ and both descriptors together, and only after a
 * successful spawn; any earlier return leaves all three at -1. finish() and kill() both end in
 * wait(), which clears pid_, so a later call finds nothing to wait for.
 */
#include "helper_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace palomir::catalog::testing {

HelperProcess::HelperProcess(const std::vector<std::string>& arguments) {
    int to_child[2];
    int from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0) return;
    if (::pipe2(from_child, O_CLOEXEC) != 0) {
        ::close(to_child[0]);
        ::close(to_child[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto 0 and 1 clears close-on-exec there; every other descriptor closes.
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);

    std::vector<std::string> argv_text;
    argv_text.emplace_back(PALOMIR_CATALOG_TEST_HELPER);
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into argv_text, so that vector must be complete before this loop and
    // outlive the spawn.
    for (std::string& argument : argv_text) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    if (spawned != 0) {
        ::close(to_child[1]);
        ::close(from_child[0]);
        return;
    }
    pid_ = pid;
    input_ = to_child[1];
    output_ = from_child[0];
}

HelperProcess::~HelperProcess() {
    if (running()) kill();
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
}

std::string HelperProcess::read_line() {
    constexpr int k_safety_net_milliseconds = 60'000;
    for (;;) {
        const auto end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            // One read can bring several lines; the rest stays buffered for the next call.
            buffered_.erase(0, end + 1);
            return line;
        }
        pollfd ready{.fd = output_, .events = POLLIN, .revents = 0};
        const int polled = ::poll(&ready, 1, k_safety_net_milliseconds);
        if (polled < 0 && errno == EINTR) continue;
        // Zero means the time ran out. An unfinished line stays in buffered_ and is not returned.
        if (polled <= 0) return {};
        char chunk[256];
        const ssize_t count = ::read(output_, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return {};
        buffered_.append(chunk, static_cast<std::size_t>(count));
    }
}

int HelperProcess::finish() {
    if (input_ >= 0) {
        ::close(input_);
        // Keeps the destructor from closing the same descriptor number a second time.
        input_ = -1;
    }
    return wait();
}

void HelperProcess::kill() {
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    (void)wait();
}

int HelperProcess::wait() {
    if (!running()) return -1;
    int status = 0;
    pid_t waited = -1;
    do {
        waited = ::waitpid(pid_, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // Cleared even when waitpid fails, so that a pid the system may have given to another process
    // is not signalled later.
    pid_ = -1;
    return (waited > 0 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
}

}  // namespace palomir::catalog::testing
