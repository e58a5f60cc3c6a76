/*
 * Shows the library's photos as justified rows in a scrolling viewport, together with the arrivals
 * section, and keeps cell objects only for the rows near the view. Model signals, resizes and
 * scrolling lead to relayout(), which recomputes the geometry and reconciles the cells, or to
 * layOutCells(), which moves the index window and makes or drops cells. Thumbnails and then
 * histograms arrive through coroutines that compare a key after waiting, so an overtaken answer is
 * dropped. Layout rectangles and cell placements are in content coordinates; subtracting offset()
 * gives viewport coordinates. cells_ is keyed by version id while window_ holds photo indices, so
 * both must be brought back into agreement whenever the list changes.
 */
#include "palomir/library/photo_grid.hpp"

#include <QContextMenuEvent>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "palomir/design/buttons.hpp"
#include "palomir/design/rating_control.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/library/thumbnail_decoders.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/progress_painter.hpp"
#include "palomir/style/reference_time.hpp"
#include "palomir/style/view_context.hpp"
#include "photo_grid_accessible.hpp"

namespace palomir::library {

// The relayout(false) at the end needs what is built before it: layOutSection() and
// placeCancelAll() both use cancelAll_. As long as the grid is not visible, layOutCells() keeps
// the window empty, so the first cells come with showEvent().
PhotoGrid::PhotoGrid(LibraryModel& model, style::FrameTicker& ticker, client::Clock& clock,
                     OnOpen onOpen, QWidget* parent)
    : QAbstractScrollArea(parent),
      model_(&model),
      ticker_(ticker),
      clock_(clock),
      onOpen_(std::move(onOpen)),
      arrangement_(model.pages().arrangement()),
      section_(model.arrivals()) {
    // A new ground, contrast or scale draws the cells anew.
    follower_.follow(this, [this] {
        painter_->forget();
        // restartLoads() fetches a thumbnail again only where the cell's key changed, for instance
        // because another device pixel ratio asks for another level. Cells with an unchanged key
        // keep the thumbnail they have.
        for (auto& [id, cell] : cells_) restartLoads(*cell);
        viewport()->update();
    });
    setObjectName("photoGrid");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    // The grid handles no keys itself (moving between photos, rating and
    // flagging are the library's commands) and is not in the tab chain; a
    // click gives it the focus only to take it from a text field.
    setFocusPolicy(Qt::NoFocus);
    painter_ = std::make_unique<PhotoCellPainter>(*this, ticker);

    cancelAll_ = new design::SecondaryButton(
        viewString(QStringLiteral("library.arrivals.cancelAll")), viewport());
    cancelAll_->setObjectName("arrivalsCancelAll");
    cancelAll_->hide();
    connect(cancelAll_, &QPushButton::clicked, this, [this] { section_.cancelAll(); });

    gesture_ = new PinchGesture(
        clock_, [this](QPointF start, double magnification) { pinchChanged(start, magnification); },
        [this] { pinch_.reset(); }, this);

    connect(&model.pages(), &PhotoPages::photosChanged, this, &PhotoGrid::photosChanged);
    connect(&model.pages(), &PhotoPages::loadingChanged, this, [this] {
        // relayout(true) records the new arrangement in arrangement_, so a later signal that
        // carries the same arrangement does not start the transition a second time.
        if (model_ && model_->pages().arrangement() != arrangement_) relayout(true);
    });
    connect(&model.viewSettings(), &LibraryViewSettings::changed, this, [this] {
        // A new row height lays the rows out again; the switches only repaint.
        if (model_ && model_->viewSettings().rowHeight() != laidOutRowHeight_) relayout(false);
        // With an unchanged thumbnail key this call falls through to restartHistogram(), which is
        // how histograms begin to load after their switch is turned on.
        for (auto& [id, cell] : cells_) restartLoads(*cell);
        viewport()->update();
    });
    connect(&model, &LibraryModel::currentChanged, this, [this] {
        viewport()->update();
        followCurrent();
        photoGridCellsChanged(this);
    });
    connect(&model.selection(), &LibrarySelection::changed, this, [this] {
        // Selection changes the target scale, because a selected cell does not grow under the
        // pointer. The change is applied at once here, without the animation that hovering uses.
        for (auto& [id, cell] : cells_) refreshScale(*cell, false);
        viewport()->update();
        photoGridCellsChanged(this);
    });
    connect(&model.thumbnails(), &LibraryThumbnails::generationsChanged, this, [this] {
        for (auto& [id, cell] : cells_) restartLoads(*cell);
    });
    connect(&model.arrivals(), &Arrivals::itemsChanged, this, &PhotoGrid::arrivalsChanged);
    section_.setMotion(&ticker_, [this] { viewport()->update(); });
    connect(&model.arrivals(), &Arrivals::selectionChanged, this, [this] { viewport()->update(); });
    installPhotoGridAccessibility();
    relayout(false);
}

// The ticker listener captures this, so it is removed before anything else is taken down.
PhotoGrid::~PhotoGrid() {
    if (pending_) ticker_.remove(pending_);
    forgetPhotoGridTiles(this, true);
    // The cells clear their entries as they go.
    window_.clear();
    // The cells move to a local map first, so that a lookup through cellFor() while they are being
    // given up finds nothing instead of a half-dismissed cell.
    std::map<QString, std::unique_ptr<PhotoCell>> cells = std::move(cells_);
    cells_.clear();
    for (auto& [id, cell] : cells) disappear(std::move(cell));
}

// Null is an ordinary answer: a listed photo outside the window has no cell, so every caller has
// to test the result.
PhotoCell* PhotoGrid::cellFor(const QString& id) const {
    const auto found = cells_.find(id);
    return found == cells_.end() ? nullptr : found->second.get();
}

double PhotoGrid::offset() const { return verticalScrollBar()->value(); }

// The viewport's top left corner in the coordinates of the top-level window. Cell frames are
// published in that space, and a pinch position must be shifted by this amount before it is
// compared with them.
QPointF PhotoGrid::origin() const { return QPointF(viewport()->mapTo(window(), QPoint(0, 0))); }

// Gives the laid-out place, not the animated one, in viewport coordinates. A cell laid out at top
// 1000 with the view scrolled by 300 comes back with its top at 700; a negative top means it
// begins above the view.
QRectF PhotoGrid::cellRect(qsizetype index) const {
    return layout_.cellRect(index).translated(0, -offset());
}

bool PhotoGrid::showsSection() const { return model_ && !model_->arrivals().items().empty(); }

QRectF PhotoGrid::sectionRect() const {
    if (!showsSection()) return QRectF();
    return layout_.sectionRect().translated(0, -offset());
}

bool PhotoGrid::reduceMotion() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    return context && context->reduceMotion();
}

