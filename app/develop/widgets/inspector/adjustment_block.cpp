/*
 * Builds one adjustment's block: an optional header for folding, dragging, switching and
 * resetting, above a panel that slides open and shut. Clicks change the develop model or its
 * arrangement, whose signals lead back to refresh(); it compares the fold state with the one last
 * shown and starts the reveal. As the reveal moves, the box takes a new height and calls back into
 * the block, which turns the chevron and fades the panel. Construction order matters: the box
 * needs its starting state, and its callback needs the finished box.
 */
#include "palomir/develop/inspector/adjustment_block.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDrag>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "palomir/client/backend_texts.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/accessible_children.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/inspector/inspector_panels.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace {

constexpr double kChevronFrame = 8;
constexpr double kChevronPoints = 7;
constexpr double kTitleSpacing = 6;

// The fold button reads as a button whose value says whether the block is open.
class FoldAccessible : public QAccessibleWidget {
  public:
    explicit FoldAccessible(FoldButton* button) : QAccessibleWidget(button, QAccessible::Button) {}
    // Climbs from the button through the header to the block with an unchecked cast, so the button
    // must stay a direct child of the header and the header of the block.
    AdjustmentBlock* block() const {
        return static_cast<AdjustmentBlock*>(widget()->parentWidget()->parentWidget());
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return client::Strings::launch().text(client::label(block()->adjustment()));
        if (t == QAccessible::Value) return block()->foldValue();
        if (t == QAccessible::Help) return block()->foldHint();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) static_cast<FoldButton*>(widget())->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

void installFoldFactory() { design::installAccessibleFactory<FoldButton, FoldAccessible>(); }

}  // namespace

// --- RevealBox -------------------------------------------------------------------

// Holds a block's content at its full height and shows as much of it as the
// reveal has come: its own height is that share of the content's, so what
// lies below the block moves with it.
class RevealBox final : public QWidget {
  public:
    RevealBox(QWidget* content, style::FrameTicker* ticker, double shown, QWidget* parent)
        : QWidget(parent), content_(content), target_(shown), plain_(shown) {
        // Qt hides a widget when it is given a new parent, so the content has to be shown again.
        content_->setParent(this);
        content_->show();
        if (ticker) {
            // With a ticker the animator holds the reveal and lays the box out again as its value
            // changes; without one `plain_` holds it and a fold jumps.
            reveal_ = std::make_unique<style::Animator>(*ticker, shown, this);
            connect(reveal_.get(), &style::Animator::valueChanged, this, [this] { changed(); });
        }
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        changed();
    }

    double shown() const { return reveal_ ? reveal_->value().toDouble() : plain_; }
    bool isMoving() const { return reveal_ && reveal_->isRunning(); }
    // Moves to `target` on the curve of the surrounding withMotion.
    void reveal(double target, bool reduceMotion) {
        // Set first, because changed() decides visibility by the target: an opening box must show
        // while its reveal is still 0.
        target_ = target;
        if (reveal_) {
            reveal_->animateTo(target, std::nullopt, reduceMotion);
        } else {
            plain_ = target;
        }
        changed();
    }
    std::function<void()> onChange;

    QSize sizeHint() const override {
        const int w = content_->sizeHint().width();
        return QSize(w, heightForWidth(width() > 0 ? width() : w));
    }
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }
    bool hasHeightForWidth() const override { return true; }
    // Rounds up to whole points and cuts a reveal outside 0 to 1: content 101 high at a reveal of
    // 0.5 gives 50.5 and so 51, and at 1.04 still gives 101.
    int heightForWidth(int w) const override {
        return static_cast<int>(std::ceil(std::clamp(shown(), 0.0, 1.0) * contentHeight(w)));
    }

  protected:
    bool event(QEvent* event) override {
        // The content changed its height (a parameter shown or hidden).
        if (event->type() == QEvent::LayoutRequest) {
            // The box may keep its own size here, as when it is folded, and then no resize event
            // follows; so the content is laid out directly too.
            updateGeometry();
            layOut();
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        layOut();
    }

  private:
    // Falls back to the size hint while the width is still 0 or when the content's height does not
    // depend on it.
    int contentHeight(int w) const {
        return content_->hasHeightForWidth() && w > 0 ? content_->heightForWidth(w)
                                                      : content_->sizeHint().height();
    }
    // The content keeps its full height from the top edge and the box clips the rest, so opening
    // uncovers the controls instead of squeezing them.
    void layOut() { content_->setGeometry(0, 0, width(), contentHeight(width())); }
    void changed() {
        // A closing box stays visible until its reveal is all but gone: with target 0 it still
        // shows at 0.4 and hides at 0.001. Hiding it at once would cut the motion off.
        setVisible(target_ > 0 || shown() > 0.001);
        updateGeometry();
        layOut();
        // Still empty when the constructor calls changed(), before the owner can set it.
        if (onChange) onChange();
    }

    QWidget* content_;
    std::unique_ptr<style::Animator> reveal_;
    double target_;
    double plain_;
};

// --- FoldButton ------------------------------------------------------------------

