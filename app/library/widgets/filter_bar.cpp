/*
 * Shows the library's filter, sort order, lens and view settings in one bar and lets the user
 * change them. Several complete rows, from roomy to compact, exist at once and FitChooser shows
 * one of them, so each change must reach every row. A control writes to the model, whose signal
 * brings refresh(), and that sets all rows from the model. The search text takes another path: it
 * is kept in the bar, copied to each row's field and written to the filter only after a pause in
 * typing.
 */
#include "palomir/library/filter_bar.hpp"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QShowEvent>
#include <algorithm>
#include <cmath>

#include "palomir/design/card.hpp"
#include "palomir/design/fit_chooser.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/rating_control.hpp"
#include "palomir/design/ruler.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/library/library_filter.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/library/span_name.hpp"
#include "palomir/map/map_language.hpp"
#include "palomir/map/world_map.hpp"
#include "palomir/map/world_map_reading.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {
namespace {

const QColor kAccentYellow(242, 207, 29);

using Ink = std::function<QColor(const style::Theme&)>;

// A symbol at a point size in an ink of the theme.
class Glyph final : public QWidget {
  public:
    Glyph(QString symbol, double points, Ink ink)
        : symbol_(std::move(symbol)), points_(points), ink_(std::move(ink)) {
        setProperty("symbol", symbol_);
        setFixedSize(int(std::ceil(points)), int(std::ceil(points)));
        // Clicks and hovers go to the widget beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    // The ink is asked for at each paint, so a change of theme needs only a repaint.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        style::SymbolCatalog::paint(painter, symbol_, QRectF(rect()),
                                    ink_(style::ViewContext::themeOf(this)));
    }

  private:
    QString symbol_;
    double points_;
    Ink ink_;
};

// The 1 × 14 rule between groups of controls.
class Rule final : public QWidget {
  public:
    Rule() {
        setObjectName(QStringLiteral("FilterRule"));
        setFixedSize(1, 14);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), style::ViewContext::themeOf(this).strongHairline());
    }
};

// The accent glyph with its edge, as the lens buttons and chips draw it.
void paintAccentGlyph(QPainter& painter, const QWidget& widget, const QString& symbol,
                      double points, QPointF at, bool on, const QColor& offInk) {
    const style::Theme theme = style::ViewContext::themeOf(&widget);
    // Drawn as an image at the widget's pixel ratio, because the accent edge is painted from an
    // image.
    const QImage image = style::SymbolCatalog::image(symbol, points, on ? kAccentYellow : offInk,
                                                     widget.devicePixelRatioF());
    style::paintAccentEdge(painter, image, at, theme, on);
}

QString flagKey(FlagFilter flags) {
    switch (flags) {
        case FlagFilter::all:
            return QStringLiteral("library.flags.all");
        case FlagFilter::picked:
            return QStringLiteral("library.flags.picked");
        case FlagFilter::unflagged:
            return QStringLiteral("library.flags.unflagged");
        case FlagFilter::rejected:
            return QStringLiteral("library.flags.rejected");
    }
    // Reached only by a number outside the enum, for instance one cast from an id.
    return QString();
}

QString fileKey(FileFilter files) {
    switch (files) {
        case FileFilter::all:
            return QStringLiteral("library.files.all");
        case FileFilter::raw:
            return QStringLiteral("library.files.raw");
        case FileFilter::pictures:
            return QStringLiteral("library.files.pictures");
    }
    return QString();
}

QString sortKey(LibrarySort sort) {
    switch (sort) {
        case LibrarySort::captureTime:
            return QStringLiteral("library.sort.captureTime");
        case LibrarySort::importTime:
            return QStringLiteral("library.sort.importTime");
        case LibrarySort::fileName:
            return QStringLiteral("library.sort.fileName");
        case LibrarySort::editTime:
            return QStringLiteral("library.sort.editTime");
    }
    return QString();
}

// The order here is the order in which the choices appear in the bar.
constexpr std::array<FlagFilter, 4> kFlags{FlagFilter::all, FlagFilter::picked,
                                           FlagFilter::unflagged, FlagFilter::rejected};
constexpr std::array<FileFilter, 3> kFiles{FileFilter::all, FileFilter::raw, FileFilter::pictures};
constexpr std::array<LibrarySort, 4> kSorts{LibrarySort::captureTime, LibrarySort::importTime,
                                            LibrarySort::fileName, LibrarySort::editTime};

// Each item's id is the enum value as a decimal number. The pick callbacks turn it back with
// toInt(), and refresh() selects by the same number, so the two forms must stay alike.
template <typename Cases, typename Key>
std::vector<design::PopUpItem> items(const Cases& cases, Key key) {
    std::vector<design::PopUpItem> made;
    made.reserve(cases.size());
    for (auto value : cases) made.push_back({QString::number(int(value)), viewString(key(value))});
    return made;
}

