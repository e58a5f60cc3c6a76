/*
 * Shows the table that one adjustment refers to as a pop-up menu, with its other parameters as
 * controls below, and imports new tables from files. The panel keeps the loaded tables and
 * encodings, and refresh rebuilds the menu from the tables and the model's current value. An
 * import goes from the file panel to a sheet that asks for the encodings, and from there to the
 * model, which is then given the new table as its value. Loads and the file question run in a
 * scope cancelled on hide, while the import runs in the model's task scope.
 */
#include "palomir/develop/looks/lut_panel.hpp"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <utility>

#include "palomir/client/backend_texts.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/open_panel.hpp"
#include "palomir/design/pop_up_button.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/looks/look_tasks.hpp"
#include "palomir/develop/parts/parameter_controls.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

using client::Task;

namespace {

QString backendWord(const std::string& key) {
    return client::Strings::launch().text(
        client::BackendText::resource(QString::fromStdString(key)));
}

// Menu id of the entry for no table. Table entries carry the prefix from itemID, so even a table
// whose id is "none" becomes "lut:none" and is not mistaken for it.
const QString& noneID() {
    static const QString id = QStringLiteral("none");
    return id;
}

// A picker of every encoding, standing for its id.
std::vector<design::PopUpSection> encodingChoices(const std::vector<v1::LutEncoding>& encodings) {
    design::PopUpSection section;
    for (const v1::LutEncoding& encoding : encodings)
        section.items.push_back(
            {QString::fromStdString(encoding.id()), backendWord(encoding.label_key())});
    return {section};
}

}  // namespace

// --- The import sheet ----------------------------------------------------------

LUTImportSheet::LUTImportSheet(const QUrl& file, const std::vector<v1::LutEncoding>& encodings,
                               QWidget* parent)
    : QWidget(parent), file_(file) {
    setObjectName(QStringLiteral("lutImportSheet"));
    setFixedWidth(int(kWidth));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(kPadding), int(kPadding), int(kPadding), int(kPadding));
    column->setSpacing(int(kSpacing));
    auto* title = new design::TextLabel(
        QFileInfo(file.toLocalFile()).fileName(), style::Typography::heading(),
        [](const style::Theme& t) { return t.primaryInk(); }, false);
    title->setObjectName(QStringLiteral("fileName"));
    column->addWidget(title);
    column->addWidget(new design::TextLabel(
        developWord("develop.lut.encodings"), style::Typography::body(),
        [](const style::Theme& t) { return t.ink(); }, true));
    // Both pickers start on the first encoding; the test is there because an empty list has no
    // front to read.
    if (!encodings.empty()) input_ = output_ = QString::fromStdString(encodings.front().id());
    // Called only within this constructor, so it can hold its surroundings by reference. The pick
    // handlers live on with the buttons and therefore capture just the sheet.
    const auto picker = [&](const char* key, const QString& chosen,
                            design::PopUpButton::OnPick pick, const QString& name) {
        auto* row = new QHBoxLayout;
        row->setSpacing(int(LUTPanel::kRowSpacing));
        auto* label = new design::TextLabel(
            developWord(key), style::Typography::body(),
            [](const style::Theme& t) { return t.ink(); }, false);
        label->setFixedWidth(int(LUTPanel::kLabelWidth));
        row->addWidget(label, 0, Qt::AlignVCenter);
        auto* button = new design::PopUpButton(encodingChoices(encodings), chosen, std::move(pick));
        button->setObjectName(name);
        button->setAccessibleDescription(developWord(key));
        row->addWidget(button, 0, Qt::AlignVCenter);
        row->addStretch(1);
        column->addLayout(row);
        return button;
    };
    inputPicker_ = picker(
        "develop.lut.input", input_, [this](const QString& id) { setInput(id); },
        QStringLiteral("inputEncoding"));
    outputPicker_ = picker(
        "develop.lut.output", output_, [this](const QString& id) { setOutput(id); },
        QStringLiteral("outputEncoding"));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(int(style::Metrics::kRowSpacing));
    buttons->addStretch(1);
    cancel_ = new design::SecondaryButton(developWord("develop.cancel"));
    cancel_->setObjectName(QStringLiteral("cancel"));
    import_ = new design::PrimaryButton(developWord("develop.lut.importButton"));
    import_->setObjectName(QStringLiteral("import"));
    import_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(import_);
    column->addLayout(buttons);
}

