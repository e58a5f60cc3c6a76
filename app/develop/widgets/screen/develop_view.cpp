/*
 * Arranges the develop screen: a viewport over the whole area, with the tool rail, a drawer, the
 * filmstrip, the inspector, a badge and a failure notice on top of it. The model's arrangement
 * holds what should be open; its chromeChanged signal leads to refreshDrawer(), refreshFilmstrip()
 * and moveRow(), which make or drop cards and set the target spans. Animators, present when a
 * frame ticker is given, move the spans, and each new value comes back to layOut(), which places
 * and fades the cards. Buttons change the model, and the screen follows through the model's
 * signals. A leaving drawer or badge stays alive until its motion has ended.
 */
#include "palomir/develop/screen/develop_view.hpp"

#include <QEnterEvent>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "palomir/client/backend_texts.hpp"
#include "palomir/client/models_model.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/drawers/develop_drawers.hpp"
#include "palomir/develop/inspector/inspector.hpp"
#include "palomir/develop/parts/drawer_panel.hpp"
#include "palomir/develop/screen/tool_rail.hpp"
#include "palomir/develop/viewport/develop_viewport.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

using L = DevelopLayout;

// --- Layout -----------------------------------------------------------------------

DevelopLayout DevelopLayout::of(QSizeF size, double topInset, double railWidth, double drawerWidth,
                                double drawerSpan, double filmstripSpan) {
    // The row is filled from the left by the rail and the drawer's span, and from the right by the
    // inspector. The centre gets what is left between them, so it is the part that shrinks in a
    // narrow window.
    DevelopLayout layout;
    const double top = kPadding + topInset;
    // Clamped so that a view lower than its paddings gives empty rectangles and not negative
    // heights.
    const double rowHeight = std::max(0.0, size.height() - kPadding - top);
    layout.rail = QRectF(kPadding, top, railWidth, rowHeight);
    double x = layout.rail.right() + kSpacing;
    // The drawer comes out from behind the rail as its span grows.
    layout.drawer = QRectF(x + drawerSpan - (drawerWidth + kSpacing), top, drawerWidth, rowHeight);
    // With a span of 0 the drawer's right edge meets the rail's right edge, so the drawer is
    // hidden behind it. With the full span, drawerWidth + kSpacing, the drawer starts one spacing
    // after the rail and the centre one spacing after the drawer.
    x += drawerSpan;
    layout.inspector =
        QRectF(size.width() - kPadding - kInspectorWidth, top, kInspectorWidth, rowHeight);
    const double centreWidth = std::max(0.0, layout.inspector.left() - kSpacing - x);
    layout.centre = QRectF(x, top, centreWidth, std::max(0.0, rowHeight - filmstripSpan));
    // The strip hangs below the centre, so one span moves both. At the full span, kFilmstripHeight
    // + kSpacing, its bottom meets the bottom of the row; at 0 its top lies one spacing below the
    // row, and it has moved down by the whole span.
    layout.filmstrip = QRectF(x, layout.centre.bottom() + kSpacing, centreWidth, kFilmstripHeight);
    return layout;
}

// With the strip shown the button is tied to the strip's top edge and travels with it; otherwise
// it sits inside the bottom of the centre. Both places are centred on the same x, as the strip and
// the centre share their left edge and width.
QRectF DevelopLayout::toggle(bool filmstripShown) const {
    if (filmstripShown) {
        return QRectF(filmstrip.center().x() - kToggleSide / 2, filmstrip.top() - kToggleOffset,
                      kToggleSide, kToggleSide);
    }
    return QRectF(centre.center().x() - kToggleSide / 2,
                  centre.bottom() - kBadgeInset - kToggleSide, kToggleSide, kToggleSide);
}

QRectF DevelopLayout::badge(double width) const {
    return QRectF(centre.center().x() - width / 2, centre.top() + kBadgeInset, width, kBadgeHeight);
}