// The clear button of a chip: an xmark in a 16-point circle.
class ChipClear final : public QAbstractButton {
  public:
    ChipClear() {
        setObjectName(QStringLiteral("ChipClear"));
        // The bar's buttons show no focus, so they take none: a key after a
        // click stays the library's.
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(16, 16);
        setCursor(Qt::ArrowCursor);
        setToolTip(viewString(QStringLiteral("library.lens.clear")).toHtmlEscaped());
        setAccessibleName(viewString(QStringLiteral("library.lens.clear")));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const style::Theme theme = style::ViewContext::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.controlFill());
        painter.drawEllipse(QRectF(rect()));
        style::SymbolCatalog::paint(painter, style::symbol("xmark"), QRectF(4, 4, 8, 8),
                                    theme.secondaryInk());
    }
};

}  // namespace

// --- Lens chip ----------------------------------------------------------------

LensChip::LensChip(const QString& symbol, const QString& name, bool isNamed,
                   std::function<void()> onClear, QWidget* parent)
    : QWidget(parent), symbol_(symbol), name_(name), isNamed_(isNamed), clear_(new ChipClear) {
    setObjectName(QStringLiteral("LensChip"));
    setProperty("symbol", symbol);
    setToolTip(name.toHtmlEscaped());
    clear_->setParent(this);
    // The chip does not remove itself. Its callback changes the filter, and refreshChips() then
    // decides which chips exist.
    connect(clear_, &QAbstractButton::clicked, this, [onClear = std::move(onClear)] {
        if (onClear) onClear();
    });
    // Symbol and name are fixed at construction, so the size is settled once.
    setFixedSize(sizeHint());
    clear_->move(width() - 5 - clear_->width(), (height() - clear_->height()) / 2);
}

// Left margin 9, glyph 10 and gap 6, then the clear button's 16 and a right margin of 5: 46
// without a name. A name 60 wide adds 66 and makes 112. paintEvent() and the button's place use
// the same numbers, so they must change together.
QSize LensChip::sizeHint() const {
    double width = 9 + 10 + 6;
    if (isNamed_) width += QFontMetricsF(style::Typography::body()).horizontalAdvance(name_) + 6;
    width += 16 + 5;
    return QSize(int(std::ceil(width)), 24);
}

void LensChip::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath capsule = style::capsule(QRectF(rect()));
    painter.fillPath(capsule, theme.controlFill());
    style::strokeInside(painter, capsule, theme.accentRim(), 1);
    // A chip exists only for a filter in force, so its glyph is drawn as on.
    paintAccentGlyph(painter, *this, symbol_, 10, QPointF(9, (height() - 10) / 2.0), true,
                     theme.ink());
    if (isNamed_) {
        painter.setFont(style::Typography::body());
        painter.setPen(theme.primaryInk());
        painter.drawText(QRectF(9 + 10 + 6, 0, width(), height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name_);
    }
}

// --- Lens button --------------------------------------------------------------

LensButton::LensButton(LibraryLens::Kind kind, bool titled, QWidget* parent)
    : QAbstractButton(parent), kind_(kind), titled_(titled) {
    const bool map = kind == LibraryLens::Kind::map;
    setObjectName(map ? QStringLiteral("MapLensButton") : QStringLiteral("TimelineLensButton"));
    setFocusPolicy(Qt::NoFocus);
    setProperty("symbol", map ? style::symbol("map") : style::symbol("chart.bar.xaxis"));
    const QString help = viewString(map ? QStringLiteral("library.lens.map.help")
                                        : QStringLiteral("library.lens.timeline.help"));
    setToolTip(help.toHtmlEscaped());
    setAccessibleName(viewString(map ? QStringLiteral("library.lens.map")
                                     : QStringLiteral("library.lens.timeline")));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Comes after the accessible name is set, because sizeHint() measures that name as the title.
    setFixedSize(sizeHint());
}

// A click does not change this state. The click asks the model to toggle the lens, and
// Row::refresh() then sets each button from the lens that is shown.
void LensButton::setOn(bool on) {
    if (on == on_) return;
    on_ = on;
    update();
}

// 27 wide for the glyph and its margins. A title 50 wide adds a gap of 5 and makes 82. The title
// is the accessible name, in paintEvent() as well.
QSize LensButton::sizeHint() const {
    double width = 8 + 11 + 8;
    if (titled_)
        width += 5 + QFontMetricsF(style::Typography::body()).horizontalAdvance(accessibleName());
    return QSize(int(std::ceil(width)), 26);
}

