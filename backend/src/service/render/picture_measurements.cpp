// The four measurements of the render service: a rendered picture's
// statistics, the level estimate and the colour samples of a session's
// document, and the white balance picked from a camera raw photo. Each checks
// its request on the host queue and starts one engine operation; the
// measuring itself happens in the completion, on the engine's render thread.

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "argument_messages.hpp"
#include "palomir/adjustments/descriptor.hpp"
#include "palomir/adjustments/parameter.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/color/temperature.hpp"
#include "palomir/document/operation.hpp"
#include "palomir/engine/level.hpp"
#include "palomir/engine/picture_statistics.hpp"
#include "palomir/engine/source.hpp"
#include "palomir/service/library_definitions.hpp"
#include "palomir/service/method_registry.hpp"
#include "palomir/service/render_service.hpp"
#include "palomir/v1/render_service.pb.h"

namespace palomir::service::detail {
namespace {

// Both limits are inclusive: 1024 points and a radius of 64 pass prepare_sampling, while 1025
// points or a radius of 65 are refused.
constexpr int k_max_sampled_points = 1024;
constexpr std::uint32_t k_max_sample_radius = 64;
// The level estimate looks at the whole photo at this size.
constexpr std::uint32_t k_level_long_edge = 1024;

// The space the engine reads each stage's points in.
engine::CoordinateSpace space_of(engine::SampleStage stage) {
    switch (stage) {
        case engine::SampleStage::scene:
            return engine::CoordinateSpace::source;
        case engine::SampleStage::working:
            return engine::CoordinateSpace::output;
        // Leaves the switch for the return below it, so the function has a result on every path.
        case engine::SampleStage::output:
            break;
    }
    return engine::CoordinateSpace::cropped_output;
}

// LevelCompletion and level_picture depend on these settings: they read one byte per sample and
// weight the samples as sRGB-encoded values.
engine::PictureOutput plain_srgb_output() {
    engine::PictureOutput output;
    output.output_color =
        pipeline::OutputColor{pipeline::OutputPrimaries::srgb, pipeline::TransferFunction::srgb};
    output.bits_per_channel = 8;
    return output;
}

// The straightening and crop taken off, so the estimate sees the whole photo
// as it was taken.
std::vector<document::Operation> level_operations() {
    auto set = [](const char* parameter, adjustments::ParameterValue value) {
        return document::Operation(document::SetParameter{
            .adjustment = "crop_rotate",
            .parameter = parameter,
            .value = std::move(value),
        });
    };
    return {set("angle", 0.0),         set("crop_left", 0.0),
            set("crop_top", 0.0),      set("crop_right", 100.0),
            set("crop_bottom", 100.0), set("fit", std::string("inside_image"))};
}

// The Rec. 709 luma of the 8-bit samples, without linearising them.
engine::LevelPicture level_picture(const io::OutputPicture& picture) {
    engine::LevelPicture level;
    level.width = picture.width;
    level.height = picture.height;
    // The first factor is widened before the multiplication, so the product is computed in
    // std::size_t and not in a narrower type.
    const std::size_t pixels = std::size_t{picture.width} * picture.height;
    level.lightness.resize(pixels);
    const std::uint8_t* samples = picture.samples.data();
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        // Samples are packed as three bytes per pixel, so pixel 2 starts at byte 6. Nothing is
        // bounds-checked here; LevelCompletion compares the sample count with the picture's size
        // before it calls this function.
        const std::uint8_t* rgb = samples + pixel * 3;
        // The weights add up to 1, so white (255, 255, 255) gives 1.0, black gives 0.0 and pure
        // red gives 0.2126.
        level.lightness[pixel] =
            static_cast<float>((0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]) / 255.0);
    }
    return level;
}

// Holds the reply, the revision and the colour by value, because it runs after
// get_image_statistics has returned. The colour must be the one the picture was rendered for,
// since the measuring is told it separately from the picture.
struct StatisticsCompletion {
    RenderService::Reply reply;
    std::uint32_t revision = 0;
    io::PictureColor color = io::PictureColor::srgb;

    void operator()(Result<engine::ExportedPicture> result) const {
        if (!result.ok()) {
            reply(std::move(result).error());
            return;
        }
        const io::OutputPicture& picture = result.value().picture;
        // This check has to pass before measure_picture is called with the same picture and
        // colour; a failure goes to the client as the reply.
        Status measurable = engine::check_measured_picture(picture, color);
        if (!measurable.ok()) {
            reply(std::move(measurable).error());
            return;
        }
        v1::GetImageStatisticsResponse response;
        response.mutable_size()->set_width(picture.width);
        response.mutable_size()->set_height(picture.height);
        response.set_revision(revision);
        *response.mutable_statistics() =
            image_statistics_message(engine::measure_picture(picture, color));
        reply(serialize_message(response));
    }
};

