/*
 * Arranges the library window and animates the lens that opens over it. Slots connected to the
 * model choose the middle content, the missing-photos strip and the notices, and each ends in a
 * layout pass when something changed. One animator, reveal_, runs from 0 (no lens) to 1 (open):
 * lensChanged sets its target, revealChanged passes each value on to the lens layer, the side
 * cards, the content mask and the layout, and revealFinished removes the layer after closing. The
 * layer therefore outlives the model's shown lens until the closing animation ends.
 */
#include "palomir/library/library_view.hpp"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "palomir/client/backend_texts.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/layer_stack.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/library/filter_bar.hpp"
#include "palomir/library/lens_layer.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_notices.hpp"
#include "palomir/library/library_sidebar.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/library/photo_grid.hpp"
#include "palomir/library/places_lens.hpp"
#include "palomir/library/removal_confirmation.hpp"
#include "palomir/library/selection_panel.hpp"
#include "palomir/library/timeline_lens.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {
namespace {

// At full reveal the cards are drawn at 96 percent of their size and moved 10 units outwards; at
// half reveal it is 98 percent and 5 units.
constexpr double kShrinkPerReveal = 0.04;
constexpr double kMovePerReveal = 10;

// Rounds position and size separately, so a width of 99.4 is 99 wherever the rectangle starts.
// Sizes below zero, which a very small window can produce, become 0.
QRect snapped(double x, double y, double width, double height) {
    return QRect(int(std::round(x)), int(std::round(y)), std::max(0, int(std::round(width))),
                 std::max(0, int(std::round(height))));
}

}  // namespace

// --- Side cards ---------------------------------------------------------------

// The sidebar's and the selection panel's cards, placed by geometry. While a
// lens is revealed they are drawn from grabs taken outside painting, blurred
// with blurImage, scaled about their outer edges and moved outwards.
class LibraryView::SideCards final : public QWidget {
  public:
    explicit SideCards(LibraryView& view) : view_(view) {
        setObjectName(QStringLiteral("SideCards"));
    }

    void place(QSize size) {
        const double height = size.height() - 2 * kPadding;
        view_.sidebarCard_->setGeometry(snapped(kPadding, kPadding, kSidebarWidth, height));
        view_.panelCard_->setGeometry(
            snapped(size.width() - kPadding - kPanelWidth, kPadding, kPanelWidth, height));
        // The old pictures no longer match the cards' geometry. New ones are taken by the next
        // takeGrabs or picture call.
        dropGrabs();
    }

    void dropGrabs() {
        sidebarGrab_ = QImage();
        panelGrab_ = QImage();
        // No real blur key is negative, so -1 forces the next picture to blur again.
        blurredFor_ = -1;
    }

    // Fills in only the pictures that are null. To renew existing ones, call dropGrabs first.
    void takeGrabs() {
        if (sidebarGrab_.isNull()) sidebarGrab_ = view_.sidebarCard_->grab().toImage();
        if (panelGrab_.isNull()) panelGrab_ = view_.panelCard_->grab().toImage();
        blurredFor_ = -1;
    }

