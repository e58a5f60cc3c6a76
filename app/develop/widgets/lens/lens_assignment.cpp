/*
 * Lets the user choose a profile for a lens and confirm what that does to the photos taken with
 * it. The free functions at the top look up profiles in the model and turn a lens or a previewed
 * assignment into texts and menu entries. LensRow shows one lens with its counts and a menu, and
 * reports a new choice through a callback. AssignmentCard takes the previewed numbers, spells them
 * out and offers the buttons that fit them. Neither widget changes the model itself; the caller
 * acts on their callbacks.
 */
#include "palomir/develop/lens/lens_assignment.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <set>

#include "palomir/client/lens_profiles_model.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/parts/profile_menu_button.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace {

// The key holds a %lld place for the number, which is why counts are passed as 64-bit integers.
QString counted(const char* key, std::int64_t count) {
    return client::Strings::launch().format(developText(QString::fromLatin1(key)), {count});
}

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Joins the lens name and the profile id, so the same lens with another profile counts as a
// different assignment. Lens "A" with profile "p1" gives "A/p1".
QString LensAssignment::id() const {
    return q(lens.name()) + QLatin1Char('/') + q(profile.lens_profile_id());
}

// Empty when the model has no profile under the lens's id, so callers must test the result before
// they use it.
std::optional<v1::LensProfile> currentProfile(const client::LensProfilesModel& model,
                                              const v1::Lens& lens) {
    return model.profile(lens.lens_profile_id());
}

// Keeps the order of the ids in the lens and leaves out those the model does not know, so the
// result can be shorter than the id list.
std::vector<v1::LensProfile> matchingProfiles(const client::LensProfilesModel& model,
                                              const v1::Lens& lens) {
    std::vector<v1::LensProfile> found;
    for (const std::string& id : lens.matching_profile_ids())
        if (std::optional<v1::LensProfile> profile = model.profile(id))
            found.push_back(std::move(*profile));
    return found;
}

// Gives two fields in a fixed order, the lens name and the profile name. The second is empty when
// the lens has no known profile.
QStringList lensSearchFields(const client::LensProfilesModel& model, const v1::Lens& lens) {
    const std::optional<v1::LensProfile> profile = currentProfile(model, lens);
    return {q(lens.name()), profile ? q(profile->name()) : QString()};
}

// Builds the menu in up to three sections: no profile, the profiles that match the lens, then the
// rest. With profiles a, b, c and b matching, the sections hold the entry for none, then b, then a
// and c. The entry for none carries an empty id.
std::vector<design::PopUpSection> lensProfileChoices(const client::LensProfilesModel& model,
                                                     const v1::Lens& lens) {
    std::vector<design::PopUpSection> sections{
        {QString(), {{QString(), developWord("develop.lensProfiles.none")}}}};
    const std::vector<v1::LensProfile> matching = matchingProfiles(model, lens);
    // A set of the matching ids keeps a profile from being listed in both sections.
    const std::set<std::string> matchingIDs(lens.matching_profile_ids().begin(),
                                            lens.matching_profile_ids().end());
    design::PopUpSection forLens{developWord("develop.lensProfile.forLens"), {}};
    for (const v1::LensProfile& profile : matching)
        forLens.items.push_back({q(profile.lens_profile_id()), q(profile.name())});
    // Without matching profiles there is nothing to set the rest apart from, so the section gets
    // no heading.
    design::PopUpSection others{
        matching.empty() ? QString() : developWord("develop.lensProfile.others"), {}};
    for (const v1::LensProfile& profile : model.profiles())
        if (!matchingIDs.count(profile.lens_profile_id()))
            others.items.push_back({q(profile.lens_profile_id()), q(profile.name())});
    // Empty sections are left out, so no heading stands without entries.
    if (!forLens.items.empty()) sections.push_back(std::move(forLens));
    if (!others.items.empty()) sections.push_back(std::move(others));
    return sections;
}

