#pragma once

// The export page's horizontal strip of the photos being exported: one tile
// per photo in one row whose height follows the tray's, scrolled sideways
// (without visible bars; a vertical wheel moves it too), and a last tile that
// counts the photos of the export the tray does not hold. Tiles are keyed by
// photo id; each is near while it lies within a tray width of the visible
// part, and only near tiles render. Layout changes move the tiles with the
// gentle curve. The tray reports its horizontal offset and keeps no state
// of its own beyond what the page hands it. GUI thread.

#include <QPointer>
#include <QScrollArea>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/exporting/export_model.hpp"
#include "palomir/exporting/export_photo.hpp"
#include "palomir/exporting/export_run.hpp"
#include "palomir/exporting/tray_layout.hpp"
#include "palomir/exporting/tray_photo.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"

namespace palomir::design {
class SidewaysWheel;
}

namespace palomir::exporting {

// The last tile: "+" and the number of photos the tray does not show.
class MoreTile : public QWidget {
    Q_OBJECT
  public:
    explicit MoreTile(QWidget* parent = nullptr);
    void setCount(std::int64_t others);
    QString text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString text_;
};

class PhotoTray : public QScrollArea {
    Q_OBJECT
  public:
    PhotoTray(ExportModel& model, std::vector<ExportPhoto> photos, std::int64_t count,
              const ThumbnailSource& thumbnail, client::Clock& clock, style::FrameTicker& ticker,
              QWidget* parent = nullptr);
    ~PhotoTray() override;

    // Opaque: the strip fills itself with the backdrop, for the page's shown
    // state; transparent (the start) while the page's backdrop comes or goes.
    void setOpaque(bool opaque);
    bool isOpaque() const;
    // The pictures that flew in, by photo id.
    void setImages(const std::map<QString, QImage>& images);
    // The photos whose flight has landed.
    void setLanded(const std::set<QString>& landed);
    // The run whose marks the tiles show.
    void setRun(ExportRun* run);

    // Told the horizontal offset on every scroll.
    std::function<void(double offset)> onScroll;

    double offset() const;
    // The layout for the tray's size now, and the framed shape of each photo.
    TrayLayout trayLayout() const;
    std::vector<FramedShape> shapes() const;
    TrayPhoto* tile(const QString& id) const;
    const std::vector<TrayPhoto*>& tiles() const { return tiles_; }
    MoreTile* moreTile() const { return more_; }
    QWidget* strip() const { return widget(); }
    design::SidewaysWheel* sideways() const { return wheel_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void relayout();
    void present();
    void updateNear();
    void updateMarks();

    QPointer<ExportModel> model_;
    std::vector<ExportPhoto> photos_;
    std::int64_t count_;
    style::FrameTicker& ticker_;
    std::vector<TrayPhoto*> tiles_;
    MoreTile* more_;
    design::SidewaysWheel* wheel_;
    QPointer<ExportRun> run_;
    std::vector<QMetaObject::Connection> runConnections_;
    // The places moving from `from_` to `to_` as `progress_` goes from 0 to 1.
    std::optional<TrayLayout> shown_;
    std::vector<QRectF> from_;
    style::Animator progress_;
};

}  // namespace palomir::exporting
