#pragma once

// The content of the add-part popover: every kind of mask part in four
// groups (machine-learning selections, drawn parts, ranges, mask picture),
// one clickable row per kind that tints under the pointer. GUI thread.

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <optional>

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

    // With an `unavailable` reason the row takes no click and says why below
    // its title.
    KindRow(PartKind kind, std::function<void()> action, QWidget* parent = nullptr,
            std::optional<QString> unavailable = std::nullopt);
    PartKind kind() const { return kind_; }
    const std::optional<QString>& unavailable() const { return unavailable_; }
    bool isHovering() const { return hovering_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QRectF reasonRect() const;

    PartKind kind_;
    std::optional<QString> unavailable_;
    bool hovering_ = false;
    design::ContextFollower follower_;
};

class MaskKindPicker final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 220;

    // Why a kind cannot be had, when it cannot; may be empty.
    using Unavailable = std::function<std::optional<QString>(PartKind)>;

    explicit MaskKindPicker(std::function<void(PartKind)> onPick, QWidget* parent = nullptr,
                            const Unavailable& unavailable = {});
};

}  // namespace palomir::develop