// Turns the previewed counts into the lines of the card. With 10 photos, 3 already on the profile
// and 2 on another, the lines say 7 to change, 3 already there, 2 with another profile, and the
// closing note. The line about other profiles is the one emphasised, as those photos need a
// decision.
std::vector<AssignmentLine> assignmentDetails(const LensAssignment& assignment) {
    const v1::PreviewLensProfileResponse& preview = assignment.preview;
    // The backend counts those already using the profile among the photos;
    // an answer that does not must not wrap around.
    const std::int64_t changing = std::max<std::int64_t>(
        0, std::int64_t(preview.photos()) - std::int64_t(preview.with_profile()));
    // The count and the closing note are present whatever the numbers are; the two lines between
    // appear only for counts above zero.
    std::vector<AssignmentLine> lines{
        {counted("develop.lensProfiles.assign.count %lld", changing), false}};
    if (preview.with_profile() > 0)
        lines.push_back(
            {counted("develop.lensProfiles.assign.already %lld", preview.with_profile()), false});
    if (preview.with_other_profile() > 0)
        lines.push_back(
            {counted("develop.lensProfiles.assign.other %lld", preview.with_other_profile()),
             true});
    lines.push_back({developWord("develop.lensProfiles.assign.later"), false});
    return lines;
}

// --- The lens row --------------------------------------------------------------

LensRow::LensRow(const v1::Lens& lens, int index, const client::LensProfilesModel& model,
                 std::function<void(const QString& id, const v1::Lens& lens)> onChoose,
                 QWidget* parent)
    : ListRow(index, parent), lens_(lens) {
    setObjectName(q(lens.name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(kInset), int(kVerticalPadding), int(kInset), int(kVerticalPadding));
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    auto* name = new design::ElidedLabel(
        q(lens.name()), style::Typography::label(),
        [](const style::Theme& theme) { return theme.primaryInk(); }, this, Qt::ElideRight);
    name->setObjectName(QStringLiteral("name"));
    texts->addWidget(name);
    auto* counts = new QHBoxLayout;
    counts->setContentsMargins(0, 0, 0, 0);
    counts->setSpacing(8);
    auto* photos = new design::TextLabel(
        counted("develop.lensProfiles.photos %lld", lens.photos()), style::Typography::body(),
        [](const style::Theme& theme) { return theme.ink(); }, false, this);
    photos->setObjectName(QStringLiteral("photos"));
    counts->addWidget(photos);
    const std::optional<v1::LensProfile> current = currentProfile(model, lens);
    const std::vector<v1::LensProfile> matching = matchingProfiles(model, lens);
    // The number of matching profiles is a hint that a choice is open, so it is shown only while
    // the lens has no known profile and there is at least one match.
    if (!current && !matching.empty()) {
        auto* count = new design::TextLabel(
            counted("develop.lensProfiles.matching %lld", std::int64_t(matching.size())),
            style::Typography::body(), [](const style::Theme& theme) { return theme.accentInk(); },
            false, this);
        count->setObjectName(QStringLiteral("matching"));
        counts->addWidget(count);
    }
    counts->addStretch(1);
    texts->addLayout(counts);
    row->addLayout(texts, 1);

    // The callback is moved into the menu's handler, which keeps it for the life of the menu. The
    // parameter must not be used after this point.
    menu_ = new ProfileMenuButton(
        [this, onChoose = std::move(onChoose)](const QString& id) {
            // Choosing what is already set reports nothing. This covers the entry for none as
            // well: its empty id equals that of a lens without a profile.
            if (id.toStdString() == lens_.lens_profile_id()) return;
            // The lens goes along from the row's own copy, since the reference given to the
            // constructor may be gone by then.
            if (onChoose) onChoose(id, lens_);
        },
        this);
    menu_->setObjectName(QStringLiteral("profileMenu"));
    menu_->setMaximumWidth(int(kMenuWidth));
    menu_->setContent(lensProfileChoices(model, lens), q(lens.lens_profile_id()),
                      current ? q(current->name()) : developWord("develop.lensProfiles.none"));
    // With no profiles in the model the entry for none would be the only one, so the menu is
    // disabled.
    menu_->setEnabled(!model.profiles().empty());
    row->addWidget(menu_, 1, Qt::AlignRight | Qt::AlignVCenter);
}

// Collects the texts of the row's labels. The labels were created with the row as parent, so the
// direct children are enough even though they sit in nested layouts. The menu is neither kind of
// label and is left out.
QStringList LensRow::shownTexts() const {
    QStringList texts;
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (auto* elided = qobject_cast<design::ElidedLabel*>(child))
            texts.push_back(elided->text());
        else if (auto* label = qobject_cast<design::TextLabel*>(child))
            texts.push_back(label->text());
    }
    return texts;
}

