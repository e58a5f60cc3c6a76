#pragma once

// Which parts of two edit documents differ, and which library resources (lookup
// tables, lens profiles, mask images) a document or a selection of settings
// names. Pure functions; any thread.

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/adjustments/descriptor.hpp"
#include "palomir/document/document.hpp"

namespace palomir::document {

// Adjustment ids in catalogue order, then "local_adjustments", then "retouch":
// what differs between the two documents, whatever their order.
std::vector<std::string> changed_adjustments(const EditDocument& a, const EditDocument& b);

// The badge categories of what differs.
std::set<adjustments::BadgeCategory> edit_categories(const EditDocument& a, const EditDocument& b);

// Resource ids exactly as the documents spell them, disabled edits included.
std::set<std::string> lut_ids(const EditDocument& document);
std::set<std::string> lens_profile_ids(const EditDocument& document);
std::set<std::string> mask_image_ids(const EditDocument& document);
std::set<std::string> lut_ids_of_settings(const Settings& settings);
std::set<std::string> lens_profile_ids_of_settings(const Settings& settings);
std::set<std::string> mask_image_ids_of_settings(const Settings& settings);

// Adds the non-empty references of the given kind that the values of
// `adjustment` hold; an adjustment the catalogue does not know adds nothing.
void collect_reference_ids(std::string_view adjustment, const adjustments::AdjustmentValues& values,
                           adjustments::ReferenceKind kind, std::set<std::string>& ids);

// Adds the image id of every image-mask part.
void collect_mask_image_ids(std::span<const LocalAdjustment> local_adjustments,
                            std::set<std::string>& ids);

}  // namespace palomir::document
