/*
 * Provides the controls for editing tags: a line edit whose border and tint light up, and a
 * wrapping set of capsule chips, each with a cross button. The field's lit flag sets the target of
 * a motion, and each value the motion presents triggers a repaint that derives tint, border width
 * and border colour from that one fraction. A click on a cross passes the chip's tag to the
 * callback given to the chip list; no chip is dropped here until setTags is called with a list
 * that lacks its tag.
 */
#include "palomir/library/tag_views.hpp"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <cmath>

#include "palomir/design/flow_layout.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/motion_views.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {

namespace {

// The plain text-field look: the application's line edit without its well,
// so that the tag field draws its own.
class PlainFieldStyle : public QProxyStyle {
  public:
    // The proxy owns the Fusion style made here. With that fixed base, whatever the field still
    // lets the style draw does not depend on the platform's native style.
    PlainFieldStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // QLineEdit::paintEvent runs after TagField has painted its own shape, so a panel or frame
        // drawn here would cover it.
        if (element == PE_PanelLineEdit || element == PE_FrameLineEdit ||
            element == PE_FrameFocusRect)
            return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

QStyle* plainFieldStyle() {
    // One for the process, owned by the application object.
    static QPointer<QStyle> style;
    // The pointer goes null when the application object deletes the style, so a later call builds
    // a new one instead of returning a dangling pointer.
    if (!style) {
        style = new PlainFieldStyle;
        // QWidget::setStyle does not take ownership, so this parent is what frees the style.
        style->setParent(qApp);
    }
    return style;
}

// Blends each channel linearly, alpha included: red 0.2 to 0.6 at t = 0.5 gives 0.4. The range of
// t is not checked here; paintEvent clamps it first.
QColor mixed(const QColor& from, const QColor& to, double t) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

}  // namespace

// The motion starts at the value that matches isLit, so a field created lit shows at full strength
// at once instead of fading in.
TagField::TagField(style::FrameTicker& ticker, QWidget* parent, bool isLit)
    : QLineEdit(parent),
      lit_(isLit),
      motion_(style::motion(this, ticker, style::Motion::quick(), isLit ? 1.0 : 0.0)) {
    // QLineEdit takes its text and placeholder colours from the palette, so the theme's inks have
    // to be copied there; reading the theme in paintEvent would not reach them.
    follower_.follow(this, [this] {
        QPalette colours = palette();
        const style::Theme theme = style::ViewContext::themeOf(this);
        colours.setColor(QPalette::Text, theme.primaryInk());
        colours.setColor(QPalette::PlaceholderText, theme.secondaryInk());
        colours.setColor(QPalette::Base, Qt::transparent);
        setPalette(colours);
    });
    setObjectName("tagField");
    setStyle(plainFieldStyle());
    setFrame(false);
    setFont(style::Typography::body());
    setFixedHeight(kHeight);
    // The line edit keeps two points of its own on either side.
    setTextMargins(int(kMargin) - 2, 0, int(kMargin) - 2, 0);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    const QString label = viewString(QStringLiteral("library.panel.addTag"));
    setPlaceholderText(label);
    setAccessibleName(label);
    // The repaint reads the new value back through litFraction(). qOverload picks the update()
    // without arguments among QWidget's overloads.
    connect(motion_, &style::MotionModifier::presentedChanged, this, qOverload<>(&QWidget::update));
}

void TagField::setLit(bool lit) {
    if (lit == lit_) return;
    lit_ = lit;
    motion_->setValue(lit ? 1.0 : 0.0);
    // paintAccentEdge is given lit_ itself, which flips at once, so a repaint is due even before
    // the motion presents its next value.
    update();
}

double TagField::litFraction() const { return motion_->presented().toDouble(); }

void TagField::paintEvent(QPaintEvent* event) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    // The fraction goes straight into an alpha, a pen width and a colour blend, so a presented
    // value beyond either end must not get through.
    const double t = std::clamp(litFraction(), 0.0, 1.0);
    const QRectF bounds(rect());
    {
        // The enclosing block ends this painter before QLineEdit::paintEvent opens its own; a
        // widget can have only one active painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = style::continuousRoundedRect(bounds, kRadius);
        QColor fill = style::rimAccent();
        fill.setAlphaF(float(0.12 * t));
        painter.fillPath(shape, fill);
        // The border inside the edge, drawn on a layer so that the accent
        // edge can lay its hairline shadow under it on a light ground.
        const double ratio = devicePixelRatioF();
        const double width = 1 + 0.5 * t;
        // The layer is measured in device pixels and rounded up, so that a fractional scale does
        // not cut the last row or column: 101 points at a ratio of 1.25 are 126.25 pixels and
        // become 127. With the ratio set on the image, drawing still uses points.
        QImage layer(
            QSize(int(std::ceil(bounds.width() * ratio)), int(std::ceil(bounds.height() * ratio))),
            QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        {
            // This painter ends with its block, so the layer is finished before paintAccentEdge
            // uses it.
            QPainter border(&layer);
            border.setRenderHint(QPainter::Antialiasing);
            // A stroke is centred on its path, so the path moves in by half the width to keep the
            // outer edge on the bounds. Fully lit, the width is 1.5 and both the inset and the cut
            // in the radius are 0.75.
            const QPainterPath inset = style::continuousRoundedRect(
                bounds.adjusted(width / 2, width / 2, -width / 2, -width / 2),
                std::max(0.0, kRadius - width / 2));
            QPen pen(mixed(theme.strongHairline(), style::rimAccent(), t), width);
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::MiterJoin);
            pen.setMiterLimit(10);
            border.strokePath(inset, pen);
        }
        style::paintAccentEdge(painter, layer, QPointF(0, 0), theme, lit_);
    }
    // Text, placeholder and cursor come last, on top of the tint and border.
    QLineEdit::paintEvent(event);
}

