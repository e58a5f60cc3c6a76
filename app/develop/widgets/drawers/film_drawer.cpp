/*
 * Builds the film drawer: a header with toggle and reset, the film's parameters, and foldable
 * sections of preview tiles. Tiles are made lazily, when realizeTiles finds their cells near the
 * visible area, and each gets its look from valuesFor. The preview images come from a FilmSheet
 * that exists only while the drawer is shown; followRound reloads it when the version, the
 * revision or the presence of the film adjustment changes. Clicks go to the model or the
 * arrangement, whose signals then bring the tiles, parameters and folds up to date.
 */
#include "palomir/develop/drawers/film_drawer.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "palomir/client/backend_texts.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/film_sheet.hpp"
#include "palomir/develop/lists/clear_list.hpp"
#include "palomir/develop/parts/parameter_controls.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace {

constexpr const char* kFilm = DevelopModel::kFilmAdjustment;

}  // namespace

std::uint32_t filmPreviewLongEdge(double aspect) {
    constexpr double side = 272;
    if (aspect >= 1) return std::uint32_t(side);
    return std::uint32_t(std::ceil(side / std::max(aspect, 0.5)));
}

// --- FilmGrid -------------------------------------------------------------------------------

FilmGrid::FilmGrid(std::vector<v1::EnumerationValue> films, double aspect, MakeTile make,
                   QWidget* parent)
    : QWidget(parent),
      films_(std::move(films)),
      aspect_(aspect),
      make_(std::move(make)),
      tiles_(films_.size(), nullptr) {
    // tiles_ starts with one null slot per film, and realize fills the slots. Index i means the
    // same film in films_, tiles_ and cellRect.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

double FilmGrid::rowHeight() const { return FilmTile::heightFor(FilmTile::kWidth, aspect_); }

QSize FilmGrid::sizeHint() const {
    // Rounds up so that a partly filled last row counts. If there were two columns, 5 films would
    // take (5 + 1) / 2 = 3 rows.
    const std::size_t rows = (films_.size() + kColumns - 1) / kColumns;
    const double width = kColumns * FilmTile::kWidth + (kColumns - 1) * kColumnGap;
    // rows is unsigned, so without the test for 0 an empty grid would wrap rows - 1 to a huge
    // number.
    const double height = rows == 0 ? 0 : rows * rowHeight() + (rows - 1) * kRowGap;
    return QSize(int(width), int(std::ceil(height)));
}

QRect FilmGrid::cellRect(std::size_t index) const {
    const std::size_t row = index / kColumns;
    const std::size_t column = index % kColumns;
    const double x = column * (FilmTile::kWidth + kColumnGap);
    const double y = row * (rowHeight() + kRowGap);
    // toAlignedRect grows to whole pixels outwards, so a fractional row height doesn't cut off the
    // edge of a tile.
    return QRectF(x, y, FilmTile::kWidth, rowHeight()).toAlignedRect();
}

// Null means either that the film isn't in this grid or that its tile hasn't been made yet.
FilmTile* FilmGrid::tile(const std::string& film) const {
    for (std::size_t i = 0; i < films_.size(); ++i) {
        if (films_[i].id() == film) return tiles_[i];
    }
    return nullptr;
}

// Makes the tiles that are still missing and whose cells touch near, which is in the grid's own
// coordinates. Existing tiles are left alone, so it can be called on every scroll step.
void FilmGrid::realize(const QRect& near) {
    for (std::size_t i = 0; i < films_.size(); ++i) {
        if (tiles_[i] || !cellRect(i).intersects(near)) continue;
        FilmTile* made = make_(films_[i]);
        made->setParent(this);
        made->setGeometry(cellRect(i));
        // The grid paints the glow, not the tile, so a change of glow has to repaint the grid
        // around the cell.
        connect(made, &FilmTile::glowChanged, this, [this, i] {
            // The glow spreads past the tile.
            const int spread = int(std::ceil(2 * FilmTile::kGlowBlur));
            update(cellRect(i).adjusted(-spread, -spread, spread, spread));
        });
        tiles_[i] = made;
        // A child added to a parent that is already visible stays hidden until it is shown.
        made->show();
    }
}

void FilmGrid::setAspect(double aspect) {
    if (aspect == aspect_) return;
    aspect_ = aspect;
    setFixedSize(sizeHint());
    // Cells without a tile need nothing here; realize asks cellRect again when it makes one.
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        if (tiles_[i]) tiles_[i]->setGeometry(cellRect(i));
    }
    update();
}

