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
#include "palomir/develop/parts/section_title.hpp"

namespace palomir::develop {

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
