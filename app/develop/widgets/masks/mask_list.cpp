/*
 * Lists the masks as rows with an eye switch, and offers an add button in the header or, while
 * there are none, in the body. refresh() reads the masks and the selection from the model, and
 * placeRows() brings the rows in line with them. Rows send selection, switching and removal to the
 * model by mask id without changing their own look, which is set by setMask() on a refresh. A
 * change of selection also queues reveal(), which scrolls the selected row into view.
 */
#include "palomir/develop/masks/mask_list.hpp"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>

#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/lists/short_list_row.hpp"
#include "palomir/develop/mask_values.hpp"
#include "palomir/develop/masks/add_part_button.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;

// Only the first part counts: a mask with two parts shows the symbol of the first, whatever the
// second is. The dashed circle stands for a mask without parts and for a first part that
// partKind() has no kind for.
QString maskSymbol(const v1::LocalAdjustment& mask) {
    if (mask.selection().parts_size() == 0) return style::symbol("circle.dashed");
    const std::optional<PartKind> kind = partKind(mask.selection().parts(0));
    if (!kind) return style::symbol("circle.dashed");
    return QString::fromStdString(symbolName(*kind));
}

// --- MaskRow -------------------------------------------------------------------

MaskRow::MaskRow(DevelopModel& model, const v1::LocalAdjustment& mask, bool selected,
                 QWidget* parent)
    : ShortListRow(mask.id(), parent), model_(&model) {
    eye_ = makeShortRowEye(developWord("develop.mask.toggle"), this);
    connect(eye_, &QAbstractButton::clicked, this, [this] {
        if (!model_) return;
        // Flips the flag on the mask handed to the callback, not on anything the row remembers, so
        // a row that lags behind still switches correctly.
        model_->maskEditing().updateMask(
            id_, style::ChangePhase::ended,
            [](v1::LocalAdjustment& shown) { shown.set_enabled(!shown.enabled()); });
    });
    // Comes after the eye is made, because setMask() sets the eye's symbol without a test.
    setMask(mask, selected);
}

// Leaves id_ as it was, so a row may only be given the mask it was made for; otherwise its clicks
// and menu would act on a different mask than the one it shows.
void MaskRow::setMask(const v1::LocalAdjustment& mask, bool selected) {
    name_ = QString::fromStdString(mask.name());
    symbol_ = maskSymbol(mask);
    selected_ = selected;
    eye_->setSymbol(shortRowEyeSymbol(mask.enabled()));
    setAccessibleName(name_);
    update();
}

void MaskRow::placeEye() {
    const QRectF inner = shortRowInner(box());
    // The eye's box reaches 3 past the inner edge, and paintEvent() lets the name run 3 into the
    // box on the other side. With the edge at 200 and a side of 20 the eye sits at 183, and the
    // name ends at 186 less the spacing.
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
    // Measured from the eye's actual place, so the name stays clear of it at any row width.
    const double right = eye_->geometry().left() - short_row::kSpacing + 3;
    paintShortRow(painter, box(), symbol_, name_, right, selected_, theme, devicePixelRatioF());
}

void MaskRow::clicked() {
    if (model_) model_->maskEditing().selectMask(id_);
}

QMenu* MaskRow::makeMenu() {
    auto* menu = new QMenu(this);
    // Each call makes a new menu that deletes itself on closing; as a child of the row it also
    // goes if the row goes first.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove = menu->addAction(developWord("develop.mask.remove"));
    remove->setObjectName(QStringLiteral("removeMask"));
    // The model and id are captured as copies, so the handler does not read the row's members
    // while the removal may be taking that row away.
    connect(remove, &QAction::triggered, this, [model = model_, id = id_] {
        if (model) model->maskEditing().removeMask(id);
    });
    return menu;
}

void MaskRow::contextMenuEvent(QContextMenuEvent* event) {
    // popup() returns at once, which is why the menu lives on the heap and not in this function.
    makeMenu()->popup(event->globalPos());
    event->accept();
}

// --- MaskList ------------------------------------------------------------------

