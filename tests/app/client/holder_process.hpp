#pragma once

// The catalog holder program run as a child process (see
// catalog_holder/catalog_holder.cpp), with this process's environment but
// without PALOMIR_CONFIG, so that it reads the configuration it finds itself.
// Its error output joins the test's. Started with posix_spawn rather than
// QProcess, whose start ThreadSanitizer cannot follow.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <QStringList>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace palomir::testing {

class HolderProcess {
  public:
    explicit HolderProcess(const QStringList& arguments = {}) {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0) return;
        if (::pipe2(output, O_CLOEXEC) != 0) {
            ::close(input[0]);
            ::close(input[1]);
            return;
        }
        std::vector<std::string> words{PALOMIR_TEST_CATALOG_HOLDER};
        for (const QString& argument : arguments) words.push_back(argument.toStdString());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, "PALOMIR_CONFIG=", 15) != 0) envp.push_back(*entry);
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        output_ = output[0];
    }
    ~HolderProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0) ::close(input_);
        if (output_ >= 0) ::close(output_);
    }
    HolderProcess(const HolderProcess&) = delete;
    HolderProcess& operator=(const HolderProcess&) = delete;

    // The next line it writes, without the line end; none once it has ended
    // without one (or wrote nothing for a minute).
    std::optional<QString> line() {
        for (;;) {
            const std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                const QString line = QString::fromStdString(buffer_.substr(0, end));
                buffer_.erase(0, end + 1);
                return line;
            }
            if (!readMore()) return std::nullopt;
        }
    }

    // The first line that tells how its start ended ("ready", "failed …").
    std::optional<QString> started() {
        for (;;) {
            std::optional<QString> next = line();
            if (!next || *next == QStringLiteral("ready") ||
                next->startsWith(QStringLiteral("failed "))) {
                return next;
            }
        }
    }

    // Closes its input, which lets it stop, and waits for its end: the exit
    // code, or -1 when it could not start, crashed or did not end within a
    // minute (then it is killed).
    int finish() {
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
        if (pid_ <= 0) return -1;
        // Its output closes when it ends.
        while (readMore()) {
        }
        if (!eof_) ::kill(pid_, SIGKILL);
        int status = 0;
        const pid_t waited = ::waitpid(pid_, &status, 0);
        pid_ = -1;
        if (waited <= 0 || !eof_ || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

  private:
    // Appends what it wrote; false at the end of its output or after a
    // minute without any.
    bool readMore() {
        if (output_ < 0 || eof_) return false;
        pollfd watched{output_, POLLIN, 0};
        if (::poll(&watched, 1, 60000) <= 0) return false;
        char chunk[4096];
        const ssize_t count = ::read(output_, chunk, sizeof chunk);
        if (count <= 0) {
            eof_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(count));
        return true;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool eof_ = false;
    std::string buffer_;
};

}  // namespace palomir::testing
