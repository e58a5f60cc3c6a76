#pragma once

// The catalog holder program run as a child process (see
// catalog_holder/catalog_holder.cpp), with this process's environment but
// without PALOMIR_CONFIG, so that it reads the configuration it finds itself.
// Its error output joins the test's.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

#include "spawned_process.hpp"

namespace palomir::testing {

class HolderProcess {
  public:
    explicit HolderProcess(const QStringList& arguments = {})
        : process_(QStringLiteral(PALOMIR_TEST_CATALOG_HOLDER), arguments, environment(),
                   SpawnedProcess::ErrorOutput::Joined) {}

    // The next line it writes, without the line end; none once it has ended
    // without one (or wrote nothing for a minute).
    std::optional<QString> line() {
        const std::optional<QByteArray> next = process_.readLine(std::chrono::minutes(1));
        if (!next) return std::nullopt;
        return QString::fromUtf8(*next);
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
        process_.closeInput();
        if (!process_.started()) return -1;
        if (!process_.waitForFinished(std::chrono::minutes(1))) {
            process_.kill();
            process_.waitForFinished(std::chrono::minutes(1));
            return -1;
        }
        return process_.exitCode();
    }

  private:
    static QProcessEnvironment environment() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("PALOMIR_CONFIG"));
        return environment;
    }

    SpawnedProcess process_;
};

}  // namespace palomir::testing
