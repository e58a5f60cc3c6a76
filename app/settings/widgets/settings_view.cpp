/*
 * Shows the settings as a row of tab buttons over a stack of pages, sized to the selected page.
 * setModels() builds the list of entries, each pairing a tab with its model, page and button, and
 * reuses what still fits; arrange() then refills the row and the stack from that list, and
 * setTab() selects a page and refits the height. The remaining lookups read the same list, so it
 * must be up to date before any of them runs. Some tabs need a model and are absent without one;
 * display, privacy and updates are there whatever the models.
 */
#include "palomir/settings/settings_view.hpp"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

#include "palomir/settings/agent_settings.hpp"
#include "palomir/settings/display_settings.hpp"
#include "palomir/settings/library_settings.hpp"
#include "palomir/settings/models_tab.hpp"
#include "palomir/settings/privacy_settings.hpp"
#include "palomir/settings/settings_labels.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/settings/storage_settings.hpp"
#include "palomir/settings/updates_settings.hpp"
#include "palomir/settings/usage_question.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::settings {

namespace {

using Tab = SettingsView::Tab;

// The order of the buttons from left to right. setModels() walks this list, so a tab left out of
// it would get neither button nor page.
constexpr Tab kOrder[] = {Tab::display, Tab::library, Tab::models, Tab::agents,
                          Tab::storage, Tab::privacy, Tab::updates};

constexpr int kButtonHeight = 52;
constexpr int kSymbolPoints = 20;

QFont titleFont() { return style::Typography::font(11, QFont::Normal); }

// A stack as large as its current page alone, so that the window follows
// the selected tab.
class TabStack final : public QStackedWidget {
  public:
    QSize sizeHint() const override {
        QWidget* current = currentWidget();
        return current ? current->sizeHint() : QSize(0, 0);
    }
    QSize minimumSizeHint() const override {
        QWidget* current = currentWidget();
        return current ? current->minimumSizeHint() : QSize(0, 0);
    }
    // The stacked layout would answer with its tallest page.
    bool hasHeightForWidth() const override {
        QWidget* current = currentWidget();
        return current && current->hasHeightForWidth();
    }
    int heightForWidth(int width) const override {
        QWidget* current = currentWidget();
        if (!current) return 0;
        // A negative answer means the page has no height that depends on width, so its size hint
        // is used: -1 with a hint of 300 gives 300.
        const int height = current->heightForWidth(width);
        return height < 0 ? current->sizeHint().height() : height;
    }
};

// A tab's page. The stacked layout asks every page for its height at a width,
// and would answer with the tallest: a page out of sight has none.
class TabPage final : public QWidget {
  public:
    int heightForWidth(int width) const override {
        // QStackedWidget hides the pages that are not current, so only the selected one reports a
        // height. A hidden page answers 0 and cannot raise the tallest.
        return isHidden() ? 0 : QWidget::heightForWidth(width);
    }
};

}  // namespace

// --- SettingsTabButton ---------------------------------------------------------------

SettingsTabButton::SettingsTabButton(const QString& symbol, const QString& title, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
    follower_.follow(this);
    setText(title);
    setCheckable(true);
    setAutoExclusive(false);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(title);
    setProperty("symbol", symbol);
}

QSize SettingsTabButton::sizeHint() const {
    const QFontMetrics metrics(titleFont());
    // The 16 leaves 8 on each side of the title, and 64 is the least width: a title 40 wide gives
    // a button of 64, one 60 wide gives 76.
    return QSize(std::max(64, metrics.horizontalAdvance(text()) + 16), kButtonHeight);
}

void SettingsTabButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SettingsTabButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SettingsTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme theme = style::ViewContext::themeOf(this);
    const QRectF plate = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (isChecked() || hovering_) {
        QPainterPath path;
        path.addRoundedRect(plate, 8, 8);
        QColor fill = theme.controlFill();
        // A tab that is only hovered gets the same plate at 60 percent of its opacity, so that it
        // stays apart from the selected one.
        if (!isChecked()) fill.setAlphaF(fill.alphaF() * 0.6);
        painter.fillPath(path, fill);
    }
    const QColor ink = isChecked() ? theme.primaryInk() : theme.secondaryInk();
    // Going down: 8 of margin, the symbol to 28, a gap of 4, then the title from 32 to 48, inside
    // the button's 52. A new symbol size or margin must keep this sum within kButtonHeight.
    const QRectF glyph(QPointF((width() - kSymbolPoints) / 2.0, 8),
                       QSizeF(kSymbolPoints, kSymbolPoints));
    style::SymbolCatalog::paint(painter, symbol_, glyph, isChecked() ? theme.accent() : ink);
    painter.setFont(titleFont());
    painter.setPen(ink);
    painter.drawText(QRectF(0, 8 + kSymbolPoints + 4, width(), 16), Qt::AlignHCenter | Qt::AlignTop,
                     text());
}

