#pragma once

// The mask tool's inspector card for the selected mask: its name with the
// keep-shown and invert toggles, its amount, one row per part, the buttons
// that add or subtract an area, the brush action and options while a brush
// part is selected, and one collapsible section per parameter group with a
// slider for each parameter a mask can change. Without a selected mask, a
// hint. It also presents the mask picture picker while a mask-picture part
// waits, and loads the mask pictures each time it comes on screen.
//
// Values change in place while the structure (the mask, its parts' kinds,
// the selected part, the parameters) stays, so a slider being dragged is
// never rebuilt under the pointer. GUI thread.

#include <QPointer>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/client/task.hpp"
#include "palomir/design/card.hpp"
#include "palomir/develop/lists/short_list.hpp"
#include "palomir/develop/masks/mask_image_picker.hpp"
#include "palomir/style/frame_ticker.hpp"

class QLabel;

namespace palomir::design {
class CardSection;
class IconButton;
class ParameterSlider;
}  // namespace palomir::design

namespace palomir::develop {

class AddPartButton;
class BrushActions;
class BrushOptions;
class DevelopModel;
class PartRow;

class MaskInspector final : public ShortListInspector {
    Q_OBJECT
  public:
    static constexpr double kLabelWidth = 96;

    explicit MaskInspector(DevelopModel& model, QWidget* parent = nullptr);
    ~MaskInspector() override;

    // panel(): none while no mask is selected.
    QLabel* nameLabel() const { return name_; }
    design::IconButton* keepShownButton() const { return keepShown_; }
    design::IconButton* invertButton() const { return invert_; }
    design::ParameterSlider* amountSlider() const { return amount_; }
    const std::vector<PartRow*>& partRows() const { return rows_; }
    AddPartButton* addArea() const { return addArea_; }
    AddPartButton* subtractArea() const { return subtractArea_; }
    BrushActions* brushActions() const { return brushActions_; }
    BrushOptions* brushOptions() const { return brushOptions_; }
    // The parameter sections in their order, by group number.
    const std::vector<std::pair<int, design::CardSection*>>& sections() const { return sections_; }
    // The slider of a local parameter, by its id.
    design::ParameterSlider* parameterSlider(const std::string& id) const;
    // The picker shown as a sheet, if any.
    MaskImagePicker* picker() const { return picker_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    std::string structure() const;
    void refresh();
    void rebuild();
    void showValues();
    void syncSheet();
    void sheetEnded();
    QWidget* buildPanel();

    QPointer<DevelopModel> model_;
    client::SystemClock clock_;
    std::unique_ptr<style::FrameTicker> ticker_;
    std::string built_;
    QLabel* name_ = nullptr;
    design::IconButton* keepShown_ = nullptr;
    design::IconButton* invert_ = nullptr;
    design::ParameterSlider* amount_ = nullptr;
    std::vector<PartRow*> rows_;
    AddPartButton* addArea_ = nullptr;
    AddPartButton* subtractArea_ = nullptr;
    BrushActions* brushActions_ = nullptr;
    BrushOptions* brushOptions_ = nullptr;
    std::vector<std::pair<int, design::CardSection*>> sections_;
    std::map<std::string, design::ParameterSlider*> parameterSliders_;
    QPointer<QWidget> sheet_;
    QPointer<MaskImagePicker> picker_;
    std::optional<client::TaskHandle> loading_;
    // Last, so that it goes first.
    client::TaskScope scope_;
};

}  // namespace palomir::develop
