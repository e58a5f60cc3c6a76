#include "palomir/shell/single_instance.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <csignal>

namespace palomir::shell {

namespace {

Q_LOGGING_CATEGORY(instanceLog, "palomir.instance")

// "PLMI" then the version of the message.
constexpr quint32 kMagic = 0x504c4d49;
constexpr quint32 kVersion = 1;

// A path that may travel: absolute, without NUL.
bool travels(const QString& path) {
    return QDir::isAbsolutePath(path) && !path.contains(QChar(u'\0'));
}

bool processExists(qint64 pid) {
    if (::kill(pid_t(pid), 0) == 0) {
        // A child that ended but was not reaped yet has ended all the same.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            const qsizetype close = line.lastIndexOf(')');
            if (close >= 0 && close + 2 < line.size() && line[close + 2] == 'Z') return false;
        }
        return true;
    }
    return errno == EPERM;
}

}  // namespace

// --- Arguments ----------------------------------------------------------------------

LaunchArguments LaunchArguments::parse(const QStringList& arguments,
                                       const QString& workingDirectory) {
    LaunchArguments parsed;
    const QDir base(workingDirectory);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--after-pid")) {
            if (i + 1 < arguments.size()) {
                bool ok = false;
                const qint64 pid = arguments[i + 1].toLongLong(&ok);
                if (ok && pid > 0) parsed.afterPid = pid;
                ++i;
            }
            continue;
        }
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-'))) continue;
        const QUrl url(argument);
        if (url.isValid() && url.scheme().size() > 1) {
            // A web address is never fetched; a file URL is its path.
            if (!url.isLocalFile()) continue;
            const QString path = QDir::cleanPath(url.toLocalFile());
            if (travels(path)) parsed.files.push_back(QUrl::fromLocalFile(path));
            continue;
        }
        const QString path = QDir::cleanPath(base.absoluteFilePath(argument));
        if (travels(path)) parsed.files.push_back(QUrl::fromLocalFile(path));
    }
    return parsed;
}

bool waitForProcessEnd(qint64 pid, std::chrono::milliseconds timeout) {
    if (pid <= 0 || pid == qint64(::getpid())) return true;
    QElapsedTimer elapsed;
    elapsed.start();
#ifdef SYS_pidfd_open
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd >= 0) {
        pollfd watched{fd, POLLIN, 0};
        int ready = 0;
        do {
            const qint64 left = std::max<qint64>(0, timeout.count() - elapsed.elapsed());
            ready = ::poll(&watched, 1, int(std::min<qint64>(left, 1000)));
        } while ((ready == 0 && elapsed.elapsed() < timeout.count()) ||
                 (ready < 0 && errno == EINTR));
        ::close(fd);
        return ready > 0;
    }
    if (errno == ESRCH) return true;
#endif
    // Without a process descriptor: look again every few milliseconds.
    while (processExists(pid)) {
        if (elapsed.elapsed() >= timeout.count()) return false;
        QThread::msleep(20);
    }
    return true;
}

// --- Messages -----------------------------------------------------------------------

QString SingleInstance::socketPath(const QString& socketFolder) {
    return QDir(socketFolder).filePath(QString::fromLatin1(kSocketName));
}

QByteArray SingleInstance::message(const QStringList& paths) {
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << kMagic << kVersion << paths;
    }
    QByteArray framed;
    QDataStream out(&framed, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << quint32(body.size());
    framed.append(body);
    return framed;
}

