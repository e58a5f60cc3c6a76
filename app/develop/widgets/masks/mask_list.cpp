#include "palomir/develop/masks/mask_list.hpp"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/lists/short_list_row.hpp"
#include "palomir/develop/mask_values.hpp"
#include "palomir/develop/masks/add_part_button.hpp"
#include "palomir/develop/parts/section_title.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;

QString maskSymbol(const v1::LocalAdjustment& mask) {
    if (mask.selection().parts_size() == 0) return style::symbol("circle.dashed");
    const std::optional<PartKind> kind = partKind(mask.selection().parts(0));
    if (!kind) return style::symbol("circle.dashed");
    return QString::fromStdString(symbolName(*kind));
}

// --- MaskRow -------------------------------------------------------------------

MaskRow::MaskRow(DevelopModel& model, const v1::LocalAdjustment& mask, bool selected,
                 QWidget* parent)
    : QWidget(parent), model_(&model), id_(mask.id()) {
    follower_.follow(this, [this] { update(); });
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    eye_ = makeShortRowEye(developWord("develop.mask.toggle"), this);
    connect(eye_, &QAbstractButton::clicked, this, [this] {
        if (!model_) return;
        model_->updateMask(id_, style::ChangePhase::ended,
                           [](v1::LocalAdjustment& shown) { shown.set_enabled(!shown.enabled()); });
    });
    setMask(mask, selected);
}

void MaskRow::setMask(const v1::LocalAdjustment& mask, bool selected) {
    name_ = QString::fromStdString(mask.name());
    symbol_ = maskSymbol(mask);
    selected_ = selected;
    eye_->setSymbol(shortRowEyeSymbol(mask.enabled()));
    setAccessibleName(name_);
    update();
}

QRectF MaskRow::box() const { return shortRowBox(rect()); }

void MaskRow::placeEye() {
    const QRectF inner = shortRowInner(box());
    eye_->move(int(inner.right() - SymbolButton::kSide + 3),
               int(inner.center().y() - SymbolButton::kSide / 2.0));
}

void MaskRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeEye();
}

void MaskRow::paintEvent(QPaintEvent*) {
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double right = eye_->geometry().left() - short_row::kSpacing + 3;
    paintShortRow(painter, box(), symbol_, name_, right, selected_, theme, devicePixelRatioF());
}

void MaskRow::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void MaskRow::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click && model_) model_->selectMask(id_);
}

QMenu* MaskRow::makeMenu() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove = menu->addAction(developWord("develop.mask.remove"));
    remove->setObjectName(QStringLiteral("removeMask"));
    connect(remove, &QAction::triggered, this, [model = model_, id = id_] {
        if (model) model->removeMask(id);
    });
    return menu;
}

void MaskRow::contextMenuEvent(QContextMenuEvent* event) {
    makeMenu()->popup(event->globalPos());
    event->accept();
}

// --- MaskList ------------------------------------------------------------------

MaskList::MaskList(DevelopModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
    setObjectName(QStringLiteral("MaskList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 0, 8, 0);
    headerRow->setSpacing(8);
    headerRow->addWidget(new SectionTitle(
        developText(QStringLiteral("develop.rail.masks")).resolved(),
        [](const style::Theme& theme) { return theme.primaryInk(); }, header));
    headerRow->addStretch(1);
    const QPointer<DevelopModel> weak(&model);
    const auto add = [weak](PartKind kind) {
        if (weak) weak->addMask(kind);
    };
    headerAdd_ = new AddPartButton(std::nullopt, style::symbol("plus"),
                                   developWord("develop.mask.add"), add, header);
    const auto unavailable = [weak](PartKind kind) -> std::optional<QString> {
        return weak ? weak->unavailableReason(kind) : std::nullopt;
    };
    headerAdd_->setUnavailable(unavailable);
    headerRow->addWidget(headerAdd_);
    column->addWidget(header);

    firstBox_ = new QWidget(this);
    auto* firstRow = new QHBoxLayout(firstBox_);
    firstRow->setContentsMargins(0, 0, 0, 14);
    firstAdd_ = new AddPartButton(developWord("develop.mask.addFirst"), style::symbol("plus"),
                                  std::nullopt, add, firstBox_);
    firstAdd_->setUnavailable(unavailable);
    firstRow->addWidget(firstAdd_, 0, Qt::AlignHCenter);
    column->addWidget(firstBox_);

    listBox_ = new QWidget(this);
    const ShortRowColumn rows = makeShortRowColumn(listBox_);
    scroll_ = rows.scroll;
    rowsHolder_ = rows.holder;
    rowsColumn_ = rows.column;
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &MaskList::reveal);
    column->addWidget(listBox_);
    column->addStretch(1);

    connect(&model, &DevelopModel::documentChanged, this, &MaskList::refresh);
    connect(&model.liveDrafts(), &LiveDrafts::draftChanged, this, &MaskList::refresh);
    connect(&model.maskEditing(), &MaskEditing::masksChanged, this, &MaskList::refresh);
    refresh();
}

void MaskList::refresh() {
    if (!model_) return;
    const std::vector<v1::LocalAdjustment> masks = model_->masks();
    const std::optional<std::string>& selected = model_->maskEditing().selectedMaskID();
    const bool any = !masks.empty();
    headerAdd_->setVisible(any);
    firstBox_->setVisible(!any);
    listBox_->setVisible(any);
    bool same = masks.size() == rows_.size();
    for (std::size_t i = 0; same && i < masks.size(); ++i)
        same = rows_[i]->maskID() == masks[i].id();
    if (same) {
        for (std::size_t i = 0; i < masks.size(); ++i)
            rows_[i]->setMask(masks[i], selected == masks[i].id());
    } else {
        // A row may be the sender of the change (its eye, its menu): it goes later.
        for (MaskRow* row : rows_) {
            rowsColumn_->removeWidget(row);
            row->hide();
            row->deleteLater();
        }
        rows_.clear();
        for (std::size_t i = 0; i < masks.size(); ++i) {
            auto* row = new MaskRow(*model_, masks[i], selected == masks[i].id(), rowsHolder_);
            rowsColumn_->insertWidget(int(i), row);
            rows_.push_back(row);
        }
    }
    scroll_->setFixedHeight(MaskRow::kHeight *
                            int(std::min<std::size_t>(masks.size(), kVisibleRows)));
    if (selected != shownSelection_) {
        shownSelection_ = selected;
        // A newly selected mask (a new one at the end, one picked on the
        // photo) scrolls into view once the rows are laid out.
        revealing_ = selected.has_value();
        QMetaObject::invokeMethod(this, &MaskList::reveal, Qt::QueuedConnection);
    }
}

void MaskList::reveal() {
    if (!revealing_) return;
    for (MaskRow* row : rows_) {
        if (!row->isSelected()) continue;
        scroll_->ensureWidgetVisible(row, 0, 0);
        // Until the rows are laid out the row may lie outside the range;
        // the bar's next range change tries again.
        const QRect shown(row->mapTo(scroll_->viewport(), QPoint(0, 0)), row->size());
        if (scroll_->viewport()->rect().contains(shown)) revealing_ = false;
    }
}

}  // namespace palomir::develop
