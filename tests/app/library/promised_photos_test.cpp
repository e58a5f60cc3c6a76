// Promised photos with fake receivers writing on their own threads: the
// question and the files held until it is answered, copying into the
// source application's subfolder, refusing, remembering, receivers of
// several files, name clashes, cancelling, progress, failures, files that
// are no pictures or lie elsewhere, several questions waiting in order, and
// staging on another file system than the copies.

#include "palomir/library/promised_photos.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "arriving_fakes.hpp"
#include "event_loop.hpp"
#include "palomir/client/memory_preference_store.hpp"

namespace palomir::library {
namespace {

using palomir::testing::runUntil;
using testing::FakeReceiver;
using testing::Gate;
using testing::PromisedFile;

// A file that cannot be opened reads as empty, just like an empty one, so comparing with non-empty
// bytes also proves that the file is there.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sorted by name and with hidden entries, so a leftover temporary file would show whatever its
// name. A folder that does not exist also gives an empty list, so an empty result does not prove
// that the folder is there.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Each test works in private folders for staging and for copies, with a PromisedPhotos built over
// a real Arrivals whose callbacks only record what landed and what failed. Tests drive it with
// receive() and answer(), run the event loop until the fakes' files are noticed, and then compare
// the records with the disk.
class PromisedPhotosTest : public ::testing::Test {
  protected:
    PromisedPhotosTest() { init(QString()); }

    // The staging root below `cacheBase` (none: a private temporary folder).
    void init(const QString& cacheBase) {
        // The earlier object goes before another is built over the staging root, so calling init()
        // again in a test acts as a restart of the application.
        promised_.reset();
        if (!cacheBase.isEmpty()) {
            otherCache_ = std::make_unique<QTemporaryDir>(cacheBase + "/palomir-staging-XXXXXX");
            // A failing assertion returns from init() only and not from the test, leaving
            // promised_ null. A test that passes a cacheBase has to check promised_ afterwards.
            ASSERT_TRUE(otherCache_->isValid());
        }
        // Once otherCache_ is made it stays the chosen base, also for a later init() without a
        // cacheBase. The path is only put together here; no folder is made.
        root_ = (otherCache_ ? otherCache_->path() : cache_.path()) + "/Palomir/Arrivals";
        arrivals_.setOnArrival([this](const QUuid& id, const QUrl& file, bool copied) {
            arrived_.push_back({id, file, copied});
        });
        arrivals_.setOnFailure([this](const QString& name) { failed_.push_back(name); });
        promised_ = std::make_unique<PromisedPhotos>(arrivals_, QUrl::fromLocalFile(copies_.path()),
                                                     preferences_, root_);
    }

    // The fixture keeps its own reference beside the one handed to receive(), so a fake lives
    // until the test clears receivers_ or the fixture ends. Tests pass a gate to decide when files
    // land; without one they may land as soon as the event loop runs.
    std::shared_ptr<FakeReceiver> receiver(std::vector<PromisedFile> files,
                                           std::shared_ptr<Gate> gate = nullptr) {
        auto made = std::make_shared<FakeReceiver>(std::move(files), std::move(gate));
        receivers_.push_back(made);
        return made;
    }

    // The shared pointer lets a test go on asking the batch for its staging path after it has left
    // batches(). The check does not stop the test: with no batch the result is null, with several
    // it is the first in the map's order.
    std::shared_ptr<PromisedBatch> onlyBatch() const {
        EXPECT_EQ(promised_->batches().size(), 1u);
        return promised_->batches().empty() ? nullptr : promised_->batches().begin()->second;
    }
    QString copiesOf(const QString& app) const { return copies_.path() + "/" + app; }
    // In the order of landing. Files of receivers without a gate may land in any order, so tests
    // with several of them sort this list before comparing.
    std::vector<QString> arrivedFiles() const {
        std::vector<QString> files;
        for (const auto& one : arrived_) files.push_back(one.file.toLocalFile());
        return files;
    }

    // One record for each file that landed, not for each arrival: a receiver of several files can
    // give several records with the same id.
    struct Arrived {
        QUuid id;
        QUrl file;
        bool copied;
    };

