#pragma once

// The capture facts under the inspector's histogram: the exposure texts of
// the open photo and its lens (or camera) line, as a column of pairs beside
// a small histogram in the compact header, or as one spread line under a
// wide histogram otherwise; and the histogram's well. GUI thread.

#include <QStringList>
#include <QWidget>
#include <optional>

#include "palomir/style/histogram_data.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::develop {

// The facts two by two, joined by two spaces; a last odd fact stands alone.
QStringList captureFactLines(const QStringList& facts);
// The lens, or the camera when the lens is empty.
QString lensLine(const v1::CaptureMetadata& capture);

// Compact: lines of two facts, then the lens line; each line one line high.
class CaptureColumn : public QWidget {
    Q_OBJECT
  public:
    explicit CaptureColumn(const v1::CaptureMetadata& capture, QWidget* parent = nullptr);
    // The texts of the lines shown, top to bottom, the lens line last.
    QStringList lineTexts() const;

  private:
    QStringList lines_;
};

// Not compact: the facts spread over the width, then the lens line.
class CaptureLine : public QWidget {
    Q_OBJECT
  public:
    explicit CaptureLine(const v1::CaptureMetadata& capture, QWidget* parent = nullptr);
    QStringList factTexts() const { return facts_; }
    QString lensText() const { return lens_; }
    // The facts' labels, left to right.
    std::vector<QWidget*> factLabels() const { return labels_; }

  private:
    QStringList facts_;
    QString lens_;
    std::vector<QWidget*> labels_;
};

// The histogram on its rounded well, clipped to it.
class HistogramWell : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kRadius = 7;

    explicit HistogramWell(QWidget* parent = nullptr);
    void setHistogram(style::HistogramData histogram, std::optional<double> screenPeak);
    const style::HistogramData& histogram() const { return histogram_; }
    std::optional<double> screenPeak() const { return screenPeak_; }

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

  private:
    style::HistogramData histogram_ = style::HistogramData::empty();
    std::optional<double> screenPeak_;
    QMetaObject::Connection following_;
};

}  // namespace palomir::develop