bool PhotoGrid::isCurrent(const QString& id) const {
    return model_ && model_->currentID() && *model_->currentID() == id;
}

// Takes the index from the cell if there is one and otherwise walks the whole list. The cell's
// index is trusted without checking it against the list, so after the list has changed the cells
// must be reconciled by relayout() before this is asked.
std::optional<qsizetype> PhotoGrid::indexOf(const QString& id) const {
    if (!model_) return std::nullopt;
    if (PhotoCell* cell = cellFor(id)) return cell->index();
    const auto& photos = model_->pages().photos();
    const std::string wanted = id.toStdString();
    for (std::size_t i = 0; i < photos.size(); ++i) {
        if (photos[i].version_id() == wanted) return qsizetype(i);
    }
    return std::nullopt;
}

// With arranged true the photos may stand in any new order, so cells are found again by version id
// and can move to their new places. With false, a cell survives only if its photo still has the
// same index, and it takes its new place at once. The steps build on each other: the section's
// height feeds the layout, the layout gives the kept cells their sizes, and only then can the
// window be filled.
void PhotoGrid::relayout(bool arranged) {
    if (!model_) return;
    if (arranged) arrangement_ = model_->pages().arrangement();
    // The first photos shown come without a fade; a later arrangement's
    // newcomers fade in and the photos it took away fade out.
    const bool transitions = arranged && layoutPasses_ > 0 && !reduceMotion();
    ++layoutPasses_;
    const double width = viewport()->width();
    laidOutWidth_ = width;
    laidOutRowHeight_ = model_->viewSettings().rowHeight();
    const double sectionHeight = layOutSection(width);
    const std::vector<double> ratios = PhotoGridLayout::aspectRatios(model_->pages().photos());
    // Where the cells stood, for the spring of a new arrangement.
    std::map<QString, QRectF> before;
    // placement() is read before the layout changes, so a cell caught in the middle of an earlier
    // move starts the next one from where it is seen. Without a new arrangement, or with reduced
    // motion, the map stays empty and placeCells() sets every cell straight to its target.
    if (arranged && !reduceMotion()) {
        for (auto& [id, cell] : cells_) before.emplace(id, cell->placement());
    }
    layout_.layOut(ratios, width, model_->viewSettings().rowHeight(), sectionHeight);
    // Indices and sizes may all have moved: every cell is placed anew.
    window_.clear();
    // This has to come before updateRange(): a changed scroll range can enter layOutCells()
    // through scrollContentsBy(), and appear() must by then find the kept cells in cells_, or it
    // would build second ones for the same photos.
    std::map<QString, std::unique_ptr<PhotoCell>> old = keepShownCells(arranged);
    // The scroll range may move the view, which lays the cells out too.
    updateRange();
    layOutCells();
    dismissCells(old, transitions);
    placeCells(before, transitions);
    std::vector<PhotoCell*> placed;
    placed.reserve(cells_.size());
    for (auto& [id, cell] : cells_) placed.push_back(cell.get());
    // Kept cells may have a new size and so need another thumbnail level. The order matters
    // because the requests are answered in the order in which they are made.
    for (PhotoCell* cell : nearestFirst(std::move(placed))) restartLoads(*cell);
    placeCancelAll();
    placeLiveStars();
    updatePending();
    photoGridCellsChanged(this);
    viewport()->update();
}

// Returns the height the photo rows must leave free for the section, which is 0 when there are no
// arrivals. In that case the section also drops its own state, so nothing of an earlier batch
// carries over to the next one.
double PhotoGrid::layOutSection(double width) {
    if (!showsSection()) {
        section_.forget();
        return 0;
    }
    section_.setReduceMotion(reduceMotion());
    return section_.layOut(PhotoGridLayout::usableWidth(width), model_->viewSettings().rowHeight(),
                           kSpacing, cancelAll_->sizeHint().height());
}

// Moves the cells that can be kept back into cells_ and returns the old map. Kept entries stay in
// the returned map as null pointers, which dismissCells() skips; the entries that still own a cell
// are the ones to be dismissed. Needs layout_ to be up to date, since the new sizes are read from
// it.
std::map<QString, std::unique_ptr<PhotoCell>> PhotoGrid::keepShownCells(bool arranged) {
    std::map<QString, std::unique_ptr<PhotoCell>> old = std::move(cells_);
    cells_.clear();
    const auto& photos = model_->pages().photos();
    // Cells of photos still shown keep their identity: at their own index
    // after appended or patched pages, found in one pass over a new list.
    std::unordered_map<std::string, PhotoCell*> moved;
    for (auto& [id, cell] : old) {
        const qsizetype index = cell->index();
        // Without a new arrangement only the same position counts. If a photo at index 7 moves to
        // 8 because another was inserted before it, its cell fails this test, stays behind in the
        // old map, and layOutCells() makes a new cell if index 8 is in the window.
        if (!arranged && index < qsizetype(photos.size()) &&
            photos[std::size_t(index)].version_id() == cell->photo_.version_id()) {
            continue;
        }
        if (arranged) moved.emplace(cell->photo_.version_id(), cell.get());
    }
    if (!moved.empty()) {
        // One walk over the photos serves all cells. Each match is erased, so the walk ends as
        // soon as the last cell has found its index, which is early when the cells' photos stand
        // near the front.
        for (std::size_t i = 0; i < photos.size(); ++i) {
            const auto found = moved.find(photos[i].version_id());
            if (found == moved.end()) continue;
            found->second->index_ = qsizetype(i);
            moved.erase(found);
            if (moved.empty()) break;
        }
        // Cells left over belong to photos the new list does not hold. The index -1 makes the
        // range test in the next loop reject them.
        for (auto& [version, cell] : moved) cell->index_ = -1;
    }
    for (auto& [id, cell] : old) {
        const qsizetype index = cell->index();
        if (index < 0 || index >= qsizetype(photos.size()) ||
            photos[std::size_t(index)].version_id() != cell->photo_.version_id()) {
            continue;
        }
        cell->photo_ = photos[std::size_t(index)];
        // The size must be renewed here because restartLoads() derives the thumbnail level from
        // it.
        cell->size_ = layout_.cellRect(index).size();
        cells_.try_emplace(id, std::move(cell));
    }
    return old;
}

// Settles the cells that still own something after the window has been filled. With transitions, a
// cell whose photo left the list fades out through leave(); one whose photo is still listed but
// now lies outside the window goes without a fade, since its photo has not gone away.
void PhotoGrid::dismissCells(std::map<QString, std::unique_ptr<PhotoCell>>& old, bool transitions) {
    // Those the new window did not take leave now, after the new ones came;
    // those whose photo is no longer shown fade out where they stood.
    std::set<std::string> shownNow;
    if (transitions) {
        for (const auto& photo : model_->pages().photos()) shownNow.insert(photo.version_id());
    }
    for (auto& [id, cell] : old) {
        if (!cell) continue;
        if (transitions && !shownNow.count(cell->photo_.version_id())) {
            leave(std::move(cell));
        } else {
            disappear(std::move(cell));
        }
    }
}

