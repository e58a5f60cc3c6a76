// ComputeMask, which segments one version for an AI selection and answers
// with its instances (and, when asked, a small greyscale picture of each),
// and PrecomputeBakedResults, a job that computes ahead what the documents of
// a selection need of the models.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "palomir/engine/segmentation.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/service/ai_service.hpp"
#include "palomir/service/library_definitions.hpp"
#include "palomir/service/method_registry.hpp"
#include "palomir/service/prepared_renders.hpp"
#include "palomir/v1/ai_service.pb.h"

namespace palomir::service::detail {
namespace {

// Answers the call once the engine has segmented. Runs on the engine's
// thread and touches nothing of the service.
struct MaskCompletion {
    // Must be called once on each path, since the caller gets its answer through it and in no
    // other way. The two error branches return right after replying for that reason.
    AiService::Reply reply;
    std::uint32_t revision = 0;
    std::uint32_t image_long_edge = 0;

    void operator()(Result<engine::Segmentation> segmentation) const {
        if (!segmentation.ok()) {
            reply(segmentation.error());
            return;
        }
        Result<v1::ComputeMaskResponse> response =
            mask_response(segmentation.value(), image_long_edge);
        if (!response.ok()) {
            reply(response.error());
            return;
        }
        // The segmentation does not know which revision of the version it was made for, so the
        // number noted when the render was prepared is added here.
        response.value().set_revision(revision);
        reply(serialize_message(response.value()));
    }
};

// A side never falls to 0, since a picture needs at least one pixel. A 4000 by 3 mask reduced to a
// long edge of 100 has a short side of 0.075, which rounds to 0 and is raised to 1.
std::uint32_t rounded_side(double side) {
    // std::lround rounds halves away from zero.
    return static_cast<std::uint32_t>(std::max(1L, std::lround(side)));
}

// The per-version task of a precomputation: the stored document's missing
// baked results, computed and stored.
struct Precomputation {
    // Refers to the engine without owning it, so the engine has to outlive the job that runs this
    // task.
    std::reference_wrapper<engine::Engine> engine;