MaskList::MaskList(DevelopModel& model, QWidget* parent)
    : ShortList(QStringLiteral("MaskList"),
                developText(QStringLiteral("develop.rail.masks")).resolved(), kVisibleRows, parent),
      model_(&model) {
    QHBoxLayout* bar = headerRow();
    QWidget* header = bar->parentWidget();
    bar->setSpacing(8);
    bar->addStretch(1);
    const QPointer<DevelopModel> weak(&model);
    // Serves both buttons, which differ only in place and label. refresh() shows the header's one
    // when there are masks and the body's one when there are none.
    const auto add = [weak](PartKind kind) {
        if (weak) weak->maskEditing().addMask(kind);
    };
    headerAdd_ = new AddPartButton(std::nullopt, style::symbol("plus"),
                                   developWord("develop.mask.add"), add, header);
    const auto unavailable = [weak](PartKind kind) -> std::optional<QString> {
        return weak ? weak->maskEditing().unavailableReason(kind) : std::nullopt;
    };
    headerAdd_->setUnavailable(unavailable);
    bar->addWidget(headerAdd_);

    auto* firstBox = new QWidget(this);
    auto* firstRow = new QHBoxLayout(firstBox);
    firstRow->setContentsMargins(0, 0, 0, 14);
    firstAdd_ = new AddPartButton(developWord("develop.mask.addFirst"), style::symbol("plus"),
                                  std::nullopt, add, firstBox);
    firstAdd_->setUnavailable(unavailable);
    firstRow->addWidget(firstAdd_, 0, Qt::AlignHCenter);
    addBody(firstBox);

    connect(&model, &DevelopModel::documentChanged, this, &MaskList::refresh);
    connect(&model.liveDrafts(), &LiveDrafts::draftChanged, this, &MaskList::refresh);
    connect(&model.maskEditing(), &MaskEditing::masksChanged, this, &MaskList::refresh);
    refresh();
}

void MaskList::refresh() {
    if (!model_) return;
    const std::vector<v1::LocalAdjustment> masks = model_->maskEditing().masks();
    // A reference into the model's state, used only during this call; shownSelection_ below keeps
    // a copy. An empty selection equals no id, so then no row is marked.
    const std::optional<std::string>& selected = model_->maskEditing().selectedMaskID();
    const bool any = !masks.empty();
    headerAdd_->setVisible(any);
    showEmpty(!any);
    // The first callback updates a row that is already there, the second makes one for a mask that
    // has none.
    placeRows(
        rows_, masks,
        [&selected](MaskRow& row, const v1::LocalAdjustment& mask, std::size_t) {
            row.setMask(mask, selected == mask.id());
        },
        [this, &selected](const v1::LocalAdjustment& mask, std::size_t, QWidget* holder) {
            return new MaskRow(*model_, mask, selected == mask.id(), holder);
        });
    // Scrolls only when the selection has changed. Doing so on each refresh would pull the list
    // back to the selected row with every edit, against the user's own scrolling.
    if (selected != shownSelection_) {
        shownSelection_ = selected;
        // A newly selected mask (a new one at the end, one picked on the
        // photo) scrolls into view once the rows are laid out.
        revealing_ = selected.has_value();
        // Queued, so it runs once control is back in the event loop. If the selection was cleared,
        // revealing_ is false and reveal() returns at once.
        QMetaObject::invokeMethod(this, &MaskList::reveal, Qt::QueuedConnection);
    }
}

void MaskList::reveal() {
    if (!revealing_) return;
    QScrollArea* area = scroll();
    for (MaskRow* row : rows_) {
        if (!row->isSelected()) continue;
        area->ensureWidgetVisible(row, 0, 0);
        // Until the rows are laid out the row may lie outside the range;
        // the bar's next range change tries again.
        const QRect shown(row->mapTo(area->viewport(), QPoint(0, 0)), row->size());
        // The wish stays set until the whole row lies in the viewport: a row 30 high at 180 in a
        // viewport 200 high ends at 210 and does not count yet. Once it is met, later calls leave
        // the scroll position to the user.
        if (area->viewport()->rect().contains(shown)) revealing_ = false;
    }
}

}  // namespace palomir::develop
