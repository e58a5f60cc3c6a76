#pragma once

// The tool rail: the narrow card at the leading edge of the develop screen.
// Top to bottom: the button that shows or hides the buttons' names, the four
// tools (edit, crop, masks, heal), the film and enhance drawers, the history
// and looks drawers, copying and pasting settings, and at the foot the
// controls the shell hands in. It keeps nothing but each button's hover: the
// tool is the develop model's, the open drawer and the names the model's
// arrangement's. 48 points wide with names hidden, 184 with names. GUI
// thread.

#include <QAbstractButton>
#include <QPainterPath>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

#include "palomir/client/localized_text.hpp"
#include "palomir/design/labels.hpp"

namespace palomir::develop {

class DevelopModel;

// The film mark in `rect`: a strip of film with three frames and two rows of
// five perforations cut out of it.
QPainterPath filmMark(const QRectF& rect);

// One button of the rail: an icon in a 32-point square and, while names
// show, the name beside it; the control fill behind it while on (fainter
// while hovered) and the accent bar at its leading edge while on. The widget
// reaches `kBarRoom` points past the label on the leading side, where the bar
// lies; only the label takes presses.
class RailButton : public QAbstractButton {
    Q_OBJECT
  public:
    enum class Mark { spectrum, warmSpectrum };

    static constexpr double kIconSide = 32;
    static constexpr double kSymbolPoints = 13;
    static constexpr double kSpacing = 8;
    static constexpr double kRadius = 7;
    static constexpr double kBarRoom = 2;
    // The symbol of the film mark, which is drawn rather than looked up.
    static constexpr const char* kFilmSymbol = "palomir.film";

    RailButton(QString symbol, client::LocalizedText title, bool showsName, bool isOn,
               std::optional<Mark> mark, std::function<void()> action, QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    const client::LocalizedText& title() const { return title_; }
    bool showsName() const { return showsName_; }
    bool isOn() const { return isOn_; }
    const std::optional<Mark>& mark() const { return mark_; }
    bool isHovering() const { return hovering_; }
    void setSymbol(QString symbol, client::LocalizedText title);
    void setShowsName(bool shows);
    void setOn(bool on);
    void setMark(std::optional<Mark> mark);

    // The label's rectangle (background and hit area) and the accent bar's.
    QRectF labelRect() const;
    QRectF barRect() const;

  protected:
    bool event(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void paintIcon(QPainter& painter, const QRectF& frame, const QColor& ink);

    QString symbol_;
    client::LocalizedText title_;
    bool showsName_;
    bool isOn_;
    std::optional<Mark> mark_;
    std::function<void()> action_;
    bool hovering_ = false;
    design::ContextFollower follower_;
};

class ToolRail : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kNarrowWidth = 48;
    static constexpr double kWideWidth = 184;
    static constexpr double kPadding = 8;
    static constexpr double kSpacing = 4;
    static constexpr double kSeparatorInset = 6;
    static constexpr double kFootGap = 12;
    static constexpr double kFootSpacing = 2;

    // The members in their order: buttons, and separators where none stands.
    enum class Member {
        names,
        edit,
        crop,
        masks,
        heal,
        film,
        enhance,
        history,
        looks,
        copy,
        paste,
    };

    // `foot` (may be null) is the shell's; its box layout, if it has one, is
    // turned to run across while names show and down while they do not.
    ToolRail(DevelopModel& model, QWidget* foot, QWidget* parent = nullptr);

    RailButton* button(Member member) const { return buttons_[static_cast<std::size_t>(member)]; }
    QWidget* foot() const { return foot_; }
    // The separators' rectangles, top to bottom.
    std::vector<QRectF> separators() const { return separators_; }
    // The rail's width now: wide while names show.
    double railWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();
    void layOut();
    double contentHeight() const;
    void followClipboard();

    QPointer<DevelopModel> model_;
    std::vector<RailButton*> buttons_;
    QWidget* foot_;
    std::vector<QRectF> separators_;
    QMetaObject::Connection clipboardConnection_;
    design::ContextFollower follower_;
};

}  // namespace palomir::develop
