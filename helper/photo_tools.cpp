// Finding photos and looking at them: queries, a photo's facts and edit
// document, thumbnails and renders as pictures.

#include <fmt/format.h>

#include "palomir/v1/edit_service.pb.h"
#include "palomir/v1/render_service.pb.h"
#include "tool_groups.hpp"
#include "tool_support.hpp"

namespace palomir::helper::detail {
namespace {

// The most bytes of one picture in an answer.
constexpr std::size_t k_largest_picture = 16 * 1024 * 1024;
// How long a thumbnail that is being rendered is waited for, and how often it
// is asked for meanwhile.
constexpr std::chrono::seconds k_thumbnail_wait(60);
// Each round of the wait pauses first and then asks again, so 60 s at 100 ms gives at most about
// 600 further requests, and fewer the longer each call takes.
constexpr std::chrono::milliseconds k_thumbnail_poll(100);

// The property names here are the keys that write_query and find_photos read, and the enum names
// are the ones flag_named and sort_named compare with. A change on one side needs the same change
// on the other.
constexpr std::string_view k_find_schema = R"({
  "type": "object",
  "additionalProperties": false,
  "properties": {
    "text": {"type": "string", "maxLength": 500, "description": "Words that must each begin a word of the photo's name, file name, tags, camera or lens."},
    "file_name": {"type": "string", "maxLength": 500, "description": "The file name contains this text (case ignored)."},
    "folder": {"type": "string", "maxLength": 4096, "description": "Absolute path of a catalog folder holding the photo's file."},
    "include_subfolders": {"type": "boolean", "description": "With folder: folders below it count too."},
    "tags_all": {"type": "array", "maxItems": 50, "items": {"type": "string", "maxLength": 200}, "description": "Tags the photo carries, all of them."},
    "tags_any": {"type": "array", "maxItems": 50, "items": {"type": "string", "maxLength": 200}, "description": "Tags of which the photo carries at least one."},
    "tags_none": {"type": "array", "maxItems": 50, "items": {"type": "string", "maxLength": 200}, "description": "Tags the photo does not carry."},
    "rating_min": {"type": "integer", "minimum": 0, "maximum": 5, "description": "Least rating in stars."},
    "rating_max": {"type": "integer", "minimum": 0, "maximum": 5, "description": "Highest rating in stars (0: none)."},
    "flags": {"type": "array", "maxItems": 3, "items": {"type": "string", "enum": ["picked", "rejected", "unflagged"]}, "description": "The photo's flag is one of these."},
    "cameras": {"type": "array", "maxItems": 50, "items": {"type": "string", "maxLength": 200}, "description": "Camera names (maker and model), whole names."},
    "lenses": {"type": "array", "maxItems": 50, "items": {"type": "string", "maxLength": 200}, "description": "Lens names, whole names."},
    "captured_from": {"type": "string", "maxLength": 20, "description": "Taken on or after this UTC day (YYYY-MM-DD) or instant (YYYY-MM-DDTHH:MM:SSZ)."},
    "captured_until": {"type": "string", "maxLength": 20, "description": "Taken on or before this UTC day or instant."},
    "edited": {"type": "boolean", "description": "Only edited (true) or only unedited (false) photos."},
    "raw": {"type": "boolean", "description": "Only camera RAW files (true) or only pictures (false)."},
    "sort": {"type": "string", "enum": ["capture_time", "import_time", "file_name", "edit_time"], "description": "Order of the results; capture time when not given."},
    "descending": {"type": "boolean", "description": "Last first."},
    "limit": {"type": "integer", "minimum": 1, "maximum": 200, "description": "Most photos in the answer (50 when not given)."},
    "cursor": {"type": "string", "maxLength": 200, "description": "nextCursor of the previous answer, for the following page."}
  }
})";

// The two switches have opposite defaults, which get_photo applies itself: the document is
// included unless refused, the history is left out unless asked for.
constexpr std::string_view k_get_photo_schema = R"({
  "type": "object",
  "additionalProperties": false,
  "required": ["version_id"],
  "properties": {
    "version_id": {"type": "string", "minLength": 1, "maxLength": 20, "description": "The photo version's id (versionId)."},
    "include_document": {"type": "boolean", "description": "Also the edit document and its revision (true when not given)."},
    "include_history": {"type": "boolean", "description": "Also the history of revisions: who changed what, and the undo and redo revisions."}
  }
})";

