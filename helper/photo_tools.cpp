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
constexpr std::chrono::milliseconds k_thumbnail_poll(100);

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

std::string date_bound(std::string text, bool end_of_day) {
    if (text.size() == 10) text += end_of_day ? "T23:59:59Z" : "T00:00:00Z";
    return text;
}

v1::Flag flag_named(std::string_view name) {
    if (name == "picked") return v1::FLAG_PICKED;
    if (name == "rejected") return v1::FLAG_REJECTED;
    return v1::FLAG_UNFLAGGED;
}

v1::SortOrder sort_named(std::string_view name) {
    if (name == "import_time") return v1::SORT_ORDER_IMPORT_TIME;
    if (name == "file_name") return v1::SORT_ORDER_FILE_NAME;
    if (name == "edit_time") return v1::SORT_ORDER_EDIT_TIME;
    return v1::SORT_ORDER_CAPTURE_TIME;
}

v1::Query query_of(const Struct& arguments) {
    v1::Query query;
    if (auto text = text_member(arguments, "text")) query.set_text(*text);
    if (auto name = text_member(arguments, "file_name")) query.set_file_name_contains(*name);
    if (auto folder = text_member(arguments, "folder")) query.set_folder(*folder);
    query.set_include_subfolders(bool_member(arguments, "include_subfolders").value_or(false));
    for (const std::string& tag : texts_member(arguments, "tags_all")) query.add_tags_all(tag);
    for (const std::string& tag : texts_member(arguments, "tags_any")) query.add_tags_any(tag);
    for (const std::string& tag : texts_member(arguments, "tags_none")) query.add_tags_none(tag);
    const std::optional<double> least = number_member(arguments, "rating_min");
    const std::optional<double> most = number_member(arguments, "rating_max");
    if (least || most) {
        if (least) query.mutable_rating()->set_minimum(*least);
        if (most) query.mutable_rating()->set_maximum(*most);
    }
    for (const std::string& flag : texts_member(arguments, "flags")) {
        query.add_flags(flag_named(flag));
    }
    for (const std::string& camera : texts_member(arguments, "cameras")) query.add_cameras(camera);
    for (const std::string& lens : texts_member(arguments, "lenses")) query.add_lenses(lens);
    if (auto from = text_member(arguments, "captured_from")) {
        query.set_capture_from(date_bound(*from, false));
    }
    if (auto until = text_member(arguments, "captured_until")) {
        query.set_capture_until(date_bound(*until, true));
    }
    if (auto edited = bool_member(arguments, "edited")) {
        query.set_edit_state(*edited ? v1::EDIT_STATE_EDITED : v1::EDIT_STATE_NOT_EDITED);
    }
    if (auto raw = bool_member(arguments, "raw")) {
        query.set_raw(*raw ? v1::RAW_STATE_RAW : v1::RAW_STATE_PICTURE);
    }
    if (auto sort = text_member(arguments, "sort")) query.set_sort(sort_named(*sort));
    query.set_descending(bool_member(arguments, "descending").value_or(false));
    return query;
}

Result<ToolAnswer> find_photos(const Struct& arguments, ToolContext& context) {
    v1::QueryVersionsRequest request;
    *request.mutable_query() = query_of(arguments);
    request.set_limit(static_cast<std::uint32_t>(number_member(arguments, "limit").value_or(50)));
    if (auto cursor = text_member(arguments, "cursor")) request.set_cursor(*cursor);
    Result<v1::QueryVersionsResponse> found = call<v1::QueryVersionsResponse>(
        context, "palomir.v1.CatalogService/QueryVersions", request);
    if (!found.ok()) return std::move(found).error();
    JsonWriter out;
    out.begin_object().key("photos").begin_array();
    for (const v1::VersionSummary& version : found->versions()) out.raw(json_of(version));
    out.end_array().key("nextCursor").string(found->next_cursor()).end_object();
    std::string summary = found->versions_size() == 1
                              ? std::string("Found 1 photo.")
                              : fmt::format("Found {} photos.", found->versions_size());
    if (!found->next_cursor().empty()) summary += " More follow: pass nextCursor as cursor.";
    return text_answer(out.take(), std::move(summary));
}

