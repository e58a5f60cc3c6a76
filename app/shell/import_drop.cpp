/*
 * Draws a mark over a widget while an importable drag hovers, and hands the dropped local files to
 * a library. ImportDrop filters the target's events: entering and leaving change targeted_, and
 * the mark is wanted while targeted_ and library_ both hold. A change of either goes through
 * showMark, which starts the animator; the animator's signals come back through applyOpacity,
 * which sets the effect or hides the mark. A drop clears the targeted state before it passes the
 * files on.
 */
#include "palomir/shell/import_drop.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGraphicsOpacityEffect>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "palomir/design/accessible_children.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/shell/shell_texts.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"
#include "wrapped_text.hpp"

namespace palomir::shell {

namespace {

// The mark is a decoration: nothing of it, its card included, is announced.
class HiddenMark final : public QAccessibleWidget {
  public:
    explicit HiddenMark(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
    // Reporting no children cuts off the whole subtree; the card and its labels would otherwise be
    // reachable through their own interfaces.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

// The key is a class name, and null leaves other classes to their usual interfaces. The widget
// check makes the static_cast valid.
QAccessibleInterface* markFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("palomir::shell::DropMark") && object && object->isWidgetType())
        return new HiddenMark(static_cast<QWidget*>(object));
    return nullptr;
}

void installMarkFactory() { design::installAccessibleFactoryOnce(markFactory); }

// Without a widget or a context this is false, so the mark animates.
bool reduceMotion(const QWidget* widget) {
    const style::ViewContext* context = widget ? style::ViewContext::of(widget) : nullptr;
    return context && context->reduceMotion();
}

}  // namespace

DropMark::DropMark(QWidget* parent) : QWidget(parent) {
    installMarkFactory();
    // Mouse input reaches the widgets beneath, so a mark that is still fading out blocks no click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(int(kCardInset), int(kCardInset), int(kCardInset), int(kCardInset));
    column->setSpacing(int(kSpacing));
    auto* symbolHolder = new QWidget;
    auto* symbolRow = new QVBoxLayout(symbolHolder);
    // This margin adds to the column's spacing: 4 + 6 leaves 10 points between symbol and title.
    symbolRow->setContentsMargins(0, 0, 0, int(kSymbolBelow));
    auto* symbol = new design::SymbolLabel(style::symbol("photo.badge.plus"), kSymbolPoints,
                                           [](const style::Theme& t) { return t.primaryInk(); });
    symbol->setProperty("symbol", style::symbol("photo.badge.plus"));
    symbolRow->addWidget(symbol, 0, Qt::AlignHCenter);
    column->addWidget(symbolHolder, 0, Qt::AlignHCenter);
    auto* title = new design::TextLabel(
        appText("app.drop.title").resolved(), style::Typography::heading(),
        [](const style::Theme& t) { return t.primaryInk(); }, false);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* message = new design::TextLabel(
        appText("app.drop.message").resolved(), style::Typography::body(),
        [](const style::Theme& t) { return t.ink(); }, true);
    message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    fitWrapped(message, kMessageWidth);
    column->addWidget(message, 0, Qt::AlignHCenter);

    card_ = design::Card::standard(content);
    auto* centre = new QVBoxLayout(this);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(card_, 0, Qt::AlignCenter);
}

// A 400 × 300 mark gives a field at (10, 10) of 380 × 280.
QRectF DropMark::fieldRect() const {
    return QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
}

// A new parent can bring another view context. The old connection is dropped first, so the mark
// neither repaints for a context it has left nor holds two connections after both events.
bool DropMark::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Polish) {
        disconnect(following_);
        if (style::ViewContext* context = style::ViewContext::of(this))
            following_ =
                connect(context, &style::ViewContext::changed, this, qOverload<>(&QWidget::update));
    }
    return QWidget::event(event);
}

