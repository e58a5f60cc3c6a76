// The root view over the real backend: the layers and the workspace content
// of each main state (with a grab of each and a table of their layers under
// test-shots/), the reactions that keep develop in step, and the guards that
// hold while something covers the workspace.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QTest>
#include <QTextStream>
#include <algorithm>

#include "../../client/holder_process.hpp"
#include "arriving_fakes.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/command_palette.hpp"
#include "palomir/design/marked_name.hpp"
#include "palomir/develop/viewport/develop_viewport.hpp"
#include "palomir/library/copy_question_card.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/shell/import_drop.hpp"
#include "palomir/shell/startup_cards.hpp"
#include "palomir/shell/top_bar.hpp"
#include "root_fixture.hpp"

namespace palomir::shell {
namespace {

using namespace std::chrono_literals;
using palomir::testing::runPending;
using palomir::testing::runUntil;
using testing::RootViewTest;
using testing::saveShot;
using Layer = RootView::Layer;
using Content = RootView::Content;

// The four layers expected in each state of the table below. A state that brings up more adds them
// through with(), so a new permanent layer belongs here and nowhere else.
const std::vector<Layer> kAlways{Layer::backdrop, Layer::workspaceArea, Layer::topBar,
                                 Layer::notices};

// The sort puts the extra layers where the Layer enum declares them and not at the end. The
// expected list is compared as ordered text with what presentLayers() gives, so without the sort a
// correct set in another order would fail.
std::vector<Layer> with(std::vector<Layer> extra) {
    std::vector<Layer> layers = kAlways;
    layers.insert(layers.end(), extra.begin(), extra.end());
    std::sort(layers.begin(), layers.end());
    return layers;
}

// Joined text makes a mismatch read as layer names instead of enum numbers, and the same text
// fills the table's middle column. An empty list gives an empty string.
QString names(const std::vector<Layer>& layers) {
    QStringList list;
    for (Layer layer : layers) list << RootView::layerName(layer);
    return list.join(QStringLiteral(", "));
}

// Sets an environment variable for the scope.
class ScopedVariable {
  public:
    // Whether the variable existed is noted before qputenv, because afterwards it exists in any
    // case. The old value is read only if there was one.
    ScopedVariable(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        if (had_) old_ = qgetenv(name);
        qputenv(name, value);
    }
    // A variable that was not set is removed again instead of being set to an empty value, since
    // qEnvironmentVariableIsSet tells the two apart.
    ~ScopedVariable() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive this object. A string literal, as used
    // here, does.
    const char* name_;
    bool had_;
    QByteArray old_;
};

// One row of the table of states. The loop runs a row in a fixed order: before,
// makeModel(undecided), show(ground), the wait if waits is set, then; after that it compares
// layers and content with the root view.
struct State {
    const char* name;
    style::Ground ground;
    // Before the model exists (the environment, other processes).
    std::function<void(RootViewTest&)> before;
    // Handed to makeModel(). It is true for the row whose prompt holds the usage question.
    bool undecided;
    bool waits;  // for the backend to leave starting
    // Once the backend settled.
    std::function<void(AppModel&)> then;
    // Expected layers in the order of the enum, as with() leaves them.
    std::vector<Layer> layers;
    Content content;
};

// A plain "i", the shortcuts panel's key, pressed on the workspace.
void pressI(QWidget* target) {
    // sendEvent delivers the key before it returns, so a caller can check the effect on its next
    // line. It also needs no active window, and Qt passes a key the target ignores on to its
    // parent widgets.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_I, Qt::NoModifier, QStringLiteral("i"));
    QCoreApplication::sendEvent(target, &press);
}

// The states run one after another in a single test, each with a new model and window but over the
// same fixture. Their order matters: develop-empty relies on the photo that develop-photo
// imported. A failed ASSERT inside a row's function leaves only that function, so the row's later
// checks still run.
TEST_F(RootViewTest, EachMainStateShowsItsLayersAndContent) {
    // These two live outside the rows' functions because their effect must last from before the
    // model is made until it is torn down. The end of the loop resets them, so the next row starts
    // without them.
    std::unique_ptr<ScopedVariable> home;
    std::unique_ptr<palomir::testing::HolderProcess> holder;
    const std::vector<State> states{
        {"starting", style::Ground::night, {}, false, false, {}, kAlways, Content::progress},
        {"failed-folder",
         style::Ground::night,
         [&](RootViewTest&) { home = std::make_unique<ScopedVariable>("HOME", "relative/home"); },
         false,
         true,
         {},
         kAlways,
         Content::failure},
        {"failed-backend",
         style::Ground::day,
         [&](RootViewTest&) {
             // The other process must report that it is ready before the model is made. Otherwise
             // the backend might reach the catalog first, and the row would not show the failure
             // it is about.
             holder = std::make_unique<palomir::testing::HolderProcess>();
             ASSERT_EQ(holder->started(), QStringLiteral("ready"));
         },
         false,
         true,
         {},
         kAlways,
         Content::failure},
        {"library", style::Ground::night, {}, false, true, {}, kAlways, Content::library},
        {"library-day", style::Ground::day, {}, false, true, {}, kAlways, Content::library},
        {"develop-photo",
         style::Ground::night,
         {},
         false,
         true,
         [&](AppModel& app) {
             // The row goes through a real import: a DNG is written, opened by its URL, and the
             // wait ends when the root view shows develop. The two minutes are a limit, not a
             // delay.
             const std::optional<std::filesystem::path> dng = real_.writeDng("shown.dng");
             ASSERT_TRUE(dng);
             app.open(
                 std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(dng->string()))});
             ASSERT_TRUE(runUntil([&] { return root_->content() == Content::develop; }, 2min));
         },
         kAlways,
         Content::develop},
        {"develop-empty",
         style::Ground::night,
         {},
         false,
         true,
         [](AppModel& app) {
             // The photo of the state before is in the catalog.
             app.library()->setCurrentID(std::nullopt);
             app.setWorkspace(Workspace::develop);
         },
         kAlways,
         Content::developEmpty},
        {"palette",
         style::Ground::night,
         {},
         false,
         true,
         [](AppModel& app) { app.setPalettePresented(true); },
         with({Layer::commandPalette}),
         Content::library},
        {"shortcuts",
         style::Ground::night,
         {},
         false,
         true,
         [](AppModel& app) { app.setShowsShortcuts(true); },
         with({Layer::shortcutsPanel}),
         Content::library},
        {"export-page",
         style::Ground::night,
         {},
         false,
         true,
         [](AppModel& app) { app.setShowsExport(true); },
         with({Layer::exportPage}),
         Content::library},
        {"usage-with-beta",
         style::Ground::night,
         [this](RootViewTest&) {
             // With this value stored the beta notice is due, so the row has both the usage
             // question and the notice to place, and they must share one prompt.
             preferences_.set(client::PreferenceValue(QStringLiteral("older")),
                              QStringLiteral("betaNotice.read"));
         },
         true,
         true,
         {},
         with({Layer::prompt}),
         Content::library},
        {"update-card",
         style::Ground::day,
         {},
         false,
         true,
         [](AppModel& app) { app.updates().setPresentsCard(true); },
         with({Layer::prompt}),
         Content::library},
    };

