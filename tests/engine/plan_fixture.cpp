/*
 * Builds the photos, documents and requests that the planning tests start from, and reads back
 * what a plan contains. Sources come in three kinds: a picture that only claims its size, a
 * picture with real samples on a device, and a RAW fixture opened from disk. A document made for a
 * source is then changed through set_value and set_enabled, which write a whole adjustment state
 * back. A fixture that cannot be made stops the program through PALOMIR_CHECK, since no test could
 * go on without it.
 */
#include "plan_fixture.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <variant>

#include "palomir/engine/source_cache.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"

namespace palomir::testing {
namespace {

// The key covers the size and orientation only. Pictures that differ in nothing but focal length
// therefore share a key, and so do a planned and an uploaded picture of the same shape.
Hash128 key_of(std::uint32_t width, std::uint32_t height, io::Orientation orientation) {
    Hasher hasher;
    hasher.add_string("test picture")
        .add_uint32(width)
        .add_uint32(height)
        .add_uint8(static_cast<std::uint8_t>(orientation));
    return hasher.finish();
}

// Holds the stand-in buffers of pictures that are only planned.
gpu::Device& planning_device() {
    // Made at the first call and kept until the program ends, so the buffers of all planned
    // pictures come from one device.
    static gpu::Device device = [] {
        Result<gpu::Device> made = gpu::create_device();
        PALOMIR_CHECK(made.ok(), "the test device is created");
        return std::move(made).value();
    }();
    return device;
}

}  // namespace

// The properties claim the full size while the buffer holds 16 bytes, so the result can be planned
// with but has no pixels to render.
engine::Source sized_picture(std::uint32_t width, std::uint32_t height, io::Orientation orientation,
                             std::optional<double> focal_length) {
    Result<gpu::Buffer> stand_in = planning_device().create_buffer(16, "planned picture");
    PALOMIR_CHECK(stand_in.ok(), "the stand-in buffer is created");
    auto picture = std::make_shared<operators::PictureSource>(
        operators::PictureSource{.image = {},
                                 .samples = std::move(stand_in).value(),
                                 .key = key_of(width, height, orientation)});
    picture->image.properties.width = width;
    picture->image.properties.height = height;
    picture->image.properties.orientation = static_cast<std::uint8_t>(orientation);
    picture->image.properties.capture.focal_length = focal_length;
    picture->image.sample_type = io::SampleType::float16;
    return std::shared_ptr<const operators::PictureSource>(std::move(picture));
}

// Unlike sized_picture, this one can be rendered: it holds four floats for every pixel and is
// uploaded to the caller's device.
engine::Source picture_source(gpu::Device& device, std::uint32_t width, std::uint32_t height,
                              io::Orientation orientation) {
    io::Image image;
    image.properties.width = width;
    image.properties.height = height;
    image.properties.orientation = static_cast<std::uint8_t>(orientation);
    image.sample_type = io::SampleType::float32;
    // Widening the width first keeps the product from wrapping at 32 bits. A picture of 300 x 200
    // takes 960000 bytes.
    Result<PageAlignedBuffer> buffer =
        PageAlignedBuffer::allocate(std::size_t{width} * height * 4 * sizeof(float));
    PALOMIR_CHECK(buffer.ok(), "the test picture fits in memory");
    image.samples = std::move(buffer).value();
    std::span<float> samples = image.float_samples();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            float* pixel = &samples[(std::size_t{y} * width + x) * 4];
            // Red rises from left to right and green from top to bottom, so a flipped or turned
            // picture can be told from its pixels. At a width of 4 the red values are 0, 0.25, 0.5
            // and 0.75; 1 is not reached.
            pixel[0] = static_cast<float>(x) / static_cast<float>(width);
            pixel[1] = static_cast<float>(y) / static_cast<float>(height);
            pixel[2] = 0.25f;
            pixel[3] = 1.0f;
        }
    }
    Result<std::shared_ptr<const operators::PictureSource>> made = operators::make_picture_source(
        device, std::move(image), key_of(width, height, orientation));
    PALOMIR_CHECK(made.ok(), "the test picture is uploaded");
    return std::move(made).value();
}