// Centred on the whole view and not on the centre area, so an opening drawer does not push the
// notice sideways.
QRectF DevelopLayout::notice(QSizeF viewSize, QSizeF size) {
    return QRectF((viewSize.width() - size.width()) / 2,
                  viewSize.height() - kNoticeBottom - size.height(), size.width(), size.height());
}

namespace {

// The SDR badge comes in from this many points above its place.
constexpr double kBadgeRise = 6;

// A card that moves in or out fades with its span; the effect exists only
// while it is partly transparent.
void fade(QWidget* widget, double opacity) {
    if (!widget) return;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    // This also takes in ratios above 1. They occur when a wide drawer is replaced by a narrower
    // one and the span has yet to shrink to the new width.
    if (opacity >= 0.999) {
        // Setting a null effect makes Qt delete the old one, so there is nothing to free here.
        if (effect) widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::clamp(opacity, 0.0, 1.0));
}

// A widget without a view context counts as not asking for reduced transparency.
bool reduceTransparency(const QWidget* widget) {
    const style::ViewContext* context = style::ViewContext::of(widget);
    return context && context->reduceTransparency();
}

}  // namespace

// --- SDR preview badge ---------------------------------------------------------------

SDRPreviewBadge::SDRPreviewBadge(std::function<void()> onClose, QWidget* parent)
    : QAbstractButton(parent), onClose_(std::move(onClose)) {
    follower_.follow(this);
    setObjectName(QStringLiteral("SDRPreviewBadge"));
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setFont(style::Typography::body());
    setText(developText(QStringLiteral("develop.preview.sdr")).resolved());
    const QString help = developText(QStringLiteral("develop.preview.sdr.off")).resolved();
    setToolTip(help.toHtmlEscaped());
    setAccessibleName(text());
    setAccessibleDescription(help);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onClose_) onClose_();
    });
}

// The size of the visible capsule without the room for its shadow. The terms follow the order in
// which paintEvent() draws: padding, text, spacing, cross, padding. Rounding the width up keeps a
// fractional text width from eating into the last padding.
QSize SDRPreviewBadge::capsuleSize() const {
    const double width = kPadding + QFontMetricsF(font()).horizontalAdvance(text()) + kSpacing +
                         kMarkPoints + kPadding;
    return QSize(int(std::ceil(width)), int(DevelopLayout::kBadgeHeight));
}

// Undoes the margin that sizeHint() and layOut() add around the capsule. All of them must use the
// same kShadowRoom, or the capsule is drawn out of its place.
QRectF SDRPreviewBadge::capsuleRect() const {
    return QRectF(rect()).adjusted(kShadowRoom, kShadowRoom, -kShadowRoom, -kShadowRoom);
}

QSize SDRPreviewBadge::sizeHint() const {
    return capsuleSize() + QSize(2 * kShadowRoom, 2 * kShadowRoom);
}

// The widget is larger than what it shows, so clicks in the shadow's margin or outside the round
// ends do not count.
bool SDRPreviewBadge::hitButton(const QPoint& pos) const {
    return style::capsule(capsuleRect()).contains(QPointF(pos));
}

void SDRPreviewBadge::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovering_ = true;
    update();
}

void SDRPreviewBadge::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovering_ = false;
    update();
}

void SDRPreviewBadge::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = capsuleRect();
    style::GlassPainter::paintOverPhoto(painter, style::capsule(box), theme,
                                        reduceTransparency(this), false);
    const double textWidth = QFontMetricsF(font()).horizontalAdvance(text());
    painter.setFont(font());
    painter.setPen(theme.primaryInk());
    // One point wider than the measured text, so that rounding does not clip the last letter. The
    // cross below is placed from the measured width and is not moved by it.
    const QRectF textBox(box.left() + kPadding, box.top(), textWidth + 1, box.height());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    const QRectF mark(box.left() + kPadding + textWidth + kSpacing,
                      box.top() + (box.height() - kMarkPoints) / 2, kMarkPoints, kMarkPoints);
    style::SymbolCatalog::paint(painter, style::symbol("xmark"), mark,
                                hovering_ ? theme.primaryInk() : theme.secondaryInk());
}

