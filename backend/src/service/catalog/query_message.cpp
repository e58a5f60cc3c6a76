/*
 * Translates a search received as a protobuf message into the catalog's own query, nested searches
 * included. Plain fields are copied, and optional ones stay absent when the message leaves them
 * out. A folder or file path is looked up in the catalog and replaced by an identifier, so
 * translating needs an open catalog. Unknown flags, categories and paths end it with an error,
 * while an unknown status or sort order falls back.
 */
#include "palomir/service/query_message.hpp"

#include <filesystem>
#include <string>

#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::service::detail {
namespace {

std::vector<std::string> copy_of(const google::protobuf::RepeatedPtrField<std::string>& texts) {
    return {texts.begin(), texts.end()};
}

// The caller passes presence separately, because the protobuf getter returns a default message for
// an unset field, which would look like a range without bounds. Each bound is optional too: a
// minimum of 100 alone leaves the maximum open.
std::optional<catalog::NumberRange> range_of(bool present, const v1::NumberRange& range) {
    if (!present) {
        return std::nullopt;
    }
    catalog::NumberRange copied;
    if (range.has_minimum()) copied.minimum = range.minimum();
    if (range.has_maximum()) copied.maximum = range.maximum();
    return copied;
}

// An empty text on the wire stands for a bound that was not given, so it must not reach the query
// as a value.
std::optional<std::string> unless_empty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// Three-way wire states: unspecified is absent, the first named value true,
// any other false.
std::optional<bool> state_of(int value, int yes) {
    if (value == 0) return std::nullopt;
    return value == yes;
}

}  // namespace

