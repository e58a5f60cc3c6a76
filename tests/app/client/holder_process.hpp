#pragma once

// The catalog holder program run as a child process (see
// catalog_holder/catalog_holder.cpp), with this process's environment but
// without PALOMIR_CONFIG, so that it reads the configuration it finds itself.
// Its error output joins the test's.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace palomir::testing {

class HolderProcess {
  public:
    explicit HolderProcess(const QStringList& arguments = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("PALOMIR_CONFIG"));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(PALOMIR_TEST_CATALOG_HOLDER), arguments);
    }

    // The next line it writes, without the line end; none once it has ended
    // without one (or wrote nothing for a minute).
    std::optional<QString> line() {
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(60000)) return std::nullopt;
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

    // The first line that tells how its start ended ("ready", "failed …").
    std::optional<QString> started() {
        for (;;) {
            std::optional<QString> next = line();
            if (!next || *next == QStringLiteral("ready") || next->startsWith(QStringLiteral("failed "))) {
                return next;
            }
        }
    }

    // Closes its input, which lets it stop, and waits for its end: the exit
    // code, or -1 when it crashed or did not end within a minute.
    int finish() {
        process_.closeWriteChannel();
        if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(60000)) return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

  private:
    QProcess process_;
};

}  // namespace palomir::testing