    QTemporaryDir cache_;
    QTemporaryDir copies_;
    // Null unless init() was given a cacheBase.
    std::unique_ptr<QTemporaryDir> otherCache_;
    QString root_;
    client::MemoryPreferenceStore preferences_;
    Arrivals arrivals_{nullptr};
    std::vector<Arrived> arrived_;
    std::vector<QString> failed_;
    std::vector<std::shared_ptr<FakeReceiver>> receivers_;
    // Declared last and so destroyed first, while the arrivals and preferences it was built with
    // are still there.
    std::unique_ptr<PromisedPhotos> promised_;
};

// The leftover is a folder with a file in it, so removing only empty folders or loose files would
// not pass. The object from the constructor goes first, so that the leftovers are in place when
// the next one starts.
TEST_F(PromisedPhotosTest, StartingEmptiesWhatAnEarlierRunLeftInTheStagingRoot) {
    promised_.reset();
    ASSERT_TRUE(QDir().mkpath(root_ + "/old-batch"));
    QFile left(root_ + "/old-batch/left.jpg");
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    init(QString());
    EXPECT_FALSE(QFileInfo::exists(root_ + "/old-batch"));
}

TEST_F(PromisedPhotosTest, ADropAsksFirstAndHoldsTheFilesThatLandMeanwhile) {
    QSignalSpy questions(promised_.get(), &PromisedPhotos::questionChanged);
    promised_->receive({receiver({{"a.jpg"}}), receiver({{"b.jpg"}}), receiver({{"c.jpg"}})},
                       CopiedPhotos::SourceApp("Viewer", "Photo Viewer"));
    ASSERT_TRUE(promised_->question());
    // One question for the whole drop, not one for each of its three receivers.
    EXPECT_EQ(questions.count(), 1);
    const std::shared_ptr<PromisedBatch> batch = onlyBatch();
    ASSERT_TRUE(batch);
    // The question counts 3 receivers and shows the application's second name, "Photo Viewer",
    // while the folder for the copies is called after the first, "Viewer".
    EXPECT_EQ(*promised_->question(),
              PromisedPhotos::CopyQuestion(batch->id(), 3, QString("Photo Viewer"),
                                           QUrl::fromLocalFile(copiesOf("Viewer"))));
    // The answer is still open, so the files pile up in held() and neither an arrival nor the
    // application's folder may exist yet.
    ASSERT_TRUE(runUntil([&] { return batch->held().size() == 3; }));
    EXPECT_TRUE(arrivals_.items().empty());
    EXPECT_EQ(entries(batch->staging().toLocalFile()), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(batch->staging().toLocalFile(),
              root_ + "/" + batch->id().toString(QUuid::WithoutBraces));
    EXPECT_FALSE(QFileInfo::exists(copiesOf("Viewer")));
}

TEST_F(PromisedPhotosTest, CopyingMovesHeldAndLaterFilesIntoTheApplicationsFolderAndThenFinishes) {
    auto gate = std::make_shared<Gate>();
    // Only b.jpg waits at the gate, so the answer below finds one file held and one still to come,
    // and both ways into the copies folder are tried.
    promised_->receive({receiver({{"a.jpg", "A"}}), receiver({{"b.jpg", "B"}}, gate)},
                       CopiedPhotos::SourceApp("Viewer", "Photo Viewer"));
    const std::shared_ptr<PromisedBatch> batch = onlyBatch();
    ASSERT_TRUE(runUntil([&] { return batch->held().size() == 1; }));
    // The first argument agrees to copying, the second would remember that. No event loop runs
    // between this call and the checks after it, so they show what answer() does before it
    // returns.
    promised_->answer(true, false);
    EXPECT_FALSE(promised_->question());
    // The held file lands at once; the other arrival waits for its file.
    EXPECT_EQ(arrivedFiles(), std::vector<QString>{copiesOf("Viewer") + "/a.jpg"});
    ASSERT_EQ(arrivals_.items().size(), 2u);
    EXPECT_TRUE(arrivals_.items()[0].isImporting);
    EXPECT_EQ(arrivals_.items()[1].name, "b.jpg");
    EXPECT_FALSE(arrivals_.items()[1].isImporting);
    // The batch stays while b.jpg is expected; finishing now would remove the staging folder its
    // writer still needs.
    EXPECT_EQ(promised_->batches().size(), 1u);
    gate->release();
    ASSERT_TRUE(runUntil([&] { return arrived_.size() == 2; }));
    EXPECT_EQ(arrivedFiles(),
              (std::vector<QString>{copiesOf("Viewer") + "/a.jpg", copiesOf("Viewer") + "/b.jpg"}));
    EXPECT_TRUE(arrived_[0].copied && arrived_[1].copied);
    EXPECT_EQ(contents(copiesOf("Viewer") + "/b.jpg"), "B");
    // Finished: out of the batches, its staging folder gone.
    EXPECT_TRUE(promised_->batches().empty());
    EXPECT_FALSE(QFileInfo::exists(batch->staging().toLocalFile()));
    EXPECT_TRUE(failed_.empty());
    // Agreeing without remembering leaves the preference alone, so the next drop asks again.
    EXPECT_TRUE(CopiedPhotos::asksBeforeCopying(preferences_));
}

// A refusal does not wait for receivers that have yet to write, and its remember flag is ignored:
// only copying can be remembered, so the next drop still asks.
TEST_F(PromisedPhotosTest, RefusingDeletesEverythingAndFinishesAtOnceEvenWhenRemembered) {
    auto gate = std::make_shared<Gate>();
    promised_->receive({receiver({{"a.jpg"}}), receiver({{"b.jpg"}}, gate)}, std::nullopt);
    const std::shared_ptr<PromisedBatch> batch = onlyBatch();
    ASSERT_TRUE(runUntil([&] { return batch->held().size() == 1; }));
    promised_->answer(false, true);
    // b.jpg is still behind the gate here, so the batch has ended without it.
    EXPECT_TRUE(promised_->batches().empty());
    EXPECT_FALSE(QFileInfo::exists(batch->staging().toLocalFile()));
    EXPECT_TRUE(CopiedPhotos::asksBeforeCopying(preferences_));
    // A file that lands later is not imported.
    gate->release();
    receivers_.clear();
    // Handles whatever is queued by now, so that a late report would show up in the checks below.
    palomir::testing::runPending();
    EXPECT_TRUE(arrivals_.items().empty());
    EXPECT_TRUE(arrived_.empty());
    EXPECT_TRUE(entries(copies_.path()).isEmpty());
}

TEST_F(PromisedPhotosTest, CopyingRememberedAsksNothingNextTime) {
    promised_->receive({receiver({{"a.jpg"}})}, std::nullopt);
    // Answered before the event loop has run, so nothing is held yet and a.jpg is copied when it
    // lands.
    promised_->answer(true, true);
    EXPECT_FALSE(CopiedPhotos::asksBeforeCopying(preferences_));
    ASSERT_TRUE(runUntil([&] { return arrived_.size() == 1; }));
    // No application: the "Other" folder.
    EXPECT_EQ(arrivedFiles(), std::vector<QString>{copiesOf("Other") + "/a.jpg"});

    // Made after the first question has come and gone, so it counts signals of the second drop
    // only.
    QSignalSpy questions(promised_.get(), &PromisedPhotos::questionChanged);
    promised_->receive({receiver({{"b.jpg"}})}, CopiedPhotos::SourceApp("Viewer", "Photo Viewer"));
    EXPECT_FALSE(promised_->question());
    // The first arrival stays listed after its file has landed, and the new one joins it within
    // receive(): 1 + 1 = 2.
    EXPECT_EQ(questions.count(), 0);
    // Straight to copying: the arrival shows before its file lands.
    EXPECT_EQ(arrivals_.items().size(), 2u);
    ASSERT_TRUE(runUntil([&] { return arrived_.size() == 2; }));
    EXPECT_EQ(arrived_[1].file.toLocalFile(), copiesOf("Viewer") + "/b.jpg");
    EXPECT_TRUE(promised_->batches().empty());
}

// An arrival stands for a receiver, not for a file. Files held at the answer all land under the
// receiver's one arrival; a file that comes after that arrival was delivered is deleted from
// staging and neither copied nor reported as failed.
TEST_F(PromisedPhotosTest, AReceiverOfSeveralFilesHasOneArrivalAndItsLaterFilesGo) {
    auto severalGate = std::make_shared<Gate>();
    auto otherGate = std::make_shared<Gate>();
    const auto several =
        receiver({{"first.jpg", "1"}, {"second.jpg", "2"}, {"third.jpg", "3"}}, severalGate);
    promised_->receive({several, receiver({{"other.jpg"}}, otherGate)}, std::nullopt);
    const std::shared_ptr<PromisedBatch> batch = onlyBatch();
    // Lets two of the three files through, so the third comes only after the answer.
    severalGate->release(2);
    ASSERT_TRUE(runUntil([&] { return batch->held().size() == 2; }));
    promised_->answer(true, false);
    // The one arrival, named after the first promised file, and both held files landing under it.
    ASSERT_EQ(arrived_.size(), 2u);
    EXPECT_EQ(arrived_[0].id, arrived_[1].id);
    EXPECT_EQ(arrivedFiles(), (std::vector<QString>{copiesOf("Other") + "/first.jpg",
                                                    copiesOf("Other") + "/second.jpg"}));
    // Delivered: its third file only goes.
    severalGate->release();
    // The count is the fake's own and says only that it has reported the file; the pending events
    // have to run before the batch has dealt with it.
    ASSERT_TRUE(runUntil([&] { return several->reported == 3; }));
    palomir::testing::runPending();
    // other.jpg is still behind its gate, so the batch has not finished and its folder was not
    // cleared as a whole. The third file was removed by itself.
    EXPECT_TRUE(entries(batch->staging().toLocalFile()).isEmpty());
    EXPECT_EQ(arrived_.size(), 2u);
    otherGate->release();
    ASSERT_TRUE(runUntil([&] { return arrived_.size() == 3; }));
    EXPECT_EQ(arrived_[2].file.toLocalFile(), copiesOf("Other") + "/other.jpg");
    EXPECT_FALSE(QFileInfo::exists(copiesOf("Other") + "/third.jpg"));
    EXPECT_TRUE(promised_->batches().empty());
    EXPECT_TRUE(failed_.empty());
}

// same.jpg arrives with the bytes already on disk, so the existing name serves and no second copy
// is made. clash.jpg arrives as "new" against "already", clash-2.jpg holds "taken too", so the
// first free name is clash-3.jpg.
TEST_F(PromisedPhotosTest, ANameTakenInTheCopiesFolderIsKeptForTheSameBytesAndNumberedOnForOthers) {
    ASSERT_TRUE(QDir().mkpath(copiesOf("Other")));
    for (const char* name : {"same.jpg", "clash.jpg"}) {
        QFile file(copiesOf("Other") + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("already");
    }
    QFile taken(copiesOf("Other") + "/clash-2.jpg");
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("taken too");
    taken.close();
    // Set as if copying had been remembered earlier: the drop below asks nothing and copies
    // straight away.
    preferences_.set(client::PreferenceValue(false), "library.asksBeforeCopying");
    promised_->receive({receiver({{"same.jpg", "already"}}), receiver({{"clash.jpg", "new"}})},
                       std::nullopt);
    ASSERT_TRUE(runUntil([&] { return arrived_.size() == 2; }));
    std::vector<QString> files = arrivedFiles();
    // The two writers run on their own threads, so either file may land first.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<QString>{copiesOf("Other") + "/clash-3.jpg",
                                           copiesOf("Other") + "/same.jpg"}));
    EXPECT_EQ(contents(copiesOf("Other") + "/clash-3.jpg"), "new");
    EXPECT_EQ(contents(copiesOf("Other") + "/clash.jpg"), "already");
}

// Both receivers wait at one gate, so no file has landed when the arrivals are cancelled.
// Cancelling takes the arrival's id out of expected(), from two to one to none, and the batch
// finishes when none is left.
TEST_F(PromisedPhotosTest, CancellingOneArrivalKeepsTheOthersAndTheLastFinishesTheBatch) {
    auto gate = std::make_shared<Gate>();
    promised_->receive({receiver({{"a.jpg"}}, gate), receiver({{"b.jpg"}}, gate)}, std::nullopt);
    promised_->answer(true, false);
    const std::shared_ptr<PromisedBatch> batch = onlyBatch();
    ASSERT_EQ(arrivals_.items().size(), 2u);
    // Both ids are copied out before the first cancel, which may change the list they are read
    // from.
    const QUuid first = arrivals_.items()[0].id;
    const QUuid second = arrivals_.items()[1].id;
    arrivals_.cancel({first});
    EXPECT_EQ(batch->expected(), std::vector<QUuid>{second});
    EXPECT_EQ(promised_->batches().size(), 1u);
    arrivals_.cancel({second});
    EXPECT_TRUE(promised_->batches().empty());
    EXPECT_FALSE(QFileInfo::exists(batch->staging().toLocalFile()));
    // Files that come after are not imported; nothing is reported.
    gate->open();
    // The gate opened only after the batch was gone, so anything the fakes still write has no
    // arrival to go to.
    receivers_.clear();
    palomir::testing::runPending();
    EXPECT_TRUE(arrived_.empty());
    EXPECT_TRUE(failed_.empty());
}

// Progress is matched to an arrival by the promised file's name. Without a name, or with one that
// no receiver promised, it is dropped rather than shown on some other arrival.
TEST_F(PromisedPhotosTest, ProgressShowsOnTheArrivalOnceTheUserAgreed) {
    auto gate = std::make_shared<Gate>();
    promised_->receive({receiver({{"a.jpg"}}, gate)}, std::nullopt);
    const std::shared_ptr<PromisedBatch> batch = onlyBatch();
    // Before the answer no arrival exists, so progress changes nothing.
    batch->progress(QString("a.jpg"), 0.3);
    EXPECT_TRUE(arrivals_.items().empty());
    promised_->answer(true, false);
    batch->progress(std::nullopt, 0.4);
    batch->progress(QString("unknown.jpg"), 0.4);
    // Still unset, not zero: neither of the two reports above found its arrival.
    EXPECT_EQ(arrivals_.items()[0].fraction, std::nullopt);
    batch->progress(QString("a.jpg"), 0.4);
    EXPECT_EQ(arrivals_.items()[0].fraction, 0.4);
    // The writer's own progress, from its thread.
    std::vector<std::optional<double>> seen;
    // Each change is recorded because a fraction from the writer may be replaced before runUntil()
    // next looks.
    QObject::connect(&arrivals_, &Arrivals::itemsChanged, [&] {
        if (!arrivals_.items().empty()) seen.push_back(arrivals_.items()[0].fraction);
    });
    gate->release();
    ASSERT_TRUE(runUntil([&] { return arrived_.size() == 1; }));
    // This test itself sends only 0.3 and 0.4, so a 0.5 can only have come from the writer.
    EXPECT_NE(std::find(seen.begin(), seen.end(), std::optional<double>(0.5)), seen.end());
}

// The third value of a promised file makes its write fail. before.jpg fails while the question is
// open, when there is no arrival to report on, and is quietly dropped; after.jpg fails once the
// user has agreed and is reported by name.
TEST_F(PromisedPhotosTest, AFailedWriteEndsItsArrivalWithAReportOnceAgreedAndQuietlyBefore) {
    auto gate = std::make_shared<Gate>();
    promised_->receive({receiver({{"before.jpg", {}, true}}),
                        receiver({{"after.jpg", {}, true}}, gate), receiver({{"fine.jpg"}})},
                       std::nullopt);
    const std::shared_ptr<PromisedBatch> batch = onlyBatch();
    // A held file still counts as expected. Of three receivers before.jpg drops out, leaving
    // after.jpg and fine.jpg expected, with only fine.jpg held.
    ASSERT_TRUE(
        runUntil([&] { return batch->expected().size() == 2 && batch->held().size() == 1; }));
    promised_->answer(true, false);
    // One arrival for each receiver still expected.
    EXPECT_EQ(arrivals_.items().size(), 2u);
    EXPECT_TRUE(failed_.empty());
    gate->release();
    ASSERT_TRUE(runUntil([&] { return failed_.size() == 1; }));
    EXPECT_EQ(failed_, std::vector<QString>{"after.jpg"});
    EXPECT_EQ(arrivedFiles(), std::vector<QString>{copiesOf("Other") + "/fine.jpg"});
    EXPECT_TRUE(promised_->batches().empty());
}

// Were a file that cannot be imported just skipped, its arrival would stay expected for good and
// the batch with its staging folder would never go.
TEST_F(PromisedPhotosTest, AFileThatIsNoPictureEndsItsArrivalAsFailedSoTheBatchFinishes) {
    auto gate = std::make_shared<Gate>();
    promised_->receive({receiver({{"notes.txt", "text"}}, gate), receiver({{"photo.jpg"}}, gate)},
                       std::nullopt);
    promised_->answer(true, false);
    const std::shared_ptr<PromisedBatch> batch = onlyBatch();
    gate->open();
    // Waits for the batch to end rather than for a number of files, since one of the two never
    // counts as arrived.
    ASSERT_TRUE(runUntil([&] { return promised_->batches().empty(); }));
    EXPECT_EQ(failed_, std::vector<QString>{"notes.txt"});
    EXPECT_EQ(arrivedFiles(), std::vector<QString>{copiesOf("Other") + "/photo.jpg"});
    EXPECT_FALSE(QFileInfo::exists(copiesOf("Other") + "/notes.txt"));
    EXPECT_FALSE(QFileInfo::exists(batch->staging().toLocalFile()));
}

// The receiver promises x.jpg but reports a file in another folder. Importing moves files and
// refusing deletes them, so taking the reported path at its word would cost the user the original.
TEST_F(PromisedPhotosTest, AFileReportedOutsideTheStagingFolderIsNeverTouched) {
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.path() + "/private.jpg";
    {
        // The block closes the file, so its bytes are on disk before the receiver reports it.
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("mine");
    }
    promised_->receive({receiver({{"x.jpg", {}, false, QUrl::fromLocalFile(outside)}})},
                       std::nullopt);
    promised_->answer(true, false);
    ASSERT_TRUE(runUntil([&] { return promised_->batches().empty(); }));
    EXPECT_EQ(contents(outside), "mine");
    EXPECT_TRUE(arrived_.empty());
    // The failure bears the promised name, not that of the file reported.
    EXPECT_EQ(failed_, std::vector<QString>{"x.jpg"});
}

TEST_F(PromisedPhotosTest, QuestionsOfSeveralDropsWaitInOrderAndEachBatchIsSettled) {
    QSignalSpy questions(promised_.get(), &PromisedPhotos::questionChanged);
    promised_->receive({receiver({{"first.jpg"}})}, CopiedPhotos::SourceApp("One", "First App"));
    promised_->receive({receiver({{"second.jpg"}}), receiver({{"third.jpg"}})},
                       CopiedPhotos::SourceApp("Two", "Second App"));
    ASSERT_EQ(promised_->batches().size(), 2u);
    // The oldest question shows; the newer one waits behind it.
    ASSERT_TRUE(promised_->question());
    // The question carries the name meant for the user, not the folder's name "One".
    EXPECT_EQ(promised_->question()->app, QString("First App"));
    EXPECT_EQ(promised_->questions().size(), 2u);
    // The second drop does not change the question being shown, so it sends no signal.
    EXPECT_EQ(questions.count(), 1);
    // Waits until each batch holds all it expects, one file and two files. Both answers below can
    // then settle their batch before they return, with no further waiting.
    ASSERT_TRUE(runUntil([&] {
        return std::all_of(
            promised_->batches().begin(), promised_->batches().end(), [](const auto& entry) {
                return entry.second->expected().size() == entry.second->held().size();
            });
    }));
    // Answers go to the oldest question. Refusing it brings the second one forward, which is the
    // second change signalled.
    promised_->answer(false, false);
    EXPECT_EQ(questions.count(), 2);
    ASSERT_TRUE(promised_->question());
    EXPECT_EQ(promised_->question()->app, QString("Second App"));
    EXPECT_EQ(promised_->question()->count, 2);
    EXPECT_EQ(promised_->batches().size(), 1u);
    promised_->answer(true, false);
    EXPECT_FALSE(promised_->question());
    EXPECT_TRUE(promised_->batches().empty());
    std::vector<QString> files = arrivedFiles();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<QString>{copiesOf("Two") + "/second.jpg",
                                           copiesOf("Two") + "/third.jpg"}));
    EXPECT_FALSE(QFileInfo::exists(copiesOf("One")));
    // Without a question an answer does nothing.
    promised_->answer(true, true);
    EXPECT_TRUE(CopiedPhotos::asksBeforeCopying(preferences_));
}

