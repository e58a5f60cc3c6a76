#include "palomir/develop/retouch/spot_list.hpp"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "palomir/client/strings.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/lists/short_list_row.hpp"
#include "palomir/develop/parts/section_title.hpp"
#include "palomir/develop/parts/symbol_button.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;

namespace {

constexpr double kRemovePoints = 9;
constexpr double kPaintedPoints = 9;

QString spotLabel(SpotMode mode, int position) {
    return client::Strings::launch().format(
        developText(QStringLiteral("develop.heal.spot %@ %lld")),
        {spotModeTitle(mode).resolved(), std::int64_t(position)});
}

design::InkRole secondary() {
    return [](const style::Theme& theme) { return theme.secondaryInk(); };
}

}  // namespace

// --- SpotRow -------------------------------------------------------------------

SpotRow::SpotRow(DevelopModel& model, const v1::RetouchSpot& spot, int position, bool selected,
                 QWidget* parent)
    : QWidget(parent), model_(&model), id_(spot.id()) {
    follower_.follow(this, [this] { update(); });
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    eye_ = makeShortRowEye(developWord("develop.heal.toggle"), this);
    eye_->setFixedSize(int(short_row::kEyePoints) + 6, SymbolButton::kSide);
    connect(eye_, &QAbstractButton::clicked, this, [this] {
        if (!model_) return;
        model_->updateSpot(id_, style::ChangePhase::ended,
                           [](v1::RetouchSpot& shown) { shown.set_enabled(!shown.enabled()); });
    });
    remove_ = new SymbolButton(style::symbol("xmark"), kRemovePoints, secondary(),
                               developWord("develop.heal.remove"), this);
    remove_->setFixedSize(int(kRemovePoints) + 6, SymbolButton::kSide);
    connect(remove_, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->removeSpots(id_);
    });
    setSpot(spot, position, selected);
}

void SpotRow::setSpot(const v1::RetouchSpot& spot, int position, bool selected) {
    mode_ = spotMode(spot.mode());
    label_ = spotLabel(mode_, position);
    painted_ = spot.shape_case() == v1::RetouchSpot::kBrush;
    selected_ = selected;
    eye_->setSymbol(shortRowEyeSymbol(spot.enabled()));
    setAccessibleName(label_);
    update();
}

QRectF SpotRow::box() const { return shortRowBox(rect()); }

QRectF SpotRow::paintedMark() const {
    if (!painted_) return {};
    const QRectF inner = shortRowInner(box());
    const double left = shortRowLabelLeft(inner);
    const double labelWidth = QFontMetricsF(style::Typography::body()).horizontalAdvance(label_);
    const double room =
        eye_->geometry().left() + (eye_->width() - short_row::kEyePoints) / 2 - short_row::kSpacing;
    const double x = std::min(left + labelWidth + short_row::kSpacing, room - kPaintedPoints);
    return QRectF(x, inner.center().y() - kPaintedPoints / 2, kPaintedPoints, kPaintedPoints);
}

void SpotRow::placeButtons() {
    const QRectF inner = shortRowInner(box());
    const double middle = inner.center().y() - SymbolButton::kSide / 2.0;
    // The glyphs keep the row's spacing; the buttons around them are a little larger.
    const double removeGlyph = inner.right() - kRemovePoints;
    remove_->move(int(std::round(removeGlyph - (remove_->width() - kRemovePoints) / 2)),
                  int(middle));
    const double eyeGlyph = removeGlyph - short_row::kSpacing - short_row::kEyePoints;
    eye_->move(int(std::round(eyeGlyph - (eye_->width() - short_row::kEyePoints) / 2)),
               int(middle));
}

void SpotRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeButtons();
}

bool SpotRow::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (paintedMark().contains(help->pos())) {
            QToolTip::showText(help->globalPos(),
                               developWord("develop.heal.painted").toHtmlEscaped(), this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void SpotRow::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF mark = paintedMark();
    const double right = painted_ ? mark.left() - short_row::kSpacing
                                  : eye_->geometry().left() +
                                        (eye_->width() - short_row::kEyePoints) / 2 -
                                        short_row::kSpacing;
    paintShortRow(painter, box(), spotModeSymbol(mode_), label_, right, selected_, theme,
                  devicePixelRatioF());
    if (painted_)
        style::SymbolCatalog::paint(painter, style::symbol("scribble"), mark, theme.secondaryInk());
}

void SpotRow::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void SpotRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    if (!click || !model_) return;
    // A tap toggles the selection.
    if (model_->selectedSpotID() == id_)
        model_->setSelectedSpotID(std::nullopt);
    else
        model_->setSelectedSpotID(id_);
}

// --- SpotList ------------------------------------------------------------------

