/*
 * Builds the enhance drawer, a title and hairline above a scrolling list of adjustment blocks,
 * along with the label, hairline and ticker holder it is made of. The blocks come from the
 * catalogue's layout and are thrown away and built again when that layout changes. Changes of
 * document, compare mode or tool only switch the whole drawer on or off through drawerIsDisabled.
 */
#include "palomir/develop/drawers/enhance_drawer.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/inspector/adjustment_block.hpp"
#include "palomir/develop/lists/clear_list.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

// The drawers accept input only with a document open, the compare mode not on before, and the edit
// tool active. A caller has to listen to all three sources to stay correct.
bool drawerIsDisabled(const DevelopModel& model) {
    if (!model.document()) return true;
    if (model.renderViewport().compare() == Compare::before) return true;
    return model.tool() != Tool::edit;
}

// --- SectionLabel ----------------------------------------------------------------------

SectionLabel::SectionLabel(client::LocalizedText text, design::InkRole ink, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), ink_(std::move(ink)) {
    follower_.follow(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QString SectionLabel::shownText() const {
    // Only the text is wanted here, so an invalid colour serves as the ink.
    return style::sectionLabel(QColor()).apply(text_.resolved());
}

void SectionLabel::setInk(design::InkRole ink) {
    ink_ = std::move(ink);
    update();
}

QSize SectionLabel::sizeHint() const {
    const QFontMetricsF metrics(style::sectionLabel(QColor()).font);
    const QMargins margins = contentsMargins();
    // Rounded up, since a text 61.2 wide in a 61-wide label would be elided.
    return QSize(
        int(std::ceil(metrics.horizontalAdvance(shownText()))) + margins.left() + margins.right(),
        int(std::ceil(metrics.height())) + margins.top() + margins.bottom());
}

// A minimum width of 0 lets a layout squeeze the label below its text; paintEvent then elides what
// doesn't fit.
QSize SectionLabel::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void SectionLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The ink is a function of the theme and is asked on every paint, so a theme change needs no
    // more than a repaint.
    const style::TextStyle text = style::sectionLabel(ink_(style::ViewContext::themeOf(this)));
    painter.setFont(text.font);
    painter.setPen(text.color);
    const QFontMetricsF metrics(text.font);
    const QRectF inner(contentsRect());
    painter.drawText(
        inner, Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(text.apply(text_.resolved()), Qt::ElideRight, inner.width()));
}

// --- Hairline ---------------------------------------------------------------------------

Hairline::Hairline(QWidget* parent) : QWidget(parent) {
    follower_.follow(this);
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), style::ViewContext::themeOf(this).hairline());
}

// --- DrawerTicker ------------------------------------------------------------------------

DrawerTicker::DrawerTicker(style::FrameTicker* given) : ticker_(given) {
    if (ticker_) return;
    clock_ = std::make_unique<client::SystemClock>();
    own_ = std::make_unique<style::FrameTicker>(*clock_);
    ticker_ = own_.get();
}

// --- EnhanceDrawer -----------------------------------------------------------------------

EnhanceDrawer::EnhanceDrawer(DevelopModel& model, QWidget* parent, style::FrameTicker* ticker)
    : DrawerPanel(model, Drawer::enhance, parent), ticker_(ticker) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    title_ = new SectionLabel(developText(QStringLiteral("develop.enhance.title")),
                              [](const style::Theme& theme) { return theme.primaryInk(); });
    title_->setObjectName(QStringLiteral("DrawerTitle"));
    title_->setContentsMargins(int(kInset), 0, int(kInset), 0);
    title_->setMinimumHeight(int(kTitleHeight));
    column_->addWidget(title_);
    column_->addWidget(new Hairline);

    // The blocks are built from the layout's adjustments, so a new layout needs new blocks. The
    // three connections after this one match the three conditions in drawerIsDisabled.
    connect(&model.catalogue(), &AdjustmentCatalogue::layoutChanged, this, &EnhanceDrawer::rebuild);
    connect(&model, &DevelopModel::documentChanged, this, &EnhanceDrawer::refreshEnabled);
    connect(&model.renderViewport(), &RenderViewport::compareChanged, this,
            &EnhanceDrawer::refreshEnabled);
    connect(&model, &DevelopModel::toolChanged, this, &EnhanceDrawer::refreshEnabled);
    rebuild();
    refreshEnabled();
}

// The blocks animate on the ticker, which goes with the drawer's members:
// they go first.
EnhanceDrawer::~EnhanceDrawer() { delete list_; }

void EnhanceDrawer::rebuild() {
    // Deleting the list deletes its blocks as well and takes its item out of column_, which leaves
    // the loop below just a stretch from an earlier build. blocks_ must be cleared too, as its
    // pointers now dangle.
    delete list_;
    list_ = nullptr;
    blocks_.clear();
    // The column holds the title, the hairline, then the list or a stretch.
    while (column_->count() > 2) delete column_->takeAt(2);
    DevelopModel* model = this->model();
    if (!model || !model->catalogue().layout().enhancements()) {
        // Without enhancements the stretch takes up the free height and keeps the title at the
        // top.
        column_->addStretch(1);
        return;
    }
    const InspectorLayout::Group& group = *model->catalogue().layout().enhancements();
    // Every block gets the ids of the whole group, its own included, so the list has to be
    // complete before the first block is made.
    std::vector<QString> siblings;
    for (const v1::Adjustment& adjustment : group.adjustments)
        siblings.push_back(QString::fromStdString(adjustment.id()));

    const int padding = int(kListPadding);
    const ClearList list =
        makeClearList(QStringLiteral("EnhanceList"), Qt::ScrollBarAlwaysOff,
                      QMargins(padding, padding, padding, padding), int(kBlockSpacing));
    list_ = list.area;
    QVBoxLayout* stack = list.column;
    for (const v1::Adjustment& adjustment : group.adjustments) {
        auto* block =
            new AdjustmentBlock(*model, adjustment, siblings, true, nullptr, &ticker_.get());
        // The layout gives the block a parent inside the list, which then owns it; blocks_ only
        // points to it.
        stack->addWidget(block);
        blocks_.push_back(block);
    }
    stack->addStretch(1);
    column_->addWidget(list_, 1);
}

void EnhanceDrawer::refreshEnabled() {
    // With no model the enabled state stays as it last was.
    if (DevelopModel* model = this->model()) setEnabled(!drawerIsDisabled(*model));
}

}  // namespace palomir::develop
