// The merge service's construction and stop, the checks PreviewMerge and
// StartMerge share, FindMerges, GetMerge and the text the catalog keeps a
// merge's settings in.

#include "palomir/service/merge_service.hpp"

#include <fmt/format.h>
#include <google/protobuf/util/json_util.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <system_error>
#include <utility>

#include "merge_folders.hpp"
#include "merge_frames.hpp"
#include "palomir/catalog/merges.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/foundation/version.hpp"
#include "palomir/merge/grouping.hpp"
#include "palomir/service/library_definitions.hpp"
#include "palomir/v1/merge_service.pb.h"
#include "palomir/wire/json_rpc.hpp"

namespace palomir::service::detail {
namespace {

// The whole text as a non-negative decimal number of exactly its characters.
template <typename Number>
std::optional<Number> whole_number(std::string_view text) {
    // The empty test comes first because front() must not be called on an empty view. The digit
    // test then refuses a minus sign, which std::from_chars would take for a signed type: "-5"
    // gives null, not -5.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    Number value{};
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // std::from_chars stops quietly at the first character it cannot use, so the end has to be
    // compared too: "12a" parses as 12 but ends one character early and is refused. A number too
    // large for the type comes back as a failure, not as a wrapped value.
    if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Digits only, not empty, fits a signed 64-bit integer, at least 1.
std::optional<std::int64_t> identifier_of(std::string_view text) {
    // Leading zeros pass, so "7" and "007" are the same identifier. Whoever looks for duplicates
    // has to compare the numbers, not the texts. "0" parses but is refused by the lower bound.
    const std::optional<std::int64_t> value = whole_number<std::int64_t>(text);
    if (!value.has_value() || *value < 1) return std::nullopt;
    return value;
}

// Century years are leap years only when 400 divides them: 2000 is one, 1900 is not, 2024 is one
// by the rule of four.
bool is_leap_year(long long year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month must already be known to lie in 1 to 12, since it indexes the table without a check of
// its own.
int days_in_month(long long year, int month) {
    constexpr int k_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : k_days[month - 1];
}

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar.
long long days_since_epoch(long long year, int month, int day) {
    // Counted from March, so that the leap day ends a year.
    const long long shifted = month <= 2 ? year - 1 : year;
    // Integer division rounds towards zero, so a negative year is first lowered by 399 to round
    // down instead. January of year 0 has shifted = -1, which gives era -1 and year_of_era 399, so
    // year_of_era stays within 0 to 399.
    const long long era = (shifted >= 0 ? shifted : shifted - 399) / 400;
    const long long year_of_era = shifted - era * 400;
    // The days before a month, with March as month 0, are (153 * m + 2) / 5: April (1) gives 31,
    // May (2) gives 61 and January (10) gives 306. February comes last, so its changing length
    // never shifts another month.
    const long long day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    // No term for the 400-year rule is needed, because year_of_era stops at 399 and the leap day
    // of a 400th year falls at the very end of its era.
    const long long day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 itself the era is 4, the year of the era 369 and the day of the era 135080:
    // 584388 + 135080 - 719468 = 0.
    return era * 146097 + day_of_era - 719468;
}

// Turns a UTC time such as "1970-01-02T00:00:01.5Z" into seconds since 1970, here 86401.5. A text
// of another shape gives null rather than an error, so a photo with an unreadable time merely has
// no capture time.
std::optional<double> capture_time_of(std::string_view text) {
    // The length is tested first, as the fixed positions after it are read without a check. Twenty
    // is the length of the shortest accepted form, "1970-01-01T00:00:00Z"; a longer text can only
    // have a longer seconds part.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text.back() != 'Z') {
        return std::nullopt;
    }
    // Each field must be digits throughout, so a padded field such as " 5" is refused and not read
    // as 5.
    const std::optional<long long> year = whole_number<long long>(text.substr(0, 4));
    const std::optional<int> month = whole_number<int>(text.substr(5, 2));
    const std::optional<int> day = whole_number<int>(text.substr(8, 2));
    const std::optional<long long> hour = whole_number<long long>(text.substr(11, 2));
    const std::optional<long long> minute = whole_number<long long>(text.substr(14, 2));
    if (!year || !month || !day || !hour || !minute) return std::nullopt;
    // The seconds may carry a fraction; from_chars reads no sign or spaces
    // in front, and the digits check refuses them.
    const std::string_view seconds_text = text.substr(17, text.size() - 18);
    // The same test keeps out "inf" and "nan", which std::from_chars would accept as doubles, as
    // well as a fraction without its leading digit such as ".5".
    if (seconds_text.empty() || seconds_text.front() < '0' || seconds_text.front() > '9') {
        return std::nullopt;
    }
    double seconds = 0.0;
    // The fixed format reads no exponent: "1e1" stops at the "e" and then fails the comparison of
    // the end.
    const auto [end, failure] =
        std::from_chars(seconds_text.data(), seconds_text.data() + seconds_text.size(), seconds,
                        std::chars_format::fixed);
    if (failure != std::errc() || end != seconds_text.data() + seconds_text.size()) {
        return std::nullopt;
    }
    // The month's range has to be tested before days_in_month is called, because the month indexes
    // a table there. The short-circuit of || gives that order. February 29 passes in 2024 and is
    // refused in 2023.
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) {
        return std::nullopt;
    }
    return static_cast<double>(days_since_epoch(*year, *month, *day)) * 86400.0 +
           static_cast<double>(*hour) * 3600.0 + static_cast<double>(*minute) * 60.0 + seconds;
}

// The wire value of an internal merge kind; unspecified past the last kind.
v1::MergeKind kind_message(merge::MergeKind kind) {
    // The internal kinds count from 0 and the wire's from 1, where 0 is kept for unspecified. Both
    // enumerations must therefore list the kinds in the same order; merge_settings_from makes the
    // opposite step by subtracting one.
    const int wire = static_cast<int>(kind) + 1;
    return wire <= v1::MERGE_KIND_PANORAMA ? static_cast<v1::MergeKind>(wire)
                                           : v1::MERGE_KIND_UNSPECIFIED;
}

v1::MergeReason reason_message(merge::GroupReason reason) {
    // Works by the same shift of one as kind_message, so a new reason has to take the same place
    // in both enumerations, and the upper bound here has to move with the last one.
    const int wire = static_cast<int>(reason) + 1;
    return wire <= v1::MERGE_REASON_LONG_EXPOSURES ? static_cast<v1::MergeReason>(wire)
                                                   : v1::MERGE_REASON_UNSPECIFIED;
}

// The grouping's view of a photo: its name and the catalog's facts, with the
// size as the photo is shown.
merge::CaptureFacts capture_facts(const std::string& name, const catalog::AssetFacts& facts) {
    // Missing facts become neutral values: an empty text for the camera and lens, 0 for the sides.
    // An absent capture time goes through the parser as an empty text and comes out as null.
    merge::CaptureFacts photo;
    photo.capture_time = capture_time_of(facts.capture_time.value_or(""));
    photo.name = name;
    photo.camera = facts.camera.value_or("");
    photo.lens = facts.lens.value_or("");
    photo.focal_length = facts.focal_length;
    photo.exposure_time = facts.exposure_time;
    photo.aperture = facts.aperture;
    photo.iso = facts.iso;
    photo.width = facts.width.value_or(0);
    photo.height = facts.height.value_or(0);
    // Orientations 5 to 8 of the EXIF standard include a quarter turn, so the stored sides change
    // places: 6000 by 4000 with orientation 6 is shown as 4000 by 6000. A photo without an
    // orientation counts as upright (1).
    const std::uint32_t orientation = facts.orientation.value_or(1);
    if (orientation >= 5 && orientation <= 8) std::swap(photo.width, photo.height);
    return photo;
}

}  // namespace

// Both services are kept as references and must outlive this object.
MergeService::MergeService(CatalogService& catalog_service, EngineHolder& engine_holder)
    : catalog_service_(catalog_service),
      engine_holder_(engine_holder),
      previews_("palomir-merge-previews") {
    // Without a thumbnail root the path is empty and nothing is deleted.
    const std::filesystem::path scratch = work_folder(k_scratch_folder);
    if (!scratch.empty()) {
        // Scratch an earlier process left when it ended during a merge.
        std::error_code ignored;
        // The overload with an error code does not throw for a folder that cannot be removed, so
        // leftovers do not keep the service from being constructed.
        std::filesystem::remove_all(scratch, ignored);
    }
}

// Members are destroyed after this body, so the previews are stopped while the rest of the service
// still exists. After an explicit stop() this is a second call of previews_.stop().
MergeService::~MergeService() { previews_.stop(); }

void MergeService::stop() {
    // The stop is requested before previews_ is stopped, so work that watches stopping_ can
    // already see the request by then.
    stopping_.request_stop();
    previews_.stop();
}

// An empty result means that there is no root to work under, and callers have to test for it.
// Joining the name to an empty root would give a relative path, which resolves in the process's
// current directory.
std::filesystem::path MergeService::work_folder(std::string_view name) const {
    const std::filesystem::path& root = catalog_service_.thumbnail_root();
    return root.empty() ? std::filesystem::path() : root / name;
}

Result<std::vector<std::int64_t>> MergeService::parse_version_ids(
    const google::protobuf::RepeatedPtrField<std::string>& texts) {
    if (texts.size() < 2) {
        return invalid_argument("version_ids",
                                fmt::format("{} versions; a merge needs two or more", texts.size()),
                                "an argument is not valid");
    }
    // The identifiers keep the order of the request; the set beside them serves only to find
    // duplicates, as its own order is by value.
    std::vector<std::int64_t> ids;
    std::set<std::int64_t> met;
    for (const std::string& text : texts) {
        const std::optional<std::int64_t> id = identifier_of(text);
        if (!id.has_value()) {
            return invalid_argument("version_ids",
                                    fmt::format("'{}' is no version's identifier", text),
                                    "an argument is not valid");
        }
        // Numbers are compared, so "7" and "07" count as the same version named twice.
        if (!met.insert(*id).second) {
            return invalid_argument("version_ids", fmt::format("version {} is named twice", text),
                                    "an argument is not valid");
        }
        ids.push_back(*id);
    }
    return ids;
}

Result<merge::MergeSettings> MergeService::merge_settings_from(const v1::MergeSettings& settings) {
    const int kind = settings.kind();
    // A proto3 enumeration can carry a number that has no name, so both ends are tested before the
    // cast further down. An unset kind is refused too, since it lies below the first real one.
    if (kind < v1::MERGE_KIND_NOISE || kind > v1::MERGE_KIND_PANORAMA) {
        return invalid_argument("settings.kind", "no merge kind is chosen",
                                "an argument is not valid");
    }
    // Unlike the kind, a projection outside 0 to 3 is not an error: 7, for example, falls back to
    // 0.
    const int projection = settings.projection();
    // The kind loses the one that kind_message adds. The wire asks whether a tripod was used,
    // while the merge wants to know whether to align, hence the negation: an unset tripod means
    // that the frames are aligned.
    return merge::MergeSettings{
        .kind = static_cast<merge::MergeKind>(kind - 1),
        .scale = 1.0,
        .removes_movement = settings.removes_movement(),
        .aligns = !settings.tripod(),
        .keeps_edges = settings.keeps_edges(),
        .projection =
            static_cast<std::uint8_t>(projection >= 0 && projection <= 3 ? projection : 0),
    };
}

Result<std::string> MergeService::settings_text(const v1::MergeSettings& settings) {
    // Compact JSON with enumerations by name and fields in lowerCamelCase, such as "keepsEdges".
    // Fields at their default are written as well, so a false setting stands in the text and does
    // not depend on a later reader's default. Names are thus part of what is stored: a renamed
    // field would no longer match texts already kept.
    google::protobuf::util::JsonPrintOptions options;
    options.add_whitespace = false;
    options.always_print_primitive_fields = true;
    options.always_print_enums_as_ints = false;
    options.preserve_proto_field_names = false;
    return wire::message_to_json(settings, options);
}

std::optional<double> MergeService::parse_capture_time(std::string_view text) {
    return capture_time_of(text);
}

// Works in three steps: collect the facts of the selected photos, group them by those facts, then
// split groups of repeats by what their thumbnails show. A selection without groups gives an empty
// response, not an error.
Result<v1::FindMergesResponse> MergeService::find_merges(const v1::FindMergesRequest& request) {
    Result<catalog::Catalog*> open = catalog_service_.require_catalog();
    if (!open.ok()) return open.error();
    catalog::Catalog& catalog = *open.value();
    Result<std::vector<catalog::VersionId>> selected =
        selected_version_ids(catalog, request.selector());
    if (!selected.ok()) return selected.error();
    // Tested before the loop, which makes several catalog lookups for each version.
    if (selected.value().size() > k_most_versions) {
        return invalid_argument("selector",
                                fmt::format("{} versions; merges are found among at most {}",
                                            selected.value().size(), k_most_versions),
                                "an argument is not valid");
    }

    // The two lists run in parallel: photos[i] holds the facts of versions[i]. The groups name
    // photos by index, so an entry must be added to both lists or to neither. With 11, 12 and 13
    // selected and 12 already merged, versions holds 11 and 13, and index 1 means 13.
    std::vector<merge::CaptureFacts> photos;
    std::vector<catalog::VersionId> versions;
    for (const catalog::VersionId version : selected.value()) {
        Result<catalog::Version> row = catalog::find_version(catalog, version);
        if (!row.ok()) return row.error();
        // A merged photo is a merge's result, never a frame of another.
        Result<std::optional<catalog::MergeRecord>> merged =
            catalog::merge_of(catalog, row.value().asset);
        if (!merged.ok()) return merged.error();
        if (merged.value().has_value()) continue;
        Result<catalog::AssetFacts> facts = catalog::asset_facts(catalog, row.value().asset);
        if (!facts.ok()) return facts.error();
        photos.push_back(capture_facts(row.value().name, facts.value()));
        versions.push_back(version);
    }

    std::vector<merge::FoundGroup> groups;
    // The groups are taken by mutable reference so that they can be moved into the result without
    // copying their lists.
    for (merge::FoundGroup& group : merge::find_groups(photos)) {
        if (group.reason != merge::GroupReason::repeats) {
            groups.push_back(std::move(group));
            continue;
        }
        // Repeats may span several scenes: the thumbnails tell where it turns.
        std::vector<io::Thumbnail> thumbnails;
        // One thumbnail that fails to load is enough to leave the whole group unsplit: it is then
        // reported as the facts alone found it, and the call still succeeds.
        bool loaded = true;
        for (const std::size_t photo : group.photos) {
            Result<io::Thumbnail> thumbnail =
                catalog_service_.load_thumbnail(versions[photo], catalog::ThumbnailLevel::level_1);
            if (!thumbnail.ok()) {
                loaded = false;
                break;
            }
            thumbnails.push_back(std::move(thumbnail).value());
        }
        if (!loaded) {
            groups.push_back(std::move(group));
            continue;
        }
        // The pictures keep the order of group.photos, since the turns worked out from them are
        // handed to by_scene together with that same group.
        std::vector<merge::GroupPicture> pictures;
        pictures.reserve(thumbnails.size());
        for (const io::Thumbnail& thumbnail : thumbnails) {
            pictures.push_back(merge::GroupPicture{
                .width = thumbnail.width, .height = thumbnail.height, .pixels = thumbnail.rgba});
        }
        const std::vector<std::optional<double>> turns = merge::group_turns(pictures);
        // One group of repeats may become several here, so the response can hold more entries than
        // find_groups returned.
        for (merge::FoundGroup& part : merge::by_scene(group, turns)) {
            groups.push_back(std::move(part));
        }
    }

    v1::FindMergesResponse response;
    for (const merge::FoundGroup& group : groups) {
        v1::FoundMerge& found = *response.add_merges();
        // Indices are turned back into version identifiers through the parallel list.
        for (const std::size_t photo : group.photos) found.add_version_ids(versions[photo].text());
        // Only the kind and the tripod flag are suggested; the other settings keep the defaults of
        // the message.
        found.mutable_suggested()->set_kind(kind_message(group.kind));
        found.mutable_suggested()->set_tripod(group.tripod);
        for (const merge::MergeKind kind : group.alternatives) {
            found.add_alternatives(kind_message(kind));
        }
        found.set_reason(reason_message(group.reason));
    }
    return response;
}

Result<v1::GetMergeResponse> MergeService::get_merge(const v1::GetMergeRequest& request) {
    Result<catalog::Catalog*> open = catalog_service_.require_catalog();
    if (!open.ok()) return open.error();
    catalog::Catalog& catalog = *open.value();
    const std::optional<std::int64_t> id = identifier_of(request.version_id());
    if (!id.has_value()) {
        return invalid_argument("version_id", "it is no version's identifier",
                                "an argument is not valid");
    }
    Result<catalog::Version> version = catalog::find_version(catalog, catalog::VersionId(*id));
    if (!version.ok()) return version.error();
    // A merge is recorded for the asset, not the version, so each version of a merged photo leads
    // to the same record.
    Result<std::optional<catalog::MergeRecord>> record =
        catalog::merge_of(catalog, version.value().asset);
    if (!record.ok()) return record.error();
    // A failed lookup and an absent record are different answers: the first passes on the
    // catalog's error, the second becomes not_found.
    if (!record.value().has_value()) {
        return Error(ErrorCode::not_found, "the photo was not merged")
            .with_detail("entity", "merge")
            .with_detail("id", request.version_id());
    }
    const catalog::MergeRecord& merged = *record.value();

    v1::GetMergeResponse response;
    // Reads back the JSON kept in the catalog. Members that this program does not know are
    // skipped, so a text with additional settings can still be read.
    if (Status read = wire::json_file_to_message(merged.settings, *response.mutable_settings(),
                                                 "settings", wire::UnknownMembers::skip);
        !read.ok()) {
        const auto reason = read.error().details().find("reason");
        // The details hold values of several types. If "reason" is absent or is not a text, the
        // pointer is null and the error's own message is given instead.
        const std::string* text = reason == read.error().details().end()
                                      ? nullptr
                                      : std::get_if<std::string>(&reason->second);
        return Error(ErrorCode::internal, "the catalog records merge settings it cannot read")
            .with_detail("reason", text != nullptr ? *text : read.error().message());
    }
    for (const catalog::MergeRecord::Frame& frame : merged.frames) {
        v1::MergeFrame& message = *response.add_frames();
        // A frame may have no version identifier; the field then stays unset and the content hash
        // still tells which picture was used.
        if (frame.version_id.has_value()) message.set_version_id(frame.version_id->text());
        message.set_content_hash(frame.content_hash);
        message.set_left_out(frame.left_out);
    }
    response.set_merged_at(merged.merged_at);
    response.set_moved(merged.moved);
    return response;
}

std::string merge_software() { return backend_software(); }

// Loads the frames in the order of the identifiers, and gives either the complete list or the
// first error, without the frames loaded before it.
Result<GatheredFrames> gather_frames(catalog::Catalog& catalog,
                                     std::span<const std::int64_t> version_ids) {
    GatheredFrames gathered;
    for (const std::int64_t id : version_ids) {
        Result<VersionForRender> loaded = load_version_for_render(catalog, catalog::VersionId(id));
        if (!loaded.ok()) {
            // The identifier is added because the caller passed several and could not otherwise
            // tell which one failed.
            return std::move(loaded).error().with_detail("version_id", std::to_string(id));
        }
        // The facts only size a preview: a photo without them still merges.
        if (Result<catalog::AssetFacts> facts =
                catalog::asset_facts(catalog, loaded.value().version.asset);
            facts.ok()) {
            // Raises the largest side met so far, whichever way a photo lies: 6000 by 4000
            // followed by 4000 by 8000 gives 8000. An absent side counts as 0 and changes nothing.
            gathered.largest = std::max({gathered.largest, facts.value().width.value_or(0),
                                         facts.value().height.value_or(0)});
        }
        // The path, document and definitions are moved out of loaded, so code that needs them must
        // come before this line.
        gathered.frames.push_back(merge::Frame{
            .path = std::move(loaded.value().master_path),
            .document = std::move(loaded.value().document),
            .definitions = std::move(loaded.value().definitions),
        });
    }
    return gathered;
}

}  // namespace palomir::service::detail
