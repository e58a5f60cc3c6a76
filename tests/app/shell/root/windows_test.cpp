// The main window's frame, the registry of single windows, the lens-profiles
// window before and after the backend is ready, and the delegate's files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <optional>
#include <variant>

#include "palomir/client/call.hpp"
#include "palomir/design/glass.hpp"
#include "palomir/shell/app_delegate.hpp"
#include "palomir/shell/lens_profiles_window.hpp"
#include "palomir/shell/main_window.hpp"
#include "palomir/shell/window_registry.hpp"
#include "root_fixture.hpp"

namespace palomir::shell {
namespace {

using namespace std::chrono_literals;
using palomir::testing::runPending;
using palomir::testing::runUntil;
using testing::RootViewTest;
using testing::saveShot;

// Checks a pure calculation, so screens that the test machine lacks can be tried. The size shrinks
// to the area but not below the minimum; if even the minimum is too large, the area's top-left
// corner wins over centring.
TEST(MainWindow, FitsItsFirstSizeToTheScreenAndCentresOnIt) {
    struct Case {
        const char* name;
        QRect available;
        QRect frame;
    };
    const QSize wanted(1512, 945);
    const QSize minimum(1180, 720);
    // Halves are cut off: on 2560 by 1440 the spare height is 1440 - 945 = 495, so y is 247. The
    // screen on the left gives x = -1715, not -1716, since QRect's centre of -1920 to -1 is -960,
    // rounded toward zero, and -960 - 755 = -1715.
    for (const Case& c : std::vector<Case>{
             {"a large screen centres the whole size", QRect(0, 0, 2560, 1440),
              QRect(524, 247, 1512, 945)},
             {"beside a bar the area's own centre", QRect(0, 32, 1920, 1048),
              QRect(204, 83, 1512, 945)},
             {"a laptop screen shrinks it, top bar on the screen", QRect(0, 0, 1366, 768),
              QRect(0, 0, 1366, 768)},
             {"one dimension too small", QRect(0, 0, 1600, 900), QRect(44, 0, 1512, 900)},
             {"below the minimum: the top-left corner stays on it", QRect(10, 20, 800, 600),
              QRect(10, 20, 1180, 720)},
             {"a second screen to the left", QRect(-1920, 0, 1920, 1080),
              QRect(-1715, 67, 1512, 945)},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fittedFrame(wanted, minimum, c.available), c.frame);
    }
}

// Covers the choice of screen and size when opening. A kept place counts if a present screen holds
// it; otherwise the kept size is centred on the first one: (2560 - 1400) / 2 = 580 and (1440 -
// 900) / 2 = 270.
TEST(MainWindow, OpensWhereItWasWhenThatFitsAndNeverLargerThanTheScreen) {
    struct Case {
        const char* name;
        std::optional<QRect> kept;
        QList<QRect> areas;
        QRect frame;
    };
    const QSize wanted(1512, 945);
    // Unlike in the test above, the area wins over the minimum here: on 720 by 450 the frame is
    // the whole area, not 1180 by 720. On a larger screen a kept 720 by 450 still grows to the
    // minimum.
    const QSize minimum(1180, 720);
    const QRect large(0, 0, 2560, 1440);
    const QRect left(-1920, 0, 1920, 1080);
    for (const Case& c : std::vector<Case>{
             {"nothing kept: the default size centred",
              std::nullopt,
              {large},
              QRect(524, 247, 1512, 945)},
             {"kept within the screen",
              QRect(100, 80, 1300, 800),
              {large},
              QRect(100, 80, 1300, 800)},
             {"kept on a second screen",
              QRect(-1800, 40, 1400, 900),
              {large, left},
              QRect(-1800, 40, 1400, 900)},
             {"that screen is gone: the first one, at the kept size",
              QRect(-1800, 40, 1400, 900),
              {large},
              QRect(580, 270, 1400, 900)},
             {"kept larger than the screen now is",
              QRect(0, 0, 2400, 1400),
              {QRect(0, 0, 1440, 900)},
              QRect(0, 0, 1440, 900)},
             {"a screen below the minimum: its whole area, no more",
              std::nullopt,
              {QRect(0, 0, 720, 450)},
              QRect(0, 0, 720, 450)},
             {"kept below the minimum, as at another scale: grown to it",
              QRect(0, 0, 720, 450),
              {QRect(0, 0, 1440, 900)},
              QRect(130, 90, 1180, 720)},
             {"kept as small as a small screen, on it still",
              QRect(0, 0, 720, 450),
              {QRect(0, 0, 720, 450)},
              QRect(0, 0, 720, 450)},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openingFrame(c.kept, wanted, minimum, c.areas), c.frame);
    }
    // The stored text and back.
    EXPECT_EQ(frameFromText(frameText(QRect(-1800, 40, 1400, 900))), QRect(-1800, 40, 1400, 900));
    // Stored text may be damaged or absent. Too few numbers, words, and a width or height of zero
    // or less all give no frame, which openingFrame takes as nothing kept.
    for (const char* text : {"", "1,2,3", "a,b,c,d", "0,0,0,900", "0,0,1400,-5"})
        EXPECT_EQ(frameFromText(QString::fromLatin1(text)), std::nullopt) << text;
}

TEST(MainWindow, OpensAtTheFrameItIsGivenWithTheMinimumWithinIt) {
    MainWindow window;
    window.setOpeningFrame(QRect(10, 20, 720, 450));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.size(), QSize(720, 450));
    // The window's usual minimum is 1180 by 720, and Qt does not let a widget be smaller than its
    // minimum. It has to come down with the opening frame, or the window would grow past the small
    // screen again.
    EXPECT_EQ(window.minimumSize(), QSize(720, 450));
    EXPECT_EQ(window.keptFrame().size(), QSize(720, 450));
}

TEST(MainWindow, IsFramelessAtItsSizesWithABandAlongItsEdges) {
    MainWindow window;
    EXPECT_EQ(window.size(), QSize(1512, 945));
    window.show();
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Palomir"));
    EXPECT_EQ(window.minimumSize(), QSize(1180, 720));
    // Never smaller than the minimum.
    window.resize(800, 500);
    EXPECT_EQ(window.size(), QSize(1180, 720));
    // Shown fitted to the screen it is on.
    window.resize(1512, 945);
    window.centre();
    const QRect available = window.screen()->availableGeometry();
    // Compares with the function itself instead of fixed numbers, because the screen differs from
    // machine to machine. Without a system frame the frame geometry is the window's own rectangle.
    EXPECT_EQ(window.frameGeometry(), fittedFrame(QSize(1512, 945), QSize(1180, 720), available));
    // The band: 6 points along each edge and in the corners, over the content.
    auto* content = new QWidget;
    // The content is added after the band exists and fills the whole window, so it would cover the
    // band unless the window keeps the band in front. The childAt check below depends on that.
    window.setContent(content);
    runPending();
    struct Piece {
        std::size_t index;
        QRect frame;
    };
    const int w = window.width();
    const int h = window.height();
    // The index decides which edge a piece stands for: 0 left, 1 right, 2 top, 3 bottom, 4 the
    // top-left corner and 7 the bottom-right. The edges stop 6 short at both ends, so they do not
    // overlap the corners.
    for (const Piece& piece : std::vector<Piece>{{0, QRect(0, 6, 6, h - 12)},
                                                 {1, QRect(w - 6, 6, 6, h - 12)},
                                                 {2, QRect(6, 0, w - 12, 6)},
                                                 {3, QRect(6, h - 6, w - 12, 6)},
                                                 {4, QRect(0, 0, 6, 6)},
                                                 {7, QRect(w - 6, h - 6, 6, 6)}}) {
        SCOPED_TRACE(piece.index);
        QWidget* band = window.band()[piece.index];
        EXPECT_EQ(band->geometry(), piece.frame);
        EXPECT_TRUE(band->isVisible());
        EXPECT_EQ(window.childAt(band->geometry().center()), band);
    }
    EXPECT_EQ(window.band()[0]->cursor().shape(), Qt::SizeHorCursor);
    EXPECT_EQ(window.band()[2]->cursor().shape(), Qt::SizeVerCursor);
    EXPECT_EQ(window.band()[4]->cursor().shape(), Qt::SizeFDiagCursor);
    EXPECT_EQ(window.band()[5]->cursor().shape(), Qt::SizeBDiagCursor);
    EXPECT_EQ(content->geometry(), window.rect());
    // Each showing is told.
    int shown = 0;
    // Set after the window was first shown, so only the hide and show that follow can be counted.
    window.setOnShown([&] { ++shown; });
    window.hide();
    window.show();
    EXPECT_EQ(shown, 1);
}

// Work before closing that ends when the test releases it.
client::Task<> heldWork(int* runs, std::optional<client::CallCompletion<std::monostate>>* release) {
    ++*runs;
    const client::Result<std::monostate> released = co_await client::Call<std::monostate>(
        [release](const client::CallCompletion<std::monostate>& done) { release->emplace(done); },
        {});
    (void)released;
}

// Follows a close through its waiting state: the window stays visible and says it is finishing,
// further closes join the running work, and the step given to closeThen comes after the window has
// gone.
TEST(MainWindow, AClosedWindowGoesOnlyOnceTheWorkBeforeClosingHasEnded) {
    MainWindow plain;
    plain.show();
    plain.close();
    EXPECT_FALSE(plain.isVisible()) << "without work before closing it closes at once";

    MainWindow window;
    int runs = 0;
    std::optional<client::CallCompletion<std::monostate>> release;
    window.setBeforeClosing([&] { return heldWork(&runs, &release); });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bool followed = false;
    window.closeThen([&] { followed = true; });
    runPending();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isFinishing());
    // A close from the window system meanwhile waits for the same run.
    window.close();
    runPending();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(followed);
    // The completion exists only if the work has really started and is suspended; calling it
    // through an empty optional would be undefined.
    ASSERT_TRUE(release);
    (*release)(std::monostate{});
    ASSERT_TRUE(runUntil([&] { return followed; }));
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isFinishing());

    // Shown again, the next close waits again and runs nothing after it.
    followed = false;
    // Emptied so that the check further down proves a new run stored its own completion, not that
    // the first one is still there.
    release.reset();
    window.show();
    window.close();
    runPending();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(runs, 2);
    ASSERT_TRUE(release);
    (*release)(std::monostate{});
    ASSERT_TRUE(runUntil([&] { return !window.isVisible(); }));
    runPending();
    // The step given to closeThen belonged to the first closing. Had the window kept it, this
    // plain close would run it a second time.
    EXPECT_FALSE(followed);
}