    // Loads the version as for a render, lets the engine compute what is missing and reports the
    // number of results. An error is that of this version and is returned as it is.
    Result<VersionOutcome> operator()(catalog::Catalog& catalog, catalog::VersionId version,
                                      const VersionStep& step) const {
        Result<VersionForRender> loaded = load_version_for_render(catalog, version);
        if (!loaded.ok()) return loaded.error();
        const VersionForRender& inputs = loaded.value();
        // The stop token of the step goes along, so that a cancelled job can also end a
        // computation that has begun.
        Result<std::uint64_t> computed = engine.get().precompute_baked_results(
            inputs.master_path, inputs.document, inputs.definitions,
            step.cancellation.stop_token());
        if (!computed.ok()) return computed.error();
        // Nothing missing is a normal outcome and not an error. The reason tells it apart from a
        // version for which work was done, where the output holds the count as text, such as "3".
        // Neither outcome carries a commit.
        if (computed.value() == 0) {
            return VersionOutcome{
                .commit = std::nullopt, .output = {}, .reason = "nothing_to_compute"};
        }
        return VersionOutcome{
            .commit = std::nullopt, .output = std::to_string(computed.value()), .reason = {}};
    }
};

}  // namespace

// Scales both sides by the same factor so that the longer one becomes long_edge: 1024 by 768 with
// a long edge of 256 has the factor 0.25 and gives 256 by 192.
std::pair<std::uint32_t, std::uint32_t> mask_image_size(std::uint32_t width, std::uint32_t height,
                                                        std::uint32_t long_edge) {
    // If both sides are 0, the test below returns before the division, since no long edge is
    // smaller than 0. A long edge of 0 means that no picture is wanted, and the size then comes
    // back unchanged.
    const std::uint32_t longest = std::max(width, height);
    // Pictures are never enlarged.
    if (long_edge == 0 || long_edge >= longest) return {width, height};
    const double scale = static_cast<double>(long_edge) / static_cast<double>(longest);
    return {rounded_side(scale * width), rounded_side(scale * height)};
}

// Needs a successful segmentation, with its model and masks present. It is a free function without
// access to the service, which lets MaskCompletion call it on the engine's thread.
Result<v1::ComputeMaskResponse> mask_response(const engine::Segmentation& segmentation,
                                              std::uint32_t long_edge) {
    PALOMIR_CHECK(segmentation.model != nullptr && segmentation.masks != nullptr,
                  "a segmentation has its masks");
    const engine::BakedImage& masks = *segmentation.masks;
    v1::ComputeMaskResponse response;
    response.set_model_id(std::string(segmentation.model->id));
    response.set_model_version(segmentation.model->version);
    response.mutable_analysis_size()->set_width(masks.width);
    response.mutable_analysis_size()->set_height(masks.height);
    // The instances share one set of masks, so a single size serves for each of their pictures.
    const auto [width, height] = mask_image_size(masks.width, masks.height, long_edge);
    // The loop uses one index for both lists, so their lengths have to agree before it starts.
    PALOMIR_CHECK(segmentation.planes.size() == segmentation.instances.size(),
                  "each plane chosen is an instance");
    for (std::size_t index = 0; index < segmentation.instances.size(); ++index) {
        const engine::SegmentedInstance& instance = segmentation.instances[index];
        v1::MaskInstance& message = *response.add_instances();
        message.set_coverage(instance.coverage);
        // Bounds and point stay unset when the instance has none, so that a client can tell
        // "unknown" from a rectangle or point at zero.
        if (instance.bounds.has_value()) {
            v1::SourceRect& bounds = *message.mutable_bounds();
            bounds.set_left(instance.bounds->left);
            bounds.set_top(instance.bounds->top);
            bounds.set_right(instance.bounds->right);
            bounds.set_bottom(instance.bounds->bottom);
        }
        if (instance.point.has_value()) {
            message.mutable_point()->set_x(instance.point->x);
            message.mutable_point()->set_y(instance.point->y);
        }
        // Comes after the coverage, bounds and point, so these are sent even when no pictures are
        // asked for.
        if (long_edge == 0) continue;
        // Takes the plane that belongs to this instance out of the shared masks, already reduced
        // to the size of the picture, which the encoder must be given unchanged. If one picture
        // cannot be encoded, the whole answer is an error.
        const std::vector<std::uint8_t> plane =
            engine::reduced_mask_plane(masks, segmentation.planes[index], width, height);
        Result<std::vector<std::uint8_t>> png = io::encode_grey_png(plane, width, height);
        if (!png.ok()) return png.error();
        // The length is passed explicitly because a PNG contains zero bytes, at which a plain C
        // string would end.
        message.set_image(png.value().data(), png.value().size());
    }
    return response;
}

// Reports only whether the segmentation was started. When an error is returned, reply has not been
// called and the caller still has to answer; after success the answer comes through reply,
// possibly from another thread.
Status AiService::compute_mask(const v1::ComputeMaskRequest& request, Reply reply,
                               const std::stop_token& stop) {
    // The field can hold numbers without a name, and the cast further down relies on the range
    // tested here.
    if (request.task() < v1::AI_SELECTION_TASK_SUBJECT ||
        request.task() > v1::AI_SELECTION_TASK_GROUND) {
        return invalid_argument("task", "the task is subject, person, sky, or ground",
                                "an argument is not valid");
    }
    // Checked before the render is prepared, so that a bad size costs no catalog work. Zero passes
    // and asks for no pictures.
    if (request.image_long_edge() > k_largest_mask_image) {
        return invalid_argument(
            "image_long_edge",
            fmt::format("the long edge of a mask image is at most {} pixels", k_largest_mask_image),
            "an argument is not valid");
    }
    Result<PreparedRender> prepared =
        render_.prepare_render(request.version_id(), request.operations());
    if (!prepared.ok()) return prepared.error();
    PreparedRender& render = prepared.value();
    // The wire counts the tasks from 1 and the document's enumeration from 0, so both must list
    // them in the same order.
    const auto task = static_cast<document::AiSelectionTask>(request.task() - 1);
    // The reply is moved into the completion and must not be used here afterwards. The completion
    // also takes the revision and picture size by value, since the request and the prepared render
    // may be gone when it runs.
    render.engine.get().segment_async(render.master_file, render.document, render.definitions, task,
                                      MaskCompletion{.reply = std::move(reply),
                                                     .revision = render.revision,
                                                     .image_long_edge = request.image_long_edge()},
                                      stop);
    return {};
}

Result<v1::PrecomputeBakedResultsResponse> AiService::precompute_baked_results(
    const v1::PrecomputeBakedResultsRequest& request) {
    // The catalog, the engine and the selector are checked in turn before the job is created, so
    // that these errors reach the caller directly and not through a job.
    if (catalog_.current_catalog() == nullptr) return no_catalog_error();
    Result<std::reference_wrapper<engine::Engine>> engine = engines_.engine();
    if (!engine.ok()) return engine.error();
    // A request without a selector is treated like one with an empty selector; what that selects
    // is left to resolve_selector.
    Result<catalog::Selection> selection = catalog_.resolve_selector(
        request.has_selector() ? request.selector() : v1::AssetSelector());
    if (!selection.ok()) return selection.error();
    // The function below outlives this call, so it cannot refer to a local selection. The shared
    // pointer lets its copies use one selection, which is const because none of them may change
    // it.
    auto shared = std::make_shared<const catalog::Selection>(std::move(selection).value());

    VersionJob job;
    job.type = "precompute_baked_results";
    // The versions are looked up when the job calls this, in the catalog handed to it, and not
    // while the request is being answered.
    job.versions = [shared](catalog::Catalog& catalog) {
        return catalog::select_versions(catalog, *shared);
    };
    job.task = Precomputation{.engine = engine.value()};
    Result<std::string> started = catalog_.start_version_job(std::move(job));
    if (!started.ok()) return started.error();
    v1::PrecomputeBakedResultsResponse response;
    response.set_job_id(started.value());
    return response;
}

}  // namespace palomir::service::detail