constexpr std::string_view k_thumbnail_schema = R"({
  "type": "object",
  "additionalProperties": false,
  "required": ["version_id"],
  "properties": {
    "version_id": {"type": "string", "minLength": 1, "maxLength": 20, "description": "The photo version's id."},
    "long_edge": {"type": "integer", "minimum": 64, "maximum": 1024, "description": "Long edge in pixels the picture is shown at (512 when not given)."}
  }
})";

// Each operation is described here merely as an object; operations_argument turns the list into
// messages and reports what it can't read before a render is asked for.
constexpr std::string_view k_render_schema = R"({
  "type": "object",
  "additionalProperties": false,
  "required": ["version_id"],
  "properties": {
    "version_id": {"type": "string", "minLength": 1, "maxLength": 20, "description": "The photo version's id."},
    "long_edge": {"type": "integer", "minimum": 16, "maximum": 2048, "description": "Long edge of the picture in pixels (1024 when not given); never enlarged."},
    "format": {"type": "string", "enum": ["jpeg", "png"], "description": "Picture format (jpeg when not given)."},
    "quality": {"type": "integer", "minimum": 1, "maximum": 100, "description": "JPEG quality in percent (90 when not given)."},
    "operations": {"type": "array", "maxItems": 100, "items": {"type": "object"}, "description": "Operations applied for this picture only, not stored, in the form apply_operations takes."}
  }
})";

// Ten characters are the length of a bare day, so "2024-05-01" becomes "2024-05-01T00:00:00Z" as a
// lower bound and "2024-05-01T23:59:59Z" as an upper one. Text of another length goes on
// unchanged, and whether it is a real date isn't checked here.
std::string date_bound(std::string text, bool end_of_day) {
    if (text.size() == 10) text += end_of_day ? "T23:59:59Z" : "T00:00:00Z";
    return text;
}

// A name that matches neither comparison ends as unflagged, so a further flag in the schema's enum
// needs its own branch here.
std::string_view flag_named(std::string_view name) {
    if (name == "picked") return "FLAG_PICKED";
    if (name == "rejected") return "FLAG_REJECTED";
    return "FLAG_UNFLAGGED";
}

// Names without a branch fall back to capture time. An absent sort doesn't reach this function, as
// write_query then writes no sort field.
std::string_view sort_named(std::string_view name) {
    if (name == "import_time") return "SORT_ORDER_IMPORT_TIME";
    if (name == "file_name") return "SORT_ORDER_FILE_NAME";
    if (name == "edit_time") return "SORT_ORDER_EDIT_TIME";
    return "SORT_ORDER_CAPTURE_TIME";
}