ChipRemoveButton::ChipRemoveButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName("removeTag");
    setCursor(Qt::ArrowCursor);
    // A click on the cross leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setProperty("symbol", style::symbol("xmark"));
    const QString help = viewString(QStringLiteral("library.panel.removeTag"));
    // Qt shows tool tips that look like markup as rich text, hence the escaping; the accessible
    // name is plain text and stays as it is.
    setToolTip(help.toHtmlEscaped());
    setAccessibleName(help);
    setFixedSize(sizeHint());
}

void ChipRemoveButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme theme = style::ViewContext::themeOf(this);
    // The 7-point cross centred in a slightly larger target.
    const QRectF glyph(QPointF((width() - 7) / 2.0, (height() - 7) / 2.0), QSizeF(7, 7));
    style::SymbolCatalog::paint(painter, style::symbol("xmark"), glyph, theme.secondaryInk());
}

TagChip::TagChip(const QString& tag, std::function<void(const QString&)> onRemove, QWidget* parent)
    : QWidget(parent), tag_(tag), remove_(new ChipRemoveButton) {
    follower_.follow(this);
    setObjectName("tagChip");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(TagField::kMargin), 0, int(TagField::kMargin), 0);
    row->setSpacing(4);
    // The tag as typed: never looked up, never rich text.
    auto* label = new design::TextLabel(
        tag, style::Typography::body(),
        [](const style::Theme& theme) { return theme.primaryInk(); }, false);
    label->setObjectName("tagText");
    row->addWidget(label, 0, Qt::AlignVCenter);
    // The button was made without a parent; adding it to the chip's layout makes the chip its
    // owner.
    row->addWidget(remove_, 0, Qt::AlignVCenter);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(remove_, &QAbstractButton::clicked, this, [this, onRemove = std::move(onRemove)] {
        if (onRemove) onRemove(tag_);
    });
}

void TagChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme theme = style::ViewContext::themeOf(this);
    style::strokeInside(painter, style::capsule(QRectF(rect())), theme.strongHairline(), 1);
}

TagChips::TagChips(QStringList tags, std::function<void(const QString&)> onRemove, QWidget* parent)
    : QWidget(parent),
      onRemove_(std::move(onRemove)),
      flow_(new design::FlowLayout(kSpacing, this, design::FlowLayout::MinimumHeight::zero)) {
    setObjectName("tagChips");
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A parent layout asks for the height at a given width only if the policy says so, and the
    // wrapped rows need that.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setTags(std::move(tags));
}

// Reads the chips from the layout, so they come in the order shown.
std::vector<TagChip*> TagChips::chips() const {
    std::vector<TagChip*> found;
    for (int i = 0; i < flow_->count(); ++i) {
        if (auto* chip = qobject_cast<TagChip*>(flow_->itemAt(i)->widget())) found.push_back(chip);
    }
    return found;
}

void TagChips::setTags(QStringList tags) {
    if (tags == tags_ && flow_->count() == tags.size()) return;
    // Chips are identified by their tag: those that stay are kept, in the new order.
    std::vector<TagChip*> old = chips();
    while (QLayoutItem* item = flow_->takeAt(0)) delete item;
    // Deleting a layout item leaves its widget alive, so the old chips are still there to reuse.
    // Going from a, b, c to c, a, d keeps the chips for c and a, creates one for d and leaves b to
    // be deleted below. A reused entry is nulled, so a tag listed twice gets two chips.
    for (const QString& tag : tags) {
        auto kept = std::find_if(old.begin(), old.end(),
                                 [&](TagChip* chip) { return chip && chip->tag() == tag; });
        TagChip* chip = nullptr;
        if (kept != old.end()) {
            chip = *kept;
            *kept = nullptr;
        } else {
            chip = new TagChip(tag, onRemove_, this);
        }
        flow_->addWidget(chip);
        // A child added to a parent that is already visible stays hidden until it is shown.
        chip->show();
    }
    // Entries of kept chips are null by now and deleting null does nothing, so just the chips of
    // dropped tags go.
    for (TagChip* chip : old) delete chip;
    tags_ = std::move(tags);
    updateGeometry();
}

}  // namespace palomir::library