    QFile table(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/root-layers.md"));
    // QFile creates a missing file but not a missing folder, so the folder has to exist before the
    // open.
    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    // Truncate replaces the table of an earlier run, so the rows are those of this run alone.
    ASSERT_TRUE(table.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    QTextStream rows(&table);
    rows << "| state | layers present | workspace area |\n|---|---|---|\n";
    for (const State& state : states) {
        // Names the state in the message of any check that fails below, as the same lines run for
        // all the rows.
        SCOPED_TRACE(state.name);
        if (state.before) state.before(*this);
        makeModel(state.undecided);
        show(state.ground);
        if (state.waits) {
            ASSERT_TRUE(settled());
        }
        // Runs only after the wait, because several rows use the library model, which is there
        // once the backend is ready.
        if (state.then) state.then(*app_);
        // Starting: grabbed before the start-up task has had a turn.
        const QImage shot = state.waits ? grab() : window_->grab().toImage();
        saveShot(shot, QStringLiteral("root-") + state.name);
        const std::vector<Layer> present = root_->presentLayers();
        const QWidget* content = root_->contentWidget();
        rows << "| " << state.name << " | " << names(present) << " | "
             << (content ? content->objectName() : QStringLiteral("nothing")) << " |\n";
        // The text comparison covers the order of the layers as well as their presence. The
        // std::string form lets googletest print both sides readably.
        EXPECT_EQ(names(present).toStdString(), names(state.layers).toStdString());
        EXPECT_EQ(root_->content(), state.content);
        // The top bar has a context and tools only once the models exist.
        const bool ready = app_->backend().state().kind == client::Backend::State::Kind::ready;
        // Checked both ways: tools when the backend is ready, none otherwise. The starting row and
        // the two failed rows take the second way and go on to the checks below.
        EXPECT_EQ(root_->topBar()->tools() != nullptr, ready);
        if (!ready) {
            EXPECT_EQ(root_->topBar()->context(), nullptr);
            EXPECT_FALSE(root_->topBar()->hasExport());
            EXPECT_FALSE(root_->acceptsDrops());
        }
        if (state.content == Content::failure) {
            auto* failure = qobject_cast<StartupFailure*>(root_->contentWidget());
            ASSERT_NE(failure, nullptr);
            // The backend's failure names the catalog's path and the
            // program that holds it, and says the catalog opens once free.
            EXPECT_EQ(failure->labels().size(),
                      state.name == std::string("failed-backend") ? 5u : 2u);
            // The top bar stays usable.
            app_->setPalettePresented(true);
            // No events are run between the call and this check, so the layer has to be there as
            // soon as setPalettePresented() returns.
            EXPECT_TRUE(root_->isPresent(Layer::commandPalette));
            app_->setPalettePresented(false);
        }
        // The name is a plain char pointer, so a std::string is built to compare the text and not
        // the address. If the prompt is missing, the comparison of layers has already reported it,
        // and the second condition avoids using a null layer.
        if (std::string(state.name) == "usage-with-beta" && root_->layer(Layer::prompt)) {
            // Inside the prompt, without a close button; the bottom card stays away.
            EXPECT_NE(
                root_->layer(Layer::prompt)->findChild<QWidget*>(QStringLiteral("UsageQuestion")),
                nullptr);
            EXPECT_NE(
                root_->layer(Layer::prompt)->findChild<QWidget*>(QStringLiteral("BetaNoticeCard")),
                nullptr);
            EXPECT_FALSE(root_->isPresent(Layer::betaNotice));
        }
        if (std::string(state.name) == "update-card" && root_->layer(Layer::prompt)) {
            EXPECT_NE(
                root_->layer(Layer::prompt)->findChild<QWidget*>(QStringLiteral("UpdatePrompt")),
                nullptr);
        }
        // Called by hand so that the next row starts without this row's model and window.
        // googletest calls it once more after the test's body, so TearDown() must bear being run
        // again with nothing left to take down. It comes before the holder ends and HOME is
        // restored, so the model never sees either change.
        TearDown();
        if (holder) {
            EXPECT_EQ(holder->finish(), 0);
            holder.reset();
        }
        // Resetting an empty pointer does nothing, so rows that left HOME alone pass through here
        // too.
        home.reset();
    }
}

// The steps form one chain, and each starts from the state the last one left. Traced, the version
// open in develop goes: none, a, b, none, none, none, c. Moving or removing a step changes what
// the later ones prove.
TEST_F(RootViewTest, DevelopFollowsTheCurrentPhotoAndTheWorkspace) {
    makeModel();
    show();
    ASSERT_TRUE(settled());
    // The references are taken after the backend has settled, because app_->library() and
    // app_->develop() have nothing to point at before.
    library::LibraryModel& library = *app_->library();
    develop::DevelopModel& develop = *app_->develop();
    struct Step {
        const char* name;
        std::function<void()> act;
        // The version develop should hold right after the step; nullopt means that none is open.
        std::optional<std::string> opened;
        Content content;
    };
    const std::vector<Step> steps{
        {"a new current photo in the library leaves develop alone",
         [&] { library.setCurrentID(QStringLiteral("a")); }, std::nullopt, Content::library},
        {"switching to develop opens it", [&] { app_->setWorkspace(Workspace::develop); }, "a",
         Content::develop},
        {"a new current photo in develop opens it",
         [&] { library.setCurrentID(QStringLiteral("b")); }, "b", Content::develop},
        {"back in the library it closes", [&] { app_->setWorkspace(Workspace::library); },
         std::nullopt, Content::library},
        {"no current photo", [&] { library.setCurrentID(std::nullopt); }, std::nullopt,
         Content::library},
        {"develop with none shows the empty card and opens nothing",
         [&] { app_->setWorkspace(Workspace::develop); }, std::nullopt, Content::developEmpty},
        {"the library's open", [&] { app_->open(QStringLiteral("c")); }, "c", Content::develop},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // The develop model is checked before any events run, so it must follow within the call
        // itself. The root view's content is checked only after the pending events have had their
        // turn.
        EXPECT_EQ(develop.versionID(), step.opened);
        runPending();
        EXPECT_EQ(root_->content(), step.content);
    }
}

TEST_F(RootViewTest, AFileOpenedIsImportedAndShownInDevelop) {
    const std::optional<std::filesystem::path> dng = real_.writeDng("opened.dng");
    ASSERT_TRUE(dng);
    makeModel();
    // The file is handed over before the window is shown and before the backend has settled. The
    // request must therefore outlast the start and be carried out afterwards.
    app_->open(std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(dng->string()))});
    show();
    ASSERT_TRUE(runUntil([&] { return root_->content() == Content::develop; }, 2min));
    ASSERT_TRUE(app_->library()->currentID().has_value());
    // The import gives the photo its id, so the test compares the two models with each other and
    // not with a fixed value.
    EXPECT_EQ(app_->develop()->versionID(), app_->library()->currentID()->toStdString());
    EXPECT_TRUE(root_->topBar()->hasExport());
    // The develop viewport behind the stand-in shows the rendered photo.
    auto* viewport = root_->contentWidget()->findChild<develop::DevelopViewport*>();
    ASSERT_NE(viewport, nullptr);
    // Both conditions are needed: a frame in the model does not yet mean that the viewport has
    // stopped showing its loading state.
    ASSERT_TRUE(runUntil(
        [&] {
            return app_->develop()->renderViewport().frame().has_value() &&
                   !viewport->showsLoading();
        },
        2min));
    saveShot(grab(), QStringLiteral("root-develop-imported"));
}

