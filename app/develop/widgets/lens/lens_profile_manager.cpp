/*
 * Shows the lens profiles and the known lenses in two searchable columns, and lets the user
 * import, delete and assign profiles. The profiles model owns the data: its signals trigger the
 * refresh methods, which rebuild the rows, and user actions start tasks on the model instead of
 * editing the rows. Deleting goes through a confirmation sheet, and assigning a profile through a
 * preview followed by a sheet. Loading and file picking belong to scope_ and are cancelled on
 * hiding, whereas changes run in the model's own tasks and outlast the view.
 */
#include "palomir/develop/lens/lens_profile_manager.hpp"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "palomir/client/backend_texts.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/lens_profile_tasks.hpp"
#include "palomir/client/lens_profiles_model.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/design/open_panel.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

using client::Task;

namespace {

// Turns a theme getter into a function that is called with the theme, so the colour is looked up
// at use and not fixed when the label is built.
design::InkRole ink(QColor (style::Theme::*role)() const) {
    return [role](const style::Theme& theme) { return (theme.*role)(); };
}

// A list column: the well's rounded ground, its content clipped to it.
class ListWell final : public QWidget {
  public:
    explicit ListWell(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        design::paintWellBackground(painter, QRectF(rect()), style::ViewContext::themeOf(this));
    }
    // Painting a rounded ground would not clip the child widgets, so a mask cuts the scrolling
    // rows off at the corners. It depends on the size and must be made anew on each resize.
    void resizeEvent(QResizeEvent*) override {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

// The search field of a column: a glyph and a plain field on a rounded fill.
class SearchBox final : public QWidget {
  public:
    // Takes over a field that was created without a parent, so from here on the box owns it.
    SearchBox(design::TextField* field, QWidget* parent) : QWidget(parent) {
        setFixedHeight(24);
        setMaximumWidth(int(LensProfileManager::kSearchWidth));
        setMinimumWidth(80);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 0, 8, 0);
        row->setSpacing(6);
        row->addWidget(new design::SymbolLabel(style::symbol("magnifyingglass"), 11,
                                               ink(&style::Theme::secondaryInk), this));
        field->setParent(this);
        field->setFrame(false);
        field->setFont(style::Typography::body());
        field->setPlaceholderText(developWord("develop.lensProfiles.search"));
        // The field's own background and border would cover the rounded fill that paintEvent()
        // draws beneath it.
        field->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        row->addWidget(field, 1);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const style::Theme theme = style::ViewContext::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 7, 7);
        painter.fillPath(shape, theme.controlFill());
        style::strokeInside(painter, shape, theme.strongHairline(), 1);
    }
};

// A hairline across the column.
class Hairline final : public QWidget {
  public:
    explicit Hairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), style::ViewContext::themeOf(this).hairline());
    }
};

// Empties a column down to the kept widget, trailing stretch included, so the caller has to add a
// new stretch. A layout of empty label, two rows and stretch ends up with the label alone.
void clearRows(QVBoxLayout* rows, QWidget* keep) {
    // Walking from the end keeps the remaining indices valid, because taking an item out shifts
    // those after it.
    for (int index = rows->count() - 1; index >= 0; --index) {
        QLayoutItem* item = rows->itemAt(index);
        if (item->widget() == keep) continue;
        rows->takeAt(index);
        if (QWidget* widget = item->widget()) {
            // The widget is destroyed later, when control is back in the event loop, since a
            // refresh may have been set off by one of these rows. Hiding it now keeps it from
            // showing over the new rows until then.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the layout item over to the caller, and deleting the item does not delete
        // its widget.
        delete item;
    }
}

// This task and the ones below take guarded pointers and values, because a coroutine's reference
// parameters could dangle once it has been suspended.
Task<> deleteTask(QPointer<client::LensProfilesModel> model, std::string id) {
    if (model) co_await model->deleteProfile(std::move(id));
}

Task<> assignTask(QPointer<client::LensProfilesModel> model, std::string lens, std::string id,
                  bool replace) {
    if (model) co_await model->assign(std::move(lens), std::move(id), replace);
}

// Fetches the preview that the assignment sheet needs, and assigns nothing itself. An id the model
// does not know ends the task without a sheet.
Task<> previewTask(QPointer<client::LensProfilesModel> model, QPointer<LensProfileManager> view,
                   v1::Lens lens, std::string id) {
    if (!model) co_return;
    // The profile is held by value across the wait, so the sheet can still describe it if the
    // model's list changes meanwhile.
    const std::optional<v1::LensProfile> profile = model->profile(id);
    if (!profile) co_return;
    std::optional<v1::PreviewLensProfileResponse> preview =
        co_await model->preview(lens.name(), id);
    // A failed preview is already the model's failure.
    if (!preview || !view) co_return;
    view->showAssignment(LensAssignment{std::move(lens), *profile, std::move(*preview)});
}

Task<> importTask(QPointer<client::LensProfilesModel> model, std::vector<QUrl> urls) {
    if (model) co_await model->importProfiles(std::move(urls));
}

}  // namespace