// --- SettingsView ---------------------------------------------------------------------

QString SettingsView::titleKey(Tab tab) {
    // The key serves twice: it looks up the button's title and is also the button's object name,
    // so changing one here changes both.
    switch (tab) {
        case Tab::display:
            return QStringLiteral("settings.display");
        case Tab::library:
            return QStringLiteral("settings.library");
        case Tab::models:
            return QStringLiteral("settings.models");
        case Tab::agents:
            return QStringLiteral("settings.agents");
        case Tab::storage:
            return QStringLiteral("settings.storage");
        case Tab::privacy:
            return QStringLiteral("settings.privacy");
        case Tab::updates:
            return QStringLiteral("settings.updates");
    }
    return {};
}

QString SettingsView::symbolName(Tab tab) {
    switch (tab) {
        case Tab::display:
            return style::symbol("circle.lefthalf.filled");
        case Tab::library:
            return style::symbol("photo.on.rectangle");
        case Tab::models:
            return style::symbol("cpu");
        case Tab::agents:
            return style::symbol("point.3.connected.trianglepath.dotted");
        case Tab::storage:
            return style::symbol("internaldrive");
        case Tab::privacy:
            return style::symbol("hand.raised");
        case Tab::updates:
            return style::symbol("arrow.down.circle");
    }
    return {};
}

