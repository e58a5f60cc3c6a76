/*
 * Looks up an executable on PATH and runs it as a child process, reporting success as a plain
 * bool. The path found by find_tool can go straight to run_tool, which does no search of its own.
 * run_tool sets up the child's streams, spawns it, then either blocks until it ends or polls it to
 * sample its memory.
 */
#include "peer_tool.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

extern char** environ;

namespace palomir::merge::bench {

std::optional<std::filesystem::path> find_tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return std::nullopt;
    }
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry, as in "/usr/bin::/bin", would otherwise give a path relative to the
        // current directory.
        if (folder.empty()) {
            continue;
        }
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

bool run_tool(const std::filesystem::path& tool, const std::vector<std::string>& arguments,
              const std::filesystem::path& log, const std::optional<std::filesystem::path>& input,
              const std::optional<std::filesystem::path>& output, long* peak_kib) {
    // argv points into these strings, so the list must be complete before the pointers are taken
    // and stay unchanged until the spawn.
    std::vector<std::string> words{tool.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With /dev/null a tool that reads standard input gets end of file at once instead of taking
    // the benchmark's own input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input ? input->c_str() : "/dev/null",
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (output) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output->c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else {
        // Actions run in the order added, so standard error already refers to the log when it is
        // duplicated here.
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    }
    pid_t pid = 0;
    const int started = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return false;
    }
    int status = 0;
    if (peak_kib != nullptr) {
        // The tool's own high-water mark, polled while it runs: the one the
        // kernel reports at its end also counts this process's memory, which
        // the spawned child shared until it started the tool.
        *peak_kib = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            // WNOHANG gives 0 while the tool still runs, which leads on to another sample. A tool
            // that has ended by the first check leaves the peak at 0.
            if (done == pid) {
                break;
            }
            if (done < 0 && errno != EINTR) {
                return false;
            }
            std::ifstream proc_status("/proc/" + std::to_string(pid) + "/status");
            std::string line;
            while (std::getline(proc_status, line)) {
                // For "VmHWM:    2048 kB", substr(6) drops the label and stol skips the blanks and
                // stops at the unit, giving 2048.
                if (line.rfind("VmHWM:", 0) == 0) {
                    *peak_kib = std::max(*peak_kib, std::stol(line.substr(6)));
                }
            }
            ::usleep(10000);
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    // A tool ended by a signal has no exit status and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace palomir::merge::bench