// The query of the arguments as the catalog's JSON form of a
// palomir.v1.Query, written directly: the request is small and asked often.
void write_query(JsonWriter& out, const Struct& arguments) {
    // Writes one whole object, so the caller must have just written the key it belongs to. An
    // argument that is absent leaves its field out instead of sending a default.
    out.begin_object();
    const auto text = [&](std::string_view argument, std::string_view field) {
        if (auto value = text_member(arguments, argument)) out.key(field).string(*value);
    };
    // An absent list and an empty one are treated alike: no field is written, so "tags_any": []
    // doesn't become a condition that no photo could meet.
    const auto texts = [&](std::string_view argument, std::string_view field) {
        const std::vector<std::string> values = texts_member(arguments, argument);
        if (values.empty()) return;
        out.key(field).begin_array();
        for (const std::string& value : values) out.string(value);
        out.end_array();
    };
    text("text", "text");
    text("file_name", "fileNameContains");
    text("folder", "folder");
    if (auto below = bool_member(arguments, "include_subfolders")) {
        out.key("includeSubfolders").boolean(*below);
    }
    texts("tags_all", "tagsAll");
    texts("tags_any", "tagsAny");
    texts("tags_none", "tagsNone");
    const std::optional<double> least = number_member(arguments, "rating_min");
    const std::optional<double> most = number_member(arguments, "rating_max");
    // One bound is enough for the object, and the other is then left out: rating_min 3 alone gives
    // "rating":{"minimum":3}. The test is for presence, not value, so rating_max 0 is still sent.
    if (least || most) {
        out.key("rating").begin_object();
        if (least) out.key("minimum").number(*least);
        if (most) out.key("maximum").number(*most);
        out.end_object();
    }
    // The names have to be translated one by one, which texts doesn't do: ["picked","rejected"]
    // goes out as ["FLAG_PICKED","FLAG_REJECTED"].
    if (const std::vector<std::string> flags = texts_member(arguments, "flags"); !flags.empty()) {
        out.key("flags").begin_array();
        for (const std::string& flag : flags) out.string(flag_named(flag));
        out.end_array();
    }
    texts("cameras", "cameras");
    texts("lenses", "lenses");
    if (auto from = text_member(arguments, "captured_from")) {
        out.key("captureFrom").string(date_bound(*from, false));
    }
    // The upper bound takes the end of its day, so giving the same day as captured_from and
    // captured_until spans that day from its first second to 23:59:59.
    if (auto until = text_member(arguments, "captured_until")) {
        out.key("captureUntil").string(date_bound(*until, true));
    }
    // There are three cases: true and false each name a state, while an absent argument writes
    // nothing. Testing the value alone would turn "not given" into "unedited only".
    if (auto edited = bool_member(arguments, "edited")) {
        out.key("editState").string(*edited ? "EDIT_STATE_EDITED" : "EDIT_STATE_NOT_EDITED");
    }
    if (auto raw = bool_member(arguments, "raw")) {
        out.key("raw").string(*raw ? "RAW_STATE_RAW" : "RAW_STATE_PICTURE");
    }
    if (auto sort = text_member(arguments, "sort")) out.key("sort").string(sort_named(*sort));
    if (auto descending = bool_member(arguments, "descending")) {
        out.key("descending").boolean(*descending);
    }
    out.end_object();
}

// Sends {"query":{...},"limit":50} with the cursor added when given. Nothing is kept between
// calls: the query is built anew from this call's arguments, also when a cursor asks for a later
// page.
Result<ToolAnswer> find_photos(const Struct& arguments, ToolContext& context) {
    JsonWriter request;
    request.begin_object().key("query");
    write_query(request, arguments);
    request.key("limit").number(number_member(arguments, "limit").value_or(50));
    if (auto cursor = text_member(arguments, "cursor")) request.key("cursor").string(*cursor);
    request.end_object();
    // The versions go on as the host wrote them.
    Result<JsonObject> found =
        call_object(context, "palomir.v1.CatalogService/QueryVersions", request.text());
    if (!found.ok()) return std::move(found).error();
    // Points into found->value, so found must outlive it. A missing member or one that isn't a
    // list counts as zero photos, not as an error.
    const Value* versions = member(found->value, "versions");
    const int count = versions != nullptr && versions->kind_case() == Value::kListValue
                          ? versions->list_value().values_size()
                          : 0;
    const std::optional<std::string> next = text_member(found->value.struct_value(), "nextCursor");
    JsonWriter out;
    out.begin_object().key("photos");
    // The raw text is copied just when the list was seen to hold something; otherwise an empty
    // array is written, so that "photos" is an array in either case.
    if (count > 0) out.raw(found->text_of("versions"));
    else out.begin_array().end_array();
    // The key is present even on the last page, with an empty string, so a reader tests for empty
    // text and not for a missing member.
    out.key("nextCursor").string(next.value_or("")).end_object();
    // The count is of this page, not of all matches: with 120 matches and a limit of 50, a full
    // first page reads "Found 50 photos." and the next sentence tells that more follow.
    std::string summary =
        count == 1 ? std::string("Found 1 photo.") : fmt::format("Found {} photos.", count);
    if (next && !next->empty()) summary += " More follow: pass nextCursor as cursor.";
    return text_answer(out.take(), std::move(summary));
}

std::string version_params(const std::string& version_id) {
    return JsonWriter().begin_object().key("versionId").string(version_id).end_object().take();
}