// Builds the window from top to bottom as header, two columns and failure notice, then connects
// the model and fills everything once.
LensProfileManager::LensProfileManager(client::LensProfilesModel& model, style::FrameTicker* ticker,
                                       QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("LensProfileManager"));
    setMinimumSize(kMinimumSize);
    // A caller without a frame ticker gets a private one for the spinner. The clock is created
    // first, because the ticker is built on it.
    if (!ticker) {
        ownClock_ = std::make_unique<client::SystemClock>();
        ownTicker_ = std::make_unique<style::FrameTicker>(*ownClock_);
        ticker = ownTicker_.get();
    }
    auto* column = new QVBoxLayout(this);
    // The window's own buttons sit over the top-left corner, so the title
    // starts below their band.
    column->setContentsMargins(40, int(kTopMargin), 40, 36);
    column->setSpacing(26);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(16);
    auto* titleBlock = new QWidget(this);
    titleBlock->setMaximumWidth(560);
    auto* titles = new QVBoxLayout(titleBlock);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(8);
    auto* title =
        new design::TextLabel(developWord("develop.lensProfiles.title"), style::Typography::title(),
                              ink(&style::Theme::primaryInk), false, titleBlock);
    title->setObjectName(QStringLiteral("title"));
    titles->addWidget(title);
    auto* intro =
        new design::TextLabel(developWord("develop.lensProfiles.intro"), style::Typography::body(),
                              ink(&style::Theme::ink), true, titleBlock);
    intro->setObjectName(QStringLiteral("intro"));
    titles->addWidget(intro);
    // The title block takes the free width first, up to the introduction's
    // 560 points; the spacer the rest.
    header->addWidget(titleBlock, 10, Qt::AlignTop);
    header->addStretch(1);
    // The spinner and its text share one widget, so refreshWorking() can show or hide them
    // together.
    working_ = new QWidget(this);
    working_->setObjectName(QStringLiteral("working"));
    auto* workingRow = new QHBoxLayout(working_);
    workingRow->setContentsMargins(0, 0, 0, 0);
    workingRow->setSpacing(6);
    workingRow->addWidget(new design::Spinner(*ticker, working_));
    workingRow->addWidget(new design::TextLabel(developWord("develop.lensProfiles.working"),
                                                style::Typography::body(), ink(&style::Theme::ink),
                                                false, working_));
    header->addWidget(working_, 0, Qt::AlignTop);
    import_ = new design::SecondaryButton(developWord("develop.lensProfiles.import"), this);
    import_->setObjectName(QStringLiteral("import"));
    connect(import_, &QAbstractButton::clicked, this, &LensProfileManager::importFiles);
    header->addWidget(import_, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* lists = new QHBoxLayout;
    lists->setContentsMargins(0, 0, 0, 0);
    lists->setSpacing(20);
    profiles_ = makeColumn(developWord("develop.lensProfiles.profiles"),
                           developWord("develop.lensProfiles.empty.profiles"));
    lenses_ = makeColumn(developWord("develop.lensProfiles.lenses"),
                         developWord("develop.lensProfiles.empty.lenses"));
    profiles_.frame->setObjectName(QStringLiteral("profiles"));
    lenses_.frame->setObjectName(QStringLiteral("lenses"));
    // These pointers are shortcuts to the widgets that makeColumn() created, so they name the same
    // objects as the column's own fields.
    profileSearch_ = profiles_.search;
    lensSearch_ = lenses_.search;
    profileEmpty_ = profiles_.empty;
    lensEmpty_ = lenses_.empty;
    lists->addWidget(profiles_.frame, 1);
    lists->addWidget(lenses_.frame, 1);
    column->addLayout(lists, 1);

    failure_ = new QWidget(this);
    failure_->setObjectName(QStringLiteral("failure"));
    auto* notice = new QHBoxLayout(failure_);
    notice->setContentsMargins(0, 0, 0, 0);
    notice->setSpacing(8);
    notice->addWidget(new design::SymbolLabel(style::symbol("exclamationmark.triangle"), 13,
                                              ink(&style::Theme::ink), failure_));
    failureLabel_ = new design::TextLabel(QString(), style::Typography::body(),
                                          ink(&style::Theme::primaryInk), true, failure_);
    notice->addWidget(failureLabel_, 1);
    // Dismissing clears the failure in the model and does not hide the notice directly, because
    // refreshFailure() shows whatever the model holds.
    dismiss_ = new design::IconButton(
        style::symbol("xmark"), developWord("develop.lensProfiles.dismiss"), false, 22,
        [this] { model_.setFailure(std::nullopt); }, failure_);
    dismiss_->setObjectName(QStringLiteral("dismiss"));
    notice->addWidget(dismiss_);
    column->addWidget(failure_);

    // Typing rebuilds the column concerned from data the model already has, with no new request.
    connect(profileSearch_, &QLineEdit::textChanged, this, &LensProfileManager::refreshProfiles);
    connect(lensSearch_, &QLineEdit::textChanged, this, &LensProfileManager::refreshLenses);
    connect(&model_, &client::LensProfilesModel::profilesChanged, this, [this] {
        refreshProfiles();
        // The lens rows show profile names and offer the profiles.
        refreshLenses();
    });
    connect(&model_, &client::LensProfilesModel::lensesChanged, this,
            &LensProfileManager::refreshLenses);
    connect(&model_, &client::LensProfilesModel::workingChanged, this,
            &LensProfileManager::refreshWorking);
    connect(&model_, &client::LensProfilesModel::failureChanged, this,
            &LensProfileManager::refreshFailure);
    // The model may already hold data, running work or a failure, and no signal will announce what
    // came before the connections.
    refreshProfiles();
    refreshLenses();
    refreshWorking();
    refreshFailure();
}

