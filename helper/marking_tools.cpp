// Marking photos: ratings, flags and tags.

#include <fmt/format.h>

#include "tool_groups.hpp"
#include "tool_support.hpp"

namespace palomir::helper::detail {
namespace {

// Tagging runs as a short job, waited for so that the answer says it is done.
constexpr std::chrono::seconds k_tag_wait(60);

// The schema has two uses: tools/list shows it to the agent, and check_against_schema enforces it
// before rate_photos runs. A keyword added here is enforced only if that function reads it. With
// minItems 1 and a required rating, the tool never starts without a photo or a rating when called
// through the server.
constexpr std::string_view k_rate_schema = R"({
  "type": "object",
  "additionalProperties": false,
  "required": ["version_ids", "rating"],
  "properties": {
    "version_ids": {"type": "array", "minItems": 1, "maxItems": 1000, "items": {"type": "string", "minLength": 1, "maxLength": 20}, "description": "The photo versions to rate."},
    "rating": {"type": "integer", "minimum": 0, "maximum": 5, "description": "Stars, 1 to 5; 0 takes the rating away."}
  }
})";

// The words of the enum are the ones flag_photos compares with, so a new flag has to be added in
// both places.
constexpr std::string_view k_flag_schema = R"({
  "type": "object",
  "additionalProperties": false,
  "required": ["version_ids", "flag"],
  "properties": {
    "version_ids": {"type": "array", "minItems": 1, "maxItems": 1000, "items": {"type": "string", "minLength": 1, "maxLength": 20}, "description": "The photo versions to flag."},
    "flag": {"type": "string", "enum": ["picked", "rejected", "unflagged"], "description": "The flag to give them."}
  }
})";

// Neither add nor remove is required, and either may be an empty list. That at least one tag is
// named is not expressed here; tag_photos checks it itself.
constexpr std::string_view k_tag_schema = R"({
  "type": "object",
  "additionalProperties": false,
  "required": ["version_ids"],
  "properties": {
    "version_ids": {"type": "array", "minItems": 1, "maxItems": 1000, "items": {"type": "string", "minLength": 1, "maxLength": 20}, "description": "The photo versions to tag."},
    "add": {"type": "array", "maxItems": 50, "items": {"type": "string", "minLength": 1, "maxLength": 200}, "description": "Tags to add."},
    "remove": {"type": "array", "maxItems": 50, "items": {"type": "string", "minLength": 1, "maxLength": 200}, "description": "Tags to take away."}
  }
})";

// Doubled braces are fmt's way to write one: a count of 1 gives {"changed":1} and "Rated 1
// photo.", a count of 0 gives "Rated 0 photos.".
ToolAnswer changed_answer(std::int64_t changed, std::string_view what) {
    return text_answer(fmt::format("{{\"changed\":{}}}", changed),
                      fmt::format("{} {} photo{}.", what, changed,
                                             changed == 1 ? "" : "s"));
}

Result<ToolAnswer> rate_photos(const Struct& arguments, ToolContext& context) {
    v1::SetRatingRequest request;
    *request.mutable_selector() = versions_selector(texts_member(arguments, "version_ids"));
    // The schema has limited the rating to whole numbers from 0 to 5, so the cast to an unsigned
    // type loses nothing. A call that skipped that check could bring a negative or a broken number
    // here.
    request.set_rating(static_cast<std::uint32_t>(number_member(arguments, "rating").value_or(0)));
    Result<v1::SetRatingResponse> rated =
        call<v1::SetRatingResponse>(context, "palomir.v1.CatalogService/SetRating", request);
    if (!rated.ok()) return std::move(rated).error();
    return changed_answer(rated->changed(), "Rated");
}

Result<ToolAnswer> flag_photos(const Struct& arguments, ToolContext& context) {
    v1::SetFlagRequest request;
    *request.mutable_selector() = versions_selector(texts_member(arguments, "version_ids"));
    const std::string flag = text_member(arguments, "flag").value_or("unflagged");
    // Any word other than the first two means unflagged; the schema's enum lets just "unflagged"
    // come this far.
    request.set_flag(flag == "picked"     ? v1::FLAG_PICKED
                     : flag == "rejected" ? v1::FLAG_REJECTED
                                          : v1::FLAG_UNFLAGGED);
    Result<v1::SetFlagResponse> flagged =
        call<v1::SetFlagResponse>(context, "palomir.v1.CatalogService/SetFlag", request);
    if (!flagged.ok()) return std::move(flagged).error();
    return changed_answer(flagged->changed(), "Flagged");
}

