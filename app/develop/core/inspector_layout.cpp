/*
 * Sorts a flat list of adjustments into the groups an inspector shows, and answers lookups by id.
 * The constructor first fills the id map and then walks the fixed group order, letting Group::make
 * pick and sort the members of each group. A group without members is left out, and a group listed
 * as an enhancement is set apart from the ordered ones. Hidden ids are missing from the groups but
 * stay in the id map, so lookups still find them. Nothing changes after construction.
 */
#include "palomir/develop/inspector_layout.hpp"

#include <algorithm>
#include <set>

#include "palomir/develop/develop_text.hpp"

namespace palomir::develop {
namespace {

bool isHidden(const std::string& id) {
    const auto& hidden = InspectorLayout::hiddenAdjustments();
    return std::find(hidden.begin(), hidden.end(), id) != hidden.end();
}

// 0 for the ids that lead a group, 2 for the one that ends it, 1 otherwise.
int run(const std::string& id) {
    if (id == "color_adjust" || id == "detail") return 0;
    if (id == "hot_pixels") return 2;
    return 1;
}

}  // namespace

const std::vector<v1::UiGroup>& InspectorLayout::groupOrder() {
    // The constructor walks this list alone, so a group missing here gets no section, though its
    // adjustments can still be looked up by id.
    static const std::vector<v1::UiGroup> order{
        v1::UI_GROUP_LIGHT,   v1::UI_GROUP_COLOR,  v1::UI_GROUP_DETAIL,  v1::UI_GROUP_QUALITY,
        v1::UI_GROUP_EFFECTS, v1::UI_GROUP_OPTICS, v1::UI_GROUP_GEOMETRY};
    return order;
}

const std::vector<std::string>& InspectorLayout::hiddenAdjustments() {
    static const std::vector<std::string> hidden{"crop_rotate", "orientation", "perspective",
                                                 "film_simulation"};
    return hidden;
}

const std::vector<v1::UiGroup>& InspectorLayout::enhancementGroups() {
    static const std::vector<v1::UiGroup> enhancements{v1::UI_GROUP_QUALITY};
    return enhancements;
}

std::optional<InspectorLayout::Group> InspectorLayout::Group::make(
    v1::UiGroup group, const std::vector<v1::Adjustment>& adjustments) {
    std::vector<v1::Adjustment> members;
    std::set<std::string> seen;
    for (const v1::Adjustment& adjustment : adjustments) {
        // Only an id's first entry counts, so a group agrees with the lookup.
        if (!seen.insert(adjustment.id()).second) continue;
        // The test comes after the id was marked as seen: if an id's first entry belongs to
        // another group, a later entry that names this group is passed over.
        if (static_cast<int>(adjustment.ui_group()) != static_cast<int>(group)) continue;
        if (isHidden(adjustment.id())) continue;
        members.push_back(adjustment);
    }
    if (members.empty()) return std::nullopt;
    // The sort has to be stable, since most ids share rank 1 and must keep the order they came in:
    // a, hot_pixels, b, detail becomes detail, a, b, hot_pixels.
    std::stable_sort(
        members.begin(), members.end(),
        [](const v1::Adjustment& a, const v1::Adjustment& b) { return run(a.id()) < run(b.id()); });
    return Group{group, std::move(members)};
}

InspectorLayout::InspectorLayout(std::vector<v1::Adjustment> adjustments)
    : adjustments_(std::move(adjustments)) {
    // try_emplace keeps the first entry of a repeated id, the same one Group::make counts.
    for (const v1::Adjustment& adjustment : adjustments_) {
        byID_.try_emplace(adjustment.id(), adjustment);
    }
    for (v1::UiGroup group : groupOrder()) {
        std::optional<Group> built = Group::make(group, adjustments_);
        if (!built) continue;
        const auto& apart = enhancementGroups();
        if (std::find(apart.begin(), apart.end(), group) != apart.end()) {
            // There is room for one enhancement group; if enhancementGroups() named several, the
            // first non-empty one in group order would be kept.
            if (!enhancements_) enhancements_ = std::move(built);
        } else {
            groups_.push_back(std::move(*built));
        }
    }
}

const v1::Adjustment* InspectorLayout::adjustment(const std::string& id) const {
    // The pointer leads into the map of this layout, so it must not outlive the layout.
    const auto found = byID_.find(id);
    return found == byID_.end() ? nullptr : &found->second;
}

const v1::Parameter* InspectorLayout::parameter(const std::string& adjustment,
                                                const std::string& parameter) const {
    const v1::Adjustment* found = this->adjustment(adjustment);
    if (!found) return nullptr;
    for (const v1::Parameter& candidate : found->parameters()) {
        if (candidate.id() == parameter) return &candidate;
    }
    return nullptr;
}

client::LocalizedText title(v1::UiGroup group) {
    // Switching on the plain number lets a value without a case, such as one a newer backend
    // sends, fall through to the "other" title.
    switch (static_cast<int>(group)) {
        case v1::UI_GROUP_LIGHT:
            return developText(QStringLiteral("develop.group.light"));
        case v1::UI_GROUP_COLOR:
            return developText(QStringLiteral("develop.group.color"));
        case v1::UI_GROUP_DETAIL:
            return developText(QStringLiteral("develop.group.detail"));
        case v1::UI_GROUP_OPTICS:
            return developText(QStringLiteral("develop.group.optics"));
        case v1::UI_GROUP_GEOMETRY:
            return developText(QStringLiteral("develop.group.geometry"));
        case v1::UI_GROUP_EFFECTS:
            return developText(QStringLiteral("develop.group.effects"));
        case v1::UI_GROUP_QUALITY:
            return developText(QStringLiteral("develop.group.quality"));
        default:
            return developText(QStringLiteral("develop.group.other"));
    }
}

}  // namespace palomir::develop
