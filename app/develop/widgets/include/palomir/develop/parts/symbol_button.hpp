#pragma once

// The plain symbol buttons of the develop tools' rows. GUI thread.

#include <QAbstractButton>

#include "palomir/design/labels.hpp"

namespace palomir::develop {

// A symbol drawn at a point size in a theme ink, taking its own clicks; its
// square hit area is larger than the mark. The name is kept in the property
// "symbol".
class SymbolButton final : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int kSide = 20;

    SymbolButton(const QString& symbolName, double points, design::InkRole ink, const QString& help,
                 QWidget* parent = nullptr);
    void setSymbol(const QString& symbolName);
    void setInk(design::InkRole ink);
    void setHelp(const QString& help);
    // The accent edge of accent-yellow marks on a light ground.
    void setAccentEdge(bool on);
    bool hasAccentEdge() const { return accentEdge_; }
    QString symbolName() const { return symbol_; }
    QSize sizeHint() const override { return {kSide, kSide}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString symbol_;
    double points_;
    design::InkRole ink_;
    bool accentEdge_ = false;
    design::ContextFollower follower_;
};

}  // namespace palomir::develop
