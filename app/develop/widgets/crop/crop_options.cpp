/*
 * The floating panel of crop controls over the photo: proportion, angle, perspective, level,
 * guides, turns, reset and Done. It builds two full arrangements, one row and two rows, and shows
 * the one that fits the width. A control writes to the model's crop; the model's signals come back
 * to refresh(), which brings both arrangements into step and ends in place(), where size, position
 * and mask are settled. The search for a level runs as a task that disables its button meanwhile
 * and shows a short notice when nothing is found.
 */
#include "palomir/develop/crop/crop_options.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>

#include "palomir/client/backend_texts.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/fit_chooser.hpp"
#include "palomir/design/glass.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/parameter_slider.hpp"
#include "palomir/design/popover.hpp"
#include "palomir/develop/crop/custom_ratio_form.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/inspector_layout.hpp"
#include "palomir/develop/schema_slider_scale.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {
namespace {

using design::IconButton;
using design::ParameterSlider;

constexpr double kOptionsRowHeight = 38;
constexpr double kButtonSide = 26;
// Room kept above the panel for the notice: its 28 points of height and the 8 points of gap used
// in place().
constexpr double kNoticeRoom = 36;

client::LocalizedText label(const char* key) { return developText(QString::fromLatin1(key)); }

// A slider label's width: the panel's measure, or the word's own where the
// application's font sets it wider, so no label is cut short.
double labelWidth(const char* key, double measure) {
    return std::max(
        measure,
        std::ceil(QFontMetricsF(style::Typography::body()).horizontalAdvance(developWord(key))) +
            2);
}

client::SystemClock& systemClock() {
    // Made at first use and kept until the program ends, so the pointer the constructor takes to
    // it stays valid.
    static client::SystemClock clock;
    return clock;
}

// The small glyphs the catalog has no drawing for, painted in a 13-point box.
void paintFrameGlyph(QPainter& p, const QRectF& box, const QColor& ink, bool portrait) {
    p.setPen(QPen(ink, 1.4));
    p.setBrush(Qt::NoBrush);
    // Portrait swaps the two sides; the frame stays centred in the box.
    const QSizeF s = portrait ? QSizeF(7.5, 11) : QSizeF(11, 7.5);
    p.drawRoundedRect(QRectF(box.center() - QPointF(s.width() / 2, s.height() / 2), s), 1.5, 1.5);
}
void paintLevelGlyph(QPainter& p, const QRectF& box, const QColor& ink) {
    p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = box.center();
    // The lines run from 6 to 2.5 points off the centre on both sides, so they end at the circle's
    // rim.
    p.drawLine(c + QPointF(-6, 0), c + QPointF(-2.5, 0));
    p.drawLine(c + QPointF(2.5, 0), c + QPointF(6, 0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 2.5, 2.5);
}
void paintPerspectiveGlyph(QPainter& p, const QRectF& box, const QColor& ink) {
    p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    // A trapezium, 6 points wide at the top and 12 at the bottom, like a wall leaning away.
    const QPointF corners[] = {c + QPointF(-3, -5.5), c + QPointF(3, -5.5), c + QPointF(6, 5.5),
                               c + QPointF(-6, 5.5)};
    p.drawPolygon(corners, 4);
}
void paintTurnGlyph(QPainter& p, const QRectF& box, const QColor& ink, bool right) {
    p.save();
    if (right) {
        // The left turn mirrored.
        p.translate(box.center().x() * 2, 0);
        // Together the two calls map x to twice the centre minus x, so the drawing flips in place:
        // with the centre at 6.5, a point at 1 lands on 12. The save and restore around it keep
        // the flip from reaching later drawing.
        p.scale(-1, 1);
    }
    const QPointF c = box.center();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The photo, lying down, and the arrow turning it to the left above it.
    p.drawRoundedRect(QRectF(c.x() - 5.5, c.y() - 0.5, 8, 6), 1, 1);
    QPainterPath arc;
    arc.moveTo(c + QPointF(5.5, 2.5));
    arc.cubicTo(c + QPointF(5.5, -4), c + QPointF(0, -6), c + QPointF(-3.5, -4.5));
    p.drawPath(arc);
    p.drawLine(c + QPointF(-3.5, -4.5), c + QPointF(-0.8, -6.6));
    p.drawLine(c + QPointF(-3.5, -4.5), c + QPointF(-1.2, -2.2));
    p.restore();
}
void paintAspectGlyph(QPainter& p, const QRectF& box, const QColor& ink) {
    p.setPen(QPen(ink, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(0.5, 2, -0.5, -2), 2, 2);
    p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap));
    // Two small corner marks inside the frame, at the top left and the bottom right.
    const QRectF r = box.adjusted(3, 4.5, -3, -4.5);
    p.drawLine(r.topLeft(), r.topLeft() + QPointF(2.5, 0));
    p.drawLine(r.topLeft(), r.topLeft() + QPointF(0, 2));
    p.drawLine(r.bottomRight(), r.bottomRight() - QPointF(2.5, 0));
    p.drawLine(r.bottomRight(), r.bottomRight() - QPointF(0, 2));
}

// A vertical rule between groups: 1 × 14 points, 4 points of room each side.
class Divider : public QWidget {
  public:
    // 9 points are 4 of room, 1 of line and 4 of room.
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedSize(9, 14); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(4, 0, 1, 14), style::ViewContext::themeOf(this).strongHairline());
    }
};