// Makes one to three calls in turn, adding each answer to the same object. If a later call fails,
// its error is returned and the parts already written are dropped.
Result<ToolAnswer> get_photo(const Struct& arguments, ToolContext& context) {
    const std::string version_id = text_member(arguments, "version_id").value_or("");
    Result<JsonObject> version =
        call_object(context, "palomir.v1.CatalogService/GetVersion", version_params(version_id));
    if (!version.ok()) return std::move(version).error();
    JsonWriter out;
    // The whole response goes under "photo", so the facts lie one level deeper, in photo.version,
    // which is also where the summary below looks for them.
    out.begin_object().key("photo").raw(version->text);
    const Value* summary_value = member(version->value, "version");
    // A missing version or member yields empty text, so the summary can be built from incomplete
    // facts without failing.
    const auto field = [&](std::string_view name) {
        return summary_value == nullptr ? std::string()
                                        : text_member(summary_value->struct_value(), name)
                                              .value_or("");
    };
    const std::string camera = field("camera");
    // The sentence grows by clauses and gets its full stop at the return, for example "Dune
    // (dune.jpg), camera not recorded, at revision 7."
    std::string summary = fmt::format("{} ({}), {}", field("name"), field("fileName"),
                                      camera.empty() ? std::string("camera not recorded") : camera);
    if (bool_member(arguments, "include_document").value_or(true)) {
        Result<JsonObject> document = call_object(
            context, "palomir.v1.EditService/GetDocument", version_params(version_id));
        if (!document.ok()) return std::move(document).error();
        // The number is read as a double and made whole, so that both the JSON and the summary
        // show 7; without a revision in the answer it is 0.
        const std::int64_t revision = static_cast<std::int64_t>(
            number_member(document->value.struct_value(), "revision").value_or(0));
        out.key("revision").integer(revision);
        // Just the document member is copied, since the revision already stands beside it; the
        // history further down is copied as a whole response.
        out.key("document").raw(document->text_of("document"));
        summary += fmt::format(", at revision {}", revision);
    }
    if (bool_member(arguments, "include_history").value_or(false)) {
        Result<JsonObject> history = call_object(
            context, "palomir.v1.EditService/GetHistory", version_params(version_id));
        if (!history.ok()) return std::move(history).error();
        out.key("history").raw(history->text);
    }
    out.end_object();
    return text_answer(out.take(), summary + ".");
}

// The limit itself still fits: 16777216 bytes pass and 16777217 are refused. Both picture tools
// ask this before they move the bytes into their answer.
Status picture_fits(std::size_t bytes) {
    if (bytes <= k_largest_picture) return {};
    return Error(ErrorCode::invalid_argument,
                 fmt::format("the picture has {} bytes, more than an answer carries ({} MiB): ask "
                             "for a smaller long_edge",
                             bytes, k_largest_picture / (1024 * 1024)));
}

Result<ToolAnswer> get_thumbnail(const Struct& arguments, ToolContext& context) {
    v1::GetThumbnailRequest request;
    request.set_version_id(text_member(arguments, "version_id").value_or(""));
    // The cast needs a value that a 32-bit unsigned number can hold, as the schema's range of 64
    // to 1024 does; converting a negative double would be undefined.
    request.set_long_edge(
        static_cast<std::uint32_t>(number_member(arguments, "long_edge").value_or(512)));
    Result<v1::GetThumbnailResponse> thumbnail = call<v1::GetThumbnailResponse>(
        context, "palomir.v1.CatalogService/GetThumbnail", request);
    // A photo without a preview of its own has its thumbnail rendered, which
    // the first request starts: it is asked for again until it is there.
    const auto until = std::chrono::steady_clock::now() + k_thumbnail_wait;
    // Just decode_unsupported is taken as "not there yet"; another error ends the loop at once.
    // The pause comes last in the condition, so no time is spent waiting after the deadline or
    // after success, and a pause that returns false stops the asking. When the loop gives up, the
    // last error is what the caller gets.
    while (!thumbnail.ok() && thumbnail.error().code() == ErrorCode::decode_unsupported &&
           std::chrono::steady_clock::now() < until && pause(context, k_thumbnail_poll)) {
        thumbnail = call<v1::GetThumbnailResponse>(context, "palomir.v1.CatalogService/GetThumbnail",
                                                   request);
    }
    if (!thumbnail.ok()) return std::move(thumbnail).error();
    if (Status fits = picture_fits(thumbnail->image().size()); !fits.ok()) {
        return std::move(fits).error();
    }
    // The bytes are moved, not copied, as they may be many megabytes. The type is made from the
    // format the service reports, "jpeg" giving "image/jpeg".
    ImageBlock image{.bytes = std::move(*thumbnail->mutable_image()),
                     .mime_type = "image/" + thumbnail->format()};
    // A moved-from string has no specified content, so the field is cleared before json_of turns
    // the message into the structured part. That part then holds the facts without the picture.
    thumbnail->clear_image();
    return ToolAnswer{
        .structured = json_of(*thumbnail),
        .summary = fmt::format("A {} by {} thumbnail of photo {}.", thumbnail->width(),
                               thumbnail->height(), request.version_id()),
        .images = {std::move(image)},
    };
}