void FilmGrid::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A parent paints before its children, so the glows end up beneath all the tiles.
    for (FilmTile* tile : tiles_) {
        if (!tile) continue;
        const double opacity = tile->glowOpacity();
        if (opacity > 0) {
            FilmTile::paintGlow(painter, tile->pictureRect().translated(tile->pos()), opacity,
                                devicePixelRatioF());
        }
    }
}

// --- FilmSectionHeader
// ----------------------------------------------------------------------------

FilmSectionHeader::FilmSectionHeader(QString key, int count, QWidget* parent)
    : QAbstractButton(parent), key_(std::move(key)), count_(count) {
    follower_.follow(this);
    setObjectName(QStringLiteral("FilmSectionHeader-") + key_);
    setFocusPolicy(Qt::NoFocus);
    // The fixed height includes the gap above the row; paintEvent starts drawing below
    // kTopPadding, but the gap still belongs to the button.
    setFixedHeight(int(kHeight + kTopPadding));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(title());
    setAccessibleName(title());
}

QString FilmSectionHeader::title() const { return client::BackendText::resource(key_).resolved(); }

void FilmSectionHeader::setFolded(bool folded) {
    if (folded_ == folded) return;
    folded_ = folded;
    update();
}

QSize FilmSectionHeader::sizeHint() const { return QSize(280, int(kHeight + kTopPadding)); }

void FilmSectionHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme theme = style::ViewContext::themeOf(this);
    const QRectF row(0, kTopPadding, width(), kHeight);

    const QRectF chevron(row.left(), row.center().y() - kChevronPoints / 2, kChevronWidth,
                         kChevronPoints);
    painter.save();
    // With the origin at the chevron's centre, the rotation turns the symbol on the spot; the
    // symbol's rectangle is therefore centred on 0, 0.
    painter.translate(chevron.center());
    painter.rotate(chevronDegrees());
    style::SymbolCatalog::paint(
        painter, style::symbol("chevron.right"),
        QRectF(-kChevronPoints / 2, -kChevronPoints / 2, kChevronPoints, kChevronPoints),
        theme.secondaryInk());
    painter.restore();

    const QString count = QString::number(count_);
    const QFont& caption = style::Typography::caption();
    const double countWidth = QFontMetricsF(caption).horizontalAdvance(count);
    painter.setFont(caption);
    painter.setPen(theme.secondaryInk());
    painter.drawText(row, Qt::AlignRight | Qt::AlignVCenter, count);

    const style::TextStyle label = style::sectionLabel(folded_ ? theme.ink() : theme.primaryInk());
    // The title gets what the chevron, the count and two gaps leave over. In a very narrow row
    // that would be negative, so it stops at 0.
    const QRectF titleRect(chevron.right() + kSpacing, row.top(),
                           std::max(0.0, row.width() - kChevronWidth - 2 * kSpacing - countWidth),
                           row.height());
    painter.setFont(label.font);
    painter.setPen(label.color);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(label.font)
                         .elidedText(label.apply(title()), Qt::ElideRight, titleRect.width()));
}

// --- FilmSectionView
// ---------------------------------------------------------------------------------

