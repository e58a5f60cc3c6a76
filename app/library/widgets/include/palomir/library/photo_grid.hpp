#pragma once

// The library screen's photo grid: the loaded photos in justified rows in a
// vertical scroll area, with the photos still arriving in a section above the
// first row. The rows are laid out again when the photos, the width or the
// row height change, never per paint; a new arrangement moves the cells that
// stay to their new places with the grid's spring.
//
// The grid is lazy: it keeps a painted cell object only for the rows near the
// visible range (cells are identified by version id). A cell appearing asks
// the model for the next page near the end, publishes its window frame and
// shown thumbnail in the model's tables under its own id, and loads its
// thumbnail (keyed by version, generation and level) and, when shown, its
// histogram; a cell leaving clears only the entries it still owns.
//
// A click selects (Shift extends, Ctrl toggles), a double click opens, a
// secondary click shows the photo menu over the selection; a pinch (the
// native zoom gesture, or a run of Ctrl+wheel events) changes the row height
// from its height at the start while the photo under the pointer stays put.
// The grid follows the current photo the commands set. GUI thread.

#include <QAbstractScrollArea>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "palomir/client/call.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/task.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/library/arrivals_section.hpp"
#include "palomir/library/lazy_strip.hpp"
#include "palomir/library/photo_cell.hpp"
#include "palomir/library/photo_cell_painter.hpp"
#include "palomir/library/photo_grid_layout.hpp"
#include "palomir/library/photo_menu.hpp"
#include "palomir/library/pinch_gesture.hpp"
#include "palomir/style/frame_ticker.hpp"

class QMenu;

namespace palomir::design {
class RatingControl;
class SecondaryButton;
}  // namespace palomir::design

namespace palomir::library {

class LibraryModel;
struct PhotosChange;

class PhotoGrid : public QAbstractScrollArea {
    Q_OBJECT
  public:
    static constexpr double kSpacing = PhotoGridLayout::kSpacing;
    // Cells are kept this far beyond the visible range, in view heights.
    static constexpr double kReach = 0.5;

    using OnOpen = std::function<void(const QString& id)>;

    // The pinch in progress: where it started (viewport coordinates), the
    // row height then, the photo held in place and the unit point of it.
    struct Pinch {
        QPointF location;
        double rowHeight = 0;
        std::optional<QString> photo;
        QPointF anchor;
    };

    PhotoGrid(LibraryModel& model, style::FrameTicker& ticker, client::Clock& clock, OnOpen onOpen,
              QWidget* parent = nullptr);
    ~PhotoGrid() override;

    LibraryModel* model() const { return model_; }
    const PhotoGridLayout& gridLayout() const { return layout_; }
    // How often the rows were laid out (for tests: never per paint).
    std::int64_t layoutPasses() const { return layoutPasses_; }
    // The cells that exist, by version id.
    const std::map<QString, std::unique_ptr<PhotoCell>>& cells() const { return cells_; }
    // Cells a new arrangement took away, painted while they fade out; they
    // take no input and hold no entries in the model.
    const std::vector<std::unique_ptr<PhotoCell>>& leavingCells() const { return leaving_; }
    PhotoCell* cellFor(const QString& id) const;
    // The photo's cell rectangle in the viewport (where it is laid out).
    QRectF cellRect(qsizetype index) const;
    // The arrivals section's rectangle in the viewport; empty when absent.
    QRectF sectionRect() const;
    const ArrivalsSection& arrivalsSection() const { return section_; }
    bool showsSection() const;
    design::SecondaryButton* cancelAllButton() const { return cancelAll_; }
    // The live stars over the hovered cell, when it shows them.
    design::RatingControl* liveStars() const { return liveStars_; }
    double offset() const;
    const std::optional<Pinch>& pinch() const { return pinch_; }
    PinchGesture& pinchGesture() { return *gesture_; }
    // The viewport's top-left corner in window coordinates.
    QPointF origin() const;
    std::optional<QString> hoveredCell() const { return hovered_; }
    std::optional<qsizetype> hoveredTile() const { return hoveredTile_; }

    // The photo menu a secondary click on the photo opens (not shown).
    PhotoMenu* makeMenu(const QString& id);
    PhotoMenu* openMenu() const { return menu_; }
    // The menu a secondary click on an arrival's tile opens (not shown).
    QMenu* makeTileMenu(qsizetype index);
    QMenu* openTileMenu() const { return tileMenu_; }

