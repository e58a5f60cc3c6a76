#pragma once

// A layout that places its items left to right at their ideal sizes and
// breaks them into lines at the available width; items of a line share its
// top edge. Nothing is cached: every sizing and placement pass breaks the
// lines anew. The line breaking is a pure function of the item sizes. GUI
// thread for the layout; the functions are pure.

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSizeF>
#include <limits>
#include <optional>
#include <vector>

namespace palomir::library {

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

    // The lines of items of these sizes: an item goes to a new line when it
    // would end beyond `maxWidth` (an item ending exactly there stays); an
    // item is never shrunk, so one wider than `maxWidth` sits on a line of
    // its own.
    static std::vector<Line> lines(const std::vector<QSizeF>& sizes, double maxWidth,
                                   double spacing);
    // The size for a proposed width (none: unlimited): the proposed width
    // itself, or the widest line without one; the height of all lines.
    static QSizeF sizeThatFits(const std::vector<QSizeF>& sizes, std::optional<double> width,
                               double spacing);
    // Each item's frame in `bounds`.
    static std::vector<QRectF> placements(const std::vector<QSizeF>& sizes, const QRectF& bounds,
                                          double spacing);

    explicit FlowLayout(double spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    double flowSpacing() const { return spacing_; }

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
    std::vector<QSizeF> itemSizes() const;

    double spacing_;
    QList<QLayoutItem*> items_;
};

}  // namespace palomir::library