void DropMark::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    const QPainterPath field = style::continuousRoundedRect(fieldRect(), kRadius);
    QColor fill = style::Theme::accent();
    fill.setAlphaF(float(kFillOpacity));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(field, fill);
    // The border is drawn into a layer so that the accent edge can follow it.
    const double ratio = devicePixelRatioF();
    // The layer is sized in device pixels but painted in logical ones: at ratio 2, a 400 × 300
    // mark gets an 800 × 600 image, which keeps the edge sharp.
    QImage layer((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    layer.setDevicePixelRatio(ratio);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(style::Theme::accent(), kBorder, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.setClipPath(field);
        // Twice the width, clipped to the shape: the line lies inside it.
        pen.setWidthF(2 * kBorder);
        p.setPen(pen);
        p.drawPath(field);
    }
    style::paintAccentEdge(painter, layer, QPointF(0, 0), theme, true);
}

ImportDrop::ImportDrop(QWidget* target, style::FrameTicker& ticker)
    : QObject(target), target_(target), mark_(new DropMark(target)), opacity_(ticker, 0.0) {
    target->setAcceptDrops(true);
    target->installEventFilter(this);
    mark_->setGeometry(target->rect());
    mark_->hide();
    connect(&opacity_, &style::Animator::valueChanged, this,
            [this] { applyOpacity(opacity_.value().toDouble()); });
    // Hiding requires an animator that has stopped, so the end of the fade has to run applyOpacity
    // once more.
    connect(&opacity_, &style::Animator::finished, this,
            [this] { applyOpacity(opacity_.value().toDouble()); });
}

// The target is also the parent, so its own destruction may be what brings us here; the QPointer
// is null by then.
ImportDrop::~ImportDrop() {
    if (target_) target_->removeEventFilter(this);
}

// Losing the library in mid-hover fades the mark out but keeps targeted_, so a library set during
// the same drag brings it back.
void ImportDrop::setLibrary(Library* library) {
    if (library == library_) return;
    library_ = library;
    showMark();
}

void ImportDrop::setPromised(Promised* promised) { promised_ = promised; }

double ImportDrop::markOpacity() const {
    if (!mark_ || !mark_->isVisible()) return 0;
    return opacity_.value().toDouble();
}

bool ImportDrop::offersAcceptedContent(const QMimeData* data) {
    if (!data) return false;
    if (data->hasUrls() || data->hasImage()) return true;
    // Encoded pictures, such as "image/png", may come without the image type that hasImage looks
    // for.
    for (const QString& format : data->formats())
        if (format.startsWith(QLatin1String("image/"))) return true;
    return false;
}

QList<QUrl> ImportDrop::localFiles(const QMimeData* data) {
    QList<QUrl> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.append(url);
    return files;
}

std::vector<ImportDrop::FilePromiseReceiver> ImportDrop::promises(const QMimeData*) { return {}; }

// Returning true keeps drag events from the target's own handlers; a resize returns false because
// the target must still handle it.
bool ImportDrop::eventFilter(QObject* watched, QEvent* event) {
    if (watched != target_) return false;
    switch (event->type()) {
        case QEvent::Resize:
            if (mark_) mark_->setGeometry(target_->rect());
            return false;
        case QEvent::DragEnter: {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            if (library_ && offersAcceptedContent(drag->mimeData())) {
                // The action is set to copy before accepting, since a source told that its files
                // were moved may delete them.
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
                setTargeted(true);
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (library_) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::DragLeave:
            setTargeted(false);
            event->accept();
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (perform(drop->mimeData())) {
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
            } else {
                drop->ignore();
            }
            return true;
        }
        default:
            return false;
    }
}

bool ImportDrop::perform(const QMimeData* data) {
    // No DragLeave follows a drop, so the mark has to be released here, even when the drop is then
    // refused.
    setTargeted(false);
    if (!library_) return false;
    const QList<QUrl> urls = localFiles(data);
    const std::vector<FilePromiseReceiver> receivers = promises(data);
    // Hovering is more lenient than dropping: a lone web link shows the mark but ends here, while
    // a web link plus one local file imports just that file.
    if (urls.isEmpty() && receivers.empty()) return false;
    // No frontmost application can be named here.
    if (promised_) promised_->receive(receivers, std::nullopt);
    const bool imported = library_->importDropped(urls);
    return imported || !receivers.empty();
}

// Repeats stop here, so a leave after a refused entry starts no animation.
void ImportDrop::setTargeted(bool targeted) {
    if (targeted == targeted_) return;
    targeted_ = targeted;
    showMark();
}

void ImportDrop::showMark() {
    if (!mark_ || !target_) return;
    const bool shown = targeted_ && library_;
    // Geometry and opacity are set before show() so that the first frame is not drawn opaque, and
    // raise() lifts the mark above siblings added since. A mark still fading out skips this and
    // turns back from its current opacity.
    if (shown && !mark_->isVisible()) {
        mark_->setGeometry(target_->rect());
        applyOpacity(opacity_.value().toDouble());
        mark_->show();
        mark_->raise();
    }
    opacity_.animateTo(shown ? 1.0 : 0.0, style::Motion::quick(), reduceMotion(target_));
    // Applied directly too, so that a change made at once under reduced motion shows without
    // waiting for a frame.
    applyOpacity(opacity_.value().toDouble());
}

void ImportDrop::applyOpacity(double opacity) {
    if (!mark_) return;
    const bool shown = targeted_ && library_;
    // All three conditions matter: a fade-in also starts at 0, and a running animator may still
    // change the value. A fade-out at 0.4 therefore goes on to the effect below, and the mark
    // hides once the value is at most 0.001 and the animator has stopped.
    if (!shown && opacity <= 0.001 && !opacity_.isRunning()) {
        mark_->hide();
        mark_->setGraphicsEffect(nullptr);
        return;
    }
    // The effect exists only while the mark is partly transparent.
    if (opacity >= 1) {
        // Passing null also deletes the installed effect, which is why the code below looks it up
        // afresh instead of keeping a pointer.
        mark_->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(mark_->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(mark_);
        mark_->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::max(0.0, opacity));
}

}  // namespace palomir::shell