// Gathers what its watched widget is asked to paint.
class PaintRecorder final : public QObject {
  public:
    // The watched widget becomes the parent, so the recorder is deleted along with it and the test
    // that creates it with new does not delete it.
    explicit PaintRecorder(QWidget* watched) : QObject(watched) {
        watched->installEventFilter(this);
    }
    // The union of the regions since the recorder was installed, in the watched widget's own
    // coordinates. It is not cleared in between.
    QRegion painted;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        // False lets the event go on to the widget, so it paints as it would without the recorder.
        return false;
    }
};

TEST_F(RootViewTest, ACommandsChangeRepaintsOnlyWhatChangedAndANewLayerLiesOnTop) {
    // The commands change with every step of a crop's turn, and each change
    // refreshes the window: the backdrop, under the whole window, repaints
    // only where something over it changed.
    makeModel();
    show();
    ASSERT_TRUE(settled());
    // Lets the first paints finish before the recorder is installed; they would cover the middle
    // of the window and fail the check.
    palomir::testing::runPending();
    QWidget* backdrop = root_->layer(Layer::backdrop);
    ASSERT_NE(backdrop, nullptr);
    auto* recorder = new PaintRecorder(backdrop);
    // Events run after each signal, because Qt merges updates that are still waiting and three
    // signals in a row could end in a single paint.
    for (int i = 0; i < 3; ++i) {
        emit app_->commandsChanged();
        palomir::testing::runPending();
    }
    // The workspace switch repaints, as the refresh sets it again; the
    // middle of the window, where the photo is, does not.
    EXPECT_FALSE(recorder->painted.contains(backdrop->rect().center()));

    // A layer that comes lies over the ones below it.
    app_->setPalettePresented(true);
    palomir::testing::runPending();
    QWidget* palette = root_->layer(Layer::commandPalette);
    QWidget* area = root_->layer(Layer::workspaceArea);
    ASSERT_NE(palette, nullptr);
    ASSERT_NE(area, nullptr);
    // Qt keeps sibling widgets in stacking order, the topmost last, so a smaller index means
    // further down.
    const QObjectList& stacked = root_->children();
    EXPECT_LT(stacked.indexOf(backdrop), stacked.indexOf(area));
    for (const Layer layer : root_->presentLayers()) {
        // The palette cannot lie below itself, so it is left out.
        if (layer == Layer::commandPalette) continue;
        SCOPED_TRACE(static_cast<int>(layer));
        EXPECT_LT(stacked.indexOf(root_->layer(layer)), stacked.indexOf(palette));
    }
}

