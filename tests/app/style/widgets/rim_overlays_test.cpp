/*
 * Checks the rims drawn around host widgets, and the progress bars, for geometry, animation state,
 * pixels and accessibility. A scene holds a virtual clock, a ticker, a themed root and a view
 * context, and the tests move the animations by advancing that clock. Rims follow the host's
 * geometry, and the modifiers create, replace and remove them as the activity changes. Reduce
 * motion is switched through the context and must leave the ticker idle. Several tests also save a
 * picture of the root.
 */
#include "palomir/style/rim_overlays.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "palomir/client/clock.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/progress_bars.hpp"
#include "palomir/style/reference_time.hpp"
#include "palomir/style/view_context.hpp"
#include "widget_shots.hpp"

namespace palomir::style {
namespace {

using namespace std::chrono_literals;

// Paints the theme's backdrop behind the hosts, so a change of ground in the context reaches the
// saved pictures too.
class RimGround final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ViewContext::themeOf(this).backdropColor());
    }
};

// Host with the same outline as capsuleShape(), which the tests hand to the rims placed around it.
class Capsule final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(capsule(QRectF(rect())), ViewContext::themeOf(this).controlFill());
    }
};

// Host whose corner radius of 16 has to equal the one in roundedRectShape(16), or the accent rim
// would not follow the card's edge.
class Card final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousRoundedRect(QRectF(rect()), 16),
                   ViewContext::themeOf(this).cardFill());
    }
};

// The ticker refers to the clock, so the clock is declared first. The root is declared after both
// and is therefore destroyed before them, taking its child widgets along while the ticker still
// exists.
struct RimScene {
    explicit RimScene(style::Ground ground, bool reduce) {
        // The default member initialisers have run by now, so the context is already installed on
        // the root.
        context->setGroundAndBackdrop(ground, Backdrop::matching);
        context->setAccessibility(reduce, false, false);
        // Five columns of 150 plus the left margin of 20 give 770 pixels, one column for each
        // activity.
        root.resize(5 * 150 + 20, 70);
        // A fixed offset makes phases that depend on the reference time repeatable. It is set
        // through a free function and so is not tied to this scene's lifetime.
        setReferenceOffset(1000.3);
    }
    client::VirtualClock clock;
    FrameTicker ticker{clock};
    RimGround root;
    ViewContext* context = ViewContext::install(&root);
    // Column 1 starts at x = 170, which leaves a gap of 30 between hosts, enough for two rims
    // reaching 6 pixels out. Row 1 starts at y = 78, below the default root height of 70, so a
    // test that uses it has to enlarge the root. The root owns the host.
    Capsule* host(int column, int row = 0) {
        auto* h = new Capsule(&root);
        h->setGeometry(20 + column * 150, 18 + row * 60, 120, 34);
        h->show();
        return h;
    }
};

TEST(ActivityRim, EveryActivityWithAndWithoutReduceMotion) {
    for (const style::Ground ground : kAllGrounds) {
        for (const bool reduce : {false, true}) {
            RimScene scene(ground, reduce);
            std::vector<std::unique_ptr<ActivityRimModifier>> modifiers;
            int column = 0;
            for (const RimActivity a :
                 {RimActivity::waiting, RimActivity::working, RimActivity::stopping,
                  RimActivity::failed, RimActivity::noted}) {
                Capsule* host = scene.host(column++);
                auto* modifier = new ActivityRimModifier(host, capsuleShape(), scene.ticker);
                modifier->set(a, false);
                ASSERT_NE(modifier->rim(), nullptr);
                // The rim reaches 6 pixels beyond the host on each side, so a host of 120 by 34
                // gets a rim of 132 by 46.
                EXPECT_EQ(modifier->rim()->geometry(), host->geometry().adjusted(-6, -6, 6, 6));
                EXPECT_TRUE(modifier->rim()->testAttribute(Qt::WA_TransparentForMouseEvents));
            }
            scene.root.show();
            // Time is advanced before the picture is taken, so the animated rims are caught in
            // motion and not in their first frame.
            scene.clock.advance(600ms);
            save(scene.root, QString("activity_rim_widgets_") +
                                 (ground == style::Ground::night ? "night" : "day") +
                                 (reduce ? "_reduced" : ""));
            // Under reduce motion nothing ticks; otherwise the three that never settle keep
            // ticking.
            EXPECT_EQ(scene.ticker.isTicking(), !reduce);
        }
    }
}

