/*
 * Shows a titled section that folds and unfolds under a header which can be clicked or dragged. A
 * click runs toggle(), which hands the new state to the caller's setter; expansionChanged() then
 * reads the state back and animates the reveal value towards 1 or 0. Each animation step places
 * the children again and announces a new size hint, whose height follows the reveal value, so the
 * surrounding layout moves along. Header, accessory and content are positioned by hand in
 * layOut(). The header keeps no open state of its own but asks the section for it.
 */
#include "palomir/design/card_section.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDrag>
#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "palomir/client/strings.hpp"
#include "palomir/design/accessible_children.hpp"
#include "palomir/design/card.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/style_texts.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {

namespace {

// The frame width and the title spacing enter both the header's painting and sizeHint(), so a
// change here keeps the two in step.
constexpr double kChevronFrame = 8;
constexpr double kChevronPoints = 8;
constexpr double kTitleSpacing = 7;
constexpr double kAccessorySpacing = 8;

// The header reads as a heading whose value says whether the section is open.
class SectionHeaderAccessible : public QAccessibleWidget {
  public:
    explicit SectionHeaderAccessible(SectionHeader* header)
        : QAccessibleWidget(header, QAccessible::Heading) {}
    SectionHeader* header() const { return static_cast<SectionHeader*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return header()->section()->title();
        if (t == QAccessible::Value) return header()->section()->accessibleValue();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = header()->section()->isExpanded();
        // Exactly one of expanded and collapsed is set.
        state.collapsed = !state.expanded;
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // Goes through the button's own click, so an assistive client reaches toggle() by the same
        // signal as the mouse, and a disabled header ignores it.
        if (name == pressAction()) header()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Shared by the header, the size hint and the drag picture. sizeHint() passes an empty colour
// because it needs only the font.
style::TextStyle titleStyle(const QColor& ink) { return style::sectionLabel(ink); }

// Before any header exists: Qt keeps the first interface it makes for an object.
void installHeaderFactory() { installAccessibleFactory<SectionHeader, SectionHeaderAccessible>(); }

}  // namespace

SectionHeader::SectionHeader(CardSection* section) : QAbstractButton(section), section_(section) {
    // Comes before setAccessibleName(), whose change notice can already make Qt create and keep an
    // interface for this object.
    installHeaderFactory();
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(section->title());
    connect(this, &QAbstractButton::clicked, section, &CardSection::toggle);
}

void SectionHeader::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double middle = height() / 2.0;
    const QRectF chevron(CardSection::kPadding, middle - kChevronPoints / 2, kChevronFrame,
                         kChevronPoints);
    painter.save();
    // Moves the origin to the chevron's centre, rotates, and moves back, so the symbol turns in
    // place instead of around the header's corner.
    painter.translate(chevron.center());
    painter.rotate(section_->chevronDegrees());
    painter.translate(-chevron.center());
    style::SymbolCatalog::paint(painter, style::symbol("chevron.right"), chevron,
                                theme.secondaryInk());
    painter.restore();
    const style::TextStyle title =
        titleStyle(section_->isExpanded() ? theme.primaryInk() : theme.ink());
    painter.setFont(title.font);
    painter.setPen(title.color);
    const double x = chevron.right() + kTitleSpacing;
    // The width is floored at 0 for a header narrower than the start of its title.
    painter.drawText(QRectF(x, 0, std::max(0.0, width() - x), height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     title.apply(section_->title()));
}

void SectionHeader::mousePressEvent(QMouseEvent* event) {
    // Kept as the origin from which mouseMoveEvent() measures the drag distance.
    pressed_ = event->position();
    QAbstractButton::mousePressEvent(event);
}

void SectionHeader::mouseMoveEvent(QMouseEvent* event) {
    // A drag needs a section that offers one, a header still held down, and the platform's minimum
    // distance. That distance is the sum of both axes: 6 across and 4 down count as 10.
    if (section_->hasDrag() && isDown() && (event->buttons() & Qt::LeftButton) &&
        (event->position() - pressed_).manhattanLength() >= QApplication::startDragDistance()) {
        // A drag is no click: the section stays as it is.
        setDown(false);
        section_->startHeaderDrag();
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}

// The header reads the section's title while it is being constructed, so title_ has to be declared
// before header_.
CardSection::CardSection(QString title, Get getExpanded, Set setExpanded, Drag drag,
                         QWidget* accessory, QWidget* content, style::FrameTicker& ticker,
                         QWidget* parent)
    : QWidget(parent),
      title_(std::move(title)),
      get_(std::move(getExpanded)),
      set_(std::move(setExpanded)),
      drag_(std::move(drag)),
      accessory_(accessory),
      content_(content),
      header_(new SectionHeader(this)),
      reveal_(ticker, 0.0) {
    follower_.follow(this, [this] { header_->update(); });
    if (accessory_) {
        accessory_->setParent(this);
        // The header button spans the full row; an accessory beneath it would be covered and get
        // no clicks.
        accessory_->raise();
    }
    if (content_) content_->setParent(this);
    // Set before the signal is connected, so a section that starts open appears open without
    // running the handler below. The layOut() at the end of the constructor does the first
    // placement.
    reveal_.setValue(isExpanded() ? 1.0 : 0.0);
    connect(&reveal_, &style::Animator::valueChanged, this, [this] {
        layOut();
        // Makes the parent layout ask for sizeHint() again, which has changed with the reveal
        // value.
        updateGeometry();
        header_->update();
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layOut();
}

QString CardSection::accessibleValue() const {
    return client::Strings::launch().text(style::designSystemText(
        isExpanded() ? "designSystem.section.expanded" : "designSystem.section.collapsed"));
}

bool CardSection::reduceMotion() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    // Without a view context, motion is allowed.
    return context && context->reduceMotion();
}

void CardSection::toggle() {
    const bool next = !isExpanded();
    style::withMotion(style::Motion::quick(), reduceMotion(), [&] {
        // The setter must run before expansionChanged(), which reads isExpanded() again instead of
        // using next. If the caller's state does not change, the section stays as it was.
        if (set_) set_(next);
        expansionChanged();
    });
}

void CardSection::expansionChanged() {
    reveal_.animateTo(isExpanded() ? 1.0 : 0.0, std::nullopt, reduceMotion());
    // Tells assistive clients the header's new value, the same text that its accessible interface
    // returns.
    QAccessibleValueChangeEvent event(header_, accessibleValue());
    QAccessible::updateAccessibility(&event);
    // Runs at once, not only on the first animation step, so the content of an opening section is
    // made visible while the reveal value is still 0.
    layOut();
    updateGeometry();
    header_->update();
}

double CardSection::contentHeight(int width) const {
    if (!content_) return 0;
    const int inner = std::max(0, width - int(2 * kPadding));
    // Content whose height depends on its width, such as wrapping text, is measured at the width
    // left between the paddings; other content uses its hint.
    return content_->hasHeightForWidth() ? content_->heightForWidth(inner)
                                         : content_->sizeHint().height();
}

QSize CardSection::sizeHint() const {
    const double titleWidth =
        QFontMetricsF(titleStyle(QColor()).font).horizontalAdvance(title_.toUpper());
    double width = kPadding + kChevronFrame + kTitleSpacing + titleWidth + kPadding;
    if (accessory_) width += kAccessorySpacing + accessory_->sizeHint().width();
    // The wider of the two wins: the header row with title and accessory, or the content with its
    // paddings.
    if (content_) width = std::max(width, content_->sizeHint().width() + 2 * kPadding);
    const int w = int(std::ceil(width));
    const double shown = reveal();
    // Before the first layout the widget may have no width, so the height is worked out for the
    // hinted width instead.
    const double body =
        content_
            ? kContentTop + contentHeight(this->width() > 0 ? this->width() : w) + kContentBottom
            : 0;
    // A body of 200 at a reveal of 0.25 adds 50 to the header height. A value below 0 is cut to
    // the bare header, while one above 1 is not limited.
    return QSize(w, int(std::ceil(kHeaderHeight + std::max(0.0, shown) * body)));
}

// The width may shrink to the paddings, but the height must match the hint, or the layout could
// squeeze the section during the animation.
QSize CardSection::minimumSizeHint() const { return QSize(int(2 * kPadding), sizeHint().height()); }

void CardSection::layOut() {
    const int w = width();
    if (accessory_) {
        const QSize hint = accessory_->sizeHint();
        const int x = int(w - kPadding - hint.width());
        accessory_->setGeometry(x, int((kHeaderHeight - hint.height()) / 2), hint.width(),
                                hint.height());
    }
    // The whole header row is the title button's, but for the accessory on top of it.
    header_->setGeometry(0, 0, w, int(kHeaderHeight));
    if (content_) {
        const double shown = reveal();
        // Closing content stays visible until the reveal has nearly reached 0 and is then hidden,
        // so it can no longer take focus.
        content_->setVisible(shown > 0.001 || isExpanded());
        const int inner = std::max(0, int(w - 2 * kPadding));
        // The content gets its full height at any reveal value; the section's own bounds cut it
        // off, so it is uncovered rather than squashed.
        content_->setGeometry(int(kPadding), int(kHeaderHeight + kContentTop), inner,
                              int(contentHeight(w)));
    }
    update();
}

void CardSection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void CardSection::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintWellBackground(painter, QRectF(rect()), style::ViewContext::themeOf(this));
}

std::unique_ptr<QMimeData> CardSection::headerDragData() const {
    if (!drag_) return nullptr;
    auto data = std::make_unique<QMimeData>();
    // The drag function is called when a drag starts, so the text is current at that moment.
    data->setText(drag_());
    return data;
}

QPixmap CardSection::headerDragPixmap() const {
    const style::Theme theme = style::ViewContext::themeOf(this);
    const style::TextStyle title = titleStyle(theme.primaryInk());
    const QString text = title.apply(title_);
    // The 20 is a margin of 10 on each side, matching the text rectangle below: a title 63.4 wide
    // gives 64 + 20 = 84.
    const double width = std::ceil(QFontMetricsF(title.font).horizontalAdvance(text)) + 20;
    const double ratio = devicePixelRatioF();
    QPixmap chip((QSizeF(width, kHeaderHeight) * ratio).toSize());
    chip.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, and the corners outside the rounded shape are not
    // painted.
    chip.fill(Qt::transparent);
    QPainter painter(&chip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(style::continuousRoundedRect(QRectF(0, 0, width, kHeaderHeight), 7),
                     theme.cardFill());
    painter.setFont(title.font);
    painter.setPen(title.color);
    painter.drawText(QRectF(10, 0, width - 20, kHeaderHeight), Qt::AlignCenter | Qt::TextSingleLine,
                     text);
    return chip;
}

void CardSection::startHeaderDrag() {
    std::unique_ptr<QMimeData> data = headerDragData();
    if (!data) return;
    auto* drag = new QDrag(header_);
    // The drag object takes ownership of the data, hence release().
    drag->setMimeData(data.release());
    drag->setPixmap(headerDragPixmap());
    // Blocks until the drop or the cancellation while events keep being handled. Only a move is
    // offered to the target.
    drag->exec(Qt::MoveAction);
}

}  // namespace palomir::design