TEST_F(RootViewTest, CoveringClosesTheShortcutsPanelAndStopsKeysAndDrops) {
    makeModel();
    show();
    ASSERT_TRUE(settled());
    ASSERT_FALSE(app_->isCovered());
    EXPECT_TRUE(root_->acceptsDrops());
    // The drop's library stands for whether a drop has somewhere to go: set while drops are taken,
    // null while something covers.
    EXPECT_NE(root_->drop()->library(), nullptr);
    EXPECT_EQ(root_->keys().window(), window_.get());

    // "i" opens the shortcuts panel while nothing covers.
    pressI(root_->contentWidget());
    EXPECT_TRUE(app_->showsShortcuts());
    EXPECT_TRUE(root_->isPresent(Layer::shortcutsPanel));
    // The panel itself covers: no drop, no key.
    EXPECT_FALSE(root_->acceptsDrops());
    EXPECT_EQ(root_->drop()->library(), nullptr);

    // Something covering the workspace closes it.
    app_->updates().setPresentsCard(true);
    // Checked without running events, so the panel has to close within the call that presents the
    // card.
    EXPECT_FALSE(app_->showsShortcuts());
    EXPECT_FALSE(root_->isPresent(Layer::shortcutsPanel));
    EXPECT_TRUE(root_->isPresent(Layer::prompt));
    // While covered, the palette lists nothing and no key is routed.
    app_->setPalettePresented(true);
    auto* palette = qobject_cast<design::CommandPalette*>(root_->layer(Layer::commandPalette));
    ASSERT_NE(palette, nullptr);
    EXPECT_TRUE(palette->results().empty());
    // The palette goes again but the update card stays, so the key pressed next still meets a
    // covered workspace.
    app_->setPalettePresented(false);
    runPending();
    pressI(root_->contentWidget());
    EXPECT_FALSE(app_->showsShortcuts());
    EXPECT_EQ(root_->drop()->library(), nullptr);

    // A drag is not even entered while covered.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/photos/a.dng"))});
    QDragEnterEvent enter(QPoint(500, 400), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(root_, &enter);
    EXPECT_FALSE(enter.isAccepted());

    // With the card gone the same key works again, which shows that the cover stopped it and not
    // the way the event was sent.
    app_->updates().setPresentsCard(false);
    EXPECT_TRUE(root_->acceptsDrops());
    pressI(root_->contentWidget());
    EXPECT_TRUE(app_->showsShortcuts());
}

TEST_F(RootViewTest, EscapeClosesTheOpenLensAsTheShortcutsPanelSays) {
    makeModel();
    show();
    ASSERT_TRUE(settled());
    library::LibraryModel& library = *app_->library();
    for (const library::LibraryLens::Kind kind :
         {library::LibraryLens::Kind::timeline, library::LibraryLens::Kind::map}) {
        library.openLens(kind);
        runPending();
        // Stops the test if the lens did not open, since Escape would then have nothing to close
        // and the check after it would pass for no reason.
        ASSERT_EQ(library.lens().shown(), kind);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
        QCoreApplication::sendEvent(root_->contentWidget(), &press);
        EXPECT_EQ(library.lens().shown(), std::nullopt) << int(kind);
    }
}

TEST_F(RootViewTest, TheLibrarysFirstPaintIsToldOnce) {
    makeModel(true);
    int painted = 0;
    show();
    // Set before the wait, while the backend is still starting, so the library's first paint
    // cannot come before the callback.
    root_->setOnLibraryPainted([&] { ++painted; });
    ASSERT_TRUE(settled());
    // Under the usage question all the same: the screen is there.
    ASSERT_TRUE(runUntil([&] { return painted > 0; }, 1min));
    app_->setWorkspace(Workspace::develop);
    runPending();
    app_->setWorkspace(Workspace::library);
    // repaint() paints at once, so the library has certainly been painted again after the return
    // from develop. The count must still be 1.
    root_->contentWidget()->repaint();
    runPending();
    EXPECT_EQ(painted, 1);
}

TEST_F(RootViewTest, DropsAreRefusedWhileStarting) {
    makeModel();
    show();
    // No wait has come before this, so the backend is still starting. The assertion keeps the
    // refusal below from being tested in another state.
    ASSERT_EQ(app_->backend().state().kind, client::Backend::State::Kind::starting);
    EXPECT_EQ(root_->drop()->library(), nullptr);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/photos/a.dng"))});
    QDragEnterEvent enter(QPoint(500, 400), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(root_, &enter);
    EXPECT_FALSE(enter.isAccepted());
    ASSERT_TRUE(settled());
    // The same drop has a library once the backend is ready, so the refusal belonged to the start
    // alone.
    EXPECT_NE(root_->drop()->library(), nullptr);
}

TEST_F(RootViewTest, ExportNoticesHideUnderTheExportPage) {
    makeModel();
    show();
    ASSERT_TRUE(settled());
    // Searches anew at each call, because the widget comes and goes with the export page and a
    // kept pointer could outlive it.
    const auto notices = [&] {
        return root_->layer(Layer::notices)->findChild<QWidget*>(QStringLiteral("ExportNotices"));
    };
    EXPECT_NE(notices(), nullptr);
    EXPECT_NE(root_->layer(Layer::notices)->findChild<QWidget*>(QStringLiteral("MergeNotices")),
              nullptr);
    app_->setShowsExport(true);
    runPending();
    EXPECT_TRUE(root_->isPresent(Layer::exportPage));
    EXPECT_EQ(notices(), nullptr);
    app_->setShowsExport(false);
    runPending();
    EXPECT_FALSE(root_->isPresent(Layer::exportPage));
    EXPECT_NE(notices(), nullptr);
}

TEST_F(RootViewTest, APromisedDropAsksWithTheCopyCardAndItsAnswerReachesTheReceiving) {
    makeModel();
    show();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(root_->isPresent(Layer::copyQuestion));
    auto receiver = std::make_shared<library::testing::FakeReceiver>(
        std::vector<library::testing::PromisedFile>{{QStringLiteral("promised.jpg")}});
    app_->promised()->receive({receiver}, std::nullopt);
    runPending();
    ASSERT_TRUE(root_->isPresent(Layer::copyQuestion));
    auto* card = root_->layer(Layer::copyQuestion)->findChild<library::CopyQuestionCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->question(), *app_->promised()->question());
    EXPECT_TRUE(card->isVisible());
    saveShot(window_->grab().toImage(), QStringLiteral("root-copy-question"));
    // Escape cancels, as on a sheet: the question goes, and the layer with it.
    window_->activateWindow();
    // Keyboard focus and window shortcuts belong to the active window in Qt, so the key is sent
    // only once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !root_->isPresent(Layer::copyQuestion); }));
    EXPECT_FALSE(app_->promised()->question());
    // A second drop asks again; Copy, clicked, answers it.
    auto second = std::make_shared<library::testing::FakeReceiver>(
        std::vector<library::testing::PromisedFile>{{QStringLiteral("second.jpg")}});
    app_->promised()->receive({second}, std::nullopt);
    runPending();
    // The card is looked up again, as the first one belonged to a layer that has gone.
    card = root_->layer(Layer::copyQuestion)->findChild<library::CopyQuestionCard*>();
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card->copyButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !root_->isPresent(Layer::copyQuestion); }));
    EXPECT_FALSE(app_->promised()->question());
}