// The full-width hairline between the two rows.
class RowLine : public QWidget {
  public:
    explicit RowLine(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), style::ViewContext::themeOf(this).hairline());
    }
};

// The proportion menu's face: the aspect glyph, the proportion's name and a
// chevron on a control-filled rounded plate; a plain button without a
// menu indicator that pops its menu at once.
class ProportionButton : public QToolButton {
  public:
    explicit ProportionButton(QWidget* parent) : QToolButton(parent) {
        // The whole button opens the menu on press, with no separate arrow part.
        setPopupMode(QToolButton::InstantPopup);
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override {
        const double name = QFontMetricsF(style::Typography::body()).horizontalAdvance(text());
        // The sum follows paintEvent from left to right: margin 9, glyph 12, gap 6, name, gap 6,
        // chevron 8, margin 9. A name 40 wide gives 90. Change one and the other has to follow, or
        // the chevron leaves the plate.
        return QSize(int(std::ceil(9 + 12 + 6 + name + 6 + 8 + 9)), 24);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        const style::Theme theme = style::ViewContext::themeOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme.controlFill());
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        double x = 9;
        paintAspectGlyph(p, QRectF(x, (height() - 12) / 2.0, 12, 12), theme.primaryInk());
        x += 12 + 6;
        p.setFont(style::Typography::body());
        p.setPen(theme.primaryInk());
        const double name = QFontMetricsF(p.font()).horizontalAdvance(text());
        // One point wider than measured, so rounding does not clip the name.
        p.drawText(QRectF(x, 0, name + 1, height()),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
        x += name + 6;
        style::SymbolCatalog::paint(p, QStringLiteral("chevron.down"),
                                    QRectF(x, (height() - 8) / 2.0, 8, 8), theme.secondaryInk());
    }
};

// Done: dark text on an accent yellow capsule, 24 points high.
class DoneButton : public QAbstractButton {
  public:
    explicit DoneButton(QWidget* parent) : QAbstractButton(parent) {
        setText(developWord("develop.crop.done"));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }
    QSize sizeHint() const override {
        // 12 points of room on each side of the word.
        return QSize(int(std::ceil(
                         QFontMetricsF(style::Typography::label()).horizontalAdvance(text()) + 24)),
                     24);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(242, 207, 29));
        // Half the height as radius makes the ends full half circles.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setFont(style::Typography::label());
        p.setPen(QColor(22, 22, 15));
        p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

// The no-level notice's face: body text on a glass capsule.
class NoticeText : public QWidget {
  public:
    explicit NoticeText(QWidget* parent) : QWidget(parent) {}
    QSize sizeHint() const override {
        return QSize(int(std::ceil(QFontMetricsF(style::Typography::body())
                                       .horizontalAdvance(developWord("develop.crop.noLevel")) +
                                   24)),
                     28);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(style::Typography::body());
        p.setPen(style::ViewContext::themeOf(this).primaryInk());
        p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine,
                   developWord("develop.crop.noLevel"));
    }
};

}  // namespace