FoldButton::FoldButton(AdjustmentBlock* block) : QAbstractButton(nullptr), block_(block) {
    installFoldFactory();
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(AdjustmentBlock::kHeaderHeight));
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A click held with Alt (the platform's Option) folds the whole group.
        const Qt::KeyboardModifiers modifiers =
            fromMouse_ ? modifiers_ : QGuiApplication::keyboardModifiers();
        // Cleared so that a later click without a mouse event, as through accessibility, asks the
        // keyboard rather than reusing old modifiers.
        fromMouse_ = false;
        block_->fold(modifiers.testFlag(Qt::AltModifier));
    });
}

double FoldButton::chevronDegrees() const { return 90 * std::clamp(block_->reveal(), 0.0, 1.0); }

void FoldButton::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inside a disabled list the title reads as disabled too.
    painter.setOpacity(isEnabled() ? 1.0 : AdjustmentBlock::kOffOpacity);
    const double middle = height() / 2.0;
    const QRectF chevron(0, middle - kChevronPoints / 2, kChevronFrame, kChevronPoints);
    painter.save();
    // Rotation is about the origin, so the chevron's centre is moved there and back; the restore
    // below keeps the title upright.
    painter.translate(chevron.center());
    painter.rotate(chevronDegrees());
    painter.translate(-chevron.center());
    style::SymbolCatalog::paint(painter, style::symbol("chevron.right"), chevron,
                                theme.secondaryInk());
    painter.restore();
    painter.setFont(style::Typography::label());
    painter.setPen(block_->isUnfolded() ? theme.primaryInk() : theme.ink());
    const double x = kChevronFrame + kTitleSpacing;
    // The title starts at 8 + 6 = 14, so a button 100 wide leaves it 86; below 14 the width is 0
    // rather than negative.
    const QRectF title(x, 0, std::max(0.0, width() - x), height());
    const QString label = client::Strings::launch().text(client::label(block_->adjustment()));
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(label, Qt::ElideRight, int(title.width())));
}

void FoldButton::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->position();
    modifiers_ = event->modifiers();
    fromMouse_ = true;
    QAbstractButton::mousePressEvent(event);
}

void FoldButton::mouseReleaseEvent(QMouseEvent* event) {
    // Added to the press's modifiers, so Alt held at either end counts. This must come before the
    // base call, which emits the click.
    modifiers_ |= event->modifiers();
    fromMouse_ = true;
    QAbstractButton::mouseReleaseEvent(event);
}