Result<ToolAnswer> get_photo(const Struct& arguments, ToolContext& context) {
    const std::string version_id = text_member(arguments, "version_id").value_or("");
    v1::GetVersionRequest request;
    request.set_version_id(version_id);
    Result<v1::GetVersionResponse> version =
        call<v1::GetVersionResponse>(context, "palomir.v1.CatalogService/GetVersion", request);
    if (!version.ok()) return std::move(version).error();
    JsonWriter out;
    out.begin_object().key("photo").raw(json_of(*version));
    std::string summary = fmt::format("{} ({}), {}", version->version().name(),
                                      version->version().file_name(),
                                      version->version().camera().empty()
                                          ? std::string("camera not recorded")
                                          : version->version().camera());
    if (bool_member(arguments, "include_document").value_or(true)) {
        v1::GetDocumentRequest document_request;
        document_request.set_version_id(version_id);
        Result<v1::GetDocumentResponse> document = call<v1::GetDocumentResponse>(
            context, "palomir.v1.EditService/GetDocument", document_request);
        if (!document.ok()) return std::move(document).error();
        out.key("revision").integer(document->revision());
        out.key("document").raw(json_of(document->document()));
        summary += fmt::format(", at revision {}", document->revision());
    }
    if (bool_member(arguments, "include_history").value_or(false)) {
        v1::GetHistoryRequest history_request;
        history_request.set_version_id(version_id);
        Result<v1::GetHistoryResponse> history = call<v1::GetHistoryResponse>(
            context, "palomir.v1.EditService/GetHistory", history_request);
        if (!history.ok()) return std::move(history).error();
        out.key("history").raw(json_of(*history));
    }
    out.end_object();
    return text_answer(out.take(), summary + ".");
}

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
    request.set_long_edge(
        static_cast<std::uint32_t>(number_member(arguments, "long_edge").value_or(512)));
    Result<v1::GetThumbnailResponse> thumbnail = call<v1::GetThumbnailResponse>(
        context, "palomir.v1.CatalogService/GetThumbnail", request);
    // A photo without a preview of its own has its thumbnail rendered, which
    // the first request starts: it is asked for again until it is there.
    const auto until = std::chrono::steady_clock::now() + k_thumbnail_wait;
    while (!thumbnail.ok() && thumbnail.error().code() == ErrorCode::decode_unsupported &&
           std::chrono::steady_clock::now() < until && pause(context, k_thumbnail_poll)) {
        thumbnail = call<v1::GetThumbnailResponse>(context, "palomir.v1.CatalogService/GetThumbnail",
                                                   request);
    }
    if (!thumbnail.ok()) return std::move(thumbnail).error();
    if (Status fits = picture_fits(thumbnail->image().size()); !fits.ok()) {
        return std::move(fits).error();
    }
    ImageBlock image{.bytes = std::move(*thumbnail->mutable_image()),
                     .mime_type = "image/" + thumbnail->format()};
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
    v1::RenderedPicture& picture = *request.mutable_picture();
    picture.set_version_id(text_member(arguments, "version_id").value_or(""));
    picture.set_long_edge(
        static_cast<std::uint32_t>(number_member(arguments, "long_edge").value_or(1024)));
    picture.set_color_space(v1::EXPORT_COLOR_SPACE_SRGB);
    Result<std::vector<v1::Operation>> operations = operations_argument(arguments);
    if (!operations.ok()) return std::move(operations).error();
    for (v1::Operation& operation : *operations) *picture.add_operations() = std::move(operation);
    const bool png = text_member(arguments, "format").value_or("jpeg") == "png";
    request.set_format(png ? v1::EXPORT_FORMAT_PNG : v1::EXPORT_FORMAT_JPEG);
    request.set_quality(static_cast<std::uint32_t>(number_member(arguments, "quality").value_or(90)));
    Result<v1::RenderResponse> rendered =
        call<v1::RenderResponse>(context, "palomir.v1.RenderService/Render", request);
    if (!rendered.ok()) return std::move(rendered).error();
    if (Status fits = picture_fits(rendered->image().size()); !fits.ok()) {
        return std::move(fits).error();
    }
    ImageBlock image{.bytes = std::move(*rendered->mutable_image()),
                     .mime_type = png ? "image/png" : "image/jpeg"};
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