    // Composes both cards into one transparent image the size of this widget. It works from the
    // stored grabs and takes them itself if either is gone, for instance after a resize.
    QImage picture(double reveal) {
        if (sidebarGrab_.isNull() || panelGrab_.isNull()) takeGrabs();
        const double scale = devicePixelRatioF();
        const double radius = kBlurPerReveal * reveal;
        // Blurs are redone only when the radius moves by a quarter pixel.
        const double key = std::round(radius * scale * 4) / 4;
        if (key != blurredFor_) {
            sidebarBlur_ = blurred(sidebarGrab_, key);
            panelBlur_ = blurred(panelGrab_, key);
            blurredFor_ = key;
        }
        // Rounded up so that a fractional pixel ratio does not cut off the last row or column.
        QImage image(QSize(int(std::ceil(width() * scale)), int(std::ceil(height() * scale))),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const double shrink = 1 - kShrinkPerReveal * reveal;
        const auto draw = [&](const QImage& picture, const QRect& card, bool leading) {
            // The padding added by blurred, turned back into logical units. A key of 7.25 gives 23
            // device pixels, or 11.5 units at a ratio of 2. It must use the same key as the blur,
            // or the card would be drawn at the wrong size.
            const double margin = marginFor(key) / scale;
            // The outer edge stays fixed while the card shrinks: the left edge for the sidebar,
            // the right one for the panel. QRect::right() is one less than left plus width, hence
            // the 1.
            const QPointF anchor(leading ? card.left() : card.right() + 1, card.center().y() + 0.5);
            painter.save();
            // Painter transforms act on the picture in reverse order: it is first scaled about the
            // anchor, then moved outwards by the full, unscaled distance.
            painter.translate((leading ? -1 : 1) * kMovePerReveal * reveal, 0);
            painter.translate(anchor);
            painter.scale(shrink, shrink);
            painter.translate(-anchor);
            painter.drawImage(QRectF(card.left() - margin, card.top() - margin,
                                     card.width() + 2 * margin, card.height() + 2 * margin),
                              picture);
            painter.restore();
        };
        draw(sidebarBlur_, view_.sidebarCard_->geometry(), true);
        draw(panelBlur_, view_.panelCard_->geometry(), false);
        return image;
    }

  private:
    // Three radii give the blur room to fade out, and the extra pixel keeps a clear border even at
    // radius 0.
    static int marginFor(double radius) { return int(std::ceil(radius * 3)) + 1; }

    static QImage blurred(const QImage& grab, double radius) {
        const int margin = marginFor(radius);
        QImage padded(grab.width() + 2 * margin, grab.height() + 2 * margin,
                      QImage::Format_ARGB32_Premultiplied);
        padded.fill(Qt::transparent);
        {
            // In device pixels: the grab keeps its own pixel ratio otherwise.
            QImage pixels = grab;
            pixels.setDevicePixelRatio(1);
            QPainter painter(&padded);
            painter.drawImage(QPoint(margin, margin), pixels);
        }
        padded.setDevicePixelRatio(1);
        // At radius 0 the padded copy is returned as it is, still with its margin, since picture
        // counts on the margin in either case.
        return radius > 0 ? style::blurImage(padded, radius) : padded;
    }

    LibraryView& view_;
    QImage sidebarGrab_;
    QImage panelGrab_;
    QImage sidebarBlur_;
    QImage panelBlur_;
    double blurredFor_ = -1;
};

// Draws the side cards as the reveal wants them in place of their own paint;
// set only while a lens is revealed.
class LibraryView::SideBlur final : public QGraphicsEffect {
  public:
    SideBlur(LibraryView& view, SideCards& cards)
        : QGraphicsEffect(&cards), view_(view), cards_(cards) {}

  protected:
    void draw(QPainter* painter) override {
        // At 0 the cards paint themselves as usual. Above it drawSource is not called at all, so
        // the live cards are fully replaced by the picture.
        if (view_.reveal() <= 0) {
            drawSource(painter);
            return;
        }
        painter->drawImage(QPointF(0, 0), cards_.picture(view_.reveal()));
    }

  private:
    LibraryView& view_;
    SideCards& cards_;
};

// --- Count label ----------------------------------------------------------------

class LibraryView::CountLabel final : public QWidget {
  public:
    CountLabel() {
        setObjectName(QStringLiteral("LensCount"));
        // Clicks pass through to whatever lies beneath the label.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set(QString text, double opacity) {
        text_ = std::move(text);
        opacity_ = opacity;
        // Must be the font that paintEvent uses, otherwise the label's size would not fit its
        // text.
        const QFontMetrics metrics(style::Typography::body());
        resize(metrics.horizontalAdvance(text_) + 4, metrics.height());
        update();
    }
    const QString& text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(std::clamp(opacity_, 0.0, 1.0));
        painter.setFont(style::Typography::body());
        painter.setPen(style::ViewContext::themeOf(this).backdropInk());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text_);
    }

  private:
    QString text_;
    double opacity_ = 0;
};

// --- Notices -------------------------------------------------------------------