// Calls itself for the nested queries, so every rule here holds at each depth. An error from a
// nested query is returned unchanged and does not tell which one it came from.
Result<catalog::Query> query_from_message(catalog::Catalog& catalog, const v1::Query& message) {
    catalog::Query query;
    query.text = message.text();
    query.cameras = copy_of(message.cameras());
    query.lenses = copy_of(message.lenses());
    query.iso = range_of(message.has_iso(), message.iso());
    query.aperture = range_of(message.has_aperture(), message.aperture());
    query.exposure_time = range_of(message.has_exposure_time(), message.exposure_time());
    query.focal_length = range_of(message.has_focal_length(), message.focal_length());
    query.rating = range_of(message.has_rating(), message.rating());
    // The flags arrive as plain integers, so numbers outside the enumeration can occur. They are
    // refused, since dropping one would quietly change what the search finds.
    for (const int flag : message.flags()) {
        switch (flag) {
            case v1::FLAG_UNFLAGGED:
                query.flags.push_back(catalog::Flag::unflagged);
                break;
            case v1::FLAG_PICKED:
                query.flags.push_back(catalog::Flag::picked);
                break;
            case v1::FLAG_REJECTED:
                query.flags.push_back(catalog::Flag::rejected);
                break;
            default:
                return invalid_argument("flags", "it names no flag", "an argument is not valid");
        }
    }
    query.file_name_contains = message.file_name_contains();
    query.file_name_starts_with = message.file_name_starts_with();
    query.tags_all = copy_of(message.tags_all());
    query.tags_any = copy_of(message.tags_any());
    query.tags_none = copy_of(message.tags_none());
    query.capture_from = unless_empty(message.capture_from());
    query.capture_until = unless_empty(message.capture_until());
    query.clock_from = unless_empty(message.clock_from());
    query.clock_until = unless_empty(message.clock_until());
    if (message.has_area()) {
        // Filled by position in the order south, west, north, east; a swapped pair of numbers
        // would still compile.
        query.area = catalog::GeoArea{message.area().south(), message.area().west(),
                                      message.area().north(), message.area().east()};
    }
    // An empty path means no limit to a folder. A path the catalog does not know is an error, so
    // the client can tell it from a folder without matches.
    if (!message.folder().empty()) {
        Result<std::optional<catalog::Identifier<catalog::FolderTable>>> folder =
            catalog::folder_at(catalog, std::filesystem::path(message.folder()));
        if (!folder.ok()) {
            return folder.error();
        }
        if (!folder.value().has_value()) {
            return Error(ErrorCode::not_found, "the catalog has no such folder")
                .with_detail("entity", "folder")
                .with_detail("id", message.folder());
        }
        // The arrow reaches through the optional to the identifier, whose value() is the bare
        // number the query stores.
        query.folder_id = folder.value()->value();
    }
    query.include_subfolders = message.include_subfolders();
    if (!message.file_path().empty()) {
        Result<std::optional<catalog::FileRecord>> file =
            catalog::file_at(catalog, std::filesystem::path(message.file_path()));
        if (!file.ok()) {
            return file.error();
        }
        if (!file.value().has_value()) {
            return Error(ErrorCode::not_found, "the catalog has no such file")
                .with_detail("entity", "file")
                .with_detail("path", message.file_path());
        }
        // The file only serves to find its photo: the query keeps the photo's identifier, not the
        // file's.
        query.asset_id = file.value()->asset_id;
    }
    query.formats = copy_of(message.formats());
    switch (message.status()) {
        case v1::FILE_STATUS_ONLINE:
            query.status = catalog::FileStatus::online;
            break;
        case v1::FILE_STATUS_MISSING:
            query.status = catalog::FileStatus::missing;
            break;
        case v1::FILE_STATUS_CHANGED:
            query.status = catalog::FileStatus::changed;
            break;
        case v1::FILE_STATUS_OFFLINE:
            query.status = catalog::FileStatus::offline;
            break;
        // An unspecified or unknown status sets no filter and is not refused, unlike an unknown
        // flag.
        default:
            break;
    }
    query.with_companion = state_of(message.companion(), v1::COMPANION_STATE_WITH);
    query.raw = state_of(message.raw(), v1::RAW_STATE_RAW);
    query.edited = state_of(message.edit_state(), v1::EDIT_STATE_EDITED);
    for (const int category : message.categories_any()) {
        // The cast below accepts any number, so the range is tested first. Basic and detail have
        // to stay the lowest and highest wire values; a category added beyond them is refused
        // until this test is widened.
        if (category < v1::BADGE_CATEGORY_BASIC || category > v1::BADGE_CATEGORY_DETAIL) {
            return invalid_argument("categories_any",
                                    "it names a category the engine does not have",
                                    "an argument is not valid");
        }
        // Wire categories run one above the engine's, so 3 becomes 2. Both enumerations must keep
        // the same order.
        query.categories_any.push_back(static_cast<adjustments::BadgeCategory>(category - 1));
    }
    // Each nested message is translated in full, including its own folder and file lookups, and
    // one failure discards the whole query.
    for (const v1::Query& nested : message.any_of()) {
        Result<catalog::Query> translated = query_from_message(catalog, nested);
        if (!translated.ok()) {
            return translated.error();
        }
        query.any_of.push_back(std::move(translated).value());
    }
    for (const v1::Query& nested : message.none_of()) {
        Result<catalog::Query> translated = query_from_message(catalog, nested);
        if (!translated.ok()) {
            return translated.error();
        }
        query.none_of.push_back(std::move(translated).value());
    }
    switch (message.sort()) {
        case v1::SORT_ORDER_IMPORT_TIME:
            query.sort = catalog::SortOrder::import_time;
            break;
        case v1::SORT_ORDER_FILE_NAME:
            query.sort = catalog::SortOrder::file_name;
            break;
        case v1::SORT_ORDER_EDIT_TIME:
            query.sort = catalog::SortOrder::edit_time;
            break;
        // Unspecified and unknown orders both end here, so a query without a chosen order is
        // sorted by capture time.
        default:
            query.sort = catalog::SortOrder::capture_time;
            break;
    }
    query.descending = message.descending();
    return query;
}

}  // namespace palomir::service::detail
