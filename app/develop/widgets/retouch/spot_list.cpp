/*
 * Keeps one row for each retouch spot in step with the model and scrolls a newly selected row into
 * view. The model's signals lead to refresh(), which has placeRows() update or create the rows and
 * then checks whether the selection changed. Clicks on a row or its buttons do not alter the row
 * itself; they edit the model, and the row follows when refresh() calls setSpot(). Scrolling is
 * put off: refresh() queues reveal(), which works out the target and animates the scroll bar
 * through scrolling_, driven by ticker_.
 */
#include "palomir/develop/retouch/spot_list.hpp"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>

#include "palomir/client/strings.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/lists/short_list_row.hpp"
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

// position counts from one, as refresh() passes the index plus one. It is widened to 64 bits to
// match the %lld in the text.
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
    : ShortListRow(spot.id(), parent), model_(&model) {
    eye_ = makeShortRowEye(developWord("develop.heal.toggle"), this);
    // The button is 6 wider than its glyph, 3 on each side. placeButtons() and paintedMark() take
    // this margin out again to find the glyph's edge.
    eye_->setFixedSize(int(short_row::kEyePoints) + 6, SymbolButton::kSide);
    connect(eye_, &QAbstractButton::clicked, this, [this] {
        if (!model_) return;
        // A click has no drag before it, so it reports the ended phase at once. The function flips
        // the value found in the spot it is given, not one remembered by the row.
        model_->spotEditing().updateSpot(
            id_, style::ChangePhase::ended,
            [](v1::RetouchSpot& shown) { shown.set_enabled(!shown.enabled()); });
    });
    remove_ = new SymbolButton(style::symbol("xmark"), kRemovePoints, secondary(),
                               developWord("develop.heal.remove"), this);
    remove_->setFixedSize(int(kRemovePoints) + 6, SymbolButton::kSide);
    connect(remove_, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->spotEditing().removeSpots(id_);
    });
    // Comes after the buttons are made, because setSpot() sets the symbol of eye_.
    setSpot(spot, position, selected);
}

// Serves new and reused rows alike. The label holds the position, so it has to be made again even
// for an unchanged spot: when the first of three goes, the third becomes number 2.
void SpotRow::setSpot(const v1::RetouchSpot& spot, int position, bool selected) {
    mode_ = spotMode(spot.mode());
    label_ = spotLabel(mode_, position);
    painted_ = spot.shape_case() == v1::RetouchSpot::kBrush;
    selected_ = selected;
    eye_->setSymbol(shortRowEyeSymbol(spot.enabled()));
    setAccessibleName(label_);
    update();
}

// Gives the place of the mark for a brush-shaped spot. Painting and the tooltip both use it, so
// the area that answers the pointer is the one drawn. It reads the geometry of eye_ and so relies
// on placeButtons() having run.
QRectF SpotRow::paintedMark() const {
    // An empty rectangle contains no point, so other rows show no tooltip of their own.
    if (!painted_) return {};
    const QRectF inner = shortRowInner(box());
    const double left = shortRowLabelLeft(inner);
    const double labelWidth = QFontMetricsF(style::Typography::body()).horizontalAdvance(label_);
    const double room =
        eye_->geometry().left() + (eye_->width() - short_row::kEyePoints) / 2 - short_row::kSpacing;
    // The mark follows the label but stops short of the eye. If the label would put it at 120 and
    // room is 110, x becomes 110 - 9 = 101 and the mark ends at 110.
    const double x = std::min(left + labelWidth + short_row::kSpacing, room - kPaintedPoints);
    return QRectF(x, inner.center().y() - kPaintedPoints / 2, kPaintedPoints, kPaintedPoints);
}

// No layout manages the two buttons, so they are placed by hand from the right edge: first the
// remove glyph, then the eye glyph to its left.
void SpotRow::placeButtons() {
    const QRectF inner = shortRowInner(box());
    const double middle = inner.center().y() - SymbolButton::kSide / 2.0;
    // The glyphs keep the row's spacing; the buttons around them are a little larger.
    const double removeGlyph = inner.right() - kRemovePoints;
    // With inner.right() at 200 the 9-point glyph starts at 191. The button is 15 wide, so it
    // starts 3 earlier, at 188, and reaches 3 past the inner edge.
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
            // Ignoring the event lets Qt offer it to the parent widget, whose own tooltip can then
            // appear. Returning true keeps QWidget::event() from handling it here as well.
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
    // The right limit for the label. For a painted spot whose label fits, it falls exactly where
    // the text ends; a longer label has to stop before the mark. Without a mark the limit is the
    // eye glyph less the spacing.
    const double right = painted_ ? mark.left() - short_row::kSpacing
                                  : eye_->geometry().left() +
                                        (eye_->width() - short_row::kEyePoints) / 2 -
                                        short_row::kSpacing;
    paintShortRow(painter, box(), spotModeSymbol(mode_), label_, right, selected_, theme,
                  devicePixelRatioF());
    if (painted_)
        style::SymbolCatalog::paint(painter, style::symbol("scribble"), mark, theme.secondaryInk());
}

// An empty selection compares unequal to id_, so a tap with nothing selected selects this row.
void SpotRow::clicked() {
    if (!model_) return;
    // A tap toggles the selection.
    if (model_->spotEditing().selectedSpotID() == id_)
        model_->spotEditing().setSelectedSpotID(std::nullopt);
    else
        model_->spotEditing().setSelectedSpotID(id_);
}

// --- SpotList ------------------------------------------------------------------

