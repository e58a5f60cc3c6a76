#pragma once

// The retouch tool's options bar over the photo: the mode of the next spots
// (heal, clone, remove object) as a segmented control, then the brush size
// and feather sliders, in one row on the over-photo glass. It keeps nothing
// of its own: it shows and sets the develop model's `spotMode`, `spotSize`
// and `spotFeather`, which only spots made afterwards use, and raises
// `previewsBrush` while a slider edit lasts, so the overlay shows the brush
// ring in the middle of the photo. It never edits the document. Laid over the
// options rectangle at the bottom of the photo area; only the glass takes
// the pointer. GUI thread.

#include <QPointer>
#include <QWidget>

#include "palomir/style/slider_scale.hpp"

namespace palomir::design {
class GlassPanel;
class ParameterSlider;
class SegmentedControl;
}  // namespace palomir::design
namespace palomir::style {
class FrameTicker;
}

namespace palomir::develop {

class DevelopModel;

class HealOptions : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 38;
    static constexpr int kSizeWidth = 190;
    static constexpr int kFeatherWidth = 196;

    // The mode control's thumb moves on `ticker`, which must outlive the bar.
    HealOptions(DevelopModel& model, style::FrameTicker& ticker, QWidget* parent);

    static style::SliderScale sizeScale();
    static style::SliderScale featherScale();

    DevelopModel* model() const { return model_; }
    design::GlassPanel* panel() const { return panel_; }
    design::SegmentedControl* modes() const { return modes_; }
    design::ParameterSlider* sizeSlider() const { return size_; }
    design::ParameterSlider* featherSlider() const { return feather_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();
    void place();

    QPointer<DevelopModel> model_;
    design::GlassPanel* panel_ = nullptr;
    design::SegmentedControl* modes_ = nullptr;
    design::ParameterSlider* size_ = nullptr;
    design::ParameterSlider* feather_ = nullptr;
};

}  // namespace palomir::develop