engine::Source raw_fixture(gpu::Device& device, std::string_view name) {
    // The limit is 4 GiB. The shift needs the 64-bit type, because 1 moved by 32 places does not
    // fit an int. The cache ends with this function, and the opened source is handed on to the
    // caller.
    engine::SourceCache cache(device, std::uint64_t{1} << 32);
    const std::filesystem::path path = raw_fixture_path(name);
    Result<engine::Source> opened = cache.open(path);
    // Reports the name and the error as a test failure first, since the check after it stops the
    // program with a fixed text.
    EXPECT_TRUE(opened.ok()) << name << ": " << describe_error(opened.error());
    PALOMIR_CHECK(opened.ok(), "the RAW fixture opens");
    return std::move(opened).value();
}

// A RAW photo gets its defaults from the camera metadata, while a finished picture gets the
// general ones. Either document is tied to the source by its content hash.
document::EditDocument default_document_of(const engine::Source& source) {
    const document::DocumentSource named{engine::content_hash_of(source)};
    if (const operators::RawSource* raw = engine::raw_source_of(source)) {
        Result<document::EditDocument> made =
            document::camera_default_document(named, raw->image.metadata());
        PALOMIR_CHECK(made.ok(), "the camera default document is made");
        return std::move(made).value();
    }
    return document::default_document(named);
}

void set_value(document::EditDocument& document, std::string_view adjustment,
               std::string_view parameter, adjustments::ParameterValue value) {
    // Works on a copy, so nothing changes until set_adjustment writes it back. Other values of the
    // adjustment are kept, but it is always switched on: a test that wants it off calls
    // set_enabled afterwards.
    document::AdjustmentState state = document.adjustment(adjustment);
    state.enabled = true;
    state.values[std::string(parameter)] = std::move(value);
    document.set_adjustment(adjustment, std::move(state));
}

void set_enabled(document::EditDocument& document, std::string_view adjustment, bool enabled) {
    document::AdjustmentState state = document.adjustment(adjustment);
    state.enabled = enabled;
    document.set_adjustment(adjustment, std::move(state));
}

void disable_all(document::EditDocument& document) {
    // The names are gathered first, so that the document is not changed while its adjustments are
    // being walked.
    std::vector<std::string> ids;
    for (const auto& [id, state] : document.adjustments()) {
        ids.push_back(id);
    }
    for (const std::string& id : ids) {
        set_enabled(document, id, false);
    }
}

engine::RenderRequest request(engine::RenderPurpose purpose, double scale) {
    engine::RenderRequest made;
    made.purpose = purpose;
    // Output and sample renders are exact; a request for a viewport is not.
    made.exact =
        purpose == engine::RenderPurpose::output || purpose == engine::RenderPurpose::sample;
    made.scale = scale;
    made.output_color = {pipeline::OutputPrimaries::display_p3, pipeline::TransferFunction::srgb};
    return made;
}

std::vector<std::string> node_names(const pipeline::Graph& graph) {
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < graph.size(); ++i) {
        names.emplace_back(graph.node(pipeline::NodeId{i}).name());
    }
    return names;
}

// Compares whole names, so "resample.horizontal" is not counted under "resample". A name that does
// not occur gives 0.
std::size_t count_nodes(const pipeline::Graph& graph, std::string_view name) {
    std::size_t count = 0;
    for (const std::string& each : node_names(graph)) {
        count += each == name ? 1 : 0;
    }
    return count;
}

std::string text_detail(const Error& error, std::string_view key) {
    const auto found = error.details().find(key);
    // An absent key and a value that is not text both give the marker, so a comparison in a test
    // fails with readable text instead of an exception from std::get.
    if (found == error.details().end() || !std::holds_alternative<std::string>(found->second)) {
        return "<missing>";
    }
    return std::get<std::string>(found->second);
}

}  // namespace palomir::testing