// Turns the small render started by estimate_level into a lightness plane and replies with the
// angle found in it.
struct LevelCompletion {
    RenderService::Reply reply;

    void operator()(Result<engine::ExportedPicture> result) const {
        if (!result.ok()) {
            reply(std::move(result).error());
            return;
        }
        const io::OutputPicture& picture = result.value().picture;
        // Guards the raw indexing in level_picture. A picture of 1024 by 683 pixels must hold
        // exactly 2,098,176 samples; a fourth channel or row padding would change that count and
        // end in the error.
        if (picture.bits != 8 ||
            picture.samples.size() != std::size_t{picture.width} * picture.height * 3) {
            reply(Error(ErrorCode::internal, "the level picture is not 8-bit RGB"));
            return;
        }
        // Finding no angle is an ordinary answer and not an error: the reply then has found set to
        // false and an angle of 0, so a client must read found to tell it from a level photo.
        const std::optional<double> angle = engine::estimate_level(level_picture(picture));
        v1::EstimateLevelResponse response;
        response.set_found(angle.has_value());
        response.set_angle(angle.value_or(0.0));
        reply(serialize_message(response));
    }
};

// Puts the engine's samples back into the order of the request. The engine only received the
// points that could be mapped, so its list can be shorter than slots; the reply has one entry for
// each slot.
struct SamplesCompletion {
    RenderService::Reply reply;
    std::vector<SampleSlot> slots;

    void operator()(Result<engine::ColorSamples> result) const {
        if (!result.ok()) {
            reply(std::move(result).error());
            return;
        }
        const engine::ColorSamples& samples = result.value();
        v1::SampleColorsResponse response;
        response.mutable_samples()->Reserve(static_cast<int>(slots.size()));
        for (const SampleSlot& slot : slots) {
            v1::ColorSample* sample = response.add_samples();
            // The order of the tests matters: the index of an absent slot is only a filler 0 that
            // may belong to another point, and the bounds test must come before the element is
            // read. A point the engine returned no colour for is also reported as not sampled.
            const bool sampled =
                slot.present && slot.index < samples.size() && samples[slot.index].has_value();
            sample->set_sampled(sampled);
            // The entry has already been added, so an unsampled point keeps its position in the
            // reply and just carries no colour.
            if (!sampled) continue;
            const std::array<double, 3>& color = *samples[slot.index];
            sample->set_red(color[0]);
            sample->set_green(color[1]);
            sample->set_blue(color[2]);
        }
        reply(serialize_message(response));
    }
};

// Turns the single sample requested by pick_white_balance into a temperature and a tint.
struct WhiteBalanceCompletion {
    RenderService::Reply reply;

    void operator()(Result<engine::ColorSamples> result) const {
        if (!result.ok()) {
            reply(std::move(result).error());
            return;
        }
        const engine::ColorSamples& samples = result.value();
        // pick_white_balance has already refused a point that does not map; this covers a mapped
        // point for which the engine returned no colour.
        if (samples.empty() || !samples.front().has_value()) {
            reply(invalid_argument("point", "the point lies outside the photo", k_not_valid));
            return;
        }
        const std::array<double, 3>& color = *samples.front();
        // The sample is read as a Rec. 2020 colour. Not every colour need have a temperature, so
        // the conversion can fail, and its error becomes the reply.
        Result<color::ColorTemperature> temperature =
            color::temperature_of_rec2020(color::Vector3{color});
        if (!temperature.ok()) {
            reply(std::move(temperature).error());
            return;
        }
        const adjustments::AdjustmentDescriptor& white_balance =
            adjustments::white_balance_descriptor();
        v1::PickWhiteBalanceResponse response;
        // Both values go through nearest_value with the white balance descriptor, so the reply is
        // expressed in terms of that adjustment's parameters and not as the bare estimate.
        response.set_temperature_k(
            adjustments::nearest_value(white_balance, "temperature_k", temperature.value().kelvin));
        response.set_tint(
            adjustments::nearest_value(white_balance, "tint", temperature.value().tint));
        reply(serialize_message(response));
    }
};

}  // namespace