struct LibraryView::Notice {
    // The order of these values is the order of the notices on screen. enter sorts by it and
    // layOutNotices stacks from the last one upwards, so reveal stands lowest and arrival highest.
    enum class Kind { arrival, import, error, reveal };
    Kind kind;
    // Becomes null if the widget is destroyed elsewhere, for example with its parent.
    // layOutNotices skips such an entry.
    QPointer<QWidget> widget;
    // Runs from 0, out of view, to 1, in place, and drives both the slide and the fade.
    std::unique_ptr<style::Animator> presence;
    // Set once the notice is on its way out. It stays in the list until it has gone, but the
    // lookup methods pass over it, so a successor of the same kind can enter meanwhile.
    bool leaving = false;
    // What it tells: the arrival count, the import's result, the failure or
    // the folder no file manager showed.
    std::int64_t count = 0;
    std::optional<ImportResult> result;
    std::optional<client::PalomirError> failure;
    std::optional<QString> folder;
};

// --- View ------------------------------------------------------------------------

LibraryView::LibraryView(LibraryModel& model, OnOpen onOpen, QWidget* sidebarFoot,
                         style::FrameTicker& ticker, client::Clock& clock, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      onOpen_(std::move(onOpen)),
      ticker_(ticker),
      clock_(clock),
      reveal_(ticker, 0.0) {
    setObjectName(QStringLiteral("LibraryView"));
    stack_ = new design::LayerStack(this);
    sides_ = new SideCards(*this);
    sidebar_ = new LibrarySidebar(model, sidebarFoot);
    sidebar_->setOnRevealFailed([this](const QString& folder) { showRevealFailure(folder); });
    sidebarCard_ = design::Card::standard(sidebar_, false, sides_);
    sidebarCard_->setObjectName(QStringLiteral("SidebarCard"));
    panel_ = new SelectionPanel(model, ticker, clock);
    panelCard_ = design::Card::standard(panel_, false, sides_);
    panelCard_->setObjectName(QStringLiteral("SelectionCard"));
    // The cards share the stack with the lens layer, which setRevealed creates later and raises
    // above them.
    sides_->setParent(stack_);

    filterBar_ = new FilterBar(model, ticker, clock, this);
    contentArea_ = new QWidget(this);
    contentArea_->setObjectName(QStringLiteral("ContentArea"));
    grid_ = new PhotoGrid(model, ticker, clock, onOpen_, contentArea_);
    // Created once and kept for the view's whole life. chooseContent shows it when the grid is
    // wanted.
    grid_->hide();
    panel_->setFocusAfterTags(grid_);
    countLabel_ = new CountLabel;
    countLabel_->setParent(this);
    countLabel_->hide();

    RemovalConfirmation::apply(this, model);

    connect(&reveal_, &style::Animator::valueChanged, this, &LibraryView::revealChanged);
    connect(&reveal_, &style::Animator::finished, this, &LibraryView::revealFinished);
    connect(&model.lens(), &LibraryLens::shownChanged, this, &LibraryView::lensChanged);
    connect(&model.lens(), &LibraryLens::shownChanged, this, &LibraryView::chooseContent);
    connect(&model.pages(), &PhotoPages::photosChanged, this, [this] { chooseContent(); });
    connect(&model.pages(), &PhotoPages::loadingChanged, this, &LibraryView::chooseContent);
    connect(&model, &LibraryModel::sourcesChanged, this, [this] {
        chooseContent();
        refreshMissing();
    });
    connect(&model.imports(), &ImportFollowing::importingChanged, this,
            &LibraryView::chooseContent);
    connect(&model.arrivals(), &Arrivals::itemsChanged, this, &LibraryView::chooseContent);
    connect(&model, &LibraryModel::filterChanged, this, &LibraryView::refreshMissing);
    // chooseContent returns early while the same content stays on screen, so it is this connection
    // that renews the count label's text, by way of layOut.
    connect(&model.pages(), &PhotoPages::loadingChanged, this, &LibraryView::revealChanged);
    connect(&model, &LibraryModel::failureChanged, this, &LibraryView::refreshNotices);
    connect(&model.imports(), &ImportFollowing::arrivedChanged, this, &LibraryView::refreshNotices);
    connect(&model.imports(), &ImportFollowing::importResultChanged, this,
            &LibraryView::refreshNotices);
    // The blurred cards follow what the cards show.
    const auto regrab = [this] {
        // Waits one turn of the event loop so that the cards can handle the same signal first.
        // Without the effect no grabs are in use, and there is nothing to renew.
        QTimer::singleShot(0, this, [this] {
            if (sides_->graphicsEffect()) {
                sides_->dropGrabs();
                sides_->takeGrabs();
                sides_->update();
            }
        });
    };
    connect(&model.selection(), &LibrarySelection::changed, this, regrab);
    for (auto signal : {&LibraryModel::currentChanged, &LibraryModel::sourcesChanged,
                        &LibraryModel::filterChanged})
        connect(&model, signal, this, regrab);
    // The signals report only later changes, so the state the model already has is picked up here.
    chooseContent();
    refreshMissing();
    refreshNotices();
}

// Defined here because destroying the list of notices needs the complete Notice type, which only
// this source file has.
LibraryView::~LibraryView() = default;

QWidget* LibraryView::countLabel() const { return countLabel_; }
MissingPhotos* LibraryView::missingPhotos() const { return missing_; }
LensLayer* LibraryView::lensLayer() const { return lensLayer_; }
QWidget* LibraryView::contentWidget() const { return shown_; }

// The grid wins while it has photos, is loading or has arrivals, so a reload does not flash an
// empty page. With 500 photos in the library and a filter that matches none, the result is
// nothingShown. An empty library also gets nothingShown while an import runs, because the
// invitation to import would be out of place.
LibraryView::Content LibraryView::contentFor(const LibraryModel& model) {
    if (!model.pages().photos().empty()) return Content::grid;
    if (model.pages().isLoading()) return Content::grid;
    // The cast is needed to call arrivals() on a const model. Only whether the list is empty is
    // read.
    if (!const_cast<LibraryModel&>(model).arrivals().items().empty()) return Content::grid;
    if (model.sources().total == 0 && !model.imports().importing()) return Content::emptyLibrary;
    return Content::nothingShown;
}

bool LibraryView::reduceMotion() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    // Without a view context, motion is not reduced.
    return context && context->reduceMotion();
}

void LibraryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // lensChanged does nothing before the first show, so a lens the model already has opens here.
    // Later shows, such as after hiding the window, must not run it again.
    if (shownOnce_) return;
    shownOnce_ = true;
    lensChanged();
}

void LibraryView::lensChanged() {
    if (!model_ || !shownOnce_) return;
    const std::optional<LibraryLens::Kind> shown = model_->lens().shown();
    if (shown) {
        // Read before setRevealed overwrites it. Going from one lens to another at full reveal
        // thus starts no animation, while opening from nothing does.
        const std::optional<LibraryLens::Kind> old = revealed_;
        setRevealed(shown);
        // A layer that comes on screen opens; one reopened while closing
        // opens again from where it stands.
        if (!old || reveal() < 1) reveal_.animateTo(1.0, style::Motion::reveal(), reduceMotion());
        if (lensLayer_) lensLayer_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        sides_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        return;
    }
    // Closing: the cards take clicks again at once, also through the layer.
    sides_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    if (lensLayer_) lensLayer_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Without animation the layer is removed right here rather than in revealFinished.
    if (reduceMotion()) {
        reveal_.setValue(0.0);
        setRevealed(std::nullopt);
        return;
    }
    // The layer stays and fades. revealFinished deletes it once the value has reached 0.
    reveal_.animateTo(0.0, style::Motion::dismiss(), false);
}

void LibraryView::revealFinished() {
    if (!model_) return;
    // The animator also finishes after opening, and the lens may have been asked for again during
    // the closing. Only a finished run to 0 with no lens shown may remove the layer.
    if (reveal_.target().toDouble() == 0 && !model_->lens().shown()) setRevealed(std::nullopt);
}

void LibraryView::setRevealed(std::optional<LibraryLens::Kind> kind) {
    // The second test lets a call through when the kind is unchanged but the layer does not match
    // it, for example when it was destroyed by someone else.
    if (kind == revealed_ && (kind.has_value() == bool(lensLayer_))) return;
    revealed_ = kind;
    if (!kind) {
        // The tests of lensLayer_ that follow, here and in revealChanged, rely on it reading as
        // null after this.
        delete lensLayer_;
    } else if (!lensLayer_) {
        lensLayer_ =
            new LensLayer(*model_, *kind, lensGeometry(), reveal(), onOpen_, ticker_, stack_);
        if (*kind == LibraryLens::Kind::timeline)
            TimelineLens::install(*model_, *lensLayer_, ticker_, onOpen_);
        if (*kind == LibraryLens::Kind::map)
            PlacesLens::install(*model_, *lensLayer_, ticker_, onOpen_);
        lensLayer_->show();
        lensLayer_->raise();
    } else if (lensLayer_->kind() != *kind) {
        // The layer is kept and only its contents are exchanged, so the reveal carries on from its
        // current value.
        lensLayer_->setKind(*kind);
        if (*kind == LibraryLens::Kind::timeline)
            TimelineLens::install(*model_, *lensLayer_, ticker_, onOpen_);
        if (*kind == LibraryLens::Kind::map)
            PlacesLens::install(*model_, *lensLayer_, ticker_, onOpen_);
    }
    // Whether the missing-photos strip shows depends on revealed_, so this must follow the
    // assignment above.
    refreshMissing();
    revealChanged();
}

