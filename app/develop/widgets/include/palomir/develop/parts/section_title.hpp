#pragma once

// The develop tools' section titles. GUI thread.

#include <QWidget>

#include "palomir/design/labels.hpp"

namespace palomir::develop {

// A title in the section-label style (caption font, tracked, upper case).
class SectionTitle final : public QWidget {
    Q_OBJECT
  public:
    SectionTitle(const QString& text, design::InkRole ink, QWidget* parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString text_;
    design::InkRole ink_;
    design::ContextFollower follower_;
};

}  // namespace palomir::develop
