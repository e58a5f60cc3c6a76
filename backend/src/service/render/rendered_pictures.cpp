// Render: one version, with optional extra operations, as a finished picture
// file in memory, and the preparation it shares with the statistics and the
// model service's masks.

#include <string>
#include <utility>

#include "argument_messages.hpp"
#include "palomir/document/operation.hpp"
#include "palomir/engine/picture_statistics.hpp"
#include "palomir/foundation/version.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/io/picture_format.hpp"
#include "palomir/service/library_definitions.hpp"
#include "palomir/service/method_registry.hpp"
#include "palomir/service/picture_settings.hpp"
#include "palomir/service/prepared_renders.hpp"
#include "palomir/service/render_service.hpp"
#include "palomir/v1/render.pb.h"
#include "palomir/v1/render_service.pb.h"

namespace palomir::service::detail {
namespace {

// What a rendered file says made it.
// A quality of 0 asks for the encoder's usual quality.
constexpr float k_default_quality = 0.9f;

// Turns the engine's picture into the response; runs on the engine's render
// thread (or on the host queue when the engine refuses at once), so the
// encoding and the measuring stay off the host queue. Holds nothing of the
// service or the request.
struct RenderCompletion {
    // Called once on each path below, with either an error or the serialized response.
    RenderService::Reply reply;
    // Fixed when the render was prepared, so the response names the revision that was rendered
    // even if the version has moved on since.
    std::uint32_t revision = 0;
    io::PictureColor color = io::PictureColor::srgb;
    io::PictureFormat format = io::PictureFormat::jpeg;
    // On the encoder's scale, where 1.0 is the highest; render converts the request's percent.
    float quality = k_default_quality;

