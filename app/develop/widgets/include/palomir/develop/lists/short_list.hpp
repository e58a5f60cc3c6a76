#pragma once

// The bases of the tools' short lists and their inspector cards (masks,
// spots). A short list is a header with the list's title, a line or button
// shown while the list is empty, and the rows of its things in a scrolling
// column that shows a few of them at most; each row is a fixed-height widget
// named by the id of its thing, selected by a click. The inspector beside it
// shows either a hint (nothing selected) or a panel for the selected thing in
// a scroll area the card shows through. What a list or inspector replaces may
// be the sender of the change that replaces it (a row's eye, a panel's remove
// button), so what goes is hidden at once and deleted on a later turn.
// GUI thread.

#include <QString>
#include <QWidget>
#include <cstddef>
#include <string>
#include <vector>

#include "palomir/design/labels.hpp"

class QHBoxLayout;
class QLabel;
class QMouseEvent;
class QScrollArea;
class QVBoxLayout;

namespace palomir::develop {

class ShortListRow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRowHeight = 26;
    static constexpr int kHeight = kRowHeight + 2;

    // The id of the row's thing.
    const std::string& rowID() const { return id_; }
    bool isSelected() const { return selected_; }
    // The row's background (the selection box) in its own coordinates.
    QRectF box() const;

  protected:
    ShortListRow(std::string id, QWidget* parent);

    // A left button pressed and released inside the row.
    virtual void clicked() = 0;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    std::string id_;
    bool selected_ = false;

  private:
    bool pressed_ = false;
    design::ContextFollower follower_;
};

class ShortList : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeaderHeight = 40;

    QScrollArea* scroll() const { return scroll_; }

  protected:
    // The header with `title`; the list adds its own controls to headerRow().
    ShortList(const QString& objectName, const QString& title, int visibleRows, QWidget* parent);

    QHBoxLayout* headerRow() const { return headerRow_; }
    // Below the header: `empty`, shown without rows, then the rows' column.
    void addBody(QWidget* empty);
    // Shows the empty line or the rows.
    void showEmpty(bool empty);

    // Puts a row per item in the column: the rows are updated in place while
    // the items' ids stay as they are, else made anew; the column shows
    // visibleRows at most.
    template <class Row, class Item, class Update, class Make>
    void placeRows(std::vector<Row*>& rows, const std::vector<Item>& items, Update update,
                   Make make) {
        bool same = items.size() == rows.size();
        for (std::size_t i = 0; same && i < items.size(); ++i)
            same = rows[i]->rowID() == items[i].id();
        if (same) {
            for (std::size_t i = 0; i < items.size(); ++i) update(*rows[i], items[i], i);
        } else {
            for (Row* row : rows) retire(row);
            rows.clear();
            for (std::size_t i = 0; i < items.size(); ++i) {
                Row* row = make(items[i], i, rowsHolder_);
                insertRow(int(i), row);
                rows.push_back(row);
            }
        }
        fitRows(items.size());
    }

    // Scrolls the selected row into view once it can be; called again on
    // every change of the scroll bar's range.
    virtual void reveal() = 0;

  private:
    void retire(ShortListRow* row);
    void insertRow(int index, ShortListRow* row);
    void fitRows(std::size_t count);

    int visibleRows_;
    QVBoxLayout* column_;
    QHBoxLayout* headerRow_;
    QWidget* empty_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* listBox_ = nullptr;
    QWidget* rowsHolder_ = nullptr;
    QVBoxLayout* rowsColumn_ = nullptr;
};

class ShortListInspector : public QWidget {
    Q_OBJECT
  public:
    // The hint, while nothing is selected; the panel, while something is.
    QLabel* hint() const { return hint_; }
    QWidget* panel() const { return panel_; }

  protected:
    ShortListInspector(const QString& objectName, QWidget* parent);

    // Takes the hint or panel away.
    void clearShown();
    // Shows `text` as the hint.
    void showHint(const QString& text);
    // Shows `panel`, made on content().
    void showPanel(QWidget* panel);

    QWidget* content() const { return content_; }

    QScrollArea* scroll_;

  private:
    QWidget* content_;
    QVBoxLayout* column_;
    QLabel* hint_ = nullptr;
    QWidget* panel_ = nullptr;
};

}  // namespace palomir::develop
