#pragma once

// The retouch tool's inspector card: the selected spot's mode with its
// explanation, its feather and opacity sliders (a drag drafts the spot and
// commits it once at the end) and the button that removes it; without a
// selected spot, a line asking to choose one. Keeps nothing of its own and
// reads the develop model again on every change. GUI thread.

#include <QPointer>
#include <optional>
#include <string>

#include "palomir/develop/lists/short_list.hpp"
#include "palomir/develop/retouch/spot_mode.hpp"
#include "palomir/style/slider_scale.hpp"

class QAbstractButton;
class QLabel;

namespace palomir::design {
class ParameterSlider;
}

namespace palomir::develop {

class DevelopModel;

class SpotInspector final : public ShortListInspector {
    Q_OBJECT
  public:
    static constexpr double kLabelWidth = 96;

    explicit SpotInspector(DevelopModel& model, QWidget* parent = nullptr);

    static style::SliderScale featherScale();
    static style::SliderScale opacityScale();

    // The id of the spot shown, if any.
    const std::optional<std::string>& shownSpot() const { return shown_; }
    QLabel* choose() const { return hint(); }
    QLabel* title() const { return title_; }
    QLabel* help() const { return help_; }
    design::ParameterSlider* featherSlider() const { return feather_; }
    design::ParameterSlider* opacitySlider() const { return opacity_; }
    QAbstractButton* removeButton() const { return remove_; }

  private:
    void refresh();
    void rebuild();

    QPointer<DevelopModel> model_;
    std::optional<std::string> shown_;
    bool built_ = false;
    QLabel* title_ = nullptr;
    QWidget* symbol_ = nullptr;
    QLabel* help_ = nullptr;
    design::ParameterSlider* feather_ = nullptr;
    design::ParameterSlider* opacity_ = nullptr;
    QAbstractButton* remove_ = nullptr;
};

}  // namespace palomir::develop
