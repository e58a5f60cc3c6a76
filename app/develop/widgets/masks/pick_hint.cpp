/*
 * Draws a small glass capsule over the photo with an eyedropper, a prompt and a cancel link, and
 * reports a cancel through onCancel. It takes no pointer events, so cancelRect tells the host
 * where the link is, while Escape reaches cancel through a window shortcut. Size, drawing and link
 * area all come from the same constants and text widths, so they have to change together.
 */
#include "palomir/develop/masks/pick_hint.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QShortcut>
#include <cmath>

#include "palomir/client/strings.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace {

constexpr double kSide = 12;
constexpr double kGap = 8;
constexpr double kSymbol = 11;

QString pickText() { return maskToolText("develop.mask.pickColor"); }
QString cancelText() { return maskToolText("develop.cancel"); }

}  // namespace

// Looks a key up in the string table of the mask tools. The texts are fetched again on each use,
// not stored, so a resize and repaint are enough after a language change.
QString maskToolText(const char* key) {
    return client::Strings::launch().text(
        client::LocalizedText{QString::fromLatin1(kMaskToolStringTable), QString::fromLatin1(key)});
}

PickHint::PickHint(QWidget* parent) : QWidget(parent) {
    // The glass lets every pointer event through; the host tests the link.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Window context lets Escape work while the keyboard focus is elsewhere in the same window.
    escape_->setContext(Qt::WindowShortcut);
    connect(escape_, &QShortcut::activated, this, &PickHint::cancel);
    resize(sizeHint());
}

void PickHint::cancel() {
    // The callback is optional; with none set, a cancel does nothing.
    if (onCancel) onCancel();
}

// A hidden hint does not claim the key, even with its shortcut enabled.
bool PickHint::takesEscape() const { return isVisible() && escape_->isEnabled(); }

QSize PickHint::sizeHint() const {
    const QFontMetricsF metrics(style::Typography::body());
    // With a prompt 100 wide and a link 40 wide, the content is 11 + 8 + 100 + 8 + 40 = 167, and
    // the sides bring the capsule to 191. The shade margin is then added on all four sides.
    const double content = kSymbol + kGap + metrics.horizontalAdvance(pickText()) + kGap +
                           metrics.horizontalAdvance(cancelText());
    const double width = std::ceil(content + 2 * kSide);
    return QSize(static_cast<int>(width) + 2 * kShade, static_cast<int>(kHeight) + 2 * kShade);
}

QRectF PickHint::capsuleRect() const {
    const QSize size = sizeHint();
    return QRectF(kShade, kShade, size.width() - 2 * kShade, kHeight);
}

QRectF PickHint::cancelRect() const {
    const QRectF capsule = capsuleRect();
    const QFontMetricsF metrics(style::Typography::body());
    const double width = metrics.horizontalAdvance(cancelText());
    // Measured from the right edge, and as tall as the capsule, so the link is easier to hit than
    // its letters alone. In the example above it starts 139 from the capsule's left, 8 after the
    // prompt ends.
    return QRectF(capsule.right() - kSide - width, capsule.top(), width, capsule.height());
}

bool PickHint::event(QEvent* event) {
    // Both events can change the text widths, so the size is computed again before the repaint.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange) {
        resize(sizeHint());
        update();
    }
    return QWidget::event(event);
}

void PickHint::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme theme = style::ViewContext::themeOf(this);
    const auto* context = style::ViewContext::of(this);
    const QRectF capsule = capsuleRect();
    style::GlassPainter::paintOverPhoto(painter, style::capsule(capsule), theme,
                                        context && context->reduceTransparency(), false);
    double x = capsule.left() + kSide;
    const QRectF symbolRect(x, capsule.center().y() - kSymbol / 2, kSymbol, kSymbol);
    style::SymbolCatalog::paint(painter, style::symbol("eyedropper"), symbolRect, theme.ink());
    x += kSymbol + kGap;
    painter.setFont(style::Typography::body());
    const QFontMetricsF metrics(painter.font());
    const QString pick = pickText();
    painter.setPen(theme.primaryInk());
    painter.drawText(
        QRectF(x, capsule.top(), metrics.horizontalAdvance(pick) + 1, capsule.height()),
        Qt::AlignLeft | Qt::AlignVCenter, pick);
    painter.setPen(theme.accentInk());
    painter.drawText(cancelRect().adjusted(0, 0, 1, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     cancelText());
}

}  // namespace palomir::develop
