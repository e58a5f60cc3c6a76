#pragma once

// The body of a white-balance adjustment's block: the generic rows of all its
// parameters and, at the trailing edge below them, the eyedropper button that
// turns picking the white balance from the photo on and off. Whether picking
// is on lives in the develop model, so the button follows a finished pick or
// the develop command as well as its own presses. GUI thread.

#include <QPointer>

#include "palomir/develop/parts/custom_panel.hpp"

namespace palomir::design {
class IconButton;
}

namespace palomir::develop {

class WhiteBalancePanel final : public CustomPanel {
    Q_OBJECT
  public:
    static constexpr double kSpacing = 2;
    static constexpr double kButtonSize = 24;

    WhiteBalancePanel(DevelopModel& model, const v1::Adjustment& adjustment,
                      QWidget* parent = nullptr);

    design::IconButton* eyedropper() const { return eyedropper_; }

  private:
    void refresh();

    QPointer<DevelopModel> model_;
    design::IconButton* eyedropper_ = nullptr;
};

}  // namespace palomir::develop
