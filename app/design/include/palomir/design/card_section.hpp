#pragma once

// A collapsible section on a well: a 32-point header whose whole row (the
// accessory apart, which keeps its own clicks) toggles the section, with a
// chevron that turns down and a small-capital title; below it, while
// expanded, the content. Expansion belongs to the caller, read and written
// through the getter and setter it passes; a toggle runs through withMotion
// with Motion.quick, so the chevron and the content's reveal move with the
// spring and jump under reduce motion. With a drag closure the header is an
// inner drag source: a QDrag carrying the closure's plain text, with the
// title chip as its picture. GUI thread.

#include <QAbstractButton>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "palomir/design/labels.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"

namespace palomir::design {

class CardSection;

// The header's title button: the section's one hit area.
class SectionHeader final : public QAbstractButton {
    Q_OBJECT
  public:
    explicit SectionHeader(CardSection* section);
    CardSection* section() const { return section_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    CardSection* section_;
    QPointF pressed_;
};

class CardSection : public QWidget {
    Q_OBJECT
  public:
    using Get = std::function<bool()>;
    using Set = std::function<void(bool)>;
    // The plain text an inner drag of the header carries.
    using Drag = std::function<QString()>;

    static constexpr double kHeaderHeight = 32;
    static constexpr double kPadding = 12;
    static constexpr double kContentTop = 2;
    static constexpr double kContentBottom = 10;

    // `accessory` and `content` may be null; the section owns both.
    CardSection(QString title, Get getExpanded, Set setExpanded, Drag drag, QWidget* accessory,
                QWidget* content, style::FrameTicker& ticker, QWidget* parent = nullptr);

    QString title() const { return title_; }
    bool isExpanded() const { return get_ && get_(); }
    SectionHeader* header() const { return header_; }
    QWidget* accessory() const { return accessory_; }
    QWidget* content() const { return content_; }
    bool hasDrag() const { return bool(drag_); }

    // How far the content is shown now (0 collapsed, 1 expanded); the chevron
    // turns 90 degrees times this.
    double reveal() const { return reveal_.value().toDouble(); }
    double chevronDegrees() const { return 90 * reveal(); }
    bool isMoving() const { return reveal_.isRunning(); }

    // The accessibility value: the expanded or collapsed text.
    QString accessibleValue() const;

    // Runs the toggle a click on the header runs.
    void toggle();
    // Reads the caller's value again; the change moves under whatever
    // withMotion surrounds the call.
    void expansionChanged();

    // What a header drag carries and shows (none without a drag closure).
    std::unique_ptr<QMimeData> headerDragData() const;
    QPixmap headerDragPixmap() const;
    // Starts the inner drag (a QDrag, run until it ends).
    void startHeaderDrag();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void layOut();
    double contentHeight(int width) const;
    bool reduceMotion() const;

    QString title_;
    Get get_;
    Set set_;
    Drag drag_;
    QWidget* accessory_;
    QWidget* content_;
    SectionHeader* header_;
    style::Animator reveal_;
    ContextFollower follower_;
};

}  // namespace palomir::design
