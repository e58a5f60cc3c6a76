#pragma once

// The one pop-up picker of every screen: a capsule showing the chosen item's
// title and a chevron; a press opens at once a menu of checkable items in
// sections, the chosen one checked. The choice belongs to the caller: picking
// an item calls `onPick` with its id, and the caller sets the selection. Item
// and section titles are data and shown as written (an & stays an &). GUI
// thread.

#include <QMenu>
#include <QToolButton>
#include <functional>
#include <vector>

#include "palomir/design/labels.hpp"

namespace palomir::design {

struct PopUpItem {
    QString id;
    QString title;
};

struct PopUpSection {
    // No header when empty.
    QString title;
    std::vector<PopUpItem> items;
};

class PopUpButton : public QToolButton {
    Q_OBJECT
  public:
    using OnPick = std::function<void(const QString& id)>;

    static constexpr double kHeight = 28;
    static constexpr double kInset = 14;

    PopUpButton(std::vector<PopUpSection> sections, QString selection, OnPick onPick,
                QWidget* parent = nullptr);

    void setSections(std::vector<PopUpSection> sections);
    void setSelection(const QString& id);
    QString selection() const { return selection_; }
    // The chosen item's title; empty when the selection matches no item.
    QString shownTitle() const;
    QMenu* pickerMenu() const { return menu_; }
    bool isHovering() const { return hovering_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // A data text as a menu shows it literally: every & doubled.
    static QString menuText(const QString& text);

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void rebuild();
    void refreshChecks();

    std::vector<PopUpSection> sections_;
    QString selection_;
    OnPick onPick_;
    QMenu* menu_;
    bool hovering_ = false;
    ContextFollower follower_;
};

}  // namespace palomir::design