// --- Filmstrip toggle ---------------------------------------------------------------------

FilmstripToggle::FilmstripToggle(bool isShown, std::function<void(bool)> onSet, QWidget* parent)
    : QAbstractButton(parent), isShown_(!isShown), setShown_(std::move(onSet)) {
    follower_.follow(this);
    setObjectName(QStringLiteral("FilmstripToggle"));
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(int(kSide), int(kSide));
    // The constructor starts isShown_ at the opposite value, so this call gets past the equality
    // test in setShown() and fills in the tooltip, the accessible name and the symbol.
    setShown(isShown);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The click asks for the other state but does not store it. isShown_ changes when the
        // arrangement reports back and refreshFilmstrip() calls setShown().
        if (setShown_) setShown_(!isShown_);
    });
}

void FilmstripToggle::setShown(bool shown) {
    if (shown == isShown_) return;
    isShown_ = shown;
    const QString help = developText(shown ? QStringLiteral("develop.filmstrip.hide")
                                           : QStringLiteral("develop.filmstrip.show"))
                             .resolved();
    setToolTip(help.toHtmlEscaped());
    setAccessibleName(help);
    // Read after isShown_ has changed, as symbol() depends on it.
    setProperty("symbol", symbol());
    update();
}

QString FilmstripToggle::symbol() const {
    return isShown_ ? style::symbol("chevron.down") : style::symbol("chevron.up");
}

// The button is drawn as a circle, so the corners of its square do not take clicks.
bool FilmstripToggle::hitButton(const QPoint& pos) const {
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    return circle.contains(QPointF(pos));
}

void FilmstripToggle::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovering_ = true;
    update();
}

void FilmstripToggle::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovering_ = false;
    update();
}

void FilmstripToggle::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    style::GlassPainter::paintCard(painter, circle, theme, reduceTransparency(this), true, false);
    const QRectF mark(QRectF(rect()).center() - QPointF(kChevronPoints / 2, kChevronPoints / 2),
                      QSizeF(kChevronPoints, kChevronPoints));
    style::SymbolCatalog::paint(painter, symbol(), mark,
                                hovering_ ? theme.primaryInk() : theme.ink());
}

// --- Develop view ------------------------------------------------------------------------

