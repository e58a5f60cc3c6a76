#pragma once

// A child process for tests, started with posix_spawn and waited for with
// waitpid rather than run by QProcess: Qt starts its children with a clone
// that shares the parent's memory, which ThreadSanitizer cannot follow, and
// after which it misses the main thread's locks and reports races that are
// not there. Its input, output and error output are pipes; what it writes is
// gathered while the test waits on it or runs the event loop, so that a
// chatty child never stalls on a full pipe.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace palomir::testing {

class SpawnedProcess {
  public:
    // Where its error output goes: gathered here, or joined to this process's.
    enum class ErrorOutput { Gathered, Joined };

    // Starts `program` (a path, or a name looked up in PATH) with `arguments`
    // in `environment` (this process's when empty); pid() is -1 when it could
    // not start.
    SpawnedProcess(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment = {},
                   ErrorOutput errorOutput = ErrorOutput::Gathered) {
        int input[2], output[2], error[2];
        if (::pipe2(input, O_CLOEXEC) != 0) return;
        if (::pipe2(output, O_CLOEXEC) != 0) {
            closeBoth(input);
            return;
        }
        if (::pipe2(error, O_CLOEXEC) != 0) {
            closeBoth(input);
            closeBoth(output);
            return;
        }
        std::vector<std::string> words{program.toStdString()};
        for (const QString& argument : arguments) words.push_back(argument.toStdString());
        std::vector<char*> argv;
        argv.reserve(words.size() + 1);
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> entries;
        for (const QString& entry : environment.toStringList())
            entries.push_back(entry.toStdString());
        std::vector<char*> envp;
        envp.reserve(entries.size() + 1);
        for (std::string& entry : entries) envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        if (errorOutput == ErrorOutput::Gathered) {
            ::posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
        }
        char** env = environment.isEmpty() ? environ : envp.data();
        if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), env) != 0) pid_ = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        ::close(error[1]);
        input_ = input[1];
        output_ = output[0];
        error_ = error[0];
        if (errorOutput == ErrorOutput::Joined) {
            ::close(error_);
            error_ = -1;
        }
        if (QCoreApplication::instance() != nullptr) {
            output_notifier_ = watch(output_, output_text_);
            if (error_ >= 0) error_notifier_ = watch(error_, error_text_);
        }
    }
    // A child still running is killed.
    ~SpawnedProcess() {
        output_notifier_.reset();
        error_notifier_.reset();
        if (running()) ::kill(pid_, SIGKILL);
        if (pid_ > 0 && !ended_) ::waitpid(pid_, nullptr, 0);
        for (int fd : {input_, output_, error_}) {
            if (fd >= 0) ::close(fd);
        }
    }
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    qint64 pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    // Started and not yet ended (an ended child is reaped here).
    bool running() {
        if (pid_ <= 0 || ended_) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) ended(status);
        return !ended_;
    }

    // Its input ends, as a closed write channel.
    void closeInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }

    void terminate() {
        if (running()) ::kill(pid_, SIGTERM);
    }
    void kill() {
        if (running()) ::kill(pid_, SIGKILL);
    }

    // The next line of its output, without the line end; none once the
    // output has ended without one, or after `silence` without any output.
    std::optional<QByteArray> readLine(std::chrono::milliseconds silence) {
        for (;;) {
            const qsizetype end = output_text_.indexOf('\n');
            if (end >= 0) {
                QByteArray line = output_text_.left(end);
                output_text_.remove(0, end + 1);
                return line;
            }
            if (output_ < 0) return std::nullopt;
            pollfd watched{output_, POLLIN, 0};
            if (::poll(&watched, 1, static_cast<int>(silence.count())) <= 0) return std::nullopt;
            take(output_, output_text_, output_notifier_);
        }
    }

    // Gathers what it writes for up to `timeout`, returning as soon as any
    // comes (or both its outputs have closed).
    void gather(std::chrono::milliseconds timeout) {
        pollfd watched[2] = {{output_, POLLIN, 0}, {error_, POLLIN, 0}};
        if (::poll(watched, 2, static_cast<int>(timeout.count())) <= 0) return;
        if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            take(output_, output_text_, output_notifier_);
        }
        if ((watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            take(error_, error_text_, error_notifier_);
        }
    }

    // Waits up to `timeout` for its end, gathering what it writes; false when
    // it is still running then (or never started).
    bool waitForFinished(std::chrono::milliseconds timeout) {
        if (pid_ <= 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (!running()) {
                // What it wrote last is still in the pipes, unless a child of
                // its own holds them open.
                while (output_ >= 0 || error_ >= 0) {
                    const qsizetype before = output_text_.size() + error_text_.size();
                    gather(std::chrono::milliseconds(100));
                    if (output_text_.size() + error_text_.size() == before) break;
                }
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            if (output_ < 0 && error_ < 0) {
                ::usleep(10000);
            } else {
                gather(std::min(left, std::chrono::milliseconds(20)));
            }
        }
    }

    // Ended by returning from main or calling exit, not by a signal.
    bool normalExit() const { return ended_ && WIFEXITED(status_); }
    int exitCode() const { return normalExit() ? WEXITSTATUS(status_) : -1; }

    // What it has written so far, given out once, as QProcess's readAll….
    QByteArray readAllStandardOutput() { return std::exchange(output_text_, {}); }
    QByteArray readAllStandardError() { return std::exchange(error_text_, {}); }

  private:
    static void closeBoth(int (&ends)[2]) {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    void ended(int status) {
        ended_ = true;
        status_ = status;
    }
    std::unique_ptr<QSocketNotifier> watch(int& fd, QByteArray& text) {
        auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        std::unique_ptr<QSocketNotifier>& kept =
            &fd == &output_ ? output_notifier_ : error_notifier_;
        QObject::connect(notifier.get(), &QSocketNotifier::activated,
                         [this, &fd, &text, &kept] { take(fd, text, kept); });
        return notifier;
    }
    // Reads one chunk; at the end of the output closes its pipe.
    static void take(int& fd, QByteArray& text, std::unique_ptr<QSocketNotifier>& notifier) {
        if (fd < 0) return;
        char chunk[4096];
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count > 0) {
            text.append(chunk, static_cast<qsizetype>(count));
        } else {
            if (notifier) notifier->setEnabled(false);
            ::close(fd);
            fd = -1;
        }
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
    bool ended_ = false;
    int status_ = 0;
    QByteArray output_text_;
    QByteArray error_text_;
    std::unique_ptr<QSocketNotifier> output_notifier_;
    std::unique_ptr<QSocketNotifier> error_notifier_;
};

}  // namespace palomir::testing