TEST_F(RootViewTest, AnsweringTheUsageQuestionAlsoReadsTheBetaNotice) {
    preferences_.set(client::PreferenceValue(QStringLiteral("older")),
                     QStringLiteral("betaNotice.read"));
    makeModel(true);
    show();
    ASSERT_TRUE(settled());
    // Both must hold before the answer is given; otherwise the checks at the end could pass
    // without the answer having done anything.
    ASSERT_TRUE(root_->isBetaDue());
    ASSERT_TRUE(root_->isPresent(Layer::prompt));
    ASSERT_TRUE(screens_.choose);
    // Answers through the stored handler instead of a click on the question. One answer must
    // settle both: the notice counts as read and does not move to the bottom layer once the prompt
    // has closed.
    screens_.choose(settings::UsageSharing::shared);
    EXPECT_EQ(app_->usage().sharing(), settings::UsageSharing::shared);
    EXPECT_FALSE(app_->betaNotice().isDue());
    EXPECT_FALSE(root_->isPresent(Layer::prompt));
    EXPECT_FALSE(root_->isPresent(Layer::betaNotice));
}

TEST_F(RootViewTest, TheBetaNoticeShowsAloneAtTheBottomUntilRead) {
    preferences_.set(client::PreferenceValue(QStringLiteral("older")),
                     QStringLiteral("betaNotice.read"));
    makeModel();
    show();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(root_->isPresent(Layer::betaNotice));
    QWidget* card =
        root_->layer(Layer::betaNotice)->findChild<QWidget*>(QStringLiteral("BetaNoticeCard"));
    ASSERT_NE(card, nullptr);
    const QRect frame(card->mapTo(root_, QPoint(0, 0)), card->size());
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1. With a root 900
    // high and a card at 800 that is 80 high, bottom() is 879 and 900 - 879 - 1 leaves 20 free
    // rows.
    EXPECT_EQ(root_->height() - frame.bottom() - 1, int(RootView::kBetaBottom));
    EXPECT_EQ(frame.center().x(), root_->rect().center().x());
    saveShot(grab(), QStringLiteral("root-beta-notice"));
    // Hidden while anything covers.
    app_->setShowsExport(true);
    EXPECT_FALSE(root_->isPresent(Layer::betaNotice));
    app_->setShowsExport(false);
    EXPECT_TRUE(root_->isPresent(Layer::betaNotice));
    app_->betaNotice().markRead();
    EXPECT_FALSE(root_->isPresent(Layer::betaNotice));
}

