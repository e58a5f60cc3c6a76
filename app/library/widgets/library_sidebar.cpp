/*
 * Lists the library's sources with an import button below, and handles clicks, folder menus and
 * the confirmation of a folder's removal. Changes of sources or filter run refreshRows, which
 * rebuilds the rows from the model; a click goes to the model and not to the list, so the
 * highlight follows the filter. A removal takes its own path: the menu asks the model's removals,
 * removalChanged leads refreshRemoval to present a card, and the card's buttons clear the pending
 * removal again. card_, presenter_ and presenting_ tell the sidebar's own sheet from those of
 * other views.
 */
#include "palomir/library/library_sidebar.hpp"

#include <QAction>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "palomir/design/buttons.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/library/distinct_elision.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {

namespace {

constexpr const char* kAwaySymbol = "externaldrive.badge.xmark";

bool isFirstRow(const QModelIndex& index) { return index.row() == 0; }

// The hairline over the foot bar, inset 12 points at both sides.
class Hairline final : public QWidget {
  public:
    explicit Hairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect().adjusted(12, 0, -12, 0),
                                style::ViewContext::themeOf(this).hairline());
    }
};

// The list itself: no frame, no scroll bars, its own ground, 14 points above
// and below its rows.
class SidebarList final : public QListView {
  public:
    explicit SidebarList(QWidget* parent) : QListView(parent) {
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setMouseTracking(true);
        setUniformItemSizes(false);
        setAutoFillBackground(false);
        // The viewport is a widget of its own and would paint its ground over the sidebar's if it
        // were left to fill.
        viewport()->setAutoFillBackground(false);
        setViewportMargins(0, 14, 0, 14);
        setFocusPolicy(Qt::NoFocus);
        // Makes Qt send customContextMenuRequested, which the sidebar connects to showMenu.
        setContextMenuPolicy(Qt::CustomContextMenu);
    }
};

// The titles of the other source rows: a title is shortened so that it never
// reads as one of them.
QStringList sourceTitles(const QModelIndex& index) {
    // Called for a row while it is painted, and walks through the whole list, so the cost of
    // drawing grows with the number of rows.
    QStringList titles;
    const QAbstractItemModel* model = index.model();
    if (!model) return titles;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex other = model->index(row, 0);
        if (other == index || SidebarRow::Kind(other.data(SidebarRowsModel::kindRole).toInt()) !=
                                  SidebarRow::Kind::source)
            continue;
        titles << other.data().toString();
    }
    return titles;
}

}  // namespace

// --- Painting ------------------------------------------------------------------------

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const auto kind = SidebarRow::Kind(index.data(SidebarRowsModel::kindRole).toInt());
    const int width = option.rect.width();
    if (kind == SidebarRow::Kind::section) {
        const QFontMetricsF metrics(style::sectionLabel(QColor()).font);
        // The space between sections lies above each title but the first.
        const double above = isFirstRow(index) ? 0 : kSectionSpacing - kRowSpacing;
        // The cell holds the title, 5 points below it and kRowSpacing. If kRowSpacing were 2 and
        // the font 14.2 high, the first title would take 14.2 + 5 + 2 = 21.2, rounded up to 22.
        // paint counts the same parts back from the foot of the cell, which leaves a later
        // section's extra space above its title, so the two must change together.
        return QSize(width, int(std::ceil(above + metrics.height() + 5 + kRowSpacing)));
    }
    // The spacing is part of the cell, since the list sets none of its own; paint draws in the
    // upper kRowHeight and leaves the rest empty.
    return QSize(width, int(kRowHeight + kRowSpacing));
}

