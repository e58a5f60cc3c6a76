/*
 * Turns storage sizes into what the storage settings show: size texts, text keys, colours and the
 * segments of the usage bar. Protocol kinds are first mapped to a StoragePlace, which the keys and
 * colours go by. The copies have no kind in that mapping, so their size reaches usageSegments as a
 * separate argument. The functions keep no state.
 */
#include "palomir/settings/storage_figures.hpp"

#include <algorithm>
#include <limits>

#include "palomir/settings/settings_texts.hpp"

namespace palomir::settings {

// Sizes have one decimal and SI units, which step by 1000: 1500000 bytes read "1.5 MB" in an
// English locale. Zero has a text of its own.
QString byteCountText(std::uint64_t bytes, const QLocale& locale) {
    if (bytes == 0) return settingsText("settings.bytes.zero").resolved();
    const auto largest = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
    // Qt takes a signed count. A size above its maximum is held there, as the plain cast would
    // turn it negative.
    const qint64 count = static_cast<qint64>(bytes > largest ? largest : bytes);
    // The same call as the models' download sizes, so both read alike.
    return locale.formattedDataSize(count, 1, QLocale::DataSizeSIFormat);
}

StoragePlace storagePlace(palomir::v1::StorageKind kind) {
    switch (kind) {
        case palomir::v1::STORAGE_KIND_CATALOG:
            return StoragePlace::catalog;
        case palomir::v1::STORAGE_KIND_MODELS:
            return StoragePlace::models;
        case palomir::v1::STORAGE_KIND_THUMBNAILS:
            return StoragePlace::thumbnails;
        case palomir::v1::STORAGE_KIND_BAKED_RESULTS:
            return StoragePlace::bakedResults;
        // Besides the compiled models, this takes in kinds that the switch does not know.
        default:
            return StoragePlace::compiledModels;
    }
}

const char* titleKey(StoragePlace place) {
    switch (place) {
        case StoragePlace::catalog:
            return "settings.storage.catalog";
        case StoragePlace::copies:
            return "settings.storage.copies";
        case StoragePlace::models:
            return "settings.storage.models";
        case StoragePlace::thumbnails:
            return "settings.storage.thumbnails";
        case StoragePlace::bakedResults:
            return "settings.storage.bakedResults";
        // The switch has no default, so a compiler can warn when a new place is not handled. The
        // return below it also serves values outside the enum.
        case StoragePlace::compiledModels:
            break;
    }
    return "settings.storage.compiledModels";
}

const char* noteKey(StoragePlace place) {
    switch (place) {
        case StoragePlace::catalog:
            return "settings.storage.catalog.note";
        case StoragePlace::copies:
            // Unlike the other notes this one has a placeholder, which the caller must fill with
            // an integer.
            return "settings.storage.copies.note %lld";
        case StoragePlace::models:
            return "settings.storage.models.note";
        case StoragePlace::thumbnails:
            return "settings.storage.thumbnails.note";
        case StoragePlace::bakedResults:
            return "settings.storage.bakedResults.note";
        case StoragePlace::compiledModels:
            break;
    }
    return "settings.storage.compiledModels.note";
}

QColor storageColor(StoragePlace place, const style::Theme& theme) {
    // Three places share this yellow and differ in opacity: thumbnails in full, baked results at
    // 0.62 and compiled models at 0.36.
    QColor yellow(242, 207, 29);
    switch (place) {
        case StoragePlace::catalog:
            return theme.primaryInk();
        case StoragePlace::copies:
            return theme.ink();
        case StoragePlace::models:
            return theme.secondaryInk();
        case StoragePlace::thumbnails:
            return yellow;
        case StoragePlace::bakedResults:
            yellow.setAlphaF(0.62f);
            return yellow;
        case StoragePlace::compiledModels:
            break;
    }
    yellow.setAlphaF(0.36f);
    return yellow;
}

std::optional<palomir::v1::StorageUse> firstUse(const std::vector<palomir::v1::StorageUse>& uses,
                                                palomir::v1::StorageKind kind) {
    for (const palomir::v1::StorageUse& use : uses) {
        // The first entry of a kind counts and later ones are ignored. The result is a copy, so it
        // may outlive the list.
        if (use.kind() == kind) return use;
    }
    return std::nullopt;
}

// The segments come in a fixed order, whatever the order of `uses`: catalog, copies, then the
// kinds in kLaterKinds.
std::vector<UsageSegment> usageSegments(const std::vector<palomir::v1::StorageUse>& uses,
                                        std::uint64_t copiesBytes, std::uint64_t totalBytes,
                                        double barWidth) {
    std::vector<UsageSegment> segments;
    const auto add = [&](StoragePlace place, std::uint64_t bytes) {
        // An empty place gets no segment; the minimum width below would otherwise make it visible.
        if (bytes == 0) return;
        // With an unknown total of zero the division is avoided, and segments fall back to the
        // minimum width.
        const double fraction = totalBytes == 0 ? 0.0 : double(bytes) / double(totalBytes);
        // 25 of 100 bytes on a bar 400 wide give 100. Tiny shares are raised to the minimum, so
        // the widths need not add up to the exact used share of the bar.
        segments.push_back({place, std::max(kMinimumSegmentWidth, barWidth * fraction)});
    };
    if (const auto catalog = firstUse(uses, palomir::v1::STORAGE_KIND_CATALOG))
        add(StoragePlace::catalog, catalog->bytes());
    add(StoragePlace::copies, copiesBytes);
    for (const palomir::v1::StorageKind kind : kLaterKinds) {
        if (const auto use = firstUse(uses, kind)) add(storagePlace(kind), use->bytes());
    }
    return segments;
}

}  // namespace palomir::settings