DevelopView::DevelopView(DevelopModel& model, client::Clock& clock, style::FrameTicker* ticker,
                         QWidget* filmstrip, QWidget* railFoot, double topInset, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      clock_(clock),
      ticker_(ticker),
      topInset_(topInset),
      filmstrip_(filmstrip) {
    follower_.follow(this);
    setObjectName(QStringLiteral("DevelopView"));
    setAccessibleName(objectName());
    const DevelopArrangement& arrangement = model.arrangement();

    viewport_ = new DevelopViewport(model, clock, this);
    rail_ = new ToolRail(model, railFoot);
    railCard_ = design::Card::standard(rail_, false, this);
    railCard_->setObjectName(QStringLiteral("ToolRailCard"));
    // An empty widget takes the strip's place when none is given, so the card and the layout need
    // no special case.
    if (!filmstrip_) filmstrip_ = new QWidget;
    filmstrip_->setFixedHeight(int(DevelopLayout::kFilmstripHeight));
    filmstripCard_ = design::Card::standard(filmstrip_, false, this);
    filmstripCard_->setObjectName(QStringLiteral("FilmstripCard"));
    inspector_ = new Inspector(model, clock, this);
    inspector_->setFixedWidth(int(DevelopLayout::kInspectorWidth));
    const QPointer<DevelopModel> weak(&model);
    toggle_ = new FilmstripToggle(
        arrangement.showsFilmstrip(),
        [weak](bool shown) {
            if (weak) weak->arrangement().setShowsFilmstrip(shown);
        },
        this);

    // The targets are read before the animators are made and become their starting values. A
    // screen that opens with a drawer therefore shows it in place, without sliding it in.
    railTarget_ = rail_->railWidth();
    drawerTarget_ =
        arrangement.drawer() ? drawerWidth(*arrangement.drawer()) + DevelopLayout::kSpacing : 0;
    filmstripTarget_ = arrangement.showsFilmstrip()
                           ? DevelopLayout::kFilmstripHeight + DevelopLayout::kSpacing
                           : 0;
    // Without a ticker the animators stay null, and layOut() uses the targets directly, so changes
    // take effect in one step.
    if (ticker_) {
        railWidth_ = std::make_unique<style::Animator>(*ticker_, railTarget_);
        drawerSpan_ = std::make_unique<style::Animator>(*ticker_, drawerTarget_);
        filmstripSpan_ = std::make_unique<style::Animator>(*ticker_, filmstripTarget_);
        for (style::Animator* animator :
             {railWidth_.get(), drawerSpan_.get(), filmstripSpan_.get()}) {
            connect(animator, &style::Animator::valueChanged, this, &DevelopView::layOut);
        }
        // A closed drawer's card goes once it has moved out.
        connect(drawerSpan_.get(), &style::Animator::finished, this, [this] {
            // The test of shownDrawer_ matters when a drawer is opened again during the way out:
            // the card is then a new one that must stay.
            if (!shownDrawer_ && drawerCard_) {
                delete drawerCard_;
                drawerCard_ = nullptr;
            }
            layOut();
        });
        // refreshFilmstrip() keeps a hidden strip's card visible while the span runs, so it has to
        // be asked again at the end to hide it.
        connect(filmstripSpan_.get(), &style::Animator::finished, this,
                &DevelopView::refreshFilmstrip);
        // A badge shown from the start is in place at once.
        badgeShown_ = std::make_unique<style::Animator>(
            *ticker_, model.renderViewport().previewsSDR() ? 1.0 : 0.0);
        connect(badgeShown_.get(), &style::Animator::valueChanged, this, &DevelopView::layOut);
        connect(badgeShown_.get(), &style::Animator::finished, this, &DevelopView::dropLeftBadge);
    }

    connect(&arrangement, &DevelopArrangement::chromeChanged, this, &DevelopView::chromeChanged);
    connect(&model.renderViewport(), &RenderViewport::screenChanged, this,
            &DevelopView::refreshBadge);
    connect(&model, &DevelopModel::failureChanged, this, &DevelopView::refreshNotice);
    // Nothing to adjust on a picture that cannot be decoded: no inspector.
    const auto followUnshowable = [this] {
        // The inspector stays visible when there is no model to ask.
        inspector_->setVisible(!model_ || !model_->unshowable());
    };
    connect(&model, &DevelopModel::unshowableChanged, this, followUnshowable);
    followUnshowable();
    connect(&model.services(), &DevelopServices::servicesChanged, this, &DevelopView::followModels);
    // Each of these calls can reach layOut(), which uses the viewport, the cards, the inspector
    // and the toggle without testing them. They have to exist before the first call here.
    refreshDrawer();
    refreshFilmstrip();
    refreshBadge();
    followModels();
    layOut();
}

// The unique_ptr members need the complete type of style::Animator to destroy it, which this file
// includes.
DevelopView::~DevelopView() = default;

// Gives null as soon as a drawer is told to close, although its card is still sliding out. The
// cast relies on refreshDrawer() filling the card with what makeDrawer() returns.
DrawerPanel* DevelopView::drawer() const {
    return drawerCard_ && shownDrawer_ ? static_cast<DrawerPanel*>(drawerCard_->content())
                                       : nullptr;
}

// Animators that were not made are skipped, so without a ticker this is false.
bool DevelopView::isMoving() const {
    for (const auto* animator :
         {railWidth_.get(), drawerSpan_.get(), filmstripSpan_.get(), badgeShown_.get()})
        if (animator && animator->isRunning()) return true;
    return false;
}

bool DevelopView::reducesMotion() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    return context && context->reduceMotion();
}

void DevelopView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