void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const style::Theme theme =
        style::ViewContext::themeOf(qobject_cast<const QWidget*>(option.widget));
    // The saved state also bounds the opacity for unreachable folders, which would otherwise carry
    // over to the next row. Both ways out of this method restore it.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF cell = option.rect;
    const auto kind = SidebarRow::Kind(index.data(SidebarRowsModel::kindRole).toInt());
    if (kind == SidebarRow::Kind::section) {
        const style::TextStyle label = style::sectionLabel(theme.secondaryInk());
        const QFontMetricsF metrics(label.font);
        const QRectF text(cell.left() + kPadding,
                          cell.bottom() + 1 - kRowSpacing - 5 - metrics.height(),
                          cell.width() - 2 * kPadding, metrics.height());
        painter->setFont(label.font);
        painter->setPen(label.color);
        painter->drawText(
            text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            metrics.elidedText(label.apply(index.data().toString()), Qt::ElideRight, text.width()));
        painter->restore();
        return;
    }
    const QRectF row(cell.left(), cell.top(), cell.width(), kRowHeight);
    const bool selected = index.data(SidebarRowsModel::selectedRole).toBool();
    const bool away = index.data(SidebarRowsModel::awayRole).toBool();
    const double indent = index.data(SidebarRowsModel::indentRole).toDouble();
    // Drawn before the opacity is set, so the highlight of an unreachable folder keeps its full
    // strength.
    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme.controlFill());
        painter->drawPath(style::continuousRoundedRect(row.adjusted(6, 0, -6, 0), 7));
    }
    // A folder that cannot be reached is drawn at half strength.
    painter->setOpacity(away ? 0.5 : 1.0);
    const QColor titleInk = selected ? theme.primaryInk() : theme.ink();
    const QString count = index.data(SidebarRowsModel::countRole).toString();
    const QFontMetricsF countMetrics(style::Typography::numeric());
    const double countWidth = countMetrics.horizontalAdvance(count);
    const double right = row.right() + 1 - kPadding;
    painter->setFont(style::Typography::numeric());
    painter->setPen(theme.secondaryInk());
    painter->drawText(QRectF(right - countWidth, row.top(), countWidth, row.height()),
                      Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, count);

    double left = row.left() + kPadding + indent;
    const QFontMetricsF metrics(style::Typography::body());
    if (away) {
        const double side = 13;
        style::SymbolCatalog::paint(*painter, QString::fromLatin1(kAwaySymbol),
                                    QRectF(left, row.center().y() - side / 2, side, side),
                                    titleInk);
        left += side + metrics.horizontalAdvance(QLatin1Char(' '));
    }
    // The title gets what the count, an 8-point gap and the indent leave: with right at 200, a
    // count 24 wide and left at 30 that is 200 - 24 - 8 - 30 = 138. A deep indent in a narrow
    // sidebar could make it negative, hence the lower bound.
    const double available = std::max(0.0, right - countWidth - 8 - left);
    painter->setFont(style::Typography::body());
    painter->setPen(titleInk);
    painter->drawText(
        QRectF(left, row.top(), available, row.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        distinctElidedText(index.data().toString(), sourceTitles(index), metrics, available));
    painter->restore();
}

// --- The sidebar ---------------------------------------------------------------------

LibrarySidebar::LibrarySidebar(LibraryModel& model, QWidget* foot,
                               std::shared_ptr<design::FileReveal> reveal, QWidget* parent)
    : QWidget(parent), model_(&model), reveal_(std::move(reveal)) {
    follower_.follow(this, [this] {
        if (style::ViewContext* context = style::ViewContext::of(this))
            rows_->setLocale(context->locale());
        // The rows are drawn in the viewport, so the update goes there; one on the list itself
        // would not repaint them.
        list_->viewport()->update();
    });
    setObjectName("librarySidebar");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    list_ = new SidebarList(this);
    list_->setObjectName("sidebarList");
    rows_ = new SidebarRowsModel(this);
    list_->setModel(rows_);
    list_->setItemDelegate(new SidebarDelegate(list_));
    column->addWidget(list_, 1);
    column->addWidget(new Hairline(this));

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 8, 8);
    bar->setSpacing(2);
    if (foot) bar->addWidget(foot);
    bar->addStretch(1);
    QPointer<LibraryModel> guarded(&model);
    import_ = new design::IconButton(
        QStringLiteral("square.and.arrow.down"),
        viewString(QStringLiteral("library.command.import")), false, 28,
        [guarded] {
            if (guarded) guarded->promptImport();
        },
        this);
    import_->setObjectName("sidebarImport");
    bar->addWidget(import_);
    column->addLayout(bar);

    connect(list_, &QListView::clicked, this, &LibrarySidebar::clicked);
    connect(list_, &QWidget::customContextMenuRequested, this, &LibrarySidebar::showMenu);
    connect(&model, &LibraryModel::sourcesChanged, this, &LibrarySidebar::refreshRows);
    connect(&model, &LibraryModel::filterChanged, this, &LibrarySidebar::refreshRows);
    connect(&model.removals(), &PendingRemovals::removalChanged, this,
            &LibrarySidebar::refreshRemoval);
    // The signals report later changes only; this call fills the list from what the model has now.
    // A removal already pending waits for the Show event.
    refreshRows();
}

bool LibrarySidebar::event(QEvent* event) {
    // refreshRemoval turns back while the sidebar is hidden, so a removal asked for in that time
    // gets its card from the second try on Show.
    const bool handled = QWidget::event(event);
    // The card waits until the sidebar is in a window.
    if (event->type() == QEvent::Show) refreshRemoval();
    return handled;
}

