#pragma once

// One adjustment in the inspector: an optional 24-point header (the fold
// button with its chevron and title, the on/off switch and the reset button)
// and, while unfolded, the adjustment's panel, dimmed while the adjustment
// is switched off. The fold state lives in the arrangement, by adjustment
// id, so it outlasts the block and the photo; an Alt-click on the title folds
// the whole group when the block is open and unfolds it when it is folded.
// The fold button is also the block's drag source: the drag carries the
// adjustment's drag text and marks it as the arrangement's dragged item.
// Unfolding reveals the content with the quick spring (its height grows
// from the header down while it fades in) and folding takes it back the same
// way; under reduce motion, or without a frame ticker, it shows and goes at
// once. Every action is one call of the develop model. GUI thread.

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

#include "palomir/style/frame_ticker.hpp"
#include "palomir/v1/adjustment.pb.h"

class QGraphicsOpacityEffect;

namespace palomir::design {
class IconButton;
}

namespace palomir::develop {

class AdjustmentBlock;
class DevelopModel;
class RevealBox;

// The title button of a block's header.
class FoldButton final : public QAbstractButton {
    Q_OBJECT
  public:
    explicit FoldButton(AdjustmentBlock* block);
    // The chevron's turn: 90 degrees (pointing down) while unfolded.
    double chevronDegrees() const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    AdjustmentBlock* block_;
    QPointF pressed_;
    Qt::KeyboardModifiers modifiers_;
    bool fromMouse_ = false;
};

class AdjustmentBlock : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kHeaderHeight = 24;
    static constexpr double kButtonSize = 22;
    static constexpr double kOffOpacity = 0.45;

    AdjustmentBlock(DevelopModel& model, v1::Adjustment adjustment, std::vector<QString> siblings,
                    bool showsHeader, QWidget* parent = nullptr,
                    style::FrameTicker* ticker = nullptr);

    const v1::Adjustment& adjustment() const { return adjustment_; }
    QString id() const { return QString::fromStdString(adjustment_.id()); }
    bool showsHeader() const { return showsHeader_; }
    // Always true without a header; otherwise the arrangement's state.
    bool isUnfolded() const;
    // The adjustment counts as switched on (also without a document or an
    // entry for it).
    bool isActive() const;

    QWidget* header() const { return header_; }
    FoldButton* foldButton() const { return fold_; }
    design::IconButton* powerButton() const { return power_; }
    design::IconButton* resetButton() const { return reset_; }
    // The custom panel or the generic controls.
    QWidget* panel() const { return panel_; }
    // The opacity the content is drawn at when it has come in.
    double contentOpacity() const;
    // How far the content has come in: 1 unfolded, 0 folded, between while
    // it moves; its height and its fade follow it.
    double reveal() const;
    bool isRevealing() const;

    // The fold action: with `alsoSiblings` the whole group folds (when this
    // block is unfolded) or unfolds; otherwise only this block toggles.
    void fold(bool alsoSiblings);
    // Marks the adjustment as dragged and gives the text its drag carries.
    QString beginDrag();
    // Starts the inner drag (a QDrag, run until it ends).
    void startDrag();

    // The accessibility value and hint of the fold button.
    QString foldValue() const;
    QString foldHint() const;

  private:
    void refresh();
    void applyReveal();
    bool reduceMotion() const;

    QPointer<DevelopModel> model_;
    v1::Adjustment adjustment_;
    std::vector<QString> siblings_;
    bool showsHeader_;
    QWidget* header_ = nullptr;
    FoldButton* fold_ = nullptr;
    design::IconButton* power_ = nullptr;
    design::IconButton* reset_ = nullptr;
    QWidget* panel_ = nullptr;
    RevealBox* box_ = nullptr;
    QGraphicsOpacityEffect* dim_ = nullptr;
    double dimLevel_ = 1;
    bool shownUnfolded_ = true;
};

}  // namespace palomir::develop
