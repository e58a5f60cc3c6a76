#pragma once

// The film drawer: the looks of the catalogue's film simulation as a grid of
// preview tiles of the open photo, in sections that fold, with a header that
// switches the film simulation on or off and resets it, and the adjustment's
// other parameters above the grid. A click on a tile chooses that film (one
// committed edit); the pointer resting on a tile previews it in the viewport
// as a live draft. The previews come from a FilmSheet the drawer makes when
// it shows and resets when it goes; tiles are made only as they come near the
// visible area of the list. Sections are told apart by key and position, so
// a key that comes back later in the catalogue shows a second section, and
// folding, being by key, folds both. GUI thread.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palomir/design/labels.hpp"
#include "palomir/develop/drawers/enhance_drawer.hpp"
#include "palomir/develop/drawers/film_tile.hpp"
#include "palomir/develop/film_section.hpp"
#include "palomir/develop/parts/drawer_panel.hpp"

class QScrollArea;
class QVBoxLayout;

namespace palomir::design {
class IconButton;
}
namespace palomir::style {
class Animator;
}

namespace palomir::develop {

class FilmSheet;
class ParameterControls;

// The long edge of the previews in pixels for a frame of aspect `aspect`
// (width over height): 272 from 1 up, else 272 over the larger of the aspect
// and 0.5, rounded up (at most 544).
std::uint32_t filmPreviewLongEdge(double aspect);

// The tiles of one section in two columns of 136 points, 8 apart, rows 10
// apart; a tile is made only when its row comes near the visible area. The
// grid draws the tiles' glows behind them.
class FilmGrid final : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kColumnGap = 8;
    static constexpr double kRowGap = 10;
    static constexpr int kColumns = 2;

    using MakeTile = std::function<FilmTile*(const v1::EnumerationValue& film)>;

    FilmGrid(std::vector<v1::EnumerationValue> films, double aspect, MakeTile make,
             QWidget* parent = nullptr);
    const std::vector<v1::EnumerationValue>& films() const { return films_; }
    // The tile of each film, null while it is not made.
    const std::vector<FilmTile*>& tiles() const { return tiles_; }
    FilmTile* tile(const std::string& film) const;

    // Makes the tiles of the rows that meet `near` (grid coordinates).
    void realize(const QRect& near);
    void setAspect(double aspect);
    QRect cellRect(std::size_t index) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    double rowHeight() const;

    std::vector<v1::EnumerationValue> films_;
    double aspect_;
    MakeTile make_;
    std::vector<FilmTile*> tiles_;
};

// The header of a section: chevron, title, a flexible space and the count.
class FilmSectionHeader final : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr double kHeight = 28;
    static constexpr double kTopPadding = 4;
    static constexpr double kSpacing = 7;
    static constexpr double kChevronWidth = 8;
    static constexpr double kChevronPoints = 8;

    FilmSectionHeader(QString key, int count, QWidget* parent = nullptr);
    QString key() const { return key_; }
    bool isFolded() const { return folded_; }
    void setFolded(bool folded);
    // The chevron's turn: 0 folded, 90 degrees open.
    double chevronDegrees() const { return folded_ ? 0 : 90; }
    QString title() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString key_;
    int count_;
    bool folded_ = false;
    design::ContextFollower follower_;
};

// One section: its header (unless its key is empty) over its grid, which
// folds away and comes back with the quick spring.
class FilmSectionView final : public QWidget {
    Q_OBJECT
  public:
    FilmSectionView(FilmSection section, double aspect, bool folded, style::FrameTicker& ticker,
                    FilmGrid::MakeTile make, const std::function<void(const QString&)>& toggle,
                    QWidget* parent = nullptr);
    ~FilmSectionView() override;

    const QString& key() const { return key_; }
    FilmSectionHeader* header() const { return header_; }
    FilmGrid* grid() const { return grid_; }
    bool isFolded() const { return folded_; }
    // 1 open, 0 folded, between while it moves.
    double reveal() const;
    bool isMoving() const;
    // Folds or unfolds on the curve of the surrounding withMotion.
    void setFolded(bool folded);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  signals:
    void revealed();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void place();

    QString key_;
    bool folded_;
    FilmSectionHeader* header_ = nullptr;
    QWidget* box_;
    FilmGrid* grid_;
    std::unique_ptr<style::Animator> reveal_;
};

class FilmDrawer final : public DrawerPanel {
    Q_OBJECT
  public:
    static constexpr double kHeaderHeight = 40;
    static constexpr double kLeadingInset = 14;
    static constexpr double kTrailingInset = 8;
    static constexpr double kHeaderSpacing = 2;
    static constexpr double kGlyphSize = 24;
    static constexpr double kDimmed = 0.45;
    static constexpr double kSectionSpacing = 6;
    static constexpr double kListPadding = 10;

    // The identity of the drawer's refresh: the open version, its revision and
    // whether the catalogue has the film simulation.
    struct Round {
        std::optional<std::string> version;
        std::uint32_t revision = 0;
        bool ready = false;
        friend bool operator==(const Round&, const Round&) = default;
    };

    // Tiles and folds move on `ticker` (whose clock the sheet also reads), or
    // on a ticker of the drawer's own.
    explicit FilmDrawer(DevelopModel& model, QWidget* parent = nullptr,
                        style::FrameTicker* ticker = nullptr);
    ~FilmDrawer() override;

    FilmSheet* sheet() const { return sheet_.get(); }
    design::IconButton* toggleButton() const { return toggle_; }
    design::IconButton* resetButton() const { return reset_; }
    // The toggle's symbol now: "power" or "poweroff".
    QString toggleSymbol() const;
    ParameterControls* parameters() const { return parameters_; }
    // The opacity the parameters are drawn at.
    double parameterOpacity() const;
    QWidget* hint() const { return hint_; }
    QScrollArea* list() const { return list_; }
    const std::vector<FilmSectionView*>& sections() const { return sections_; }
    // The tile of a film in the first section that has it made; null otherwise.
    FilmTile* tile(const std::string& film) const;
    // The film the model has chosen, and whether it is one.
    std::string chosenFilm() const;

    void toggleFilm();
    void resetFilm();
    void hoverFilm(const std::string& film, bool hovering);
    void toggleSection(const QString& key);
    // Makes the tiles that have come near the visible area of the list.
    void realizeTiles();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    const v1::Adjustment* definition() const;
    Round round() const;
    void rebuild();
    void rebuildParameters();
    void refreshParameters();
    void refreshTiles();
    void refreshFolds();
    void refreshEnabled();
    void followRound();
    void refreshSheet();
    void closeSheet();
    FilmTile::Values valuesFor(const std::string& film) const;
    FilmTile* makeTile(const v1::EnumerationValue& film);
    double tileAspect() const;

    DrawerTicker ticker_;
    std::unique_ptr<FilmSheet> sheet_;
    std::optional<Round> round_;
    std::optional<bool> filmChosen_;
    double aspect_ = 0;

    QVBoxLayout* column_;
    design::IconButton* toggle_;
    design::IconButton* reset_;
    QWidget* body_ = nullptr;
    QWidget* parameterBlock_ = nullptr;
    QVBoxLayout* parameterColumn_ = nullptr;
    ParameterControls* parameters_ = nullptr;
    QWidget* hint_ = nullptr;
    QScrollArea* list_ = nullptr;
    std::vector<FilmSectionView*> sections_;
};

}  // namespace palomir::develop
