/*
 * Draws the parts of the storage page: a bar divided by kind of use, a row for each kind, and a
 * button that opens and closes a section. The bar keeps raw figures and works out its segments
 * when asked, while a row gets its texts and callbacks at construction and may be given one action
 * button afterwards. The opening button keeps a plain open state next to an animated angle, so the
 * state changes at once and the chevron catches up.
 */
#include "palomir/settings/storage_parts.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "palomir/design/icon_button.hpp"
#include "palomir/settings/settings_labels.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::settings {

UsageBar::UsageBar(QWidget* parent) : QWidget(parent) {
    follower_.follow(this);
    setObjectName(QStringLiteral("usageBar"));
    setFixedHeight(kHeight);
    // Takes whatever width the layout offers but never more height than kHeight.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UsageBar::setFigures(std::vector<palomir::v1::StorageUse> uses, std::uint64_t copiesBytes,
                          std::uint64_t totalBytes) {
    uses_ = std::move(uses);
    copiesBytes_ = copiesBytes;
    totalBytes_ = totalBytes;
    update();
}

std::vector<UsageSegment> UsageBar::segments() const {
    // Worked out from the present width on every call and not stored, so a resize needs no extra
    // step to keep the segments right.
    return usageSegments(uses_, copiesBytes_, totalBytes_, width());
}

void UsageBar::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(capsule, theme.trackFill());
    // Everything after this is cut to the capsule, which gives the first and last segments their
    // round ends although they are filled as plain rectangles.
    painter.setClipPath(capsule);
    double x = 0;
    for (const UsageSegment& segment : segments()) {
        painter.fillRect(QRectF(x, 0, segment.width, height()), storageColor(segment.place, theme));
        // Each segment starts one gap after the last: widths of 30 and 20 put the second at 30 +
        // kSpacing and a third at 50 + 2 * kSpacing.
        x += segment.width + kSpacing;
    }
}

namespace {

// The kind's dot, 8 points, 4 points below the row's top.
class Dot final : public QWidget {
  public:
    explicit Dot(StoragePlace place) : place_(place) {
        follower_.follow(this);
        // The widget is 4 taller than the circle and the circle is drawn from y = 4, which lowers
        // it towards the middle of the first text line when aligned to the top.
        setFixedSize(8, 12);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(storageColor(place_, style::ViewContext::themeOf(this)));
        painter.drawEllipse(QRectF(0, 4, 8, 8));
    }

  private:
    StoragePlace place_;
    design::ContextFollower follower_;
};

}  // namespace

StorageRow::StorageRow(StoragePlace place, const QString& title, const QString& size,
                       const QString& note, std::function<void()> reveal,
                       std::function<bool()> revealable, QWidget* parent)
    : QWidget(parent), place_(place), revealable_(std::move(revealable)) {
    follower_.follow(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    row->addWidget(new Dot(place), 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(new design::TextLabel(
        title, style::Typography::label(), [](const style::Theme& t) { return t.primaryInk(); },
        false));
    auto* sizeLabel = new design::TextLabel(
        size, style::Typography::numeric(), [](const style::Theme& t) { return t.ink(); }, false);
    sizeLabel->setObjectName(QStringLiteral("size"));
    heading->addWidget(sizeLabel);
    heading->addStretch(1);
    text->addLayout(heading);
    auto* noteLabel = new design::TextLabel(
        note, systemFont(10.5), [](const style::Theme& t) { return t.secondaryInk(); }, true);
    noteLabel->setObjectName(QStringLiteral("note"));
    text->addWidget(noteLabel);
    row->addLayout(text, 1);
    reveal_ = new design::IconButton(style::symbol("folder"),
                                     settingsText("settings.storage.reveal").resolved(), false, 22,
                                     std::move(reveal));
    reveal_->setObjectName(QStringLiteral("reveal"));
    row->addWidget(reveal_, 0, Qt::AlignTop);
    actionColumn_ = new QWidget;
    // The column keeps its width even without an action, so the folder buttons of all rows stand
    // in one line. The stretch inside pushes an action to the right edge.
    actionColumn_->setFixedWidth(kActionWidth);
    auto* action = new QHBoxLayout(actionColumn_);
    action->setContentsMargins(0, 0, 0, 0);
    action->setSpacing(0);
    action->addStretch(1);
    row->addWidget(actionColumn_, 0, Qt::AlignTop);
    // With no check given, the folder button keeps its default enabled state; otherwise the check
    // decides now and again at each paint.
    if (revealable_) reveal_->setEnabled(revealable_());
}

// The row takes ownership by adding the button to its column. A second call would add another
// button beside the first, as nothing is removed.
void StorageRow::setActionButton(QAbstractButton* button) {
    action_ = button;
    button->setObjectName(QStringLiteral("action"));
    actionColumn_->layout()->addWidget(button);
}

void StorageRow::paintEvent(QPaintEvent*) {
    // Whether the folder exists is asked whenever the row is drawn.
    if (revealable_) {
        const bool can = revealable_();
        // Set only on a change: changing a child's state asks for another paint, so the comparison
        // keeps a steady row from touching the button each time.
        if (reveal_->isEnabled() != can) reveal_->setEnabled(can);
    }
    QColor fill = style::ViewContext::themeOf(this).controlFill();
    fill.setAlphaF(fill.alphaF() * 0.5f);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(shape, fill);
}

DisclosureButton::DisclosureButton(const QString& title, style::FrameTicker& ticker,
                                   QWidget* parent)
    : QAbstractButton(parent), title_(title), degrees_(ticker, 0.0) {
    follower_.follow(this);
    setObjectName(QStringLiteral("disclosure"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    connect(&degrees_, &style::Animator::valueChanged, this, qOverload<>(&QWidget::update));
    // This connection is made before any that a user of the button can add, so later handlers of
    // the click already read the new state from isOpen().
    connect(this, &QAbstractButton::clicked, this, [this] { setOpen(!open_); });
}

void DisclosureButton::setOpen(bool open) {
    if (open == open_) return;
    open_ = open;
    const style::ViewContext* context = style::ViewContext::of(this);
    // The chevron turns from 0 degrees, pointing right, to 90, pointing down. A widget without a
    // context counts as one that does not ask for reduced motion.
    degrees_.animateTo(open ? 90.0 : 0.0, style::Motion::quick(),
                       context && context->reduceMotion());
    update();
}

QSize DisclosureButton::sizeHint() const {
    const style::TextStyle label = style::sectionLabel(QColor());
    const QFontMetrics metrics(label.font);
    // The 9 of chevron and 6 of gap make the 15 at which paintEvent() starts the title, so these
    // must change together. A title 80 wide asks for 99, the last 4 being spare room.
    return {9 + 6 + metrics.horizontalAdvance(label.apply(title_)) + 4,
            std::max(14, metrics.height())};
}

void DisclosureButton::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF chevron(0, height() / 2.0 - 4.5, 9, 9);
    painter.save();
    // Rotation turns about the painter's origin, so the origin is moved to the chevron's centre
    // and back. Without that the chevron would swing out of its place.
    painter.translate(chevron.center());
    painter.rotate(chevronDegrees());
    painter.translate(-chevron.center());
    style::SymbolCatalog::paint(painter, style::symbol("chevron.right"), chevron, theme.ink());
    painter.restore();
    const style::TextStyle label = style::sectionLabel(theme.ink());
    painter.setFont(label.font);
    painter.setPen(label.color);
    painter.drawText(QRectF(15, 0, std::max(0, width() - 15), height()),
                     Qt::AlignLeft | Qt::AlignVCenter, label.apply(title_));
}

}  // namespace palomir::settings
