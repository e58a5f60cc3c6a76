/*
 * Draws a drawer that lists the saved looks as rows, applies a look when its row is clicked and
 * saves a new one through a naming prompt. Showing the drawer starts a load in its own scope and
 * hiding it cancels that load. The load and a finished save both hand their answer to setPresets,
 * which rebuilds the rows. The prompt sits on the window's sheet presenter, so its card is
 * compared with the one on show before it is dismissed. Saving runs in the model's task scope
 * instead, and so is not cancelled when the drawer hides.
 */
#include "palomir/develop/looks/looks_list.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/lists/clear_list.hpp"
#include "palomir/develop/looks/look_tasks.hpp"
#include "palomir/develop/parts/section_title.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

using client::Task;

namespace {

constexpr double kPromptInset = 20;
constexpr double kPromptSpacing = 12;
constexpr double kFieldSpacing = 6;

// The drawer's separator under the header.
class Hairline final : public QWidget {
  public:
    explicit Hairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

  protected:
    // The colour is looked up at each paint, so nothing here goes stale when the theme changes.
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), style::ViewContext::themeOf(this).hairline());
    }
};

// Space and tab alone count as blank here; a no-break space, for example, is taken as a real
// character.
bool isHorizontalSpace(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

}  // namespace

// --- A row -------------------------------------------------------------------

