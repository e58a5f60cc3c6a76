/*
 * Builds the controls of a lens correction adjustment: a menu that picks a lens profile, above the
 * adjustment's remaining parameter controls. Model signals lead to refresh(), which fills the menu
 * anew, and a pick travels back through choose() into the model, so the panel stores no selection
 * of its own. Loading the profile list and asking for files run in scope_, which hideEvent()
 * cancels, while an import runs in the profiles model's tasks and can finish after the panel is
 * gone. The profiles model may be absent or replaced when the services change, and
 * followProfiles() then moves the connection.
 */
#include "palomir/develop/lens/lens_correction_panel.hpp"

#include <QAction>
#include <QDir>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <set>

#include "palomir/client/backend_texts.hpp"
#include "palomir/client/lens_profile_tasks.hpp"
#include "palomir/client/lens_profiles_model.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/open_panel.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/parts/parameter_controls.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

using client::Task;

namespace {

// The opener sits in a function-local static, so it is constructed on first use and can be
// installed even from another file's static initialiser.
WindowOpener& opener() {
    static WindowOpener installed;
    return installed;
}

}  // namespace

void setWindowOpener(WindowOpener installed) { opener() = std::move(installed); }

// With no opener installed, the request is dropped and the caller is not told.
void openWindow(const QString& id) {
    if (opener()) opener()(id);
}

// --- The panel ---------------------------------------------------------------

LensCorrectionPanel::LensCorrectionPanel(DevelopModel& model, const v1::Adjustment& adjustment,
                                         QWidget* parent)
    : CustomPanel(PanelKind::lensCorrection, parent), model_(&model), adjustment_(adjustment) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(kSpacing));
    // Without a reference parameter neither the row nor the menu is built, which is why refresh()
    // tests both pointers before using them.
    const std::optional<v1::Parameter> parameter = profileParameter();
    if (parameter) {
        row_ = new QWidget(this);
        row_->setObjectName(QStringLiteral("profileRow"));
        row_->setFixedHeight(int(kRowHeight));
        auto* line = new QHBoxLayout(row_);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(int(kRowSpacing));
        auto* label = new design::TextLabel(
            client::Strings::launch().text(
                client::BackendText::resource(QString::fromStdString(parameter->label_key()))),
            style::Typography::body(), [](const style::Theme& theme) { return theme.ink(); }, false,
            row_);
        label->setFixedWidth(int(kLabelWidth));
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        line->addWidget(label);
        menu_ = new ProfileMenuButton([this](const QString& id) { choose(id); }, row_);
        menu_->setObjectName(QStringLiteral("profileMenu"));
        menu_->setFixedHeight(int(kRowHeight));
        menu_->setToolTip(developWord("develop.lensProfile.help"));
        line->addWidget(menu_, 1);
        column->addWidget(row_);
    }
    // The reference parameters are filtered out here, since the menu stands in for the generic
    // control.
    controls_ = new ParameterControls(model, adjustment_.id(), otherParameters(), false, this);
    column->addWidget(controls_);

    // The panel is the context of these connections, so Qt drops them when it is destroyed and no
    // slot runs on a dead panel.
    connect(&model, &DevelopModel::documentChanged, this, &LensCorrectionPanel::refresh);
    connect(&model.liveDrafts(), &LiveDrafts::draftChanged, this, &LensCorrectionPanel::refresh);
    connect(&model, &DevelopModel::detailsChanged, this, &LensCorrectionPanel::refresh);
    // New services can bring another profiles model or none, so the connection moves before the
    // menu is filled. A hidden panel does not load the list here; showEvent() does that once it
    // appears.
    connect(&model.services(), &DevelopServices::servicesChanged, this, [this] {
        followProfiles();
        refresh();
        if (isVisible() && model_ && model_->services().lensProfiles())
            scope_.start(model_->services().lensProfiles()->refresh());
    });
    // No signal has fired yet, so the first connection and the first menu content are made by
    // hand.
    followProfiles();
    refresh();
}

// The first parameter that carries a reference is the one behind the menu. Nullopt means the
// adjustment has none, and choose() then does nothing.
std::optional<v1::Parameter> LensCorrectionPanel::profileParameter() const {
    for (const v1::Parameter& parameter : adjustment_.parameters())
        if (parameter.has_reference()) return parameter;
    return std::nullopt;
}

