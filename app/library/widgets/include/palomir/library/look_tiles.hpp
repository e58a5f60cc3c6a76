#pragma once

// One saved look of the selection panel: a small picture of the panel's photo
// version rendered with the look's settings, on the well colour, and the
// look's name under it. A click applies the look to what the library's
// commands act on, not only to the version shown. The tile renders its own
// preview when it is first shown and again when the look or the version
// changes; the previous picture stays until the new one arrives. GUI thread.

#include <QAbstractButton>
#include <QImage>
#include <QString>
#include <cstdint>
#include <optional>

#include "palomir/client/task.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/thumbnail.hpp"
#include "palomir/v1/preset_service.pb.h"

namespace palomir::library {

class LookTile : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr double kPictureHeight = 64;
    static constexpr double kRadius = 7;
    static constexpr double kSpacing = 5;
    static constexpr double kLongEdgePoints = 128;

    LookTile(LibraryModel& model, palomir::v1::Preset preset, std::optional<QString> version,
             QWidget* parent = nullptr);

    const palomir::v1::Preset& preset() const { return preset_; }
    const std::optional<QString>& version() const { return version_; }
    // A new look or version renders again once the key they make changes.
    void setPreset(const palomir::v1::Preset& preset);
    void setVersion(const std::optional<QString>& version);

    // The preview's identity: the look's id, "/", the version (or nothing).
    QString previewKey() const;
    // The long edge in pixels of a preview at a display scale.
    static std::uint32_t longEdge(double scale);
    const std::optional<Thumbnail>& preview() const { return preview_; }
    // How many renders the tile asked for.
    int renders() const { return renders_; }
    // A render was asked for and has not ended.
    bool isRendering() const {
        return renders_ > 0 && !rendering_.isFinished() && !rendering_.isCancelled();
    }
    bool isHovering() const { return hovering_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

  private:
    void restart();
    client::Task<> render(QString key, palomir::v1::Preset preset, QString version,
                          std::uint32_t edge);

    LibraryModel* model_;
    palomir::v1::Preset preset_;
    std::optional<QString> version_;
    std::optional<Thumbnail> preview_;
    std::optional<QString> renderedKey_;
    bool hovering_ = false;
    int renders_ = 0;
    client::TaskHandle rendering_;
    client::TaskScope scope_;
    design::ContextFollower follower_;
};

}  // namespace palomir::library