void LensButton::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (on_) {
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 7, 7);
        painter.fillPath(plate, theme.controlFill());
        style::strokeInside(painter, plate, theme.accentRim(), 1);
    }
    paintAccentGlyph(painter, *this, property("symbol").toString(), 11,
                     QPointF(8, (height() - 11) / 2.0), on_, theme.ink());
    if (titled_) {
        painter.setFont(style::Typography::body());
        painter.setPen(on_ ? theme.primaryInk() : theme.ink());
        painter.drawText(QRectF(8 + 11 + 5, 0, width(), height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, accessibleName());
    }
}

// --- Menus --------------------------------------------------------------------

FilterMenu::FilterMenu(Look look, std::vector<design::PopUpSection> sections, QString selection,
                       OnPick onPick, QWidget* parent)
    : design::PopUpButton(std::move(sections), std::move(selection), std::move(onPick), parent),
      look_(std::move(look)) {
    setProperty("symbol", look_.symbol);
}

void FilterMenu::setEmphasised(bool emphasised) {
    if (emphasised == emphasised_) return;
    emphasised_ = emphasised;
    update();
}

// The parts are optional, and the gap before the title counts only when a symbol stands before it.
// A symbol of 10 alone gives 12; a title 40 wide with a chevron and no symbol gives 55. The last 2
// are one point at each end, which is why paintEvent() starts at x = 1.
QSize FilterMenu::sizeHint() const {
    double width = look_.symbol.isEmpty() ? 0 : look_.symbolSize;
    if (look_.titled)
        width += (width > 0 ? 5 : 0) + QFontMetricsF(font()).horizontalAdvance(shownTitle());
    if (look_.chevron) width += 5 + 8;
    return QSize(int(std::ceil(width)) + 2, 26);
}

void FilterMenu::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = emphasised_ ? theme.primaryInk() : theme.ink();
    double x = 1;
    if (!look_.symbol.isEmpty()) {
        style::SymbolCatalog::paint(
            painter, look_.symbol,
            QRectF(x, (height() - look_.symbolSize) / 2, look_.symbolSize, look_.symbolSize), ink);
        x += look_.symbolSize + 5;
    }
    if (look_.titled) {
        const double text = QFontMetricsF(font()).horizontalAdvance(shownTitle());
        painter.setFont(font());
        painter.setPen(ink);
        painter.drawText(QRectF(x, 0, text + 1, height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownTitle());
        x += text + 5;
    }
    if (look_.chevron)
        style::SymbolCatalog::paint(painter, style::symbol("chevron.down"),
                                    QRectF(x, (height() - 8) / 2.0, 8, 8), theme.secondaryInk());
}

// --- Row ----------------------------------------------------------------------

namespace {

// A row of items laid out never much narrower than it wants: where even the
// most compact arrangement is wider than the bar by more than one gap between
// items, its items keep their natural sizes and the card cuts the row at its
// end, instead of every control being squeezed to a sliver. A shortfall
// smaller than a gap is still taken from the items, a point or two each.
class NaturalRow final : public QHBoxLayout {
  public:
    using QHBoxLayout::QHBoxLayout;
    // With a natural width of 600 and a spacing of 10, a bar of 592 is laid out at 592, but one of
    // 580 is laid out at 600 and overflows.
    void setGeometry(const QRect& rect) override {
        const int natural = sizeHint().width();
        const int width = rect.width() >= natural - spacing() ? rect.width() : natural;
        QHBoxLayout::setGeometry(QRect(rect.topLeft(), QSize(width, rect.height())));
    }
};

}  // namespace

