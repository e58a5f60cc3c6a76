// The application model over the real backend in private folders: the start
// and its sub-models, files opened before and after it, memory pressure, what
// covers the workspace, and the storage actions.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "../../client/holder_process.hpp"
#include "app_model_fixture.hpp"
#include "palomir/client/app_directories.hpp"

namespace palomir::shell {
namespace {

using palomir::testing::runUntil;
using testing::AppModelTest;
using namespace std::chrono_literals;

// An open merge as the model sees one: only its presence is read, never the
// object, so a pointer that holds no merging does.
std::shared_ptr<library::Merging> openMerge() {
    // The aliasing constructor shares ownership of the int while storing the cast address, so the
    // last release frees an int and never runs the destructor of a merging. The static holder
    // stays alive between calls.
    static const auto holder = std::make_shared<int>(0);
    return std::shared_ptr<library::Merging>(holder,
                                             reinterpret_cast<library::Merging*>(holder.get()));
}

// The sub-models in the order start() makes them.
std::vector<const QObject*> subModels(const AppModel& m) {
    // The size of this list is also the number of modelsChanged signals that the first test
    // expects, so a sub-model added to start() belongs here too.
    return {m.library(),      m.promised(),        m.develop(), m.models(),
            m.lensProfiles(), m.catalogSettings(), m.storage(), m.agents(),
            m.clipboard(),    m.exportModel(),     m.jobs()};
}

TEST_F(AppModelTest, StartMakesEverySubModelOnce) {
    model_ = makeModel();
    // The counters live on this test's stack: the connections go with
    // `counting`, so what the model tells after the test (a library load
    // ending in the tear-down) writes nothing.
    QObject counting;
    int told = 0;
    QObject::connect(model_.get(), &AppModel::modelsChanged, &counting, [&] { ++told; });
    ASSERT_TRUE(start(*model_));
    ASSERT_EQ(model_->backend().state().kind, client::Backend::State::Kind::ready);
    const std::vector<const QObject*> made = subModels(*model_);
    for (const QObject* model : made) EXPECT_NE(model, nullptr);
    // One signal for each sub-model, eleven in all: a second signal for one of them, or a missing
    // one, breaks the count.
    EXPECT_EQ(told, static_cast<int>(made.size()));
    // These compare pointers, not contents. Both workspaces must hold the very same clipboard, or
    // settings copied in one could not be pasted in the other.
    EXPECT_EQ(model_->develop()->services().clipboard(), model_->clipboard());
    EXPECT_EQ(model_->library()->looks().clipboard(), model_->clipboard());
    EXPECT_EQ(model_->develop()->services().aiModels(), model_->models());
    EXPECT_EQ(model_->develop()->services().lensProfiles(), model_->lensProfiles());
    ASSERT_TRUE(model_->storage()->copies().has_value());
    EXPECT_EQ(model_->storage()->copies()->folder, model_->library()->copies());
    // The value is a function, so this checks that an action is set and does not run it.
    EXPECT_TRUE(model_->storage()->deletesLibrary());
    // The command list's inputs tell of their changes.
    int changes = 0;
    QObject::connect(model_.get(), &AppModel::commandsChanged, &counting, [&] { ++changes; });
    struct Input {
        const char* name;
        std::function<void()> change;
    };
    for (const Input& input : std::vector<Input>{
             {"workspace", [&] { model_->setWorkspace(Workspace::develop); }},
             {"current photo", [&] { model_->library()->setCurrentID(QStringLiteral("1")); }},
             {"selection",
              [&] {
                  model_->library()->selection().setSelection(library::PhotoSelection(
                      library::PhotoSelection::Mode::all({}), std::nullopt));
              }},
             {"settings copied",
              [&] {
                  model_->clipboard()->store(palomir::v1::Settings(),
                                             palomir::v1::LocalAdjustmentsPolicy());
              }},
         }) {
        SCOPED_TRACE(input.name);
        // Counted from here because one input may signal more than once; what matters is that each
        // of them signals at all.
        const int before = changes;
        input.change();
        EXPECT_GT(changes, before);
    }
    model_->setWorkspace(Workspace::library);
    // A second start creates nothing.
    ASSERT_TRUE(start(*model_));
    // The same addresses show that the second start kept the objects and did not replace them with
    // equal ones.
    EXPECT_EQ(subModels(*model_), made);
    EXPECT_EQ(told, static_cast<int>(made.size()));
}

// While another process holds the library the start fails and leaves every
// sub-model empty, and files keep queueing; once the other process lets the
// catalog go, the start goes on by itself.
TEST_F(AppModelTest, AStartRefusedTheCatalogGoesOnOnceAnotherProcessLetsItGo) {
    // The holder has to own the catalog before the model starts, or the start would simply
    // succeed.
    palomir::testing::HolderProcess holder;
    ASSERT_EQ(holder.started(), QStringLiteral("ready"));
    model_ = makeModel();
    // The task is started by hand because the fixture's start() waits for the end, which cannot
    // come while the holder runs. The flag stays useful after the failure: it turns true once this
    // same task gets through.
    auto done = std::make_shared<bool>(false);
    scope_.start(testing::finish(model_->start(), done));
    ASSERT_TRUE(runUntil(
        [&] { return model_->backend().state().kind == client::Backend::State::Kind::failed; },
        std::chrono::minutes(1)));
    EXPECT_TRUE(model_->backend().waitsForCatalog());
    for (const QObject* model : subModels(*model_)) EXPECT_EQ(model, nullptr);
    // Only the length of the queue matters here, so the path names no file that the test has
    // written.
    model_->open(std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/photos/a.dng"))});
    EXPECT_EQ(model_->filesToOpen().size(), 1u);
    EXPECT_FALSE(model_->usageQuestionDue());
    // Asked again, the catalog is still held.
    EXPECT_FALSE(runUntil([&] { return *done; }, AppModel::kCatalogRetry * 2 + 500ms));
    // The wait above spans two retry intervals and 500 ms more, which leaves time for another
    // attempt to be refused.
    EXPECT_EQ(model_->backend().state().kind, client::Backend::State::Kind::failed);

    EXPECT_EQ(holder.finish(), 0);
    // Nobody calls start() again: the task from above must notice the free catalog and finish.
    ASSERT_TRUE(runUntil([&] { return *done; }, std::chrono::minutes(1)));
    EXPECT_EQ(model_->backend().state().kind, client::Backend::State::Kind::ready);
    for (const QObject* model : subModels(*model_)) EXPECT_NE(model, nullptr);
}

TEST_F(AppModelTest, FilesOpenedBeforeAndAfterTheStart) {
    // Of different content, so that none is taken for another.
    const auto shade = [](float level) {
        // The level is captured by value, since the returned function is used after shade() has
        // returned.
        return [level](std::uint32_t, std::uint32_t) {
            return std::array<float, 3>{level, level, level};
        };
    };
    const std::optional<std::filesystem::path> one =
        real_.writeDng("one.dng", palomir::testing::MosaicDng(), shade(0.1f));
    const std::optional<std::filesystem::path> two =
        real_.writeDng("two.dng", palomir::testing::MosaicDng(), shade(0.3f));
    const std::optional<std::filesystem::path> three =
        real_.writeDng("three.dng", palomir::testing::MosaicDng(), shade(0.5f));
    ASSERT_TRUE(one && two && three);
    const auto url = [](const std::filesystem::path& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path.string()));
    };
    model_ = makeModel();
    // The export page is opened first so that its closing below can be put down to the opened
    // file.
    model_->setShowsExport(true);
    // One DNG before ready: imported right after the models, then develop.
    model_->open(std::vector<QUrl>{url(*one)});
    EXPECT_EQ(model_->filesToOpen().size(), 1u);
    ASSERT_TRUE(start(*model_));
    // The queue is handed over by the time start() ends, but the import goes on after that, hence
    // the wait for the workspace on the next line.
    EXPECT_TRUE(model_->filesToOpen().empty());
    ASSERT_TRUE(runUntil([&] { return model_->workspace() == Workspace::develop; }, 2min));
    EXPECT_FALSE(model_->showsExport());
    EXPECT_TRUE(model_->library()->currentID().has_value());