// A cell that existed before and has moved springs from its old rectangle to the new one; all
// others are set straight to their target. Both rectangles are in content coordinates, so
// scrolling during the spring does not disturb it.
void PhotoGrid::placeCells(const std::map<QString, QRectF>& before, bool transitions) {
    for (auto& [id, cell] : cells_) {
        const QRectF target = layout_.cellRect(cell->index());
        const auto found = before.find(id);
        if (found != before.end() && found->second.isValid() && found->second != target) {
            cell->placement_.setValue(found->second);
            cell->placement_.animateTo(target, style::Motion::grid(), reduceMotion());
        } else {
            cell->placement_.setValue(target);
        }
        // New here means that the photo had no cell before. A photo that was already listed but
        // far from the view therefore fades in too when the arrangement brings it near.
        if (transitions && !before.count(id)) {
            cell->presence_.setValue(0.0);
            cell->presence_.animateTo(1.0, style::Motion::grid());
        }
    }
}

// Setting the range can clamp the current scroll value, and that reaches layOutCells() through
// scrollContentsBy(). The layout and the cells must be consistent before this is called.
void PhotoGrid::updateRange() {
    QScrollBar* bar = verticalScrollBar();
    const int height = viewport()->height();
    bar->setPageStep(std::max(1, height));
    bar->setSingleStep(40);
    // The content height is rounded up so that its last fraction of a pixel can be reached:
    // content of 2400.4 in a viewport of 800 gives ceil 2401 and a range of 0 to 1601. Content
    // shorter than the viewport gives an empty range.
    bar->setRange(0, std::max(0, int(std::ceil(layout_.contentHeight())) - height));
}

// Moves the index window to the rows within kReach viewport heights of the view and makes cells_
// follow. It can be called at any time after the layout is current; when the window does not move,
// existing cells stay untouched and only changed frames are published.
void PhotoGrid::layOutCells() {
    if (!model_) return;
    CellWindow::Moves moves;
    const double height = viewport()->height();
    // A hidden grid, a viewport without height and an empty layout all empty the window. The loops
    // below then drop every cell, which is how hideEvent() releases them.
    if (!isVisible() || height <= 0 || layout_.rows().isEmpty()) {
        moves = window_.clear();
    } else {
        const double reach = kReach * height;
        const auto [firstRow, lastRow] =
            layout_.rowsIn(offset() - reach, offset() + height + reach);
        if (lastRow < firstRow) {
            moves = window_.clear();
        } else {
            // Whole rows enter the window: it runs from the first photo of the first row to the
            // last photo of the last row, so the indices form one unbroken span.
            const auto& rows = layout_.rows();
            moves = window_.moveTo(rows[firstRow].items.front().index,
                                   rows[lastRow].items.back().index);
        }
    }
    // New cells first, so that a cell made now owns the entries before an
    // old one of the same version clears them.
    for (const qsizetype index : moves.appeared) appear(index);
    const auto& photos = model_->pages().photos();
    for (const qsizetype index : moves.disappeared) {
        // The index comes from the window but is looked up in the present list, which may have
        // become shorter. A cell is dropped only if it still claims this very index, because a
        // cell of that id may have been given another place.
        if (index >= qsizetype(photos.size())) continue;
        const QString id = QString::fromStdString(photos[std::size_t(index)].version_id());
        auto found = cells_.find(id);
        if (found == cells_.end() || found->second->index() != index) continue;
        std::unique_ptr<PhotoCell> cell = std::move(found->second);
        cells_.erase(found);
        if (hovered_ == id) setHovered(std::nullopt);
        disappear(std::move(cell));
    }
    // Cells kept across a relayout whose photo fell out of the window.
    for (auto at = cells_.begin(); at != cells_.end();) {
        // After relayout() has cleared the window, its moves no longer mention cells kept from
        // before, so each cell is tested against the window directly. The cell is taken out of the
        // map before the hover is cleared, so setHovered() no longer finds it.
        if (window_.contains(at->second->index())) {
            ++at;
            continue;
        }
        std::unique_ptr<PhotoCell> cell = std::move(at->second);
        at = cells_.erase(at);
        if (hovered_ == cell->id()) setHovered(std::nullopt);
        disappear(std::move(cell));
    }
    publishFrames();
    if (!moves.appeared.empty() || !moves.disappeared.empty()) photoGridCellsChanged(this);
}

// Publishes where each cell lies in the window, skipping frames that have not changed. It uses the
// laid-out rectangle, so while a spring is running the published frame is already the destination
// and not the place on screen.
void PhotoGrid::publishFrames() {
    if (!model_) return;
    const QPointF top = origin();
    for (auto& [id, cell] : cells_) {
        const QRectF frame = cellRect(cell->index()).translated(top);
        if (cell->frame_ == frame) continue;
        cell->frame_ = frame;
        model_->cellFrames()->set(frame, id, cell->cell());
    }
}

// Makes the cell for one index, or does nothing if relayout() kept a cell for that photo. The
// index must lie within the photo list. The cell is given its final placement at once;
// placeCells() may set it back afterwards to animate it.
void PhotoGrid::appear(qsizetype index) {
    const palomir::v1::VersionSummary& photo = model_->pages().photos()[std::size_t(index)];
    const QString id = QString::fromStdString(photo.version_id());
    if (cells_.count(id)) return;
    // The cell is handed the thumbnail already registered as shown under its id, if there is one,
    // so a photo that comes back into view need not begin empty.
    auto cell = std::make_unique<PhotoCell>(photo, index, layout_.cellRect(index).size(),
                                            (*model_->shownThumbnails())[id], ticker_, this);
    connect(cell.get(), &PhotoCell::changed, viewport(), qOverload<>(&QWidget::update));
    cell->placement_.setValue(layout_.cellRect(index));
    cells_.try_emplace(id, std::move(cell));
    // This may ask for further pages. The reference to the photo points into the page list, so it
    // is not used beyond this call; id is a copy.
    model_->loadMoreIfNeeded(index);
    // Its loads start right after this turn's paint, so that a scroll step
    // shows first and the requests follow together.
    deferredLoads_.insert(id);
    // One queued call serves all cells that appear in the same turn. Ids are stored and not
    // pointers, so a cell that is gone before the call runs is simply not found.
    if (!loadsQueued_) {
        loadsQueued_ = true;
        QMetaObject::invokeMethod(
            this, [this] { startDeferredLoads(); }, Qt::QueuedConnection);
    }
}