// One full set of the bar's controls in one arrangement. A row on or off screen is kept up to date
// alike, so the chooser can switch to it at any moment. Its controls mirror the model, apart from
// the search text, which belongs to the bar.
class FilterBar::Row final : public QWidget {
  public:
    // Reads the bar's model, ticker, clock and text, so the bar must have set these before it
    // makes a row.
    Row(FilterBar& bar, int index) : bar_(bar), settings_(arrangement(index)) {
        setObjectName(QStringLiteral("FilterRow%1").arg(index + 1));
        LibraryModel& model = *bar.model_;
        // The callbacks hold the model weakly, as it may go before the bar does.
        const QPointer<LibraryModel> held(&model);
        layout_ = new NaturalRow(this);
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(int(settings_.spacing));
        // Changes one part of the filter as it stands at that moment and hands the whole back, so
        // the other parts keep their values. Without a model nothing is written.
        const auto writeFilter = [held](const std::function<void(LibraryFilter&)>& change) {
            if (!held) return;
            LibraryFilter filter = held->filter();
            change(filter);
            held->setFilter(std::move(filter));
        };

        // Flags.
        if (!settings_.flagsAsMenu) {
            std::vector<design::SegmentOption> options;
            options.reserve(kFlags.size());
            for (FlagFilter flags : kFlags)
                options.push_back(
                    {QString::number(int(flags)), viewString(flagKey(flags)), std::nullopt});
            // This control asks for its selection through a callback, so refresh() only has to
            // tell it to look again. The menu that takes its place in other arrangements must be
            // given the new value instead.
            segments_ = new design::SegmentedControl(
                std::move(options),
                [held] { return held ? QString::number(int(held->filter().flags)) : QString(); },
                [writeFilter](const QString& id) {
                    writeFilter([&](LibraryFilter& f) { f.flags = FlagFilter(id.toInt()); });
                },
                false, bar.ticker_);
            segments_->setObjectName(QStringLiteral("FlagSegments"));
            layout_->addWidget(segments_, 0, Qt::AlignVCenter);
        } else {
            flagsMenu_ = new FilterMenu(
                {QString(), 0, true, true},
                {{viewString(QStringLiteral("library.flags")), items(kFlags, flagKey)}},
                QString::number(int(model.filter().flags)), [writeFilter](const QString& id) {
                    writeFilter([&](LibraryFilter& f) { f.flags = FlagFilter(id.toInt()); });
                });
            flagsMenu_->setObjectName(QStringLiteral("FlagsMenu"));
            flagsMenu_->setToolTip(viewString(QStringLiteral("library.flags")).toHtmlEscaped());
            layout_->addWidget(flagsMenu_, 0, Qt::AlignVCenter);
        }
        layout_->addWidget(new Rule, 0, Qt::AlignVCenter);

        // Minimum rating.
        auto* rating = new QWidget;
        auto* ratingRow = new QHBoxLayout(rating);
        ratingRow->setContentsMargins(0, 0, 0, 0);
        ratingRow->setSpacing(6);
        if (!settings_.compact)
            ratingRow->addWidget(new design::TextLabel(
                viewString(QStringLiteral("library.filter.atLeast")), style::Typography::body(),
                [](const style::Theme& t) { return t.secondaryInk(); }, false));
        stars_ = new design::RatingControl(
            int(model.filter().minimumRating), 10, false, false,
            [writeFilter](int stars) {
                writeFilter([&](LibraryFilter& f) { f.minimumRating = stars; });
            },
            bar.ticker_);
        stars_->setObjectName(QStringLiteral("MinimumRating"));
        ratingRow->addWidget(stars_);
        rating->setToolTip(
            viewString(QStringLiteral("library.filter.atLeast.help")).toHtmlEscaped());
        rating->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout_->addWidget(rating, 0, Qt::AlignVCenter);
        layout_->addWidget(new Rule, 0, Qt::AlignVCenter);

        // Search.
        auto* search = new QWidget;
        auto* searchRow = new QHBoxLayout(search);
        searchRow->setContentsMargins(0, 0, 0, 0);
        searchRow->setSpacing(6);
        searchRow->addWidget(new Glyph(style::symbol("magnifyingglass"), 11,
                                       [](const style::Theme& t) { return t.secondaryInk(); }),
                             0, Qt::AlignVCenter);
        field_ = new QLineEdit;
        field_->setObjectName(QStringLiteral("SearchField"));
        field_->setFrame(false);
        // The library's single-key commands keep the keys until the field is clicked.
        field_->setFocusPolicy(Qt::ClickFocus);
        field_->setFont(style::Typography::body());
        field_->setAttribute(Qt::WA_MacShowFocusRect, false);
        field_->setStyleSheet(
            QStringLiteral("QLineEdit { background: transparent; border: none; }"));
        field_->setPlaceholderText(viewString(settings_.compact
                                                  ? QStringLiteral("library.filter.search.short")
                                                  : QStringLiteral("library.filter.search")));
        field_->setFixedWidth(settings_.compact ? 70 : 160);
        field_->setText(bar.text_);
        // textEdited comes only from the user's typing. With textChanged, the copies that
        // showText() puts in the other rows would come back here as edits.
        connect(field_, &QLineEdit::textEdited, &bar,
                [this](const QString& text) { bar_.setText(text); });
        searchRow->addWidget(field_, 0, Qt::AlignVCenter);
        search->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout_->addWidget(search, 0, Qt::AlignVCenter);

        // Chips, then the flexible space.
        chips_ = new QWidget;
        chipsRow_ = new QHBoxLayout(chips_);
        chipsRow_->setContentsMargins(0, 0, 0, 0);
        chipsRow_->setSpacing(int(settings_.spacing));
        chips_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout_->addWidget(chips_, 0, Qt::AlignVCenter);
        layout_->addStretch(1);

        // Lens buttons.
        auto* lenses = new QWidget;
        auto* lensRow = new QHBoxLayout(lenses);
        lensRow->setContentsMargins(0, 0, 0, 0);
        lensRow->setSpacing(2);
        for (LibraryLens::Kind kind : {LibraryLens::Kind::map, LibraryLens::Kind::timeline}) {
            auto* button = new LensButton(kind, settings_.lensTitles);
            // Only the model is told; the button lights up when the lens reports that it is shown.
            connect(button, &QAbstractButton::clicked, this, [held, kind] {
                if (held) held->toggleLens(kind);
            });
            lensRow->addWidget(button);
            (kind == LibraryLens::Kind::map ? mapButton_ : timelineButton_) = button;
        }
        lenses->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout_->addWidget(lenses, 0, Qt::AlignVCenter);
        layout_->addWidget(new Rule, 0, Qt::AlignVCenter);

        // Files, sort and display menus.
        filesMenu_ = new FilterMenu(
            {style::symbol("doc"), 10, !settings_.compact, false},
            {{viewString(QStringLiteral("library.filter.files")), items(kFiles, fileKey)}},
            QString::number(int(model.filter().files)), [writeFilter](const QString& id) {
                writeFilter([&](LibraryFilter& f) { f.files = FileFilter(id.toInt()); });
            });
        filesMenu_->setObjectName(QStringLiteral("FilesMenu"));
        filesMenu_->setToolTip(viewString(QStringLiteral("library.filter.files")).toHtmlEscaped());
        layout_->addWidget(filesMenu_, 0, Qt::AlignVCenter);

        sortMenu_ = new FilterMenu(
            {style::symbol("arrow.up.arrow.down"), 10, !settings_.compact, false},
            {{viewString(QStringLiteral("library.filter.sortBy")), items(kSorts, sortKey)}},
            QString::number(int(model.filter().sort)), [writeFilter](const QString& id) {
                writeFilter([&](LibraryFilter& f) { f.sort = LibrarySort(id.toInt()); });
            });
        sortMenu_->setObjectName(QStringLiteral("SortMenu"));
        sortMenu_->setToolTip(viewString(QStringLiteral("library.filter.sortBy")).toHtmlEscaped());
        sortMenu_->pickerMenu()->addSeparator();
        // The direction is an action of its own below the sort choices, so picking an order leaves
        // it alone.
        descending_ = sortMenu_->pickerMenu()->addAction(
            design::PopUpButton::menuText(viewString(QStringLiteral("library.filter.descending"))));
        descending_->setObjectName(QStringLiteral("descending"));
        descending_->setCheckable(true);
        // triggered comes from the user, not from the setChecked() in refresh(), so refreshing a
        // row writes nothing back. The two display actions below rely on the same.
        connect(descending_, &QAction::triggered, this, [writeFilter](bool on) {
            writeFilter([&](LibraryFilter& f) { f.descending = on; });
        });
        layout_->addWidget(sortMenu_, 0, Qt::AlignVCenter);

        // This menu has no choices to pick between, only two switches that work independently.
        // They write to the view settings, not to the filter.
        displayMenu_ =
            new FilterMenu({style::symbol("rectangle.and.text.magnifyingglass"), 12, false, false},
                           {}, QString(), nullptr);
        displayMenu_->setObjectName(QStringLiteral("DisplayMenu"));
        displayMenu_->setToolTip(
            viewString(QStringLiteral("library.filter.shows")).toHtmlEscaped());
        captureData_ = displayMenu_->pickerMenu()->addAction(design::PopUpButton::menuText(
            viewString(QStringLiteral("library.filter.captureData"))));
        captureData_->setObjectName(QStringLiteral("captureData"));
        captureData_->setCheckable(true);
        connect(captureData_, &QAction::triggered, this, [held](bool on) {
            if (held) held->viewSettings().setShowsCaptureData(on);
        });
        histograms_ = displayMenu_->pickerMenu()->addAction(
            design::PopUpButton::menuText(viewString(QStringLiteral("library.filter.histogram"))));
        histograms_->setObjectName(QStringLiteral("histogram"));
        histograms_->setCheckable(true);
        connect(histograms_, &QAction::triggered, this, [held](bool on) {
            if (held) held->viewSettings().setShowsHistograms(on);
        });
        layout_->addWidget(displayMenu_, 0, Qt::AlignVCenter);
        layout_->addWidget(new Rule, 0, Qt::AlignVCenter);

        // Thumbnail size.
        auto* size = new QWidget;
        auto* sizeRow = new QHBoxLayout(size);
        sizeRow->setContentsMargins(0, 0, 0, 0);
        sizeRow->setSpacing(7);
        const Ink secondary = [](const style::Theme& t) { return t.secondaryInk(); };
        sizeRow->addWidget(new Glyph(style::symbol("photo"), 8, secondary), 0, Qt::AlignVCenter);
        // The height goes straight to the view settings on each change, and their signal brings
        // the other rows' rulers into line.
        ruler_ =
            new design::Ruler(model.viewSettings().rowHeight(),
                              style::ClosedRange(LibraryViewSettings::kMinimumRowHeight,
                                                 LibraryViewSettings::kMaximumRowHeight),
                              LibraryViewSettings::kDefaultRowHeight, 30, [held](double height) {
                                  if (held) held->viewSettings().setRowHeight(height);
                              });
        ruler_->setObjectName(QStringLiteral("SizeRuler"));
        ruler_->setClock(&bar.clock_);
        ruler_->setFixedWidth(settings_.compact ? 72 : 118);
        sizeRow->addWidget(ruler_, 0, Qt::AlignVCenter);
        sizeRow->addWidget(new Glyph(style::symbol("photo"), 13, secondary), 0, Qt::AlignVCenter);
        size->setToolTip(viewString(QStringLiteral("library.filter.size.help")).toHtmlEscaped());
        size->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout_->addWidget(size, 0, Qt::AlignVCenter);
        // Comes last because refresh() uses the controls without checking most of them; only the
        // two forms of the flag filter are optional.
        refresh();
    }