// The widgets refresh() has to reach, one set for each arrangement, because a widget can sit in
// just one parent at a time.
struct CropOptions::Controls {
    ProportionButton* menuButton = nullptr;
    IconButton* orientation = nullptr;
    ParameterSlider* angle = nullptr;
    // Under "vertical", "horizontal" and "aspect"; null where the catalogue has no number.
    std::vector<std::pair<std::string, ParameterSlider*>> perspective;
    IconButton* level = nullptr;
    IconButton* guides = nullptr;
    std::vector<QWidget*> all;
};

CropOptions::CropOptions(DevelopModel& model, QWidget* parent)
    : QWidget(parent), model_(model), clock_(&systemClock()) {
    setObjectName(QStringLiteral("cropOptions"));
    hide();
    // The order matters: set 0 belongs to the wide arrangement and set 1 to the narrow one, and
    // arrangement() returns these indices. Both sets exist before references to them are handed
    // on.
    controls_.push_back(makeControls(true));
    controls_.push_back(makeControls(false));
    QWidget* wide = makeArrangement(controls_[0], true);
    QWidget* narrow = makeArrangement(controls_[1], false);
    chooser_ = new design::FitChooser({wide, narrow});
    panel_ = design::overPhotoGlass(chooser_, style::roundedRectShape(14), true, this);
    panel_->setObjectName(QStringLiteral("cropOptionsPanel"));

    auto* noticeText = new NoticeText(nullptr);
    notice_ = design::overPhotoGlass(noticeText, style::capsuleShape(), true, this);
    notice_->setObjectName(QStringLiteral("noLevelNotice"));
    notice_->hide();

    // Qt tells the main Return key from the keypad's Enter, so both get a shortcut. They act in
    // the whole window, and done() therefore checks that the panel is visible.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &CropOptions::done);
    }
    // Changes made elsewhere, such as dragging the frame or drawing guides, reach the controls
    // through these signals.
    connect(&model_.cropEditing(), &CropEditing::cropChanged, this, &CropOptions::refresh);
    connect(&model_.cropGuides(), &CropGuides::guidesChanged, this, &CropOptions::refresh);
    refresh();
}

CropOptions::~CropOptions() = default;