// The id kept here is the one runImport sends. The picker is set as well, so that a call from code
// shows the same choice as a pick by hand.
void LUTImportSheet::setInput(const QString& id) {
    input_ = id;
    inputPicker_->setSelection(id);
}

// Keeps output_ and its picker in step, as setInput does for the input.
void LUTImportSheet::setOutput(const QString& id) {
    output_ = id;
    outputPicker_->setSelection(id);
}

// --- The panel -----------------------------------------------------------------

const QStringList& LUTPanel::fileExtensions() {
    static const QStringList extensions{QStringLiteral("cube"), QStringLiteral("png"),
                                        QStringLiteral("tif"), QStringLiteral("tiff")};
    return extensions;
}

// The menu handler undoes this by dropping the first four characters: a table "7" is listed as
// "lut:7", and mid(4) gives "7" back.
QString LUTPanel::itemID(const std::string& lutID) {
    return QStringLiteral("lut:") + QString::fromStdString(lutID);
}

LUTPanel::LUTPanel(DevelopModel& model, const v1::Adjustment& adjustment, QWidget* parent)
    : CustomPanel(PanelKind::lut, parent), model_(&model), adjustment_(adjustment) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(kSpacing));
    // An adjustment without a reference parameter gets no row. menu_ then stays null, which
    // refresh tests for, and the panel shows just the controls.
    if (const std::optional<v1::Parameter> parameter = lutParameter()) {
        row_ = new QWidget(this);
        row_->setObjectName(QStringLiteral("lutRow"));
        row_->setFixedHeight(int(kRowHeight));
        auto* line = new QHBoxLayout(row_);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(int(kRowSpacing));
        auto* label = new design::TextLabel(
            client::label(*parameter).resolved(), style::Typography::body(),
            [](const style::Theme& t) { return t.ink(); }, false, row_);
        label->setFixedWidth(int(kLabelWidth));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        line->addWidget(label);
        menu_ = new ProfileMenuButton(
            [this](const QString& id) {
                // No table is passed on as an empty id, the same form in which currentLUTID
                // reports it. An id that is neither this nor a table's is ignored.
                if (id == noneID())
                    choose(QString());
                else if (id.startsWith(QLatin1String("lut:")))
                    choose(id.mid(4));
            },
            row_);
        menu_->setObjectName(QStringLiteral("lutMenu"));
        // At its own width, not stretched.
        menu_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        menu_->setFixedHeight(int(kRowHeight));
        line->addWidget(menu_);
        line->addStretch(1);
        column->addWidget(row_);
    }
    // The reference parameter has its own menu above, so these controls are given the rest.
    controls_ = new ParameterControls(model, adjustment_.id(), otherParameters(), false, this);
    column->addWidget(controls_);

    // The menu's label follows the model's value, which can change from outside this panel, so
    // document changes and live drafts both lead to refresh.
    connect(&model, &DevelopModel::documentChanged, this, &LUTPanel::refresh);
    connect(&model.liveDrafts(), &LiveDrafts::draftChanged, this, &LUTPanel::refresh);
    // Fills the menu before any load has answered; until then it offers no table and the import
    // action.
    refresh();
}

// The first parameter that holds a reference is taken as the table; the result is empty if there
// is none.
std::optional<v1::Parameter> LUTPanel::lutParameter() const {
    for (const v1::Parameter& parameter : adjustment_.parameters())
        if (parameter.has_reference()) return parameter;
    return std::nullopt;
}

// Leaves out every parameter with a reference, not just the one lutParameter returns, and keeps
// the order of the others.
std::vector<v1::Parameter> LUTPanel::otherParameters() const {
    std::vector<v1::Parameter> others;
    for (const v1::Parameter& parameter : adjustment_.parameters())
        if (!parameter.has_reference()) others.push_back(parameter);
    return others;
}