// Defaulted here, where the clock and ticker types held by the unique pointers are complete.
LensProfileManager::~LensProfileManager() = default;

// Makes one column and returns plain pointers into it. The widgets belong to their Qt parents, so
// the struct must not delete them.
LensProfileManager::Column LensProfileManager::makeColumn(const QString& title,
                                                          const QString& emptyText) {
    Column made;
    made.frame = new ListWell(this);
    made.frame->setMinimumWidth(200);
    auto* stack = new QVBoxLayout(made.frame);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* header = new QWidget(made.frame);
    header->setFixedHeight(int(kHeaderHeight));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(10);
    // Just the font and the text treatment of this style are used. The heading takes its colour
    // from the ink role, so no colour is given here.
    const style::TextStyle label = style::sectionLabel(QColor());
    auto* heading = new design::TextLabel(label.apply(title), label.font, ink(&style::Theme::ink),
                                          false, header);
    row->addWidget(heading, 0, Qt::AlignVCenter);
    made.count = new design::TextLabel(QString(), style::Typography::numeric(),
                                       ink(&style::Theme::secondaryInk), false, header);
    made.count->setObjectName(QStringLiteral("count"));
    row->addWidget(made.count, 0, Qt::AlignVCenter);
    row->addSpacing(12);
    row->addStretch(1);
    // Has no parent yet; the search box adopts it two lines below.
    made.search = new design::TextField;
    made.search->setObjectName(QStringLiteral("search"));
    row->addWidget(new SearchBox(made.search, header), 0, Qt::AlignVCenter);
    stack->addWidget(header);
    stack->addWidget(new Hairline(made.frame));
    auto* scroll = new QScrollArea(made.frame);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The well shows through the scroll area and its content.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Created without a parent because setWidget() below makes the scroll area its owner. The
    // layout has to be in place before that call, or the content would not show.
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    made.rows = new QVBoxLayout(content);
    made.rows->setContentsMargins(0, 0, 0, 0);
    made.rows->setSpacing(0);
    auto* empty = new design::TextLabel(emptyText, style::Typography::body(),
                                        ink(&style::Theme::secondaryInk), true, content);
    empty->setObjectName(QStringLiteral("empty"));
    empty->setContentsMargins(14, 14, 14, 14);
    made.empty = empty;
    // The empty label shares the layout with the rows, which is why clearRows() is told to keep
    // it.
    made.rows->addWidget(empty);
    made.rows->addStretch(1);
    scroll->setWidget(content);
    stack->addWidget(scroll, 1);
    return made;
}

