// The tool table, and the catalog's facts an agent may read as resources:
// the adjustments with their parameters and ranges, presets, lookup tables,
// export presets, tags, folders, cameras and lenses, the catalog itself and,
// by template, any one photo.

#include <fmt/format.h>

#include "palomir/v1/edit_service.pb.h"
#include "palomir/v1/export_service.pb.h"
#include "palomir/v1/lut_service.pb.h"
#include "palomir/v1/module_service.pb.h"
#include "palomir/v1/preset_service.pb.h"
#include "palomir/v1/system_service.pb.h"
#include "tool_groups.hpp"
#include "tool_support.hpp"

namespace palomir::helper {
namespace {

// Has to agree with the fixed part of the template in resource_templates, which spells it out
// again.
constexpr std::string_view k_photo_prefix = "palomir://photos/";

// Serves the lists whose request needs no fields: it sends a default Request and gives the whole
// response as JSON. The method is a plain string, so the compiler does not notice when it and the
// two message types do not belong together.
template <class Request, class Response>
Result<std::string> listed(SocketClient& catalog, CancelFlag& cancel, std::string_view method) {
    Response response;
    // A failed call ends the reading with the call's own error, moved out of the status. The
    // cancel flag goes along so that a call under way can be given up.
    if (Status called = catalog.call(method, Request(), response, &cancel); !called.ok()) {
        return std::move(called).error();
    }
    return detail::json_of(response);
}

// Joins two answers into {"catalog": ..., "host": ...}. Both calls have to succeed; when the
// second fails, the first answer is dropped and the error returned, so a reader never gets half
// the object.
Result<std::string> catalog_facts(SocketClient& catalog, CancelFlag& cancel) {
    v1::GetCatalogInfoResponse info;
    if (Status called = catalog.call("palomir.v1.CatalogService/GetCatalogInfo",
                                     v1::GetCatalogInfoRequest(), info, &cancel);
        !called.ok()) {
        return std::move(called).error();
    }
    v1::GetInfoResponse host;
    if (Status called =
            catalog.call("palomir.v1.SystemService/GetInfo", v1::GetInfoRequest(), host, &cancel);
        !called.ok()) {
        return std::move(called).error();
    }
    JsonWriter out;
    // The parts go in raw because json_of has already made JSON of them; written as strings they
    // would be quoted a second time.
    out.begin_object().key("catalog").raw(detail::json_of(info.catalog()));
    out.key("host").raw(detail::json_of(host)).end_object();
    return out.take();
}

// Builds {"photo": ..., "revision": ..., "document": ...} from two calls. Revision and document
// come from the same response and so belong together, which matters to a caller that edits against
// that revision. The photo's facts are read by the call before, so a change made between the two
// can show in the document and not in them.
Result<std::string> photo_facts(const std::string& version_id, SocketClient& catalog,
                                CancelFlag& cancel) {
    v1::GetVersionRequest request;
    request.set_version_id(version_id);
    v1::GetVersionResponse version;
    if (Status called =
            catalog.call("palomir.v1.CatalogService/GetVersion", request, version, &cancel);
        !called.ok()) {
        return std::move(called).error();
    }
    v1::GetDocumentRequest document_request;
    document_request.set_version_id(version_id);
    v1::GetDocumentResponse document;
    if (Status called = catalog.call("palomir.v1.EditService/GetDocument", document_request,
                                     document, &cancel);
        !called.ok()) {
        return std::move(called).error();
    }
    JsonWriter out;
    out.begin_object().key("photo").raw(detail::json_of(version));
    out.key("revision").integer(document.revision());
    out.key("document").raw(detail::json_of(document.document())).end_object();
    return out.take();
}

}  // namespace

// The table is made on the first call, once even when several threads ask together, and not
// changed afterwards. References and pointers into it therefore stay good, which find_tool relies
// on. The groups stand in the order they are added here.
const std::vector<Tool>& tools() {
    static const std::vector<Tool> all = [] {
        std::vector<Tool> made;
        detail::add_photo_tools(made);
        detail::add_edit_tools(made);
        detail::add_marking_tools(made);
        detail::add_job_tools(made);
        return made;
    }();
    return all;
}

// Compares the exact name, letter case included, and gives null for an unknown one. If two tools
// shared a name, the first in the table would be found and the other never reached.
const Tool* find_tool(std::string_view name) {
    for (const Tool& tool : tools()) {
        if (tool.name == name) return &tool;
    }
    return nullptr;
}

// Each entry gives the URI, the name, the title, the description and the function that reads it.
// Most of those functions only fix the message types and the method for listed. Like the tool
// table, it is made once and lives as long as the program.
const std::vector<Resource>& resources() {
    static const std::vector<Resource> all = {
        {"palomir://catalog", "catalog", "The catalog",
         "The open catalog (path, id, photo count) and its host, with whether this session may "
         "only read.",
         catalog_facts},
        {"palomir://adjustments", "adjustments", "Adjustments",
         "Every adjustment of an edit document with its parameters, their kinds, ranges, "
         "defaults and enumeration values: what apply_operations may set.",
         [](SocketClient& catalog, CancelFlag& cancel) {
             return listed<v1::ListAdjustmentsRequest, v1::ListAdjustmentsResponse>(
                 catalog, cancel, "palomir.v1.ModuleService/ListAdjustments");
         }},
        {"palomir://presets", "presets", "Presets",
         "The catalog's presets, with their ids for apply_preset.",
         [](SocketClient& catalog, CancelFlag& cancel) {
             return listed<v1::ListPresetsRequest, v1::ListPresetsResponse>(
                 catalog, cancel, "palomir.v1.PresetService/ListPresets");
         }},
        {"palomir://luts", "luts", "Lookup tables",
         "The catalog's lookup tables (LUTs), with their ids for apply_lut.",
         [](SocketClient& catalog, CancelFlag& cancel) {
             return listed<v1::ListLutsRequest, v1::ListLutsResponse>(
                 catalog, cancel, "palomir.v1.LutService/ListLuts");
         }},
        {"palomir://export-presets", "export-presets", "Export presets",
         "The catalog's export presets, with their ids and settings for start_export.",
         [](SocketClient& catalog, CancelFlag& cancel) {
             return listed<v1::ListExportPresetsRequest, v1::ListExportPresetsResponse>(
                 catalog, cancel, "palomir.v1.ExportService/ListExportPresets");
         }},
        {"palomir://tags", "tags", "Tags", "Every tag of the catalog with how many photos carry it.",
         [](SocketClient& catalog, CancelFlag& cancel) {
             return listed<v1::ListTagsRequest, v1::ListTagsResponse>(
                 catalog, cancel, "palomir.v1.CatalogService/ListTags");
         }},
        {"palomir://folders", "folders", "Folders",
         "The catalog's folders with how many photos each holds.",
         [](SocketClient& catalog, CancelFlag& cancel) {
             return listed<v1::ListFoldersRequest, v1::ListFoldersResponse>(
                 catalog, cancel, "palomir.v1.CatalogService/ListFolders");
         }},
        {"palomir://equipment", "equipment", "Cameras and lenses",
         "The cameras and lenses the catalog's photos were taken with, with their counts.",
         [](SocketClient& catalog, CancelFlag& cancel) {
             return listed<v1::ListEquipmentRequest, v1::ListEquipmentResponse>(
                 catalog, cancel, "palomir.v1.CatalogService/ListEquipment");
         }},
    };
    return all;
}

// The answer has two layers: no value means that the URI does not belong to this template, while a
// Result with an error means that it does but the reading failed. The caller can then tell an
// unknown address from a failed call.
const std::vector<ResourceTemplate>& resource_templates() {
    static const std::vector<ResourceTemplate> all = {
        {"palomir://photos/{version_id}", "photo", "A photo",
         "One photo version's facts, its edit document and revision.",
         [](std::string_view uri, SocketClient& catalog,
            CancelFlag& cancel) -> std::optional<Result<std::string>> {
             if (!uri.starts_with(k_photo_prefix)) return std::nullopt;
             const std::string_view id = uri.substr(k_photo_prefix.size());
             if (id.empty() || id.size() > 20 ||
                 id.find_first_not_of("0123456789") != std::string_view::npos) {
                 return std::nullopt;
             }
             return photo_facts(std::string(id), catalog, cancel);
         }},
    };
    return all;
}

}  // namespace palomir::helper