LookRow::LookRow(v1::Preset preset, QWidget* parent)
    : QAbstractButton(parent), preset_(std::move(preset)) {
    // The colours are read in paintEvent and not stored, so a repaint is all that the follower has
    // to ask for.
    follower_.follow(this, [this] { update(); });
    setObjectName(QStringLiteral("lookRow"));
    // Rows take focus neither by Tab nor by a click, so applying a look leaves the keyboard focus
    // where it was.
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(int(kHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(QString::fromStdString(preset_.name()));
    setAccessibleName(text());
}

QSize LookRow::sizeHint() const {
    const double name = QFontMetricsF(style::Typography::body()).horizontalAdvance(text());
    // Text widths are fractions, so the sum is rounded up rather than cut. The gap of 8 is counted
    // even for an empty group, where paintEvent gives it to the name.
    const double group = QFontMetricsF(style::Typography::numeric())
                             .horizontalAdvance(QString::fromStdString(preset_.group()));
    return QSize(int(std::ceil(kInset + name + 8 + group + kInset)), int(kHeight));
}

void LookRow::paintEvent(QPaintEvent*) {
    // No selection, hover or pressed look: a look is applied, not chosen.
    const style::Theme theme = style::ViewContext::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF area = QRectF(rect()).adjusted(kInset, 0, -kInset, 0);
    const QString group = QString::fromStdString(preset_.group());
    const QFontMetricsF groupMetrics(style::Typography::numeric());
    // The group may take at most half the row, so a long one cannot push the name out. In an area
    // 200 wide, a group of 130 is elided to 100 and leaves 200 - 100 - 8 = 92 for the name; a
    // group of 40 leaves 152.
    const double groupWidth = std::min(groupMetrics.horizontalAdvance(group), area.width() / 2);
    painter.setFont(style::Typography::numeric());
    painter.setPen(theme.secondaryInk());
    painter.drawText(area, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                     groupMetrics.elidedText(group, Qt::ElideRight, groupWidth));
    const double nameWidth = area.width() - groupWidth - (group.isEmpty() ? 0 : 8);
    painter.setFont(style::Typography::body());
    painter.setPen(theme.ink());
    painter.drawText(
        QRectF(area.left(), area.top(), nameWidth, area.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetricsF(style::Typography::body()).elidedText(text(), Qt::ElideRight, nameWidth));
}

// --- The drawer ----------------------------------------------------------------

LooksList::LooksList(DevelopModel& model, QWidget* parent)
    : DrawerPanel(model, Drawer::looks, developText(QStringLiteral("develop.rail.looks")), parent) {
    // The drawer draws its own header row in place of the plain panel's title.
    if (QLayout* plain = layout()) {
        // takeAt hands over the layout item but not its widget, which stays a child of the panel,
        // so both are deleted. For a spacer widget() is null, and deleting null does nothing.
        while (QLayoutItem* item = plain->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // A widget holds one layout at a time, so the old one must be gone before the new column
        // is installed below.
        delete plain;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("looksHeader"));
    header->setFixedHeight(int(kHeaderHeight));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(int(kLeading), 0, int(kTrailing), 0);
    auto* title = new SectionTitle(
        developWord("develop.rail.looks"), [](const style::Theme& t) { return t.primaryInk(); },
        header);
    title->setObjectName(QStringLiteral("DrawerTitle"));
    headerRow->addWidget(title, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    add_ = new design::IconButton(
        style::symbol("plus"), developWord("develop.looks.save"), false, 24,
        [this] { beginNaming(); }, header);
    add_->setObjectName(QStringLiteral("saveLook"));
    headerRow->addWidget(add_, 0, Qt::AlignVCenter);
    column->addWidget(header);
    column->addWidget(new Hairline(this));

    none_ = new QWidget(this);
    none_->setObjectName(QStringLiteral("noLooks"));
    auto* noneBox = new QVBoxLayout(none_);
    noneBox->setContentsMargins(int(kLeading), int(kLeading), int(kLeading), int(kLeading));
    auto* noneText = new design::TextLabel(
        developWord("develop.looks.none"), style::Typography::body(),
        [](const style::Theme& t) { return t.secondaryInk(); }, true, none_);
    noneBox->addWidget(noneText);
    column->addWidget(none_);

    const ClearList list =
        makeClearList(QStringLiteral("looks"), Qt::ScrollBarAsNeeded,
                      QMargins(0, int(kListPadding), 0, int(kListPadding)), int(kRowSpacing));
    list_ = list.area;
    rows_ = list.column;
    // This stretch stays the last item for good: it keeps a short list at the top, and setPresets
    // counts on it being there.
    rows_->addStretch(1);
    column->addWidget(list_, 1);

    // Starts out with no looks, so the empty note stands until a load brings some.
    setPresets({});
}

// Replaces the whole list; nothing is merged with the rows already there. Called from the
// constructor, from load and after a save.
void LooksList::setPresets(std::vector<v1::Preset> presets) {
    presets_ = std::move(presets);
    // Stops at one item, which is the trailing stretch.
    while (rows_->count() > 1) {
        QLayoutItem* item = rows_->takeAt(0);
        if (QWidget* row = item->widget()) {
            // Out of the layout the row is still a child widget and would stay on screen, so it is
            // hidden at once. deleteLater keeps it alive until control is back in the event loop,
            // in case one of its own signals is still being delivered.
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    rowWidgets_.clear();
    int at = 0;
    for (const v1::Preset& preset : presets_) {
        auto* row = new LookRow(preset);
        // The click handler holds its own copy of the preset, because presets_ is replaced on the
        // next call, and a guarded pointer to the model, which may go before the row does.
        const QPointer<DevelopModel> model(this->model());
        connect(row, &QAbstractButton::clicked, this, [model, preset] {
            if (model) model->looks().apply(preset);
        });
        // Counting up from 0 keeps the order of the presets and leaves the stretch last: with two
        // looks the rows sit at 0 and 1 and the stretch moves to 2.
        rows_->insertWidget(at++, row);
        rowWidgets_.push_back(row);
    }
    none_->setVisible(presets_.empty());
}

// One character that is not blank is enough: an empty name and one of two spaces give false, while
// a space followed by "a" gives true.
bool LooksList::canSave(const QString& name) {
    for (const QChar c : name)
        if (!isHorizontalSpace(c)) return true;
    return false;
}

void LooksList::beginNaming() {
    // The name is written only by textChanged, which a new, untouched field does not send, so the
    // one from the last prompt has to be cleared here.
    name_.clear();
    naming_ = true;

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("lookNaming"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(int(kPromptInset), int(kPromptInset), int(kPromptInset),
                               int(kPromptInset));
    column->setSpacing(int(kPromptSpacing));
    column->addWidget(new design::TextLabel(
        developWord("develop.looks.save"), style::Typography::heading(),
        [](const style::Theme& t) { return t.primaryInk(); }, false));
    auto* fieldColumn = new QVBoxLayout;
    fieldColumn->setSpacing(int(kFieldSpacing));
    fieldColumn->addWidget(new design::TextLabel(
        developWord("develop.looks.name"), style::Typography::body(),
        [](const style::Theme& t) { return t.ink(); }, false));
    auto* field = new design::TextField;
    field->setObjectName(QStringLiteral("lookName"));
    field->setAccessibleName(developWord("develop.looks.name"));
    fieldColumn->addWidget(field);
    column->addLayout(fieldColumn);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(int(style::Metrics::kRowSpacing));
    buttons->addStretch(1);
    auto* cancel = new design::SecondaryButton(developWord("develop.cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* save = new design::PrimaryButton(developWord("develop.looks.saveButton"));
    save->setObjectName(QStringLiteral("save"));
    save->setDefault(true);
    // The field starts empty and sends no textChanged for that, so the button must begin disabled;
    // the handler below enables it once canSave agrees.
    save->setEnabled(false);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);

    design::Card* card = design::promptCard(content);
    card->setObjectName(QStringLiteral("lookNamingCard"));
    // The card is shown by the window's presenter and not inside this list, so it is given the
    // list's view context by hand.
    if (style::ViewContext* context = style::ViewContext::of(this))
        style::ViewContext::adopt(card, context);

    connect(field, &QLineEdit::textChanged, this, [this, save](const QString& text) {
        name_ = text;
        save->setEnabled(canSave(text));
    });
    connect(cancel, &QAbstractButton::clicked, this, [this] { endNaming(false); });
    connect(save, &QAbstractButton::clicked, this, [this] { endNaming(true); });

    design::SheetPresenter* presenter = design::SheetPresenter::of(window());
    // The handler is connected once per presenter. Without this test each new prompt would add
    // another, and a presenter left behind could still clear the naming state.
    if (presenter_ != presenter) {
        if (presenter_) disconnect(presenter_, nullptr, this, nullptr);
        presenter_ = presenter;
        // However the prompt went (another sheet took its place), it is hidden.
        connect(presenter, &design::SheetPresenter::sheetEnded, this, [this] {
            // While this prompt's card is still the one on show, the sheet that ended was another
            // one and naming goes on.
            if (card_ && presenter_ && presenter_->card() == card_) return;
            naming_ = false;
        });
    }
    // Stored before present, so that a sheetEnded sent during that call is compared with the new
    // card and not with the last one.
    card_ = card;
    field_ = field;
    save_ = save;
    cancel_ = cancel;
    presenter->present(card, save, cancel);
    // Set again because the sheetEnded handler may have cleared it if present ended an earlier
    // sheet.
    naming_ = true;
    field->setFocus(Qt::OtherFocusReason);
}

void LooksList::endNaming(bool save) {
    naming_ = false;
    // Copied before the dismissal, so nothing that it sets off can change the name to be saved.
    const QString name = name_;
    // Dismisses only its own card; a sheet that has taken its place stays up.
    if (presenter_ && card_ && presenter_->card() == card_) presenter_->dismiss();
    card_ = nullptr;
    field_ = nullptr;
    save_ = nullptr;
    cancel_ = nullptr;
    // Started in the model's scope and not in scope_, whose tasks hideEvent cancels, so a save
    // under way is not cut off by closing the drawer.
    if (save && model()) lookTasks(*model()).start(saving(this, model(), name));
}

// Works on its parameters alone, which the coroutine keeps for its whole run. Both pointers are
// guarded and are tested again after an await before they are used, as the drawer or the model may
// have gone in between.
Task<> LooksList::saving(QPointer<LooksList> list, QPointer<DevelopModel> model, QString name) {
    if (!model) co_return;
    // The name goes as typed: trimming only decides whether saving is offered.
    const bool saved = co_await model->looks().savePreset(name.toStdString());
    // A failed save ends here and leaves the rows as they are. After a good one the full list is
    // fetched again, so the new look appears in the order the model gives.
    if (!saved || !model || !list) co_return;
    std::vector<v1::Preset> listed = co_await model->looks().presets();
    if (list) list->setPresets(std::move(listed));
}

Task<> LooksList::load() {
    const QPointer<DevelopModel> model(this->model());
    if (!model) co_return;
    // Taken before the request, because once the answer is in, this token tells whether hideEvent
    // has cancelled the load in the meantime.
    const std::stop_token stop = co_await client::currentStopToken();
    std::vector<v1::Preset> listed = co_await model->looks().presets();
    // A load cut short by the drawer going leaves the list as it was.
    if (stop.stop_requested()) co_return;
    setPresets(std::move(listed));
}

void LooksList::showEvent(QShowEvent* event) {
    DrawerPanel::showEvent(event);
    // Each show asks again, so looks saved or removed while the drawer was hidden are picked up.
    scope_.start(load());
}

void LooksList::hideEvent(QHideEvent* event) {
    DrawerPanel::hideEvent(event);
    scope_.cancelAll();
}

}  // namespace palomir::develop