SettingsView::SettingsView(Inputs inputs, Models models, Tab tab, QWidget* parent)
    : QWidget(parent), inputs_(inputs), tab_(tab) {
    setObjectName(QStringLiteral("SettingsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buttonRow_ = new QWidget;
    buttonRow_->setObjectName(QStringLiteral("tabButtons"));
    auto* row = new QHBoxLayout(buttonRow_);
    row->setContentsMargins(8, 8, 8, 6);
    row->setSpacing(2);
    column->addWidget(buttonRow_);
    column->addWidget(new HairlineRule);
    stack_ = new TabStack;
    column->addWidget(stack_);
    setFixedWidth(kWidth);
    // Comes last because it fills the button row and the stack made above. It also replaces the
    // requested tab with display when that tab has no page.
    setModels(models);
}

// Returns null for a tab whose model is absent, and setModels() then leaves the tab out. The
// display, privacy and updates pages draw on the inputs alone, so they are made in any case. The
// caller puts the returned widget into a page, which takes ownership.
QWidget* SettingsView::make(Tab tab, const Models& models) {
    SettingsView* self = this;
    switch (tab) {
        case Tab::display:
            return new DisplaySettings(inputs_.settings, inputs_.launcher, inputs_.ticker);
        case Tab::library:
            return models.library
                       ? new LibrarySettings(*models.library, inputs_.settings.preferences())
                       : nullptr;
        case Tab::models:
            return models.models ? new ModelsSettings(*models.models, inputs_.ticker) : nullptr;
        case Tab::agents:
            return models.agents ? new AgentSettings(*models.agents, inputs_.clock) : nullptr;
        case Tab::storage:
            return models.storage
                       ? new StorageSettings(
                             *models.storage, [self] { self->setTab(Tab::models); }, inputs_.ticker)
                       : nullptr;
        case Tab::privacy:
            return new UsageSettings(inputs_.usage);
        case Tab::updates:
            return new UpdatesSettings(inputs_.updates);
    }
    return nullptr;
}

void SettingsView::setModels(Models models) {
    // Gives the model's address for comparison only, as an untyped pointer. The tabs that need no
    // model fall to the default and get null.
    const auto modelOf = [&models](Tab tab) -> const void* {
        switch (tab) {
            case Tab::library:
                return models.library;
            case Tab::models:
                return models.models;
            case Tab::agents:
                return models.agents;
            case Tab::storage:
                return models.storage;
            default:
                return nullptr;
        }
    };
    std::vector<Entry> next;
    for (Tab tab : kOrder) {
        const bool always = tab == Tab::display || tab == Tab::privacy || tab == Tab::updates;
        const void* model = modelOf(tab);
        auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [tab](const Entry& e) { return e.tab == tab; });
        // An entry is kept, with its page and whatever state the page holds, when its tab needs no
        // model or its model is still the same object. A different model at another address leaves
        // the old entry for the clean-up below and makes a new page.
        if (found != entries_.end() && found->page && (always || found->model == model)) {
            next.push_back(*found);
            // Clearing the pointers marks the widgets as handed over; otherwise the clean-up loop
            // would delete a page that the new list still uses.
            found->page = nullptr;
            found->button = nullptr;
            continue;
        }
        if (!always && model == nullptr) continue;
        Entry entry{tab, model, nullptr, nullptr};
        QWidget* view = make(tab, models);
        if (!view) continue;
        // A tab of a fixed width narrower than the window stands in its
        // middle; the others fill it.
        auto* page = new TabPage;
        page->setObjectName(QStringLiteral("page"));
        auto* row = new QHBoxLayout(page);
        row->setContentsMargins(0, 0, 0, 0);
        // The page's least size is not pinned to its tab's: the stack would
        // otherwise be as tall as its tallest page.
        row->setSizeConstraint(QLayout::SetNoConstraint);
        // Equal least and greatest widths are what setFixedWidth() leaves behind, so this
        // recognises a view that must not be stretched.
        const bool fixedWidth = view->minimumWidth() == view->maximumWidth();
        if (fixedWidth) {
            row->addWidget(view, 1, Qt::AlignHCenter | Qt::AlignTop);
        } else {
            row->addWidget(view, 1);
        }
        entry.page = page;
        entry.button = new SettingsTabButton(
            symbolName(tab), settingsText(titleKey(tab).toLatin1().constData()).resolved());
        entry.button->setObjectName(titleKey(tab));
        connect(entry.button, &QAbstractButton::clicked, this, [this, tab] { setTab(tab); });
        next.push_back(entry);
    }
    // What is left went with its model.
    for (Entry& old : entries_) {
        // Hidden and taken out at once, but destroyed only from the event loop, so a page or
        // button whose own signal led here is not deleted while it is still running.
        if (old.page) {
            old.page->hide();
            stack_->removeWidget(old.page);
            old.page->deleteLater();
        }
        if (old.button) old.button->deleteLater();
    }
    entries_ = std::move(next);
    // page() searches entries_, so this has to follow the move. Display is a valid fallback
    // because it needs no model.
    if (!page(tab_)) tab_ = Tab::display;
    arrange();
}

// Empties the row and the stack, then refills them in entry order between two stretches, which
// centre the buttons. Deleting a layout item leaves its widget alive, and removeWidget() does not
// delete the page, so kept widgets survive the refill.
void SettingsView::arrange() {
    auto* row = static_cast<QHBoxLayout*>(buttonRow_->layout());
    while (QLayoutItem* item = row->takeAt(0)) delete item;
    while (stack_->count() > 0) stack_->removeWidget(stack_->widget(0));
    row->addStretch(1);
    for (const Entry& entry : entries_) {
        row->addWidget(entry.button);
        stack_->addWidget(entry.page);
    }
    row->addStretch(1);
    // The first page added to an empty stack becomes current by itself, so the selection has to be
    // applied again.
    setTab(tab_);
}

// Does nothing for a tab without a page, so the earlier selection stays.
void SettingsView::setTab(Tab tab) {
    if (!page(tab)) return;
    tab_ = tab;
    for (const Entry& entry : entries_) {
        // A click has already toggled the checkable button, so pressing the selected tab would
        // switch it off; setting every button's state here puts it back.
        entry.button->setChecked(entry.tab == tab);
        // Only the selected page counts for the stack's size.
        const bool selected = entry.tab == tab;
        entry.page->setSizePolicy(selected ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                  selected ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        if (selected) stack_->setCurrentWidget(entry.page);
    }
    fitHeight();
}

void SettingsView::fitHeight() {
    // The stack's hint is the selected page's alone (the others are
    // ignored), so the window that holds the view follows it.
    stack_->updateGeometry();
    updateGeometry();
    // Inside another window the changed geometry hint is left to the parent's layout; only a
    // top-level view resizes itself.
    if (isWindow()) adjustSize();
}

std::vector<Tab> SettingsView::tabs() const {
    std::vector<Tab> shown;
    for (const Entry& entry : entries_) shown.push_back(entry.tab);
    return shown;
}

QWidget* SettingsView::page(Tab tab) const {
    for (const Entry& entry : entries_) {
        if (entry.tab == tab && entry.page) {
            // Answers with the settings widget inside the page, not the wrapping page that the
            // entry holds. It is the first and only item of the page's row.
            return entry.page->layout()->count() ? entry.page->layout()->itemAt(0)->widget()
                                                 : nullptr;
        }
    }
    return nullptr;
}

SettingsTabButton* SettingsView::tabButton(Tab tab) const {
    for (const Entry& entry : entries_) {
        if (entry.tab == tab) return entry.button;
    }
    return nullptr;
}

// The choice is made before the base class handles the event. It overrides the tab last selected,
// each time the view is shown while the dot is on.
void SettingsView::showEvent(QShowEvent* event) {
    // Each time it comes on screen, a marked release opens the Updates tab.
    if (inputs_.updates.showsReleaseDot()) setTab(Tab::updates);
    QWidget::showEvent(event);
}

}  // namespace palomir::settings
