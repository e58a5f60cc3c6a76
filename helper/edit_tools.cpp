// Changing photos' edits: operations on the edit document, undo and redo,
// presets and lookup tables, virtual copies. Every change is made as an
// agent's (ACTOR_MCP), so the history shows who made it.

#include <fmt/format.h>

#include "palomir/v1/edit_service.pb.h"
#include "palomir/v1/preset_service.pb.h"
#include "tool_groups.hpp"
#include "tool_support.hpp"

namespace palomir::helper::detail {
namespace {

// How long a batch job that a tool starts (applying a preset) is waited for.
constexpr std::chrono::seconds k_batch_wait(60);

// The operations are described only as objects here; their form is settled by operations_argument,
// which can still refuse them. The member names are the keys the handler looks up, so a renamed
// one has to change in both places.
constexpr std::string_view k_apply_schema = R"({
  "type": "object",
  "additionalProperties": false,
  "required": ["version_id", "operations"],
  "properties": {
    "version_id": {"type": "string", "minLength": 1, "maxLength": 20, "description": "The photo version's id."},
    "operations": {
      "type": "array", "minItems": 1, "maxItems": 100,
      "description": "Changes made together as one new revision, in order. Each is one object of the catalog's operation form, for example {\"setParameter\": {\"adjustment\": \"exposure\", \"parameter\": \"exposure_ev\", \"value\": {\"number\": 0.5}}}, {\"setEnabled\": {\"adjustment\": \"vignette\", \"enabled\": false}}, {\"resetAdjustment\": {\"adjustment\": \"exposure\"}} or {\"turnPhoto\": {\"quarterTurns\": 1}}. Adjustments, parameters and their ranges: the resource palomir://adjustments.",
      "items": {"type": "object"}
    },
    "expected_revision": {"type": "integer", "minimum": 1, "description": "The revision the change is made against; the current one when not given. A change against another revision is refused."}
  }
})";

// Shared by undo and redo, which take the same arguments; hence the neutral "step" in the
// description.
constexpr std::string_view k_undo_schema = R"({
  "type": "object",
  "additionalProperties": false,
  "required": ["version_id"],
  "properties": {
    "version_id": {"type": "string", "minLength": 1, "maxLength": 20, "description": "The photo version's id."},
    "expected_revision": {"type": "integer", "minimum": 1, "description": "The revision the step is taken from; the current one when not given."}
  }
})";

// Has no expected revision, unlike the tools that change a single photo, since it covers up to
// 1000 versions that each have a revision of their own.
constexpr std::string_view k_preset_schema = R"({
  "type": "object",
  "additionalProperties": false,
  "required": ["preset_id", "version_ids"],
  "properties": {
    "preset_id": {"type": "string", "minLength": 1, "maxLength": 20, "description": "The preset's id (the resource palomir://presets lists them)."},
    "version_ids": {"type": "array", "minItems": 1, "maxItems": 1000, "items": {"type": "string", "minLength": 1, "maxLength": 20}, "description": "The photo versions the preset is applied to."},
    "append_local_adjustments": {"type": "boolean", "description": "Add the preset's local adjustments to the photo's instead of replacing them."}
  }
})";

// lut_id is required although it may be empty: the handler reads a missing id as the empty one,
// and that removes the table. Requiring it keeps a forgotten id from meaning a removal.
constexpr std::string_view k_lut_schema = R"({
  "type": "object",
  "additionalProperties": false,
  "required": ["version_id", "lut_id"],
  "properties": {
    "version_id": {"type": "string", "minLength": 1, "maxLength": 20, "description": "The photo version's id."},
    "lut_id": {"type": "string", "maxLength": 32, "description": "The lookup table's id (the resource palomir://luts lists them); empty removes the table."},
    "amount": {"type": "number", "minimum": 0, "maximum": 100, "description": "How much of the table's look is applied, in percent (100 when not given)."},
    "expected_revision": {"type": "integer", "minimum": 1, "description": "The revision the change is made against; the current one when not given."}
  }
})";

// Each id costs one call to the host, made one after the other, so the limit of 50 also bounds the
// number of calls in one use of the tool.
constexpr std::string_view k_copies_schema = R"({
  "type": "object",
  "additionalProperties": false,
  "required": ["version_ids"],
  "properties": {
    "version_ids": {"type": "array", "minItems": 1, "maxItems": 50, "items": {"type": "string", "minLength": 1, "maxLength": 20}, "description": "The photo versions to copy; each copy starts with its original's edits."},
    "copy_word": {"type": "string", "maxLength": 100, "description": "The word that names the copies (\"Copy\" when not given)."}
  }
})";

// The common answer of the tools that change one photo: JSON for the program and a sentence for
// the reader. For version 42 at revision 7 and "Changed" they are {"versionId":"42","revision":7},
// give or take spacing, and "Changed photo 42: it is now at revision 7." So what has to start with
// a capital and read on into "photo".
Result<ToolAnswer> revision_answer(const std::string& version_id, std::uint32_t revision,
                                   std::string_view what) {
    JsonWriter out;
    out.begin_object().key("versionId").string(version_id).key("revision").integer(revision);
    out.end_object();
    return text_answer(out.take(),
                      fmt::format("{} photo {}: it is now at revision {}.", what,
                                             version_id, revision));
}