void FoldButton::mouseMoveEvent(QMouseEvent* event) {
    if (isDown() && (event->buttons() & Qt::LeftButton) &&
        (event->position() - pressed_).manhattanLength() >= QApplication::startDragDistance()) {
        // A drag is no click: the block stays as it is.
        setDown(false);
        fromMouse_ = false;
        // The button is no longer down, so a release that reaches it makes no click. The call
        // returns when the drag has ended.
        block_->startDrag();
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}

// --- AdjustmentBlock -------------------------------------------------------------

AdjustmentBlock::AdjustmentBlock(DevelopModel& model, v1::Adjustment adjustment,
                                 std::vector<QString> siblings, bool showsHeader, QWidget* parent,
                                 style::FrameTicker* ticker)
    : QWidget(parent),
      model_(&model),
      adjustment_(std::move(adjustment)),
      siblings_(std::move(siblings)),
      showsHeader_(showsHeader) {
    setObjectName(id());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (showsHeader_) {
        header_ = new QWidget(this);
        header_->setFixedHeight(int(kHeaderHeight));
        header_->setToolTip(client::Strings::launch()
                                .text(client::BackendText::resource(
                                    QString::fromStdString(adjustment_.description_key())))
                                .toHtmlEscaped());
        auto* row = new QHBoxLayout(header_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        // The argument is the block to act on, not a Qt parent; the next call sets that, giving
        // the nesting FoldAccessible relies on.
        fold_ = new FoldButton(this);
        fold_->setParent(header_);
        row->addWidget(fold_, 1);
        power_ = new design::IconButton(
            developWord("develop.adjustment.toggle"), false, kButtonSize,
            [this] {
                if (model_)
                    model_->setAdjustment(adjustment_.id(),
                                          !model_->isAdjustmentActive(adjustment_.id()));
            },
            [this](QPainter& painter, const QRectF& frame, const QColor& ink) {
                style::SymbolCatalog::paint(
                    painter, isActive() ? style::symbol("power") : style::symbol("poweroff"), frame,
                    ink);
            },
            header_);
        row->addWidget(power_);
        reset_ = new design::IconButton(
            style::symbol("arrow.counterclockwise"), developWord("develop.adjustment.reset"), false,
            kButtonSize,
            [this] {
                if (model_) model_->resetAdjustment(adjustment_.id());
            },
            header_);
        row->addWidget(reset_);
        column->addWidget(header_);
    }
    panel_ = makeAdjustmentPanel(model, adjustment_, this, ticker);
    // Read before the box is made, so the box starts at its end position and the refresh() below
    // finds no fold to animate.
    shownUnfolded_ = isUnfolded();
    box_ = new RevealBox(panel_, ticker, shownUnfolded_ ? 1.0 : 0.0, this);
    // Set once `box_` is assigned, because applyReveal() reads it.
    box_->onChange = [this] { applyReveal(); };
    column->addWidget(box_);
    connect(&model, &DevelopModel::documentChanged, this, &AdjustmentBlock::refresh);
    connect(&model.arrangement(), &DevelopArrangement::foldsChanged, this,
            &AdjustmentBlock::refresh);
    refresh();
}

bool AdjustmentBlock::isUnfolded() const {
    // With no header there is no button to open the block, so it counts as open whatever the
    // arrangement holds.
    if (!showsHeader_) return true;
    return !model_ || model_->arrangement().adjustmentUnfolded(id());
}

bool AdjustmentBlock::isActive() const {
    return !model_ || model_->isAdjustmentActive(adjustment_.id());
}

double AdjustmentBlock::contentOpacity() const { return dimLevel_; }

double AdjustmentBlock::reveal() const { return box_->shown(); }

bool AdjustmentBlock::isRevealing() const { return box_->isMoving(); }

void AdjustmentBlock::applyReveal() {
    // The chevron turns with the reveal.
    if (fold_) fold_->update();
    // The content fades in as it comes, at the opacity of its on or off state.
    const double opacity = dimLevel_ * std::clamp(box_->shown(), 0.0, 1.0);
    if (opacity >= 1) {
        // Removing the effect spares Qt drawing the panel off screen first. Qt deletes the effect
        // here, so `dim_` must be cleared with it.
        if (dim_) panel_->setGraphicsEffect(nullptr);
        dim_ = nullptr;
        return;
    }
    if (!dim_) {
        dim_ = new QGraphicsOpacityEffect(panel_);
        panel_->setGraphicsEffect(dim_);
    }
    dim_->setOpacity(opacity);
}

bool AdjustmentBlock::reduceMotion() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    return context && context->reduceMotion();
}

void AdjustmentBlock::fold(bool alsoSiblings) {
    if (!model_ || !showsHeader_) return;
    DevelopArrangement& arrangement = model_->arrangement();
    // Taken before the change, since refresh() rewrites `shownUnfolded_` when the arrangement
    // reports the new folds.
    const bool unfolded = shownUnfolded_;
    style::withMotion(style::Motion::quick(), reduceMotion(), [&] {
        if (alsoSiblings) {
            arrangement.mutateFoldedAdjustments([&](std::set<QString>& folded) {
                // The siblings all take the opposite of this block's state instead of each
                // toggling: if this one is open, open siblings fold and folded ones stay so. This
                // block moves along only if its own id is in the list.
                for (const QString& sibling : siblings_) {
                    if (unfolded) {
                        folded.insert(sibling);
                    } else {
                        folded.erase(sibling);
                    }
                }
            });
        } else {
            arrangement.setAdjustmentUnfolded(id(), !unfolded);
        }
    });
}

// Notes the dragged adjustment in the arrangement and returns the text for the drag's data, which
// comes back even without a model.
QString AdjustmentBlock::beginDrag() {
    const DevelopArrangement::Dragged item = DevelopArrangement::Dragged::adjustment(id());
    if (model_) model_->arrangement().setDragged(item);
    return item.dragText();
}

void AdjustmentBlock::startDrag() {
    // A block without a header has no fold button to be the drag's source.
    if (!showsHeader_) return;
    auto* data = new QMimeData;
    data->setText(beginDrag());
    auto* drag = new QDrag(fold_);
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
}

QString AdjustmentBlock::foldValue() const {
    return developWord(isUnfolded() ? "develop.adjustment.unfolded" : "develop.adjustment.folded");
}

QString AdjustmentBlock::foldHint() const { return developWord("develop.adjustment.fold.hint"); }

void AdjustmentBlock::refresh() {
    const bool unfolded = isUnfolded();
    const bool active = isActive();
    // The switched-off adjustment's controls stay usable, only dimmed.
    dimLevel_ = active ? 1.0 : kOffOpacity;
    // Document changes arrive here as well as folds; without this comparison an ordinary edit
    // would start the reveal again.
    if (unfolded != shownUnfolded_) {
        // `dimLevel_` is already up to date here, as it must be: reveal() calls back into
        // applyReveal(), which multiplies by it.
        shownUnfolded_ = unfolded;
        // Inside the fold's withMotion the content moves with its spring.
        box_->reveal(unfolded ? 1.0 : 0.0, reduceMotion());
    }
    // Needed when just the on or off state changed: the box does not move then and makes no
    // callback.
    applyReveal();
    if (power_) {
        power_->setProperty("symbol", active ? style::symbol("power") : style::symbol("poweroff"));
        power_->update();
    }
    if (fold_) {
        fold_->update();
        // Gives assistive tools the same word that FoldAccessible returns as the button's value.
        QAccessibleValueChangeEvent event(fold_, foldValue());
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace palomir::develop
