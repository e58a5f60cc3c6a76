#pragma once

// The service behind the merge methods: which series of frames in a selection
// can be merged and how, previews of a merge made small on a thread of the
// service's own, merges run as "merge" jobs that add the merged DNG beside the
// first frame as a new photo, and how a merged photo was made.
//
// Threads: every member runs on the host thread. Previews run one after
// another on the queue "palomir-merge-previews", each with a catalog handle of
// its own, and answer through the call's reply from there; merge jobs run on
// the job runner's worker thread with their own catalog handle.
//
// The working folders lie in the thumbnail root: "merge-scratch" holds the
// scratch folders of merge jobs, "merge-previews" what the preview being made
// writes. Clearing the thumbnails leaves both alone.

#include <google/protobuf/repeated_ptr_field.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/foundation/serial_queue.hpp"
#include "palomir/merge/merge.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/service/engine_holder.hpp"

namespace palomir::v1 {
class FindMergesRequest;
class FindMergesResponse;
class GetMergeRequest;
class GetMergeResponse;
class MergeSettings;
class PreviewMergeRequest;
class StartMergeRequest;
class StartMergeResponse;
}  // namespace palomir::v1

namespace palomir::service::detail {

class MergeService {
  public:
    // A deferred call's answer: the serialized response or an error, from any
    // thread, once.
    using Reply = std::function<void(Result<std::string>)>;

    // The most versions FindMerges looks among.
    static constexpr std::size_t k_most_versions = 5000;
    // The longest edge of a preview, and the one a request of 0 gets.
    static constexpr std::uint32_t k_largest_preview = 2048;
    static constexpr std::uint32_t k_default_preview = 1024;
    // The merged file names tried before a merge gives up.
    static constexpr int k_merge_name_candidates = 1000;

    // Starts the preview thread and removes the scratch folders an earlier
    // process left in the thumbnail root.
    MergeService(CatalogService& catalog_service, EngineHolder& engine_holder);
    // Stops the preview queue when stop() did not.
    ~MergeService();
    MergeService(const MergeService&) = delete;
    MergeService& operator=(const MergeService&) = delete;

    // Running previews end cancelled, new ones are refused; returns once every
    // accepted preview has answered. Host thread, never the preview thread.
    void stop();

    // The groups of frames in the selection, skipping merged photos. Errors:
    // no catalog; the selector's; INVALID_ARGUMENT "selector" above 5000
    // versions; those of the catalog reads.
    Result<v1::FindMergesResponse> find_merges(const v1::FindMergesRequest& request);
    // How the version's photo was merged. Errors: no catalog; INVALID_ARGUMENT
    // "version_id"; the version's; NOT_FOUND "the photo was not merged";
    // INTERNAL for stored settings that do not read.
    Result<v1::GetMergeResponse> get_merge(const v1::GetMergeRequest& request);
    // Checks the request and queues the preview: an error means the reply is
    // never called; success means it is called once, later, from the preview
    // thread, with the serialized PreviewMergeResponse or the preview's error.
    Status preview_merge(const v1::PreviewMergeRequest& request, Reply reply,
                         const std::stop_token& cancellation);
    // Starts the "merge" job; its id. With a `write_root`, the merged file,
    // which goes beside the first frame, must lie in it (check_export_root,
    // as the job is about to write it), or the item fails and nothing is
    // written.
    Result<v1::StartMergeResponse> start_merge(
        const v1::StartMergeRequest& request,
        const std::optional<std::filesystem::path>& write_root = std::nullopt);

    // The frames' identifiers in request order. Errors: INVALID_ARGUMENT
    // "version_ids" for fewer than two, a text that is no identifier, and an
    // identifier named twice (compared as numbers).
    static Result<std::vector<std::int64_t>> parse_version_ids(
        const google::protobuf::RepeatedPtrField<std::string>& texts);
    // The wire settings as the merges take them. Errors: INVALID_ARGUMENT
    // "settings.kind" without a merge kind.
    static Result<merge::MergeSettings> merge_settings_from(const v1::MergeSettings& settings);
    // The text the catalog keeps a merge's settings in: one line of JSON,
    // every field printed, enumerations by name. Errors: the printer's.
    static Result<std::string> settings_text(const v1::MergeSettings& settings);
    // Seconds since 1970 of an RFC 3339 UTC time ("2024-02-29T10:11:12.5Z");
    // nothing for any other text.
    static std::optional<double> parse_capture_time(std::string_view text);
    // The first free merged file name beside `first_frame`: "{stem}-{part}.dng",
    // then "{stem}-{part}-2.dng" up to -1000; nothing when all are taken.
    static std::optional<std::filesystem::path> free_merge_path(
        const std::filesystem::path& first_frame, merge::MergeKind kind);
    // "Noise", "HDR", "Trails", "Sky", "Focus" or "Pano".
    static std::string_view file_name_part(merge::MergeKind kind);
    // The reason a merge job's item carries: "partial" when the merge left a
    // frame out or something moved in a tenth of the picture or more, else
    // empty.
    static std::string_view item_reason(const merge::MergedPhoto& merged);

  private:
    // The thumbnail root's folder of that name; empty without a root.
    std::filesystem::path work_folder(std::string_view name) const;

    CatalogService& catalog_service_;
    EngineHolder& engine_holder_;
    std::stop_source stopping_;
    SerialQueue previews_;
};

}  // namespace palomir::service::detail