void LibraryView::revealChanged() {
    const double reveal = this->reveal();
    if (lensLayer_) lensLayer_->setReveal(reveal);
    // The side cards are drawn blurred only while a lens is revealed.
    if (reveal > 0 && !sides_->graphicsEffect()) {
        // Taken before the effect is set, so the first paint finds its pictures ready and need not
        // render widgets in the middle of painting.
        sides_->takeGrabs();
        sides_->setGraphicsEffect(new SideBlur(*this, *sides_));
    } else if (reveal <= 0 && sides_->graphicsEffect()) {
        // Qt deletes the SideBlur when the effect is replaced, and the grabs are then released
        // because nothing draws them.
        sides_->setGraphicsEffect(nullptr);
        sides_->dropGrabs();
    }
    sides_->update();
    applyContentMask();
    // The content's top padding and the count label both follow the reveal, so each animation step
    // needs a new layout.
    layOut();
}

// The side cards as they look at the current reveal, without waiting for a paint.
QImage LibraryView::sideImage() const {
    if (reveal() <= 0) return sides_->grab().toImage();
    return sides_->picture(reveal());
}

QString LibraryView::countText() const {
    if (!revealed_ || !model_) return QString();
    const QString key = *revealed_ == LibraryLens::Kind::timeline
                            ? QStringLiteral("library.lens.inSpan %lld")
                            : QStringLiteral("library.lens.inView %lld");
    return viewString(key, {model_->pages().total()});
}

void LibraryView::applyContentMask() {
    const double reveal = this->reveal();
    // Removing the effect lets the content paint directly again instead of through an offscreen
    // picture.
    if (reveal <= 0) {
        if (contentArea_->graphicsEffect()) contentArea_->setGraphicsEffect(nullptr);
        return;
    }
    // The mask is applied to the effect's offscreen picture of the content,
    // never straight onto what the window painted beneath it.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(contentArea_->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(contentArea_);
        // The effect starts at an opacity of 0.7 by default, which would dim the content on top of
        // the mask.
        effect->setOpacity(1);
        contentArea_->setGraphicsEffect(effect);
    }
    const BeneathTheLens::Fade fade = BeneathTheLens::fade(reveal);
    // In the content area's own coordinates. Below kFadeHeight the gradient continues with its
    // last colour, so fade.bottom applies to all the rest of the content.
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, BeneathTheLens::kFadeHeight));
    const auto black = [](double opacity) {
        // Only the alpha counts in a mask. It is clamped because QColor rejects values outside 0
        // to 1.
        return QColor::fromRgbF(0, 0, 0, float(std::clamp(opacity, 0.0, 1.0)));
    };
    gradient.setColorAt(0, black(fade.top));
    gradient.setColorAt(0.5, black(fade.middle));
    gradient.setColorAt(1, black(fade.bottom));
    effect->setOpacityMask(QBrush(gradient));
}

void LibraryView::chooseContent() {
    if (!model_) return;
    const Content content = contentFor(*model_);
    const std::optional<LibraryLens::Kind> lens = model_->lens().shown();
    // NothingShown is built for a particular lens, so it is rebuilt when the lens changes although
    // the content kind is the same.
    if (shown_ && content == content_ && (content != Content::nothingShown || lens == nothingLens_))
        return;
    content_ = content;
    // Every widget but the grid is made for one showing and deleted when it is replaced. The
    // switch below sets shown_ anew in each case.
    if (shown_ && shown_ != grid_) delete shown_;
    grid_->setVisible(content == Content::grid);
    switch (content) {
        case Content::grid:
            shown_ = grid_;
            break;
        case Content::emptyLibrary: {
            // The button's callback does nothing once the model has been destroyed.
            const QPointer<LibraryModel> held(model_);
            shown_ = new EmptyLibrary(
                [held] {
                    if (held) held->promptImport();
                },
                contentArea_);
            shown_->setObjectName(QStringLiteral("EmptyLibrary"));
            break;
        }
        case Content::nothingShown:
            nothingLens_ = lens;
            shown_ = new NothingShown(lens, contentArea_);
            shown_->setObjectName(QStringLiteral("NothingShown"));
            break;
    }
    shown_->show();
    layOut();
}

