/*
 * Maps merge kinds, reasons, projections and problems to the keys of their texts, and resolves
 * keys into text where a caller wants words. A kind's title and help keys share the last part
 * given by kindName, so each name it returns needs an entry under both prefixes. Failures take the
 * merge's own wording when mergeProblem finds one, and the client's general wording otherwise.
 * movedPercent stands apart and turns a share of movement into a whole percentage.
 */
#include "palomir/library/merge_texts.hpp"

#include <cmath>

#include "palomir/client/backend_texts.hpp"
#include "palomir/library/library_view_text.hpp"

namespace palomir::library {

namespace v1 = palomir::v1;

namespace {

// Movement over this share of the picture is worth telling of.
constexpr double kNotableMovement = 0.1;

QString kindName(v1::MergeKind kind) {
    // Switching on the int lets a number outside the named kinds reach default, so such a kind
    // reads as noise and still yields a usable key.
    switch (int(kind)) {
        case v1::MERGE_KIND_EXPOSURE:
            return QStringLiteral("exposure");
        case v1::MERGE_KIND_LIGHT_TRAILS:
            return QStringLiteral("lightTrails");
        case v1::MERGE_KIND_NIGHT_SKY:
            return QStringLiteral("nightSky");
        case v1::MERGE_KIND_FOCUS:
            return QStringLiteral("focus");
        case v1::MERGE_KIND_PANORAMA:
            return QStringLiteral("panorama");
        default:
            return QStringLiteral("noise");
    }
}

}  // namespace

QString mergeKindTitleKey(v1::MergeKind kind) {
    return QStringLiteral("library.merge.kind.") + kindName(kind);
}

QString mergeKindHelpKey(v1::MergeKind kind) {
    return QStringLiteral("library.merge.help.") + kindName(kind);
}

QString mergeReasonKey(v1::MergeReason reason) {
    switch (int(reason)) {
        case v1::MERGE_REASON_BRACKETS:
            return QStringLiteral("library.merge.reason.brackets");
        case v1::MERGE_REASON_REPEATS:
            return QStringLiteral("library.merge.reason.repeats");
        case v1::MERGE_REASON_LONG_EXPOSURES:
            return QStringLiteral("library.merge.reason.longExposures");
        default:
            return QStringLiteral("library.merge.reason.selected");
    }
}

QString projectionTitleKey(v1::PanoramaProjection projection) {
    switch (int(projection)) {
        case v1::PANORAMA_PROJECTION_RECTILINEAR:
            return QStringLiteral("library.merge.projection.flat");
        case v1::PANORAMA_PROJECTION_CYLINDRICAL:
            return QStringLiteral("library.merge.projection.cylindrical");
        case v1::PANORAMA_PROJECTION_SPHERICAL:
            return QStringLiteral("library.merge.projection.spherical");
        default:
            return QStringLiteral("library.merge.projection.automatic");
    }
}

client::LocalizedText mergeKindTitle(v1::MergeKind kind) {
    return viewText(mergeKindTitleKey(kind));
}

client::LocalizedText mergeKindHelp(v1::MergeKind kind) { return viewText(mergeKindHelpKey(kind)); }

client::LocalizedText mergeProblemText(MergeProblem problem) {
    return client::LocalizedText{QStringLiteral("PalomirLibraryCore"), textKey(problem)};
}

QString mergeString(const QString& key, const std::vector<client::FormatArgument>& arguments) {
    return arguments.empty() ? viewString(key) : viewString(key, arguments);
}

QString mergeFailureText(const client::PalomirError& error) {
    // mergeProblem is asked first because its answer is the more specific one; only an error it
    // does not know falls through to the general text.
    if (const std::optional<MergeProblem> problem = mergeProblem(error))
        return mergeProblemText(*problem).resolved();
    return client::localizedText(error).resolved();
}

std::optional<std::int64_t> movedPercent(double moved) {
    // The finite test must come before the rounding, as llround has no defined result for NaN or
    // infinity. 0.05 gives nothing, while 0.1 itself passes and gives 10.
    if (!std::isfinite(moved) || moved < kNotableMovement) return std::nullopt;
    // Movement beyond the whole picture is capped, so 3.7 gives 100 and not 370; below that 0.256
    // rounds to 26.
    if (moved >= 1) return 100;
    return std::int64_t(std::llround(moved * 100));
}

}  // namespace palomir::library
