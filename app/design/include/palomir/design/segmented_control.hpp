#pragma once

// A choice among a few exclusive options: text segments in a sunken capsule
// (the well), with a raised capsule (the thumb) behind the selected one that
// slides to a newly pressed segment with Motion.quick and jumps under reduce
// motion. The selection belongs to the caller, read and written through the
// getter and setter it passes; a value matching no option draws no thumb.
// A caller that changes the value elsewhere calls selectionChanged(), and the
// thumb moves under whatever withMotion surrounds that call. GUI thread.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "palomir/design/labels.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"

namespace palomir::design {

struct SegmentOption {
    QString id;
    QString title;
    // The segment's tooltip; none shows no tooltip.
    std::optional<QString> help;
};

class SegmentedControl;

// One segment: its whole rectangle is the hit area.
class SegmentButton final : public QAbstractButton {
    Q_OBJECT
  public:
    SegmentButton(SegmentedControl* control, int index);
    int index() const { return index_; }
    bool isSelectedSegment() const;
    QString title() const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    SegmentedControl* control_;
    int index_;
};

class SegmentedControl : public QWidget {
    Q_OBJECT
  public:
    using Get = std::function<QString()>;
    using Set = std::function<void(const QString&)>;

    static constexpr double kSegmentHeight = 24;
    static constexpr double kInset = 2;
    static constexpr double kSpacing = 2;
    static constexpr double kTextInset = 10;

    SegmentedControl(std::vector<SegmentOption> options, Get get, Set set, bool caption,
                     style::FrameTicker& ticker, QWidget* parent = nullptr);

    const std::vector<SegmentOption>& options() const { return options_; }
    bool isCaption() const { return caption_; }
    // The index of the option equal to the caller's value, if any.
    std::optional<int> selectedIndex() const { return selected_; }
    SegmentButton* segment(int index) const;
    // Where the segment lies now, in the control's coordinates.
    QRectF segmentRect(int index) const;
    // The thumb as drawn now; none when the value matches no option.
    std::optional<QRectF> thumbRect() const;
    bool isThumbMoving() const { return thumb_.isRunning(); }

    // Reads the caller's value again and moves the thumb to it.
    void selectionChanged();

    // The label's font for a segment of this control.
    QFont segmentFont(bool selected) const;
    // The label text as shown (upper case in the caption look).
    QString shownTitle(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    friend class SegmentButton;
    void press(int index);
    void layOut();
    bool reduceMotion() const;

    std::vector<SegmentOption> options_;
    Get get_;
    Set set_;
    bool caption_;
    std::vector<SegmentButton*> segments_;
    std::vector<QRectF> rects_;
    std::optional<int> selected_;
    style::Animator thumb_;
    bool thumbShown_ = false;
    ContextFollower follower_;
};

}  // namespace palomir::design
