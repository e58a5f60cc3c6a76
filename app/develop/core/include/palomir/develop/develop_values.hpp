#pragma once

// The small value types of the develop model: zoom, compare mode, tool, one
// parameter change and its key, and the mask and guide values the develop
// tools keep on the model. Plain values; any thread.

#include <QLineF>
#include <QPointF>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/localized_text.hpp"
#include "palomir/develop/mask_values.hpp"
#include "palomir/v1/document.pb.h"
#include "palomir/v1/render.pb.h"

namespace palomir::develop {

// Fit, or a scale in device pixels per picture pixel.
class Zoom {
  public:
    static Zoom fit() { return Zoom(std::nullopt); }
    static Zoom scale(double value) { return Zoom(value); }

    bool isFit() const { return !scale_; }
    // Only while not fit.
    double scaleValue() const { return *scale_; }

    friend bool operator==(const Zoom&, const Zoom&) = default;

  private:
    explicit Zoom(std::optional<double> scale) : scale_(scale) {}
    std::optional<double> scale_;
};

enum class Compare { off, before, split, sideBySide };
inline constexpr Compare kAllCompares[] = {Compare::off, Compare::before, Compare::split,
                                           Compare::sideBySide};

enum class Tool { edit, crop, mask, heal };
// The tool rail's name of the tool.
client::LocalizedText title(Tool tool);

// One parameter of one adjustment.
struct Key {
    std::string adjustment;
    std::string parameter;
    friend auto operator<=>(const Key&, const Key&) = default;
};

struct Change {
    std::string adjustment;
    std::string parameter;
    palomir::v1::ParameterValue value;
};

// Values the crop, guide, mask and brush tools keep on the model; they grow
// with those tools.
// A line the user drew in the crop tool that should become vertical or
// horizontal; its ends in normalised source coordinates.
struct CropGuide {
    enum class Direction { vertical, horizontal };

    QUuid id;
    QPointF start;
    QPointF end;
    Direction direction = Direction::vertical;

    // Whether a stroke from `start` to `end` (normalised) on a photo of
    // width / height `aspect` runs more across than up, in pixels.
    static bool isHorizontal(QPointF start, QPointF end, double aspect);

    // All four fields equal, the points exactly.
    friend bool operator==(const CropGuide& a, const CropGuide& b) {
        return a.id == b.id && a.start.x() == b.start.x() && a.start.y() == b.start.y() &&
               a.end.x() == b.end.x() && a.end.y() == b.end.y() && a.direction == b.direction;
    }
};

// Where a guide is drawn: its ends in normalised cropped-output coordinates.
struct GuidePlace {
    QPointF start;
    QPointF end;
    friend bool operator==(const GuidePlace& a, const GuidePlace& b) {
        return a.start.x() == b.start.x() && a.start.y() == b.start.y() && a.end.x() == b.end.x() &&
               a.end.y() == b.end.y();
    }
};

struct BrushSettings {
    double size = 40;
    double feather = 50;
    double flow = 100;
    bool autoMask = false;
    friend bool operator==(const BrushSettings&, const BrushSettings&) = default;
};

// The key under which a pending stage's progress is kept: "adjustment/item".
std::string progressKey(const palomir::v1::PendingStage& stage);

}  // namespace palomir::develop