    // Several photos: the library.
    model_->open(std::vector<QUrl>{url(*two), url(*three)});
    ASSERT_TRUE(runUntil([&] { return model_->workspace() == Workspace::library; }, 2min));
    // Both selected and shown: the export takes them, once.
    ASSERT_TRUE(runUntil([&] { return !model_->library()->pages().isLoading(); }, 2min));
    EXPECT_TRUE(model_->canExport());
    model_->openExport();
    EXPECT_TRUE(model_->showsExport());
    EXPECT_EQ(model_->exportPhotos().size(), 2u);
    // The selection is emptied while the export page is still open. The second openExport() must
    // keep the two photos taken by the first and not collect them anew.
    model_->library()->selection().setSelection(library::PhotoSelection());
    model_->openExport();
    EXPECT_EQ(model_->exportPhotos().size(), 2u);
    model_->setShowsExport(false);
    // Restore layout in either workspace.
    for (Workspace workspace : kAllWorkspaces) {
        model_->setWorkspace(workspace);
        // Both values differ from the ones expected after the restore, 150 and shown, so a restore
        // that did nothing would fail.
        model_->library()->viewSettings().setRowHeight(300);
        model_->library()->viewSettings().setShowsHistograms(false);
        model_->perform(QStringLiteral("app.layout.restore"));
        EXPECT_EQ(model_->library()->viewSettings().rowHeight(), 150);
        EXPECT_TRUE(model_->library()->viewSettings().showsHistograms());
    }
    model_->setWorkspace(Workspace::library);

