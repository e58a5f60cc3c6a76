// The storage model over a scripted C interface: the report and its sums, the
// freeing runs, the copies measurement, and folderBytes over real files.

#include "palomir/client/storage_model.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "model_harness.hpp"
#include "palomir/client/task.hpp"

namespace palomir::client {
namespace {

using palomir::testing::ModelHarness;
using palomir::testing::runUntil;
using palomir::v1::StorageKind;

// Tests StorageModel over a ModelHarness that holds its calls, and folderBytes over real files. A
// new model asks for a storage report; a freeing run or a change of the copies sends further
// calls, and the tests answer or fail these by hand and then read the model. A finished run asks
// for a new report, so a test has to answer that one too before it goes on. Sizes of real files
// are taken from the file system and not written as numbers, since the allocation depends on where
// the test runs.
constexpr const char* kGet = "palomir.v1.SystemService/GetStorage";
constexpr const char* kClear = "palomir.v1.SystemService/ClearStorage";
constexpr const char* kHistories = "palomir.v1.CatalogService/ClearHistories";
constexpr const char* kCount = "palomir.v1.CatalogService/CountVersions";

// One entry of a report. The path is made from the kind's number, so different kinds get different
// paths.
palomir::v1::StorageUse use(StorageKind kind, std::uint64_t bytes, bool clearable) {
    palomir::v1::StorageUse out;
    out.set_kind(kind);
    out.set_bytes(bytes);
    out.set_clearable(clearable);
    out.set_path("/caches/" + std::to_string(kind));
    return out;
}

// Bytes the file at `path` takes on disk.
std::uint64_t allocated(const QString& path) {
    // Looks at the entry itself: for a symbolic link, lstat describes the link and not its target.
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
    // st_blocks counts units of 512 bytes, whatever block size the file system uses, so 8 blocks
    // are 4096 bytes on disk even for a file of one byte.
    return static_cast<std::uint64_t>(status.st_blocks) * 512u;
}

// Creates the missing parent folders and replaces a file that is already there. A failed ASSERT
// leaves this helper but not the test that called it.
void write(const QString& path, qsizetype bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
}

TEST(FolderBytes, CountsTheAllocationOfRegularFilesWithoutFollowingLinks) {
    QTemporaryDir dir;
    const QString root = dir.path() + "/copies";
    write(root + "/a.jpg", 10'000);
    write(root + "/.hidden/b.jpg", 5'000);
    write(root + "/sub/deeper/c.jpg", 1);
    write(dir.path() + "/outside/large.bin", 200'000);
    // Both links lead to the large file outside the folder, one directly and one through its
    // folder. Following either would add its 200,000 bytes and break the sum.
    ASSERT_TRUE(QFile::link(dir.path() + "/outside/large.bin", root + "/link.bin"));
    ASSERT_TRUE(QFile::link(dir.path() + "/outside", root + "/linked-folder"));
    // A sparse file counts by its allocation, not its length.
    {
        QFile sparse(root + "/sparse.bin");
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        // Gives the file a length of 1 GiB without writing data. The check below wants less than 1
        // MiB allocated, so counting by length would be far off.
        ASSERT_TRUE(sparse.resize(qint64(1) << 30));
    }
    // A pipe is not a regular file and must add nothing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/pipe").constData(), 0600), 0);
    const std::uint64_t expected = allocated(root + "/a.jpg") + allocated(root + "/.hidden/b.jpg") +
                                   allocated(root + "/sub/deeper/c.jpg") +
                                   allocated(root + "/sparse.bin");
    EXPECT_LT(allocated(root + "/sparse.bin"), std::uint64_t(1) << 20);
    EXPECT_EQ(StorageModel::folderBytes(root), expected);
    // A missing folder and a path that names a file both give 0, with no separate sign of failure.
    EXPECT_EQ(StorageModel::folderBytes(root + "/missing"), 0u);
    EXPECT_EQ(StorageModel::folderBytes(root + "/a.jpg"), 0u);
    // An unreadable folder below is passed over (root reads it all the same).
    const std::uint64_t below = allocated(root + "/sub/deeper/c.jpg");
    // Without permissions, sub cannot be entered, so the file below it drops out of the sum while
    // the rest still counts. Root ignores the mode and gets the full sum.
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/sub").constData(), 0), 0);
    EXPECT_EQ(StorageModel::folderBytes(root), ::geteuid() == 0 ? expected : expected - below);
    // Restores access so that the temporary folder can be removed with all it holds.
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/sub").constData(), 0700), 0);
}

class StorageModelTest : public ::testing::Test {
  protected:
    // Answers the first held report call. One must be held, because front() on an empty list is
    // undefined; a new model and a finished freeing both provide one.
    void answerReport(std::vector<palomir::v1::StorageUse> uses) {
        palomir::v1::GetStorageResponse report;
        for (auto& entry : uses) *report.add_uses() = std::move(entry);
        harness_.answer(harness_.held(kGet).front(), report);
    }

    // Counts all report calls so far, answered ones included, so it only grows.
    std::size_t reports() { return harness_.requests<palomir::v1::GetStorageRequest>(kGet).size(); }

    ModelHarness harness_;
    // Built after the harness whose host it uses, and destroyed before it. Building it already
    // sends the first report call.
    StorageModel model_{harness_.host()};
    TaskScope scope_;
};

// Before the answer, the sums are 0 and no entry exists. The report then gives 20 + 3 = 23
// clearable bytes, and 23 + 100 = 123 in total because the catalog counts although it cannot be
// cleared. A kind the report lacks gives no entry, not one of 0 bytes.
TEST_F(StorageModelTest, ANewModelAsksForOneReportAndSumsItsUses) {
    EXPECT_TRUE(model_.uses().empty());
    EXPECT_EQ(model_.totalBytes(), 0u);
    EXPECT_EQ(model_.clearableBytes(), 0u);
    EXPECT_EQ(model_.copiesBytes(), 0u);
    EXPECT_EQ(model_.copiesCount(), 0);
    EXPECT_EQ(harness_.held(kGet).size(), 1u);
    answerReport({use(palomir::v1::STORAGE_KIND_CATALOG, 100, false),
                  use(palomir::v1::STORAGE_KIND_THUMBNAILS, 20, true),
                  use(palomir::v1::STORAGE_KIND_BAKED_RESULTS, 3, true)});
    EXPECT_EQ(model_.clearableBytes(), 23u);
    EXPECT_EQ(model_.totalBytes(), 123u);
    ASSERT_TRUE(model_.use(palomir::v1::STORAGE_KIND_THUMBNAILS).has_value());
    EXPECT_EQ(model_.use(palomir::v1::STORAGE_KIND_THUMBNAILS)->bytes(), 20u);
    EXPECT_EQ(model_.use(palomir::v1::STORAGE_KIND_MODELS), std::nullopt);
    // No copies: nothing was counted.
    EXPECT_TRUE(harness_.requests<palomir::v1::CountVersionsRequest>(kCount).empty());
}

TEST_F(StorageModelTest, OneFreeingAtATimeAndItsOutcome) {
    answerReport({use(palomir::v1::STORAGE_KIND_CATALOG, 100, false)});
    // No clearable entry: an empty list, sent once however often asked.
    model_.clearCaches();
    model_.clearCaches();
    // A run is already under way, so this is dropped and not queued: no histories call is held,
    // even after settling.
    model_.clearHistories();
    EXPECT_EQ(model_.freeing(), StorageModel::Freeing::caches);
    const std::vector<std::uint64_t> held = harness_.held(kClear);
    ASSERT_EQ(held.size(), 1u);
    harness_.settle();
    EXPECT_TRUE(harness_.fake().heldCalls(kHistories).empty());
    EXPECT_EQ(harness_.requests<palomir::v1::ClearStorageRequest>(kClear).front().kinds_size(), 0);
    palomir::v1::ClearStorageResponse cleared;
    cleared.set_freed_bytes(0);
    harness_.answer(held.front(), cleared);
    EXPECT_EQ(model_.freeing(), std::nullopt);
    // Freeing 0 bytes is still an outcome, unlike the empty value that stands for no finished run.
    EXPECT_EQ(model_.freed(), 0u);
    // The first report came from creating the model, the second from the end of the run.
    EXPECT_EQ(reports(), 2u);
    answerReport({use(palomir::v1::STORAGE_KIND_THUMBNAILS, 20, true)});

    // A failing histories run: failure, no freed, a new report.
    model_.clearHistories();
    // Starting a run drops the result of the one before, here the 0 from the caches.
    EXPECT_EQ(model_.freed(), std::nullopt);
    harness_.fail(harness_.held(kHistories).front(), 700, "read-only");
    EXPECT_EQ(model_.freeing(), std::nullopt);
    EXPECT_EQ(model_.freed(), std::nullopt);
    EXPECT_EQ(model_.failure()->code, 700);
    EXPECT_EQ(reports(), 3u);
    // A report that comes does not clear the failure; a freeing that succeeds does.
    answerReport({use(palomir::v1::STORAGE_KIND_THUMBNAILS, 20, true)});
    EXPECT_TRUE(model_.failure().has_value());
    // Kinds passed in are sent as they are. The last report lists only thumbnails as clearable,
    // yet the request carries the baked results.
    model_.clearCaches(std::vector<StorageKind>{palomir::v1::STORAGE_KIND_BAKED_RESULTS});
    cleared.set_freed_bytes(20);
    harness_.answer(harness_.held(kClear).front(), cleared);
    EXPECT_EQ(model_.failure(), std::nullopt);
    EXPECT_EQ(model_.freed(), 20u);
    const auto sent = harness_.requests<palomir::v1::ClearStorageRequest>(kClear);
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(sent[1].kinds_size(), 1);
    EXPECT_EQ(sent[1].kinds(0), palomir::v1::STORAGE_KIND_BAKED_RESULTS);
}

TEST_F(StorageModelTest, TheCopiesAreMeasuredAndCountedUnderTheirFolder) {
    answerReport({});
    QTemporaryDir dir;
    write(dir.path() + "/photo.jpg", 9'000);
    // One way of setting the copies and answering their count. counted is the folder expected in
    // the request, failure the error code to answer with, and reported whether the model then
    // shows a failure.
    struct Case {
        const char* name;
        QString folder;
        std::string counted;
        std::optional<int> failure;
        std::int64_t count;
        bool reported;
    };
    // The counts go 4, 5, 0, 0. Code 2 resets the 5 to 0 without showing a failure. Code 4 is
    // shown and leaves the count as it was, which is the 0 from the case before.
    const std::vector<Case> cases = {
        {"one final slash dropped", dir.path() + "/", dir.path().toStdString(), std::nullopt, 4,
         false},
        {"a path without one sent unchanged", dir.path(), dir.path().toStdString(), std::nullopt, 5,
         false},
        {"a folder the catalog does not know counts 0", dir.path(), dir.path().toStdString(), 2, 0,
         false},
        {"another error is shown and keeps the count", dir.path(), dir.path().toStdString(), 4, 0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the copies is not relied on to clear an old failure, so it is cleared by hand
        // before each case.
        model_.setFailure(std::nullopt);
        model_.setCopies(StorageModel::Copies(QUrl::fromLocalFile(c.folder), {}, {}));
        const std::vector<std::uint64_t> held = harness_.held(kCount);
        ASSERT_EQ(held.size(), 1u);
        // The size on disk is known while the count is still unanswered, so the two figures do not
        // wait for each other.
        EXPECT_EQ(model_.copiesBytes(), allocated(dir.path() + "/photo.jpg"));
        const auto request = harness_.requests<palomir::v1::CountVersionsRequest>(kCount).back();
        EXPECT_EQ(request.query().folder(), c.counted);
        EXPECT_TRUE(request.query().include_subfolders());
        EXPECT_FALSE(request.has_selector());
        if (c.failure) {
            harness_.fail(held.front(), *c.failure, "refused");
        } else {
            palomir::v1::CountVersionsResponse counted;
            counted.set_count(c.count);
            harness_.answer(held.front(), counted);
        }
        EXPECT_EQ(model_.copiesCount(), c.count);
        EXPECT_EQ(model_.failure().has_value(), c.reported);
    }
    // The report was empty, so the total is the copies alone; they are added to what the report
    // lists.
    EXPECT_EQ(model_.totalBytes(), allocated(dir.path() + "/photo.jpg"));
    // No copies: both figures 0 without a call.
    model_.setCopies(std::nullopt);
    EXPECT_EQ(model_.copiesBytes(), 0u);
    EXPECT_EQ(model_.copiesCount(), 0);
    harness_.settle();
    EXPECT_TRUE(harness_.fake().heldCalls(kCount).empty());
    // Without copies there is nothing to remove.
    model_.removeCopies();
    EXPECT_EQ(model_.freeing(), std::nullopt);
}

// Stands in for the action that removes the copies. It counts its run, then either returns the
// given error and leaves the file, or deletes the file and succeeds. File and outcome are taken by
// value, so they live in the coroutine; runs has to outlive it.
Task<Status> removal(QString file, std::optional<PalomirError> outcome, int* runs) {
    ++*runs;
    if (outcome) co_return Status(*outcome);
    QFile::remove(file);
    co_return Status();
}

TEST_F(StorageModelTest, RemovingCopiesFreesWhatTheRemovalGaveBackOrShowsItsFailure) {
    answerReport({});
    QTemporaryDir dir;
    const QString photo = dir.path() + "/photo.jpg";
    int runs = 0;
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "the library's removal job failed" : "removed");
        // Written anew in each round, and its size is taken before the removal, because the
        // successful round deletes the file.
        write(photo, 9'000);
        const std::uint64_t size = allocated(photo);
        std::optional<PalomirError> outcome;
        if (fails) outcome = PalomirError(300, "the catalog is busy");
        // The action copies the path and the outcome but refers to runs, which is declared outside
        // the loop and so counts over both rounds.
        model_.setCopies(StorageModel::Copies(
            QUrl::fromLocalFile(dir.path()), {},
            [photo, outcome, &runs] { return removal(photo, outcome, &runs); }));
        // Setting the copies sent a count call. It is answered here so that the count held after
        // the removal is the new one.
        harness_.answer(harness_.held(kCount).front(), palomir::v1::CountVersionsResponse());
        const std::size_t before = reports();
        model_.removeCopies();
        EXPECT_EQ(model_.freeing(), StorageModel::Freeing::copies);
        ASSERT_TRUE(runUntil([&] { return !model_.freeing().has_value(); }));
        if (fails) {
            EXPECT_EQ(model_.freed(), std::nullopt);
            EXPECT_EQ(model_.failure(), PalomirError(300, "the catalog is busy"));
        } else {
            // The freed bytes equal the file's allocation before the removal. The action returns
            // just a Status, so the figure does not come from it.
            EXPECT_EQ(model_.freed(), size);
            EXPECT_EQ(model_.failure(), std::nullopt);
        }
        // The report and the measurement run either way.
        EXPECT_EQ(harness_.held(kGet).size(), 1u);
        EXPECT_EQ(reports(), before + 1);
        // Answers both calls that followed the run, so the next round starts with none held and
        // front() finds its own.
        answerReport({});
        harness_.answer(harness_.held(kCount).front(), palomir::v1::CountVersionsResponse());
    }
    // Once in each round: a failed removal is not tried again.
    EXPECT_EQ(runs, 2);
}

TEST_F(StorageModelTest, DeletingTheLibraryRunsTheActionWhenSet) {
    answerReport({});
    int deleted = 0;
    int announced = 0;
    QObject::connect(&model_, &StorageModel::deletesLibraryChanged, [&] { ++announced; });
    // With no action set, this does nothing. The total of 1 at the end comes from the later call,
    // made after an action was set.
    model_.deleteLibrary();
    model_.setDeletesLibrary([&] { ++deleted; });
    // Setting an action a second time is announced again, and it replaces the first: the one call
    // below runs one action, not two.
    model_.setDeletesLibrary([&] { ++deleted; });
    model_.deleteLibrary();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(announced, 2);
}

}  // namespace
}  // namespace palomir::client
