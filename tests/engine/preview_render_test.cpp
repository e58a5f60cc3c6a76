// Previews of one photo that differ only in their look (a film drawer's
// tiles): the photo entering the look is kept for the next preview, and every
// preview's bytes are those of the same picture rendered without keeping it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "palomir/engine/engine_impl.hpp"
#include "palomir/engine/export_render.hpp"
#include "palomir/engine/plan.hpp"
#include "palomir/engine/wait_for.hpp"
#include "palomir/gpu/device.hpp"
#include "palomir/io/picture_format.hpp"
#include "plan_fixture.hpp"
#include "temp_dir.hpp"

namespace palomir::engine {
namespace {

namespace fs = std::filesystem;
using palomir::testing::set_value;

constexpr std::uint32_t k_tile_edge = 200;

// The document with a film of full strength, or with the film "none", and
// edits before the look that make images of their own: an exposure and a
// clarity.
document::EditDocument with_film(document::EditDocument document, const std::string& film) {
    set_value(document, "exposure", "exposure_ev", 0.5);
    set_value(document, "detail", "clarity", 30.0);
    set_value(document, "film_simulation", "film", film);
    set_value(document, "film_simulation", "amount", 100.0);
    return document;
}

class PreviewRender : public ::testing::Test {
  protected:
    void SetUp() override {
        palomir::testing::write_ramp_png(photo_, 600, 400);
        kept_ = palomir::testing::make_engine();
        ASSERT_NE(kept_.engine, nullptr);
        Result<document::EditDocument> made = kept_.engine->initial_document(photo_);
        ASSERT_TRUE(made.ok());
        document_.emplace(std::move(made).value());
        // The look is tone-mapped when no film is in effect, so that the
        // "none" preview walks the photo its highlights are measured on.
        palomir::testing::set_enabled(*document_, "rendering", true);
    }

    static Result<ExportedPicture> picture(Engine& engine, const fs::path& photo,
                                           const document::EditDocument& document, bool preview) {
        PictureOutput output;
        output.output_color = pipeline::output_color_of(io::PictureColor::display_p3);
        output.preview = preview;
        return detail::wait_for<ExportedPicture>([&](ExportHandler handler) {
            engine.render_picture_async(photo, document, {}, k_tile_edge, output,
                                        std::move(handler), {});
        });
    }

    palomir::testing::TempDir folder_;
    fs::path photo_ = folder_ / "ramp.png";
    palomir::testing::EngineRig kept_;
    std::optional<document::EditDocument> document_;
};

TEST_F(PreviewRender,
       PreviewsDifferingInTheirFilmComputeThePhotoBeforeTheLookOnceAndKeepTheirBytes) {
    const std::vector<std::string> films{"none", "fujifilm_c200", "fujifilm_velvia_100", "none",
                                         "fujifilm_c200"};
    for (std::size_t i = 0; i < films.size(); ++i) {
        SCOPED_TRACE(films[i]);
        const document::EditDocument document = with_film(*document_, films[i]);
        const Result<ExportedPicture> preview = picture(*kept_.engine, photo_, document, true);
        ASSERT_TRUE(preview.ok()) << describe_error(preview.error());
        const std::uint32_t computed = kept_.engine->impl().executor->statistics().encoded_nodes;
        // A fresh engine, which has kept nothing, renders the same picture
        // as an export would.
        palomir::testing::EngineRig fresh = palomir::testing::make_engine();
        ASSERT_NE(fresh.engine, nullptr);
        const Result<ExportedPicture> plain = picture(*fresh.engine, photo_, document, false);
        ASSERT_TRUE(plain.ok()) << describe_error(plain.error());
        EXPECT_EQ(preview->picture.width, plain->picture.width);
        EXPECT_EQ(preview->picture.height, plain->picture.height);
        EXPECT_TRUE(preview->picture.samples == plain->picture.samples);
        // After the first preview, the photo before the look is not
        // computed again.
        if (i > 0) {
            EXPECT_LT(computed, fresh.engine->impl().executor->statistics().encoded_nodes);
        }
    }
}

TEST_F(PreviewRender, OnlyAPreviewKeepsThePhotoEnteringItsLook) {
    gpu::Device& device = kept_.engine->device();
    const Source source = palomir::testing::picture_source(device, 600, 400);
    document::EditDocument document =
        with_film(palomir::testing::default_document_of(source), "fujifilm_c200");
    const auto kept_images = [&](bool preview) {
        RenderRequest request = palomir::testing::request(RenderPurpose::output, 0.25);
        request.preview = preview;
        Result<RenderPlan> planned = plan(source, document, request, {}, {});
        EXPECT_TRUE(planned.ok()) << describe_error(planned.error());
        std::size_t kept = 0;
        std::optional<Hash128> sink;
        if (planned.ok()) {
            const pipeline::Graph& graph = planned->graph;
            for (std::uint32_t id = 0; id < graph.size(); ++id) {
                const pipeline::Node& node = graph.node(pipeline::NodeId{id});
                if (node.cache_policy() == pipeline::CachePolicy::checkpoint) ++kept;
            }
            sink = graph.entry(planned->sink).hash;
        }
        return std::pair(kept, sink);
    };
    const auto [plain_kept, plain_sink] = kept_images(false);
    const auto [preview_kept, preview_sink] = kept_images(true);
    EXPECT_EQ(preview_kept, plain_kept + 1);
    // The same computation all the way: the picture's hash is the same.
    ASSERT_TRUE(plain_sink.has_value());
    EXPECT_EQ(preview_sink, plain_sink);
}

}  // namespace
}  // namespace palomir::engine
