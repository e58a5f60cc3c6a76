/*
 * Shows one acknowledgement as a header that opens and closes the details below it. A click on the
 * header reaches setExpanded in the row, which builds the details the first time, shows or hides
 * them and has the header repainted. The row alone holds the entry and the open state; the header
 * reads both back from it whenever it measures or paints itself.
 */
#include "palomir/settings/acknowledgement_row.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "palomir/settings/url_opener.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::settings {

namespace {

// Shared by sizeHint and paintEvent, so the licence is measured in the font it is drawn in.
QFont licenseFont() { return systemFont(10.5); }

// A label whose text the user can select and copy.
design::TextLabel* selectable(design::TextLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
    return label;
}

}  // namespace

// --- Header -----------------------------------------------------------------------

AcknowledgementHeader::AcknowledgementHeader(AcknowledgementRow* row)
    : QAbstractButton(row), row_(row) {
    follower_.follow(this);
    setFocusPolicy(Qt::TabFocus);
    // The open state lives in the row; a checked state here would be a second copy to keep in
    // step.
    setCheckable(false);
    // The header paints its text itself and sets no button text, so assistive tools need the name
    // given here. The row must already hold its entry at this point.
    setAccessibleName(row->entry().name);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Asks for room to show all three texts uncut. Sizes are rounded up, so a height of 20.3 becomes
// 21 and nothing is clipped.
QSize AcknowledgementHeader::sizeHint() const {
    const client::Acknowledgement& entry = row_->entry();
    const QFontMetricsF name(style::Typography::body());
    const QFontMetricsF version(style::Typography::numeric());
    const QFontMetricsF license(licenseFont());
    const double width = kChevron + kSpacing + name.horizontalAdvance(entry.name) + kSpacing +
                         version.horizontalAdvance(entry.version) + kSpacing * 2 +
                         license.horizontalAdvance(entry.license);
    const double height =
        std::max({name.height(), version.height(), license.height()}) + 2 * kPadding;
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

// A width of zero lets the layout make the header narrower than its texts, which paintEvent then
// shortens.
QSize AcknowledgementHeader::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void AcknowledgementHeader::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    const client::Acknowledgement& entry = row_->entry();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0, kPadding, 0, -kPadding);
    const double middle = area.center().y();

    const QRectF chevron(0, middle - kChevron / 2, kChevron, kChevron);
    painter.save();
    // With the origin at the chevron's centre the quarter turn happens in place, from pointing
    // right to pointing down. Without the save and restore around it the texts would be moved and
    // turned too.
    painter.translate(chevron.center());
    if (row_->isExpanded()) painter.rotate(90);
    style::SymbolCatalog::paint(painter, style::symbol("chevron.right"),
                                chevron.translated(-chevron.center()), theme.secondaryInk());
    painter.restore();

    // The licence keeps its place at the trailing end; the name gives way.
    const QFontMetricsF licenseMetrics(licenseFont());
    // The licence may take at most half the width: in an area 400 wide, one of 250 is held to 200
    // and cut at its head.
    const double licenseWidth =
        std::min(licenseMetrics.horizontalAdvance(entry.license), area.width() / 2);
    const QRectF license(area.right() - licenseWidth, area.top(), licenseWidth, area.height());
    const double start = chevron.right() + kSpacing;
    const double end = license.left() - kSpacing;

    const QFontMetricsF versionMetrics(style::Typography::numeric());
    const QFontMetricsF nameMetrics(style::Typography::body());
    const double versionWidth = versionMetrics.horizontalAdvance(entry.version);
    // What is left once the version and a gap on either side of it are set aside. With 300 between
    // start and end and a version 40 wide, the name gets 260 less two gaps. In a very narrow row
    // this would be negative, hence the floor of zero.
    const double nameRoom = std::max(0.0, end - start - kSpacing - versionWidth - kSpacing);
    const QString name = nameMetrics.elidedText(entry.name, Qt::ElideRight, nameRoom);
    const double nameWidth = nameMetrics.horizontalAdvance(name);

    const auto draw = [&](const QFont& font, const QColor& ink, const QRectF& box,
                          const QString& text, int align) {
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(box, align | Qt::AlignVCenter | Qt::TextSingleLine, text);
    };
    draw(style::Typography::body(), theme.primaryInk(),
         QRectF(start, area.top(), nameWidth + 1, area.height()), name, Qt::AlignLeft);
    // The version follows the name as drawn, after any shortening, and is itself cut if it would
    // run into the licence.
    const double versionStart = start + nameWidth + kSpacing;
    draw(
        style::Typography::numeric(), theme.secondaryInk(),
        QRectF(versionStart, area.top(), std::max(0.0, end - versionStart), area.height()),
        versionMetrics.elidedText(entry.version, Qt::ElideRight, std::max(0.0, end - versionStart)),
        Qt::AlignLeft);
    draw(licenseFont(), theme.ink(), license,
         licenseMetrics.elidedText(entry.license, Qt::ElideLeft, licenseWidth), Qt::AlignRight);
}

// --- Row --------------------------------------------------------------------------

AcknowledgementRow::AcknowledgementRow(client::Acknowledgement entry, Open openSource,
                                       QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), open_(std::move(openSource)) {
    setObjectName(entry_.id());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Made after entry_ is in place, because the header's constructor reads it.
    header_ = new AcknowledgementHeader(this);
    column->addWidget(header_);
    connect(header_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
}

std::optional<QUrl> AcknowledgementRow::sourceAddress(const QString& source) {
    // Strict parsing makes a malformed address invalid where the tolerant mode would try to repair
    // it. No value means that the row shows no link.
    const QUrl url(source, QUrl::StrictMode);
    if (!URLOpener::isSource(url)) return std::nullopt;
    return url;
}

// Asking for the present state does nothing. The details are built at the first opening and
// afterwards only hidden, so a row that is never opened costs just its header.
void AcknowledgementRow::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    if (expanded_ && !content_) buildContent();
    // A child made after its parent is on screen stays hidden until it is shown explicitly.
    if (content_) content_->setVisible(expanded_);
    // The chevron's direction is painted from the row's state, so the header has to be told to
    // repaint.
    header_->update();
}

void AcknowledgementRow::buildContent() {
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("content"));
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(4, 6, 0, 6);
    column->setSpacing(10);
    // A source that is not accepted as an address is left out altogether, not shown as plain text.
    if (const std::optional<QUrl> address = sourceAddress(entry_.source)) {
        sourceLink_ = new LinkButton(entry_.source, *address, systemFont(10.5), open_);
        column->addWidget(sourceLink_, 0, Qt::AlignLeft);
    }
    if (entry_.notice) {
        column->addWidget(selectable(new design::TextLabel(
            *entry_.notice, systemFont(11), [](const style::Theme& t) { return t.primaryInk(); },
            true)));
    }
    for (const client::Acknowledgement::Text& text : entry_.texts) {
        auto* block = new QVBoxLayout;
        block->setSpacing(4);
        block->addWidget(selectable(
            sectionTitle(text.title, [](const style::Theme& t) { return t.secondaryInk(); })));
        block->addWidget(selectable(new design::TextLabel(
            text.text, systemFont(10, true), [](const style::Theme& t) { return t.ink(); }, true)));
        column->addLayout(block);
    }
    // The cast holds because the constructor gave this row a QVBoxLayout; the details go below the
    // header.
    static_cast<QVBoxLayout*>(layout())->addWidget(content_);
}

}  // namespace palomir::settings