// The operations are read before the revision is settled, so malformed ones are turned down
// without going further. All of them travel in one request and become one revision, or the error
// of the call comes back in place of an answer.
Result<ToolAnswer> apply_operations(const Struct& arguments, ToolContext& context) {
    const std::string version_id = text_member(arguments, "version_id").value_or("");
    Result<std::vector<v1::Operation>> operations = operations_argument(arguments);
    if (!operations.ok()) return std::move(operations).error();
    Result<std::uint32_t> revision = expected_revision(context, arguments, version_id);
    if (!revision.ok()) return std::move(revision).error();
    v1::ApplyOperationsRequest request;
    request.set_version_id(version_id);
    // Keeps the order given, which matters when two operations touch the same parameter. The
    // operations are moved into the request, so the vector is not to be read after this.
    for (v1::Operation& operation : *operations) *request.add_operations() = std::move(operation);
    request.set_actor(v1::ACTOR_MCP);
    // Ties the change to the revision settled above: when someone else edits the photo in between,
    // the change is refused and does not land on a document the agent has not seen.
    request.set_expected_revision(*revision);
    Result<v1::ApplyOperationsResponse> applied = call<v1::ApplyOperationsResponse>(
        context, "palomir.v1.EditService/ApplyOperations", request);
    if (!applied.ok()) return std::move(applied).error();
    return revision_answer(version_id, applied->revision(), "Changed");
}

// One body for undo and redo, whose messages are separate types with the same fields. The method
// name is not tied to those types by the compiler, so the three have to be chosen together where
// it is called.
template <class Request, class Response>
Result<ToolAnswer> history_step(const Struct& arguments, ToolContext& context,
                                std::string_view method, std::string_view what) {
    const std::string version_id = text_member(arguments, "version_id").value_or("");
    Result<std::uint32_t> revision = expected_revision(context, arguments, version_id);
    if (!revision.ok()) return std::move(revision).error();
    Request request;
    request.set_version_id(version_id);
    request.set_actor(v1::ACTOR_MCP);
    request.set_expected_revision(*revision);
    Result<Response> stepped = call<Response>(context, method, request);
    if (!stepped.ok()) return std::move(stepped).error();
    // The revision is the one the host reports after the step; a step makes a new revision, so an
    // undo does not bring the earlier number back.
    return revision_answer(version_id, stepped->revision(), what);
}

// Takes the Result itself, failure included, so that apply_preset can pass on the outcome of its
// chain of calls without a check of its own.
Result<ToolAnswer> job_answer(Result<v1::Job> job) {
    if (!job.ok()) return std::move(job).error();
    std::string summary = job_sentence(*job);
    // The sentence stands at the start of the answer here, hence the capital. The cast to unsigned
    // char is needed because toupper is undefined for negative values, which a plain char can
    // hold.
    summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    // Joining the text by hand is enough since json_of already gives finished JSON.
    return text_answer("{\"job\":" + json_of(*job) + "}", summary + ".");
}

