// One instance per user: the command line, the hand-over over a real local
// socket, a socket left by an ended process, the wait for another process,
// and the program itself started twice and relaunched.
#include "palomir/shell/single_instance.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "event_loop.hpp"
#include "spawned_process.hpp"

namespace palomir::shell {
namespace {

using namespace std::chrono_literals;
using palomir::testing::runUntil;
using palomir::testing::SpawnedProcess;

QUrl file(const char* path) { return QUrl::fromLocalFile(QString::fromLatin1(path)); }

// Runs the parser over a table of command lines and compares both results, the process to wait for
// and the files. The order of the files must be kept, since the vectors are compared element by
// element.
TEST(LaunchArguments, KeepOnlyLocalFilesAsAbsolutePathsAndReadTheWait) {
    struct Case {
        const char* name;
        QStringList arguments;
        std::optional<qint64> afterPid;
        std::vector<QUrl> files;
    };
    // The working folder is the fixed "/work/here", so "../c.dng" has to come out as
    // "/work/c.dng": joined first, then cleaned. A malformed wait gives no number, and its value
    // "soon" must not turn up among the files as "/work/here/soon".
    const std::vector<Case> cases{
        {"nothing", {}, std::nullopt, {}},
        {"absolute", {"/photos/a.dng"}, std::nullopt, {file("/photos/a.dng")}},
        {"relative to the working folder",
         {"b.dng", "../c.dng"},
         std::nullopt,
         {file("/work/here/b.dng"), file("/work/c.dng")}},
        {"file URL", {"file:///photos/d%20e.dng"}, std::nullopt, {file("/photos/d e.dng")}},
        {"web addresses are dropped", {"https://example.org/a.dng", "ftp://x/y"}, std::nullopt, {}},
        {"the wait", {"--after-pid", "4242", "/photos/a.dng"}, 4242, {file("/photos/a.dng")}},
        {"a wait that is no number", {"--after-pid", "soon"}, std::nullopt, {}},
        {"a wait without its number", {"--after-pid"}, std::nullopt, {}},
        {"other options are skipped",
         {"--verbose", "-x", "/photos/a.dng"},
         std::nullopt,
         {file("/photos/a.dng")}},
        {"cleaned", {"/photos//x/../a.dng"}, std::nullopt, {file("/photos/a.dng")}},
    };
    for (const Case& c : cases) {
        // Adds the row's name to the message of a failure below, because the comparisons look the
        // same for all rows.
        SCOPED_TRACE(c.name);
        const LaunchArguments parsed =
            LaunchArguments::parse(c.arguments, QStringLiteral("/work/here"));
        EXPECT_EQ(parsed.afterPid, c.afterPid);
        EXPECT_EQ(parsed.files, c.files);
    }
}

// Tests the two directions together: message() writes a frame from paths and files() reads it
// back. The flag `complete` is separate from the result, because no files can mean either "wait
// for more bytes" or "this will never be a message".
TEST(SingleInstanceMessage, ReadsWholeMessagesOnlyAndDropsPathsThatMayNotTravel) {
    // Two of the four paths must be lost on the way: the relative one, which would mean something
    // else in another process's working folder, and the one with a NUL inside. The two good ones
    // around them keep their order.
    const QByteArray message =
        SingleInstance::message({QStringLiteral("/photos/a.dng"), QStringLiteral("relative.dng"),
                                 QStringLiteral("/with") + QChar(u'\0') + QStringLiteral("nul"),
                                 QStringLiteral("/photos/b.dng")});
    bool complete = false;
    const std::optional<std::vector<QUrl>> files = SingleInstance::files(message, &complete);
    ASSERT_TRUE(complete);
    ASSERT_TRUE(files);
    EXPECT_EQ(*files, (std::vector<QUrl>{file("/photos/a.dng"), file("/photos/b.dng")}));
    // Cut short: not yet.
    EXPECT_FALSE(SingleInstance::files(message.left(message.size() - 1), &complete));
    // With one byte missing the flag must go back to false. It was true from the call before, so
    // this also shows that files() writes it on an incomplete message instead of leaving it alone.
    EXPECT_FALSE(complete);
    // A frame of something else: complete, and no files.
    QByteArray other = message;
    // Bytes 0 to 3 hold the size and 4 to 7 the magic, so index 8 is the first byte of the
    // version. The size still fits, which makes the frame whole but not one that can be read.
    other[8] = 'x';
    EXPECT_FALSE(SingleInstance::files(other, &complete));
    EXPECT_TRUE(complete);
    // Too large to be one: complete, so the connection ends.
    QByteArray huge(4, '\0');
    // The size is written with its highest byte first, so this claims 0x7f000000 bytes, about 2.1
    // GB. Only the four size bytes are there, so the answer has to come from the claim alone,
    // before anything is collected for it.
    huge[0] = char(0x7f);
    EXPECT_FALSE(SingleInstance::files(huge, &complete));
    EXPECT_TRUE(complete);
}

// A frame with this body: its size, then the bytes.
QByteArray framed(const QByteArray& body) {
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    // Fixes the stream's format to one Qt version, so that the bytes do not depend on the Qt the
    // test is built with.
    out.setVersion(QDataStream::Qt_6_4);
    out << quint32(body.size());
    // Appended directly instead of through the stream, because streaming a QByteArray would put a
    // second length in front of it. The stream is not used again after this.
    frame.append(body);
    return frame;
}

// Each case has to end as complete and without files, and the process reading it has to survive.
// The three frames differ in where they go wrong: the count, the magic, and a count just one too
// high.
TEST(SingleInstanceMessage, ACountOfPathsLargerThanTheMessageIsNotReservedFor) {
    // Magic and version right, then a count of 2^32 - 1 paths in 4 bytes:
    // read as a list, room for them all (some 100 GB) would be asked for
    // first. The system's allocator refuses that quietly; a checking
    // allocator (the sanitizers') ends the process.
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        // The body is 12 bytes: magic, version and count, four each, with nothing after them. A
        // reader that compares the count with the bytes left can refuse it at once.
        out << quint32(0x504c4d49) << quint32(1) << quint32(0xFFFFFFFFu);
    }
    // Also junk in front of a real list, and a valid one that claims more.
    QByteArray junk = SingleInstance::message({QStringLiteral("/photos/a.dng")});
    // Index 4 is the first byte after the size, so this spoils the magic while the size and the
    // list behind it stay right.
    junk[4] = 'x';
    QByteArray claimsMore = SingleInstance::message({QStringLiteral("/photos/a.dng")});
    // Skips 4 bytes of size and 8 of magic and version, then goes to the last of the count's four
    // bytes, index 15. The count changes from 1 to 2 while the frame still carries one path.
    claimsMore[4 + 8 + 3] = char(2);
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"a count no message could hold", framed(body)},
        {"a frame of something else", junk},
        {"more paths than it carries", claimsMore},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        // In a child, so that a process ended by its allocator shows here.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child reports through its exit code alone, 0 for the expected result and 1
            // otherwise. It leaves by _exit, so it does not run the parent's exit handlers or go
            // on with the remaining tests.
            bool complete = false;
            const bool none = !SingleInstance::files(message, &complete);
            ::_exit(none && complete ? 0 : 1);
        }
        int status = 0;
        // Collects the child before the next case starts, so no ended process is left behind and
        // the status belongs to this case.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// Gives each test its own folder, and with it its own socket path, so tests neither meet each
