#pragma once

// The content of the add-part popover: every kind of mask part in four
// groups (machine-learning selections, drawn parts, ranges, mask picture),
// one clickable row per kind that tints under the pointer. GUI thread.

#include <QAbstractButton>
#include <QWidget>
#include <functional>

#include "palomir/design/labels.hpp"
#include "palomir/develop/mask_values.hpp"

namespace palomir::develop {

// A title in the section-label style (caption font, tracked, upper case).
class SectionTitle final : public QWidget {
    Q_OBJECT
  public:
    SectionTitle(const QString& text, design::InkRole ink, QWidget* parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString text_;
    design::InkRole ink_;
    design::ContextFollower follower_;
};

class KindRow final : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr double kHeight = 32;
    static constexpr double kTile = 26;

    KindRow(PartKind kind, std::function<void()> action, QWidget* parent = nullptr);
    PartKind kind() const { return kind_; }
    bool isHovering() const { return hovering_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    PartKind kind_;
    bool hovering_ = false;
    design::ContextFollower follower_;
};

class MaskKindPicker final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 220;

    explicit MaskKindPicker(std::function<void(PartKind)> onPick, QWidget* parent = nullptr);
};

}  // namespace palomir::develop
