#pragma once

// Text pieces of the design system's cards: a themed label that always shows
// plain text, and a one-line text cut in the middle when it does not fit.
// Both take their colour from a role of the window's theme and repaint when
// the ViewContext changes. GUI thread.

#include <QLabel>
#include <QMetaObject>
#include <QObject>
#include <QWidget>
#include <functional>

#include "palomir/style/theme.hpp"

namespace palomir::design {

// The colour of a text from the theme, so that day and night follow.
using InkRole = std::function<QColor(const style::Theme&)>;

// Keeps `widget` repainting (and `changed` running) whenever the ViewContext
// it finds up its parent chain changes; found again when the widget is
// reparented, polished or shown. A member of the widget: `follow` it from the
// constructor and it watches the widget's events from then on.
class ContextFollower final : public QObject {
  public:
    ContextFollower() = default;
    ~ContextFollower() override;
    void follow(QWidget* widget, std::function<void()> changed = {});

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* widget_ = nullptr;
    std::function<void()> changed_;
    QMetaObject::Connection connection_;
};

// A label of plain text (never rich text) in `font` and a theme ink; it wraps
// when `wraps` is true.
class TextLabel : public QLabel {
    Q_OBJECT
  public:
    TextLabel(const QString& text, const QFont& font, InkRole ink, bool wraps,
              QWidget* parent = nullptr);

  private:
    void applyInk();
    InkRole ink_;
    ContextFollower follower_;
};

// One line of plain text, elided (in the middle unless told otherwise) when
// it is wider than the label.
class ElidedLabel : public QWidget {
    Q_OBJECT
  public:
    ElidedLabel(const QString& text, const QFont& font, InkRole ink, QWidget* parent = nullptr,
                Qt::TextElideMode mode = Qt::ElideMiddle);
    QString text() const { return text_; }
    // The text as drawn at the label's width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString text_;
    InkRole ink_;
    Qt::TextElideMode mode_;
    ContextFollower follower_;
};

}  // namespace palomir::design

namespace palomir::design {

// A symbol of the catalog drawn `points` square in a theme ink.
class SymbolLabel : public QWidget {
    Q_OBJECT
  public:
    SymbolLabel(const QString& name, double points, InkRole ink, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString name_;
    double points_;
    InkRole ink_;
    ContextFollower follower_;
};

}  // namespace palomir::design