int LibrarySidebar::folderRow(const QString& path) const {
    // Compares paths as whole strings and returns the first match, or -1. Rows without a folder
    // are passed over.
    const std::vector<SidebarRow>& rows = rows_->rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].folder && QString::fromStdString(rows[i].folder->path()) == path) return int(i);
    return -1;
}

void LibrarySidebar::refreshRows() {
    if (!model_) return;
    if (style::ViewContext* context = style::ViewContext::of(this))
        rows_->setLocale(context->locale());
    // Builds the whole list anew from the sources and the filter, so the highlight comes from the
    // model's state and not from the last click.
    rows_->setRows(sidebarRows(model_->sources(), model_->filter()));
    // The highlighted rows are the list's selection too, so that assistive
    // technology reads them as selected; clicks never select by themselves.
    QItemSelection highlighted;
    const std::vector<SidebarRow>& rows = rows_->rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].selected) highlighted.select(rows_->index(int(i)), rows_->index(int(i)));
    // Replaces the selection as a whole; with no highlighted row the empty set clears it.
    list_->selectionModel()->select(highlighted, QItemSelectionModel::ClearAndSelect);
}

void LibrarySidebar::clicked(const QModelIndex& index) {
    if (!model_ || !index.isValid()) return;
    // A copy: the click may change the rows it came from.
    const SidebarRow row = rows_->rows()[std::size_t(index.row())];
    // The list is not touched here. What the click changes in the model comes back to refreshRows
    // through sourcesChanged or filterChanged.
    clickRow(row, *model_);
}

QMenu* LibrarySidebar::folderMenu(const palomir::v1::Folder& folder, LibraryModel& model,
                                  const std::shared_ptr<design::FileReveal>& reveal,
                                  QWidget* parent, const RevealFailed& revealFailed) {
    auto* menu = new QMenu(parent);
    menu->setObjectName("folderMenu");
    QPointer<LibraryModel> guarded(&model);
    const QString path = QString::fromStdString(folder.path());
    // Folders whose additions are on or off themselves get a switch; the others get a disabled
    // line that tells why there is none. The object name is the same in each case, so a lookup
    // finds whichever was made.
    switch (folder.additions()) {
        case palomir::v1::FOLDER_ADDITIONS_ON:
        case palomir::v1::FOLDER_ADDITIONS_OFF: {
            QAction* adding = menu->addAction(viewString(QStringLiteral("library.folder.addNew")));
            adding->setObjectName("folderAddNew");
            adding->setCheckable(true);
            // Checked before toggled is connected, so that building the menu for a folder with
            // additions on does not send setFolderAdditions to the model.
            adding->setChecked(folder.additions() == palomir::v1::FOLDER_ADDITIONS_ON);
            QObject::connect(adding, &QAction::toggled, menu, [guarded, path](bool on) {
                if (guarded) guarded->setFolderAdditions(path, on);
            });
            break;
        }
        case palomir::v1::FOLDER_ADDITIONS_OFF_ABOVE: {
            QAction* item =
                menu->addAction(viewString(QStringLiteral("library.folder.addNew.offAbove")));
            item->setObjectName("folderAddNew");
            item->setEnabled(false);
            break;
        }
        default: {
            // Unspecified, not imported whole, or a value this build does not name.
            QAction* item =
                menu->addAction(viewString(QStringLiteral("library.folder.addNew.notWhole")));
            item->setObjectName("folderAddNew");
            item->setEnabled(false);
            break;
        }
    }
    menu->addSeparator();
    if (folder.present()) {
        QAction* show = menu->addAction(viewString(QStringLiteral("library.folder.showInFinder")));
        show->setObjectName("folderShow");
        QObject::connect(show, &QAction::triggered, menu, [reveal, path, revealFailed] {
            if (!reveal) return;
            reveal->showFolders({path}, [revealFailed, path] {
                if (revealFailed) revealFailed(path);
            });
        });
        menu->addSeparator();
    }
    QAction* remove = menu->addAction(viewString(QStringLiteral("library.menu.remove")));
    remove->setObjectName("folderRemove");
    // The folder is captured as a copy, because the rows can be rebuilt while the menu is open.
    // The action only asks for the removal; removeFolder is called once the card is confirmed.
    QObject::connect(remove, &QAction::triggered, menu, [guarded, folder] {
        if (guarded) guarded->removals().askToRemoveFolder(folder);
    });
    return menu;
}

