#pragma once

// The library screen's one-line control strip: pick flag, minimum rating,
// search, the chips of a lens narrowing while that lens is closed, the lens
// buttons, the files, sort and display menus and the thumbnail size. Every
// control reads and writes the library model's filter or display settings.
// Five arrangements, from the most spacious to the most compact; the first
// whose ideal width fits is shown. The search field's text reaches the filter
// after a pause in typing (on the given clock), exactly as typed. GUI thread.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/pop_up_button.hpp"
#include "palomir/library/clock_span.hpp"
#include "palomir/library/library_lens.hpp"
#include "palomir/map/geo_box.hpp"

class QLineEdit;

namespace palomir::style {
class FrameTicker;
class Theme;
}  // namespace palomir::style
namespace palomir::map {
class WorldMap;
}
namespace palomir::design {
class FitChooser;
class Ruler;
class RatingControl;
class SegmentedControl;
}  // namespace palomir::design

namespace palomir::library {

class LibraryModel;

// A removable chip of a lens narrowing: glyph, the name unless unnamed, and a
// clear button; the name is its tooltip either way.
class LensChip final : public QWidget {
    Q_OBJECT
  public:
    LensChip(const QString& symbol, const QString& name, bool isNamed,
             std::function<void()> onClear, QWidget* parent = nullptr);
    QString symbol() const { return symbol_; }
    QString name() const { return name_; }
    bool isNamed() const { return isNamed_; }
    QAbstractButton* clearButton() const { return clear_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    QString name_;
    bool isNamed_;
    QAbstractButton* clear_;
};

// A lens button: glyph and (when titled) the title; on while its lens shows.
class LensButton final : public QAbstractButton {
    Q_OBJECT
  public:
    LensButton(LibraryLens::Kind kind, bool titled, QWidget* parent = nullptr);
    LibraryLens::Kind kind() const { return kind_; }
    bool isOn() const { return on_; }
    void setOn(bool on);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    LibraryLens::Kind kind_;
    bool titled_;
    bool on_ = false;
};

// A borderless menu button: a glyph, an optional title and (for the flags
// menu) a chevron, in the primary ink while its choice differs from the default.
class FilterMenu final : public design::PopUpButton {
    Q_OBJECT
  public:
    struct Look {
        QString symbol;
        double symbolSize = 10;
        bool titled = false;
        bool chevron = false;
    };
    FilterMenu(Look look, std::vector<design::PopUpSection> sections, QString selection,
               OnPick onPick, QWidget* parent = nullptr);
    bool isEmphasised() const { return emphasised_; }
    void setEmphasised(bool emphasised);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Look look_;
    bool emphasised_ = false;
};

class FilterBar final : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kHeight = 40;
    static constexpr double kInset = 14;
    static constexpr std::chrono::milliseconds kSearchPause{250};
    static constexpr int kArrangements = 5;

    // One arrangement's settings.
    struct Arrangement {
        double spacing;
        bool flagsAsMenu;
        bool compact;
        bool chipsNamed;
        bool lensTitles;
    };
    static Arrangement arrangement(int index);

    FilterBar(LibraryModel& model, style::FrameTicker& ticker, client::Clock& clock,
              QWidget* parent = nullptr);
    ~FilterBar() override;

    // The name of a map-area chip: the places (at most two) where the photos
    // it keeps were taken, `kept`, in the locale's map language; without
    // them, the places of the world map inside the box; without a map or a
    // place, the plain area text.
    static QString areaName(const map::GeoBox& box, const QLocale& locale, const map::WorldMap* map,
                            std::span<const map::GeoPoint> kept = {});
    // The area's name over the shared world map.
    static QString areaName(const map::GeoBox& box, const QLocale& locale);
    // The name of a time-span chip.
    static QString spanName(const ClockSpan& span, const QLocale& locale);

    // The arrangement shown now (0 to 4) and its row.
    int chosenArrangement() const;
    QWidget* row(int arrangement) const;
    // The search field's own text, and its pending write.
    QString text() const { return text_; }
    void setText(const QString& text);
    bool isSearchPending() const { return searchTicket_ != 0; }

    // The world map the area names are read from; the shared one by default.
    void setWorldMap(std::function<std::shared_ptr<const map::WorldMap>()> map);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    class Row;
    void searchChanged();
    void writeSearch();
    void refresh();

    QPointer<LibraryModel> model_;
    style::FrameTicker& ticker_;
    client::Clock& clock_;
    QString text_;
    client::Clock::Ticket searchTicket_ = 0;
    std::function<std::shared_ptr<const map::WorldMap>()> worldMap_;
    std::vector<Row*> rows_;
    design::FitChooser* chooser_ = nullptr;
    QWidget* card_ = nullptr;
    // The chips' names follow the context's locale.
    design::ContextFollower follower_;
};

}  // namespace palomir::library
