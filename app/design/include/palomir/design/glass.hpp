#pragma once

// Glass for floating panels. Qt cannot blur what lies behind a widget, so a
// glass is its tint over what is behind, and the reduce-transparency forms
// are opaque. The palette glass floats over the window's content (card tint,
// strong outline, deep shadow); the over-photo glass is the style's; the
// window glass is the background of a small window or, clipped to its shape
// with a drop shadow, of a sheet-like panel. Top-level windows are opaque, so
// a whole window's glass is always its reduce-transparency form. Panels paint
// their surface behind their content; a widget cannot paint past its bounds,
// so shadows need the panel's shadow margins. GUI thread for the widgets; the
// painters run on any thread, one painter each.

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "palomir/design/labels.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/theme.hpp"

namespace palomir::design {

// Palette glass: the card fill (at 0.72 as glass, opaque under reduce
// transparency), a one-point inner outline in the strong hairline, and a
// shadow of black at 0.4, radius 30, 16 points down.
void paintPaletteGlass(QPainter& painter, const QPainterPath& shape, const style::Theme& theme,
                       bool reduceTransparency);
// Window glass: on a day ground exactly the card; on a night ground
// (14, 14, 13) at the larger of the theme's glass opacity and 0.68 over a
// black glass tint (opaque under reduce transparency), grain, and the sheen
// along the inside of the outline.
void paintWindowGlass(QPainter& painter, const QPainterPath& shape, const style::Theme& theme,
                      bool reduceTransparency);
// The night window glass's colour.
QColor nightWindowGlass(const style::Theme& theme, bool reduceTransparency);

class GlassPanel : public QWidget {
    Q_OBJECT
  public:
    enum class Kind {
        palette,           // not clipped
        overPhoto,         // not clipped; with or without the rim
        window,            // clipped to the shape, with a drop shadow
        windowBackground,  // a whole window's background, opaque
    };

    GlassPanel(Kind kind, QWidget* content, style::RimShape shape, QWidget* parent = nullptr);
    Kind kind() const { return kind_; }
    QWidget* content() const { return content_; }
    void setRim(bool rim);
    bool rim() const { return rim_; }
    // Room around the shape for the shadow; the content lies inside it.
    void setShadowMargins(const QMargins& margins);
    // The glass's outline in the panel's coordinates.
    QPainterPath outline() const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    Kind kind_;
    QWidget* content_;
    style::RimShape shape_;
    QMargins margins_;
    bool rim_ = false;
    ContextFollower follower_;
};

GlassPanel* paletteGlass(QWidget* content, style::RimShape shape, QWidget* parent = nullptr);
GlassPanel* overPhotoGlass(QWidget* content, style::RimShape shape, bool rim,
                           QWidget* parent = nullptr);
// The whole window's background in the opaque form, filling the window's
// rectangle: an opaque window cannot show through rounded corners, and its
// corners are the window manager's.
GlassPanel* windowGlass(QWidget* content, QWidget* parent = nullptr);
GlassPanel* windowGlass(QWidget* content, style::RimShape shape, QWidget* parent = nullptr);

}  // namespace palomir::design
