#pragma once

// The application's name as a wordmark with its mark before it, in the
// primary ink of the window's theme: the top bar, the about window, the update
// prompt and the usage question. The name is never translated.

#include <QWidget>
#include <optional>

#include "palomir/style/mark_picture.hpp"

namespace palomir::design {

class MarkedName final : public QWidget {
    Q_OBJECT
  public:
    explicit MarkedName(double scale = 1, QWidget* parent = nullptr);

    double scale() const { return scale_; }
    void setScale(double scale);
    // The banner to draw; the compiled-in one unless set (none: text only).
    void setPicture(std::optional<style::MarkPicture> picture);

    // A widget cannot paint beyond its rect, so it keeps room for the part of
    // the mark that reaches before the wordmark's leading edge: the wordmark
    // starts this far from the widget's left.
    double leadingOverhang() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* event) override;

  private:
    void follow();

    double scale_;
    std::optional<style::MarkPicture> picture_;
    QMetaObject::Connection following_;
};

}  // namespace palomir::design