FilmSectionView::FilmSectionView(FilmSection section, double aspect, bool folded,
                                 style::FrameTicker& ticker, FilmGrid::MakeTile make,
                                 const std::function<void(const QString&)>& toggle, QWidget* parent)
    : QWidget(parent),
      key_(QString::fromStdString(section.key)),
      folded_(!section.key.empty() && folded) {
    setObjectName(QStringLiteral("FilmSection-") + key_);
    // A section with an empty key gets no header and so can't be folded by the user; the
    // initialiser above keeps it open whatever folded says.
    if (!key_.isEmpty()) {
        // The count must be read here, before section.films is moved into the grid below.
        header_ = new FilmSectionHeader(key_, int(section.films.size()), this);
        header_->setFolded(folded_);
        connect(header_, &QAbstractButton::clicked, this, [this, toggle] {
            // The click only reports the key. The view folds later, when the drawer passes the
            // changed arrangement to setFolded.
            if (toggle) toggle(key_);
        });
    }
    box_ = new QWidget(this);
    // The grid keeps its full size inside box_, which clips it. Folding changes the height of the
    // box, so the tiles aren't laid out anew at each step.
    grid_ = new FilmGrid(std::move(section.films), aspect, std::move(make), box_);
    // Starts at its end value, so a new section appears folded or open at once, with no animation.
    reveal_ = std::make_unique<style::Animator>(ticker, folded_ ? 0.0 : 1.0, this);
    connect(reveal_.get(), &style::Animator::valueChanged, this, [this] {
        place();
        updateGeometry();
        emit revealed();
    });
    connect(reveal_.get(), &style::Animator::finished, this, [this] {
        // A folded grid leaves the screen, and its tiles with it.
        grid_->setVisible(!folded_);
    });
    grid_->setVisible(!folded_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    place();
}

// Members are destroyed before QWidget deletes the remaining children, so the box, with its grid
// and tiles, is deleted here while the members still exist.
FilmSectionView::~FilmSectionView() { delete box_; }

double FilmSectionView::reveal() const { return reveal_->value().toDouble(); }
bool FilmSectionView::isMoving() const { return reveal_->isRunning(); }

void FilmSectionView::setFolded(bool folded) {
    // Returning early when nothing changes lets refreshFolds call this for every section. The key
    // test also guarantees that header_ exists below.
    if (key_.isEmpty() || folded == folded_) return;
    folded_ = folded;
    header_->setFolded(folded);
    // When unfolding, the grid has to be visible before the box grows. When folding, hiding waits
    // for the animation to finish.
    if (!folded) grid_->show();
    // Always animated: the drawer folds inside withMotion with reduce motion off.
    reveal_->animateTo(folded ? 0.0 : 1.0);
    // If the animator has nothing to run, the visibility is settled here rather than left to its
    // finished signal.
    if (!reveal_->isRunning()) grid_->setVisible(!folded_);
    place();
    updateGeometry();
}

QSize FilmSectionView::sizeHint() const {
    const double headerHeight = header_ ? header_->height() : 0;
    // The clamp keeps an animation value outside 0 to 1 from giving a negative or overlong height.
    // At a reveal of 0.5, a grid 200 high adds 100 below the header.
    const double gridHeight = grid_->sizeHint().height() * std::clamp(reveal(), 0.0, 1.0);
    return QSize(grid_->sizeHint().width(), int(std::ceil(headerHeight + gridHeight)));
}

void FilmSectionView::resizeEvent(QResizeEvent*) { place(); }

void FilmSectionView::place() {
    const int top = header_ ? header_->height() : 0;
    if (header_) header_->setGeometry(0, 0, width(), header_->height());
    const int shown = int(std::ceil(grid_->sizeHint().height() * std::clamp(reveal(), 0.0, 1.0)));
    box_->setGeometry(0, top, width(), shown);
    grid_->move(0, 0);
    // The section takes exactly the header plus the shown part, so the sections below move along.
    // Once the height matches, a further call changes nothing, so the resizeEvent that leads back
    // here comes to rest.
    setFixedHeight(top + shown);
}

// --- FilmDrawer
// -------------------------------------------------------------------------------------------

FilmDrawer::FilmDrawer(DevelopModel& model, QWidget* parent, style::FrameTicker* ticker)
    : DrawerPanel(model, Drawer::film, parent), ticker_(ticker) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("FilmHeader"));
    header->setFixedHeight(int(kHeaderHeight));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(int(kLeadingInset), 0, int(kTrailingInset), 0);
    row->setSpacing(int(kHeaderSpacing));
    auto* title = new SectionLabel(developText(QStringLiteral("develop.film.title")),
                                   [](const style::Theme& theme) { return theme.primaryInk(); });
    title->setObjectName(QStringLiteral("DrawerTitle"));
    row->addWidget(title, 1);
    toggle_ = new design::IconButton(
        developWord(QStringLiteral("develop.film.toggle")), false, kGlyphSize,
        [this] { toggleFilm(); },
        [this](QPainter& painter, const QRectF& frame, const QColor& ink) {
            // The symbol is asked for at paint time, so a change of state needs just
            // toggle_->update().
            style::SymbolCatalog::paint(painter, toggleSymbol(), frame, ink);
        });
    toggle_->setObjectName(QStringLiteral("filmToggle"));
    reset_ = new design::IconButton(style::symbol("arrow.counterclockwise"),
                                    developWord(QStringLiteral("develop.film.reset")), false,
                                    kGlyphSize, [this] { resetFilm(); });
    reset_->setObjectName(QStringLiteral("filmReset"));
    row->addWidget(toggle_, 0, Qt::AlignVCenter);
    row->addWidget(reset_, 0, Qt::AlignVCenter);
    column_->addWidget(header);
    column_->addWidget(new Hairline);

    // rebuild replaces the widgets, and followRound then checks whether the film adjustment has
    // appeared or gone, which is part of a Round.
    connect(&model.catalogue(), &AdjustmentCatalogue::layoutChanged, this, [this] {
        rebuild();
        followRound();
    });
    connect(&model, &DevelopModel::versionChanged, this, &FilmDrawer::followRound);
    connect(&model, &DevelopModel::documentChanged, this, [this] {
        refreshParameters();
        refreshTiles();
        refreshEnabled();
        followRound();
    });
    // Drafts change what the tiles and controls show, but not the round, so the sheet isn't loaded
    // again.
    connect(&model.liveDrafts(), &LiveDrafts::draftChanged, this, [this] {
        refreshParameters();
        refreshTiles();
    });
    connect(&model.renderViewport(), &RenderViewport::frameChanged, this, [this] {
        // A new frame matters here only if its shape changed; otherwise the tiles are left alone.
        if (tileAspect() != aspect_) refreshTiles();
    });
    connect(&model.renderViewport(), &RenderViewport::compareChanged, this,
            &FilmDrawer::refreshEnabled);
    connect(&model, &DevelopModel::toolChanged, this, &FilmDrawer::refreshEnabled);
    connect(&model.arrangement(), &DevelopArrangement::foldsChanged, this,
            &FilmDrawer::refreshFolds);
    rebuild();
    refreshEnabled();
}

