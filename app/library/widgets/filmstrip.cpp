/*
 * Shows the model's photos as a sideways row of tiles and keeps cells only for those in view or
 * close to it. Scrolling, resizing, moving, showing, hiding and page changes all end in
 * layOutCells(), which makes and drops cells as CellWindow reports. Each cell loads its thumbnail
 * in a coroutine and animates its own opacity and lift, while paintEvent() draws the cells that
 * exist. A press only tells the model's selection; the strip scrolls when the model announces a
 * new current photo. The scroll range has to be right before a position is set, so updateRange()
 * runs before jumpToCurrent().
 */
#include "palomir/library/filmstrip.hpp"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

#include "filmstrip_accessible.hpp"
#include "palomir/design/marks_and_badges.hpp"
#include "palomir/design/popover.hpp"
#include "palomir/design/sideways_wheel.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/photo_menu.hpp"
#include "palomir/library/removal_confirmation.hpp"
#include "palomir/library/tag_views.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {

namespace {

design::PhotoFlag markFlag(int flag) {
    // Numbers the schema does not name show no mark.
    if (flag == palomir::v1::FLAG_PICKED) return design::PhotoFlag::picked;
    if (flag == palomir::v1::FLAG_REJECTED) return design::PhotoFlag::rejected;
    return design::PhotoFlag::none;
}

bool isRejected(const palomir::v1::VersionSummary& photo) {
    return photo.flag() == palomir::v1::FLAG_REJECTED;
}

// The spring that brings the current photo to the middle.
const style::MotionCurve& followCurve() {
    static const style::MotionCurve curve = style::MotionCurve::spring(0.5, 0.85);
    return curve;
}

}  // namespace

// On Return the field's text goes to the callback as typed. The entry neither clears nor closes
// itself; whoever passes the callback does that.
TagEntry::TagEntry(std::function<void(const QString&)> onAdd, style::FrameTicker& ticker,
                   QWidget* parent)
    : QWidget(parent), field_(new TagField(ticker, nullptr, true)) {
    setObjectName("tagEntry");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(field_);
    field_->setFixedWidth(200);
    connect(field_, &QLineEdit::returnPressed, this, [this, onAdd = std::move(onAdd)] {
        if (onAdd) onAdd(field_->text());
    });
}

void TagEntry::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The user types at once.
    field_->setFocus(Qt::PopupFocusReason);
}

// One animator carries both looks, opacity in x and lift in y, so they move on the same curve. It
// starts at the idle value that looks() gives for a plain tile. A seed lets the tile show a
// picture before its own load ends.
FilmCell::FilmCell(palomir::v1::VersionSummary photo, qsizetype index,
                   std::optional<Thumbnail> seed, style::FrameTicker& ticker, QObject* parent)
    : QObject(parent),
      photo_(std::move(photo)),
      index_(index),
      thumbnail_(std::move(seed)),
      looks_(ticker, QPointF(0.78, 0)) {
    connect(&looks_, &style::Animator::valueChanged, this, &FilmCell::changed);
}

// Covers a cell that is destroyed without passing through Filmstrip::disappear().
FilmCell::~FilmCell() { loading_.cancel(); }

std::int64_t FilmCell::requestSize(double displayScale) {
    return std::int64_t(std::floor(displayScale * kTileWidth));
}

// Rejection decides the opacity before current or hover do: a rejected tile stays at 0.4 even when
// current, and a hovered rejected one gives (0.4, 2). The current tile never lifts.
QPointF FilmCell::looks(bool current, bool hovering, bool rejected) {
    const double opacity = rejected ? 0.4 : (current || hovering) ? 1.0 : 0.78;
    const double lift = hovering && !current ? 2.0 : 0.0;
    return QPointF(opacity, lift);
}

const StripLayout& Filmstrip::stripLayout() {
    static const StripLayout strip;
    return strip;
}

