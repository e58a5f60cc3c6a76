// The Backend over the real library, in private data and cache folders.

#include "palomir/client/backend.hpp"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>

#include "event_loop.hpp"
#include "holder_process.hpp"
#include "palomir/client/catalog_holder.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/system_service.pb.h"
#include "scoped_environment.hpp"

namespace palomir::client {
namespace {

using palomir::testing::runUntil;

// Gives each test private data and cache folders through the XDG variables. Members are destroyed
// in reverse order: the tasks' scope goes first, then the environment, and the folders last.
class BackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on
        // without its private folders.
        ASSERT_TRUE(data_.isValid() && cache_.isValid());
        environment_.set("XDG_DATA_HOME", data_.path().toLocal8Bit());
        environment_.set("XDG_CACHE_HOME", cache_.path().toLocal8Bit());
    }

    std::unique_ptr<Backend> make() {
        return std::make_unique<Backend>(
            linkedBackend(), QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)),
            std::nullopt);
    }

    // Returns once the state is no longer starting, whether the start succeeded or failed. A
    // failed wait ends only this helper and not the calling test, so the tests check the state
    // themselves. For a backend that is already ready the wait is over at once.
    void start(Backend& backend) {
        scope_.start(backend.start());
        ASSERT_TRUE(
            runUntil([&] { return backend.state().kind != Backend::State::Kind::starting; }));
    }

    // Where the default catalog lies below the private data folder. Tests use it to look for the
    // files, to occupy the place beforehand and to confirm a deletion.
    std::string package() const {
        return data_.filePath(QStringLiteral("Palomir/Catalogs/Library.palomircatalog"))
            .toStdString();
    }

    QTemporaryDir data_;
    QTemporaryDir cache_;
    palomir::testing::ScopedEnvironment environment_;
    TaskScope scope_;
};

// The host is taken by value, so the coroutine's frame keeps it alive across the await. The answer
// is written through a pointer, and its target must outlive the task.
Task<> getStorage(std::shared_ptr<PalomirHost> host,
                  std::optional<Result<palomir::v1::GetStorageResponse>>* answer) {
    const palomir::v1::GetStorageRequest request;
    Result<palomir::v1::GetStorageResponse> result =
        co_await SystemServiceClient(host).getStorage(request);
    answer->emplace(std::move(result));
}