void LibraryView::refreshMissing() {
    if (!model_) return;
    const bool shows = model_->filter().source.kind() == LibrarySource::Case::missing && !revealed_;
    const std::int64_t count = model_->sources().missing;
    // The strip is built for a fixed count, kept in its "count" property. When the count goes from
    // 3 to 2 the strip is deleted and the next block builds a new one; while a lens is revealed it
    // is deleted and not replaced.
    if (missing_ && (!shows || missing_->property("count").toLongLong() != count)) delete missing_;
    if (shows && !missing_) {
        const QPointer<LibraryModel> held(model_);
        missing_ = new MissingPhotos(
            count,
            [held] {
                if (held) held->removeMissingPhotos();
            },
            this);
        missing_->setObjectName(QStringLiteral("MissingPhotos"));
        missing_->setProperty("count", qlonglong(count));
        missing_->show();
    }
    layOut();
}

// Finds the notice that is there to stay. One that is leaving does not count, which is how
// refreshNotices knows to bring in a replacement.
ArrivalNotice* LibraryView::arrivalNotice() const {
    for (const auto& notice : notices_)
        if (notice->kind == Notice::Kind::arrival && !notice->leaving)
            return qobject_cast<ArrivalNotice*>(notice->widget);
    return nullptr;
}

ImportNotice* LibraryView::importNotice() const {
    for (const auto& notice : notices_)
        if (notice->kind == Notice::Kind::import && !notice->leaving)
            return qobject_cast<ImportNotice*>(notice->widget);
    return nullptr;
}

design::ErrorNotice* LibraryView::errorNotice() const {
    for (const auto& notice : notices_)
        if (notice->kind == Notice::Kind::error && !notice->leaving)
            return qobject_cast<design::ErrorNotice*>(notice->widget);
    return nullptr;
}

// Has the same widget type as errorNotice, so only the kind tells the two apart.
design::ErrorNotice* LibraryView::revealNotice() const {
    for (const auto& notice : notices_)
        if (notice->kind == Notice::Kind::reveal && !notice->leaving)
            return qobject_cast<design::ErrorNotice*>(notice->widget);
    return nullptr;
}

void LibraryView::showRevealFailure(const QString& folder) {
    // Failing again on the same folder leaves the standing notice alone; another folder replaces
    // it.
    revealFailed_ = folder;
    refreshNotices();
}