// The call only starts a job and returns its id. The last line then works from the inside out:
// follow_job waits with k_batch_wait as its limit, ended_without_failure turns the outcome into a
// job or an error, and job_answer words it.
Result<ToolAnswer> apply_preset(const Struct& arguments, ToolContext& context) {
    v1::ApplyPresetRequest request;
    request.set_preset_id(text_member(arguments, "preset_id").value_or(""));
    *request.mutable_selector() = versions_selector(texts_member(arguments, "version_ids"));
    // Replacing is the default: without append_local_adjustments, the local adjustments a photo
    // already has give way to the preset's.
    request.set_local_policy(bool_member(arguments, "append_local_adjustments").value_or(false)
                                 ? v1::LOCAL_ADJUSTMENTS_POLICY_APPEND
                                 : v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
    request.set_actor(v1::ACTOR_MCP);
    Result<v1::ApplyPresetResponse> started = call<v1::ApplyPresetResponse>(
        context, "palomir.v1.PresetService/ApplyPreset", request);
    if (!started.ok()) return std::move(started).error();
    return job_answer(ended_without_failure(follow_job(context, started->job_id(), k_batch_wait)));
}

// Sends the table and its amount as two operations of one request, through the same method as
// apply_operations. They make one revision, so one undo takes back both, and no revision holds the
// new table with the old amount.
Result<ToolAnswer> apply_lut(const Struct& arguments, ToolContext& context) {
    const std::string version_id = text_member(arguments, "version_id").value_or("");
    Result<std::uint32_t> revision = expected_revision(context, arguments, version_id);
    if (!revision.ok()) return std::move(revision).error();
    v1::ApplyOperationsRequest request;
    request.set_version_id(version_id);
    // The reference points at the message inside the request, so the setters below fill the
    // request directly and nothing has to be added afterwards.
    v1::SetParameter& table = *request.add_operations()->mutable_set_parameter();
    table.set_adjustment("lut");
    table.set_parameter("lut");
    // An empty id is sent on as an empty reference, which is how the table is removed.
    table.mutable_value()->set_reference(text_member(arguments, "lut_id").value_or(""));
    v1::SetParameter& amount = *request.add_operations()->mutable_set_parameter();
    amount.set_adjustment("lut");
    amount.set_parameter("amount");
    // The amount is sent every time, so leaving it out means 100 and not "as before": a photo
    // whose table stood at 40 goes to 100 when only the table is changed.
    amount.mutable_value()->set_number(number_member(arguments, "amount").value_or(100));
    request.set_actor(v1::ACTOR_MCP);
    request.set_expected_revision(*revision);
    Result<v1::ApplyOperationsResponse> applied = call<v1::ApplyOperationsResponse>(
        context, "palomir.v1.EditService/ApplyOperations", request);
    if (!applied.ok()) return std::move(applied).error();
    return revision_answer(version_id, applied->revision(), "Looked up a table for");
}

// Makes the copies one call at a time, in the order given, and stops at the first failure. Copies
// made before it stay; nothing here takes them back. On success the answer holds the new versions
// in the same order as the ids.
Result<ToolAnswer> create_virtual_copies(const Struct& arguments, ToolContext& context) {
    // Stays open through the loop, which adds one version at a time. On a failure the half-written
    // text is simply dropped.
    JsonWriter out;
    out.begin_object().key("copies").begin_array();
    std::size_t made = 0;
    for (const std::string& version_id : texts_member(arguments, "version_ids")) {
        v1::CreateVirtualCopyRequest request;
        request.set_version_id(version_id);
        request.set_actor(v1::ACTOR_MCP);
        request.set_copy_word(text_member(arguments, "copy_word").value_or("Copy"));
        Result<v1::CreateVirtualCopyResponse> copy = call<v1::CreateVirtualCopyResponse>(
            context, "palomir.v1.CatalogService/CreateVirtualCopy", request);
        if (!copy.ok()) {
            Error failure = std::move(copy).error();
            // Tells the caller how far it came: when the third of five ids fails, copies_made is
            // 2, so the first two need no second try. The detail is left out when no copy was
            // made.
            if (made > 0) failure.with_detail("copies_made", static_cast<std::int64_t>(made));
            return failure;
        }
        out.raw(json_of(copy->version()));
        ++made;
    }
    out.end_array().end_object();
    return text_answer(out.take(),
                      made == 1 ? std::string("Made 1 virtual copy.")
                                           : fmt::format("Made {} virtual copies.", made));
}

}  // namespace

// Appends to the shared table and leaves what is there, so the tools appear in this order. The
// designated initialisers must follow the order in which Tool declares its members, and a member
// left out keeps its default.
void add_edit_tools(std::vector<Tool>& tools) {
    tools.push_back(Tool{
        .name = "apply_operations",
        .title = "Edit a photo",
        .description = "Changes a photo's edit document by operations on its adjustments, made "
                       "together as one new revision that undo can take back.",
        .input_schema = k_apply_schema,
        .writes = true,
        .run = apply_operations,
    });
    tools.push_back(Tool{
        .name = "undo",
        .title = "Undo",
        .description = "Takes back a photo's last change, as a new revision.",
        .input_schema = k_undo_schema,
        .writes = true,
        .run =
            [](const Struct& arguments, ToolContext& context) {
                // Undo and redo differ only in these four things: the two message types, the
                // method and the words. "Undid a change of" reads on as "Undid a change of photo
                // 42".
                return history_step<v1::UndoRequest, v1::UndoResponse>(
                    arguments, context, "palomir.v1.EditService/Undo", "Undid a change of");
            },
    });
    tools.push_back(Tool{
        .name = "redo",
        .title = "Redo",
        .description = "Makes a photo's undone change again, as a new revision.",
        .input_schema = k_undo_schema,
        .writes = true,
        .run =
            [](const Struct& arguments, ToolContext& context) {
                return history_step<v1::RedoRequest, v1::RedoResponse>(
                    arguments, context, "palomir.v1.EditService/Redo", "Redid a change of");
            },
    });
    tools.push_back(Tool{
        .name = "apply_preset",
        .title = "Apply a preset",
        .description = "Applies a preset's settings to photos and waits for the job that does it.",
        .input_schema = k_preset_schema,
        .writes = true,
        .idempotent = true,
        .run = apply_preset,
    });
    // An ordinary edit under the hood, so the undo tool takes it back like any other change.
    tools.push_back(Tool{
        .name = "apply_lut",
        .title = "Apply a lookup table",
        .description = "Looks a photo through one of the catalog's lookup tables (LUTs) at an "
                       "amount, or removes the table.",
        .input_schema = k_lut_schema,
        .writes = true,
        .run = apply_lut,
    });
    // A second run with the same ids asks for a second set of copies, so a caller that retries
    // after a failure should leave out the ids already done.
    tools.push_back(Tool{
        .name = "create_virtual_copies",
        .title = "Make virtual copies",
        .description = "Makes a virtual copy of each photo: another version of the same file "
                       "with edits of its own.",
        .input_schema = k_copies_schema,
        .writes = true,
        .run = create_virtual_copies,
    });
}

}  // namespace palomir::helper::detail