// Builds one set of controls that act on the shared model. The widgets have no parent yet; they
// get one when makeArrangement() puts them into its layouts.
CropOptions::Controls CropOptions::makeControls(bool) {
    Controls c;
    c.menuButton = new ProportionButton(nullptr);
    c.menuButton->setToolTip(developWord("develop.crop.proportions").toHtmlEscaped());
    auto* menu = new QMenu(c.menuButton);
    menu->setObjectName(QStringLiteral("cropProportionMenu"));
    // Filled each time it opens, so the tick, the names and the saved ratio are current.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillMenu(menu); });
    c.menuButton->setMenu(menu);

    c.orientation = new IconButton(
        developWord("develop.crop.turnProportion"), false, kButtonSide,
        [this] { model_.cropEditing().turnCropProportion(); },
        [this](QPainter& p, const QRectF& box, const QColor& ink) {
            // Reads the proportion while painting, so a repaint is enough to turn the glyph.
            paintFrameGlyph(p, box, ink, proportion().portrait);
        });
    c.angle = new ParameterSlider(
        label("develop.crop.angle"),
        style::SliderScale({-45, 45}, {-45, 45}, 0, 0.01, style::SliderScale::Unit::degrees,
                           style::SliderScale::Spacing::linear),
        0, labelWidth("develop.crop.angle", 34), [this](double value, style::ChangePhase phase) {
            // Without a crop there is nothing to change. Otherwise the angle is set on a copy of
            // the whole crop, which leaves the frame and the perspective values as they are.
            if (!model_.cropEditing().crop()) return;
            CropEdit next = *model_.cropEditing().crop();
            next.angle = value;
            model_.cropEditing().setCrop(std::move(next));
            settle(phase);
        });
    // The slider grows by what the label needs beyond its measure of 34, so the track keeps its
    // length: a label of 50 gives 196 + 50 − 34 = 212.
    c.angle->setFixedWidth(int(std::ceil(196 + labelWidth("develop.crop.angle", 34) - 34)));
    const std::pair<const char*, const char*> rows[] = {{"vertical", "develop.crop.vertical"},
                                                        {"horizontal", "develop.crop.horizontal"},
                                                        {"aspect", "develop.crop.stretch"}};
    for (const auto& [id, key] : rows) {
        const v1::Parameter* definition = model_.catalogue().layout().parameter("perspective", id);
        if (!definition || !definition->has_number()) {
            // A parameter the catalogue does not describe as a number keeps its entry but has no
            // slider, so code that walks the list has to check for null.
            c.perspective.emplace_back(id, nullptr);
            continue;
        }
        // The callback keeps its own string, which is also the key under which the crop stores the
        // value.
        const std::string parameter = id;
        auto* slider = new ParameterSlider(
            label(key), sliderScale(definition->number()), 0, labelWidth(key, 60),
            [this, parameter](double value, style::ChangePhase phase) {
                if (!model_.cropEditing().crop()) return;
                CropEdit next = *model_.cropEditing().crop();
                next.perspective[parameter] = value;
                model_.cropEditing().setCrop(std::move(next));
                settle(phase);
            });
        slider->setFixedWidth(int(std::ceil(214 + labelWidth(key, 60) - 60)));
        // Tooltips may be read as rich text by Qt, so the text is escaped to be shown as written.
        slider->setToolTip(client::Strings::launch()
                               .text(client::BackendText::resource(
                                   QString::fromStdString(definition->description_key())))
                               .toHtmlEscaped());
        c.perspective.emplace_back(id, slider);
    }
    c.level = new IconButton(
        developWord("develop.crop.level"), false, kButtonSide, [this] { level(); },
        [](QPainter& p, const QRectF& box, const QColor& ink) { paintLevelGlyph(p, box, ink); });
    c.guides = new IconButton(
        developWord("develop.crop.guides"), false, kButtonSide,
        [this] { model_.cropGuides().setDrawsGuides(!model_.cropGuides().drawsGuides()); },
        [](QPainter& p, const QRectF& box, const QColor& ink) {
            paintPerspectiveGlyph(p, box, ink);
        });
    c.all = {c.menuButton, c.orientation, c.angle, c.level, c.guides};
    return c;
}