// Adding and removing differ in their request and response types but have the same selector, tags
// and job id, so one template serves both. It starts the job, follows it for up to k_tag_wait, and
// passes an error on to the caller, whether the start or the job failed.
template <class Request, class Response>
Result<v1::Job> tag_job(ToolContext& context, std::string_view method,
                        const v1::AssetSelector& selector, const std::vector<std::string>& tags) {
    Request request;
    *request.mutable_selector() = selector;
    for (const std::string& tag : tags) request.add_tags(tag);
    Result<Response> started = call<Response>(context, method, request);
    if (!started.ok()) return std::move(started).error();
    return ended_without_failure(follow_job(context, started->job_id(), k_tag_wait));
}

Result<ToolAnswer> tag_photos(const Struct& arguments, ToolContext& context) {
    // One selector serves both jobs, so they address the same photo versions.
    const v1::AssetSelector selector = versions_selector(texts_member(arguments, "version_ids"));
    const std::vector<std::string> added = texts_member(arguments, "add");
    const std::vector<std::string> removed = texts_member(arguments, "remove");
    // Checked before the first call, so that a request that names no tag starts no job.
    if (added.empty() && removed.empty()) {
        return invalid_argument("arguments", "neither add nor remove names a tag",
                                "tag_photos adds or removes at least one tag");
    }
    JsonWriter out;
    out.begin_object();
    if (!added.empty()) {
        // The add job is followed before the remove job starts; the two are not run side by side.
        Result<v1::Job> job = tag_job<v1::AddTagsRequest, v1::AddTagsResponse>(
            context, "palomir.v1.CatalogService/AddTags", selector, added);
        if (!job.ok()) return std::move(job).error();
        out.key("added").raw(json_of(*job));
    }
    // The answer has a member for each job that was started: a call that just adds has "added" and
    // no "removed".
    if (!removed.empty()) {
        Result<v1::Job> job = tag_job<v1::RemoveTagsRequest, v1::RemoveTagsResponse>(
            context, "palomir.v1.CatalogService/RemoveTags", selector, removed);
        if (!job.ok()) return std::move(job).error();
        out.key("removed").raw(json_of(*job));
    }
    out.end_object();
    // The numbers are the tags the call named, not the changes made: one tag added to two photos
    // reads "Tagged 2 photos: 1 added, 0 removed."
    return text_answer(out.take(),
                      fmt::format("Tagged {} photo{}: {} added, {} removed.",
                                             selector.versions().version_ids_size(),
                                             selector.versions().version_ids_size() == 1 ? "" : "s",
                                             added.size(), removed.size()));
}

}  // namespace

// Registers the three tools. The name is also the key under which the server finds a tool's parsed
// schema. Because writes is true, a read-only session does not see them in tools/list, and
// idempotent is passed on to the agent as a hint.
void add_marking_tools(std::vector<Tool>& tools) {
    tools.push_back(Tool{
        .name = "rate_photos",
        .title = "Rate photos",
        .description = "Gives photos a rating of 0 to 5 stars.",
        .input_schema = k_rate_schema,
        .writes = true,
        .idempotent = true,
        .run = rate_photos,
    });
    tools.push_back(Tool{
        .name = "flag_photos",
        .title = "Flag photos",
        .description = "Flags photos as picked or rejected, or takes their flag away.",
        .input_schema = k_flag_schema,
        .writes = true,
        .idempotent = true,
        .run = flag_photos,
    });
    tools.push_back(Tool{
        .name = "tag_photos",
        .title = "Tag photos",
        .description = "Adds tags to photos and takes tags away from them.",
        .input_schema = k_tag_schema,
        .writes = true,
        .idempotent = true,
        .run = tag_photos,
    });
}

}  // namespace palomir::helper::detail
