#pragma once

// The crop tool's floating control panel near the bottom of the photo area:
// the proportion menu with its orientation button, the straightening angle
// and perspective sliders, and the level, guides, turn, reset and done
// buttons, on over-photo glass in one row, or in two when one does not fit
// the width. It edits the develop model's crop and calls its crop
// operations; it draws nothing on the photo. GUI thread.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/client/task.hpp"
#include "palomir/develop/crop_proportion.hpp"
#include "palomir/style/change_phase.hpp"

class QMenu;
class QToolButton;

namespace palomir::design {
class FitChooser;
class GlassPanel;
class IconButton;
class ParameterSlider;
class Popover;
}  // namespace palomir::design

namespace palomir::develop {

class CustomRatioForm;
class DevelopModel;

class CropOptions : public QWidget {
    Q_OBJECT
  public:
    CropOptions(DevelopModel& model, QWidget* parent);
    ~CropOptions() override;

    DevelopModel& model() const { return model_; }
    // The clock the no-level notice waits on; the system clock unless set.
    void setClock(client::Clock* clock) { clock_ = clock; }

    // The proportion the panel works with: the crop's, or free landscape without one.
    CropProportion proportion() const;
    // A proportion's name as the menu and its button show it.
    QString proportionName(const CropProportion::Kind& kind) const;

    // The arrangement shown: 0 the single row, 1 the two rows.
    int arrangement() const;
    // The panel's size in a bar `width` wide: the first arrangement that
    // fits, at most that wide.
    QSize panelSize(int width) const;
    design::GlassPanel* panel() const { return panel_; }
    // The proportion menu, filled for the current crop.
    QMenu* proportionMenu();
    QToolButton* menuButton() const;
    CustomRatioForm* ratioForm() const;
    bool levels() const { return levels_; }
    bool findsNoLevel() const { return findsNoLevel_; }
    QWidget* noLevelNotice() const { return notice_; }

    // Opens the custom ratio form under the menu button.
    void enterRatio();
    // The buttons' actions.
    void level();
    void done();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    struct Controls;
    Controls makeControls(bool wide);
    QWidget* makeArrangement(Controls& controls, bool wide);
    void refresh();
    void settle(style::ChangePhase phase);
    void fillMenu(QMenu* menu);
    void place();
    client::Task<> levelTask();

    DevelopModel& model_;
    client::Clock* clock_;
    std::vector<Controls> controls_;
    design::FitChooser* chooser_ = nullptr;
    design::GlassPanel* panel_ = nullptr;
    QWidget* notice_ = nullptr;
    QPointer<design::Popover> popover_;
    QPointer<CustomRatioForm> form_;
    bool levels_ = false;
    bool findsNoLevel_ = false;
    bool placing_ = false;
    client::TaskScope scope_;
};

}  // namespace palomir::develop