// Rebuilds the rows from the model and the search text. The count and the empty label follow the
// whole list: with 12 profiles and a search that matches 3, the count reads 12, and the label
// stays hidden even when nothing matches.
void LensProfileManager::refreshProfiles() {
    const QString search = profileSearch_->text();
    profiles_.count->setText(QString::number(model_.profiles().size()));
    clearRows(profiles_.rows, profiles_.empty);
    profiles_.empty->setVisible(model_.profiles().empty());
    const QLocale locale;
    int index = 0;
    for (const v1::LensProfile& profile : model_.profiles()) {
        if (!searchMatches(search, profileSearchFields(profile))) continue;
        // The index advances for shown rows alone, so it numbers the visible order. If the second
        // of three profiles is filtered out, the others get 0 and 1.
        profiles_.rows->addWidget(
            new ProfileRow(profile, index++, locale,
                           [this](const v1::LensProfile& chosen) { requestDelete(chosen); }));
    }
    // clearRows() removed the old stretch. Without a new one after the last row, the rows would
    // spread over the height instead of staying at the top.
    profiles_.rows->addStretch(1);
}

// Works like refreshProfiles(), but the search fields and the rows also draw on the profiles
// model, so a change to the profiles has to rebuild this column as well.
void LensProfileManager::refreshLenses() {
    const QString search = lensSearch_->text();
    lenses_.count->setText(QString::number(model_.lenses().size()));
    clearRows(lenses_.rows, lenses_.empty);
    lenses_.empty->setVisible(model_.lenses().empty());
    int index = 0;
    for (const v1::Lens& lens : model_.lenses()) {
        if (!searchMatches(search, lensSearchFields(model_, lens))) continue;
        lenses_.rows->addWidget(
            new LensRow(lens, index++, model_,
                        [this](const QString& id, const v1::Lens& chosen) { choose(id, chosen); }));
    }
    lenses_.rows->addStretch(1);
}

// The header shows the spinner as long as the model lists at least one piece of work.
void LensProfileManager::refreshWorking() { working_->setVisible(!model_.working().empty()); }

void LensProfileManager::refreshFailure() {
    failure_->setVisible(model_.failure().has_value());
    failureLabel_->setText(failureText());
}

// Empty when there is no failure, so the label keeps no old message while the notice is hidden.
QString LensProfileManager::failureText() const {
    if (!model_.failure()) return {};
    return client::Strings::launch().text(client::localizedText(*model_.failure()));
}

QString LensProfileManager::profileCount() const { return profiles_.count->text(); }
QString LensProfileManager::lensCount() const { return lenses_.count->text(); }

// Reads the layout and not the child widgets, because cleared rows remain children until their
// deferred deletion. The cast skips the empty label and the stretch, which has no widget.
std::vector<ProfileRow*> LensProfileManager::profileRows() const {
    std::vector<ProfileRow*> rows;
    for (int index = 0; index < profiles_.rows->count(); ++index)
        if (auto* row = qobject_cast<ProfileRow*>(profiles_.rows->itemAt(index)->widget()))
            rows.push_back(row);
    return rows;
}

std::vector<LensRow*> LensProfileManager::lensRows() const {
    std::vector<LensRow*> rows;
    for (int index = 0; index < lenses_.rows->count(); ++index)
        if (auto* row = qobject_cast<LensRow*>(lenses_.rows->itemAt(index)->widget()))
            rows.push_back(row);
    return rows;
}

// Null when the window has no presenter yet, so asking does not create one.
QWidget* LensProfileManager::sheetCard() const {
    const design::SheetPresenter* presenter = design::SheetPresenter::existing(window());
    return presenter ? presenter->card() : nullptr;
}

// Picking files belongs to scope_, so hiding the manager abandons it before an import has begun.
void LensProfileManager::importFiles() { scope_.start(askForFiles()); }

Task<> LensProfileManager::askForFiles() {
    if (!panel_) panel_ = new design::OpenPanel(window());
    design::OpenPanelOptions options;
    options.files = true;
    options.folders = true;
    options.multiple = true;
    options.title = developWord("develop.lensProfiles.import");
    options.directory = QDir::homePath();
    options.filterLabel = developWord("develop.lensProfiles.files");
    options.extensions = {QString::fromLatin1(client::LensProfilesModel::kFileExtension)};
    const QStringList paths = co_await panel_->open(options);
    // An empty list means nothing was picked, and no import is started.
    if (paths.isEmpty()) co_return;
    std::vector<QUrl> urls;
    for (const QString& path : paths) urls.push_back(QUrl::fromLocalFile(path));
    // From here on the work belongs to the model's tasks, so closing the window does not stop the
    // import.
    client::lensProfileTasks(model_).start(importTask(&model_, std::move(urls)));
}

// Runs when a sheet ends, by whichever route, so neither pending record outlives the sheet it
// describes.
void LensProfileManager::sheetEnded() {
    deleting_.reset();
    assigning_.reset();
}