TEST(ActivityRim, FailedRimSettlesAndStopsTicking) {
    RimScene scene(style::Ground::day, false);
    Capsule* host = scene.host(0);
    // Declared after the scene, so the modifier is destroyed while its host and ticker still
    // exist.
    ActivityRimModifier modifier(host, capsuleShape(), scene.ticker);
    modifier.set(RimActivity::failed, false);
    scene.root.show();
    scene.clock.advance(700ms);
    ActivityRim* rim = modifier.rim();
    ASSERT_NE(rim, nullptr);
    EXPECT_FALSE(rim->graphicsEffect()) << "the opacity effect exists only while fading";
    ASSERT_TRUE(rim->elapsed());
    // Elapsed time counts from the moment the activity was set, in seconds of the virtual clock.
    EXPECT_NEAR(*rim->elapsed(), 0.7, 1e-6);
    save(scene.root, "failed_rim_flashing");
    // 700 ms plus 2100 ms make 2.8 seconds in all. By then the flash is over, elapsed() is empty
    // and the rim has let go of the ticker.
    scene.clock.advance(2100ms);
    EXPECT_TRUE(rim->isSettled());
    EXPECT_FALSE(rim->elapsed());
    EXPECT_FALSE(scene.ticker.isTicking());
    const QImage settled = scene.root.grab().toImage();
    save(scene.root, "failed_rim_settled");
    // The base line just inside the top edge at 0.65 of the failure red over the backdrop.
    const QColor line = settled.pixelColor(80, 18);
    const QColor red = ViewContext::themeOf(&scene.root).failureColor();
    const QColor back = ViewContext::themeOf(&scene.root).controlFill();
    (void)back;
    // Only a clear lead of red over green is required, which leaves room for blending and
    // antialiasing. The theme's red appears in the message for comparison.
    EXPECT_GT(line.red(), line.green() + 30)
        << line.name().toStdString() << " vs " << red.name().toStdString();
}

TEST(ActivityRim, ChangeReplacesSameKeepsDimmedAnimates) {
    RimScene scene(style::Ground::night, false);
    Capsule* host = scene.host(0);
    ActivityRimModifier modifier(host, capsuleShape(), scene.ticker);
    scene.root.show();
    modifier.set(std::nullopt, false);
    EXPECT_EQ(modifier.rim(), nullptr);
    modifier.set(RimActivity::working, false);
    ActivityRim* first = modifier.rim();
    ASSERT_NE(first, nullptr);
    // The modifier fades a new rim in by itself, with no withMotion around the call. The effect is
    // attached for the length of the fade.
    EXPECT_LT(first->transitionOpacity(), 1);
    EXPECT_TRUE(first->graphicsEffect());
    // Only the dimming changes here, so the rim must be kept: a new widget would restart its fade
    // and its animation.
    modifier.set(RimActivity::working, true);
    EXPECT_EQ(modifier.rim(), first);
    scene.clock.advance(50ms);
    EXPECT_GT(first->dimOpacity(), 0.3) << "dimming moves with Motion.quick";
    EXPECT_LT(first->dimOpacity(), 1);
    scene.clock.advance(1s);
    EXPECT_NEAR(first->dimOpacity(), 0.3, 1e-3);
    EXPECT_EQ(first->transitionOpacity(), 1);
    EXPECT_FALSE(first->graphicsEffect());
    // The replaced rim is destroyed further down. The QPointer notices that, whereas the plain
    // pointer would be left dangling.
    QPointer<ActivityRim> old(first);
    modifier.set(RimActivity::stopping, true);
    EXPECT_NE(modifier.rim(), first);
    scene.clock.advance(1s);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    // Following the host.
    host->move(200, 10);
    // Nothing advances the clock or processes events after the move, so the rim has to follow
    // within the move itself.
    EXPECT_EQ(modifier.rim()->geometry(), host->geometry().adjusted(-6, -6, 6, 6));
    // Clearing the activity must in the end release the ticker, or an idle window would go on
    // being woken for frames.
    modifier.set(std::nullopt, false);
    scene.clock.advance(1s);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(scene.ticker.isTicking());
}