    // Sets each control from the model and writes nothing. A row has either the segments or the
    // flags menu, never both, hence the two tests.
    void refresh() {
        LibraryModel* model = bar_.model_;
        if (!model) return;
        const LibraryFilter& filter = model->filter();
        const std::optional<LibraryLens::Kind> shown = model->lens().shown();
        if (segments_) segments_->selectionChanged();
        if (flagsMenu_) {
            flagsMenu_->setSelection(QString::number(int(filter.flags)));
            // A menu stands out while it narrows the photos. The sort menu is left plain, since
            // sorting hides none.
            flagsMenu_->setEmphasised(filter.flags != FlagFilter::all);
        }
        stars_->setRating(int(filter.minimumRating));
        filesMenu_->setSelection(QString::number(int(filter.files)));
        filesMenu_->setEmphasised(filter.files != FileFilter::all);
        sortMenu_->setSelection(QString::number(int(filter.sort)));
        descending_->setChecked(filter.descending);
        captureData_->setChecked(model->viewSettings().showsCaptureData());
        histograms_->setChecked(model->viewSettings().showsHistograms());
        displayMenu_->setEmphasised(model->viewSettings().showsCaptureData() ||
                                    model->viewSettings().showsHistograms());
        // Dragging itself changes the height and so leads back here; setting the value then would
        // interfere with the drag.
        if (!ruler_->isDragging()) ruler_->setValue(model->viewSettings().rowHeight());
        // With no lens shown, both comparisons are false and both buttons go off.
        mapButton_->setOn(shown == LibraryLens::Kind::map);
        timelineButton_->setOn(shown == LibraryLens::Kind::timeline);
        refreshChips();
    }

