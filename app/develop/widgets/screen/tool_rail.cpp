/*
 * Builds the vertical rail of tool buttons, draws their icons and marks, and makes them readable
 * to assistive tools. A click runs an action on the model and does not touch the buttons; the
 * model, its arrangement, its live drafts and the clipboard signal their changes, and refresh()
 * copies the resulting state into the buttons. refresh() ends in layOut(), which stacks the
 * buttons from the top, records the separators for paintEvent() and sets the optional foot at the
 * bottom. Positions are computed by hand, so sizeHint() depends on contentHeight() counting the
 * same members.
 */
#include "palomir/develop/screen/tool_rail.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QEnterEvent>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "palomir/client/settings_clipboard.hpp"
#include "palomir/design/accessible_children.hpp"
#include "palomir/design/with_opacity.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

// Cuts the frames and perforations out of a rounded strip. In the 17.5 by 12.5 box that
// paintIcon() uses, a frame is 9.75 by 6.5 points and the centres lie 9.75 + 1.75 = 11.5 apart, so
// 2.125 points of each outer frame fall inside the strip.
QPainterPath filmMark(const QRectF& r) {
    const double w = r.width();
    const double h = r.height();
    const QPainterPath strip = style::continuousRoundedRect(r, 0.14 * h);
    QPainterPath holes;
    // Three frames 0.52 H high, 1.5 times as wide, 0.14 H apart, the middle
    // one centred; the outer two run off the strip's ends.
    const double frameWidth = 0.78 * h;
    const double frameHeight = 0.52 * h;
    const double frameTop = r.top() + 0.24 * h;
    for (const int k : {-1, 0, 1}) {
        const double centre = r.center().x() + k * (frameWidth + 0.14 * h);
        holes.addPath(style::continuousRoundedRect(
            QRectF(centre - frameWidth / 2, frameTop, frameWidth, frameHeight), 0.05 * h));
    }
    // Five perforations in each 0.24 H band above and below the frames.
    const double band = 0.24 * h;
    // The strip is split into five equal cells with a hole in the middle of each. At a width of
    // 17.5 a cell is 3.5 points, a hole 1.47, and the first centre lies 1.75 from the left end.
    const double holeWidth = w / 5 * 0.42;
    const double holeHeight = band * 0.42;
    for (int k = 0; k < 5; ++k) {
        const double x = r.left() + (k + 0.5) * w / 5;
        for (const double y : {r.top() + band / 2, r.bottom() - band / 2}) {
            holes.addPath(style::continuousRoundedRect(
                QRectF(x - holeWidth / 2, y - holeHeight / 2, holeWidth, holeHeight),
                0.3 * holeHeight));
        }
    }
    // The holes are real gaps in the path, so the ground shows through whatever brush fills it.
    // The parts of the outer frames beyond the strip drop out in the subtraction.
    return strip.subtracted(holes);
}

