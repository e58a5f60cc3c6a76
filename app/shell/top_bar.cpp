#include "palomir/shell/top_bar.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWindow>
#include <cmath>

#include "palomir/design/card.hpp"
#include "palomir/design/drag_recognizer.hpp"
#include "palomir/design/marked_name.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/shell/shell_texts.hpp"
#include "palomir/shell/window_buttons.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::shell {

namespace {

QString appString(const char* key) { return appText(key).resolved(); }

// A leading or trailing group of the card. Both groups are equally
// flexible: each asks only for what it cannot do without (its need), so they
// share the free width equally and the marked name stays in the middle
// unless one side needs more than its share. The leading group may give up
// even that (its switch is then clipped); the trailing one keeps its need.
class Group final : public QWidget {
  public:
    explicit Group(bool yields) : yields_(yields) {}
    void setYields(bool yields) {
        if (yields == yields_) return;
        yields_ = yields;
        updateGeometry();
    }
    QSize sizeHint() const override { return need(); }
    QSize minimumSizeHint() const override { return yields_ ? QSize(0, need().height()) : need(); }

  private:
    QSize need() const { return layout() ? layout()->minimumSize() : QSize(); }
    bool yields_;
};

}  // namespace

// The card's content: it takes every press that its children leave, so a
// drag or a double click anywhere on the card reaches the bar.
class TopBar::Area final : public QWidget {
  public:
    explicit Area(TopBar* bar) : bar_(bar) {}

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        bar_->fitMarkedName();
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) bar_->cardPressed(event->position());
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) bar_->cardReleased(event->position(), false);
        event->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) bar_->titleBarDoubleClick();
        event->accept();
    }

  private:
    TopBar* bar_;
};

// Holds the context to one line of its own font, as wide as it wants to be
// while there is room and narrower (cut by the context itself, or clipped)
// when there is not.
class TopBar::OneLine final : public QWidget {
  public:
    explicit OneLine(QWidget* content) : content_(content) {
        content->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    int lineHeight() const { return int(std::ceil(QFontMetricsF(content_->font()).height())); }
    QSize sizeHint() const override { return QSize(content_->sizeHint().width(), lineHeight()); }
    QSize minimumSizeHint() const override { return QSize(0, lineHeight()); }

  protected:
    void resizeEvent(QResizeEvent*) override { content_->setGeometry(rect()); }
    bool event(QEvent* event) override {
        // A content without a layout of ours asks for its new size here (the
        // library's counts grow when photos are selected): the bar's row must
        // lay the line out again, or it keeps the width of the first text.
        if (event->type() == QEvent::LayoutRequest) updateGeometry();
        return QWidget::event(event);
    }

  private:
    QWidget* content_;
};

class TopBar::FindButton final : public QAbstractButton {
  public:
    FindButton() {
        follower_.follow(this);
        // It shows no focus, so it takes none: Space and Return after a
        // click stay the workspace's keys.
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(int(kFindSide), int(kFindSide));
        const QString help = appString("app.command.palette");
        setToolTip(help.toHtmlEscaped());
        setAccessibleName(help);
        setProperty("symbol", style::symbol("magnifyingglass"));
    }

  protected:
    bool hitButton(const QPoint& pos) const override {
        return style::capsule(QRectF(rect())).contains(QPointF(pos));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown()) painter.setOpacity(0.6);
        const QRectF box(QPointF(0, 0), QSizeF(kFindSymbol, kFindSymbol));
        style::SymbolCatalog::paint(painter, style::symbol("magnifyingglass"),
                                    box.translated(QRectF(rect()).center() - box.center()),
                                    style::ViewContext::themeOf(this).ink());
    }

  private:
    design::ContextFollower follower_;
};

