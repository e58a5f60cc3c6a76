/*
 * Compares edit documents and gathers the ids of the tables, profiles and mask images they refer
 * to. changed_adjustments names what differs, and edit_categories maps those names to badge
 * categories. The id functions for documents and for settings share the same two collectors, which
 * add to a set the caller passes in, so several sources can be merged and duplicates collapse.
 */
#include "palomir/document/difference.hpp"

namespace palomir::document {
namespace {

// An adjustment missing on both sides is no difference; one missing on a single side is. States
// are compared as a whole, so a changed version or enabled flag counts as much as a changed value.
bool differs(const AdjustmentStates& a, const AdjustmentStates& b, std::string_view id) {
    const auto in_a = a.find(id);
    const auto in_b = b.find(id);
    if (in_a == a.end() || in_b == b.end()) {
        return (in_a == a.end()) != (in_b == b.end());
    }
    return !(in_a->second == in_b->second);
}

std::set<std::string> reference_ids(const AdjustmentStates& states,
                                    adjustments::ReferenceKind kind) {
    std::set<std::string> ids;
    for (const auto& [id, state] : states) {
        collect_reference_ids(id, state.values, kind, ids);
    }
    return ids;
}

}  // namespace

// The result follows catalogue order, with the local adjustments and retouch ids last. Ids the
// catalogue does not name are not compared.
std::vector<std::string> changed_adjustments(const EditDocument& a, const EditDocument& b) {
    std::vector<std::string> changed;
    for (const adjustments::AdjustmentDescriptor* descriptor :
         adjustments::adjustment_catalogue()) {
        if (differs(a.adjustments(), b.adjustments(), descriptor->id)) {
            changed.emplace_back(descriptor->id);
        }
    }
    if (a.local_adjustments() != b.local_adjustments()) {
        changed.emplace_back(k_local_adjustments_id);
    }
    if (a.retouch_spots() != b.retouch_spots()) {
        changed.emplace_back(k_retouch_id);
    }
    return changed;
}

std::set<adjustments::BadgeCategory> edit_categories(const EditDocument& a, const EditDocument& b) {
    std::set<adjustments::BadgeCategory> categories;
    // Local adjustments and retouch have no descriptor to look up here, so their ids are matched
    // first. Two changed adjustments of one category give a single entry.
    for (const std::string& name : changed_adjustments(a, b)) {
        if (name == k_local_adjustments_id) {
            categories.insert(adjustments::BadgeCategory::local);
        } else if (name == k_retouch_id) {
            categories.insert(adjustments::BadgeCategory::retouch);
        } else if (const auto* descriptor = adjustments::find_adjustment(name)) {
            categories.insert(descriptor->badge_category);
        }
    }
    return categories;
}

// The descriptor decides which parameters are references of the wanted kind; the values are only
// read for those. An unknown adjustment adds nothing and is not an error.
void collect_reference_ids(std::string_view adjustment, const adjustments::AdjustmentValues& values,
                           adjustments::ReferenceKind kind, std::set<std::string>& ids) {
    const adjustments::AdjustmentDescriptor* descriptor = adjustments::find_adjustment(adjustment);
    if (descriptor == nullptr) {
        return;
    }
    for (const adjustments::ParameterDescriptor& parameter : descriptor->parameters) {
        const auto* schema = std::get_if<adjustments::ReferenceSchema>(&parameter.schema);
        if (schema == nullptr || schema->kind != kind) {
            continue;
        }
        const auto found = values.find(parameter.id);
        // A missing value is skipped, so partial value maps can be passed.
        if (found == values.end()) {
            continue;
        }
        const auto* reference = std::get_if<adjustments::Reference>(&found->second);
        // The value may hold another type than the schema names, and an empty reference points at
        // nothing; neither adds an id.
        if (reference != nullptr && !reference->empty()) {
            ids.insert(reference->id());
        }
    }
}

void collect_mask_image_ids(std::span<const LocalAdjustment> local_adjustments,
                            std::set<std::string>& ids) {
    for (const LocalAdjustment& adjustment : local_adjustments) {
        for (const SelectionPart& part : adjustment.selection.parts) {
            // Only image masks name an image; the other selection kinds are passed over. Disabled
            // adjustments are included, so their images still count as used.
            if (const auto* mask = std::get_if<ImageMask>(&part.kind)) {
                ids.insert(mask->image_id);
            }
        }
    }
}

std::set<std::string> lut_ids(const EditDocument& document) {
    return reference_ids(document.adjustments(), adjustments::ReferenceKind::lut);
}

std::set<std::string> lens_profile_ids(const EditDocument& document) {
    return reference_ids(document.adjustments(), adjustments::ReferenceKind::lens_profile);
}

std::set<std::string> mask_image_ids(const EditDocument& document) {
    std::set<std::string> ids;
    collect_mask_image_ids(document.local_adjustments(), ids);
    return ids;
}

std::set<std::string> lut_ids_of_settings(const Settings& settings) {
    return reference_ids(settings.adjustments, adjustments::ReferenceKind::lut);
}

std::set<std::string> lens_profile_ids_of_settings(const Settings& settings) {
    return reference_ids(settings.adjustments, adjustments::ReferenceKind::lens_profile);
}

std::set<std::string> mask_image_ids_of_settings(const Settings& settings) {
    std::set<std::string> ids;
    // Settings may leave local adjustments out altogether, which gives an empty set, just like an
    // empty list.
    if (settings.local_adjustments) {
        collect_mask_image_ids(*settings.local_adjustments, ids);
    }
    return ids;
}

}  // namespace palomir::document
