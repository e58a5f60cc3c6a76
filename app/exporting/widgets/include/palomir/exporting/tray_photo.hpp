#pragma once

// One tile of the export page's photo tray: a photo drawn as its export will
// look. The tile asks the export model for a preview with the current frame
// and watermark at a pixel size that suits the tile and the display, and
// until it comes shows a placeholder: the frame's tone with the photo's
// thumbnail in the photo's place. Over the picture it shows the photo's state
// in the export run (dimmed while waiting or after a failure, a working rim,
// a failure dot whose tooltip explains the error) and a small spinner while a
// preview renders. It lifts a little under the pointer, stays invisible until
// the photo's flight has landed, and holds no pictures while far from the
// visible part of the tray.
//
// The widget is larger than the tile by `kMargins`, where the shadow and the
// lift are drawn; tileRect() is the tile inside it. GUI thread.

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "palomir/client/clock.hpp"
#include "palomir/client/task.hpp"
#include "palomir/exporting/export_model.hpp"
#include "palomir/exporting/export_photo.hpp"
#include "palomir/exporting/export_run.hpp"
#include "palomir/exporting/framed_shape.hpp"
#include "palomir/exporting/tray_render_key.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"

namespace palomir::style {
class WorkingRimModifier;
}
namespace palomir::design {
class FailureDot;
class Spinner;
}  // namespace palomir::design

namespace palomir::exporting {

// Where the export screens get thumbnails: a version's picture at a pixel
// long edge, or none. Runs on the GUI thread.
using ThumbnailSource =
    std::function<client::Task<std::optional<QImage>>(QString versionID, std::int64_t longEdge)>;

class TrayPhoto : public QWidget {
    Q_OBJECT
  public:
    // Room around the tile for its shadow (radius 12, 6 down) and its lift.
    static constexpr int kMargin = 24;
    static constexpr double kLift = 3;
    static constexpr std::chrono::milliseconds kQuiet{200};

    TrayPhoto(ExportModel& model, ExportPhoto photo, ThumbnailSource thumbnail,
              client::Clock& clock, style::FrameTicker& ticker, QWidget* parent = nullptr);
    ~TrayPhoto() override;

    // The tray's inputs. Each starts a new refresh when it changes what the
    // preview is rendered for.
    void setShape(const FramedShape& shape);
    // The tile's place in its parent's coordinates.
    void setPlace(const QRectF& place);
    void setFlownImage(const std::optional<QImage>& image);
    void setLanded(bool landed);
    void setNear(bool near);
    void setMark(const ExportMark& mark);

    const ExportPhoto& photo() const { return photo_; }
    QRectF place() const { return place_; }
    // The tile within the widget, without the lift.
    QRectF tileRect() const;
    bool isLanded() const { return landed_; }
    bool isNear() const { return near_; }
    const ExportMark& mark() const { return mark_; }
    bool isHovering() const { return hovering_; }
    bool isRendering() const { return rendering_; }
    // What the picture shows now.
    bool showsRendered() const;
    const std::optional<QImage>& sharper() const { return sharper_; }
    // The key the preview on hand was rendered for.
    std::optional<TrayRenderKey> renderedKey() const;
    // The key the tile renders for now.
    TrayRenderKey renderKey() const;
    design::FailureDot* failureDot() const { return dot_; }
    design::Spinner* spinner() const { return spinner_; }
    // The working rim's host: an empty child over the tile.
    QWidget* face() const { return face_; }
    // Paints the tile into `painter` with its decorations or without them
    // (for the benchmark's comparison).
    void paintTile(QPainter& painter, bool decorated);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

  private:
    struct Rendered {
        ExportPreview preview;
        TrayRenderKey key;
    };
    // A picture scaled to the size it is drawn at, and what it was made from.
    struct Scaled {
        qint64 key = 0;
        QRectF source;
        QImage image;
    };
    struct TaskKey {
        TrayRenderKey render;
        bool near = false;
        friend bool operator==(const TaskKey&, const TaskKey&) = default;
    };

    void refreshTask();
    client::Task<> refresh(TrayRenderKey key, bool near);
    void setHovering(bool hovering);
    void placeChildren();
    void updateMarkDecorations();
    void updateSpinner();
    double scale() const;
    const QImage& shadowImage(const QSizeF& tile, double radius);
    void drawFilling(QPainter& painter, const QRectF& target, const QImage& image,
                     Scaled& cache) const;
    void paintPicture(QPainter& painter, const QRectF& tile,
                      const std::optional<Rendered>& rendered, const TrayRenderKey& key);

    QPointer<ExportModel> model_;
    ExportPhoto photo_;
    ThumbnailSource thumbnail_;
    client::Clock& clock_;
    style::FrameTicker& ticker_;
    FramedShape shape_{1.0, std::nullopt};
    QRectF place_;
    std::optional<QImage> flown_;
    bool landed_ = false;
    bool near_ = false;
    ExportMark mark_{ExportMark::Kind::none};
    bool hovering_ = false;
    bool rendering_ = false;
    std::optional<QImage> sharper_;
    std::optional<Rendered> rendered_;
    // What showed before the newest preview, while it fades in.
    std::optional<Rendered> previous_;
    std::optional<TaskKey> taskKey_;
    client::TaskHandle task_;
    style::Animator landedOpacity_;
    style::Animator markOpacity_;
    style::Animator lift_;
    style::Animator fadeIn_;
    QWidget* face_;
    design::FailureDot* dot_;
    design::Spinner* spinner_;
    // Owned by the face.
    style::WorkingRimModifier* rim_;
    bool framedRim_ = false;
    Scaled renderedScaled_;
    Scaled otherScaled_;
    Scaled insideScaled_;
    QImage shadow_;
    QSizeF shadowSize_;
    double shadowScale_ = 0;
    double shadowRadius_ = 0;
    // Declared last: destroyed first, with the refresh.
    client::TaskScope scope_;
};

}  // namespace palomir::exporting