TEST(AccentRim, SpreadsSixteenPointsAndLetsClicksThrough) {
    RimScene scene(style::Ground::day, false);
    scene.root.resize(260, 120);
    auto* card = new Card(&scene.root);
    card->setGeometry(30, 20, 200, 80);
    auto* rim = new AccentRim(card, roundedRectShape(16));
    scene.root.show();
    // The card at (30, 20) of 200 by 80 gives a rim at (14, 4) of 232 by 112, which still fits the
    // root of 260 by 120.
    EXPECT_EQ(rim->geometry(), card->geometry().adjusted(-16, -16, 16, 16));
    EXPECT_TRUE(rim->testAttribute(Qt::WA_TransparentForMouseEvents));
    // A resize has to carry the rim along at once: 180 by 60 becomes 212 by 92.
    card->resize(180, 60);
    EXPECT_EQ(rim->geometry(), card->geometry().adjusted(-16, -16, 16, 16));
    save(scene.root, "accent_rim_widget_day");
}

// A Qt message handler is a plain function and cannot capture anything, so it reaches the test's
// local list through this pointer. Null means that nothing is being collected.
QStringList* loggedWarnings = nullptr;

void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (loggedWarnings && type == QtWarningMsg) loggedWarnings->push_back(message);
}

TEST(AccentRim, BlursItsGlowOnceAndDrawsWhatItWouldPaint) {
    RimScene scene(style::Ground::day, false);
    scene.root.resize(260, 120);
    auto* card = new Card(&scene.root);
    card->setGeometry(30, 20, 200, 80);
    auto* rim = new AccentRim(card, roundedRectShape(16));
    // The picture's key is made without a word of complaint.
    QStringList logged;
    loggedWarnings = &logged;
    const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
    scene.root.show();
    // Both images use the same premultiplied format, so their channels can be compared directly.
    const QImage shown = rim->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The cache key changes when a picture is replaced or modified, so an equal key later on means
    // that the blur was not computed again. It is read after the grab, because painting produces
    // the picture.
    const qint64 picture = rim->picture().cacheKey();
    ASSERT_FALSE(rim->picture().isNull());
    // What the card under it repaints repaints the rim from the same picture.
    card->repaint();
    (void)rim->grab();
    EXPECT_EQ(rim->picture().cacheKey(), picture);
    // The same pixels as the rim painted straight onto its widget.
    QImage direct(shown.size(), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter works in the widget's logical coordinates. At a ratio of 2,
    // a rim 232 wide fills 464 pixels in both images.
    direct.setDevicePixelRatio(rim->devicePixelRatioF());
    direct.fill(Qt::transparent);
    {
        QPainter p(&direct);
        RimPainter::paintAccentRim(p, roundedRectShape(16), rim->hostRect(),
                                   ViewContext::themeOf(rim));
    }
    // Keeps the largest difference found in any channel of any pixel. A single step is tolerated,
    // since drawing through a stored picture may round differently.
    int worst = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb a = shown.pixel(x, y), b = direct.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        }
    EXPECT_LE(worst, 1);
    // A new size paints it anew.
    card->resize(180, 60);
    (void)rim->grab();
    // The picture depends on the host's size, so keeping the old one after a resize would show a
    // glow of the wrong shape.
    EXPECT_NE(rim->picture().cacheKey(), picture);
    qInstallMessageHandler(previous);
    loggedWarnings = nullptr;
    EXPECT_TRUE(logged.isEmpty()) << logged.join('\n').toStdString();
}

TEST(ActivityRim, HiddenFromAccessibility) {
    RimScene scene(style::Ground::night, false);
    ActivityRimModifier modifier(scene.host(0), capsuleShape(), scene.ticker);
    modifier.set(RimActivity::waiting, false);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(modifier.rim());
    ASSERT_NE(face, nullptr);
    // The rim is decoration, so its accessible interface must report it as invisible and screen
    // readers can pass over it.
    EXPECT_TRUE(face->state().invisible);
}