// Lays one set of controls out in one row or in two. The turn buttons, reset and Done are made
// here and not kept in Controls, because refresh() has nothing to update on them.
QWidget* CropOptions::makeArrangement(Controls& c, bool wide) {
    auto* arrangement = new QWidget;
    arrangement->setObjectName(wide ? QStringLiteral("cropOptionsWide")
                                    : QStringLiteral("cropOptionsNarrow"));
    // Makes the layout without installing it; the callers do that with setLayout.
    const auto row = [](QWidget*) {
        auto* made = new QHBoxLayout;
        made->setContentsMargins(8, 0, 8, 0);
        made->setSpacing(4);
        return made;
    };
    auto* proportionGroup = new QWidget(arrangement);
    auto* group = new QHBoxLayout(proportionGroup);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(2);
    group->addWidget(c.menuButton);
    group->addWidget(c.orientation);

    auto* turnLeft = new IconButton(
        developWord("develop.crop.turnLeft"), false, kButtonSide,
        [this] { model_.cropEditing().turnPhoto(false); },
        [](QPainter& p, const QRectF& box, const QColor& ink) {
            paintTurnGlyph(p, box, ink, false);
        });
    auto* turnRight = new IconButton(
        developWord("develop.crop.turnRight"), false, kButtonSide,
        [this] { model_.cropEditing().turnPhoto(true); },
        [](QPainter& p, const QRectF& box, const QColor& ink) {
            paintTurnGlyph(p, box, ink, true);
        });
    auto* reset =
        new IconButton(QStringLiteral("arrow.counterclockwise"), developWord("develop.crop.reset"),
                       false, kButtonSide, [this] {
                           // Reset drops the chosen proportion as well as the crop.
                           model_.cropEditing().setCropProportion(CropProportion::Kind::free());
                           model_.cropEditing().resetCrop();
                       });
    auto* doneButton = new DoneButton(arrangement);
    connect(doneButton, &QAbstractButton::clicked, this, &CropOptions::done);
    const auto perspectiveRow = [&](QHBoxLayout* layout) {
        for (std::size_t i = 0; i < c.perspective.size(); ++i) {
            if (i > 0) layout->addWidget(new Divider(arrangement));
            if (c.perspective[i].second) layout->addWidget(c.perspective[i].second);
        }
    };
    const auto buttons = [&](QHBoxLayout* layout) {
        for (QWidget* button :
             std::initializer_list<QWidget*>{c.level, c.guides, turnLeft, turnRight, reset}) {
            layout->addWidget(button);
        }
        layout->addWidget(doneButton);
    };
    if (wide) {
        auto* line = row(arrangement);
        arrangement->setLayout(line);
        line->addWidget(proportionGroup);
        line->addWidget(new Divider(arrangement));
        line->addWidget(c.angle);
        line->addWidget(new Divider(arrangement));
        perspectiveRow(line);
        line->addWidget(new Divider(arrangement));
        buttons(line);
        arrangement->setFixedHeight(int(kOptionsRowHeight));
    } else {
        // Two rows of 38 points with a one-point line between them, 77 in all. The perspective
        // sliders take the second row.
        auto* column = new QVBoxLayout(arrangement);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* first = new QWidget(arrangement);
        auto* firstRow = row(first);
        first->setLayout(firstRow);
        first->setFixedHeight(int(kOptionsRowHeight));
        firstRow->addWidget(proportionGroup);
        firstRow->addWidget(new Divider(first));
        firstRow->addWidget(c.angle);
        firstRow->addSpacing(12);
        // The stretch pushes the buttons to the right end of the first row.
        firstRow->addStretch(1);
        buttons(firstRow);
        auto* second = new QWidget(arrangement);
        auto* secondRow = row(second);
        second->setLayout(secondRow);
        second->setFixedHeight(int(kOptionsRowHeight));
        perspectiveRow(secondRow);
        secondRow->addStretch(1);
        column->addWidget(first);
        column->addWidget(new RowLine(arrangement));
        column->addWidget(second);
    }
    return arrangement;
}

// Without a crop the proportion counts as free.
CropProportion CropOptions::proportion() const {
    return model_.cropEditing().crop() ? model_.cropEditing().crop()->proportion
                                       : CropProportion::free();
}

QString CropOptions::proportionName(const CropProportion::Kind& kind) const {
    switch (kind.which()) {
        case CropProportion::Kind::Case::free:
            return developWord("develop.crop.free");
        case CropProportion::Kind::Case::original:
            return developWord("develop.crop.original");
        case CropProportion::Kind::Case::ratio:
            break;
    }
    // Ratios are named in the widget's locale and with the current crop's orientation, so the
    // names can change when the crop is turned. A ratio without a text gives an empty name.
    return CropProportion(kind, proportion().portrait).text(locale()).value_or(QString());
}

void CropOptions::fillMenu(QMenu* menu) {
    // The menu is filled anew for each opening, and without this the entries would pile up.
    menu->clear();
    const CropProportion::Kind current = proportion().kind;
    // Drawn at the screen's pixel ratio, so the tick stays sharp.
    const QIcon check(QPixmap::fromImage(style::SymbolCatalog::image(
        QStringLiteral("checkmark"), 13, style::ViewContext::themeOf(this).primaryInk(),
        devicePixelRatioF())));
    const auto item = [&](const CropProportion::Kind& kind, const QString& name) {
        QAction* action = menu->addAction(name);
        if (kind == current) action->setIcon(check);
        action->setProperty("current", kind == current);
        connect(action, &QAction::triggered, this,
                [this, kind] { model_.cropEditing().setCropProportion(kind); });
    };
    item(CropProportion::Kind::free(), proportionName(CropProportion::Kind::free()));
    item(CropProportion::Kind::original(), proportionName(CropProportion::Kind::original()));
    menu->addSeparator();
    for (const CropProportion::Kind& kind : CropProportion::offered())
        item(kind, proportionName(kind));
    menu->addSeparator();
    // The saved ratio has an entry just while there is one.
    if (const auto saved = model_.arrangement().customCropRatio())
        item(*saved, proportionName(*saved));
    QAction* custom = menu->addAction(developWord("develop.crop.custom"));
    custom->setObjectName(QStringLiteral("customRatio"));
    // Queued, so the form opens after the menu has finished handling the click and does not
    // compete with it for the popup.
    connect(custom, &QAction::triggered, this, &CropOptions::enterRatio, Qt::QueuedConnection);
}