void PhotoGrid::startDeferredLoads() {
    // The flag is lowered before any work is done, so that cells appearing from now on queue a
    // call of their own instead of waiting for one that has already run.
    loadsQueued_ = false;
    const std::set<QString> waiting = std::move(deferredLoads_);
    deferredLoads_.clear();
    std::vector<PhotoCell*> cells;
    cells.reserve(waiting.size());
    for (const QString& id : waiting) {
        if (PhotoCell* cell = cellFor(id)) cells.push_back(cell);
    }
    for (PhotoCell* cell : nearestFirst(std::move(cells))) {
        restartLoads(*cell);
        prepare(*cell);
    }
}

std::vector<PhotoCell*> PhotoGrid::nearestFirst(std::vector<PhotoCell*> cells) const {
    // The backend answers in the order it is asked: the cells in view first,
    // in the photos' order, then the others by their distance from the view.
    const QRectF view(viewport()->rect());
    std::vector<std::pair<double, PhotoCell*>> keyed;
    keyed.reserve(cells.size());
    for (PhotoCell* cell : cells) {
        const QRectF rect = cellRect(cell->index());
        // The distance is 0 for cells in view and otherwise the gap to the nearer edge. In a
        // viewport 800 high, a cell whose bottom is at -50 gets 50 and one whose top is at 900
        // gets 100, so the cell above is loaded first. Equal distances fall back to the photos'
        // order.
        const double distance = rect.intersects(view)         ? 0.0
                                : rect.bottom() <= view.top() ? view.top() - rect.bottom()
                                                              : rect.top() - view.bottom();
        keyed.emplace_back(distance, cell);
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second->index() < b.second->index();
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) cells[i] = keyed[i].second;
    return cells;
}

// Lets the painter make the cell's pictures ready ahead of the paint, for the size, theme and
// pixel ratio in force now.
void PhotoGrid::prepare(const PhotoCell& cell) {
    painter_->prepare(cell, cell.placement().size(), style::ViewContext::themeOf(this),
                      devicePixelRatioF());
}

// Takes ownership and destroys the cell on return. Its loads are cancelled and its entries removed
// while it is still alive. The removals name both the id and the cell itself, because a newer cell
// of the same photo may already have entries under that id.
void PhotoGrid::disappear(std::unique_ptr<PhotoCell> cell) {
    cell->thumbnailLoad_.cancel();
    cell->histogramLoad_.cancel();
    if (model_) {
        model_->cellFrames()->remove(cell->id(), cell->cell());
        model_->shownThumbnails()->remove(cell->id(), cell->cell());
    }
    if (liveStarsFor_ == cell->id()) liveStarsFor_.clear();
    forgetPhotoGridCell(this, cell.get());
}

// Gives up a cell as disappear() does, but hands it to leaving_ so that paintEvent() can go on
// drawing it while it fades. Since it is no longer in cells_, neither hovering nor a later
// relayout can reach it.
void PhotoGrid::leave(std::unique_ptr<PhotoCell> cell) {
    PhotoCell* leaving = cell.get();
    // Out of every table now; only its picture stays a moment.
    leaving->thumbnailLoad_.cancel();
    leaving->histogramLoad_.cancel();
    if (model_) {
        model_->cellFrames()->remove(leaving->id(), leaving->cell());
        model_->shownThumbnails()->remove(leaving->id(), leaving->cell());
    }
    if (liveStarsFor_ == leaving->id()) liveStarsFor_.clear();
    forgetPhotoGridCell(this, leaving);
    leaving->hovering_ = false;
    leaving->scale_.setValue(1.0);
    // Setting the present placement as the value ends a move that is still running, so the cell
    // fades where it is seen.
    leaving->placement_.setValue(leaving->placement());
    // Dropped on a later turn: the animator that finished must not be
    // destroyed while it signals.
    connect(&leaving->presence_, &style::Animator::finished, this, [this] {
        // Several fades often end in the same turn; the flag makes them share one queued call.
        if (dropQueued_) return;
        dropQueued_ = true;
        QMetaObject::invokeMethod(
            this, [this] { dropLeftCells(); }, Qt::QueuedConnection);
    });
    leaving->presence_.animateTo(0.0, style::Motion::grid());
    leaving_.push_back(std::move(cell));
}

// Removes only cells whose fade has come to its end. Those still fading stay, and their own
// finished signal queues another call.
void PhotoGrid::dropLeftCells() {
    dropQueued_ = false;
    std::erase_if(leaving_, [](const std::unique_ptr<PhotoCell>& cell) {
        return !cell->presence_.isRunning() && cell->presence() <= 0;
    });
    viewport()->update();
}

// Starts a new thumbnail load only when the key of id, generation and level differs from the one
// last asked for, which makes it cheap to call for every cell after any change. Photo a at
// generation 2 and level L has the key a/2/L; when its generation becomes 3 the key is a/3/L and
// the picture is fetched again. A photo without a recorded generation counts as generation 0.
void PhotoGrid::restartLoads(PhotoCell& cell) {
    if (!model_) return;
    const auto& generations = model_->thumbnails().generations();
    const auto found = generations.find(cell.id());
    const QString generation = QString::number(found == generations.end() ? 0 : found->second);
    const std::uint32_t level = cellThumbnailLevel(cell.size(), devicePixelRatioF());
    const QString key = cell.id() + "/" + generation + "/" + QString::number(level);
    if (key != cell.thumbnailKey_) {
        // The old picture stays until the new one comes.
        cell.thumbnailKey_ = key;
        cell.level_ = level;
        // The key and this flag are set before the load starts: loadThumbnail() compares the key
        // when it resumes, and the flag holds the histogram back until the picture has been
        // answered.
        cell.thumbnailAwaited_ = true;
        cell.thumbnailLoad_.cancel();
        cell.thumbnailLoad_ =
            scope_.start(loadThumbnail(QPointer<PhotoCell>(&cell), cell.id(), key, level));
    }
    // The histogram follows its cell's picture: the backend answers one call
    // after another, and a screen of histograms asked beside the thumbnails
    // would keep the pictures waiting.
    if (!cell.thumbnailAwaited_) restartHistogram(cell);
}

