// Long work as jobs: exports and merges started, jobs listed and followed.

#include <fmt/format.h>

#include "palomir/v1/export_service.pb.h"
#include "palomir/v1/merge_service.pb.h"
#include "tool_groups.hpp"
#include "tool_support.hpp"

namespace palomir::helper::detail {
namespace {

// The 20 in the limit's description is applied by list_jobs and not by the schema, so the two have
// to change together.
constexpr std::string_view k_list_schema = R"({
  "type": "object",
  "additionalProperties": false,
  "properties": {
    "limit": {"type": "integer", "minimum": 1, "maximum": 100, "description": "Most jobs in the answer, newest first (20 when not given)."},
    "before_job_id": {"type": "string", "maxLength": 20, "description": "Only jobs older than this one, for the following page."}
  }
})";

// Two figures here are kept in get_job: the 120 seconds of the default wait and the 100 items of
// include_items. timeout_seconds counts only together with wait.
constexpr std::string_view k_get_job_schema = R"({
  "type": "object",
  "additionalProperties": false,
  "required": ["job_id"],
  "properties": {
    "job_id": {"type": "string", "minLength": 1, "maxLength": 20, "description": "The job's id, as the tool that started it gave it."},
    "wait": {"type": "boolean", "description": "Wait until the job ends (or timeout_seconds pass), with progress notifications when the call asks for them."},
    "timeout_seconds": {"type": "integer", "minimum": 1, "maximum": 600, "description": "Longest wait in seconds (120 when not given)."},
    "include_items": {"type": "boolean", "description": "Also the first 100 items' results (the files written, why items failed)."}
  }
})";

// Only version_ids is required, because the folder can also come from the session's options. The
// defaults named in the descriptions are filled in by start_export, and the names in the two enums
// are the ones format_named and collision_named test for, so a change here needs its match there.
constexpr std::string_view k_export_schema = R"({
  "type": "object",
  "additionalProperties": false,
  "required": ["version_ids"],
  "properties": {
    "version_ids": {"type": "array", "minItems": 1, "maxItems": 1000, "items": {"type": "string", "minLength": 1, "maxLength": 20}, "description": "The photo versions to export, in order."},
    "destination": {"type": "string", "minLength": 1, "maxLength": 4096, "description": "Absolute path of the folder written into; the session's export root when not given. It must lie in the export root when the session has one."},
    "export_preset_id": {"type": "string", "maxLength": 20, "description": "Export with this export preset's settings (the resource palomir://export-presets) instead of the settings below."},
    "format": {"type": "string", "enum": ["jpeg", "png", "tiff", "heif"], "description": "Picture format (jpeg when not given)."},
    "long_edge": {"type": "integer", "minimum": 16, "maximum": 65535, "description": "Long edge in pixels; the full size when not given."},
    "quality": {"type": "integer", "minimum": 1, "maximum": 100, "description": "JPEG and HEIF quality in percent (90 when not given)."},
    "bits_per_channel": {"type": "integer", "enum": [8, 16], "description": "PNG and TIFF: 8 or 16 (8 when not given)."},
    "file_name_template": {"type": "string", "maxLength": 500, "description": "File name without extension, with fields in braces such as {name}; {name} when not given."},
    "collision": {"type": "string", "enum": ["unique_name", "skip", "overwrite"], "description": "What happens when the file name is taken (unique_name when not given)."},
    "include_metadata": {"type": "boolean", "description": "Whether the files carry the capture metadata (true when not given)."}
  }
})";

constexpr std::string_view k_find_merges_schema = R"({
  "type": "object",
  "additionalProperties": false,
  "required": ["version_ids"],
  "properties": {
    "version_ids": {"type": "array", "minItems": 2, "maxItems": 5000, "items": {"type": "string", "minLength": 1, "maxLength": 20}, "description": "The photo versions to look among for series of frames."}
  }
})";