    QSize sizeHint() const override { return QSize(800, 600); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void photosChanged(const PhotosChange& change);
    void arrivalsChanged(const ArrivalsChange& change);
    // Lays the rows out again; with `arranged`, cells that stay move to
    // their new places with the grid's spring.
    void relayout(bool arranged);
    // The steps of a layout pass: the section above the photos (its height),
    // the cells of photos still shown taken over at their new indices (the
    // others returned), the others sent away, and every cell sprung or set to
    // its place.
    double layOutSection(double width);
    std::map<QString, std::unique_ptr<PhotoCell>> keepShownCells(bool arranged);
    void dismissCells(std::map<QString, std::unique_ptr<PhotoCell>>& old, bool transitions);
    void placeCells(const std::map<QString, QRectF>& before, bool transitions);
    void updateRange();
    void layOutCells();
    void appear(qsizetype index);
    void disappear(std::unique_ptr<PhotoCell> cell);
    // Forgets the cell like `disappear` but lets it fade out first.
    void leave(std::unique_ptr<PhotoCell> cell);
    void dropLeftCells();
    void publishFrames();
    void restartLoads(PhotoCell& cell);
    void restartHistogram(PhotoCell& cell);
    void startDeferredLoads();
    // The cells in view first, in the photos' order, then by distance.
    std::vector<PhotoCell*> nearestFirst(std::vector<PhotoCell*> cells) const;
    // Composes the cell's pictures for its next paint, between frames.
    void prepare(const PhotoCell& cell);
    client::Task<> loadThumbnail(QPointer<PhotoCell> cell, QString id, QString key,
                                 std::uint32_t level);
    // A cell's picture composed on the thumbnail decoding threads.
    static client::Call<QImage> composing(PhotoCellPainter::PictureWork work);
    client::Task<> loadHistogram(QPointer<PhotoCell> cell, QString id, QString key);
    std::optional<qsizetype> photoUnder(QPointF point) const;
    std::optional<qsizetype> tileUnder(QPointF point) const;
    void setHovered(const std::optional<QString>& id);
    void setHoveredTile(std::optional<qsizetype> index);
    void refreshScale(PhotoCell& cell, bool animated);
    void placeLiveStars();
    void placeCancelAll();
    void updatePending();
    // Scrolls to the current photo; one not listed yet is followed when the
    // list next holds it, unless another has become current meanwhile.
    void followCurrent();
    void pinchChanged(QPointF start, double magnification);
    std::optional<qsizetype> indexOf(const QString& id) const;
    bool isCurrent(const QString& id) const;
    bool reduceMotion() const;
    CellLook lookFor(const PhotoCell& cell, const CellLook& shared) const;

    QPointer<LibraryModel> model_;
    style::FrameTicker& ticker_;
    client::Clock& clock_;
    OnOpen onOpen_;
    PhotoGridLayout layout_;
    std::int64_t layoutPasses_ = 0;
    std::int64_t arrangement_;
    double laidOutWidth_ = -1;
    double laidOutRowHeight_ = -1;
    std::map<QString, std::unique_ptr<PhotoCell>> cells_;
    std::vector<std::unique_ptr<PhotoCell>> leaving_;
    bool dropQueued_ = false;
    CellWindow window_;
    std::unique_ptr<PhotoCellPainter> painter_;
    std::set<QString> deferredLoads_;
    bool loadsQueued_ = false;
    ArrivalsSection section_;
    design::SecondaryButton* cancelAll_ = nullptr;
    design::RatingControl* liveStars_ = nullptr;
    QString liveStarsFor_;
    std::optional<QString> hovered_;
    std::optional<qsizetype> hoveredTile_;
    std::optional<Pinch> pinch_;
    // The current photo waiting to be listed before the grid scrolls to it.
    std::optional<QString> following_;
    PinchGesture* gesture_ = nullptr;
    style::FrameTicker::Listener pending_ = 0;
    QPointer<PhotoMenu> menu_;
    QPointer<QMenu> tileMenu_;
    design::ContextFollower follower_;
    // Last: its tasks go before the fields they use.
    client::TaskScope scope_;
};

}  // namespace palomir::library
