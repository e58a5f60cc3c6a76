#pragma once

// The named reasons the backend gives when frames cannot be merged, with the
// text key each is shown with. Plain values; any thread.

#include <QString>
#include <array>
#include <optional>
#include <string_view>

#include "palomir/client/palomir_error.hpp"

namespace palomir::library {

// In the order the merge screens list them.
enum class MergeProblem {
    tooFewFrames,
    tooManyFrames,
    sizesDiffer,
    unaligned,
    changed,
    starsUnmatched,
    noOverlap,
    oneView,
    tooWideFlat,
    tooLarge,
    notRaw,
};

inline constexpr std::array<MergeProblem, 11> kAllMergeProblems{
    MergeProblem::tooFewFrames, MergeProblem::tooManyFrames, MergeProblem::sizesDiffer,
    MergeProblem::unaligned,    MergeProblem::changed,       MergeProblem::starsUnmatched,
    MergeProblem::noOverlap,    MergeProblem::oneView,       MergeProblem::tooWideFlat,
    MergeProblem::tooLarge,     MergeProblem::notRaw,
};

// The text the backend puts into an error's detail "problem".
std::string_view rawValue(MergeProblem problem);
// The key of the problem's text in the library's string table.
QString textKey(MergeProblem problem);

// The problem whose raw value is exactly `raw`, else nothing.
std::optional<MergeProblem> mergeProblem(std::string_view raw);
// The problem an error names: any undecodable frame is `notRaw`; a refused
// argument names the problem of its text detail "problem"; nothing else
// names one.
std::optional<MergeProblem> mergeProblem(const client::PalomirError& error);

}  // namespace palomir::library
