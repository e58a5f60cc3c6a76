#pragma once

// The button of the file section that shows the chosen picture format and
// opens a list of the four formats. It knows no model: its owner gives it a
// getter and a setter of the chosen format, and the button reads the getter
// whenever it paints. A row of the list writes its format through the setter,
// also the format already chosen (so the owner's follow-up writes run again),
// and then closes the list. Format names are written as they are, never
// translated: JPEG and HEIF in the theme's film gradient, PNG and TIFF in the
// primary ink. GUI thread.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "palomir/design/labels.hpp"
#include "palomir/design/popover.hpp"
#include "palomir/exporting/export_choices.hpp"

namespace palomir::exporting {

// A format's name as the picker writes it, in the label font.
class FormatName : public QWidget {
    Q_OBJECT
  public:
    explicit FormatName(FormatChoice format, QWidget* parent = nullptr);

    void setFormat(FormatChoice format);
    FormatChoice format() const { return format_; }
    // "JPEG", "HEIF", "PNG", "TIFF".
    QString text() const { return title(format_); }
    // JPEG and HEIF are filled with the film gradient.
    static bool usesFilmGradient(FormatChoice format);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    FormatChoice format_;
    design::ContextFollower follower_;
};

// One entry of the list: a check mark (its place kept when not chosen), the
// name and the range caption; filled while the pointer is over it.
class FormatRow : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr int kHeight = 28;
    static constexpr int kPadding = 8;
    static constexpr int kSpacing = 8;
    static constexpr int kCheckWidth = 12;
    static constexpr double kRadius = 7;

    FormatRow(FormatChoice format, bool isChosen, std::function<void()> action,
              QWidget* parent = nullptr);

    FormatChoice format() const { return format_; }
    bool isChosen() const { return chosen_; }
    bool isHovering() const { return hovering_; }
    // The caption's key: "export.format.hdr" for JPEG and HEIF, else "export.format.sdr".
    static QString captionKey(FormatChoice format);
    QString captionText() const;
    // Where the check mark is drawn, in the row's coordinates.
    QRectF checkRect() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    FormatChoice format_;
    bool chosen_;
    std::function<void()> action_;
    bool hovering_ = false;
    FormatName* name_;
    design::ContextFollower follower_;
};

class FormatPicker : public QAbstractButton {
    Q_OBJECT
  public:
    using Get = std::function<FormatChoice()>;
    using Set = std::function<void(FormatChoice)>;

    static constexpr int kHeight = 22;
    static constexpr int kLeading = 10;
    static constexpr int kTrailing = 8;
    static constexpr int kSpacing = 6;
    static constexpr double kChevronPoints = 8;
    // The square the chevrons are drawn in: our symbol drawings keep a margin
    // inside their square, so an 8-point symbol needs an 11-point square to
    // come out as tall as the glyph of an 8-point font.
    static constexpr double kChevronBox = 11;
    static constexpr double kRadius = 7;
    static constexpr int kListWidth = 210;
    static constexpr int kListPadding = 6;
    static constexpr int kListSpacing = 2;

    FormatPicker(Get get, Set set, QWidget* parent = nullptr);
    ~FormatPicker() override;

    FormatChoice selection() const { return get_(); }
    // The list is open.
    bool isChoosing() const { return choosing_; }
    bool isHovering() const { return hovering_; }
    // The button's fill opacity: 1 while hovered or open, 0.7 otherwise.
    double fillOpacity() const { return hovering_ || choosing_ ? 1.0 : 0.7; }
    // The open list, or null.
    design::Popover* list() const { return list_; }
    // The rows of the open list, in the order jpeg, heif, png, tiff; empty
    // while closed.
    std::vector<FormatRow*> rows() const;
    // Reads the selection again (the owner calls it on every change).
    void refresh();
    // Opens the list as a click does.
    void open();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void pick(FormatChoice format);
    void listClosed();

    Get get_;
    Set set_;
    bool choosing_ = false;
    bool hovering_ = false;
    FormatName* name_;
    QPointer<design::Popover> list_;
    design::ContextFollower follower_;
};

}  // namespace palomir::exporting