FilmDrawer::~FilmDrawer() {
    // Must come before body_ is deleted, because closeSheet ends in refreshTiles, which walks the
    // tiles inside it.
    closeSheet();
    // The tiles and folds animate on the ticker, which goes with the members.
    delete body_;
}

const v1::Adjustment* FilmDrawer::definition() const {
    const DevelopModel* model = this->model();
    return model ? model->catalogue().layout().adjustment(kFilm) : nullptr;
}

std::string FilmDrawer::chosenFilm() const {
    const DevelopModel* model = this->model();
    return model ? model->filmChoice().currentFilm() : std::string(DevelopModel::kNoFilm);
}

QString FilmDrawer::toggleSymbol() const {
    const DevelopModel* model = this->model();
    return style::symbol(!model || model->isAdjustmentActive(kFilm) ? "power" : "poweroff");
}

double FilmDrawer::parameterOpacity() const {
    const DevelopModel* model = this->model();
    const bool active = !model || model->isAdjustmentActive(kFilm);
    // Full opacity needs both a chosen film and an active adjustment; if either is lacking, the
    // parameters are dimmed.
    return chosenFilm() != DevelopModel::kNoFilm && active ? 1.0 : kDimmed;
}

double FilmDrawer::tileAspect() const {
    const DevelopModel* model = this->model();
    // Extreme frames would make tiles too flat or too tall: an aspect of 3 is laid out as 2, and
    // 0.4 as 0.5. Without a model it is 1.5.
    return std::clamp(model ? model->frameAspectRatio() : 1.5, 0.5, 2.0);
}

FilmTile* FilmDrawer::tile(const std::string& film) const {
    for (FilmSectionView* section : sections_) {
        if (FilmTile* made = section->grid()->tile(film)) return made;
    }
    return nullptr;
}