std::vector<v1::Parameter> LensCorrectionPanel::otherParameters() const {
    std::vector<v1::Parameter> others;
    for (const v1::Parameter& parameter : adjustment_.parameters())
        if (!parameter.has_reference()) others.push_back(parameter);
    return others;
}

// An empty string stands for no chosen profile as well as for a missing model, parameter or value.
// The menu shows all of these as the camera entry, whose id is empty too.
QString LensCorrectionPanel::currentProfileID() const {
    const std::optional<v1::Parameter> parameter = profileParameter();
    if (!model_ || !parameter) return {};
    const std::optional<v1::ParameterValue> value =
        model_->value(adjustment_.id(), parameter->id());
    return value && value->has_reference() ? QString::fromStdString(value->reference()) : QString();
}

// Empty until the model has details with capture data; detailsChanged then brings the menu up to
// date.
QString LensCorrectionPanel::lensName() const {
    if (!model_ || !model_->details() || !model_->details()->has_capture()) return {};
    return QString::fromStdString(model_->details()->capture().lens());
}

// The menu starts with the camera entry under an empty id, then lists the profiles for the photo's
// lens, then the rest. With profiles A, B and C of which B fits the lens, the sections are camera,
// B, and A with C.
std::vector<design::PopUpSection> LensCorrectionPanel::profileChoices() const {
    std::vector<design::PopUpSection> sections{
        {QString(), {{QString(), developWord("develop.lensProfile.camera")}}}};
    client::LensProfilesModel* profiles = model_ ? model_->services().lensProfiles() : nullptr;
    if (!profiles) return sections;
    const std::vector<v1::LensProfile> forLens = profiles->profilesForLens(lensName());
    // The ids already listed for the lens are remembered so that the second pass over the full
    // list does not offer the same profile twice.
    std::set<std::string> forLensIDs;
    design::PopUpSection lensSection{developWord("develop.lensProfile.forLens"), {}};
    for (const v1::LensProfile& profile : forLens) {
        forLensIDs.insert(profile.lens_profile_id());
        lensSection.items.push_back({QString::fromStdString(profile.lens_profile_id()),
                                     QString::fromStdString(profile.name())});
    }
    // The heading sets these profiles apart from the lens section above. When no profile fits the
    // lens there is nothing to set them apart from, so they go without one.
    design::PopUpSection others{
        forLens.empty() ? QString() : developWord("develop.lensProfile.others"), {}};
    for (const v1::LensProfile& profile : profiles->profiles())
        if (!forLensIDs.count(profile.lens_profile_id()))
            others.items.push_back({QString::fromStdString(profile.lens_profile_id()),
                                    QString::fromStdString(profile.name())});
    // Empty sections are left out, so no heading appears without entries.
    if (!lensSection.items.empty()) sections.push_back(std::move(lensSection));
    if (!others.items.empty()) sections.push_back(std::move(others));
    return sections;
}

// An id that the profiles model cannot find gets the wording for a deleted profile, so a stale
// reference does not look like the camera choice.
QString LensCorrectionPanel::choiceLabel() const {
    const QString id = currentProfileID();
    if (id.isEmpty()) return developWord("develop.lensProfile.camera");
    client::LensProfilesModel* profiles = model_ ? model_->services().lensProfiles() : nullptr;
    if (profiles)
        if (const std::optional<v1::LensProfile> profile = profiles->profile(id.toStdString()))
            return QString::fromStdString(profile->name());
    return developWord("develop.lensProfile.deleted");
}

// Returning early for the same model keeps the call repeatable: a second connection would run
// refresh() twice for one change. The old connection is cut before the new model is taken up, and
// a null model leaves none.
void LensCorrectionPanel::followProfiles() {
    client::LensProfilesModel* profiles = model_ ? model_->services().lensProfiles() : nullptr;
    if (profiles == followed_) return;
    disconnect(profilesFollowed_);
    followed_ = profiles;
    if (profiles)
        profilesFollowed_ = connect(profiles, &client::LensProfilesModel::profilesChanged, this,
                                    &LensCorrectionPanel::refresh);
}

// The whole row disappears without a profiles model, and the menu then keeps its old content
// unseen.
void LensCorrectionPanel::refresh() {
    if (row_) row_->setVisible(model_ && model_->services().lensProfiles());
    if (!menu_ || !model_ || !model_->services().lensProfiles()) return;
    menu_->setContent(profileChoices(), currentProfileID(), choiceLabel(),
                      {{developWord("develop.lensProfile.import"), QStringLiteral("import"),
                        [this] { importLensProfiles(); }},
                       {developWord("develop.lensProfile.manage"), QStringLiteral("manage"),
                        [this] { openManager(); }}});
}