TEST_F(BackendTest, StartOpensTheDefaultCatalogInTheUsersFoldersOnce) {
    auto backend = make();
    int stateChanges = 0;
    int catalogChanges = 0;
    // Both counters are connected before the start, so that they see the first change as well.
    QObject::connect(backend.get(), &Backend::stateChanged, [&] { ++stateChanges; });
    QObject::connect(backend.get(), &Backend::catalogChanged, [&] { ++catalogChanges; });
    start(*backend);
    ASSERT_EQ(backend->state(), Backend::State(Backend::State::Kind::ready))
        << backend->state().failure->error.message;
    ASSERT_TRUE(backend->catalog().has_value());
    EXPECT_FALSE(backend->catalog()->catalog_id().empty());
    EXPECT_TRUE(std::filesystem::exists(package() + "/catalog.sqlite"));
    QFile discovery(QString::fromStdString(package() + "/host.json"));
    ASSERT_TRUE(discovery.open(QIODevice::ReadOnly));
    // The discovery file must contain the runtime folder's path, which shows that the XDG variable
    // decides where the socket goes.
    EXPECT_TRUE(discovery.readAll().contains(qgetenv("XDG_RUNTIME_DIR") + "/palomir/"));

    std::optional<Result<palomir::v1::GetStorageResponse>> storage;
    scope_.start(getStorage(backend->host(), &storage));
    ASSERT_TRUE(runUntil([&] { return storage.has_value(); }));
    ASSERT_TRUE(storage->ok());
    std::map<palomir::v1::StorageKind, std::string> paths;
    for (const auto& use : storage->value().uses()) paths[use.kind()] = use.path();
    // rfind with position 0 tries only the beginning, so a result of 0 means "starts with". A kind
    // missing from the answer gives an empty path from the map, and the check fails.
    EXPECT_EQ(paths[palomir::v1::STORAGE_KIND_THUMBNAILS].rfind(
                  cache_.path().toStdString() + "/Palomir/", 0),
              0u)
        << paths[palomir::v1::STORAGE_KIND_THUMBNAILS];
    EXPECT_EQ(
        paths[palomir::v1::STORAGE_KIND_MODELS].rfind(data_.path().toStdString() + "/Palomir/", 0),
        0u)
        << paths[palomir::v1::STORAGE_KIND_MODELS];

    // A second start on a ready backend must keep the same host and signal nothing. The ten turns
    // of the event loop give late signals a chance to arrive before the counts are compared.
    const std::shared_ptr<PalomirHost> host = backend->host();
    start(*backend);
    for (int turn = 0; turn < 10; ++turn) palomir::testing::runPending();
    EXPECT_EQ(backend->host(), host);
    // The one change is from starting to ready; the second start adds none.
    EXPECT_EQ(stateChanges, 1);
    EXPECT_EQ(catalogChanges, 1);

    backend->stop();
    backend->stop();
    // Stopping does not reset the state: it still reads ready although the backend has been
    // stopped twice.
    EXPECT_EQ(backend->state(), Backend::State(Backend::State::Kind::ready));
    EXPECT_TRUE(backend->deleteCatalog());
    EXPECT_FALSE(std::filesystem::exists(package()));
    // With the package already gone the deletion still reports success, so it can be repeated.
    EXPECT_TRUE(backend->deleteCatalog());
}