// An empty string covers all the cases without a table: no model, no reference parameter, no
// value, or a value of another kind.
QString LUTPanel::currentLUTID() const {
    const std::optional<v1::Parameter> parameter = lutParameter();
    if (!model_ || !parameter) return {};
    const std::optional<v1::ParameterValue> value =
        model_->value(adjustment_.id(), parameter->id());
    return value && value->has_reference() ? QString::fromStdString(value->reference()) : QString();
}

QString LUTPanel::menuLabel() const {
    const std::string id = currentLUTID().toStdString();
    for (const v1::Lut& lut : luts_)
        if (lut.lut_id() == id) return QString::fromStdString(lut.name());
    // A table the loaded list does not hold still applies: saying "none"
    // would tell the user that nothing does.
    if (!id.empty() && listed_) return developWord("develop.lut.deleted");
    return developWord("develop.lut.none");
}

void LUTPanel::setLUTs(std::vector<v1::Lut> luts) {
    luts_ = std::move(luts);
    // Set for an empty answer too: that the model has no tables is also known from then on.
    listed_ = true;
    refresh();
}

void LUTPanel::refresh() {
    // Null when the adjustment has no table parameter; the signals connected in the constructor
    // still arrive here.
    if (!menu_) return;
    // The menu is built anew each time from luts_, with the entry for no table first. Import is
    // passed apart from these items with its own handler, so it does not go through the id handler
    // set in the constructor.
    design::PopUpSection section;
    section.items.push_back({noneID(), developWord("develop.lut.none")});
    for (const v1::Lut& lut : luts_)
        section.items.push_back({itemID(lut.lut_id()), QString::fromStdString(lut.name())});
    // No entry is marked: the selection names no item.
    menu_->setContent(
        {section}, QString(), menuLabel(),
        {{developWord("develop.lut.import"), QStringLiteral("import"), [this] { chooseFile(); }}});
}

void LUTPanel::choose(const QString& id) {
    const std::optional<v1::Parameter> parameter = lutParameter();
    if (!model_ || !parameter) return;
    v1::ParameterValue value;
    // An empty id is stored as an empty reference, which menuLabel then shows as no table.
    value.set_reference(id.toStdString());
    // A pick from a menu has no values in between as a drag has, so it is sent as a finished
    // change straight away.
    model_->setParameter(adjustment_.id(), parameter->id(), std::move(value),
                         style::ChangePhase::ended);
}

// Runs in scope_, so hiding the panel cancels the question along with any load.
void LUTPanel::chooseFile() { scope_.start(askForFile()); }

Task<> LUTPanel::askForFile() {
    // Made on first use and kept for later imports.
    if (!panel_) panel_ = new design::OpenPanel(window());
    design::OpenPanelOptions options;
    options.files = true;
    options.folders = false;
    options.multiple = false;
    options.title = developWord("develop.lut.import");
    options.directory = QDir::homePath();
    options.filterLabel = developWord("develop.lut.files");
    options.extensions = fileExtensions();
    const QStringList paths = co_await panel_->open(options);
    // An empty answer means that no file was chosen, and the import ends without a sheet.
    if (paths.isEmpty()) co_return;
    showImportSheet(QUrl::fromLocalFile(paths.front()));
}

void LUTPanel::showImportSheet(const QUrl& file) {
    auto* sheet = new LUTImportSheet(file, encodings_);
    design::Card* card = design::Card::standard(sheet);
    card->setObjectName(QStringLiteral("lutImportCard"));
    card->setFixedWidth(int(LUTImportSheet::kWidth));
    // The sheet remembers its card so that importing can later tell whether this sheet is still
    // the one on show.
    sheet->setCard(card);
    if (style::ViewContext* context = style::ViewContext::of(this))
        style::ViewContext::adopt(card, context);
    design::SheetPresenter* presenter = design::SheetPresenter::of(window());
    presenter_ = presenter;
    sheet_ = sheet;
    // Cancel closes the sheet at once without a call; nothing else happens
    // when the sheet goes some other way.
    connect(sheet->cancelButton(), &QAbstractButton::clicked, sheet,
            [presenter = QPointer<design::SheetPresenter>(presenter), card] {
                // If another card has taken the place of this one, Cancel leaves it alone.
                if (presenter && presenter->card() == card) presenter->dismiss();
            });
    // Importing needs the panel, so this connection ends with the panel. The one for Cancel hangs
    // on the sheet and works without it.
    connect(sheet->importButton(), &QAbstractButton::clicked, this, [this] { runImport(); });
    presenter->present(card, sheet->importButton(), sheet->cancelButton());
}

