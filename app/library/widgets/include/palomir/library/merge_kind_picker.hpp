#pragma once

// A choice of one merge kind among a given list: a row of kind tiles on a
// sunken well, with a raised thumb behind the chosen tile. A press chooses
// its kind through the caller's setter, and the thumb slides there from the
// old tile with Motion.quick (at once under reduce motion). The choice
// belongs to the caller: a picker reads it through its getter, and follows a
// change made elsewhere when told with selectionChanged() (the thumb moves
// under whatever withMotion surrounds that call). A choice outside the list
// shows no thumb and no chosen tile. GUI thread; the ticker outlives it.

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "palomir/design/labels.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/v1/merge_service.pb.h"

namespace palomir::library {

class MergeKindButton;

class MergeKindPicker final : public QWidget {
    Q_OBJECT
  public:
    using Get = std::function<palomir::v1::MergeKind()>;
    using Set = std::function<void(palomir::v1::MergeKind)>;

    static constexpr double kInset = 2;
    static constexpr double kSpacing = 2;
    static constexpr double kTileMinimumWidth = 58;
    static constexpr double kWellRadius = 9;
    static constexpr double kThumbRadius = 7;

    MergeKindPicker(std::vector<palomir::v1::MergeKind> kinds, Get get, Set set,
                    style::FrameTicker& ticker, QWidget* parent = nullptr);

    const std::vector<palomir::v1::MergeKind>& kinds() const { return kinds_; }
    MergeKindButton* button(int index) const { return buttons_.at(std::size_t(index)); }
    // The index of the chosen kind, if it is among the kinds.
    std::optional<int> chosenIndex() const { return chosen_; }
    // The thumb as drawn now; none without a chosen kind.
    std::optional<QRectF> thumbRect() const;
    bool isThumbMoving() const { return thumb_.isRunning(); }
    // The well's opacity over the theme's well fill: 0.6 at night, 0.2 by day.
    static double wellOpacity(bool day) { return day ? 0.2 : 0.6; }

    // Reads the choice again; the thumb moves to it.
    void selectionChanged();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void press(palomir::v1::MergeKind kind);
    void layOutButtons();
    bool reduceMotion() const;

    std::vector<palomir::v1::MergeKind> kinds_;
    Get get_;
    Set set_;
    std::vector<MergeKindButton*> buttons_;
    std::optional<int> chosen_;
    style::Animator thumb_;
    bool thumbShown_ = false;
    design::ContextFollower follower_;
};

}  // namespace palomir::library