    void operator()(Result<engine::ExportedPicture> result) const {
        if (!result.ok()) {
            reply(std::move(result).error());
            return;
        }
        engine::ExportedPicture& exported = result.value();
        // The picture leaves the catalog: it tells no one where it was taken.
        io::PictureMetadata metadata = std::move(exported.metadata);
        metadata.capture.location.reset();
        metadata.software = backend_software();
        // Encoding comes first and its failure ends the work, so no statistics are measured for a
        // picture that cannot be delivered.
        Result<std::vector<std::uint8_t>> bytes =
            io::encode_picture(exported.picture, format, color, metadata, quality);
        if (!bytes.ok()) {
            reply(std::move(bytes).error());
            return;
        }
        // measure_picture returns plain statistics and has no way to report a failure, so the
        // picture is tested before it is measured.
        Status measurable = engine::check_measured_picture(exported.picture, color);
        if (!measurable.ok()) {
            reply(std::move(measurable).error());
            return;
        }
        v1::RenderResponse response;
        response.set_image(std::string(bytes.value().begin(), bytes.value().end()));
        response.set_format(std::string(io::picture_format_name(format)));
        response.mutable_size()->set_width(exported.picture.width);
        response.mutable_size()->set_height(exported.picture.height);
        response.set_revision(revision);
        *response.mutable_statistics() =
            image_statistics_message(engine::measure_picture(exported.picture, color));
        // Taken from the picture, not from the request: the headroom is set when the engine really
        // produced an HDR rendition.
        if (exported.picture.hdr.has_value()) {
            response.set_hdr_headroom_stops(exported.picture.hdr->headroom);
        }
        reply(serialize_message(response));
    }
};

// Takes any container of counts with a size, and appends to the field, which therefore has to be
// empty beforehand. The cast is there because protobuf counts its elements in int.
template <typename Counts>
void add_counts(const Counts& counts, google::protobuf::RepeatedField<std::uint64_t>* field) {
    field->Reserve(static_cast<int>(counts.size()));
    for (const std::uint64_t count : counts) field->Add(count);
}

}  // namespace

// The bins keep their order, so a bin's index in the message is its index in the engine's
// histogram.
v1::ImageStatistics image_statistics_message(const engine::PictureStatistics& statistics) {
    v1::ImageStatistics message;
    message.set_pixels(statistics.pixels);
    add_counts(statistics.red_histogram, message.mutable_red_histogram());
    add_counts(statistics.green_histogram, message.mutable_green_histogram());
    add_counts(statistics.blue_histogram, message.mutable_blue_histogram());
    add_counts(statistics.luminance_histogram, message.mutable_luminance_histogram());
    message.set_mean_red(statistics.mean_red);
    message.set_mean_green(statistics.mean_green);
    message.set_mean_blue(statistics.mean_blue);
    message.set_mean_luminance(statistics.mean_luminance);
    message.set_clipped_highlights(statistics.clipped_highlights);
    message.set_clipped_shadows(statistics.clipped_shadows);
    return message;
}

// Applies the operations to a loaded copy of the document; nothing is stored. The revision stays
// that of the stored document: a version at revision 7 rendered with two extra operations still
// reports 7.
Result<PreparedRender> RenderService::prepare_render(
    std::string_view version_id,
    const google::protobuf::RepeatedPtrField<v1::Operation>& operations) {
    Result<std::reference_wrapper<engine::Engine>> engine = engine_.engine();
    if (!engine.ok()) return engine.error();
    Result<SessionSource> source = load_source(version_id);
    if (!source.ok()) return source.error();
    Result<std::vector<document::Operation>> converted = operations_from_message(operations);
    if (!converted.ok()) return converted.error();
    SessionSource& loaded = source.value();
    Result<document::EditDocument> applied =
        document::apply_operations(loaded.document, converted.value(), loaded.initial_document);
    if (!applied.ok()) return applied.error();
    // Read for the document after the operations, not taken from load_source, because the
    // operations can change which library entries it refers to.
    Result<engine::LibraryDefinitions> definitions =
        definitions_for(*catalog_.current_catalog(), applied.value());
    if (!definitions.ok()) return definitions.error();
    // The engine is held by reference, so it has to outlive the prepared render; path, document
    // and definitions are owned.
    return PreparedRender{
        .engine = engine.value(),
        .master_file = std::move(loaded.path),
        .document = std::move(applied).value(),
        .definitions = std::move(definitions).value(),
        .revision = loaded.revision,
    };
}

// Checks what the message says about the picture first and leaves prepare_render, which reads the
// catalog and applies the operations, to the end. A bad argument is thus refused without loading
// the version.
Result<PreparedPicture> RenderService::prepare_picture(const v1::RenderedPicture& picture) {
    // Asked for its error alone, since prepare_render asks again for the engine it uses. This way
    // an engine that is not available is reported ahead of any wrong argument.
    Result<std::reference_wrapper<engine::Engine>> engine = engine_.engine();
    if (!engine.ok()) return engine.error();
    if (picture.long_edge() < 1 || picture.long_edge() > k_max_picture_edge) {
        return invalid_argument(
            "long_edge",
            "the long edge is from 1 to " + std::to_string(k_max_picture_edge) + " pixels",
            k_not_valid);
    }
    // An unspecified space means sRGB. One that picture_color_from does not know leaves color
    // empty and is refused below.
    const std::optional<io::PictureColor> color =
        picture.color_space() == v1::EXPORT_COLOR_SPACE_UNSPECIFIED
            ? std::optional(io::PictureColor::srgb)
            : picture_color_from(picture.color_space());
    // Carries the empty value on, so that an unknown space and a linear one meet in a single
    // refusal.
    const std::optional<pipeline::OutputColor> output_color =
        color.has_value() ? std::optional(pipeline::output_color_of(*color)) : std::nullopt;
    // Linear light is refused because picture_output writes 8 bits a channel, which would show
    // banding in the shadows. Past this point color holds a value too, as output_color was made
    // from it, so both are dereferenced below without another test.
    if (!output_color.has_value() || output_color->transfer == pipeline::TransferFunction::linear) {
        return invalid_argument(
            "color_space",
            "a rendered picture is sRGB, Display P3, Adobe RGB, or Rec. 2020, 8 bits a channel",
            k_not_valid);
    }
    // Mask, frame and watermark each stay empty unless the message has them; an absent one would
    // otherwise be converted as an empty message and could be refused.
    std::optional<engine::MaskView> mask;
    if (picture.has_mask()) {
        Result<engine::MaskView> converted = mask_display_from_message(picture.mask());
        if (!converted.ok()) return converted.error();
        mask = std::move(converted).value();
    }
    std::optional<io::PictureFrame> frame;
    if (picture.has_frame()) {
        Result<io::PictureFrame> converted = frame_from(picture.frame(), "frame");
        if (!converted.ok()) return converted.error();
        frame = converted.value();
    }
    std::optional<engine::Watermark> watermark;
    if (picture.has_watermark()) {
        Result<engine::Watermark> converted = watermark_from(picture.watermark());
        if (!converted.ok()) return converted.error();
        watermark = std::move(converted).value();
    }
    Result<PreparedRender> render = prepare_render(picture.version_id(), picture.operations());
    if (!render.ok()) return render.error();
    return PreparedPicture{
        .render = std::move(render).value(),
        .long_edge = picture.long_edge(),
        .color = *color,
        .output_color = *output_color,
        .mask = std::move(mask),
        .frame = frame,
        .watermark = std::move(watermark),
        .leaves_out_unavailable = picture.leaves_out_unavailable(),
        .hdr = picture.hdr(),
    };
}

// Moves the watermark and the mask out of picture, so call it once for each prepared picture and
// do not read those two afterwards. The other fields stay usable; render still reads color,
// long_edge and render. The preview flag is left to the caller.
engine::PictureOutput picture_output(PreparedPicture& picture, bool hdr) {
    engine::PictureOutput output;
    output.output_color = picture.output_color;
    output.bits_per_channel = 8;
    output.hdr = hdr;
    output.output_sharpening = 0;
    output.watermark = std::move(picture.watermark);
    output.mask_view = std::move(picture.mask);
    output.frame = picture.frame;
    output.leaves_out_unavailable = picture.leaves_out_unavailable;
    return output;
}

// An error found before the engine takes the work is returned, and reply is then not called. Once
// the work is handed over the method returns success, and RenderCompletion gives the outcome
// through reply. A caller therefore has to answer the request itself when the status is an error.
Status RenderService::render(const v1::RenderRequest& request, Reply reply, std::stop_token stop) {
    const std::optional<io::PictureFormat> format =
        request.format() == v1::EXPORT_FORMAT_UNSPECIFIED ? std::optional(io::PictureFormat::jpeg)
                                                          : picture_format_from(request.format());
    if (!format.has_value()) {
        return invalid_argument("format", "the format is JPEG, PNG, TIFF, or HEIF", k_not_valid);
    }
    if (request.quality() > 100) {
        return invalid_argument("quality", "the quality of a lossy format is from 1 to 100",
                                k_not_valid);
    }
    // 0 gives 0.9, 85 gives 0.85 and 100 gives 1.0.
    const float quality =
        request.quality() == 0 ? k_default_quality : static_cast<float>(request.quality()) / 100.0f;
    // An absent picture reads as an empty one, which fails on its long edge.
    Result<PreparedPicture> prepared = prepare_picture(request.picture());
    if (!prepared.ok()) return prepared.error();
    PreparedPicture& picture = prepared.value();
    // Refuses the formats that have no place for an HDR rendition; the next test asks the encoder
    // side about the two that remain.
    if (picture.hdr && *format != io::PictureFormat::jpeg && *format != io::PictureFormat::heif) {
        return invalid_argument("hdr", "only a JPEG or HEIF picture carries an HDR rendition",
                                k_not_valid);
    }
    if (picture.hdr) {
        // Asked before rendering, so the client learns of it at once and not after the engine has
        // done the work.
        if (Status writable = io::check_hdr_rendition_writable(*format); !writable.ok()) {
            return writable.error();
        }
    }
    engine::PictureOutput output = picture_output(picture, picture.hdr);
    // What this method renders is shown, not written: previews of looks and
    // films, the export's preview.
    output.preview = true;
    PreparedRender& render = picture.render;
    // The completion carries values of its own because it can run after this method has returned
    // and its locals are gone. The stop token goes to the engine, which does the long part of the
    // work.
    render.engine.get().render_picture_async(render.master_file, render.document,
                                             render.definitions, picture.long_edge, output,
                                             RenderCompletion{
                                                 .reply = std::move(reply),
                                                 .revision = render.revision,
                                                 .color = picture.color,
                                                 .format = *format,
                                                 .quality = quality,
                                             },
                                             stop);
    // Says that the render was handed over, not that it has finished or succeeded.
    return {};
}

}  // namespace palomir::service::detail
