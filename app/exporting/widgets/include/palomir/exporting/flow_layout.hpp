#pragma once

// A wrapping row layout: items stand side by side at their ideal sizes,
// `spacing` apart, and an item that would end past the available width starts
// a new row, `spacing` below the tallest item of the row before. The test is
// strict (an item ending exactly at the width stays) and the first item of a
// row never moves, so an item wider than the width overflows on a row of its
// own. Measured without a width it is one row; measured for a width it
// answers that width and the height the rows take. Nothing is cached between
// measuring and placing. GUI thread.

#include <QLayout>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <limits>
#include <optional>
#include <vector>

namespace palomir::exporting {

struct FlowArrangement {
    // The top-leading corner of each item, in the order given.
    std::vector<QPointF> positions;
    // The right end of the widest row.
    double widest = 0;
    double height = 0;
};

class FlowLayout : public QLayout {
    Q_OBJECT
  public:
    explicit FlowLayout(double spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    double flowSpacing() const { return spacing_; }

    // The rows for items of the given ideal sizes within `maxWidth`.
    static FlowArrangement arrange(const std::vector<QSizeF>& sizes, double maxWidth,
                                   double spacing);
    // Without a proposal: (widest, height) of one row. With a proposed width P:
    // (P, height) of the rows within P.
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
    std::vector<QSizeF> idealSizes() const;

    double spacing_;
    QList<QLayoutItem*> items_;
};

}  // namespace palomir::exporting