// The drawer comes first, so that the new card and its width are there when moveRow() starts the
// span towards them.
void DevelopView::chromeChanged() {
    refreshDrawer();
    refreshFilmstrip();
    moveRow();
}

// Sets the three targets from the arrangement and starts the spans towards them, or applies them
// at once when there is no ticker.
void DevelopView::moveRow() {
    if (!model_) return;
    const DevelopArrangement& arrangement = model_->arrangement();
    railTarget_ = arrangement.showsToolNames() ? ToolRail::kWideWidth : ToolRail::kNarrowWidth;
    drawerTarget_ =
        arrangement.drawer() ? drawerWidth(*arrangement.drawer()) + DevelopLayout::kSpacing : 0;
    filmstripTarget_ = arrangement.showsFilmstrip()
                           ? DevelopLayout::kFilmstripHeight + DevelopLayout::kSpacing
                           : 0;
    if (ticker_) {
        const bool reduce = reducesMotion();
        railWidth_->animateTo(railTarget_, style::Motion::gentle(), reduce);
        drawerSpan_->animateTo(drawerTarget_, style::Motion::gentle(), reduce);
        filmstripSpan_->animateTo(filmstripTarget_, style::Motion::gentle(), reduce);
        // When the span is already at rest after animateTo(), the card is removed here and does
        // not wait for a finished signal.
        if (!drawerSpan_->isRunning() && !shownDrawer_ && drawerCard_) {
            delete drawerCard_;
            drawerCard_ = nullptr;
        }
        // Asked again now that the span may be running. The call in chromeChanged() came before
        // the motion started, when a strip on its way out already counted as hidden; this one
        // brings its card back for the ride.
        refreshFilmstrip();
    } else if (!shownDrawer_ && drawerCard_) {
        // Nothing slides without a ticker, so a closed drawer's card goes at once.
        delete drawerCard_;
        drawerCard_ = nullptr;
    }
    layOut();
}

void DevelopView::refreshDrawer() {
    if (!model_) return;
    const std::optional<Drawer> wanted = model_->arrangement().drawer();
    // chromeChanged also reports changes to the rail's names and the filmstrip. An unchanged
    // drawer must not be rebuilt for those, or it would lose its state.
    if (wanted == shownDrawer_) return;
    shownDrawer_ = wanted;
    if (!wanted) return;  // the card moves out, then goes
    // A drawer is made anew each time it shows, so its own state starts fresh.
    delete drawerCard_;
    // Set only when a drawer opens, so a leaving card keeps the width it was laid out with. On a
    // switch from a 300-point to a 360-point drawer with a spacing of 12, the new card starts at
    // the old span of 312 and moves on to 372, with an opacity of 312 / 372 = 0.84 at first.
    drawerWidth_ = drawerWidth(*wanted);
    drawerCard_ = design::Card::standard(makeDrawer(*model_, *wanted), true, this);
    drawerCard_->setObjectName(QStringLiteral("DrawerCard"));
    // A child added to a parent that is already visible stays hidden until it is shown.
    drawerCard_->show();
    // Behind the rail, from under which it comes out.
    drawerCard_->stackUnder(railCard_);
    layOut();
}

void DevelopView::refreshFilmstrip() {
    if (!model_) return;
    const bool shown = model_->arrangement().showsFilmstrip();
    // The card stays while it moves out.
    const bool moving = filmstripSpan_ && filmstripSpan_->isRunning();
    filmstripCard_->setVisible(shown || moving);
    // The toggle follows the arrangement at once, while the card may still be moving.
    toggle_->setShown(shown);
    layOut();
}

