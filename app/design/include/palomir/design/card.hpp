#pragma once

// Cards: content clipped to a shape, with the card material behind it and,
// on request, the accent rim around it; and the section well that groups
// controls inside a panel. Qt clips children with a region mask, which it
// cannot antialias, so the card draws its sheen edge above the content,
// where it covers the mask's one-pixel steps. GUI thread.

#include <QPointer>
#include <QWidget>

#include "palomir/design/labels.hpp"
#include "palomir/style/rim_overlays.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/theme.hpp"

namespace palomir::design {

// The standard card: a rounded rectangle of radius 16.
inline constexpr double kCardRadius = 16;
style::RimShape standardCardShape();

// Holds one content widget filling it, clipped by a mask to `shape` of its
// rectangle; the mask follows every resize.
class ShapeClip final : public QWidget {
    Q_OBJECT
  public:
    ShapeClip(QWidget* content, style::RimShape shape, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* content_;
    style::RimShape shape_;
};

class Card : public QWidget {
    Q_OBJECT
  public:
    // The content clipped to `shape` on a card surface of the same shape.
    Card(QWidget* content, style::RimShape shape, QWidget* parent = nullptr);
    // The standard card, with the accent rim over it when `accented`.
    static Card* standard(QWidget* content, bool accented = false, QWidget* parent = nullptr);

    QWidget* content() const { return clip_->content(); }
    // Room kept around the shape inside the card; none by default. The
    // shadow of the reduce-transparency form lies on a layer under the card
    // that spreads past it.
    void setShadowMargins(const QMargins& margins);
    // The card's outline in its own coordinates.
    QPainterPath outline() const;

    bool isAccented() const { return accented_; }
    void setAccented(bool accented);
    // Drawn in the opaque form with its shadow, as under reduce transparency,
    // whatever the setting.
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque);
    style::AccentRim* accentRim() const { return rim_; }

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    class Edge;
    class Shadow;
    void placeRim();
    void placeShadow();

    style::RimShape shape_;
    QMargins margins_;
    ShapeClip* clip_;
    Edge* edge_;
    bool accented_ = false;
    bool opaque_ = false;
    QPointer<style::AccentRim> rim_;
    QPointer<Shadow> shadow_;
    ContextFollower follower_;
};

// The well of a section: a rounded rectangle of radius 10 in the control
// fill with a one-point hairline inside its outline.
void paintWellBackground(QPainter& painter, const QRectF& rect, const style::Theme& theme);

// `content` laid out as a prompt card: a standard card exactly 460 points
// wide, the content at its leading edge, opaque. A prompt floats over
// whatever the window shows, and this platform gives its glass no blurred
// backdrop: translucent, it would let the cards beneath read through its
// text.
inline constexpr double kPromptCardWidth = 460;
Card* promptCard(QWidget* content, QWidget* parent = nullptr);

}  // namespace palomir::design