Filmstrip::Filmstrip(LibraryModel& model, style::FrameTicker& ticker, QWidget* parent)
    : QAbstractScrollArea(parent),
      model_(&model),
      ticker_(ticker),
      arrangement_(model.pages().arrangement()),
      follow_(ticker, 0.0) {
    // A new ground or contrast repaints the tiles.
    follower_.follow(this, [this] { viewport()->update(); });
    setObjectName("filmstrip");
    setFrameShape(QFrame::NoFrame);
    // The bars are hidden, but the horizontal one still holds the strip's position; offset() reads
    // it and the follow animation writes it.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Hover needs mouse moves while no button is down.
    viewport()->setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(kBandHeight));

    wheel_ = new design::SidewaysWheel(this, ticker);
    // The flag marks are drawn from two hidden widgets over the photo ground.
    marks_ = new QWidget(this);
    // The marks never show as widgets. paintTile() renders them into each flagged tile.
    marks_->hide();
    style::ViewContext::overrideMarkGround(marks_, style::MarkGround::photo);
    picked_ = new design::FlagMark(design::PhotoFlag::picked, 8, marks_);
    rejected_ = new design::FlagMark(design::PhotoFlag::rejected, 8, marks_);

    // Each step moves the bar, which by way of scrollContentsBy() lays out the cells and repaints.
    connect(&follow_, &style::Animator::valueChanged, this, [this] {
        horizontalScrollBar()->setValue(int(std::lround(follow_.value().toDouble())));
    });
    connect(&model.pages(), &PhotoPages::photosChanged, this, &Filmstrip::photosChanged);
    connect(&model.pages(), &PhotoPages::loadingChanged, this, &Filmstrip::loadingChanged);
    connect(&model, &LibraryModel::currentChanged, this, &Filmstrip::currentChanged);
    connect(&model.thumbnails(), &LibraryThumbnails::generationsChanged, this,
            &Filmstrip::generationsChanged);
    removal_ = RemovalConfirmation::apply(this, model);
    installFilmstripAccessibility();
    updateRange();
}

Filmstrip::~Filmstrip() {
    // The cells leave their entries as they go.
    if (popover_) popover_->close();
    // The cells go through disappear(), not just the destruction of cells_, so that their frames,
    // shown thumbnails and accessible interfaces are taken back as well.
    const CellWindow::Moves moves = window_.clear();
    for (const qsizetype index : moves.disappeared) {
        auto found = cells_.find(index);
        if (found == cells_.end()) continue;
        std::unique_ptr<FilmCell> cell = std::move(found->second);
        cells_.erase(found);
        disappear(std::move(cell));
    }
}

QSize Filmstrip::sizeHint() const { return QSize(600, int(kBandHeight)); }

// Finds only photos that have a cell. One scrolled out of reach gives null, which callers must
// handle.
FilmCell* Filmstrip::cellFor(const QString& id) const {
    for (const auto& [index, cell] : cells_) {
        if (cell->id() == id) return cell.get();
    }
    return nullptr;
}

double Filmstrip::offset() const { return horizontalScrollBar()->value(); }

// In viewport coordinates: the tile's place in the whole strip less the scroll offset. The result
// may lie partly or wholly outside the viewport.
QRectF Filmstrip::tileRect(qsizetype index) const {
    return stripLayout().tileRect(index, viewport()->height()).translated(-offset(), 0);
}

bool Filmstrip::reduceMotion() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    return context && context->reduceMotion();
}

bool Filmstrip::isCurrent(const FilmCell& cell) const {
    return model_ && model_->currentID() && *model_->currentID() == cell.id();
}

// Content of 1000 in a viewport of 600 gives a range of 0 to 400; content narrower than the
// viewport gives 0 to 0. A shrinking range can clamp the bar's value, and that scroll runs
// layOutCells() before this method returns, so cells_ and window_ must already agree with each
// other when it is called.
void Filmstrip::updateRange() {
    const qsizetype count = model_ ? qsizetype(model_->pages().photos().size()) : 0;
    const int width = viewport()->width();
    const double content = stripLayout().contentWidth(count);
    QScrollBar* bar = horizontalScrollBar();
    bar->setPageStep(width);
    bar->setSingleStep(int(stripLayout().tileWidth + stripLayout().spacing));
    bar->setRange(0, std::max(0, int(std::ceil(content)) - width));
}