class TopBar::ExportButton final : public QAbstractButton {
  public:
    ExportButton() : title_(appString("app.export")) {
        follower_.follow(this);
        setFocusPolicy(Qt::NoFocus);
        setFont(style::Typography::label());
        const QString help = appString("app.export.help");
        setToolTip(help.toHtmlEscaped());
        setAccessibleName(title_);
        setAccessibleDescription(help);
        setProperty("symbol", style::symbol("square.and.arrow.up"));
        setFixedSize(sizeHint());
    }
    QSize sizeHint() const override {
        const double width = kExportInset + kExportSymbol + kExportSymbolSpacing +
                             QFontMetricsF(font()).horizontalAdvance(title_) + kExportInset;
        return QSize(int(std::ceil(width)), int(kCardHeight));
    }
    // The title's rectangle as drawn.
    QRectF titleRect() const {
        const double x = kExportInset + kExportSymbol + kExportSymbolSpacing;
        return QRectF(x, 0, width() - x - kExportInset, height());
    }

  protected:
    bool hitButton(const QPoint& pos) const override {
        return style::capsule(QRectF(rect())).contains(QPointF(pos));
    }
    void paintEvent(QPaintEvent*) override {
        const style::Theme theme = style::ViewContext::themeOf(this);
        // Without an action the label reads as unavailable by its ink alone.
        const QColor ink = isEnabled() ? theme.primaryInk() : theme.secondaryInk();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown()) painter.setOpacity(0.6);
        const QRectF symbolBox(kExportInset, (height() - kExportSymbol) / 2, kExportSymbol,
                               kExportSymbol);
        style::SymbolCatalog::paint(painter, style::symbol("square.and.arrow.up"), symbolBox, ink);
        painter.setFont(font());
        painter.setPen(ink);
        painter.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         title_);
    }

  private:
    QString title_;
    design::ContextFollower follower_;
};

TopBar::TopBar(GetWorkspace workspace, SetWorkspace setWorkspace, Action onFind,
               std::optional<Action> onExport, QWidget* context, QWidget* tools,
               style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent),
      workspace_(std::move(workspace)),
      setWorkspace_(std::move(setWorkspace)),
      onFind_(std::move(onFind)),
      moveHook_([](QWindow* window) {
          if (window) window->startSystemMove();
      }) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    area_ = new Area(this);
    auto* row = new QHBoxLayout(area_);
    row->setContentsMargins(int(kCardPadding), 0, int(kCardPadding), 0);
    row->setSpacing(int(kCardSpacing));

    auto* leading = new Group(true);
    leading_ = leading;
    auto* leadingRow = new QHBoxLayout(leading);
    leadingRow->setContentsMargins(int(kSwitchLeading), 0, 0, 0);
    leadingRow->setSpacing(0);
    std::vector<design::SegmentOption> options;
    options.reserve(kAllWorkspaces.size());
    for (Workspace w : kAllWorkspaces)
        options.push_back(
            {rawValue(w),
             appString(w == Workspace::library ? "app.workspace.library" : "app.workspace.develop"),
             std::nullopt});
    switch_ = new design::SegmentedControl(
        std::move(options), [this] { return rawValue(workspace_()); },
        [this](const QString& raw) {
            if (const auto chosen = workspaceFromRaw(raw)) setWorkspace_(*chosen);
        },
        false, ticker);
    leadingRow->addWidget(switch_, 0, Qt::AlignVCenter);
    leadingRow->addStretch(1);

    markedName_ = new design::MarkedName(1);

    trailing_ = new Group(false);
    auto* trailingRow = new QHBoxLayout(trailing_);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(int(kTrailingSpacing));

    // Equal stretch on both sides: the name stays in the middle while both fit.
    row->addWidget(leading, 1);
    row->addWidget(markedName_, 0, Qt::AlignVCenter);
    row->addWidget(trailing_, 1);

    card_ = new design::Card(area_, style::roundedRectShape(kCardRadius));
    card_->setFixedHeight(int(kCardHeight));

    drag_ = new design::DragRecognizer(area_, kMoveDistance);
    drag_->changed = [this](const design::DragRecognizer::Drag&) {
        // The system takes the pointer from here on; once per drag.
        if (moving_) return;
        moving_ = true;
        pressedOnName_.reset();
        if (QWidget* top = window(); top && moveHook_) moveHook_(top->windowHandle());
    };

    auto* findButton = new FindButton;
    find_ = findButton;
    connect(find_, &QAbstractButton::clicked, this, [this] {
        if (onFind_) onFind_();
    });
    findCard_ = new design::Card(find_, style::capsuleShape());
    findCard_->setFixedSize(find_->size());

    auto* exportButton = new ExportButton;
    export_ = exportButton;
    connect(export_, &QAbstractButton::clicked, this, [this] {
        if (onExport_ && *onExport_) (*onExport_)();
    });
    exportCard_ = new design::Card(export_, style::capsuleShape());
    exportCard_->setFixedSize(export_->size());

    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(int(kSpacing));
    bar->addWidget(card_, 1, Qt::AlignVCenter);
    bar->addWidget(findCard_, 0, Qt::AlignVCenter);
    bar->addWidget(exportCard_, 0, Qt::AlignVCenter);
    setFixedHeight(int(kCardHeight));

    setOnExport(std::move(onExport));
    if (context) context_ = context;
    if (tools) tools_ = tools;
    placeTrailing();
}

