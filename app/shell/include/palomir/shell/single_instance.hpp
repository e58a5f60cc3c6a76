#pragma once

// One running application per user. The first launch listens on the socket
// "instance" in the application's socket folder (0700, the user's own; the
// name never matches the backend's "palomir-*-<pid>.sock" sockets, which the
// backend tidies away); a later launch hands its files over to it and ends.
// Only absolute local paths travel, each read back as a local file URL;
// anything else in a message is dropped, and a message larger than
// kMaximumMessage ends its connection, as do unfinished messages past
// kMaximumUnfinished together (the largest first). GUI thread.

#include <QByteArray>
#include <QHash>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QLocalSocket;

namespace palomir::shell {

// What the command line asks of a launch.
struct LaunchArguments {
    // "--after-pid <pid>": wait until that process has ended, then start.
    std::optional<qint64> afterPid;
    // The files to open, as absolute local file URLs; other web addresses
    // are dropped, and relative paths are taken from `workingDirectory`.
    std::vector<QUrl> files;

    // `arguments` without the program itself; other options are skipped.
    static LaunchArguments parse(const QStringList& arguments, const QString& workingDirectory);
};

// Waits until the process `pid` has ended or `timeout` has passed; true when
// it has ended (also when there was no such process). Blocks the caller.
bool waitForProcessEnd(qint64 pid, std::chrono::milliseconds timeout);

class SingleInstance final : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kSocketName = "instance";
    static constexpr qint64 kMaximumMessage = 4 * 1024 * 1024;
    // The most bytes of unfinished messages all connections together hold;
    // past it the connection holding the most is ended.
    static constexpr qint64 kMaximumUnfinished = 4 * kMaximumMessage;

    // The socket's path in a socket folder.
    static QString socketPath(const QString& socketFolder);

    // Hands `files` (absolute local file URLs) to the instance listening at
    // `path`; false when none listens there. An empty list still reaches
    // it, which brings it forward.
    static bool handOver(const QString& path, const std::vector<QUrl>& files,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // `onFiles` hears each hand-over, on the GUI thread.
    SingleInstance(QString path, std::function<void(std::vector<QUrl>)> onFiles);
    ~SingleInstance() override;

    // Listens at the path, taking over a socket file that no process
    // answers on; false when another instance listens or the socket cannot
    // be made.
    bool listen();
    bool isListening() const { return server_.isListening(); }
    // The bytes of unfinished messages held now.
    qint64 unfinishedBytes() const { return unfinishedBytes_; }
    const QString& path() const { return path_; }

    // The message that carries `paths`; and the paths of a whole message, or
    // none while it is incomplete or when it is not one.
    static QByteArray message(const QStringList& paths);
    static std::optional<std::vector<QUrl>> files(const QByteArray& message, bool* complete);

  private:
    void accept();
    void read(QLocalSocket* socket);
    void forget(QLocalSocket* socket);
    void dropLargestUnfinished();

    QString path_;
    std::function<void(std::vector<QUrl>)> onFiles_;
    QLocalServer server_;
    // What each connection has sent of a message not yet whole.
    QHash<QLocalSocket*, QByteArray> unfinished_;
    qint64 unfinishedBytes_ = 0;
};

}  // namespace palomir::shell
