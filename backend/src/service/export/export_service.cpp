// StartExport: export settings checked into a plan, the versions the selector
// covers checked for missing models, the destination tidied, and the export
// job started.

#include "palomir/service/export_service.hpp"

#include <fmt/format.h>
#include <google/protobuf/util/json_util.h>

#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include "palomir/catalog/selection.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/json.hpp"
#include "palomir/foundation/log.hpp"
#include "palomir/foundation/temporary_files.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/service/picture_settings.hpp"
#include "palomir/service/query_message.hpp"
#include "palomir/wire/json_rpc.hpp"

namespace palomir::service::detail {
namespace {

// The general message is the same for each refusal made in this file; what tells them apart is the
// argument's name and the reason passed beside it.
constexpr const char* k_message = "an argument is not valid";

Error refused(const char* argument, const char* reason) {
    return invalid_argument(argument, reason, k_message);
}

// An unspecified value means no sharpening, so settings that leave the field out still make a
// plan. Only a number outside the listed values gives nullopt, which plan_from turns into a
// refusal.
std::optional<exporting::OutputSharpening> sharpening_from(v1::OutputSharpening sharpening) {
    switch (sharpening) {
        case v1::OUTPUT_SHARPENING_UNSPECIFIED:
        case v1::OUTPUT_SHARPENING_NONE:
            return exporting::OutputSharpening::none;
        case v1::OUTPUT_SHARPENING_LOW:
            return exporting::OutputSharpening::low;
        case v1::OUTPUT_SHARPENING_STANDARD:
            return exporting::OutputSharpening::standard;
        case v1::OUTPUT_SHARPENING_HIGH:
            return exporting::OutputSharpening::high;
        default:
            return std::nullopt;
    }
}

std::optional<exporting::CollisionPolicy> collision_from(v1::CollisionPolicy policy) {
    switch (policy) {
        case v1::COLLISION_POLICY_UNIQUE_NAME:
            return exporting::CollisionPolicy::unique_name;
        case v1::COLLISION_POLICY_SKIP:
            return exporting::CollisionPolicy::skip;
        case v1::COLLISION_POLICY_OVERWRITE:
            return exporting::CollisionPolicy::overwrite;
        // Unlike sharpening, an unspecified policy lands here and is refused: what happens to a
        // file that already exists has to be chosen explicitly.
        default:
            return std::nullopt;
    }
}

// The headroom field is deprecated in favour of `hdr`, yet older clients and
// stored presets still set it, and a headroom above 0 still asks for HDR.
double headroom_of(const v1::ExportSettings& settings) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The warning is silenced for this one read only, so a use of the deprecated field elsewhere
    // in the file still shows up when compiling.
    return settings.hdr_headroom_stops();
#pragma GCC diagnostic pop
}

}  // namespace

// Turns the wire settings into a plan, or returns the error of the first field that fails, in the
// order below. Both starting an export and storing a preset go through here, so a rule added here
// applies to new presets and also to stored ones when they are next used. The add_to_library
// setting is not part of the plan; start_export hands it to the job separately.
Result<exporting::ExportPlan> plan_from(const v1::ExportSettings& settings) {
    exporting::ExportPlan plan;
    const std::optional<io::PictureFormat> format = picture_format_from(settings.format());
    if (!format) return refused("format", "no file format is chosen");
    plan.format = *format;
    const std::optional<io::PictureColor> color = picture_color_from(settings.color_space());
    if (!color) return refused("color_space", "no colour space is chosen");
    plan.color = *color;
    // Checked before the cast below, which would otherwise cut a larger number down to eight bits:
    // 264 would turn into 8.
    if (settings.bits_per_channel() != 8 && settings.bits_per_channel() != 16) {
        return refused("bits_per_channel", "a file stores 8 or 16 bits a channel");
    }
    plan.bits_per_channel = static_cast<std::uint8_t>(settings.bits_per_channel());
    // Only these two formats look at the quality. For the others the field is ignored, even when
    // out of range, and the plan gets 1.0.
    if (plan.format == io::PictureFormat::jpeg || plan.format == io::PictureFormat::heif) {
        if (settings.quality() < 1 || settings.quality() > 100) {
            return refused("quality", "the quality of a lossy format is from 1 to 100");
        }
        // The plan counts quality as a fraction, so 85 becomes 0.85.
        plan.quality = static_cast<float>(settings.quality()) / 100.0F;
    } else {
        plan.quality = 1.0F;
    }
    const double headroom = headroom_of(settings);
    // A NaN or an infinity fails isfinite, so neither reaches the comparison below that decides on
    // HDR.
    if (!(std::isfinite(headroom) && headroom >= 0.0 && headroom <= 4.0)) {
        return refused("hdr_headroom_stops", "the headroom is from 0 to 4 stops");
    }
    // Just the yes or no goes into the plan, not the number of stops: a headroom of 0.5 and one of
    // 4 give the same plan, and either one asks for HDR even when the hdr field is false.
    plan.hdr = headroom > 0.0 || settings.hdr();
    const std::optional<exporting::OutputSharpening> sharpening =
        sharpening_from(settings.output_sharpening());
    if (!sharpening) return refused("output_sharpening", "the engine has no such sharpening");
    plan.sharpening = *sharpening;
    const v1::ExportSize& size = settings.size();
    // The range check also guards the cast below, since a wire enum can hold numbers that have no
    // name.
    if (size.mode() < v1::RESIZE_MODE_ORIGINAL || size.mode() > v1::RESIZE_MODE_PERCENTAGE) {
        return refused("size", "no resize mode is chosen");
    }
    // The cast relies on exporting::ResizeMode listing its modes in the wire enum's order, with
    // values one lower. A mode added or moved in one enum must be matched in the other. The
    // measures are copied whatever the mode is, without a check at this point.
    plan.size = exporting::ExportSize{
        .mode = static_cast<exporting::ResizeMode>(size.mode() - 1),
        .pixels = size.pixels(),
        .width = size.width(),
        .height = size.height(),
        .megapixels = size.megapixels(),
        .percentage = size.percentage(),
    };
    plan.include_metadata = settings.include_metadata();
    plan.include_location = settings.include_location();
    // Taken as written. Whether it lies inside an export root is decided in start_export, because
    // the root comes with the call and not with the settings; storing a preset does not test it.
    plan.destination = std::filesystem::path(settings.destination());
    Result<exporting::FileNameTemplate> file_name =
        exporting::check_file_name_template(settings.file_name_template());
    if (!file_name.ok()) return file_name.error();
    plan.file_name = std::move(file_name).value();
    const std::optional<exporting::CollisionPolicy> collision =
        collision_from(settings.collision_policy());
    if (!collision) return refused("collision_policy", "no collision policy is chosen");
    plan.collision = *collision;
    if (settings.has_watermark()) {
        Result<engine::Watermark> watermark = watermark_from(settings.watermark());
        if (!watermark.ok()) return watermark.error();
        plan.watermark = std::move(watermark).value();
    }
    if (settings.has_frame()) {
        Result<io::PictureFrame> frame = frame_from(settings.frame(), "frame");
        if (!frame.ok()) return frame.error();
        plan.frame = frame.value();
    }
    // Runs last because it judges the plan as a whole, so every field has to be filled in by now.
    if (Status checked = exporting::check_export_plan(plan); !checked.ok()) return checked.error();
    return plan;
}

