/*
 * Lets the user tick which settings of one photo version to copy, and stores them on the clipboard
 * together with a policy for masks. Showing the sheet starts load(), which fills choice_ and
 * chosen_ or else failure_, and rebuildBody() then swaps in the body that fits. From there chosen_
 * is the one record of what is ticked: clicks change it, and refreshChoices() derives the check
 * boxes, the policy row and the Copy button from it. Copy and Cancel both end by clearing the
 * clipboard's request; neither hides the sheet itself.
 */
#include "palomir/develop/looks/copy_settings_sheet.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "palomir/client/backend_texts.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/lists/clear_list.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

using client::Task;

namespace {

constexpr double kCheckBoxRadius = 3.5;
constexpr double kGlyph = 8;
constexpr double kGlyphStroke = 1.8;
constexpr double kPolicyGap = 8;

// The fill and the glyph colour are fixed and do not follow the theme.
QColor tickFill() { return QColor(242, 207, 29); }
QColor tickInk() { return QColor(22, 22, 15); }

// Plain text format shows a string as it stands. With automatic detection, one that looks like
// markup would be rendered as rich text.
design::TextLabel* text(const QString& shown, const QFont& font, design::InkRole ink,
                        bool wraps = true) {
    auto* label = new design::TextLabel(shown, font, std::move(ink), wraps);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Spots are titled by their number, widened to 64 bits to match the %lld in the text. A kind that
// fits none of the cases gets an empty title.
QString itemTitle(const SettingsChoice::Item& item) {
    switch (item.kind.which()) {
        case SettingsChoice::Item::Kind::Case::adjustment:
            return client::label(*item.kind.adjustment()).resolved();
        // Mask names are the user's own, shown as stored.
        case SettingsChoice::Item::Kind::Case::mask:
            return QString::fromStdString(item.kind.mask()->name());
        case SettingsChoice::Item::Kind::Case::retouch:
            return client::Strings::launch().format(
                developText(QStringLiteral("develop.copy.spots %lld")),
                {std::int64_t(item.kind.count())});
    }
    return {};
}

}  // namespace

// The key serves twice: it looks up the text of a segment and is also that segment's ID, which the
// control hands back when the user picks it.
QString labelKey(MaskPolicy policy) {
    return policy == MaskPolicy::append ? QStringLiteral("develop.copy.masks.append")
                                        : QStringLiteral("develop.copy.masks.replace");
}

v1::LocalAdjustmentsPolicy wirePolicy(MaskPolicy policy) {
    return policy == MaskPolicy::append ? v1::LOCAL_ADJUSTMENTS_POLICY_APPEND
                                        : v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE;
}

// The painter comes back as it was given: both ways out restore its state.
void paintCheckBox(QPainter& painter, const QRectF& frame, CheckState state,
                   const style::Theme& theme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = style::continuousRoundedRect(frame, kCheckBoxRadius);
    if (state == CheckState::off) {
        style::strokeInside(painter, shape, theme.strongHairline(), 1);
        painter.restore();
        return;
    }
    // The filled box carries the accent edge on a light mark ground.
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The layer reaches 2 beyond the frame on each side to leave room for the edge. The extra
    // pixel makes up for rounding down: a frame of 13 at ratio 1.25 needs 17 * 1.25 = 21.25
    // pixels, which rounds to 21 and becomes 22.
    const QRectF area = frame.adjusted(-2, -2, 2, 2);
    QImage layer((area.size() * ratio).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    layer.setDevicePixelRatio(ratio);
    {
        // The shape is moved so that the layer's corner is the origin. The block ends this painter
        // before the layer is painted from.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(shape.translated(-area.topLeft()), tickFill());
    }
    style::paintAccentEdge(painter, layer, area.topLeft(), theme, true);
    // The glyph as a bold 8-point check mark or minus: a stroke 1.8 wide, so
    // that it stays solid at this size where a thin outline would blur away.
    const QPointF c = frame.center();
    const double g = kGlyph / 2;
    QPainterPath glyph;
    if (state == CheckState::on) {
        // With g at 4, the stroke runs from (-3.2, 0.4) down to (-0.8, 2.8) and up to (3.4, -2.6),
        // measured from the centre with y growing downwards.
        glyph.moveTo(c + QPointF(-g * 0.8, 0.1 * g));
        glyph.lineTo(c + QPointF(-g * 0.2, g * 0.7));
        glyph.lineTo(c + QPointF(g * 0.85, -g * 0.65));
    } else {
        // Off has already returned, so what remains is the mixed state: a level bar from -2.8 to
        // 2.8.
        glyph.moveTo(c + QPointF(-g * 0.7, 0));
        glyph.lineTo(c + QPointF(g * 0.7, 0));
    }
    painter.setPen(QPen(tickInk(), kGlyphStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(glyph);
    painter.restore();
}

// --- A row -----------------------------------------------------------------------

CopyChoiceRow::CopyChoiceRow(Kind kind, QString id, const QString& title, QString tag,
                             QWidget* parent)
    : QAbstractButton(parent), kind_(kind), id_(std::move(id)), tag_(std::move(tag)) {
    follower_.follow(this, [this] { update(); });
    setObjectName(kind == Kind::header ? QStringLiteral("sectionHeader")
                                       : QStringLiteral("itemRow"));
    setText(title);
    setAccessibleName(title);
    // Rows refuse the focus, as Copy and Cancel do, so clicking one leaves Return and Escape with
    // the sheet.
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(int(kHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// refreshChoices() calls this for each listed row after every click, so an unchanged state returns
// early and only the rows that changed are repainted.
void CopyChoiceRow::setState(CheckState state) {
    if (state == state_) return;
    state_ = state;
    update();
}

QSize CopyChoiceRow::sizeHint() const {
    const double indent = kind_ == Kind::item ? kIndent : 0;
    return QSize(int(std::ceil(indent + kBox + kSpacing + 120)), int(kHeight));
}

void CopyChoiceRow::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double indent = kind_ == Kind::item ? kIndent : 0;
    const QRectF box(indent, (height() - kBox) / 2, kBox, kBox);
    // A row that offers nothing shows an empty, dimmed box.
    painter.setOpacity(isEnabled() ? 1.0 : kDimmed);
    paintCheckBox(painter, box, isEnabled() ? state_ : CheckState::off, theme);
    // Only the box is dimmed. An item that is not available shows it in its title by the weaker
    // ink set further down.
    painter.setOpacity(1.0);
    double x = box.right() + kSpacing;
    const double right = width();
    if (kind_ == Kind::header) {
        const style::TextStyle label = style::sectionLabel(theme.primaryInk());
        painter.setFont(label.font);
        painter.setPen(label.color);
        // text() is the button's own title here; inside this class it hides the label helper of
        // the same name.
        painter.drawText(
            QRectF(x, 0, right - x, height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetricsF(label.font).elidedText(label.apply(text()), Qt::ElideRight, right - x));
        return;
    }
    const QFontMetricsF tagMetrics(style::Typography::numeric());
    // The tag may take at most half of what is right of the box, so a long one cannot push the
    // title out. With 200 left, a tag of 130 is cut to 100, and the title gets the other 100 less
    // kSpacing.
    const double tagWidth =
        tag_.isEmpty() ? 0 : std::min(tagMetrics.horizontalAdvance(tag_), (right - x) / 2);
    const QFontMetricsF titleMetrics(style::Typography::body());
    const double room = right - x - (tag_.isEmpty() ? 0 : tagWidth + kSpacing);
    const QString title = titleMetrics.elidedText(text(), Qt::ElideRight, room);
    painter.setFont(style::Typography::body());
    painter.setPen(isEnabled() ? theme.primaryInk() : theme.secondaryInk());
    painter.drawText(QRectF(x, 0, room, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    if (tag_.isEmpty()) return;
    // The tag follows the title as drawn, not the right edge. The title was elided to fit its
    // room, so tagWidth still fits after it.
    x += titleMetrics.horizontalAdvance(title) + kSpacing;
    painter.setFont(style::Typography::numeric());
    painter.setPen(theme.secondaryInk());
    painter.drawText(QRectF(x, 0, tagWidth, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     tagMetrics.elidedText(tag_, Qt::ElideRight, tagWidth));
}

// --- The sheet ---------------------------------------------------------------------

CopySettingsSheet::CopySettingsSheet(DevelopModel& model, client::SettingsClipboard& clipboard,
                                     client::SettingsClipboard::Request request,
                                     style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      clipboard_(&clipboard),
      request_(std::move(request)),
      ticker_(ticker) {
    setObjectName(QStringLiteral("CopySettingsSheet"));
    setFocusPolicy(Qt::StrongFocus);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("copySettingsContent"));
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(int(kPadding), int(kPadding), int(kPadding), int(kPadding));
    column_->setSpacing(int(kSpacing));

    auto* header = new QVBoxLayout;
    header->setSpacing(int(kHeaderSpacing));
    auto* title = text(
        developWord("develop.copy.title"), style::Typography::title(),
        [](const style::Theme& t) { return t.primaryInk(); }, false);
    title->setObjectName(QStringLiteral("title"));
    header->addWidget(title);
    header->addWidget(text(developWord("develop.copy.message"), style::Typography::body(),
                           [](const style::Theme& t) { return t.ink(); }));
    column_->addLayout(header);

    body_ = new QWidget;
    column_->addWidget(body_);

    policyRow_ = new QWidget;
    policyRow_->setObjectName(QStringLiteral("policyRow"));
    auto* policy = new QHBoxLayout(policyRow_);
    policy->setContentsMargins(0, 0, 0, 0);
    policy->setSpacing(int(kButtonSpacing));
    policy->addWidget(text(
                          developWord("develop.copy.masks"), style::Typography::body(),
                          [](const style::Theme& t) { return t.ink(); }, false),
                      0, Qt::AlignVCenter);
    policy->addSpacing(int(kPolicyGap));
    policy->addStretch(1);
    // The segments are keyed by labelKey(). The control reads the current one through the first
    // lambda, and the second maps the picked ID back, taking any ID but the append key as replace.
    std::vector<design::SegmentOption> options;
    for (MaskPolicy each : {MaskPolicy::replace, MaskPolicy::append})
        options.push_back({labelKey(each),
                           client::Strings::launch().text(developText(labelKey(each))),
                           std::nullopt});
    policyControl_ = new design::SegmentedControl(
        std::move(options), [this] { return labelKey(policy_); },
        [this](const QString& id) {
            setPolicy(id == labelKey(MaskPolicy::append) ? MaskPolicy::append
                                                         : MaskPolicy::replace);
        },
        false, ticker_);
    policyControl_->setObjectName(QStringLiteral("maskPolicy"));
    policy->addWidget(policyControl_, 0, Qt::AlignVCenter);
    column_->addWidget(policyRow_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(int(kButtonSpacing));
    buttons->addStretch(1);
    cancel_ = new design::SecondaryButton(developWord("develop.cancel"));
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setFocusPolicy(Qt::NoFocus);
    copy_ = new design::PrimaryButton(developWord("develop.copy.button"));
    copy_->setObjectName(QStringLiteral("copy"));
    copy_->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(cancel_, 0, Qt::AlignVCenter);
    buttons->addWidget(copy_, 0, Qt::AlignVCenter);
    column_->addLayout(buttons);
    connect(cancel_, &QAbstractButton::clicked, this, &CopySettingsSheet::cancel);
    connect(copy_, &QAbstractButton::clicked, this, &CopySettingsSheet::copy);

    // The card is a plain child of the sheet, which has no layout of its own, so placeCard() has
    // to size and position it.
    card_ = design::Card::standard(content, false, this);
    card_->setObjectName(QStringLiteral("copySettingsCard"));
    card_->setFixedWidth(int(kCardWidth));
    // Last, because it goes on to refreshChoices() and placeCard(), which use the policy row, the
    // Copy button and the card.
    rebuildBody();
}

// Only available items count. With five items of which one is unavailable, four chosen give on,
// two give mixed and none gives off. A section with nothing available is off, not on, although 0
// equals 0.
CheckState CopySettingsSheet::sectionState(const SettingsChoice::Section& section,
                                           const std::set<QString>& chosen) {
    std::size_t available = 0;
    std::size_t chosenCount = 0;
    for (const SettingsChoice::Item& item : section.items) {
        if (!item.isAvailable) continue;
        ++available;
        chosenCount += chosen.count(item.id);
    }
    if (available == 0 || chosenCount == 0) return CheckState::off;
    return chosenCount == available ? CheckState::on : CheckState::mixed;
}

// A full section is cleared; a mixed or empty one is filled. Unavailable items are never added, so
// a section made up of them stays off and unchanged.
void CopySettingsSheet::toggleSection(const SettingsChoice::Section& section,
                                      std::set<QString>& chosen) {
    const bool clear = sectionState(section, chosen) == CheckState::on;
    for (const SettingsChoice::Item& item : section.items) {
        if (!item.isAvailable) continue;
        if (clear)
            chosen.erase(item.id);
        else
            chosen.insert(item.id);
    }
}

// policy_ is written before the control is told, since the control's getter reads it.
void CopySettingsSheet::setPolicy(MaskPolicy policy) {
    if (policy == policy_) return;
    policy_ = policy;
    policyControl_->selectionChanged();
}

void CopySettingsSheet::clickSection(const QString& sectionID) {
    if (!choice_) return;
    for (const SettingsChoice::Section& section : choice_->sections())
        if (section.id == sectionID) toggleSection(section, chosen_);
    refreshChoices();
}

// erase() returns 0 when the item was not chosen, and only then is it inserted, so one pass
// toggles it. Item IDs have to be unique across sections: a second match would toggle the item
// straight back.
void CopySettingsSheet::clickItem(const QString& itemID) {
    if (!choice_) return;
    for (const SettingsChoice::Section& section : choice_->sections())
        for (const SettingsChoice::Item& item : section.items)
            if (item.id == itemID && item.isAvailable && !chosen_.erase(itemID))
                chosen_.insert(itemID);
    refreshChoices();
}

// Does nothing until the settings have loaded and at least one item is chosen. The settings are
// stored before the request is cleared, and nothing in the sheet is used after that.
void CopySettingsSheet::copy() {
    if (!choice_ || chosen_.empty() || !clipboard_) return;
    // The policy goes along whether or not a mask is chosen.
    clipboard_->store(choice_->settings(chosen_), wirePolicy(policy_));
    clipboard_->setRequest(std::nullopt);
}

void CopySettingsSheet::cancel() {
    if (clipboard_) clipboard_->setRequest(std::nullopt);
}

// Section headers and items share rows_, so the kind is compared as well as the ID; a section and
// an item with equal IDs are not confused. The result is null while no list is shown.
CopyChoiceRow* CopySettingsSheet::row(const QString& id) const {
    for (CopyChoiceRow* shown : rows_)
        if (shown->kind() == CopyChoiceRow::Kind::item && shown->id() == id) return shown;
    return nullptr;
}

CopyChoiceRow* CopySettingsSheet::header(const QString& sectionID) const {
    for (CopyChoiceRow* shown : rows_)
        if (shown->kind() == CopyChoiceRow::Kind::header && shown->id() == sectionID) return shown;
    return nullptr;
}

std::vector<CopyChoiceRow*> CopySettingsSheet::rows() const { return rows_; }

// Builds the body for the present state: a failure comes first, then the spinner while there is no
// choice, then the notice for an empty choice, and last the list.
void CopySettingsSheet::rebuildBody() {
    // These point into the body about to be deleted, so they are dropped first; only the list
    // branch fills them again.
    rows_.clear();
    list_ = nullptr;
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (failure_) {
        body->setObjectName(QStringLiteral("failure"));
        auto* shown = text(client::localizedText(*failure_).resolved(), style::Typography::body(),
                           [](const style::Theme& t) { return t.ink(); });
        shown->setObjectName(QStringLiteral("failureText"));
        column->addWidget(shown);
    } else if (!choice_) {
        body->setObjectName(QStringLiteral("loading"));
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(new design::Spinner(ticker_));
        row->addStretch(1);
        column->addLayout(row);
    } else if (choice_->isEmpty()) {
        body->setObjectName(QStringLiteral("nothing"));
        auto* shown = text(developWord("develop.copy.nothing"), style::Typography::body(),
                           [](const style::Theme& t) { return t.secondaryInk(); });
        shown->setObjectName(QStringLiteral("nothingText"));
        column->addWidget(shown);
    } else {
        body->setObjectName(QStringLiteral("list"));
        // The sections are spaced by the column and the rows inside each by its own group layout,
        // so the two distances can differ.
        const ClearList list = makeClearList(QStringLiteral("choices"), Qt::ScrollBarAsNeeded,
                                             QMargins(0, 2, 0, 2), int(kSectionSpacing));
        list_ = list.area;
        QVBoxLayout* stack = list.column;
        for (const SettingsChoice::Section& section : choice_->sections()) {
            auto* group = new QVBoxLayout;
            group->setSpacing(int(kRowSpacing));
            auto* header = new CopyChoiceRow(CopyChoiceRow::Kind::header, section.id,
                                             section.title.resolved());
            // The lambda keeps its own copy of the ID, so it does not depend on the section object
            // after this loop.
            const QString sectionID = section.id;
            connect(header, &QAbstractButton::clicked, this,
                    [this, sectionID] { clickSection(sectionID); });
            rows_.push_back(header);
            group->addWidget(header);
            for (const SettingsChoice::Item& item : section.items) {
                auto* row = new CopyChoiceRow(
                    CopyChoiceRow::Kind::item, item.id, itemTitle(item),
                    item.isAvailable ? QString() : developWord("develop.copy.photoSpecific"));
                // A disabled button sends no clicks, and clickItem() tests availability again for
                // calls that do not come from the row.
                row->setEnabled(item.isAvailable);
                const QString itemID = item.id;
                connect(row, &QAbstractButton::clicked, this,
                        [this, itemID] { clickItem(itemID); });
                rows_.push_back(row);
                group->addWidget(row);
            }
            stack->addLayout(group);
        }
        stack->addStretch(1);
        // A short list is only as high as its content; a longer one stops at kListHeight and
        // scrolls.
        list_->setFixedHeight(std::min(int(kListHeight), list_->widget()->sizeHint().height()));
        column->addWidget(list_);
    }
    // replaceWidget() returns the layout item of the old widget and leaves it to the caller to
    // delete. The widget itself is not part of that: it is hidden now and destroyed from the event
    // loop.
    delete column_->replaceWidget(body_, body);
    body_->hide();
    body_->deleteLater();
    body_ = body;
    // Another body: centred again at its own height.
    cardBottom_.reset();
    refreshChoices();
}

// Brings everything that depends on chosen_ up to date, so each change to chosen_ has to be
// followed by this call. Before the settings have loaded, it just hides the policy row, disables
// Copy and places the card.
void CopySettingsSheet::refreshChoices() {
    if (choice_) {
        for (const SettingsChoice::Section& section : choice_->sections()) {
            const CheckState state = sectionState(section, chosen_);
            bool available = false;
            for (const SettingsChoice::Item& item : section.items) {
                available = available || item.isAvailable;
                if (CopyChoiceRow* shown = row(item.id))
                    shown->setState(chosen_.count(item.id) ? CheckState::on : CheckState::off);
            }
            // A header can be clicked only if at least one of its items is available.
            if (CopyChoiceRow* shown = header(section.id)) {
                shown->setEnabled(available);
                shown->setState(state);
            }
        }
    }
    const bool showsPolicy = choice_ && SettingsChoice::containsMask(chosen_);
    // The row coming or going changes the card's height: its bottom edge
    // stays, with Copy and Cancel on it.
    if (showsPolicy != policyRow_->isVisibleTo(this) && card_->isVisible())
        cardBottom_ = card_->geometry().bottom() + 1;
    policyRow_->setVisible(showsPolicy);
    copy_->setEnabled(choice_ && !chosen_.empty());
    placeCard();
}

// Centres the card, or keeps its bottom edge at cardBottom_ if one is set and the card fits above
// it. In a sheet 600 high, a card of 400 starts at 100. If it grows to 440 with its bottom held at
// 500, it starts at 60; centred, it would start at 80 and move the buttons.
void CopySettingsSheet::placeCard() {
    // Rows shown or hidden just now count in the height asked below.
    column_->invalidate();
    if (QLayout* inside = card_->layout()) inside->invalidate();
    // The height its content asks for at the card's width.
    const int width = card_->width();
    // The wrapped texts make the height depend on the width, so a plain size hint is used only
    // where the card does not offer that.
    const int height =
        card_->hasHeightForWidth() ? card_->heightForWidth(width) : card_->sizeHint().height();
    const int left = (this->width() - width) / 2;
    int top = (this->height() - height) / 2;
    // A held edge that would push the card above the sheet, or that lies below the sheet, is
    // passed over and the card is centred.
    if (cardBottom_ && *cardBottom_ - height >= 0 && *cardBottom_ <= this->height())
        top = *cardBottom_ - height;
    card_->setGeometry(left, top, width, height);
}

bool CopySettingsSheet::event(QEvent* event) {
    // The card lies in no layout: a change of its content's size arrives here.
    if (event->type() == QEvent::LayoutRequest) placeCard();
    return QWidget::event(event);
}

// The card's outline decides, not its rectangle: a point within the rectangle but outside the
// outline counts as backdrop. The outline is in the card's coordinates, hence the mapping.
bool CopySettingsSheet::onBackdrop(const QPoint& point) const {
    return !card_ || !card_->outline().contains(QPointF(card_->mapFrom(this, point)));
}

void CopySettingsSheet::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), backdropColor());
}

void CopySettingsSheet::mousePressEvent(QMouseEvent* event) {
    // Nothing under the sheet is touched.
    event->accept();
    // Remembered for the release. A tap cancels only if it starts and ends on the backdrop, so a
    // drag from the card to the outside leaves the sheet open.
    pressedOnBackdrop_ =
        event->button() == Qt::LeftButton && onBackdrop(event->position().toPoint());
}

void CopySettingsSheet::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const bool tapped = pressedOnBackdrop_ && event->button() == Qt::LeftButton &&
                        onBackdrop(event->position().toPoint());
    pressedOnBackdrop_ = false;
    if (tapped) cancel();
}

void CopySettingsSheet::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // With Copy disabled, Return is still used up here: nothing is copied and the key goes no
        // further.
        if (copy_->isEnabled()) copy();
        return;
    }
    if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CopySettingsSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The held edge was measured in the old size of the sheet, so the card is centred afresh.
    cardBottom_.reset();
    placeCard();
}

void CopySettingsSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Return and Escape reach the sheet wherever the pointer was.
    setFocus(Qt::OtherFocusReason);
    // Loads once: a sheet that is waiting, or already holds a choice or a failure, starts nothing
    // when shown again.
    if (!loading_ && !choice_ && !failure_) scope_.start(load(request_.versionID));
}

void CopySettingsSheet::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A load still under way is cancelled once the sheet is hidden.
    scope_.cancelAll();
}

// The ID is taken by value, so the coroutine holds its own copy while it is suspended.
Task<> CopySettingsSheet::load(std::string versionID) {
    if (!model_ || !clipboard_) co_return;
    loading_ = true;
    std::vector<std::string> adjustments;
    for (const v1::Adjustment& adjustment : model_->catalogue().layout().adjustments())
        adjustments.push_back(adjustment.id());
    // Besides the adjustments in the catalogue's layout, the fetch asks for these two by fixed
    // name.
    adjustments.push_back("local_adjustments");
    adjustments.push_back("retouch");
    client::Result<v1::CopySettingsResponse> copied =
        co_await clipboard_->fetch(versionID, adjustments);
    loading_ = false;
    // A cancelled fetch leaves choice_ and failure_ both empty, so the next showEvent() can load
    // again.
    if (copied.ok()) {
        // Tested again because the coroutine was suspended since the first test, and the catalogue
        // is needed to build the choice.
        if (!model_) co_return;
        choice_.emplace(copied.value(), model_->catalogue().layout());
        // The ticks start from the choice's own default, not from an empty set.
        chosen_ = choice_->defaultChoice();
    } else if (copied.error().code == client::PalomirError::cancelled().code) {
        // Cut short by the sheet going or its version changing: nothing to show.
        co_return;
    } else {
        failure_ = copied.error();
    }
    // Reached with a choice or a failure set, so the spinner gives way to one of the other bodies.
    rebuildBody();
}

}  // namespace palomir::develop