// Describes what the sheet was loaded for. As long as two rounds are equal, followRound has no
// reason to load again.
FilmDrawer::Round FilmDrawer::round() const {
    const DevelopModel* model = this->model();
    if (!model) return Round{};
    return Round{model->versionID(), model->revision(), definition() != nullptr};
}

// --- Building
// -----------------------------------------------------------------------------------------------

void FilmDrawer::rebuild() {
    // Everything the fields below point to lies inside body_, so all of them are cleared with it.
    // If there is no film definition they stay null, and refreshParameters and realizeTiles return
    // at once.
    delete body_;
    body_ = nullptr;
    parameterBlock_ = nullptr;
    parameterColumn_ = nullptr;
    parameters_ = nullptr;
    hint_ = nullptr;
    list_ = nullptr;
    sections_.clear();
    // An empty filmChosen_ differs from both true and false, so the next refreshParameters is sure
    // to fill the new column.
    filmChosen_.reset();
    while (column_->count() > 2) delete column_->takeAt(2);
    const v1::Adjustment* film = definition();
    if (!film) {
        column_->addStretch(1);
        return;
    }
    body_ = new QWidget;
    auto* body = new QVBoxLayout(body_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    parameterBlock_ = new QWidget;
    parameterBlock_->setObjectName(QStringLiteral("FilmParameters"));
    parameterColumn_ = new QVBoxLayout(parameterBlock_);
    parameterColumn_->setContentsMargins(12, 8, 12, 8);
    parameterColumn_->setSpacing(4);
    body->addWidget(parameterBlock_);
    body->addWidget(new Hairline);

    const int padding = int(kListPadding);
    const ClearList list =
        makeClearList(QStringLiteral("FilmList"), Qt::ScrollBarAlwaysOff,
                      QMargins(padding, padding, padding, padding), int(kSectionSpacing));
    list_ = list.area;
    QVBoxLayout* stack = list.column;
    // Kept as the shape the grids were built with; refreshTiles compares against it to see whether
    // they need a new size.
    aspect_ = tileAspect();
    const std::set<QString>& folded = model()->arrangement().foldedFilmSections();
    for (FilmSection& section : FilmSection::sections(*film)) {
        // The key is read before the section is moved into its view.
        const bool isFolded = folded.contains(QString::fromStdString(section.key));
        auto* view = new FilmSectionView(
            std::move(section), aspect_, isFolded, ticker_.get(),
            [this](const v1::EnumerationValue& value) { return makeTile(value); },
            [this](const QString& key) { toggleSection(key); });
        // Queued, so that tiles are made after control returns to the event loop and not in the
        // middle of the section's own resizing.
        connect(view, &FilmSectionView::revealed, this, &FilmDrawer::realizeTiles,
                Qt::QueuedConnection);
        stack->addWidget(view, 0, Qt::AlignLeft);
        sections_.push_back(view);
    }
    stack->addStretch(1);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &FilmDrawer::realizeTiles);
    // Folding or a resize can bring other cells into view without moving the scroll bar's value,
    // so changes of range count as well.
    connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &FilmDrawer::realizeTiles);
    body->addWidget(list_, 1);
    column_->addWidget(body_, 1);
    refreshParameters();
    realizeTiles();
}

