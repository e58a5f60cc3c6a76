#pragma once

// The develop screen's filmstrip: one row of small tiles of the loaded
// photos, in the library model's order. It marks the current photo and
// follows it as it changes (a spring; a new arrangement jumps), makes a photo
// current with one click, opens the photo menu (acting on that photo alone)
// and a tag entry in a popover on the tile, and turns vertical wheel motion
// sideways. It draws no background.
//
// The strip is lazy: it lays its tiles out itself and keeps a cell object
// only for the tiles near the visible range. A cell appearing asks the model
// for more photos near the end, publishes its frame and shown thumbnail in
// the model's ShownByCells tables under its own id, and loads its thumbnail
// in a task keyed by version and thumbnail generation; a cell disappearing
// clears only the entries it still owns. GUI thread.

#include <QAbstractScrollArea>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "palomir/client/task.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/popover.hpp"
#include "palomir/library/lazy_strip.hpp"
#include "palomir/library/photo_menu.hpp"
#include "palomir/library/thumbnail.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::design {
class FlagMark;
class SidewaysWheel;
}  // namespace palomir::design

namespace palomir::library {

class LibraryModel;
class RemovalConfirmation;
class TagField;

// The content of the tag popover: a lit tag field 200 points wide with 10
// points around it; Return hands the text as typed to `onAdd`.
class TagEntry : public QWidget {
    Q_OBJECT
  public:
    TagEntry(std::function<void(const QString&)> onAdd, style::FrameTicker& ticker,
             QWidget* parent = nullptr);
    TagField* field() const { return field_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    TagField* field_;
};

// One tile's cell: its photo and what the tile shows of it.
class FilmCell : public QObject {
    Q_OBJECT
  public:
    static constexpr double kTileWidth = 78;

    FilmCell(palomir::v1::VersionSummary photo, qsizetype index, std::optional<Thumbnail> seed,
             style::FrameTicker& ticker, QObject* parent);
    ~FilmCell() override;

    const palomir::v1::VersionSummary& photo() const { return photo_; }
    QString id() const { return QString::fromStdString(photo_.version_id()); }
    qsizetype index() const { return index_; }
    const QUuid& cell() const { return cell_; }
    const std::optional<Thumbnail>& thumbnail() const { return thumbnail_; }
    bool isHovering() const { return hovering_; }
    bool addsTag() const { return addsTag_; }
    const QString& thumbnailKey() const { return key_; }
    // The size of the last thumbnail request.
    std::int64_t requestedSize() const { return requested_; }
    // The opacity and the lift (points up) shown now.
    double opacity() const { return looks_.value().toPointF().x(); }
    double lift() const { return looks_.value().toPointF().y(); }

    // The pixel size a tile asks for at a display scale (fraction dropped).
    static std::int64_t requestSize(double displayScale);
    // The opacity and lift a tile takes.
    static QPointF looks(bool current, bool hovering, bool rejected);

  signals:
    void changed();

  private:
    friend class Filmstrip;

    palomir::v1::VersionSummary photo_;
    qsizetype index_;
    QUuid cell_ = QUuid::createUuid();
    std::optional<Thumbnail> thumbnail_;
    bool hovering_ = false;
    bool addsTag_ = false;
    QString key_;
    std::int64_t requested_ = 0;
    client::TaskHandle loading_;
    std::optional<QRectF> frame_;
    style::Animator looks_;
};

class Filmstrip : public QAbstractScrollArea {
    Q_OBJECT
  public:
    static constexpr double kBandHeight = 78;
    // Tiles kept beyond each side of the visible range.
    static constexpr qsizetype kReach = 4;

    Filmstrip(LibraryModel& model, style::FrameTicker& ticker, QWidget* parent = nullptr);
    ~Filmstrip() override;

    static const StripLayout& stripLayout();

    // The cells that exist, by index.
    const std::map<qsizetype, std::unique_ptr<FilmCell>>& cells() const { return cells_; }
    FilmCell* cellFor(const QString& id) const;
    // The tile's rectangle in the viewport, lift left out.
    QRectF tileRect(qsizetype index) const;
    double offset() const;
    // Whether the spring that follows the current photo runs.
    bool isFollowing() const { return follow_.isRunning(); }
    double followTarget() const { return follow_.target().toDouble(); }

    // Opens the tag popover on the photo's tile, its field focused.
    void openTagEntry(const QString& id);
    design::Popover* tagPopover() const { return popover_; }
    TagEntry* tagEntry() const { return entry_; }
    // The photo menu that is open, if any.
    PhotoMenu* openMenu() const { return menu_; }
    // The menu a secondary click on the photo opens (not shown).
    PhotoMenu* makeMenu(const QString& id);
    RemovalConfirmation* removalConfirmation() const { return removal_; }

    QSize sizeHint() const override;
    // Whether the cell's photo is the current one.
    bool isCurrentCell(const FilmCell& cell) const { return isCurrent(cell); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    void photosChanged();
    void loadingChanged();
    void currentChanged();
    void generationsChanged();
    // Drops every cell (new ones first, when `rebuilding`, so that their
    // entries stay) and lays the strip out again.
    void rebuild();
    void updateRange();
    // Moves the cell window to the visible range and publishes the frames.
    void layOutCells();
    void appear(qsizetype index);
    void disappear(std::unique_ptr<FilmCell> cell);
    void restartThumbnail(FilmCell& cell);
    client::Task<> loadThumbnail(QPointer<FilmCell> cell, QString id, QString key,
                                 std::int64_t size);
    void refreshLooks(FilmCell& cell, bool animated);
    bool isCurrent(const FilmCell& cell) const;
    void setHovered(std::optional<qsizetype> index);
    std::optional<qsizetype> tileUnder(QPointF point) const;
    void jumpToCurrent();
    bool reduceMotion() const;
    void paintTile(QPainter& painter, const FilmCell& cell);

    QPointer<LibraryModel> model_;
    style::FrameTicker& ticker_;
    std::map<qsizetype, std::unique_ptr<FilmCell>> cells_;
    CellWindow window_;
    std::int64_t arrangement_;
    std::optional<qsizetype> hovered_;
    bool jumpPending_ = true;
    style::Animator follow_;
    design::SidewaysWheel* wheel_;
    QWidget* marks_;
    design::FlagMark* picked_;
    design::FlagMark* rejected_;
    QPointer<design::Popover> popover_;
    QPointer<TagEntry> entry_;
    QPointer<PhotoMenu> menu_;
    RemovalConfirmation* removal_ = nullptr;
    design::ContextFollower follower_;
    // Last: its tasks go before the fields they use.
    client::TaskScope scope_;
};

}  // namespace palomir::library
