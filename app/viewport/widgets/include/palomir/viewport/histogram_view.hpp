#pragma once

// Draws a HistogramData: the colour channels blended over each other
// (multiply on a day ground, screen on a night one), luminance as a line, a
// quarter grid, clipping triangles in the top corners with tooltips and, for
// a high-dynamic-range histogram, the region above reference white with its
// stop ticks, "SDR" and "HDR" labels and a red marking of the levels the
// screen cannot show. Reads theme and locale from its ViewContext. An
// infinite stop count draws no ticks. GUI thread.

#include <QLocale>
#include <QWidget>
#include <optional>

#include "palomir/style/histogram_data.hpp"
#include "palomir/style/theme.hpp"

namespace palomir::viewport {

class HistogramView : public QWidget {
    Q_OBJECT
  public:
    explicit HistogramView(QWidget* parent = nullptr);

    void setHistogram(style::HistogramData histogram);
    const style::HistogramData& histogram() const { return histogram_; }
    // The brightest level the screen shows now, as a multiple of reference
    // white; none when the caller has none.
    void setScreenPeak(std::optional<double> screenPeak);
    std::optional<double> screenPeak() const { return screenPeak_; }

    // "… clipped" with the fraction as a percentage of one fraction digit in
    // `locale` when above 0.001; otherwise the no-clipping text.
    static QString clippingText(double fraction, const QLocale& locale);
    // The accessibility value: both clipping texts.
    static QString accessibleValue(const style::HistogramData& histogram, const QLocale& locale);
    // This view's accessibility value, in its context's locale.
    QString accessibleValueText() const;

    // The whole drawing, without the widget (grabs of the parts and tests).
    static void paint(QPainter& painter, QSizeF size, const style::HistogramData& histogram,
                      std::optional<double> screenPeak, const style::Theme& theme);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void follow();
    QLocale locale() const;

    style::HistogramData histogram_ = style::HistogramData::empty();
    std::optional<double> screenPeak_;
    QMetaObject::Connection following_;
};

}  // namespace palomir::viewport