namespace {

// The accent capsule, through the accent edge on a light mark ground.
void paintAccentBar(QPainter& painter, const QRectF& bar, const style::Theme& theme, double ratio) {
    const QPainterPath capsule = style::capsule(bar);
    if (!theme.marksOnLightGround()) {
        painter.fillPath(capsule, style::Theme::accent());
        return;
    }
    // The layer is larger than the bar, with clear space on all sides of it. A bar of 2 by 14
    // points gives an area of 6 by 18, which is 12 by 36 pixels at a ratio of 2.
    const double margin = 2;
    const QRectF area = bar.adjusted(-margin, -margin, margin, margin);
    QImage layer(QSize(int(std::ceil(area.width() * ratio)), int(std::ceil(area.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    // With the ratio set before the painter opens, the drawing below can use points and not
    // pixels.
    layer.setDevicePixelRatio(ratio);
    {
        // The block ends this painter before the layer is handed on; an image should not be read
        // while a painter is still active on it.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        // Moves the bar from the button's coordinates to the layer's, whose origin is the corner
        // of the area.
        p.translate(-area.topLeft());
        p.fillPath(capsule, style::Theme::accent());
    }
    style::paintAccentEdge(painter, layer, area.topLeft(), theme, true);
}

}  // namespace

// --- RailButton -------------------------------------------------------------------

namespace {

// A press button named by its title, selected while it is on.
class RailButtonAccessible : public QAccessibleWidget {
  public:
    explicit RailButtonAccessible(RailButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}
    RailButton* button() const { return static_cast<RailButton*>(widget()); }
    QString text(QAccessible::Text t) const override {
        // The name comes from the title itself, so it is the same whether or not the rail shows
        // names.
        if (t == QAccessible::Name) return button()->title().resolved();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // Both flags follow isOn(), so a button that is off reports neither. Copy and paste, which
        // the rail does not turn on, thus read as plain buttons.
        state.selected = button()->isOn();
        state.selectable = button()->isOn();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // Goes through click(), so a press from an assistive tool takes the same path to action_
        // as the mouse. A disabled button or another action name is ignored.
        if (name == pressAction() && button()->isEnabled()) button()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

}  // namespace

RailButton::RailButton(QString symbol, client::LocalizedText title, bool showsName, bool isOn,
                       std::optional<Mark> mark, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent),
      symbol_(std::move(symbol)),
      title_(std::move(title)),
      showsName_(showsName),
      isOn_(isOn),
      mark_(mark),
      action_(std::move(action)) {
    follower_.follow(this);
    design::installAccessibleFactory<RailButton, RailButtonAccessible>();
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setFont(style::Typography::body());
    setFixedHeight(int(kIconSide));
    // Sets the property, tooltip and accessible name for the values the constructor has just
    // stored. The arguments are taken by value, so the members are copied before setSymbol() moves
    // the copies back into them.
    setSymbol(symbol_, title_);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
}

void RailButton::setSymbol(QString symbol, client::LocalizedText title) {
    symbol_ = std::move(symbol);
    title_ = std::move(title);
    setProperty("symbol", symbol_);
    const QString text = title_.resolved();
    setToolTip(text.toHtmlEscaped());
    setAccessibleName(text);
    update();
}

void RailButton::setShowsName(bool shows) {
    if (shows == showsName_) return;
    showsName_ = shows;
    update();
}

// The early return matters because refresh() calls this for its buttons at each change of the
// model; without it, assistive tools would be told of changes that did not happen.
void RailButton::setOn(bool on) {
    if (on == isOn_) return;
    isOn_ = on;
    update();
    QAccessible::State changed;
    // In this event the flag names which state changed, not its new value, so it is true for
    // turning off as well. The event goes out after isOn_ is set, since a listener may ask for the
    // state at once.
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void RailButton::setMark(std::optional<Mark> mark) {
    if (mark == mark_) return;
    mark_ = mark;
    update();
}

// The strip of kBarRoom at the left belongs to the accent bar. The label's background, icon and
// text start after it.
QRectF RailButton::labelRect() const {
    return QRectF(kBarRoom, 0, std::max(0.0, width() - kBarRoom), height());
}

// The bar is 2 points wide and lies across the label's left edge, one point on either side,
// centred in the height.
QRectF RailButton::barRect() const { return QRectF(kBarRoom - 1, height() / 2.0 - 7, 2, 14); }

bool RailButton::event(QEvent* event) {
    // A button that is hidden under the pointer may get no leave event, and would otherwise still
    // look hovered when it is shown again.
    if (event->type() == QEvent::Hide) hovering_ = false;
    return QAbstractButton::event(event);
}

// The room for the bar takes no clicks, although it is part of the widget.
bool RailButton::hitButton(const QPoint& pos) const { return labelRect().contains(QPointF(pos)); }

void RailButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovering_ = true;
    update();
}

void RailButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovering_ = false;
    update();
}

// The film symbol is drawn from its own path, and others come from the catalog. A mark replaces
// the ink with a gradient laid across the icon's box. A path can be filled with that brush
// directly, but a catalog symbol needs the detour through a layer below.
void RailButton::paintIcon(QPainter& painter, const QRectF& frame, const QColor& ink) {
    const bool film = symbol_ == QLatin1String(kFilmSymbol);
    const QRectF box =
        film ? QRectF(frame.center() - QPointF(17.5 / 2, 12.5 / 2), QSizeF(17.5, 12.5))
             : QRectF(frame.center() - QPointF(kSymbolPoints / 2, kSymbolPoints / 2),
                      QSizeF(kSymbolPoints, kSymbolPoints));
    const style::Theme theme = style::ViewContext::themeOf(this);
    QBrush brush(ink);
    if (mark_ == Mark::spectrum) brush = QBrush(theme.filmGradient(box));
    if (mark_ == Mark::warmSpectrum) brush = QBrush(theme.warmGradient(box));
    if (film) {
        painter.fillPath(filmMark(box), brush);
        return;
    }
    if (!mark_) {
        style::SymbolCatalog::paint(painter, symbol_, box, ink);
        return;
    }
    // The symbol's shape, then the gradient inside it.
    const double ratio = devicePixelRatioF();
    // Sized in device pixels and rounded up, so the symbol stays sharp on a dense display and a
    // fractional size does not cut its edge.
    QImage layer(QSize(int(std::ceil(box.width() * ratio)), int(std::ceil(box.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    layer.setDevicePixelRatio(ratio);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF local(QPointF(0, 0), box.size());
        style::SymbolCatalog::paint(p, symbol_, local, Qt::white);
        // From here on a fill replaces the colour but keeps the alpha already in the layer. The
        // white symbol serves only as a mask, and its colour does not show.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QBrush shifted = brush;
        // The gradient was laid out for the box in the button's coordinates, while the layer
        // starts at 0, 0. Without the shift the symbol would show the wrong stretch of colours.
        shifted.setTransform(QTransform::fromTranslate(-box.left(), -box.top()));
        p.fillRect(local, shifted);
    }
    painter.drawImage(box.topLeft(), layer);
}

void RailButton::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF label = labelRect();
    // A button that is on keeps the full fill while hovered; the weaker fill is for hovering over
    // one that is off.
    if (isOn_ || hovering_) {
        painter.fillPath(
            style::continuousRoundedRect(label, kRadius),
            isOn_ ? theme.controlFill() : design::withOpacity(theme.controlFill(), 0.6));
    }
    // Limits the lowered opacity to the icon and the name. The background above and the accent bar
    // below are drawn outside of it.
    painter.save();
    if (!isEnabled()) painter.setOpacity(0.4);
    const QColor ink = isOn_ || hovering_ ? theme.primaryInk() : theme.ink();
    const QRectF icon(label.topLeft(), QSizeF(kIconSide, kIconSide));
    paintIcon(painter, icon, ink);
    if (showsName_) {
        const QRectF text(icon.right() + kSpacing, label.top(),
                          label.right() - icon.right() - kSpacing, label.height());
        // While the rail is narrow or still widening, there may be no room beside the icon. The
        // name is then left out, and as the room grows it appears elided at first.
        if (text.width() > 0) {
            painter.setFont(font());
            painter.setPen(ink);
            const QString name = painter.fontMetrics().elidedText(title_.resolved(), Qt::ElideRight,
                                                                  int(std::floor(text.width())));
            painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
        }
    }
    painter.restore();
    if (isOn_) paintAccentBar(painter, barRect(), theme, devicePixelRatioF());
}

// --- ToolRail ----------------------------------------------------------------------

ToolRail::ToolRail(DevelopModel& model, QWidget* foot, QWidget* parent)
    : QWidget(parent), model_(&model), foot_(foot) {
    follower_.follow(this);
    setObjectName(QStringLiteral("ToolRail"));
    const QPointer<DevelopModel> weak(&model);
    // Wraps an action so that it runs with the model while that exists and does nothing
    // afterwards.
    const auto act = [weak](auto work) {
        return [weak, work] {
            if (weak) work(*weak);
        };
    };
    // Choosing the drawer that is already open closes it: with history open, history leads to no
    // drawer and looks leads to looks.
    const auto toggleDrawer = [](DevelopModel& m, Drawer drawer) {
        m.arrangement().setDrawer(m.arrangement().drawer() == drawer ? std::nullopt
                                                                     : std::optional(drawer));
    };
    const auto make = [&](const QString& symbol, const client::LocalizedText& title,
                          std::function<void()> action) {
        // Buttons start off, unnamed and unmarked whatever the model holds; the refresh() at the
        // end of the constructor gives them their real state.
        auto* button =
            new RailButton(symbol, title, false, false, std::nullopt, std::move(action), this);
        buttons_.push_back(button);
    };
    // Eleven buttons are made from here on. contentHeight() counts on that number and layOut()
    // places each by its member, so a new button has to be added in both.
    make(style::symbol("line.3.horizontal"), developText(QStringLiteral("develop.rail.showNames")),
         act([](DevelopModel& m) {
             m.arrangement().setShowsToolNames(!m.arrangement().showsToolNames());
         }));
    make(style::symbol("slider.horizontal.3"), develop::title(Tool::edit),
         act([](DevelopModel& m) { m.selectTool(Tool::edit); }));
    make(style::symbol("crop.rotate"), develop::title(Tool::crop),
         act([](DevelopModel& m) { m.selectTool(Tool::crop); }));
    make(style::symbol("circle.dashed.inset.filled"), develop::title(Tool::mask),
         act([](DevelopModel& m) { m.selectTool(Tool::mask); }));
    make(style::symbol("bandage"), develop::title(Tool::heal),
         act([](DevelopModel& m) { m.selectTool(Tool::heal); }));
    make(QString::fromLatin1(RailButton::kFilmSymbol),
         developText(QStringLiteral("develop.film.title")),
         act([](DevelopModel& m) { m.toggleFilmDrawer(); }));
    make(style::symbol("sparkles.2"), developText(QStringLiteral("develop.enhance.title")),
         act([](DevelopModel& m) { m.toggleEnhanceDrawer(); }));
    make(style::symbol("clock.arrow.circlepath"),
         developText(QStringLiteral("develop.rail.history")),
         act([toggleDrawer](DevelopModel& m) { toggleDrawer(m, Drawer::history); }));
    make(style::symbol("square.stack"), developText(QStringLiteral("develop.rail.looks")),
         act([toggleDrawer](DevelopModel& m) { toggleDrawer(m, Drawer::looks); }));
    make(style::symbol("doc.on.doc"), developText(QStringLiteral("develop.rail.copy")),
         act([](DevelopModel& m) { m.looks().copySettings(); }));
    make(style::symbol("doc.on.clipboard"), developText(QStringLiteral("develop.rail.paste")),
         act([](DevelopModel& m) { m.looks().pasteSettings(); }));
    if (foot_) {
        foot_->setParent(this);
        // Giving a widget a new parent hides it in Qt, so the foot has to be shown again.
        foot_->show();
    }

    DevelopArrangement& arrangement = model.arrangement();
    connect(&arrangement, &DevelopArrangement::chromeChanged, this, &ToolRail::refresh);
    for (auto signal : {&DevelopModel::toolChanged, &DevelopModel::documentChanged,
                        &DevelopModel::versionChanged}) {
        connect(&model, signal, this, &ToolRail::refresh);
    }
    connect(&model.liveDrafts(), &LiveDrafts::draftChanged, this, &ToolRail::refresh);
    // The services may bring another clipboard object, so the rail has to connect to it afresh.
    connect(&model.services(), &DevelopServices::servicesChanged, this, &ToolRail::followClipboard);
    followClipboard();
    refresh();
}

void ToolRail::followClipboard() {
    // Drops the connection to the former clipboard first; otherwise calling this twice for the
    // same one would refresh the rail twice per change.
    disconnect(clipboardConnection_);
    if (model_ && model_->services().clipboard()) {
        clipboardConnection_ =
            connect(model_->services().clipboard(), &client::SettingsClipboard::contentsChanged,
                    this, &ToolRail::refresh);
    }
    // Needed without a clipboard too, as the paste button's state may have changed with the
    // services.
    refresh();
}

// Without a model the rail takes its narrow width.
double ToolRail::railWidth() const {
    return model_ && model_->arrangement().showsToolNames() ? kWideWidth : kNarrowWidth;
}

// Copies the whole state from the model each time and does not track what changed. The setters for
// names, on and mark return early on equal values, so frequent calls cost little.
void ToolRail::refresh() {
    if (!model_) return;
    const DevelopArrangement& arrangement = model_->arrangement();
    const bool names = arrangement.showsToolNames();
    const std::optional<Drawer> drawer = arrangement.drawer();
    const Tool tool = model_->tool();
    RailButton* toggle = button(Member::names);
    if (names)
        toggle->setSymbol(style::symbol("sidebar.left"),
                          developText(QStringLiteral("develop.rail.hideNames")));
    else
        toggle->setSymbol(style::symbol("line.3.horizontal"),
                          developText(QStringLiteral("develop.rail.showNames")));
    for (RailButton* each : buttons_) each->setShowsName(names);
    // Tools and drawers are separate choices, so one of these four and one drawer button can be on
    // together, as when the edit tool is in use with the film drawer open.
    button(Member::edit)->setOn(tool == Tool::edit);
    button(Member::crop)->setOn(tool == Tool::crop);
    button(Member::masks)->setOn(tool == Tool::mask);
    button(Member::heal)->setOn(tool == Tool::heal);
    button(Member::film)->setOn(drawer == Drawer::film);
    // The mark tells of the picture and not of the drawer: the icon keeps its gradient while a
    // film look is set, even with the drawer closed.
    button(Member::film)
        ->setMark(model_->filmChoice().hasFilmLook() ? std::optional(RailButton::Mark::spectrum)
                                                     : std::nullopt);
    button(Member::enhance)->setOn(drawer == Drawer::enhance);
    button(Member::enhance)
        ->setMark(model_->hasEnhancement() ? std::optional(RailButton::Mark::warmSpectrum)
                                           : std::nullopt);
    button(Member::history)->setOn(drawer == Drawer::history);
    button(Member::looks)->setOn(drawer == Drawer::looks);
    button(Member::paste)->setEnabled(model_->looks().canPasteSettings());
    if (foot_) {
        // Turns the foot with the rail, in a row beside wide names and in a column when narrow. A
        // foot whose layout is not a box layout is left as it is.
        if (auto* box = qobject_cast<QBoxLayout*>(foot_->layout())) {
            box->setDirection(names ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
            box->setSpacing(int(kFootSpacing));
            box->setAlignment(names ? Qt::AlignVCenter : Qt::AlignHCenter);
        }
    }
    // The size hint depends on the names and on the foot's direction, both of which may just have
    // changed, so the parent layout is told before the members are placed again.
    updateGeometry();
    layOut();
}

double ToolRail::contentHeight() const {
    // Eleven buttons, four separators (13 points each), the gaps between the
    // sixteen members above the spacer, the spacer's least length and the foot.
    const double separator = 2 * kSeparatorInset + 1;
    double height =
        11 * RailButton::kIconSide + 4 * separator + 15 * kSpacing + kSpacing + kFootGap;
    // The foot is asked for its present height, which differs between its row and its column form.
    if (foot_) height += kSpacing + foot_->sizeHint().height();
    return height + 2 * kPadding;
}

QSize ToolRail::sizeHint() const {
    return QSize(int(railWidth()), int(std::ceil(contentHeight())));
}

// Equal to the size hint, so a surrounding layout does not squeeze the rail below the height its
// buttons need.
QSize ToolRail::minimumSizeHint() const { return sizeHint(); }

void ToolRail::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

// Walks down the rail with y as the top of the next member; both helpers leave it one spacing
// below what they placed.
void ToolRail::layOut() {
    const double contentWidth = std::max(0.0, width() - 2 * kPadding);
    double y = kPadding;
    // The list is built anew in each pass, or old lines would be painted beside the new ones.
    separators_.clear();
    const auto place = [&](RailButton* each) {
        // The button reaches kBarRoom to the left of the padding, so that its label, not its bar,
        // lines up with the padding. Its right edge still ends with the content.
        each->setGeometry(QRectF(kPadding - RailButton::kBarRoom, y,
                                 contentWidth + RailButton::kBarRoom, RailButton::kIconSide)
                              .toRect());
        y += RailButton::kIconSide + kSpacing;
    };
    const auto separate = [&] {
        separators_.push_back(QRectF(kPadding + kSeparatorInset, y + kSeparatorInset,
                                     std::max(0.0, contentWidth - 2 * kSeparatorInset), 1));
        // Steps over a one-point line with its inset above and below, the same amount that
        // contentHeight() counts for a separator.
        y += 2 * kSeparatorInset + 1 + kSpacing;
    };
    place(button(Member::names));
    separate();
    for (Member member : {Member::edit, Member::crop, Member::masks, Member::heal})
        place(button(member));
    separate();
    place(button(Member::film));
    place(button(Member::enhance));
    separate();
    place(button(Member::history));
    place(button(Member::looks));
    separate();
    place(button(Member::copy));
    place(button(Member::paste));
    if (foot_) {
        const QSize wanted = foot_->sizeHint();
        const double footWidth = std::min<double>(wanted.width(), contentWidth);
        // The foot sits on the bottom padding but never climbs above the last button plus
        // kFootGap. With y at 500, a padding of 8 and a foot of 40, a rail 800 high puts it at
        // 752; at a height of 520 it would be 472, so it stays at 500 + kFootGap and runs past the
        // lower edge.
        const double footTop =
            std::max(y - kSpacing + kFootGap + kSpacing, height() - kPadding - wanted.height());
        foot_->setGeometry(
            QRectF(kPadding + (contentWidth - footWidth) / 2, footTop, footWidth, wanted.height())
                .toRect());
    }
    // The separators are painted by the rail itself, so moving the buttons alone would not redraw
    // them.
    update();
}

void ToolRail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const style::Theme theme = style::ViewContext::themeOf(this);
    for (const QRectF& separator : separators_) painter.fillRect(separator, theme.hairline());
}

}  // namespace palomir::develop