// The file occupies the path where the catalogs' folder has to be, so that folder cannot be made.
// This fails before a host exists, which is why host and events are null here, unlike in the
// failures reported by the backend.
TEST_F(BackendTest, ARegularFileInPlaceOfTheCatalogsFolderFailsWithoutAHost) {
    std::filesystem::create_directories(data_.filePath(QStringLiteral("Palomir")).toStdString());
    QFile blocker(data_.filePath(QStringLiteral("Palomir/Catalogs")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto backend = make();
    start(*backend);
    ASSERT_EQ(backend->state().kind, Backend::State::Kind::failed);
    EXPECT_EQ(backend->state().failure->kind, Backend::Failure::Kind::folder);
    EXPECT_FALSE(backend->state().failure->folder.isEmpty());
    EXPECT_EQ(backend->host(), nullptr);
    EXPECT_EQ(backend->events(), nullptr);
    // The deletion fails here, whereas a package that is simply absent counts as deleted.
    EXPECT_FALSE(backend->deleteCatalog());
}

// The path is taken by value because callers pass the temporary from package(), which would be
// gone when the coroutine resumes.
Task<> openCatalog(std::shared_ptr<PalomirHost> host, std::string path,
                   std::optional<Result<palomir::v1::OpenCatalogResponse>>* answer) {
    palomir::v1::OpenCatalogRequest request;
    request.set_path(path);
    request.set_create(true);
    Result<palomir::v1::OpenCatalogResponse> result =
        co_await CatalogServiceClient(host).openCatalog(request);
    answer->emplace(std::move(result));
}

// Another host holds the default catalog: the start fails with the backend's
// 300 and keeps its host and hub, and the catalog cannot be deleted.
TEST_F(BackendTest, ACatalogHeldElsewhereFailsTheStartAndTheDeletion) {
    PalomirHostOptions options;
    options.home = QUrl::fromLocalFile(QString::fromLocal8Bit(qgetenv("HOME")));
    auto other = PalomirHost::create(linkedBackend(), options);
    ASSERT_TRUE(other.ok());
    // Only the parent folder is made here; the package itself is left to the other host, whose
    // request says create.
    std::filesystem::create_directories(std::filesystem::path(package()).parent_path());
    std::optional<Result<palomir::v1::OpenCatalogResponse>> held;
    scope_.start(openCatalog(other.value(), package(), &held));
    // The other host must hold the catalog before the Backend starts, otherwise the two would race
    // for it and either could be refused.
    ASSERT_TRUE(runUntil([&] { return held.has_value(); }));
    ASSERT_TRUE(held->ok()) << held->error().message;

    auto backend = make();
    start(*backend);
    ASSERT_EQ(backend->state().kind, Backend::State::Kind::failed);
    ASSERT_EQ(backend->state().failure->kind, Backend::Failure::Kind::backend);
    // In the backend's texts, 300 has the key error.catalogLocked.
    EXPECT_EQ(backend->state().failure->error.code, 300);
    EXPECT_NE(backend->host(), nullptr);
    EXPECT_NE(backend->events(), nullptr);
    EXPECT_FALSE(backend->catalog().has_value());
    // The refusal comes from the other holder, as the same call succeeds below once that host is
    // closed.
    EXPECT_FALSE(backend->deleteCatalog());
    backend->stop();
    other.value()->close();
    EXPECT_TRUE(backend->deleteCatalog());
}

// Another process holds the default catalog: the start fails with the
// backend's 300 and keeps its host and hub, and the deletion is refused with
// the same code until that process has let go.
TEST_F(BackendTest, ACatalogHeldByAnotherProcessFailsTheStartAndTheDeletion) {
    palomir::testing::HolderProcess holder;
    ASSERT_EQ(holder.started(), QStringLiteral("ready"));
    // Finding the catalog in this test's own data folder shows that the other process opened the
    // same package the Backend is about to try.
    ASSERT_TRUE(std::filesystem::exists(package() + "/catalog.sqlite"));

    auto backend = make();
    start(*backend);
    ASSERT_EQ(backend->state().kind, Backend::State::Kind::failed);
    ASSERT_EQ(backend->state().failure->kind, Backend::Failure::Kind::backend);
    EXPECT_EQ(backend->state().failure->error.code, 300) << backend->state().failure->error.message;
    EXPECT_NE(backend->host(), nullptr);
    EXPECT_NE(backend->events(), nullptr);
    EXPECT_FALSE(backend->catalog().has_value());
    EXPECT_FALSE(backend->deleteCatalog());
    const QUrl catalog = QUrl::fromLocalFile(QString::fromStdString(package()));
    const QUrl home = QUrl::fromLocalFile(QString::fromLocal8Bit(qgetenv("HOME")));
    // Backend's own deletion answers only true or false, so the static function is called directly
    // to see the code of the refusal.
    const Status refused = PalomirHost::deleteCatalog(linkedBackend(), catalog, home);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, 300) << refused.error().message;
    // A refused deletion must leave the database in place, since the other process is still using
    // it.
    EXPECT_TRUE(std::filesystem::exists(package() + "/catalog.sqlite"));
    backend->stop();

    // The holder has to finish before the deletion is tried again; while it ran, the same call was
    // refused.
    EXPECT_EQ(holder.finish(), 0);
    EXPECT_TRUE(backend->deleteCatalog());
    EXPECT_FALSE(std::filesystem::exists(package()));
}

// A socket folder below a folder anyone may change is refused by the backend
// when it opens the catalog; the host and the hub stay.
TEST_F(BackendTest, ASocketFolderBelowAnOpenFolderFailsTheOpening) {
    QTemporaryDir open;
    ASSERT_TRUE(open.isValid());
    // chmod sets the mode exactly, while a mode given to mkdir is reduced by the umask. With 0777
    // and no sticky bit, any user could rename or replace "run", although that folder itself is
    // 0700.
    ASSERT_EQ(::chmod(open.path().toLocal8Bit().constData(), 0777), 0);
    const std::string runtime = open.filePath(QStringLiteral("run")).toStdString();
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    // The variable is changed before the Backend is made, so both its construction and its start
    // see the new folder.
    environment_.set("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
    auto backend = make();
    start(*backend);
    ASSERT_EQ(backend->state().kind, Backend::State::Kind::failed);
    ASSERT_EQ(backend->state().failure->kind, Backend::Failure::Kind::backend);
    // In the backend's texts, 102 has the key error.fileWriteFailed.
    EXPECT_EQ(backend->state().failure->error.code, 102) << backend->state().failure->error.message;
    EXPECT_NE(backend->host(), nullptr);
    EXPECT_NE(backend->events(), nullptr);
    backend->stop();
}

TEST_F(BackendTest, StopBeforeStartDoesNothing) {
    auto backend = make();
    backend->stop();
    backend->stop();
    // A new Backend already reads starting, so this state does not prove that start() was ever
    // called.
    EXPECT_EQ(backend->state(), Backend::State(Backend::State::Kind::starting));
    EXPECT_EQ(backend->host(), nullptr);
}

// Who has a catalog open, as its discovery file names the program serving
// it: what the start's failure card tells when the catalog is held.
void writeDiscovery(const QTemporaryDir& package, const QByteArray& text) {
    // WriteOnly truncates, so each call replaces the earlier text. The QFile closes on return, and
    // the content is then complete for the reader.
    QFile file(QDir(package.path()).filePath(QStringLiteral("host.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A process that runs, under a name of its own, until it is killed.
pid_t namedProcess(const char* name) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_NAME, name);
        // pause() returns after a handled signal, so it needs the loop. The child must never
        // return from here, or it would run the rest of the tests as a second process.
        for (;;) ::pause();
    }
    // Only the parent gets here; the caller has to kill the child and wait for it.
    return child;
}

TEST(CatalogHolder, NamesTheRunningProgramTheDiscoveryFileNames) {
    QTemporaryDir package;
    ASSERT_TRUE(package.isValid());
    // Without a discovery file there is no holder to name.
    EXPECT_FALSE(catalogHolder(package.path()).has_value());

    const pid_t helper = namedProcess("palomir");
    // The name is set by the child itself; give it the moment it takes.
    for (int tries = 0; tries < 100; ++tries) {
        // comm ends in a newline, hence the trimming. With 100 tries and 10 ms between them, the
        // wait lasts about a second at most.
        QFile command(QStringLiteral("/proc/%1/comm").arg(helper));
        if (command.open(QIODevice::ReadOnly) && command.readAll().trimmed() == "palomir") break;
        ::usleep(10000);
    }
    writeDiscovery(package, QByteArray("{\"socket\":\"/run/s.sock\",\"pid\":") +
                                QByteArray::number(helper) + "}\n");
    const std::optional<CatalogHolder> held = catalogHolder(package.path());
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->pid, helper);
    // The file written above holds only a socket and a pid, so the name must have come from the
    // running process.
    EXPECT_EQ(held->name, QStringLiteral("palomir"));

    // Once it has ended, the file names nobody.
    ::kill(helper, SIGKILL);
    ::waitpid(helper, nullptr, 0);
    // The file still holds the pid, but the process is gone. The waitpid before this matters:
    // until it is reaped, a killed child remains as a zombie with its entry in /proc.
    EXPECT_FALSE(catalogHolder(package.path()).has_value());

    // In turn: no JSON, an array instead of an object, zero, a negative number, a fraction and a
    // string. Nothing is rounded or converted: 12.5 does not become 12, and "1" does not name
    // process 1.
    for (const QByteArray& text : {QByteArray("not json"), QByteArray("[1]"),
                                   QByteArray("{\"pid\":0}"), QByteArray("{\"pid\":-5}"),
                                   QByteArray("{\"pid\":12.5}"), QByteArray("{\"pid\":\"1\"}")}) {
        SCOPED_TRACE(text.toStdString());
        writeDiscovery(package, text);
        EXPECT_FALSE(catalogHolder(package.path()).has_value());
    }
}

}  // namespace
}  // namespace palomir::client