// Asks before deleting and says what is at stake: a profile used by 3 photos gets the text with
// the count, one used by none the text for unused profiles.
void LensProfileManager::requestDelete(const v1::LensProfile& profile) {
    const qint64 photos = profile.photos();
    // The confirm callback captures the profile by value, because the row that supplied it may be
    // rebuilt while the card is open.
    auto* card = new design::ConfirmationCard(
        client::Strings::launch().format(
            developText(QStringLiteral("develop.lensProfiles.delete.title %@")),
            {QString::fromStdString(profile.name())}),
        photos > 0 ? client::Strings::launch().format(
                         developText(QStringLiteral("develop.lensProfiles.delete.used %lld")),
                         {std::int64_t(photos)})
                   : developWord("develop.lensProfiles.delete.unused"),
        std::nullopt, developWord("develop.lensProfiles.delete"),
        developWord("develop.lensProfiles.cancel"), [this, profile] { confirmDelete(profile); },
        [this] {
            if (auto* presenter = design::SheetPresenter::existing(window())) presenter->dismiss();
            deleting_.reset();
        });
    card->setObjectName(QStringLiteral("DeleteCard"));
    // of() supplies the presenter to show with, whereas the callbacks use existing() and cope with
    // null. The unique connection matters because the same presenter can serve many sheets, and
    // plain connections would pile up with each one.
    design::SheetPresenter* presenter = design::SheetPresenter::of(window());
    connect(presenter, &design::SheetPresenter::sheetEnded, this, &LensProfileManager::sheetEnded,
            Qt::UniqueConnection);
    // The keep button is passed in both places, so the button that showAssignment() fills with its
    // default does not delete here.
    presenter->present(card, card->keepButton(), card->keepButton());
    // Set last, because a sheetEnded() that runs during present() would clear it again.
    deleting_ = profile;
}

void LensProfileManager::confirmDelete(const v1::LensProfile& profile) {
    deleting_.reset();
    if (auto* presenter = design::SheetPresenter::existing(window())) presenter->dismiss();
    client::lensProfileTasks(model_).start(deleteTask(&model_, profile.lens_profile_id()));
}

// Picking the profile the lens already has does nothing, and that covers an empty pick for a lens
// without one. Another empty pick is assigned at once with no sheet, while a real profile is
// previewed first and assigned in confirm().
void LensProfileManager::choose(const QString& id, const v1::Lens& lens) {
    if (id.toStdString() == lens.lens_profile_id()) return;
    if (id.isEmpty()) {
        client::lensProfileTasks(model_).start(
            assignTask(&model_, lens.name(), std::string(), false));
        return;
    }
    client::lensProfileTasks(model_).start(previewTask(&model_, this, lens, id.toStdString()));
}

// Called by the preview task once the response is there. The confirm callback has its own copy of
// the assignment, as the parameter is moved into assigning_ at the end.
void LensProfileManager::showAssignment(LensAssignment assignment) {
    auto* card = new AssignmentCard(
        assignment, [this, assignment](bool replace) { confirm(assignment, replace); },
        [this] {
            if (auto* presenter = design::SheetPresenter::existing(window())) presenter->dismiss();
            assigning_.reset();
        });
    design::SheetPresenter* presenter = design::SheetPresenter::of(window());
    connect(presenter, &design::SheetPresenter::sheetEnded, this, &LensProfileManager::sheetEnded,
            Qt::UniqueConnection);
    // Unlike the delete card, this one passes separate default and cancel buttons.
    presenter->present(card, card->defaultButton(), card->cancelButton());
    // Recorded after present() for the same reason as in requestDelete().
    assigning_ = std::move(assignment);
}

void LensProfileManager::confirm(const LensAssignment& assignment, bool replaceOthers) {
    // The argument can be the copy stored in the card's callback, and dismissing the sheet may
    // destroy that card. The local copy keeps the names readable for the task started below.
    const LensAssignment held = assignment;
    assigning_.reset();
    if (auto* presenter = design::SheetPresenter::existing(window())) presenter->dismiss();
    // The replace flag comes from the card and goes to the model unchanged.
    client::lensProfileTasks(model_).start(
        assignTask(&model_, held.lens.name(), held.profile.lens_profile_id(), replaceOthers));
}

// Each showing loads the data anew. The rows built from earlier data stay visible until the model
// signals a change.
void LensProfileManager::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    scope_.start(model_.refresh());
}

// Stops loading and file picking, but not imports, deletions or assignments, which were started in
// the model's tasks.
void LensProfileManager::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    scope_.cancelAll();
}

}  // namespace palomir::develop