// --- The card ------------------------------------------------------------------

AssignmentCard::AssignmentCard(const LensAssignment& assignment,
                               const std::function<void(bool replaceOthers)>& onConfirm,
                               const std::function<void()>& onCancel, QWidget* parent)
    : QWidget(parent), assignment_(assignment) {
    setObjectName(QStringLiteral("AssignmentCard"));
    setFixedWidth(int(kWidth));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(kPadding), int(kPadding), int(kPadding), int(kPadding));
    column->setSpacing(14);
    column->addWidget(new design::SymbolLabel(
                          style::symbol("camera.aperture"), 22,
                          [](const style::Theme& theme) { return theme.accentInk(); }, this),
                      0, Qt::AlignLeft);
    auto* title = new design::TextLabel(
        client::Strings::launch().format(
            developText(QStringLiteral("develop.lensProfiles.assign.title %@ %@")),
            {q(assignment.profile.name()), q(assignment.lens.name())}),
        style::Typography::heading(), [](const style::Theme& theme) { return theme.primaryInk(); },
        true, this);
    title->setObjectName(QStringLiteral("title"));
    column->addWidget(title);
    auto* details = new QVBoxLayout;
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(6);
    for (const AssignmentLine& line : assignmentDetails(assignment)) {
        // Kept beside the label so that detailTexts can return the lines without searching the
        // widgets.
        details_.push_back(line.text);
        auto* label = new design::TextLabel(
            line.text, style::Typography::body(),
            line.emphasised
                ? design::InkRole([](const style::Theme& theme) { return theme.primaryInk(); })
                : design::InkRole([](const style::Theme& theme) { return theme.ink(); }),
            true, this);
        details->addWidget(label);
    }
    column->addLayout(details);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    // Makes a click handler with a fixed answer. It holds its own copy of onConfirm, because the
    // constructor's reference is no longer valid when a click comes.
    const auto confirm = [onConfirm](bool replace) {
        return [onConfirm, replace] {
            if (onConfirm) onConfirm(replace);
        };
    };
    cancel_ = new design::SecondaryButton(developWord("develop.lensProfiles.cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    connect(cancel_, &QAbstractButton::clicked, this, [onCancel] {
        if (onCancel) onCancel();
    });
    buttons->addWidget(cancel_);
    // Photos that already have another profile call for a choice: keep answers false and replace
    // answers true. Without such photos there is nothing to replace, so a single apply button
    // answers false. One of replace_ and apply_ is made, never both, and defaultButton relies on
    // that.
    if (assignment.preview.with_other_profile() > 0) {
        keep_ = new design::SecondaryButton(developWord("develop.lensProfiles.assign.keep"), this);
        keep_->setObjectName(QStringLiteral("keep"));
        connect(keep_, &QAbstractButton::clicked, this, confirm(false));
        buttons->addWidget(keep_);
        replace_ =
            new design::PrimaryButton(developWord("develop.lensProfiles.assign.replace"), this);
        replace_->setObjectName(QStringLiteral("replace"));
        connect(replace_, &QAbstractButton::clicked, this, confirm(true));
        buttons->addWidget(replace_);
    } else {
        apply_ = new design::PrimaryButton(developWord("develop.lensProfiles.assign.apply"), this);
        apply_->setObjectName(QStringLiteral("apply"));
        connect(apply_, &QAbstractButton::clicked, this, confirm(false));
        buttons->addWidget(apply_);
    }
    column->addLayout(buttons);
}

QStringList AssignmentCard::detailTexts() const { return details_; }

// Replace is the default where the card offers the choice, and apply is where it does not.
QAbstractButton* AssignmentCard::defaultButton() const {
    return replace_ ? static_cast<QAbstractButton*>(replace_)
                    : static_cast<QAbstractButton*>(apply_);
}

// The theme is looked up at each paint, so a repaint after a change of theme uses the new fill.
void AssignmentCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), style::ViewContext::themeOf(this).cardFill());
}

}  // namespace palomir::develop
