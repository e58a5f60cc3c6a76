#pragma once

// The kind of a merge as the screens show it: the kind's glyph on its own
// (MergeKindGlyph, hidden from accessibility, since the kind's name always
// stands beside it), and the tile of the merge buttons and the kind picker:
// the glyph above the kind's title. The tile reserves the width of the
// title's bold form, so a tile is as wide chosen as not; a title too long for
// its tile shrinks to three quarters of its size, then is cut, never wrapped.
// Tiles are painted by their hosts (buttons), which take the whole tile as
// their hit area. GUI thread.

#include <QAbstractButton>
#include <QFont>
#include <QRectF>
#include <QWidget>

#include "palomir/design/labels.hpp"
#include "palomir/style/theme.hpp"
#include "palomir/v1/merge_service.pb.h"

class QPainter;

namespace palomir::library {

class MergeKindGlyph final : public QWidget {
    Q_OBJECT
  public:
    MergeKindGlyph(palomir::v1::MergeKind kind, double size, design::InkRole ink,
                   QWidget* parent = nullptr);
    palomir::v1::MergeKind kind() const { return kind_; }
    void setKind(palomir::v1::MergeKind kind);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    palomir::v1::MergeKind kind_;
    double size_;
    design::InkRole ink_;
    design::ContextFollower follower_;
};

// The tile's geometry and painting.
struct MergeKindTile {
    static constexpr double kIconSize = 20;
    static constexpr double kSpacing = 5;
    static constexpr double kInset = 4;
    static constexpr double kHeight = 48;
    static constexpr double kMinimumScale = 0.75;

    // The title's font as fitted to `width`: the tile's font at the largest
    // scale down to 0.75 at which the title fits, and whether it still has to
    // be cut.
    struct FittedTitle {
        QFont font;
        QString text;
        double scale = 1;
    };
    static FittedTitle fitTitle(const QString& title, bool isChosen, double width);
    // The width a tile of the title wants: its bold form and the insets.
    static double idealWidth(const QString& title);

    // Paints the tile of `kind` into `rect`, in primary ink when chosen.
    static void paint(QPainter& painter, const QRectF& rect, palomir::v1::MergeKind kind,
                      bool isChosen, const style::Theme& theme);
};

// A plain button whose label is the tile of its kind, filling it: the whole
// button is the hit area. The help of the kind is its tooltip; a chosen
// button reports itself selected to accessibility. With a plate, the tile
// lies on a rounded rectangle of radius 7 in the control fill; a disabled
// button with `dims` draws at half opacity.
class MergeKindButton final : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr double kPlateRadius = 7;
    static constexpr double kDisabledOpacity = 0.5;

    MergeKindButton(palomir::v1::MergeKind kind, bool plate, double minimumWidth,
                    QWidget* parent = nullptr);
    palomir::v1::MergeKind kind() const { return kind_; }
    bool isChosen() const { return chosen_; }
    void setChosen(bool chosen);
    void setDims(bool dims);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    palomir::v1::MergeKind kind_;
    bool plate_;
    double minimumWidth_;
    bool chosen_ = false;
    bool dims_ = false;
    design::ContextFollower follower_;
};

}  // namespace palomir::library