TEST_F(RootViewTest, TheGroundAndContrastMakeTheWindowsTheme) {
    makeModel();
    preferences_.set(client::PreferenceValue(true),
                     QStringLiteral("accessibility.increaseContrast"));
    show(style::Ground::day);
    // The contrast preference was stored after the model was made, and this call brings it into
    // the context.
    context_->readAccessibility(preferences_);
    // The third argument hands back the contrast just read, so this call leaves that value as it
    // is.
    context_->setAccessibility(true, false, context_->increasedContrast());
    runPending();
    EXPECT_EQ(context_->theme().ground(), style::Ground::day);
    EXPECT_TRUE(context_->theme().increasedContrast());
    // Lightness runs from 0 to 255, so 128 separates a light window from a dark one without tying
    // the test to exact colours.
    EXPECT_GT(window_->palette().color(QPalette::Window).lightness(), 128);
    app_->settings().setGround(style::Ground::night);
    EXPECT_EQ(context_->theme().ground(), style::Ground::night);
    EXPECT_LT(window_->palette().color(QPalette::Window).lightness(), 128);
    // The backdrop follows the theme.
    const QImage shot = grab();
    // The point has to lie where nothing covers the backdrop, and the grab must be at least 601 by
    // 901 pixels to contain it. A change of window size or layout may require another point.
    EXPECT_EQ(shot.pixelColor(600, 900).rgb(), context_->theme().backdropColor().rgb());
}

}  // namespace
}  // namespace palomir::shell

