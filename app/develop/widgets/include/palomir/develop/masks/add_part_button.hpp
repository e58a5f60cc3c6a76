#pragma once

// The button that adds a mask part: a wide labelled capsule or an icon button
// that opens the kind picker in a popover below itself and hands the picked
// kind to its action once the popover has closed. GUI thread.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "palomir/design/labels.hpp"
#include "palomir/design/popover.hpp"
#include "palomir/develop/mask_values.hpp"
#include "palomir/develop/masks/mask_kind_picker.hpp"
#include "palomir/develop/parts/symbol_button.hpp"

namespace palomir::design {
class IconButton;
}  // namespace palomir::design

namespace palomir::develop {

// The labelled form's capsule: the symbol and the title in the body font.
class AddPartCapsule final : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr double kHeight = 26;
    static constexpr double kInset = 12;

    AddPartCapsule(const QString& title, const QString& symbolName, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent*) override;

  private:
    QString symbol_;
    design::ContextFollower follower_;
};

class AddPartButton final : public QWidget {
    Q_OBJECT
  public:
    using OnAdd = std::function<void(PartKind)>;

    // With a title, a wide capsule whose tooltip is `help` or else the
    // title; without one, a 24-point icon button whose tooltip is `help` or
    // else "develop.mask.add", shown on while the picker is open.
    AddPartButton(std::optional<QString> title, const QString& symbolName,
                  const std::optional<QString>& help, OnAdd onAdd, QWidget* parent = nullptr);

    bool isChoosing() const { return choosing_; }
    // The kinds the picker shows as not available, with why.
    void setUnavailable(MaskKindPicker::Unavailable unavailable) {
        unavailable_ = std::move(unavailable);
    }
    // Opens the kind picker below the button.
    void choose();
    // The open popover, if any.
    design::Popover* popover() const { return popover_; }
    // The capsule of the labelled form or the icon button of the other.
    QAbstractButton* button() const { return button_; }
    // Closes the popover and then calls the action with `kind`.
    void pick(PartKind kind);

  private:
    void setChoosing(bool choosing);

    OnAdd onAdd_;
    MaskKindPicker::Unavailable unavailable_;
    QAbstractButton* button_ = nullptr;
    design::IconButton* icon_ = nullptr;
    QPointer<design::Popover> popover_;
    bool choosing_ = false;
};

}  // namespace palomir::develop
