#pragma once

// The nine places a watermark can sit, in three rows of three (top, middle,
// bottom; each left to right), on a small rounded well of the control fill
// with a hairline inside its edge; 74 × 48 in all. Each place is a 14 × 10
// cell that takes clicks everywhere; the chosen place shows a large accent
// dot with the accent edge, the others a small dot in the secondary ink at
// half opacity. The anchor belongs to the caller (getter and setter); a
// value that is no place marks none. A change of the anchor moves the dots
// with Motion.quick, at once under reduce motion. For accessibility the
// picker is one element holding the nine unlabelled buttons. GUI thread.

#include <QAbstractButton>
#include <QWidget>
#include <array>
#include <functional>

#include "palomir/design/labels.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/v1/export_service.pb.h"

namespace palomir::exporting {

class AnchorPicker : public QWidget {
    Q_OBJECT
  public:
    using Get = std::function<palomir::v1::WatermarkAnchor()>;
    using Set = std::function<void(palomir::v1::WatermarkAnchor)>;

    static constexpr QSize kSize{74, 48};
    static constexpr QSize kCell{14, 10};
    static constexpr int kColumnSpacing = 10;
    static constexpr int kRowSpacing = 4;
    static constexpr int kPaddingX = 6;
    static constexpr int kPaddingY = 5;
    static constexpr double kCornerRadius = 5;
    static constexpr double kChosenDot = 8;
    static constexpr double kOtherDot = 5;
    static QColor chosenColor() { return QColor::fromRgbF(242 / 255.0, 207 / 255.0, 29 / 255.0); }

    static constexpr std::array<palomir::v1::WatermarkAnchor, 9> kPlaces{
        palomir::v1::WATERMARK_ANCHOR_TOP_LEFT,    palomir::v1::WATERMARK_ANCHOR_TOP,
        palomir::v1::WATERMARK_ANCHOR_TOP_RIGHT,   palomir::v1::WATERMARK_ANCHOR_LEFT,
        palomir::v1::WATERMARK_ANCHOR_CENTER,      palomir::v1::WATERMARK_ANCHOR_RIGHT,
        palomir::v1::WATERMARK_ANCHOR_BOTTOM_LEFT, palomir::v1::WATERMARK_ANCHOR_BOTTOM,
        palomir::v1::WATERMARK_ANCHOR_BOTTOM_RIGHT};

    AnchorPicker(Get get, Set set, style::FrameTicker& ticker, QWidget* parent = nullptr);

    // The button of place `index` (in the order of kPlaces).
    QAbstractButton* place(int index) const { return cells_[std::size_t(index)]; }
    // The index of the chosen place; none when the anchor is no place.
    std::optional<int> chosenIndex() const;
    // The dot of place `index` as drawn now, in the picker's coordinates.
    QRectF dotRect(int index) const;
    bool isMoving() const { return move_.isRunning(); }

    // Reads the anchor again; the dots move to it.
    void anchorChanged();

    QSize sizeHint() const override { return kSize; }
    QSize minimumSizeHint() const override { return kSize; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    friend class AnchorCell;
    // The dot's side of place `index`: between the sizes by the move.
    double dotSide(int index) const;
    void paintDot(QPainter& painter, int index) const;

    Get get_;
    Set set_;
    std::array<QAbstractButton*, 9> cells_{};
    std::optional<int> from_;
    std::optional<int> to_;
    // 0 at the place before, 1 at the chosen one.
    style::Animator move_;
    design::ContextFollower follower_;
};

}  // namespace palomir::exporting