// The order of version_ids carries meaning, and start_merge passes the ids on in the order given.
// The six kinds are the ones merge_kind_named tells apart.
constexpr std::string_view k_start_merge_schema = R"({
  "type": "object",
  "additionalProperties": false,
  "required": ["version_ids", "kind"],
  "properties": {
    "version_ids": {"type": "array", "minItems": 2, "maxItems": 1000, "items": {"type": "string", "minLength": 1, "maxLength": 20}, "description": "The frames, in merge order; the first frame's folder and name name the merged file."},
    "kind": {"type": "string", "enum": ["noise", "exposure", "light_trails", "night_sky", "focus", "panorama"], "description": "How the frames are combined (find_merges suggests one)."},
    "tripod": {"type": "boolean", "description": "The frames share one fixed camera position and are not aligned."}
  }
})";

// JPEG is the answer for "jpeg" and also for a name not tested above it. A format added to the
// schema's enum needs its own line here, or it would export as JPEG without an error.
v1::ExportFormat format_named(std::string_view name) {
    if (name == "png") return v1::EXPORT_FORMAT_PNG;
    if (name == "tiff") return v1::EXPORT_FORMAT_TIFF;
    if (name == "heif") return v1::EXPORT_FORMAT_HEIF;
    return v1::EXPORT_FORMAT_JPEG;
}

// A name that is not tested falls to the unique-name policy, the one that neither leaves a picture
// out nor replaces a file, so overwriting happens only when the exact word is given.
v1::CollisionPolicy collision_named(std::string_view name) {
    if (name == "skip") return v1::COLLISION_POLICY_SKIP;
    if (name == "overwrite") return v1::COLLISION_POLICY_OVERWRITE;
    return v1::COLLISION_POLICY_UNIQUE_NAME;
}

// Five of the schema's six kinds are tested and the rest is taken as panorama. The schema requires
// a kind, so the empty text that start_merge passes for an absent one is not a case the schema
// allows. A seventh kind needs a line before the last.
v1::MergeKind merge_kind_named(std::string_view name) {
    if (name == "noise") return v1::MERGE_KIND_NOISE;
    if (name == "exposure") return v1::MERGE_KIND_EXPOSURE;
    if (name == "light_trails") return v1::MERGE_KIND_LIGHT_TRAILS;
    if (name == "night_sky") return v1::MERGE_KIND_NIGHT_SKY;
    if (name == "focus") return v1::MERGE_KIND_FOCUS;
    return v1::MERGE_KIND_PANORAMA;
}

// Gives start_export and start_merge the same answer: the id as jobId for programs, and a sentence
// that leads on to get_job. `what` stands in the middle of the sentence, so "export" with the id
// 42 gives "Started export job 42: follow it with get_job."
ToolAnswer started_answer(const std::string& job_id, std::string_view what) {
    JsonWriter out;
    out.begin_object().key("jobId").string(job_id).end_object();
    return text_answer(out.take(),
                      fmt::format("Started {} job {}: follow it with get_job.", what,
                                             job_id));
}

Result<ToolAnswer> list_jobs(const Struct& arguments, ToolContext& context) {
    v1::ListJobsRequest request;
    request.set_limit(static_cast<std::uint32_t>(number_member(arguments, "limit").value_or(20)));
    // Paging goes by id: a client passes the id of the last job it was given and gets the older
    // ones. Without the argument the field stays unset and the list starts at the newest job.
    if (auto before = text_member(arguments, "before_job_id")) request.set_before_job_id(*before);
    Result<v1::ListJobsResponse> listed =
        call<v1::ListJobsResponse>(context, "palomir.v1.JobService/ListJobs", request);
    if (!listed.ok()) return std::move(listed).error();
    // The text starts empty when there are jobs, and the loop takes an empty summary as the sign
    // that no separator is due yet. Two jobs therefore read "first; second". With no jobs the loop
    // does not run and "No jobs." stands.
    std::string summary = listed->jobs().empty() ? "No jobs." : "";
    for (const v1::Job& job : listed->jobs()) {
        summary += (summary.empty() ? "" : "; ") + job_sentence(job);
    }
    return text_answer(json_of(*listed), summary);
}

