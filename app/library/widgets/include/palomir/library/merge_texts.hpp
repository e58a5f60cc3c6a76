#pragma once

// The texts of the merge screens: the title and help of each merge kind, the
// reason frames were grouped, the projection choices, the text of a merge
// problem, and the whole percentage of a moved share. The kind and problem
// texts here are the one source for the sheet, its rows, the notices and
// the job list. Kinds compare by number: an unspecified kind, or a number
// outside the enumeration, reads as noise. Resolved in this run's language.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "palomir/client/localized_text.hpp"
#include "palomir/client/palomir_error.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/library/merge_problem.hpp"
#include "palomir/v1/merge_service.pb.h"

namespace palomir::library {

// The keys in the "PalomirLibrary" table.
QString mergeKindTitleKey(palomir::v1::MergeKind kind);
QString mergeKindHelpKey(palomir::v1::MergeKind kind);
QString mergeReasonKey(palomir::v1::MergeReason reason);
QString projectionTitleKey(palomir::v1::PanoramaProjection projection);

client::LocalizedText mergeKindTitle(palomir::v1::MergeKind kind);
client::LocalizedText mergeKindHelp(palomir::v1::MergeKind kind);
// The problem's text (the library core's table).
client::LocalizedText mergeProblemText(MergeProblem problem);

// A text of the merge screens' table, its specifiers filled.
QString mergeString(const QString& key, const std::vector<client::FormatArgument>& arguments = {});

// Why a merge or its preview failed: the problem the error names, else the
// error's own text.
QString mergeFailureText(const client::PalomirError& error);

// The projection choices of a panorama, in the order shown.
inline constexpr palomir::v1::PanoramaProjection kProjectionOptions[] = {
    palomir::v1::PANORAMA_PROJECTION_UNSPECIFIED,
    palomir::v1::PANORAMA_PROJECTION_RECTILINEAR,
    palomir::v1::PANORAMA_PROJECTION_CYLINDRICAL,
    palomir::v1::PANORAMA_PROJECTION_SPHERICAL,
};

// The share that moved as a whole percentage (halves away from zero), when
// it is worth telling: at least a tenth. A share that is not a finite
// number tells nothing; one above the whole picture reads 100.
std::optional<std::int64_t> movedPercent(double moved);

}  // namespace palomir::library