// Brings cells_ in line with the present scroll position, size and visibility. It can be called at
// any time: when nothing has moved, no cell is made or dropped and no frame is told again.
void Filmstrip::layOutCells() {
    if (!model_) return;
    const qsizetype count = qsizetype(model_->pages().photos().size());
    CellWindow::Moves moves;
    if (!isVisible() || viewport()->width() <= 0) {
        // Hidden or without width, the strip gives up all its cells.
        moves = window_.clear();
    } else {
        const double left = offset();
        const auto [first, last] = stripLayout().tilesIn(left, left + viewport()->width(), count);
        // A last tile before the first means that none is in view. Otherwise the window reaches
        // kReach tiles beyond both ends, held within the photos: were kReach 4, tiles 10 to 15 of
        // 18 would keep cells 6 to 17.
        moves = last < first ? window_.clear()
                             : window_.moveTo(std::max<qsizetype>(0, first - kReach),
                                              std::min<qsizetype>(count - 1, last + kReach));
    }
    // New cells first, so that a tile of the same version made now owns the
    // entries before an old one clears them.
    for (const qsizetype index : moves.appeared) appear(index);
    for (const qsizetype index : moves.disappeared) {
        auto found = cells_.find(index);
        if (found == cells_.end()) continue;
        std::unique_ptr<FilmCell> cell = std::move(found->second);
        cells_.erase(found);
        // A hover left on this index would make setHovered() return early when the tile came back
        // under the pointer, and the new cell would never lift.
        if (hovered_ == index) hovered_.reset();
        disappear(std::move(cell));
    }
    // Every cell's frame in the window, told when it changed.
    QWidget* top = window();
    for (auto& [index, cell] : cells_) {
        const QRectF local = tileRect(index);
        // Frames are in the window's coordinates, so they change when the strip itself moves as
        // well as when it scrolls.
        const QRectF frame(QPointF(viewport()->mapTo(top, local.topLeft().toPoint())),
                           local.size());
        if (cell->frame_ == frame) continue;
        cell->frame_ = frame;
        model_->cellFrames()->set(frame, cell->id(), cell->cell());
    }
    // Accessibility hears of tiles coming or going, not of every scroll step.
    if (!moves.appeared.empty() || !moves.disappeared.empty()) filmstripCellsChanged(this);
}

// The index must be valid in the model's photos. The order matters: the cell is in cells_ before
// its looks are set, more photos are asked for and its load starts.
void Filmstrip::appear(qsizetype index) {
    const palomir::v1::VersionSummary& photo = model_->pages().photos()[std::size_t(index)];
    const QString id = QString::fromStdString(photo.version_id());
    // The map's unique_ptr owns the cell although the strip is its QObject parent too. Deleting
    // the cell takes it off the parent's list, so it is not deleted twice.
    auto cell =
        std::make_unique<FilmCell>(photo, index, (*model_->shownThumbnails())[id], ticker_, this);
    connect(cell.get(), &FilmCell::changed, viewport(), qOverload<>(&QWidget::update));
    FilmCell& made = *cell;
    cells_[index] = std::move(cell);
    // Not animated: a tile that comes into reach has its look from the first paint.
    refreshLooks(made, false);
    // Making cells is what asks for the next page, so photos load as the strip nears the end of
    // those it has.
    model_->loadMoreIfNeeded(index);
    restartThumbnail(made);
    viewport()->update();
}

// Takes ownership, so the cell dies when this returns. The load is cancelled first, and the
// accessible interface is forgotten last, while the cell's address is still its own. The caller
// must already have taken the cell out of cells_.
void Filmstrip::disappear(std::unique_ptr<FilmCell> cell) {
    cell->loading_.cancel();
    if (model_) {
        model_->cellFrames()->remove(cell->id(), cell->cell());
        model_->shownThumbnails()->remove(cell->id(), cell->cell());
    }
    forgetFilmstripCell(this, cell.get());
}

