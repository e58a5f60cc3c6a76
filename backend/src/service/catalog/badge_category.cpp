/*
 * Translates the badge categories of the adjustments into those of the protobuf messages, one case
 * for each.
 */
#include "palomir/service/badge_category.hpp"

#include "palomir/foundation/check.hpp"
#include "palomir/v1/adjustment.pb.h"

namespace palomir::service {

v1::BadgeCategory badge_category_message(adjustments::BadgeCategory category) {
    // Without a default case, compilers that warn about unhandled enumerators can point out a
    // category added later.
    switch (category) {
        case adjustments::BadgeCategory::basic:
            return v1::BADGE_CATEGORY_BASIC;
        case adjustments::BadgeCategory::geometry:
            return v1::BADGE_CATEGORY_GEOMETRY;
        case adjustments::BadgeCategory::local:
            return v1::BADGE_CATEGORY_LOCAL;
        case adjustments::BadgeCategory::retouch:
            return v1::BADGE_CATEGORY_RETOUCH;
        case adjustments::BadgeCategory::ai:
            return v1::BADGE_CATEGORY_AI;
        case adjustments::BadgeCategory::look:
            return v1::BADGE_CATEGORY_LOOK;
        case adjustments::BadgeCategory::detail:
            return v1::BADGE_CATEGORY_DETAIL;
    }
    // Reached only by a value that matches no case above, which fails the check instead of being
    // sent.
    PALOMIR_CHECK(false, "unknown badge category");
}

}  // namespace palomir::service