// Works in two passes: notices whose value no longer matches start to leave, then each value
// without a standing notice gets one. If the arrival count goes from 3 to 5, the notice for 3
// slides out while one for 5 slides in. Calling it again with nothing changed adds and removes
// nothing.
void LibraryView::refreshNotices() {
    if (!model_) return;
    const auto leave = [this](Notice& notice) {
        if (notice.leaving) return;
        notice.leaving = true;
        notice.widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        notice.presence->animateTo(0.0, style::Motion::gentle(), reduceMotion());
    };
    const auto enter = [this](Notice::Kind kind, QWidget* widget) {
        auto notice = std::make_unique<Notice>();
        notice->kind = kind;
        // All four values are recorded, but the pass below compares only the one that belongs to
        // the notice's kind.
        notice->count = model_->imports().arrived().value_or(0);
        notice->result = model_->imports().importResult();
        notice->failure = model_->failure();
        notice->folder = revealFailed_;
        notice->widget = widget;
        notice->presence = std::make_unique<style::Animator>(ticker_, 0.0);
        // Stays valid after the unique_ptr is moved into the list, since the Notice itself does
        // not move. The callbacks and the last line of enter use it.
        Notice* raw = notice.get();
        connect(raw->presence.get(), &style::Animator::valueChanged, this,
                &LibraryView::layOutNotices);
        connect(raw->presence.get(), &style::Animator::finished, this, [this, raw] {
            if (!raw->leaving) return;
            // Gone once it has slid out.
            QTimer::singleShot(0, this, [this, raw] {
                for (auto it = notices_.begin(); it != notices_.end(); ++it)
                    if (it->get() == raw) {
                        // The entry holds only a QPointer, which does not own the widget. It has
                        // to be deleted before erase frees the entry that raw points to.
                        delete raw->widget;
                        notices_.erase(it);
                        break;
                    }
                layOutNotices();
            });
        });
        widget->setParent(this);
        widget->show();
        // Ordered arrival, then import, then error.
        const auto at = std::find_if(notices_.begin(), notices_.end(), [kind](const auto& other) {
            return int(other->kind) > int(kind);
        });
        notices_.insert(at, std::move(notice));
        raw->presence->animateTo(1.0, style::Motion::gentle(), reduceMotion());
    };
    for (auto& notice : notices_) {
        if (notice->leaving) continue;
        if (notice->kind == Notice::Kind::arrival &&
            (!model_->imports().arrived() || notice->count != *model_->imports().arrived()))
            leave(*notice);
        if (notice->kind == Notice::Kind::import &&
            notice->result != model_->imports().importResult())
            leave(*notice);
        if (notice->kind == Notice::Kind::error && notice->failure != model_->failure())
            leave(*notice);
        if (notice->kind == Notice::Kind::reveal && notice->folder != revealFailed_) leave(*notice);
    }
    if (model_->imports().arrived() && !arrivalNotice()) {
        const QPointer<LibraryModel> held(model_);
        // Dismissing changes the model, not the widget. The notice leaves when a refresh finds its
        // value gone, and the other model-backed notices work the same way.
        auto* notice = new ArrivalNotice(*model_->imports().arrived(), [held] {
            if (held) held->imports().dismissArrival();
        });
        notice->setObjectName(QStringLiteral("ArrivalNotice"));
        enter(Notice::Kind::arrival, notice);
    }
    if (model_->imports().importResult() && !importNotice()) {
        const QPointer<LibraryModel> held(model_);
        auto* notice = new ImportNotice(*model_->imports().importResult(), [held] {
            if (held) held->imports().dismissImportResult();
        });
        notice->setObjectName(QStringLiteral("ImportNotice"));
        // The details change the notice's height.
        if (QAbstractButton* details = notice->detailsButton())
            connect(details, &QAbstractButton::clicked, this,
                    [this] { QTimer::singleShot(0, this, &LibraryView::layOutNotices); });
        enter(Notice::Kind::import, notice);
    }
    if (model_->failure() && !errorNotice()) {
        const client::PalomirError& failure = *model_->failure();
        const QPointer<LibraryModel> held(model_);
        auto* notice = new design::ErrorNotice(client::localizedText(failure).resolved(),
                                               client::path(failure), [held] {
                                                   if (held) held->setFailure(std::nullopt);
                                               });
        notice->setObjectName(QStringLiteral("ErrorNotice"));
        enter(Notice::Kind::error, notice);
    }
    if (revealFailed_ && !revealNotice()) {
        const QPointer<LibraryView> self(this);
        auto* notice = new design::ErrorNotice(
            viewString(QStringLiteral("library.folder.revealFailed")), revealFailed_, [self] {
                if (!self) return;
                // This failure is kept in the view, with no model signal to report its end, so the
                // callback clears it and refreshes by itself.
                self->revealFailed_.reset();
                self->refreshNotices();
            });
        notice->setObjectName(QStringLiteral("RevealNotice"));
        enter(Notice::Kind::reveal, notice);
    }
    layOutNotices();
}