void FilmDrawer::rebuildParameters() {
    // takeAt hands over the item but doesn't delete its widget, so both are deleted here.
    while (QLayoutItem* item = parameterColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    parameters_ = nullptr;
    hint_ = nullptr;
    const v1::Adjustment* film = definition();
    if (!film) return;
    std::vector<v1::Parameter> others;
    for (const v1::Parameter& parameter : film->parameters()) {
        // The tiles choose the film itself, so that parameter gets no control.
        if (parameter.id() != "film") others.push_back(parameter);
    }
    const bool chosen = chosenFilm() != DevelopModel::kNoFilm;
    parameters_ = new ParameterControls(*model(), kFilm, std::move(others), !chosen);
    parameters_->setObjectName(QStringLiteral("FilmParameterControls"));
    parameters_->setGraphicsEffect(new QGraphicsOpacityEffect);
    parameterColumn_->addWidget(parameters_);
    parameters_->show();
    if (!chosen) {
        auto* hint = new design::TextLabel(
            developWord(QStringLiteral("develop.film.choose")), style::Typography::body(),
            [](const style::Theme& theme) { return theme.secondaryInk(); }, true);
        hint->setObjectName(QStringLiteral("filmHint"));
        hint_ = hint;
        parameterColumn_->addWidget(hint_);
        hint_->show();
    }
}

void FilmDrawer::refreshParameters() {
    if (!parameterColumn_) return;
    const bool chosen = chosenFilm() != DevelopModel::kNoFilm;
    // The controls are built anew only on a change between no film and some film. Going from one
    // film to another keeps them and updates just the opacity and the toggle.
    if (filmChosen_ != chosen) {
        filmChosen_ = chosen;
        rebuildParameters();
    }
    if (!parameters_) return;
    parameters_->setEnabled(chosen);
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(parameters_->graphicsEffect())) {
        effect->setOpacity(parameterOpacity());
        // The effect costs a layer on every paint; drawn plainly at full opacity.
        effect->setEnabled(parameterOpacity() < 1);
    }
    toggle_->update();
}

FilmTile* FilmDrawer::makeTile(const v1::EnumerationValue& film) {
    const std::string& id = film.id();
    auto* made = new FilmTile(
        film, ticker_.get(),
        [this, id] {
            if (DevelopModel* model = this->model()) model->filmChoice().chooseFilm(id);
        },
        [this, id](bool hovering) { hoverFilm(id, hovering); });
    // refreshTiles passes over tiles that don't exist yet, so a new one has to get its current
    // values here.
    made->setValues(valuesFor(id));
    return made;
}

// Gathers what one tile shows. Without a sheet only the aspect and the chosen mark are filled in;
// with one, base is the image stored under kNoFilm, and a film whose image hasn't arrived leaves
// tile unset.
FilmTile::Values FilmDrawer::valuesFor(const std::string& film) const {
    FilmTile::Values values;
    values.aspect = tileAspect();
    values.isChosen = chosenFilm() == film;
    if (!sheet_) return values;
    const auto& tiles = sheet_->tiles();
    if (auto found = tiles.find(film); found != tiles.end()) values.tile = found->second.image;
    if (auto found = tiles.find(DevelopModel::kNoFilm); found != tiles.end())
        values.base = found->second.image;
    values.failed = sheet_->failed().contains(film);
    values.waits = sheet_->isSlow();
    return values;
}

// Hands new values to the tiles that exist and, if the aspect changed, lays out the grids first.
// Because rows of another height bring different cells near the view, tiles are then realised
// again.
void FilmDrawer::refreshTiles() {
    const double aspect = tileAspect();
    const bool resized = aspect != aspect_;
    aspect_ = aspect;
    for (FilmSectionView* section : sections_) {
        if (resized) section->grid()->setAspect(aspect);
        for (FilmTile* made : section->grid()->tiles()) {
            if (made) made->setValues(valuesFor(made->film().id()));
        }
        if (resized) {
            // The new height sends the section a resizeEvent, and its place() fits the box to the
            // resized grid.
            section->setFixedHeight(section->sizeHint().height());
            section->updateGeometry();
        }
    }
    if (resized) realizeTiles();
}

void FilmDrawer::refreshFolds() {
    if (!model()) return;
    const std::set<QString>& folded = model()->arrangement().foldedFilmSections();
    for (FilmSectionView* section : sections_) section->setFolded(folded.contains(section->key()));
}

void FilmDrawer::refreshEnabled() {
    if (DevelopModel* model = this->model()) setEnabled(!drawerIsDisabled(*model));
}

void FilmDrawer::realizeTiles() {
    if (!list_) return;
    QWidget* viewport = list_->viewport();
    // Near: the visible area and one more viewport's height below and above.
    const int reach = viewport->height();
    for (FilmSectionView* section : sections_) {
        FilmGrid* grid = section->grid();
        // A fully folded section is skipped, so its tiles aren't made until it opens. While a fold
        // is still moving, the grid is visible and is handled as usual.
        if (!grid->isVisibleTo(this) && section->isFolded()) continue;
        // Gives the viewport's top left corner in grid coordinates. With a viewport 400 high
        // scrolled 1000 into the grid, the visible part is 1000 to 1400 and the reach widens it to
        // 600 to 1800.
        const QPoint origin = grid->mapFrom(viewport, QPoint(0, 0));
        grid->realize(QRect(origin, viewport->size()).adjusted(0, -reach, 0, reach));
    }
}