// Reading and waiting share one path: follow_job gets the job with a time limit, and the answer is
// built from the state it returns. The items are asked for only after that, so after a wait they
// are read when the job has ended or the time is up.
Result<ToolAnswer> get_job(const Struct& arguments, ToolContext& context) {
    const std::string job_id = text_member(arguments, "job_id").value_or("");
    const bool wait = bool_member(arguments, "wait").value_or(false);
    // Without `wait` the limit is 0 seconds even when timeout_seconds is given. With it, a given
    // 30 means 30 seconds and an absent value means 120.
    const auto limit = std::chrono::seconds(
        wait ? static_cast<long>(number_member(arguments, "timeout_seconds").value_or(120)) : 0);
    Result<v1::Job> job = follow_job(context, job_id, limit);
    if (!job.ok()) return std::move(job).error();
    JsonWriter out;
    out.begin_object().key("job").raw(json_of(*job));
    // "items" appears beside "job" only when asked for. If this second call fails, the whole
    // answer is its error and the job state already read is dropped.
    if (bool_member(arguments, "include_items").value_or(false)) {
        v1::GetJobItemsRequest request;
        request.set_job_id(job_id);
        request.set_limit(100);
        Result<v1::GetJobItemsResponse> items =
            call<v1::GetJobItemsResponse>(context, "palomir.v1.JobService/GetJobItems", request);
        if (!items.ok()) return std::move(items).error();
        // A job without item results still gets the key, with an empty array, so a program can
        // tell "none" from "not asked for".
        out.key("items").begin_array();
        for (const v1::ItemResult& item : items->items()) out.raw(json_of(item));
        out.end_array();
    }
    out.end_object();
    std::string summary = job_sentence(*job);
    // A wait that runs out is not an error: the answer carries the state reached so far, and only
    // the summary says that the job goes on.
    if (wait && !job_ended(*job)) summary += ", still going when the wait ended";
    // The job's sentence stands alone here, while list_jobs strings several together unchanged, so
    // the capital is set here. The cast to unsigned char is needed because std::toupper is
    // undefined for the negative values a plain char can have.
    summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    return text_answer(out.take(), summary + ".");
}

// Builds one of two requests. With a preset it carries the versions and the preset's id; otherwise
// it carries the versions and a full set of settings made from the arguments and the defaults.
// Either way the call returns once the host has given a job id and does not wait for the files.
Result<ToolAnswer> start_export(const Struct& arguments, ToolContext& context) {
    v1::StartExportRequest request;
    *request.mutable_selector() = versions_selector(texts_member(arguments, "version_ids"));
    // An empty preset id counts as none, so a client that sends "" for an unused argument gets the
    // settings path.
    if (auto preset = text_member(arguments, "export_preset_id"); preset && !preset->empty()) {
        request.set_export_preset_id(*preset);
    } else {
        std::optional<std::string> destination = text_member(arguments, "destination");
        // A destination in the arguments wins, and the export root only fills the gap when none
        // was given.
        if (!destination && context.options.export_root) {
            destination = context.options.export_root->string();
        }
        // With neither folder the tool ends here, before the host is called, so no job is started.
        if (!destination) {
            return invalid_argument("destination", "no destination and no export root",
                                    "start_export names the folder it writes into");
        }
        v1::ExportSettings& settings = *request.mutable_settings();
        settings.set_format(format_named(text_member(arguments, "format").value_or("jpeg")));
        // Quality and bits per channel are set whatever the format is: a PNG export still carries
        // quality 90. Which of them matter to a format is told by the schema's descriptions.
        settings.set_quality(
            static_cast<std::uint32_t>(number_member(arguments, "quality").value_or(90)));
        settings.set_bits_per_channel(
            static_cast<std::uint32_t>(number_member(arguments, "bits_per_channel").value_or(8)));
        // No argument chooses the color space, so exports built from settings use sRGB.
        settings.set_color_space(v1::EXPORT_COLOR_SPACE_SRGB);
        // A long_edge of 2048 gives the long-edge mode with 2048 pixels. Without it the mode is
        // original and no pixel count is set.
        if (auto edge = number_member(arguments, "long_edge")) {
            settings.mutable_size()->set_mode(v1::RESIZE_MODE_LONG_EDGE);
            settings.mutable_size()->set_pixels(static_cast<std::uint32_t>(*edge));
        } else {
            settings.mutable_size()->set_mode(v1::RESIZE_MODE_ORIGINAL);
        }
        settings.set_include_metadata(bool_member(arguments, "include_metadata").value_or(true));
        settings.set_destination(*destination);
        // Unlike the other settings, an absent template is left unset in the request and gets no
        // default here.
        if (auto name = text_member(arguments, "file_name_template")) {
            settings.set_file_name_template(*name);
        }
        settings.set_collision_policy(
            collision_named(text_member(arguments, "collision").value_or("unique_name")));
    }
    Result<v1::StartExportResponse> started =
        call<v1::StartExportResponse>(context, "palomir.v1.ExportService/StartExport", request);
    if (!started.ok()) return std::move(started).error();
    return started_answer(started->job_id(), "export");
}

