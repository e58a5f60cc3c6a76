#pragma once

// One part of the selected mask in the mask inspector: a header (kind, mode,
// inversion, removal; a click selects the part) and the controls of the
// part's kind (luminance bounds, radial feather, colour samples and range,
// picked instances, picture name, scale and rotation). The row addresses its
// part by position; a change that no longer finds a part (or a sample) at
// that position in the mask it is applied to changes nothing. Every change
// goes through the develop model. GUI thread.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "palomir/design/labels.hpp"
#include "palomir/style/change_phase.hpp"
#include "palomir/style/slider_scale.hpp"
#include "palomir/v1/document.pb.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace palomir::design {
class ParameterSlider;
}

namespace palomir::develop {

class DevelopModel;
class SymbolButton;

// The kind controls a part gets; parts of the same shape can be shown by one row.
enum class PartControls { none, luminance, radial, colorRange, instances, picture };
PartControls partControls(const palomir::v1::SelectionPart& part);

// The sliders of the kinds, as the row shows them.
style::SliderScale luminanceScale();
style::SliderScale colorRangeScale();
style::SliderScale pictureScaleScale();
style::SliderScale pictureRotationScale();

// A colour sample's swatch; removes its sample when clicked.
class SampleSwatch final : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int kSide = 16;
    SampleSwatch(QColor color, QWidget* parent = nullptr);
    QColor color() const { return color_; }
    void setColor(QColor color) {
        color_ = color;
        update();
    }
    QSize sizeHint() const override { return {kSide, kSide}; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QColor color_;
    design::ContextFollower follower_;
};

class PartRow final : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kLabelWidth = 96;
    static constexpr int kHeaderHeight = 24;

    PartRow(DevelopModel& model, const palomir::v1::LocalAdjustment& mask, int index,
            const palomir::v1::SelectionPart& part, QWidget* parent = nullptr);

    // Shows the part again, as the mask now holds it; the same controls.
    void setPart(const palomir::v1::LocalAdjustment& mask, const palomir::v1::SelectionPart& part);

    int index() const { return index_; }
    bool isSelected() const;
    QString title() const { return title_; }
    QString glyph() const { return glyph_; }
    QWidget* header() const { return header_; }
    SymbolButton* modeButton() const { return mode_; }
    SymbolButton* invertButton() const { return invert_; }
    SymbolButton* removeButton() const { return remove_; }
    // The kind's sliders in the order shown.
    const std::vector<design::ParameterSlider*>& sliders() const { return sliders_; }
    const std::vector<SampleSwatch*>& swatches() const { return swatches_; }
    // The instances line's text and its clear button (none without the line).
    QLabel* instancesText() const { return instancesText_; }
    QAbstractButton* clearInstances() const { return clear_; }
    // The picture-name line (none without it).
    QLabel* pictureName() const { return pictureName_; }
    // What the kind's slider `slider` does with a change (a value from the
    // slider, or any other that reaches it).
    void applySlider(int slider, double value, style::ChangePhase phase);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    using PartChange = std::function<void(palomir::v1::SelectionPart&)>;
    void change(style::ChangePhase phase, const PartChange& edit);
    void removePart();
    void addSlider(const char* key, style::SliderScale scale,
                   std::function<void(palomir::v1::SelectionPart&, double)> edit);
    void buildSamples();
    void showValues();

    QPointer<DevelopModel> model_;
    std::string maskID_;
    int index_;
    palomir::v1::SelectionPart part_;
    PartControls controls_;
    QString title_;
    QString glyph_;
    QWidget* header_;
    SymbolButton* mode_;
    SymbolButton* invert_;
    SymbolButton* remove_;
    QVBoxLayout* column_;
    std::vector<design::ParameterSlider*> sliders_;
    std::vector<std::function<void(palomir::v1::SelectionPart&, double)>> edits_;
    QHBoxLayout* samplesRow_ = nullptr;
    std::vector<SampleSwatch*> swatches_;
    QLabel* instancesText_ = nullptr;
    QAbstractButton* clear_ = nullptr;
    QLabel* pictureName_ = nullptr;
    design::ContextFollower follower_;
};

}  // namespace palomir::develop
