/*
 * Sends made-up drag events to a window's content and checks what the drop target on it accepts,
 * when its mark shows and what reaches the library. Target ties the parts together: its methods
 * send events to scene.root, the ImportDrop there reacts, and the two recorders keep the calls it
 * makes. Entry is judged by the kind of data alone, while the drop looks for local files and then
 * asks the library. Fades run on the scene's clock, so a test must advance it by hand unless
 * motion is reduced.
 */
#include "palomir/shell/import_drop.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>

#include "palomir/design/card.hpp"
#include "palomir/style/theme.hpp"
#include "shell_scene.hpp"

namespace palomir::shell {
namespace {

using namespace std::chrono_literals;

// The answer is what the library says about having found anything to import, and the target passes
// it on as acceptance of the drop.
struct RecordingLibrary final : ImportDrop::Library {
    bool importDropped(const QList<QUrl>& urls) override {
        calls.push_back(urls);
        return answer;
    }
    bool answer = true;
    std::vector<QList<QUrl>> calls;
};

// One entry is kept for each call, so a list holding a single 0 means called once with no
// receivers, while an empty list means not called.
struct RecordingPromised final : ImportDrop::Promised {
    void receive(const std::vector<ImportDrop::FilePromiseReceiver>& receivers,
                 const std::optional<ImportDrop::SourceApp>& source) override {
        sizes.push_back(receivers.size());
        sources.push_back(source.has_value());
    }
    std::vector<std::size_t> sizes;
    std::vector<bool> sources;
};

// The window content as a drop target, at 800 × 500.
struct Target {
    explicit Target(bool reduceMotion = false, style::Ground ground = style::Ground::night)
        : scene(ground, reduceMotion) {
        // The positions and sizes in the tests count on this size, with its centre at 400, 250.
        scene.root.resize(800, 500);
        drop = new ImportDrop(&scene.root, scene.ticker);
        drop->setLibrary(&library);
        drop->setPromised(&promised);
        // The mark can only count as visible once its window is shown, which markShown() relies
        // on.
        scene.root.show();
        QApplication::processEvents();
    }
    // Each returns whether the target took the event.
    bool enter(const QMimeData& data) {
        QDragEnterEvent event(QPoint(400, 250), Qt::CopyAction | Qt::MoveAction, &data,
                              Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&scene.root, &event);
        // A refused entry ends here, because Qt sends no moves to a widget that did not accept the
        // entry.
        if (!event.isAccepted()) return false;
        QDragMoveEvent move(QPoint(410, 250), Qt::CopyAction | Qt::MoveAction, &data,
                            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&scene.root, &move);
        // The drag offers both copy and move, and the target has to settle on copy: a move would
        // tell the source that it may remove its originals.
        return move.isAccepted() && move.dropAction() == Qt::CopyAction;
    }
    void leave() {
        QDragLeaveEvent event;
        QApplication::sendEvent(&scene.root, &event);
    }
    // This sends the drop even after a refused entry, so the target has to refuse such a drop by
    // itself.
    bool dropped(const QMimeData& data) {
        QDropEvent event(QPointF(410, 250), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&scene.root, &event);
        return event.isAccepted();
    }
    bool markShown() const { return drop->mark()->isVisible(); }
    void settle() {
        // 120 steps of 16 ms make 1.92 s, time enough for the spring to come to rest at its exact
        // end value.
        for (int i = 0; i < 120; ++i) scene.clock.advance(16ms);
    }

