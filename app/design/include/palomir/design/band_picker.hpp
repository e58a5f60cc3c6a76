#pragma once

// Chooses one of a row of colour bands: each band is a dot in its own hue in
// a cell of equal width; the chosen band is ringed and changed bands carry a
// small mark under their dot. The selection works like a two-way binding:
// pressing a cell shows it at once and writes the band's id through
// `onSelect`; the caller's setSelection wins whenever it comes. GUI thread.

#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "palomir/client/localized_text.hpp"

namespace palomir::design {

struct HueBand {
    HueBand(QString id, double hue, client::LocalizedText title)
        : id(std::move(id)), hue(hue), title(std::move(title)) {}
    // Unique within one picker.
    QString id;
    // A fraction of the colour circle, 0 (red) to 1.
    double hue = 0;
    client::LocalizedText title;
    friend bool operator==(const HueBand&, const HueBand&) = default;
};

class BandPicker : public QWidget {
    Q_OBJECT
  public:
    using OnSelect = std::function<void(const QString& id)>;

    static constexpr double kCellHeight = 30;
    static constexpr double kDot = 14;
    static constexpr double kRing = 21;
    static constexpr double kMark = 3;
    static constexpr double kMarkOffset = 14;

    BandPicker(std::vector<HueBand> bands, QString selection, QSet<QString> changed,
               OnSelect onSelect, QWidget* parent = nullptr);

    void setBands(std::vector<HueBand> bands);
    void setSelection(const QString& selection);
    void setChanged(QSet<QString> changed);
    void setOnSelect(OnSelect onSelect) { onSelect_ = std::move(onSelect); }

    const std::vector<HueBand>& bands() const { return bands_; }
    const QString& selection() const { return selection_; }
    bool isSelected(int index) const;
    bool isChanged(int index) const;

    // The cell of each band, and the band under a point (-1 for none).
    QRectF cellRect(int index) const;
    int bandAt(QPointF point) const;
    // The dot's colour of a hue: saturation 0.62, brightness 0.84.
    static QColor dotColor(double hue);
    // Presses the band's cell, as a click or the accessibility press does.
    void press(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    std::vector<HueBand> bands_;
    QString selection_;
    QSet<QString> changed_;
    OnSelect onSelect_;
    int pressed_ = -1;
};

}  // namespace palomir::design