// Fills the menu before returning it, so its entries can be used without opening it. It is the
// menu of the arrangement on show.
QMenu* CropOptions::proportionMenu() {
    QMenu* menu = controls_[std::size_t(arrangement())].menuButton->menu();
    fillMenu(menu);
    return menu;
}

QToolButton* CropOptions::menuButton() const {
    return controls_[std::size_t(arrangement())].menuButton;
}

CustomRatioForm* CropOptions::ratioForm() const { return form_; }

// The index into controls_ of the arrangement on show: 1 for the narrow one, and 0 for the wide
// one or while nothing is chosen yet.
int CropOptions::arrangement() const {
    return chooser_->chosen() &&
                   chooser_->chosen()->objectName() == QStringLiteral("cropOptionsNarrow")
               ? 1
               : 0;
}

void CropOptions::enterRatio() {
    // An earlier popover is closed first, so two forms are not open together.
    if (popover_) popover_->close();
    auto* form = new CustomRatioForm(proportion(), [this](double width, double height) {
        model_.cropEditing().setCustomCropRatio(width, height);
        if (popover_) popover_->close();
    });
    form_ = form;
    popover_ = new design::Popover(form, this);
    QToolButton* button = menuButton();
    // The button sits deep inside the panel, so its corner is mapped to this widget's coordinates,
    // in which the popover is anchored.
    popover_->showAt(QRect(button->mapTo(this, QPoint(0, 0)), button->size()));
}

void CropOptions::settle(style::ChangePhase phase) {
    // A drag's last value is the one its last step set, so the crop does not
    // change and tells nothing: the slider that stopped dragging is shown
    // the crop's value here.
    if (phase == style::ChangePhase::ended) refresh();
}

// Reached from the Done button and from the two shortcuts. With a typed value waiting in a slider,
// the first Return takes that value and a second one leaves the tool.
void CropOptions::done() {
    // The shortcuts belong to the window, so a hidden panel must not change the tool.
    if (!isVisible()) return;
    // Return in a slider's field takes the typed value and leaves the tool open.
    for (Controls& c : controls_) {
        if (c.angle->takeTyped()) return;
        for (const auto& [id, slider] : c.perspective)
            if (slider && slider->takeTyped()) return;
    }
    model_.selectTool(Tool::edit);
}

void CropOptions::level() {
    // A second request is ignored while one is running.
    if (levels_) return;
    scope_.start(levelTask());
}

// Runs the search and, when it finds nothing, shows the notice for two and a half seconds. The
// flags are changed around the waits, and the calls after each change bring the widgets into step.
client::Task<> CropOptions::levelTask() {
    levels_ = true;
    // Disables the level button for the length of the search.
    refresh();
    const bool found = co_await model_.cropGuides().levelPicture();
    // Cleared before the result is looked at, so the button comes back whether or not a level was
    // found.
    levels_ = false;
    refresh();
    if (found) co_return;
    findsNoLevel_ = true;
    // The controls have not changed, so placing the notice is enough and a full refresh is not
    // needed.
    place();
    co_await clock_->sleep(std::chrono::milliseconds(2500));
    findsNoLevel_ = false;
    place();
}

