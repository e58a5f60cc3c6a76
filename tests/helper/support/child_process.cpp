/*
 * Runs one program over three pipes: the constructor starts it, write feeds its input, read_line
 * takes its output line by line, and wait reaps it and keeps its status. Nobody reads its standard
 * error directly; read_line and wait empty it into errors_ as they go, so a talkative program is
 * not stuck on a full pipe while a test waits in them. A descriptor of -1 is closed or was never
 * opened.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace palomir::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment) {
    int input[2];
    int output[2];
    int error[2];
    // Close-on-exec drops these pipe ends at execve, while the copies dup2 puts on 0, 1 and 2
    // stay. Without it the program would hold the write end of its own input and never see that
    // input end after close_input.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 ||
        ::pipe2(error, O_CLOEXEC) != 0) {
        return;
    }
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : environment) variables[name] = value;
    std::vector<std::string> texts;
    for (const auto& [name, value] : variables) texts.push_back(name + "=" + value);
    std::vector<char*> env;
    for (std::string& text : texts) env.push_back(text.data());
    env.push_back(nullptr);
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // All allocation is done by now, so the child makes only system calls before execve; another
    // thread may have held the heap's lock at the fork. execve does not search PATH, so the first
    // argument must be a path. When it fails, the child exits with 127.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(input[0], 0);
        ::dup2(output[1], 1);
        ::dup2(error[1], 2);
        ::execve(argv[0], argv.data(), env.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    ::close(error[1]);
    input_ = input[1];
    output_ = output[0];
    error_ = error[0];
    ::fcntl(error_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
    // Once wait has reaped the program, its number may belong to another process, so it is
    // signalled only while no status is kept.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    for (const int descriptor : {input_, output_, error_}) {
        if (descriptor >= 0) ::close(descriptor);
    }
}

bool ChildProcess::write(std::string_view bytes) {
    if (input_ < 0) return false;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(input_, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The buffer is looked at before the clock, so a line already received is returned even
        // with a timeout of zero.
        if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || output_ < 0) return std::nullopt;
        drain_errors(0);
        pollfd watched{output_, POLLIN, 0};
        // Short polls bring the loop back to drain_errors: with 250 ms left it waits about 100,
        // 100 and then 50 ms.
        const int ready = ::poll(&watched, 1, static_cast<int>(std::min<long>(left.count(), 100)));
        if (ready <= 0) continue;
        char chunk[65536];
        const ssize_t count = ::read(output_, chunk, sizeof(chunk));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return std::nullopt;
        pending_.append(chunk, static_cast<std::size_t>(count));
    }
}

void ChildProcess::close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

void ChildProcess::drain_errors(int timeout_milliseconds) {
    if (error_ < 0) return;
    pollfd watched{error_, POLLIN, 0};
    if (::poll(&watched, 1, timeout_milliseconds) <= 0) return;
    char chunk[65536];
    for (;;) {
        const ssize_t count = ::read(error_, chunk, sizeof(chunk));
        // error_ is non-blocking, so an emptied pipe gives -1 here instead of holding up the
        // caller.
        if (count <= 0) return;
        errors_.append(chunk, static_cast<std::size_t>(count));
    }
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (status_) return *status_;
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        drain_errors(0);
        int status = 0;
        const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            // Takes what was written between the drain above and the program's end.
            drain_errors(0);
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return *status_;
        }
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            status_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace palomir::testing
