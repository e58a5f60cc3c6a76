/*
 * Builds cards from stacked widgets: content clipped to a shape, an edge painted above it, a
 * shadow, and an accent rim on request. The card holds the shape and the shadow margins, and
 * outline() combines them into the one path that background, edge and shadow use, which keeps them
 * aligned. Shadow and rim are built again when the card changes parent. A card is drawn solid when
 * it is set opaque or when its view context asks for reduced transparency, and the shadow appears
 * under the same condition.
 */
#include "palomir/design/card.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QRegion>
#include <QVBoxLayout>

#include "palomir/style/glass_painter.hpp"
#include "palomir/style/rim_overlays.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {

style::RimShape standardCardShape() { return style::roundedRectShape(kCardRadius); }

ShapeClip::ShapeClip(QWidget* content, style::RimShape shape, QWidget* parent)
    : QWidget(parent), content_(content), shape_(std::move(shape)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the content to the layout makes it a child of this widget, which then owns it.
    layout->addWidget(content);
}

// The mask is in widget coordinates and does not scale, so it is computed again for each new size.
void ShapeClip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Whole pixels only: a mask has no partial coverage.
    setMask(QRegion(shape_(QRectF(rect())).toFillPolygon().toPolygon()));
}

// Above the content: the sheen edge, taking no input.
class Card::Edge final : public QWidget {
  public:
    explicit Edge(Card* card) : QWidget(card), card_(card) {
        // The edge covers the whole card; without this attribute it would take the clicks meant
        // for the content.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        style::GlassPainter::paintCardEdge(painter, card_->outline(),
                                           style::ViewContext::themeOf(card_));
    }

  private:
    Card* card_;
};

// Under the card, spreading past it: the reduce-transparency shadow.
class Card::Shadow final : public style::RimOverlay {
  public:
    explicit Shadow(Card* card)
        : RimOverlay(card, style::GlassPainter::kCardShadowSpread, true), card_(card) {
        setAccessibleName(QString());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const style::ViewContext* context = style::ViewContext::of(card_);
        // The overlay exists for translucent cards too but paints nothing for them. A missing
        // context counts as no request for reduced transparency.
        if (!card_->isOpaque() && (!context || !context->reduceTransparency())) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The outline is in the card's coordinates, while this widget extends past the card. If
        // hostRect() starts at (20, 20), the outline's origin has to land there.
        const QPointF offset = hostRect().topLeft();
        style::GlassPainter::paintCardShadow(painter, card_->outline().translated(offset));
    }

  private:
    Card* card_;
};

// The clip is built from shape_, so shape_ has to be declared, and thus initialised, before clip_.
Card::Card(QWidget* content, style::RimShape shape, QWidget* parent)
    : QWidget(parent),
      shape_(std::move(shape)),
      clip_(new ShapeClip(content, shape_, this)),
      edge_(new Edge(this)) {
    follower_.follow(this, [this] {
        edge_->update();
        if (shadow_) shadow_->update();
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(clip_);
    edge_->raise();
    placeShadow();
}

void Card::placeShadow() {
    // The old overlay goes first, so a card never has two shadows at once.
    delete shadow_;
    shadow_ = new Shadow(this);
}

Card* Card::standard(QWidget* content, bool accented, QWidget* parent) {
    auto* card = new Card(content, standardCardShape(), parent);
    card->setAccented(accented);
    return card;
}

void Card::setShadowMargins(const QMargins& margins) {
    margins_ = margins;
    // The same margins inset the content here and the path in outline(). A 300 by 200 card with
    // margins of 20 has a 260 by 160 outline starting at (20, 20).
    layout()->setContentsMargins(margins);
    update();
}

QPainterPath Card::outline() const { return shape_(QRectF(rect().marginsRemoved(margins_))); }

void Card::setAccented(bool accented) {
    if (accented == accented_) return;
    accented_ = accented;
    placeRim();
}

void Card::setOpaque(bool opaque) {
    if (opaque == opaque_) return;
    opaque_ = opaque;
    update();
    // The shadow is a separate widget whose painting depends on isOpaque(), so it needs its own
    // repaint.
    if (shadow_) shadow_->update();
}

void Card::placeRim() {
    delete rim_;
    // The rim sits over the card as a sibling, so its glow may spread past the card.
    if (accented_) rim_ = new style::AccentRim(this, standardCardShape());
}

bool Card::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        // Both overlays were placed for the previous parent. placeRim() is called directly because
        // setAccented() returns early when the value is unchanged.
        placeShadow();
        if (accented_) placeRim();
    }
    return QWidget::event(event);
}

void Card::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The edge is not in the layout, so it is sized by hand, and raised to stay above the clipped
    // content.
    edge_->setGeometry(rect());
    edge_->raise();
}

void Card::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const style::ViewContext* context = style::ViewContext::of(this);
    style::GlassPainter::paintCard(painter, outline(), style::ViewContext::themeOf(this),
                                   opaque_ || (context && context->reduceTransparency()), false,
                                   false);
}

void paintWellBackground(QPainter& painter, const QRectF& rect, const style::Theme& theme) {
    // Saved and restored because the painter belongs to the caller, who may go on drawing with it.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = style::continuousRoundedRect(rect, 10);
    painter.fillPath(shape, theme.controlFill());
    style::strokeInside(painter, shape, theme.hairline(), 1);
    painter.restore();
}

Card* promptCard(QWidget* content, QWidget* parent) {
    // Created without a parent; the card's clip adopts it when it is added to the layout there.
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The content takes the card's width from its leading edge; an alignment
    // here would hold a wrapping text to its one-line hint and cut its lines.
    row->addWidget(content, 1);
    Card* card = Card::standard(holder, false, parent);
    card->setFixedWidth(int(kPromptCardWidth));
    // Opaque also means that the card shows its shadow, whatever the context says about
    // transparency.
    card->setOpaque(true);
    return card;
}

}  // namespace palomir::design