// Starts a load when the cell has none yet or its photo's generation has changed. The key joins
// the two: photo "a" goes from "a/0" to "a/1", and a photo without an entry counts as generation
// 0.
void Filmstrip::restartThumbnail(FilmCell& cell) {
    if (!model_) return;
    const auto& generations = model_->thumbnails().generations();
    const auto generation = generations.find(cell.id());
    const QString key =
        cell.id() + "/" + QString::number(generation == generations.end() ? 0 : generation->second);
    // A requested size of 0 marks a cell that has not asked for anything yet.
    if (key == cell.key_ && cell.requested_ != 0) return;
    // The key changes before the new load starts, so that an older load which still finishes fails
    // the comparison in loadThumbnail().
    cell.key_ = key;
    cell.loading_.cancel();
    cell.requested_ = FilmCell::requestSize(devicePixelRatioF());
    cell.loading_ =
        scope_.start(loadThumbnail(QPointer<FilmCell>(&cell), cell.id(), key, cell.requested_));
}

// Takes its strings by value and the cell by QPointer, because the cell can go while the coroutine
// waits.
client::Task<> Filmstrip::loadThumbnail(QPointer<FilmCell> cell, QString id, QString key,
                                        std::int64_t size) {
    QPointer<LibraryModel> model = model_;
    if (!model) co_return;
    std::optional<Thumbnail> thumbnail = co_await model->thumbnails().thumbnail(id, size);
    // A load overtaken by a newer key, or whose tile went, shows nothing.
    if (!cell || cell->key_ != key || !model) co_return;
    // An empty result replaces the old picture too, and the tile then shows its plain fill. The
    // shared entry is written only for a real thumbnail.
    cell->thumbnail_ = thumbnail;
    if (thumbnail) model->shownThumbnails()->set(*thumbnail, id, cell->cell());
    viewport()->update();
}

void Filmstrip::refreshLooks(FilmCell& cell, bool animated) {
    const QPointF target =
        FilmCell::looks(isCurrent(cell), cell.hovering_, isRejected(cell.photo_));
    if (animated) {
        cell.looks_.animateTo(target, style::Motion::quick(), reduceMotion());
    } else if (!cell.looks_.isRunning() || cell.looks_.target() != QVariant(target)) {
        // Reached only when no animation is already heading for this look. Setting the value then
        // would cut a hover's movement short whenever another change, such as a new current photo,
        // refreshes all tiles.
        cell.looks_.setValue(target);
    }
    viewport()->update();
}

void Filmstrip::photosChanged() {
    if (!model_) return;
    // A new arrangement means another list of photos, so the cells cannot be matched by index and
    // the strip is made anew.
    if (model_->pages().arrangement() != arrangement_) {
        loadingChanged();
        return;
    }
    // Appended or updated in place: cells take their photo's new state.
    const auto& photos = model_->pages().photos();
    // Cells whose index is past the end, or now holds another version. One of them is enough to
    // rebuild the whole strip.
    std::vector<qsizetype> gone;
    for (auto& [index, cell] : cells_) {
        if (index >= qsizetype(photos.size()) ||
            photos[std::size_t(index)].version_id() != cell->photo_.version_id()) {
            gone.push_back(index);
            continue;
        }
        // The cell has its own copy of the photo, so a changed flag reaches the tile only through
        // this.
        cell->photo_ = photos[std::size_t(index)];
        refreshLooks(*cell, false);
    }
    if (!gone.empty()) {
        rebuild();
        return;
    }
    updateRange();
    layOutCells();
    viewport()->update();
}

// Both page signals lead here when the arrangement changes. The first to arrive stores the new one
// and rebuilds; the second finds it equal and does nothing.
void Filmstrip::loadingChanged() {
    if (!model_ || model_->pages().arrangement() == arrangement_) return;
    arrangement_ = model_->pages().arrangement();
    rebuild();
}