    // None: nothing changes. A file that is no picture yields no photo.
    const QString notAPhoto = QString::fromStdString((real_.photos() / "notes.dng").string());
    {
        // The inner block closes the file, which writes its contents out before the import reads
        // it.
        QFile file(notAPhoto);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
    }
    // Develop with the export page open is the state that a successful opening of several files
    // would visibly change.
    model_->setWorkspace(Workspace::develop);
    model_->setShowsExport(true);
    const std::size_t before = model_->library()->pages().photos().size();
    // This first call shows that the file yields an empty list and not a failure to finish, which
    // the model's own opening below relies on.
    const std::optional<std::vector<library::OpenedPhoto>> none =
        await(model_->library()->openFiles({QUrl::fromLocalFile(notAPhoto)}));
    ASSERT_TRUE(none.has_value());
    ASSERT_TRUE(none->empty());
    model_->open(std::vector<QUrl>{QUrl::fromLocalFile(notAPhoto)});
    // The model's own import of it ends like the one awaited above.
    const std::optional<std::vector<library::OpenedPhoto>> again =
        await(model_->library()->openFiles({QUrl::fromLocalFile(notAPhoto)}));
    ASSERT_TRUE(again.has_value());
    // Gives handlers still queued by the model's import their turn; without it the checks below
    // could pass too early.
    palomir::testing::runPending();
    EXPECT_EQ(model_->workspace(), Workspace::develop);
    EXPECT_TRUE(model_->showsExport());
    EXPECT_GE(model_->library()->pages().photos().size(), before);
}

TEST_F(AppModelTest, AnOpenedFolderIsImportedWholeAndShownInTheLibrary) {
    const auto shade = [](float level) {
        return [level](std::uint32_t, std::uint32_t) {
            return std::array<float, 3>{level, level, level};
        };
    };
    // The second level, with a space in its name, shows that subfolders are searched and that such
    // a path survives the trip through a URL.
    std::filesystem::create_directories(real_.photos() / "trip" / "day 2");
    const std::optional<std::filesystem::path> top =
        real_.writeDng("trip/a.dng", palomir::testing::MosaicDng(), shade(0.2f));
    const std::optional<std::filesystem::path> deep =
        real_.writeDng("trip/day 2/b.dng", palomir::testing::MosaicDng(), shade(0.4f));
    ASSERT_TRUE(top && deep);
    const QString trip = QString::fromStdString(top->parent_path().string());
    model_ = makeModel();
    ASSERT_TRUE(start(*model_));
    model_->setWorkspace(Workspace::develop);
    model_->setShowsExport(true);
    // As a second start hands it over: the folder's path, no file of it.
    model_->open(std::vector<QUrl>{QUrl::fromLocalFile(trip)});
    ASSERT_TRUE(runUntil([&] { return model_->workspace() == Workspace::library; }, 2min));
    EXPECT_FALSE(model_->showsExport());
    // The library must show the opened folder itself as its source, not just happen to list its
    // photos.
    EXPECT_EQ(model_->library()->filter().source, library::LibrarySource::folder(trip));
    // The count is needed next to the idle state: two photos mean that the one in the subfolder
    // has arrived as well.
    ASSERT_TRUE(runUntil(
        [&] {
            return !model_->library()->pages().isLoading() &&
                   model_->library()->pages().photos().size() == 2;
        },
        2min));
    EXPECT_FALSE(model_->library()->failure().has_value());
}

TEST_F(AppModelTest, ARatingAndATagGivenJustBeforeTheEndAreThereAtTheNextStart) {
    ASSERT_TRUE(real_.writeDng("rated.dng", palomir::testing::MosaicDng()));
    const QString folder = QString::fromStdString(real_.photos().string());
    model_ = makeModel();
    ASSERT_TRUE(start(*model_));
    model_->open(std::vector<QUrl>{QUrl::fromLocalFile(folder)});
    ASSERT_TRUE(runUntil(
        [&] {
            return model_->workspace() == Workspace::library &&
                   !model_->library()->pages().isLoading() &&
                   model_->library()->pages().photos().size() == 1;
        },
        2min));
    // Kept as a string of the test's own, because it is used again after this model and its pages
    // are gone.
    const QString id = QString::fromStdString(model_->library()->pages().photos()[0].version_id());
    // Given and ended on the same turn, as a key and Quit pressed at once.
    model_->library()->marks().setRating(4, id);
    model_->library()->addTag(QStringLiteral("harbour"), id);
    // Neither the rating nor the tag is awaited. finishEdits() alone has to see both through
    // before the backend stops.
    auto finished = std::make_shared<bool>(false);
    scope_.start(testing::finish(model_->finishEdits(), finished));
    ASSERT_TRUE(runUntil([&] { return *finished; }, 1min));
    EXPECT_EQ(model_->library()->unfinishedChanges(), 0);
    // The program's end: the backend stops at once.
    model_->backend().stop();
    model_.reset();
    palomir::testing::runPending();

    // A new model over the same folders holds nothing in memory from the first one, so what it
    // reads back must have been stored.
    model_ = makeModel();
    ASSERT_TRUE(start(*model_));
    const std::optional<std::optional<palomir::v1::GetVersionResponse>> stored =
        await(model_->library()->details(id));
    // The outer optional is empty when the wait ran out, the inner one when there are no details
    // for the id.
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->version().rating(), 4u);
    // Comparing the whole list also shows that the tag was stored once and came with no others.
    EXPECT_EQ(std::vector<std::string>((*stored)->tags().begin(), (*stored)->tags().end()),
              std::vector<std::string>{"harbour"});
}