// Gathers what a render of the session's document needs: the engine, the master file found through
// the session's version, the document and the definitions it uses. The first step that fails
// returns its error. Both estimate_level and prepare_sampling start from here.
Result<RenderInputs> RenderService::session_inputs(const SessionRegistry::Entry& session) {
    Result<std::reference_wrapper<engine::Engine>> engine = engine_.engine();
    if (!engine.ok()) return engine.error();
    catalog::Catalog* open = catalog_.current_catalog();
    if (open == nullptr) return no_catalog_error();
    Result<catalog::Version> version = catalog::find_version(*open, session.version_id);
    if (!version.ok()) return version.error();
    Result<std::filesystem::path> master = master_file_of(*open, version.value().asset);
    if (!master.ok()) return master.error();
    // The document is fetched once, and the definitions are looked up for that same object before
    // it is moved into the result. Fetching it a second time could pair the definitions with a
    // later edit.
    document::EditDocument document = session.session->current_document();
    Result<engine::LibraryDefinitions> definitions = definitions_for(*open, document);
    if (!definitions.ok()) return definitions.error();
    return RenderInputs{
        .engine = engine.value(),
        .master_file = std::move(master).value(),
        .document = std::move(document),
        .definitions = std::move(definitions).value(),
    };
}

// Checks a sampling request and maps its points into the space its stage reads. The cheap checks
// on the session, the space, the point count, the radius and the coordinates come first, so a bad
// request is refused before session_inputs loads anything. The result keeps one slot per requested
// point, while sampling.points holds only the mapped ones.
Result<PreparedSampling> RenderService::prepare_sampling(
    std::string_view session_id, ClientId client, v1::CoordinateSpace space,
    const google::protobuf::RepeatedPtrField<v1::NormalizedPoint>& points, std::uint32_t radius,
    engine::SampleStage stage) {
    Result<SessionRegistry::Entry> entry = sessions_.find(session_id, client);
    if (!entry.ok()) return entry.error();
    Result<engine::CoordinateSpace> from = coordinate_space_from_message(space, "space");
    if (!from.ok()) return from.error();
    if (points.size() > k_max_sampled_points) {
        return invalid_argument(
            "points", "more than " + std::to_string(k_max_sampled_points) + " points", k_not_valid);
    }
    if (radius > k_max_sample_radius) {
        return invalid_argument(
            "radius", "more than " + std::to_string(k_max_sample_radius) + " pixels", k_not_valid);
    }
    // Only NaN and infinities are refused here. A finite point outside the photo goes on to the
    // mapping, which may leave it without a position, and that does not fail the whole request.
    for (const v1::NormalizedPoint& point : points) {
        if (!std::isfinite(point.x()) || !std::isfinite(point.y())) {
            return invalid_argument("points", "a point is not finite", k_not_valid);
        }
    }
    Result<RenderInputs> inputs = session_inputs(entry.value());
    if (!inputs.ok()) return inputs.error();
    const engine::RenderSession& session = *entry.value().session;
    const engine::Source source = session.source();
    // Has to come before prepared is built, because the document and the definitions are moved out
    // of inputs there.
    Result<engine::CoordinateMapping> mapping =
        engine::coordinate_mapping(source, inputs.value().document, inputs.value().definitions);
    if (!mapping.ok()) return mapping.error();

    // The colour space and peak of the samples come from the session's viewport; the request has
    // no say in them.
    const engine::Viewport viewport = session.viewport();
    PreparedSampling prepared{
        .inputs = std::move(inputs).value(),
        .sampling =
            engine::Engine::ColorSampling{
                .stage = stage,
                .points = {},
                .radius = radius,
                .target =
                    engine::ColorTarget{.color = viewport.output_color, .peak = viewport.peak},
            },
        .slots = {},
        .raw = engine::raw_source_of(source) != nullptr,
    };
    prepared.slots.reserve(static_cast<std::size_t>(points.size()));
    const engine::CoordinateSpace to = space_of(stage);
    for (const v1::NormalizedPoint& point : points) {
        const std::optional<engine::MappedPoint> mapped =
            mapping.value().map(from.value(), to, point.x(), point.y());
        // A point without a position still gets a slot. For three points of which the second does
        // not map, the slots are (0, present), (0, absent), (1, present) and the engine gets two
        // points.
        if (!mapped.has_value()) {
            prepared.slots.push_back(SampleSlot{.index = 0, .present = false});
            continue;
        }
        // The index is the size of the list before the point is added, which is the position the
        // point is about to take. Adding the point first would make each index one too high.
        prepared.slots.push_back(
            SampleSlot{.index = prepared.sampling.points.size(), .present = true});
        prepared.sampling.points.push_back(
            engine::SamplePoint{.x = mapped->first, .y = mapped->second});
    }
    return prepared;
}

// Like the other three requests, this reports a failed check through the returned Status and
// leaves reply uncalled. Once the engine operation has started, the Status is empty and the
// completion, which now owns the reply, delivers the result or the error.
Status RenderService::get_image_statistics(const v1::GetImageStatisticsRequest& request,
                                           Reply reply, std::stop_token stop) {
    Result<PreparedPicture> prepared = prepare_picture(request.picture());
    if (!prepared.ok()) return prepared.error();
    PreparedPicture& picture = prepared.value();
    // Statistics describe the standard picture; a rendition is not measured.
    const engine::PictureOutput output = picture_output(picture, false);
    PreparedRender& render = picture.render;
    // The revision and the colour travel with the completion, so the reply names the revision that
    // was measured even if the session has been edited since.
    render.engine.get().render_picture_async(
        render.master_file, render.document, render.definitions, picture.long_edge, output,
        StatisticsCompletion{
            .reply = std::move(reply), .revision = render.revision, .color = picture.color},
        stop);
    return {};
}