Result<ToolAnswer> render_photo(const Struct& arguments, ToolContext& context) {
    v1::RenderRequest request;
    // A reference into the request: filling it fills the request, and the summary at the end still
    // reads the id through it.
    v1::RenderedPicture& picture = *request.mutable_picture();
    picture.set_version_id(text_member(arguments, "version_id").value_or(""));
    picture.set_long_edge(
        static_cast<std::uint32_t>(number_member(arguments, "long_edge").value_or(1024)));
    picture.set_color_space(v1::EXPORT_COLOR_SPACE_SRGB);
    // Operations that can't be read end the call here, before the service is asked to render.
    Result<std::vector<v1::Operation>> operations = operations_argument(arguments);
    if (!operations.ok()) return std::move(operations).error();
    // The order of the list is kept. The messages are moved out, so the vector's elements must not
    // be read afterwards.
    for (v1::Operation& operation : *operations) *picture.add_operations() = std::move(operation);
    // This one flag decides both the format asked for and the type given with the picture, so the
    // two agree. The response's own format isn't consulted, unlike in get_thumbnail.
    const bool png = text_member(arguments, "format").value_or("jpeg") == "png";
    request.set_format(png ? v1::EXPORT_FORMAT_PNG : v1::EXPORT_FORMAT_JPEG);
    // The quality is sent for PNG too, 90 when not given.
    request.set_quality(static_cast<std::uint32_t>(number_member(arguments, "quality").value_or(90)));
    // Asked once, with no repeat on decode_unsupported as in get_thumbnail: an error goes straight
    // back.
    Result<v1::RenderResponse> rendered =
        call<v1::RenderResponse>(context, "palomir.v1.RenderService/Render", request);
    if (!rendered.ok()) return std::move(rendered).error();
    if (Status fits = picture_fits(rendered->image().size()); !fits.ok()) {
        return std::move(fits).error();
    }
    ImageBlock image{.bytes = std::move(*rendered->mutable_image()),
                     .mime_type = png ? "image/png" : "image/jpeg"};
    // As with the thumbnail, the bytes have left by now and the field must be empty before json_of
    // runs.
    rendered->clear_image();
    return ToolAnswer{
        .structured = json_of(*rendered),
        .summary = fmt::format("Photo {} rendered at {} by {}, from revision {}.",
                               picture.version_id(), rendered->size().width(),
                               rendered->size().height(), rendered->revision()),
        .images = {std::move(image)},
    };
}

}  // namespace

// Appends to the caller's list and leaves what it holds in place. The four functions are local to
// this file, so these entries are how the rest of the program reaches them; each must be paired
// with the schema that describes the arguments its function reads.
void add_photo_tools(std::vector<Tool>& tools) {
    tools.push_back(Tool{
        .name = "find_photos",
        .title = "Find photos",
        .description = "Finds photos in the catalog by words, file name, folder, tags, rating, "
                       "flag, camera, lens, capture date, edit state or kind, a page at a time.",
        .input_schema = k_find_schema,
        .run = find_photos,
    });
    tools.push_back(Tool{
        .name = "get_photo",
        .title = "Read a photo",
        .description = "Reads a photo's facts (files, capture data, tags, rating, flag) and its "
                       "edit document with the current revision.",
        .input_schema = k_get_photo_schema,
        .run = get_photo,
    });
    tools.push_back(Tool{
        .name = "get_thumbnail",
        .title = "Show a thumbnail",
        .description = "Shows a photo's thumbnail, as edited, as a JPEG picture.",
        .input_schema = k_thumbnail_schema,
        .run = get_thumbnail,
    });
    tools.push_back(Tool{
        .name = "render_photo",
        .title = "Render a photo",
        .description = "Renders a photo with its edits (and optional unsaved operations) as a "
                       "JPEG or PNG picture of a bounded size.",
        .input_schema = k_render_schema,
        .run = render_photo,
    });
}

}  // namespace palomir::helper::detail
