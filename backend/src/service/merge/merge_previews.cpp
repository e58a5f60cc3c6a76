// PreviewMerge: the frames merged small into a scratch DNG in the previews
// folder, rendered at the asked size and answered as a JPEG picture, on the
// service's preview thread; nothing reaches the catalog.

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

#include "merge_frames.hpp"
#include "palomir/engine/engine.hpp"
#include "palomir/merge/engine_frames.hpp"
#include "palomir/merge/merge_photos.hpp"
#include "palomir/service/merge_service.hpp"
#include "palomir/service/method_registry.hpp"
#include "palomir/v1/merge_service.pb.h"
#include "palomir/v1/render.pb.h"

namespace palomir::service::detail {
namespace {

// Every preview uses this one folder and clears it first, so two previews must not be made at the
// same time.
constexpr std::string_view k_previews_folder = "merge-previews";
constexpr std::string_view k_preview_file = "preview.dng";
// Previews merge a little above the size they are shown at, so that the
// render's own scaling smooths what the merge left.
constexpr double k_merge_margin = 1.25;
// The merge scale of frames that record no size.
constexpr double k_unsized_scale = 0.25;
constexpr float k_preview_quality = 0.85F;

// What a preview needs, held by its task.
struct Preview {
    // The task's own handle, made by reopen(), used to gather the frames.
    catalog::Catalog catalog;
    std::vector<std::int64_t> version_ids;
    merge::MergeSettings settings;
    // The wanted length of the picture's longer side in pixels. It sets both the scale of the
    // merge and the scale of the render.
    std::uint32_t long_edge = 0;
    std::filesystem::path folder;
};

// The preview's answer, or the error of the step that failed.
Result<v1::PreviewMergeResponse> make_preview(Preview& preview, engine::Engine& engine,
                                              std::stop_token stop) {
    Result<GatheredFrames> gathered = gather_frames(preview.catalog, preview.version_ids);
    if (!gathered.ok()) return gathered.error();
    const std::uint32_t largest = gathered.value().largest;
    merge::MergeSettings settings = preview.settings;
    // With a long edge of 1200 and frames of up to 6000 pixels, 1200 * 1.25 / 6000 gives a merge
    // scale of 0.25. Frames smaller than the wanted size are merged at 1.0 and never enlarged. The
    // first branch also keeps the division away from zero.
    settings.scale = largest == 0
                         ? k_unsized_scale
                         : std::min(1.0, static_cast<double>(preview.long_edge) * k_merge_margin /
                                             static_cast<double>(largest));

    // The folder holds one preview's files: whatever the last one left goes.
    std::error_code ignored;
    // The merged file has the same name every time and the target is set to keep an existing file,
    // so an old one has to be gone before the merge writes. Errors are ignored here; a folder that
    // cannot be used shows up when the merge fails.
    std::filesystem::remove_all(preview.folder, ignored);
    std::filesystem::create_directories(preview.folder, ignored);
    const std::filesystem::path merged_path = preview.folder / k_preview_file;
    const merge::MergeTarget target{
        .path = merged_path,
        .existing = ExistingFile::keep,
        .software = merge_software(),
        .scratch_folder = preview.folder / "scratch",
    };
    merge::EngineFrames frames(engine);
    Result<merge::MergedPhoto> merged =
        merge::merge_photos(frames, gathered.value().frames, settings, target, {}, stop);
    // Whatever a failed or stopped merge left in the folder stays there until the next preview
    // clears it.
    if (!merged.ok()) return merged.error();

    // Used once the merged file exists: after a failed initial document and after the render. It
    // must not run earlier, because both of those steps are given the file's path.
    const auto remove_merged = [&merged_path] {
        std::error_code removal;
        std::filesystem::remove(merged_path, removal);
    };
    Result<document::EditDocument> document = engine.initial_document(merged_path);
    if (!document.ok()) {
        remove_merged();
        return document.error();
    }
    const pipeline::ImageSize size = merged.value().size;
    // Takes the size the merge really produced, since a panorama can be larger than any of its
    // frames. The 1 in the list keeps the next division from dividing by zero.
    const std::uint32_t merged_edge = std::max({size.width, size.height, std::uint32_t{1}});
    // Continuing the example, a merged edge of 1500 and a long edge of 1200 give 0.8. A merge that
    // is already small enough is rendered at 1.0.
    const double scale =
        std::min(1.0, static_cast<double>(preview.long_edge) / static_cast<double>(merged_edge));
    // Eight bits in sRGB without HDR, to agree with the sRGB JPEG encoding below; a change to one
    // needs the other.
    engine::PictureOutput output;
    output.output_color = pipeline::OutputColor{.primaries = pipeline::OutputPrimaries::srgb,
                                                .transfer = pipeline::TransferFunction::srgb};
    output.bits_per_channel = 8;
    output.hdr = false;
    Result<engine::ExportedPicture> rendered =
        engine.render_export(merged_path, document.value(), {}, scale, output, stop);
    // Comes before the check of the result, so the file goes whether or not the render succeeded.
    // The rendered picture is held in memory and no longer needs it.
    remove_merged();
    if (!rendered.ok()) return rendered.error();

    const io::OutputPicture& picture = rendered.value().picture;
    Result<std::vector<std::uint8_t>> jpeg =
        io::encode_picture(picture, io::PictureFormat::jpeg, io::PictureColor::srgb,
                           io::PictureMetadata{}, k_preview_quality);
    if (!jpeg.ok()) return jpeg.error();

    v1::PreviewMergeResponse response;
    // The bytes are the finished JPEG, and the size is that of the rendered picture, not the one
    // asked for.
    response.set_image(jpeg.value().data(), jpeg.value().size());
    response.mutable_size()->set_width(picture.width);
    response.mutable_size()->set_height(picture.height);
    // Frame indexes are turned back into the client's version ids, which works because the frames
    // were gathered in that order. An index beyond the list leaves the id empty but still reports
    // the reason.
    for (const merge::LeftOutFrame& left : merged.value().left_out) {
        v1::LeftOutFrame& frame = *response.add_left_out();
        if (left.index < preview.version_ids.size()) {
            frame.set_version_id(std::to_string(preview.version_ids[left.index]));
        }
        frame.set_reason(left.reason);
    }
    response.set_moved(merged.value().moved);
    return response;
}

}  // namespace

// Answers in two ways. An error found before the task is posted is returned and the reply is not
// used; after posting, the returned status is OK and the task passes the picture or its error to
// the reply.
Status MergeService::preview_merge(const v1::PreviewMergeRequest& request, Reply reply,
                                   const std::stop_token& cancellation) {
    if (stopping_.stop_requested()) return Error(ErrorCode::cancelled, "the host is stopping");
    Result<catalog::Catalog*> open = catalog_service_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::vector<std::int64_t>> ids = parse_version_ids(request.version_ids());
    if (!ids.ok()) return ids.error();
    Result<merge::MergeSettings> settings = merge_settings_from(request.settings());
    if (!settings.ok()) return settings.error();
    // Zero stands for a size that was not given. Sizes above the limit are refused rather than
    // reduced.
    const std::uint32_t long_edge =
        request.long_edge() == 0 ? k_default_preview : request.long_edge();
    if (long_edge > k_largest_preview) {
        return invalid_argument(
            "long_edge",
            fmt::format("{} pixels; a preview is at most {}", long_edge, k_largest_preview),
            "an argument is not valid");
    }
    Result<std::reference_wrapper<engine::Engine>> engine = engine_holder_.engine();
    if (!engine.ok()) return engine.error();
    const std::filesystem::path folder = work_folder(k_previews_folder);
    if (folder.empty()) {
        return Error(ErrorCode::internal, "the host has no folder to make previews in");
    }
    Result<catalog::Catalog> handle = open.value()->reopen();
    if (!handle.ok()) return handle.error();

    auto preview = std::make_shared<Preview>(Preview{
        .catalog = std::move(handle).value(),
        .version_ids = std::move(ids).value(),
        .settings = settings.value(),
        .long_edge = long_edge,
        .folder = folder,
    });
    // The engine is captured by reference and must outlive the task. The stop token is taken by
    // value, so the task does not need the service object for it.
    previews_.post([preview, &engine_ref = engine.value().get(), reply = std::move(reply),
                    cancellation, stopping = stopping_.get_token()]() mutable {
        // Either the call's cancellation or the host's stop ends the preview;
        // a stop already requested is seen at once.
        std::stop_source stop;
        // Refers to the local stop source, so the callbacks are declared after it and are
        // destroyed before it.
        const auto request_stop = [&stop] { stop.request_stop(); };
        std::optional<std::stop_callback<decltype(request_stop)>> on_cancel;
        std::optional<std::stop_callback<decltype(request_stop)>> on_stopping;
        on_cancel.emplace(cancellation, request_stop);
        on_stopping.emplace(stopping, request_stop);
        Result<v1::PreviewMergeResponse> made =
            make_preview(*preview, engine_ref, stop.get_token());
        if (made.ok()) {
            reply(serialize_message(made.value()));
        } else {
            reply(std::move(made).error());
        }
        // Resetting a callback unregisters it and waits for one that is running on another thread,
        // so nothing touches the stop source afterwards.
        on_cancel.reset();
        on_stopping.reset();
        // Releases the task's hold on the catalog handle as soon as the reply is given, not when
        // the task object is destroyed.
        preview.reset();
    });
    return {};
}

}  // namespace palomir::service::detail