// --- Actions
// -------------------------------------------------------------------------------------------------------

void FilmDrawer::toggleFilm() {
    if (DevelopModel* model = this->model())
        model->setAdjustment(kFilm, !model->isAdjustmentActive(kFilm));
}

void FilmDrawer::resetFilm() {
    if (DevelopModel* model = this->model()) model->resetAdjustment(kFilm);
}

void FilmDrawer::hoverFilm(const std::string& film, bool hovering) {
    DevelopModel* model = this->model();
    if (!model) return;
    if (hovering) {
        model->setPreviewedFilm(film);
    } else if (model->liveDrafts().previewedFilm() == film) {
        // A preview another tile set in the meantime stays.
        model->setPreviewedFilm(std::nullopt);
    }
}

void FilmDrawer::toggleSection(const QString& key) {
    DevelopModel* model = this->model();
    if (!model) return;
    style::withMotion(style::Motion::quick(), false, [&] {
        // Changes just the set of folded keys; foldsChanged then leads to refreshFolds. The change
        // is made inside withMotion because the sections' animation counts on it.
        model->arrangement().mutateFoldedFilmSections([&key](std::set<QString>& folded) {
            if (folded.contains(key)) {
                folded.erase(key);
            } else {
                folded.insert(key);
            }
        });
    });
}

// --- The preview sheet
// ---------------------------------------------------------------------------------------

void FilmDrawer::showEvent(QShowEvent* event) {
    DrawerPanel::showEvent(event);
    // Hiding cleared round_, so each time the drawer is shown this starts a fresh load.
    followRound();
    realizeTiles();
}

void FilmDrawer::hideEvent(QHideEvent* event) {
    DrawerPanel::hideEvent(event);
    closeSheet();
}

void FilmDrawer::followRound() {
    // A hidden drawer loads no previews; showEvent catches up on rounds missed meanwhile.
    if (!isVisible()) return;
    const Round now = round();
    // One edit can arrive through several signals, such as versionChanged and documentChanged; the
    // comparison lets it load the sheet once.
    if (round_ == now) return;
    round_ = now;
    refreshSheet();
}

void FilmDrawer::refreshSheet() {
    const v1::Adjustment* film = definition();
    DevelopModel* model = this->model();
    if (!film || !model) return;
    // The sheet is made on first need and kept from round to round until closeSheet, so its
    // signals are connected once.
    if (!sheet_) {
        sheet_ = std::make_unique<FilmSheet>(model->host(), ticker_.get().clock());
        connect(sheet_.get(), &FilmSheet::tilesChanged, this, &FilmDrawer::refreshTiles);
        connect(sheet_.get(), &FilmSheet::slowChanged, this, &FilmDrawer::refreshTiles);
    }
    std::vector<std::string> ids;
    // The ids follow the order of the sections on screen and include films in folded ones.
    for (const FilmSection& section : FilmSection::sections(*film)) {
        for (const v1::EnumerationValue& value : section.films) ids.push_back(value.id());
    }
    sheet_->load(std::move(ids), model->versionID(), model->revision(), chosenFilm(),
                 filmPreviewLongEdge(model->frameAspectRatio()));
}

// Runs on hide and on destruction, and may run when no sheet exists.
void FilmDrawer::closeSheet() {
    round_.reset();
    // Ends a preview left by a hovered tile, which would otherwise stay on the picture after the
    // drawer has gone.
    if (DevelopModel* model = this->model()) model->setPreviewedFilm(std::nullopt);
    if (!sheet_) return;
    sheet_->stop();
    sheet_.reset();
    // Called after the sheet is gone, so valuesFor returns no images and the tiles are given
    // values without previews.
    refreshTiles();
}

}  // namespace palomir::develop