void LUTPanel::runImport() {
    LUTImportSheet* sheet = sheet_;
    // The importing mark is set before the task starts, so a second click while one import is
    // running finds it here and does not start another.
    if (!sheet || !model_ || sheet->isImporting()) return;
    sheet->setImporting(true);
    std::optional<std::string> parameter;
    // Looked up now and passed along by value, so the task can set the new table even if the panel
    // has gone by the time the answer comes.
    if (const std::optional<v1::Parameter> found = lutParameter()) parameter = found->id();
    lookTasks(*model_).start(importing(this, model_, sheet, presenter_, sheet->file(),
                                       sheet->input().toStdString(), sheet->output().toStdString(),
                                       adjustment_.id(), std::move(parameter)));
}

// Uses only its parameters, copies and guarded pointers, because the panel, the sheet and the
// model can each go during an await. An import that succeeds still sets its table when the panel
// is gone; just the menu's list is then not reloaded.
Task<> LUTPanel::importing(QPointer<LUTPanel> panel, QPointer<DevelopModel> model,
                           QPointer<LUTImportSheet> sheet,
                           QPointer<design::SheetPresenter> presenter, QUrl file, std::string input,
                           std::string output, std::string adjustment,
                           std::optional<std::string> parameter) {
    if (model) {
        const std::optional<v1::Lut> lut = co_await model->looks().importLUT(file, input, output);
        // An answer without a table chooses nothing: the photo keeps its table.
        if (lut && !lut->lut_id().empty() && parameter && model) {
            // The list is loaded before the value is set, so that menuLabel can find the new id.
            // With 3 and 4 listed and 9 just imported, setting 9 first would label it as deleted
            // until the new list came.
            if (panel) {
                std::vector<v1::Lut> listed = co_await model->looks().luts();
                if (panel) panel->setLUTs(std::move(listed));
            }
            // Tested again because the model may have gone while the list was loading.
            if (model) {
                v1::ParameterValue value;
                value.set_reference(lut->lut_id());
                model->setParameter(adjustment, *parameter, std::move(value),
                                    style::ChangePhase::ended);
            }
        }
    }
    // Reached whether or not the import brought a table, so the sheet is released and closed after
    // a failure too.
    if (sheet) {
        sheet->setImporting(false);
        if (presenter && presenter->card() == sheet->card()) presenter->dismiss();
    }
}

// Tables come first, so the menu is filled without waiting for the encodings, which only the
// import sheet needs.
Task<> LUTPanel::load() {
    const QPointer<DevelopModel> model = model_;
    if (!model) co_return;
    // Taken once and tested after both awaits, since the panel can be hidden during either
    // request.
    const std::stop_token stop = co_await client::currentStopToken();
    std::vector<v1::Lut> luts = co_await model->looks().luts();
    // A load cut short by the panel going leaves the lists as they were.
    if (stop.stop_requested()) co_return;
    setLUTs(std::move(luts));
    // The guarded copy is tested again because the model may have gone since the first request.
    if (!model) co_return;
    std::vector<v1::LutEncoding> encodings = co_await model->looks().lutEncodings();
    if (stop.stop_requested()) co_return;
    setEncodings(std::move(encodings));
}

void LUTPanel::showEvent(QShowEvent* event) {
    CustomPanel::showEvent(event);
    // Each show loads afresh; until the answers arrive, the menu keeps the tables from the last
    // time.
    scope_.start(load());
}

void LUTPanel::hideEvent(QHideEvent* event) {
    CustomPanel::hideEvent(event);
    // Ends a load or an open file question. An import already started is held by the model's scope
    // and goes on.
    scope_.cancelAll();
}

}  // namespace palomir::develop