TEST(WindowRegistry, HoldsOneWindowPerIdentifier) {
    WindowRegistry registry;
    int made = 0;
    registry.declare(QStringLiteral("about"), [&] {
        // The count shows when the registry calls the factory: not on declaring, once on the first
        // opening, and again only after the window was closed.
        ++made;
        return new QWidget;
    });
    EXPECT_EQ(registry.open(QStringLiteral("unknown")), nullptr);
    QWidget* first = registry.open(QStringLiteral("about"));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    // The factory sets no name, so it must come from the registry, which uses the identifier.
    EXPECT_EQ(first->objectName(), QStringLiteral("about"));
    EXPECT_EQ(registry.open(QStringLiteral("about")), first);
    EXPECT_EQ(made, 1);
    // Closing deletes it; the next opening makes a new one.
    QPointer<QWidget> closed(first);
    registry.close(QStringLiteral("about"));
    runPending();
    EXPECT_TRUE(closed.isNull());
    EXPECT_EQ(registry.window(QStringLiteral("about")), nullptr);
    QWidget* second = registry.open(QStringLiteral("about"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(made, 2);
    // The desktop's close key closes it as well.
    QApplication::setActiveWindow(second);
    // Key shortcuts go to the active window, so the window must have become active before the key
    // is sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(second));
    const QPointer<QWidget> keyed(second);
    QTest::keySequence(second, QKeySequence(QKeySequence::Close));
    runPending();
    EXPECT_TRUE(keyed.isNull());
    EXPECT_EQ(registry.window(QStringLiteral("about")), nullptr);
}

TEST_F(RootViewTest, TheLensProfilesWindowTurnsIntoTheManagerWithoutReopening) {
    makeModel();
    // Made before the application has started, so it has to begin with the progress view and
    // change its content later, while it stays open.
    LensProfilesWindow window(*app_, screens_, ticker_);
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Lens Profiles"));
    EXPECT_EQ(window.size(), QSize(980, 640));
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(window.showsManager());
    ASSERT_NE(window.inner(), nullptr);
    EXPECT_EQ(window.inner()->objectName(), QStringLiteral("LensProfilesProgress"));
    EXPECT_GE(window.inner()->width(), 820);
    EXPECT_GE(window.inner()->height(), 520);
    // On the window glass, in its opaque whole-window form.
    auto* glass = window.findChild<design::GlassPanel*>();
    ASSERT_NE(glass, nullptr);
    EXPECT_EQ(glass->kind(), design::GlassPanel::Kind::windowBackground);
    runPending();
    saveShot(window.grab().toImage(), QStringLiteral("lens-profiles-progress-night"));

    // The main window starts the application.
    show();
    ASSERT_TRUE(settled());
    runPending();
    EXPECT_TRUE(window.showsManager());
    EXPECT_EQ(window.inner()->objectName(), QStringLiteral("LensProfileManager"));
    EXPECT_TRUE(window.isVisible());
    // The ground follows the application's.
    EXPECT_EQ(window.context()->theme().ground(), style::Ground::night);
    // Lightness runs from 0 to 255, so below 128 is the darker half. The palette is checked
    // besides the theme because plain widgets paint their ground from it.
    EXPECT_LT(window.palette().color(QPalette::Window).lightness(), 128);
    app_->settings().setGround(style::Ground::day);
    // Read without running the event loop first, so the change has to reach the window's theme and
    // palette directly within setGround.
    EXPECT_EQ(window.context()->theme().ground(), style::Ground::day);
    EXPECT_GT(window.palette().color(QPalette::Window).lightness(), 128);
    runPending();
    saveShot(window.grab().toImage(), QStringLiteral("lens-profiles-manager-day"));
}

// Follows files that arrive before and after the model: first the delegate keeps them itself, then
// attaching passes them on, and from there they go straight to the model.
TEST_F(RootViewTest, TheDelegateKeepsFilesUntilTheWindowAttachesTheModel) {
    makeModel();
    int activated = 0;
    // The callback stands for bringing the program to the front; opening files must call it even
    // when no model is there yet.
    AppDelegate delegate([&] { ++activated; });
    // Quitting before any window: nothing to stop, nothing fails.
    delegate.terminate();
    const std::vector<QUrl> early{QUrl::fromLocalFile(QStringLiteral("/photos/a.dng"))};
    delegate.open(early);
    EXPECT_EQ(activated, 1);
    EXPECT_EQ(delegate.waitingFiles(), early);
    EXPECT_EQ(delegate.app(), nullptr);
    delegate.attach(*app_);
    EXPECT_TRUE(delegate.waitingFiles().empty());
    // The model queues them until its library exists.
    EXPECT_EQ(app_->filesToOpen(), early);
    const std::vector<QUrl> later{QUrl::fromLocalFile(QStringLiteral("/photos/b.dng"))};
    delegate.open(later);
    EXPECT_TRUE(delegate.waitingFiles().empty());
    // One early file and one later one make two. Were the early file still kept by the delegate,
    // attaching again below would pass it on a second time and give three.
    EXPECT_EQ(app_->filesToOpen().size(), 2u);
    // Attached again: the same model, nothing twice.
    delegate.attach(*app_);
    EXPECT_EQ(app_->filesToOpen().size(), 2u);
}

}  // namespace
}  // namespace palomir::shell