std::optional<std::vector<QUrl>> SingleInstance::files(const QByteArray& message, bool* complete) {
    *complete = false;
    if (message.size() < 4) return std::nullopt;
    QDataStream in(message);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 size = 0;
    in >> size;
    if (qint64(size) > kMaximumMessage) {
        *complete = true;
        return std::nullopt;
    }
    if (message.size() < 4 + qint64(size)) return std::nullopt;
    *complete = true;
    const QByteArray bytes = message.mid(4, size);
    QDataStream body(bytes);
    body.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint32 version = 0;
    body >> magic >> version;
    if (body.status() != QDataStream::Ok || magic != kMagic || version != kVersion)
        return std::nullopt;
    // The list is read path by path: QDataStream would reserve room for as
    // many strings as the count claims before reading one, and each string
    // takes at least its 4 length bytes, so the bytes left bound the count.
    quint32 count = 0;
    body >> count;
    if (body.status() != QDataStream::Ok || count > quint32((bytes.size() - 12) / 4))
        return std::nullopt;
    std::vector<QUrl> urls;
    for (quint32 i = 0; i < count; ++i) {
        QString path;
        body >> path;
        if (body.status() != QDataStream::Ok) return std::nullopt;
        if (travels(path)) urls.push_back(QUrl::fromLocalFile(QDir::cleanPath(path)));
    }
    return urls;
}

// --- The second launch ---------------------------------------------------------------

bool SingleInstance::handOver(const QString& path, const std::vector<QUrl>& files,
                              std::chrono::milliseconds timeout) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(timeout.count()))) return false;
    QStringList paths;
    for (const QUrl& url : files)
        if (url.isLocalFile() && travels(url.toLocalFile())) paths.push_back(url.toLocalFile());
    socket.write(message(paths));
    if (!socket.waitForBytesWritten(int(timeout.count()))) return false;
    // The first instance answers once it has the files; it is there either
    // way, so a late answer still counts as handed over.
    if (!socket.waitForReadyRead(int(timeout.count())))
        qCWarning(instanceLog) << "the running instance did not confirm the files";
    socket.disconnectFromServer();
    return true;
}

// --- The first launch ---------------------------------------------------------------

SingleInstance::SingleInstance(QString path, std::function<void(std::vector<QUrl>)> onFiles)
    : path_(std::move(path)), onFiles_(std::move(onFiles)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() { server_.close(); }

bool SingleInstance::listen() {
    // Qt's server replaces a socket file it finds, so look for a listener
    // first: one that answers is the running instance.
    {
        QLocalSocket probe;
        probe.connectToServer(path_);
        if (probe.waitForConnected(1000)) return false;
    }
    // Whatever is left is a socket of a process that ended without closing it.
    QLocalServer::removeServer(path_);
    if (server_.listen(path_)) return true;
    qCWarning(instanceLog).noquote() << "cannot listen at" << path_ << server_.errorString();
    return false;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
        read(socket);
    }
}

void SingleInstance::forget(QLocalSocket* socket) {
    const auto found = unfinished_.find(socket);
    if (found == unfinished_.end()) return;
    unfinishedBytes_ -= found->size();
    unfinished_.erase(found);
}

void SingleInstance::dropLargestUnfinished() {
    auto largest = unfinished_.begin();
    for (auto it = unfinished_.begin(); it != unfinished_.end(); ++it)
        if (it->size() > largest->size()) largest = it;
    QLocalSocket* socket = largest.key();
    forget(socket);
    qCWarning(instanceLog)
        << "launches held too much of unfinished messages; the largest was dropped";
    socket->abort();
}

void SingleInstance::read(QLocalSocket* socket) {
    QByteArray buffer = unfinished_.value(socket);
    forget(socket);
    buffer.append(socket->readAll());
    bool complete = false;
    const std::optional<std::vector<QUrl>> urls = files(buffer, &complete);
    if (!complete) {
        // The frame's size comes first, then at most kMaximumMessage bytes.
        if (buffer.size() > 4 + kMaximumMessage) {
            socket->abort();
            return;
        }
        // Every connection may hold a message in progress, but all of them
        // together only so much: past it the one holding the most goes.
        while (!unfinished_.isEmpty() && unfinishedBytes_ + buffer.size() > kMaximumUnfinished)
            dropLargestUnfinished();
        unfinishedBytes_ += buffer.size();
        unfinished_.emplace(socket, std::move(buffer));
        return;
    }
    if (!urls) {
        qCWarning(instanceLog) << "a launch sent a message that is not one; it is ignored";
        socket->disconnectFromServer();
        return;
    }
    socket->write("k");
    socket->flush();
    if (onFiles_) onFiles_(*urls);
}

}  // namespace palomir::shell