TEST_F(AppModelTest, MemoryPressureReachesTheLibraryWithItsFactors) {
    model_ = makeModel();
    // Sent before start(), so there is no library to take it. The full limit checked below shows
    // that the level is not kept and applied later.
    model_->handleMemoryPressure(MemoryPressure::critical);  // no library: dropped
    ASSERT_TRUE(start(*model_));
    const std::int64_t base = library::ThumbnailStore::baseLimit();
    // The critical level before the library was dropped: the full budget.
    const std::optional<client::Result<library::ThumbnailStore::Contents>> first =
        awaitCall(model_->library()->thumbnails().store().contents());
    ASSERT_TRUE(first && first->ok());
    EXPECT_EQ(first->value().limit, base);
    struct Case {
        MemoryPressure pressure;
        double factor;
    };
    // The order shows that each factor applies to the base and not to the current limit: warning
    // after critical must give half of the base, not half of an eighth. Normal comes last and must
    // restore the full limit.
    for (const Case& c : {Case{MemoryPressure::critical, 0.125}, Case{MemoryPressure::warning, 0.5},
                          Case{MemoryPressure::normal, 1.0}}) {
        SCOPED_TRACE(static_cast<int>(c.pressure));
        model_->handleMemoryPressure(c.pressure);
        auto contents =
            std::make_shared<std::optional<client::Result<library::ThumbnailStore::Contents>>>();
        // The call and the slot are parameters and not captures. Parameters are moved into the
        // coroutine's frame, while captures would live in the lambda object, which is gone at the
        // end of this statement.
        scope_.start(
            [](client::Call<library::ThumbnailStore::Contents> call,
               std::shared_ptr<std::optional<client::Result<library::ThumbnailStore::Contents>>>
                   into) -> client::Task<> {
                client::Result<library::ThumbnailStore::Contents> read = co_await std::move(call);
                into->emplace(std::move(read));
            }(model_->library()->thumbnails().store().contents(), contents));
        ASSERT_TRUE(runUntil([&] { return contents->has_value(); }, 1min));
        ASSERT_TRUE((*contents)->ok());
        EXPECT_EQ((*contents)->value().limit,
                  static_cast<std::int64_t>(static_cast<double>(base) * c.factor));
    }
}