// The key leaves out the thumbnail level, so resizing a cell does not fetch its histogram again.
// If the cell is too small or histograms are off, the key stays as it was, and the load starts on
// a later call once both conditions hold.
void PhotoGrid::restartHistogram(PhotoCell& cell) {
    if (!model_) return;
    if (PhotoCell::showsHistogram(cell.size(), model_->viewSettings().showsHistograms())) {
        const auto& generations = model_->thumbnails().generations();
        const auto found = generations.find(cell.id());
        const QString generation = QString::number(found == generations.end() ? 0 : found->second);
        const QString histogramKey = cell.id() + "/" + generation;
        if (histogramKey != cell.histogramKey_) {
            cell.histogramKey_ = histogramKey;
            cell.histogramLoad_.cancel();
            cell.histogramLoad_ =
                scope_.start(loadHistogram(QPointer<PhotoCell>(&cell), cell.id(), histogramKey));
        }
    }
}

// The parameters are taken by value because the coroutine outlives the call that started it. After
// each co_await the cell, the key and the model are tested again, since any of them may have gone
// or changed in the meantime.
client::Task<> PhotoGrid::loadThumbnail(QPointer<PhotoCell> cell, QString id, QString key,
                                        std::uint32_t level) {
    QPointer<LibraryModel> model = model_;
    if (!model) co_return;
    std::optional<Thumbnail> thumbnail =
        co_await model->thumbnails().thumbnail(id, std::int64_t(level));
    // A load overtaken by a newer key, or whose cell went, shows nothing.
    if (!cell || cell->thumbnailKey_ != key || !model) co_return;
    std::optional<PhotoCellPainter::PictureWork> work;
    QImage picture;
    // Without a usable image, work stays empty and the steps below still run: the cell is told
    // that there is no thumbnail, and its histogram gets its turn.
    if (thumbnail && !thumbnail->image.isNull()) {
        // Scaled into its tile on a decoding thread, not on the painting one,
        // and shown once it is.
        work =
            PhotoCellPainter::pictureWork(cell->photo(), thumbnail->image, cell->placement().size(),
                                          style::ViewContext::themeOf(this), devicePixelRatioF());
        client::Result<QImage> composed = co_await composing(*work);
        if (!cell || cell->thumbnailKey_ != key || !model) co_return;
        // A failed composition leaves picture null. The cell still receives its thumbnail, and
        // adopt() is called with the null picture.
        if (composed.ok()) picture = std::move(*composed);
    }
    cell->showThumbnail(thumbnail, reduceMotion());
    if (work) painter_->adopt(*cell, *work, std::move(picture));
    prepare(*cell);
    viewport()->update();
    // Reached with or without a thumbnail, so a photo that has none does not block its histogram.
    // The early returns on a changed key leave the flag set, because the newer load then clears
    // it.
    cell->thumbnailAwaited_ = false;
    restartHistogram(*cell);
    if (!thumbnail) co_return;
    // Only a thumbnail that really came is registered as shown. It is stored together with the
    // cell, which lets disappear() remove this cell's own entry later.
    model->shownThumbnails()->set(*thumbnail, id, cell->cell());
    model->thumbnails().recordShownSize(thumbnail->image.width(), thumbnail->image.height(), id);
}

// Wraps a job for the decoder threads as a call that can be awaited. The work is copied into the
// job and compose() gets nothing but that copy, so the job touches neither the cell nor the grid,
// both of which belong to the GUI thread.
client::Call<QImage> PhotoGrid::composing(PhotoCellPainter::PictureWork work) {
    return client::Call<QImage>(
        [work = std::move(work)](const client::CallCompletion<QImage>& complete) {
            ThumbnailDecoders::shared().post(
                [work, complete] { complete(PhotoCellPainter::compose(work)); });
        },
        {});
}

client::Task<> PhotoGrid::loadHistogram(QPointer<PhotoCell> cell, QString id, QString key) {
    QPointer<LibraryModel> model = model_;
    if (!model) co_return;
    std::optional<style::HistogramData> histogram = co_await model->thumbnails().histogram(id);
    if (!cell || cell->histogramKey_ != key) co_return;
    cell->histogram_ = std::move(histogram);
    // The serial goes up with each stored answer, an empty one included, before prepare() hands
    // the cell to the painter.
    ++cell->histogramSerial_;
    prepare(*cell);
    viewport()->update();
}

// Chooses the cheapest response to a change of the list: a new arrangement lays everything out
// with transitions, an update in place only refreshes the cells, and anything else lays out again
// without transitions. Following the current photo comes after relayout(), because indexOf() and
// the scroll range need the new layout.
void PhotoGrid::photosChanged(const PhotosChange& change) {
    if (!model_) return;
    // Only a list loaded anew (a reveal reloads it) brings the awaited
    // photo: pages appended while scrolling never pull the view away.
    const bool follows =
        following_ && change.kind == PhotosChange::Kind::reset && model_->currentID() == following_;
    // A list loaded anew ends the wait for any photo that is no longer the current one. Other
    // kinds of change leave the wait as it is.
    if (change.kind == PhotosChange::Kind::reset && !follows) following_.reset();
    if (model_->pages().arrangement() != arrangement_) {
        relayout(true);
        if (follows) followCurrent();
        return;
    }
    if (change.kind == PhotosChange::Kind::updated) {
        // Patched in place: the cells take their photo's new state; only new
        // shown proportions move the rows.
        const auto& photos = model_->pages().photos();
        bool proportions = false;
        for (auto& [id, cell] : cells_) {
            const qsizetype index = cell->index();
            // The changed range is half open: first 10 with count 3 covers the indices 10, 11 and
            // 12.
            if (index < change.first || index >= change.first + change.count) continue;
            // A different photo at this index means that positions have moved after all, so the
            // change is handled as a full layout.
            if (index >= qsizetype(photos.size()) ||
                photos[std::size_t(index)].version_id() != cell->photo_.version_id()) {
                proportions = true;
                continue;
            }
            const palomir::v1::VersionSummary& now = photos[std::size_t(index)];
            if (now.shown_width() != cell->photo_.shown_width() ||
                now.shown_height() != cell->photo_.shown_height()) {
                proportions = true;
            }
            cell->photo_ = now;
        }
        // Photos without cells may have taken new proportions too.
        for (qsizetype i = change.first; !proportions && i < change.first + change.count &&
                                         i < qsizetype(photos.size()) && i < layout_.photoCount();
             ++i) {
            const auto& photo = photos[std::size_t(i)];
            // Compares the proportions wanted now with those the rows were laid out for. A photo
            // of 6000 by 4000 wants 1.5, if the clamp leaves that alone, and a cell laid out at
            // 300 by 200 already has it, so nothing moves. A height of 0 is passed on as ratio 0.0
            // to avoid the division, and the small tolerance absorbs rounding in the layout.
            const double wanted = JustifiedLayout::clampedAspectRatio(
                photo.shown_height() == 0
                    ? 0.0
                    : double(photo.shown_width()) / double(photo.shown_height()));
            const QRectF laid = layout_.cellRect(i);
            if (laid.height() <= 0 || std::abs(laid.width() / laid.height() - wanted) > 1e-6)
                proportions = true;
        }
        if (proportions) {
            relayout(false);
            return;
        }
        // The update may have changed the rating or flag of the hovered photo, which its live
        // stars show.
        placeLiveStars();
        viewport()->update();
        photoGridCellsChanged(this);
        return;
    }
    relayout(false);
    if (follows) followCurrent();
}