void LibrarySidebar::showMenu(const QPoint& at) {
    if (!model_) return;
    // A scroll area reports the menu position relative to its viewport, which is what indexAt
    // expects and why the viewport maps it to the screen below.
    const QModelIndex index = list_->indexAt(at);
    if (!index.isValid()) return;
    const SidebarRow& row = rows_->rows()[std::size_t(index.row())];
    if (!row.folder) return;
    const QPointer<LibrarySidebar> self(this);
    QMenu* menu = folderMenu(*row.folder, *model_, reveal_, this, [self](const QString& folder) {
        if (self && self->revealFailed_) self->revealFailed_(folder);
    });
    // popup returns at once, so nothing here can delete the menu afterwards; without this flag
    // closed menus would pile up as children of the sidebar.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A pop-up is a window of its own: it takes the sidebar's colours.
    if (style::ViewContext* context = style::ViewContext::of(this))
        menu->setPalette(style::ViewContext::palette(context->theme()));
    menu->popup(list_->viewport()->mapToGlobal(at));
}

design::ConfirmationCard* LibrarySidebar::removalCardFor(const LibraryModel::FolderRemoval& removal,
                                                         LibraryModel& model) {
    // One copy is enough to bring the warning and the deleting label. With 0 copies the card has
    // no warning and its button speaks of removing.
    const bool deletes = removal.copies >= 1;
    std::optional<QString> warning;
    if (deletes)
        warning = viewString(QStringLiteral("library.remove.copies %lld"),
                             {std::int64_t(removal.copies)});
    QPointer<LibraryModel> guarded(&model);
    // Copied, since `removal` may refer to the value inside the model, which the confirming
    // callback clears before it uses the path.
    const QString path = removal.path;
    auto* card = new design::ConfirmationCard(
        viewString(QStringLiteral("library.folder.remove.title %@"), {folderName(path)}),
        viewString(QStringLiteral("library.folder.remove.message %lld"), {removal.count}), warning,
        viewString(deletes ? QStringLiteral("library.remove.deleting")
                           : QStringLiteral("library.panel.remove")),
        viewString(QStringLiteral("library.cancel")),
        [guarded, path] {
            if (!guarded) return;
            // Cleared first, so that the question is no longer pending when the folder goes and
            // the sources change.
            guarded->removals().setFolderRemoval(std::nullopt);
            guarded->removeFolder(path);
        },
        [guarded] {
            if (guarded) guarded->removals().setFolderRemoval(std::nullopt);
        });
    card->setObjectName("folderRemovalCard");
    return card;
}

void LibrarySidebar::refreshRemoval() {
    if (!model_) return;
    const std::optional<LibraryModel::FolderRemoval>& removal = model_->removals().folderRemoval();
    if (!removal) {
        // Reset before the card is dismissed, so that sheetEnded passes over this end: the removal
        // is gone already.
        presenting_ = false;
        // The presenter may be showing another view's sheet by now, which must stay; it is
        // dismissed only while it holds our card.
        if (card_ && presenter_ && presenter_->card() == card_) presenter_->dismiss();
        card_ = nullptr;
        return;
    }
    if (card_ || !isVisible()) return;
    design::SheetPresenter* sheets = design::SheetPresenter::of(window());
    // The presenter is looked up by window, so a sidebar moved to another window can get another
    // one. The old connection is cut, or the ends of sheets in the former window would still reach
    // sheetEnded.
    if (presenter_ != sheets) {
        if (presenter_) disconnect(presenter_, nullptr, this, nullptr);
        presenter_ = sheets;
        connect(sheets, &design::SheetPresenter::sheetEnded, this, &LibrarySidebar::sheetEnded);
    }
    // Return and Escape both keep the folder.
    design::ConfirmationCard* card = removalCardFor(*removal, *model_);
    // The card takes the theme the sidebar sees.
    if (style::ViewContext* context = style::ViewContext::of(this))
        style::ViewContext::adopt(card, context);
    card_ = card;
    // A sheet showing already ends first; that end is not ours.
    presenting_ = false;
    sheets->present(card, card->keepButton(), card->keepButton());
    // Set after present, since a sheet that is replaced ends during that call. Were the flag true
    // by then, sheetEnded could take that end for ours and clear the removal just being asked
    // about.
    presenting_ = true;
}

void LibrarySidebar::sheetEnded() {
    // Another view's sheet, or ours still showing.
    if (!presenting_ || (card_ && presenter_ && presenter_->card() == card_)) return;
    // However our sheet went, the pending removal goes with it.
    presenting_ = false;
    // Cleared before the model is told, so that a refreshRemoval set off by the change finds no
    // card to dismiss. The test below skips a removal that one of the card's buttons has already
    // cleared.
    card_ = nullptr;
    if (model_ && model_->removals().folderRemoval())
        model_->removals().setFolderRemoval(std::nullopt);
}

}  // namespace palomir::library
