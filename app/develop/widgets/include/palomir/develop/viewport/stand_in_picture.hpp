#pragma once

// The library's picture of the open photo, drawn where the photo will be
// while its first frame still renders: a large photo takes seconds to its
// first frame, and the picture the user just chose is at hand at once. It
// fills the largest rectangle of its own shape in the free area, as the
// fitted frame will. It takes no input. GUI thread.

#include <QImage>
#include <QRectF>
#include <QWidget>
#include <optional>

namespace palomir::develop {

class StandInPicture : public QWidget {
    Q_OBJECT
  public:
    explicit StandInPicture(QWidget* parent);

    // Shows the picture fitted into `free` (in the parent's coordinates: the
    // viewport's photo area, where the first frame will lie), or hides itself
    // without one.
    void show(const std::optional<QImage>& picture, QRectF free);
    // Where a picture of that size is drawn in `free`: the largest rectangle
    // of its shape, centred, on whole points.
    static QRectF fitted(QSizeF picture, QRectF free);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage picture_;
};

}  // namespace palomir::develop
