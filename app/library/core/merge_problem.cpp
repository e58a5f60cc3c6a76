/*
 * Translates merge problems between the enum, the raw words found in errors and the keys of their
 * texts. The lookup from a word goes back through rawValue, so each word is written down once and
 * both directions agree. The overload for client errors first narrows by error code and then hands
 * the word it finds to that lookup.
 */
#include "palomir/library/merge_problem.hpp"

#include <string>
#include <variant>

#include "palomir/v1/error.pb.h"

namespace palomir::library {

// The views point at string literals and so stay valid for the whole run. A value outside the enum
// falls through to an empty view.
std::string_view rawValue(MergeProblem problem) {
    switch (problem) {
        case MergeProblem::tooFewFrames:
            return "too_few_frames";
        case MergeProblem::tooManyFrames:
            return "too_many_frames";
        case MergeProblem::sizesDiffer:
            return "sizes_differ";
        case MergeProblem::unaligned:
            return "unaligned";
        case MergeProblem::changed:
            return "changed";
        case MergeProblem::starsUnmatched:
            return "stars_unmatched";
        case MergeProblem::noOverlap:
            return "no_overlap";
        case MergeProblem::oneView:
            return "one_view";
        case MergeProblem::tooWideFlat:
            return "too_wide_flat";
        case MergeProblem::tooLarge:
            return "too_large";
        case MergeProblem::notRaw:
            return "not_raw";
    }
    return {};
}

QString textKey(MergeProblem problem) {
    switch (problem) {
        case MergeProblem::tooFewFrames:
            return QStringLiteral("library.merge.problem.tooFewFrames");
        case MergeProblem::tooManyFrames:
            return QStringLiteral("library.merge.problem.tooManyFrames");
        case MergeProblem::sizesDiffer:
            return QStringLiteral("library.merge.problem.sizesDiffer");
        case MergeProblem::unaligned:
            return QStringLiteral("library.merge.problem.unaligned");
        case MergeProblem::changed:
            return QStringLiteral("library.merge.problem.changed");
        case MergeProblem::starsUnmatched:
            return QStringLiteral("library.merge.problem.starsUnmatched");
        case MergeProblem::noOverlap:
            return QStringLiteral("library.merge.problem.noOverlap");
        case MergeProblem::oneView:
            return QStringLiteral("library.merge.problem.oneView");
        case MergeProblem::tooWideFlat:
            return QStringLiteral("library.merge.problem.tooWideFlat");
        case MergeProblem::tooLarge:
            return QStringLiteral("library.merge.problem.tooLarge");
        case MergeProblem::notRaw:
            return QStringLiteral("library.merge.problem.notRaw");
    }
    return {};
}

// The match is exact and case-sensitive, and an unknown word gives nullopt. A new problem must
// also be in kAllMergeProblems, or its word is not found here even though rawValue knows it.
std::optional<MergeProblem> mergeProblem(std::string_view raw) {
    for (const MergeProblem problem : kAllMergeProblems) {
        if (rawValue(problem) == raw) return problem;
    }
    return std::nullopt;
}

// An unsupported decode means notRaw by its code alone, without a look at the details. An invalid
// argument needs a "problem" detail: the text "no_overlap" gives noOverlap, while a missing detail
// or an unknown word gives nullopt.
std::optional<MergeProblem> mergeProblem(const client::PalomirError& error) {
    if (error.code == palomir::v1::ERROR_CODE_DECODE_UNSUPPORTED) return MergeProblem::notRaw;
    if (error.code != palomir::v1::ERROR_CODE_INVALID_ARGUMENT) return std::nullopt;
    const auto found = error.details.find("problem");
    if (found == error.details.end()) return std::nullopt;
    // get_if yields null instead of throwing when the detail holds another type than text.
    const std::string* text = std::get_if<std::string>(&found->second);
    if (text == nullptr) return std::nullopt;
    return mergeProblem(*text);
}

}  // namespace palomir::library
