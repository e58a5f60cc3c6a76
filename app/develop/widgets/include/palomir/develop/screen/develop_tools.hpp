#pragma once

// The compare controls of the top bar in the develop workspace: three icon
// buttons, before, split and side by side, each drawing its mode's compare
// glyph. A button is on while its mode is, and stays usable while its mode
// is on even when comparing is not possible, so that comparing can always be
// ended. The view keeps no state: it follows the develop model's compare
// mode and what decides whether it can compare. GUI thread.

#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <array>

#include "palomir/develop/develop_values.hpp"

namespace palomir::design {
class IconButton;
}

namespace palomir::develop {

class DevelopModel;

// The 16-point glyph of a compare mode and the two shapes it is built from.
namespace CompareGlyph {
inline constexpr double kSide = 16;
inline constexpr double kLineWidth = 1.25;

// The triangle under the diagonal from the lower-left to the upper-right
// corner of `rect` (y grows downward).
QPainterPath halfCut(const QRectF& rect);
// Two open chevrons pointing outward, each 0.32 of the width deep.
QPainterPath chevrons(const QRectF& rect);
// Paints the glyph of `mode` centred on `centre` in `ink`; `off` draws the
// glyph of `before`.
void paint(QPainter& painter, Compare mode, QPointF centre, const QColor& ink);
}  // namespace CompareGlyph

class DevelopTools : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kButtonSize = 28;
    static constexpr double kSpacing = 2;
    // The modes of the three buttons, in their order.
    static constexpr std::array<Compare, 3> kModes{Compare::before, Compare::split,
                                                   Compare::sideBySide};

    explicit DevelopTools(DevelopModel& model, QWidget* parent = nullptr);

    // The button of `mode` (before, split or side by side).
    design::IconButton* button(Compare mode) const;

  private:
    void refresh();

    QPointer<DevelopModel> model_;
    std::array<design::IconButton*, 3> buttons_{};
};

}  // namespace palomir::develop
