/*
 * Starts a program with its output and errors going to files in a scratch folder, and follows it
 * by polling. Every look at the process goes through ended(), which reaps it once and keeps the
 * raw wait status in status_; waitForEnd, waitForLine and end build on that. The destructor calls
 * end(), so the program does not outlive its object.
 */
#include "launched_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace palomir::testing {
namespace {

namespace fs = std::filesystem;

// This process's environment with the settings applied.
std::vector<std::string> environment_with(const std::vector<std::string>& settings) {
    // A setting NAME=value replaces or adds a variable, and a bare NAME removes it: A=0, B=2, C=3
    // with the settings A=1 and B becomes C=3, A=1.
    std::vector<std::string> environment;
    const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view current(*entry);
        bool replaced = false;
        for (const std::string& setting : settings) {
            if (name_of(setting) == name_of(current)) replaced = true;
        }
        if (!replaced) environment.emplace_back(current);
    }
    for (const std::string& setting : settings) {
        if (setting.find('=') != std::string::npos) environment.push_back(setting);
    }
    return environment;
}

// The pointers lead into the caller's strings, so that vector must stay alive and unchanged until
// the spawn. The null at the end marks where the list stops for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (std::string& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

}  // namespace

std::unique_ptr<LaunchedProgram> LaunchedProgram::start(const std::vector<std::string>& arguments,
                                                        const std::vector<std::string>& settings,
                                                        const fs::path& scratch,
                                                        std::string* error) {
    // Failures are written through error unchecked, so it must not be null.
    if (arguments.empty()) {
        *error = "no program named";
        return nullptr;
    }
    std::vector<std::string> argument_texts = arguments;
    std::vector<std::string> environment = environment_with(settings);
    std::vector<char*> argv = pointers(argument_texts);
    std::vector<char*> envp = pointers(environment);
    // With files instead of pipes the program does not block on unread output, and both texts can
    // still be read after its end. Each start truncates them, so programs running at once need
    // scratch folders of their own. The folder must exist already.
    const fs::path output = scratch / "program.out";
    const fs::path errors = scratch / "program.err";

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first argument must be a path, such as onPath
    // finds. It returns the error number itself, which is why strerror gets the result and not
    // errno.
    const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        *error = arguments[0] + ": " + std::strerror(failed);
        return nullptr;
    }
    return std::unique_ptr<LaunchedProgram>(new LaunchedProgram(pid, output, errors, started));
}

LaunchedProgram::~LaunchedProgram() { end(); }

std::optional<int> LaunchedProgram::ended() {
    // A reaped process must not be waited for again, as its number may be in use elsewhere; from
    // then on the kept status answers. While the program runs, waitpid gives 0 and the result
    // stays empty.
    if (status_) return status_;
    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(pid_, &status, WNOHANG);
    } while (waited < 0 && errno == EINTR);
    if (waited == pid_) status_ = status;
    return status_;
}

std::optional<int> LaunchedProgram::waitForEnd(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The process is checked before the clock, so even a zero timeout looks once. When time runs
    // out the program is left running and the result is empty.
    while (!ended() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

std::optional<std::string> LaunchedProgram::waitForLine(const fs::path& file,
                                                        std::string_view prefix,
                                                        std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Read before looking at the process: a line written just before the
        // end still counts.
        std::ifstream stream(file);
        for (std::string line; std::getline(stream, line);) {
            // getline sets eof when the last line has no line feed yet, so a half-written "painted
            // 1" is passed over and read whole on a later round. A file that does not exist yet
            // yields no lines, and the wait goes on.
            if (line.starts_with(prefix) && !stream.eof()) return line;
        }
        if (ended() || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        // The probe is a file the program appends to; a millisecond between
        // looks is below what the launch measures.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int LaunchedProgram::end(std::chrono::milliseconds grace) {
    // A program already reaped gets no signal, for its number may have passed to another process.
    if (ended()) return *status_;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!ended() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended()) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        // SIGKILL cannot be caught or ignored, so this wait needs no deadline; it is repeated only
        // when a signal to this process interrupts it.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        status_ = status;
    }
    return *status_;
}

std::string LaunchedProgram::output() const {
    std::ifstream stream(output_, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(stream), {}};
}

std::string LaunchedProgram::errors() const {
    std::ifstream stream(errors_, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(stream), {}};
    constexpr std::size_t k_kept = 4096;
    // Keeps the tail, where the last messages are: of 5000 bytes the first 904 are dropped, so the
    // text may begin in the middle of a line.
    return text.size() > k_kept ? text.substr(text.size() - k_kept) : text;
}

std::optional<fs::path> LaunchedProgram::onPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        // For "/a:/b" the first round takes "/a" and leaves "/b"; the second finds no colon, takes
        // "/b" and leaves nothing, which ends the loop.
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
        if (folder.empty()) continue;
        const fs::path candidate = fs::path(folder) / name;
        // access grants X_OK for a folder that may be entered too, hence the second check.
        if (::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::string LaunchedProgram::describe(int status) {
    // On Linux a raw status of 256 gives "exit 1" and one of 9 gives "signal 9".
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace palomir::testing