SpotList::SpotList(DevelopModel& model, QWidget* parent)
    : QWidget(parent), model_(&model), ticker_(std::make_unique<style::FrameTicker>(systemClock_)) {
    setObjectName(QStringLiteral("SpotList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 0, 8, 0);
    headerRow->addWidget(new SectionTitle(
        developWord("develop.heal.spots"),
        [](const style::Theme& theme) { return theme.primaryInk(); }, header));
    auto* count =
        new design::TextLabel(QString(), style::Typography::numeric(), secondary(), false, header);
    count->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    count_ = count;
    headerRow->addWidget(count_, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    const QPointer<DevelopModel> weak(&model);
    removeAll_ = new design::IconButton(
        style::symbol("trash"), developWord("develop.heal.removeAll"), false, 24,
        [weak] {
            if (weak) weak->removeAllSpots();
        },
        header);
    headerRow->addWidget(removeAll_);
    column->addWidget(header);

    auto* start = new design::TextLabel(developWord("develop.heal.start"),
                                        style::Typography::body(), secondary(), true, this);
    start->setAlignment(Qt::AlignCenter);
    start->setContentsMargins(14, 0, 14, 14);
    start_ = start;
    column->addWidget(start_);

    listBox_ = new QWidget(this);
    const ShortRowColumn rows = makeShortRowColumn(listBox_);
    scroll_ = rows.scroll;
    rowsHolder_ = rows.holder;
    rowsColumn_ = rows.column;
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &SpotList::reveal);
    column->addWidget(listBox_);
    column->addStretch(1);

    setClock(systemClock_);
    connect(&model, &DevelopModel::documentChanged, this, &SpotList::refresh);
    connect(&model.liveDrafts(), &LiveDrafts::draftChanged, this, &SpotList::refresh);
    connect(&model.spotEditing(), &SpotEditing::spotsChanged, this, &SpotList::refresh);
    // Only a selection made from now on scrolls.
    shownSelection_ = model.selectedSpotID();
    refresh();
}

SpotList::~SpotList() = default;

void SpotList::setClock(client::Clock& clock) {
    scrolling_.reset();
    ticker_ = std::make_unique<style::FrameTicker>(clock);
    scrolling_ = std::make_unique<style::Animator>(
        *ticker_, QVariant(double(scroll_->verticalScrollBar()->value())));
    connect(scrolling_.get(), &style::Animator::valueChanged, this, [this] {
        scroll_->verticalScrollBar()->setValue(int(std::lround(scrolling_->value().toDouble())));
    });
}

bool SpotList::isRevealing() const { return revealing_ || (scrolling_ && scrolling_->isRunning()); }

void SpotList::refresh() {
    if (!model_) return;
    const std::vector<v1::RetouchSpot> spots = model_->spots();
    const std::optional<std::string>& selected = model_->selectedSpotID();
    const bool any = !spots.empty();
    count_->setText(QString::number(spots.size()));
    count_->setVisible(any);
    removeAll_->setVisible(any);
    start_->setVisible(!any);
    listBox_->setVisible(any);
    bool same = spots.size() == rows_.size();
    for (std::size_t i = 0; same && i < spots.size(); ++i)
        same = rows_[i]->spotID() == spots[i].id();
    if (same) {
        for (std::size_t i = 0; i < spots.size(); ++i)
            rows_[i]->setSpot(spots[i], int(i) + 1, selected == spots[i].id());
    } else {
        // A row may be the sender of the change (its eye, its cross): it goes later.
        for (SpotRow* row : rows_) {
            rowsColumn_->removeWidget(row);
            row->hide();
            row->deleteLater();
        }
        rows_.clear();
        for (std::size_t i = 0; i < spots.size(); ++i) {
            auto* row =
                new SpotRow(*model_, spots[i], int(i) + 1, selected == spots[i].id(), rowsHolder_);
            rowsColumn_->insertWidget(int(i), row);
            rows_.push_back(row);
        }
    }
    scroll_->setFixedHeight(SpotRow::kHeight *
                            int(std::min<std::size_t>(spots.size(), kVisibleRows)));
    if (selected != shownSelection_) {
        shownSelection_ = selected;
        // Clearing the selection leaves the list where it is.
        if (selected) {
            revealing_ = true;
            QMetaObject::invokeMethod(this, &SpotList::reveal, Qt::QueuedConnection);
        }
    }
}

void SpotList::reveal() {
    if (!revealing_) return;
    const auto found = std::find_if(rows_.begin(), rows_.end(),
                                    [](const SpotRow* row) { return row->isSelected(); });
    if (found == rows_.end()) {
        revealing_ = false;
        return;
    }
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int top = (*found)->y();
    const int bottom = top + (*found)->height();
    const int shown = scroll_->viewport()->height();
    // Until the rows are laid out the row may lie beyond the range; the
    // bar's next range change tries again.
    if (bottom - shown > bar->maximum()) return;
    revealing_ = false;
    // The least scrolling that shows the row.
    const int current = bar->value();
    int target = current;
    if (top < current)
        target = top;
    else if (bottom > current + shown)
        target = bottom - shown;
    target = std::clamp(target, bar->minimum(), bar->maximum());
    if (target == current) return;
    const auto* context = style::ViewContext::of(this);
    scrolling_->setValue(double(current));
    scrolling_->animateTo(double(target), style::Motion::quick(),
                          context && context->reduceMotion());
}

}  // namespace palomir::develop