// Lays out the whole grid, since the section's height decides where the photo rows begin.
void PhotoGrid::arrivalsChanged(const ArrivalsChange& change) {
    // A tile whose place changed is another tile: its hover starts again.
    if (change.kind != ArrivalsChange::Kind::updated) hoveredTile_.reset();
    relayout(false);
    forgetPhotoGridTiles(this, false);
}

// Scrolls to reveal the current photo. The wait in following_ is cleared first and set again only
// if the photo is not listed yet; photosChanged() then calls back here after the list has been
// reloaded with it.
void PhotoGrid::followCurrent() {
    following_.reset();
    if (!model_ || !model_->currentID()) return;
    const std::optional<qsizetype> index = indexOf(*model_->currentID());
    if (!index) {
        // A photo made current before the list holds it (a merge's result
        // shown the moment its notice comes) is followed once it is listed.
        following_ = model_->currentID();
        return;
    }
    const QRectF rect = layout_.cellRect(*index);
    const double target =
        revealingOffset(rect.top(), rect.bottom(), offset(), viewport()->height());
    verticalScrollBar()->setValue(int(std::lround(target)));
}

// Applies one step of a pinch and scrolls so that the photo under the fingers keeps its place. A
// new pinch is recognised by there being none so far or by another start point.
void PhotoGrid::pinchChanged(QPointF start, double magnification) {
    if (!model_) return;
    if (!pinch_ || pinch_->location != start) {
        Pinch pinch;
        pinch.location = start;
        // The starting height is kept for the whole pinch because the magnification is applied to
        // it at each step. Starting at 200 with 1.5, each step works from 200; working from the
        // height already changed would compound the zoom.
        pinch.rowHeight = model_->viewSettings().rowHeight();
        pinch.photo = nearestFrame(model_->cellFrames()->values(), start + origin());
        pinch.anchor = pinchAnchor(start, viewport()->height());
        pinch_ = pinch;
    }
    // The rest relies on the settings' changed signal having run relayout() by the time this
    // returns, so that cellRect() below describes the new rows.
    model_->viewSettings().setRowHeight(pinchedRowHeight(pinch_->rowHeight, magnification));
    if (!pinch_->photo) return;
    const std::optional<qsizetype> index = indexOf(*pinch_->photo);
    if (!index) return;
    const double target =
        anchoredOffset(layout_.cellRect(*index), pinch_->anchor, viewport()->height());
    verticalScrollBar()->setValue(int(std::lround(target)));
}

// A new width breaks the rows differently and needs a relayout. With only a new height the rows
// stand, and it is enough to adjust the scroll range, the cells in reach and the button.
void PhotoGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (viewport()->width() != laidOutWidth_) {
        relayout(false);
        return;
    }
    updateRange();
    layOutCells();
    placeCancelAll();
}

void PhotoGrid::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    updateRange();
    layOutCells();
    placeCancelAll();
    updatePending();
}

void PhotoGrid::hideEvent(QHideEvent* event) {
    QAbstractScrollArea::hideEvent(event);
    // The grid already counts as not visible here, so this call drops all cells and the next one
    // stops the ticker listener. showEvent() brings both back.
    layOutCells();
    updatePending();
}

void PhotoGrid::moveEvent(QMoveEvent* event) {
    QAbstractScrollArea::moveEvent(event);
    // The frames in the window moved with the grid.
    publishFrames();
}

// The base class is not called, so the content is repainted instead of shifted. The cancel button
// and the live stars are child widgets and have to be moved by hand to stay with what they belong
// to.
void PhotoGrid::scrollContentsBy(int, int) {
    layOutCells();
    placeCancelAll();
    placeLiveStars();
    viewport()->update();
}

std::optional<qsizetype> PhotoGrid::photoUnder(QPointF point) const {
    return layout_.photoAt(point + QPointF(0, offset()));
}

std::optional<qsizetype> PhotoGrid::tileUnder(QPointF point) const {
    if (!showsSection()) return std::nullopt;
    const QRectF section = sectionRect();
    // The section tests points relative to its own top left corner, so the scrolled position of
    // that corner is subtracted first.
    return section_.tileAt(point - section.topLeft());
}

// Only a hovered cell that is not selected grows. Without animation, a running move towards the
// same target is left to finish; one with another target is cut short. A cell still growing when
// it becomes selected therefore snaps back to 1.0.
void PhotoGrid::refreshScale(PhotoCell& cell, bool animated) {
    const bool selected = model_ && model_->selection().value().isSelected(cell.id());
    const double target = cell.hovering_ && !selected ? PhotoCell::kHoverScale : 1.0;
    if (animated) {
        cell.scale_.animateTo(target, style::Motion::quick(), reduceMotion());
    } else if (!cell.scale_.isRunning() || cell.scale_.target() != QVariant(target)) {
        cell.scale_.setValue(target);
    }
}

// Hover is kept by id and not by index, so it stays with its photo when a relayout moves that
// photo. Both the old and the new cell are refreshed, and either may be missing if it has left the
// window.
void PhotoGrid::setHovered(const std::optional<QString>& id) {
    if (id == hovered_) return;
    const std::optional<QString> before = hovered_;
    hovered_ = id;
    for (const std::optional<QString>& changed : {before, id}) {
        if (!changed) continue;
        PhotoCell* cell = cellFor(*changed);
        if (!cell) continue;
        cell->hovering_ = changed == id;
        refreshScale(*cell, true);
    }
    placeLiveStars();
    viewport()->update();
}

void PhotoGrid::setHoveredTile(std::optional<qsizetype> index) {
    if (index == hoveredTile_) return;
    hoveredTile_ = index;
    // The margin of 6 pixels matches the one paintEvent() adds when it tests the section, so marks
    // drawn slightly outside the section are renewed as well.
    viewport()->update(sectionRect().toAlignedRect().adjusted(-6, -6, 6, 6));
}