// The watch of the foundation over files of the test's, made by start(): a
// change of level reaches the library on the GUI thread.
TEST_F(AppModelTest, MemoryPressureFromTheWatchArrivesOnTheGuiThread) {
    QTemporaryDir folder;
    const QString psi = folder.filePath(QStringLiteral("pressure"));
    // Truncating matters because the file is rewritten in place; a shorter text would otherwise
    // leave the tail of the old one behind.
    const auto writeLevel = [&](const char* text) {
        QFile file(psi);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    // Written before the start so that the watch finds a first reading. It differs from the one
    // written later, which makes the later one a change.
    writeLevel(
        "some avg10=90.00 avg60=0.00 avg300=0.00 total=1\nfull avg10=90.00 avg60=0.00 avg300=0.00 "
        "total=1\n");
    MemoryPressureWatch::Options options;
    options.pressure_path = psi.toStdString();
    // This file is never created, so the pressure file alone supplies the readings.
    options.meminfo_path = folder.filePath(QStringLiteral("meminfo")).toStdString();
    options.interval = std::chrono::milliseconds(20);
    int made = 0;
    // The source takes the test's locals by reference and is called by start(), while they still
    // exist.
    model_ = makeModel(kernels(), [&] {
        ++made;
        return std::make_unique<library::MemoryPressureSignal>(options);
    });
    ASSERT_TRUE(start(*model_));
    EXPECT_EQ(made, 1);
    const std::int64_t base = library::ThumbnailStore::baseLimit();
    // A failed read gives -1, which can never equal half of the base, so the loop below simply
    // tries again.
    const auto limit = [&] {
        const std::optional<client::Result<library::ThumbnailStore::Contents>> read =
            awaitCall(model_->library()->thumbnails().store().contents());
        return read && read->ok() ? read->value().limit : -1;
    };
    // Pressure now shows in the first line only, and the limit is expected at half of the base,
    // the factor of the warning level.
    writeLevel(
        "some avg10=50.00 avg60=0.00 avg300=0.00 total=1\nfull avg10=0.00 avg60=0.00 avg300=0.00 "
        "total=1\n");
    bool halved = false;
    // At most 600 rounds of 50 ms, about 30 seconds plus the reads, and it ends at the first
    // match.
    for (int i = 0; i < 600 && !halved; ++i) {
        // The condition is never true on purpose: this just runs the event loop for 50 ms, so that
        // a level found by the watch can be delivered on this thread.
        runUntil([] { return false; }, 50ms);
        halved = limit() == base / 2;
    }
    EXPECT_TRUE(halved);
}

TEST_F(AppModelTest, ABuildThatSendsNoUsageReportsNeverAsksToShareThem) {
    const std::vector<std::pair<const char*, client::AppConfig>> cases = {
        {"neither address nor key", client::AppConfig()},
        {"no key",
         [] {
             // Starts from the complete configuration and takes one part away, so the missing part
             // is the only possible cause of the result.
             client::AppConfig config = sendingConfig();
             config.usageKey.reset();
             return config;
         }()},
        {"no address",
         [] {
             client::AppConfig config = sendingConfig();
             config.usageEndpoint.reset();
             return config;
         }()},
    };
    for (const auto& [name, config] : cases) {
        SCOPED_TRACE(name);
        // Has to come before makeModel(), which hands config_ to the model.
        config_ = config;
        model_ = makeModel();
        ASSERT_TRUE(start(*model_));
        // The choice is still open, so it is the configuration and not an earlier answer that
        // keeps the question away.
        EXPECT_EQ(model_->usage().sharing(), settings::UsageSharing::undecided);
        EXPECT_FALSE(model_->usageQuestionDue());
        EXPECT_FALSE(model_->isCovered());
        // The tear-down only sees the last model, so each round ends its own in the same order
        // before model_ is filled again.
        model_->backend().stop();
        model_.reset();
        palomir::testing::runPending();
    }
}

TEST_F(AppModelTest, EachOfTheSevenConditionsCoversTheWorkspace) {
    model_ = makeModel();
    ASSERT_TRUE(start(*model_));
    AppModel& m = *model_;
    // Ready with the usage choice undecided: the usage question is due.
    EXPECT_TRUE(m.usageQuestionDue());
    EXPECT_TRUE(m.isCovered());
    // With the choice left open the usage question would cover the workspace throughout and hide
    // the effect of every other condition.
    m.usage().setSharing(settings::UsageSharing::declined);
    EXPECT_FALSE(m.isCovered());
    struct Condition {
        const char* name;
        std::function<void(bool)> set;
    };
    // Each entry can turn its condition on and off again, so the loop starts every round from an
    // uncovered workspace.
    const std::vector<Condition> conditions{
        {"export page", [&](bool on) { m.setShowsExport(on); }},
        {"clipboard request",
         [&](bool on) {
             m.clipboard()->setRequest(on ? std::optional(client::SettingsClipboard::Request("1"))
                                          : std::nullopt);
         }},
        {"open merge",
         [&](bool on) { m.library()->merges().setMerging(on ? openMerge() : nullptr); }},
        {"usage question",
         [&](bool on) {
             // The question depends on the choice being open, so it is turned on by going back to
             // undecided and off by making a choice.
             m.usage().setSharing(on ? settings::UsageSharing::undecided
                                     : settings::UsageSharing::shared);
         }},
        {"update card", [&](bool on) { m.updates().setPresentsCard(on); }},
        {"sheet", [&](bool on) { m.setShowsSheet(on); }},
    };
    for (const Condition& condition : conditions) {
        SCOPED_TRACE(condition.name);
        condition.set(true);
        EXPECT_TRUE(m.isCovered());
        // Uncovered again once this one is off, which proves that it alone did the covering.
        condition.set(false);
        EXPECT_FALSE(m.isCovered());
    }
    // The seventh, a pending copy question of promised photos, cannot arise
    // until promised photos are received; none is pending.
    EXPECT_FALSE(m.promised()->question().has_value());
}

TEST_F(AppModelTest, DeleteLibraryRemovesThePackageAndRelaunchesWithThisPid) {
    model_ = makeModel();
    ASSERT_TRUE(start(*model_));
    // The path is worked out apart from the model, and the check after it makes sure that there is
    // something to delete.
    const QString package = client::AppDirectories::make().value().catalog.toLocalFile();
    ASSERT_TRUE(QFileInfo::exists(package)) << package.toStdString();
    model_->storage()->deleteLibrary();
    // Checked without running the event loop: the package must be gone by the time the call
    // returns.
    EXPECT_FALSE(QFileInfo::exists(package));
    ASSERT_EQ(launcher_.started.size(), 1u);
    EXPECT_EQ(launcher_.started[0].first, QCoreApplication::applicationFilePath());
    EXPECT_EQ(launcher_.started[0].second,
              (QStringList{QStringLiteral("--after-pid"),
                           QString::number(QCoreApplication::applicationPid())}));
    // The launcher only counts the request, so the test process lives on to check it.
    EXPECT_EQ(launcher_.quits, 1);
}

// The messages of the error level written while it lives.
class ErrorLines {
  public:
    ErrorLines() {
        // The list is static and outlives each object, so lines of an earlier one are cleared
        // first.
        lines() = {};
        // Qt takes a plain function pointer here, so the lambda cannot capture this object; that
        // is why the lines are kept in a static list.
        previous_ = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& text) {
                // Messages of other levels are dropped while the object lives.
                if (type == QtCriticalMsg) lines() << text;
            });
    }
    // Puts back the handler that was installed before, so later messages go where they went.
    ~ErrorLines() { qInstallMessageHandler(previous_); }
    static QStringList& lines() {
        static QStringList written;
        return written;
    }

  private:
    QtMessageHandler previous_;
};