// The empty id of the camera entry is stored as an empty reference, which currentProfileID() reads
// back as no profile. A pick is complete at once, so it is sent with the ended phase.
void LensCorrectionPanel::choose(const QString& id) {
    const std::optional<v1::Parameter> parameter = profileParameter();
    if (!model_ || !parameter) return;
    v1::ParameterValue value;
    value.set_reference(id.toStdString());
    model_->setParameter(adjustment_.id(), parameter->id(), std::move(value),
                         style::ChangePhase::ended);
}

void LensCorrectionPanel::importLensProfiles() { scope_.start(askForFiles()); }

// The file picker is created on first use and kept for later calls.
Task<> LensCorrectionPanel::askForFiles() {
    if (!panel_) panel_ = new design::OpenPanel(window());
    design::OpenPanelOptions options;
    options.files = true;
    options.folders = true;
    options.multiple = true;
    options.title = developWord("develop.lensProfile.import");
    options.directory = QDir::homePath();
    options.filterLabel = developWord("develop.lensProfiles.files");
    options.extensions = {QString::fromLatin1(client::LensProfilesModel::kFileExtension)};
    const QStringList paths = co_await panel_->open(options);
    // The model or its profiles may have gone while the picker was open, so both are tested again
    // after the wait, not just before it.
    if (paths.isEmpty() || !model_ || !model_->services().lensProfiles()) co_return;
    const std::optional<v1::Parameter> parameter = profileParameter();
    if (!parameter) co_return;
    std::vector<QUrl> urls;
    for (const QString& path : paths) urls.push_back(QUrl::fromLocalFile(path));
    // The import starts in the profiles model's tasks instead of scope_, so hiding the panel does
    // not cancel files already picked. The lens and the ids are taken now, as the panel may be
    // showing another photo later.
    client::LensProfilesModel& profiles = *model_->services().lensProfiles();
    client::lensProfileTasks(profiles).start(importAndChoose(
        model_, &profiles, std::move(urls), lensName(), adjustment_.id(), parameter->id()));
}

// Touches no member of the panel, since the panel may be destroyed during the import. The two
// models come as guarded pointers and the rest by value, so all of it stays valid in the
// coroutine.
Task<> LensCorrectionPanel::importAndChoose(QPointer<DevelopModel> model,
                                            QPointer<client::LensProfilesModel> profiles,
                                            std::vector<QUrl> urls, QString lens,
                                            std::string adjustment, std::string parameter) {
    if (!profiles) co_return;
    const std::vector<v1::LensProfile> imported =
        co_await profiles->importProfiles(std::move(urls));
    if (!profiles || !model) co_return;
    // The lens's profiles are asked for after the import, so that the new ones can be among them.
    std::set<std::string> forLens;
    for (const v1::LensProfile& profile : profiles->profilesForLens(lens))
        forLens.insert(profile.lens_profile_id());
    // These pointers lead into imported, which must stay unchanged until the choice is made.
    std::vector<const v1::LensProfile*> importedForLens;
    for (const v1::LensProfile& profile : imported)
        if (forLens.count(profile.lens_profile_id())) importedForLens.push_back(&profile);
    // A profile is set only when the choice is clear. Three imports of which one fits the lens
    // select that one, and a single import is selected even if it does not fit. Three imports of
    // which two or none fit, or an empty result, leave the parameter as it was.
    std::string chosen;
    if (importedForLens.size() == 1)
        chosen = importedForLens.front()->lens_profile_id();
    else if (imported.size() == 1)
        chosen = imported.front().lens_profile_id();
    else
        co_return;
    v1::ParameterValue value;
    value.set_reference(chosen);
    model->setParameter(adjustment, parameter, std::move(value), style::ChangePhase::ended);
}

void LensCorrectionPanel::openManager() { openWindow(QStringLiteral("lens-profiles")); }

// The list is loaded again on each showing, because hideEvent() may have cancelled the previous
// load.
void LensCorrectionPanel::showEvent(QShowEvent* event) {
    CustomPanel::showEvent(event);
    if (model_ && model_->services().lensProfiles())
        scope_.start(model_->services().lensProfiles()->refresh());
}

void LensCorrectionPanel::hideEvent(QHideEvent* event) {
    CustomPanel::hideEvent(event);
    scope_.cancelAll();
}

}  // namespace palomir::develop
