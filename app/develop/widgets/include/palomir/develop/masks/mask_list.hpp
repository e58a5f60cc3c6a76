#pragma once

// The mask tool's list card: the masks of the open version, one row each
// (the kind of its first part, its name, the eye that switches it), a click
// selecting the mask, the context menu removing it, and the add-part buttons
// that make a new mask. Short lists: row widgets in a scroll area showing
// four rows at most. Reads the develop model again on every change. GUI thread.

#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "palomir/design/labels.hpp"
#include "palomir/v1/document.pb.h"

class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace palomir::develop {

class AddPartButton;
class DevelopModel;
class SymbolButton;

// The symbol of a mask: its first part's kind, or "circle.dashed".
QString maskSymbol(const palomir::v1::LocalAdjustment& mask);

class MaskRow final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRowHeight = 26;
    static constexpr int kHeight = kRowHeight + 2;

    MaskRow(DevelopModel& model, const palomir::v1::LocalAdjustment& mask, bool selected,
            QWidget* parent = nullptr);
    void setMask(const palomir::v1::LocalAdjustment& mask, bool selected);

    const std::string& maskID() const { return id_; }
    QString name() const { return name_; }
    QString symbolName() const { return symbol_; }
    bool isSelected() const { return selected_; }
    SymbolButton* eye() const { return eye_; }
    // The row's background (the selection box) in its own coordinates.
    QRectF box() const;
    // The context menu, made anew; its one item removes the mask.
    QMenu* makeMenu();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void placeEye();

    QPointer<DevelopModel> model_;
    std::string id_;
    QString name_;
    QString symbol_;
    bool selected_ = false;
    bool pressed_ = false;
    SymbolButton* eye_;
    design::ContextFollower follower_;
};

class MaskList final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeaderHeight = 40;
    static constexpr int kVisibleRows = 4;

    explicit MaskList(DevelopModel& model, QWidget* parent = nullptr);

    const std::vector<MaskRow*>& rows() const { return rows_; }
    // The header's icon button (shown with masks) and the wide button (shown without).
    AddPartButton* headerAdd() const { return headerAdd_; }
    AddPartButton* firstAdd() const { return firstAdd_; }
    QScrollArea* scroll() const { return scroll_; }

  private:
    void refresh();
    // Scrolls the selected row into view once it can be.
    void reveal();

    QPointer<DevelopModel> model_;
    AddPartButton* headerAdd_;
    AddPartButton* firstAdd_;
    QWidget* firstBox_;
    QScrollArea* scroll_;
    QWidget* listBox_;
    QWidget* rowsHolder_;
    QVBoxLayout* rowsColumn_;
    std::vector<MaskRow*> rows_;
    std::optional<std::string> shownSelection_;
    bool revealing_ = false;
};

}  // namespace palomir::develop