void DevelopView::refreshBadge() {
    if (!model_) return;
    const bool previews = model_->renderViewport().previewsSDR();
    // Compares with what was last asked for and not with badge_, because a badge that is leaving
    // still exists.
    if (previews == badgeWanted_) return;
    badgeWanted_ = previews;
    // A badge still on its way out is taken up again, and its animator turns back from where it
    // is.
    if (previews && !badge_) {
        const QPointer<DevelopModel> weak(model_);
        badge_ = new SDRPreviewBadge(
            [weak] {
                if (weak) weak->setPreviewsSDR(false);
            },
            this);
        badge_->show();
    }
    // A leaving badge is only a picture.
    if (badge_) badge_->setAttribute(Qt::WA_TransparentForMouseEvents, !previews);
    if (badgeShown_)
        badgeShown_->animateTo(previews ? 1.0 : 0.0, style::Motion::quick(), reducesMotion());
    // With no animator, or one that is not running after animateTo(), the badge is dropped here.
    // dropLeftBadge() does nothing while the badge is wanted, so the call needs no test for that.
    if (!badgeShown_ || !badgeShown_->isRunning()) dropLeftBadge();
    layOut();
}

void DevelopView::dropLeftBadge() {
    if (badgeWanted_ || !badge_) return;
    delete badge_;
    badge_ = nullptr;
    layOut();
}

void DevelopView::followModels() {
    // The old model's signal has to go first, or a replaced model could still change the notice.
    disconnect(modelsConnection_);
    models_ = model_ ? model_->services().aiModels() : nullptr;
    // A failure the models model held before is another screen's (an
    // installation started in the settings); only one that comes while this
    // screen is in front is shown here.
    showsModelsFailure_ = false;
    if (models_)
        modelsConnection_ = connect(models_, &client::ModelsModel::failureChanged, this, [this] {
            const auto* context = style::ViewContext::of(this);
            // Worked out anew at each change, so a cleared failure resets the flag, and one that
            // arrives while the screen is hidden or covered stays unshown even after the screen
            // comes back to the front.
            showsModelsFailure_ = models_ && models_->failure() && isVisible() &&
                                  !(context && context->isWorkspaceCovered());
            refreshNotice();
        });
    refreshNotice();
}

// Chooses one failure, compares it with the one on show and replaces the notice if they differ.
// Dismissing clears the failure in the model it came from; the notice itself follows through
// failureChanged.
void DevelopView::refreshNotice() {
    // The develop model's failure first; the models model's only without one.
    std::optional<client::PalomirError> failure;
    std::function<void()> dismiss;
    const QPointer<DevelopModel> weak(model_);
    if (model_ && model_->failure()) {
        failure = model_->failure();
        dismiss = [weak] {
            if (weak) weak->setFailure(std::nullopt);
        };
    } else if (models_ && models_->failure() && showsModelsFailure_) {
        failure = models_->failure();
        const QPointer<client::ModelsModel> models(models_);
        dismiss = [models] {
            if (models) models->setFailure(std::nullopt);
        };
    }
    // The key joins code, message and source, as in "12", "Disk full" and "develop" on three
    // lines. The source is part of it because the same failure from the other model needs another
    // dismiss action.
    QString key;
    if (failure) {
        key = QString::number(failure->code) + QLatin1Char('\n') +
              QString::fromStdString(failure->message) + QLatin1Char('\n') +
              (model_ && model_->failure() ? QStringLiteral("develop") : QStringLiteral("models"));
    }
    // An unchanged failure keeps its notice, so repeated signals do not rebuild it. With no
    // failure the key is empty and there must be no notice either.
    if (key == noticeKey_ && (notice_ != nullptr) == failure.has_value()) return;
    noticeKey_ = key;
    delete notice_;
    notice_ = nullptr;
    if (failure) {
        notice_ = new design::ErrorNotice(client::localizedText(*failure).resolved(),
                                          client::path(*failure), std::move(dismiss), this);
        notice_->setObjectName(QStringLiteral("DevelopFailureNotice"));
        notice_->show();
    }
    layOut();
}

