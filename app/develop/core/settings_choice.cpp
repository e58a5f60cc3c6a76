/*
 * Sorts the settings of a copy response into sections a person can tick, and builds from the
 * ticked ids a message holding just those settings. The constructor lists the adjustments by
 * catalogue group, then the masks, then the retouch spots, and gathers the ids ticked at first.
 * The item ids tie the two halves together: settings() and containsMask() look for the same
 * strings the constructor made, so a change to an id's form has to be made in both.
 */
#include "palomir/develop/settings_choice.hpp"

#include <algorithm>

#include "palomir/develop/develop_text.hpp"

namespace palomir::develop {
namespace {

// Keeps mask ids apart from adjustment ids, since both share one set of chosen ids: a mask "m1" is
// listed as "mask/m1".
const QString kMaskPrefix = QStringLiteral("mask/");
const QString kRetouchID = QStringLiteral("retouch");
const QString kGeometrySectionID =
    QStringLiteral("group/") + QString::number(v1::UI_GROUP_GEOMETRY);

}  // namespace

SettingsChoice::SettingsChoice(const v1::CopySettingsResponse& response,
                               const InspectorLayout& layout)
    : settings_(response.settings()) {
    // The catalogue's first entry of each id, in catalogue order.
    std::vector<const v1::Adjustment*> entries;
    // A repeated id in the catalogue would otherwise give the same item twice.
    std::set<std::string> seen;
    for (const v1::Adjustment& adjustment : layout.adjustments()) {
        if (seen.insert(adjustment.id()).second) entries.push_back(&adjustment);
    }
    for (v1::UiGroup group : InspectorLayout::groupOrder()) {
        Section section{QStringLiteral("group/") + QString::number(group), title(group), {}};
        for (const v1::Adjustment* adjustment : entries) {
            if (static_cast<int>(adjustment->ui_group()) != static_cast<int>(group)) continue;
            // An adjustment needs both a catalogue entry and a value in the copied settings to be
            // listed.
            if (!settings_.adjustments().count(adjustment->id())) continue;
            section.items.push_back(Item{QString::fromStdString(adjustment->id()),
                                         Item::Kind::adjustment(*adjustment), true});
        }
        if (!section.items.empty()) sections_.push_back(std::move(section));
    }

    const auto& photoSpecific = response.photo_specific_local_adjustments();
    Section masks{QStringLiteral("masks"), developText(QStringLiteral("develop.rail.masks")), {}};
    for (const v1::LocalAdjustment& mask : settings_.local_adjustments().items()) {
        // A mask tied to its photo is still listed, but as unavailable, which keeps it out of the
        // default choice below.
        const bool specific =
            std::find(photoSpecific.begin(), photoSpecific.end(), mask.id()) != photoSpecific.end();
        masks.items.push_back(Item{kMaskPrefix + QString::fromStdString(mask.id()),
                                   Item::Kind::mask(mask), !specific});
    }
    if (!masks.items.empty()) sections_.push_back(std::move(masks));

    if (const int spots = settings_.retouch_spots().items_size(); spots > 0) {
        sections_.push_back(Section{kRetouchID,
                                    developText(QStringLiteral("develop.rail.heal")),
                                    {Item{kRetouchID, Item::Kind::retouch(spots), true}}});
    }

    for (const Section& section : sections_) {
        // Geometry and retouching are offered but start unticked.
        if (section.id == kGeometrySectionID || section.id == kRetouchID) continue;
        for (const Item& item : section.items) {
            if (item.isAvailable) defaultChoice_.insert(item.id);
        }
    }
}

// Filters the copied settings by id and keeps the masks in their order. Chosen ids that match
// nothing are ignored, and an empty choice gives an empty message.
v1::Settings SettingsChoice::settings(const std::set<QString>& chosen) const {
    v1::Settings picked;
    for (const auto& [id, state] : settings_.adjustments()) {
        if (chosen.contains(QString::fromStdString(id)))
            (*picked.mutable_adjustments())[id] = state;
    }
    for (const v1::LocalAdjustment& mask : settings_.local_adjustments().items()) {
        if (chosen.contains(kMaskPrefix + QString::fromStdString(mask.id()))) {
            *picked.mutable_local_adjustments()->add_items() = mask;
        }
    }
    // The spots are copied as a whole or not at all.
    if (chosen.contains(kRetouchID) && settings_.has_retouch_spots()) {
        *picked.mutable_retouch_spots() = settings_.retouch_spots();
    }
    return picked;
}

bool SettingsChoice::containsMask(const std::set<QString>& chosen) {
    return std::any_of(chosen.begin(), chosen.end(),
                       [](const QString& id) { return id.startsWith(kMaskPrefix); });
}

}  // namespace palomir::develop