// Copies the model's state into both sets of controls, including the one not on show, so that a
// change of arrangement brings up current values.
void CropOptions::refresh() {
    const CropProportion current = proportion();
    const double angle = model_.cropEditing().crop() ? model_.cropEditing().crop()->angle : 0;
    for (Controls& c : controls_) {
        c.menuButton->setText(proportionName(current.kind));
        // The button's width depends on the name, so the layout has to ask for its size again.
        c.menuButton->updateGeometry();
        c.menuButton->update();
        c.orientation->setEnabled(current.kind.canTurn());
        // The glyph depends on the orientation, which can turn while the enabled state stays the
        // same, so the repaint is asked for by name.
        c.orientation->update();
        // A slider being dragged is left alone, or the crop's value would pull against the
        // pointer; settle() catches up when the drag ends.
        if (!c.angle->isDragging()) c.angle->setValue(angle);
        for (const auto& [id, slider] : c.perspective) {
            if (!slider || slider->isDragging()) continue;
            // A parameter the crop holds no value for is shown as 0.
            double value = 0;
            if (model_.cropEditing().crop()) {
                const auto found = model_.cropEditing().crop()->perspective.find(id);
                if (found != model_.cropEditing().crop()->perspective.end()) value = found->second;
            }
            slider->setValue(value);
        }
        c.level->setEnabled(!levels_);
        c.guides->setOn(model_.cropGuides().drawsGuides());
    }
    // A longer or shorter name can change which arrangement fits, so the panel is placed last.
    place();
}

// Works out the panel's size for a width from the arrangements' own hints, before anything is
// resized. The list has the wide one first, in line with controls_.
QSize CropOptions::panelSize(int width) const {
    const int available = std::max(0, width);
    const std::vector<QWidget*> arrangements = {
        chooser_->findChild<QWidget*>(QStringLiteral("cropOptionsWide")),
        chooser_->findChild<QWidget*>(QStringLiteral("cropOptionsNarrow"))};
    std::vector<int> widths;
    widths.reserve(arrangements.size());
    for (QWidget* a : arrangements) widths.push_back(a ? a->sizeHint().width() : 0);
    const std::size_t chosen = design::FitChooser::choose(widths, available);
    return QSize(
        std::min(widths[chosen], available),
        std::max(arrangements[chosen]->sizeHint().height(), arrangements[chosen]->minimumHeight()));
}

void CropOptions::place() {
    // Setting the geometry below sends resize and move events, which call place() again; the flag
    // stops that from recursing.
    if (placing_) return;
    placing_ = true;
    const QSize size = panelSize(width());
    // The panel keeps to the bottom of the rectangle it is given and grows
    // upwards when two rows need more height, with room above for the notice.
    const int wanted = size.height() + int(kNoticeRoom);
    if (height() != wanted) {
        const int bottom = geometry().bottom();
        // QRect's bottom is top + height − 1, hence the + 1. A panel at 700 with height 74 has its
        // bottom at 773; at height 113 the new top is 661, and the bottom is 773 again.
        setGeometry(x(), bottom - wanted + 1, width(), wanted);
    }
    // Uses the height just set: centred across the width and resting on the bottom edge.
    const QRect panelRect((width() - size.width()) / 2, height() - size.height(), size.width(),
                          size.height());
    panel_->setGeometry(panelRect);
    chooser_->setFixedSize(size);
    const QSize noticeSize = notice_->sizeHint().expandedTo(QSize(0, 28));
    // 8 points above the panel. With a height of 74 the panel starts at 36, so the notice starts
    // at 0 and just fits.
    const QRect noticeRect((width() - noticeSize.width()) / 2, panelRect.top() - 8 - 28,
                           noticeSize.width(), 28);
    notice_->setGeometry(noticeRect);
    notice_->setVisible(findsNoLevel_);
    // Only the glass takes the pointer; the room above lets it through to the photo.
    QRegion taken(panelRect);
    // A mask cuts off drawing as well as the pointer, so the notice has to be part of it to be
    // seen.
    if (findsNoLevel_) taken += noticeRect;
    setMask(taken);
    placing_ = false;
}

void CropOptions::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void CropOptions::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    place();
}

void CropOptions::showEvent(QShowEvent* event) {
    // Each showing starts afresh.
    levels_ = false;
    findsNoLevel_ = false;
    QWidget::showEvent(event);
    // Takes up what the model holds at the moment of showing and places the panel anew.
    refresh();
}

void CropOptions::changeEvent(QEvent* event) {
    // Ratio names are written in the widget's locale, so they are set again when it changes.
    if (event->type() == QEvent::LocaleChange) refresh();
    QWidget::changeEvent(event);
}

}  // namespace palomir::develop
