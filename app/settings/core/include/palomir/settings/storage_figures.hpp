#pragma once
// The figures of the storage tab as plain data: byte counts as text, the
// place, keys and colour of each kind of use, and the segments of the usage
// bar. No widgets; the GUI thread for the texts (they read the locale and the
// string tables), any thread for the rest.
#include <QColor>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "palomir/style/theme.hpp"
#include "palomir/v1/system_service.pb.h"

namespace palomir::settings {

// A byte count for people: decimal units of 1000 bytes, the largest unit that
// fits, the number in `locale`, zero as a word, never the exact count. The
// unsigned count is shown as a signed one, so counts past the signed range
// stay at its largest value.
QString byteCountText(std::uint64_t bytes, const QLocale& locale = QLocale());

// A row of the storage list and a segment of its bar: the wire's kinds, and
// the copies folder, which is no wire kind, between the catalog and the
// models.
enum class StoragePlace { catalog = 1, copies, models, thumbnails, bakedResults, compiledModels };

// The place of a wire kind; a kind this build does not know counts as the
// compiled models.
StoragePlace storagePlace(palomir::v1::StorageKind kind);
const char* titleKey(StoragePlace place);
const char* noteKey(StoragePlace place);
QColor storageColor(StoragePlace place, const style::Theme& theme);

// The wire kinds shown after the copies, in their order.
inline constexpr palomir::v1::StorageKind kLaterKinds[] = {
    palomir::v1::STORAGE_KIND_MODELS, palomir::v1::STORAGE_KIND_THUMBNAILS,
    palomir::v1::STORAGE_KIND_BAKED_RESULTS, palomir::v1::STORAGE_KIND_COMPILED_MODELS};

// The first use of `kind` in `uses`.
std::optional<palomir::v1::StorageUse> firstUse(const std::vector<palomir::v1::StorageUse>& uses,
                                                palomir::v1::StorageKind kind);

struct UsageSegment {
    StoragePlace place;
    double width = 0;
    friend bool operator==(const UsageSegment&, const UsageSegment&) = default;
};

inline constexpr double kMinimumSegmentWidth = 2;

// The bar's segments over `barWidth` points in the order of the places: the
// first use of each kind above 0 bytes, and the copies above 0 bytes, each
// barWidth × bytes ÷ total wide but at least 2 points (the fraction is 0 when
// the total is).
std::vector<UsageSegment> usageSegments(const std::vector<palomir::v1::StorageUse>& uses,
                                        std::uint64_t copiesBytes, std::uint64_t totalBytes,
                                        double barWidth);

}  // namespace palomir::settings
