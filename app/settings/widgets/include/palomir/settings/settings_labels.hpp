#pragma once
// Text pieces of the settings' views: section titles in the section-label
// style, wrapping text with extra room between its lines, and links that
// open through the page opener. All plain text, coloured from the window's
// theme. GUI thread.
#include <QAbstractButton>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <functional>
#include <vector>

#include "palomir/design/labels.hpp"

namespace palomir::settings {

// A section's title: caption font, tracking, upper case, in `ink`.
design::TextLabel* sectionTitle(const QString& text, design::InkRole ink,
                                QWidget* parent = nullptr);

// Plain text wrapped to `width`, as tall as its lines at that width.
design::TextLabel* wrappedLabel(const QString& content, const QFont& font, design::InkRole role,
                                int width);

// The system font at `points` (one point a pixel), regular weight.
QFont systemFont(double points, bool monospaced = false);

// Text wrapped to the widget's width with `lineSpacing` points added between
// its lines; never cut: its height follows its width.
class SpacedText final : public QWidget {
    Q_OBJECT
  public:
    SpacedText(QString text, const QFont& font, design::InkRole ink, double lineSpacing,
               QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    double lineSpacing() const { return lineSpacing_; }
    // The lines' tops and heights at `width`.
    std::vector<QRectF> lineRects(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString text_;
    design::InkRole ink_;
    double lineSpacing_;
    design::ContextFollower follower_;
};

// A link: its label in the theme's accent ink, underlined under the pointer,
// with the pointing hand; a click runs `open` with the address.
class LinkButton final : public QAbstractButton {
    Q_OBJECT
  public:
    LinkButton(const QString& label, QUrl address, const QFont& font,
               std::function<void(const QUrl&)> open, QWidget* parent = nullptr);
    const QUrl& address() const { return address_; }
    bool isHovering() const { return hovering_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

  private:
    QUrl address_;
    bool hovering_ = false;
    design::ContextFollower follower_;
};

}  // namespace palomir::settings