SpotList::SpotList(DevelopModel& model, QWidget* parent)
    : ShortList(QStringLiteral("SpotList"), developWord("develop.heal.spots"), kVisibleRows,
                parent),
      model_(&model),
      ticker_(std::make_unique<style::FrameTicker>(systemClock_)) {
    QHBoxLayout* bar = headerRow();
    QWidget* header = bar->parentWidget();
    auto* count =
        new design::TextLabel(QString(), style::Typography::numeric(), secondary(), false, header);
    count->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    count_ = count;
    bar->addWidget(count_, 0, Qt::AlignVCenter);
    bar->addStretch(1);
    const QPointer<DevelopModel> weak(&model);
    removeAll_ = new design::IconButton(
        style::symbol("trash"), developWord("develop.heal.removeAll"), false, 24,
        [weak] {
            if (weak) weak->spotEditing().removeAllSpots();
        },
        header);
    bar->addWidget(removeAll_);

    auto* start = new design::TextLabel(developWord("develop.heal.start"),
                                        style::Typography::body(), secondary(), true, this);
    start->setAlignment(Qt::AlignCenter);
    start->setContentsMargins(14, 0, 14, 14);
    start_ = start;
    addBody(start_);

    // Creates scrolling_, which reveal() uses without a null check.
    setClock(systemClock_);
    connect(&model, &DevelopModel::documentChanged, this, &SpotList::refresh);
    connect(&model.liveDrafts(), &LiveDrafts::draftChanged, this, &SpotList::refresh);
    connect(&model.spotEditing(), &SpotEditing::spotsChanged, this, &SpotList::refresh);
    // Only a selection made from now on scrolls.
    shownSelection_ = model.spotEditing().selectedSpotID();
    refresh();
}

SpotList::~SpotList() = default;

void SpotList::setClock(client::Clock& clock) {
    // The animator was built on the old ticker, so it has to go before that ticker is replaced. A
    // scroll still running ends where it is.
    scrolling_.reset();
    ticker_ = std::make_unique<style::FrameTicker>(clock);
    scrolling_ = std::make_unique<style::Animator>(
        *ticker_, QVariant(double(scroll()->verticalScrollBar()->value())));
    connect(scrolling_.get(), &style::Animator::valueChanged, this, [this] {
        // The bar takes whole pixels; rounding turns 41.6 into 42 where a plain cast would give
        // 41.
        scroll()->verticalScrollBar()->setValue(int(std::lround(scrolling_->value().toDouble())));
    });
}

// True from the moment refresh() asks for a reveal, through any wait for the layout, until the
// animation has ended.
bool SpotList::isRevealing() const { return revealing_ || (scrolling_ && scrolling_->isRunning()); }

void SpotList::refresh() {
    if (!model_) return;
    const std::vector<v1::RetouchSpot> spots = model_->spotEditing().spots();
    const std::optional<std::string>& selected = model_->spotEditing().selectedSpotID();
    const bool any = !spots.empty();
    count_->setText(QString::number(spots.size()));
    count_->setVisible(any);
    removeAll_->setVisible(any);
    showEmpty(!any);
    // The first function updates a row that is kept, the second makes one for a new spot. Both
    // must pass the same position and selection.
    placeRows(
        rows_, spots,
        [&selected](SpotRow& row, const v1::RetouchSpot& spot, std::size_t i) {
            row.setSpot(spot, int(i) + 1, selected == spot.id());
        },
        [this, &selected](const v1::RetouchSpot& spot, std::size_t i, QWidget* holder) {
            return new SpotRow(*model_, spot, int(i) + 1, selected == spot.id(), holder);
        });
    if (selected != shownSelection_) {
        // A cleared selection is noted too. Selecting a spot, clearing it and selecting it again
        // therefore scrolls twice, as the last step differs from the empty value stored between.
        shownSelection_ = selected;
        // Clearing the selection leaves the list where it is.
        if (selected) {
            revealing_ = true;
            // Queued, so it runs from the event loop after this refresh instead of measuring rows
            // in the middle of it.
            QMetaObject::invokeMethod(this, &SpotList::reveal, Qt::QueuedConnection);
        }
    }
}

void SpotList::reveal() {
    // Several refreshes can queue several calls; once one has settled the matter, the rest end
    // here.
    if (!revealing_) return;
    const auto found = std::find_if(rows_.begin(), rows_.end(),
                                    [](const SpotRow* row) { return row->isSelected(); });
    // The selected id has no row, for instance because its spot is gone, so the request is
    // dropped.
    if (found == rows_.end()) {
        revealing_ = false;
        return;
    }
    QScrollBar* bar = scroll()->verticalScrollBar();
    const int top = (*found)->y();
    const int bottom = top + (*found)->height();
    // Showing a row that ends at 300 in a viewport of 120 needs an offset of 180. If the bar's
    // maximum is still 100, the request stays open in revealing_.
    const int shown = scroll()->viewport()->height();
    // Until the rows are laid out the row may lie beyond the range; the
    // bar's next range change tries again.
    if (bottom - shown > bar->maximum()) return;
    revealing_ = false;
    // The least scrolling that shows the row.
    const int current = bar->value();
    // At offset 40 a viewport of 120 shows 40 to 160. A row from 180 to 208 gives 208 - 120 = 88,
    // one from 10 to 38 gives 10, and one from 60 to 88 leaves the offset at 40.
    int target = current;
    if (top < current)
        target = top;
    else if (bottom > current + shown)
        target = bottom - shown;
    target = std::clamp(target, bar->minimum(), bar->maximum());
    if (target == current) return;
    const auto* context = style::ViewContext::of(this);
    // The bar may have been moved by hand since the last animation, so the animator first takes
    // over its present position; otherwise the scroll would start from an old value.
    scrolling_->setValue(double(current));
    scrolling_->animateTo(double(target), style::Motion::quick(),
                          context && context->reduceMotion());
}

}  // namespace palomir::develop