// Renders the session's current document without its crop, rotation, masks and retouch spots, and
// leaves the estimating to LevelCompletion. The changed document serves this render only and is
// not written back to the session.
Status RenderService::estimate_level(const v1::EstimateLevelRequest& request, ClientId client,
                                     Reply reply, std::stop_token stop) {
    Result<SessionRegistry::Entry> entry = sessions_.find(request.session_id(), client);
    if (!entry.ok()) return entry.error();
    Result<RenderInputs> inputs = session_inputs(entry.value());
    if (!inputs.ok()) return inputs.error();
    RenderInputs& loaded = inputs.value();
    Result<document::EditDocument> whole =
        document::apply_operations(loaded.document, level_operations(), loaded.document);
    if (!whole.ok()) return whole.error();
    // Masks and retouch spots move no line of the photo; they are the
    // costliest part of a fully edited photo's render, and a detected mask
    // whose model is missing keeps the estimate waiting for nothing.
    whole.value().set_local_adjustments({});
    whole.value().set_retouch_spots({});
    // The document rendered is whole, while the file and definitions are those loaded for the
    // session. The output settings must stay in step with the 8-bit RGB check in LevelCompletion.
    loaded.engine.get().render_picture_async(loaded.master_file, whole.value(), loaded.definitions,
                                             k_level_long_edge, plain_srgb_output(),
                                             LevelCompletion{.reply = std::move(reply)}, stop);
    return {};
}

Status RenderService::sample_colors(const v1::SampleColorsRequest& request, ClientId client,
                                    Reply reply, std::stop_token stop) {
    engine::SampleStage stage = engine::SampleStage::scene;
    // The wire can carry a stage number that matches none of the cases. It is refused, so the
    // initial value of stage is never used in place of a real choice.
    switch (request.stage()) {
        case v1::SAMPLE_STAGE_SCENE:
            stage = engine::SampleStage::scene;
            break;
        case v1::SAMPLE_STAGE_WORKING:
            stage = engine::SampleStage::working;
            break;
        case v1::SAMPLE_STAGE_OUTPUT:
            stage = engine::SampleStage::output;
            break;
        default:
            return invalid_argument("stage", "no known stage", k_not_valid);
    }
    Result<PreparedSampling> prepared = prepare_sampling(
        request.session_id(), client, request.space(), request.points(), request.radius(), stage);
    if (!prepared.ok()) return prepared.error();
    PreparedSampling& sampling = prepared.value();
    RenderInputs& inputs = sampling.inputs;
    // The mapped points go to the engine and the slots to the completion, which needs them to put
    // the unmapped points back into the reply.
    inputs.engine.get().sample_colors_async(
        inputs.master_file, inputs.document, inputs.definitions, std::move(sampling.sampling),
        SamplesCompletion{.reply = std::move(reply), .slots = std::move(sampling.slots)}, stop);
    return {};
}

// Samples one point at the scene stage through the same preparation as sample_colors, then lets
// WhiteBalanceCompletion convert the colour.
Status RenderService::pick_white_balance(const v1::PickWhiteBalanceRequest& request,
                                         ClientId client, Reply reply, std::stop_token stop) {
    google::protobuf::RepeatedPtrField<v1::NormalizedPoint> points;
    // An absent point reads as (0, 0).
    *points.Add() = request.point();
    Result<PreparedSampling> prepared =
        prepare_sampling(request.session_id(), client, request.space(), points, request.radius(),
                         engine::SampleStage::scene);
    if (!prepared.ok()) return prepared.error();
    PreparedSampling& sampling = prepared.value();
    // This comes before the point is looked at, so a photo that is not camera raw is reported as
    // such even when the point is also wrong.
    if (!sampling.raw) {
        return invalid_argument("session_id", "the white balance applies to camera raw photos",
                                k_not_valid);
    }
    // Reading the front slot needs no emptiness check: one point went into prepare_sampling, and
    // it makes one slot for each point.
    if (!sampling.slots.front().present) {
        return invalid_argument("point", "the point does not map into the photo", k_not_valid);
    }
    RenderInputs& inputs = sampling.inputs;
    inputs.engine.get().sample_colors_async(
        inputs.master_file, inputs.document, inputs.definitions, std::move(sampling.sampling),
        WhiteBalanceCompletion{.reply = std::move(reply)}, stop);
    return {};
}

}  // namespace palomir::service::detail