// Puts the one interactive rating control over the stars of the hovered cell, or hides it when
// nothing is hovered. Called after anything that can move the cell or change its photo: hovering,
// scrolling, layout and updates.
void PhotoGrid::placeLiveStars() {
    PhotoCell* cell = hovered_ ? cellFor(*hovered_) : nullptr;
    if (!cell || !model_) {
        if (liveStars_) liveStars_->hide();
        liveStarsFor_.clear();
        return;
    }
    // The value is limited to 5 before it becomes an int, so a stored rating of 7 shows as 5.
    const int rating = int(std::min<std::uint32_t>(cell->photo().rating(), 5));
    if (!liveStars_ || liveStarsFor_ != cell->id()) {
        // One control for the hovered cell only: the other cells' stars take
        // no clicks.
        delete liveStars_;
        QPointer<LibraryModel> model = model_;
        // The callback holds the id and a guarded model pointer, not the cell, which may be
        // replaced while the control exists. Because the id is fixed in the callback, another cell
        // needs a new control.
        const QString id = cell->id();
        liveStars_ = new design::RatingControl(
            rating, 8, true, false,
            [model, id](int chosen) {
                if (model) model->marks().setRating(std::uint32_t(chosen), model->onlyTarget(id));
            },
            ticker_, viewport());
        liveStars_->setObjectName("cellStars");
        liveStars_->installEventFilter(this);
        style::ViewContext::overrideMarkGround(liveStars_, style::MarkGround::photo);
        liveStarsFor_ = id;
    }
    liveStars_->setRating(rating);
    const bool rejected = cell->photo().flag() == palomir::v1::FLAG_REJECTED;
    if (rejected) {
        // The widget takes ownership of its effect and deletes the previous one, so setting a new
        // effect on each call leaves none behind.
        auto* dim = new QGraphicsOpacityEffect(liveStars_);
        dim->setOpacity(PhotoCell::kRejectedOpacity);
        liveStars_->setGraphicsEffect(dim);
    } else {
        liveStars_->setGraphicsEffect(nullptr);
    }
    const QRectF stars = painter_->starsRect(cellRect(cell->index()));
    liveStars_->setGeometry(stars.toAlignedRect());
    liveStars_->show();
}

void PhotoGrid::placeCancelAll() {
    if (!showsSection() || !section_.showsCancelAll()) {
        cancelAll_->hide();
        return;
    }
    const QRectF section = sectionRect();
    const QSize size = cancelAll_->sizeHint();
    const QRectF header = section_.headerRect().translated(section.topLeft());
    // Right-aligned in the header with a gap of 2 and centred vertically: with the header's right
    // edge at 800 and a button 90 wide, its left edge is at 708.
    cancelAll_->setGeometry(QRectF(QPointF(header.right() - 2 - size.width(),
                                           header.center().y() - size.height() / 2.0),
                                   QSizeF(size))
                                .toAlignedRect());
    // The button is shown only while some part of the header lies within the viewport.
    cancelAll_->setVisible(header.bottom() > 0 && header.top() < viewport()->height());
}

// Keeps a ticker listener only while it has something to move: an arrival without a known
// fraction, in a visible grid, with motion allowed. pending_ is 0 when there is no listener.
// Without the removal the section would be repainted on every tick for nothing.
void PhotoGrid::updatePending() {
    bool waiting = false;
    if (model_ && isVisible() && !reduceMotion()) {
        for (const Arrivals::Item& item : model_->arrivals().items()) {
            if (!item.fraction) waiting = true;
        }
    }
    if (waiting && !pending_) {
        pending_ = ticker_.listen([this](std::chrono::nanoseconds) {
            viewport()->update(sectionRect().toAlignedRect());
        });
    } else if (!waiting && pending_) {
        ticker_.remove(pending_);
        pending_ = 0;
    }
}

void PhotoGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    const std::optional<qsizetype> photo = photoUnder(at);
    setHovered(photo && model_ ? std::optional<QString>(QString::fromStdString(
                                     model_->pages().photos()[std::size_t(*photo)].version_id()))
                               : std::nullopt);
    setHoveredTile(tileUnder(at));
    QAbstractScrollArea::mouseMoveEvent(event);
}

void PhotoGrid::mousePressEvent(QMouseEvent* event) {
    // A click on the grid, on a photo or between them, takes the keyboard from
    // a text field, so that the keys that follow reach the library's commands.
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton || !model_) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // The modifiers of this very click: Shift extends, Ctrl toggles; others are ignored.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Tiles are tested before photos, and a click on a tile ends here, so it does not touch the
    // photo selection.
    if (const std::optional<qsizetype> tile = tileUnder(event->position())) {
        section_.click(*tile, modifiers & Qt::ControlModifier);
        return;
    }
    const std::optional<qsizetype> photo = photoUnder(event->position());
    if (!photo) return;
    model_->selection().select(
        QString::fromStdString(model_->pages().photos()[std::size_t(*photo)].version_id()),
        bool(modifiers & Qt::ControlModifier), bool(modifiers & Qt::ShiftModifier));
}

void PhotoGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !model_) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const std::optional<qsizetype> photo = photoUnder(event->position());
    if (!photo) return;
    // The first click of the pair has selected the photo; a pair that came
    // without its first press selects it now.
    const QString id =
        QString::fromStdString(model_->pages().photos()[std::size_t(*photo)].version_id());
    // Selecting again would undo the first click when Ctrl is held, as Ctrl toggles. It is
    // therefore done only if the photo is not both selected and current.
    if (!model_->selection().value().isSelected(id) || model_->currentID() != id) {
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        model_->selection().select(id, bool(modifiers & Qt::ControlModifier),
                                   bool(modifiers & Qt::ShiftModifier));
    }
    if (onOpen_) onOpen_(id);
}

PhotoMenu* PhotoGrid::makeMenu(const QString& id) {
    if (!model_) return nullptr;
    // The menu's callback may run after the model has gone, so it holds a guarded pointer. When it
    // is given a photo, that photo is selected before tag editing is switched on.
    QPointer<LibraryModel> model = model_;
    return new PhotoMenu(
        *model_, id, true,
        [model](const std::optional<QString>& photo) {
            if (!model) return;
            if (photo) model->selection().select(*photo, false, false);
            model->setEditsTag(true);
        },
        this);
}

QMenu* PhotoGrid::makeTileMenu(qsizetype index) {
    auto* menu = new QMenu(this);
    // The targets are settled when the menu is made. The action cancels exactly the set whose size
    // its text names, even if arrivals come or go while the menu is open.
    const QSet<QUuid> targets = section_.menuTargets(index);
    QAction* cancel = menu->addAction(ArrivalsSection::cancelText(targets.size()));
    cancel->setEnabled(section_.menuEnabled(index));
    connect(cancel, &QAction::triggered, this, [this, targets] { section_.cancel(targets); });
    return menu;
}