    // Called from refresh(), which has already checked the model. Makes the chips anew only when
    // their names have changed.
    void refreshChips() {
        LibraryModel* model = bar_.model_;
        const LibraryFilter& filter = model->filter();
        const std::optional<LibraryLens::Kind> shown = model->lens().shown();
        const style::ViewContext* context = style::ViewContext::of(&bar_);
        const QLocale locale = context ? context->locale() : QLocale();
        QStringList names;
        // A filter gets a chip only while its own lens is not the one shown.
        if (filter.area && shown != LibraryLens::Kind::map) {
            // The places of the photos the area keeps, as the lens last read them.
            std::vector<map::GeoPoint> kept;
            for (const map::GeoPoint& place : model->lens().places())
                if (filter.area->contains(place)) kept.push_back(place);
            // The prefix tells the two kinds apart in one list of strings and is cut off again
            // below: "map:Rome" gives "Rome" after 4 characters, and "time:" takes 5. The map's
            // temporary pointer lives until the end of this statement, so the raw pointer holds
            // during the call.
            names << QStringLiteral("map:") +
                         FilterBar::areaName(*filter.area, locale, bar_.worldMap_().get(), kept);
        }
        if (filter.clock && shown != LibraryLens::Kind::timeline)
            names << QStringLiteral("time:") + FilterBar::spanName(*filter.clock, locale);
        // Most refreshes stop here, so existing chips survive changes that do not concern them.
        if (names == chipNames_) return;
        chipNames_ = names;
        // takeAt() only takes the item out of the layout. The item and its widget are then ours to
        // delete.
        while (QLayoutItem* item = chipsRow_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const QPointer<LibraryModel> held(model);
        for (const QString& entry : names) {
            const bool map = entry.startsWith(QStringLiteral("map:"));
            const QString name = entry.mid(map ? 4 : 5);
            auto* chip = new LensChip(map ? style::symbol("map") : style::symbol("chart.bar.xaxis"),
                                      name, settings_.chipsNamed, [held, map] {
                                          if (!held) return;
                                          // Read at the click and not when the chip was made, so
                                          // filter changes made in between are kept. Only the
                                          // chip's own part is cleared.
                                          LibraryFilter filter = held->filter();
                                          if (map)
                                              filter.area.reset();
                                          else
                                              filter.clock.reset();
                                          held->setFilter(std::move(filter));
                                      });
            chip->setObjectName(map ? QStringLiteral("AreaChip") : QStringLiteral("SpanChip"));
            chipsRow_->addWidget(chip, 0, Qt::AlignVCenter);
            // Shown at once, also in a row off screen: a chip not yet shown
            // counts for nothing in its row's width, and the bar would choose
            // an arrangement too wide for it.
            chip->show();
        }
        // Hidden when empty, so that the row's layout leaves out both the holder and its spacing.
        chips_->setVisible(!names.isEmpty());
        chips_->adjustSize();
        // The row's ideal width has changed, and the layouts above must ask for it again.
        updateGeometry();
    }

    // Text that is already there is left alone: setting it again would send the cursor to the end
    // while the user types in the middle.
    void showText(const QString& text) {
        if (field_->text() != text) field_->setText(text);
    }

    QLineEdit* field() const { return field_; }

  private:
    FilterBar& bar_;
    Arrangement settings_;
    QHBoxLayout* layout_ = nullptr;
    design::SegmentedControl* segments_ = nullptr;
    FilterMenu* flagsMenu_ = nullptr;
    design::RatingControl* stars_ = nullptr;
    QLineEdit* field_ = nullptr;
    QWidget* chips_ = nullptr;
    QHBoxLayout* chipsRow_ = nullptr;
    // Equals no list that refreshChips() can build, since its entries begin with "map:" or
    // "time:". The first call therefore always runs through and hides the holder if there are no
    // chips.
    QStringList chipNames_ = {QStringLiteral("-")};
    LensButton* mapButton_ = nullptr;
    LensButton* timelineButton_ = nullptr;
    FilterMenu* filesMenu_ = nullptr;
    FilterMenu* sortMenu_ = nullptr;
    QAction* descending_ = nullptr;
    FilterMenu* displayMenu_ = nullptr;
    QAction* captureData_ = nullptr;
    QAction* histograms_ = nullptr;
    design::Ruler* ruler_ = nullptr;
};

// --- Bar ----------------------------------------------------------------------

FilterBar::Arrangement FilterBar::arrangement(int index) {
    // Runs from the widest arrangement to the narrowest. Case 0 alone has a spacing of 16; each
    // later case changes one more switch than the case before it. An index out of range takes the
    // nearest end.
    switch (std::clamp(index, 0, kArrangements - 1)) {
        case 0:
            return {16, false, false, true, true};
        case 1:
            return {10, false, true, true, true};
        case 2:
            return {10, false, true, true, false};
        case 3:
            return {10, false, true, false, false};
        default:
            return {10, true, true, false, false};
    }
}

// The rows are made in the body, after the members they read are set. The chooser gets them in the
// order of arrangement(), and rows_ keeps the same order so that a row can be traced back to its
// index.
FilterBar::FilterBar(LibraryModel& model, style::FrameTicker& ticker, client::Clock& clock,
                     QWidget* parent)
    : QWidget(parent),
      model_(&model),
      ticker_(ticker),
      clock_(clock),
      text_(model.filter().text),
      worldMap_([] { return map::WorldMapReading::sharedMap(); }) {
    follower_.follow(this, [this] {
        // Until the rows exist there is no chooser either, and refresh() needs one.
        if (!rows_.empty()) refresh();
    });
    setObjectName(QStringLiteral("FilterBar"));
    std::vector<QWidget*> alternatives;
    for (int index = 0; index < kArrangements; ++index) {
        auto* row = new Row(*this, index);
        rows_.push_back(row);
        alternatives.push_back(row);
    }
    chooser_ = new design::FitChooser(std::move(alternatives));
    auto* inner = new QWidget;
    auto* innerRow = new QHBoxLayout(inner);
    innerRow->setContentsMargins(int(kInset), 0, int(kInset), 0);
    innerRow->addWidget(chooser_);
    auto* card = new design::Card(inner, style::capsuleShape());
    card_ = card;
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);
    setFixedHeight(int(kHeight));
    // Filter, view settings and lens all lead to the same full refresh, so no signal needs to know
    // which controls it concerns.
    connect(&model, &LibraryModel::filterChanged, this, &FilterBar::refresh);
    connect(&model.viewSettings(), &LibraryViewSettings::changed, this, &FilterBar::refresh);
    connect(&model.lens(), &LibraryLens::shownChanged, this, &FilterBar::refresh);
    // Chips named by the plain area text get their places once the map is read.
    connect(&map::WorldMapReading::shared(), &map::WorldMapReading::mapChanged, this,
            &FilterBar::refresh);
}