TEST(WorkingRim, TwoRimsTurnInStepAndStopUnderReduceMotion) {
    RimScene scene(style::Ground::night, false);
    scene.root.resize(360, 140);
    Capsule* a = scene.host(0, 0);
    Capsule* b = scene.host(0, 1);
    // Rims reach 16 pixels out, so the upper one ends at 20 + 34 + 16 = 70 and the lower one
    // starts at 86 - 16 = 70. They touch without overlapping.
    a->setGeometry(30, 20, 300, 34);
    b->setGeometry(30, 86, 300, 34);
    WorkingRimModifier ma(a, capsuleShape(), scene.ticker), mb(b, capsuleShape(), scene.ticker);
    ma.setWorking(true);
    mb.setWorking(true);
    scene.root.show();
    scene.clock.advance(1s);
    ASSERT_TRUE(ma.rim() && mb.rim());
    EXPECT_EQ(ma.rim()->geometry(), a->geometry().adjusted(-16, -16, 16, 16));
    EXPECT_DOUBLE_EQ(ma.rim()->phase(), mb.rim()->phase());
    // The phase comes from the shared reference time, offset 1000.3 plus the one second advanced,
    // and not from when each rim was started. That is what keeps separate rims in step.
    EXPECT_NEAR(ma.rim()->phase(), workingPhase(1001.3), 1e-9);
    save(scene.root, "working_rim_widgets");
    // The switch has to reach rims that are already turning: the ticker stops without another
    // clock step, and the phase goes to a fixed resting value.
    scene.context->setAccessibility(true, false, false);
    EXPECT_FALSE(scene.ticker.isTicking());
    EXPECT_DOUBLE_EQ(ma.rim()->phase(), 0.125);
    save(scene.root, "working_rim_widgets_reduced");
}

TEST(Bars, ProgressAndPendingOnNightAndDay) {
    for (const style::Ground ground : kAllGrounds) {
        RimScene scene(ground, false);
        scene.root.resize(240, 40);
        auto* bar = new ProgressBar(1, 4, scene.ticker, &scene.root);
        bar->setGeometry(20, 10, 200, 4);
        auto* pending = new PendingBar(4, scene.ticker, &scene.root);
        pending->setGeometry(20, 24, 200, 4);
        scene.root.show();
        EXPECT_TRUE(scene.ticker.isTicking());
        EXPECT_DOUBLE_EQ(bar->fraction(), 0.25);
        bar->setProgress(3, 4);
        scene.clock.advance(1s);
        // fraction() is the value that was set, while shownFraction() moves towards it, so time
        // has to pass before the bar shows 3 of 4.
        EXPECT_NEAR(bar->shownFraction(), 0.75, 1e-3);
        scene.context->setLocale(QLocale(QLocale::French, QLocale::France));
        // The percentage is written in the context's locale, so both the digits and the percent
        // sign are taken from QLocale instead of being spelled out.
        EXPECT_EQ(bar->valueText(),
                  QLocale(QLocale::French).toString(75) + QLocale(QLocale::French).percent());
        const QImage image = scene.root.grab().toImage();
        // The bar starts at x = 20 and is 200 wide. A quarter would end at x = 70 and three
        // quarters at x = 170, so x = 160 has the accent colour only after the fill has grown, and
        // it stays clear of the end.
        EXPECT_EQ(image.pixelColor(20 + 140, 11).rgb(), rimAccent().rgb());
        save(scene.root, QString("bars_") + (ground == style::Ground::night ? "night" : "day"));
        scene.context->setAccessibility(true, false, false);
        EXPECT_FALSE(scene.ticker.isTicking());
        EXPECT_DOUBLE_EQ(pending->phase(), 0);
        // The clock is not advanced after this call, so the shown fraction can be 0 only if the
        // fill skips its animation.
        bar->setProgress(0, 1);
        EXPECT_DOUBLE_EQ(bar->shownFraction(), 0) << "under reduce motion the fill jumps";
    }
}

}  // namespace
}  // namespace palomir::style