void PhotoGrid::contextMenuEvent(QContextMenuEvent* event) {
    if (!model_) return;
    const QPointF at = viewport()->mapFrom(this, event->pos());
    if (const std::optional<qsizetype> tile = tileUnder(at)) {
        if (tileMenu_) tileMenu_->close();
        QMenu* menu = makeTileMenu(*tile);
        // popup() returns at once, so the menu cannot be deleted here; it deletes itself when it
        // is closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        tileMenu_ = menu;
        menu->popup(event->globalPos());
        return;
    }
    const std::optional<qsizetype> photo = photoUnder(at);
    if (!photo) return;
    if (menu_) menu_->close();
    PhotoMenu* menu = makeMenu(
        QString::fromStdString(model_->pages().photos()[std::size_t(*photo)].version_id()));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu_ = menu;
    menu->popup(event->globalPos());
}

// Ignoring the event lets Qt pass the key on to the parent widget.
void PhotoGrid::keyPressEvent(QKeyEvent* event) { event->ignore(); }

void PhotoGrid::wheelEvent(QWheelEvent* event) {
    // The pinch handler sees each wheel event first; what it does not take scrolls the view as
    // usual.
    if (gesture_->handleWheel(*event)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

bool PhotoGrid::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        if (gesture_->handleNativeGesture(*static_cast<QNativeGestureEvent*>(event))) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool PhotoGrid::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::Leave: {
            // Entering the live stars leaves the viewport but not the cell.
            const bool onStars =
                liveStars_ && liveStars_->isVisible() &&
                liveStars_->geometry().contains(viewport()->mapFromGlobal(QCursor::pos()));
            // Without this exception, moving onto the stars would end the hover, hide the control
            // and make the stars impossible to click.
            if (!onStars) setHovered(std::nullopt);
            setHoveredTile(std::nullopt);
            break;
        }
        case QEvent::NativeGesture:
            // Taken here, the gesture goes no further up.
            if (gesture_->handleNativeGesture(*static_cast<QNativeGestureEvent*>(event))) {
                event->accept();
                return true;
            }
            break;
        case QEvent::ToolTip: {
            const auto* help = static_cast<QHelpEvent*>(event);
            const std::optional<qsizetype> photo = photoUnder(help->pos());
            std::optional<QString> key;
            if (photo && model_) {
                key = painter_->markHelp(model_->pages().photos()[std::size_t(*photo)],
                                         cellRect(*photo), help->pos(), devicePixelRatioF());
            }
            if (key)
                QToolTip::showText(help->globalPos(), viewString(*key).toHtmlEscaped(), viewport());
            else
                QToolTip::hideText();
            // Handled in every case, so the base class shows no tooltip of its own. Where no mark
            // lies under the pointer, a tooltip left from another place has been hidden.
            return true;
        }
        default:
            break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

bool PhotoGrid::eventFilter(QObject* watched, QEvent* event) {
    // The hovered cell's stars are part of the grid: a press on them takes the
    // keyboard from a text field as any other click on the grid does, so that
    // the keys that follow act on the photos instead of typing.
    if (watched == liveStars_ && event->type() == QEvent::MouseButtonPress)
        setFocus(Qt::MouseFocusReason);
    // The press is not consumed here, so the rating control still receives it and sets the rating.
    return QAbstractScrollArea::eventFilter(watched, event);
}

// Completes the shared look with what belongs to this cell. model_ is used without a test, so
// callers must have checked it, as paintEvent() does.
CellLook PhotoGrid::lookFor(const PhotoCell& cell, const CellLook& shared) const {
    CellLook look = shared;
    look.selected = model_->selection().value().isSelected(cell.id());
    look.current = isCurrent(cell.id());
    look.starsLive = liveStars_ && liveStars_->isVisible() && liveStarsFor_ == cell.id();
    return look;
}

// Paints from the bottom up: the section, the cells fading out, the shown cells and last the
// hovered one. Whatever lies outside the exposed rectangle by more than the margin is skipped,
// except the hovered cell, which is painted in every pass.
void PhotoGrid::paintEvent(QPaintEvent* event) {
    if (!model_) return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF exposed(event->rect());
    const style::Theme theme = style::ViewContext::themeOf(this);
    // What every cell's look shares, read once a paint.
    CellLook shared;
    shared.histogramsOn = model_->viewSettings().showsHistograms();
    shared.captureOn = model_->viewSettings().showsCaptureData();
    const style::ViewContext* context = style::ViewContext::of(this);
    shared.locale = context ? context->locale() : QLocale();
    shared.theme = theme;
    shared.ratio = devicePixelRatioF();
    if (showsSection()) {
        const QRectF section = sectionRect();
        if (section.adjusted(-6, -6, 6, 6).intersects(exposed)) {
            const double phase = style::pendingPhase(
                reduceMotion() ? std::nullopt
                               : std::optional(style::referenceSeconds(ticker_.clock())));
            section_.paint(painter, section.topLeft(), theme, devicePixelRatioF(), phase,
                           hoveredTile_);
        }
    }
    // Leaving cells beneath the shown ones.
    for (const auto& cell : leaving_) {
        const QRectF tile = cell->placement().translated(0, -offset());
        if (!tile.adjusted(-6, -6, 6, 6).intersects(exposed)) continue;
        painter.save();
        // Opacity must lie between 0 and 1, and the clamp holds it there should the animated value
        // step outside.
        painter.setOpacity(std::clamp(cell->presence(), 0.0, 1.0));
        painter_->paint(painter, *cell, tile, lookFor(*cell, shared));
        painter.restore();
    }
    // In photo order, the hovered cell last so that its growth lies on top.
    std::vector<const PhotoCell*> order;
    // cells_ is ordered by version id, which says nothing about position, so the cells are sorted
    // by index before painting.
    order.reserve(cells_.size());
    for (const auto& [id, cell] : cells_) order.push_back(cell.get());
    std::sort(order.begin(), order.end(),
              [](const PhotoCell* a, const PhotoCell* b) { return a->index() < b->index(); });
    const PhotoCell* last = nullptr;
    for (const PhotoCell* cell : order) {
        if (hovered_ && cell->id() == *hovered_) {
            last = cell;
            continue;
        }
        const QRectF tile = cell->placement().translated(0, -offset());
        if (!tile.adjusted(-6, -6, 6, 6).intersects(exposed)) continue;
        const double presence = cell->presence();
        // Only cells still fading in need their own opacity; saving and restoring the painter is
        // spared for all the others.
        if (presence < 1) {
            painter.save();
            painter.setOpacity(std::clamp(presence, 0.0, 1.0));
            painter_->paint(painter, *cell, tile, lookFor(*cell, shared));
            painter.restore();
            continue;
        }
        painter_->paint(painter, *cell, tile, lookFor(*cell, shared));
    }
    if (last)
        painter_->paint(painter, *last, last->placement().translated(0, -offset()),
                        lookFor(*last, shared));
}

}  // namespace palomir::library