// other's sockets nor that of a running program.
class SingleInstanceTest : public ::testing::Test {
  protected:
    QString path() const { return SingleInstance::socketPath(folder_.path()); }
    // Hands over on another thread, as another process would, while this
    // thread's event loop serves the socket.
    bool handOverFromElsewhere(const std::vector<QUrl>& files) {
        // The files are copied into the task. The hand-over blocks its thread until it has an
        // outcome, so calling it on this thread would stop the event loop that the listening
        // instance needs to answer it.
        auto handed = std::async(std::launch::async,
                                 [this, files] { return SingleInstance::handOver(path(), files); });
        // Polls with a wait of zero so that the event loop keeps turning between the looks. After
        // a timeout the expectation fails, but get() still waits for the task, so it cannot
        // outlive the fixture.
        EXPECT_TRUE(
            runUntil([&] { return handed.wait_for(0s) == std::future_status::ready; }, 30s));
        return handed.get();
    }

    QTemporaryDir folder_;
};

TEST_F(SingleInstanceTest, ASecondLaunchHandsItsFilesToTheFirst) {
    // Nobody listens yet and there is no socket file, so the hand-over reports false. That is how
    // a launch learns that it is the first.
    EXPECT_FALSE(SingleInstance::handOver(path(), {file("/photos/a.dng")}));
    std::vector<std::vector<QUrl>> received;
    // Stores each delivery as its own entry, so that two launches can be told apart from one
    // launch with more files.
    SingleInstance first(path(),
                         [&](std::vector<QUrl> files) { received.push_back(std::move(files)); });
    ASSERT_TRUE(first.listen());
    // Only the user may reach the socket.
    EXPECT_EQ(QFileInfo(path()).permissions() &
                  (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions());
    ASSERT_TRUE(handOverFromElsewhere({file("/photos/a.dng"), file("/photos/b.dng")}));
    // A launch without files is delivered as well, as an empty list; the receiver has to hear that
    // somebody tried to start the program.
    ASSERT_TRUE(handOverFromElsewhere({}));
    // The sender's success and the receiver's callback are separate events, so the count is waited
    // for instead of being read right after the hand-over.
    ASSERT_TRUE(runUntil([&] { return received.size() == 2; }, 30s));
    EXPECT_EQ(received[0], (std::vector<QUrl>{file("/photos/a.dng"), file("/photos/b.dng")}));
    EXPECT_TRUE(received[1].empty());
    // A second listener finds the first.
    SingleInstance second(path(), {});
    // The second must refuse while the first answers. The opposite case, a socket file that nobody
    // answers on, is the next test.
    EXPECT_FALSE(second.listen());
}

TEST_F(SingleInstanceTest, ASocketLeftByAnEndedProcessIsTakenOver) {
    // A bound socket whose process is gone: the file stays, nobody answers.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path());
    // Strictly less, so that a byte remains for the terminating NUL. The address was zeroed above,
    // so copying the name without its NUL still leaves a terminated path.
    ASSERT_LT(name.size(), qsizetype(sizeof(address.sun_path)));
    std::memcpy(address.sun_path, name.constData(), name.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(path()));
    // The file exists but a connection is refused, and that has to count as nobody there, just
    // like a missing file.
    EXPECT_FALSE(SingleInstance::handOver(path(), {}));

    std::vector<QUrl> received;
    SingleInstance instance(path(), [&](std::vector<QUrl> files) { received = std::move(files); });
    // Binding to a path that already exists fails, so listening can succeed here only if the left
    // file is dealt with first.
    ASSERT_TRUE(instance.listen());
    ASSERT_TRUE(handOverFromElsewhere({file("/photos/a.dng")}));
    ASSERT_TRUE(runUntil([&] { return !received.empty(); }, 30s));
}

TEST_F(SingleInstanceTest, AMessageThatIsNotOneIsIgnored) {
    int told = 0;
    SingleInstance instance(path(), [&](const std::vector<QUrl>&) { ++told; });
    ASSERT_TRUE(instance.listen());
    auto sent = std::async(std::launch::async, [this] {
        QLocalSocket socket;
        socket.connectToServer(path());
        if (!socket.waitForConnected(5000)) return false;
        // 64 bytes in all, the first four of which become the size 60, highest byte first. 60 + 4
        // = 64, so the frame is whole at once and gets refused for its content, not held as
        // unfinished.
        QByteArray junk(64, 'j');
        junk[0] = junk[1] = junk[2] = 0;
        junk[3] = 60;
        socket.write(junk);
        socket.waitForBytesWritten(5000);
        // The instance ends the connection without an answer.
        socket.waitForDisconnected(5000);
        // Both conditions matter: the other side has ended the connection, and not a single byte
        // came back that a sender could take for an acceptance.
        return socket.state() == QLocalSocket::UnconnectedState && socket.bytesAvailable() == 0;
    });
    ASSERT_TRUE(runUntil([&] { return sent.wait_for(0s) == std::future_status::ready; }, 30s));
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(told, 0);
    // And still serves the next launch.
    ASSERT_TRUE(handOverFromElsewhere({}));
    ASSERT_TRUE(runUntil([&] { return told == 1; }, 30s));
}

// Opens more connections with unfinished messages than the limit has room for, then counts how
// many the instance ends. The sockets are plain ones on another thread, so the test decides
// exactly how many bytes are sent and when they close.
TEST_F(SingleInstanceTest, UnfinishedMessagesTogetherHoldOnlySoMuch) {
    int told = 0;
    SingleInstance instance(path(), [&](const std::vector<QUrl>&) { ++told; });
    ASSERT_TRUE(instance.listen());
    // Eight launches each send all but the last bytes of a message of the
    // largest size, and wait.
    constexpr int kLaunches = 8;
    // The body has the largest permitted size, so the size field is not refused. One missing byte
    // keeps the message unfinished, and each connection then holds kMaximumMessage + 3 bytes: 4 of
    // size plus the body, less one.
    const QByteArray whole = framed(QByteArray(int(SingleInstance::kMaximumMessage), 'j'));
    const QByteArray held = whole.left(whole.size() - 1);
    // The two atomics are the only things both threads change while the holders run: the task
    // counts `ended` up, and the test sets `stop` to let it finish.
    std::atomic<int> ended = 0;
    std::atomic<bool> stop = false;
    auto holders = std::async(std::launch::async, [&] {
        std::vector<int> sockets;
        for (int i = 0; i < kLaunches; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray name = QFile::encodeName(path());
            std::memcpy(address.sun_path, name.constData(), name.size());
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
                return false;
            // One send may take only part of the bytes, since the socket's buffer is limited and
            // empties as the instance reads. The loop goes on from where the last one stopped.
            for (qsizetype sent = 0; sent < held.size();) {
                const ssize_t n =
                    ::send(fd, held.constData() + sent, size_t(held.size() - sent), MSG_NOSIGNAL);
                // MSG_NOSIGNAL turns writing to an ended connection into an error return; without
                // it SIGPIPE would end the test program. The socket is still kept below, so that
                // this ending gets counted too.
                if (n <= 0) break;  // ended by the instance
                sent += n;
            }
            sockets.push_back(fd);
        }
        // Counts the connections the instance ends.
        std::vector<bool> seen(sockets.size(), false);
        while (!stop) {
            for (std::size_t i = 0; i < sockets.size(); ++i) {
                pollfd wait{sockets[i], POLLIN, 0};
                // Asks without waiting, so one quiet socket does not hold up the look at the
                // others. An ended connection also makes poll return, and `seen` keeps it from
                // being counted again on the next round.
                if (!seen[i] && ::poll(&wait, 1, 0) > 0) {
                    char byte = 0;
                    if (::recv(sockets[i], &byte, 1, MSG_DONTWAIT) <= 0) {
                        seen[i] = true;
                        ++ended;
                    }
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        for (const int fd : sockets) ::close(fd);
        return true;
    });
    // Rounds down to the number of whole holdings that fit. If three fitted, for example, 8 - 3 =
    // 5 connections would have to be ended.
    const int mostHeld = int(SingleInstance::kMaximumUnfinished / held.size());
    // The outcome is kept for later instead of asserted here. Leaving the test now would make the
    // future's destructor wait for a task that never sees `stop`.
    const bool enough = runUntil([&] { return ended >= kLaunches - mostHeld; }, 30s);
    // Run on a little, so that a connection ended too many would show.
    runUntil([] { return false; }, 300ms);
    stop = true;
    ASSERT_TRUE(runUntil([&] { return holders.wait_for(0s) == std::future_status::ready; }, 30s));
    EXPECT_TRUE(holders.get());
    EXPECT_TRUE(enough) << ended << " connections were ended";
    // Exact in both directions: fewer would break the limit, more would turn away launches that
    // still had room.
    EXPECT_EQ(ended, kLaunches - mostHeld);
    EXPECT_LE(instance.unfinishedBytes(), SingleInstance::kMaximumUnfinished);
    // The launches still waiting went when they closed, and with them what they held.
    ASSERT_TRUE(runUntil([&] { return instance.unfinishedBytes() == 0; }, 30s));
    ASSERT_TRUE(handOverFromElsewhere({file("/photos/a.dng")}));
    ASSERT_TRUE(runUntil([&] { return told == 1; }, 30s));
}

TEST(WaitForProcessEnd, ReturnsOnceTheProcessHasEnded) {
    // `cat` without arguments runs until its input is closed, so the test decides when the process
    // ends.
    SpawnedProcess child(QStringLiteral("cat"), {});
    ASSERT_TRUE(child.started());
    const qint64 pid = child.pid();
    // Still running: the wait runs out.
    EXPECT_FALSE(waitForProcessEnd(pid, 50ms));
    // The long wait is started while the child still runs, so it has to notice the ending itself.
    // It needs its own thread because this one closes the input and collects the child.
    auto waited = std::async(std::launch::async, [pid] { return waitForProcessEnd(pid, 60s); });
    child.closeInput();
    ASSERT_TRUE(child.waitForFinished(30s));
    ASSERT_EQ(waited.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(waited.get());
    // No such process, or this one: nothing to wait for.
    EXPECT_TRUE(waitForProcessEnd(pid, 0ms));
    EXPECT_TRUE(waitForProcessEnd(qint64(::getpid()), 0ms));
}

// The program in private folders, offscreen, logging what it hands over and
// receives.
class ProgramTest : public ::testing::Test {
  protected:
    // All folders and the socket are private to the test, so neither the user's catalog nor a
    // running program is touched. The logging rule is needed because tests read the messages from
    // the error output, and an inherited probe setting is removed so that only tests that ask for
    // it get one.
    ProgramTest() {
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        environment_.insert(QStringLiteral("XDG_DATA_HOME"), data_.path());
        environment_.insert(QStringLiteral("XDG_CACHE_HOME"), cache_.path());
        environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment_.insert(QStringLiteral("QT_LOGGING_RULES"),
                            QStringLiteral("palomir.entry.info=true"));
        environment_.remove(QStringLiteral("PALOMIR_LAUNCH_PROBE"));
    }
    // Each still running is asked to end, and killed if it does not.
    ~ProgramTest() override {
        // Runs before the members are destroyed, so the processes have ended when the temporary
        // folders they use are removed.
        for (const auto& process : started_) {
            process->terminate();
            process->waitForFinished(30s);
        }
    }
    SpawnedProcess* launch(const QStringList& arguments) {
        // The environment is read at this moment, so a test that adds a variable must do so before
        // launching. The processes are held by pointer, so the returned one stays valid when the
        // vector grows with the next launch.
        started_.push_back(std::make_unique<SpawnedProcess>(QStringLiteral(PALOMIR_TEST_PROGRAM),
                                                            arguments, environment_));
        return started_.back().get();
    }
    QString socket() const { return runtime_.path() + QStringLiteral("/palomir/instance"); }
    bool listening() const {
        // Connects and goes away without sending anything. The program under test therefore has to
        // cope with such connections, as tests call this repeatedly until it answers.
        QLocalSocket probe;
        probe.connectToServer(socket());
        return probe.waitForConnected(1000);
    }
    // Reads the process's error output until `text` shows up.
    static bool says(SpawnedProcess& process, QByteArray& seen, const QByteArray& text) {
        return runUntil(
            [&] {
                // New output is added to `seen` and the whole of it is searched, so a text split
                // over two reads is still found. The caller keeps `seen` and can check it for
                // other messages afterwards.
                process.gather(50ms);
                seen += process.readAllStandardError();
                return seen.contains(text);
            },
            2min);
    }

    QTemporaryDir config_, data_, cache_, runtime_;
    QProcessEnvironment environment_;
    std::vector<std::unique_ptr<SpawnedProcess>> started_;
};

TEST_F(ProgramTest, ASecondLaunchHandsItsFileOverAndEnds) {
    SpawnedProcess* first = launch({});
    ASSERT_TRUE(first->started());
    ASSERT_TRUE(runUntil([&] { return listening(); }, 2min));
    // The second is launched only once the first answers on its socket; earlier it could become
    // the first instance itself.
    SpawnedProcess* second = launch({QStringLiteral("other.dng")});
    ASSERT_TRUE(second->waitForFinished(60s));
    EXPECT_TRUE(second->normalExit());
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(
        second->readAllStandardError().contains("handed 1 file(s) to the running instance"));
    QByteArray seen;
    EXPECT_TRUE(says(*first, seen, "received 1 file(s) from another launch")) << seen.toStdString();
    EXPECT_TRUE(first->running());
}

TEST_F(ProgramTest, ALinkAmongTheHandedOverFilesFailsAloneAndTheOthersAreImported) {
    // A folder holding a photo and a link that leads out of the folder.
    QTemporaryDir photos;
    const QString folder = photos.path() + QStringLiteral("/dir");
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 120, 40));
    ASSERT_TRUE(picture.save(folder + QStringLiteral("/h1.jpg"), "JPEG"));
    ASSERT_TRUE(picture.save(photos.path() + QStringLiteral("/outside.jpg"), "JPEG"));
    ASSERT_TRUE(QFile::link(photos.path() + QStringLiteral("/outside.jpg"),
                            folder + QStringLiteral("/link.jpg")));

    SpawnedProcess* first = launch({});
    ASSERT_TRUE(first->started());
    ASSERT_TRUE(runUntil([&] { return listening(); }, 2min));
    SpawnedProcess* second =
        launch({folder + QStringLiteral("/link.jpg"), folder + QStringLiteral("/h1.jpg")});
    ASSERT_TRUE(second->waitForFinished(60s));
    EXPECT_EQ(second->exitCode(), 0);
    QByteArray seen;
    // The wanted text marks the end of the import, so the checks after it can look through what
    // has been read by then. The link comes first on the command line, so the photo must get
    // through although a failure precedes it.
    EXPECT_TRUE(says(*first, seen, "imported 1 photos")) << seen.toStdString();
    EXPECT_TRUE(seen.contains("1 failed")) << seen.toStdString();
    EXPECT_FALSE(seen.contains("an argument is not valid")) << seen.toStdString();
}

TEST_F(ProgramTest, HelpAndVersionArePrintedWithoutStarting) {
    for (const char* option : {"--version", "--help"}) {
        SCOPED_TRACE(option);
        SpawnedProcess* asked = launch({QString::fromLatin1(option)});
        ASSERT_TRUE(asked->waitForFinished(60s));
        EXPECT_TRUE(asked->normalExit());
        EXPECT_EQ(asked->exitCode(), 0);
        const QByteArray printed = asked->readAllStandardOutput();
        if (QByteArray(option) == "--version") {
            EXPECT_EQ(printed, QByteArray("Palomir " PALOMIR_TEST_PROJECT_VERSION " (build ") +
                                   PALOMIR_TEST_BUILD_NUMBER + ")\n");
        } else {
            EXPECT_TRUE(printed.startsWith("Usage: Palomir")) << printed.toStdString();
        }
        // Nothing started: no socket for a second launch, no catalog.
        EXPECT_FALSE(QFileInfo::exists(socket()));
        // Both options run in the same folders, so a file left by the first would be found here in
        // the second round at the latest.
        EXPECT_TRUE(QDir(data_.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    }
}

TEST_F(ProgramTest, ARelaunchWaitsForTheOldProcess) {
    SpawnedProcess old(QStringLiteral("cat"), {});
    ASSERT_TRUE(old.started());
    // The old process is a plain `cat`: the wait goes by process number alone, whatever the
    // program is.
    SpawnedProcess* relaunch = launch({QStringLiteral("--after-pid"), QString::number(old.pid())});
    QByteArray seen;
    ASSERT_TRUE(says(*relaunch, seen, "waiting for process")) << seen.toStdString();
    // While the old one lives the new one has not started.
    EXPECT_FALSE(QFileInfo::exists(socket()));
    EXPECT_TRUE(relaunch->running());
    // This ends the old process, after which the relaunch must go on by itself and open its
    // socket.
    old.closeInput();
    ASSERT_TRUE(old.waitForFinished(30s));
    EXPECT_TRUE(runUntil([&] { return listening(); }, 2min));
}

TEST_F(ProgramTest, EndingStopsTheBackendAndTheNextLaunchOpensTheSameCatalog) {
    const QString probe = runtime_.path() + QStringLiteral("/probe.txt");
    environment_.insert(QStringLiteral("PALOMIR_LAUNCH_PROBE"), probe);
    // Counts the paints reported so far, over all launches, because the launches share one probe
    // file that grows. A file that is not there yet counts as zero, so this can be polled from the
    // start.
    const auto paints = [&] {
        QFile file(probe);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count("painted ") : 0;
    };
    SpawnedProcess* first = launch({});
    ASSERT_TRUE(runUntil([&] { return paints() == 1; }, 2min));
    // A session's end: the windows close and the backend stops.
    first->terminate();
    ASSERT_TRUE(first->waitForFinished(60s));
    EXPECT_TRUE(first->normalExit());
    EXPECT_EQ(first->exitCode(), 0);
    const QByteArray said = first->readAllStandardError();
    EXPECT_TRUE(said.contains("host stopped")) << said.toStdString();
    // An orderly end removes the socket file, unlike the ended process in the earlier test, so the
    // next launch finds nothing to take over.
    EXPECT_FALSE(QFileInfo::exists(socket()));
    // The next launch gets the same catalog: ready (its library paints), with
    // nothing left to migrate.
    SpawnedProcess* second = launch({});
    ASSERT_TRUE(runUntil([&] { return paints() == 2; }, 2min));
    second->terminate();
    ASSERT_TRUE(second->waitForFinished(60s));
    EXPECT_FALSE(second->readAllStandardError().contains("migrated"));
    // Shows that the first launch did log a migration. Without this the check above would also
    // pass if the message were never written.
    EXPECT_TRUE(said.contains("migrated"));
}

TEST_F(ProgramTest, TheLaunchProbeTellsTheLibrarysFirstPaintOnce) {
    const QString probe = runtime_.path() + QStringLiteral("/probe.txt");
    environment_.insert(QStringLiteral("PALOMIR_LAUNCH_PROBE"), probe);
    SpawnedProcess* program = launch({});
    ASSERT_TRUE(program->started());
    QByteArray text;
    ASSERT_TRUE(runUntil(
        [&] {
            QFile file(probe);
            if (file.open(QIODevice::ReadOnly)) text = file.readAll();
            // The line break comes last, so waiting for it avoids reading a number that is only
            // half written.
            return text.endsWith('\n');
        },
        2min));
    const QList<QByteArray> lines = text.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1);
    ASSERT_TRUE(lines[0].startsWith("painted "));
    bool ok = false;
    // "painted " is 8 characters long, so the number starts at index 8; `ok` catches anything
    // behind it that is not a number.
    const double milliseconds = lines[0].mid(8).toDouble(&ok);
    EXPECT_TRUE(ok);
    EXPECT_GT(milliseconds, 0);
    EXPECT_TRUE(program->running());
}

}  // namespace
}  // namespace palomir::shell