void Filmstrip::rebuild() {
    // The strip is made anew: new cells appear before the old ones go.
    follow_.setValue(follow_.value());
    // The old cells are set aside alive and outside cells_, so layouts set off below cannot touch
    // them and new cells can take over entries of the same version first.
    std::map<qsizetype, std::unique_ptr<FilmCell>> old = std::move(cells_);
    // A map that was moved from has no promised content, so it is cleared.
    cells_.clear();
    // The reported moves are dropped, since the old cells go at the end of this method. With an
    // empty window, layOutCells() sees each tile in reach as new.
    window_.clear();
    hovered_.reset();
    updateRange();
    jumpPending_ = true;
    jumpToCurrent();
    layOutCells();
    for (auto& [index, cell] : old) disappear(std::move(cell));
    // Told again because layOutCells() stays silent when the new list is empty, and because the
    // old tiles' interfaces have only now gone.
    filmstripCellsChanged(this);
    viewport()->update();
}

// Places the current photo in the middle without animation, once for each request. While the strip
// is hidden or has no width the request stays pending, and the next show or resize takes it up.
void Filmstrip::jumpToCurrent() {
    if (!jumpPending_ || !isVisible() || viewport()->width() <= 0 || !model_) return;
    // The request is used up even if there is no current photo or it is not among the loaded ones;
    // the strip then stays where it is.
    jumpPending_ = false;
    const std::optional<QString>& current = model_->currentID();
    if (!current) return;
    const auto& photos = model_->pages().photos();
    const std::string wanted = current->toStdString();
    for (std::size_t i = 0; i < photos.size(); ++i) {
        if (photos[i].version_id() != wanted) continue;
        const double target = stripLayout().centringOffset(qsizetype(i), viewport()->width(),
                                                           qsizetype(photos.size()));
        follow_.setValue(target);
        // The bar is set as well, so the position does not depend on follow_ signalling a value it
        // may already hold.
        horizontalScrollBar()->setValue(int(std::lround(target)));
        return;
    }
}

void Filmstrip::currentChanged() {
    if (!model_) return;
    // Every cell is refreshed, because both the tile that was current and the one that now is must
    // change.
    for (auto& [index, cell] : cells_) refreshLooks(*cell, false);
    filmstripCellsChanged(this);
    const std::optional<QString>& current = model_->currentID();
    // A hidden strip need not follow, as hideEvent() leaves a jump pending for the next show.
    if (!current || !isVisible()) return;
    const auto& photos = model_->pages().photos();
    const std::string wanted = current->toStdString();
    for (std::size_t i = 0; i < photos.size(); ++i) {
        if (photos[i].version_id() != wanted) continue;
        const double target = stripLayout().centringOffset(qsizetype(i), viewport()->width(),
                                                           qsizetype(photos.size()));
        // From where the strip stands, which the user may have scrolled.
        if (!follow_.isRunning()) follow_.setValue(double(horizontalScrollBar()->value()));
        follow_.animateTo(target, followCurve(), reduceMotion());
        return;
    }
}

void Filmstrip::generationsChanged() {
    for (auto& [index, cell] : cells_) restartThumbnail(*cell);
}

void Filmstrip::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The range comes first: the bar would clamp a centred position to the old one.
    updateRange();
    jumpToCurrent();
    layOutCells();
}

void Filmstrip::moveEvent(QMoveEvent* event) {
    QAbstractScrollArea::moveEvent(event);
    // The tiles' frames in the window moved with the strip.
    layOutCells();
}

void Filmstrip::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    updateRange();
    jumpToCurrent();
    layOutCells();
}

void Filmstrip::hideEvent(QHideEvent* event) {
    QAbstractScrollArea::hideEvent(event);
    // Hidden, the strip shows no cells; shown again, it follows the current photo.
    jumpPending_ = true;
    layOutCells();
}

// The distances are not needed. Tiles are placed from the bar's value at each paint, so the whole
// viewport is drawn again and no pixels are shifted.
void Filmstrip::scrollContentsBy(int, int) {
    layOutCells();
    viewport()->update();
}

// tileAt() knows only the position along the strip. The test against the tile's rectangle rules
// out points above or below it.
std::optional<qsizetype> Filmstrip::tileUnder(QPointF point) const {
    if (!model_) return std::nullopt;
    const qsizetype count = qsizetype(model_->pages().photos().size());
    const std::optional<qsizetype> index = stripLayout().tileAt(point.x() + offset(), count);
    if (!index || !tileRect(*index).contains(point)) return std::nullopt;
    return index;
}

