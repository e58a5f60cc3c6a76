/*
 * Covers the window with a dark veil and a glass panel that holds a search field and the commands
 * matching its text. matchingCommands() turns that text into results_, indices into commands_, and
 * rebuild() makes one row widget per result, while highlighted_ counts within results_. Return in
 * the field, seen through the event filter, and a left click on a row both end in run(), which
 * closes the palette before it performs the command. The close callback may delete the palette, so
 * close() and run() call copies and touch no member afterwards.
 */
#include "palomir/design/command_palette.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

#include "palomir/design/accessible_children.hpp"
#include "palomir/design/glass.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"
#include "value_control_support.hpp"

namespace palomir::design {

namespace {

// Room around the glass for its shadow (radius 30, 16 points down).
const QMargins kShadow(40, 30, 40, 60);

// A row is one element: its title, section and shortcut, selected while highlighted.
class PaletteRowAccessible : public QAccessibleWidget {
  public:
    explicit PaletteRowAccessible(PaletteRow* row)
        : QAccessibleWidget(row, QAccessible::ListItem) {}
    // The cast relies on the factory that the CommandPalette constructor installs for PaletteRow,
    // which pairs this interface with rows.
    PaletteRow* row() const { return static_cast<PaletteRow*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return row()->titleText();
        if (t == QAccessible::Description) return row()->sectionText();
        if (t == QAccessible::Value) return row()->shortcutText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        // Asked of the palette at query time, so there is no second copy of the selection to keep
        // in step.
        state.selected = row()->isHighlighted();
        return state;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

QFont searchFont() { return style::Typography::font(15, QFont::Normal); }

}  // namespace

// The texts are resolved once here, so a row never reads its command again; changed commands need
// new rows, which rebuild() makes. The index is a position in results_, not in commands_. The row
// starts without a parent and gets one when rebuild() inserts it into the layout.
PaletteRow::PaletteRow(CommandPalette* palette, int index, const Command& command)
    : QWidget(nullptr),
      palette_(palette),
      index_(index),
      title_(command.title().resolved()),
      section_(command.section().resolved()),
      shortcut_(displayText(command.glyphs())) {
    setFixedHeight(int(kHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool PaletteRow::isHighlighted() const { return palette_->highlighted() == index_; }

QSize PaletteRow::sizeHint() const { return QSize(200, int(kHeight)); }

// A row acts on the press, not on the release. Nothing may follow clickRow(), since the command's
// close callback may delete the palette and its rows with it.
void PaletteRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    palette_->clickRow(index_);
}

// The section has a fixed column at the left and the shortcut takes its measured width at the
// right; the title gets what remains between them, so it has to be laid out last.
void PaletteRow::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    if (isHighlighted()) {
        painter.fillPath(style::continuousRoundedRect(frame, 7), theme.controlFill());
        // The accent bar at the leading edge, moved 1 point in, through the accent edge.
        const QRectF bar(1, frame.center().y() - 7, 2, 14);
        detail::paintAccentBar(painter, bar, 2, devicePixelRatioF(), theme);
    }
    const style::TextStyle section = style::sectionLabel(theme.secondaryInk());
    const QRectF sectionFrame(kInset, 0, kSectionWidth, frame.height());
    painter.setFont(section.font);
    painter.setPen(section.color);
    painter.drawText(sectionFrame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(section.font)
                         .elidedText(section.apply(section_), Qt::ElideRight, kSectionWidth));
    const QFont& numeric = style::Typography::numeric();
    // Rounded up so that a fractional advance, say 41.3, gives a frame of 42 and the last glyph is
    // not cut.
    const double shortcutWidth = std::ceil(QFontMetricsF(numeric).horizontalAdvance(shortcut_));
    const QRectF shortcutFrame(frame.width() - kInset - shortcutWidth, 0, shortcutWidth,
                               frame.height());
    painter.setFont(numeric);
    // Drawn with the pen still set from the section, so both share the secondary colour.
    painter.drawText(shortcutFrame, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                     shortcut_);
    const double titleLeft = sectionFrame.right() + kSpacing;
    // In a narrow row the two side columns can meet; the width then stops at 0 instead of turning
    // negative.
    const double titleWidth = std::max(0.0, shortcutFrame.left() - kSpacing - titleLeft);
    const QFont& body = style::Typography::body();
    painter.setFont(body);
    painter.setPen(theme.primaryInk());
    painter.drawText(QRectF(titleLeft, 0, titleWidth, frame.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(body).elidedText(title_, Qt::ElideRight, titleWidth));
}

// Builds the widgets first, then connects the filters, and only then colours, fills and places
// them, because applyFieldColours(), rebuild() and place() use field_, list_, rows_, rowLayout_
// and panel_. The window must not be null: it becomes the parent, and its resize events are
// watched.
CommandPalette::CommandPalette(std::vector<Command> commands, const QString& placeholder,
                               std::function<void()> onClose, QWidget* window)
    : QWidget(window), commands_(std::move(commands)), onClose_(std::move(onClose)) {
    follower_.follow(this, [this] { applyFieldColours(); });
    installAccessibleFactory<PaletteRow, PaletteRowAccessible>();
    setObjectName("commandPalette");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* search = new QWidget;
    search->setFixedHeight(kSearchHeight);
    auto* searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(16, 0, 16, 0);
    searchRow->setSpacing(10);
    searchRow->addWidget(new SymbolLabel(style::symbol("magnifyingglass"), 15,
                                         [](const style::Theme& t) { return t.secondaryInk(); }),
                         0, Qt::AlignVCenter);
    field_ = new TextField;
    field_->setFrame(false);
    field_->setFont(searchFont());
    field_->setPlaceholderText(placeholder);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    searchRow->addWidget(field_, 1, Qt::AlignVCenter);
    column->addWidget(search);

    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setObjectName("paletteDivider");
    column->addWidget(divider);

    list_ = new QScrollArea;
    list_->setFixedHeight(kListHeight);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    rows_ = new QWidget;
    rows_->setAutoFillBackground(false);
    rowLayout_ = new QVBoxLayout(rows_);
    rowLayout_->setContentsMargins(6, 6, 6, 6);
    rowLayout_->setSpacing(0);
    // The stretch stays behind the rows and takes the spare height, so a short result list sits at
    // the top.
    rowLayout_->addStretch(1);
    list_->setWidget(rows_);
    // setWidget fills the content in the window's colour, the backdrop's;
    // the palette's glass shows through instead.
    rows_->setAutoFillBackground(false);
    column->addWidget(list_);

    panel_ = paletteGlass(content, style::roundedRectShape(16), this);
    panel_->setShadowMargins(kShadow);
    panel_->installEventFilter(this);
    field_->installEventFilter(this);
    connect(field_, &QLineEdit::textChanged, this, [this] {
        // Every change of the query starts again at the first result.
        highlighted_ = 0;
        rebuild();
    });
    // The divider in the hairline colour.
    divider->installEventFilter(this);
    window->installEventFilter(this);
    applyFieldColours();
    rebuild();
    place();
}

void CommandPalette::applyFieldColours() {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPalette colours = field_->palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, theme.primaryInk());
    colours.setColor(QPalette::PlaceholderText, theme.secondaryInk());
    field_->setPalette(colours);
    // The glass shows through the list; its scroll bar keeps the window's colours.
    QPalette clear = list_->viewport()->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    list_->viewport()->setPalette(clear);
    rows_->setPalette(clear);
}

QString CommandPalette::query() const { return field_->text(); }

// Gives null outside the list, which lets setHighlighted() take an index that has no row, as with
// an empty result.
PaletteRow* CommandPalette::row(int index) const {
    if (index < 0 || index >= int(rowWidgets_.size())) return nullptr;
    return rowWidgets_[std::size_t(index)];
}

QRect CommandPalette::panelRect() const {
    return QRect((width() - kPanelWidth) / 2, kPanelTop, kPanelWidth, kPanelHeight);
}

// The palette takes the window's size first, because panelRect() centres the panel in width(). The
// shadow margins are then added around that rectangle, so the glass itself keeps the panel size
// while its widget is larger.
void CommandPalette::place() {
    if (parentWidget()) setGeometry(parentWidget()->rect());
    panel_->setGeometry(panelRect().marginsAdded(kShadow));
}

// results_ still indexes the old vector until rebuild() has run, so nothing may read it between
// these two lines. The highlight keeps its position, not its command.
void CommandPalette::setCommands(std::vector<Command> commands) {
    commands_ = std::move(commands);
    rebuild();
}

void CommandPalette::rebuild() {
    results_ = matchingCommands(commands_, field_->text());
    // A perform that changes the commands runs inside a row's click: the old
    // rows go on a later turn of the loop.
    for (PaletteRow* row : rowWidgets_) {
        rowLayout_->removeWidget(row);
        // Hidden at once, since a row waiting for its deletion would otherwise still show over the
        // new ones.
        row->hide();
        row->deleteLater();
    }
    rowWidgets_.clear();
    for (std::size_t i = 0; i < results_.size(); ++i) {
        auto* row = new PaletteRow(this, int(i), commands_[results_[i]]);
        // With the old rows removed only the stretch is left in the layout, so position i puts
        // each row before it and in result order.
        rowLayout_->insertWidget(int(i), row);
        rowWidgets_.push_back(row);
    }
    setHighlighted(highlighted_);
}

// Rows keep no highlight of their own but compare their index with highlighted_ when they paint,
// so all of them are repainted. An index without a row is stored all the same, and then nothing
// scrolls.
void CommandPalette::setHighlighted(int index) {
    const int before = highlighted_;
    highlighted_ = index;
    for (PaletteRow* row : rowWidgets_) row->update();
    if (PaletteRow* target = row(highlighted_)) {
        // Least movement: the row just comes into view.
        rows_->adjustSize();
        list_->ensureWidgetVisible(target, 0, 0);
    }
    // Assistive tools hear of a selection only when the index really changes, not when rebuild()
    // applies the same one again.
    if (before != highlighted_) {
        if (PaletteRow* target = row(highlighted_)) {
            QAccessibleEvent event(target, QAccessible::Selection);
            QAccessible::updateAccessibility(&event);
        }
    }
}

void CommandPalette::close() {
    // A local copy keeps the function alive while it runs, even when it deletes the palette that
    // owns onClose_.
    const std::function<void()> onClose = onClose_;
    if (onClose) onClose();
}

void CommandPalette::run() {
    // Covers an empty result list, where index 0 has no command, and the -1 that Down leaves
    // there.
    if (highlighted_ < 0 || highlighted_ >= int(results_.size())) return;
    // onClose may delete the palette: everything needed afterwards is copied first.
    const std::function<void()> perform = commands_[results_[std::size_t(highlighted_)]].perform();
    close();
    if (perform) perform();
}

void CommandPalette::clickRow(int index) {
    setHighlighted(index);
    run();
}

// Watches four objects: the window for its size, the field for the navigation keys, the panel for
// clicks and the divider for painting. Returning true ends the event here, so the field never sees
// the handled keys; other keys go on to it as text.
bool CommandPalette::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Down:
                // Stops at the last result without wrapping. With 3 results, index 2 gives min(3,
                // 2) = 2; with none, index 0 gives min(1, -1) = -1, which row() and run() both
                // turn away.
                setHighlighted(std::min(highlighted_ + 1, int(results_.size()) - 1));
                return true;
            case Qt::Key_Up:
                setHighlighted(std::max(highlighted_ - 1, 0));
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                run();
                return true;
            case Qt::Key_Escape:
                close();
                return true;
            default:
                break;
        }
    }
    if (watched == panel_ && event->type() == QEvent::MouseButtonPress) {
        // The glass takes its clicks; its shadow margins belong to the backdrop.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!panel_->outline().contains(mouse->position())) close();
        // A press inside the glass must end here too, or it could travel up to mousePressEvent()
        // of the palette and close it.
        return true;
    }
    if (event->type() == QEvent::Paint &&
        watched->objectName() == QLatin1String("paletteDivider")) {
        // The divider is a plain widget without a paint method of its own, so its line is painted
        // from here in the palette's theme.
        auto* divider = static_cast<QWidget*>(watched);
        QPainter painter(divider);
        painter.fillRect(divider->rect(), style::ViewContext::themeOf(this).hairline());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CommandPalette::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    raise();
    // The navigation keys are read from the field's events, so without the focus there Up, Down,
    // Return and Escape would do nothing.
    field_->setFocus(Qt::OtherFocusReason);
}

void CommandPalette::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), style::blackAt(0.35));
}

// Presses that arrive here fell on the veil beside the panel.
void CommandPalette::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) close();
}

}  // namespace palomir::design
