#pragma once

// The mask tool's list card: the masks of the open version, one row each
// (the kind of its first part, its name, the eye that switches it), a click
// selecting the mask, the context menu removing it, and the add-part buttons
// that make a new mask. A short list showing four rows at most. Reads the
// develop model again on every change. GUI thread.

#include <QPointer>
#include <optional>
#include <string>
#include <vector>

#include "palomir/develop/lists/short_list.hpp"
#include "palomir/v1/document.pb.h"

class QMenu;

namespace palomir::develop {

class AddPartButton;
class DevelopModel;
class SymbolButton;

// The symbol of a mask: its first part's kind, or "circle.dashed".
QString maskSymbol(const palomir::v1::LocalAdjustment& mask);

class MaskRow final : public ShortListRow {
    Q_OBJECT
  public:
    MaskRow(DevelopModel& model, const palomir::v1::LocalAdjustment& mask, bool selected,
            QWidget* parent = nullptr);
    void setMask(const palomir::v1::LocalAdjustment& mask, bool selected);

    const std::string& maskID() const { return rowID(); }
    QString name() const { return name_; }
    QString symbolName() const { return symbol_; }
    SymbolButton* eye() const { return eye_; }
    // The context menu, made anew; its one item removes the mask.
    QMenu* makeMenu();

  protected:
    void clicked() override;
    void paintEvent(QPaintEvent*) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void placeEye();

    QPointer<DevelopModel> model_;
    QString name_;
    QString symbol_;
    SymbolButton* eye_;
};

class MaskList final : public ShortList {
    Q_OBJECT
  public:
    static constexpr int kVisibleRows = 4;

    explicit MaskList(DevelopModel& model, QWidget* parent = nullptr);

    const std::vector<MaskRow*>& rows() const { return rows_; }
    // The header's icon button (shown with masks) and the wide button (shown without).
    AddPartButton* headerAdd() const { return headerAdd_; }
    AddPartButton* firstAdd() const { return firstAdd_; }

  private:
    void refresh();
    void reveal() override;

    QPointer<DevelopModel> model_;
    AddPartButton* headerAdd_;
    AddPartButton* firstAdd_;
    std::vector<MaskRow*> rows_;
    std::optional<std::string> shownSelection_;
    bool revealing_ = false;
};

}  // namespace palomir::develop