    testing::Scene scene;
    RecordingLibrary library;
    RecordingPromised promised;
    ImportDrop* drop;
};

TEST(ImportDrop, WhatADragOffersDecidesEntryAndDrop) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("Holidays");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString first = dir.filePath("DSC_0001.DNG");
    const QString second = dir.filePath("DSC_0002.DNG");
    for (const QString& file : {first, second}) {
        // Empty files are enough, since the recording library only keeps the URLs.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QList<QUrl> files{QUrl::fromLocalFile(folder), QUrl::fromLocalFile(first),
                            QUrl::fromLocalFile(second)};
    const QUrl web("https://example.com/photo.jpg");

    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
        bool withLibrary;
        bool entered;  // and the mark shows
        // Entry and drop may differ: a web link or bare picture data enters and shows the mark,
        // yet the drop is refused for want of a local file.
        bool taken;
        // With nullopt the library must not be called at all. Otherwise it gets the local files in
        // the order of the drag, so a web link beside a file leaves just the file.
        std::optional<QList<QUrl>> imported;
    };
    const Case cases[] = {
        {"a folder and two DNGs", [&](QMimeData& d) { d.setUrls(files); }, true, true, true, files},
        {"a web link only", [&](QMimeData& d) { d.setUrls({web}); }, true, true, false,
         std::nullopt},
        {"picture data only",
         [](QMimeData& d) { d.setImageData(QImage(8, 8, QImage::Format_RGB32)); }, true, true,
         false, std::nullopt},
        {"a web link beside a file",
         [&](QMimeData& d) {
             d.setUrls({web, QUrl::fromLocalFile(first)});
         },
         true, true, true, QList<QUrl>{QUrl::fromLocalFile(first)}},
        {"plain text", [](QMimeData& d) { d.setText("/home/someone/photo.dng"); }, true, false,
         false, std::nullopt},
        {"files without a library", [&](QMimeData& d) { d.setUrls(files); }, false, false, false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With reduced motion the mark changes at once, so it can be checked right after each
        // event without advancing the clock.
        Target t(true);
        if (!c.withLibrary) t.drop->setLibrary(nullptr);
        QMimeData data;
        c.fill(data);
        EXPECT_EQ(t.enter(data), c.entered);
        EXPECT_EQ(t.markShown(), c.entered);
        EXPECT_EQ(t.drop->isTargeted(), c.entered);
        EXPECT_EQ(t.dropped(data), c.taken);
        // The drop ends the drag, so the mark goes whether or not the drop was taken.
        EXPECT_FALSE(t.markShown());
        EXPECT_FALSE(t.drop->isTargeted());
        if (c.imported) {
            ASSERT_EQ(t.library.calls.size(), 1u);
            EXPECT_EQ(t.library.calls[0], *c.imported);
            // No promises exist here: the receiver is handed none, from no application.
            EXPECT_EQ(t.promised.sizes, std::vector<std::size_t>{0});
            EXPECT_EQ(t.promised.sources, std::vector<bool>{false});
        } else {
            EXPECT_TRUE(t.library.calls.empty());
            EXPECT_TRUE(t.promised.sizes.empty());
        }
    }
}

TEST(ImportDrop, ALibraryWithNothingToImportRefusesTheDrop) {
    Target t(true);
    t.library.answer = false;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/nonexistent/notes.txt")});
    // Entry succeeds without asking the library, as the single call counted below comes from the
    // drop.
    EXPECT_TRUE(t.enter(data));
    EXPECT_FALSE(t.dropped(data));
    EXPECT_EQ(t.library.calls.size(), 1u);
}

TEST(ImportDrop, TheMarkFadesInAndOutWithTheQuickSpring) {
    Target t(false);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/photos/a.dng")});
    ASSERT_TRUE(t.enter(data));
    EXPECT_TRUE(t.markShown());
    // The mark is made visible at opacity 0 first, and only the clock raises it from there.
    EXPECT_EQ(t.drop->markOpacity(), 0);
    // Two frames of 16 ms fit into 34 ms, which lands inside the fade, so the opacity must lie
    // strictly between its ends.
    t.scene.clock.advance(34ms);
    const double rising = t.drop->markOpacity();
    EXPECT_GT(rising, 0);
    EXPECT_LT(rising, 1);
    // Partial opacity is drawn through a graphics effect; the cast gives null when there is none
    // or it is of another kind.
    ASSERT_NE(qobject_cast<QGraphicsOpacityEffect*>(t.drop->mark()->graphicsEffect()), nullptr);
    t.settle();
    EXPECT_EQ(t.drop->markOpacity(), 1);
    // Fully shown, the mark needs no effect.
    EXPECT_EQ(t.drop->mark()->graphicsEffect(), nullptr);

    t.leave();
    // The target state drops at once, while the mark stays visible until its fade has ended.
    EXPECT_FALSE(t.drop->isTargeted());
    EXPECT_TRUE(t.markShown());
    t.scene.clock.advance(34ms);
    const double falling = t.drop->markOpacity();
    EXPECT_GT(falling, 0);
    EXPECT_LT(falling, 1);
    EXPECT_TRUE(t.markShown());
    t.settle();
    EXPECT_FALSE(t.markShown());
    EXPECT_EQ(t.drop->mark()->graphicsEffect(), nullptr);
    EXPECT_TRUE(t.library.calls.empty());

    // Taking the library away hides a shown mark.
    ASSERT_TRUE(t.enter(data));
    // The mark is brought to full opacity first, so that the removal has to fade out a mark at
    // rest.
    t.settle();
    t.drop->setLibrary(nullptr);
    t.settle();
    EXPECT_FALSE(t.markShown());
}

// The clock is never advanced here, so a mark still driven by the spring would stay at opacity 0
// and fail.
TEST(ImportDrop, UnderReduceMotionTheMarkShowsAndHidesAtOnce) {
    Target t(true);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/photos/a.dng")});
    ASSERT_TRUE(t.enter(data));
    EXPECT_TRUE(t.markShown());
    EXPECT_EQ(t.drop->markOpacity(), 1);
    EXPECT_EQ(t.drop->mark()->graphicsEffect(), nullptr);
    t.leave();
    EXPECT_FALSE(t.markShown());
}

TEST(ImportDrop, TheMarkLetsEverythingThroughAndSaysNothing) {
    Target t(true);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/photos/a.dng")});
    ASSERT_TRUE(t.enter(data));
    DropMark* mark = t.drop->mark();
    EXPECT_TRUE(mark->testAttribute(Qt::WA_TransparentForMouseEvents));
    // childAt() passes over widgets that are transparent for the mouse, so null means a click at
    // the centre reaches the content and not the mark or its card.
    EXPECT_EQ(t.scene.root.childAt(400, 250), nullptr);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(mark);
    ASSERT_NE(accessible, nullptr);
    // Qt offers an accessible interface for the mark all the same, so silence has to come from its
    // state and from not listing the card as a child.
    EXPECT_TRUE(accessible->state().invisible);
    EXPECT_EQ(accessible->childCount(), 0);
}

TEST(ImportDrop, TheMarksGeometryAndShots) {
    for (style::Ground ground : style::kAllGrounds) {
        // Reduced motion puts the mark at full opacity straight away; a mark caught in mid-fade
        // would shift every colour measured below.
        Target t(true, ground);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile("/photos/a.dng")});
        ASSERT_TRUE(t.enter(data));
        DropMark* mark = t.drop->mark();
        EXPECT_EQ(mark->geometry(), t.scene.root.rect());
        // The field is inset by 10 on each side: 800 - 20 = 780 and 500 - 20 = 480.
        EXPECT_EQ(mark->fieldRect(), QRectF(10, 10, 780, 480));
        // The card shares the field's centre.
        const QRect card = mark->card()->geometry();
        // QRect::center() works in whole pixels, which can put the centre off by one.
        EXPECT_NEAR(card.center().x(), 400, 1);
        EXPECT_NEAR(card.center().y(), 250, 1);
        EXPECT_LE(card.width(), 280 + 48);
        // The field: the accent at 0.05 over the backdrop; its edge the accent itself.
        const QImage image = t.scene.grab();
        const QColor backdrop = t.scene.context->theme().backdropColor();
        const QColor accent = style::Theme::accent();
        // This point is in the field but clear of the card, which is at most 328 wide around 400
        // and so begins near 236.
        const QColor inside = image.pixelColor(100, 250);
        // For example, an accent channel of 200 over a backdrop of 40 gives 10 + 38 = 48.
        const auto mix = [](int a, int b) { return int(std::lround(a * 0.05 + b * 0.95)); };
        EXPECT_LE(testing::distance(inside, QColor(mix(accent.red(), backdrop.red()),
                                                   mix(accent.green(), backdrop.green()),
                                                   mix(accent.blue(), backdrop.blue()))),
                  2)
            << testing::describe(inside);
        // The edge covers the pixels at 10 and 11 and is over by 13, where the colour must be far
        // from the accent. Halfway down the side, the corners play no part.
        EXPECT_LE(testing::distance(image.pixelColor(10, 250), accent), 3)
            << testing::describe(image.pixelColor(10, 250));
        EXPECT_LE(testing::distance(image.pixelColor(11, 250), accent), 3);
        EXPECT_GT(testing::distance(image.pixelColor(13, 250), accent), 100);
        testing::saveShot(image, "shell_drop_mark_" + testing::groundName(ground));
    }
}

}  // namespace
}  // namespace palomir::shell