// A batch without receivers would have no file or failure to end it, so none is made.
TEST_F(PromisedPhotosTest, AnEmptyDropDoesNothing) {
    promised_->receive({}, std::nullopt);
    EXPECT_FALSE(promised_->question());
    EXPECT_TRUE(promised_->batches().empty());
}

// A rename cannot cross from one file system to another, so here the bytes have to be copied into
// the copies folder and the staged file removed.
TEST_F(PromisedPhotosTest, StagingOnAnotherFileSystemStillMovesTheCopiesOntoTheDisk) {
    struct stat shm {};
    struct stat disk {};
    // The device numbers are compared only after both calls have succeeded. With equal numbers a
    // plain rename would do and the test would prove nothing, so it is skipped.
    if (::stat("/dev/shm", &shm) != 0 ||
        ::stat(QFile::encodeName(copies_.path()).constData(), &disk) != 0 ||
        shm.st_dev == disk.st_dev) {
        GTEST_SKIP() << "no /dev/shm on another file system than the copies";
    }
    // Builds promised_ anew with its staging root below /dev/shm, while the copies stay where they
    // were.
    init("/dev/shm");
    ASSERT_TRUE(promised_);
    promised_->receive({receiver({{"far.jpg", "across"}})},
                       CopiedPhotos::SourceApp("Viewer", "Photo Viewer"));
    const std::shared_ptr<PromisedBatch> batch = onlyBatch();
    ASSERT_TRUE(batch->staging().toLocalFile().startsWith("/dev/shm/"));
    ASSERT_TRUE(runUntil([&] { return batch->held().size() == 1; }));
    promised_->answer(true, false);
    ASSERT_EQ(arrivedFiles(), std::vector<QString>{copiesOf("Viewer") + "/far.jpg"});
    EXPECT_EQ(contents(copiesOf("Viewer") + "/far.jpg"), "across");
    EXPECT_FALSE(QFileInfo::exists(batch->staging().toLocalFile()));
    // No temporary name is left beside the copy.
    EXPECT_EQ(entries(copiesOf("Viewer")), QStringList{"far.jpg"});
}

TEST_F(PromisedPhotosTest, WithoutArrivalsACopyAnswerIsARefusal) {
    // Held by pointer so that it can be destroyed in mid-test, before the PromisedPhotos that was
    // built with it.
    auto arrivals = std::make_unique<Arrivals>(nullptr);
    PromisedPhotos promised(*arrivals, QUrl::fromLocalFile(copies_.path()), preferences_, root_);
    promised.receive({receiver({{"a.jpg"}})}, std::nullopt);
    ASSERT_EQ(promised.batches().size(), 1u);
    const std::shared_ptr<PromisedBatch> batch = promised.batches().begin()->second;
    ASSERT_TRUE(runUntil([&] { return batch->held().size() == 1; }));
    // Gone between the file's landing and the answer. Agreeing then has nowhere to show or deliver
    // an arrival, so the held file is deleted and nothing is copied.
    arrivals.reset();
    promised.answer(true, false);
    EXPECT_TRUE(promised.batches().empty());
    EXPECT_FALSE(QFileInfo::exists(batch->staging().toLocalFile()));
    EXPECT_TRUE(entries(copies_.path()).isEmpty());
}

}  // namespace
}  // namespace palomir::library
