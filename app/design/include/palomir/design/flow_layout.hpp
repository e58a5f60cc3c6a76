#pragma once

// A layout that places its items left to right at their ideal sizes, `spacing`
// apart, and breaks them into lines at the available width; items of a line
// share its top edge and lines stand `spacing` below the tallest item of the
// line before. An item goes to a new line when it would end beyond the width
// (an item ending exactly there stays) and the line already holds an item; an
// item is never shrunk, so one wider than the width sits on a line of its own.
// Hidden items take no place, not even the spacing. Measured without a width
// it is one line; measured for a width it answers that width and the height
// the lines take. Nothing is cached: every sizing and placement pass breaks
// the lines anew, and the line breaking is a pure function of the item sizes.
// GUI thread for the layout; the static functions are pure.

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSizeF>
#include <limits>
#include <optional>
#include <vector>

namespace palomir::design {

class FlowLayout : public QLayout {
    Q_OBJECT
  public:
    struct Line {
        // Positions of the line's items, ascending.
        std::vector<qsizetype> indices;
        double y = 0;
        // The items' widths plus one spacing between each two neighbours.
        double width = 0;
        // The largest item height of the line.
        double height = 0;
        friend bool operator==(const Line&, const Line&) = default;
    };

    // The height minimumSize() answers (its width is always the widest
    // item's). `atNarrowest`: the height of the lines at that width, a size
    // at which nothing overlaps, for a parent that sizes its children by
    // their minimum sizes. `zero`: none, for a parent that gives it its
    // height for its width anyway (a scrolled column), where a taller minimum
    // would leave room below the lines it really takes.
    enum class MinimumHeight { atNarrowest, zero };

    // The lines of items of these sizes within `maxWidth`.
    static std::vector<Line> lines(const std::vector<QSizeF>& sizes, double maxWidth,
                                   double spacing);
    // The size for a proposed width (none: unlimited): the proposed width
    // itself, or the widest line without one; the height of all lines.
    static QSizeF sizeThatFits(const std::vector<QSizeF>& sizes, std::optional<double> width,
                               double spacing);
    // Each item's frame in `bounds`.
    static std::vector<QRectF> placements(const std::vector<QSizeF>& sizes, const QRectF& bounds,
                                          double spacing);

    explicit FlowLayout(double spacing, QWidget* parent = nullptr,
                        MinimumHeight minimumHeight = MinimumHeight::atNarrowest);
    ~FlowLayout() override;

    double flowSpacing() const { return spacing_; }
    // sizeThatFits() for the shown items.
    QSizeF measure(std::optional<double> proposedWidth) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

  private:
    std::vector<QLayoutItem*> shownItems() const;
    static std::vector<QSizeF> idealSizes(const std::vector<QLayoutItem*>& items);

    double spacing_;
    MinimumHeight minimumHeight_;
    QList<QLayoutItem*> items_;
};

}  // namespace palomir::design
