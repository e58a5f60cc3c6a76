#pragma once

// The body of a colour-grading adjustment's block: one grading wheel for each
// of the shadows, mid-tones and highlights, and below them the generic rows of
// every parameter that no range owns. A range R keeps its hue in degrees
// ("R_hue"), its amount and luminance in per cent ("R_saturation",
// "R_luminance"); nothing is clamped either way. Each wheel change writes all
// three of its range's values in one step with the wheel's phase. The panel
// keeps no state: the wheels read the develop model again whenever its
// document or drafts change. GUI thread.

#include <QColor>
#include <QPointer>
#include <array>
#include <string>

#include "palomir/develop/parts/custom_panel.hpp"
#include "palomir/style/change_phase.hpp"
#include "palomir/style/theme.hpp"

namespace palomir::design {
class GradingWheel;
}

namespace palomir::develop {

class GradingPanel final : public CustomPanel {
    Q_OBJECT
  public:
    static constexpr double kSpacing = 8;
    static constexpr double kWheelSpacing = 14;
    static constexpr double kTopPadding = 4;
    // The ranges, left to right.
    static constexpr std::array<const char*, 3> kRanges = {"shadows", "midtones", "highlights"};

    GradingPanel(DevelopModel& model, const v1::Adjustment& adjustment, QWidget* parent = nullptr);

    // True for every id that begins with a range and an underscore.
    static bool ownedByRange(const std::string& parameter);
    // The range's values as the wheel shows them; a missing value or one of
    // another kind counts as 0.
    style::WheelValue wheelValue(const std::string& range) const;
    // The wheel's change: all three values of the range in one step.
    void setWheel(const style::WheelValue& value, const std::string& range,
                  style::ChangePhase phase);
    // The swatch of a hue: saturation 0.55, brightness 0.8.
    static QColor swatch(double hue);

    design::GradingWheel* wheel(const std::string& range) const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();
    double number(const std::string& parameter) const;

    QPointer<DevelopModel> model_;
    v1::Adjustment adjustment_;
    std::array<design::GradingWheel*, 3> wheels_{};
};

}  // namespace palomir::develop