// Only looks for series and starts nothing. The kinds it suggests are meant for start_merge, which
// is a separate call, so finding none is a normal answer with a count of 0.
Result<ToolAnswer> find_merges(const Struct& arguments, ToolContext& context) {
    v1::FindMergesRequest request;
    *request.mutable_selector() = versions_selector(texts_member(arguments, "version_ids"));
    Result<v1::FindMergesResponse> found =
        call<v1::FindMergesResponse>(context, "palomir.v1.MergeService/FindMerges", request);
    if (!found.ok()) return std::move(found).error();
    return text_answer(json_of(*found),
                      found->merges_size() == 1
                                     ? std::string("Found 1 series of frames to merge.")
                                     : fmt::format("Found {} series of frames to merge.",
                                                   found->merges_size()));
}

Result<ToolAnswer> start_merge(const Struct& arguments, ToolContext& context) {
    v1::StartMergeRequest request;
    // The ids are added one by one in the order given, since the first frame decides the folder
    // and name of the merged file.
    for (const std::string& id : texts_member(arguments, "version_ids")) {
        request.add_version_ids(id);
    }
    request.mutable_settings()->set_kind(
        merge_kind_named(text_member(arguments, "kind").value_or("")));
    request.mutable_settings()->set_tripod(bool_member(arguments, "tripod").value_or(false));
    Result<v1::StartMergeResponse> started =
        call<v1::StartMergeResponse>(context, "palomir.v1.MergeService/StartMerge", request);
    if (!started.ok()) return std::move(started).error();
    return started_answer(started->job_id(), "merge");
}

}  // namespace

// Appends to the caller's list, and the order of these calls is the order the tools are listed in.
// Flags that are not named stay false, so list_jobs, get_job and find_merges count as reading and
// remain listed in a read-only session. The schemas are held as views, which works because they
// point at string literals that last as long as the program.
void add_job_tools(std::vector<Tool>& tools) {
    tools.push_back(Tool{
        .name = "list_jobs",
        .title = "List jobs",
        .description = "Lists the catalog's jobs (imports, exports, merges, batches), newest "
                       "first, with their states and counts.",
        .input_schema = k_list_schema,
        .run = list_jobs,
    });
    tools.push_back(Tool{
        .name = "get_job",
        .title = "Follow a job",
        .description = "Reads a job's state and counts, and waits for its end when asked, "
                       "reporting progress as it goes.",
        .input_schema = k_get_job_schema,
        .run = get_job,
    });
    // Marked destructive because the "overwrite" collision policy can replace files in the folder.
    // It is not marked idempotent, as each successful call starts another job.
    tools.push_back(Tool{
        .name = "start_export",
        .title = "Export photos",
        .description = "Starts exporting photos as picture files into a folder (inside the "
                       "export root when the session has one) and answers with the job.",
        .input_schema = k_export_schema,
        .writes = true,
        .destructive = true,
        .run = start_export,
    });
    tools.push_back(Tool{
        .name = "find_merges",
        .title = "Find merges",
        .description = "Finds series of frames among photos that merge well (noise, exposure, "
                       "focus, panorama ...), with the kind suggested for each.",
        .input_schema = k_find_merges_schema,
        .run = find_merges,
    });
    // Writes, but is not marked destructive: the merge makes a new photo beside the first frame.
    tools.push_back(Tool{
        .name = "start_merge",
        .title = "Merge frames",
        .description = "Starts merging frames into a new photo beside the first frame and "
                       "answers with the job.",
        .input_schema = k_start_merge_schema,
        .writes = true,
        .run = start_merge,
    });
}

}  // namespace palomir::helper::detail