// Places everything from the current spans and can be called at any time after construction. It
// changes neither targets nor the model, so animator steps, resizes and refreshes may all end
// here.
void DevelopView::layOut() {
    const double railWidth = railWidth_ ? railWidth_->value().toDouble() : railTarget_;
    const double drawerSpan = drawerSpan_ ? drawerSpan_->value().toDouble() : drawerTarget_;
    const double filmstripSpan =
        filmstripSpan_ ? filmstripSpan_->value().toDouble() : filmstripTarget_;
    layout_ = DevelopLayout::of(QSizeF(size()), topInset_, railWidth, drawerWidth_, drawerSpan,
                                filmstripSpan);

    // The viewport fills the view and lies under the cards. What they leave uncovered is passed to
    // it separately as the free rectangle below.
    viewport_->setGeometry(rect());
    viewport_->lower();
    railCard_->setGeometry(layout_.rail.toRect());
    if (drawerCard_) {
        drawerCard_->setGeometry(layout_.drawer.toRect());
        // The opacity is the part of the full span reached so far: with a width of 300, a spacing
        // of 12 and a span of 156 it is 0.5.
        fade(drawerCard_, drawerSpan / (drawerWidth_ + L::kSpacing));
    }
    filmstripCard_->setGeometry(layout_.filmstrip.toRect());
    fade(filmstripCard_, filmstripSpan / (L::kFilmstripHeight + L::kSpacing));
    inspector_->setGeometry(layout_.inspector.toRect());
    const bool shown = model_ && model_->arrangement().showsFilmstrip();
    // The choice of place follows the arrangement and not the span, so the button changes its
    // anchor at once when the strip is switched.
    toggle_->setGeometry(layout_.toggle(shown).toRect());
    toggle_->raise();
    if (badge_) {
        const double shown =
            badgeShown_ ? badgeShown_->value().toDouble() : (badgeWanted_ ? 1.0 : 0.0);
        const int room = SDRPreviewBadge::kShadowRoom;
        // Half way in, with shown at 0.5, the badge sits 3 points above its final place.
        const QRectF place = layout_.badge(badge_->capsuleSize().width())
                                 .translated(0, -kBadgeRise * (1 - std::clamp(shown, 0.0, 1.0)));
        // The widget is grown by the shadow's room on each side, so that the capsule inside it
        // falls exactly on the computed place.
        badge_->setGeometry(place.toRect().adjusted(-room, -room, room, room));
        fade(badge_, shown);
        badge_->raise();
    }
    if (notice_) {
        // As narrow as the notice can be without wrapping more than at its
        // widest; the window's width less the padding at most.
        const int widest = std::max(
            1, std::min(int(design::ErrorNotice::kMaximumWidth), width() - 2 * int(L::kPadding)));
        const QSize wanted = notice_->sizeHint();
        int noticeWidth = widest;
        int noticeHeight = wanted.height();
        if (notice_->hasHeightForWidth()) {
            noticeHeight = notice_->heightForWidth(widest);
            // Finds the narrowest width that needs no more height than the widest, by halving the
            // range. This relies on the height not growing as the width does. From 200 to 400 it
            // tries 300 first: if that fits, 300 becomes the upper end, otherwise 301 the lower.
            // The upper end is a width already measured to fit, so it is the result.
            int low = std::min(wanted.width(), widest);
            int high = widest;
            while (low < high) {
                const int middle = (low + high) / 2;
                if (notice_->heightForWidth(middle) <= noticeHeight)
                    high = middle;
                else
                    low = middle + 1;
            }
            noticeWidth = high;
        }
        notice_->setGeometry(
            DevelopLayout::notice(QSizeF(size()), QSizeF(noticeWidth, noticeHeight)).toRect());
        // Raised last, after the toggle and the badge, so the notice lies above both.
        notice_->raise();
    }
    // The free rectangle is the centre area as laid out, in this view's coordinates.
    if (!size().isEmpty() && layout_.centre != free_) {
        // The viewport is told only when the rectangle has changed, as layOut() also runs for
        // steps that leave the centre alone, such as the badge's. A view with an empty size is
        // skipped, since its centre says nothing yet.
        free_ = layout_.centre;
        viewport_->setFree(free_);
    }
}

}  // namespace palomir::develop