Result<v1::ExportSettings> settings_from_json(std::string_view text) {
    v1::ExportSettings settings;
    google::protobuf::util::JsonParseOptions options;
    // A stored preset may carry a field that this build's message does not have. It is dropped on
    // reading instead of making the preset unreadable.
    options.ignore_unknown_fields = true;
    const auto parsed = google::protobuf::util::JsonStringToMessage(
        google::protobuf::StringPiece(text.data(), text.size()), &settings, options);
    if (!parsed.ok()) {
        // An internal error and not an invalid argument, because the text comes from the catalog
        // and not from the client's request.
        return Error(ErrorCode::internal, "the catalog records export settings it cannot read")
            .with_detail("reason", std::string(parsed.message()));
    }
    return settings;
}

// The counterpart of settings_from_json. What is printed here has to stay readable there, since
// presets are kept in this form.
Result<std::string> settings_json(const v1::ExportSettings& settings) {
    return wire::message_to_json(settings, wire::api_print_options());
}

Result<std::int64_t> export_preset_id_of(std::string_view text) {
    // The parser for version identifiers serves here too, but its failure is reported under the
    // preset's own argument name.
    const std::optional<std::int64_t> id = version_id_of(text);
    if (!id) {
        return invalid_argument("export_preset_id", "it is no identifier of an export preset",
                                k_message);
    }
    return *id;
}

// Both services are kept by reference and must outlive this object. The job's finishing step also
// holds a reference to the catalog service, so that one is needed for as long as a job can run.
ExportService::ExportService(CatalogService& catalog_service, EngineHolder& engine_holder)
    : catalog_service_(catalog_service), engine_holder_(engine_holder) {}

// Finds the settings a request means, either carried in it or stored under a preset. They are not
// checked here: start_export passes them through plan_from whichever way they came.
Result<v1::ExportSettings> ExportService::settings_of(catalog::Catalog& catalog,
                                                      const v1::StartExportRequest& request) {
    switch (request.how_case()) {
        case v1::StartExportRequest::kSettings:
            return request.settings();
        case v1::StartExportRequest::kExportPresetId: {
            Result<std::int64_t> id = export_preset_id_of(request.export_preset_id());
            if (!id.ok()) return id.error();
            Result<catalog::ExportPreset> preset = catalog::export_preset(catalog, id.value());
            if (!preset.ok()) return preset.error();
            return settings_from_json(preset.value().settings);
        }
        case v1::StartExportRequest::HOW_NOT_SET:
            break;
    }
    // A request that chooses neither gets empty settings, not an error of its own, and they have
    // to pass plan_from like any others.
    return v1::ExportSettings();
}

