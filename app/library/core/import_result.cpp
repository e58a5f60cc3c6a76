/*
 * Turns a finished import job and its item results into what the user is told: how many photos
 * arrived, which files were duplicates and which failed. Results of several imports can be summed.
 */
#include "palomir/library/import_result.hpp"

#include <algorithm>

#include "palomir/v1/error_code.pb.h"

namespace palomir::library {

namespace {

// The text of a detail of the item's error; empty when it has none.
QString detailText(const palomir::v1::ItemResult& item, const char* name) {
    const auto& details = item.error().details();
    const auto found = details.find(name);
    if (found == details.end() ||
        found->second.kind_case() != palomir::v1::ErrorDetailValue::kStringValue)
        return {};
    return QString::fromStdString(found->second.string_value());
}

}  // namespace

// Lists are appended as they are, so a path reported by both imports appears twice. Neither
// operand changes.
ImportResult ImportResult::adding(const ImportResult& later) const {
    ImportResult sum = *this;
    sum.arrived += later.arrived;
    sum.duplicates.insert(sum.duplicates.end(), later.duplicates.begin(), later.duplicates.end());
    sum.failures.insert(sum.failures.end(), later.failures.begin(), later.failures.end());
    return sum;
}

ImportResult ImportResult::of(const palomir::v1::Job& job,
                              const std::vector<palomir::v1::ItemResult>& items) {
    ImportResult result;
    std::int64_t relinked = 0;
    for (const palomir::v1::ItemResult& item : items) {
        const QString path = QString::fromStdString(item.item());
        switch (item.outcome()) {
            case palomir::v1::ITEM_OUTCOME_SUCCEEDED:
                // Relinked items count as succeeded in the job but bring no new photo, so they are
                // tallied here and subtracted at the end.
                if (item.reason() == "relinked") ++relinked;
                break;
            case palomir::v1::ITEM_OUTCOME_SKIPPED:
                // Of the skipped items, only these two reasons are shown; any other reason leaves
                // no trace in the result.
                if (item.reason() == "duplicate") {
                    result.duplicates.push_back({path, detailText(item, "existing_path")});
                } else if (item.reason() == "not_a_photo") {
                    result.failures.push_back(
                        {path, item.has_error() ? client::PalomirError::fromWire(item.error())
                                                : client::PalomirError(
                                                      palomir::v1::ERROR_CODE_DECODE_UNSUPPORTED,
                                                      "the file is not a photo")});
                }
                break;
            case palomir::v1::ITEM_OUTCOME_FAILED:
                // An item that carries no error of its own is given the job's failure.
                result.failures.push_back(
                    {path, item.has_error() ? client::PalomirError::fromWire(item.error())
                                            : client::PalomirError::fromWire(job.failure())});
                break;
            default:
                break;
        }
    }
    // With 5 succeeded and 2 relinked, 3 arrived. The floor of zero covers a job count lower than
    // the relinked items listed.
    result.arrived = std::max<std::int64_t>(0, std::int64_t(job.succeeded()) - relinked);
    return result;
}

}  // namespace palomir::library