QWidget* TopBar::cardArea() const { return area_; }

void TopBar::workspaceChanged() { switch_->selectionChanged(); }

void TopBar::setOnFind(Action onFind) { onFind_ = std::move(onFind); }

void TopBar::setOnExport(std::optional<Action> onExport) {
    onExport_ = std::move(onExport);
    export_->setEnabled(onExport_.has_value());
    export_->update();
}

void TopBar::setContext(QWidget* context) {
    if (context == context_) return;
    delete contextLine_;  // the old context with it
    context_ = context;
    placeTrailing();
}

void TopBar::setTools(QWidget* tools) {
    if (tools == tools_) return;
    delete tools_;
    tools_ = tools;
    placeTrailing();
}

void TopBar::placeTrailing() {
    auto* row = static_cast<QHBoxLayout*>(trailing_->layout());
    while (QLayoutItem* item = row->takeAt(0)) delete item;
    row->addStretch(1);
    if (context_) {
        if (!contextLine_ || context_->parentWidget() != contextLine_)
            contextLine_ = new OneLine(context_);
        row->addWidget(contextLine_, 0, Qt::AlignVCenter);
    }
    if (tools_) row->addWidget(tools_, 0, Qt::AlignVCenter);
    fitMarkedName();
}

// The name is the first to go: while the switch, the name and the trailing
// group fit, the switch keeps its whole width (the name moves off the middle
// if it must); where they do not, the name leaves rather than lie over the
// switch, and only then may the switch be cut.
void TopBar::fitMarkedName() {
    const int room = area_->width() - 2 * int(kCardPadding);
    const int need = int(kSwitchLeading) + switch_->sizeHint().width() +
                     markedName_->sizeHint().width() + trailing_->minimumSizeHint().width() +
                     2 * int(kCardSpacing);
    const bool fits = room >= need;
    static_cast<Group*>(leading_)->setYields(!fits);
    if (markedName_->isHidden() == fits) markedName_->setVisible(fits);
}

void TopBar::cardPressed(QPointF at) {
    moving_ = false;
    // A press on the marked name may be a click on it rather than a drag.
    if (onMarkedName_ && markedName_->geometry().contains(at.toPoint()))
        pressedOnName_ = at;
    else
        pressedOnName_.reset();
}

void TopBar::cardReleased(QPointF at, bool) {
    const bool onName = pressedOnName_.has_value() &&
                        markedName_->geometry().contains(at.toPoint()) && !drag_->isDragging();
    pressedOnName_.reset();
    if (onName && onMarkedName_) onMarkedName_();
}

void TopBar::titleBarDoubleClick() {
    QWidget* top = window();
    if (!top || !top->isVisible() || !top->windowHandle()) return;
    toggleMaximized(top);
}

}  // namespace palomir::shell