void Filmstrip::setHovered(std::optional<qsizetype> index) {
    if (index == hovered_) return;
    const std::optional<qsizetype> before = hovered_;
    hovered_ = index;
    // Moving from tile 3 to tile 4 visits both: 3 differs from the new index and loses its hover,
    // 4 equals it and gains one. A tile without a cell is skipped.
    for (const std::optional<qsizetype>& changed : {before, index}) {
        if (!changed) continue;
        auto found = cells_.find(*changed);
        if (found == cells_.end()) continue;
        found->second->hovering_ = changed == index;
        refreshLooks(*found->second, true);
    }
}

void Filmstrip::mouseMoveEvent(QMouseEvent* event) {
    setHovered(tileUnder(event->position()));
    QAbstractScrollArea::mouseMoveEvent(event);
}

void Filmstrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !model_) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const std::optional<qsizetype> index = tileUnder(event->position());
    // A press between tiles keeps the selection as it is.
    if (!index) return;
    model_->selection().select(
        QString::fromStdString(model_->pages().photos()[std::size_t(*index)].version_id()), false,
        false);
}

// Makes a new menu on each call, with the strip as its parent. The result is null once the model
// has gone.
PhotoMenu* Filmstrip::makeMenu(const QString& id) {
    if (!model_) return nullptr;
    QPointer<Filmstrip> strip(this);
    // The tile's own menu: it acts on this photo alone, and its tag item
    // opens the tile's popover.
    auto* menu = new PhotoMenu(
        *model_, id, false,
        [strip, id](const std::optional<QString>&) {
            if (strip) strip->openTagEntry(id);
        },
        this);
    return menu;
}

void Filmstrip::contextMenuEvent(QContextMenuEvent* event) {
    const std::optional<qsizetype> index = tileUnder(event->pos());
    if (!index || !model_) return;
    if (menu_) menu_->close();
    PhotoMenu* menu = makeMenu(
        QString::fromStdString(model_->pages().photos()[std::size_t(*index)].version_id()));
    // popup() returns at once, so the menu has to outlive this handler and deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu_ = menu;
    menu->popup(event->globalPos());
}

bool Filmstrip::viewportEvent(QEvent* event) {
    // Leaving the viewport sends no mouse move, so the hover is dropped here.
    if (event->type() == QEvent::Leave) setHovered(std::nullopt);
    return QAbstractScrollArea::viewportEvent(event);
}

// Does nothing for a photo without a cell, since the popover needs a tile to stand on. A popover
// that is already open closes first.
void Filmstrip::openTagEntry(const QString& id) {
    FilmCell* cell = cellFor(id);
    if (!cell || !model_) return;
    if (popover_) popover_->close();
    QPointer<Filmstrip> strip(this);
    QPointer<FilmCell> guarded(cell);
    // The callback holds the strip and the photo's id, not the cell, so the tag still reaches the
    // right photo if the tile was rebuilt while the user typed.
    auto* entry = new TagEntry(
        [strip, id](const QString& text) {
            if (!strip) return;
            // The model trims the text and sends nothing for a blank one.
            if (strip->model_) strip->model_->addTag(text, id);
            if (strip->popover_) strip->popover_->close();
        },
        ticker_);
    auto* popover = new design::Popover(entry, viewport());
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->closed = [guarded] {
        if (guarded) guarded->addsTag_ = false;
    };
    cell->addsTag_ = true;
    popover_ = popover;
    entry_ = entry;
    // On the tile's top edge: above the tile when the screen has room.
    const QRect tile = tileRect(cell->index()).toAlignedRect();
    // Shown before it is moved, so that its height and x are settled when the place above the tile
    // is worked out. With a tile top at 900, a gap of 8 and a height of 50 it would stand at 842.
    popover->showAt(tile);
    const QPoint top = viewport()->mapToGlobal(tile.topLeft());
    const QScreen* screen = viewport()->screen();
    const int above = top.y() - design::Popover::kGap - popover->height();
    // Without a screen to measure against, it goes above the tile; without room above, it stays
    // where showAt() put it.
    if (!screen || above >= screen->availableGeometry().top()) popover->move(popover->x(), above);
    entry->field()->setFocus(Qt::PopupFocusReason);
}