namespace palomir::shell {
namespace {

// A click lands on whatever the window has on top at that point: over the
// library screen the marked name in the top bar must be it, so its click
// opens the menus (and through them the About window). A prompt's scrim
// covers it on purpose until the prompt is answered.
TEST_F(RootViewTest, AClickOnTheMarkedNameReachesItOverTheLibraryScreen) {
    makeModel();
    show();
    ASSERT_TRUE(settled());
    int opened = 0;
    root_->setOnMarkedName([&] { ++opened; });
    runPending();
    QWidget* name = root_->topBar()->markedName();
    ASSERT_NE(name, nullptr);
    const QPoint at = name->mapTo(window_.get(), name->rect().center());
    // childAt() gives the visible child on top at that point, which is where a real click would
    // land. Clicking the name directly would pass even with another layer over it.
    QWidget* hit = window_->childAt(at);
    ASSERT_NE(hit, nullptr);
    // The hit may be the name itself, a widget inside it or one that contains it. A layer beside
    // it in the tree fails, and the message names what was hit.
    EXPECT_TRUE(hit == name || name->isAncestorOf(hit) || hit->isAncestorOf(name))
        << hit->metaObject()->className() << " " << hit->objectName().toStdString();
    // The click goes to the widget found, so the point is converted from the window's coordinates
    // to that widget's own.
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window_.get(), at));
    EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace palomir::shell
