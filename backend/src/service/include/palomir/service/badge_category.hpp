#pragma once

// The wire value of an adjustment's badge category, shared by everything that
// tells clients which kinds of edit a version carries: the module service's
// adjustment list, the catalog's version summaries and the events of document
// commits. Pure function, any thread.

#include "palomir/adjustments/descriptor.hpp"

namespace palomir::v1 {
enum BadgeCategory : int;
}  // namespace palomir::v1

namespace palomir::service {

// basic ... detail become BADGE_CATEGORY_BASIC (1) ... BADGE_CATEGORY_DETAIL (7):
// the engine's value plus one. A value outside the seven ends the process.
v1::BadgeCategory badge_category_message(adjustments::BadgeCategory category);

}  // namespace palomir::service