FilterBar::~FilterBar() {
    // The scheduled callback holds this bar, so it must not run after the bar has gone. The clock
    // has to outlive the bar.
    if (searchTicket_ != 0) clock_.unschedule(searchTicket_);
}

// Keeps the function, not a map. It is called each time an area is named, so a map that is read
// later is picked up on the next refresh.
void FilterBar::setWorldMap(std::function<std::shared_ptr<const map::WorldMap>()> map) {
    worldMap_ = std::move(map);
    refresh();
}

QSize FilterBar::sizeHint() const {
    return QSize(chooser_->sizeHint().width() + 2 * int(kInset), int(kHeight));
}

// A width of 0 lets the window become narrower than the most compact row, which then runs past the
// card's end.
QSize FilterBar::minimumSizeHint() const { return QSize(0, int(kHeight)); }

// Compares by pointer, which works because rows_ holds the same widgets as the chooser. If the
// chooser's choice is none of them, the most compact arrangement is reported.
int FilterBar::chosenArrangement() const {
    for (int index = 0; index < kArrangements; ++index)
        if (rows_[std::size_t(index)] == chooser_->chosen()) return index;
    return kArrangements - 1;
}

// at() throws for an index that has no row.
QWidget* FilterBar::row(int arrangement) const { return rows_.at(std::size_t(arrangement)); }

