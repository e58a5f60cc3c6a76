#pragma once

// One film of the film drawer: the open photo rendered with that film, with
// the film's name under it. While the film's own preview is missing the
// picture shows the photo without a film look, grey and dimmed, with a
// pulsing accent glow behind it while the renders take long; an arriving
// preview develops in over the grey picture with a soft-edged wipe from the
// leading edge (a short fade under reduce motion). A failed preview shows a
// warning glyph; the chosen film has an accent border, the film under the
// pointer a thin one. The tile is a button: a click runs its action, the
// pointer entering or leaving it runs its hover closure. It reads nothing of
// the models. GUI thread.
//
// The glow lies outside the picture, where a child widget cannot paint: the
// grid that holds the tiles draws it behind them (paintGlow), following
// glowChanged.

#include <QAbstractButton>
#include <QImage>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "palomir/design/labels.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/v1/adjustment.pb.h"

namespace palomir::style {
class Animator;
class Theme;
}  // namespace palomir::style

namespace palomir::develop {

class FilmTile final : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr double kWidth = 136;
    static constexpr double kSpacing = 4;
    static constexpr double kRadius = 8;
    static constexpr double kWipeOvershoot = 24;
    static constexpr double kWipeBlur = 8;
    static constexpr double kGlowBlur = 9;
    static constexpr double kGlowLow = 0.05;
    static constexpr double kGlowHigh = 0.22;
    static constexpr double kGlowSteady = 0.12;
    static constexpr double kPulseSeconds = 1.4;
    static constexpr double kWipeSeconds = 0.4;
    static constexpr double kFadeSeconds = 0.2;
    static constexpr double kGlyphPoints = 13;
    static constexpr double kSmallestNameScale = 0.85;
    // The grey base: saturation 0, brightness lowered by 0.18, opacity 0.75.
    static constexpr double kBaseBrightness = -0.18;
    static constexpr double kBaseOpacity = 0.75;

    // What the drawer hands a tile on every refresh.
    struct Values {
        std::optional<QImage> tile;
        std::optional<QImage> base;
        bool failed = false;
        bool waits = false;
        bool isChosen = false;
        // Width over height of the picture, 0.5 to 2.
        double aspect = 1.5;
    };

    FilmTile(v1::EnumerationValue film, style::FrameTicker& ticker, std::function<void()> action,
             std::function<void(bool)> hover, QWidget* parent = nullptr);
    ~FilmTile() override;

    const v1::EnumerationValue& film() const { return film_; }
    const Values& values() const { return values_; }
    // Takes new values; a preview that arrives develops in.
    void setValues(Values values);

    // The film's label in the client's table.
    QString label() const;
    bool isHovering() const { return hovering_; }
    double developed() const;
    bool isDeveloping() const;
    bool isBreathing() const { return breathing_; }
    // The glow shows: no preview, the sheet is slow and the render did not fail.
    bool showsGlow() const;
    // The glow's opacity now; 0 while it does not show.
    double glowOpacity() const;
    // The picture's rectangle: the full width, high as `aspect` makes it.
    QRectF pictureRect() const;
    // The name as drawn and the factor its font was scaled by.
    QString shownName() const;
    double nameScale() const;

    // The tile's height at `width`.
    static double heightFor(double width, double aspect);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The glow around `picture` (the accent rounded rectangle blurred by 9
    // points) at `opacity`, at `ratio` pixels a point.
    static void paintGlow(QPainter& painter, const QRectF& picture, double opacity, double ratio);
    // The grey base of a picture; made once per picture and kept while it is
    // the last one asked for.
    static QImage greyBase(const QImage& base);
    // A picture in `frame`, resized to fill it with its proportions kept.
    static QRectF filled(const QSizeF& picture, const QRectF& frame);
    // `picture` resized to fill a frame of `pixels` with its proportions kept
    // and cut to it, at pixel ratio `ratio`.
    static QImage fitted(const QImage& picture, const QSize& pixels, double ratio);
    // The tile's picture and outline, as drawn in paintEvent; `effects` false
    // leaves out the wipe's mask and the grey base's treatment.
    void paintTile(QPainter& painter, double ratio, bool effects = true) const;

  signals:
    // The glow's opacity or its showing changed.
    void glowChanged();

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void nextCheckState() override {}

  private:
    bool reduceMotion() const;
    void setHovering(bool hovering);
    void refreshGlow();
    void pulse();
    void paintPicture(QPainter& painter, const QRectF& frame, double ratio, bool effects) const;
    void paintOutline(QPainter& painter, const QRectF& frame, const style::Theme& theme,
                      double ratio) const;

    v1::EnumerationValue film_;
    style::FrameTicker& ticker_;
    std::function<void()> action_;
    std::function<void(bool)> hover_;
    Values values_;
    bool hovering_ = false;
    bool breathing_ = false;
    bool appeared_ = false;
    // The preview resized and cut to the picture's pixels, made again only
    // for another preview or size, so a frame of the wipe copies pixels.
    mutable std::pair<qint64, QSize> fittedFor_{-1, QSize()};
    mutable QImage fitted_;
    std::unique_ptr<style::Animator> developed_;
    std::unique_ptr<style::Animator> pulse_;
    design::ContextFollower follower_;
};

}  // namespace palomir::develop