// Stacks the notices upwards from the bottom edge, the last in the list lowest. It runs on every
// animation step as well as on every layout.
void LibraryView::layOutNotices() {
    double bottom = height() - kNoticeBottom;
    for (auto it = notices_.rbegin(); it != notices_.rend(); ++it) {
        Notice& notice = **it;
        if (!notice.widget) continue;
        const QSize hint = notice.widget->sizeHint();
        const double width =
            std::min<double>(hint.width(), std::max(0, this->width() - 2 * int(kPadding)));
        const double presence = notice.presence->value().toDouble();
        // In from and out to the bottom edge, with a fade.
        const double drop = (1 - presence) * (hint.height() + kNoticeBottom);
        notice.widget->setGeometry(snapped((this->width() - width) / 2,
                                           bottom - hint.height() + drop, width, hint.height()));
        // A notice that has all but arrived loses the effect and paints directly.
        if (presence < 0.999) {
            auto* effect = qobject_cast<QGraphicsOpacityEffect*>(notice.widget->graphicsEffect());
            if (!effect) {
                effect = new QGraphicsOpacityEffect(notice.widget);
                notice.widget->setGraphicsEffect(effect);
            }
            effect->setOpacity(std::clamp(presence, 0.0, 1.0));
        } else if (notice.widget->graphicsEffect()) {
            notice.widget->setGraphicsEffect(nullptr);
        }
        notice.widget->raise();
        // The full height is reserved whatever the presence, so the notices above a leaving one
        // move down only when it has been erased.
        bottom -= hint.height() + kNoticeSpacing;
    }
}

namespace {

// Null gives false, because qobject_cast passes null through. keyPressEvent relies on this when
// nothing has the focus.
bool editsText(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget);
}

}  // namespace

void LibraryView::keyPressEvent(QKeyEvent* event) {
    // A text field leaves Escape to its parents; it reaches here from the
    // search field and every other field of the library that does not take it.
    QWidget* focused = QApplication::focusWidget();
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        editsText(focused) && isAncestorOf(focused)) {
        grid_->setFocus(Qt::OtherFocusReason);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LibraryView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    stack_->setGeometry(rect());
    // Also discards the grabs, so under a revealed lens the cards are pictured again at their new
    // size.
    sides_->place(size());
    if (lensLayer_) lensLayer_->setLensGeometry(lensGeometry());
    layOut();
}

void LibraryView::layOut() {
    const double w = width();
    const double h = height();
    const double left = kPadding + kSidebarWidth + kSpacing;
    // What the two cards, the gaps and the outer padding leave over, or 0 in a window too narrow
    // for them.
    const double columnWidth = std::max(0.0, w - left - kSpacing - kPanelWidth - kPadding);
    filterBar_->setGeometry(snapped(left, kPadding, columnWidth, kBarHeight));
    double top = kPadding + kBarHeight + kSpacing;
    if (missing_) {
        const QSize hint = missing_->sizeHint();
        const double width = std::min<double>(hint.width(), columnWidth);
        missing_->setGeometry(snapped(left + (columnWidth - width) / 2, top, width, hint.height()));
        // The strip pushes the content down by its own height and one gap.
        top += hint.height() + kSpacing;
    }
    const double reveal = this->reveal();
    const double padding = BeneathTheLens::padding(h, reveal);
    // The padding is taken off the height as well as added to the top, so the lower edge stays at
    // h - kPadding while the lens pushes the content down.
    const double areaHeight = std::max(0.0, h - kPadding - top - padding);
    // Moved down by its geometry, so the band above it takes the lens's input.
    contentArea_->setGeometry(snapped(left, top + padding, columnWidth, areaHeight));
    if (shown_) {
        if (shown_ == grid_) {
            grid_->setGeometry(contentArea_->rect());
        } else {
            const QSize hint = shown_->sizeHint();
            const double width = std::min<double>(hint.width(), columnWidth);
            // Text cut to the column's width takes the lines it needs there.
            const double needed = width < hint.width() && shown_->hasHeightForWidth()
                                      ? shown_->heightForWidth(int(width))
                                      : hint.height();
            // Never taller than the area, so the centring below cannot yield a negative offset.
            const double height = std::min<double>(needed, areaHeight);
            shown_->setGeometry(
                snapped((columnWidth - width) / 2, (areaHeight - height) / 2, width, height));
        }
    }
    countLabel_->setVisible(revealed_.has_value());
    if (revealed_) {
        countLabel_->set(countText(), reveal);
        const QPointF offset = BeneathTheLens::labelOffset(h, reveal);
        countLabel_->move(int(std::round(left + offset.x())), int(std::round(top + offset.y())));
        countLabel_->raise();
    }
    // Each raise puts its widget on top of the earlier ones, which leaves the count label above
    // the content. layOutNotices comes last so that the notices end up above everything.
    filterBar_->raise();
    if (missing_) missing_->raise();
    contentArea_->raise();
    countLabel_->raise();
    layOutNotices();
}

}  // namespace palomir::library