// Looks through the versions and refuses the export as a whole if any model is missing. For
// example, if one version lacks model a, a second lacks a and b, and a third lacks none, then
// needing is 2, model_ids is "a,b" and model_id is "a".
Status ExportService::check_models(catalog::Catalog& catalog, engine::Engine& engine,
                                   const std::vector<catalog::VersionId>& versions) {
    std::vector<std::string> missing;
    std::int64_t needing = 0;
    for (const catalog::VersionId id : versions) {
        Result<catalog::Version> version = catalog::find_version(catalog, id);
        // A version that cannot be found or parsed does not stop the others here. The job loads
        // each version again in export_one, where a failed load is returned as that version's own
        // error.
        if (!version.ok()) continue;
        Result<document::EditDocument> document =
            document::document_from_json(version.value().document);
        if (!document.ok()) continue;
        bool counted = false;
        for (const Error& error : engine.check_models(document.value())) {
            // Errors without a model_id detail are passed over, as this check is about missing
            // models only.
            const std::optional<std::string> model = text_detail(error, "model_id");
            if (!model) continue;
            // Counts versions, not models: a version that lacks two models adds one.
            if (!counted) ++needing;
            counted = true;
            // Keeps each model once, in the order first met, so the first entry is a stable choice
            // for the single model_id detail.
            if (std::find(missing.begin(), missing.end(), *model) == missing.end()) {
                missing.push_back(*model);
            }
        }
    }
    if (missing.empty()) return {};
    const std::string joined = fmt::format("{}", fmt::join(missing, ","));
    return Error(ErrorCode::model_not_installed,
                 fmt::format("{} of the photos need a model that is not installed ({}); install "
                             "it first, then export them",
                             needing, joined))
        .with_detail("model_id", missing.front())
        .with_detail("model_ids", joined)
        .with_detail("versions", needing);
}

// Does all the checks that can refuse the export before a job exists, the cheap ones on the
// settings first and the reading of versions last. Once start_job succeeds, the client has only
// the job's identifier.
Result<v1::StartExportResponse> ExportService::start_export(
    const v1::StartExportRequest& request,
    const std::optional<std::filesystem::path>& export_root) {
    catalog::Catalog* catalog = catalog_service_.current_catalog();
    if (catalog == nullptr) return no_catalog_error();
    Result<v1::ExportSettings> settings = settings_of(*catalog, request);
    if (!settings.ok()) return settings.error();
    Result<exporting::ExportPlan> plan = plan_from(settings.value());
    if (!plan.ok()) return plan.error();
    // Without a root the destination is not confined, and the plan's beneath stays as plan_from
    // left it.
    if (export_root.has_value()) {
        if (Status inside = check_export_root(plan->destination, *export_root); !inside.ok()) {
            return inside.error();
        }
        // The job writes later: what it writes is reached from the root
        // without following links, so that a folder swapped for a link in
        // the meantime does not lead it out.
        plan->beneath = *export_root;
    }
    // Refused before any photo is rendered, not once each has been.
    if (plan->hdr) {
        if (Status writable = io::check_hdr_rendition_writable(plan->format); !writable.ok()) {
            return writable.error();
        }
    }
    Result<std::reference_wrapper<engine::Engine>> engine = engine_holder_.engine();
    if (!engine.ok()) return engine.error();
    Result<catalog::Selection> selection = catalog_service_.resolve_selector(request.selector());
    if (!selection.ok()) return selection.error();
    // The listing reads every selected version's row, and the check each
    // one's document, once. Through a handle of its own those pages go when
    // it ends; the host's connection would keep them, up to its whole page
    // cache, for nothing, and when the job's writes make it drop them, the
    // host thread's memory would stay that much larger.
    Result<catalog::Catalog> reading = catalog->reopen();
    if (!reading.ok()) return reading.error();
    // Set before the first query, so that the listing and the model check both run under the small
    // cache.
    if (Status small = use_small_page_cache(reading.value()); !small.ok()) return small.error();
    // This list serves the model check alone. The job is given the selection and lists the
    // versions itself when it runs.
    Result<std::vector<catalog::VersionId>> versions =
        catalog::select_versions(reading.value(), selection.value());
    if (!versions.ok()) return versions.error();
    if (Status models = check_models(reading.value(), engine.value(), versions.value());
        !models.ok()) {
        return models.error();
    }
    // Leftovers of ended processes only: the tidying removes our own
    // temporary names and never follows a link.
    if (Result<std::size_t> tidied = remove_abandoned_temporary_files(plan.value().destination);
        !tidied.ok()) {
        // A failed tidying is only logged and the export goes on, since leftovers do not keep new
        // pictures from being written.
        log::write(log::Category::host, log::Level::error,
                   fmt::format("the export destination was not tidied: {}",
                               describe_error(tidied.error())),
                   log::Privacy::private_data);
    }
    // The selection can be moved from here because the listing above was its last use. The plan is
    // copied into the job, but the engine is held by reference and must outlive it.
    Result<std::string> job = start_job(plan.value(), engine.value(), std::move(selection).value(),
                                        settings.value().add_to_library());
    if (!job.ok()) return job.error();
    v1::StartExportResponse response;
    response.set_job_id(std::move(job).value());
    return response;
}

}  // namespace palomir::service::detail