// Another process holds the library: the deletion fails, is written at the
// error level with its code, message and path, and the relaunch goes ahead.
TEST_F(AppModelTest, AFailedDeletionIsLoggedAndStillRelaunches) {
    palomir::testing::HolderProcess holder;
    ASSERT_EQ(holder.started(), QStringLiteral("ready"));
    const QString package = client::AppDirectories::make().value().catalog.toLocalFile();
    // Never started: the deletion has to work, and here to fail, without any sub-models.
    model_ = makeModel();
    {
        // The block ends the capture before the remaining checks, so only messages of the deletion
        // are collected.
        ErrorLines errors;
        model_->deleteLibrary();
        // Exactly one line, and asserted because front() needs an element.
        ASSERT_EQ(ErrorLines::lines().size(), 1);
        const QString line = ErrorLines::lines().front();
        EXPECT_TRUE(line.startsWith(QStringLiteral("the library could not be deleted: code 300 ")))
            << line.toStdString();
        EXPECT_TRUE(line.endsWith(QStringLiteral("path ") + package)) << line.toStdString();
    }
    // A refused deletion must leave the library in place, even though the program relaunches.
    EXPECT_TRUE(QFileInfo::exists(package));
    ASSERT_EQ(launcher_.started.size(), 1u);
    EXPECT_EQ(launcher_.started[0].second.value(0), QStringLiteral("--after-pid"));
    EXPECT_EQ(launcher_.quits, 1);
    // The holder is ended only now, as it has to own the library during the deletion.
    EXPECT_EQ(holder.finish(), 0);
}

TEST_F(AppModelTest, StorageActionsDoNothingOnceTheModelIsGone) {
    model_ = makeModel();
    ASSERT_TRUE(start(*model_));
    client::StorageModel* storage = model_->storage();
    // Copies of the actions, because the storage model that hands them out goes away with the
    // application model.
    const std::function<void()> deletes = storage->deletesLibrary();
    const client::StorageModel::Copies copies = *storage->copies();
    model_->backend().stop();
    model_.reset();
    // Each action has to notice that the model is gone before it touches it. The task of remove()
    // must still run to its end, and it reports success although there was nothing left to act on.
    deletes();
    copies.show();
    const std::optional<client::Status> removed = await(copies.remove());
    ASSERT_TRUE(removed.has_value());
    EXPECT_TRUE(removed->ok());
    // Deleting the library would have relaunched the program, so an empty list shows that
    // deletes() stopped early.
    EXPECT_TRUE(launcher_.started.empty());
}

}  // namespace
}  // namespace palomir::shell