// Text equal to the present one starts no pause. Each row gets the new text, so it is still there
// when a change of width brings another row on screen.
void FilterBar::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    for (Row* row : rows_) row->showText(text);
    searchChanged();
}

void FilterBar::searchChanged() {
    // Each change restarts the pause; only a pause that runs out writes.
    if (searchTicket_ != 0) clock_.unschedule(searchTicket_);
    // Typing "a", "ab" and "abc" without a pause cancels the first two tickets and writes the
    // filter once, with "abc".
    searchTicket_ = clock_.schedule(kSearchPause, [this] {
        // Zero means that nothing is scheduled. It is set before the write, so that nothing set
        // off by the write tries to cancel a ticket already used up.
        searchTicket_ = 0;
        writeSearch();
    });
}

void FilterBar::writeSearch() {
    if (!model_) return;
    // The filter is read when the pause ends, so a flag or rating changed in the meantime is not
    // overwritten.
    LibraryFilter filter = model_->filter();
    if (filter.text == text_) return;
    filter.text = text_;
    model_->setFilter(std::move(filter));
}

// Leaves the search fields alone, so a change to another filter during the pause does not wipe out
// what has been typed.
void FilterBar::refresh() {
    for (Row* row : rows_) row->refresh();
    chooser_->updateGeometry();
    // The rows' ideal widths changed with the chips; choose again.
    QResizeEvent resize(chooser_->size(), chooser_->size());
    // Sent directly because the size is the same: resize() to an equal size would deliver no
    // event. It is handled before this returns, so the chosen row is up to date at once.
    QCoreApplication::sendEvent(chooser_, &resize);
}

void FilterBar::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

void FilterBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Coming on screen is the one time the field takes the filter's text.
    if (!model_ || event->spontaneous()) return;
    // Set directly and not through setText(), so coming on screen starts no pause. A spontaneous
    // show, such as a window brought back from being minimised, has already returned and keeps the
    // typed text.
    text_ = model_->filter().text;
    for (Row* row : rows_) row->showText(text_);
}

void FilterBar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Leaving the screen cancels the pause; nothing is written.
    if (event->spontaneous()) return;
    // Text not yet written stays in text_ only until the next show, which replaces it with the
    // filter's. Minimising the window does not come this far, so the pause then runs on.
    if (searchTicket_ != 0) clock_.unschedule(searchTicket_);
    searchTicket_ = 0;
}

// Tries three sources in turn: places near the photos kept, places within the box, and last a
// plain text without a name. A null map goes straight to the plain text. Two names at most are
// asked for, and one or two each have their own wording.
QString FilterBar::areaName(const map::GeoBox& box, const QLocale& locale, const map::WorldMap* map,
                            std::span<const map::GeoPoint> kept) {
    // Where the photos are, not what the middle of the view holds: a view
    // around Rome may have larger cities within it than Rome.
    QStringList places =
        map ? map->placeNamesNear(kept, map::mapLanguage(locale), 2) : QStringList();
    if (places.isEmpty() && map) places = map->placeNames(box, map::mapLanguage(locale), 2);
    if (places.isEmpty()) return viewString(QStringLiteral("library.lens.area"));
    if (places.size() == 1) return viewString(QStringLiteral("library.lens.near %@"), {places[0]});
    return viewString(QStringLiteral("library.lens.nearTwo %@ %@"), {places[0], places[1]});
}

QString FilterBar::areaName(const map::GeoBox& box, const QLocale& locale) {
    // The temporary shared pointer keeps the map alive until the call has returned.
    return areaName(box, locale, map::WorldMapReading::sharedMap().get());
}

QString FilterBar::spanName(const ClockSpan& span, const QLocale& locale) {
    // Qualified because inside the class the member's own name hides the free function.
    return library::spanName(span, locale);
}

}  // namespace palomir::library