void Filmstrip::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const auto& [index, cell] : cells_) paintTile(painter, *cell);
}

void Filmstrip::paintTile(QPainter& painter, const FilmCell& cell) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    const QRectF tile = tileRect(cell.index()).translated(0, -cell.lift());
    // The outline reaches 2 points beyond the tile, its hairline shadow a little further.
    const QRectF bounds = tile.adjusted(-4, -4, 4, 4);
    // Cells kept in reach but out of view cost no layer.
    if (!bounds.intersects(QRectF(viewport()->rect()))) return;
    // The tile is drawn whole on a layer, which then takes the tile's opacity.
    const double ratio = devicePixelRatioF();
    QImage layer(
        QSize(int(std::ceil(bounds.width() * ratio)), int(std::ceil(bounds.height() * ratio))),
        QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // The block ends this painter before the layer itself is drawn.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // From here on the layer is drawn in viewport coordinates, the same as the tile's.
        p.translate(-bounds.topLeft());
        const QPainterPath shape = style::continuousRoundedRect(tile, 5);
        p.fillPath(shape, theme.wellFill());
        if (cell.thumbnail() && !cell.thumbnail()->image.isNull()) {
            // The picture fills the tile; what overflows is cut off.
            const QImage& image = cell.thumbnail()->image;
            const QSizeF source(image.width(), image.height());
            // The larger ratio covers the tile. A 300 by 200 picture in a 60 by 60 tile takes 0.3,
            // not 0.2, becomes 90 by 60 and loses 15 on each side.
            const double scale =
                std::max(tile.width() / source.width(), tile.height() / source.height());
            const QSizeF drawn = source * scale;
            const QRectF target(tile.center() - QPointF(drawn.width() / 2, drawn.height() / 2),
                                drawn);
            p.save();
            p.setClipPath(shape);
            p.drawImage(target, image);
            p.restore();
        }
        if (isCurrent(cell)) {
            // The outline, drawn on a layer of its own so that the accent
            // edge can lay its hairline shadow under it.
            const QRectF outline = tile.adjusted(-2, -2, 2, 2);
            // One point larger than the outline on each side, which leaves room for the edge's
            // shadow. Painting it at the outline's corner less (1, 1) takes that margin back.
            QImage ring(QSize(int(std::ceil((outline.width() + 2) * ratio)),
                              int(std::ceil((outline.height() + 2) * ratio))),
                        QImage::Format_ARGB32_Premultiplied);
            ring.setDevicePixelRatio(ratio);
            ring.fill(Qt::transparent);
            {
                QPainter stroke(&ring);
                stroke.setRenderHint(QPainter::Antialiasing);
                QPen pen(style::rimAccent(), 1.5);
                pen.setMiterLimit(10);
                stroke.setPen(pen);
                stroke.setBrush(Qt::NoBrush);
                // Inside the outline's bounds: inset by half the line.
                stroke.drawPath(style::continuousRoundedRect(
                    QRectF(1.75, 1.75, outline.width() - 1.5, outline.height() - 1.5), 5.25));
            }
            style::paintAccentEdge(p, ring, outline.topLeft() - QPointF(1, 1), theme, true);
        }
        const design::PhotoFlag flag = markFlag(cell.photo().flag());
        if (flag != design::PhotoFlag::none) {
            design::FlagMark* mark = flag == design::PhotoFlag::picked ? picked_ : rejected_;
            // The mark's top right corner sits 4 points inside the tile. The shift is not undone,
            // so anything drawn after it on this painter would be displaced.
            p.translate(QPointF(tile.right() - 4 - mark->width(), tile.top() + 4));
            mark->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        }
    }
    painter.save();
    // Clamped in case the animation's curve runs past its target.
    painter.setOpacity(std::clamp(cell.opacity(), 0.0, 1.0));
    painter.drawImage(bounds.topLeft(), layer);
    painter.restore();
}

}  // namespace palomir::library
